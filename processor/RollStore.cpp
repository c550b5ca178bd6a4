#include "RollStore.h"

#include "XmlReader.h"

#include "FileWriting.h"
#include "PatternTypes.h"
#include "RegularFile.h"
#include "UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace grol
{

bool operator== (const Roll& a, const Roll& b) noexcept
{
    return a.seed == b.seed && a.density == b.density && a.length == b.length && a.slide == b.slide
        && a.swing == b.swing && a.key == b.key && a.scale == b.scale && a.octave == b.octave && a.range == b.range
        && a.bars == b.bars && a.genre == b.genre;
}

bool operator!= (const Roll& a, const Roll& b) noexcept
{
    return ! (a == b);
}

namespace
{
// Our own file holds at most 512 rolls, about 130 KB. A file of a few thousand rolls is still read
// (and cut to 512); anything larger is not ours, and is refused before it is parsed. The reader's
// bounds (XmlReadLimits) are the file's.
constexpr size_t maxFileBytes = XmlReadLimits().maxBytes;

enum class FileState
{
    missing,       // absent, a folder, or zero bytes: nothing there to lose
    readable,      // a rolls document we understand
    unreadable,    // something else is there (a pipe or a device too), or it cannot be read: never
                   // overwritten
    othersFile,    // another user's file: its rolls are shown when it can be read, but it is never
                   // overwritten (a run under sudo must not leave a file its user cannot read)
    refusedLink,   // a link that is not written through: its rolls are shown when it can be read
    folderUnusable // its folder cannot be opened or searched: nothing can be written there
};

struct FileContents
{
    FileState state = FileState::missing;
    std::vector<Roll> rolls;
};

// NaN becomes 0 like every other amount in the program; a roll holding NaN would equal nothing.
float clampUnit (double x) noexcept
{
    return (float) (x > 0.0 ? std::min (x, 1.0) : 0.0);
}

juce::int64 truncateToInt64 (double x) noexcept
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (! (x == x))
        return 0;
    if (x >= limit)
        return std::numeric_limits<juce::int64>::max();
    if (x <= -limit)
        return std::numeric_limits<juce::int64>::min();
    return (juce::int64) x;
}

// A number attribute as our own reader reads it: `ifAbsent` when missing.
double numberAttribute (const juce::XmlElement& e, const char* name, double ifAbsent)
{
    return e.hasAttribute (name) ? readXmlNumber (e.getStringAttribute (name)) : ifAbsent;
}

// A whole-number attribute limited to lo..hi; `ifAbsent` when missing.
int32_t integerAttribute (const juce::XmlElement& e, const char* name, int32_t lo, int32_t hi, int32_t ifAbsent)
{
    if (! e.hasAttribute (name))
        return ifAbsent;
    return (int32_t) juce::jlimit ((juce::int64) lo, (juce::int64) hi, readXmlInteger (e.getStringAttribute (name)));
}

Roll rollFromElement (const juce::XmlElement& e)
{
    Roll r;
    r.seed = integerAttribute (e, "seed", 1, 999999, 1);
    r.density = clampUnit (numberAttribute (e, "density", 0.5));
    r.length = clampUnit (numberAttribute (e, "length", 0.35));
    r.slide = clampUnit (numberAttribute (e, "slide", 0.25));
    r.swing = clampUnit (numberAttribute (e, "swing", 0.0));
    r.key = integerAttribute (e, "key", 0, 11, 0);
    r.scale = integerAttribute (e, "scale", 0, 5, 0);
    r.octave = integerAttribute (e, "octave", 0, 2, 1);
    r.range = integerAttribute (e, "range", 0, 2, 1);
    r.bars = integerAttribute (e, "bars", 0, 2, 1);
    r.genre = genreKey (genreFromKey (e.getStringAttribute ("genre", "techhouse").toRawUTF8()));
    r.saved = truncateToInt64 (numberAttribute (e, "saved", 0.0));
    return r;
}

// Of a file holding more than maxSavedRolls (written by another tool or by hand, in any order),
// keeps the rolls with the newest saved times; of rolls saved at the same time the later ones in
// the file go first. The others keep their order. Only there do the saved times decide: they come
// from clocks that may have been wrong.
void keepNewest (std::vector<Roll>& list)
{
    constexpr auto limit = (size_t) RollStore::maxSavedRolls;
    if (list.size() <= limit)
        return;
    std::vector<size_t> order (list.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return list[a].saved > list[b].saved; });
    std::vector<bool> kept (list.size(), false);
    for (size_t i = 0; i < limit; ++i)
        kept[order[i]] = true;
    std::vector<Roll> newest;
    newest.reserve (limit);
    for (size_t i = 0; i < list.size(); ++i)
        if (kept[i])
            newest.push_back (std::move (list[i]));
    list = std::move (newest);
}

