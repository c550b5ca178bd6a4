#include "DragMidiFile.h"
#include "ScopedEnv.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#if JUCE_LINUX
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
using grol::Bassline;
using grol::PatternNote;
using Bytes = std::vector<int>;

// One event of the track as it stands in the file: absolute tick and its full bytes (status byte
// restored where the file used running status).
struct RawEvent
{
    int tick = 0;
    Bytes bytes;
};

struct RawFile
{
    bool valid = false;
    int format = -1, tracks = -1, division = -1;
    std::vector<RawEvent> events;
};

int readBigEndian (const std::vector<juce::uint8>& d, size_t pos, int count)
{
    int v = 0;
    for (int i = 0; i < count; ++i)
        v = (v << 8) | d[pos + (size_t) i];
    return v;
}

// A small standard MIDI file reader, independent of JUCE's, for exactly one track.
RawFile parseRawMidi (const juce::File& file)
{
    juce::MemoryBlock block;
    RawFile r;
    if (! file.loadFileAsData (block))
        return r;
    const std::vector<juce::uint8> d ((const juce::uint8*) block.getData(),
                                      (const juce::uint8*) block.getData() + block.getSize());
    if (d.size() < 22 || std::string (d.begin(), d.begin() + 4) != "MThd" || readBigEndian (d, 4, 4) != 6)
        return r;
    r.format = readBigEndian (d, 8, 2);
    r.tracks = readBigEndian (d, 10, 2);
    r.division = readBigEndian (d, 12, 2);
    if (std::string (d.begin() + 14, d.begin() + 18) != "MTrk")
        return r;
    const size_t end = 22 + (size_t) readBigEndian (d, 18, 4);
    if (end != d.size())
        return r;

    size_t pos = 22;
    int tick = 0, running = 0;
    auto readVarLen = [&] {
        int v = 0;
        for (int i = 0; i < 4 && pos < end; ++i)
        {
            const int b = d[pos++];
            v = (v << 7) | (b & 0x7f);
            if ((b & 0x80) == 0)
                break;
        }
        return v;
    };
    while (pos < end)
    {
        tick += readVarLen();
        RawEvent e;
        e.tick = tick;
        int status = d[pos];
        if (status < 0x80)
            status = running; // running status: the byte is already data
        else
            ++pos;
        e.bytes.push_back (status);
        if (status == 0xff)
        {
            e.bytes.push_back (d[pos++]);
            const int len = readVarLen();
            e.bytes.push_back (len);
            for (int i = 0; i < len; ++i)
                e.bytes.push_back (d[pos++]);
        }
        else
        {
            running = status;
            e.bytes.push_back (d[pos++]);
            e.bytes.push_back (d[pos++]);
        }
        r.events.push_back (e);
    }
    r.valid = pos == end;
    return r;
}

Bytes trackNameBytes()
{
    Bytes b { 0xff, 0x03, 0x0d };
    for (char c : std::string ("GROL bassline"))
        b.push_back (c);
    return b;
}

Bytes tempoBytes (int a, int b, int c)
{
    return { 0xff, 0x51, 0x03, a, b, c };
}
RawEvent on (int tick, int pitch, int vel)
{
    return { tick, { 0x90, pitch, vel } };
}
RawEvent off (int tick, int pitch)
{
    return { tick, { 0x80, pitch, 0x00 } };
}
RawEvent endOfTrack (int tick)
{
    return { tick, { 0xff, 0x2f, 0x00 } };
}

bool operator== (const RawEvent& a, const RawEvent& b)
{
    return a.tick == b.tick && a.bytes == b.bytes;
}

void PrintTo (const RawEvent& e, std::ostream* os)
{
    *os << "@" << e.tick << ":";
    for (int b : e.bytes)
        *os << " " << std::hex << b << std::dec;
}

Bassline pattern (int bars, std::vector<PatternNote> notes, int seed = 48213)
{
    Bassline p;
    p.bars = bars;
    p.lengthTicks = bars * grol::ticksPerBar;
    p.seed = seed;
    p.notes = std::move (notes);
    return p;
}

