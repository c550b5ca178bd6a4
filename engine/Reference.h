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

// A dropped file beyond either limit is refused before its notes are read. A bassline reference
// needs a few dozen notes, but a whole song exported by a DAW must load: one of twenty tracks with
// its automation holds some hundred thousand events. The loader reads only the note messages and
// keeps only the notes still waiting for their ends (and a track's events where JUCE's reader
// would reorder them), so the costliest files within the limits load in about a tenth of a second
// and 30 MB, measured in a release build on a busy 8-core machine; JUCE's reader, which keeps every
// event on the heap, took up to 2.6 s of CPU for them.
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

// Analyses the bytes of a standard MIDI file (a dropped file, read by loadReferenceFromMidiFile);
// bytes beyond the limits above or without usable notes give a reference that is not loaded, and
// set `why` (when given) to the reason.
ReferencePattern loadReferenceFromMidiData (const void* data, size_t size, const juce::String& name,
                                            ReferenceRefusal* why = nullptr);

// A note-on of a standard MIDI file (velocity above 0) and the time of the event that ends it, in
// the file's ticks.
struct MidiNoteOn
{
    double start = 0.0;
    double end = -1.0;   // below 0: nothing ends it
    int32_t track = 0;   // among the file's track chunks
    uint8_t channel = 1; // 1 to 16
    uint8_t key = 0;     // the file's byte, 0 to 255
    uint8_t velocity = 1;
};

// Every note-on of every track in the order juce::MidiFile::readFrom leaves a track's events
// (deltas, running status and lengths as countMidiFileEvents reads them), each linked to its end
// by the rule of juce::MidiMessageSequence::updateMatchedPairs: the first later note-off (or
// note-on of velocity 0) or note-on of its channel and key in its track. (JUCE ends a note at a
// repeat of its key with a note-off it inserts, which keeps only the key's low 7 bits: after a key
// byte above 127 that also ends a waiting note of the lower key which began after the note it
// ends; so here.) Keeps only the note messages, in time linear in the file's size (and n log n in
// the events of a track JUCE's reader reorders, which it sorts the same way). Sets the file ticks
// per quarter note; empty for bytes JUCE would not read.
std::vector<MidiNoteOn> readMidiFileNoteOns (const void* data, size_t size, double& ticksPerQuarter);

// All note-ons with a velocity above 0 of every track of a file JUCE has read, with their ends as
// JUCE linked them, sorted by start and then pitch. Sets the number of file ticks per quarter note
// used for them.
std::vector<RawMidiNote> readMidiFileNotes (const juce::MidiFile& midi, double& ticksPerQuarter);

// The reference of a file JUCE has read with its note-offs matched, from its notes sorted by
// readMidiFileNotes: what the loader gives for the same bytes, without JUCE's reader or the sort.
ReferencePattern buildReferencePattern (const juce::MidiFile& midi, const juce::String& name);

int32_t detectReferenceKey (const std::vector<ReferenceNote>& notes);
int32_t detectReferenceScale (const std::vector<ReferenceNote>& notes, int32_t key);

// Adds to the histograms as they stand, so call it once on a pattern whose stats are fresh.
void computeReferenceStats (ReferencePattern& pattern);

void normaliseWeights (float* values, int32_t count) noexcept;

} // namespace grol
