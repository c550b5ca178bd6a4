#include "FileWriting.h"
#include "RollStore.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace grol;

namespace
{
// Another user of the computer, for files and folders of theirs (the tests run as root, who can
// give files away).
constexpr uid_t otherUser = 12345;

struct TempRoot
{
    ~TempRoot() { folder.deleteRecursively(); }
    juce::File folder = grol::testing::makeUniqueTempFolder ("grol-file-writing");
};

std::string readAll (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString().toStdString();
}

// Every regular file below the folder (links not followed) with its contents.
std::map<juce::String, std::string> regularFilesIn (const juce::File& folder)
{
    std::map<juce::String, std::string> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        struct stat info
        {
        };
        const auto path = entry.getFile().getFullPathName();
        if (::lstat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
            files[entry.getFile().getRelativePathFrom (folder)] = readAll (entry.getFile());
    }
    return files;
}

juce::String linkText (const juce::File& link)
{
    char text[4096];
    const auto n = ::readlink (link.getFullPathName().toRawUTF8(), text, sizeof (text));
    return n < 0 ? juce::String() : juce::String (juce::CharPointer_UTF8 (text), (size_t) n);
}
} // namespace

// A producer keeps the file in a synced or versioned folder and links it from where GROL looks
// for it: a write goes to the file the link leads to and the link stays. A link is followed only
// where no other user could have pointed it elsewhere, and only to a regular file of the user's
// own (or to a missing one, which is made); anything else is refused and left as it was.
TEST (FileWriting, AWriteThroughALinkKeepsTheLinkAndIsRefusedWhereOthersCouldRedirectIt)
{
    using Setup = std::function<void (const juce::File& root)>;
    auto link = [] (const juce::File& root, const char* at, const juce::String& to) {
        ASSERT_EQ (::symlink (to.toRawUTF8(), root.getChildFile (at).getFullPathName().toRawUTF8()), 0) << at;
    };
    auto folder = [] (const juce::File& root, const char* name, mode_t mode, uid_t owner = ::geteuid()) {
        const auto f = root.getChildFile (name);
        ASSERT_TRUE (f.createDirectory());
        ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), mode), 0);
        ASSERT_EQ (::chown (f.getFullPathName().toRawUTF8(), owner, (gid_t) -1), 0);
    };
    auto file = [] (const juce::File& root, const char* name, uid_t owner = ::geteuid()) {
        const auto f = root.getChildFile (name);
        ASSERT_TRUE (f.replaceWithText ("old"));
        ASSERT_EQ (::chown (f.getFullPathName().toRawUTF8(), owner, (gid_t) -1), 0);
    };

    struct Case
    {
        const char* name;
        Setup setup;
        int error;           // what the write returns
        const char* written; // the file that gets the bytes, below the root; nullptr when none
    };
    const Case cases[] = {
        { "a relative link to a file of ours",
          [&] (auto& r) { link (r, "config/GROL.settings", "../dotfiles/GROL.settings"); }, 0,
          "dotfiles/GROL.settings" },
        { "an absolute link to a file of ours",
          [&] (auto& r) {
              link (r, "config/GROL.settings", r.getChildFile ("dotfiles/GROL.settings").getFullPathName());
          },
          0, "dotfiles/GROL.settings" },
        { "a chain of links",
          [&] (auto& r) {
              folder (r, "links", 0700);
              link (r, "links/one", "../dotfiles/GROL.settings");
              link (r, "config/GROL.settings", "../links/one");
          },
          0, "dotfiles/GROL.settings" },
        { "a link through a linked folder",
          [&] (auto& r) {
              link (r, "synced", "dotfiles");
              link (r, "config/GROL.settings", "../synced/./GROL.settings");
          },
          0, "dotfiles/GROL.settings" },
        { "a dangling link", [&] (auto& r) { link (r, "config/GROL.settings", "../dotfiles/new.settings"); }, 0,
          "dotfiles/new.settings" },
        { "a dangling link into a missing folder",
          [&] (auto& r) { link (r, "config/GROL.settings", "../nowhere/GROL.settings"); }, ENOENT, nullptr },
        { "a link to a folder", [&] (auto& r) { link (r, "config/GROL.settings", "../dotfiles"); }, EISDIR, nullptr },
        { "a link to the folder above", [&] (auto& r) { link (r, "config/GROL.settings", ".."); }, EISDIR, nullptr },
        { "a link to a pipe",
          [&] (auto& r) {
              ASSERT_EQ (::mkfifo (r.getChildFile ("dotfiles/pipe").getFullPathName().toRawUTF8(), 0600), 0);
              link (r, "config/GROL.settings", "../dotfiles/pipe");
          },
          EPERM, nullptr },
        { "a link to a file of another user",
          [&] (auto& r) {
              file (r, "dotfiles/theirs.settings", otherUser);
              link (r, "config/GROL.settings", "../dotfiles/theirs.settings");
          },
          EPERM, nullptr },
        { "a link into a folder every user may write",
          [&] (auto& r) {
              folder (r, "open", 0777);
              file (r, "open/GROL.settings");
              link (r, "config/GROL.settings", "../open/GROL.settings");
          },
          EPERM, nullptr },
        { "a link into a shared sticky folder, as the temporary folder is",
          [&] (auto& r) {
              folder (r, "shared", 01777);
              file (r, "shared/GROL.settings");
              link (r, "config/GROL.settings", "../shared/GROL.settings");
          },
          EPERM, nullptr },
        { "a link through a folder another user may write",
          [&] (auto& r) {
              folder (r, "group", 0770);
              folder (r, "group/sub", 0700);
              file (r, "group/sub/GROL.settings");
              link (r, "config/GROL.settings", "../group/sub/GROL.settings");
          },
          EPERM, nullptr },
        { "a link into a folder of another user",
          [&] (auto& r) {
              folder (r, "theirs", 0755);
              file (r, "theirs/GROL.settings");
              ASSERT_EQ (::chown (r.getChildFile ("theirs").getFullPathName().toRawUTF8(), otherUser, (gid_t) -1), 0);
              link (r, "config/GROL.settings", "../theirs/GROL.settings");
          },
          EPERM, nullptr },
        { "a link in a folder every user may write",
          [&] (auto& r) {
              ASSERT_EQ (::chmod (r.getChildFile ("config").getFullPathName().toRawUTF8(), 0777), 0);
              link (r, "config/GROL.settings", "../dotfiles/GROL.settings");
          },
          EPERM, nullptr },
        { "a loop of links",
          [&] (auto& r) {
              link (r, "config/a", "b");
              link (r, "config/b", "a");
              link (r, "config/GROL.settings", "a");
          },
          ELOOP, nullptr },
    };

    for (const auto& c : cases)
    {
        const TempRoot temp;
        const auto& root = temp.folder;
        folder (root, "config", 0700);
        folder (root, "dotfiles", 0700);
        file (root, "dotfiles/GROL.settings");
        c.setup (root);
        const auto name = root.getChildFile ("config/GROL.settings");
        const auto linkedTo = linkText (name);
        auto expected = regularFilesIn (root);
        if (c.written != nullptr)
            expected[c.written] = "new";

        EXPECT_EQ (replaceFileContents (name, "new", 3), c.error) << c.name;

        // The link stays as it was, with what it leads to written or, when refused, nothing
        // changed; no file being written is left anywhere.
        EXPECT_EQ (linkText (name), linkedTo) << c.name;
        EXPECT_EQ (regularFilesIn (root), expected) << c.name;
        if (c.written != nullptr)
        {
            struct stat info
            {
            };
            ASSERT_EQ (::lstat (root.getChildFile (c.written).getFullPathName().toRawUTF8(), &info), 0) << c.name;
            EXPECT_EQ (info.st_mode & 07777, 0600u) << c.name;
        }
    }
}

