/*
 * Tests for PreviewDrums: which drums each step triggers, how samples are triggered, rendered,
 * resampled and mapped to output channels, how loaded files are normalised, and how the level
 * ramps. Most tests fill slots directly with small ramps whose values show exactly which frame was
 * read, then check rendered samples against numbers traced by hand. The later tests load the
 * built-in drum files, drive them from a PreviewTransport the way a processor would, and count
 * heap allocations during render.
 */
#include "PreviewDrums.h"
#include "PreviewTransport.h"
#include "SampleResources.h"
#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

using namespace grol;

namespace
{
// A ramp 1, 2, 3, ... (times the channel's sign) that makes every read position visible.
juce::AudioBuffer<float> rampBuffer (int frames, int channels = 1)
{
    // Frame i holds i + 1, so an output of 2.5 means the player read halfway between frames 1 and
    // 2. Channels after the first are negated so a test can tell which source channel reached an
    // output.
    juce::AudioBuffer<float> b (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            b.setSample (ch, i, (float) (i + 1) * (ch == 0 ? 1.0f : -1.0f));
    return b;
}

void fill (DrumSlot& slot, juce::AudioBuffer<float> samples, double fileRate = 44100.0)
{
    slot.samples = std::move (samples);
    slot.fileRate = fileRate;
    // A negative position is the not-playing state: the slot stays silent until trigger sets it to
    // 0.
    slot.position = -1.0;
}

juce::AudioBuffer<float> renderBlock (PreviewDrums& d, int n, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, n);
    // Cleared first, so every nonzero sample in the result came from render.
    b.clear();
    d.render (b, 0, n);
    return b;
}

juce::MemoryBlock makeFloatWav (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::MemoryBlock block;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        new juce::MemoryOutputStream (block, false), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // Destroying the writer finishes the WAV header and deletes the stream it owns. Only after
    // that is the block a complete file.
    writer.reset();
    return block;
}

std::set<int> drumsOnStep (int step)
{
    std::set<int> drums;
    // The loop also asks about -1 and numDrums, so any drum reported for an index outside the
    // valid range would show up in the set.
    for (int d = -1; d <= numDrums; ++d)
        if (drumHasStep (d, step))
            drums.insert (d);
    return drums;
}
} // namespace

//==============================================================================
TEST (PreviewDrums, StepTablesDecideWhichDrumsATriggerStarts)
{
    // Kick on 0, 4, 8 and 12, clap on 4 and 12, hat on 2, 6, 10 and 14. Odd steps and the
    // out-of-range steps -1 and 16 start nothing.
    const std::pair<int, std::set<int>> steps[] = {
        { 0, { 0 } },  { 2, { 2 } }, { 4, { 0, 1 } }, { 6, { 2 } }, { 8, { 0 } }, { 10, { 2 } }, { 12, { 0, 1 } },
        { 14, { 2 } }, { 1, {} },    { 3, {} },       { 15, {} },   { -1, {} },   { 16, {} },
    };
    for (const auto& [step, expected] : steps)
        EXPECT_EQ (drumsOnStep (step), expected) << "step " << step;

    // Only even steps sound, so the swing delay never moves a heard drum.
    for (int step = 1; step < 16; step += 2)
        EXPECT_TRUE (drumsOnStep (step).empty());

    EXPECT_STREQ (drumName (0), "KICK");
    EXPECT_STREQ (drumName (1), "CLAP");
    EXPECT_STREQ (drumName (2), "HAT");
    EXPECT_STREQ (drumName (3), "");
    EXPECT_STREQ (drumName (-1), "");
}

TEST (PreviewDrums, ANewPlayerHasItsGainsAndLevel)
{
    PreviewDrums d;
    EXPECT_EQ (d.slots[0].gain, 0.9f);
    EXPECT_EQ (d.slots[1].gain, 0.55f);
    EXPECT_EQ (d.slots[2].gain, 0.38f);
    EXPECT_EQ (d.level, 0.7f);
    EXPECT_EQ (d.outputRate, 44100.0);
    for (const auto& s : d.slots)
        EXPECT_TRUE (s.isIdle());
}

