#include "DragMidiExport.h"
#include "ProcessorTestSupport.h"
#include "RollStore.h"
#include "ScopedEnv.h"
#include "SettingsFileCheck.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace grol;

namespace
{
struct TempRoot
{
    ~TempRoot() { folder.deleteRecursively(); }
    juce::File folder = grol::testing::makeUniqueTempFolder ("grol-user-folders");
};

struct Found
{
    juce::File rolls, settings;
};

// Every entry below the folder (links not followed): its owner, and for a file what it holds.
std::map<juce::String, std::pair<uid_t, juce::String>> entriesBelow (const juce::File& folder)
{
    std::map<juce::String, std::pair<uid_t, juce::String>> entries;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto& f = entry.getFile();
        struct stat info
        {
        };
        ::lstat (f.getFullPathName().toRawUTF8(), &info);
        entries[f.getRelativePathFrom (folder)] = { info.st_uid,
                                                    S_ISREG (info.st_mode) ? f.loadFileAsString() : juce::String() };
    }
    return entries;
}
} // namespace

// Root with another user's HOME (`sudo -E`, or a sudo that keeps HOME): GROL makes no folder and no
// file in that user's home, whether their configuration folder is there yet or not, so that nothing
// of root's is left where they cannot change it. Their saved rolls show; new stars, the settings and
// the dragged pattern last only until the program closes, and the list and the error output say
// why. In a home of one's own (root's here) everything is made as always.
TEST (AnotherUsersHome, RootMakesNothingThereAndSaysWhy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can be let into another user's home";
    constexpr uid_t otherUser = 12345;
    struct Case
    {
        const char* name;
        bool theirs, savedRolls;
    };
    const Case cases[] = {
        { "their home, no configuration folder yet", true, false },
        { "their home with their saved rolls", true, true },
        { "a home of one's own", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const TempRoot temp;
        const auto home = temp.folder.getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());
        const grol::testing::ScopedEnv homeEnv ("HOME", home.getFullPathName().toRawUTF8());
        const grol::testing::ScopedEnv config ("XDG_CONFIG_HOME", nullptr);
        const grol::testing::ScopedEnv cache ("XDG_CACHE_HOME", nullptr);
        const grol::testing::ScopedEnv runtime ("XDG_RUNTIME_DIR", nullptr);
        if (c.savedRolls)
        {
            ASSERT_TRUE (RollStore::rollsFile().getParentDirectory().createDirectory());
            ASSERT_TRUE (RollStore::rollsFile().replaceWithText ("<GrolRolls><Roll seed=\"4\"/></GrolRolls>"));
        }
        if (c.theirs)
        {
            ASSERT_EQ (::chown (home.getFullPathName().toRawUTF8(), otherUser, otherUser), 0);
            for (const auto& [path, entry] : entriesBelow (home))
                ASSERT_EQ (::lchown (home.getChildFile (path).getFullPathName().toRawUTF8(), otherUser, otherUser), 0);
        }
        const auto before = entriesBelow (home);

        {
            RollStore store (RollStore::rollsFile());
            const auto problem = c.theirs ? RollStore::SaveProblem::othersFolder : RollStore::SaveProblem::none;
            EXPECT_EQ (store.getSaveProblem(), problem);
            Roll roll;
            for (int seed : { 7, 8 })
            {
                roll.seed = seed;
                store.add (roll);
            }
            EXPECT_EQ (store.savedRolls.size(), c.savedRolls ? 3u : 2u);
            EXPECT_EQ (store.getSaveProblem(), problem);
        }

        const auto settingsFile = standaloneSettingsFile();
        removeLeftoverSettingsFiles (settingsFile);
        const auto outcome = setAsideDamagedSettingsFile (settingsFile);
        EXPECT_EQ (outcome.kind, c.theirs ? SettingsFileOutcome::Kind::keptAside : SettingsFileOutcome::Kind::usable);
        EXPECT_EQ (outcome.message.contains ("root"), c.theirs) << outcome.message;
        auto options = standaloneSettingsOptions();
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile settings (settingsFile, options);
        settings.setValue ("windowX", 5);
        EXPECT_EQ (writeSettingsFile (settings), ! c.theirs);
        settings.setNeedsToBeSaved (false); // JUCE's own writer would save it as the object goes

        GrolAudioProcessor processor;
        const auto dragged = writeDragMidiFile (processor);
        EXPECT_EQ (dragged.isAChildOf (home), ! c.theirs);
        grol::testing::runPendingMessages();

        if (c.theirs)
        {
            EXPECT_EQ (entriesBelow (home), before);
        }
        else
        {
            EXPECT_TRUE (RollStore::rollsFile().existsAsFile());
            EXPECT_TRUE (settingsFile.existsAsFile());
        }
    }
}

