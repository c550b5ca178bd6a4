#pragma once

#include "PatternTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>

// A dropped MIDI file turned into a reference: its notes quantised to 16th steps within one, two
// or four bars, the detected key and scale, and the statistics that steer the variations. Pure
// functions of their input apart from the file read; called on the message thread.
namespace grol
{

// One quantised note of a reference, in 16th steps from the start of the reference.
struct ReferenceNote
{
    int32_t step = 0;
    int32_t length = 0;
    int32_t pitch = 0;
    int32_t velocity = 0;
};

inline bool operator== (const ReferenceNote& a, const ReferenceNote& b) noexcept
{
    return a.step == b.step && a.length == b.length && a.pitch == b.pitch && a.velocity == b.velocity;
}
inline bool operator!= (const ReferenceNote& a, const ReferenceNote& b) noexcept
{
    return ! (a == b);
}

// One note as read from the file, in the file's ticks.
struct RawMidiNote
{
    double start = 0.0;
    double length = 0.0;
    int32_t pitch = 0;
    int32_t velocity = 0;
};

struct ReferenceStats
{
    std::array<float, 16> stepWeights {};
    std::array<float, 8> gapWeights {};
    std::array<float, 8> lengthWeights {};
    std::array<int32_t, 4> topVelocities { 100, 100, 100, 100 };
    std::array<float, 4> velocityWeights { 1.0f, 0.0f, 0.0f, 0.0f };
    float samePitchShare = 0.4f;
    float smallIntervalShare = 0.35f;
    float octaveShare = 0.1f;
    float leapShare = 0.15f;
    float barTwoBackShare = 0.6f;
};

bool operator== (const ReferenceStats& a, const ReferenceStats& b) noexcept;
inline bool operator!= (const ReferenceStats& a, const ReferenceStats& b) noexcept
{
    return ! (a == b);
}

// A plain value: the processor moves a loaded or parsed one into its own member. It counts as
// present only when loaded and holding notes; the loader and the text parser set loaded only
// together with at least one note.
struct ReferencePattern
{
    bool loaded = false;
    int32_t bars = 2;
    int32_t key = 0;
    int32_t scale = 0;
    int32_t lowestPitch = 48;
    juce::String name;
    std::vector<ReferenceNote> notes;
    ReferenceStats stats;

    ReferencePattern() = default;
    ReferencePattern (const ReferencePattern&) = default;
    ReferencePattern (ReferencePattern&&) noexcept = default;
    ReferencePattern& operator= (const ReferencePattern&) = default;
    ReferencePattern& operator= (ReferencePattern&&) noexcept = default;
    ~ReferencePattern() = default;

    bool isPresent() const noexcept { return loaded && ! notes.empty(); }
};

// A dropped file beyond either limit is refused before JUCE's reader builds anything from it. A
// bassline reference needs a few dozen notes, but a whole song exported by a DAW must load: one of
// twenty tracks with its automation holds some hundred thousand events. JUCE's reader keeps every
// event on the heap and copies each track once; with the event limit the costliest files (a
// million note-ons on one tick, or controller moves) load in under a second and 130 MB, measured in
// a release build on a busy 8-core machine. Without it, 4 MB of two-byte events took 1.3 s.
inline constexpr size_t maxReferenceFileBytes = 4 * 1024 * 1024;
inline constexpr size_t maxReferenceEvents = 1 << 20; // every event of every track

// What juce::MidiFile::readFrom makes of these bytes, counted in one pass without building it:
// readable when it would accept them, and the events of the track chunks it reads.
struct MidiEventCount
{
    bool readable = false;
    size_t events = 0;
};
MidiEventCount countMidiFileEvents (const void* data, size_t size) noexcept;

// Why a file gave no reference.
enum class ReferenceRefusal
{
    none,         // it loaded
    noNotes,      // missing, not a regular file, not a MIDI file, or no usable notes
    tooLarge,     // more than maxReferenceFileBytes
    tooManyEvents // more than maxReferenceEvents
};

// Reads a standard MIDI file and analyses it; a missing or unreadable file, one that is not a
// regular file (a link to one counts), one beyond the limits above or one without usable notes
// gives a reference that is not loaded, and sets `why` (when given) to the reason. A FIFO or a
// device is refused without waiting on it.
ReferencePattern loadReferenceFromMidiFile (const juce::File& file, ReferenceRefusal* why = nullptr);

// The same for a file's bytes, read into memory already.
ReferencePattern loadReferenceFromMidiData (const void* data, size_t size, const juce::String& name,
                                            ReferenceRefusal* why = nullptr);

// Links each note-on of every track (read without matching note-offs) to the event that ends it,
// by the rule of juce::MidiMessageSequence::updateMatchedPairs in one pass per track instead of its
// quadratic search: the first later event of the same channel and key in that track that is a
// note-off (a note-on with velocity 0 counts as one) or a note-on. Where a note-on ends it, JUCE
// inserts a note-off at that note-on's time and links it; here noteOffObject points at the note-on
// itself, so the time at which the note ends is the same. (JUCE's inserted note-off keeps only the
// low 7 bits of the key, which after a key byte above 127 ends a note of the lower key too: so
// here.) A note-on with no such event keeps none.
void linkNoteEnds (juce::MidiFile& midi);

// All note-ons with a velocity above 0 of every track, sorted by start and then pitch. Sets the
// number of file ticks per quarter note used for them.
std::vector<RawMidiNote> readMidiFileNotes (const juce::MidiFile& midi, double& ticksPerQuarter);

// Expects the tracks' note-ons already linked to the events that end them.
ReferencePattern buildReferencePattern (const juce::MidiFile& midi, const juce::String& name);

int32_t detectReferenceKey (const std::vector<ReferenceNote>& notes);
int32_t detectReferenceScale (const std::vector<ReferenceNote>& notes, int32_t key);

// Adds to the histograms as they stand, so call it once on a pattern whose stats are fresh.
void computeReferenceStats (ReferencePattern& pattern);

void normaliseWeights (float* values, int32_t count) noexcept;

} // namespace grol
