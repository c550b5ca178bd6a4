/*
 * Exercises the processor: a new instance's seed, history and published pattern, and which
 * parameter changes lead to a regeneration and on which thread. It also covers how seeds, rolls
 * and setters limit their input and what the host is told, the generator parameters built from the
 * parameters, and the supported output layouts. The rest checks the preview toggle, the ring of
 * published patterns under a concurrent reader, and the decoded sample set that instances share.
 * Regenerations are counted by comparing regenerationCount before and after the message thread has
 * handled pending changes through runUntilParametersHandled.
 */
#include "ProcessorTestSupport.h"
#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace grol;
using grol::testing::runPendingMessages;
using grol::testing::runUntilParametersHandled;

namespace
{
// Reads the plain value the tree keeps for the processor, not the normalised one: a choice reads
// as its index (key 11.0), an amount as 0..1.
float raw (GrolAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}
} // namespace

// A fresh instance has a seed in 1..999999, one history entry at index 0, and its pattern
// published in slot 1. Both copyPattern and acquirePattern return the same notes.
TEST (Processor, ANewInstanceHasASeedOneHistoryEntryAndItsPatternInSlotOne)
{
    GrolAudioProcessor p;
    EXPECT_GE (p.currentSeed.load(), 1);
    EXPECT_LE (p.currentSeed.load(), 999999);
    EXPECT_EQ (p.rolls.history.size(), 1u);
    EXPECT_EQ (p.rolls.historyIndex, 0);
    EXPECT_EQ (p.publishedSlot.load(), 1);
    const auto pattern = p.copyPattern();
    EXPECT_FALSE (pattern.notes.empty());
    EXPECT_EQ (pattern.seed, p.currentSeed.load());
    EXPECT_EQ (pattern.bars, 2);
    EXPECT_EQ (p.acquirePattern().notes, pattern.notes);
    runUntilParametersHandled (p);
}

// 150 changes (50 rounds of three parameters) arrive before the message thread runs. They coalesce
// into exactly one regeneration.
TEST (ProcessorThreads, ABurstOfChangesFromAnotherThreadRegeneratesOnce)
{
    GrolAudioProcessor p;
    runUntilParametersHandled (p);
    const int before = p.regenerationCount;
    std::thread host ([&p] {
        for (int i = 0; i < 50; ++i)
            for (auto* id : { ParamIDs::density, ParamIDs::slide, ParamIDs::key })
                p.parameters.getParameter (id)->setValueNotifyingHost ((float) (i % 10) / 10.0f);
    });
    // Joining first puts every change in place before the message thread handles any of them.
    host.join();
    runUntilParametersHandled (p);
    EXPECT_EQ (p.regenerationCount, before + 1);
}

// The audio thread only marks a regeneration as pending. The work happens once, on the message
// thread, after all 50 blocks.
TEST (ProcessorThreads, AutomationInsideTheAudioCallbackAllocatesNothingAndRegeneratesOnce)
{
    GrolAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    p.togglePreview();
    runUntilParametersHandled (p);
    const int before = p.regenerationCount;
    std::vector<juce::RangedAudioParameter*> automated;
    for (auto* id : generatorParameterIDs)
        automated.push_back (p.parameters.getParameter (id));

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Both start at -1, so a value the thread never wrote cannot pass the checks for 0.
    int64_t allocations = -1;
    int regenerationsDuringBlocks = -1;
    std::thread audio ([&] {
        // The count lives on the audio thread and covers both the automation calls and
        // processBlock for every block.
        const grol::test::ScopedAllocationCount count;
        for (int block = 0; block < 50; ++block)
        {
            // As JUCE's VST3 wrapper does with the changes a host sends with a block: each one is set
            // on the audio thread, just before the block is processed.
            for (size_t i = 0; i < automated.size(); ++i)
                automated[i]->setValueNotifyingHost ((float) ((block + (int) i) % 10) / 10.0f);
            p.processBlock (buffer, midi);
        }
        // Read inside the thread, while the counting scope is still open.
        allocations = count.count();
        regenerationsDuringBlocks = p.regenerationCount - before;
    });
    audio.join();
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (regenerationsDuringBlocks, 0) << "the audio thread never regenerates";
    EXPECT_TRUE (p.regenerationPending.load());

    runUntilParametersHandled (p);
    EXPECT_EQ (p.regenerationCount, before + 1);
    // After handling, the generator parameters hold the density the last automated block set.
    EXPECT_EQ (p.copyGeneratorParams().density, p.parameters.getRawParameterValue (ParamIDs::density)->load());
    p.releaseResources();
}

