#include "Reference.h"
#include "ReferenceFile.h"
#include "MidiFileFixtures.h"
#include "TempFolder.h"
#include "ReferenceText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

using namespace grol;

namespace
{

struct FileNote
{
    double tick;
    double length; // below 0: the note-on has no note-off
    int pitch;
    int velocity = 100;
};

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

juce::MemoryBlock toBytes (const juce::MidiFile& midi)
{
    juce::MemoryOutputStream out;
    midi.writeTo (out);
    return out.getMemoryBlock();
}

// Standard MIDI files byte by byte, so that sizes, counts and broken chunks can be exact.
using Bytes = std::vector<uint8_t>;

void appendBigEndian (Bytes& b, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back ((uint8_t) (value >> (8 * i)));
}

Bytes midiHeader (uint16_t tracks, uint16_t type = 1, uint16_t ticksPerQuarter = 96)
{
    Bytes b { 'M', 'T', 'h', 'd' };
    appendBigEndian (b, 6, 4);
    appendBigEndian (b, type, 2);
    appendBigEndian (b, tracks, 2);
    appendBigEndian (b, ticksPerQuarter, 2);
    return b;
}

// A chunk with its events as given, its length field saying `declared` bytes when given.
void appendChunk (Bytes& file, const Bytes& events, const char* id = "MTrk", int64_t declared = -1)
{
    file.insert (file.end(), id, id + 4);
    appendBigEndian (file, declared >= 0 ? (uint32_t) declared : (uint32_t) events.size(), 4);
    file.insert (file.end(), events.begin(), events.end());
}

const Bytes endOfTrack { 0x00, 0xff, 0x2f, 0x00 };

Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// `count` copies of an event written with running status after the first one in full.
Bytes repeated (std::initializer_list<uint8_t> event, size_t count)
{
    Bytes b (event);
    const Bytes rest { 0x00 };
    for (size_t i = 1; i < count; ++i)
    {
        b.push_back (0x00);
        b.insert (b.end(), event.begin() + 2, event.end());
    }
    return count > 0 ? b : Bytes();
}

// One track: a note at tick 0 and one a quarter later, each a 16th long, then `events`.
Bytes twoNotesThen (const Bytes& events)
{
    return Bytes { 0x00, 0x90, 40, 100, 24, 0x80, 40, 0, 0x00, 0x90, 43, 100, 24, 0x80, 43, 0 } + events;
}

Bytes oneTrackFile (const Bytes& events)
{
    auto file = midiHeader (1);
    appendChunk (file, events + endOfTrack);
    return file;
}

// A loadable file of exactly `total` bytes: two notes and a text event that fills it up.
Bytes fileOfSize (size_t total)
{
    const size_t fixed = oneTrackFile (twoNotesThen ({ 0x00, 0xff, 0x01, 0x80, 0x80, 0x80, 0x00 })).size();
    const auto text = (uint32_t) (total - fixed);
    Bytes meta { 0x00,
                 0xff,
                 0x01,
                 (uint8_t) (0x80 | (text >> 21)),
                 (uint8_t) (0x80 | ((text >> 14) & 0x7f)),
                 (uint8_t) (0x80 | ((text >> 7) & 0x7f)),
                 (uint8_t) (text & 0x7f) };
    meta.resize (meta.size() + text, 'x');
    return oneTrackFile (twoNotesThen (meta));
}

juce::MemoryBlock toBlock (const Bytes& bytes)
{
    return { bytes.data(), bytes.size() };
}

// Everything a reference holds but its name.
void expectSameAnalysis (const ReferencePattern& a, const ReferencePattern& b)
{
    EXPECT_EQ (a.loaded, b.loaded);
    EXPECT_EQ (a.bars, b.bars);
    EXPECT_EQ (a.key, b.key);
    EXPECT_EQ (a.scale, b.scale);
    EXPECT_EQ (a.lowestPitch, b.lowestPitch);
    EXPECT_EQ (a.notes, b.notes);
    EXPECT_TRUE (a.stats == b.stats);
}

// MIDI files written into a folder of their own, removed after each test.
class ReferenceFile : public ::testing::Test
{
protected:
    void SetUp() override { dir = grol::testing::makeUniqueTempFolder ("grol-reference-test"); }
    void TearDown() override { dir.deleteRecursively(); }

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

