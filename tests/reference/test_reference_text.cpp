#include "ReferenceFile.h"
#include "ReferenceText.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace grol;

TEST (ReferenceText, FormatWritesBarsKeyScaleAndOneFieldPerNote)
{
    ReferencePattern r;
    r.loaded = true;
    r.bars = 1;
    r.key = 9;
    r.notes = { { 0, 2, 45, 100 }, { 4, 1, 45, 90 }, { 8, 2, 52, 110 } };
    EXPECT_EQ (formatReferenceText (r), "1|9|0|0,2,45,100|4,1,45,90|8,2,52,110");

    auto notLoaded = r;
    notLoaded.loaded = false;
    EXPECT_EQ (formatReferenceText (notLoaded), "");

    auto noNotes = r;
    noNotes.notes.clear();
    EXPECT_EQ (formatReferenceText (noNotes), "");
}

TEST (ReferenceText, ParseLimitsEveryValueAndSkipsShortNoteFields)
{
    struct Case
    {
        const char* text;
        bool loaded;
        int bars, key, scale;
        std::vector<ReferenceNote> notes;
    };
    const Case cases[] = {
        { "", false, 2, 0, 0, {} },
        { "2|0|0", false, 2, 0, 0, {} },
        { "2|0|0|", false, 2, 0, 0, {} },
        { "1|5|3|", false, 1, 5, 3, {} },
        { "1|5|3|1,2,3", false, 1, 5, 3, {} },
        { "3|14|-2|0,4,40,100", true, 2, 11, 0, { { 0, 4, 40, 100 } } },
        { "1|0|0|20,40,200,0", true, 1, 0, 0, { { 15, 16, 127, 1 } } },
        { "4|0|0|1,2,3|5,1,40,90,7", true, 4, 0, 0, { { 5, 1, 40, 90 } } },
        { "9|0|0|60,2,40,90", true, 4, 0, 0, { { 60, 2, 40, 90 } } },
        { "x|0|0|1,1,40,90", true, 1, 0, 0, { { 1, 1, 40, 90 } } },
        { "-5|0|0|1,1,40,90", true, 1, 0, 0, { { 1, 1, 40, 90 } } },
        { "2|0|0|8,1,40,90|0,1,38,90", true, 2, 0, 0, { { 8, 1, 40, 90 }, { 0, 1, 38, 90 } } },
        // Blanks before a number, a plus sign and trailing characters.
        { " 2|\t5|+1| 3,2x,40 ,90", true, 2, 5, 1, { { 3, 2, 40, 90 } } },
        // Four empty parts are a note of zeros, limited.
        { "2|0|0|,,,|1,1,40,90", true, 2, 0, 0, { { 0, 1, 0, 1 }, { 1, 1, 40, 90 } } },
        // Numbers beyond the 32-bit range are limited like any other.
        { "4|99999999999|-99999999999|99999999999,-99999999999,4294967336,4294967297",
          true,
          4,
          11,
          0,
          { { 63, 1, 127, 127 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto r = parseReferenceText (c.text, "bassline");
        EXPECT_EQ (r.loaded, c.loaded);
        EXPECT_EQ (r.bars, c.bars);
        EXPECT_EQ (r.key, c.key);
        EXPECT_EQ (r.scale, c.scale);
        EXPECT_EQ (r.notes, c.notes);
        EXPECT_EQ (r.name, "bassline");
    }
}

TEST (ReferenceText, ParsedNotesKeepTheirOrderAndGetStatistics)
{
    // Step 8 before step 0: kept in that order, and the negative step difference is no gap.
    const auto r = parseReferenceText ("2|0|0|8,1,40,90|0,1,38,90", "MIDI");
    ASSERT_TRUE (r.loaded);
    EXPECT_EQ (r.lowestPitch, 38);
    for (float g : r.stats.gapWeights)
        EXPECT_EQ (g, 0.125f);
    EXPECT_EQ (r.stats.stepWeights[0], 0.5f);
    EXPECT_EQ (r.stats.stepWeights[8], 0.5f);
    EXPECT_EQ (r.stats.smallIntervalShare, 1.0f);

    const auto empty = parseReferenceText ("", "MIDI");
    EXPECT_EQ (empty.lowestPitch, 48);
    EXPECT_TRUE (empty.stats == ReferenceStats());
}

TEST (ReferenceText, AHugeTextIsReadInLinearTime)
{
    // 100000 note fields, about 1.5 MB, all but every thousandth malformed: every field is looked at.
    std::string text = "4|3|2";
    for (int i = 0; i < 100000; ++i)
        text += (i % 1000 == 999) ? "|" + std::to_string (i / 1000) + ",1," + std::to_string (30 + i / 1000) + ",100"
                                  : "|1,2";
    const juce::String juceText (text);

    const auto start = std::chrono::steady_clock::now();
    const auto r = parseReferenceText (juceText, "big");
    const auto formatted = formatReferenceText (r);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    ASSERT_TRUE (r.loaded);
    EXPECT_EQ (r.notes.size(), 100u);
    EXPECT_EQ (r.notes.back(), (ReferenceNote { 63, 1, 127, 100 })); // step 99 and pitch 129, limited
    EXPECT_EQ (r.lowestPitch, 30);
    EXPECT_EQ (parseReferenceText (formatted, "big").notes, r.notes);
    EXPECT_LT (seconds, 10.0); // quadratic work would take minutes
}

namespace
{
// A JUCE string holding these bytes as they are, valid UTF-8 or not, as a dropped file's path does.
juce::String bytes (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + std::strlen (text)));
}

std::string repeated (const std::string& piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

// The bytes of a JUCE string as it holds them, so a malformed input can be compared exactly.
std::string rawBytes (const juce::String& s)
{
    return s.toRawUTF8();
}
} // namespace

TEST (ReferenceName, IsCleanedTheWayTheCardShowsIt)
{
    const std::string fffd = "\xef\xbf\xbd";
    const std::pair<std::string, std::string> cases[] = {
        // Clean names, in any script, are kept as they are.
        { "groove 01 (final)", "groove 01 (final)" },
        { "Gr\xc3\xbc\xc3\x9f \xe2\x99\xab \xf0\x9f\x8e\xb8", "Gr\xc3\xbc\xc3\x9f \xe2\x99\xab \xf0\x9f\x8e\xb8" },
        { "", "" },
        // Control characters are dropped; tabs and line breaks become spaces.
        { "ctrl\x01"
          "char",
          "ctrlchar" },
        { "esc\x1b[1mbold", "esc[1mbold" },
        { "bass\tline\r\nfinal", "bass line  final" },
        { "del\x7f", "del" },
        { "c1\xc2\x85\xc2\x9b.", "c1." },
        { "\x01\x02\x03", "" },
        // Non-characters and encoded surrogates become U+FFFD.
        { "x\xef\xbf\xbey", "x" + fffd + "y" },
        { "\xef\xbf\xbf", fffd },
        { "\xef\xb7\x90", fffd },
        { "\xf0\x9f\xbf\xbe", fffd },
        { "a\xed\xa0\x80"
          "b",
          "a" + fffd + "b" },
        // Bytes that are not UTF-8: one U+FFFD for each broken sequence.
        { "caf\xe9", "caf" + fffd },
        { "caf\xe9s", "caf" + fffd + "s" },
        { "\xff\xfe", fffd + fffd },
        { "euro\xe2\x82", "euro" + fffd },
        { "\xe2\x82x", fffd + "x" },
        { "\xc0\xaf", fffd + fffd },
        { "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd },
        { "\x80\xbf", fffd + fffd },
    };
    for (const auto& [input, want] : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (input.data(), (int) input.size()));
        const auto cleaned = cleanReferenceName (input.data(), input.size());
        EXPECT_EQ (rawBytes (cleaned), want);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (cleaned.toRawUTF8(), (int) want.size() + 1));
        EXPECT_EQ (rawBytes (cleanReferenceName (cleaned)), want) << "cleaning twice changes nothing";
        EXPECT_EQ (rawBytes (cleanReferenceName (bytes (input.c_str()))), want) << "the same from a JUCE string";
    }
}

TEST (ReferenceName, KeepsAtMost255CharactersCutBetweenCharacters)
{
    const struct
    {
        std::string input, want;
    } cases[] = {
        { repeated ("a", 300), repeated ("a", 255) },
        { repeated ("\xe2\x82\xac", 5000), repeated ("\xe2\x82\xac", 255) },
        { repeated ("a", 254) + "\xf0\x9f\x8e\xb8\xf0\x9f\x8e\xb8", repeated ("a", 254) + "\xf0\x9f\x8e\xb8" },
        { repeated ("a\x01", 300), repeated ("a", 255) }, // dropped characters do not count
        { repeated ("\xff", 300), repeated ("\xef\xbf\xbd", 255) },
    };
    for (const auto& c : cases)
    {
        const auto cleaned = cleanReferenceName (c.input.data(), c.input.size());
        EXPECT_LE (cleaned.length(), maxReferenceNameLength);
        EXPECT_EQ (rawBytes (cleaned), c.want) << c.input.substr (0, 20);
    }
}

TEST (ReferenceName, OfAFileIsItsNameWithoutFolderOrExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/music/groove.mid", "groove" },
        { "/music/a.b.midi", "a.b" },
        { "/music.d/plain", "plain" },
        { "/music/.mid", ".mid" },
        { "/music/ctrl\x01"
          "char.mid",
          "ctrlchar" },
        { "/caf\xe9/ok.mid", "ok" },
        { "/music/\xe9.mid", "\xef\xbf\xbd" },
    };
    for (const auto& [path, want] : cases)
    {
        const juce::File file (bytes (path));
        EXPECT_EQ (rawBytes (referenceNameOfFile (file)), want) << path;
        if (juce::CharPointer_UTF8::isValidString (path, (int) std::strlen (path))
            && std::strchr (path, '\x01') == nullptr)
        {
            EXPECT_EQ (referenceNameOfFile (file), file.getFileNameWithoutExtension()) << path;
        }
    }
}