FileContents readRollsFile (const ResolvedFile& file)
{
    FileContents contents;
    juce::MemoryBlock bytes;
    switch (readRegularFile (file, (size_t) maxFileBytes, bytes))
    {
        case RegularFileStatus::absent:
        case RegularFileStatus::folder: return contents;
        case RegularFileStatus::read:
            if (bytes.isEmpty())
                return contents;
            break;
        case RegularFileStatus::notRegular: // a pipe or a device is never opened, nor replaced
        case RegularFileStatus::tooLarge:
        case RegularFileStatus::failed: break;
    }

    contents.state = FileState::unreadable;
    if (bytes.isEmpty())
        return contents;
    const auto root = parseXmlText (static_cast<const char*> (bytes.getData()), bytes.getSize());
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("GrolRolls")
        || (root->hasAttribute ("version") && readXmlInteger (root->getStringAttribute ("version")) > 1))
        return contents;

    contents.state = FileState::readable;
    for (auto* e : root->getChildIterator())
        if (e->getTagName().equalsIgnoreCase ("Roll"))
            contents.rolls.push_back (rollFromElement (*e));
    // Another program (or an older version) may have written more, in any order.
    keepNewest (contents.rolls);
    return contents;
}

// What the file holds, as readRollsFile tells it, and whether it may be written: not when it is a
// link that is not written through or belongs to another user.
FileContents examineRollsFile (const ResolvedFile& file)
{
    auto contents = readRollsFile (file);
#if ! JUCE_WINDOWS
    auto never = [&contents] (FileState state) {
        if (contents.state == FileState::unreadable)
            contents.rolls.clear();
        contents.state = state;
    };
    if (file.linkNotWrittenThrough())
        never (FileState::refusedLink);
    else if (file.error != 0 && file.folderError && ! file.absent())
        never (FileState::folderUnusable);
    else if (contents.state != FileState::missing && file.exists && file.entry.st_uid != ::geteuid())
        never (FileState::othersFile);
#endif
    return contents;
}

bool canBeWritten (FileState state) noexcept
{
    return state == FileState::missing || state == FileState::readable;
}

// Why a file in this state is never written; none when it may be.
RollStore::SaveProblem fileProblem (FileState state) noexcept
{
    switch (state)
    {
        case FileState::unreadable: return RollStore::SaveProblem::unreadableFile;
        case FileState::othersFile: return RollStore::SaveProblem::filesOwner;
        case FileState::refusedLink: return RollStore::SaveProblem::linkRefused;
        case FileState::folderUnusable: return RollStore::SaveProblem::cannotWrite;
        case FileState::missing:
        case FileState::readable: break;
    }
    return RollStore::SaveProblem::none;
}

// What keeps a change out of the file when the write failed with this error.
RollStore::SaveProblem writeProblem (int error)
{
    switch (error)
    {
        case ENOSPC:
        case EFBIG: // the largest file allowed; a full disk as far as the user is concerned
#ifdef EDQUOT
        case EDQUOT:
#endif
            return RollStore::SaveProblem::noSpace;
        default: return RollStore::SaveProblem::cannotWrite;
    }
}

