#include "FileSizeLimit.h"
#include "LinkShapes.h"
#include "MessageLoop.h"
#include "RegularFile.h"
#include "RollStore.h"
#include "RollsFiles.h"
#include "ScopedEnv.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace grol;

namespace
{
Roll makeRoll (int seed, const char* genre = "techhouse")
{
    Roll r;
    r.seed = seed;
    r.genre = genre;
    return r;
}

std::vector<int> seedsOf (const std::vector<Roll>& rolls)
{
    std::vector<int> seeds;
    for (const auto& r : rolls)
        seeds.push_back (r.seed);
    return seeds;
}

// Every test works on its own file in a fresh temporary folder, never on the user's.
class RollStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = grol::testing::makeUniqueTempFolder ("grol-rolls-test");
        file = dir.getChildFile ("Quellbrook").getChildFile ("GROL").getChildFile ("rolls.xml");
    }

    void TearDown() override { dir.deleteRecursively(); }

    void writeFile (const juce::String& text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    }

    juce::MemoryBlock fileBytes() const
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    std::vector<Roll> rollsInFile() const { return RollStore (file).savedRolls; }

    // A store on the test file that counts its change notifications.
    std::unique_ptr<RollStore> openStore()
    {
        auto store = std::make_unique<RollStore> (file);
        store->onChange = [this] { ++changes; };
        return store;
    }

    juce::File dir, file;
    int changes = 0;
};
} // namespace

TEST (Roll, EqualityIgnoresOnlyTheSavedTime)
{
    const Roll base = makeRoll (42, "latin");
    Roll other = base;
    other.saved = 123456789;
    EXPECT_EQ (base, other);

    const std::function<void (Roll&)> changes[] = {
        [] (Roll& r) { r.seed = 43; },    [] (Roll& r) { r.density = 0.51f; }, [] (Roll& r) { r.length = 0.36f; },
        [] (Roll& r) { r.slide = 0.0f; }, [] (Roll& r) { r.swing = 0.1f; },    [] (Roll& r) { r.key = 1; },
        [] (Roll& r) { r.scale = 1; },    [] (Roll& r) { r.octave = 0; },      [] (Roll& r) { r.range = 2; },
        [] (Roll& r) { r.bars = 0; },     [] (Roll& r) { r.genre = "Latin"; }, [] (Roll& r) { r.genre = "latin "; },
    };
    for (const auto& change : changes)
    {
        Roll changed = base;
        change (changed);
        EXPECT_NE (base, changed);
    }

    Roll nan = base;
    nan.swing = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE (nan, nan);
}

TEST (RollStoreStatics, LabelIsNoteNameAndScaleName)
{
    struct Case
    {
        int key, scale;
        const char* label;
    };
    const Case cases[] = {
        { 10, 3, "A# HARM MINOR" }, { 0, 0, "C MINOR" }, { -1, 5, "B MAJOR" },
        { 13, 4, "C# PENTATONIC" }, { 7, 9, "G MINOR" }, { 4, -2, "E MINOR" },
    };
    for (const auto& c : cases)
    {
        Roll r;
        r.key = c.key;
        r.scale = c.scale;
        EXPECT_EQ (RollStore::rollLabel (r), c.label) << c.key << " " << c.scale;
    }
}

