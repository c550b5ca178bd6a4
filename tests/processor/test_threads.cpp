#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace grol;
using grol::testing::runPendingMessages;

namespace
{
// A host that plays on and on; only the audio thread asks it.
struct RollingPlayHead : public juce::AudioPlayHead
{
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setPpqPosition (ppq);
        info.setBpm (126.0);
        return info;
    }
};

// A one-bar reference in A minor, written to a temporary file.
void writeReference (const juce::File& file)
{
    juce::MidiMessageSequence track;
    const int pitches[] = { 45, 48, 52, 55 };
    for (int i = 0; i < 4; ++i)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, pitches[i], (juce::uint8) 100), i * 480.0);
        track.addEvent (juce::MidiMessage::noteOff (1, pitches[i]), i * 480.0 + 200.0);
    }
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    juce::FileOutputStream out (file);
    out.setPosition (0);
    out.truncate();
    midi.writeTo (out);
}
} // namespace

// The audio thread plays while the message thread loads states, recalls rolls, changes the seed and
// loads a reference: under ThreadSanitizer any unsynchronised access between them is reported.
// In every build the output stays finite and the audio thread ends on the last published pattern.
TEST (ThreadSafety, MessageThreadWorkWhileTheAudioThreadPlays)
{
    const juce::TemporaryFile reference (".mid");
    writeReference (reference.getFile());

    juce::MemoryBlock state;
    {
        GrolAudioProcessor source;
        source.setDrumsEnabled (true);
        source.setSeed (4242);
        source.setFloatParameter (ParamIDs::density, 0.9f);
        source.getStateInformation (state);
        runPendingMessages();
    }

    GrolAudioProcessor p;
    RollingPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (44100.0, 256);
    runPendingMessages();

    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            p.processBlock (buffer, midi);
            head.ppq += 256.0 / 44100.0 * 126.0 / 60.0;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        finite = false;
            ++blocks;
        }
    });

    // At least 20 rounds and 2000 blocks, however the threads are scheduled (bounded in time).
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    int rounds = 0;
    for (; (rounds < 20 || blocks.load() < 2000) && juce::Time::getMillisecondCounter() < deadline; ++rounds)
    {
        p.setStateInformation (state.getData(), (int) state.getSize());
        auto roll = p.getCurrentRoll();
        roll.seed = 1000 + rounds;
        roll.density = (float) (rounds % 10) / 10.0f;
        roll.bars = rounds % 3;
        p.applyRoll (roll);
        p.setSeed (2000 + rounds);
        if (rounds % 2 == 0)
            EXPECT_TRUE (p.loadReference (reference.getFile()));
        else
            p.clearReference();
        runPendingMessages();
    }
    const int lastSeed = 2000 + rounds - 1;
    // The audio thread picks up what was published last.
    const int blocksAtEnd = blocks.load();
    while (blocks.load() < blocksAtEnd + 2 && juce::Time::getMillisecondCounter() < deadline + 5000)
        std::this_thread::yield();
    stop = true;
    audio.join();
    p.setPlayHead (nullptr);

    EXPECT_GE (rounds, 20);
    EXPECT_TRUE (finite.load());
    EXPECT_EQ (p.currentSeed.load(), lastSeed);
    EXPECT_EQ (p.acquirePattern().notes, p.copyPattern().notes);
    EXPECT_EQ (p.acquirePattern().seed, lastSeed);
    runPendingMessages();
}