PatternNote note (int tick, int length, int pitch, int velocity = 100, bool slide = false)
{
    return { tick, length, pitch, velocity, slide };
}

class DragMidiTest : public ::testing::Test
{
protected:
    void SetUp() override { root = grol::testing::makeUniqueTempFolder ("grol-dragmidi-test"); }

    void TearDown() override { root.deleteRecursively(); }

    // Writes the pattern into the test folder and reads the bytes back.
    RawFile writeAndParse (const Bassline& p, double bpm = 120.0)
    {
        const auto file = root.getChildFile ("out.mid");
        EXPECT_TRUE (grol::writePatternMidiFile (p, file, bpm));
        return parseRawMidi (file);
    }

    // Just the note events of a written track.
    std::vector<RawEvent> noteEvents (const Bassline& p)
    {
        const auto raw = writeAndParse (p);
        std::vector<RawEvent> notes;
        for (const auto& e : raw.events)
            if (e.bytes[0] != 0xff)
                notes.push_back (e);
        return notes;
    }

    juce::File root;
};

TEST_F (DragMidiTest, WritesTypeOneFileWithNameTempoNotesAndEndOfTrack)
{
    const auto p = pattern (2, { note (0, 200, 36, 127), note (240, 240, 43, 90), note (960, 300, 36, 1) });
    const auto raw = writeAndParse (p, 120.0);

    ASSERT_TRUE (raw.valid);
    EXPECT_EQ (raw.format, 1);
    EXPECT_EQ (raw.tracks, 1);
    EXPECT_EQ (raw.division, 960);
    const std::vector<RawEvent> expected {
        { 0, trackNameBytes() }, { 0, tempoBytes (0x07, 0xa1, 0x20) },
        on (0, 36, 0x7f),        off (200, 36),
        on (240, 43, 90),        off (480, 43),
        on (960, 36, 1),         off (1260, 36),
        endOfTrack (7680),
    };
    EXPECT_EQ (raw.events, expected);

    // A MIDI reader sees the same notes at the same resolution.
    juce::MidiFile midi;
    juce::FileInputStream in (root.getChildFile ("out.mid"));
    ASSERT_TRUE (midi.readFrom (in));
    EXPECT_EQ (midi.getTimeFormat(), 960);
    ASSERT_EQ (midi.getNumTracks(), 1);
    const auto& track = *midi.getTrack (0);
    std::vector<std::vector<int>> notes;
    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& m = track.getEventPointer (i)->message;
        if (m.isNoteOn())
            notes.push_back ({ (int) m.getTimeStamp(), (int) track.getTimeOfMatchingKeyUp (i), m.getNoteNumber(),
                               m.getVelocity(), m.getChannel() });
    }
    const std::vector<std::vector<int>> expectedNotes { { 0, 200, 36, 127, 1 },
                                                        { 240, 480, 43, 90, 1 },
                                                        { 960, 1260, 36, 1, 1 } };
    EXPECT_EQ (notes, expectedNotes);
}

TEST_F (DragMidiTest, TempoOutsideTwentyToFourHundredIsWrittenAs126)
{
    // 126 BPM is 476190 microseconds, 07 44 1E.
    struct Case
    {
        double bpm;
        Bytes tempo;
    };
    const Case cases[] = {
        { 120.0, tempoBytes (0x07, 0xa1, 0x20) },         { 0.0, tempoBytes (0x07, 0x44, 0x1e) },
        { 19.9, tempoBytes (0x07, 0x44, 0x1e) },          { 400.5, tempoBytes (0x07, 0x44, 0x1e) },
        { std::nan (""), tempoBytes (0x07, 0x44, 0x1e) }, { 20.0, tempoBytes (0x2d, 0xc6, 0xc0) },
        { 400.0, tempoBytes (0x02, 0x49, 0xf0) },
    };
    for (const auto& c : cases)
    {
        const auto raw = writeAndParse (pattern (1, { note (0, 240, 40) }), c.bpm);
        ASSERT_GE (raw.events.size(), 2u);
        EXPECT_EQ (raw.events[1], (RawEvent { 0, c.tempo })) << "bpm " << c.bpm;
    }
}