// The last step, the move onto the name, can fail too: with a folder at the name the write is an
// error and the folder is all that is left there.
TEST (FileWriting, AFolderAtTheNameIsAnErrorAndNothingIsLeftBeside)
{
    const TempRoot temp;
    const auto name = temp.folder.getChildFile ("rolls.xml");
    ASSERT_TRUE (name.createDirectory());
    ASSERT_TRUE (name.getChildFile ("keep").replaceWithText ("kept"));

    EXPECT_NE (replaceFileContents (name, "new", 3), 0);
    EXPECT_TRUE (name.isDirectory());
    EXPECT_EQ (regularFilesIn (temp.folder), (std::map<juce::String, std::string> { { "rolls.xml/keep", "kept" } }));
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// What killed writes through a link left lies beside the file the link leads to; it goes too.
TEST (FileWriting, LeftoversGoBesideTheNameAndBesideTheFileItLinksTo)
{
    const TempRoot temp;
    const auto& root = temp.folder;
    ASSERT_TRUE (root.getChildFile ("dotfiles").createDirectory() && root.getChildFile ("config").createDirectory());
    ASSERT_TRUE (root.getChildFile ("dotfiles/rolls.xml").replaceWithText ("<GrolRolls/>"));
    const auto name = root.getChildFile ("config/rolls.xml");
    ASSERT_EQ (::symlink ("../dotfiles/rolls.xml", name.getFullPathName().toRawUTF8()), 0);
    for (const char* leftover :
         { "config/rolls.xml.writing-0a1b", "config/rolls_temp99.xml", "dotfiles/rolls.xml.writing-77ff",
           "dotfiles/keep.xml.writing-77ff", "dotfiles/rolls_temp99.xml" })
        ASSERT_TRUE (root.getChildFile (leftover).replaceWithText ("x"));

    removeLeftoverWritingFiles (name);
    // JUCE's temporary files never went beside a link's target.
    EXPECT_EQ (regularFilesIn (root),
               (std::map<juce::String, std::string> { { "dotfiles/keep.xml.writing-77ff", "x" },
                                                      { "dotfiles/rolls.xml", "<GrolRolls/>" },
                                                      { "dotfiles/rolls_temp99.xml", "x" } }));
}

// The saved rolls through a link: the link stays and the file it leads to holds the stars.
TEST (FileWriting, TheRollsFileLinkedFromElsewhereStaysALink)
{
    const TempRoot temp;
    const auto& root = temp.folder;
    const auto target = root.getChildFile ("dotfiles/rolls.xml");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    const auto name = root.getChildFile ("config/Quellbrook/GROL/rolls.xml");
    ASSERT_TRUE (name.getParentDirectory().createDirectory());
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), name.getFullPathName().toRawUTF8()), 0);

    Roll roll;
    roll.seed = 4242;
    {
        RollStore store (name);
        store.add (roll);
        EXPECT_EQ (store.getSaveProblem(), RollStore::SaveProblem::none);
    }
    EXPECT_EQ (linkText (name), target.getFullPathName());
    const auto saved = RollStore (target).savedRolls;
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].seed, 4242);

    // Into a folder every user may write: the star stays in memory, and the store says why.
    ASSERT_EQ (::chmod (target.getParentDirectory().getFullPathName().toRawUTF8(), 0777), 0);
    RollStore store (name);
    roll.seed = 4343;
    store.add (roll);
    EXPECT_EQ (store.savedRolls.size(), 2u);
    EXPECT_EQ (store.getSaveProblem(), RollStore::SaveProblem::linkRefused);
    EXPECT_EQ (linkText (name), target.getFullPathName());
    EXPECT_EQ (RollStore (target).savedRolls.size(), 1u);
}
