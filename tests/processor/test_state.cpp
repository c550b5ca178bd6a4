#include "ProcessorTestSupport.h"

#include "Variation.h"
#include "XmlReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace grol;
using grol::testing::runPendingMessages;
using grol::testing::runUntilParametersHandled;
using grol::testing::writeReferenceFile;

namespace
{
float raw (GrolAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

juce::MemoryBlock saveState (GrolAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void loadState (GrolAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

juce::MemoryBlock blobFromXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// A state that holds only the parameter values, as a tree of type "GROL" (optionally with extra
// root attributes).
juce::MemoryBlock parameterOnlyState (GrolAudioProcessor& source, std::initializer_list<std::pair<const char*, juce::var>> attributes = {})
{
    auto tree = source.parameters.copyState();
    for (auto& [name, value] : attributes)
        tree.setProperty (name, value, nullptr);
    return blobFromXml (*tree.createXml());
}

struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder = juce::File::createTempFile ("grol-state");
};
} // namespace

TEST (State, SaveThenLoadIntoAFreshInstanceRestoresEverything)
{
    TempFolder temp;
    GrolAudioProcessor a;
    ASSERT_TRUE (a.loadReference (writeReferenceFile (temp.folder, "groove.mid")));
    a.setSeed (4242);
    a.setFloatParameter (ParamIDs::density, 0.7f);
    a.setFloatParameter (ParamIDs::volume, 0.3f);
    a.setFloatParameter (ParamIDs::vary, 0.4f);
    a.setChoiceParameter (ParamIDs::genre, 5);
    a.setChoiceParameter (ParamIDs::baseOctave, 1);
    a.setChoiceParameter (ParamIDs::sound, 3);
    a.darkTheme = true;
    a.uiScale = 1.25f;
    a.setDrumsEnabled (true);
    a.setSyncToHost (false);
    grol::testing::runUntilParametersHandled (a);
    const auto saved = saveState (a);

    GrolAudioProcessor b;
    loadState (b, saved);
    runPendingMessages();
    EXPECT_EQ (b.currentSeed.load(), 4242);
    for (auto* param : a.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        EXPECT_EQ (raw (b, ranged->getParameterID().toRawUTF8()), raw (a, ranged->getParameterID().toRawUTF8()))
            << ranged->getParameterID();
    }
    EXPECT_TRUE (b.darkTheme);
    EXPECT_EQ (b.uiScale, 1.25f);
    EXPECT_TRUE (b.drumsEnabled.load());
    EXPECT_FALSE (b.syncToHost.load());
    EXPECT_FALSE (b.previewPlaying.load());
    ASSERT_TRUE (b.reference.isPresent());
    EXPECT_EQ (b.reference.name, a.reference.name);
    EXPECT_EQ (b.reference.notes, a.reference.notes);
    EXPECT_EQ (b.copyPattern().notes, a.copyPattern().notes);

    // Saving again gives the same state.
    EXPECT_EQ (saveState (b), saved);
}

TEST (State, ForeignOrBrokenBlocksAreIgnoredEntirely)
{
    GrolAudioProcessor p;
    p.setSeed (321);
    runPendingMessages();
    const auto before = saveState (p);
    const int regenerations = p.regenerationCount;
    const auto history = p.rolls.history.size();

    juce::Random random (7);
    juce::MemoryBlock randomBytes (4096);
    random.fillBitsRandomly (randomBytes.getData(), randomBytes.getSize());
    juce::MemoryBlock eightBytes (8, true);
    juce::MemoryBlock truncated (before.getData(), before.getSize() / 2);

    // JUCE's binary XML: "VC2!", the text's length, the text.
    const auto wrapped = [] (const juce::String& text, juce::int64 declaredLength = -1)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) (juce::uint32) (declaredLength >= 0 ? declaredLength : (juce::int64) text.getNumBytesAsUTF8()));
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return out.getMemoryBlock();
    };
    const unsigned char badUtf8[] = { 0x56, 0x43, 0x32, 0x21, 0x94, 0x02, 0x00, 0x00, 0x3C, 0x69, 0x3E, 0xFF };
    juce::String deep ("<GROL grolSeed=\"5\">");
    for (int i = 0; i < 20000; ++i)
        deep << "<a>";

    const std::vector<juce::MemoryBlock> blobs = {
        {}, eightBytes, randomBytes, truncated, blobFromXml (juce::XmlElement ("OTHER")),
        juce::MemoryBlock ("<GROL grolSeed=\"5\"/>", 20),
        // Each of these made JUCE's XML reader read out of bounds, hang or overflow the stack.
        juce::MemoryBlock (badUtf8, sizeof (badUtf8)),
        wrapped ("<GROL grolSeed=\"5\"><?x?>b</GROL>", 20),
        wrapped ("<GROL grolSeed=\"5\"><?x?>b</GROL>"),
        wrapped ("<GROL><b=\"<?x?>y\"/></GROL>"),
        wrapped (deep),
        // Not XML, or XML we never write: a DOCTYPE (so no entity is ever expanded), a repeated name.
        wrapped ("<!DOCTYPE GROL [<!ENTITY s \"5\">]><GROL grolSeed=\"&s;\"/>"),
        wrapped ("<!DOCTYPE GROL [<!ENTITY s SYSTEM \"/etc/hostname\">]><GROL grolSeed=\"5\">&s;</GROL>"),
        wrapped ("<GROL grolSeed=\"5\" grolSeed=\"6\"/>"),
        // JUCE decodes a binary value trusting its length prefix: this one asks for 2^64 - 5 bytes.
        wrapped ("<GROL grolSeed=\"5\"><PARAM id=\"swing\" base64:value=\"-5.7\"/></GROL>"),
        wrapped ("<GROL grolSeed=\"5\" base64:grolDark=\"2000000000.AAAA\"/>"),
        wrapped ("<GROL grolSeed=\"5\"/>", 0x80000014),
    };
    for (const auto& blob : blobs)
    {
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        runPendingMessages();
        EXPECT_EQ (p.currentSeed.load(), 321);
        EXPECT_EQ (p.regenerationCount, regenerations);
        EXPECT_EQ (p.rolls.history.size(), history);
    }
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (saveState (p), before);
}

