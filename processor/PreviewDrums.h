#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "PreviewLevel.h"

#include <array>
#include <cstdint>
#include <vector>

// The preview's fixed four-on-the-floor groove: kick, clap and hat one-shots restarted on the
// sixteenth steps of their tables and rendered between the transport's triggers.
namespace grol
{

struct DrumSlot
{
    juce::AudioBuffer<float> samples;
    double fileRate = 44100.0;
    double position = -1.0; // read position in source frames; -1 is idle
    float gain = 1.0f;

    // The sample read at the output rate, made when the rate is known (never on the audio thread):
    // value j of channel c is readInterpolated (c, p_j) for the positions p_0 = 0, p_j+1 = p_j + step
    // that every hit passes through, so a hit plays from the table with the same samples.
    std::vector<float> table;           // channel after channel, tableLength values each
    std::vector<double> tablePositions; // p_j
    int tableLength = 0;
    double tableRate = 0.0;     // the output rate the table was made for,
    double tableFileRate = 0.0; // and the sample it was made from
    const float* tableSource = nullptr;
    int tableFrames = 0;
    int tableIndex = -1; // where the sounding hit is in the table; -1 off the table

    bool isIdle() const noexcept { return position < 0.0; }

    // Makes the table for the output rate (allocates).
    void buildTable (double outputRate);
    // Whether the table was made from this sample for this output rate.
    bool tableFits (double outputRate) const noexcept
    {
        return tableRate == outputRate && tableFileRate == fileRate && tableFrames == samples.getNumSamples()
            && samples.getNumChannels() > 0 && tableSource == samples.getReadPointer (0);
    }

    // Linear interpolation towards 0 past the last frame; a mono sample feeds every channel and
    // channels beyond the sample's last repeat that one.
    float readInterpolated (int channel, double p) const noexcept;
};

constexpr int numDrums = 3;

// "KICK", "CLAP", "HAT" for drums 0..2; empty for any other index.
const char* drumName (int drum) noexcept;

// Whether the drum's step table holds the sixteenth step (0..15) of a bar.
bool drumHasStep (int drum, int step) noexcept;

// Threads: render, trigger and stopAll run on the audio thread and never allocate, lock or wait;
// prepare runs while no block runs; loadSample and the file names on the message thread.
class PreviewDrums
{
public:
    std::array<DrumSlot, numDrums> slots; // 0 kick, 1 clap, 2 hat
    double outputRate = 44100.0;
    float level = 0.7f;                   // the drum level, 0 while the drums are off
    float rampFrom = 0.0f, rampTo = 0.0f; // a level change across the current block
    int rampLength = 0;                   // 0: no ramp in this block

    PreviewDrums();

    // Allocates the slots' tables: never on the audio thread.
    void prepare (double sampleRate);
    // Called once per block after the block's level has been set: when it differs from
    // `previous`, the level moves in a straight line across the block's samples 0 .. blockLength
    // - 1 instead of stepping. A level that is not a number counts as 0, so it never reaches the
    // output.
    void rampLevelFrom (float previous, int blockLength) noexcept;

    void trigger (int index) noexcept;
    void stopAll() noexcept;

    // Adds the sounding drums into samples start .. start + count - 1 of every channel. At level 0
    // the drums advance silently, so raising the level lets a hit under way be heard from where it
    // has got to.
    void render (juce::AudioBuffer<float>& buffer, int start, int count) noexcept;

    // Decodes one drum from bytes that are read in place, normalised to a peak of 1.0 (a
    // near-silent file is left as it is); false for a bad index, no data or an undecodable file.
    bool loadSample (int index, const void* data, size_t size, juce::AudioFormatManager& formats);

    // The embedded file names of drums 0..2, built once per process (thread-safe).
    static const juce::StringArray& drumFileNames();
    static juce::String drumFileName (int index);
};

// Decodes the built-in drum one-shots into the drums' slots; a drum without asset keeps an empty
// slot. Message thread.
void loadDrumSamples (PreviewDrums& drums, juce::AudioFormatManager& formats);

} // namespace grol
