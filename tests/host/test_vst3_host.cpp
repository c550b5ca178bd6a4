// Loads the built GROL.vst3 the way a host does, through JUCE's own VST3 hosting.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "Vst3StateShapes.h"

// The VST3 interfaces themselves, for what JUCE's hosting does not show (the program list).
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <sstream>
#include <unistd.h>
#include <cstring>
#include <set>
#include <thread>

namespace
{
using namespace grol::vst3state;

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

namespace
{
// The host keeps a VST3 plug-in's state as XML with the component's own bytes in base64; these take
// the component's bytes out and put them back.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock bytes;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            bytes.fromBase64Encoding (component->getAllSubText());
    return bytes;
}

juce::MemoryBlock hostStateWith (const juce::MemoryBlock& componentState)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    return hostState;
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

// Where the wrapper keeps the length of its private data: the 8 bytes before the 15-byte marker
// "JUCEPrivateData" that ends every state it writes.
bool isPrivateDataLength (size_t position, size_t size)
{
    return position + 15 + 8 >= size && position + 15 < size;
}

// Runs `body` with the process's standard error going to a file, and gives back what was written.
// JUCE's Debug builds log an assertion there when their value tree reader meets damaged data; the
// plug-in's own copy of JUCE writes there too.
template <typename Body>
std::string standardErrorOf (Body&& body)
{
    auto file = juce::File::createTempFile ("stderr");
    std::fflush (stderr);
    const int saved = ::dup (2);
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2 (fd, 2);
    ::close (fd);
    body();
    std::fflush (stderr);
    ::dup2 (saved, 2);
    ::close (saved);
    const auto text = file.loadFileAsString().toStdString();
    file.deleteFile();
    return text;
}

// The lines JUCE's readers of damaged value trees log in a Debug build (nothing in a release build):
// expected here, where every damage is tried; any other line is not.
std::vector<std::string> unexpectedLines (const std::string& text)
{
    static const std::regex expected ("JUCE Assertion failure in juce_(ValueTree|Variant|InputStream)\\.cpp:[0-9]+");
    std::vector<std::string> lines;
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
        if (! line.empty() && ! std::regex_match (line, expected))
            lines.push_back (line);
    return lines;
}

// The length the wrapper gives its private data (the 8 bytes before the marker), and that data.
juce::int64 privateDataLengthOf (const juce::MemoryBlock& componentState)
{
    juce::int64 length = 0;
    std::memcpy (&length, (const char*) componentState.getData() + componentState.getSize() - 23, 8);
    return length;
}

juce::MemoryBlock privateDataOf (const juce::MemoryBlock& componentState)
{
    const auto length = (size_t) privateDataLengthOf (componentState);
    return { (const char*) componentState.getData() + componentState.getSize() - 23 - length, length };
}

void loadComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& componentState)
{
    const auto hostState = hostStateWith (componentState);
    instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
}
} // namespace

// Damaged and made-up states. A suite of their own: scripts/test.sh runs them in the
// AddressSanitizer build, where a read outside the state stops the test instead of passing unseen.
struct HostedGrolStates : public HostedGrol
{
};