TEST (State, AStateWithOnlyParameterValuesTakesTheDefaults)
{
    GrolAudioProcessor source;
    source.setChoiceParameter (ParamIDs::genre, 3);
    source.setChoiceParameter (ParamIDs::baseOctave, 0);
    const auto blob = parameterOnlyState (source);

    GrolAudioProcessor p;
    p.darkTheme = true;
    p.uiScale = 0.75f;
    p.setDrumsEnabled (true);
    p.setSyncToHost (false);
    loadState (p, blob);
    EXPECT_EQ (p.currentSeed.load(), 1);
    EXPECT_FALSE (p.reference.isPresent());
    EXPECT_EQ (raw (p, ParamIDs::genre), 3.0f);
    EXPECT_EQ (raw (p, ParamIDs::baseOctave), 1.0f) << "old states stored the octave one step lower";
    EXPECT_FALSE (p.darkTheme);
    EXPECT_EQ (p.uiScale, 1.0f);
    EXPECT_FALSE (p.drumsEnabled.load());
    EXPECT_TRUE (p.syncToHost.load());
    // The restored roll takes the place of the one the processor made before the state came.
    ASSERT_EQ (p.rolls.history.size(), 1u);
    EXPECT_EQ (p.rolls.history.back().seed, 1);
    EXPECT_EQ (p.copyPattern().seed, 1);
    runPendingMessages();
}

TEST (State, PropertiesAreLimitedOnLoad)
{
    GrolAudioProcessor source;
    struct Case
    {
        const char* name;
        juce::var value;
        int wantSeed;
        float wantScale;
    };
    const Case cases[] = {
        { "grolSeed", 0, 1, 1.0f },        { "grolSeed", -7, 1, 1.0f },
        { "grolSeed", 5000000, 5000000, 1.0f }, { "grolSeed", "junk", 1, 1.0f },
        { "grolScale", 2.0, 1, 1.25f },    { "grolScale", 0.5, 1, 0.75f },
        { "grolScale", "nan", 1, 1.0f },
    };
    for (const auto& c : cases)
    {
        GrolAudioProcessor p;
        loadState (p, parameterOnlyState (source, { { c.name, c.value } }));
        EXPECT_EQ (p.currentSeed.load(), c.wantSeed) << c.name << " " << c.value.toString();
        EXPECT_EQ (p.uiScale, c.wantScale) << c.name << " " << c.value.toString();
        runPendingMessages();
    }
}

