/*
 * Tests loading a MIDI file as a reference pattern. Notes are quantised to sixteenth steps counted
 * from the bar of the first note, the length is fitted to one, two or four bars, and chords keep
 * their lowest note. makeMidi and toBytes build files in memory, and the ReferenceFile fixture
 * writes them into a fresh temporary folder that is removed after each test. Further tests cover
 * files that must not load, paths that must not block a read and the text round trip. They also
 * run the key, scale, statistics and weight helpers on hand-made notes.
 */
#include "Reference.h"
#include "TempFolder.h"
#include "ReferenceText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace grol;

namespace
{

// One note to put in a test file, in ticks of the file's own time unit.
struct FileNote
{
    double tick;
    double length; // below 0: the note-on has no note-off
    int pitch;
    int velocity = 100;
};

// Builds a single-track file at 960 ticks per quarter, all on channel 1. Events are added note by
// note, so sort() puts them in time order before the track is stored.
juce::MidiFile makeMidi (const std::vector<FileNote>& notes)
{
    juce::MidiMessageSequence track;
    for (const auto& n : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, n.pitch, (juce::uint8) n.velocity).withTimeStamp (n.tick));
        if (n.length >= 0.0)
            track.addEvent (juce::MidiMessage::noteOff (1, n.pitch).withTimeStamp (n.tick + n.length));
    }
    track.sort();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    return midi;
}

// Serialises the file to a byte block, so tests can write it as is or cut it short.
juce::MemoryBlock toBytes (const juce::MidiFile& midi)
{
    juce::MemoryOutputStream out;
    midi.writeTo (out);
    return out.getMemoryBlock();
}


// MIDI files written into a folder of their own, removed after each test.
class ReferenceFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = grol::testing::makeUniqueTempFolder ("grol-reference-test");
    }
    void TearDown() override { dir.deleteRecursively(); }

    // Writes the bytes into the test folder, replacing any earlier file of that name; a failed
    // write records a test failure but the file is still returned.
    juce::File write (const juce::String& fileName, const juce::MemoryBlock& bytes)
    {
        auto f = dir.getChildFile (fileName);
        EXPECT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
        return f;
    }
    juce::File write (const juce::String& fileName, const juce::MidiFile& midi)
    {
        return write (fileName, toBytes (midi));
    }

    // Created fresh by SetUp for each test, so file names can repeat across tests.
    juce::File dir;
};

} // namespace

TEST_F (ReferenceFile, NotesAreQuantisedFromTheBarOfTheFirstNoteWithinOneTwoOrFourBars)
{
    struct Case
    {
        const char* what;
        int ticksPerQuarter; // 0: SMPTE 25 frames per second, 40 ticks per frame
        std::vector<FileNote> notes;
        int bars;
        std::vector<ReferenceNote> want;
    };
    // Steps are sixteenths, a quarter over four: 24 ticks at 96 per quarter, 240 at 960. A first
    // note at tick 7680 opens the third 3840-tick bar, so it becomes step 0 and tick 8640 becomes
    // step 4. At 8000 per quarter a bar is 32000 ticks, and a 32001-tick note still fits one bar
    // as 16 steps. Notes at steps 0, 40 and 70 need four bars, the most allowed, so step 70, past
    // step 63, is dropped.
    const Case cases[] = {
        { "96 ticks per quarter", 96, { { 0, 24, 40 }, { 24, 24, 41 }, { 48, 24, 42 } }, 1,
          { { 0, 1, 40, 100 }, { 1, 1, 41, 100 }, { 2, 1, 42, 100 } } },
        { "first note in the third bar", 960, { { 7680, 240, 40 }, { 7680 + 960, 480, 43 } }, 1,
          { { 0, 1, 40, 100 }, { 4, 2, 43, 100 } } },
        { "span 15", 960, { { 0, 15 * 240, 40 } }, 1, { { 0, 15, 40, 100 } } },
        { "span 16 thanks to the margin", 960, { { 0, 16 * 240, 40 } }, 1, { { 0, 16, 40, 100 } } },
        { "a tick past the bar at 8000 per quarter is within the margin", 8000, { { 0, 32001, 40 } }, 1,
          { { 0, 16, 40, 100 } } },
        { "span 17", 960, { { 0, 17 * 240, 40 } }, 2, { { 0, 17, 40, 100 } } },
        { "span 33", 960, { { 0, 33 * 240, 40 } }, 4, { { 0, 33, 40, 100 } } },
        { "step 70 of a four-bar file is dropped", 960,
          { { 0, 240, 40 }, { 40 * 240, 240, 45 }, { 70 * 240, 240, 47 } }, 4,
          { { 0, 1, 40, 100 }, { 40, 1, 45, 100 } } },
        { "note-on without note-off lasts half a quarter", 960, { { 0, -1, 40 }, { 960, 240, 43 } }, 1,
          { { 0, 2, 40, 100 }, { 4, 1, 43, 100 } } },
        { "chord keeps its lowest note", 960, { { 0, 480, 43 }, { 0, 480, 40 }, { 0, 480, 36 } }, 1,
          { { 0, 2, 36, 100 } } },
        { "velocities kept, length rounded to steps", 960, { { 250, 100, 40, 7 }, { 500, 3000, 41, 127 } }, 1,
          { { 1, 1, 40, 7 }, { 2, 13, 41, 127 } } },
        { "SMPTE 25 fps x 40 ticks is 500 per quarter", 0, { { 0, 125, 40 }, { 125, 125, 41 }, { 250, 250, 42 } }, 1,
          { { 0, 1, 40, 100 }, { 1, 1, 41, 100 }, { 2, 2, 42, 100 } } },
    };
    // More traced cases: a note-on with no note-off gets 480 ticks, two steps. Tick 250 gives step
    // 1, and a 100-tick length still gives one step, while tick 500 with 3000 ticks gives step 2
    // and 13 steps. SMPTE 25 frames of 40 ticks is 1000 ticks per second, read as 500 per quarter,
    // so a step is 125 ticks.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto midi = makeMidi (c.notes);
        // makeMidi set 960; each case replaces the time format, so its tick values are read in its
        // own unit.
        if (c.ticksPerQuarter > 0)
            midi.setTicksPerQuarterNote (c.ticksPerQuarter);
        else
            midi.setSmpteTimeFormat (25, 40);
        const auto r = loadReferenceFromMidiFile (write ("groove.mid", midi));
        EXPECT_TRUE (r.loaded);
        EXPECT_EQ (r.bars, c.bars);
        EXPECT_EQ (r.notes, c.want);
        // The name is the file name without its extension.
        EXPECT_EQ (r.name, "groove");
    }
}

