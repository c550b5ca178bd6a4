/*
 * Binds one choice parameter to an LCD-style box. The constructor looks the parameter up by ID and
 * puts a ParameterWatch on it that repaints only when the value really changes. Clicks either step
 * the index with stepChoice or pick one from an asynchronous popup menu; both paths end in
 * setChoiceIndex, which writes the parameter inside a change gesture. resized lays out the zones
 * that paint and mouseDown both rely on. Painting reads the current choice name straight from the
 * parameter.
 */
#include "LcdSelector.h"

#include "BoxedText.h"
#include "KVLFonts.h"
#include "Palette.h"

#include <algorithm>

namespace grol
{

LcdSelector::LcdSelector (juce::AudioProcessorValueTreeState& tree, const juce::String& id, const juce::String& caption,
                          LcdStyle lcdStyle)
    : label (caption), style (lcdStyle), param (dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (id)))
{
    // The control never takes keyboard focus, so clicking it leaves focus where it was.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    if (auto* watched = tree.getParameter (id))
    {
        // Seeded before the watch starts, so a first callback carrying the unchanged value does
        // not repaint.
        shownValue = watched->convertFrom0to1 (watched->getValue());
        watch.emplace (*watched, [this, watched] (float value) {
            // Only a value that differs from the last one seen needs a repaint (a host or a state
            // load often sets a parameter to the value it has).
            const float denormalised = watched->convertFrom0to1 (value);
            if (denormalised != shownValue)
            {
                shownValue = denormalised;
                repaint();
            }
        });
    }
}

LcdSelector::~LcdSelector()
{
    // Reset explicitly so the callback, which touches this component, is gone before anything else
    // is torn down.
    watch.reset();
}

void LcdSelector::showChoiceMenu()
{
    if (param == nullptr)
        return;

    const int current = param->getIndex();
    juce::PopupMenu menu;
    for (int i = 0; i < param->choices.size(); ++i)
        menu.addItem (i + 1, param->choices[i], true, i == current);

    // The menu answers later; the SafePointer lets the callback skip a selector deleted in the
    // meantime, and a dismissal (result 0) changes nothing.
    const juce::Component::SafePointer<LcdSelector> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safe] (int result) {
        if (result >= 1)
            if (auto* selector = safe.getComponent())
                selector->setChoiceIndex (result - 1);
    });
}

void LcdSelector::stepChoice (int delta)
{
    if (param == nullptr)
        return;

    const int n = param->choices.size();
    if (n > 0)
        setChoiceIndex ((n + param->getIndex() + delta) % n);
}

void LcdSelector::setChoiceIndex (int index)
{
    if (param == nullptr)
        return;

    const int n = param->choices.size();
    if (n < 1)
        return;

    // An out-of-range index is clamped, and an unchanged one returns without starting a gesture or
    // notifying the host.
    index = juce::jlimit (0, n - 1, index);
    if (index == param->getIndex())
        return;

    // The begin/end pair brackets a single value change; the index is first converted to the
    // parameter's normalised 0..1 range.
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 ((float) index));
    param->endChangeGesture();
    // Repaints at once rather than waiting for the watch to notice the change.
    repaint();
}

void LcdSelector::resized()
{
    const int w = getWidth(), h = getHeight();

    if (style == LcdStyle::labelled)
    {
        // The top 18 pixels are the caption strip, and each arrow zone is a quarter of the width
        // capped at 28, so a 200-wide selector gets 28-pixel zones and a 144-pixel value area.
        auto body = getLocalBounds().withTrimmedTop (std::min (h, 18));
        const int zone = std::min (w / 4, 28);
        leftZone = body.removeFromLeft (zone);
        rightZone = body.removeFromRight (zone);
        valueArea = body;
    }
    else
    {
        // A chevron zone up to 26 pixels wide sits at the right edge and the value fills the rest;
        // leftZone stays empty because the dropdown opens its menu on any click.
        const int d = std::min (w, 26);
        leftZone = {};
        rightZone = { w - d, 0, d, h };
        valueArea = { 0, 0, w - d, h };
    }
}

juce::Colour LcdSelector::arrowColour (juce::Rectangle<int> zone) const
{
    // Lit only while the control is enabled and the mouse is over it (or a child) and inside the
    // given zone.
    const bool over = isEnabled() && isMouseOver (true) && zone.contains (getMouseXYRelative());
    return over ? colourOf (ColourRole::accent) : colourOf (ColourRole::mutedText);
}

