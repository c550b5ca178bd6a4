/*
 * Reads a whole regular file into a memory block, never beyond a byte limit. Off Windows it opens
 * the entry that resolveFile found by name within that folder's descriptor. It checks the entry's
 * type and size before and after the open, then reads in a loop whose buffer grows. On Windows
 * JUCE's stream does the read under the same limit.
 */
#include "RegularFile.h"

#include <cerrno>

#if ! JUCE_WINDOWS
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace grol
{

RegularFileStatus readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& out)
{
    // Passes no error pointer, so the errno behind a failed status does not reach this caller.
    return readRegularFile (resolveFile (file), maxBytes, out);
}

RegularFileStatus readRegularFile (const ResolvedFile& resolved, size_t maxBytes, juce::MemoryBlock& out, int* error)
{
    out.reset();
    auto failed = [error] (int why) {
        if (error != nullptr)
            *error = why;
        return RegularFileStatus::failed;
    };

#if JUCE_WINDOWS
    const auto& file = resolved.file;
    if (file.getFullPathName().isEmpty() || ! file.exists())
        return RegularFileStatus::absent;
    if (file.isDirectory())
        return RegularFileStatus::folder;
    if (file.getSize() > (juce::int64) maxBytes)
        return RegularFileStatus::tooLarge;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return failed (EIO);
    // Asking for one byte over the limit lets a file that grew past maxBytes since getSize come
    // back as tooLarge.
    in.readIntoMemoryBlock (out, (ssize_t) maxBytes + 1);
    return out.getSize() > maxBytes ? RegularFileStatus::tooLarge : RegularFileStatus::read;
#else
    if (resolved.absent())
        return RegularFileStatus::absent;
    if (resolved.error != 0)
        return failed (resolved.error);
    const auto& info = resolved.entry;
    if (S_ISDIR (info.st_mode))
        return RegularFileStatus::folder;
    if (! S_ISREG (info.st_mode))
        return RegularFileStatus::notRegular;
    if ((juce::uint64) info.st_size > maxBytes)
        return RegularFileStatus::tooLarge;

    // The entry that was found, never a link put in its place since (O_NOFOLLOW); O_NONBLOCK keeps
    // the open from waiting should a pipe have taken its place.
    const int fd =
        ::openat (resolved.folder.fd, resolved.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failed (errno);
    const Descriptor closer (fd);
    struct stat opened
    {
    };
    if (::fstat (fd, &opened) != 0)
        return failed (errno);
    // Checked again on the open descriptor, since the entry may have been replaced between the
    // lstat and the open.
    if (! S_ISREG (opened.st_mode))
        return RegularFileStatus::notRegular;
    if ((juce::uint64) opened.st_size > maxBytes)
        return RegularFileStatus::tooLarge;

    // Room for one byte more than the size tells a file that grew since.
    size_t capacity = (size_t) opened.st_size + 1;
    size_t total = 0;
    out.setSize (capacity);
    for (;;)
    {
        if (total == capacity)
        {
            if (capacity > maxBytes)
            {
                out.reset();
                return RegularFileStatus::tooLarge;
            }
            // The file grew beyond its stat size. Capacity doubles but stops at maxBytes + 1, so
            // filling that many bytes means the limit is exceeded. Example: size 10 and limit 16
            // give 11, then min (22, 17) = 17; once 17 bytes are full, the file is tooLarge.
            capacity = std::min (capacity * 2, maxBytes + 1);
            out.setSize (capacity);
        }
        const auto n = ::read (fd, static_cast<char*> (out.getData()) + total, capacity - total);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            const int why = errno;
            out.reset();
            return failed (why);
        }
        if (n == 0)
            break;
        total += (size_t) n;
    }
    // Trims to the bytes actually read, fewer than the stat size when the file shrank.
    out.setSize (total);
    return RegularFileStatus::read;
#endif
}

} // namespace grol