TEST_F (ReferenceFile, SmpteTimingSetsTheTickUnit)
{
    auto midi = makeMidi ({});
    midi.setSmpteTimeFormat (25, 40);
    double ticksPerQuarter = 0.0;
    // A file without notes still reports its tick unit through the out parameter.
    EXPECT_TRUE (readMidiFileNotes (midi, ticksPerQuarter).empty());
    EXPECT_EQ (ticksPerQuarter, 500.0);
}

TEST_F (ReferenceFile, UnreadableOrNoteLessFilesGiveAReferenceThatIsNotLoaded)
{
    const auto valid = toBytes (makeMidi ({ { 0, 240, 40 }, { 480, 240, 43 } }));
    // Dropping the last six bytes cuts into the track data; 14 bytes leave only the MThd header
    // chunk.
    juce::MemoryBlock truncated (valid.getData(), valid.getSize() - 6);
    juce::MemoryBlock headerOnly (valid.getData(), 14);

    juce::MidiMessageSequence silentTrack;
    silentTrack.addEvent (juce::MidiMessage::tempoMetaEvent (500000));
    // In MIDI a note-on of velocity 0 acts as a note-off, so with only tempo and controller events
    // this file has no note to load.
    silentTrack.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 0).withTimeStamp (10));
    silentTrack.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100).withTimeStamp (20));
    juce::MidiFile silent;
    silent.setTicksPerQuarterNote (960);
    silent.addTrack (silentTrack);

    const std::pair<const char*, std::function<juce::File()>> cases[] = {
        { "missing", [&] { return dir.getChildFile ("missing.mid"); } },
        { "folder", [&] { return dir; } },
        { "empty", [&] { return write ("empty.mid", juce::MemoryBlock()); } },
        { "text", [&] { return write ("text.mid", juce::MemoryBlock ("not a midi file", 15)); } },
        { "truncated", [&] { return write ("cut.mid", truncated); } },
        { "header only", [&] { return write ("header.mid", headerOnly); } },
        { "no note-on above velocity 0", [&] { return write ("silent.mid", silent); } },
    };
    for (const auto& [what, file] : cases)
    {
        SCOPED_TRACE (what);
        const auto r = loadReferenceFromMidiFile (file());
        EXPECT_FALSE (r.loaded);
        EXPECT_TRUE (r.notes.empty());
        EXPECT_FALSE (r.isPresent());
    }
    // A failed load also leaves the name empty.
    EXPECT_EQ (loadReferenceFromMidiFile (dir.getChildFile ("missing.mid")).name, "");
}