    juce::File dir;
};

// The same folder for tests that also read on another thread (see grol_discover_tests).
class ReferenceFileThreads : public ReferenceFile
{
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
    const Case cases[] = {
        { "96 ticks per quarter",
          96,
          { { 0, 24, 40 }, { 24, 24, 41 }, { 48, 24, 42 } },
          1,
          { { 0, 1, 40, 100 }, { 1, 1, 41, 100 }, { 2, 1, 42, 100 } } },
        { "first note in the third bar",
          960,
          { { 7680, 240, 40 }, { 7680 + 960, 480, 43 } },
          1,
          { { 0, 1, 40, 100 }, { 4, 2, 43, 100 } } },
        { "span 15", 960, { { 0, 15 * 240, 40 } }, 1, { { 0, 15, 40, 100 } } },
        { "span 16 thanks to the margin", 960, { { 0, 16 * 240, 40 } }, 1, { { 0, 16, 40, 100 } } },
        { "a tick past the bar at 8000 per quarter is within the margin",
          8000,
          { { 0, 32001, 40 } },
          1,
          { { 0, 16, 40, 100 } } },
        { "span 17", 960, { { 0, 17 * 240, 40 } }, 2, { { 0, 17, 40, 100 } } },
        { "span 33", 960, { { 0, 33 * 240, 40 } }, 4, { { 0, 33, 40, 100 } } },
        { "step 70 of a four-bar file is dropped",
          960,
          { { 0, 240, 40 }, { 40 * 240, 240, 45 }, { 70 * 240, 240, 47 } },
          4,
          { { 0, 1, 40, 100 }, { 40, 1, 45, 100 } } },
        { "note-on without note-off lasts half a quarter",
          960,
          { { 0, -1, 40 }, { 960, 240, 43 } },
          1,
          { { 0, 2, 40, 100 }, { 4, 1, 43, 100 } } },
        { "chord keeps its lowest note",
          960,
          { { 0, 480, 43 }, { 0, 480, 40 }, { 0, 480, 36 } },
          1,
          { { 0, 2, 36, 100 } } },
        { "velocities kept, length rounded to steps",
          960,
          { { 250, 100, 40, 7 }, { 500, 3000, 41, 127 } },
          1,
          { { 1, 1, 40, 7 }, { 2, 13, 41, 127 } } },
        { "SMPTE 25 fps x 40 ticks is 500 per quarter",
          0,
          { { 0, 125, 40 }, { 125, 125, 41 }, { 250, 250, 42 } },
          1,
          { { 0, 1, 40, 100 }, { 1, 1, 41, 100 }, { 2, 2, 42, 100 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto midi = makeMidi (c.notes);
        if (c.ticksPerQuarter > 0)
            midi.setTicksPerQuarterNote (c.ticksPerQuarter);
        else
            midi.setSmpteTimeFormat (25, 40);
        const auto r = loadReferenceFromMidiFile (write ("groove.mid", midi));
        EXPECT_TRUE (r.loaded);
        EXPECT_EQ (r.bars, c.bars);
        EXPECT_EQ (r.notes, c.want);
        EXPECT_EQ (r.name, "groove");
    }
}

TEST_F (ReferenceFile, SmpteTimingSetsTheTickUnit)
{
    auto midi = makeMidi ({});
    midi.setSmpteTimeFormat (25, 40);
    double ticksPerQuarter = 0.0;
    EXPECT_TRUE (readMidiFileNotes (midi, ticksPerQuarter).empty());
    EXPECT_EQ (ticksPerQuarter, 500.0);
}

TEST_F (ReferenceFile, UnreadableOrNoteLessFilesGiveAReferenceThatIsNotLoaded)
{
    const auto valid = toBytes (makeMidi ({ { 0, 240, 40 }, { 480, 240, 43 } }));
    juce::MemoryBlock truncated (valid.getData(), valid.getSize() - 6);
    juce::MemoryBlock headerOnly (valid.getData(), 14);

    juce::MidiMessageSequence silentTrack;
    silentTrack.addEvent (juce::MidiMessage::tempoMetaEvent (500000));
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
    EXPECT_EQ (loadReferenceFromMidiFile (dir.getChildFile ("missing.mid")).name, "");
}

TEST_F (ReferenceFile, FilesBeyondTheLimitsAreRefusedBeforeJuceReadsThemAndSaySo)
{
    const size_t events = maxReferenceEvents;
    using R = ReferenceRefusal;
    struct Case
    {
        const char* what;
        Bytes bytes;
        ReferenceRefusal why;
    };
    const Case cases[] = {
        // JUCE's own matching of note-offs would take time quadratic in their number.
        { "a million note-ons on one tick", oneTrackFile (repeated ({ 0x00, 0x90, 40, 100 }, 1000000)), R::none },
        { "one event too many", oneTrackFile (twoNotesThen (repeated ({ 0x00, 0xb0, 7, 100 }, events - 4))),
          R::tooManyEvents },
        { "as many events as allowed", oneTrackFile (twoNotesThen (repeated ({ 0x00, 0xb0, 7, 100 }, events - 5))),
          R::none },
        { "note-offs without note-ons", oneTrackFile (twoNotesThen (repeated ({ 0x00, 0x80, 40, 0 }, events - 5))),
          R::none },
        { "4 MB of two-byte events", grol::testing::fileFilledWith ({ 0xd0, 64 }, maxReferenceFileBytes),
          R::tooManyEvents },
        { "4 MB of controller moves", grol::testing::fileFilledWith ({ 0xb0, 7, 100 }, maxReferenceFileBytes),
          R::tooManyEvents },
        { "a byte too large", fileOfSize (maxReferenceFileBytes + 1), R::tooLarge },
        { "as large as allowed", fileOfSize (maxReferenceFileBytes), R::none },
        { "twenty megabytes", fileOfSize (20 * 1024 * 1024), R::tooLarge },
        { "no notes", oneTrackFile (repeated ({ 0x00, 0xb0, 7, 100 }, 10)), R::noNotes },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = write ("big.mid", toBlock (c.bytes));
        const auto start = std::chrono::steady_clock::now();
        auto why = R::none;
        const auto r = loadReferenceFromMidiFile (file, &why);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ (r.isPresent(), c.why == R::none);
        EXPECT_EQ (why, c.why);
        // Goal: half a second at most in a release build (see grol_bench_reference). The costliest
        // case takes about 2 s under the address sanitizer; a quadratic step would take far longer.
        EXPECT_LT (took.count(), 20.0);
    }
}

TEST_F (ReferenceFile, BrokenChunksAreCountedAsJuceReadsThem)
{
    // Whatever the bytes, the count sees the events and note-ons that JUCE's reader keeps, so no
    // file gets past the limits by a shape the count reads differently.
    const Bytes notes = twoNotesThen ({});
    auto file = [] (std::initializer_list<Bytes> tracks, uint16_t declared = 0) {
        auto f = midiHeader (declared > 0 ? declared : (uint16_t) tracks.size());
        for (const auto& t : tracks)
            appendChunk (f, t);
        return f;
    };
    auto withChunk = [] (Bytes f, const Bytes& events, const char* id, int64_t declared) {
        appendChunk (f, events, id, declared);
        return f;
    };
    auto riff = [] (const Bytes& inner) {
        return Bytes { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D' } + inner;
    };
    auto header = midiHeader (1);
    auto longHeader = Bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 10, 0, 1, 0, 1, 0, 96 };
    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        { "two notes", file ({ notes + endOfTrack }) },
        { "running status across a meta event and velocity 0",
          file ({ notes + Bytes { 0x00, 0x90, 45, 90, 0x00, 0xff, 0x01, 1, 'a', 0x00, 45, 0, 0x00, 47, 80 } }) },
        { "no status before the first data byte", file ({ Bytes { 0x00, 40, 100 } + notes }) },
        { "system exclusive, ended and not",
          file ({ notes + Bytes { 0x00, 0xf0, 3, 1, 2, 3, 0xf7, 0x00, 0xf0, 5, 1, 2 } }) },
        { "system exclusive cut by a status byte", file ({ Bytes { 0x00, 0xf0, 0x81, 2, 1, 0x90, 40, 100 } + notes }) },
        { "meta event longer than its chunk",
          file ({ notes + Bytes { 0x00, 0xff, 0x01, 0x8f, 0xff, 0xff, 0x7f, 'a' } }) },
        { "meta event with a length that never ends",
          file ({ notes + Bytes { 0x00, 0xff, 0x01, 0xff, 0xff, 0xff, 0xff, 0x90 } }) },
        { "meta type as the last byte", file ({ notes + Bytes { 0x00, 0xff } }) },
        { "delta time that never ends", file ({ notes + Bytes { 0xff, 0xff, 0xff, 0xff, 0x90, 40, 100 } }) },
        { "note-on cut after its key", file ({ notes + Bytes { 0x00, 0x90, 40 } }) },
        { "system messages of one to three bytes",
          file ({ notes + Bytes { 0x00, 0xf8, 0x00, 0xf1, 5, 0x00, 0xf2, 1, 2, 0x00, 0xf3, 1, 0x00, 43, 100 } }) },
        { "several tracks and a chunk that is no track", withChunk (file ({ notes, notes }, 3), notes, "XFIH", -1) },
        { "chunk longer than the file", withChunk (file ({ notes }, 2), notes, "MTrk", 0xffffffff) },
        { "fewer chunks than the header says", file ({ notes }, 9) },
        { "bytes after the last chunk", file ({ notes }) + Bytes { 0, 0 } },
        { "more than 32767 tracks named", file ({ notes }, 0x8000) },
        { "header longer than six bytes", withChunk (longHeader + Bytes { 'M', 'T', 'r', 'k' }, notes, "MTrk", -1) },
        { "wrapped in RIFF", riff (file ({ notes })) },
        { "RIFF without a header", riff ({}) },
        { "type 0 with two tracks",
          [&] {
              auto f = file ({ notes, notes });
              f[9] = 0;
              return f;
          }() },
        { "type 3",
          [&] {
              auto f = file ({ notes });
              f[9] = 3;
              return f;
          }() },
        { "header only", header },
        { "cut inside the header", Bytes (header.begin(), header.begin() + 11) },
        { "empty", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryInputStream in (c.bytes.data(), c.bytes.size(), false);
        juce::MidiFile midi;
        const bool readable = midi.readFrom (in, false);
        size_t events = 0, noteOns = 0;
        for (int t = 0; t < midi.getNumTracks(); ++t)
            for (const auto* e : *midi.getTrack (t))
            {
                ++events;
                noteOns += e->message.isNoteOn() ? 1 : 0;
            }

        const auto count = countMidiFileEvents (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (count.readable, readable);
        EXPECT_EQ (count.events, events);
        EXPECT_EQ (loadReferenceFromMidiData (c.bytes.data(), c.bytes.size(), "x").loaded, readable && noteOns > 0);
        if (readable)
        {
            grol::testing::linkNoteEndsAsJuceDoes (midi);
            EXPECT_TRUE (grol::testing::linkedNoteOns (c.bytes) == grol::testing::linkedNoteOns (midi));
        }
    }
}

TEST_F (ReferenceFile, NoteEndsAreLinkedAsJuceLinksThemAndGiveTheSameReference)
{
    // Each file read by JUCE with its own note-off matching (which the loader used to ask for) and by
    // the loader's reader. The note-ons, their order, the times they end and the whole reference
    // must agree. Tracks at 96 ticks per quarter, 24 ticks a 16th.
    auto file = [] (std::initializer_list<Bytes> tracks) {
        auto f = midiHeader ((uint16_t) tracks.size());
        for (const auto& t : tracks)
            appendChunk (f, t + endOfTrack);
        return f;
    };
    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        { "a repeat of the key ends the note before it",
          file ({ { 0x00, 0x90, 40, 100, 24, 0x90, 40, 90, 24, 0x80, 40, 0, 24, 0x80, 40, 0 } }) },
        { "a note-on with velocity 0 ends a note",
          file ({ { 0x00, 0x90, 40, 100, 36, 40, 0, 0, 43, 100, 12, 43, 0 } }) },
        { "the same key on another channel ends nothing",
          file ({ { 0x00, 0x90, 40, 100, 12, 0x91, 40, 100, 12, 0x81, 40, 0, 12, 0x80, 40, 0 } }) },
        { "a note-off in another track ends nothing", file ({ { 0x00, 0x90, 40, 100 }, { 24, 0x80, 40, 0 } }) },
        { "no end at all", file ({ { 0x00, 0x90, 40, 100, 48, 0x90, 43, 100 } }) },
        { "a note-off sorts before a note-on of its tick",
          file ({ { 0x00, 0x90, 40, 100, 24, 0x90, 40, 100, 0, 0x80, 40, 0, 24, 0x80, 40, 0 } }) },
        { "a note-off and a controller on the tick of a repeat",
          file ({ { 0x00, 0x90, 40, 100,  24, 0x90, 40, 100,  0,  0xb0, 7,  16,   0,  0x80,
                    40,   0,    0,  0x90, 41, 100,  0,  0x80, 40, 0,    48, 0x80, 41, 0 } }) },
        { "a controller, aftertouch or pressure with the key's number ends nothing",
          file ({ { 0x00, 0x90, 40, 100, 6, 0xb0, 40, 127, 6, 0xa0, 40, 9, 6, 0xd0, 40, 6, 0x80, 40, 0 } }) },
        { "a key byte above 127", file ({ { 0x00, 0x90, 0xc0, 100, 24, 0x80, 0xc0, 0, 0, 0x90, 0xc0, 100 } }) },
        { "a note-on cut after its key is a note-off", file ({ { 0x00, 0x90, 40, 100, 30, 0x90, 40 } }) },
        { "of key bytes above 127 on one tick, which both count as 127, the lower one's note is kept",
          file ({ { 0x00, 0x90, 0xa8, 100, 0, 0x90, 0x90, 50, 24, 0x80, 0xa8, 0, 12, 0x80, 0x90, 0 } }) },
        // A delta time of four bytes, the longest a variable-length quantity may have: 2^21 ticks,
        // the least that needs four, and 0x0fffffff, the largest.
        { "a first note 2^21 ticks in", file ({ { 0x81, 0x80, 0x80, 0x00, 0x90, 40, 100, 24, 0x80, 40, 0 } }) },
        { "a first note 0x0fffffff ticks in, and one 2^21 ticks after it",
          file (
              { { 0xff, 0xff, 0xff, 0x7f, 0x90, 40, 100, 24, 0x80, 40, 0, 0x81, 0x80, 0x80, 0x00, 0x90, 43, 100 } }) },
        { "a chord whose keys end in another order",
          file ({ { 0x00, 0x90, 40, 100, 0, 43, 100, 0, 47, 100, 12, 0x80, 47, 0, 12, 43, 0, 12, 40, 0 } }) },
        { "overlapping repeats over two channels and tracks",
          file ({ { 0x00, 0x90, 40, 100, 0, 0x91, 40, 100, 6, 0x90, 40, 80,
                    6,    0x80, 40, 0,   6, 0x81, 40, 0,   6, 0x80, 40, 0 },
                  { 0x00, 0x90, 40, 100, 3, 0x90, 40, 0, 3, 0x90, 40, 100, 40, 0x90, 28, 100 } }) },
    };
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& c : cases)
        files.emplace_back (c.what, c.bytes);
    // JUCE sorts a track so that a note-off goes before a note-on of its tick, by a comparison that
    // is no strict order: where a note-on comes first, what moves depends on the events between and
    // on where the sort's chunks of 7 and its merges fall. Tracks of a few ticks crowded with
    // note-ons, note-offs (both kinds) and controllers of two keys and channels, of 20 to 5,000
    // events.
    for (const auto& [events, seed] : { std::pair { 20, 1 }, { 90, 2 }, { 700, 3 }, { 5000, 4 } })
    {
        juce::Random random (seed);
        Bytes track;
        for (int i = 0; i < events; ++i)
        {
            track.push_back ((uint8_t) (random.nextInt (5) == 0 ? 1 + random.nextInt (3) : 0));
            const auto channel = (uint8_t) random.nextInt (2);
            const auto key = (uint8_t) (40 + random.nextInt (2));
            switch (random.nextInt (4))
            {
                case 0: track.insert (track.end(), { (uint8_t) (0x90 | channel), key, 100 }); break;
                case 1: track.insert (track.end(), { (uint8_t) (0x80 | channel), key, 0 }); break;
                case 2: track.insert (track.end(), { (uint8_t) (0x90 | channel), key, 0 }); break;
                default: track.insert (track.end(), { (uint8_t) (0xb0 | channel), key, 1 }); break;
            }
        }
        files.emplace_back ("crowded ticks, " + std::to_string (events) + " events", file ({ track }));
    }
    // Whole songs as DAWs export them, which the old limits refused: 19 to 21 tracks, 13,500 to
    // 23,700 notes and 80,000 to 160,000 events in 300 to 600 KB, with controller rides and bends.
    for (const auto& [parts, bars, seed] : { std::tuple { 18, 96, 1 }, { 19, 80, 2 }, { 20, 160, 3 } })
        files.emplace_back ("song of " + std::to_string (parts + 1) + " tracks",
                            grol::testing::songMidiFile (parts, bars, seed));
    // A long song's first 16 bars: 40 tracks, half of them writing each note-on before the
    // note-off of its tick, and dense automation.
    files.emplace_back ("dense song", grol::testing::denseSongMidiFile (16));

    for (const auto& [what, bytes] : files)
    {
        SCOPED_TRACE (what);
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        juce::MidiFile byJuce;
        ASSERT_TRUE (byJuce.readFrom (in, true));
        EXPECT_TRUE (grol::testing::linkedNoteOns (bytes) == grol::testing::linkedNoteOns (byJuce));

        const auto before = buildReferencePattern (byJuce, "x");
        const auto now = loadReferenceFromMidiData (bytes.data(), bytes.size(), "x");
        EXPECT_TRUE (now.isPresent());
        expectSameAnalysis (now, before);
    }
}

TEST_F (ReferenceFile, ARepeatedKeyByteAbove127EndsAWaitingNoteOfItsLow7BitsAsJuceDoes)
{
    // JUCE ends a note whose key is repeated with a note-off it inserts, and that note-off keeps the
    // key's low 7 bits only: after a key byte of 0xa8 it also ends a note of key 40 (0xa8 & 127)
    // that began after the 0xa8 note and is still waiting, but not one that began before it. (JUCE's
    // Debug reader asserts on such a file, so the ends are written out here; the MIDI fuzzer
    // compares them with JUCE's release reader.) Times in ticks.
    const auto file = [] (const Bytes& track) {
        auto f = midiHeader (1);
        appendChunk (f, track + endOfTrack);
        return f;
    };
    struct Case
    {
        const char* what;
        Bytes bytes;
        std::vector<std::pair<int, double>> ends; // key and end tick, by start
    };
    const Case cases[] = {
        { "key 40 began after the 0xa8 note",
          file ({ 0x00, 0x90, 0xa8, 100, 12, 0x90, 40, 100, 12, 0x90, 0xa8, 100, 24, 0x80, 40, 0, 0, 0x80, 0xa8, 0 }),
          { { 0xa8, 24 }, { 40, 24 }, { 0xa8, 48 } } },
        { "key 40 began before the 0xa8 note",
          file ({ 0x00, 0x90, 40, 100, 12, 0x90, 0xa8, 100, 12, 0x90, 0xa8, 100, 24, 0x80, 40, 0, 0, 0x80, 0xa8, 0 }),
          { { 40, 48 }, { 0xa8, 24 }, { 0xa8, 48 } } },
        { "key 0 began after a 0x80 note, the lowest key byte above 127",
          file ({ 0x00, 0x90, 0x80, 100, 12, 0x90, 0, 100, 12, 0x90, 0x80, 100, 24, 0x80, 0, 0, 0, 0x80, 0x80, 0 }),
          { { 0x80, 24 }, { 0, 24 }, { 0x80, 48 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::pair<int, double>> ends;
        for (const auto& n : grol::testing::linkedNoteOns (c.bytes))
            ends.emplace_back (n.key, n.end);
        EXPECT_EQ (ends, c.ends);
    }
}

TEST_F (ReferenceFileThreads, OnlyRegularFilesAreReadAndNothingWaitsOnAFifo)
{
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
        auto result = std::async (std::launch::async, [f = file] { return loadReferenceFromMidiFile (f); });
        if (result.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            ADD_FAILURE() << "still reading after 10 s";
            // Let a reader stuck on the FIFO go: a writer that opens and closes it ends its read.
            const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close (fd);
        }
        const auto r = result.get();
        EXPECT_EQ (r.isPresent(), loads);
        if (loads)
        {
            EXPECT_EQ (r.name, file.getFileNameWithoutExtension());
        }
    }
}

TEST_F (ReferenceFile, ALongFileKeepsItsFirstFourBars)
{
    std::vector<FileNote> notes;
    for (int i = 0; i < 5000; ++i)
        notes.push_back ({ i * 240.0, 240, 36 + i % 24 });
    // Notes from several tracks count together.
    auto midi = makeMidi (notes);
    midi.addTrack (*makeMidi ({ { 8 * 240 + 1, 240, 30 } }).getTrack (0));

    const auto r = loadReferenceFromMidiFile (write ("long.mid", midi));
    ASSERT_TRUE (r.loaded);
    EXPECT_EQ (r.bars, 4);
    ASSERT_EQ (r.notes.size(), 64u);
    EXPECT_EQ (r.notes.back().step, 63);
    EXPECT_EQ (r.notes[8].pitch, 30); // the lower note of step 8, from the second track
    EXPECT_EQ (r.lowestPitch, 30);
}

TEST_F (ReferenceFile, TextOfALoadedReferenceReadsBackEqualButForTheName)
{
    const auto r = loadReferenceFromMidiFile (write ("loop.mid",
                                                     makeMidi ({ { 0, 480, 45, 100 },
                                                                 { 960, 240, 45, 90 },
                                                                 { 1920, 480, 52, 110 },
                                                                 { 4320, 720, 43, 100 },
                                                                 { 5760, 240, 57, 90 } })));
    ASSERT_TRUE (r.loaded);
    EXPECT_EQ (r.bars, 2);

    const auto text = formatReferenceText (r);
    const auto back = parseReferenceText (text, "MIDI");
    expectSameAnalysis (back, r);
    EXPECT_EQ (back.name, "MIDI");
    EXPECT_EQ (formatReferenceText (back), text);
}

TEST (ReferenceKeyAndScale, TiesGoToTheLowerPitchClassAndToTheSmallerScale)
{
    // A1 and E2 equally long: E (4) is the lower pitch class; A one step longer wins.
    EXPECT_EQ (detectReferenceKey ({ { 0, 2, 33, 100 }, { 4, 2, 40, 100 } }), 4);
    EXPECT_EQ (detectReferenceKey ({ { 0, 3, 33, 100 }, { 4, 2, 40, 100 } }), 9);
    EXPECT_EQ (detectReferenceKey ({ { 0, 1, 36, 100 }, { 4, 1, 43, 100 } }), 0);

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
    const Case cases[] = {
        { "C D# F G A#: five degrees in four scales, PENTATONIC has five", notesOfPitches ({ 36, 39, 41, 43, 46 }), 0,
          4 },
        { "C D F G: MINOR, DORIAN, HARM MINOR and MAJOR tie, the lowest index wins",
          notesOfPitches ({ 36, 38, 41, 43 }), 0, 0 },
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
    EXPECT_EQ (s.topVelocities, (std::array<int32_t, 4> { 77, 77, 77, 77 }));
    EXPECT_EQ (s.velocityWeights, (std::array<float, 4> { 1.0f, 0.0f, 0.0f, 0.0f }));
    EXPECT_EQ (s.samePitchShare, 0.4f);
    EXPECT_EQ (s.smallIntervalShare, 0.35f);
    EXPECT_EQ (s.octaveShare, 0.1f);
    EXPECT_EQ (s.leapShare, 0.15f);
    EXPECT_EQ (s.barTwoBackShare, 0.6f);
}

TEST (ReferenceStatsTest, HistogramsSharesAndVelocityRanking)
{
    ReferencePattern r;
    r.bars = 2;
    // Gaps 2 and 9 in bar 0 (9 is too far), none across the bar line, 4 and 10 in bar 1.
    r.notes = { { 0, 1, 36, 90 },   { 2, 12, 36, 100 }, { 11, 2, 38, 60 },
                { 16, 1, 50, 100 }, { 20, 1, 57, 90 },  { 30, 1, 57, 100 } };
    computeReferenceStats (r);
    const auto& s = r.stats;
    EXPECT_EQ (s.gapWeights[1], 0.5f);
    EXPECT_EQ (s.gapWeights[3], 0.5f);
    EXPECT_EQ (s.lengthWeights[0], 4.0f / 6.0f);
    EXPECT_EQ (s.lengthWeights[1], 1.0f / 6.0f);
    EXPECT_EQ (s.lengthWeights[7], 1.0f / 6.0f); // 12 steps count as 8
    EXPECT_EQ (s.stepWeights[0], 2.0f / 6.0f);   // steps 0 and 16
    EXPECT_EQ (s.stepWeights[14], 1.0f / 6.0f);  // step 30
    // Intervals 0, 2, 12, 7, 0.
    EXPECT_EQ (s.samePitchShare, 2.0f / 5.0f);
    EXPECT_EQ (s.smallIntervalShare, 1.0f / 5.0f);
    EXPECT_EQ (s.octaveShare, 1.0f / 5.0f);
    EXPECT_EQ (s.leapShare, 1.0f / 5.0f);
    // 100 three times, 90 twice, 60 once; the fourth slot repeats the first with weight 0.
    EXPECT_EQ (s.topVelocities, (std::array<int32_t, 4> { 100, 90, 60, 100 }));
    EXPECT_FLOAT_EQ (s.velocityWeights[0], 0.5f);
    EXPECT_FLOAT_EQ (s.velocityWeights[1], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (s.velocityWeights[2], 1.0f / 6.0f);
    EXPECT_EQ (s.velocityWeights[3], 0.0f);
    EXPECT_EQ (s.barTwoBackShare, 0.6f); // measured for four bars only

    // Equal counts keep ascending velocity order.
    ReferencePattern tie;
    tie.notes = { { 0, 1, 36, 110 }, { 1, 1, 36, 20 }, { 2, 1, 36, 64 } };
    computeReferenceStats (tie);
    EXPECT_EQ (tie.stats.topVelocities, (std::array<int32_t, 4> { 20, 64, 110, 20 }));
}

TEST (ReferenceStatsTest, BarTwoBackShareComparesRhythmsOnly)
{
    // Rhythms X, X, Y, X: bar 2 differs from bar 0, bar 3 equals bar 1 (its pitches differ).
    ReferencePattern r;
    r.bars = 4;
    r.notes = { { 0, 1, 36, 100 },  { 6, 1, 36, 100 },  { 16, 1, 40, 100 }, { 22, 1, 40, 100 },
                { 32, 1, 36, 100 }, { 40, 1, 36, 100 }, { 48, 2, 45, 60 },  { 54, 1, 47, 90 } };
    computeReferenceStats (r);
    EXPECT_EQ (r.stats.barTwoBackShare, 0.5f);

    // Empty bars count as equal: notes only in bar 0 make bar 3 equal bar 1.
    ReferencePattern sparse;
    sparse.bars = 4;
    sparse.notes = { { 0, 1, 36, 100 } };
    computeReferenceStats (sparse);
    EXPECT_EQ (sparse.stats.barTwoBackShare, 0.5f);
}

TEST (ReferenceStatsTest, NormaliseWeightsDividesBySumOrMakesAnEmptyGroupUniform)
{
    float values[4] = { 1.0f, 3.0f, 0.0f, 4.0f };
    normaliseWeights (values, 4);
    EXPECT_EQ (values[0], 0.125f);
    EXPECT_EQ (values[1], 0.375f);
    EXPECT_EQ (values[3], 0.5f);

    float empty[8] = {};
    normaliseWeights (empty, 8);
    for (float v : empty)
        EXPECT_EQ (v, 0.125f);
}
