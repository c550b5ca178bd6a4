#include "UserFolders.h"

#include <climits>
#include <cstdlib>

#if ! JUCE_WINDOWS
#include <pwd.h>
#include <unistd.h>
#endif

namespace grol
{

namespace
{
#ifdef PATH_MAX
constexpr size_t maxPathBytes = PATH_MAX; // the terminating NUL included
#else
constexpr size_t maxPathBytes = 1024;
#endif

// The folder at the path as the system gave it, judged before JUCE turns a relative path into one
// below the working folder.
juce::File judgedFolder (const char* path)
{
    if (path == nullptr || path[0] != '/')
        return {};
    const juce::File folder (juce::CharPointer_UTF8 { path });
    return leavesRoomForOwnNames (folder) ? folder : juce::File();
}
} // namespace

bool fitsSystemPathLimit (const juce::File& file)
{
    const auto path = file.getFullPathName();
#if JUCE_WINDOWS
    return path.isNotEmpty();
#else
    return path.startsWithChar ('/') && path.getNumBytesAsUTF8() < maxPathBytes;
#endif
}

bool leavesRoomForOwnNames (const juce::File& folder)
{
#if JUCE_WINDOWS
    return fitsSystemPathLimit (folder);
#else
    return fitsSystemPathLimit (folder)
        && folder.getFullPathName().getNumBytesAsUTF8() + roomForOwnNames < maxPathBytes;
#endif
}

juce::File folderFromEnvironment (const char* variable)
{
    return judgedFolder (std::getenv (variable));
}

juce::File userHomeFolder()
{
#if JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
#else
    if (std::getenv ("HOME") != nullptr)
        return folderFromEnvironment ("HOME");
    // What JUCE takes then; a home set but refused is never replaced by this one.
    const auto* entry = ::getpwuid (::getuid());
    return entry != nullptr ? judgedFolder (entry->pw_dir) : juce::File();
#endif
}

juce::File userConfigFolder()
{
#if JUCE_WINDOWS
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return leavesRoomForOwnNames (folder) ? folder : juce::File();
#else
    // A relative, empty or overlong value is ignored, as the rules say of a relative one.
    if (const auto configured = folderFromEnvironment ("XDG_CONFIG_HOME"); configured != juce::File())
        return configured;
    const auto home = userHomeFolder();
    if (home == juce::File())
        return {};
    const auto folder = home.getChildFile (".config");
    return leavesRoomForOwnNames (folder) ? folder : juce::File();
#endif
}

} // namespace grol