TEST_F (ReferenceFile, OnlyRegularFilesAreReadAndNothingWaitsOnAFifo)
{
    // Opening a FIFO for reading blocks until a writer appears, so a loader that opened it would
    // hang; the links below reach the same kinds of target by another path.
    const auto fifo = dir.getChildFile ("pipe.mid");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto regular = write ("groove.mid", makeMidi ({ { 0, 240, 40 }, { 480, 240, 43 } }));
    auto link = [&] (const char* name, const juce::String& target) {
        const auto f = dir.getChildFile (name);
        EXPECT_EQ (::symlink (target.toRawUTF8(), f.getFullPathName().toRawUTF8()), 0);
        return f;
    };
    auto folder = dir.getChildFile ("folder.mid");
    ASSERT_TRUE (folder.createDirectory());

    // Only targets that resolve to regular files load, reached directly or through an absolute or
    // relative link; a relative link resolves against the folder that holds it.
    const std::pair<juce::File, bool> cases[] = {
        { fifo, false },
        { link ("to-pipe.mid", fifo.getFullPathName()), false },
        { link ("zero.mid", "/dev/zero"), false },
        { link ("null.mid", "/dev/null"), false },
        { folder, false },
        { link ("to-folder.mid", folder.getFullPathName()), false },
        { link ("to-groove.mid", regular.getFullPathName()), true },
        { link ("relative.mid", "groove.mid"), true },
    };
    for (const auto& [file, loads] : cases)
    {
        SCOPED_TRACE (file.getFileName());
        // Running the load on its own thread lets the test notice a read that never returns
        // instead of hanging the whole run.
        auto result = std::async (std::launch::async, [f = file] { return loadReferenceFromMidiFile (f); });
        if (result.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            ADD_FAILURE() << "still reading after 10 s";
            // Let a reader stuck on the FIFO go: a writer that opens and closes it ends its read.
            const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            // Opening a FIFO for writing without blocking fails when no reader has it open, so a
            // negative descriptor just means no reader was stuck.
            if (fd >= 0)
                ::close (fd);
        }
        // get() waits for the task; if it was stuck on the FIFO, the writer above has let it
        // finish.
        const auto r = result.get();
        EXPECT_EQ (r.isPresent(), loads);
        if (loads)
        {
            // For a link the name comes from the link's own file name, not its target's.
            EXPECT_EQ (r.name, file.getFileNameWithoutExtension());
        }
    }
}

TEST_F (ReferenceFile, ALongFileKeepsItsFirstFourBars)
{
    std::vector<FileNote> notes;
    // 5000 one-step notes on consecutive steps, far past four bars, with pitches cycling from 36
    // up to 59.
    for (int i = 0; i < 5000; ++i)
        notes.push_back ({ i * 240.0, 240, 36 + i % 24 });
    // Notes from several tracks count together.
    auto midi = makeMidi (notes);
    // The extra note at tick 1921 rounds to step 8, where it meets the first track's note; as a
    // chord only its lower pitch 30 stays.
    midi.addTrack (*makeMidi ({ { 8 * 240 + 1, 240, 30 } }).getTrack (0));

    const auto r = loadReferenceFromMidiFile (write ("long.mid", midi));
    ASSERT_TRUE (r.loaded);
    EXPECT_EQ (r.bars, 4);
    // Four bars hold 64 steps, so steps 0 to 63 remain, one note each.
    ASSERT_EQ (r.notes.size(), 64u);
    EXPECT_EQ (r.notes.back().step, 63);
    EXPECT_EQ (r.notes[8].pitch, 30); // the lower note of step 8, from the second track
    EXPECT_EQ (r.lowestPitch, 30);
}

TEST_F (ReferenceFile, TextOfALoadedReferenceReadsBackEqualButForTheName)
{
    const auto r = loadReferenceFromMidiFile (write (
        "loop.mid", makeMidi ({ { 0, 480, 45, 100 }, { 960, 240, 45, 90 }, { 1920, 480, 52, 110 },
                                { 4320, 720, 43, 100 }, { 5760, 240, 57, 90 } })));
    ASSERT_TRUE (r.loaded);
    // Steps 0, 4, 8, 18 and 24, the last ending at step 25, need more than one bar and fit in two.
    EXPECT_EQ (r.bars, 2);

    const auto text = formatReferenceText (r);
    // The second argument becomes the name in place of the file's.
    const auto back = parseReferenceText (text, "MIDI");
    EXPECT_EQ (back.loaded, r.loaded);
    EXPECT_EQ (back.bars, r.bars);
    EXPECT_EQ (back.key, r.key);
    EXPECT_EQ (back.scale, r.scale);
    EXPECT_EQ (back.lowestPitch, r.lowestPitch);
    EXPECT_EQ (back.notes, r.notes);
    EXPECT_TRUE (back.stats == r.stats);
    EXPECT_EQ (back.name, "MIDI");
    // Formatting the parsed pattern gives the same text again, so one round loses nothing.
    EXPECT_EQ (formatReferenceText (back), text);
}