TEST (RollStoreStatics, FileIsUnderTheUsersConfigurationFolder)
{
    const grol::testing::ScopedEnv home ("HOME", "/home/producer");
    {
        const grol::testing::ScopedEnv config ("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ (RollStore::rollsFile(), juce::File ("/home/producer/.config/Quellbrook/GROL/rolls.xml"));
    }
    const grol::testing::ScopedEnv config ("XDG_CONFIG_HOME", "/synced/config");
    EXPECT_EQ (RollStore::rollsFile(), juce::File ("/synced/config/Quellbrook/GROL/rolls.xml"));
}

TEST_F (RollStoreTest, SaveWritesTheDocumentFormatAndLoadReadsItBack)
{
    RollStore store (file);
    Roll a = makeRoll (123456, "ukgarage");
    a.density = 0.5f;
    a.length = 0.35f;
    a.slide = 0.25f;
    a.swing = 0.0f;
    a.key = 10;
    a.scale = 3;
    a.octave = 2;
    a.range = 0;
    a.bars = 2;
    a.saved = 1700000000123;
    const Roll b = makeRoll (7);
    store.savedRolls = { a, b };
    store.save();

    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
        "<GrolRolls version=\"1\">\r\n"
        "  <Roll seed=\"123456\" density=\"0.5\" length=\"0.3499999940395355\" slide=\"0.25\"\r\n"
        "        swing=\"0.0\" key=\"10\" scale=\"3\" octave=\"2\" range=\"0\" bars=\"2\"\r\n"
        "        genre=\"ukgarage\" saved=\"1.700000000123e12\"/>\r\n"
        "  <Roll seed=\"7\" density=\"0.5\" length=\"0.3499999940395355\" slide=\"0.25\"\r\n"
        "        swing=\"0.0\" key=\"0\" scale=\"0\" octave=\"1\" range=\"1\" bars=\"1\" genre=\"techhouse\"\r\n"
        "        saved=\"0.0\"/>\r\n"
        "</GrolRolls>\r\n";
    EXPECT_EQ (file.loadFileAsString(), expected);

    const auto loaded = rollsInFile();
    ASSERT_EQ (loaded.size(), 2u);
    EXPECT_EQ (loaded[0], a);
    EXPECT_EQ (loaded[0].saved, a.saved);
    EXPECT_EQ (loaded[1], b);

    store.savedRolls.clear();
    store.save();
    EXPECT_EQ (file.loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<GrolRolls version=\"1\"/>\r\n");
}

TEST_F (RollStoreTest, AddPutsAStampedCopyFirstAndAnEqualRollChangesNothing)
{
    auto store = openStore();
    const auto before = juce::Time::currentTimeMillis();
    store->add (makeRoll (1));
    store->add (makeRoll (2));
    const auto after = juce::Time::currentTimeMillis();

    EXPECT_EQ (seedsOf (store->savedRolls), (std::vector<int> { 2, 1 }));
    EXPECT_GE (store->savedRolls[0].saved, before);
    EXPECT_LE (store->savedRolls[0].saved, after);
    EXPECT_EQ (seedsOf (rollsInFile()), (std::vector<int> { 2, 1 }));
    EXPECT_EQ (changes, 2);
    EXPECT_TRUE (store->contains (makeRoll (1)));
    EXPECT_FALSE (store->contains (makeRoll (3)));

    // Same content written by hand on one line: an equal add must leave these bytes alone.
    writeFile ("<GrolRolls><Roll seed=\"2\" saved=\"5\"/><Roll seed=\"1\" saved=\"6\"/></GrolRolls>");
    const auto bytes = fileBytes();
    store = openStore();
    changes = 0;
    Roll equal = makeRoll (1);
    equal.saved = 999;
    store->add (equal);
    EXPECT_EQ (fileBytes(), bytes);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (store->savedRolls[1].saved, 6);
}

TEST_F (RollStoreTest, AddToAFullListDropsTheOldest)
{
    {
        RollStore store (file);
        for (int seed = 1; seed <= RollStore::maxSavedRolls; ++seed)
            store.savedRolls.push_back (makeRoll (seed));
        store.save();
    }
    auto store = openStore();
    ASSERT_EQ (store->savedRolls.size(), 512u);
    store->add (makeRoll (9999));

    for (const auto& rolls : { store->savedRolls, rollsInFile() })
    {
        ASSERT_EQ (rolls.size(), 512u);
        EXPECT_EQ (rolls.front().seed, 9999);
        EXPECT_EQ (rolls[1].seed, 1);
        EXPECT_EQ (rolls.back().seed, 511);
    }
}

// Stars made while the computer's clock is behind the times saved in the file (a clock that ran
// ahead and was set right, a dual-boot machine, a dead clock battery) look older than every saved
// roll. Each is still kept and shown first, and a full list drops the roll starred longest ago:
// the last of the list, whatever the saved times say.
TEST_F (RollStoreTest, ANewStarIsKeptAndFirstWhateverTheClockSays)
{
    constexpr juce::int64 minute = 60 * 1000, hour = 60 * minute, year = 365 * 24 * hour;
    const juce::int64 offsets[] = { -year, 0, hour, 1000 * year };
    for (const auto offset : offsets)
    {
        // A full list and one two short of full, newest first as GROL writes it, a minute apart.
        for (const int count : { RollStore::maxSavedRolls, RollStore::maxSavedRolls - 2 })
        {
            const auto now = juce::Time::currentTimeMillis();
            juce::String text ("<GrolRolls version=\"1\">");
            for (int i = 0; i < count; ++i)
                text << "<Roll seed=\"" << (i + 1) << "\" saved=\"" << (now + offset - i * minute) << "\"/>";
            writeFile (text + "</GrolRolls>");

            auto store = openStore();
            for (int seed : { 9001, 9002, 9003 })
                store->add (makeRoll (seed));

            const auto context = "saved times " + std::to_string (offset / minute) + " minutes from now, "
                + std::to_string (count) + " rolls";
            for (const auto& rolls : { store->savedRolls, rollsInFile() })
            {
                ASSERT_EQ (rolls.size(), 512u) << context;
                EXPECT_EQ (seedsOf ({ rolls.begin(), rolls.begin() + 4 }), (std::vector<int> { 9003, 9002, 9001, 1 }))
                    << context;
                EXPECT_EQ (rolls.back().seed, 509) << context;
            }
            EXPECT_TRUE (store->contains (makeRoll (9001))) << context;
        }
    }
}

TEST_F (RollStoreTest, RemoveTakesEveryEqualRollAndOnlyWritesWhenSomethingWentAway)
{
    writeFile ("<GrolRolls><Roll seed=\"1\"/><Roll seed=\"2\" saved=\"10\"/><Roll seed=\"3\"/>"
               "<Roll seed=\"2\" saved=\"20\"/></GrolRolls>");
    const auto bytes = fileBytes();
    auto store = openStore();

    store->remove (makeRoll (4));
    EXPECT_EQ (fileBytes(), bytes);
    EXPECT_EQ (changes, 0);

    store->remove (makeRoll (2));
    EXPECT_EQ (seedsOf (store->savedRolls), (std::vector<int> { 1, 3 }));
    EXPECT_EQ (seedsOf (rollsInFile()), (std::vector<int> { 1, 3 }));
    EXPECT_EQ (changes, 1);
}

TEST_F (RollStoreTest, RemoveAtTakesOnlyThatRowAndIgnoresBadIndices)
{
    writeFile ("<GrolRolls><Roll seed=\"1\"/><Roll seed=\"2\" saved=\"10\"/><Roll seed=\"3\"/>"
               "<Roll seed=\"2\" saved=\"20\"/></GrolRolls>");
    const auto bytes = fileBytes();
    auto store = openStore();

    for (int bad : { -1, 4, std::numeric_limits<int>::min() })
        store->removeAt (bad);
    EXPECT_EQ (fileBytes(), bytes);
    EXPECT_EQ (changes, 0);

    store->removeAt (3);
    const auto inFile = rollsInFile();
    EXPECT_EQ (seedsOf (inFile), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (inFile[1].saved, 10);
    EXPECT_EQ (seedsOf (store->savedRolls), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (changes, 1);
}

TEST_F (RollStoreTest, LoadClampsAndNormalisesEachAttribute)
{
    struct Case
    {
        const char* attributes;
        std::function<void (Roll&)> expect; // applied to a default roll
    };
    const Case cases[] = {
        { "", [] (Roll&) {} },
        { "seed=\"0\" key=\"15\"", [] (Roll& r) { r.key = 11; } },
        { "seed=\"1234567\" key=\"-4\"", [] (Roll& r) { r.seed = 999999; } },
        { "seed=\"9999999999\"", [] (Roll& r) { r.seed = 999999; } },
        { "seed=\"x\" scale=\"6\" octave=\"5\" range=\"-1\" bars=\"9\"",
          [] (Roll& r) { r.scale = 5, r.octave = 2, r.range = 0, r.bars = 2; } },
        { "density=\"1.5\" slide=\"-0.2\" length=\"abc\" swing=\"0.75\"",
          [] (Roll& r) { r.density = 1.0f, r.slide = 0.0f, r.length = 0.0f, r.swing = 0.75f; } },
        { "density=\"nan\" swing=\"inf\"", [] (Roll& r) { r.density = 0.0f, r.swing = 1.0f; } },
        { "genre=\"latin\"", [] (Roll& r) { r.genre = "latin"; } },
        { "genre=\"ukgarage\" saved=\"1700000000000.9\"",
          [] (Roll& r) { r.genre = "ukgarage", r.saved = 1700000000000; } },
        { "genre=\"LATIN\" saved=\"-5.7\"", [] (Roll& r) { r.saved = -5; } },
        { "genre=\" latin\" saved=\"1e300\"", [] (Roll& r) { r.saved = std::numeric_limits<juce::int64>::max(); } },
        { "genre=\"\" saved=\"nan\"", [] (Roll&) {} },
        // Long digit runs overflowed JUCE's number readers.
        { "seed=\"0555555555555555555555555555555555555555555555555.6\" key=\"-99999999999999999999\"",
          [] (Roll& r) { r.seed = 999999; } },
        { "density=\"0555555555555555555555555555555555555555555555555555555555555555555555555555555555.6\"",
          [] (Roll& r) { r.density = 1.0f; } },
        { "saved=\"99999999999999999999999999999999999999999999999999999999999999999999999999999999999\"",
          [] (Roll& r) { r.saved = std::numeric_limits<juce::int64>::max(); } },
    };
    for (const auto& c : cases)
    {
        writeFile (juce::String ("<GrolRolls version=\"1\"><Roll ") + c.attributes + "/></GrolRolls>");
        Roll expected;
        c.expect (expected);
        const auto rolls = rollsInFile();
        ASSERT_EQ (rolls.size(), 1u) << c.attributes;
        EXPECT_EQ (rolls[0], expected) << c.attributes;
        EXPECT_EQ (rolls[0].saved, expected.saved) << c.attributes;
    }
}

TEST_F (RollStoreTest, LoadKeepsDocumentOrderAndDuplicatesSkipsOtherElementsAndStopsAt512)
{
    writeFile ("<grolrolls><ROLL seed=\"3\"/><Other seed=\"8\"/><Roll seed=\"3\"/><roll seed=\"1\"/>"
               "</grolrolls>");
    EXPECT_EQ (seedsOf (rollsInFile()), (std::vector<int> { 3, 3, 1 }));

    juce::String big ("<GrolRolls version=\"1\">");
    for (int seed = 1; seed <= 600; ++seed)
        big << "<Roll seed=\"" << seed << "\"/>";
    writeFile (big + "</GrolRolls>");
    const auto rolls = rollsInFile();
    ASSERT_EQ (rolls.size(), 512u);
    EXPECT_EQ (rolls.front().seed, 1);
    EXPECT_EQ (rolls.back().seed, 512);
}

TEST_F (RollStoreTest, MissingOrEmptyFileGivesNoRollsAndIsCreatedByTheFirstAdd)
{
    EXPECT_TRUE (openStore()->savedRolls.empty());
    writeFile ("");
    auto store = openStore();
    EXPECT_TRUE (store->savedRolls.empty());
    store->add (makeRoll (5));
    EXPECT_EQ (seedsOf (rollsInFile()), (std::vector<int> { 5 }));
}

// Whatever else sits at the file's place reads as no rolls and is never overwritten; the roll
// stays in memory and reaches the file once the file is readable again.
TEST_F (RollStoreTest, UnreadableFileGivesNoRollsAndIsNeverOverwritten)
{
    // Larger than the bound by a few bytes, and well-formed.
    juce::String huge ("<GrolRolls version=\"1\"><Roll seed=\"1\"/>");
    huge << juce::String::repeatedString (" ", 1024 * 1024) << "</GrolRolls>";
    const char binary[] = { '\0', '\x7f', 'E', 'L', 'F', '\x02', '\xff', '<', '\0', '>' };
    // Files that made JUCE's XML reader read out of bounds, loop forever or overflow the stack.
    const char badUtf8[] = { '<', 'G', 'r', 'o', 'l', 'R', 'o', 'l', 'l', 's', '>', '\xff' };
    juce::String deep ("<GrolRolls version=\"1\">");
    deep << juce::String::repeatedString ("<a>", 20000);

    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
    };
    auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    const Case cases[] = {
        { "truncated", text ("<?xml version=\"1.0\"?>\r\n<GrolRolls version=\"1\">\r\n  <Roll seed=\"12\" dens") },
        { "unclosed", text ("<GrolRolls version=\"1\"><Roll seed=\"12\"/>") },
        { "binary", juce::MemoryBlock (binary, sizeof (binary)) },
        { "blank", text ("  \r\n") },
        { "foreign", text ("<Presets><Roll seed=\"12\"/></Presets>") },
        { "newer version", text ("<GrolRolls version=\"2\"><Roll seed=\"12\"/></GrolRolls>") },
        { "huge", text (huge) },
        { "invalid UTF-8", juce::MemoryBlock (badUtf8, sizeof (badUtf8)) },
        { "processing instruction inside", text ("<GrolRolls version=\"1\"><?x?>b</GrolRolls>") },
        { "processing instruction in a quote", text ("<GrolRolls version=\"1\"><b=\"<?x?>y\"/></GrolRolls>") },
        { "deeply nested", text (deep) },
        { "entity declared",
          text ("<!DOCTYPE GrolRolls [<!ENTITY s \"12\">]><GrolRolls><Roll seed=\"&s;\"/></GrolRolls>") },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (c.content.getData(), c.content.getSize()));
        changes = 0;
        auto store = openStore();
        EXPECT_TRUE (store->savedRolls.empty()) << c.name;

        store->add (makeRoll (21));
        store->add (makeRoll (22));
        store->remove (makeRoll (21));
        store->save();
        EXPECT_EQ (seedsOf (store->savedRolls), (std::vector<int> { 22 })) << c.name;
        EXPECT_EQ (changes, 3) << c.name;
        EXPECT_EQ (fileBytes(), c.content) << c.name;

        ASSERT_TRUE (file.deleteFile());
        store->add (makeRoll (23));
        EXPECT_EQ (seedsOf (rollsInFile()), (std::vector<int> { 23, 22 })) << c.name;
    }
}

TEST_F (RollStoreTest, FailedWriteKeepsTheChangeInMemoryAndWritesItLater)
{
    // A plain file where the folder should be: the folder cannot be made, the file not written.
    const auto blocker = file.getParentDirectory();
    ASSERT_TRUE (blocker.getParentDirectory().createDirectory());
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));

    auto store = openStore();
    store->add (makeRoll (1));
    store->add (makeRoll (2));
    store->removeAt (1);
    EXPECT_EQ (seedsOf (store->savedRolls), (std::vector<int> { 2 }));
    EXPECT_EQ (changes, 3);
    EXPECT_EQ (blocker.loadFileAsString(), "in the way");

    ASSERT_TRUE (blocker.deleteFile());
    store->add (makeRoll (3));
    EXPECT_EQ (seedsOf (rollsInFile()), (std::vector<int> { 3, 2 }));
    EXPECT_EQ (seedsOf (store->savedRolls), (std::vector<int> { 3, 2 }));
}