// Linux file names are bytes: a dropped file's name may hold control characters, U+FFFE or bytes
// that are not UTF-8. The loaded reference's name is clean whatever the file is called.
TEST (ReferenceName, OfARealFileWithAStrangeNameIsClean)
{
    const auto folder = grol::testing::makeUniqueTempFolder ("grol-reference-name");
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 45), 240.0);
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    juce::MemoryOutputStream midiBytes;
    midi.writeTo (midiBytes);

    const std::pair<const char*, std::string> cases[] = {
        { "ctrl\x01"
          "char.mid",
          "ctrlchar" },
        { "\x1b[31mred.mid", "[31mred" },
        { "caf\xe9.mid", "caf\xef\xbf\xbd" },
        { "\xef\xbf\xbe.mid", "\xef\xbf\xbd" },
        { "\xff\xfe"
          "x.mid",
          "\xef\xbf\xbd\xef\xbf\xbdx" },
    };
    for (const auto& [name, want] : cases)
    {
        // Made with the bytes as given, as a drop names it (JUCE keeps the path's bytes).
        const auto path = folder.getFullPathName().toStdString() + "/" + name;
        {
            std::FILE* f = std::fopen (path.c_str(), "wb");
            ASSERT_NE (f, nullptr) << name;
            std::fwrite (midiBytes.getData(), 1, midiBytes.getDataSize(), f);
            std::fclose (f);
        }
        const juce::File file (bytes (path.c_str()));
        ASSERT_TRUE (file.existsAsFile()) << name;

        const auto r = loadReferenceFromMidiFile (file);
        ASSERT_TRUE (r.loaded) << name;
        EXPECT_EQ (rawBytes (r.name), want) << name;
    }
    folder.deleteRecursively();
}