TEST (ReferenceKeyAndScale, TiesGoToTheLowerPitchClassAndToTheSmallerScale)
{
    // A1 and E2 equally long: E (4) is the lower pitch class; A one step longer wins.
    EXPECT_EQ (detectReferenceKey ({ { 0, 2, 33, 100 }, { 4, 2, 40, 100 } }), 4);
    EXPECT_EQ (detectReferenceKey ({ { 0, 3, 33, 100 }, { 4, 2, 40, 100 } }), 9);
    EXPECT_EQ (detectReferenceKey ({ { 0, 1, 36, 100 }, { 4, 1, 43, 100 } }), 0);

    // Puts one one-step note on each consecutive step, so only the pitches matter to the scale.
    auto notesOfPitches = [] (std::initializer_list<int> pitches) {
        std::vector<ReferenceNote> notes;
        int step = 0;
        for (int p : pitches)
            notes.push_back ({ step++, 1, p, 100 });
        return notes;
    };
    struct Case
    {
        const char* what;
        std::vector<ReferenceNote> notes;
        int key, scale;
    };
    // Pitches count relative to the key. Among the scales holding every degree, the one with the
    // fewest degrees wins, then the lowest index: C D F G fits four scales of equal size, and
    // MINOR, index 0, is returned.
    const Case cases[] = {
        { "C D# F G A#: five degrees in four scales, PENTATONIC has five", notesOfPitches ({ 36, 39, 41, 43, 46 }), 0, 4 },
        { "C D F G: MINOR, DORIAN, HARM MINOR and MAJOR tie, the lowest index wins", notesOfPitches ({ 36, 38, 41, 43 }), 0, 0 },
        { "C E G: only MAJOR holds E", notesOfPitches ({ 36, 40, 43 }), 0, 5 },
        { "relative to the key: A C# E over A", notesOfPitches ({ 33, 37, 40 }), 9, 5 },
        { "C Db over C: PHRYGIAN", notesOfPitches ({ 36, 37, 43 }), 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (detectReferenceScale (c.notes, c.key), c.scale);
    }
}

TEST (ReferenceStatsTest, OneNoteGivesUniformGapsAndKeepsTheIntervalDefaults)
{
    ReferencePattern r;
    r.bars = 1;
    // One note at step 4, three steps long: step weight 1 at index 4, length weight at index 2
    // (length minus one), and no gap, so the gap weights are uniform.
    r.notes = { { 4, 3, 40, 77 } };
    computeReferenceStats (r);
    const auto& s = r.stats;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (s.stepWeights[(size_t) i], i == 4 ? 1.0f : 0.0f);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (s.gapWeights[(size_t) i], 0.125f);
        EXPECT_EQ (s.lengthWeights[(size_t) i], i == 2 ? 1.0f : 0.0f);
    }
    // With one velocity every top slot repeats it, but only the first carries weight.
    EXPECT_EQ (s.topVelocities, (std::array<int32_t, 4> { 77, 77, 77, 77 }));
    EXPECT_EQ (s.velocityWeights, (std::array<float, 4> { 1.0f, 0.0f, 0.0f, 0.0f }));
    // Without any interval the shares keep their defaults 0.4, 0.35, 0.1 and 0.15, which sum to 1.
    EXPECT_EQ (s.samePitchShare, 0.4f);
    EXPECT_EQ (s.smallIntervalShare, 0.35f);
    EXPECT_EQ (s.octaveShare, 0.1f);
    EXPECT_EQ (s.leapShare, 0.15f);
    // One bar has no bar two back to compare, so the 0.6 default stays.
    EXPECT_EQ (s.barTwoBackShare, 0.6f);
}

