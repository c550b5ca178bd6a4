/*
 * Plays the preview's drums: a kick, a clap and a hat, each a slot holding a decoded sample scaled
 * to a peak of 1.0. loadSample fills a slot and builds its table, the sample read ahead of time at
 * every output-rate position; prepare rebuilds a table that does not fit a new rate. trigger
 * restarts a slot at position 0, and render mixes every playing slot into the buffer. A slot whose
 * position still sits on a table entry copies from the table; any other slot interpolates the
 * sample directly. Both paths apply the level, ramped across the block when rampLevelFrom set a
 * ramp.
 */
#include "PreviewDrums.h"

#include "SampleResources.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace grol
{
namespace
{
// One row per drum index (0 kick, 1 clap, 2 hat, as drumName names them) and one flag per step 0
// to 15, read only through drumHasStep.
constexpr std::array<std::array<bool, 16>, numDrums> stepTables { {
    // kick: 0, 4, 8, 12
    { { true, false, false, false, true, false, false, false, true, false, false, false, true, false, false, false } },
    // clap: 4, 12
    { { false, false, false, false, true, false, false, false, false, false, false, false, true, false, false,
        false } },
    // hat: 2, 6, 10, 14
    { { false, false, true, false, false, false, true, false, false, false, true, false, false, false, true, false } },
} };

// Applied on top of level. As loadSample scales each sample to a peak of 1.0, the kick peaks at
// 0.9 times the level.
constexpr float slotGains[numDrums] { 0.9f, 0.55f, 0.38f };
} // namespace

const char* drumName (int drum) noexcept
{
    switch (drum)
    {
        case 0: return "KICK";
        case 1: return "CLAP";
        case 2: return "HAT";
        default: return "";
    }
}

bool drumHasStep (int drum, int step) noexcept
{
    // A drum or step out of range answers false rather than reading past the tables.
    if (drum < 0 || drum >= numDrums || step < 0 || step > 15)
        return false;
    return stepTables[(size_t) drum][(size_t) step];
}

//==============================================================================
float DrumSlot::readInterpolated (int channel, double p) const noexcept
{
    const int frames = samples.getNumSamples();
    const int channels = samples.getNumChannels();

    // The negated test also turns NaN away. The idle position -1 and any position at or past the
    // last frame read as silence.
    if (channels < 1 || ! (p >= 0.0) || p >= (double) frames)
        return 0.0f;

    const int i = (int) p;
    const float* s = samples.getReadPointer (std::clamp (channel, 0, channels - 1));
    // The last frame fades toward zero. For example, p = 2.25 with s[2] = 0.4 and s[3] = 0.8 gives
    // 0.4 + 0.4 * 0.25 = 0.5.
    const float next = i + 1 < frames ? s[i + 1] : 0.0f;
    return s[i] + (next - s[i]) * (float) (p - (double) i);
}

// Stores the rate, file rate, frame count and source pointer the table was made for, even when it
// ends up empty, so that tableFits can compare them later. Positions run 0, step, 2 step and so on
// while below frames. At 44100 Hz into 48000 Hz the step is 0.91875, so 10 frames give 11 entries.
void DrumSlot::buildTable (double rate)
{
    table.clear();
    tablePositions.clear();
    tableLength = 0;
    tableIndex = -1;
    const int frames = samples.getNumSamples();
    const int channels = samples.getNumChannels();
    tableRate = rate;
    tableFileRate = fileRate;
    tableFrames = frames;
    tableSource = channels > 0 ? samples.getReadPointer (0) : nullptr;

    if (frames < 1 || channels < 1 || ! (rate > 0.0))
        return;

    const double step = fileRate / rate;
    // A step that is not finite or not positive, or a table over 16 million entries per channel,
    // leaves the table empty. render then always takes the interpolating path.
    if (! (step > 0.0) || ! std::isfinite (step) || (double) frames / step > 16.0e6)
        return;

    for (double p = 0.0; p < (double) frames; p += step)
        tablePositions.push_back (p);
    tableLength = (int) tablePositions.size();

    // Channel-major layout: channel c starts at c * tableLength.
    table.resize ((size_t) tableLength * (size_t) channels);
    for (int c = 0; c < channels; ++c)
        for (int j = 0; j < tableLength; ++j)
            table[(size_t) c * (size_t) tableLength + (size_t) j] = readInterpolated (c, tablePositions[(size_t) j]);
}

//==============================================================================
PreviewDrums::PreviewDrums()
{
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i].gain = slotGains[i];
}

void PreviewDrums::prepare (double sampleRate)
{
    outputRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    for (auto& slot : slots)
        if (! slot.tableFits (outputRate))
            slot.buildTable (outputRate);
    stopAll();
}