void LcdSelector::paint (juce::Graphics& g)
{
    const bool labelled = style == LcdStyle::labelled;
    const float w = (float) getWidth();

    if (labelled)
    {
        g.setColour (colourOf (ColourRole::secondaryText));
        drawBoxedText (g,
                       { label, kvl::Fonts::semiBold (13.0f),
                         juce::Rectangle<float> (0.0f, 0.0f, w, (float) std::min (getHeight(), 17)),
                         juce::Justification::centred });
    }

    const auto left = labelled ? leftZone : valueArea;
    // One box spans from the left zone (or the value area) to the right zone's edge, so the arrows
    // and the value share one outline.
    const auto box =
        juce::Rectangle<int>::leftTopRightBottom (left.getX(), left.getY(), rightZone.getRight(), left.getBottom())
            .toFloat();
    const float corner = labelled ? 3.0f : 6.0f;
    g.setColour (colourOf (ColourRole::card));
    g.fillRoundedRectangle (box, corner);
    g.setColour (colourOf (ColourRole::cardOutline));
    // Inset half a pixel so the 1-pixel outline falls on whole pixels inside the fill.
    g.drawRoundedRectangle ({ box.getX() + 0.5f, box.getY() + 0.5f, std::max (box.getWidth() - 1.0f, 0.0f),
                              std::max (box.getHeight() - 1.0f, 0.0f) },
                            corner, 1.0f);

    const bool enabled = isEnabled();
    const bool hovered = enabled && isMouseOver (true);
    // Only the dropdown style fades: its chevron and text drop to 38 percent opacity while
    // disabled.
    const auto alpha = (juce::uint8) juce::roundToInt (255.0f * (enabled ? 1.0f : 0.38f));
    const juce::String text = param != nullptr ? param->getCurrentChoiceName() : juce::String();

    if (! labelled)
    {
        // Centres the 10 by 6 chevron in the right zone.
        const float x0 = (float) rightZone.getX() + (float) (rightZone.getWidth() - 10) / 2.0f;
        const float y0 = (float) rightZone.getY() + (float) (rightZone.getHeight() - 6) / 2.0f;
        juce::Path chevron;
        chevron.startNewSubPath (x0, y0);
        chevron.lineTo (x0 + 5.0f, y0 + 6.0f);
        chevron.lineTo (x0 + 10.0f, y0);
        g.setColour ((hovered ? colourOf (ColourRole::accent) : colourOf (ColourRole::mutedText)).withAlpha (alpha));
        g.strokePath (chevron,
                      juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        g.setColour (colourOf (ColourRole::lightText).withAlpha (alpha));
        const auto textArea = valueArea.withTrimmedLeft (10).withWidth (std::max (valueArea.getWidth() - 20, 0));
        drawBoxedText (g,
                       { text, kvl::Fonts::semiBold (16.0f), textArea.toFloat(), juce::Justification::centredLeft, true,
                         1, 0.72f });
        return;
    }

    g.setColour (arrowColour (leftZone));
    drawBoxedText (g, { "<", kvl::Fonts::bold (16.0f), leftZone.toFloat(), juce::Justification::centred });
    g.setColour (arrowColour (rightZone));
    drawBoxedText (g, { ">", kvl::Fonts::bold (16.0f), rightZone.toFloat(), juce::Justification::centred });

    g.setColour (colourOf (ColourRole::lightText));
    drawBoxedText (g, { text, kvl::Fonts::semiBold (16.0f), valueArea.toFloat(), juce::Justification::centred });
}

void LcdSelector::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    if (style == LcdStyle::dropdown)
    {
        showChoiceMenu();
        return;
    }

    // In the labelled style the left zone steps back, the right zone steps forward and the value
    // area opens the menu; the caption strip matches none of them and does nothing.
    const auto pos = e.getPosition();
    if (leftZone.contains (pos))
        stepChoice (-1);
    else if (rightZone.contains (pos))
        stepChoice (+1);
    else if (valueArea.contains (pos))
        showChoiceMenu();
}

// The arrows and the chevron light up under the mouse.
void LcdSelector::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}
void LcdSelector::mouseMove (const juce::MouseEvent&)
{
    // Repaints on every move because which arrow is lit depends on the zone under the pointer, not
    // only on entering.
    repaint();
}
void LcdSelector::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

} // namespace grol