TEST_F (DragMidiTest, NotesEndAtPatternEndAndEndOfTrackComesLast)
{
    // Reaching past the end: cut at the end, end of track after the note-off of the same tick.
    EXPECT_EQ (writeAndParse (pattern (1, { note (3600, 480, 40) })).events.back(), endOfTrack (3840));
    EXPECT_EQ (noteEvents (pattern (1, { note (3600, 480, 40) })),
               (std::vector<RawEvent> { on (3600, 40, 100), off (3840, 40) }));

    // A note starting at the end still sounds one tick, and the track ends after it.
    const auto raw = writeAndParse (pattern (1, { note (0, 100, 40), note (3840, 100, 41) }));
    ASSERT_TRUE (raw.valid);
    const std::vector<RawEvent> tail { on (3840, 41, 100), off (3841, 41), endOfTrack (3841) };
    EXPECT_EQ (std::vector<RawEvent> (raw.events.end() - 3, raw.events.end()), tail);
}

TEST_F (DragMidiTest, OverlapsAreRepairedOnlyBetweenNotesOfOnePitch)
{
    // A slide: the first note overlaps the next by 24 ticks and stays overlapping.
    EXPECT_EQ (noteEvents (pattern (1, { note (0, 264, 40), note (240, 200, 43, 100, true) })),
               (std::vector<RawEvent> { on (0, 40, 100), on (240, 43, 100), off (264, 40), off (440, 43) }));

    // One pitch twice: the first ends one tick before the second starts; the caller's pattern stays.
    const auto samePitch = pattern (1, { note (0, 500, 40), note (480, 100, 40) });
    EXPECT_EQ (noteEvents (samePitch),
               (std::vector<RawEvent> { on (0, 40, 100), off (479, 40), on (480, 40, 100), off (580, 40) }));
    EXPECT_EQ (samePitch.notes[0].length, 500);

    // A note ending where the next of its pitch starts is closed before the next opens.
    EXPECT_EQ (noteEvents (pattern (1, { note (0, 240, 40), note (240, 240, 40) })),
               (std::vector<RawEvent> { on (0, 40, 100), off (240, 40), on (240, 40, 100), off (480, 40) }));

    // Two of one pitch on one tick: every note-on is still closed.
    EXPECT_EQ (noteEvents (pattern (1, { note (0, 240, 40), note (0, 240, 40) })),
               (std::vector<RawEvent> { on (0, 40, 100), off (0, 40), on (0, 40, 100), off (1, 40), off (240, 40) }));
}

TEST_F (DragMidiTest, VelocityByteIsLimitedTo127)
{
    EXPECT_EQ (noteEvents (pattern (1, { note (0, 100, 40, 127), note (240, 100, 41, 128) })),
               (std::vector<RawEvent> { on (0, 40, 0x7f), off (100, 40), on (240, 41, 0x7f), off (340, 41) }));
}

