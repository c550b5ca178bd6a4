// Loading a state as a host hands it to GROL.vst3: through JUCE's VST3 wrapper, compiled into this
// program as into the module, which takes off its private data before our processor reads the
// rest. A real state, then the costliest shapes a project could hold: private data with a great
// many distinct names (in the order JUCE's pool of names likes least, too), children, array values
// or levels, the largest private data still read, counts that claim far more than the data, and
// our own part with the longest reference text our state reader takes. A summary at the end
// compares each with the target (a load or a refusal in under 1 s).

#include "PluginProcessor.h"
#include "RunRecorder.h"
#include "Vst3StateShapes.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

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

// Our state with the longest reference text our state reader takes: as many notes as fit in the
// largest document it reads (16 MiB), less 1 KB.
juce::MemoryBlock stateWithTheLongestReferenceText()
{
    const auto one = (double) (referenceText (100000).length() - referenceText (0).length()) / 100000.0;
    auto notes = (int) ((16 * 1024 * 1024 - 1024) / one);
    for (;; notes -= notes / 100)
    {
        auto state = grolStateWithReferenceText (referenceText (notes));
        if (state.getSize() < 16 * 1024 * 1024 - 1024)
            return state;
    }
}

struct Case
{
    std::string name;
    juce::MemoryBlock state;
};

std::vector<Case> cases()
{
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
        { "LongestReferenceText", framed (stateWithTheLongestReferenceText(), bypassOnly) },
    };
}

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
    // The processor reads the saved-rolls file: never the user's own.
    const juce::TemporaryFile rolls (".xml");
    grol::GrolAudioProcessor::rollsFileOverrideForTests() = rolls.getFile();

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
        benchmark::RegisterBenchmark (("BM_LoadState/" + c.name).c_str(), BM_LoadState, c.state, component, plain)
            ->Unit (benchmark::kMillisecond)
            ->UseRealTime();

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RunRecorder reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    for (const auto& c : all)
    {
        const juce::MessageManagerLock lock;
        const double ms = reporter.milliseconds ("BM_LoadState/" + c.name + "/real_time");
        if (ms < 0.0)
            continue;
        // Whether the state loads or is refused as damaged (the component then saves as before).
        load (*component, plain);
        load (*component, c.state);
        const bool loads = save (*component) != plain;
        std::printf ("%-24s %10.1f KB %-7s %9.2f ms (target < 1000: %s)\n", c.name.c_str(),
                     (double) c.state.getSize() / 1.0e3, loads ? "loads" : "refused", ms,
                     ms < 1000.0 ? "met" : "MISSED");
    }
    {
        const juce::MessageManagerLock lock;
        component->terminate();
    }
    // Outside the lock: releasing the last component stops the wrapper's message thread.
    component->release();
    rolls.getFile().deleteFile();
    return 0;
}
