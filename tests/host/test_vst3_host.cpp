// Loads the built GROL.vst3 the way a host does, through JUCE's own VST3 hosting.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

// The VST3 interfaces themselves, for what JUCE's hosting does not show (the program list).
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <chrono>
#include <thread>

namespace
{
// The module's binary sits in GROL.vst3/Contents/x86_64-linux; hosts are given the bundle.
const juce::String bundlePath =
    juce::File (GROL_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();

struct HostedGrol : public ::testing::Test
{
    static void SetUpTestSuite()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundlePath);
        ASSERT_EQ (found.size(), 1) << "no plug-in found in " << bundlePath;
        description = *found[0];
    }

    void SetUp() override
    {
        juce::VST3PluginFormat format;
        juce::String error;
        instance = format.createInstanceFromDescription (description, 44100.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    static juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
juce::PluginDescription HostedGrol::description;
} // namespace

TEST_F (HostedGrol, DescribesItselfAsTheGrolInstrument)
{
    EXPECT_EQ (description.name, "GROL");
    EXPECT_EQ (description.manufacturerName, "Quellbrook");
    EXPECT_EQ (description.version, "1.2.1");
    EXPECT_EQ (description.category, "Instrument|Tools");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 0);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST_F (HostedGrol, ShowsExactlyTheFourteenParameters)
{
    // VST3 requires a bypass parameter; JUCE's wrapper adds its own after ours, flagged as the
    // bypass, which hosts show as their bypass switch rather than as a parameter.
    const auto& params = instance->getParameters();
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    ASSERT_EQ (params.size(), 15);
    EXPECT_EQ (params[14], bypass);
    const char* names[] = { "Density", "Key",   "Scale", "Range",      "Octave",     "Length", "Slide",
                            "Bars",    "Swing", "Sound", "Bass Level", "Drum Level", "Style",  "Vary" };
    const char* defaults[] = { "50%",    "C",  "MINOR",     "2 OCT", "C2",  "35%",        "25%",
                               "2 BARS", "0%", "DEEP BASS", "80%",   "60%", "TECH HOUSE", "0%" };
    for (int i = 0; i < 14; ++i)
    {
        EXPECT_EQ (params[i]->getName (64), names[i]);
        EXPECT_EQ (params[i]->getText (params[i]->getDefaultValue(), 64), defaults[i]) << names[i];
    }
    auto* density = params[0];
    EXPECT_NEAR (density->getValueForText ("50"), 0.5f, 1e-6f);
    density->setValueNotifyingHost (density->getValueForText ("50"));
    EXPECT_EQ (density->getCurrentValueAsText(), "50%");
}

TEST_F (HostedGrol, AcceptsStereoAndMonoAndRefusesSurround)
{
    using Set = juce::AudioChannelSet;
    const std::pair<Set, bool> cases[] = { { Set::stereo(), true },
                                           { Set::mono(), true },
                                           { Set::create5point1(), false } };
    for (const auto& [set, want] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), want) << set.getDescription();
    }
    EXPECT_EQ (instance->getBusCount (true), 0);
    EXPECT_EQ (instance->getBusCount (false), 1);
}

namespace
{
struct ComponentOf : public juce::ExtensionsVisitor
{
    Steinberg::Vst::IComponent* component = nullptr;
    void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
};
} // namespace

TEST_F (HostedGrol, ReportsProgramsTailAndMidi)
{
    // One program. JUCE's hosting lists programs only through a program-change parameter, which
    // the wrapper makes for more than one program; validators and hosts read the program list of
    // the plug-in's unit information, and reject a program without a name.
    EXPECT_LE (instance->getNumPrograms(), 1);
    ComponentOf visitor;
    instance->getExtensions (visitor);
    ASSERT_NE (visitor.component, nullptr);
    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (visitor.component->queryInterface (Steinberg::Vst::IUnitInfo_iid, (void**) &units),
               Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);
    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);
    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    const juce::String programName (
        juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name)));
    EXPECT_EQ (programName.toStdString(), "Default");
    units->release();

    EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 1.0);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
}

TEST_F (HostedGrol, ProcessesBlocksAndOpensItsEditor)
{
    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
    {
        buffer.clear();
        instance->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, s)));
    }
    EXPECT_TRUE (midi.isEmpty());
    instance->releaseResources();

    EXPECT_TRUE (instance->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    editor.reset();

    // The editor's grain image sits in JUCE's image cache inside the plug-in, whose timer lets an
    // unused image go within 6 s and then stops. Unloaded earlier, the plug-in would destroy that
    // running timer on this thread rather than its own message thread, which JUCE's debug build
    // reports as an assertion (release builds just stop it).
    std::this_thread::sleep_for (std::chrono::milliseconds (7500));
}

TEST_F (HostedGrol, ItsStateRoundTripsThroughTheHost)
{
    auto& params = instance->getParameters();
    params[0]->setValueNotifyingHost (0.8f);   // density
    params[12]->setValueNotifyingHost (1.0f);  // style: the last one
    params[10]->setValueNotifyingHost (0.25f); // bass level
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 8u);

    juce::VST3PluginFormat format;
    juce::String error;
    auto other = format.createInstanceFromDescription (description, 44100.0, 512, error);
    ASSERT_NE (other, nullptr) << error;
    other->setStateInformation (saved.getData(), (int) saved.getSize());
    for (int i = 0; i < 14; ++i)
        EXPECT_NEAR (other->getParameters()[i]->getValue(), params[i]->getValue(), 1e-6f) << params[i]->getName (32);
    EXPECT_EQ (other->getParameters()[12]->getCurrentValueAsText(), "UK GARAGE");

    // What the host keeps for the restored instance is what it kept for the first (seed included).
    juce::MemoryBlock again;
    other->getStateInformation (again);
    EXPECT_EQ (again, saved);
}

namespace
{
// A host's transport that plays from the start of the project at 126 bpm.
struct PlayingTransport : public juce::AudioPlayHead
{
    double ppq = 0.0;
    juce::int64 samples = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (samples); // VST3 hosts must always give it
        info.setBpm (126.0);
        info.setPpqPosition (ppq);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature {});
        return info;
    }
};
} // namespace

TEST_F (HostedGrol, PlaysThePreviewWhenTheHostPlays)
{
    PlayingTransport transport;
    instance->setPlayHead (&transport);
    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int block = 0; block < 200; ++block) // about two seconds, a whole 2-bar loop
    {
        buffer.clear();
        instance->processBlock (buffer, midi);
        transport.ppq += 512.0 / 48000.0 * 126.0 / 60.0;
        transport.samples += 512;
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 512; ++s)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, s)));
                peak = std::max (peak, std::abs (buffer.getSample (ch, s)));
            }
    }
    EXPECT_GT (peak, 0.05f) << "the bass preview is heard while the host plays";
    EXPECT_LE (peak, 1.5f);
    instance->releaseResources();
    instance->setPlayHead (nullptr);
}