TEST_F (DragMidiTest, FileNamesFromKeyScaleBarsAndSeed)
{
    struct Case
    {
        int key, scale, bars, seed;
        const char* name;
    };
    const Case cases[] = {
        { 9, 0, 2, 48213, "GROL A minor 2bars 48213.mid" },
        { 1, 3, 1, 7, "GROL C-sharp harm-minor 1bar 7.mid" },
        { -1, 5, 4, 999999, "GROL B major 4bars 999999.mid" },
        { 6, 4, 2, 1, "GROL F-sharp pentatonic 2bars 1.mid" },
        { 25, 9, 1, -1, "GROL C-sharp minor 1bar 4294967295.mid" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (grol::makeDragFileName (pattern (c.bars, {}, c.seed), c.key, c.scale), juce::String (c.name));
}

TEST_F (DragMidiTest, DragFileIsNeverReplacedByAnotherPatternOfTheSameName)
{
    const auto folder = root.getChildFile ("a").getChildFile ("GROL");
    grol::GeneratorParams settings;
    settings.key = 9;
    settings.scale = 0;

    // A host may play a dragged file where it lies: a later drag of another pattern under the same
    // key, scale, bars and seed must leave it as it was.
    const auto a = pattern (2, { note (0, 240, 40), note (480, 240, 41) });
    const auto b = pattern (2, { note (960, 100, 50) });
    struct Drag
    {
        const Bassline& pattern;
        double bpm;
        const char* name;
    };
    const Drag drags[] = {
        { a, 120.0, "GROL A minor 2bars 48213.mid" },
        { a, 120.0, "GROL A minor 2bars 48213.mid" },  // the same drag again: the same file
        { b, 20.0, "GROL A minor 2bars 48213 2.mid" }, // other notes and tempo
        { a, 20.0, "GROL A minor 2bars 48213 3.mid" }, // other tempo only: as long, other bytes
        { b, 20.0, "GROL A minor 2bars 48213 2.mid" }, // an earlier pattern finds its own file
        { a, 120.0, "GROL A minor 2bars 48213.mid" },
    };
    for (const auto& d : drags)
    {
        const auto dragged = grol::writeDragMidiFileFor (d.pattern, settings, d.bpm, folder);
        EXPECT_EQ (dragged, folder.getChildFile (d.name));
        // The file holds the drag's pattern as a file written for it alone does.
        const auto alone = root.getChildFile ("alone.mid");
        ASSERT_TRUE (grol::writePatternMidiFile (d.pattern, alone, d.bpm));
        EXPECT_TRUE (dragged.hasIdenticalContentTo (alone)) << d.name;
    }
    // Nothing else is left in the folder, no file being written either.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);

#if JUCE_LINUX
    // Each folder made on the way belongs to the user alone.
    for (const auto& made : { folder, folder.getParentDirectory() })
    {
        struct stat info
        {
        };
        ASSERT_EQ (::lstat (made.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0700u) << made.getFullPathName();
    }
#endif
}

#if JUCE_LINUX
// Another program takes the name between the look at it and the move onto it: its file stays as it
// is, and the pattern goes to the next name.
TEST_F (DragMidiTest, ANameTakenJustBeforeTheMoveIsNeverReplaced)
{
    static juce::File taken;
    taken = juce::File();
    struct Hook
    {
        Hook()
        {
            grol::beforeDragFileMoveForTests = [] (const juce::File& file) {
                if (taken == juce::File() && file.replaceWithText ("another program's file"))
                    taken = file;
            };
        }
        ~Hook() { grol::beforeDragFileMoveForTests = nullptr; }
    } hook;

    const auto folder = root.getChildFile ("GROL");
    grol::GeneratorParams settings;
    settings.key = 9;
    settings.scale = 0;
    const auto p = pattern (2, { note (0, 240, 40) });
    const auto dragged = grol::writeDragMidiFileFor (p, settings, 120.0, folder);

    EXPECT_EQ (taken, folder.getChildFile ("GROL A minor 2bars 48213.mid"));
    EXPECT_EQ (taken.loadFileAsString(), "another program's file");
    EXPECT_EQ (dragged, folder.getChildFile ("GROL A minor 2bars 48213 2.mid"));
    const auto alone = root.getChildFile ("alone.mid");
    ASSERT_TRUE (grol::writePatternMidiFile (p, alone, 120.0));
    EXPECT_TRUE (dragged.hasIdenticalContentTo (alone));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}
#endif

TEST_F (DragMidiTest, NothingToDragOrNowhereToWriteGivesNoFile)
{
    // An empty pattern creates nothing.
    const auto folder = root.getChildFile ("GROL");
    EXPECT_EQ (grol::writeDragMidiFileFor (pattern (2, {}), {}, 120.0, folder), juce::File());
    EXPECT_FALSE (folder.exists());

    const auto p = pattern (1, { note (0, 240, 40) });

    // A file standing where the folder should be.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    EXPECT_EQ (grol::writeDragMidiFileFor (p, {}, 120.0, folder), juce::File());
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");

    // No folder at all (no temporary folder reported).
    EXPECT_EQ (grol::writeDragMidiFileFor (p, {}, 120.0, juce::File()), juce::File());

    // A non-empty folder standing at the file's path.
    const auto blocked = root.getChildFile ("blocked.mid");
    ASSERT_TRUE (blocked.getChildFile ("inside").create().wasOk());
    EXPECT_FALSE (grol::writePatternMidiFile (p, blocked, 120.0));
    EXPECT_TRUE (blocked.getChildFile ("inside").existsAsFile());
}

#if JUCE_LINUX
TEST_F (DragMidiTest, ShortWriteIsReportedAsFailureAndLeavesTheOldFile)
{
    // A file-size limit makes the final write write only part of the file, without an error code.
    const auto file = root.getChildFile ("short.mid");
    ASSERT_TRUE (file.replaceWithText ("the previous drag"));
    rlimit saved {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
    auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 30;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

    const bool ok = grol::writePatternMidiFile (pattern (1, { note (0, 240, 40), note (480, 240, 41) }), file, 120.0);

    setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previousHandler);
    EXPECT_FALSE (ok);
    EXPECT_EQ (file.loadFileAsString(), "the previous drag");
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

using grol::testing::ScopedEnv;
using grol::testing::ScopedWorkingFolder;

// Empties and removes the folder through descriptors: paths below a deep folder may be longer
// than the system takes.
void removeTree (int parentFd, const char* name)
{
    if (const int fd = ::openat (parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); fd >= 0)
    {
        std::vector<std::string> names;
        if (DIR* listing = ::fdopendir (::dup (fd)))
        {
            while (const auto* entry = ::readdir (listing))
                if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                    names.emplace_back (entry->d_name);
            ::closedir (listing);
        }
        for (const auto& child : names)
            if (::unlinkat (fd, child.c_str(), 0) != 0)
                removeTree (fd, child.c_str());
        ::close (fd);
    }
    ::unlinkat (parentFd, name, AT_REMOVEDIR);
}

// A folder of the user's own whose path is 4,085 bytes long, nested below the parent: once made
// the runtime folder, it gave a drag file a path of 4,118 bytes, which nothing can open.
struct DeepFolder
{
    explicit DeepFolder (const juce::File& parent) : top (parent.getChildFile ("deep")), folder (top)
    {
        constexpr int length = 4085;
        EXPECT_EQ (::mkdir (top.getFullPathName().toRawUTF8(), 0700), 0);
        while (folder.getFullPathName().length() < length)
        {
            const int remaining = length - folder.getFullPathName().length();
            folder = folder.getChildFile (juce::String::repeatedString ("d", remaining > 253 ? 250 : remaining - 1));
            EXPECT_EQ (::mkdir (folder.getFullPathName().toRawUTF8(), 0700), 0);
        }
        EXPECT_EQ (folder.getFullPathName().getNumBytesAsUTF8(), (size_t) length);
    }
    ~DeepFolder() { removeTree (AT_FDCWD, top.getFullPathName().toRawUTF8()); }

    juce::File top, folder;
};

void makeFolder (const juce::File& folder, mode_t mode)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), mode), 0);
}