// Sound and the two levels neither set the pending flag nor regenerate. Each generator parameter
// regenerates exactly once, and only once the message thread has run.
TEST (Processor, SoundAndLevelsNeverRegenerateButGeneratorParametersDo)
{
    GrolAudioProcessor p;
    runUntilParametersHandled (p);
    for (auto* id : { ParamIDs::sound, ParamIDs::volume, ParamIDs::drumLevel })
    {
        const int before = p.regenerationCount;
        p.parameters.getParameter (id)->setValueNotifyingHost (0.1f);
        EXPECT_FALSE (p.regenerationPending.load()) << id;
        runUntilParametersHandled (p);
        EXPECT_EQ (p.regenerationCount, before) << id;
    }
    for (auto* id : generatorParameterIDs)
    {
        const int before = p.regenerationCount;
        auto* param = p.parameters.getParameter (id);
        // Jumping across 0.5 makes sure the value really changes, whatever it was before.
        param->setValueNotifyingHost (param->getValue() > 0.5f ? 0.2f : 0.8f);
        EXPECT_EQ (p.regenerationCount, before) << id << ": not before the message thread's timer";
        runUntilParametersHandled (p);
        EXPECT_EQ (p.regenerationCount, before + 1) << id;
    }
}

// applyRoll regenerates at once, so the pattern carries seed 4242 right away. The parameter
// changes it made then lead to exactly one more regeneration when handled.
TEST (Processor, ProgrammaticChangesRegenerateAtOnceAndOnceMoreAfterwards)
{
    GrolAudioProcessor p;
    runUntilParametersHandled (p);
    const int before = p.regenerationCount;
    Roll roll;
    roll.seed = 4242;
    roll.density = 0.9f;
    roll.key = 3;
    p.applyRoll (roll);
    EXPECT_EQ (p.regenerationCount, before + 1);
    EXPECT_EQ (p.copyPattern().seed, 4242);
    runUntilParametersHandled (p);
    EXPECT_EQ (p.regenerationCount, before + 2);
}

// Setting the seed it already has neither regenerates nor adds a history entry. Seeds are limited
// to 1..999999.
TEST (Processor, SetSeedLimitsAndIgnoresTheCurrentSeed)
{
    GrolAudioProcessor p;
    runPendingMessages();
    p.setSeed (1234);
    EXPECT_EQ (p.currentSeed.load(), 1234);
    EXPECT_EQ (p.rolls.history.size(), 2u);
    EXPECT_EQ (p.copyPattern().seed, 1234);

    const int before = p.regenerationCount;
    p.setSeed (1234);
    EXPECT_EQ (p.regenerationCount, before);
    EXPECT_EQ (p.rolls.history.size(), 2u);

    // 0 and -5 give 1, and 1000000 gives 999999.
    const std::pair<int, int> cases[] = { { 0, 1 }, { -5, 1 }, { 1000000, 999999 } };
    for (auto [in, want] : cases)
    {
        p.setSeed (in);
        EXPECT_EQ (p.currentSeed.load(), want) << in;
    }
}

// History holds the instance's first roll, then 77, then the new random seed, with the newest
// last.
TEST (Processor, NewRandomSeedKeepsTheOldRollInHistory)
{
    GrolAudioProcessor p;
    p.setSeed (77);
    p.newRandomSeed();
    ASSERT_EQ (p.rolls.history.size(), 3u);
    EXPECT_EQ (p.rolls.history[1].seed, 77);
    EXPECT_EQ (p.rolls.history[2].seed, p.currentSeed.load());
    runUntilParametersHandled (p);
}

