#include "FuzzHarness.h"
#include "PluginProcessor.h"
#include "StateMutator.h"
#include "ReferenceText.h"
#include "XmlReader.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace juce
{
// JUCE's Linux message loop step (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// A plug-in state block from a host, a preset or a file: whatever it holds, loading it leaves the
// processor in a state it can save, load again and play.
namespace
{
using grol::fuzz::require;

// One processor for the whole run (building one decodes every sample). Its saved rolls point at a
// file of ours, so the run never touches the user's own.
struct Harness
{
    Harness()
    {
        grol::GrolAudioProcessor::rollsFileOverrideForTests() = rollsFile;
        processor = std::make_unique<grol::GrolAudioProcessor>();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    grol::fuzz::ScratchFolder scratch { "grol-fuzz-state" };
    juce::File rollsFile = scratch.folder.getChildFile ("rolls.xml");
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

// What a save and a load carry across: the settings the processor restores, the reference with its
// name, and the pattern they give.
struct Snapshot
{
    int seed = 0;
    std::vector<float> parameters;
    bool dark = false, drums = false, sync = false;
    float scale = 0.0f;
    juce::String reference, referenceName;
    grol::Bassline pattern;

    bool operator== (const Snapshot& o) const
    {
        return seed == o.seed && parameters == o.parameters && dark == o.dark && drums == o.drums && sync == o.sync
            && scale == o.scale && reference == o.reference && referenceName == o.referenceName
            && pattern.notes == o.pattern.notes && pattern.bars == o.pattern.bars
            && pattern.lengthTicks == o.pattern.lengthTicks && pattern.seed == o.pattern.seed;
    }
};

Snapshot snapshot (grol::GrolAudioProcessor& p)
{
    Snapshot s;
    s.seed = p.currentSeed.load();
    for (auto* parameter : p.getParameters())
        s.parameters.push_back (
            p.parameters.getRawParameterValue (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID())
                ->load());
    s.dark = p.darkTheme;
    s.drums = p.drumsEnabled.load();
    s.sync = p.syncToHost.load();
    s.scale = p.uiScale;
    if (p.reference.isPresent())
    {
        s.reference = grol::formatReferenceText (p.reference);
        s.referenceName = p.reference.name;
    }
    s.pattern = p.copyPattern();
    return s;
}

void checkProcessor (grol::GrolAudioProcessor& p)
{
    require (p.currentSeed.load() >= 1 && p.currentSeed.load() <= 999999);
    require (p.reference.name.length() <= grol::maxReferenceNameLength);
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

// JUCE reads the first of two attributes with the same name and writes the last, so such a state
// is not saved as it was read. ("base64:" marks a binary value of the name that follows.)
bool hasRepeatedAttribute (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
    {
        auto name = e.getAttributeName (i);
        if (name.startsWith ("base64:"))
            name = name.substring (7);
        if (names.contains (name))
            return true;
        names.add (name);
    }
    for (auto* child : e.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;
    return false;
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
    const auto before = save (p);
    const auto historyBefore = p.rolls.history;
    const int regenerationsBefore = p.regenerationCount;

    p.setStateInformation (data, (int) size);
    checkProcessor (p);

    // What the processor's own reader makes of the block decides whether it is a state of ours.
    const auto xml = grol::parseBinaryXml (data, size);
    if (xml == nullptr || ! grol::valueTreeFromXml (*xml).hasType ("GROL"))
    {
        // Not a state of ours: ignored entirely.
        require (p.regenerationCount == regenerationsBefore);
        require (p.rolls.history == historyBefore);
        require (save (p) == before);
    }
    else
    {
        // A state of ours regenerates once, and what was loaded saves and loads back the same.
        require (p.regenerationCount == regenerationsBefore + 1);
        const auto loaded = snapshot (p);

        // As a reopened project does: a new instance reads what this one saved back to the same
        // state, and saves the same block. (Reloading into the same instance cannot tell a block
        // that is refused from one that is read.)
        const auto saved = save (p);
        require (grol::parseBinaryXml (saved.getData(), saved.getSize()) != nullptr);
        {
            grol::GrolAudioProcessor fresh;
            load (fresh, saved);
            checkProcessor (fresh);
            require (snapshot (fresh) == loaded);
            require (save (fresh) == saved);
        }

        load (p, saved);
        checkProcessor (p);
        if (! hasRepeatedAttribute (*xml))
            require (snapshot (p) == loaded);

        const auto again = snapshot (p);
        load (p, save (p));
        checkProcessor (p);
        require (snapshot (p) == again);
    }

    runPendingMessages();
    checkProcessor (p);
    return 0;
}

GROL_FUZZ_CUSTOM_MUTATOR (grol::fuzz::state::Mutator)