TEST_F (RollStoreTest, FolderInPlaceOfTheFileReadsAsNoRollsAndStaysAFolder)
{
    ASSERT_TRUE (file.getChildFile ("keep.txt").create());
    auto store = openStore();
    EXPECT_TRUE (store->savedRolls.empty());
    store->add (makeRoll (1));
    EXPECT_EQ (seedsOf (store->savedRolls), (std::vector<int> { 1 }));
    EXPECT_TRUE (file.getChildFile ("keep.txt").existsAsFile());
}

TEST_F (RollStoreTest, TwoStoresOnOneFileLoseNothing)
{
    auto a = openStore();
    RollStore b (file);
    a->add (makeRoll (1));

    // b never saw roll 1: its add finds it in the file, writes nothing and takes the file's list.
    const auto bytes = fileBytes();
    int bChanges = 0;
    b.onChange = [&] { ++bChanges; };
    b.add (makeRoll (1));
    EXPECT_EQ (fileBytes(), bytes);
    EXPECT_EQ (bChanges, 1);
    EXPECT_TRUE (b.contains (makeRoll (1)));

    // Random turns of both stores against one list that models the shared file.
    std::mt19937 random (20240611);
    std::vector<Roll> model = rollsInFile();
    for (int turn = 0; turn < 300; ++turn)
    {
        RollStore& store = (random() % 2 == 0) ? *a : b;
        bool storeTouched = true; // a bad index leaves even the list in memory alone
        const Roll roll = makeRoll (1 + (int) (random() % 8));
        switch (random() % 3)
        {
            case 0:
                store.add (roll);
                if (std::find (model.begin(), model.end(), roll) == model.end())
                    model.insert (model.begin(), roll);
                break;
            case 1:
                store.remove (roll);
                model.erase (std::remove (model.begin(), model.end(), roll), model.end());
                break;
            default:
            {
                const int index = (int) (random() % 10) - 1;
                if (index >= 0 && index < (int) store.savedRolls.size())
                {
                    const Roll target = store.savedRolls[(size_t) index];
                    model.erase (std::remove (model.begin(), model.end(), target), model.end());
                }
                else
                {
                    storeTouched = false;
                }
                store.removeAt (index);
                break;
            }
        }
        ASSERT_EQ (seedsOf (rollsInFile()), seedsOf (model)) << "turn " << turn;
        if (storeTouched)
        {
            ASSERT_EQ (seedsOf (store.savedRolls), seedsOf (model)) << "turn " << turn;
        }
    }
}

