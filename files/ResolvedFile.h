#pragma once

#include "Descriptor.h"

#include <juce_core/juce_core.h>

#include <string>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

// Where a file's path leads, found once for both the read of the file and the write that replaces
// it, so that the file a read gets is the file a write replaces, whatever the links on the way and
// whatever happens to them between the two. Message thread (or any thread but the audio thread).
namespace grol
{

struct ResolvedFile
{
    juce::File file; // the path it was found for

#if ! JUCE_WINDOWS
    Descriptor folder;   // the folder that holds the entry (opened to find names in, not to read)
    std::string name;    // the entry's name in it ("." or ".." when the path leads to a folder itself)
    bool exists = false; // something is there (its lstat in `entry`); else the name is free
    struct stat entry
    {
    };

    // 0 when the path leads to an entry, or to a free name in a folder that exists. Otherwise why it
    // leads nowhere, as the system would have said when opening the path (ENOTDIR, ELOOP, EACCES,
    // ENOENT for a missing folder on the way, ...).
    int error = 0;
    // The error is the file's own folder's: it could not be opened (ENOENT while it does not exist
    // yet) or searched, before any link was followed.
    bool folderError = false;
    // The file's own name is a link.
    bool isLink = false;
    // Why replaceFileContents does not write through the links on the way (EPERM, EISDIR; see
    // there), or, running as root, into another user's folder (EPERM); 0 when it may write.
    int writeRefusal = 0;
#endif

    // Nothing is there for a read: the name is free in a folder that exists, or the file's own
    // folder does not exist yet. Never true through a missing folder that a link names.
    bool absent() const noexcept;
    // A write would not go where the path leads: a link whose way is an error or that is refused.
    bool linkNotWrittenThrough() const noexcept;
};

// Resolves the path as the system does when it opens it: the folder named by the path's parent (as
// the system opens it), then the name in it, its links followed part by part through descriptors,
// links within links too, up to the system's bound of 40. A ".", ".." or trailing "/" needs a folder
// before it ("file/." is ENOTDIR, never "file"); repeated slashes count as one. Along the way it
// notes what a write would refuse.
ResolvedFile resolveFile (const juce::File& file);

} // namespace grol