// Every text this program writes holds at most one note per step, 64 for four bars. A text made by
// hand may hold any number, in any order: the first of them in the text's order are kept, a few
// times what the program writes, and the rest are not read.
TEST (ReferenceText, OnlyTheFirstNotesOfTheTextAreKept)
{
    constexpr size_t mostWritten = 4 * stepsPerBar;
    const size_t noteCounts[] = { mostWritten, maxReferenceTextNotes, maxReferenceTextNotes + 1, 5000, 100000 };
    for (const size_t count : noteCounts)
    {
        // Steps run backwards and wrap, pitches and velocities change with every note, and an
        // empty field (three parts) and a short one every so often are skipped without counting.
        std::string text = "4|5|1";
        std::vector<ReferenceNote> written;
        for (size_t i = 0; i < count; ++i)
        {
            const ReferenceNote n { 63 - (int) (i % 64), 1 + (int) (i % 7), 20 + (int) (i % 97), 1 + (int) (i % 127) };
            written.push_back (n);
            text += "|" + std::to_string (n.step) + "," + std::to_string (n.length) + "," + std::to_string (n.pitch)
                + "," + std::to_string (n.velocity);
            if (i % 50 == 7)
                text += "||1,2,3";
        }
        const auto r = parseReferenceText (juce::String (text), "many");

        ASSERT_TRUE (r.loaded) << count;
        const size_t kept = std::min (count, maxReferenceTextNotes);
        EXPECT_EQ (r.notes, std::vector<ReferenceNote> (written.begin(), written.begin() + (std::ptrdiff_t) kept))
            << count;
        EXPECT_EQ (parseReferenceText (formatReferenceText (r), "many").notes, r.notes) << count;
    }
    // A text this program wrote is read whole; a made-up one is cut to a few times that.
    EXPECT_GE (maxReferenceTextNotes, mostWritten);
    EXPECT_LE (maxReferenceTextNotes, 4 * mostWritten);
}