namespace
{
// This program started with this switch, a file and a first seed does one side's work in the test
// below, as a second program using the same rolls file would.
constexpr const char* sharingChildSwitch = "--rolls-sharing-child";
constexpr int rollsPerProgram = 200;

// Adds 200 rolls of its own, one at a time, and removes every other one again straight after.
// Between changes it pauses for a little longer than a waiting change sleeps between attempts at
// the lock (10 ms), as a person starring rolls would: without a pause one program could keep the
// lock to itself for longer than the other's change waits for it, and that change would then stay
// in memory.
int runSharingChild (const juce::File& file, int firstSeed)
{
    RollStore store (file);
    for (int i = 0; i < rollsPerProgram; ++i)
    {
        store.add (makeRoll (firstSeed + i));
        juce::Thread::sleep (12);
        if (i % 2 == 1)
        {
            store.remove (makeRoll (firstSeed + i - 1));
            juce::Thread::sleep (12);
        }
    }
    return 0;
}

// This program started with this switch, a file and a time in milliseconds holds the file's lock
// until the test lets it go (releaseLockHolder) or for at most that long, as a program stuck in the
// middle of a change would. It takes the lock as every program of the user that shares the file
// does: flock on the lock file beside it.
constexpr const char* lockHolderSwitch = "--rolls-lock-holder";

juce::File lockHolderReleaseFile (const juce::File& file)
{
    return file.getSiblingFile ("release-lock-holder");
}

int runLockHolder (const juce::File& file, int holdMs)
{
    const int fd =
        ::open (RollStore::lockFile (file).getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock (fd, LOCK_EX) != 0)
        return 1;
    std::fputs ("locked\n", stdout);
    std::fflush (stdout);
    const auto release = lockHolderReleaseFile (file);
    const auto end = juce::Time::getMillisecondCounterHiRes() + holdMs;
    while (! release.exists() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::Thread::sleep (10);
    ::close (fd);
    return 0;
}

// Lets a lock holder started on this file go.
bool releaseLockHolder (const juce::File& file)
{
    return lockHolderReleaseFile (file).create().wasOk();
}

// Starts this program holding the file's lock for holdMs and returns once it holds it.
std::unique_ptr<juce::ChildProcess> startLockHolder (const juce::File& file, int holdMs)
{
    auto holder = std::make_unique<juce::ChildProcess>();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    if (! file.getParentDirectory().createDirectory()
        || ! holder->start (
            juce::StringArray { self, lockHolderSwitch, file.getFullPathName(), juce::String (holdMs) }))
        return nullptr;
    // Its output may begin with JUCE's own banner.
    juce::String output;
    char c = 0;
    while (! output.endsWith ("locked\n") && output.length() < 1000 && holder->readProcessOutput (&c, 1) == 1)
        output += c;
    if (! output.endsWith ("locked\n"))
        return nullptr;
    return holder;
}
} // namespace

// Another program holding the lock does not hold this one up for longer than the lock timeout: the
// change stays in memory and reaches the file with the next change.
TEST_F (RollStoreTest, AChangeWaitsForTheLockOnlySoLong)
{
    auto store = openStore();
    store->add (makeRoll (1));
    const auto bytes = fileBytes();

    // Held until let go, so that however late a loaded machine runs this test, the lock is still
    // held when the change gives up.
    const auto holder = startLockHolder (file, 60000);
    ASSERT_NE (holder, nullptr);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    store->add (makeRoll (2));
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE (waited, RollStore::lockTimeoutMs - 20);
    EXPECT_LT (waited, 5 * RollStore::lockTimeoutMs);
    std::printf ("a change waited %.0f ms for a lock held elsewhere\n", waited);
    EXPECT_EQ (seedsOf (store->savedRolls), (std::vector<int> { 2, 1 }));
    EXPECT_EQ (fileBytes(), bytes);
    EXPECT_EQ (changes, 2);

    ASSERT_TRUE (releaseLockHolder (file));
    ASSERT_TRUE (holder->waitForProcessToFinish (10000));
    EXPECT_EQ (holder->getExitCode(), 0u);
    store->add (makeRoll (3));
    EXPECT_EQ (seedsOf (rollsInFile()), (std::vector<int> { 3, 2, 1 }));
}

namespace
{
// What keeps a change from reaching the file for a while, and how it goes away.
struct Obstacle
{
    const char* name;
    // Puts the obstacle in place; returns what removes it.
    std::function<std::function<void()> (const juce::File& rollsFile)> put;
};

const Obstacle obstacles[] = {
    { "another program holds the lock",
      [] (const juce::File& f) -> std::function<void()> {
          std::shared_ptr<juce::ChildProcess> holder = startLockHolder (f, 60000);
          EXPECT_NE (holder, nullptr);
          return [holder] {
              if (holder != nullptr)
              {
                  holder->kill();
                  holder->waitForProcessToFinish (10000);
              }
          };
      } },
    { "a file stands where the folder should be",
      [] (const juce::File& f) -> std::function<void()> {
          const auto folder = f.getParentDirectory();
          folder.deleteRecursively();
          EXPECT_TRUE (folder.replaceWithText ("in the way"));
          return [folder] { folder.deleteFile(); };
      } },
};
} // namespace

// Changes kept in memory reach the file as soon as they can, with no further change to carry them.
TEST_F (RollStoreTest, KeptChangesReachTheFileWithoutAnotherChange)
{
    for (const auto& obstacle : obstacles)
    {
        dir.deleteRecursively();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        auto store = openStore();
        const auto remove = obstacle.put (file);
        for (int seed : { 1, 2, 3 })
            store->add (makeRoll (seed));
        EXPECT_EQ (seedsOf (store->savedRolls), (std::vector<int> { 3, 2, 1 })) << obstacle.name;
        grol::testing::runPendingMessages();
        remove();
        EXPECT_TRUE (rollsInFile().empty()) << obstacle.name;

        const auto freed = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (grol::testing::runMessagesUntil ([&] {
            return seedsOf (rollsInFile()) == std::vector<int> { 3, 2, 1 };
        })) << obstacle.name;
        std::printf ("%s: in the file %.0f ms after it was freed\n", obstacle.name,
                     juce::Time::getMillisecondCounterHiRes() - freed);
    }
}

// A store destroyed with changes in memory (the program ends) writes them if it can.
TEST_F (RollStoreTest, AStoreDestroyedWithKeptChangesWritesThem)
{
    for (const auto& obstacle : obstacles)
    {
        dir.deleteRecursively();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        auto store = openStore();
        const auto remove = obstacle.put (file);
        store->add (makeRoll (1));
        store->add (makeRoll (2));
        remove();
        store.reset();
        EXPECT_EQ (seedsOf (rollsInFile()), (std::vector<int> { 2, 1 })) << obstacle.name;
    }

    // While the lock stays held, the end waits no longer than a change does.
    auto store = openStore();
    const auto remove = obstacles[0].put (file);
    store->add (makeRoll (4));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    store.reset();
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    remove();
    EXPECT_LT (waited, 5 * RollStore::lockTimeoutMs);
    std::printf ("the end waited %.0f ms for a lock held elsewhere\n", waited);
}

// The lock is a file of the user's own beside the rolls file, and only that file is locked.
TEST_F (RollStoreTest, TheLockIsAFileBesideTheRollsFile)
{
    auto store = openStore();
    store->add (makeRoll (1));
    const auto lock = RollStore::lockFile (file);
    EXPECT_EQ (lock, file.getSiblingFile ("rolls.xml.lock"));
    struct stat info
    {
    };
    ASSERT_EQ (::lstat (lock.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_EQ (info.st_uid, ::geteuid());

    // Held by this store only while it changes the file.
    const int fd = ::open (lock.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    EXPECT_EQ (::flock (fd, LOCK_EX | LOCK_NB), 0);
    ::close (fd);
}

// A pipe, a device or anything else that is not a regular file at the rolls file's place is never
// opened (a pipe would wait for a writer), reads as no rolls and is never replaced; the rolls stay
// in memory until a file can be written there.
TEST_F (RollStoreTest, AnythingButARegularFileIsNeitherOpenedNorReplaced)
{
    struct Case
    {
        const char* name;
        std::function<bool (const char* path)> make;
        mode_t type;
    };
    const Case cases[] = {
        { "named pipe", [] (const char* path) { return ::mkfifo (path, 0600) == 0; }, S_IFIFO },
        { "link to a named pipe",
          [this] (const char* path) {
              const auto pipe = dir.getChildFile ("pipe");
              return ::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600) == 0
                  && ::symlink (pipe.getFullPathName().toRawUTF8(), path) == 0;
          },
          S_IFLNK },
        { "link to a device that never ends",
          [this] (const char* path) {
              const auto zero = dir.getChildFile ("zero");
              return grol::testing::makeDevice (zero, 5) && ::symlink ("../../zero", path) == 0;
          },
          S_IFLNK },
        { "link to an empty device",
          [this] (const char* path) {
              const auto null = dir.getChildFile ("null");
              return grol::testing::makeDevice (null, 3) && ::symlink ("../../null", path) == 0;
          },
          S_IFLNK },
    };
    for (const auto& c : cases)
    {
        dir.deleteRecursively();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        const auto path = file.getFullPathName();
        ASSERT_TRUE (c.make (path.toRawUTF8())) << c.name;

        changes = 0;
        auto store = openStore();
        EXPECT_TRUE (store->savedRolls.empty()) << c.name;
        store->add (makeRoll (21));
        store->add (makeRoll (22));
        EXPECT_EQ (seedsOf (store->savedRolls), (std::vector<int> { 22, 21 })) << c.name;
        EXPECT_EQ (changes, 2) << c.name;
        struct stat info
        {
        };
        ASSERT_EQ (::lstat (path.toRawUTF8(), &info), 0) << c.name;
        EXPECT_EQ (info.st_mode & S_IFMT, c.type) << c.name;

        ASSERT_EQ (::unlink (path.toRawUTF8()), 0) << c.name;
        store->add (makeRoll (23));
        EXPECT_EQ (seedsOf (rollsInFile()), (std::vector<int> { 23, 22, 21 })) << c.name;
    }
}

// Two programs changing one file at the same time: each re-reads, changes and writes it, and
// neither may write over a change the other made in between.
TEST_F (RollStoreTest, TwoProgramsOnOneFileLoseAndDuplicateNothing)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const int firstSeeds[] = { 1000, 2000 };
    std::vector<std::unique_ptr<juce::ChildProcess>> children;
    for (int first : firstSeeds)
    {
        children.push_back (std::make_unique<juce::ChildProcess>());
        ASSERT_TRUE (children.back()->start (juce::StringArray { self.getFullPathName(), sharingChildSwitch,
                                                                 file.getFullPathName(), juce::String (first) }));
    }
    for (auto& child : children)
    {
        const auto output = child->readAllProcessOutput();
        ASSERT_TRUE (child->waitForProcessToFinish (60000)) << output;
        EXPECT_EQ (child->getExitCode(), 0u) << output;
    }

    // Every odd roll of each program is there exactly once; every even one is gone.
    std::map<int, int> counts;
    for (const auto& r : rollsInFile())
        ++counts[r.seed];
    std::map<int, int> expected;
    for (int first : firstSeeds)
        for (int i = 1; i < rollsPerProgram; i += 2)
            expected[first + i] = 1;
    EXPECT_EQ (counts, expected);
}

namespace
{
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}
} // namespace

// The disk fills up while the file is written (the last write stops short without an error): the
// file keeps every roll it held, nothing of the write is left beside it, the store says why the
// new roll is not in it, and the roll reaches it once there is room again.
TEST_F (RollStoreTest, AFullDiskLeavesTheFileAsItWasAndSaysSo)
{
    {
        RollStore store (file);
        for (int seed = 1; seed <= 120; ++seed)
            store.savedRolls.push_back (makeRoll (seed));
        store.save();
    }
    const auto bytes = fileBytes();
    ASSERT_GT (bytes.getSize(), 16384u); // more than JUCE's file stream keeps before it writes

    auto store = openStore();
    int problemChanges = 0;
    store->onSaveProblemChange = [&] { ++problemChanges; };
    {
        const grol::testing::FileSizeLimit full ((juce::int64) bytes.getSize());
        store->add (makeRoll (500));
    }
    EXPECT_EQ (fileBytes(), bytes);
    EXPECT_EQ (namesIn (file.getParentDirectory()), (juce::StringArray { "rolls.xml", "rolls.xml.lock" }));
    EXPECT_EQ (store->getSaveProblem(), RollStore::SaveProblem::noSpace);
    EXPECT_EQ (problemChanges, 1);
    EXPECT_EQ (store->savedRolls.front().seed, 500);

    EXPECT_TRUE (grol::testing::runMessagesUntil ([&] { return rollsInFile().size() == 121; }));
    EXPECT_EQ (store->getSaveProblem(), RollStore::SaveProblem::none);
    EXPECT_EQ (problemChanges, 2);
}

// Each obstacle is told as what it is, and the telling ends with the first write that succeeds.
TEST_F (RollStoreTest, ASaveProblemSaysWhyAndClearsOnceAWriteSucceeds)
{
    const auto lock = RollStore::lockFile (file);
    struct Case
    {
        const char* name;
        std::function<void()> put, remove;
        RollStore::SaveProblem expected;
    };
    const Case cases[] = {
        { "a file where the folder should be",
          [&] { file.getParentDirectory().deleteRecursively() && file.getParentDirectory().replaceWithText ("x"); },
          [&] { file.getParentDirectory().deleteFile(); }, RollStore::SaveProblem::cannotWrite },
        { "a folder where the lock file should be", [&] { lock.createDirectory(); }, [&] { lock.deleteFile(); },
          RollStore::SaveProblem::lockUnusable },
        { "a pipe where the lock file should be", [&] { ::mkfifo (lock.getFullPathName().toRawUTF8(), 0600); },
          [&] { lock.deleteFile(); }, RollStore::SaveProblem::lockUnusable },
        { "a link where the lock file should be", [&] { ::symlink ("elsewhere", lock.getFullPathName().toRawUTF8()); },
          [&] { lock.deleteFile(); }, RollStore::SaveProblem::lockUnusable },
        { "a file that cannot be read", [&] { file.replaceWithText ("<Other/>"); }, [&] { file.deleteFile(); },
          RollStore::SaveProblem::unreadableFile },
    };
    for (const auto& c : cases)
    {
        dir.deleteRecursively();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        auto store = openStore();
        int problemChanges = 0;
        store->onSaveProblemChange = [&] { ++problemChanges; };
        lock.deleteFile(); // the store made it when it loaded
        c.put();
        store->add (makeRoll (1));
        store->add (makeRoll (2));
        EXPECT_EQ (store->getSaveProblem(), c.expected) << c.name;
        EXPECT_EQ (problemChanges, 1) << c.name;

        c.remove();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        store->add (makeRoll (3));
        EXPECT_EQ (store->getSaveProblem(), RollStore::SaveProblem::none) << c.name;
        EXPECT_EQ (problemChanges, 2) << c.name;
        EXPECT_EQ (seedsOf (rollsInFile()), (std::vector<int> { 3, 2, 1 })) << c.name;
    }

    RollStore inMemory { juce::File() };
    EXPECT_EQ (inMemory.getSaveProblem(), RollStore::SaveProblem::none);
    inMemory.add (makeRoll (1));
    EXPECT_EQ (inMemory.getSaveProblem(), RollStore::SaveProblem::noFolder);
}

// A producer links rolls.xml by hand. Whatever the link's text, the file a read gets is the file a
// star replaces, as the system resolves the link: three stars on top of five saved rolls leave
// every file that held rolls holding them, and each star is in the file the link leads to or, where
// it leads nowhere ("x/.") or is not written through (a device, a loop), the list says so from the
// moment it opens. A text longer than the first buffer it is read into is read whole.
TEST (RollsThroughALink, EveryLinkTextReadsAndWritesOneFileOrIsToldAndLeftAlone)
{
    juce::String five ("<GrolRolls version=\"1\">");
    for (int seed = 1; seed <= 5; ++seed)
        five << "<Roll seed=\"" << seed << "\"/>";
    five << "</GrolRolls>";

    for (const auto& shape : grol::testing::linkShapes())
    {
        SCOPED_TRACE (shape.name);
        const grol::testing::ScopedTempFolder temp ("grol-rolls-links");
        const auto& root = temp.folder;
        ASSERT_TRUE (grol::testing::makeLinkShapeFiles (root, five.toStdString()));
        const auto cfg = root.getChildFile ("cfg");
        const auto link = cfg.getChildFile ("rolls.xml");
        const auto text = shape.make (cfg);
        ASSERT_EQ (::symlink (text.c_str(), link.getFullPathName().toRawUTF8()), 0);
        if (shape.leadsTo != nullptr)
        {
            ASSERT_TRUE (grol::testing::systemOpensAs (link, root.getChildFile (shape.leadsTo)));
        }
        auto before = grol::testing::linkShapeFileContents (root);

        RollStore store (link);
        const auto toldAtOnce = store.getSaveProblem();
        for (int seed : { 11, 12, 13 })
            store.add (makeRoll (seed));

        // Nothing was written anywhere else: only the lock file is new.
        EXPECT_EQ (grol::testing::regularFilesBelow (root),
                   (std::set<std::string> { "cfg/x", "d/x", "cfg/d/x", "cfg/rolls.xml.lock" }));
        EXPECT_EQ (grol::testing::linkTextOf (link), text);
        auto after = grol::testing::linkShapeFileContents (root);
        if (shape.leadsTo != nullptr)
        {
            EXPECT_EQ (toldAtOnce, RollStore::SaveProblem::none);
            EXPECT_EQ (store.getSaveProblem(), RollStore::SaveProblem::none);
            EXPECT_EQ (seedsOf (RollStore (root.getChildFile (shape.leadsTo)).savedRolls),
                       (std::vector<int> { 13, 12, 11, 1, 2, 3, 4, 5 }));
            before.erase (shape.leadsTo);
            after.erase (shape.leadsTo);
        }
        else
        {
            EXPECT_EQ (toldAtOnce, RollStore::SaveProblem::linkRefused);
            EXPECT_EQ (store.getSaveProblem(), RollStore::SaveProblem::linkRefused);
            EXPECT_EQ (seedsOf (store.savedRolls), (std::vector<int> { 13, 12, 11 }));
        }
        EXPECT_EQ (after, before);
    }
}

// Something other than a plain file at the lock file's place stops every write, as the line under
// the list says from the moment the list opens, before any star; the rolls in the file show.
TEST_F (RollStoreTest, ALockFileThatIsNoPlainFileIsToldWhenTheListOpens)
{
    const auto lock = RollStore::lockFile (file);
    const std::pair<const char*, std::function<bool()>> cases[] = {
        { "a folder", [&] { return lock.createDirectory().wasOk(); } },
        { "a pipe", [&] { return ::mkfifo (lock.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "a link", [&] { return ::symlink ("rolls.xml", lock.getFullPathName().toRawUTF8()) == 0; } },
    };
    for (const auto& [name, put] : cases)
    {
        dir.deleteRecursively();
        writeFile ("<GrolRolls><Roll seed=\"4\"/></GrolRolls>");
        ASSERT_TRUE (put()) << name;
        auto store = openStore();
        EXPECT_EQ (store->getSaveProblem(), RollStore::SaveProblem::lockUnusable) << name;
        EXPECT_EQ (seedsOf (store->savedRolls), (std::vector<int> { 4 })) << name;
    }
}

// Without a file (no folder for it) every star stays for as long as the store lives; the line
// under the list says why once there is one.
TEST (RollStoreInMemory, EveryStarStaysWhileTheStoreLives)
{
    RollStore store { juce::File() };
    store.add (makeRoll (1));
    store.add (makeRoll (2));
    store.add (makeRoll (3));
    store.removeAt (1);
    EXPECT_EQ (seedsOf (store.savedRolls), (std::vector<int> { 3, 1 }));
    EXPECT_EQ (store.getSaveProblem(), RollStore::SaveProblem::noFolder);
}

// Files that writes killed half way left beside the rolls file (ours, and JUCE's temporary files
// of older versions) go when a store loads; anything else stays.
TEST_F (RollStoreTest, LoadingRemovesWhatKilledWritesLeftBehind)
{
    writeFile ("<GrolRolls><Roll seed=\"4\"/></GrolRolls>");
    const auto folder = file.getParentDirectory();
    for (const char* name : { "rolls.xml.writing-0123abcd", "rolls_temp7f3e2a1b.xml", "rolls.xml.writing-x1",
                              "rolls_temp.xml", "other.xml.writing-0123abcd", "rolls_tempzz.xml" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("<GrolRolls><Roll seed=\"9\"/>"));
    ASSERT_TRUE (folder.getChildFile ("rolls.xml.writing-00ff").createDirectory());
    ASSERT_EQ (::symlink ("rolls.xml", folder.getChildFile ("rolls.xml.writing-1234").getFullPathName().toRawUTF8()),
               0);

    auto store = openStore();
    EXPECT_EQ (seedsOf (store->savedRolls), (std::vector<int> { 4 }));
    EXPECT_EQ (
        namesIn (folder),
        (juce::StringArray { "other.xml.writing-0123abcd", "rolls.xml", "rolls.xml.lock", "rolls.xml.writing-00ff",
                             "rolls.xml.writing-1234", "rolls.xml.writing-x1", "rolls_temp.xml", "rolls_tempzz.xml" }));
}

// A file being written by a program holding the lock (this one or another) is no leftover: a store
// loading meanwhile leaves it alone. Once the lock is free, the next store's load removes it.
TEST_F (RollStoreTest, AFileBeingWrittenUnderTheLockSurvivesAnotherStoresLoad)
{
    writeFile ("<GrolRolls><Roll seed=\"4\"/></GrolRolls>");
    const auto writing = file.getSiblingFile ("rolls.xml.writing-0123abcd");
    const std::function<std::function<void()>()> holders[] = {
        // This program, as another store of it in the middle of a write.
        [&]() -> std::function<void()> {
            const int fd =
                ::open (RollStore::lockFile (file).getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            EXPECT_EQ (::flock (fd, LOCK_EX), 0);
            return [fd] { ::close (fd); };
        },
        // Another program.
        [&]() -> std::function<void()> {
            std::shared_ptr<juce::ChildProcess> holder = startLockHolder (file, 60000);
            EXPECT_NE (holder, nullptr);
            return [this, holder] {
                releaseLockHolder (file);
                if (holder != nullptr)
                    holder->waitForProcessToFinish (10000);
                lockHolderReleaseFile (file).deleteFile();
            };
        },
    };
    for (const auto& hold : holders)
    {
        ASSERT_TRUE (writing.replaceWithText ("<GrolRolls><Roll seed=\"9\"/>"));
        const auto release = hold();
        EXPECT_EQ (seedsOf (openStore()->savedRolls), (std::vector<int> { 4 }));
        EXPECT_TRUE (writing.existsAsFile());
        release();

        EXPECT_EQ (seedsOf (openStore()->savedRolls), (std::vector<int> { 4 }));
        EXPECT_FALSE (writing.exists());
    }
}

// A rolls file or lock file that belongs to another user (left by a run under sudo) is never
// written over. The store says so, naming it, as soon as it loads, before any star; the rolls it
// can read are shown and new stars kept in memory, until the file is the user's again.
TEST_F (RollStoreTest, AFileOfAnotherUserIsToldAtOnceAndNeverWritten)
{
    constexpr uid_t otherUser = 12345;
    const auto lock = RollStore::lockFile (file);
    struct Case
    {
        const char* name;
        juce::File owned;
        RollStore::SaveProblem expected;
    };
    const Case cases[] = {
        { "the rolls file", file, RollStore::SaveProblem::filesOwner },
        { "the lock file", lock, RollStore::SaveProblem::locksOwner },
    };
    for (const auto& c : cases)
    {
        dir.deleteRecursively();
        writeFile ("<GrolRolls><Roll seed=\"4\"/></GrolRolls>");
        ASSERT_TRUE (lock.create().wasOk());
        ASSERT_EQ (::chown (c.owned.getFullPathName().toRawUTF8(), otherUser, (gid_t) -1), 0);
        const auto bytes = fileBytes();

        auto store = openStore();
        EXPECT_EQ (store->getSaveProblem(), c.expected) << c.name;
        EXPECT_EQ (seedsOf (store->savedRolls), (std::vector<int> { 4 })) << c.name;
        store->add (makeRoll (5));
        EXPECT_EQ (seedsOf (store->savedRolls), (std::vector<int> { 5, 4 })) << c.name;
        EXPECT_EQ (store->getSaveProblem(), c.expected) << c.name;
        EXPECT_EQ (fileBytes(), bytes) << c.name;

        ASSERT_EQ (::chown (c.owned.getFullPathName().toRawUTF8(), ::geteuid(), (gid_t) -1), 0);
        store->add (makeRoll (6));
        EXPECT_EQ (store->getSaveProblem(), RollStore::SaveProblem::none) << c.name;
        EXPECT_EQ (seedsOf (rollsInFile()), (std::vector<int> { 6, 5, 4 })) << c.name;
    }
}

// A file of another tool written oldest first: the 512 with the newest saved times are kept, in
// the file's order.
TEST_F (RollStoreTest, TheNewestRollsAreKeptWhateverTheFileOrder)
{
    juce::String text ("<GrolRolls version=\"1\">");
    for (int seed = 1; seed <= 600; ++seed)
        text << "<Roll seed=\"" << seed << "\" saved=\"" << (1000 + seed) << "\"/>";
    writeFile (text + "</GrolRolls>");

    auto store = openStore();
    ASSERT_EQ (store->savedRolls.size(), 512u);
    EXPECT_EQ (store->savedRolls.front().seed, 89);
    EXPECT_EQ (store->savedRolls.back().seed, 600);

    // From then on the list is in the order it was starred: the new star pushes out its last roll.
    store->add (makeRoll (7777));
    const auto inFile = rollsInFile();
    ASSERT_EQ (inFile.size(), 512u);
    EXPECT_EQ (inFile[0].seed, 7777);
    EXPECT_EQ (inFile[1].seed, 89);
    EXPECT_EQ (inFile.back().seed, 599);
}

// What decides whether a file is read (and so rewritten by the next star, cut to the 512 rolls
// saved last) or left alone is its size in bytes, elements and attributes, not its count of rolls:
// at most 1 MB, 8,192 elements and 65,536 attributes in all (the root's "version" among them). GROL
// writes at most 512 rolls, about 130 KB; a file of a few thousand rolls in that form, written by
// another program, is read, and so are 8,000 rolls of 2 attributes each. A file beyond any of the
// bounds is never parsed whole at every start, nor written over.
TEST_F (RollStoreTest, TheFileIsReadUpToItsSizeElementsAndAttributesWhateverItsRolls)
{
    constexpr size_t mostBytes = 1024 * 1024, mostElements = 8192, mostAttributes = 65536;
    using grol::testing::rollsFileAsGrolWritesIt;
    // The most rolls as GROL writes them in the size, and the file padded to exactly that size.
    const auto oneRoll = rollsFileAsGrolWritesIt (1).size();
    const auto perRoll = rollsFileAsGrolWritesIt (2).size() - oneRoll;
    const auto mostRolls = (mostBytes - oneRoll) / perRoll + 1;
    const auto ofSize = [&] (size_t bytes) {
        auto text = rollsFileAsGrolWritesIt (mostRolls);
        text.insert (text.rfind ("</GrolRolls>"), bytes - text.size(), ' ');
        return text;
    };
    const char* attributes[] = { "seed=\"7\"",  "density=\"0.5\"", "length=\"0.25\"", "slide=\"0\"",
                                 "swing=\"0\"", "key=\"1\"",       "scale=\"2\"",     "octave=\"1\"",
                                 "range=\"1\"", "bars=\"1\"",      "genre=\"latin\"", "saved=\"5\"" };
    const auto shortRolls = [&] (size_t rolls, size_t attributesEach) {
        std::string roll ("<Roll");
        for (size_t i = 0; i < attributesEach; ++i)
            roll += std::string (" ") + attributes[i];
        roll += "/>";
        std::string text ("<GrolRolls version=\"1\">");
        text.reserve ((roll.size() + 1) * rolls + 64);
        for (size_t i = 0; i < rolls; ++i)
            text += roll;
        return text + "</GrolRolls>";
    };
    struct Case
    {
        std::string what, text;
        bool read;
        juce::int64 newestSaved = 0; // of the rolls read from the file, when they are GROL's
    };
    const auto savedOf = [] (size_t roll) { return (juce::int64) 1000000000000 + (juce::int64) roll; };
    const Case cases[] = {
        { "4,000 rolls as GROL writes them", rollsFileAsGrolWritesIt (4000), true, savedOf (3999) },
        { "a file of the most bytes", ofSize (mostBytes), true, savedOf (mostRolls - 1) },
        { "one byte more", ofSize (mostBytes + 1), false },
        { "the most elements", shortRolls (mostElements - 1, 2), true },
        { "one element more", shortRolls (mostElements, 2), false },
        { "the most attributes", shortRolls ((mostAttributes - 1) / 12, 12), true },
        { "one roll of attributes more", shortRolls ((mostAttributes - 1) / 12 + 1, 12), false },
    };
    ASSERT_GE (mostRolls, 3000u);
    ASSERT_LE (rollsFileAsGrolWritesIt (4000).size(), mostBytes);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeFile (c.text);
        const auto bytes = fileBytes();

        auto store = openStore();
        if (c.read)
        {
            ASSERT_EQ (store->savedRolls.size(), 512u);
            if (c.newestSaved != 0)
            {
                EXPECT_EQ (store->savedRolls.front().saved, c.newestSaved - 511);
                EXPECT_EQ (store->savedRolls.back().saved, c.newestSaved);
            }
        }
        else
        {
            EXPECT_TRUE (store->savedRolls.empty());
            EXPECT_EQ (store->getSaveProblem(), RollStore::SaveProblem::unreadableFile);
        }

        store->add (makeRoll (8));
        EXPECT_EQ (store->getSaveProblem() == RollStore::SaveProblem::none, c.read);
        if (c.read)
        {
            const auto inFile = rollsInFile();
            ASSERT_EQ (inFile.size(), 512u);
            EXPECT_EQ (inFile.front().seed, 8);
        }
        else
        {
            EXPECT_EQ (fileBytes(), bytes);
        }
    }
}

// A file over the limit is refused by its size, before a byte is read; one at the limit is read.
TEST (RegularFile, AFileOverTheLimitIsRefusedUnread)
{
    const auto folder = grol::testing::makeUniqueTempFolder ("grol-regular-file");
    const auto file = folder.getChildFile ("f");
    constexpr size_t limit = 1000;
    for (const size_t size : { limit, limit + 1 })
    {
        ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("a", (int) size)));
        juce::MemoryBlock out ("left over", 9);
        const auto status = readRegularFile (file, limit, out);
        EXPECT_EQ (status, size > limit ? RegularFileStatus::tooLarge : RegularFileStatus::read) << size;
        EXPECT_EQ (out.getSize(), size > limit ? 0 : size) << size;
    }
    folder.deleteRecursively();
}

TEST (RollHistory, PushBackForwardAndTheDroppedForwardEntries)
{
    RollStore store { juce::File() };
    EXPECT_EQ (store.historyIndex, -1);
    EXPECT_FALSE (store.historyBack (makeRoll (9)).has_value());
    EXPECT_FALSE (store.historyForward (makeRoll (9)).has_value());
    store.updateHistory (makeRoll (9));
    EXPECT_TRUE (store.history.empty());

    store.pushHistory (makeRoll (1));
    EXPECT_FALSE (store.canGoBack());
    EXPECT_FALSE (store.historyBack (makeRoll (11)).has_value());
    EXPECT_EQ (store.history[0].seed, 1); // not overwritten by a refused step
    store.pushHistory (makeRoll (2));
    store.pushHistory (makeRoll (3));
    EXPECT_EQ (store.historyIndex, 2);
    EXPECT_TRUE (store.canGoBack());
    EXPECT_FALSE (store.canGoForward());
    EXPECT_FALSE (store.historyForward (makeRoll (33)).has_value());
    EXPECT_EQ (store.history[2].seed, 3);

    const auto back = store.historyBack (makeRoll (33));
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->seed, 2);
    EXPECT_EQ (store.historyIndex, 1);
    EXPECT_EQ (seedsOf (store.history), (std::vector<int> { 1, 2, 33 }));
    EXPECT_TRUE (store.canGoForward());

    const auto forward = store.historyForward (makeRoll (22));
    ASSERT_TRUE (forward.has_value());
    EXPECT_EQ (forward->seed, 33);
    EXPECT_EQ (seedsOf (store.history), (std::vector<int> { 1, 22, 33 }));

    store.historyBack (makeRoll (33));
    store.pushHistory (makeRoll (4));
    EXPECT_EQ (seedsOf (store.history), (std::vector<int> { 1, 22, 4 }));
    EXPECT_EQ (store.historyIndex, 2);
    EXPECT_FALSE (store.canGoForward());
}

TEST (RollHistory, KeepsTheNewest64)
{
    RollStore store { juce::File() };
    for (int seed = 1; seed <= 65; ++seed)
        store.pushHistory (makeRoll (seed));
    ASSERT_EQ (store.history.size(), 64u);
    EXPECT_EQ (store.history.front().seed, 2);
    EXPECT_EQ (store.history.back().seed, 65);
    EXPECT_EQ (store.historyIndex, 63);

    // Stepped back to the first entry, a push drops everything after it.
    while (store.canGoBack())
        store.historyBack (store.history[(size_t) store.historyIndex]);
    store.pushHistory (makeRoll (100));
    EXPECT_EQ (seedsOf (store.history), (std::vector<int> { 2, 100 }));
    EXPECT_EQ (store.historyIndex, 1);
}

TEST (RollHistory, ARestoredRollReplacesThePlaceholderOnlyWhileNothingElseChanged)
{
    struct Case
    {
        const char* name;
        std::function<void (RollStore&)> between;
        std::vector<int> history;
    };
    const Case cases[] = {
        { "nothing", [] (RollStore&) {}, { 5 } },
        { "an edit kept", [] (RollStore& s) { s.updateHistory (makeRoll (2)); }, { 2, 5 } },
        { "a push", [] (RollStore& s) { s.pushHistory (makeRoll (3)); }, { 1, 3, 5 } },
        { "a restore", [] (RollStore& s) { s.pushRestoredHistory (makeRoll (4)); }, { 4, 5 } },
    };
    for (const auto& c : cases)
    {
        RollStore store { juce::File() };
        store.pushPlaceholderHistory (makeRoll (1));
        c.between (store);
        store.pushRestoredHistory (makeRoll (5));
        EXPECT_EQ (seedsOf (store.history), c.history) << c.name;
        EXPECT_EQ (store.historyIndex, (int) c.history.size() - 1) << c.name;
    }

    // Without a placeholder a restored roll is an ordinary push.
    RollStore store { juce::File() };
    store.pushRestoredHistory (makeRoll (6));
    store.pushRestoredHistory (makeRoll (7));
    EXPECT_EQ (seedsOf (store.history), (std::vector<int> { 6, 7 }));
}

// The programs the tests above start are this one, started with a switch; otherwise the tests run.
int main (int argc, char** argv)
{
    // A message loop for the stores' retry timers, as in the plug-in.
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc == 4 && std::strcmp (argv[1], sharingChildSwitch) == 0)
        return runSharingChild (juce::File (argv[2]), std::atoi (argv[3]));
    if (argc == 4 && std::strcmp (argv[1], lockHolderSwitch) == 0)
        return runLockHolder (juce::File (argv[2]), std::atoi (argv[3]));
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