void PreviewDrums::rampLevelFrom (float previous, int blockLength) noexcept
{
    // NaN and negative levels become 0. A ramp is set only when the level changed and the block
    // holds more than one sample.
    if (! (level > 0.0f))
        level = 0.0f;
    if (! (previous > 0.0f))
        previous = 0.0f;
    const bool ramp = blockLength > 1 && previous != level;
    rampFrom = ramp ? previous : level;
    rampTo = level;
    rampLength = ramp ? blockLength : 0;
}

void PreviewDrums::trigger (int index) noexcept
{
    if (index < 0 || index >= numDrums)
        return;

    auto& slot = slots[(size_t) index];
    // A slot without a sample is never started.
    if (slot.samples.getNumSamples() > 0)
    {
        slot.position = 0.0;
        slot.tableIndex = 0;
    }
}

void PreviewDrums::stopAll() noexcept
{
    for (auto& slot : slots)
    {
        slot.position = -1.0;
        slot.tableIndex = -1;
    }
}

void PreviewDrums::render (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    if (count < 1)
        return;

    // NaN counts as silent too, so that a bad level can never reach the output. A block that
    // ramps between silence and a level is heard.
    const bool ramp = rampLength > 0;
    // Silent and not ramping: playing hits still advance by the block's length in file frames, so
    // they keep their timing once the level returns. For example, 480 output samples at 48000 Hz
    // from a 44100 Hz file move 441 frames.
    if (! (level > 0.0f) && ! ramp)
    {
        for (auto& slot : slots)
        {
            if (slot.isIdle())
                continue;
            slot.position += slot.fileRate / outputRate * count;
            // A position advanced this way rarely falls on a table entry, so the slot is taken off
            // the table.
            slot.tableIndex = -1; // off the table's positions from here on
            if (slot.position >= (double) slot.samples.getNumSamples())
                slot.position = -1.0;
        }
        return;
    }

    // Never write outside the buffer, whatever range the caller asks for.
    if (start < 0 || start >= buffer.getNumSamples())
        return;
    // Limits the count to the buffer's end.
    count = std::min (count, buffer.getNumSamples() - start);

    const int outChannels = buffer.getNumChannels();
    float* const* out = buffer.getArrayOfWritePointers();

    for (auto& slot : slots)
    {
        const int frames = slot.samples.getNumSamples();
        if (slot.isIdle() || frames < 1)
            continue;

        const double step = slot.fileRate / outputRate;
        const float g = level * slot.gain;

        // A hit that has only ever moved by whole output samples plays from the table.
        const int j = slot.tableIndex;
        // The exact comparison holds because a hit's positions are only ever copied from the table
        // itself: 0 at trigger, then a table entry after each block.
        if (j >= 0 && j < slot.tableLength && slot.tableFits (outputRate)
            && slot.tablePositions[(size_t) j] == slot.position)
        {
            // Stops at the table's end, even when the block is longer.
            const int n = std::min (count, slot.tableLength - j);
            const int srcChannels = slot.samples.getNumChannels();
            for (int k = 0; k < outChannels; ++k)
            {
                // A source with fewer channels repeats its last one, so a mono drum fills both
                // sides.
                const float* t =
                    slot.table.data() + (size_t) std::min (k, srcChannels - 1) * (size_t) slot.tableLength + (size_t) j;
                float* o = out[k] + start;
                if (ramp)
                    for (int i = 0; i < n; ++i)
                        o[i] += t[i] * (rampedLevel (start + i, rampFrom, rampTo, rampLength) * slot.gain);
                else
                    for (int i = 0; i < n; ++i)
                        o[i] += t[i] * g;
            }

            // Played to its end (the next position would be at or past the last frame): idle.
            if (j + n >= slot.tableLength)
            {
                slot.position = -1.0;
                slot.tableIndex = -1;
            }
            else
            {
                slot.tableIndex = j + n;
                slot.position = slot.tablePositions[(size_t) (j + n)];
            }
            continue;
        }
        // From here on the hit interpolates the sample itself.
        slot.tableIndex = -1;

        // For a stereo output, channel 1 falls back to channel 0 for a mono sample.
        if (outChannels == 2 && slot.samples.getNumChannels() >= 1)
        {
            // DrumSlot::readInterpolated for a stereo output, with the channel lookup done once:
            // the position is never negative here and the loop stops before it passes the end.
            const int srcChannels = slot.samples.getNumChannels();
            const float* src0 = slot.samples.getReadPointer (0);
            const float* src1 = slot.samples.getReadPointer (std::min (1, srcChannels - 1));
            float* o0 = out[0] + start;
            float* o1 = out[1] + start;
            double p = slot.position;

            for (int i = 0; i < count; ++i)
            {
                // The end is checked before reading, so idx never reaches frames.
                if (p >= (double) frames)
                {
                    p = -1.0;
                    break;
                }
                const int idx = (int) p;
                const float frac = (float) (p - (double) idx);
                const bool hasNext = idx + 1 < frames;
                const float next0 = hasNext ? src0[idx + 1] : 0.0f;
                const float next1 = hasNext ? src1[idx + 1] : 0.0f;
                const float gi = ramp ? rampedLevel (start + i, rampFrom, rampTo, rampLength) * slot.gain : g;
                o0[i] += (src0[idx] + (next0 - src0[idx]) * frac) * gi;
                o1[i] += (src1[idx] + (next1 - src1[idx]) * frac) * gi;
                p += step;
            }
            slot.position = p;
        }
        else
        {
            // Any other channel count: readInterpolated maps each output channel onto the source's
            // channels.
            for (int i = 0; i < count; ++i)
            {
                if (slot.position >= (double) frames)
                {
                    slot.position = -1.0;
                    break;
                }

                const float gi = ramp ? rampedLevel (start + i, rampFrom, rampTo, rampLength) * slot.gain : g;
                for (int k = 0; k < outChannels; ++k)
                    out[k][start + i] += slot.readInterpolated (k, slot.position) * gi;

                slot.position += step;
            }
        }

        // A hit whose last step landed at or past the end becomes idle.
        if (slot.position >= (double) frames)
            slot.position = -1.0;
    }
}

