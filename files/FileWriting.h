#pragma once

#include "ResolvedFile.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// Writing a whole file so that a full disk, a folder that cannot be written or a program killed
// half way never leaves a cut-off file in its place: the bytes go into a new file of our own
// beside it, every write is checked, the file is flushed to disk and its size confirmed, and only
// then is it renamed over the old one. Message thread (or any thread but the audio thread).
namespace grol
{

#if ! JUCE_WINDOWS
// Writes every byte to the descriptor, going on after a short write; false (errno set) when a
// write fails or writes nothing.
bool writeAll (int fd, const void* data, size_t size);
#endif

// Writes the bytes to the file the resolved path leads to, as described above, the new file
// readable by the user alone. Returns 0 when every byte is on disk under the file's name, else the
// error (an errno value); after a failure the file is as it was and no file of ours is left behind.
// The folder must exist. Where the path leads nowhere (resolveFile's error: ENOTDIR for "file/.",
// ELOOP, ENOENT for a missing folder) nothing is written.
//
// When the name is a link (a user who keeps the file in a synced or versioned folder links it from
// there), the link stays: the bytes are written beside the regular file it leads to, through any
// number of links up to the system's bound, and moved onto that file, which must belong to this
// user; a dangling link gets the file it names. A link is followed only through folders that no
// other user can change (owned by this user or by root, writable by neither group nor others), so
// no one else can redirect the write; otherwise, and for a link to a folder, a device or another
// user's file, nothing is written (EPERM or EISDIR). A folder at the name is never replaced
// (EISDIR), and root writes nothing into another user's folder (EPERM; see keptFromRoot).
int replaceFileContents (const ResolvedFile& file, const void* data, size_t size);

// The same for a path, resolved here (see resolveFile).
int replaceFileContents (const juce::File& file, const void* data, size_t size);

// Running as root (under `sudo -E`, or a sudo that keeps HOME), another user's folders stay theirs:
// nothing is made in them, so no folder or file of root's is left where its user cannot change or
// remove it. True when this program runs as root and the folder, or while it is missing the nearest
// folder above it that exists, belongs to another user. False for every other user: the system
// itself keeps them out of folders that are not theirs.
bool keptFromRoot (const juce::File& folder);

// Makes the folder and the missing folders above it, each with the mode (less the umask), unless
// keptFromRoot. 0 when the folder is there, else the error (EPERM when kept from root).
int createMissingFolders (const juce::File& folder, int mode);

// The name a file being written by replaceFileContents has for a while: "<name>.writing-<hex>".
bool isWritingFileName (const juce::String& fileName, const juce::File& file);

// Removes the files that writes of this file left behind when their program was killed: ours
// ("<name>.writing-<hex>", beside the file and, for a link, beside the file it leads to) and those
// of JUCE's temporary files ("<stem>_temp<hex><extension>"). Only regular files; links and folders
// stay. Call it only while holding the file's FileLock, which every writer of the file holds.
void removeLeftoverWritingFiles (const juce::File& file);

// An exclusive lock shared with the user's other programs, held for the object's lifetime: flock on
// a lock file of the user's own (created 0600, never through a link, never by root in another
// user's folder); on Windows JUCE's named lock. No other user can take it or hold it, and it goes
// with the program that held it, however that program ends. An empty File needs no lock: always
// held.
class FileLock
{
public:
    // Tries for the lock until it is had or waitMs have passed.
    FileLock (const juce::File& lockFile, int waitMs);
    ~FileLock();
    FileLock (const FileLock&) = delete;
    FileLock& operator= (const FileLock&) = delete;

    bool held() const noexcept { return locked; }
    // Why it is not held: EWOULDBLOCK while another program holds it, EACCES when the lock file
    // belongs to another user, else the lock file's own fault (EISDIR for a folder, a pipe or a
    // device, ELOOP for a link).
    int error() const noexcept { return problem; }
    bool ownedByAnotherUser() const noexcept { return otherOwner; }

private:
#if JUCE_WINDOWS
    std::unique_ptr<juce::InterProcessLock> mutex;
#else
    int fd = -1;
#endif
    bool locked = false;
    bool otherOwner = false;
    int problem = 0;
};

} // namespace grol