// Every field is brought into range: seed 0 gives 1, key 15 gives 11, bars 7 gives choice 2 (4
// bars), density 1.5 gives 1 and slide -1 gives 0. The genre name "Latin" gives choice 0. No
// history entry is added.
TEST (Processor, ApplyRollLimitsEveryField)
{
    GrolAudioProcessor p;
    Roll roll;
    roll.seed = 0;
    roll.key = 15;
    roll.bars = 7;
    roll.genre = "Latin";
    roll.density = 1.5f;
    roll.slide = -1.0f;
    const auto historyBefore = p.rolls.history.size();
    p.applyRoll (roll);
    EXPECT_EQ (p.currentSeed.load(), 1);
    EXPECT_EQ (raw (p, ParamIDs::key), 11.0f);
    EXPECT_EQ (raw (p, ParamIDs::bars), 2.0f);
    EXPECT_EQ (raw (p, ParamIDs::genre), 0.0f);
    EXPECT_EQ (raw (p, ParamIDs::density), 1.0f);
    EXPECT_EQ (raw (p, ParamIDs::slide), 0.0f);
    EXPECT_EQ (p.rolls.history.size(), historyBefore);
    EXPECT_EQ (p.copyGeneratorParams().bars, 4);

    Roll valid;
    valid.genre = "ukgarage";
    valid.seed = 42;
    valid.key = 7;
    valid.density = 0.25f;
    p.applyRoll (valid);
    // The genre name "ukgarage" selects choice 5.
    EXPECT_EQ (raw (p, ParamIDs::genre), 5.0f);
    const auto back = p.getCurrentRoll();
    EXPECT_EQ (back.seed, 42);
    EXPECT_EQ (back.key, 7);
    EXPECT_EQ (back.genre, "ukgarage");
    // Amounts snap to the parameters' 0.001 steps.
    EXPECT_NEAR (back.density, 0.25f, 1e-6f);
    // A field the roll left at its default comes back unchanged.
    EXPECT_NEAR (back.length, valid.length, 1e-6f);
    runUntilParametersHandled (p);
}

// Choices are limited to their range and amounts to 0..1. Slide snaps to 0.001 steps while vary
// keeps 0.12345 as given. An unknown id, or a choice setter aimed at a float parameter, changes
// nothing and leaves no regeneration pending.
TEST (Processor, ParameterSettersLimitAndSnap)
{
    GrolAudioProcessor p;
    p.setChoiceParameter (ParamIDs::key, 12);
    EXPECT_EQ (raw (p, ParamIDs::key), 11.0f);
    p.setChoiceParameter (ParamIDs::key, -3);
    EXPECT_EQ (raw (p, ParamIDs::key), 0.0f);
    p.setChoiceParameter (ParamIDs::bars, 9);
    EXPECT_EQ (raw (p, ParamIDs::bars), 2.0f);
    p.setFloatParameter (ParamIDs::slide, 1.7f);
    EXPECT_EQ (raw (p, ParamIDs::slide), 1.0f);
    p.setFloatParameter (ParamIDs::slide, -0.2f);
    EXPECT_EQ (raw (p, ParamIDs::slide), 0.0f);
    p.setFloatParameter (ParamIDs::slide, 0.12345f);
    EXPECT_NEAR (raw (p, ParamIDs::slide), 0.123f, 1e-6f);
    p.setFloatParameter (ParamIDs::vary, 0.12345f);
    EXPECT_NEAR (raw (p, ParamIDs::vary), 0.12345f, 1e-6f);
    EXPECT_NEAR (p.getVaryAmount(), 0.12345f, 1e-6f);

    runUntilParametersHandled (p);
    const int before = p.regenerationCount;
    p.setFloatParameter ("nothing", 0.5f);
    p.setChoiceParameter ("nothing", 1);
    p.setChoiceParameter (ParamIDs::density, 1); // not a choice
    EXPECT_FALSE (p.regenerationPending.load());
    runUntilParametersHandled (p);
    EXPECT_EQ (p.regenerationCount, before);
}

