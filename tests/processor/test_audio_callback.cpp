/*
 * Drives a GrolAudioProcessor's processBlock directly, with a FakePlayHead standing in for the
 * host. The tests check that the audio callback never allocates and that bad host input still
 * gives finite, bounded output. They also check that host start and stop drive the preview only
 * while it follows the host, and that tempos outside the range play at 126. Further tests cover
 * stopping, level ramps across a block, and notes placed back to back. The helpers check and run
 * scan every output sample. Tests detach the play head and drain posted messages before the
 * processor is destroyed.
 */
#include "ProcessorTestSupport.h"
#include "TempFolder.h"
#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace grol;
using grol::testing::FakePlayHead;
using grol::testing::runPendingMessages;

namespace
{
// Result of scanning a buffer: peak is taken over finite samples only, and any NaN or infinity
// clears finite instead of entering the peak.
struct OutputCheck
{
    float peak = 0.0f;
    bool finite = true;
};

// Visits every sample of every channel, so a single bad sample anywhere is enough to clear finite.
OutputCheck check (const juce::AudioBuffer<float>& buffer)
{
    OutputCheck result;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float v = buffer.getSample (ch, i);
            if (! std::isfinite (v))
                result.finite = false;
            else
                result.peak = std::max (result.peak, std::abs (v));
        }
    return result;
}

// Runs `seconds` of audio in blocks of `blockSize` and returns the loudest sample.
OutputCheck run (GrolAudioProcessor& p, double seconds, int blockSize, double rate = 44100.0, int channels = 2)
{
    // The same buffer and empty MidiBuffer go to every block, so each block starts from whatever
    // processBlock left in the buffer last time.
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    OutputCheck total;
    // Rounds up, so a run can play a little more than asked: 0.05 s at 44100 Hz in blocks of 512
    // is 2205 / 512 ≈ 4.3, giving 5 blocks.
    const int blocks = (int) std::ceil (seconds * rate / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        p.processBlock (buffer, midi);
        const auto c = check (buffer);
        total.finite = total.finite && c.finite;
        total.peak = std::max (total.peak, c.peak);
    }
    return total;
}

// togglePreview flips the state, so it is called only when the preview is stopped; calling it on a
// playing preview would stop it.
void startPreviewWithDrums (GrolAudioProcessor& p)
{
    p.setDrumsEnabled (true);
    if (! p.previewPlaying.load())
        p.togglePreview();
}
} // namespace

TEST (AudioCallback, NeverAllocatesInAnyBlockSize)
{
    GrolAudioProcessor p;
    p.setChoiceParameter (ParamIDs::bars, 2);
    p.setFloatParameter (ParamIDs::density, 1.0f);
    p.setFloatParameter (ParamIDs::slide, 0.8f);
    // Lets the parameter timer rebuild the pattern for the new bars, density and slide before
    // audio starts.
    grol::testing::runUntilParametersHandled (p);
    p.prepareToPlay (44100.0, 512);
    startPreviewWithDrums (p);

    FakePlayHead head;
    p.setPlayHead (&head);
    juce::MidiBuffer midi;
    auto* sound = p.parameters.getParameter (ParamIDs::sound);
    auto* volume = p.parameters.getParameter (ParamIDs::volume);
    auto* drumLevel = p.parameters.getParameter (ParamIDs::drumLevel);
    int seed = 1;
    for (int blockSize : { 1, 64, 512, 4096 })
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        // Roughly 300000 samples per block size, but at least 8 blocks: a size of 1 runs 300000
        // blocks and a size of 4096 runs 73.
        const int blocks = std::max (8, 300000 / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            // Message-thread work between blocks: new patterns, another sound, host edges.
            if (b % 7 == 0)
                p.setSeed (++seed);
            if (b % 11 == 0)
                sound->setValueNotifyingHost ((float) (b % 6) / 5.0f);
            // Level ramps, drums switched on and off, and the loudest levels for the safety stage.
            if (b % 5 == 0)
                volume->setValueNotifyingHost ((float) (b % 3) / 2.0f);
            if (b % 9 == 0)
                drumLevel->setValueNotifyingHost ((float) (b % 4) / 3.0f);
            if (b % 13 == 0)
                p.setDrumsEnabled (! p.drumsEnabled.load());
            // Flips every 50 blocks, giving the processor repeated host start and stop edges.
            head.playing = (b / 50) % 2 == 0;
            // Advances the host position by one block at 126 bpm: 512 samples add 512 / 44100 ×
            // 2.1 ≈ 0.0244 quarter notes.
            head.ppq += blockSize / 44100.0 * 126.0 / 60.0;

            // Created after the message-thread changes above, so the count covers the processBlock
            // call alone.
            const grol::test::ScopedAllocationCount allocations;
            p.processBlock (buffer, midi);
            ASSERT_EQ (allocations.count(), 0) << "block size " << blockSize << ", block " << b;
        }
    }
    // head was declared after p and is destroyed first, so the processor must stop pointing at it
    // before the test ends.
    p.setPlayHead (nullptr);
    runPendingMessages();
}

