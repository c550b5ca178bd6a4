// Loading a state as a host hands it to GROL.vst3: through JUCE's VST3 wrapper, compiled into this
// program as into the module, which takes off its private data before our processor reads the
// rest. A real state, then the costliest shapes a project could hold: private data with a great
// many distinct names (in the order JUCE's pool of names likes least, too), children, array values
// or levels, the largest private data still read, counts that claim far more than the data; and our
// own part with the longest reference text our state reader takes, one note longer, the longest
// text of the previous bound (16 MB), and elements or attributes filling the bound. A summary at the
// end gives each case's median and spread and compares it with the target (a load or a refusal in
// under 50 ms).

#include "PluginProcessor.h"
#include "RunRecorder.h"
#include "TempFolder.h"
#include "Vst3StateShapes.h"
#include "XmlReader.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// JUCE's VST3 entry point, compiled into this program with the rest of the wrapper.
extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace
{
using namespace grol::vst3state;

Steinberg::Vst::IComponent* createComponent()
{
    auto* factory = GetPluginFactory();
    Steinberg::Vst::IComponent* component = nullptr;
    for (Steinberg::int32 i = 0; factory != nullptr && i < factory->countClasses() && component == nullptr; ++i)
    {
        Steinberg::PClassInfo info;
        void* object = nullptr;
        if (factory->getClassInfo (i, &info) == Steinberg::kResultOk
            && std::strcmp (info.category, kVstAudioEffectClass) == 0
            && factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, &object) == Steinberg::kResultOk)
        {
            component = static_cast<Steinberg::Vst::IComponent*> (object);
            component->initialize (nullptr);
        }
    }
    if (factory != nullptr)
        factory->release();
    return component;
}

juce::MemoryBlock save (Steinberg::Vst::IComponent& component)
{
    Steinberg::MemoryStream stream;
    component.getState (&stream);
    return { stream.getData(), (size_t) stream.getSize() };
}

void load (Steinberg::Vst::IComponent& component, const juce::MemoryBlock& block)
{
    Steinberg::MemoryStream stream (const_cast<void*> (block.getData()), (Steinberg::TSize) block.getSize());
    component.setState (&stream);
}

// Our state with a reference text of as many notes as fit in `maxTextBytes`, or one note more.
juce::MemoryBlock stateWithTheLongestReferenceText (size_t maxTextBytes, bool oneNoteMore = false)
{
    return grolStateWithReferenceText (referenceText (mostReferenceNotesWithin (maxTextBytes) + (oneNoteMore ? 1 : 0)));
}

// Our state with `piece` repeated as often as the reader's limits allow, or fit in its text's bound.
juce::MemoryBlock stateFilledWith (const std::string& piece, int most)
{
    const std::string head = "<GROL grolSeed=\"4242\">", tail = "</GROL>";
    const auto count = std::min ((size_t) most, (grol::maxStateTextBytes - head.size() - tail.size()) / piece.size());
    std::string text = head;
    text.reserve (head.size() + count * piece.size() + tail.size());
    for (size_t i = 0; i < count; ++i)
        text += piece;
    text += tail;
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356); // "VC2!"
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size() + 1);
    return out.getMemoryBlock();
}

struct Case
{
    std::string name;
    juce::MemoryBlock state;
};

