#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// The folders the program keeps the user's files in (drag files, saved rolls, the standalone
// program's settings), as the environment names them. JUCE resolves a relative $HOME or
// $XDG_CACHE_HOME against the working folder, which would scatter the user's files wherever a
// program happens to start: the raw values are judged here, before JUCE sees them.
namespace grol
{

// Room kept below a folder from the environment for the longest path the program makes under it
// (the drag file below ~/.cache is the longest, under 100 bytes).
constexpr size_t roomForOwnNames = 256;

// True when the path is absolute and short enough for the system to open (PATH_MAX on Linux):
// JUCE makes longer ones, and a file can be written below such a folder through the folder's
// descriptor, but no other program could open it by its path.
bool fitsSystemPathLimit (const juce::File& file);

// True when the folder's path, with roomForOwnNames more bytes, still fits the system's limit.
bool leavesRoomForOwnNames (const juce::File& folder);

// The folder the environment variable names: an empty File when it is unset, empty, not an
// absolute path, or too long to leave room for the program's names (leavesRoomForOwnNames).
juce::File folderFromEnvironment (const char* variable);

// The user's home folder: $HOME judged as folderFromEnvironment does, or when $HOME is unset the
// user's entry in the password database, as JUCE takes it. An empty File when it is refused: then
// nothing the program keeps is kept on disk. On Windows JUCE's home folder as it is.
juce::File userHomeFolder();

// The user's configuration folder as the XDG base-directory rules name it: $XDG_CONFIG_HOME when
// it is an absolute path (judged as folderFromEnvironment does), else ".config" in the user's home
// folder. An empty File when neither can be used. Never read from ~/.config/user-dirs.dirs, as
// JUCE's userApplicationDataDirectory is on Linux: that file names folders such as Music and
// Desktop, and a pipe or a device there would hang or exhaust the program. On Windows JUCE's
// per-user application-data folder.
juce::File userConfigFolder();

} // namespace grol