TEST (AudioCallback, BadHostInputGivesFiniteBoundedOutput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double sampleRate;
        std::optional<double> bpm;
        bool hasPlayHead, hasPosition, hasPpq;
        int blockSize;
    };
    // Tempos of 0, 10, 500 and NaN; sample rates of 0 and 192000; no play head, a play head with
    // no position, and a position with no ppq; and an 8192-sample block, larger than the 512
    // prepared.
    const Case cases[] = {
        { 44100.0, 0.0, true, true, true, 512 },    { 44100.0, 10.0, true, true, true, 512 },
        { 44100.0, 500.0, true, true, true, 512 },  { 44100.0, nan, true, true, true, 512 },
        { 0.0, 126.0, true, true, true, 256 },      { 192000.0, 126.0, true, true, true, 1024 },
        { 48000.0, {}, false, false, false, 300 },  { 48000.0, {}, true, false, false, 300 },
        { 48000.0, 126.0, true, true, false, 300 }, { 44100.0, 126.0, true, true, true, 8192 },
    };
    for (const auto& c : cases)
    {
        GrolAudioProcessor p;
        p.prepareToPlay (c.sampleRate, 512);
        startPreviewWithDrums (p);
        FakePlayHead head;
        head.bpm = c.bpm;
        head.hasPosition = c.hasPosition;
        head.hasPpq = c.hasPpq;
        p.setPlayHead (c.hasPlayHead ? &head : nullptr);
        // With a rate of 0, run would compute 2.0 × 0 / 256 = 0 blocks and test nothing, so the
        // block count uses 44100 while the processor keeps the 0 it was prepared with.
        const auto out = run (p, 2.0, c.blockSize, c.sampleRate > 0 ? c.sampleRate : 44100.0);
        EXPECT_TRUE (out.finite) << c.sampleRate << " " << c.bpm.value_or (-1);
        EXPECT_LE (out.peak, 1.5f) << c.sampleRate << " " << c.bpm.value_or (-1);
        p.setPlayHead (nullptr);
        runPendingMessages();
    }
}

// A zero-sample block while the host reports playing must not be taken as a host start.
TEST (AudioCallback, AnEmptyBlockDoesNothing)
{
    GrolAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    FakePlayHead head;
    head.playing = true;
    p.setPlayHead (&head);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p.processBlock (empty, midi);
    EXPECT_FALSE (p.previewPlaying.load()) << "no host edge is taken from an empty block";
    EXPECT_FALSE (p.transport.isRunning());
    p.setPlayHead (nullptr);
    runPendingMessages();
}

// The stages share one processor and run in order; each one starts from the state the previous one
// left behind.
TEST (AudioCallback, TheHostsStartAndStopDriveThePreviewOnlyWhileFollowing)
{
    GrolAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    FakePlayHead head;
    p.setPlayHead (&head);

    // Host starts: the preview starts, locked to the host.
    head.playing = true;
    run (p, 0.05, 512);
    EXPECT_TRUE (p.previewPlaying.load());
    EXPECT_TRUE (p.transport.isRunning());

    // Host stops: the preview stops.
    head.playing = false;
    run (p, 0.05, 512);
    EXPECT_FALSE (p.previewPlaying.load());
    EXPECT_FALSE (p.transport.isRunning());

    // PREVIEW while the host stands still runs free until the next host edge.
    p.togglePreview();
    run (p, 0.2, 512);
    EXPECT_TRUE (p.transport.isRunning());
    // Sampled after 0.2 s of free running and compared after another 0.2 s, so a transport that is
    // stuck would fail.
    const float phase = p.transport.getPhase();
    run (p, 0.2, 512);
    EXPECT_NE (p.transport.getPhase(), phase) << "free-running while the host stands still";

    // Not following: host edges change nothing.
    p.togglePreview();
    p.setSyncToHost (false);
    head.playing = true;
    run (p, 0.05, 512);
    EXPECT_FALSE (p.previewPlaying.load());
    EXPECT_FALSE (p.transport.isRunning());
    p.setPlayHead (nullptr);
    runPendingMessages();
}

