#pragma once

#include "FileWriting.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Saved rolls (the user's starred settings, kept in a file shared by every instance on the
// computer) and the in-memory roll history. Message thread only; each read-change-write of the file
// holds a lock shared with the user's other programs (a lock file beside the rolls file).
namespace grol
{

// One roll's settings as the user sees them.
struct Roll
{
    int32_t seed = 1;                   // 1..999999
    float density = 0.5f;               // 0..1
    float length = 0.35f;               // 0..1
    float slide = 0.25f;                // 0..1
    float swing = 0.0f;                 // 0..1
    int32_t key = 0;                    // 0..11 (C..B)
    int32_t scale = 0;                  // 0..5
    int32_t octave = 1;                 // choice index of baseOctave, 0..2
    int32_t range = 1;                  // choice index of octaveRange, 0..2
    int32_t bars = 1;                   // choice index of bars, 0..2 (1, 2, 4 bars)
    juce::String genre { "techhouse" }; // the style's stored key
    juce::int64 saved = 0;              // ms since 1970 when saved; 0 when never saved
};

// Equal when every field but the saved time is equal (floats exactly, so NaN equals nothing; the
// style key case-sensitively).
bool operator== (const Roll& a, const Roll& b) noexcept;
bool operator!= (const Roll& a, const Roll& b) noexcept;

class RollStore : private juce::Timer
{
public:
    static constexpr int maxSavedRolls = 512;
    static constexpr int maxHistory = 64;
    // How long a change waits for another program to finish with the file before it keeps the
    // change in memory only. A change kept in memory is tried again on a timer (while a message
    // loop runs) until it reaches the file, without waiting for the lock, and once more, waiting
    // as long as a change does, when the store is destroyed.
    static constexpr int lockTimeoutMs = 1000;
    static constexpr int retryIntervalMs = 500;
    // The longest pause between tries while the file cannot be read or written (the lock aside).
    static constexpr int maxRetryIntervalMs = 30000;

    // Reads the saved rolls from the file. The processor uses the user's file; tests pass their own.
    explicit RollStore (juce::File file = rollsFile());
    ~RollStore() override;

    // Called after a change of savedRolls by add, remove or removeAt; installed by the editor.
    std::function<void()> onChange;

    // Why changes of savedRolls are not in the file, and so last only while the store does.
    enum class SaveProblem
    {
        none,           // every change is in the file
        noSpace,        // the disk (or the user's quota) is full
        cannotWrite,    // the folder or the file cannot be written
        inUse,          // another program holds the file's lock
        lockUnusable,   // something other than a plain file stands at the lock file's place
        unreadableFile, // the file cannot be read (damaged, or from a newer version): it is left alone
        filesOwner,     // the file belongs to another user (left by a run under sudo): it is left alone
        locksOwner,     // the lock file belongs to another user
        linkRefused,    // the file is a link that is not written through (see replaceFileContents)
        noFolder,       // the system names no folder for the file
        othersFolder    // running as root, the file's folder belongs to another user (see keptFromRoot)
    };
    SaveProblem getSaveProblem() const noexcept { return saveProblem; }
    // Called after getSaveProblem changed; installed by the saved-rolls list.
    std::function<void()> onSaveProblemChange;

    // Newest first. Change it only through the operations below: they keep it in step with the file.
    std::vector<Roll> savedRolls;
    // Oldest first; historyIndex is the current entry, -1 while the history is empty.
    std::vector<Roll> history;
    int32_t historyIndex = -1;

    // Replaces savedRolls with what the file holds (empty when it is missing or unreadable): the
    // maxSavedRolls with the newest saved times when it holds more, in file order. Only a regular
    // file is read; anything else at the path (a folder, a pipe, a device) reads as no rolls, and
    // only a folder as nothing there. The file is the one a write would replace (see
    // resolveFile): where its path leads nowhere ("file/.", a loop of links) it cannot be read,
    // and only a missing name in a folder that exists, or a missing folder of its own, is no file
    // yet. Files that writes killed half way left beside it are removed. A file that stars cannot
    // be saved to whatever happens (one that cannot be read, a link that is not written through,
    // one that belongs to another user, or whose lock file does or is no plain file) is told by
    // getSaveProblem at once. Running as root in another user's folder, the file is only read:
    // stars live in memory (othersFolder).
    void load();
    // Writes savedRolls to the file. An existing file that cannot be read (corrupt, foreign, from a
    // newer version) is left alone rather than overwritten.
    void save();

