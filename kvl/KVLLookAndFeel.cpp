/*
 * Draws the editor's controls and the standalone window in JUCE's V4 look, with embedded faces and
 * theme colours. Each look and feel takes the shared typeface cache when it is built, so fonts
 * made while it lives reuse parsed typefaces. refreshColours copies theme colours into colour IDs,
 * while the knob and title bar read their colours at paint time. The knob is drawn back to front:
 * ticks, shadow, base disc, face image, pointer, all scaled from knobFrame's radius.
 */
#include "KVLLookAndFeel.h"

#include "Palette.h"

#include <BinaryData.h>

#include <cmath>

namespace kvl
{

using grol::colourOf;
using grol::ColourRole;

namespace
{
// Loaded the first time a knob is drawn and kept until exit; an image that fails to load stays
// invalid and is not drawn.
const juce::Image& knobFaceImage()
{
    static const juce::Image image =
        juce::ImageCache::getFromMemory (BinaryData::knob_face_satin_png, BinaryData::knob_face_satin_pngSize);
    return image;
}

// The point at a rotary angle (clockwise from twelve o'clock) and a radius from the centre.
juce::Point<float> onCircle (float cx, float cy, float radius, float angle)
{
    // Screen y grows downwards, so angle 0 gives the top point (cx, cy - radius) and pi/2 the
    // right one.
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}
} // namespace

KVLLookAndFeel::KVLLookAndFeel() : typefaceCache (Fonts::sharedCache())
{
    refreshColours();
}

KVLLookAndFeel::~KVLLookAndFeel() = default;

void KVLLookAndFeel::refreshColours()
{
    // V4 strokes every text button's background with the combo box outline: none.
    setColour (juce::ComboBox::outlineColourId, colourOf (ColourRole::transparent));

    setColour (juce::PopupMenu::backgroundColourId, colourOf (ColourRole::popupBackground));
    setColour (juce::PopupMenu::textColourId, colourOf (ColourRole::lightText));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, colourOf (ColourRole::popupHighlight));
    setColour (juce::PopupMenu::highlightedTextColourId, colourOf (ColourRole::accentHighlight));
    setColour (juce::PopupMenu::headerTextColourId, colourOf (ColourRole::accent));

    setColour (juce::Slider::textBoxTextColourId, colourOf (ColourRole::secondaryText));
    setColour (juce::Slider::textBoxBackgroundColourId, colourOf (ColourRole::transparent));
    setColour (juce::Slider::textBoxOutlineColourId, colourOf (ColourRole::transparent));
    setColour (juce::Slider::thumbColourId, colourOf (ColourRole::accent));

    setColour (juce::Label::textColourId, colourOf (ColourRole::secondaryText));
}

juce::Font KVLLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The height is 42% of the button's, capped at 18: a 30-pixel button gets 12.6, and from about
    // 43 pixels up every button gets 18.
    return Fonts::semiBold (std::min ((float) buttonHeight * 0.42f, 18.0f)).withExtraKerningFactor (0.08f);
}

juce::Font KVLLookAndFeel::getPopupMenuFont()
{
    return Fonts::regular (19.5f);
}

juce::Font KVLLookAndFeel::getLabelFont (juce::Label& label)
{
    // A slider's value box is a label inside the slider.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        return Fonts::semiBold (24.0f);
    return label.getFont();
}

KVLLookAndFeel::KnobFrame KVLLookAndFeel::knobFrame (int x, int y, int width, int height) noexcept
{
    // Each side loses the 4-pixel margin twice, never going below zero. For example, x 0, y 0, 100
    // by 60 gives w 92 and h 52, so the centre is (50, 30) and the radius 26.
    const float w = std::max ((float) width - 8.0f, 0.0f);
    const float h = std::max ((float) height - 8.0f, 0.0f);
    return { (float) x + 4.0f + w * 0.5f, (float) y + 4.0f + h * 0.5f, std::min (w, h) * 0.5f };
}

void KVLLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosition,
                                       float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const auto [cx, cy, r] = knobFrame (x, y, width, height);
    const float span = rotaryEndAngle - rotaryStartAngle;
    const float knobAngle = rotaryStartAngle + span * sliderPosition;

    // Scale ticks, in the theme's colour at the moment of painting.
    g.setColour (colourOf (ColourRole::knobTick));
    // Eleven ticks, both ends included, each running from 0.92r to 1.05r.
    for (int i = 0; i <= 10; ++i)
    {
        const float angle = rotaryStartAngle + ((float) i / 10.0f) * span;
        g.drawLine ({ onCircle (cx, cy, 0.92f * r, angle), onCircle (cx, cy, 1.05f * r, angle) }, 1.4f);
    }

    // k is the face image's half-size and s sets the base disc and shadow. Both are fractions of
    // the tick radius, so the knob stays inside the ticks.
    const float k = 0.87f * r;
    const float s = 0.957f * k;

    // A soft drop shadow, the larger and fainter circle first.
    const float shadowX = cx + 0.03f * s;
    const float shadowY = cy + 0.05f * s;
    // n 2 gives c 1, a diameter of 2.09s and alpha 0.05. n 1 gives c 0.5, a diameter of 2.045s and
    // alpha 0.13.
    for (int n = 2; n >= 1; --n)
    {
        const float c = (float) n * 0.5f;
        const float d = (c * 0.045f + 1.0f) * 2.0f * s;
        g.setColour (juce::Colours::black.withAlpha ((1.0f - c) * 0.16f + 0.05f));
        g.fillEllipse (shadowX - d * 0.5f, shadowY - d * 0.5f, d, d);
    }

    g.setColour (colourOf (ColourRole::knobBase));
    // The disc's diameter is 1.96s, about 1.88k, which is just under the image's 2k. If the image
    // did not load, a knob is still drawn.
    g.fillEllipse (cx - 0.98f * s, cy - 0.98f * s, 1.96f * s, 1.96f * s);

    const auto& face = knobFaceImage();
    // The image is scaled into the 2k square whatever its own size, with the corner truncated to
    // whole pixels.
    if (face.isValid())
        g.drawImage (face, (int) (cx - k), (int) (cy - k), (int) (2.0f * k), (int) (2.0f * k), 0, 0, face.getWidth(),
                     face.getHeight());

    juce::Path pointer;
    // The pointer runs from 18% to 86% of 0.83k. Its width is 0.1r but never under 2.4 pixels, so
    // it stays visible on small knobs.
    pointer.startNewSubPath (onCircle (cx, cy, 0.83f * k * 0.18f, knobAngle));
    pointer.lineTo (onCircle (cx, cy, 0.83f * k * 0.86f, knobAngle));
    g.setColour (colourOf (ColourRole::accent));
    g.strokePath (
        pointer,
        juce::PathStrokeType (std::max (0.1f * r, 2.4f), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

KVLWindowLookAndFeel::KVLWindowLookAndFeel() : typefaceCache (Fonts::sharedCache()) {}

KVLWindowLookAndFeel::~KVLWindowLookAndFeel() = default;

juce::Font KVLWindowLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return Fonts::regular (std::min (16.0f, (float) buttonHeight * 0.6f));
}

juce::Font KVLWindowLookAndFeel::getPopupMenuFont()
{
    return Fonts::regular (17.0f);
}

void KVLWindowLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int width,
                                                       int height, int titleSpaceX, int titleSpaceWidth,
                                                       const juce::Image*, bool drawTitleTextOnLeft)
{
    // Nothing is painted when either side is zero.
    if (width * height == 0)
        return;

    g.setColour (getCurrentColourScheme().getUIColour (ColourScheme::widgetBackground));
    g.fillAll();

    // The title where V4 puts it: centred in the space the buttons leave, or at its left. The
    // window has no icon (JUCE's standalone program sets none).
    const auto font = Fonts::regular ((float) height * 0.65f);
    // The text width is clipped to the title space, and the second min keeps the right edge inside
    // it. For example, width 400, space 30..370 and text 100, centred: x is max(30, 150) = 150,
    // and min(150, 270) leaves it at 150.
    const int textWidth = std::min (titleSpaceWidth, font.getStringWidth (window.getName()));
    int x = drawTitleTextOnLeft ? titleSpaceX : std::max (titleSpaceX, (width - textWidth) / 2);
    x = std::min (x, titleSpaceX + titleSpaceWidth - textWidth);

    // A text colour set on the window or on this look and feel is used first; otherwise the
    // scheme's default text colour is used.
    g.setColour (window.isColourSpecified (juce::DocumentWindow::textColourId)
                         || isColourSpecified (juce::DocumentWindow::textColourId)
                     ? window.findColour (juce::DocumentWindow::textColourId)
                     : getCurrentColourScheme().getUIColour (ColourScheme::defaultText));
    g.setFont (font);
    g.drawText (window.getName(), x, 0, textWidth, height, juce::Justification::centredLeft, true);
}

} // namespace kvl