// Numbers in a state are text; long digit runs and exponents overflowed JUCE's number readers
// (a host would get a wrapped or garbage value). Ours read them and the processor limits them.
TEST (State, NumbersAreReadWithoutOverflowAndLimited)
{
    GrolAudioProcessor source;
    auto xml = source.parameters.copyState().createXml();
    const auto setValue = [&xml] (const char* id, const juce::String& text)
    {
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == id)
                child->setAttribute ("value", text);
    };
    setValue (ParamIDs::drumLevel, "0" + juce::String::repeatedString ("5", 2000) + ".6");
    setValue (ParamIDs::volume, "1e-4294967297");
    setValue (ParamIDs::density, "nan");
    setValue (ParamIDs::swing, "-1e99999999999999999999");
    setValue (ParamIDs::key, "4294967301");
    xml->setAttribute ("grolSeed", "4294967301");
    xml->setAttribute ("grolOctaveMidi", "4294967332");
    xml->setAttribute ("grolScale", "1" + juce::String::repeatedString ("0", 400));
    xml->setAttribute ("grolDrums", "00000000000000000000000000000000000001");
    xml->setAttribute ("grolSync", "4294967296");

    GrolAudioProcessor p;
    loadState (p, blobFromXml (*xml));
    EXPECT_EQ (raw (p, ParamIDs::drumLevel), 1.0f);
    EXPECT_EQ (raw (p, ParamIDs::volume), 0.0f);
    EXPECT_EQ (raw (p, ParamIDs::density), 0.5f) << "no number: the default";
    EXPECT_EQ (raw (p, ParamIDs::swing), 0.0f);
    EXPECT_EQ (raw (p, ParamIDs::key), 11.0f);
    EXPECT_EQ (p.currentSeed.load(), std::numeric_limits<int>::max());
    EXPECT_EQ (raw (p, ParamIDs::baseOctave), 2.0f);
    EXPECT_EQ (p.uiScale, 1.25f);
    EXPECT_TRUE (p.drumsEnabled.load());
    EXPECT_TRUE (p.syncToHost.load());

    // What was loaded saves as plain numbers and loads back the same.
    const auto saved = saveState (p);
    GrolAudioProcessor q;
    loadState (q, saved);
    EXPECT_EQ (saveState (q), saved);
    runPendingMessages();
}

TEST (State, TheStoredStyleKeyAndOctaveNoteWin)
{
    GrolAudioProcessor source;
    source.setChoiceParameter (ParamIDs::genre, 4);
    const std::pair<const char*, float> genres[] = { { "latin", 1.0f }, { "nonsense", 0.0f }, { "ukgarage", 5.0f } };
    for (auto [key, want] : genres)
    {
        GrolAudioProcessor p;
        loadState (p, parameterOnlyState (source, { { "grolGenre", key } }));
        EXPECT_EQ (raw (p, ParamIDs::genre), want) << key;
        runPendingMessages();
    }
    const std::pair<juce::var, float> octaves[] = { { 60, 2.0f }, { 30, 1.0f }, { 12, 0.0f }, { 0, 0.0f }, { 36, 1.0f },
                                                    { "-99999999999999999999", 0.0f } };
    for (const auto& [note, want] : octaves)
    {
        GrolAudioProcessor p;
        loadState (p, parameterOnlyState (source, { { "grolOctaveMidi", note } }));
        EXPECT_EQ (raw (p, ParamIDs::baseOctave), want) << note.toString();
        runPendingMessages();
    }
}

TEST (State, JunkReferenceTextLeavesNoReference)
{
    GrolAudioProcessor source;
    GrolAudioProcessor p;
    loadState (p, parameterOnlyState (source, { { "grolSource", "x|y|z|junk,,|a|" }, { "grolSourceName", "bad" } }));
    EXPECT_FALSE (p.reference.isPresent());
    runPendingMessages();
}

// The roll a processor makes when it is built is never seen when a saved state follows: the
// restored roll takes its place, so "back" starts at what the user saw last. A state arriving after
// real rolls is pushed behind them as any roll is.
TEST (State, ARestoredStateTakesThePlaceOfOnlyTheUntouchedFirstRoll)
{
    GrolAudioProcessor source;
    source.setSeed (4242);
    source.setChoiceParameter (ParamIDs::key, 3);
    source.setFloatParameter (ParamIDs::slide, 0.8f);
    runUntilParametersHandled (source);
    const auto saved = saveState (source);
    const auto restored = source.getCurrentRoll();
    source.setSeed (5151);
    const auto earlierState = saveState (source);

    constexpr int firstRoll = 0; // stands for the seed the processor started with
    struct Case
    {
        const char* name;
        std::function<void (GrolAudioProcessor&)> before;
        std::vector<int> history; // seeds, oldest first; the last is the current entry
    };
    const Case cases[] = {
        { "untouched", [] (GrolAudioProcessor&) {}, { 4242 } },
        { "a roll first", [] (GrolAudioProcessor& p) { p.setSeed (77); }, { firstRoll, 77, 4242 } },
        { "a roll, then back to the first", [] (GrolAudioProcessor& p)
          {
              p.setSeed (77);
              p.rolls.historyBack (p.getCurrentRoll());
          },
          { firstRoll, 4242 } },
        { "another state first", [&] (GrolAudioProcessor& p) { loadState (p, earlierState); }, { 5151, 4242 } },
    };
    for (const auto& c : cases)
    {
        GrolAudioProcessor p;
        const int first = p.currentSeed.load();
        c.before (p);
        loadState (p, saved);

        std::vector<int> expected, seeds;
        for (int seed : c.history)
            expected.push_back (seed == firstRoll ? first : seed);
        for (const auto& roll : p.rolls.history)
            seeds.push_back (roll.seed);
        EXPECT_EQ (seeds, expected) << c.name;
        EXPECT_EQ (p.rolls.historyIndex, (int) expected.size() - 1) << c.name;
        EXPECT_EQ (p.rolls.canGoBack(), expected.size() > 1) << c.name;
        ASSERT_FALSE (p.rolls.history.empty()) << c.name;
        EXPECT_TRUE (p.rolls.history.back() == restored) << c.name;
        runUntilParametersHandled (p);
    }
}