// ... and when the lock could not be had, with this error.
RollStore::SaveProblem lockProblem (int error)
{
    switch (error)
    {
        case 0:
        case EWOULDBLOCK: return RollStore::SaveProblem::inUse;
        case EISDIR: // a folder, a pipe or a device
        case ELOOP:  // a link
        case ENXIO:
        case ETXTBSY: return RollStore::SaveProblem::lockUnusable;
        default: return writeProblem (error);
    }
}

// Equal including the saved times: the list the user sees is unchanged.
bool sameEntries (const std::vector<Roll>& a, const std::vector<Roll>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                       [] (const Roll& x, const Roll& y) { return x == y && x.saved == y.saved; });
}
} // namespace

RollStore::RollStore (juce::File f) : file (std::move (f))
{
    load();
}

RollStore::~RollStore()
{
    stopTimer();
    // The last changes still reach the file if the program holding the lock lets go in time.
    if (! unwritten.empty())
    {
        onChange = nullptr;
        sync (nullptr, lockTimeoutMs);
    }
}

FileLock RollStore::takeLock (int waitMs) const
{
    createMissingFolders (file.getParentDirectory(), 0777);
    return FileLock (lockFile (file), waitMs);
}

void RollStore::load()
{
    stopTimer();
    savedRolls.clear();
    unwritten.clear();
    // Root leaves another user's folder alone: their rolls are shown, new stars stay in memory.
    keptInMemory = file == juce::File()            ? SaveProblem::noFolder
        : keptFromRoot (file.getParentDirectory()) ? SaveProblem::othersFolder
                                                   : SaveProblem::none;
    auto contents = examineRollsFile (resolveFile (file));
    savedRolls = std::move (contents.rolls);
    auto problem = keptInMemory == SaveProblem::othersFolder ? keptInMemory : fileProblem (contents.state);

    // Every write holds the lock: while this store holds it, no file being written is anyone's.
    if (keptInMemory == SaveProblem::none && file.getParentDirectory().isDirectory())
    {
        const FileLock lock (lockFile (file), 0);
        // A lock file that stops every write is told too, after the file's own problem.
        if (lock.held())
            removeLeftoverWritingFiles (file);
        else if (problem == SaveProblem::none && lock.ownedByAnotherUser())
            problem = SaveProblem::locksOwner;
        else if (problem == SaveProblem::none && lockProblem (lock.error()) == SaveProblem::lockUnusable)
            problem = SaveProblem::lockUnusable;
    }
    setSaveProblem (problem);
}

void RollStore::save()
{
    if (keptInMemory != SaveProblem::none)
        return;
    const auto lock = takeLock (lockTimeoutMs);
    if (! lock.held())
        return;
    const auto target = resolveFile (file);
    if (canBeWritten (examineRollsFile (target).state) && write (target, savedRolls) == 0)
    {
        unwritten.clear();
        stopTimer();
        setSaveProblem (SaveProblem::none);
    }
}

int RollStore::write (const ResolvedFile& target, const std::vector<Roll>& list)
{
    juce::XmlElement root ("GrolRolls");
    root.setAttribute ("version", 1);
    for (const auto& r : list)
    {
        auto* e = root.createNewChildElement ("Roll");
        e->setAttribute ("seed", (int) r.seed);
        e->setAttribute ("density", (double) r.density);
        e->setAttribute ("length", (double) r.length);
        e->setAttribute ("slide", (double) r.slide);
        e->setAttribute ("swing", (double) r.swing);
        e->setAttribute ("key", (int) r.key);
        e->setAttribute ("scale", (int) r.scale);
        e->setAttribute ("octave", (int) r.octave);
        e->setAttribute ("range", (int) r.range);
        e->setAttribute ("bars", (int) r.bars);
        e->setAttribute ("genre", r.genre);
        e->setAttribute ("saved", (double) r.saved);
    }
    // Written through a file of our own that replaces the old one only once all of it is on disk,
    // so a reader never sees half a file and a full disk never costs the rolls already saved.
    juce::MemoryOutputStream text;
    root.writeTo (text);
    return replaceFileContents (target, text.getData(), text.getDataSize());
}