namespace
{
// What JUCE's plug-in wrappers pass on to the host: values and change gestures.
struct HostRecorder : public juce::AudioProcessorListener
{
    struct Event
    {
        // Also records the parameter index and, for 'v' only, the value.
        char kind; // 'b' gesture begins, 'v' value, 'e' gesture ends
        int index;
        float value;
    };
    std::vector<Event> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({ 'v', index, value });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'b', index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ 'e', index, 0.0f });
    }
};
} // namespace

// Slide and vary both reach the host as exactly one value inside its own gesture, all three events
// with the parameter's index. The value is already limited: 1.7 gives 1, -0.2 and NaN give 0. The
// host and the processor read back that same value.
TEST (Processor, TheHostIsToldOnlyAmountsWithinRange)
{
    GrolAudioProcessor p;
    HostRecorder host;
    p.addListener (&host);
    const std::pair<float, float> cases[] = {
        { 1.7f, 1.0f },
        { -0.2f, 0.0f },
        { std::nanf (""), 0.0f },
        { 0.4f, 0.4f },
    };
    for (auto* id : { ParamIDs::slide, ParamIDs::vary })
    {
        auto* param = p.parameters.getParameter (id);
        for (auto [given, told] : cases)
        {
            host.events.clear();
            p.setFloatParameter (id, given);
            ASSERT_EQ (host.events.size(), 3u) << id << " " << given;
            // One value, inside its own change gesture.
            EXPECT_EQ (host.events[0].kind, 'b');
            EXPECT_EQ (host.events[1].kind, 'v');
            EXPECT_EQ (host.events[2].kind, 'e');
            for (const auto& e : host.events)
                EXPECT_EQ (e.index, param->getParameterIndex());
            EXPECT_FLOAT_EQ (host.events[1].value, told) << id << " " << given;
            // What a host reads back, and what the processor uses.
            EXPECT_FLOAT_EQ (param->getValue(), told) << id << " " << given;
            EXPECT_FLOAT_EQ (raw (p, id), told) << id << " " << given;
        }
    }
    p.removeListener (&host);
    runUntilParametersHandled (p);
}

// Choices become generator values: range choice 2 gives 3, base octave choice 1 gives note 36,
// bars choice 2 gives 4 bars. The genre passes through as its index, and the seed is the current
// one.
TEST (Processor, GeneratorParamsComeFromTheParameters)
{
    GrolAudioProcessor p;
    p.setChoiceParameter (ParamIDs::octaveRange, 2);
    p.setChoiceParameter (ParamIDs::baseOctave, 1);
    p.setChoiceParameter (ParamIDs::bars, 2);
    p.setChoiceParameter (ParamIDs::genre, 3);
    const auto g = p.buildGeneratorParams();
    EXPECT_EQ (g.range, 3);
    EXPECT_EQ (g.baseNote, 36);
    EXPECT_EQ (g.bars, 4);
    EXPECT_EQ (g.genre, 3);
    EXPECT_EQ (g.seed, p.currentSeed.load());
    runUntilParametersHandled (p);
}

TEST (Processor, OnlyStereoAndMonoOutputsAreSupported)
{
    GrolAudioProcessor p;
    using Set = juce::AudioChannelSet;
    const std::pair<Set, bool> cases[] = {
        { Set::stereo(), true },
        { Set::mono(), true },
        { Set::create5point1(), false },
        { Set::quadraphonic(), false },
    };
    for (const auto& [set, want] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        // The 5.1 input in every case shows the input bus has no say in the answer; a layout with
        // no buses at all is refused.
        layout.inputBuses.add (Set::create5point1());
        EXPECT_EQ (p.isBusesLayoutSupported (layout), want) << set.getDescription();
    }
    EXPECT_FALSE (p.isBusesLayoutSupported ({}));
}

TEST (Processor, TogglePreviewFlipsTheRequest)
{
    GrolAudioProcessor p;
    // togglePreview returns the new state.
    EXPECT_TRUE (p.togglePreview());
    EXPECT_TRUE (p.previewPlaying.load());
    EXPECT_FALSE (p.togglePreview());
    EXPECT_FALSE (p.previewPlaying.load());
}