TEST (PreviewDrums, TriggerRestartsOnlyASlotWithASample)
{
    PreviewDrums d;
    fill (d.slots[0], rampBuffer (100));
    d.slots[0].position = 42.0;

    // Slot 1 has no sample, and 3 and -1 are outside the slots, so only the first call changes
    // anything.
    d.trigger (0);
    d.trigger (1); // empty slot
    d.trigger (3);
    d.trigger (-1);
    EXPECT_EQ (d.slots[0].position, 0.0);
    EXPECT_TRUE (d.slots[1].isIdle());

    d.stopAll();
    EXPECT_TRUE (d.slots[0].isIdle());
}

TEST (PreviewDrums, RenderPlaysTheSampleScaledByLevelAndGain)
{
    PreviewDrums d;
    fill (d.slots[1], rampBuffer (10));
    d.level = 0.5f;
    d.trigger (1);

    const auto out = renderBlock (d, 16);
    // 0.5 × 0.55 = 0.275, so frame 3 (value 4) must come out as 1.1.
    const float g = 0.5f * 0.55f;
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_FLOAT_EQ (out.getSample (0, i), (float) (i + 1) * g) << i;
        EXPECT_FLOAT_EQ (out.getSample (1, i), (float) (i + 1) * g) << i; // mono feeds both
    }
    // The 10-frame sample ends partway through the 16-sample block; the rest stays silent and the
    // slot goes back to idle.
    EXPECT_EQ (out.getMagnitude (0, 10, 6), 0.0f);
    EXPECT_TRUE (d.slots[1].isIdle());
}

// A file at half the output rate plays at half speed and fades into silence over its last frame.
TEST (PreviewDrums, RatesAreConvertedAndTheLastFrameFadesOut)
{
    PreviewDrums d;
    d.prepare (44100.0);
    fill (d.slots[0], rampBuffer (3), 22050.0);
    d.level = 1.0f;
    d.slots[0].gain = 1.0f;
    d.trigger (0);

    const auto out = renderBlock (d, 8, 1);
    // At 22050 into 44100, each output advances 0.5 frames: positions 0 to 2 give 1, 1.5, 2, 2.5,
    // 3. Position 2.5 lies between the last frame and silence, giving 1.5. Position 3 is past the
    // end, giving 0 and an idle slot.
    const float expected[] = { 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 1.5f, 0.0f, 0.0f };
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (out.getSample (0, i), expected[i]) << i;
    EXPECT_TRUE (d.slots[0].isIdle());
}

// Switched off, drums keep moving: switching them on mid-hit plays the rest of that hit.
TEST (PreviewDrums, MutedDrumsAdvanceSilently)
{
    PreviewDrums d;
    fill (d.slots[0], rampBuffer (1000));
    fill (d.slots[2], rampBuffer (50), 22050.0);
    d.trigger (0);
    d.trigger (2);

    d.level = 0.0f;
    const auto silent = renderBlock (d, 100);
    EXPECT_EQ (silent.getMagnitude (0, 100), 0.0f);
    EXPECT_EQ (d.slots[0].position, 100.0);
    // Slot 2 also runs at 0.5 frames per output sample, so its 50 frames last exactly the 100
    // silent samples.
    EXPECT_TRUE (d.slots[2].isIdle()); // 50 frames at half speed: played out

    d.level = 1.0f;
    const auto heard = renderBlock (d, 1);
    // Position 100 holds the value 101, scaled by the kick's gain of 0.9 at level 1.
    EXPECT_FLOAT_EQ (heard.getSample (0, 0), 101.0f * 0.9f);
    EXPECT_TRUE (d.slots[2].isIdle());

    // A NaN level counts as off.
    d.level = std::numeric_limits<float>::quiet_NaN();
    const auto nanLevel = renderBlock (d, 10);
    EXPECT_EQ (nanLevel.getMagnitude (0, 10), 0.0f);
    // Ten more frames were consumed while silent: 101 + 10 = 111.
    EXPECT_EQ (d.slots[0].position, 111.0);
}