TEST (ReferenceStatsTest, HistogramsSharesAndVelocityRanking)
{
    ReferencePattern r;
    r.bars = 2;
    // Gaps 2 and 9 in bar 0 (9 is too far), none across the bar line, 4 and 10 in bar 1.
    r.notes = { { 0, 1, 36, 90 }, { 2, 12, 36, 100 }, { 11, 2, 38, 60 }, { 16, 1, 50, 100 }, { 20, 1, 57, 90 },
                { 30, 1, 57, 100 } };
    computeReferenceStats (r);
    const auto& s = r.stats;
    // Gap g counts at index g - 1, and only gaps of 1 to 8 steps within one bar count: 2 and 4
    // here, half each.
    EXPECT_EQ (s.gapWeights[1], 0.5f);
    EXPECT_EQ (s.gapWeights[3], 0.5f);
    // Length l counts at index l - 1 over six notes, four of them one step long.
    EXPECT_EQ (s.lengthWeights[0], 4.0f / 6.0f);
    EXPECT_EQ (s.lengthWeights[1], 1.0f / 6.0f);
    EXPECT_EQ (s.lengthWeights[7], 1.0f / 6.0f); // 12 steps count as 8
    EXPECT_EQ (s.stepWeights[0], 2.0f / 6.0f);   // steps 0 and 16
    EXPECT_EQ (s.stepWeights[14], 1.0f / 6.0f);  // step 30
    // Intervals 0, 2, 12, 7, 0.
    EXPECT_EQ (s.samePitchShare, 2.0f / 5.0f);
    // 2 counts as a small interval, 12 as an octave and 7 as a leap, each one of the five
    // intervals.
    EXPECT_EQ (s.smallIntervalShare, 1.0f / 5.0f);
    EXPECT_EQ (s.octaveShare, 1.0f / 5.0f);
    EXPECT_EQ (s.leapShare, 1.0f / 5.0f);
    // 100 three times, 90 twice, 60 once; the fourth slot repeats the first with weight 0.
    EXPECT_EQ (s.topVelocities, (std::array<int32_t, 4> { 100, 90, 60, 100 }));
    // Weights are counts over all six notes: 3/6, 2/6 and 1/6.
    EXPECT_FLOAT_EQ (s.velocityWeights[0], 0.5f);
    EXPECT_FLOAT_EQ (s.velocityWeights[1], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (s.velocityWeights[2], 1.0f / 6.0f);
    EXPECT_EQ (s.velocityWeights[3], 0.0f);
    EXPECT_EQ (s.barTwoBackShare, 0.6f); // measured for four bars only

    // Equal counts keep ascending velocity order.
    ReferencePattern tie;
    tie.notes = { { 0, 1, 36, 110 }, { 1, 1, 36, 20 }, { 2, 1, 36, 64 } };
    computeReferenceStats (tie);
    // Each velocity occurs once, so the order is ascending and the fourth slot repeats 20.
    EXPECT_EQ (tie.stats.topVelocities, (std::array<int32_t, 4> { 20, 64, 110, 20 }));
}

TEST (ReferenceStatsTest, BarTwoBackShareComparesRhythmsOnly)
{
    // Rhythms X, X, Y, X: bar 2 differs from bar 0, bar 3 equals bar 1 (its pitches differ).
    ReferencePattern r;
    r.bars = 4;
    // Onset steps per bar are {0, 6}, {0, 6}, {0, 8} and {0, 6}. Bar 3 also differs from bar 1 in
    // length and velocity at step 0 and still counts as equal. One of two comparisons matches,
    // giving 0.5.
    r.notes = { { 0, 1, 36, 100 }, { 6, 1, 36, 100 }, { 16, 1, 40, 100 }, { 22, 1, 40, 100 },
                { 32, 1, 36, 100 }, { 40, 1, 36, 100 }, { 48, 2, 45, 60 }, { 54, 1, 47, 90 } };
    computeReferenceStats (r);
    EXPECT_EQ (r.stats.barTwoBackShare, 0.5f);

    // Empty bars count as equal: notes only in bar 0 make bar 3 equal bar 1.
    ReferencePattern sparse;
    sparse.bars = 4;
    sparse.notes = { { 0, 1, 36, 100 } };
    computeReferenceStats (sparse);
    // Bar 2 differs from bar 0, while bar 3 equals the empty bar 1: again one of two.
    EXPECT_EQ (sparse.stats.barTwoBackShare, 0.5f);
}

TEST (ReferenceStatsTest, NormaliseWeightsDividesBySumOrMakesAnEmptyGroupUniform)
{
    float values[4] = { 1.0f, 3.0f, 0.0f, 4.0f };
    // The sum is 8, giving 1/8, 3/8, 0 and 4/8.
    normaliseWeights (values, 4);
    EXPECT_EQ (values[0], 0.125f);
    EXPECT_EQ (values[1], 0.375f);
    EXPECT_EQ (values[3], 0.5f);

    float empty[8] = {};
    // A zero sum cannot be divided, so every value becomes 1/n, here 1/8.
    normaliseWeights (empty, 8);
    for (float v : empty)
        EXPECT_EQ (v, 0.125f);
}