    bool contains (const Roll& roll) const;

    // Each change below re-reads the file, applies itself to what the file holds now (so rolls
    // saved meanwhile by another instance are kept), writes the result and keeps it as savedRolls.
    // A new star goes first and stays: a full list drops its last roll, the one starred longest
    // ago, whatever the saved times say (a clock set back makes new stars look older).
    void add (const Roll& roll);
    void remove (const Roll& roll);
    void removeAt (int index);

    void pushHistory (const Roll& roll);
    // Pushes a stand-in: a roll the user has not seen yet (the processor's first one, made before a
    // saved state can arrive). pushRestoredHistory replaces it while it is still the whole history.
    void pushPlaceholderHistory (const Roll& roll);
    // A restored state's roll: takes the place of an untouched stand-in, else is pushed like any other.
    void pushRestoredHistory (const Roll& roll);
    void updateHistory (const Roll& roll);
    std::optional<Roll> historyBack (const Roll& current);
    std::optional<Roll> historyForward (const Roll& current);
    bool canGoBack() const noexcept;
    bool canGoForward() const noexcept;

    const juce::File& getFile() const noexcept { return file; }

    // "rolls.xml" in Quellbrook/GROL under the user's configuration folder ($XDG_CONFIG_HOME, or
    // ~/.config); an empty File when the environment names no usable one, such as with a relative
    // $HOME (see userConfigFolder): the rolls then live in memory only.
    static juce::File rollsFile();
    // The lock file every program of the user that uses this rolls file locks (flock) while it
    // reads, changes and writes it: the same name with ".lock" added, in the same folder.
    static juce::File lockFile (const juce::File& rollsFile);
    // Note name and upper-case scale name, e.g. "A# HARM MINOR".
    static juce::String rollLabel (const Roll& roll);

private:
    // One change of the saved list, kept as an operation so that it can be applied again to a
    // fresh copy of the file.
    struct Change
    {
        enum class Kind
        {
            add,         // insert at the front unless an equal roll is there
            removeEqual, // remove every equal roll
            removeEntry  // remove one entry: the same save when present, else the first equal one
        };
        Kind kind;
        Roll roll;
    };

    // Makes the file's folder when it is missing and takes the file's lock, trying for waitMs.
    FileLock takeLock (int waitMs) const;

    enum class Outcome
    {
        written, // nothing is left unwritten
        noLock,  // another program holds the lock
        failed   // the file could not be read or written
    };

    static bool apply (std::vector<Roll>& list, const Change& change);
    void change (Change c);
    // Applies the change, when there is one, and every earlier one not yet in the file to what the
    // file holds now, and writes the result.
    Outcome sync (const Change* c, int lockWaitMs);
    // Writes the list to the file the target leads to: 0 when the list is in it, else the error
    // (an errno value).
    static int write (const ResolvedFile& target, const std::vector<Roll>& list);
    void setSaveProblem (SaveProblem problem);
    void scheduleRetry (Outcome outcome);
    void timerCallback() override;

    // True from pushPlaceholderHistory until any other change of the history.
    bool historyIsPlaceholder = false;

    juce::File file;
    // Why changes never reach the file, whatever happens (noFolder, othersFolder); none when they may.
    SaveProblem keptInMemory = SaveProblem::none;
    // Changes not yet in the file because writing it failed, it could not be read or its lock was
    // held elsewhere; applied again by every later try so that nothing is lost.
    std::vector<Change> unwritten;
    SaveProblem saveProblem = SaveProblem::none;
};

} // namespace grol
