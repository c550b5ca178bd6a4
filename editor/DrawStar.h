#pragma once

#include <juce_graphics/juce_graphics.h>

namespace grol
{

// The five-point star of the save glyph and of the saved-rolls rows, fitted to the smaller side of
// the area and centred in it, its first point straight up: filled, or outlined 1.3 pixels thick.
// Message thread only (painting).
void drawStar (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, bool filled);

} // namespace grol