TEST (ReferenceMode, LoadingAFileTakesItsSettingsAndForgettingItSavesNoReference)
{
    TempFolder temp;
    GrolAudioProcessor p;
    p.setFloatParameter (ParamIDs::vary, 0.6f);
    p.setChoiceParameter (ParamIDs::bars, 2);
    const auto history = p.rolls.history.size();
    ASSERT_TRUE (p.loadReference (writeReferenceFile (temp.folder, "ref.mid")));
    EXPECT_TRUE (p.reference.isPresent());
    EXPECT_EQ (raw (p, ParamIDs::key), (float) p.reference.key);
    EXPECT_EQ (raw (p, ParamIDs::scale), (float) p.reference.scale);
    EXPECT_EQ (raw (p, ParamIDs::bars), 0.0f);
    EXPECT_EQ (raw (p, ParamIDs::vary), 0.0f);
    EXPECT_EQ (p.rolls.history.size(), history);
    const auto varied = varyReferencePattern (p.copyGeneratorParams(), p.reference, 0.0f);
    EXPECT_EQ (p.copyPattern().notes, varied.notes);

    // A roll recalled while the reference is loaded feeds the variation generator.
    auto roll = p.getCurrentRoll();
    roll.seed = 99;
    p.applyRoll (roll);
    EXPECT_TRUE (p.reference.isPresent());
    EXPECT_EQ (p.copyPattern().notes, varyReferencePattern (p.copyGeneratorParams(), p.reference, 0.0f).notes);

    const auto withReference = saveState (p);
    p.clearReference();
    EXPECT_FALSE (p.reference.isPresent());
    EXPECT_EQ (p.copyPattern().notes, generateBassline (p.copyGeneratorParams()).notes);

    // Load the state with the reference, forget it, save: neither reference property remains.
    loadState (p, withReference);
    ASSERT_TRUE (p.reference.isPresent());
    p.clearReference();
    const auto block = saveState (p);
    const auto xml = parseBinaryXml (block.getData(), block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("grolSource"));
    EXPECT_FALSE (xml->hasAttribute ("grolSourceName"));
    runPendingMessages();
}

TEST (ReferenceMode, AFileWithoutNotesChangesNothing)
{
    TempFolder temp;
    GrolAudioProcessor p;
    runPendingMessages();
    const auto before = saveState (p);
    const int regenerations = p.regenerationCount;

    auto empty = temp.folder.getChildFile ("empty.mid");
    juce::MidiFile midi;
    midi.addTrack (juce::MidiMessageSequence());
    {
        juce::FileOutputStream out (empty);
        midi.writeTo (out);
    }
    auto notMidi = temp.folder.getChildFile ("text.mid");
    notMidi.replaceWithText ("hello");
    for (const auto& file : { empty, notMidi, temp.folder.getChildFile ("missing.mid") })
    {
        EXPECT_FALSE (p.loadReference (file)) << file.getFileName();
        EXPECT_EQ (p.regenerationCount, regenerations);
        EXPECT_EQ (saveState (p), before);
    }

    // Forgetting when there is nothing to forget sends nothing.
    p.clearReference();
    EXPECT_EQ (p.regenerationCount, regenerations);
}

TEST (ReferenceMode, ALoadedReferenceWithoutNotesCountsAsAbsent)
{
    GrolAudioProcessor p;
    p.reference.loaded = true;
    p.reference.notes.clear();
    p.regenerate();
    EXPECT_EQ (p.copyPattern().notes, generateBassline (p.copyGeneratorParams()).notes);
    runPendingMessages();
}
