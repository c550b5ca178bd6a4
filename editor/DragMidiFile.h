#pragma once

#include "PatternTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// The file a dragged pattern leaves the program in: a type-1 standard MIDI file at the pattern's
// own 960 ticks per quarter note, written into the "GROL" folder of the system's temporary folder.
// Everything here runs on the message thread and needs no window.
namespace grol
{

// Tempos outside 20..400 BPM (and NaN) are written as this.
constexpr double dragFallbackBpm = 126.0;

// The track: name, tempo, the pattern's notes on channel 1 after the overlap repair, and the end of
// the track at the pattern end; timestamps in ticks.
juce::MidiMessageSequence buildPatternMidiSequence (const Bassline& pattern, double bpm);

// Replaces whatever is at the path. True only when every byte reached the file; a file left
// half-written by a failed write stays on disk.
bool writePatternMidiFile (const Bassline& pattern, const juce::File& file, double bpm);

// "GROL A minor 2bars 48213.mid": key, scale, bar count and seed.
juce::String makeDragFileName (const Bassline& pattern, int32_t key, int32_t scale);

// The "GROL" folder in the system's temporary folder; an empty File when the system reports no
// temporary folder. Creates nothing.
juce::File dragTempFolder();

// Deletes the "*.mid" files directly in the drag folder that were last changed more than an hour
// ago. The editor runs it once when it opens.
void purgeOldDragFiles();
void purgeOldDragFiles (const juce::File& folder);

// Writes the pattern into the folder (created when missing) under its drag file name and returns
// the file; an empty File when the pattern has no notes (nothing is created then), the folder is
// empty or the write failed. Key and scale of the name come from the settings.
juce::File writeDragMidiFileFor (const Bassline& pattern, const GeneratorParams& settings, double hostBpm,
                                 const juce::File& folder);

} // namespace grol
