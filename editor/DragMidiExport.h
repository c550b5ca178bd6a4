#pragma once

#include "PluginProcessor.h"

namespace grol
{

// Writes the processor's current pattern as the drag-out MIDI file into the folder (by default
// the user's drag folder, dragTempFolder) and returns it; an empty File when the pattern is empty,
// the folder is not the user's own or the file could not be written. Message thread.
juce::File writeDragMidiFile (const GrolAudioProcessor& processor, const juce::File& folder);
juce::File writeDragMidiFile (const GrolAudioProcessor& processor);

} // namespace grol