// Five publishes leave a slot the reader already holds untouched, while the next acquire gets the
// newest pattern, seed 104.
TEST (PatternRing, RegenerationsDuringABlockLeaveTheAcquiredSlotAlone)
{
    GrolAudioProcessor p;
    const auto& held = p.acquirePattern();
    const auto heldNotes = held.notes;
    const int heldSeed = held.seed;
    for (int i = 0; i < 5; ++i)
        p.setSeed (100 + i);
    EXPECT_EQ (held.notes, heldNotes);
    EXPECT_EQ (held.seed, heldSeed);
    EXPECT_EQ (p.acquirePattern().seed, 104);
    runUntilParametersHandled (p);
}

TEST (PatternRingThreads, AReaderNeverSeesATornPattern)
{
    GrolAudioProcessor p;
    // Every pattern published here is internally consistent: its seed and bar count decide its
    // notes. A reader that saw a half-written slot would find them disagreeing.
    std::vector<Bassline> library;
    for (int seed = 1; seed <= 16; ++seed)
    {
        GeneratorParams g;
        g.seed = seed;
        // Seeds 1..16 give bar counts 2, 4, 1, 2, 4, ... (seed % 3 as a power of two), so
        // neighbouring publishes differ in size.
        g.bars = 1 << (seed % 3);
        g.density = (float) seed / 16.0f;
        library.push_back (generateBassline (g));
    }
    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 };
    std::atomic<long> reads { 0 };
    std::thread audio ([&] {
        while (! stop.load())
        {
            const auto& b = p.acquirePattern();
            // Only patterns whose seed names a library entry are compared.
            if (b.seed >= 1 && b.seed <= 16)
            {
                const auto& expected = library[(size_t) b.seed - 1];
                if (b.notes != expected.notes || b.bars != expected.bars || b.lengthTicks != expected.lengthTicks)
                    ++torn;
            }
            ++reads;
        }
    });
    // Publish while the reader reads: at least 20000 publishes and 20000 reads, however the two
    // threads are scheduled (bounded in time on a crowded machine).
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    // Publishing runs until both counts reach 20000 or 20 seconds pass, whichever comes first.
    for (int round = 0; (round < 20000 || reads.load() < 20000) && juce::Time::getMillisecondCounter() < deadline;
         ++round)
        p.publishPattern (library[(size_t) round % library.size()]);
    stop = true;
    audio.join();
    EXPECT_EQ (torn.load(), 0);
    EXPECT_GT (reads.load(), 0);
    runUntilParametersHandled (p);
}

TEST (Processor, InstancesShareOneDecodedSampleSet)
{
    auto first = std::make_unique<GrolAudioProcessor>();
    GrolAudioProcessor second;
    // Six bass samples. The shared set shows as one address for both instances' bass lists and one
    // read pointer for each drum slot.
    ASSERT_EQ (second.bassSamples.size(), 6u);
    EXPECT_EQ (&first->bassSamples, &second.bassSamples);
    for (const auto& sample : second.bassSamples)
        EXPECT_GT (sample.getNumFrames(), 0) << sample.name;
    for (size_t drum = 0; drum < (size_t) numDrums; ++drum)
    {
        const auto& mine = second.drums.slots[drum].samples;
        ASSERT_GT (mine.getNumSamples(), 0) << drum;
        EXPECT_EQ (mine.getReadPointer (0), first->drums.slots[drum].samples.getReadPointer (0)) << drum;
        EXPECT_EQ (mine.getReadPointer (0), second.decodedSamples->drums.slots[drum].samples.getReadPointer (0));
    }

    // The set lives as long as any instance: the second still plays bass and drums once the first
    // is gone.
    first.reset();
    // After the first instance is gone, the second still reaches a peak above 0.05 within 100
    // blocks of preview with drums on.
    second.prepareToPlay (48000.0, 512);
    second.setDrumsEnabled (true);
    second.togglePreview();
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int block = 0; block < 100; ++block)
    {
        second.processBlock (buffer, midi);
        peak = std::max (peak, buffer.getMagnitude (0, 512));
    }
    EXPECT_GT (peak, 0.05f);
    runUntilParametersHandled (second);
}