TEST (PreviewDrums, ChannelsMapFromSampleToOutput)
{
    struct Case
    {
        int sampleChannels;
        int outputChannels;
        std::vector<float> expectedFirstFrame; // per output channel
    };
    const Case cases[] = {
        { 2, 1, { 1.0f } },               // stereo drum, mono output: only the left side
        { 1, 2, { 1.0f, 1.0f } },         // mono drum: every output channel
        { 2, 3, { 1.0f, -1.0f, -1.0f } }, // extra outputs repeat the last source channel
    };

    for (const auto& c : cases)
    {
        PreviewDrums d;
        fill (d.slots[0], rampBuffer (4, c.sampleChannels));
        d.level = 1.0f;
        d.slots[0].gain = 1.0f;
        d.trigger (0);
        const auto out = renderBlock (d, 4, c.outputChannels);
        for (int ch = 0; ch < c.outputChannels; ++ch)
            EXPECT_EQ (out.getSample (ch, 0), c.expectedFirstFrame[(size_t) ch])
                << c.sampleChannels << " -> " << c.outputChannels << " channel " << ch;
    }
}

TEST (PreviewDrums, BadRangesAndRatesAreHarmless)
{
    PreviewDrums d;
    // A rate of zero keeps the previous rate of 44100 instead of being stored.
    d.prepare (0.0);
    EXPECT_EQ (d.outputRate, 44100.0);
    d.prepare (192000.0);
    EXPECT_EQ (d.outputRate, 192000.0);

    fill (d.slots[0], rampBuffer (1000));
    for (auto& s : d.slots)
        s.gain = 1.0f;
    d.level = 1.0f;
    d.trigger (0);

    juce::AudioBuffer<float> b (2, 64);
    b.clear();
    // The zero-length and negative-start calls write nothing and do not advance the slot, which is
    // why frame 1 still lands at sample 60.
    d.render (b, 0, 0);
    d.render (b, -3, 10);
    d.render (b, 60, 100); // clipped to the buffer
    EXPECT_EQ (b.getSample (0, 60), 1.0f);
    // The step is 44100 / 192000 ≈ 0.2297 frames per sample, so three samples later the ramp reads
    // 1 + 0.689 ≈ 1.689.
    EXPECT_FLOAT_EQ (b.getSample (0, 63), 1.0f + 3.0f * 44100.0f / 192000.0f);
}

//==============================================================================
TEST (PreviewDrums, LoadingNormalisesToPeakOne)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    struct Case
    {
        const char* what;
        float left;
        float right;
        float expectedPeak;
    };
    // The peak is taken across both channels. A peak as small as 5e-5 stays as it is instead of
    // being raised to one.
    const Case cases[] = {
        { "quiet mono", 0.25f, 0.0f, 1.0f },
        { "loud", 3.0f, 0.0f, 1.0f },
        { "peak on the right", 0.1f, -0.4f, 1.0f },
        { "near silent", 5.0e-5f, 0.0f, 5.0e-5f },
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> audio (2, 64);
        audio.clear();
        audio.setSample (0, 10, c.left);
        audio.setSample (0, 20, c.left * 0.5f);
        audio.setSample (1, 30, c.right);
        const auto wav = makeFloatWav (audio, 48000.0);

        PreviewDrums d;
        // A slot that was playing before the load must be idle after it. Its gain (checked below)
        // stays at the default.
        d.slots[1].position = 5.0;
        ASSERT_TRUE (d.loadSample (1, wav.getData(), wav.getSize(), formats)) << c.what;

        const auto& slot = d.slots[1];
        EXPECT_EQ (slot.samples.getNumSamples(), 64) << c.what;
        EXPECT_EQ (slot.samples.getNumChannels(), 2) << c.what;
        EXPECT_EQ (slot.fileRate, 48000.0) << c.what;
        EXPECT_TRUE (slot.isIdle()) << c.what;
        EXPECT_EQ (slot.gain, 0.55f) << c.what;
        EXPECT_NEAR (slot.samples.getMagnitude (0, 64), c.expectedPeak, c.expectedPeak * 1e-6f) << c.what;

        // Example: for "peak on the right", the peak is 0.4, so scale = 2.5 and the 0.05 at frame
        // 20 must become 0.125.
        const float scale = c.expectedPeak / std::max (std::abs (c.left), std::abs (c.right));
        EXPECT_NEAR (slot.samples.getSample (0, 20), c.left * 0.5f * scale, 1e-6f) << c.what;
    }
}

