#include "RollStore.h"
#include "ScopedEnv.h"
#include "SettingsFileCheck.h"
#include "TempFolder.h"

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
struct TempRoot
{
    ~TempRoot() { folder.deleteRecursively(); }
    juce::File folder = grol::testing::makeUniqueTempFolder ("grol-user-folders");
};

struct Found
{
    juce::File rolls, settings;
};
} // namespace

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
