#include "FileWriting.h"

#if ! JUCE_WINDOWS
#include <cerrno>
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

int replaceFileContents (const juce::File& file, const void* data, size_t size)
{
    return replaceFileContents (resolveFile (file), data, size);
}

#if JUCE_WINDOWS
int replaceFileContents (const ResolvedFile& resolved, const void* data, size_t size)
{
    const auto& file = resolved.file;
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

bool keptFromRoot (const juce::File&)
{
    return false;
}

int createMissingFolders (const juce::File& folder, int)
{
    return folder.createDirectory() ? 0 : EIO;
}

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

int replaceFileContents (const ResolvedFile& target, const void* data, size_t size)
{
    if (target.error != 0)
        return target.error;
    if (target.writeRefusal != 0)
        return target.writeRefusal;
    const int dirFd = target.folder.fd;
    const auto& name = target.name;

    // A new name each time, created here and now: no file or link put there beforehand is opened.
    std::string tempName;
    Descriptor out;
    for (int attempt = 0; attempt < 100 && ! out.valid(); ++attempt)
    {
        tempName =
            name + writingInfix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).toStdString();
        out =
            Descriptor (::openat (dirFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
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
    if (error == 0 && ::renameat (dirFd, tempName.c_str(), dirFd, name.c_str()) != 0)
        error = errno;
    if (error != 0)
    {
        ::unlinkat (dirFd, tempName.c_str(), 0);
        return error;
    }

    // The rename itself reaches the disk with the folder (opened for that: the resolved folder
    // stands only for its place).
    if (const Descriptor folder (::openat (dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder.valid())
        ::fsync (folder.fd);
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
    const auto target = resolveFile (file);
    if (! target.isLink || target.error != 0 || target.writeRefusal != 0)
        return;
    const Descriptor targetDir (::openat (target.folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat here
    {
    }, there {};
    if (! targetDir.valid() || ::fstat (dir.fd, &here) != 0 || ::fstat (targetDir.fd, &there) != 0)
        return;
    const bool sameFolder = here.st_dev == there.st_dev && here.st_ino == there.st_ino;
    if (! sameFolder || target.name != file.getFileName().toStdString())
        removeLeftoversIn (targetDir.fd, juce::String (juce::CharPointer_UTF8 (target.name.c_str())), false);
}

bool keptFromRoot (const juce::File& folder)
{
    if (::geteuid() != 0)
        return false;
    // The folder, or the nearest one above it that is there, as the system finds it.
    for (auto f = folder;; f = f.getParentDirectory())
    {
        struct stat info
        {
        };
        if (::stat (f.getFullPathName().toRawUTF8(), &info) == 0)
            return info.st_uid != 0;
        if (errno != ENOENT || f.getParentDirectory() == f)
            return false;
    }
}

int createMissingFolders (const juce::File& folder, int mode)
{
    struct stat info
    {
    };
    if (::stat (folder.getFullPathName().toRawUTF8(), &info) == 0)
        return S_ISDIR (info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    if (keptFromRoot (folder))
        return EPERM;
    const auto parent = folder.getParentDirectory();
    if (parent != folder)
        if (const int error = createMissingFolders (parent, mode); error != 0)
            return error;
    if (::mkdir (folder.getFullPathName().toRawUTF8(), (mode_t) mode) == 0)
        return 0;
    // Made meanwhile by another program: a folder will do.
    const int error = errno;
    return error == EEXIST && ::stat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
        ? 0
        : error;
}

FileLock::FileLock (const juce::File& lockFile, int waitMs)
{
    if (lockFile == juce::File())
    {
        locked = true;
        return;
    }

    const auto path = lockFile.getFullPathName();
    const int create = keptFromRoot (lockFile.getParentDirectory()) ? 0 : O_CREAT;
    fd = ::open (path.toRawUTF8(), O_RDWR | create | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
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
