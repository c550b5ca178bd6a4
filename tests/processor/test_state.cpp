#include "ProcessorTestSupport.h"

#include "ReferenceText.h"
#include "Variation.h"
#include "XmlReader.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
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
juce::MemoryBlock parameterOnlyState (GrolAudioProcessor& source,
                                      std::initializer_list<std::pair<const char*, juce::var>> attributes = {})
{
    auto tree = source.parameters.copyState();
    for (auto& [name, value] : attributes)
        tree.setProperty (name, value, nullptr);
    return blobFromXml (*tree.createXml());
}

struct TempFolder : grol::testing::ScopedTempFolder
{
    TempFolder() : ScopedTempFolder ("grol-state") {}
};

// A state block around any text, as JUCE's copyXmlToBinary frames it: "VC2!", the text's length,
// the text and a NUL.
juce::MemoryBlock wrapText (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// A JUCE string holding these bytes as they are, valid UTF-8 or not, as a dropped file's path does.
juce::String rawString (const std::string& bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}

// Everything a state carries, to compare two processors.
struct Restored
{
    int seed;
    std::vector<float> values;
    bool dark, drums, sync;
    float scale;
    bool hasReference;
    juce::String referenceText, referenceName;
    std::vector<PatternNote> pattern;

    static Restored of (GrolAudioProcessor& p)
    {
        Restored r { p.currentSeed.load(),
                     {},
                     p.darkTheme,
                     p.drumsEnabled.load(),
                     p.syncToHost.load(),
                     p.uiScale,
                     p.reference.isPresent(),
                     formatReferenceText (p.reference),
                     p.reference.name,
                     p.copyPattern().notes };
        for (auto* param : p.getParameters())
            r.values.push_back (param->getValue());
        return r;
    }

    bool operator== (const Restored& o) const
    {
        return seed == o.seed && values == o.values && dark == o.dark && drums == o.drums && sync == o.sync
            && scale == o.scale && hasReference == o.hasReference && referenceText == o.referenceText
            && referenceName == o.referenceName && pattern == o.pattern;
    }
};

// The round trip a reopened project makes: what `a` saves is loaded by a new instance, which
// must come back to the same state and save the same block.
void expectAFreshInstanceRestores (GrolAudioProcessor& a, const char* what)
{
    SCOPED_TRACE (what);
    const auto saved = saveState (a);
    EXPECT_NE (parseBinaryXml (saved.getData(), saved.getSize()), nullptr) << "GROL refuses what it saved";
    GrolAudioProcessor b;
    loadState (b, saved);
    EXPECT_TRUE (Restored::of (b) == Restored::of (a));
    EXPECT_EQ (b.currentSeed.load(), a.currentSeed.load());
    EXPECT_EQ (b.reference.name, a.reference.name);
    EXPECT_EQ (saveState (b), saved);
    runPendingMessages();
}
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
    const auto wrapped = [] (const juce::String& text, juce::int64 declaredLength = -1) {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (
            (int) (juce::uint32) (declaredLength >= 0 ? declaredLength : (juce::int64) text.getNumBytesAsUTF8()));
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return out.getMemoryBlock();
    };
    const unsigned char badUtf8[] = { 0x56, 0x43, 0x32, 0x21, 0x94, 0x02, 0x00, 0x00, 0x3C, 0x69, 0x3E, 0xFF };
    juce::String deep ("<GROL grolSeed=\"5\">");
    for (int i = 0; i < 20000; ++i)
        deep << "<a>";

    const std::vector<juce::MemoryBlock> blobs = {
        {},
        eightBytes,
        randomBytes,
        truncated,
        blobFromXml (juce::XmlElement ("OTHER")),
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
    // Seeds are 1..999999 wherever they come from.
    const auto digits400 = juce::String::repeatedString ("9", 400);
    const Case cases[] = {
        { "grolSeed", 0, 1, 1.0f },
        { "grolSeed", -7, 1, 1.0f },
        { "grolSeed", 5000000, 999999, 1.0f },
        { "grolSeed", "junk", 1, 1.0f },
        { "grolSeed", 2147483647, 999999, 1.0f },
        { "grolSeed", digits400, 999999, 1.0f },
        { "grolSeed", "-" + digits400, 1, 1.0f },
        { "grolSeed", "-2147483648", 1, 1.0f },
        { "grolSeed", 999999, 999999, 1.0f },
        { "grolSeed", 1000000, 999999, 1.0f },
        { "grolSeed", 1, 1, 1.0f },
        { "grolSeed", " 77x", 77, 1.0f },
        { "grolScale", 2.0, 1, 1.25f },
        { "grolScale", 0.5, 1, 0.75f },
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

// A roll starred after loading a state with a seed beyond the range is written with the seed the
// rolls file can hold, so the saved rolls still list it as starred.
TEST (State, ARollStarredAfterLoadingALargeSeedIsFoundAgain)
{
    GrolAudioProcessor source;
    for (const auto& seed : { juce::var (2147483647), juce::var (juce::String::repeatedString ("7", 400)) })
    {
        GrolAudioProcessor p;
        loadState (p, parameterOnlyState (source, { { "grolSeed", seed } }));
        const auto roll = p.getCurrentRoll();
        p.rolls.add (roll);
        EXPECT_TRUE (p.rolls.contains (p.getCurrentRoll())) << seed.toString().substring (0, 20);
        EXPECT_TRUE (RollStore (p.rolls.getFile()).contains (p.getCurrentRoll())) << seed.toString().substring (0, 20);
        p.rolls.remove (roll);
        runPendingMessages();
    }
}

// Numbers in a state are text; long digit runs and exponents overflowed JUCE's number readers
// (a host would get a wrapped or garbage value). Ours read them and the processor limits them.
TEST (State, NumbersAreReadWithoutOverflowAndLimited)
{
    GrolAudioProcessor source;
    auto xml = source.parameters.copyState().createXml();
    const auto setValue = [&xml] (const char* id, const juce::String& text) {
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
    EXPECT_EQ (p.currentSeed.load(), 999999);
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
    const std::pair<juce::var, float> octaves[] = { { 60, 2.0f }, { 30, 1.0f }, { 12, 0.0f },
                                                    { 0, 0.0f },  { 36, 1.0f }, { "-99999999999999999999", 0.0f } };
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

// A project made by hand may hold a reference of thousands of notes, which every change of a knob
// would vary again: only the first few times what the program writes are read, in the text's
// order, and saved again.
TEST (State, AReferenceOfManyNotesKeepsTheFirstOnes)
{
    std::string text = "2|7|3";
    std::vector<std::string> fields;
    for (int i = 0; i < 5000; ++i)
    {
        fields.push_back (std::to_string (31 - i % 32) + "," + std::to_string (1 + i % 3) + ","
                          + std::to_string (30 + i % 41) + "," + std::to_string (1 + i % 120));
        text += "|" + fields.back();
    }
    GrolAudioProcessor source;
    GrolAudioProcessor p;
    loadState (p, parameterOnlyState (source, { { "grolSource", juce::String (text) }, { "grolSourceName", "long" } }));

    ASSERT_TRUE (p.reference.isPresent());
    ASSERT_LE (p.reference.notes.size(), (size_t) 4 * 4 * stepsPerBar); // four a step of the longest pattern
    EXPECT_EQ (p.reference.notes.size(), maxReferenceTextNotes);
    std::string kept = "2|7|3";
    for (size_t i = 0; i < p.reference.notes.size(); ++i)
        kept += "|" + fields[i];
    EXPECT_EQ (p.reference.notes, parseReferenceText (juce::String (kept), "long").notes);
    EXPECT_EQ (p.copyPattern().notes,
               varyReferencePattern (p.copyGeneratorParams(), p.reference, raw (p, ParamIDs::vary)).notes);

    const auto saved = saveState (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("grolSource").toStdString(), kept);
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
        { "a roll, then back to the first",
          [] (GrolAudioProcessor& p) {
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

// Linux file names are bytes. A reference dropped from a file whose name holds a control character,
// U+FFFE or a byte that is not UTF-8 used to be saved as "&#1;" and the like, which the reader
// refused: the reopened project lost its seed, every parameter and the reference.
TEST (State, AReferenceFromAFileWithAStrangeNameSurvivesReopening)
{
    TempFolder temp;
    juce::MemoryBlock midi;
    writeReferenceFile (temp.folder, "source.mid").loadFileAsData (midi);

    const std::pair<std::string, std::string> cases[] = {
        { "ctrl\x01"
          "char",
          "ctrlchar" },
        { "\x1b[31mred", "[31mred" },
        { "caf\xe9", "caf\xef\xbf\xbd" },
        { "x\xef\xbf\xbey", "x\xef\xbf\xbdy" },
        { "tab\tname", "tab name" },
    };
    for (const auto& [name, want] : cases)
    {
        const auto path = temp.folder.getFullPathName().toStdString() + "/" + name + ".mid";
        {
            std::FILE* f = std::fopen (path.c_str(), "wb");
            ASSERT_NE (f, nullptr);
            std::fwrite (midi.getData(), 1, midi.getSize(), f);
            std::fclose (f);
        }
        GrolAudioProcessor a;
        ASSERT_TRUE (a.loadReference (juce::File (rawString (path))));
        EXPECT_EQ (std::string (a.reference.name.toRawUTF8()), want);
        a.setSeed (4242);
        a.setFloatParameter (ParamIDs::density, 0.7f);
        grol::testing::runUntilParametersHandled (a);
        expectAFreshInstanceRestores (a, want.c_str());
    }
}

// The property behind the cases above: whatever GROL saves, a new instance restores exactly. Random
// settings and references from files named by random bytes, with a fixed seed.
TEST (State, AnyStateGrolSavesIsRestoredByAFreshInstance)
{
    TempFolder temp;
    juce::MemoryBlock midi;
    writeReferenceFile (temp.folder, "source.mid").loadFileAsData (midi);
    juce::Random random (2024);
    GrolAudioProcessor keeper; // keeps the decoded samples between the instances below
    for (int round = 0; round < 16; ++round)
    {
        GrolAudioProcessor a;
        for (auto* param : a.getParameters())
            param->setValueNotifyingHost (random.nextFloat());
        a.setSeed (random.nextInt ({ 1, 1000000 }));
        a.darkTheme = random.nextBool();
        a.uiScale = 0.75f + 0.5f * random.nextFloat();
        a.setDrumsEnabled (random.nextBool());
        a.setSyncToHost (random.nextBool());
        if (round % 4 != 0)
        {
            std::string name;
            for (int i = 0, length = random.nextInt ({ 1, 60 }); i < length; ++i)
            {
                const auto c = (char) random.nextInt ({ 1, 256 });
                name += c == '/' ? '_' : c;
            }
            const auto path = temp.folder.getFullPathName().toStdString() + "/" + name + ".mid";
            std::FILE* f = std::fopen (path.c_str(), "wb");
            ASSERT_NE (f, nullptr);
            std::fwrite (midi.getData(), 1, midi.getSize(), f);
            std::fclose (f);
            ASSERT_TRUE (a.loadReference (juce::File (rawString (path))));
            std::remove (path.c_str());
        }
        grol::testing::runUntilParametersHandled (a);
        expectAFreshInstanceRestores (a, ("round " + std::to_string (round)).c_str());
    }
}

// A state that this program's previous version saved with such a name (JUCE wrote the forbidden
// characters as references) loads, the characters dropped or replaced.
TEST (State, AStateSavedWithForbiddenCharactersInTheNameLoads)
{
    GrolAudioProcessor source;
    auto tree = source.parameters.copyState();
    tree.setProperty ("grolSeed", 4242, nullptr);
    tree.setProperty ("grolSource", "1|9|0|0,4,45,100|4,4,48,100", nullptr);
    const auto name = "ctrl" + juce::String::charToString (1) + "char" + juce::String::charToString (27) + "[1m"
        + juce::String::charToString (0xfffe) + juce::String::charToString (0xd800)
        + juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac"));
    tree.setProperty ("grolSourceName", name, nullptr);
    const auto xml = tree.createXml();
    const auto text = xml->toString();
    ASSERT_TRUE (text.contains ("&#1;") && text.contains ("&#27;") && text.contains ("&#65534;"));
    const auto block = blobFromXml (*xml);

    GrolAudioProcessor p;
    loadState (p, block);
    EXPECT_EQ (p.currentSeed.load(), 4242);
    ASSERT_TRUE (p.reference.isPresent());
    EXPECT_EQ (p.reference.name,
               juce::String (juce::CharPointer_UTF8 ("ctrlchar[1m\xef\xbf\xbd\xef\xbf\xbd\xe2\x82\xac")));
    expectAFreshInstanceRestores (p, "loaded");
}

// Blocks within what the reader takes that the previous version saved larger than that (JUCE
// writes "€" as "&#8364;", "<" as "&lt;", a note of empty fields as "0,1,0,1"), so the project could
// not be reopened. Each is read at once and saved well within the reader's limit.
TEST (State, WhatGrolSavesIsNeverTooLargeToReadBack)
{
    constexpr size_t limit = maxStateTextBytes;
    const auto repeated = [] (const std::string& piece, size_t bytes) {
        std::string s;
        s.reserve (bytes);
        while (s.size() + piece.size() <= bytes)
            s += piece;
        return s;
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GROL grolSeed=\"4242\" grolDark=\"1\" ";
    const std::string note = "grolSource=\"1|9|0|0,4,45,100\"";
    const std::pair<const char*, std::string> cases[] = {
        { "a name of 20,000 euro signs",
          head + note + " grolSourceName=\"" + repeated ("\xe2\x82\xac", limit - 200) + "\"/>" },
        { "16,000 notes of empty fields", head + "grolSource=\"1|9|0" + repeated ("|,,,", limit - 200) + "\"/>" },
        { "a property of no meaning here", head + note + " other=\"" + repeated ("&lt;", limit - 200) + "\"/>" },
        { "elements of no meaning here",
          head + note + ">" + repeated ("<x a=\"" + repeated ("&lt;", 160) + "\"/>", limit - 200) + "</GROL>" },
    };
    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        const auto block = wrapText (text);
        ASSERT_LT (block.getSize(), limit + 9);
        GrolAudioProcessor a;
        const auto start = std::chrono::steady_clock::now();
        loadState (a, block);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        EXPECT_LT (seconds, 10.0);
        EXPECT_EQ (a.currentSeed.load(), 4242);
        EXPECT_TRUE (a.darkTheme);
        EXPECT_TRUE (a.reference.isPresent());
        EXPECT_LE (a.reference.name.length(), maxReferenceNameLength);
        EXPECT_LT (saveState (a).getSize(), limit / 4);
        expectAFreshInstanceRestores (a, what);
    }
}

// GROL saves a few KB (at most 256 reference notes and a name of 255 characters). A state whose
// text holds up to 64 KB, a reference made by hand of a few thousand notes say, is read; a longer
// one is refused before it is parsed, and the instance keeps what it holds. (Up to 16 MB were read,
// holding the host's message thread for a tenth of a second and more in every project that held one.)
TEST (State, AStateOfUpTo64KBLoadsAndALongerOneIsRefusedUnread)
{
    constexpr size_t mostBytes = 64 * 1024;
    const auto ofSize = [] (size_t bytes) {
        const std::string head = "<GROL grolSeed=\"4242\" grolSource=\"1|9|0|0,4,45,100\" padding=\"", tail = "\"/>";
        return wrapText (head + std::string (bytes - head.size() - tail.size(), 'a') + tail);
    };
    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        bool loads;
    };
    const Case cases[] = {
        { "the longest text read", ofSize (mostBytes), true },
        { "one byte more", ofSize (mostBytes + 1), false },
        { "the longest text read before", ofSize (16 * 1024 * 1024 - 1024), false },
    };
    GrolAudioProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.setSeed (5);
        runPendingMessages();
        const auto before = saveState (p);
        const auto start = std::chrono::steady_clock::now();
        loadState (p, c.block);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ (p.currentSeed.load(), c.loads ? 4242 : 5);
        EXPECT_EQ (p.reference.isPresent(), c.loads);
        if (! c.loads)
        {
            EXPECT_EQ (saveState (p), before);
            // Not a byte of it parsed: generous for loaded and instrumented builds.
            EXPECT_LT (seconds, 1.0);
        }
        p.clearReference();
    }
}

// A state holds one element per parameter. Whatever else a block holds is not kept, so it is never
// saved back (a state of 99,000 elements took 16 s to load, was saved back whole and took minutes
// the next time; such a state is now refused by its size, and this one holds as many as fit); for a
// parameter named twice the last one counts, as in JUCE.
TEST (State, OnlyWhatGrolKnowsIsSavedAgain)
{
    GrolAudioProcessor source;
    auto xml = source.parameters.copyState().createXml();
    xml->setAttribute ("grolSeed", 777);
    xml->setAttribute ("unknown", "kept nowhere");
    for (auto* child : xml->getChildIterator())
        child->setAttribute ("extra", "x");
    auto* duplicate = xml->createNewChildElement ("OTHER");
    duplicate->setAttribute ("id", ParamIDs::density);
    duplicate->setAttribute ("value", 0.8);
    auto* nested = xml->createNewChildElement ("PARAM");
    nested->setAttribute ("id", "noSuchParameter");
    nested->createNewChildElement ("deeper")->setAttribute ("id", ParamIDs::swing);
    std::string text = xml->toString().toStdString();
    std::string unknown;
    for (int i = 0; text.size() + unknown.size() + 20 < maxStateTextBytes; ++i)
        unknown += "<u" + std::to_string (i % 100) + " id=\"" + std::to_string (i) + "\"/>";
    text.insert (text.rfind ("</GROL>"), unknown);

    GrolAudioProcessor p;
    const auto start = std::chrono::steady_clock::now();
    loadState (p, wrapText (text));
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    EXPECT_LT (seconds, 10.0);
    EXPECT_EQ (p.currentSeed.load(), 777);
    EXPECT_FLOAT_EQ (raw (p, ParamIDs::density), 0.8f);

    const auto saved = saveState (p);
    const auto back = parseBinaryXml (saved.getData(), saved.getSize());
    ASSERT_NE (back, nullptr);
    for (int i = 0; i < back->getNumAttributes(); ++i)
        EXPECT_TRUE (back->getAttributeName (i).startsWith ("grol")) << back->getAttributeName (i);
    juce::StringArray ids;
    for (auto* child : back->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getNumChildElements(), 0);
        EXPECT_FALSE (ids.contains (child->getStringAttribute ("id")));
        ids.add (child->getStringAttribute ("id"));
    }
    EXPECT_EQ (ids.size(), p.getParameters().size());
    expectAFreshInstanceRestores (p, "loaded");
}

// Large blocks of every shape the reader takes or refuses are handled quickly. Goal: under a
// second each; the bound is generous for loaded and instrumented builds.
TEST (State, ALargeBlockOfAnyShapeIsHandledQuickly)
{
    constexpr size_t size = maxStateTextBytes - 100;
    // The head, then pieces while they fit (or until one is empty), then the tail.
    const auto fill = [] (const std::string& head, const std::function<std::string (int)>& piece,
                          const std::string& tail) {
        std::string s = head;
        s.reserve (size);
        for (int i = 0;; ++i)
        {
            const auto next = piece (i);
            if (next.empty() || s.size() + next.size() + tail.size() > size)
                break;
            s += next;
        }
        return s + tail;
    };
    const auto attributes = [] (int count, int first) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += " n" + std::to_string (first + i) + "=\"" + std::to_string (i) + "\"";
        return s;
    };
    const std::string head = "<GROL grolSeed=\"4242\">";
    const std::string large (150, 'a');
    const int mostElements = XmlReadLimits().maxElements - 1; // and the root
    struct Case
    {
        const char* what;
        std::string text;
        bool loads;
    };
    const Case cases[] = {
        { "the most elements",
          fill (
              head, [&] (int i) { return i < mostElements ? std::string ("<x/>") : std::string(); }, "</GROL>"),
          true },
        { "too many elements",
          fill (
              head, [] (int) { return std::string ("<x/>"); }, "</GROL>"),
          false },
        { "elements of long values",
          fill (
              head, [&] (int) { return "<x a=\"" + large + "\"/>"; }, "</GROL>"),
          true },
        // More attributes than the reader takes do not fit in the bound.
        { "attributes filling the bound",
          fill (
              head, [&] (int) { return "<x" + attributes (64, 0) + "/>"; }, "</GROL>"),
          true },
        { "too many names",
          fill (
              head, [&] (int i) { return "<x" + attributes (60, i * 60) + "/>"; }, "</GROL>"),
          false },
        { "forbidden references",
          fill (
              "<GROL grolSeed=\"4242\" a=\"", [] (int) { return std::string ("&#1;&#65534;"); }, "\"/>"),
          true },
        { "long values",
          fill (
              "<GROL grolSeed=\"4242\"><PARAM id=\"density\" value=\"0.",
              [] (int) { return std::string ("5555555555"); }, "\"/></GROL>"),
          true },
        { "a long note text",
          fill (
              "<GROL grolSeed=\"4242\" grolSource=\"4|0|0",
              [] (int i) { return "|" + std::to_string (i % 64) + ",1,40,100"; }, "\"/>"),
          true },
    };
    GrolAudioProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_LT (c.text.size(), maxStateTextBytes);
        p.setSeed (5);
        const auto block = wrapText (c.text);
        const auto start = std::chrono::steady_clock::now();
        loadState (p, block);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        EXPECT_LT (seconds, 10.0);
        EXPECT_EQ (p.currentSeed.load(), c.loads ? 4242 : 5);
        RecordProperty (std::string ("seconds ") + c.what, juce::String (seconds, 3).toStdString());
        runPendingMessages();
    }
}
