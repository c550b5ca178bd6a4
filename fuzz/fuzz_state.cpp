#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace juce
{
// JUCE's Linux message loop step (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// A plug-in state block from a host, a preset or a file: whatever it holds, loading it leaves the
// processor in a state it can save, load again and play.
namespace
{
void require (bool condition)
{
    if (! condition)
        std::abort();
}

// One processor for the whole run (building one decodes every sample). Its saved rolls point at a
// file of ours, so the run never touches the user's own.
struct Harness
{
    Harness()
    {
        grol::GrolAudioProcessor::rollsFileOverrideForTests() = rollsFile;
        processor = std::make_unique<grol::GrolAudioProcessor>();
    }

    ~Harness()
    {
        processor.reset();
        rollsFile.deleteFile();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File rollsFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("grol-fuzz-rolls-" + juce::String (juce::Random::getSystemRandom().nextInt64()) + ".xml");
    std::unique_ptr<grol::GrolAudioProcessor> processor;
};

Harness& harness()
{
    static Harness h;
    return h;
}

juce::MemoryBlock save (grol::GrolAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void load (grol::GrolAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

void checkPattern (const grol::Bassline& b)
{
    require (b.bars == 1 || b.bars == 2 || b.bars == 4);
    require (b.lengthTicks == b.bars * grol::ticksPerBar);
    for (const auto& n : b.notes)
    {
        require (n.tick >= 0 && n.length >= 1 && n.tick + n.length <= b.lengthTicks);
        require (n.pitch >= 0 && n.pitch <= 127 && n.velocity >= 1 && n.velocity <= 127);
    }
}

bool samePattern (const grol::Bassline& a, const grol::Bassline& b)
{
    return a.notes == b.notes && a.bars == b.bars && a.lengthTicks == b.lengthTicks && a.seed == b.seed;
}

void checkProcessor (grol::GrolAudioProcessor& p)
{
    require (p.currentSeed.load() >= 1);
    require (p.uiScale >= 0.75f && p.uiScale <= 1.25f); // false for NaN too
    checkPattern (p.copyPattern());

    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        require (ranged != nullptr);
        const float raw = p.parameters.getRawParameterValue (ranged->getParameterID())->load();
        const auto& range = ranged->getNormalisableRange();
        require (raw >= range.start && raw <= range.end);
        // The processor truncates choice indices, so a choice must hold a whole number.
        if (dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
            require (std::floor (raw) == raw);
    }

    require (p.rolls.history.size() <= (size_t) grol::RollStore::maxHistory);
    require (p.rolls.historyIndex >= 0 && p.rolls.historyIndex < (int) p.rolls.history.size());
}

// Delivers what the load posted (the asynchronous regeneration, change messages, timers), so every
// input's work is done within its own run and nothing piles up in the queue.
void runPendingMessages()
{
    for (int i = 0; i < 64 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;
    auto& p = *harness().processor;

    p.setStateInformation (data, (int) size);
    checkProcessor (p);

    // Whatever was loaded saves as a state that loads back to the same processor and saves again
    // byte for byte the same.
    const auto saved = save (p);
    const auto pattern = p.copyPattern();
    load (p, saved);
    checkProcessor (p);
    require (samePattern (p.copyPattern(), pattern));
    require (save (p) == saved);

    runPendingMessages();
    checkProcessor (p);
    return 0;
}
