#include "FileWriting.h"

#if ! JUCE_WINDOWS
#include <algorithm>
#include <cerrno>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>
#endif

namespace grol
{

namespace
{
constexpr const char* writingInfix = ".writing-";

bool isHex (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly ("0123456789abcdefABCDEF");
}

bool isWritingName (const juce::String& fileName, const juce::String& name)
{
    const auto prefix = name + writingInfix;
    return fileName.startsWith (prefix) && isHex (fileName.substring (prefix.length()));
}
} // namespace

bool isWritingFileName (const juce::String& fileName, const juce::File& file)
{
    return isWritingName (fileName, file.getFileName());
}

#if JUCE_WINDOWS
int replaceFileContents (const juce::File& file, const void* data, size_t size)
{
    juce::TemporaryFile temp (file);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.write (data, size))
            return EIO;
        out.flush();
        if (out.getStatus().failed())
            return EIO;
    }
    if (temp.getFile().getSize() != (juce::int64) size)
        return EIO;
    return temp.overwriteTargetFileWithTemporary() ? 0 : EIO;
}

void removeLeftoverWritingFiles (const juce::File&) {}

// Windows has no flock; JUCE's named lock, made from the file's path, serves there.
FileLock::FileLock (const juce::File& lockFile, int waitMs)
{
    if (lockFile == juce::File())
    {
        locked = true;
        return;
    }
    mutex = std::make_unique<juce::InterProcessLock> (
        "grol-" + juce::String::toHexString (lockFile.getFullPathName().hashCode64()));
    locked = mutex->enter (waitMs);
}