std::vector<Case> cases()
{
    std::string attributes64 = "<x";
    for (int i = 0; i < 64; ++i)
        attributes64 += " a" + std::to_string (i) + "=\"\"";
    attributes64 += "/>";

    const auto ours = grolStateWithReference();
    const auto bypassOnly = privateTree ([] (juce::MemoryOutputStream& out) {
        writeBypassOn (out, 0);
        out.writeCompressedInt (0);
    });
    // Nearly the largest private data the wrapper still reads (4 KB): 1000 distinct names of two
    // characters, from the last in the pool's order, each with an empty value.
    const auto largestRead = privateTree ([] (juce::MemoryOutputStream& out) {
        const char* letters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        const int count = 1000;
        out.writeCompressedInt (count);
        for (int i = count; --i >= 0;)
        {
            const char name[] = { letters[i / 62], letters[i % 62], 0 };
            out.writeString (name);
            out.writeCompressedInt (0);
        }
        out.writeCompressedInt (0);
    });
    return {
        { "RealState", framed (ours, bypassOnly) },
        { "Names150000", framed (ours, bypassAndDistinctNames (150000, false)) },
        { "Names400000Descending", framed (ours, bypassAndDistinctNames (400000, true)) },
        { "Children150000", framed (ours, bypassAndChildren (150000)) },
        { "ArrayOf4000000", framed (ours, bypassAndArray (4000000)) },
        { "Levels200000", framed (ours, nestedChildren (200000)) },
        { "LargestPrivateDataRead", framed (ours, largestRead) },
        { "ArrayClaiming60000000", framed (ours, bypassAsClaimedArray (60000000, 60000000)) },
        { "LongestReferenceTextRead", framed (stateWithTheLongestReferenceText (grol::maxStateTextBytes), bypassOnly) },
        { "ReferenceTextOneNoteTooLong",
          framed (stateWithTheLongestReferenceText (grol::maxStateTextBytes, true), bypassOnly) },
        { "ReferenceTextOf16MB", framed (stateWithTheLongestReferenceText (16 * 1024 * 1024 - 1024), bypassOnly) },
        // The most elements, then attributes (64 an element, the most one element takes), the reader
        // takes, or as many as fit in the text's bound.
        { "ElementsFillingTheBound",
          framed (stateFilledWith ("<x/>", grol::XmlReadLimits().maxElements - 1), bypassOnly) },
        { "AttributesFillingTheBound",
          framed (stateFilledWith (attributes64, grol::XmlReadLimits().maxAttributes / 64), bypassOnly) },
    };
}

constexpr int repetitions = 9;

// One load per iteration into the same component, each after the component took a state of no
// reference back (untimed), so that every load changes what it holds.
void BM_LoadState (benchmark::State& state, const juce::MemoryBlock& block, Steinberg::Vst::IComponent* component,
                   const juce::MemoryBlock& plain)
{
    const juce::MessageManagerLock lock;
    for (auto _ : state)
    {
        state.PauseTiming();
        load (*component, plain);
        state.ResumeTiming();
        load (*component, block);
    }
    state.counters["state_MB"] = (double) block.getSize() / 1.0e6;
}
} // namespace

int main (int argc, char** argv)
{
    // The processor reads the saved-rolls file: never the user's own. A folder of its own, since the
    // store keeps its lock file beside the file, and both go with the folder.
    const grol::testing::ScopedTempFolder rolls { "grol-bench-rolls" };
    grol::GrolAudioProcessor::rollsFileOverrideForTests() = rolls.folder.getChildFile ("rolls.xml");

    auto* component = createComponent();
    if (component == nullptr)
        return 1;
    // The wrapper serves JUCE's messages on a thread of its own until a host gives it a run loop:
    // the loads hold that thread, as a host's own message thread is busy with them.
    juce::MemoryBlock plain;
    {
        const juce::MessageManagerLock lock;
        plain = save (*component);
    }

    const auto all = cases();
    for (const auto& c : all)
        repeatedWithSpread (
            benchmark::RegisterBenchmark (("BM_LoadState/" + c.name).c_str(), BM_LoadState, c.state, component, plain),
            repetitions);

    RunRecorder reporter;
    if (! runBenchmarks (argc, argv, reporter))
        return 1;

    for (const auto& c : all)
    {
        const juce::MessageManagerLock lock;
        const auto ms = reporter.spread ("BM_LoadState/" + c.name);
        if (ms.median < 0.0)
            continue;
        // Whether the state loads or is refused as damaged (the component then saves as before),
        // and whether GROL's part of it is taken (every case's holds the seed 4242).
        load (*component, plain);
        load (*component, c.state);
        const auto saved = save (*component);
        const auto ours = grol::parseBinaryXml (saved.getData(), saved.getSize());
        const bool loads = saved != plain, oursTaken = ours != nullptr && ours->getIntAttribute ("grolSeed") == 4242;
        std::printf ("%-28s %10.1f KB %-7s %-13s %9.2f ms (%.2f to %.2f; target < 50: %s)\n", c.name.c_str(),
                     (double) c.state.getSize() / 1.0e3, loads ? "loads" : "refused",
                     oursTaken ? "GROL's taken" : "GROL's not", ms.median, ms.min, ms.max,
                     ms.median < 50.0 ? "met" : "MISSED");
    }
    {
        const juce::MessageManagerLock lock;
        component->terminate();
    }
    // Outside the lock: releasing the last component stops the wrapper's message thread.
    component->release();
    return 0;
}