bool RollStore::contains (const Roll& roll) const
{
    return std::find (savedRolls.begin(), savedRolls.end(), roll) != savedRolls.end();
}

bool RollStore::apply (std::vector<Roll>& list, const Change& c)
{
    switch (c.kind)
    {
        case Change::Kind::add:
            if (std::find (list.begin(), list.end(), c.roll) != list.end())
                return false;
            list.insert (list.begin(), c.roll);
            // The list is in the order the stars were made, newest first.
            if (list.size() > (size_t) maxSavedRolls)
                list.resize ((size_t) maxSavedRolls);
            return true;

        case Change::Kind::removeEqual:
        {
            const auto before = list.size();
            list.erase (std::remove (list.begin(), list.end(), c.roll), list.end());
            return list.size() != before;
        }

        case Change::Kind::removeEntry:
        {
            auto it = std::find_if (list.begin(), list.end(),
                                    [&] (const Roll& r) { return r == c.roll && r.saved == c.roll.saved; });
            if (it == list.end())
                it = std::find (list.begin(), list.end(), c.roll);
            if (it == list.end())
                return false;
            list.erase (it);
            return true;
        }
    }
    return false;
}

void RollStore::change (Change c)
{
    scheduleRetry (sync (&c, lockTimeoutMs));
}

RollStore::Outcome RollStore::sync (const Change* c, int lockWaitMs)
{
    std::vector<Roll> list;
    Outcome outcome = Outcome::written;
    SaveProblem problem = SaveProblem::none;
    if (keptInMemory != SaveProblem::none)
    {
        // Nothing is written, nor tried again: the list lives in memory, and every star stays in it.
        list = savedRolls;
        const bool changed = c != nullptr && apply (list, *c);
        // Without a folder that is told once there is a star to lose.
        problem = keptInMemory == SaveProblem::othersFolder || changed || saveProblem == keptInMemory
            ? keptInMemory
            : SaveProblem::none;
    }
    else
    {
        // Another instance, perhaps in another program, may have rewritten the file since we last
        // read it: apply the changes that never reached the file to what it holds now, holding the
        // lock so that no other program writes in between. Without the lock they stay in memory,
        // like changes whose write failed. The file read is the file written: the path is
        // resolved once for both.
        const auto lock = takeLock (lockWaitMs);
        ResolvedFile target;
        FileContents contents { FileState::unreadable, {} };
        if (lock.held())
        {
            target = resolveFile (file);
            contents = examineRollsFile (target);
        }
        const bool canWrite = canBeWritten (contents.state);
        if (canWrite)
        {
            list = std::move (contents.rolls);
            for (const auto& u : unwritten)
                apply (list, u);
        }
        else
        {
            list = savedRolls;
        }

        if (c != nullptr && apply (list, *c))
            unwritten.push_back (*c);
        int writeError = 0;
        if (canWrite && ! unwritten.empty())
        {
            writeError = write (target, list);
            if (writeError == 0)
                unwritten.clear();
        }

        outcome = unwritten.empty() ? Outcome::written : lock.held() ? Outcome::failed : Outcome::noLock;
        // What stands in the way for good is told even while nothing waits to be written.
        if (! lock.held() && lock.ownedByAnotherUser())
            problem = SaveProblem::locksOwner;
        else if (lock.held() && ! canWrite)
            problem = fileProblem (contents.state);
        else if (unwritten.empty())
            problem = SaveProblem::none;
        else if (! lock.held())
            problem = lockProblem (lock.error());
        else
            problem = writeProblem (writeError);
    }

    if (! sameEntries (list, savedRolls))
    {
        savedRolls = std::move (list);
        if (onChange)
            onChange();
    }
    setSaveProblem (problem);
    return outcome;
}

