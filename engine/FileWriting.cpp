#include "FileWriting.h"

#if ! JUCE_WINDOWS
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
} // namespace

bool isWritingFileName (const juce::String& fileName, const juce::File& file)
{
    const auto prefix = file.getFileName() + writingInfix;
    return fileName.startsWith (prefix) && isHex (fileName.substring (prefix.length()));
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
#else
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
    const auto folder = file.getParentDirectory();
    if (file.getFullPathName().isEmpty() || folder == file)
        return ENOENT;

    // A new name each time, created here and now: no file or link put there beforehand is opened.
    juce::String tempPath;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        tempPath = folder
                       .getChildFile (file.getFileName() + writingInfix
                                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()))
                       .getFullPathName();
        fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;

    // A full disk may show only when the data is flushed (fsync) or the file closed, and a write
    // may stop short without an error: the size on disk is what counts.
    int error = 0;
    struct stat info
    {
    };
    if (! writeAll (fd, data, size) || ::fsync (fd) != 0 || ::fstat (fd, &info) != 0)
        error = errno;
    else if ((juce::uint64) info.st_size != (juce::uint64) size)
        error = ENOSPC;
    if (::close (fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename (tempPath.toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        error = errno;
    if (error != 0)
    {
        ::unlink (tempPath.toRawUTF8());
        return error;
    }

    // The rename itself reaches the disk with the folder.
    if (const int dir = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0)
    {
        ::fsync (dir);
        ::close (dir);
    }
    return 0;
}

void removeLeftoverWritingFiles (const juce::File& file)
{
    const auto stem = file.getFileNameWithoutExtension() + "_temp";
    const auto extension = file.getFileExtension();
    for (const auto& entry :
         juce::RangedDirectoryIterator (file.getParentDirectory(), false, "*", juce::File::findFiles))
    {
        const auto candidate = entry.getFile();
        const auto name = candidate.getFileName();
        const bool jucesTemporary = name.startsWith (stem) && name.endsWith (extension)
            && isHex (name.substring (stem.length(), name.length() - extension.length()));
        if (! isWritingFileName (name, file) && ! jucesTemporary)
            continue;
        struct stat info
        {
        };
        const auto path = candidate.getFullPathName();
        if (::lstat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
            ::unlink (path.toRawUTF8());
    }
}
#endif

} // namespace grol