TEST (AudioCallback, TheHostTempoIsKeptAndOutOfRangeTemposPlayAt126)
{
    GrolAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    FakePlayHead head;
    p.setPlayHead (&head);
    // Each pair holds the reported tempo and the tempo played; 10 and 500 fall back to 126, while
    // hostBpm keeps the reported value. The last case, 500, is the value the reset check below
    // expects to remain.
    const std::pair<double, double> cases[] = { { 140.0, 140.0 }, { 10.0, 126.0 }, { 500.0, 126.0 } };
    for (auto [reported, played] : cases)
    {
        head.bpm = reported;
        run (p, 0.02, 512);
        EXPECT_EQ (p.hostBpm.load(), reported);
        EXPECT_EQ (p.transport.bpm, played);
    }
    // A host that stops reporting a tempo keeps the last one.
    head.bpm.reset();
    run (p, 0.02, 512);
    EXPECT_EQ (p.hostBpm.load(), 500.0);
    p.setPlayHead (nullptr);
    runPendingMessages();
}

TEST (AudioCallback, StoppingCutsTheDrumsAndReleasesTheBass)
{
    GrolAudioProcessor p;
    p.setFloatParameter (ParamIDs::density, 1.0f);
    grol::testing::runUntilParametersHandled (p);
    p.prepareToPlay (44100.0, 512);
    startPreviewWithDrums (p);
    run (p, 0.5, 512);
    p.togglePreview();
    // 0.01 s at 441 samples per block is exactly one block, 10 ms after the stop.
    run (p, 0.01, 441);
    for (const auto& slot : p.drums.slots)
        EXPECT_TRUE (slot.isIdle());
    // The bass releases over 60 ms; after that the preview is silent.
    run (p, 0.08, 441);
    const auto after = run (p, 0.2, 441);
    EXPECT_FALSE (p.voice.isActive());
    EXPECT_LT (after.peak, 1e-4f);
    runPendingMessages();
}

TEST (AudioCallback, ABarOfARealPatternIsAudibleAndNotClipped)
{
    GrolAudioProcessor p;
    // Seed 48213 with bars choice 0 gives a fixed pattern, so the loudness limits below hold run
    // after run.
    p.setSeed (48213);
    p.setChoiceParameter (ParamIDs::bars, 0);
    grol::testing::runUntilParametersHandled (p);
    p.prepareToPlay (44100.0, 512);
    p.togglePreview();

    // One bar at 126 bpm is 84000 samples.
    const int frames = 84000;
    juce::AudioBuffer<float> bar (2, frames);
    juce::AudioBuffer<float> block (2, 500);
    juce::MidiBuffer midi;
    // 84000 / 500 is exactly 168 blocks, each copied to its place in the bar buffer.
    for (int start = 0; start < frames; start += 500)
    {
        p.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            bar.copyFrom (ch, start, block, ch, 0, 500);
    }
    const auto out = check (bar);
    EXPECT_TRUE (out.finite);
    EXPECT_GT (bar.getRMSLevel (0, 0, frames), 0.01f) << "silent";
    EXPECT_LT (out.peak, 1.0f) << "clipped";

    // Writes the bar as a 16-bit stereo WAV in a throwaway folder; the guard removes the folder
    // even when an assertion returns early.
    const auto folder = grol::testing::makeUniqueTempFolder ("grol-bar");
    const juce::ScopeGuard removeFolder { [&] { folder.deleteRecursively(); } };
    const auto file = folder.getChildFile ("bar.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (bar, 0, frames);
    }
    // Each stereo 16-bit frame is 4 bytes, so more than frames × 4 means every frame was written
    // plus a header.
    EXPECT_GT (file.getSize(), frames * 4);
    runPendingMessages();
}

