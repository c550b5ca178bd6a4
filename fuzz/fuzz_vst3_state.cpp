#include "FuzzHarness.h"
#include "PluginProcessor.h"
#include "StateMutator.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <cstring>
#include <limits>

// JUCE's VST3 entry point, compiled into this program with the rest of the wrapper, exactly as
// into GROL.vst3.
extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

// A state block as a host hands it to the plug-in (a project or preset file, damaged or made up),
// given to the VST3 component's setState: JUCE's wrapper reads it from the host's stream, takes off
// its own private data and passes the rest to our processor. Whatever the block holds, nothing is
// read outside it and the component's state afterwards saves and loads back the same.
namespace
{
using grol::fuzz::require;

Steinberg::Vst::IComponent* createComponent (Steinberg::IPluginFactory& factory)
{
    for (Steinberg::int32 i = 0; i < factory.countClasses(); ++i)
    {
        Steinberg::PClassInfo info;
        if (factory.getClassInfo (i, &info) != Steinberg::kResultOk
            || std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;
        void* object = nullptr;
        if (factory.createInstance (info.cid, Steinberg::Vst::IComponent::iid, &object) != Steinberg::kResultOk)
            break;
        auto* component = static_cast<Steinberg::Vst::IComponent*> (object);
        require (component->initialize (nullptr) == Steinberg::kResultOk);
        return component;
    }
    require (false);
    return nullptr;
}

// One component to fuzz for the whole run (building one decodes every sample). Its saved rolls, and
// those of the components made to check its saves, point at a file of ours, so the run never touches
// the user's.
struct Harness
{
    Harness()
    {
        grol::GrolAudioProcessor::rollsFileOverrideForTests() = scratch.folder.getChildFile ("rolls.xml");
        factory = GetPluginFactory();
        require (factory != nullptr);
        fuzzed = createComponent (*factory);
    }

    // Released before the program's own statics go, as a host closes its plug-ins before it
    // exits: the last component's release stops the wrapper's message thread, which would go on
    // running the processor's timer while the statics are destroyed (a use after free at exit, and
    // now and then a deadlock between that report and the leak check that left a fuzzing job
    // hanging for good).
    ~Harness()
    {
        fuzzed->terminate();
        fuzzed->release();
    }

    Harness (const Harness&) = delete;
    Harness& operator= (const Harness&) = delete;

    grol::fuzz::ScratchFolder scratch { "grol-fuzz-vst3-state" };
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* fuzzed = nullptr;
};

Harness& harness()
{
    static Harness h;
    return h;
}

// A component made for one check and released after it, as a host closes a project.
struct FreshComponent
{
    FreshComponent() : component (createComponent (*harness().factory)) {}
    ~FreshComponent()
    {
        component->terminate();
        component->release();
    }
    FreshComponent (const FreshComponent&) = delete;
    FreshComponent& operator= (const FreshComponent&) = delete;

    Steinberg::Vst::IComponent* component;
};

juce::MemoryBlock save (Steinberg::Vst::IComponent& component)
{
    Steinberg::MemoryStream stream;
    require (component.getState (&stream) == Steinberg::kResultOk);
    return { stream.getData(), (size_t) stream.getSize() };
}

// The host's stream over the block, without a copy: what the wrapper reads beyond it is outside.
void load (Steinberg::Vst::IComponent& component, const void* data, size_t size)
{
    Steinberg::MemoryStream stream (const_cast<void*> (data), (Steinberg::TSize) size);
    component.setState (&stream);
}

// The wrapper ends a state with its private data, the data's length (8 bytes, little-endian) and
// this marker; 8 zero bytes stand before the private data.
constexpr char marker[] = "JUCEPrivateData";
constexpr size_t markerSize = sizeof (marker) - 1;

bool hasLengthOutsideTheBlock (const uint8_t* data, size_t size)
{
    if (size < markerSize + 8 || std::memcmp (data + size - markerSize, marker, markerSize) != 0)
        return false;
    uint64_t length = 0;
    for (size_t i = 0; i < 8; ++i)
        length |= (uint64_t) data[size - markerSize - 8 + i] << (8 * i);
    return size < markerSize + 16 || length > size - markerSize - 16;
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
    auto& h = harness();
    // The wrapper serves JUCE's messages (the processor's timer among them) on a thread of its own
    // until a host gives it a run loop; this stands for a host whose thread is JUCE's message thread.
    const juce::MessageManagerLock lock;
    const auto before = save (*h.fuzzed);

    load (*h.fuzzed, data, size);
    const auto after = save (*h.fuzzed);

    // A private-data length that does not fit in the block marks a damaged state: nothing loads.
    if (hasLengthOutsideTheBlock (data, size))
        require (after == before);

    // What the component saves, a new one (a reopened project) loads back to the same save. A new
    // one for each input: one kept for the run would start from what the inputs before left in it.
    FreshComponent reopened;
    load (*reopened.component, after.getData(), after.getSize());
    require (save (*reopened.component) == after);
    return 0;
}

GROL_FUZZ_CUSTOM_MUTATOR (grol::fuzz::state::Mutator)
