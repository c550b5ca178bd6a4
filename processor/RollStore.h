#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Saved rolls (the user's starred settings, kept in a file shared by every instance on the
// computer) and the in-memory roll history. Message thread only; each read-change-write of the file
// holds a lock shared with other programs.
namespace grol
{

// One roll's settings as the user sees them.
struct Roll
{
    int32_t seed = 1;          // 1..999999
    float density = 0.5f;      // 0..1
    float length = 0.35f;      // 0..1
    float slide = 0.25f;       // 0..1
    float swing = 0.0f;        // 0..1
    int32_t key = 0;           // 0..11 (C..B)
    int32_t scale = 0;         // 0..5
    int32_t octave = 1;        // choice index of baseOctave, 0..2
    int32_t range = 1;         // choice index of octaveRange, 0..2
    int32_t bars = 1;          // choice index of bars, 0..2 (1, 2, 4 bars)
    juce::String genre { "techhouse" }; // the style's stored key
    juce::int64 saved = 0;     // ms since 1970 when saved; 0 when never saved
};

// Equal when every field but the saved time is equal (floats exactly, so NaN equals nothing; the
// style key case-sensitively).
bool operator== (const Roll& a, const Roll& b) noexcept;
bool operator!= (const Roll& a, const Roll& b) noexcept;

class RollStore
{
public:
    static constexpr int maxSavedRolls = 512;
    static constexpr int maxHistory = 64;
    // How long a change waits for another program to finish with the file before it keeps the
    // change in memory only (written with the next change that gets the lock).
    static constexpr int lockTimeoutMs = 1000;

    // Reads the saved rolls from the file. The processor uses the user's file; tests pass their own.
    explicit RollStore (juce::File file = rollsFile());
    ~RollStore();

    // Called after a change of savedRolls by add, remove or removeAt; installed by the editor.
    std::function<void()> onChange;

    // Newest first. Change it only through the operations below: they keep it in step with the file.
    std::vector<Roll> savedRolls;
    // Oldest first; historyIndex is the current entry, -1 while the history is empty.
    std::vector<Roll> history;
    int32_t historyIndex = -1;

    // Replaces savedRolls with what the file holds (empty when it is missing or unreadable).
    void load();
    // Writes savedRolls to the file. An existing file that cannot be read (corrupt, foreign, from a
    // newer version) is left alone rather than overwritten.
    void save();

    bool contains (const Roll& roll) const;

    // Each change below re-reads the file, applies itself to what the file holds now (so rolls
    // saved meanwhile by another instance are kept), writes the result and keeps it as savedRolls.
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

    // "rolls.xml" in Quellbrook/GROL under the per-user application-data folder; an empty File
    // when the system names no such folder (the rolls then live in memory only).
    static juce::File rollsFile();
    // The name of the lock shared by every program that uses this file (made from its path).
    static juce::String lockName (const juce::File& file);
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

    // Holds the file's lock, when it can be had within lockTimeoutMs, for its lifetime.
    class FileLock
    {
    public:
        explicit FileLock (RollStore& store);
        ~FileLock();
        bool held() const noexcept { return locked; }

    private:
        RollStore& store;
        bool locked = false;
    };

    static bool apply (std::vector<Roll>& list, const Change& change);
    void change (Change c);
    bool write (const std::vector<Roll>& list) const;

    // True from pushPlaceholderHistory until any other change of the history.
    bool historyIsPlaceholder = false;

    juce::File file;
    std::unique_ptr<juce::InterProcessLock> fileLock; // none without a file
    // Changes not yet in the file because writing it failed or it could not be read; applied again
    // at the next change so that a failed write loses nothing.
    std::vector<Change> unwritten;
};

} // namespace grol
