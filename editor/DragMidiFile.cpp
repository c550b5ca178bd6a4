#include "DragMidiFile.h"

#include "Descriptor.h"
#include "FileWriting.h"
#include "PatternPasses.h"
#include "UserFolders.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#if ! JUCE_WINDOWS
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace grol
{

namespace
{
constexpr int midiChannel = 1;
constexpr size_t fileBufferSize = 32768;

double validBpm (double bpm) noexcept
{
    // Written so that NaN also takes the fallback.
    return (bpm >= 20.0 && bpm <= 400.0) ? bpm : dragFallbackBpm;
}

// A note never sounds past the pattern end; one that starts at or after it still gets one tick.
int64_t noteEndTick (const PatternNote& note, int32_t lengthTicks) noexcept
{
    const int64_t start = note.tick;
    return std::min (start + note.length, std::max<int64_t> (lengthTicks, start + 1));
}

juce::uint8 velocityByte (int32_t velocity) noexcept
{
    return (juce::uint8) std::min (velocity & 0xff, 127);
}

// The whole file in memory; empty when it cannot be made.
juce::MemoryBlock patternFileBytes (const Bassline& pattern, double bpm)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (buildPatternMidiSequence (pattern, bpm));

    juce::MemoryOutputStream out (fileBufferSize);
    if (! midi.writeTo (out, 1))
        return {};
    return out.getMemoryBlock();
}

#if ! JUCE_WINDOWS
// The names the program gives its files in the drag folder (drag files and files being written).
bool isDragFileName (const char* name) noexcept
{
    const auto length = std::strlen (name);
    return length > 9 && std::strncmp (name, "GROL ", 5) == 0 && std::strcmp (name + length - 4, ".mid") == 0;
}

// The folder opened without following a link at its own name, when it is a folder that belongs
// to the owner and that neither its group nor anyone else may write into.
Descriptor openPrivateFolder (const juce::File& folder, juce::uint32 owner)
{
    if (folder.getFullPathName().isEmpty())
        return Descriptor();
    Descriptor dir (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info
    {
    };
    if (! dir.valid() || ::fstat (dir.fd, &info) != 0 || ! S_ISDIR (info.st_mode) || (juce::uint32) info.st_uid != owner
        || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Descriptor();
    return dir;
}

// Writes the bytes under a new name in the folder, created here and now (so no file or link that
// someone put in place beforehand is ever opened), and returns that name; empty when the write
// failed, and then nothing is left.
std::string writeTemporaryIn (int dirFd, const void* data, size_t size)
{
    std::string tempName;
    Descriptor out;
    for (int attempt = 0; attempt < 100 && ! out.valid(); ++attempt)
    {
        tempName = ("GROL writing " + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".mid")
                       .toStdString();
        out.fd = ::openat (dirFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (! out.valid() && errno != EEXIST)
            return {};
    }
    if (! out.valid())
        return {};

    bool ok = writeAll (out.fd, data, size);
    ok = ::close (std::exchange (out.fd, -1)) == 0 && ok;
    if (ok)
        return tempName;
    ::unlinkat (dirFd, tempName.c_str(), 0);
    return {};
}

// Writes the bytes under a temporary name and renames that to the name, which replaces whatever
// stands there, a link included, rather than writing through it.
bool replaceFileIn (int dirFd, const char* name, const void* data, size_t size)
{
    const auto tempName = writeTemporaryIn (dirFd, data, size);
    if (tempName.empty())
        return false;
    if (::renameat (dirFd, tempName.c_str(), dirFd, name) == 0)
        return true;
    ::unlinkat (dirFd, tempName.c_str(), 0);
    return false;
}

// Gives the file a second name in the folder and drops its first, unless the second is taken:
// 0 when done, else the error (EEXIST for a taken name).
int moveWithoutReplacing (int dirFd, const char* from, const char* to)
{
#if defined(RENAME_NOREPLACE)
    if (::renameat2 (dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Only some file systems know the flag; a new link is refused on a taken name just as well.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
#endif
    if (::linkat (dirFd, from, dirFd, to, 0) != 0)
        return errno;
    ::unlinkat (dirFd, from, 0);
    return 0;
}

// True when the entry at the name (relative to the folder, or a full path with AT_FDCWD) is a
// regular file, not a link, that holds exactly these bytes. A pipe or device is never opened.
bool holdsBytes (int dirFd, const char* name, const void* data, size_t size, bool refreshTime = false)
{
    struct stat info
    {
    };
    if (::fstatat (dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (info.st_mode)
        || (size_t) info.st_size != size)
        return false;
    const Descriptor in (::openat (dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (! in.valid() || ::fstat (in.fd, &info) != 0 || ! S_ISREG (info.st_mode) || (size_t) info.st_size != size)
        return false;

    // One byte more than expected tells a file that grew since.
    std::vector<char> bytes (size + 1);
    size_t total = 0;
    while (total < bytes.size())
    {
        const auto n = ::read (in.fd, bytes.data() + total, bytes.size() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += (size_t) n;
    }
    if (total != size || std::memcmp (bytes.data(), data, size) != 0)
        return false;
    if (refreshTime)
        ::futimens (in.fd, nullptr); // the hour before the purge starts again with this drag
    return true;
}

// "GROL A minor 2bars 48213.mid", then "GROL A minor 2bars 48213 2.mid", " 3", ...
juce::String numberedName (const juce::String& name, int number)
{
    return number < 2 ? name : name.dropLastCharacters (4) + " " + juce::String (number) + ".mid";
}

// Puts the bytes into the folder under the first of the numbered names that is free or that
// already holds the same bytes (the same drag again): a name that holds anything else is never
// replaced, even when another program takes it meanwhile. The file is then read back through its
// path, as the program it is dropped on will open it. An empty File when none of the names will do.
juce::File placeDragFile (int dirFd, const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
{
    constexpr int maxNumber = 999;
    std::string tempName;
    juce::File placed;
    for (int number = 1; number <= maxNumber && placed == juce::File(); ++number)
    {
        const auto file = folder.getChildFile (numberedName (name, number));
        // Longer numbers only make longer paths.
        if (! fitsSystemPathLimit (file))
            break;
        const auto fileName = file.getFileName().toStdString();

        struct stat info
        {
        };
        bool moved = false;
        if (::fstatat (dirFd, fileName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        {
            if (tempName.empty())
                tempName = writeTemporaryIn (dirFd, bytes.getData(), bytes.getSize());
            if (tempName.empty())
                break;
            if (beforeDragFileMoveForTests != nullptr)
                beforeDragFileMoveForTests (file);
            const int error = moveWithoutReplacing (dirFd, tempName.c_str(), fileName.c_str());
            if (error != 0 && error != EEXIST)
                break;
            moved = error == 0;
            if (moved)
                tempName.clear();
        }
        // Taken before or meanwhile: by the same bytes it is this drag's file as well.
        if (moved || holdsBytes (dirFd, fileName.c_str(), bytes.getData(), bytes.getSize(), true))
            placed = file;
    }
    if (! tempName.empty())
        ::unlinkat (dirFd, tempName.c_str(), 0);

    if (placed != juce::File()
        && holdsBytes (AT_FDCWD, placed.getFullPathName().toRawUTF8(), bytes.getData(), bytes.getSize()))
        return placed;
    return {};
}
#endif
} // namespace

void (*beforeDragFileMoveForTests) (const juce::File&) = nullptr;

juce::MidiMessageSequence buildPatternMidiSequence (const Bassline& pattern, double bpm)
{
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::textMetaEvent (3, "GROL bassline"));

    seq.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / validBpm (bpm))));

    // Same-pitch notes must not overlap in the file or DAWs cut or merge them; the copy keeps the
    // caller's pattern as it is.
    Bassline copy = pattern;
    trimOverlaps (copy);

    int64_t lastEventTick = 0;
    for (const auto& note : copy.notes)
    {
        const auto endTick = noteEndTick (note, copy.lengthTicks);
        seq.addEvent (juce::MidiMessage::noteOn (midiChannel, note.pitch, velocityByte (note.velocity))
                          .withTimeStamp ((double) note.tick));
        seq.addEvent (
            juce::MidiMessage::noteOff (midiChannel, note.pitch, (juce::uint8) 0).withTimeStamp ((double) endTick));
        lastEventTick = std::max (lastEventTick, endTick);
    }

    seq.updateMatchedPairs();

    // A note starting at or after the pattern end ends one tick later; the end of the track then
    // moves with it, since nothing may follow the end of a track.
    const auto endOfTrackTick = std::max<int64_t> (copy.lengthTicks, lastEventTick);
    seq.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp ((double) endOfTrackTick));
    seq.sort();
    return seq;
}

bool writePatternMidiFile (const Bassline& pattern, const juce::File& file, double bpm)
{
    const auto bytes = patternFileBytes (pattern, bpm);
    if (bytes.isEmpty() || file.getFullPathName().isEmpty())
        return false;

#if JUCE_WINDOWS
    juce::TemporaryFile temp (file);
    return temp.getFile().replaceWithData (bytes.getData(), bytes.getSize()) && temp.overwriteTargetFileWithTemporary();
#else
    const Descriptor folder (
        ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.valid()
        && replaceFileIn (folder.fd, file.getFileName().toRawUTF8(), bytes.getData(), bytes.getSize());
#endif
}

juce::String makeDragFileName (const Bassline& pattern, int32_t key, int32_t scale)
{
    const auto keyName = juce::String (noteName (pitchClassOf (key))).replace ("#", "-sharp");
    const auto scaleText = juce::String (scaleName (scale)).toLowerCase().replace (" ", "-");

    juce::String name;
    name << "GROL " << keyName << " " << scaleText << " " << juce::String (pattern.bars)
         << (pattern.bars == 1 ? "bar " : "bars ") << juce::String ((juce::uint32) pattern.seed) << ".mid";
    return juce::File::createLegalFileName (name);
}

juce::uint32 currentUserId()
{
#if JUCE_WINDOWS
    return 0;
#else
    return (juce::uint32)::geteuid();
#endif
}

juce::File dragTempFolder()
{
#if JUCE_LINUX || JUCE_BSD
    // The system's temporary folder is shared by every user here: names in it can be taken first
    // by anyone. The runtime folder is the user's alone; the cache folder lies in their home.
    // A relative or overlong folder counts as none (see folderFromEnvironment).
    if (const auto runtime = folderFromEnvironment ("XDG_RUNTIME_DIR");
        runtime != juce::File() && isPrivateFolder (runtime))
        return runtime.getChildFile ("GROL");

    auto cache = folderFromEnvironment ("XDG_CACHE_HOME");
    if (cache == juce::File())
    {
        const auto home = userHomeFolder();
        if (home == juce::File())
            return {};
        cache = home.getChildFile (".cache");
    }
    return cache.getChildFile ("GROL").getChildFile ("drag");
#else
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Without a temporary folder a child would resolve against the file system's root.
    if (temp.getFullPathName().isEmpty())
        return {};
    return temp.getChildFile ("GROL");
#endif
}

bool isPrivateFolder (const juce::File& folder, juce::uint32 owner)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (owner);
    return folder.isDirectory() && ! folder.isSymbolicLink();
#else
    return openPrivateFolder (folder, owner).valid();
#endif
}

void purgeOldDragFiles()
{
    purgeOldDragFiles (dragTempFolder());
}

void purgeOldDragFiles (const juce::File& folder, juce::uint32 owner)
{
    constexpr juce::int64 maxAgeMs = 60 * 60 * 1000;
    const auto now = juce::Time::currentTimeMillis();

#if JUCE_WINDOWS
    if (! isPrivateFolder (folder, owner))
        return;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "GROL *.mid"))
        if (! file.isSymbolicLink() && now - file.getLastModificationTime().toMilliseconds() > maxAgeMs)
            file.deleteFile();
#else
    const auto dir = openPrivateFolder (folder, owner);
    if (! dir.valid())
        return;

    // Names first, deletions after: a folder's listing is not defined while it changes.
    std::vector<std::string> names;
    if (const int listFd = ::dup (dir.fd); listFd >= 0)
    {
        if (DIR* listing = ::fdopendir (listFd))
        {
            while (const auto* entry = ::readdir (listing))
                if (isDragFileName (entry->d_name))
                    names.emplace_back (entry->d_name);
            ::closedir (listing);
        }
        else
        {
            ::close (listFd);
        }
    }

    for (const auto& name : names)
    {
        // The entry itself, never what a link points to; a link, a folder or a device stays.
        struct stat info
        {
        };
        if (::fstatat (dir.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (info.st_mode)
            && now - (juce::int64) info.st_mtime * 1000 > maxAgeMs)
            ::unlinkat (dir.fd, name.c_str(), 0);
    }
#endif
}

juce::File writeDragMidiFileFor (const Bassline& pattern, const GeneratorParams& settings, double hostBpm,
                                 const juce::File& folder, juce::uint32 owner)
{
    if (pattern.notes.empty() || folder.getFullPathName().isEmpty())
        return {};

    const auto file = folder.getChildFile (makeDragFileName (pattern, settings.key, settings.scale));

#if JUCE_WINDOWS
    if (! folder.isDirectory())
        folder.createDirectory();
    if (! isPrivateFolder (folder, owner))
        return {};
    return writePatternMidiFile (pattern, file, hostBpm) ? file : juce::File();
#else
    // A folder whose drag file could not be opened by its path is refused before anything is made.
    if (! fitsSystemPathLimit (file))
        return {};
    // Made for the owner alone; whatever already stands on the path is judged by openPrivateFolder.
    // Running as root, nothing is made in another user's folder (see keptFromRoot).
    createMissingFolders (folder, 0700);
    // The folder is opened once, checked, and written through what was opened: swapping the path
    // afterwards changes nothing.
    const auto dir = openPrivateFolder (folder, owner);
    if (! dir.valid())
        return {};

    const auto bytes = patternFileBytes (pattern, hostBpm);
    return bytes.isEmpty() ? juce::File() : placeDragFile (dir.fd, folder, file.getFileName(), bytes);
#endif
}

} // namespace grol