void makeLink (const juce::File& link, const juce::File& target)
{
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
}

// Backdates the entry itself (for a link, the link and not what it points to).
void setAge (const juce::File& f, int minutes)
{
    timespec times[2] {};
    times[0].tv_sec = times[1].tv_sec = ::time (nullptr) - minutes * 60;
    ASSERT_EQ (::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW), 0);
}

juce::File makeFile (const juce::File& f, int minutesAgo, const char* text = "")
{
    EXPECT_TRUE (f.replaceWithText (text));
    setAge (f, minutesAgo);
    return f;
}

TEST_F (DragMidiTest, DragFolderIsTheUsersOwnAndNeverInTheSharedTemporaryFolder)
{
    const auto runtime = root.getChildFile ("run");
    const auto openRuntime = root.getChildFile ("open");
    const auto groupRuntime = root.getChildFile ("group");
    const auto linkedRuntime = root.getChildFile ("linked");
    const auto cache = root.getChildFile ("cache");
    const auto home = root.getChildFile ("home");
    makeFolder (runtime, 0700);
    makeFolder (openRuntime, 0777);
    makeFolder (groupRuntime, 0770);
    makeLink (linkedRuntime, runtime);
    const auto missing = root.getChildFile ("missing");

    struct Case
    {
        const char* name;
        const char* runtimeDir; // nullptr: unset
        const char* cacheHome;  // nullptr: unset
        juce::File expected;
    };
    const auto cachePath = cache.getFullPathName().toStdString();
    const DeepFolder deep (root);
    const auto deepPath = deep.folder.getFullPathName().toStdString();
    const Case cases[] = {
        { "private runtime folder", runtime.getFullPathName().toRawUTF8(), cachePath.c_str(),
          runtime.getChildFile ("GROL") },
        { "runtime folder anyone may write", openRuntime.getFullPathName().toRawUTF8(), cachePath.c_str(),
          cache.getChildFile ("GROL/drag") },
        { "runtime folder the group may write", groupRuntime.getFullPathName().toRawUTF8(), cachePath.c_str(),
          cache.getChildFile ("GROL/drag") },
        { "runtime folder is a link", linkedRuntime.getFullPathName().toRawUTF8(), cachePath.c_str(),
          cache.getChildFile ("GROL/drag") },
        { "runtime folder missing", missing.getFullPathName().toRawUTF8(), nullptr,
          home.getChildFile (".cache/GROL/drag") },
        { "relative runtime folder", "run", "cache", home.getChildFile (".cache/GROL/drag") },
        { "no runtime folder", nullptr, cachePath.c_str(), cache.getChildFile ("GROL/drag") },
        { "nothing set", nullptr, nullptr, home.getChildFile (".cache/GROL/drag") },
        { "runtime folder too deep for a drag file's path", deepPath.c_str(), cachePath.c_str(),
          cache.getChildFile ("GROL/drag") },
        { "cache folder too deep for a drag file's path", nullptr, deepPath.c_str(),
          home.getChildFile (".cache/GROL/drag") },
    };
    // The shared temporary folder plays no part any more.
    ScopedEnv tmp ("TMPDIR", root.getFullPathName().toRawUTF8());
    ScopedEnv homeEnv ("HOME", home.getFullPathName().toRawUTF8());
    for (const auto& c : cases)
    {
        ScopedEnv runtimeEnv ("XDG_RUNTIME_DIR", c.runtimeDir);
        ScopedEnv cacheEnv ("XDG_CACHE_HOME", c.cacheHome);
        EXPECT_EQ (grol::dragTempFolder().getFullPathName(), c.expected.getFullPathName()) << c.name;

        // Neither naming the folder nor purging it creates it; the no-argument purge works on it.
        grol::purgeOldDragFiles();
        EXPECT_FALSE (c.expected.exists()) << c.name;
        makeFolder (c.expected, 0700);
        const auto old = makeFile (c.expected.getChildFile ("GROL A minor 2bars 2.mid"), 61);
        grol::purgeOldDragFiles();
        EXPECT_FALSE (old.exists()) << c.name;
        ASSERT_TRUE (c.expected.deleteRecursively());
    }
    EXPECT_FALSE (root.getChildFile ("GROL").exists());
}