// The saved rolls and GrolStandalone's settings go into the configuration folder the environment
// names, as the XDG base-directory rules say: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config. ~/.config/user-dirs.dirs names folders such as Music and Desktop, not that one: what
// it holds decides nothing, and it is never opened (a pipe there would hang the plug-in's creation,
// a link to a device that never ends would fill the memory, a relative line would put the files
// below whatever folder the program started in).
TEST (UserConfigFolderThreads, ComesFromTheEnvironmentNeverFromUserDirs)
{
    const TempRoot temp;
    const auto& root = temp.folder;
    const auto home = root.getChildFile ("home");
    const auto config = home.getChildFile (".config");
    const auto userDirs = config.getChildFile ("user-dirs.dirs");
    const auto synced = root.getChildFile ("synced config");
    const auto elsewhere = home.getChildFile ("elsewhere");
    ASSERT_TRUE (config.createDirectory() && synced.createDirectory() && elsewhere.createDirectory());
    // A relative path would land here.
    const grol::testing::ScopedWorkingFolder inRoot (root);
    const grol::testing::ScopedEnv homeEnv ("HOME", home.getFullPathName().toRawUTF8());

    struct Shape
    {
        const char* name;
        std::function<bool()> make;
    };
    const Shape shapes[] = {
        { "no user-dirs.dirs", [] { return true; } },
        { "a relative line", [&] { return userDirs.replaceWithText ("XDG_CONFIG_HOME=\"rel\"\n"); } },
        { "a line naming another folder",
          [&] { return userDirs.replaceWithText ("XDG_CONFIG_HOME=\"$HOME/elsewhere\"\n"); } },
        { "a pipe", [&] { return ::mkfifo (userDirs.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "a link to a device that never ends",
          [&] { return ::symlink ("/dev/zero", userDirs.getFullPathName().toRawUTF8()) == 0; } },
    };
    struct Value
    {
        juce::String value;
        bool set;
        juce::File expected;
    };
    const auto tooLong = "/" + juce::String::repeatedString ("c/", 2000);
    const Value values[] = {
        { {}, false, config },     // unset
        { "", true, config },      // empty: as unset
        { "rel", true, config },   // relative: ignored, as the rules say
        { tooLong, true, config }, // no room for the program's files: ignored
        { synced.getFullPathName(), true, synced },
    };

    for (const auto& shape : shapes)
    {
        userDirs.deleteFile();
        ASSERT_TRUE (shape.make()) << shape.name;
        for (const auto& v : values)
        {
            const grol::testing::ScopedEnv configEnv ("XDG_CONFIG_HOME", v.set ? v.value.toRawUTF8() : nullptr);
            auto lookUp = std::async (std::launch::async, [] {
                return Found { RollStore::rollsFile(), standaloneSettingsFile() };
            });
            if (lookUp.wait_for (std::chrono::seconds (20)) != std::future_status::ready)
            {
                // Let a read blocked on the pipe go before failing.
                ::close (::open (userDirs.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK));
                lookUp.wait();
                FAIL() << shape.name << ": finding the folder did not end";
            }
            const auto found = lookUp.get();
            const auto context = juce::String (shape.name) + ", XDG_CONFIG_HOME " + (v.set ? v.value : "unset");
            EXPECT_EQ (found.rolls, v.expected.getChildFile ("Quellbrook/GROL/rolls.xml")) << context;
            EXPECT_EQ (found.settings, v.expected.getChildFile ("GROL.settings")) << context;
        }
    }
    // Nothing was made anywhere: no folder named by a relative line below the working folder.
    EXPECT_FALSE (root.getChildFile ("rel").exists());
}