TEST (AudioCallback, ADrumLevelThatIsNotANumberNeverReachesTheOutput)
{
    GrolAudioProcessor p;
    p.setFloatParameter (ParamIDs::density, 1.0f);
    runPendingMessages();
    p.prepareToPlay (44100.0, 512);
    startPreviewWithDrums (p);
    // Half a second first, so drums are already sounding when the level turns to NaN.
    run (p, 0.5, 512);

    // A host can hand over any number as a parameter value.
    p.drumLevelValue->store (std::numeric_limits<float>::quiet_NaN());
    auto out = run (p, 1.0, 512);
    EXPECT_TRUE (out.finite);
    // An odd block size of 37 puts drum hits and ramp edges at unaligned offsets.
    out = run (p, 1.0, 37);
    EXPECT_TRUE (out.finite);
    runPendingMessages();
}

TEST (AudioCallback, ALevelStepMovesAcrossTheBlockInsteadOfJumping)
{
    // Two identical previews; one has its bass level lowered before a block, the other keeps it.
    GrolAudioProcessor a, b;
    for (auto* p : { &a, &b })
    {
        p->setSeed (48213);
        p->setChoiceParameter (ParamIDs::bars, 0);
        p->setFloatParameter (ParamIDs::density, 1.0f);
        p->regenerate();
        runPendingMessages();
        p->prepareToPlay (44100.0, 512);
        p->togglePreview();
    }

    juce::AudioBuffer<float> blockA (2, 512), blockB (2, 512);
    juce::MidiBuffer midi;
    int checked = 0;
    for (int block = 0; block < 160; ++block)
    {
        // A level of -1 marks a block with no change. Changes land on blocks 0, 10, 20, … 150,
        // which is 16 blocks; block 0 is not compared, so 15 are checked.
        const float level = block % 20 == 10 ? 0.2f : (block % 20 == 0 ? 0.8f : -1.0f);
        if (level >= 0.0f)
            b.volumeValue->store (level);
        a.processBlock (blockA, midi);
        b.processBlock (blockB, midi);
        if (level < 0.0f || block == 0)
            continue;

        // b is a times a level that moves from where it was to where it goes, sample by sample:
        // its first sample is still almost at the old level, its last at the new one.
        const float from = level == 0.2f ? 0.8f : 0.2f;
        for (int i = 0; i < 512; ++i)
        {
            // For a sample of a, the expected value is a's level ramp over 0.8, the level a plays
            // at. In block 10, going from 0.8 to 0.2, sample 0 is at 0.8 − 0.6 / 512 ≈ 0.7988 and
            // sample 511 at 0.2, a quarter of a.
            const float expected = blockA.getSample (0, i) * (from + (level - from) * (float) (i + 1) / 512.0f) / 0.8f;
            ASSERT_NEAR (blockB.getSample (0, i), expected, 1.0e-5f) << "block " << block << ", sample " << i;
        }
        ++checked;
    }
    EXPECT_EQ (checked, 15);
    runPendingMessages();
}

TEST (AudioCallback, ANoteThatStartsWhereThePreviousEndsSounds)
{
    // Two plain notes back to back: the first note's note-off and the second's note-on fall on the
    // same sample, and the note-off must be handled first, or the second note is dropped.
    GrolAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    Bassline pattern;
    pattern.bars = 1;
    pattern.lengthTicks = ticksPerBar;
    // Notes at ticks 0 and 960, each 960 ticks long, so the first ends on the tick where the
    // second starts.
    pattern.notes = { { 0, 960, 36, 100, false }, { 960, 960, 43, 100, false } };
    // Hands the hand-built pattern straight to the processor, so no generated pattern is involved.
    p.publishPattern (pattern);
    p.togglePreview();

    // 960 ticks at 126 bpm and 44.1 kHz are 21000 samples: the second note sounds from 21000 to
    // 42000. Blocks of 500 put the seam inside a block.
    juce::AudioBuffer<float> block (2, 500);
    juce::MidiBuffer midi;
    double sum = 0.0;
    int counted = 0;
    for (int start = 0; start < 42000; start += 500)
    {
        p.processBlock (block, midi);
        // Measures from sample 25000 on, well past the 21000 seam, over 34 blocks up to sample
        // 42000; only the second note can make this audible.
        if (start >= 25000)
        {
            sum += block.getRMSLevel (0, 0, 500);
            ++counted;
        }
    }
    EXPECT_GT (sum / counted, 0.01) << "the second note never sounded";
    runPendingMessages();
}
