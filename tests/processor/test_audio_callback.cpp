#include "ProcessorTestSupport.h"
#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace grol;
using grol::testing::runPendingMessages;

namespace
{
// A host's play head whose answers the test sets.
struct FakePlayHead : public juce::AudioPlayHead
{
    bool hasPosition = true;
    bool hasPpq = true;
    bool playing = false;
    double ppq = 0.0;
    std::optional<double> bpm = 126.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        if (hasPpq)
            info.setPpqPosition (ppq);
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};

struct OutputCheck
{
    float peak = 0.0f;
    bool finite = true;
};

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
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    OutputCheck total;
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
    grol::testing::runUntilParametersHandled (p);
    p.prepareToPlay (44100.0, 512);
    startPreviewWithDrums (p);

    FakePlayHead head;
    p.setPlayHead (&head);
    juce::MidiBuffer midi;
    auto* sound = p.parameters.getParameter (ParamIDs::sound);
    int seed = 1;
    for (int blockSize : { 1, 64, 512, 4096 })
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        const int blocks = std::max (8, 300000 / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            // Message-thread work between blocks: new patterns, another sound, host edges.
            if (b % 7 == 0)
                p.setSeed (++seed);
            if (b % 11 == 0)
                sound->setValueNotifyingHost ((float) (b % 6) / 5.0f);
            head.playing = (b / 50) % 2 == 0;
            head.ppq += blockSize / 44100.0 * 126.0 / 60.0;

            const grol::test::ScopedAllocationCount allocations;
            p.processBlock (buffer, midi);
            ASSERT_EQ (allocations.count(), 0) << "block size " << blockSize << ", block " << b;
        }
    }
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
    const Case cases[] = {
        { 44100.0, 0.0, true, true, true, 512 },   { 44100.0, 10.0, true, true, true, 512 },
        { 44100.0, 500.0, true, true, true, 512 }, { 44100.0, nan, true, true, true, 512 },
        { 0.0, 126.0, true, true, true, 256 },     { 192000.0, 126.0, true, true, true, 1024 },
        { 48000.0, {}, false, false, false, 300 }, { 48000.0, {}, true, false, false, 300 },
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
        const auto out = run (p, 2.0, c.blockSize, c.sampleRate > 0 ? c.sampleRate : 44100.0);
        EXPECT_TRUE (out.finite) << c.sampleRate << " " << c.bpm.value_or (-1);
        EXPECT_LE (out.peak, 1.5f) << c.sampleRate << " " << c.bpm.value_or (-1);
        p.setPlayHead (nullptr);
        runPendingMessages();
    }
}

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

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("grol-bar", ".wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (bar, 0, frames);
    }
    EXPECT_GT (file.getSize(), frames * 4);
    file.deleteFile();
    runPendingMessages();
}