TEST_F (HostedGrolStates, ADamagedStateLoadsOrIsRefusedAndTheInstanceKeepsWorking)
{
    // A real state, written through the wrapper by an instance that holds a reference.
    const auto given = hostStateWith (grolStateWithReference());
    instance->setStateInformation (given.getData(), (int) given.getSize());
    const auto full = stateOf (*instance);
    const auto written = componentStateOf (full);
    ASSERT_GT (written.getSize(), 1000u);
    ASSERT_EQ (juce::String ((const char*) written.getData() + written.getSize() - 15, 15), "JUCEPrivateData");

    juce::VST3PluginFormat format;
    juce::String error;
    auto damaged = format.createInstanceFromDescription (description, 44100.0, 512, error);
    auto checker = format.createInstanceFromDescription (description, 44100.0, 512, error);
    ASSERT_NE (damaged, nullptr) << error;
    ASSERT_NE (checker, nullptr) << error;
    damaged->enableAllBuses();
    damaged->prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    struct Damage
    {
        juce::MemoryBlock bytes;
        juce::String what;
        bool mustBeRefused, truncated;
    };
    std::vector<Damage> cases;
    const auto size = written.getSize();
    // The wrapper's private data is a JUCE value tree whose counts its reader trusted: there, every
    // value of every byte is tried (one of them made a count of two billion empty properties).
    juce::int64 privateSize = 0;
    std::memcpy (&privateSize, (const char*) written.getData() + size - 23, 8);
    ASSERT_TRUE (privateSize > 0 && (size_t) privateSize < size - 31);
    const auto privateStart = size - 23 - (size_t) privateSize;
    for (size_t position = 0; position < size; ++position)
    {
        const bool inPrivateData = position >= privateStart && position < size - 23;
        for (int flip = 1; flip < 256; ++flip)
        {
            if (! inPrivateData && flip != 0xff && flip != 0x04)
                continue;
            juce::MemoryBlock bytes (written);
            bytes[position] = (char) ((uint8_t) bytes[position] ^ flip);
            cases.push_back ({ bytes, "byte " + juce::String (position) + " ^ " + juce::String (flip),
                               isPrivateDataLength (position, size), false });
        }
    }
    for (size_t length = 0; length < size; ++length)
        cases.push_back ({ juce::MemoryBlock (written.getData(), length),
                           "the first " + juce::String (length) + " bytes", false, true });

    std::set<juce::MemoryBlock> loaded;
    auto before = stateOf (*damaged);
    const auto logged = standardErrorOf ([&] {
        for (const auto& damage : cases)
        {
            const auto hostState = hostStateWith (damage.bytes);
            const auto started = std::chrono::steady_clock::now();
            damaged->setStateInformation (hostState.getData(), (int) hostState.getSize());
            EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (2)) << damage.what;
            buffer.clear();
            damaged->processBlock (buffer, midi);
            EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 64))) << damage.what;

            const auto after = stateOf (*damaged);
            ASSERT_GT (componentStateOf (after).getSize(), 0u) << damage.what;
            if (damage.mustBeRefused)
            {
                EXPECT_EQ (after, before) << damage.what << ": a damaged length is refused";
            }
            else if (damage.truncated)
            {
                EXPECT_TRUE (after == before || after == full) << damage.what << ": all of it or nothing";
            }
            if (after != before)
                loaded.insert (after);
            before = after;
        }
    });
    EXPECT_EQ (unexpectedLines (logged), std::vector<std::string>());
    damaged->releaseResources();

    // Whatever was loaded saves a state that a new instance loads back the same.
    for (const auto& state : loaded)
    {
        checker->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (stateOf (*checker), state);
    }
}

TEST_F (HostedGrolStates, EveryPrivateDataLengthBeyondTheBlockIsRefused)
{
    // Lengths from just inside the frame to beyond the block: the wrapper's reads would start up to
    // 23 bytes before the block or run past it. Each is a damaged state: nothing of it loads.
    loadComponentState (*instance, grolStateWithReference());
    const auto written = componentStateOf (stateOf (*instance));
    ASSERT_EQ (juce::String ((const char*) written.getData() + written.getSize() - 15, 15), "JUCEPrivateData");

    juce::VST3PluginFormat format;
    juce::String error;
    auto fresh = format.createInstanceFromDescription (description, 44100.0, 512, error);
    ASSERT_NE (fresh, nullptr) << error;
    const auto before = stateOf (*fresh);
    const auto size = (juce::int64) written.getSize();
    // Small enough that only the frame refuses these lengths, not the bound on the private data.
    ASSERT_LT (size, 4000);
    const auto logged = standardErrorOf ([&] {
        for (auto length = size - 30; length <= size + 8; ++length)
        {
            juce::MemoryBlock bytes (written);
            std::memcpy ((char*) bytes.getData() + bytes.getSize() - 23, &length, 8);
            loadComponentState (*fresh, bytes);
            EXPECT_EQ (stateOf (*fresh), before) << "length " << length << " of a " << size << "-byte state";
        }
    });
    EXPECT_EQ (logged.find ("JUCE Assertion failure"), std::string::npos) << logged;
}