FileLock::~FileLock()
{
    if (locked && mutex != nullptr)
        mutex->exit();
}
#else
namespace
{
// How long a lock that another program holds is left before the next try.
constexpr int lockPollMs = 10;
// Links followed from the file's name to the file itself, as the system's own bound.
constexpr int maxLinks = 40;

// An open descriptor, closed with its owner.
struct Descriptor
{
    explicit Descriptor (int f = -1) noexcept : fd (f) {}
    Descriptor (Descriptor&& other) noexcept : fd (std::exchange (other.fd, -1)) {}
    Descriptor& operator= (Descriptor&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            fd = std::exchange (other.fd, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }
    void reset() noexcept
    {
        if (fd >= 0)
            ::close (std::exchange (fd, -1));
    }
    bool valid() const noexcept { return fd >= 0; }

    int fd;
};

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

// The parts of a link's text between slashes, in order (empty parts and "." dropped).
std::deque<std::string> pathParts (const std::string& path)
{
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size())
    {
        const auto end = std::min (path.find ('/', start), path.size());
        auto part = path.substr (start, end - start);
        if (! part.empty() && part != ".")
            parts.push_back (std::move (part));
        start = end + 1;
    }
    return parts;
}

std::string readLink (int dirFd, const std::string& name)
{
    std::vector<char> text (256);
    for (;;)
    {
        const auto n = ::readlinkat (dirFd, name.c_str(), text.data(), text.size());
        if (n < 0)
            return {};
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

// Where a write of the named entry of the folder goes: into `dir`, under `name`. The entry itself
// when it is not a link; for a link, what it leads to, resolved here part by part (links within it
// too) through descriptors, every folder on the way checked so that no other user can change what
// a name in it leads to between this lookup and the rename. 0, or the error.
int findWriteTarget (const juce::File& file, Descriptor& dir, std::string& name)
{
    dir = Descriptor (
        ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (! dir.valid())
        return errno;

    std::deque<std::string> pending { file.getFileName().toStdString() };
    int links = 0;
    while (! pending.empty())
    {
        auto part = std::move (pending.front());
        pending.pop_front();
        const bool last = pending.empty();

        struct stat info
        {
        };
        const bool exists = ::fstatat (dir.fd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (! exists && (errno != ENOENT || ! last))
            return errno;

        if (exists && S_ISLNK (info.st_mode))
        {
            // A link in a folder other users may write could be pointed anywhere by them.
            if (++links > maxLinks)
                return ELOOP;
            if (! othersCannotChange (dir.fd))
                return EPERM;
            const auto target = readLink (dir.fd, part);
            if (target.empty())
                return errno != 0 ? errno : ENOENT;
            const auto parts = pathParts (target);
            // A link to a folder ("dir/", "..", "/") names no file to write.
            if (parts.empty() || target.back() == '/' || parts.back() == "..")
                return EISDIR;
            if (target.front() == '/')
            {
                dir = Descriptor (::open ("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (! dir.valid())
                    return errno;
            }
            pending.insert (pending.begin(), parts.begin(), parts.end());
            continue;
        }

        if (! last)
        {
            // A folder on a link's way (nothing but the name is looked up before the first link).
            if (! othersCannotSwap (dir.fd, info))
                return EPERM;
            Descriptor next (::openat (dir.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (! next.valid())
                return errno == ELOOP ? EPERM : errno;
            dir = std::move (next);
            continue;
        }

        // The file itself. Without a link the name is written as it always was (whatever stands
        // there is replaced, or the rename fails on a folder). Through a link only a regular file
        // of this user's own is replaced, or a missing one made, in a folder only they can change.
        if (links > 0)
        {
            if (! othersCannotChange (dir.fd))
                return EPERM;
            if (exists && S_ISDIR (info.st_mode))
                return EISDIR;
            if (exists && (! S_ISREG (info.st_mode) || info.st_uid != ::geteuid()))
                return EPERM;
        }
        name = std::move (part);
        return 0;
    }
    return ENOENT;
}

// Removes the regular files in the folder that killed writes of the named file left behind.
void removeLeftoversIn (int dirFd, const juce::String& name, bool juceNamesToo)
{
    const auto stem = juce::File::createFileWithoutCheckingPath (name).getFileNameWithoutExtension() + "_temp";
    const auto extension = juce::File::createFileWithoutCheckingPath (name).getFileExtension();

    // Names first, removals after: a folder's listing is not defined while it changes.
    std::vector<std::string> names;
    const int listFd = ::dup (dirFd);
    if (listFd < 0)
        return;
    DIR* listing = ::fdopendir (listFd);
    if (listing == nullptr)
    {
        ::close (listFd);
        return;
    }
    while (const auto* entry = ::readdir (listing))
    {
        const auto entryName = juce::String (juce::CharPointer_UTF8 (entry->d_name));
        const bool jucesTemporary = juceNamesToo && entryName.startsWith (stem) && entryName.endsWith (extension)
            && isHex (entryName.substring (stem.length(), entryName.length() - extension.length()));
        if (isWritingName (entryName, name) || jucesTemporary)
            names.emplace_back (entry->d_name);
    }
    ::closedir (listing);

    for (const auto& entry : names)
    {
        struct stat info
        {
        };
        if (::fstatat (dirFd, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (info.st_mode))
            ::unlinkat (dirFd, entry.c_str(), 0);
    }
}
} // namespace

bool writeAll (int fd, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0)
        {
            errno = ENOSPC;
            return false;
        }
        bytes += written;
        size -= (size_t) written;
    }
    return true;
}

int replaceFileContents (const juce::File& file, const void* data, size_t size)
{
    if (file.getFullPathName().isEmpty() || file.getParentDirectory() == file)
        return ENOENT;

    Descriptor dir;
    std::string name;
    if (const int error = findWriteTarget (file, dir, name); error != 0)
        return error;

    // A new name each time, created here and now: no file or link put there beforehand is opened.
    std::string tempName;
    Descriptor out;
    for (int attempt = 0; attempt < 100 && ! out.valid(); ++attempt)
    {
        tempName =
            name + writingInfix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).toStdString();
        out = Descriptor (
            ::openat (dir.fd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (! out.valid() && errno != EEXIST)
            return errno;
    }
    if (! out.valid())
        return EEXIST;

    // A full disk may show only when the data is flushed (fsync) or the file closed, and a write
    // may stop short without an error: the size on disk is what counts.
    int error = 0;
    struct stat info
    {
    };
    if (! writeAll (out.fd, data, size) || ::fsync (out.fd) != 0 || ::fstat (out.fd, &info) != 0)
        error = errno;
    else if ((juce::uint64) info.st_size != (juce::uint64) size)
        error = ENOSPC;
    if (::close (std::exchange (out.fd, -1)) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::renameat (dir.fd, tempName.c_str(), dir.fd, name.c_str()) != 0)
        error = errno;
    if (error != 0)
    {
        ::unlinkat (dir.fd, tempName.c_str(), 0);
        return error;
    }

    // The rename itself reaches the disk with the folder.
    ::fsync (dir.fd);
    return 0;
}

void removeLeftoverWritingFiles (const juce::File& file)
{
    const Descriptor dir (
        ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (! dir.valid())
        return;
    removeLeftoversIn (dir.fd, file.getFileName(), true);

    // Writes through a link leave theirs beside the file it leads to.
    Descriptor targetDir;
    std::string targetName;
    struct stat here
    {
    }, there {};
    if (findWriteTarget (file, targetDir, targetName) != 0 || ::fstat (dir.fd, &here) != 0
        || ::fstat (targetDir.fd, &there) != 0)
        return;
    const bool sameFolder = here.st_dev == there.st_dev && here.st_ino == there.st_ino;
    if (! sameFolder || targetName != file.getFileName().toStdString())
        removeLeftoversIn (targetDir.fd, juce::String (juce::CharPointer_UTF8 (targetName.c_str())), false);
}

FileLock::FileLock (const juce::File& lockFile, int waitMs)
{
    if (lockFile == juce::File())
    {
        locked = true;
        return;
    }

    const auto path = lockFile.getFullPathName();
    fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat info
    {
    };
    if (fd < 0)
    {
        problem = errno;
        otherOwner = ::lstat (path.toRawUTF8(), &info) == 0 && info.st_uid != ::geteuid();
        return;
    }
    if (::fstat (fd, &info) != 0)
    {
        problem = errno;
        return;
    }
    if (! S_ISREG (info.st_mode))
    {
        problem = EISDIR;
        return;
    }
    // Another user's lock file (left by a run under sudo, say) is not ours to use, even for root.
    if (info.st_uid != ::geteuid())
    {
        problem = EACCES;
        otherOwner = true;
        return;
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + waitMs;
    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            locked = true;
            return;
        }
        if (errno == EINTR)
            continue;
        problem = errno;
        if (errno != EWOULDBLOCK || juce::Time::getMillisecondCounterHiRes() >= deadline)
            return;
        juce::Thread::sleep (lockPollMs);
    }
}

FileLock::~FileLock()
{
    // Closing the last descriptor of the open file lets go of the lock.
    if (fd >= 0)
        ::close (fd);
}
#endif

} // namespace grol