// A folder so deep that a drag file's path in it would be longer than the system opens, or one
// from the environment that is relative, gets no drag file: a drag then does nothing.
TEST_F (DragMidiTest, DragFolderTooDeepOrRelativeGetsNoFile)
{
    const DeepFolder deep (root);
    const auto p = pattern (2, { note (0, 240, 40) });
    grol::GeneratorParams settings;
    EXPECT_EQ (grol::writeDragMidiFileFor (p, settings, 120.0, deep.folder), juce::File());
    EXPECT_EQ (deep.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // With no other folder to turn to: a relative home would resolve below the working folder.
    const auto work = root.getChildFile ("work");
    makeFolder (work, 0700);
    const ScopedWorkingFolder inWork (work);
    const ScopedEnv runtimeEnv ("XDG_RUNTIME_DIR", deep.folder.getFullPathName().toRawUTF8());
    const ScopedEnv cacheEnv ("XDG_CACHE_HOME", "cache");
    const ScopedEnv homeEnv ("HOME", "home");
    EXPECT_EQ (grol::dragTempFolder(), juce::File());
    EXPECT_EQ (grol::writeDragMidiFileFor (p, settings, 120.0, grol::dragTempFolder()), juce::File());
    EXPECT_EQ (deep.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (work.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// A folder that is a link, that others may write into or that belongs to someone else is never
// written into or purged from, and what it holds or points to stays as it was.
TEST_F (DragMidiTest, DragFolderThatIsNotTheUsersOwnGetsNoFileAndLosesNothing)
{
    const auto victim = root.getChildFile ("music");
    makeFolder (victim, 0700);
    const auto song = makeFile (victim.getChildFile ("my song.mid"), 120, "a song");
    const auto grolNamed = makeFile (victim.getChildFile ("GROL A minor 2bars 2.mid"), 120, "an older drag");

    const auto me = grol::currentUserId();
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make; // makes the drag folder
        juce::uint32 owner;
        bool isPrivate;
    };
    const Case cases[] = {
        { "the user's own folder", [] (const juce::File& f) { makeFolder (f, 0700); }, me, true },
        { "readable by others", [] (const juce::File& f) { makeFolder (f, 0755); }, me, true },
        { "a link to another folder", [&] (const juce::File& f) { makeLink (f, victim); }, me, false },
        { "writable by anyone", [] (const juce::File& f) { makeFolder (f, 0777); }, me, false },
        { "writable by anyone, sticky", [] (const juce::File& f) { makeFolder (f, 01777); }, me, false },
        { "writable by the group", [] (const juce::File& f) { makeFolder (f, 0770); }, me, false },
        { "someone else's", [] (const juce::File& f) { makeFolder (f, 0700); }, me + 1, false },
        { "a file", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("x")); }, me, false },
    };
    grol::GeneratorParams settings;
    settings.key = 9;
    for (const auto& c : cases)
    {
        const auto folder = root.getChildFile ("GROL");
        c.make (folder);
        // An old drag file in the folder itself (for the link: the victim's files are what it holds).
        const auto own = folder.isDirectory() && ! folder.isSymbolicLink()
            ? makeFile (folder.getChildFile ("GROL A minor 1bar 3.mid"), 120)
            : juce::File();
        EXPECT_EQ (grol::isPrivateFolder (folder, c.owner), c.isPrivate) << c.name;

        grol::purgeOldDragFiles (folder, c.owner);
        EXPECT_EQ (song.loadFileAsString(), "a song") << c.name;
        EXPECT_EQ (grolNamed.loadFileAsString(), "an older drag") << c.name;
        if (own != juce::File())
        {
            EXPECT_EQ (own.exists(), ! c.isPrivate) << c.name;
        }

        const auto dragged =
            grol::writeDragMidiFileFor (pattern (2, { note (0, 240, 40) }), settings, 120.0, folder, c.owner);
        if (c.isPrivate)
        {
            EXPECT_EQ (dragged, folder.getChildFile ("GROL A minor 2bars 48213.mid")) << c.name;
            EXPECT_TRUE (parseRawMidi (dragged).valid) << c.name;
        }
        else
        {
            EXPECT_EQ (dragged, juce::File()) << c.name;
            EXPECT_EQ (victim.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << c.name;
            if (folder.isDirectory() && ! folder.isSymbolicLink())
            {
                EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << c.name;
            }
        }

        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
        ASSERT_TRUE (folder.isSymbolicLink() ? folder.deleteFile() : folder.deleteRecursively()) << c.name;
    }
}

// A link planted at the drag file's name is neither followed nor replaced: the drag file takes the
// next name. What the link points to, present or not, is neither written nor created. A file
// written to a path replaces the link.
TEST_F (DragMidiTest, LinkAtTheDragFileNameIsNeverFollowed)
{
    const auto folder = root.getChildFile ("GROL");
    makeFolder (folder, 0700);
    const auto elsewhere = root.getChildFile ("elsewhere");
    makeFolder (elsewhere, 0700);
    const auto target = makeFile (elsewhere.getChildFile ("target.mid"), 0, "keep");
    const auto absent = elsewhere.getChildFile ("absent.mid");
    grol::GeneratorParams settings;
    settings.key = 9;
    const auto name = folder.getChildFile ("GROL A minor 2bars 48213.mid");

    for (const auto& pointsTo : { target, absent })
    {
        makeLink (name, pointsTo);
        const auto dragged = grol::writeDragMidiFileFor (pattern (2, { note (0, 240, 40) }), settings, 120.0, folder);
        ASSERT_EQ (dragged, folder.getChildFile ("GROL A minor 2bars 48213 2.mid")) << pointsTo.getFileName();
        EXPECT_TRUE (name.isSymbolicLink()) << pointsTo.getFileName();
        EXPECT_FALSE (dragged.isSymbolicLink()) << pointsTo.getFileName();
        EXPECT_TRUE (parseRawMidi (dragged).valid) << pointsTo.getFileName();
        EXPECT_EQ (target.loadFileAsString(), "keep");
        EXPECT_FALSE (absent.exists());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
        ASSERT_TRUE (dragged.deleteFile());

        // A file written to a path replaces the link.
        EXPECT_TRUE (grol::writePatternMidiFile (pattern (1, { note (0, 240, 40) }), name, 120.0));
        EXPECT_FALSE (name.isSymbolicLink());
        EXPECT_EQ (target.loadFileAsString(), "keep");
        EXPECT_FALSE (absent.exists());
        ASSERT_TRUE (name.deleteFile());
    }
}
#endif

TEST_F (DragMidiTest, PurgeDeletesOnlyOldDragFilesInTheFolder)
{
    const auto now = juce::Time::getCurrentTime();
    auto make = [&] (const juce::File& f, int minutesAgo, bool folder = false) {
        EXPECT_TRUE ((folder ? f.createDirectory() : f.create()).wasOk());
        EXPECT_TRUE (f.setLastModificationTime (now - juce::RelativeTime::minutes (minutesAgo)));
        return f;
    };
    const auto fresh = make (root.getChildFile ("GROL A minor 2bars 1.mid"), 59);
    const auto old = make (root.getChildFile ("GROL A minor 2bars 2.mid"), 61);
    const auto kept = { make (root.getChildFile ("old.midi"), 61), make (root.getChildFile ("old.txt"), 61),
                        make (root.getChildFile ("GROL old.midi"), 61), make (root.getChildFile ("my song.mid"), 61),
                        make (root.getChildFile ("sub").getChildFile ("GROL A minor 2bars 3.mid"), 61) };
    const auto folderNamedMid = make (root.getChildFile ("GROL folder.mid"), 61, true);
    make (root.getChildFile ("sub"), 61, true);

#if JUCE_LINUX
    // Links are never deleted, nor what they point to, however old both are.
    const auto outside = root.getChildFile ("sub");
    const auto target = makeFile (outside.getChildFile ("my song.mid"), 120, "a song");
    const auto link = root.getChildFile ("GROL A minor 2bars 4.mid");
    makeLink (link, target);
    setAge (link, 120);
    const auto dangling = root.getChildFile ("GROL A minor 2bars 5.mid");
    makeLink (dangling, outside.getChildFile ("gone.mid"));
    setAge (dangling, 120);
    // A named pipe with a drag file's name stays too (and opening it would block).
    const auto pipe = root.getChildFile ("GROL A minor 2bars 6.mid");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    setAge (pipe, 120);
#endif

    grol::purgeOldDragFiles (root);

    EXPECT_TRUE (fresh.existsAsFile());
    EXPECT_FALSE (old.exists());
    for (const auto& f : kept)
        EXPECT_TRUE (f.existsAsFile()) << f.getFullPathName();
    EXPECT_TRUE (folderNamedMid.isDirectory());
#if JUCE_LINUX
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (dangling.isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString(), "a song");
    EXPECT_TRUE (pipe.exists());
#endif

    // A missing folder is left missing.
    grol::purgeOldDragFiles (root.getChildFile ("missing"));
    EXPECT_FALSE (root.getChildFile ("missing").exists());
}

} // namespace