TEST (PreviewDrums, BadInputLeavesTheSlotAlone)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::AudioBuffer<float> audio (1, 8);
    audio.clear();
    audio.setSample (0, 0, 0.5f);
    const auto wav = makeFloatWav (audio, 44100.0);
    const char garbage[] = "not a sound file";

    struct Case
    {
        const char* what;
        int index;
        const void* data;
        size_t size;
    };
    const Case cases[] = {
        { "index 3", 3, wav.getData(), wav.getSize() },
        { "index -1", -1, wav.getData(), wav.getSize() },
        { "no data", 0, nullptr, 100 },
        { "no size", 0, wav.getData(), 0 },
        { "not a sound file", 0, garbage, sizeof (garbage) },
    };

    for (const auto& c : cases)
    {
        PreviewDrums d;
        EXPECT_FALSE (d.loadSample (c.index, c.data, c.size, formats)) << c.what;
        for (const auto& s : d.slots)
            EXPECT_EQ (s.samples.getNumSamples(), 0) << c.what;
        // After a failed load the slot has no sample, so triggering it must leave it idle.
        d.trigger (0);
        EXPECT_TRUE (d.slots[0].isIdle()) << c.what;
    }
}

TEST (PreviewDrums, FileNamesMatchTheirDrums)
{
    EXPECT_EQ (PreviewDrums::drumFileName (0), "KVLKICK909.wav");
    EXPECT_EQ (PreviewDrums::drumFileName (1), "KVLCLAP909.wav");
    EXPECT_EQ (PreviewDrums::drumFileName (2), "KVLHATK909.wav");
    EXPECT_EQ (PreviewDrums::drumFileName (3), "");
    EXPECT_EQ (PreviewDrums::drumFileName (-1), "");
    EXPECT_EQ (PreviewDrums::drumFileNames().size(), 3);
}

TEST (PreviewDrums, TheBuiltInDrumsDecodeNormalised)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    PreviewDrums d;
    loadDrumSamples (d, formats);

    for (int drum = 0; drum < numDrums; ++drum)
    {
        int size = 0;
        // A drum whose file is not among the resources must leave its slot empty instead of
        // failing.
        if (findResourceByFileName (PreviewDrums::drumFileName (drum), size) == nullptr)
        {
            EXPECT_EQ (d.slots[(size_t) drum].samples.getNumSamples(), 0);
            continue;
        }
        const auto& slot = d.slots[(size_t) drum];
        EXPECT_GT (slot.samples.getNumSamples(), 0) << drumName (drum);
        EXPECT_NEAR (slot.samples.getMagnitude (0, slot.samples.getNumSamples()), 1.0f, 1e-6f) << drumName (drum);
        EXPECT_TRUE (slot.isIdle());
    }
}

// The built-in groove driven by the transport at odd rates and full level: finite and within
// +-1.5 (each drum peaks at its gain, at most 0.9).
TEST (PreviewDrums, TheBuiltInGrooveStaysInRange)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // Rate 0 exercises prepare's fallback. A tempo of 400 packs many triggers into the 200 blocks.
    for (double rate : { 0.0, 8000.0, 192000.0 })
    {
        PreviewDrums d;
        loadDrumSamples (d, formats);
        d.prepare (rate);
        d.level = 1.0f;

        PreviewTransport t;
        t.prepare (rate);
        t.setTempo (400.0);
        t.start();
        Bassline pattern;
        pattern.notes.push_back ({ 0, 240, 36, 100, false });

        PreviewTransport::NoteList notes;
        PreviewTransport::DrumList triggers;
        notes.reserve (256);
        triggers.reserve (64);
        juce::AudioBuffer<float> b (2, 1024);
        float loudest = 0.0f;

        for (int block = 0; block < 200; ++block)
        {
            notes.clear();
            triggers.clear();
            b.clear();
            t.process (pattern, 1024, notes, triggers);

            // Each stretch is rendered up to a trigger's offset before the trigger fires, so every
            // hit starts on its own sample. Keeping the cursor at its maximum stops a trigger that
            // lies before the cursor from asking for a negative length.
            int cursor = 0;
            for (const auto& trigger : triggers)
            {
                const int at = std::clamp ((int) trigger.offset, 0, 1024);
                d.render (b, cursor, at - cursor);
                cursor = std::max (cursor, at);
                for (int drum = 0; drum < numDrums; ++drum)
                    if (drumHasStep (drum, trigger.step))
                        d.trigger (drum);
            }
            d.render (b, cursor, 1024 - cursor);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 1024; ++i)
                {
                    const float x = b.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (x)) << rate;
                    ASSERT_LE (std::abs (x), 1.5f) << rate;
                    loudest = std::max (loudest, std::abs (x));
                }
        }
        // A peak above 0.5 shows that the drums actually sounded, so the range check was not
        // passed by silence.
        EXPECT_GT (loudest, 0.5f) << rate;
    }
}

