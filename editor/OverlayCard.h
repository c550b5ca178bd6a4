#pragma once

#include <juce_graphics/juce_graphics.h>

namespace grol
{

// The two overlays' common ground: the veil that dims the whole window and the outlined card on it.
// Fixed colours, the same in both themes. Message thread only (painting).
void paintVeilAndCard (juce::Graphics& g, juce::Rectangle<int> card);

} // namespace grol
