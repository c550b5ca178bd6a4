#include "ProcessorTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace grol;
using grol::testing::runPendingMessages;

// The audio thread plays while the message thread loads states, recalls rolls, changes the seed and
// loads a reference: under ThreadSanitizer any unsynchronised access between them is reported.
// In every build the output stays finite and the audio thread ends on the last published pattern.
TEST (ProcessorThreads, MessageThreadWorkWhileTheAudioThreadPlays)
{
    const auto folder = grol::testing::makeUniqueTempFolder ("grol-threads");
    const juce::ScopeGuard removeFolder { [&] { folder.deleteRecursively(); } };
    const auto reference = grol::testing::writeReferenceFile (folder, "groove.mid");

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
    grol::testing::FakePlayHead head;
    head.playing = true;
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
            EXPECT_TRUE (p.loadReference (reference));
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

// A host hands the state over on a thread of its own while the message thread regenerates (the VST3
// wrapper on Linux runs JUCE's messages on its own thread until the host gives it a run loop): the
// state is read and replaced only while the message thread is held, which ThreadSanitizer checks.
TEST (ProcessorThreads, StatesHandedOverOnAHostThreadWhileTheMessageThreadRegenerates)
{
    const auto folder = grol::testing::makeUniqueTempFolder ("grol-threads");
    const juce::ScopeGuard removeFolder { [&] { folder.deleteRecursively(); } };
    const auto reference = grol::testing::writeReferenceFile (folder, "groove.mid");

    juce::MemoryBlock withReference, without;
    {
        GrolAudioProcessor source;
        source.setSeed (4242);
        source.getStateInformation (without);
        ASSERT_TRUE (source.loadReference (reference));
        source.getStateInformation (withReference);
        runPendingMessages();
    }

    GrolAudioProcessor p;
    runPendingMessages();
    std::atomic<bool> done { false };
    juce::MemoryBlock last;
    std::thread host ([&] {
        for (int round = 0; round < 40; ++round)
        {
            const auto& state = round % 2 == 0 ? withReference : without;
            p.setStateInformation (state.getData(), (int) state.getSize());
            p.getStateInformation (last);
        }
        done = true;
    });

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    for (int round = 0; ! done.load() && juce::Time::getMillisecondCounter() < deadline; ++round)
    {
        p.setFloatParameter (ParamIDs::density, (float) (round % 10) / 10.0f);
        grol::testing::runMessagesFor (2);
    }
    // The host thread may be waiting for the message thread to hold it once more.
    grol::testing::runMessagesUntil ([&done] { return done.load(); });
    host.join();
    runPendingMessages();

    // The message thread went on changing DENSITY meanwhile, so only what no one else touched is
    // compared: the last state handed over has the seed and no reference, and so has the processor.
    ASSERT_TRUE (done.load());
    EXPECT_EQ (p.currentSeed.load(), 4242);
    EXPECT_FALSE (p.reference.isPresent());
    const auto lastXml = juce::AudioProcessor::getXmlFromBinary (last.getData(), (int) last.getSize());
    ASSERT_NE (lastXml, nullptr);
    EXPECT_FALSE (lastXml->hasAttribute ("grolSource"));
    EXPECT_EQ (lastXml->getIntAttribute ("grolSeed"), 4242);
}