TEST (PreviewDrums, AudioThreadOperationsDoNotAllocate)
{
    PreviewDrums d;
    fill (d.slots[0], rampBuffer (3000, 2));
    fill (d.slots[1], rampBuffer (2000));
    fill (d.slots[2], rampBuffer (500), 22050.0);
    juce::AudioBuffer<float> b (2, 512);

    int64_t allocations = 0;
    {
        test::ScopedAllocationCount count;
        for (int block = 0; block < 40; ++block)
        {
            // Every fourth block is muted, so the silent-advance path is counted too.
            d.level = block % 4 == 0 ? 0.0f : 0.8f;
            for (int drum = 0; drum < numDrums; ++drum)
                if (drumHasStep (drum, block % 16))
                    d.trigger (drum);
            // Splitting the 512-sample block into 200 + 312 covers a render that starts partway
            // through the buffer.
            d.render (b, 0, 200);
            d.render (b, 200, 312);
        }
        d.stopAll();
        allocations = count.count();
    }
    EXPECT_EQ (allocations, 0);
}

//==============================================================================
// The drum level moves across the block too, switching on and off included, and a level that is
// not a number is silence.
TEST (PreviewDrums, ALevelChangeRampsAcrossTheBlock)
{
    struct Case
    {
        float from, to;
        int block;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases ramp up, switch on from 0, switch off to 0, and go to NaN, which must behave like
    // 0.
    const Case cases[] = { { 0.6f, 1.0f, 512 }, { 0.0f, 0.7f, 256 }, { 0.9f, 0.0f, 1024 }, { 0.6f, nan, 300 } };

    for (const auto& c : cases)
    {
        PreviewDrums d;
        // A constant 1.0 makes each output sample equal the current level times a gain of 1. At
        // 100000 frames it is still playing after 100 + 1024 samples.
        juce::AudioBuffer<float> dc (1, 100000);
        for (int i = 0; i < dc.getNumSamples(); ++i)
            dc.setSample (0, i, 1.0f);
        fill (d.slots[0], dc);
        d.prepare (44100.0);
        d.slots[0].gain = 1.0f;
        d.level = c.from;
        d.trigger (0);
        const auto first = renderBlock (d, 100);

        d.level = c.to;
        // rampLevelFrom is given the level used before the block, so the block glides from there
        // to the new level.
        d.rampLevelFrom (c.from, c.block);
        const auto ramp = renderBlock (d, c.block);
        const float to = c.to > 0.0f ? c.to : 0.0f;
        // Largest allowed step per sample. For example, 0.6 → 1.0 over 512 samples allows 0.4 /
        // 512 ≈ 0.00078, plus 0.1 % and 1e-7 of slack for rounding.
        const float allowed = std::abs (to - c.from) / (float) c.block * 1.001f + 1.0e-7f;
        float previous = first.getSample (0, 99);
        for (int i = 0; i < c.block; ++i)
        {
            const float y = ramp.getSample (0, i);
            ASSERT_TRUE (std::isfinite (y)) << i;
            ASSERT_LE (std::abs (y - previous), allowed) << c.from << " -> " << c.to << " at " << i;
            previous = y;
        }
        // By the last sample the ramp has reached the target exactly. Channel 1 is checked because
        // the mono drum feeds both outputs.
        EXPECT_EQ (ramp.getSample (1, c.block - 1), to);
    }
}
