#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Links to a saved file as producers make them by hand, for the tests that a read and a write of
// the file go to the same place whatever the link's text. Below a root folder: the link's folder
// "cfg", a folder "d" beside it and one "cfg/d" in it, and a regular file "x" in each of the three,
// all holding the same text. A link in cfg either leads to one of the three files, as the system
// resolves it, or is one GROL does not write through.
namespace grol::testing
{

struct LinkShape
{
    const char* name;
    // Makes whatever else the link needs in cfg and returns the link's text.
    std::function<std::string (const juce::File& cfg)> make;
    // The file below the root the link leads to; nullptr when the system finds nothing there
    // ("x/.") or GROL does not write through it (a device, a loop).
    const char* leadsTo;
};

// "./" repeated, then "d/x" with as many slashes as make the text `length` bytes long: a long text
// that leads to cfg/d/x, and to the folder cfg when it is cut short.
inline std::string paddedLinkText (size_t length)
{
    std::string text;
    while (length - text.size() > 4)
        text += "./";
    return text + (length - text.size() == 4 ? "d//x" : "d/x");
}

// A device node of the test's own at the path: the system's null device (minor 3) or zero device
// (minor 5), as /dev/null and /dev/zero are. Never a link to those: a fault that wrote through or
// renamed such a link would replace the computer's own. A pipe where the system refuses to make a
// device node (a user other than root): as little a regular file.
inline bool makeDevice (const juce::File& at, unsigned minor)
{
    const auto path = at.getFullPathName().toRawUTF8();
    return ::mknod (path, S_IFCHR | 0666, makedev (1, minor)) == 0 || ::mkfifo (path, 0600) == 0;
}

// A chain of links cfg/chain<n> -> ... -> cfg/chain40 -> x: with the link itself, `links` links.
inline std::string linkChain (const juce::File& cfg, int links)
{
    for (int i = 40; i > 40 - (links - 1); --i)
    {
        const auto next = i == 40 ? std::string ("x") : "chain" + std::to_string (i + 1);
        ::symlink (next.c_str(), cfg.getChildFile ("chain" + juce::String (i)).getFullPathName().toRawUTF8());
    }
    return links == 1 ? "x" : "chain" + std::to_string (40 - (links - 2));
}

inline std::vector<LinkShape> linkShapes()
{
    auto text = [] (std::string t) { return [t] (const juce::File&) { return t; }; };
    return {
        // A "." or ".." or a trailing slash after a file names nothing (ENOTDIR).
        { "x/.", text ("x/."), nullptr },
        { "x/", text ("x/"), nullptr },
        { "x/..", text ("x/.."), nullptr },
        { "x/./.", text ("x/./."), nullptr },
        // Ways the system takes to a file.
        { "./x", text ("./x"), "cfg/x" },
        { "../d/x", text ("../d/x"), "d/x" },
        { "d/./x", text ("d/./x"), "cfg/d/x" },
        { "d//x", text ("d//x"), "cfg/d/x" },
        { "a text of 256 bytes", text (paddedLinkText (256)), "cfg/d/x" },
        { "a text of 300 bytes", text (paddedLinkText (300)), "cfg/d/x" },
        { "a chain of 40 links", [] (const juce::File& cfg) { return linkChain (cfg, 40); }, "cfg/x" },
        // What GROL does not write through.
        { "a chain of 41 links", [] (const juce::File& cfg) { return linkChain (cfg, 41); }, nullptr },
        { "a loop",
          [] (const juce::File& cfg) {
              ::symlink ("loop-b", cfg.getChildFile ("loop-a").getFullPathName().toRawUTF8());
              ::symlink ("loop-a", cfg.getChildFile ("loop-b").getFullPathName().toRawUTF8());
              return std::string ("loop-a");
          },
          nullptr },
        { "a folder", text ("d"), nullptr },
        { "a device",
          [] (const juce::File& cfg) {
              makeDevice (cfg.getChildFile ("null"), 3);
              return std::string ("null");
          },
          nullptr },
        { "a FIFO",
          [] (const juce::File& cfg) {
              ::mkfifo (cfg.getChildFile ("fifo").getFullPathName().toRawUTF8(), 0600);
              return std::string ("fifo");
          },
          nullptr },
        { "a missing folder", text ("nowhere/x"), nullptr },
    };
}

// The three files' paths below the root.
inline std::vector<const char*> linkShapeFiles()
{
    return { "cfg/x", "d/x", "cfg/d/x" };
}

// Makes the folders and the three files, each holding `contents`, below the root.
inline bool makeLinkShapeFiles (const juce::File& root, const std::string& contents)
{
    for (const char* folder : { "cfg", "d", "cfg/d" })
        if (! root.getChildFile (folder).createDirectory())
            return false;
    for (const char* file : linkShapeFiles())
        if (! root.getChildFile (file).replaceWithData (contents.data(), contents.size()))
            return false;
    return true;
}

// The link's text; empty when it is not a link.
inline std::string linkTextOf (const juce::File& link)
{
    std::vector<char> text (8192);
    const auto n = ::readlink (link.getFullPathName().toRawUTF8(), text.data(), text.size());
    return n < 0 ? std::string() : std::string (text.data(), (size_t) n);
}

// What each of the three files holds.
inline std::map<std::string, std::string> linkShapeFileContents (const juce::File& root)
{
    std::map<std::string, std::string> contents;
    for (const char* file : linkShapeFiles())
    {
        juce::MemoryBlock bytes;
        root.getChildFile (file).loadFileAsData (bytes);
        contents[file] = bytes.toString().toStdString();
    }
    return contents;
}

// Every regular file below the folder, links not followed, by its path below it.
inline std::set<std::string> regularFilesBelow (const juce::File& folder)
{
    std::set<std::string> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        struct stat info
        {
        };
        if (::lstat (entry.getFile().getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
            files.insert (entry.getFile().getRelativePathFrom (folder).toStdString());
    }
    return files;
}

// True when the system opens the link as the file below the root (the same file, not a copy).
inline bool systemOpensAs (const juce::File& link, const juce::File& file)
{
    struct stat a
    {
    }, b {};
    return ::stat (link.getFullPathName().toRawUTF8(), &a) == 0 && ::stat (file.getFullPathName().toRawUTF8(), &b) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace grol::testing
