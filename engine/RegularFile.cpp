/*
 * Reads a whole file into a memory block, refusing folders, non-regular files and anything over
 * maxBytes, and reports the case it met through RegularFileStatus. On Windows it uses JUCE's file
 * checks and stream. Elsewhere it checks the path with stat, opens it, checks the open descriptor
 * again with fstat and reads in a loop that catches a file still growing.
 */
#include "RegularFile.h"

#if ! JUCE_WINDOWS
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace grol
{

RegularFileStatus readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& out)
{
    // Cleared first, so a return before any read leaves out empty.
    out.reset();
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return RegularFileStatus::absent;

#if JUCE_WINDOWS
    if (file.isDirectory())
        return RegularFileStatus::folder;
    if (! file.existsAsFile())
        return RegularFileStatus::absent;
    if (file.getSize() > (juce::int64) maxBytes)
        return RegularFileStatus::tooLarge;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return RegularFileStatus::failed;
    // Reading at most one byte past the limit means a file that grew after getSize is still
    // reported as too large.
    in.readIntoMemoryBlock (out, (ssize_t) maxBytes + 1);
    return out.getSize() > maxBytes ? RegularFileStatus::tooLarge : RegularFileStatus::read;
#else
    struct stat info
    {
    };
    if (::stat (path.toRawUTF8(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? RegularFileStatus::absent : RegularFileStatus::failed;
    if (S_ISDIR (info.st_mode))
        return RegularFileStatus::folder;
    if (! S_ISREG (info.st_mode))
        return RegularFileStatus::notRegular;
    if ((juce::uint64) info.st_size > maxBytes)
        return RegularFileStatus::tooLarge;

    // O_NONBLOCK keeps the open from waiting should a pipe have taken the path meanwhile.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return RegularFileStatus::failed;
    struct Closer
    {
        int fd;
        ~Closer() { ::close (fd); }
    } closer { fd };
    // The path may have changed between stat and open, so the checks are repeated on the opened
    // descriptor, and these are the ones that decide.
    if (::fstat (fd, &info) != 0)
        return RegularFileStatus::failed;
    if (! S_ISREG (info.st_mode))
        return RegularFileStatus::notRegular;
    if ((juce::uint64) info.st_size > maxBytes)
        return RegularFileStatus::tooLarge;

    // Room for one byte more than the size tells a file that grew since.
    size_t capacity = (size_t) info.st_size + 1;
    size_t total = 0;
    out.setSize (capacity);
    for (;;)
    {
        // A full buffer means the file is longer than fstat said, so the buffer grows up to
        // maxBytes + 1; filling that gives tooLarge. For maxBytes 100 and a 10-byte file the
        // capacity goes 11, 22, 44, 88, 101.
        if (total == capacity)
        {
            if (capacity > maxBytes)
                return RegularFileStatus::tooLarge;
            capacity = std::min (capacity * 2, maxBytes + 1);
            out.setSize (capacity);
        }
        const auto n = ::read (fd, static_cast<char*> (out.getData()) + total, capacity - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return RegularFileStatus::failed;
        if (n == 0)
            break;
        total += (size_t) n;
    }
    out.setSize (total);
    return RegularFileStatus::read;
#endif
}

} // namespace grol