void RollStore::setSaveProblem (SaveProblem problem)
{
    if (problem == saveProblem)
        return;
    saveProblem = problem;
    if (onSaveProblemChange)
        onSaveProblemChange();
}

void RollStore::scheduleRetry (Outcome outcome)
{
    if (outcome == Outcome::written)
    {
        stopTimer();
        return;
    }
    // Timers need a message loop; without one the changes wait for the next change or the end.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    // Trying for a lock costs next to nothing; a file that cannot be read or written is read
    // again less and less often.
    const auto interval = outcome == Outcome::noLock || ! isTimerRunning()
        ? retryIntervalMs
        : std::min (getTimerInterval() * 2, maxRetryIntervalMs);
    startTimer (interval);
}

void RollStore::timerCallback()
{
    // Never waits: the message thread goes on, and the next tick tries again.
    scheduleRetry (sync (nullptr, 0));
}

void RollStore::add (const Roll& roll)
{
    Roll stamped = roll;
    stamped.saved = juce::Time::currentTimeMillis();
    change ({ Change::Kind::add, std::move (stamped) });
}

void RollStore::remove (const Roll& roll)
{
    change ({ Change::Kind::removeEqual, roll });
}

void RollStore::removeAt (int index)
{
    if (index < 0 || index >= (int) savedRolls.size())
        return;
    // The index names a row of our list, which another instance may have reordered in the file.
    change ({ Change::Kind::removeEntry, savedRolls[(size_t) index] });
}

void RollStore::pushHistory (const Roll& roll)
{
    historyIsPlaceholder = false;
    const auto size = (int) history.size();
    if (historyIndex >= 0 && historyIndex + 1 < size)
        history.erase (history.begin() + historyIndex + 1, history.end());
    history.push_back (roll);
    if ((int) history.size() > maxHistory)
        history.erase (history.begin(), history.end() - maxHistory);
    historyIndex = (int32_t) history.size() - 1;
}

void RollStore::pushPlaceholderHistory (const Roll& roll)
{
    pushHistory (roll);
    historyIsPlaceholder = true;
}

void RollStore::pushRestoredHistory (const Roll& roll)
{
    if (historyIsPlaceholder && history.size() == 1 && historyIndex == 0)
    {
        history[0] = roll;
        historyIsPlaceholder = false;
    }
    else
    {
        pushHistory (roll);
    }
}

void RollStore::updateHistory (const Roll& roll)
{
    if (historyIndex >= 0 && historyIndex < (int) history.size())
    {
        history[(size_t) historyIndex] = roll;
        historyIsPlaceholder = false;
    }
}

std::optional<Roll> RollStore::historyBack (const Roll& current)
{
    if (historyIndex < 1)
        return std::nullopt;
    updateHistory (current);
    --historyIndex;
    return history[(size_t) historyIndex];
}

std::optional<Roll> RollStore::historyForward (const Roll& current)
{
    if (historyIndex < 0 || historyIndex + 1 >= (int) history.size())
        return std::nullopt;
    updateHistory (current);
    ++historyIndex;
    return history[(size_t) historyIndex];
}

bool RollStore::canGoBack() const noexcept
{
    return historyIndex > 0;
}

bool RollStore::canGoForward() const noexcept
{
    return historyIndex >= 0 && historyIndex + 1 < (int) history.size();
}

juce::File RollStore::rollsFile()
{
    const auto config = userConfigFolder();
    if (config == juce::File())
        return {};
    return config.getChildFile ("Quellbrook").getChildFile ("GROL").getChildFile ("rolls.xml");
}

juce::File RollStore::lockFile (const juce::File& rollsFile)
{
    return rollsFile.getSiblingFile (rollsFile.getFileName() + ".lock");
}

juce::String RollStore::rollLabel (const Roll& roll)
{
    return juce::String (noteName (pitchClassOf (roll.key))) + " "
        + juce::String (scaleName (roll.scale)).toUpperCase();
}

} // namespace grol
