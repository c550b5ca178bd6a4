/*
 * Shows an alert as a card over a veil inside the window. show stores the title and message, lays
 * out the card to fit the message, brings the overlay to the front and takes the keyboard focus.
 * layOut must run after the texts are set, because the card's height comes from measuring the
 * message. The OK button, Return and Escape all go through dismiss, which hides the overlay and
 * then calls onDismiss. resized lays the card out again, since it is centred on the overlay's own
 * size.
 */
#include "AlertOverlay.h"

#include "BoxedText.h"
#include "KVLFonts.h"
#include "OverlayCard.h"
#include "Palette.h"

namespace grol
{
namespace
{
constexpr int cardWidth = 480;
constexpr int titleHeight = 44;
constexpr int margin = 24;
constexpr int buttonWidth = 96;
constexpr int buttonHeight = 38;

juce::Font messageFont()
{
    return kvl::Fonts::regular (15.0f);
}
} // namespace

AlertOverlay::AlertOverlay()
{
    // The button never takes the focus, so it stays on the overlay, whose keyPressed handles
    // Return and Escape.
    okButton.setWantsKeyboardFocus (false);
    okButton.setColour (juce::TextButton::buttonColourId, colourOf (ColourRole::accent));
    okButton.setColour (juce::TextButton::textColourOffId, colourOf (ColourRole::newRollText));
    okButton.onClick = [this] { dismiss(); };
    addAndMakeVisible (okButton);

    // Return and Escape reach the alert while it shows.
    setWantsKeyboardFocus (true);
    // Clicks are taken by the overlay and its children; with the empty mouseDown they stop at the
    // veil.
    setInterceptsMouseClicks (true, true);
}

AlertOverlay::~AlertOverlay() = default;

void AlertOverlay::show (const juce::String& title, const juce::String& message)
{
    titleText = title;
    messageText = message;
    layOut();
    setVisible (true);
    toFront (false);
    // Only a window on the screen can take the focus.
    if (isShowing())
        grabKeyboardFocus();
    repaint();
}

void AlertOverlay::dismiss()
{
    // An alert that is already hidden calls onDismiss no second time, for example when Escape
    // follows OK.
    if (! isVisible())
        return;
    setVisible (false);
    if (onDismiss)
        onDismiss();
}

bool AlertOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::escapeKey)
    {
        dismiss();
        return true;
    }
    return false;
}

void AlertOverlay::paint (juce::Graphics& g)
{
    paintVeilAndCard (g, card);

    g.setColour (colourOf (ColourRole::accent));
    drawBoxedText (g, { titleText, kvl::Fonts::bold (18.0f), titleBox().toFloat() });
    g.setColour (colourOf (ColourRole::rowRule));
    // A one-pixel rule along the bottom of the title band, inset 14 pixels on each side.
    g.fillRect (card.getX() + 14, card.getY() + titleHeight - 1, card.getWidth() - 28, 1);

    // Laid out as layOut measured it: a text with line breaks is set line by line, each wrapped at
    // the box's width.
    g.setColour (colourOf (ColourRole::lightText));
    // The line count follows from the measured height: a box 54 high with a font 18 high allows 3
    // lines.
    drawBoxedText (g,
                   { messageText, messageFont(), messageBox.toFloat(), juce::Justification::topLeft, true,
                     juce::jmax (1, juce::roundToInt ((float) messageBox.getHeight() / messageFont().getHeight())),
                     1.0f });
}

void AlertOverlay::resized()
{
    layOut();
}

juce::Rectangle<int> AlertOverlay::titleBox() const
{
    return { card.getX() + 16, card.getY(), card.getWidth() - 32, titleHeight };
}

void AlertOverlay::layOut()
{
    const int textWidth = cardWidth - 2 * margin;
    juce::GlyphArrangement lines;
    lines.addJustifiedText (messageFont(), messageText, 0.0f, 0.0f, (float) textWidth, juce::Justification::left);
    // The bounding box of all the wrapped lines, rounded up to whole pixels.
    const int textHeight = (int) std::ceil (lines.getBoundingBox (0, -1, true).getHeight());

    // For a message measured at 40 high: 44 + 16 + 40 + 20 + 38 + 18 = 176.
    const int cardHeight = titleHeight + 16 + textHeight + 20 + buttonHeight + 18;
    // On a 600 by 400 overlay a card 176 high starts at x 60 and y 112.
    card = { getWidth() / 2 - cardWidth / 2, getHeight() / 2 - cardHeight / 2, cardWidth, cardHeight };
    messageBox = { card.getX() + margin, card.getY() + titleHeight + 16, textWidth, textHeight };
    okButton.setBounds (card.getRight() - margin - buttonWidth, messageBox.getBottom() + 20, buttonWidth, buttonHeight);
}

} // namespace grol
