#include "OverlayCard.h"

#include "Palette.h"

namespace grol
{

void paintVeilAndCard (juce::Graphics& g, juce::Rectangle<int> cardBounds)
{
    g.fillAll (colourOf (ColourRole::veil));

    const auto card = cardBounds.toFloat();
    g.setColour (colourOf (ColourRole::card));
    g.fillRoundedRectangle (card, 6.0f);
    // Half a pixel in, so the 1.2 px line lies on whole pixels inside the card.
    g.setColour (colourOf (ColourRole::cardOutline));
    g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f, juce::jmax (card.getWidth() - 1.0f, 0.0f),
                            juce::jmax (card.getHeight() - 1.0f, 0.0f), 6.0f, 1.2f);
}

} // namespace grol
