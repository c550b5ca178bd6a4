#include "ResolvedFile.h"

#if ! JUCE_WINDOWS
#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>
#endif

namespace grol
{

#if JUCE_WINDOWS
ResolvedFile resolveFile (const juce::File& file)
{
    return { file };
}

bool ResolvedFile::absent() const noexcept
{
    return ! file.exists();
}

bool ResolvedFile::linkNotWrittenThrough() const noexcept
{
    return false;
}
#else
namespace
{
// Links followed from the file's name to the file itself, as the system's own bound.
constexpr int maxLinks = 40;

// Opened only to find names in and to stand for the folder, so a folder that may be searched but
// not listed (mode 0711) is opened as the system walks through it.
#ifdef O_PATH
constexpr int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool ownedByUserOrRoot (const struct stat& info) noexcept
{
    return info.st_uid == ::geteuid() || info.st_uid == 0;
}

// A folder whose entries only this user (or root) can change: no other user can swap a name in it.
bool othersCannotChange (int dirFd)
{
    struct stat info
    {
    };
    return ::fstat (dirFd, &info) == 0 && S_ISDIR (info.st_mode) && ownedByUserOrRoot (info)
        && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder in which the entry cannot be swapped by another user: one that only this user or root
// can change, or a sticky one (such as /tmp) when the entry is this user's or root's.
bool othersCannotSwap (int dirFd, const struct stat& entry)
{
    if (othersCannotChange (dirFd))
        return true;
    struct stat info
    {
    };
    return ::fstat (dirFd, &info) == 0 && (info.st_mode & S_ISVTX) != 0 && ownedByUserOrRoot (entry);
}

// Running as root, a folder of another user is left to them (see keptFromRoot).
bool othersFolderForRoot (int dirFd)
{
    struct stat info
    {
    };
    return ::geteuid() == 0 && (::fstat (dirFd, &info) != 0 || info.st_uid != 0);
}

// The parts of a link's text as the system walks them: empty parts (repeated slashes) go, "." and
// ".." stay, and a trailing slash is a "." (which only a folder takes).
std::deque<std::string> pathParts (const std::string& text)
{
    std::deque<std::string> parts;
    size_t start = 0;
    while (start < text.size())
    {
        const auto end = std::min (text.find ('/', start), text.size());
        if (end > start)
            parts.push_back (text.substr (start, end - start));
        start = end + 1;
    }
    if (! text.empty() && text.back() == '/')
        parts.push_back (".");
    return parts;
}

// The whole text of the link; empty with errno set when it cannot be read.
std::string readLink (int dirFd, const std::string& name)
{
    std::vector<char> text (256);
    for (;;)
    {
        const auto n = ::readlinkat (dirFd, name.c_str(), text.data(), text.size());
        if (n < 0)
            return {};
        // A text that fills the buffer may have been cut: read it again into more room.
        if ((size_t) n < text.size())
            return std::string (text.data(), (size_t) n);
        if (text.size() >= 65536)
        {
            errno = ENAMETOOLONG;
            return {};
        }
        text.resize (text.size() * 2);
    }
}
} // namespace

bool ResolvedFile::absent() const noexcept
{
    return error == 0 ? ! exists : folderError && error == ENOENT;
}

bool ResolvedFile::linkNotWrittenThrough() const noexcept
{
    return isLink && (error != 0 || writeRefusal != 0);
}

ResolvedFile resolveFile (const juce::File& file)
{
    ResolvedFile r;
    r.file = file;
    auto stop = [&r] (int error) {
        r.error = error;
        return std::move (r);
    };

    // Until the name is found in its own folder, an error is that folder's.
    r.folderError = true;
    // Split as bytes: a dropped file's path holds whatever bytes its name has, and JUCE's own
    // splitting of a path that is not valid UTF-8 writes past the end of its string.
    const std::string path (file.getFullPathName().toRawUTF8());
    const auto slash = path.rfind ('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return stop (ENOENT);
    r.folder = Descriptor (::open (slash == 0 ? "/" : path.substr (0, slash).c_str(), folderFlags));
    if (! r.folder.valid())
        return stop (errno);

    // A write refused on the way keeps the first reason; the way is still followed for the read.
    auto refuseWrite = [&r] (int error) {
        if (r.writeRefusal == 0)
            r.writeRefusal = error;
    };

    std::deque<std::string> pending { path.substr (slash + 1) };
    int links = 0;
    while (! pending.empty())
    {
        auto part = std::move (pending.front());
        pending.pop_front();
        const bool last = pending.empty();

        struct stat info
        {
        };
        if (::fstatat (r.folder.fd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            // Only the last name may be missing: it is the file not made yet.
            if (errno != ENOENT || ! last)
                return stop (errno);
            r.folderError = false;
            r.name = std::move (part);
            break;
        }
        r.folderError = false;

        if (S_ISLNK (info.st_mode))
        {
            r.isLink = r.isLink || links == 0;
            if (++links > maxLinks)
                return stop (ELOOP);
            // A link in a folder other users may write could be pointed anywhere by them.
            if (! othersCannotChange (r.folder.fd))
                refuseWrite (EPERM);
            errno = 0;
            const auto text = readLink (r.folder.fd, part);
            if (text.empty())
                return stop (errno != 0 ? errno : ENOENT);
            if (text.front() == '/')
            {
                r.folder = Descriptor (::open ("/", folderFlags));
                if (! r.folder.valid())
                    return stop (errno);
            }
            const auto parts = pathParts (text);
            pending.insert (pending.begin(), parts.begin(), parts.end());
            continue;
        }

        if (! last)
        {
            // "file/x", "file/." and "file/.." name nothing.
            if (! S_ISDIR (info.st_mode))
                return stop (ENOTDIR);
            // A folder on a link's way (nothing but the name is looked up before the first link).
            if (links > 0 && ! othersCannotSwap (r.folder.fd, info))
                refuseWrite (EPERM);
            Descriptor next (::openat (r.folder.fd, part.c_str(), folderFlags | O_NOFOLLOW));
            if (! next.valid())
                return stop (errno);
            r.folder = std::move (next);
            continue;
        }

        r.exists = true;
        r.entry = info;
        r.name = std::move (part);
        break;
    }

    // Without a link the name is written as it always was (whatever stands there is replaced,
    // but never a folder). Through a link only a regular file of this user's own is replaced, or a
    // missing one made, in a folder only they can change.
    if (r.exists && S_ISDIR (r.entry.st_mode))
        refuseWrite (EISDIR);
    if (links > 0)
    {
        if (! othersCannotChange (r.folder.fd))
            refuseWrite (EPERM);
        if (r.exists && (! S_ISREG (r.entry.st_mode) || r.entry.st_uid != ::geteuid()))
            refuseWrite (EPERM);
    }
    if (othersFolderForRoot (r.folder.fd))
        refuseWrite (EPERM);
    return r;
}
#endif

} // namespace grol