bool PreviewDrums::loadSample (int index, const void* data, size_t size, juce::AudioFormatManager& formats)
{
    // On any failure the function returns false and leaves the slot as it was.
    if (index < 0 || index >= numDrums || data == nullptr || size == 0)
        return false;

    // The embedded bytes are read in place, never copied.
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, size, false)));

    // An AudioBuffer counts its frames in int.
    if (reader == nullptr || reader->lengthInSamples <= 0
        || reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
        return false;

    const int frames = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> decoded (std::max (1, (int) reader->numChannels), frames);
    decoded.clear();
    reader->read (&decoded, 0, frames, 0, true, true);

    // Every drum peaks at 1.0 before its own gain; a near-silent file is not blown up.
    float peak = 0.0f;
    for (int ch = 0; ch < decoded.getNumChannels(); ++ch)
        peak = std::max (peak, decoded.getMagnitude (ch, 0, frames));
    // Below 1e-4 the sample keeps its level. A peak of 0.5 is doubled.
    if (peak > 1.0e-4f)
        decoded.applyGain (1.0f / peak);

    auto& slot = slots[(size_t) index];
    slot.samples = std::move (decoded);
    // A reader that reports no rate is taken as 44100 Hz.
    slot.fileRate = reader->sampleRate > 0.0 ? reader->sampleRate : 44100.0;
    slot.position = -1.0;
    // Built at the current output rate. prepare rebuilds it if a later rate does not fit.
    slot.buildTable (outputRate);
    return true;
}

const juce::StringArray& PreviewDrums::drumFileNames()
{
    // Built once, on the first call. Each drum takes the first remaining file whose name contains
    // its drumName, ignoring case, and that file is then removed so no file serves two drums. The
    // result is indexed like the drums: KICK finds KVLKICK909.wav at index 0. A drum without a
    // match gets an empty name.
    static const juce::StringArray names = [] {
        juce::StringArray remaining { "KVLCLAP909.wav", "KVLHATK909.wav", "KVLKICK909.wav" };
        // Sorting first makes the choice independent of the list's written order.
        remaining.sort (true);

        juce::StringArray result;
        for (int drum = 0; drum < numDrums; ++drum)
        {
            juce::String chosen;
            for (int i = 0; i < remaining.size(); ++i)
            {
                if (remaining[i].containsIgnoreCase (drumName (drum)))
                {
                    chosen = remaining[i];
                    remaining.remove (i);
                    break;
                }
            }
            result.add (chosen);
        }
        return result;
    }();
    return names;
}

juce::String PreviewDrums::drumFileName (int index)
{
    if (index < 0 || index >= numDrums)
        return {};
    return drumFileNames()[index];
}

//==============================================================================
void loadDrumSamples (PreviewDrums& drums, juce::AudioFormatManager& formats)
{
    for (int drum = 0; drum < numDrums; ++drum)
    {
        int size = 0;
        // A drum whose file is not among the resources, or fails to load, keeps an empty slot and
        // stays silent; loadSample's result is not checked.
        const char* data = findResourceByFileName (PreviewDrums::drumFileName (drum), size);
        if (data != nullptr && size > 0)
            drums.loadSample (drum, data, (size_t) size, formats);
    }
}

} // namespace grol