TEST_F (HostedGrolStates, PrivateDataOfHostileShapeIsRefusedQuickly)
{
    // The wrapper's private data, made by hand: a value tree of the wrapper's type whose counts
    // claim billions of properties, children or array values, or that really holds a great many
    // distinct names, children, values or levels. Its reader looped for minutes, asked for
    // gigabytes, overflowed the stack, or took seconds to minutes (its time grows with the square of
    // the distinct names). Counts beyond the data are read as damage and the private data is left
    // out (the bypass stays as it was, GROL's own part loads); private data far larger than the
    // wrapper writes makes the whole state damaged: nothing loads.
    enum Outcome
    {
        ourPartLoads,
        ourPartLoadsBypassStaysOff,
        nothingLoads
    };
    struct Shape
    {
        const char* what;
        juce::MemoryBlock privateData;
        Outcome outcome;
    };
    const Shape shapes[] = {
        { "two billion properties", privateTree ([] (auto& out) { out.writeCompressedInt (0x7fffffff); }),
          ourPartLoadsBypassStaysOff },
        { "two billion children", privateTree ([] (auto& out) {
              out.writeCompressedInt (0);
              out.writeCompressedInt (0x7fffffff);
          }),
          ourPartLoadsBypassStaysOff },
        // Its size (6 bytes) is what the data holds, and bounds the count: six empty values are read.
        { "an array of two billion values", bypassAsClaimedArray (6, 0x7fffffff), ourPartLoads },
        { "an array whose size and count claim 60,000,000", bypassAsClaimedArray (60000000, 60000000),
          ourPartLoadsBypassStaysOff },
        { "200,000 levels of children", nestedChildren (200000), nothingLoads },
        { "the bypass and 150,000 distinct names", bypassAndDistinctNames (150000, false), nothingLoads },
        { "the bypass and 150,000 children", bypassAndChildren (150000), nothingLoads },
        { "the bypass and an array of 1,000,000 values", bypassAndArray (1000000), nothingLoads },
    };

    const auto base = stateOf (*instance); // no reference, the bypass off
    const auto logged = standardErrorOf ([&] {
        for (const auto& shape : shapes)
        {
            instance->setStateInformation (base.getData(), (int) base.getSize());
            const auto hostState = hostStateWith (framed (grolStateWithReference(), shape.privateData));
            const auto started = std::chrono::steady_clock::now();
            instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
            EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (2)) << shape.what;

            const auto saved = stateOf (*instance);
            if (shape.outcome == nothingLoads)
            {
                EXPECT_EQ (saved, base) << shape.what;
                continue;
            }
            const auto ownState = componentStateOf (saved);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (ownState.getData(), (int) ownState.getSize());
            ASSERT_NE (xml, nullptr) << shape.what;
            EXPECT_EQ (xml->getStringAttribute ("grolSourceName"), "damaged project") << shape.what;
            if (shape.outcome == ourPartLoadsBypassStaysOff)
            {
                EXPECT_EQ (privateDataOf (ownState), privateDataOf (componentStateOf (base))) << shape.what;
            }
        }
    });
    EXPECT_EQ (unexpectedLines (logged), std::vector<std::string>());

    // The instance keeps working: it plays and takes a real state.
    instance->enableAllBuses();
    instance->prepareToPlay (44100.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 64)));
    instance->releaseResources();
    loadComponentState (*instance, grolStateWithReference());
    const auto ownState = componentStateOf (stateOf (*instance));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (ownState.getData(), (int) ownState.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("grolSourceName"), "damaged project");
}
