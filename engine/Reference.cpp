#include "Reference.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

namespace grol
{

bool operator== (const ReferenceStats& a, const ReferenceStats& b) noexcept
{
    return a.stepWeights == b.stepWeights && a.gapWeights == b.gapWeights && a.lengthWeights == b.lengthWeights
        && a.topVelocities == b.topVelocities && a.velocityWeights == b.velocityWeights
        && a.samePitchShare == b.samePitchShare && a.smallIntervalShare == b.smallIntervalShare
        && a.octaveShare == b.octaveShare && a.leapShare == b.leapShare && a.barTwoBackShare == b.barTwoBackShare;
}

namespace
{

constexpr uint32_t chunkId (const char (&id)[5]) noexcept
{
    return ((uint32_t) (uint8_t) id[0] << 24) | ((uint32_t) (uint8_t) id[1] << 16) | ((uint32_t) (uint8_t) id[2] << 8)
        | (uint32_t) (uint8_t) id[3];
}

struct ByteReader
{
    const uint8_t* data;
    size_t remaining;

    bool read (uint32_t& value, int bytes) noexcept
    {
        if (remaining < (size_t) bytes)
            return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | data[i];
        data += bytes;
        remaining -= (size_t) bytes;
        return true;
    }
};

// A variable-length quantity as JUCE reads it: at most four bytes (and at most maxBytes); false
// when none of them ends it.
bool readVariableLength (const uint8_t* data, size_t maxBytes, uint32_t& value, size_t& used) noexcept
{
    value = 0;
    const auto limit = std::min<size_t> (maxBytes, 4);
    for (used = 0; used < limit;)
    {
        const auto byte = data[used++];
        value = (value << 7) | (byte & 0x7fu);
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

// The length JUCE gives a message from its status byte (0xf0 and 0xff are handled apart).
size_t shortMessageLength (uint8_t status) noexcept
{
    if (status < 0xc0 || (status >= 0xe0 && status < 0xf0))
        return 3;
    if (status < 0xe0)
        return 2;
    return status == 0xf2 ? 3 : (status == 0xf1 || status == 0xf3 ? 2 : 1);
}

// One message of a track as JUCE's reader makes it: its time in ticks from the track's start, its
// status byte (the last channel status for running status) and its first two data bytes, 0 where
// the chunk ends before them, as JUCE fills them.
struct TrackMessage
{
    double time;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

// Walks one track chunk the way JUCE's reader does, message by message, and hands each message it
// would keep to onMessage. Every step consumes at least two bytes, so the walk is linear in the
// chunk's size.
template <typename OnMessage>
void walkTrack (const uint8_t* data, size_t size, OnMessage&& onMessage) noexcept
{
    uint8_t lastStatus = 0;
    double time = 0.0; // as JUCE sums the deltas: exact, as each is below 2^28
    size_t pos = 0;
    while (pos < size)
    {
        uint32_t delta = 0;
        size_t used = 0;
        if (! readVariableLength (data + pos, size - pos, delta, used))
            break;
        pos += used;
        time += delta;
        if (pos >= size)
            break;

        // A data byte where a status byte belongs repeats the last channel status.
        const size_t left = size - pos;
        const bool running = data[pos] < 0x80;
        if (running && lastStatus == 0)
            break;
        const uint8_t status = running ? lastStatus : data[pos];
        const uint8_t* body = running ? data + pos : data + pos + 1;
        const size_t bodyLeft = running ? left : left - 1;

        size_t messageBytes = 0;
        if (status == 0xf0)
        {
            // System exclusive: its length bytes, then up to and with 0xf7, or up to the next
            // status byte.
            size_t i = 0;
            bool lengthRead = false;
            while (i < bodyLeft)
            {
                const auto byte = body[i];
                if (byte >= 0x80)
                {
                    if (byte == 0xf7)
                    {
                        ++i;
                        break;
                    }
                    if (lengthRead)
                        break;
                }
                else
                {
                    lengthRead = true;
                }
                ++i;
            }
            messageBytes = 1 + i;
        }
        else if (status == 0xff)
        {
            // Meta event: type, length, data; an unreadable length counts as none, and the chunk's
            // end cuts it short.
            uint32_t length = 0;
            size_t lengthBytes = 0;
            if (bodyLeft < 2 || ! readVariableLength (body + 1, bodyLeft - 1, length, lengthBytes))
            {
                length = 0;
                lengthBytes = 0;
            }
            messageBytes = (size_t) std::min<juce::uint64> (left, (juce::uint64) lengthBytes + 2 + length);
        }
        else
        {
            const auto length = shortMessageLength (status);
            messageBytes = running ? std::min (length, left + 1) - 1 : std::min (length, left);
        }

        onMessage (
            TrackMessage { time, status, bodyLeft > 0 ? body[0] : (uint8_t) 0, bodyLeft > 1 ? body[1] : (uint8_t) 0 });
        pos += messageBytes;
        if ((status & 0xf0) != 0xf0)
            lastStatus = status;
    }
}

// Where the chunks of a file begin and how many JUCE's reader reads, with the header's time format.
struct MidiChunks
{
    ByteReader in { nullptr, 0 };
    int count = 0;
    int16_t timeFormat = 0;
};

// The header as JUCE reads it: "MThd", or a RIFF wrapper with "MThd" among its next eight words.
// Its length only has to fit: the chunks follow its first six bytes whatever it says.
bool readMidiHeader (const void* data, size_t size, MidiChunks& chunks) noexcept
{
    if (data == nullptr)
        return false;
    ByteReader in { static_cast<const uint8_t*> (data), size };
    uint32_t word = 0;
    if (! in.read (word, 4))
        return false;
    if (word != chunkId ("MThd"))
    {
        if (word != chunkId ("RIFF"))
            return false;
        bool found = false;
        for (int i = 0; i < 8 && ! found; ++i)
        {
            if (! in.read (word, 4))
                return false;
            found = word == chunkId ("MThd");
        }
        if (! found)
            return false;
    }
    uint32_t headerLength = 0, type = 0, tracks = 0, timeFormat = 0;
    if (! in.read (headerLength, 4) || headerLength > in.remaining)
        return false;
    if (! in.read (type, 2) || type > 2 || ! in.read (tracks, 2) || (type == 0 && tracks != 1)
        || ! in.read (timeFormat, 2))
        return false;

    // JUCE keeps the number of tracks in a signed short: above 32767 it reads no chunk at all.
    chunks.in = in;
    chunks.count = (int16_t) (uint16_t) tracks;
    chunks.timeFormat = (int16_t) (uint16_t) timeFormat;
    return true;
}

// Hands each track chunk to onTrack in order, as JUCE reads them (each makes a track, an empty one
// when its size does not fit JUCE's int). A chunk that is not a track is skipped but counts as one.
// True when JUCE would accept the file: every chunk there and no byte after the last.
template <typename OnTrack>
bool forEachTrackChunk (MidiChunks chunks, OnTrack&& onTrack)
{
    auto& in = chunks.in;
    for (int c = 0; c < chunks.count; ++c)
    {
        uint32_t id = 0, chunkSize = 0;
        if (! in.read (id, 4) || ! in.read (chunkSize, 4) || chunkSize > in.remaining)
            return false;
        if (id == chunkId ("MTrk"))
            onTrack (in.data, chunkSize <= (uint32_t) std::numeric_limits<int>::max() ? (size_t) chunkSize : 0);
        in.data += chunkSize;
        in.remaining -= chunkSize;
    }
    return in.remaining == 0;
}

double ticksPerQuarterOf (int16_t format) noexcept
{
    if (format > 0)
        return format;

    // SMPTE timing: the high byte is minus the frame rate. With no tempo to go by, a quarter note is
    // taken to last half a second.
    const auto bits = (uint16_t) format;
    const int fps = -(int) (int8_t) (uint8_t) (bits >> 8);
    const int ticksPerFrame = bits & 0xff;
    const double ticksPerQuarter = (double) fps * ticksPerFrame * 0.5;
    return ticksPerQuarter > 0.0 ? ticksPerQuarter : 960.0;
}

// A note-on as the analysis takes it: one that nothing ends lasts half a quarter, one that ends
// where it starts a 16th. `end` below 0: nothing ends it.
RawMidiNote rawNote (double start, double end, int key, int velocity, double ticksPerQuarter)
{
    RawMidiNote n;
    n.start = start;
    n.pitch = key;
    n.velocity = std::clamp (velocity, 1, 127);
    n.length = end >= 0.0 ? end - start : ticksPerQuarter * 0.5;
    if (n.length <= 0.0)
        n.length = ticksPerQuarter * 0.25;
    return n;
}

// What JUCE's reader makes of a message where notes are concerned.
enum class NoteKind : uint8_t
{
    other,
    off, // a note-off, or a note-on of velocity 0
    on
};

NoteKind noteKindOf (const TrackMessage& m) noexcept
{
    const auto type = m.status & 0xf0;
    if (type == 0x80 || (type == 0x90 && m.data2 == 0))
        return NoteKind::off;
    return type == 0x90 ? NoteKind::on : NoteKind::other;
}

// JUCE sorts each track it reads with std::stable_sort so that a note-off goes before a note-on of
// its tick; every other pair of the same tick compares equal. That is no strict order, so where a
// note-on comes before a note-off of its tick the outcome depends on the events between them and
// on where the sort's chunks and merges fall. On events in order of time with no such pair the
// sort keeps every event in place.
bool juceSortMovesEvents (const uint8_t* data, size_t size) noexcept
{
    bool moves = false;
    double tick = -1.0;
    bool noteOnOfTick = false;
    walkTrack (data, size, [&] (const TrackMessage& m) {
        const auto kind = noteKindOf (m);
        if (m.time != tick)
        {
            tick = m.time;
            noteOnOfTick = false;
        }
        moves = moves || (kind == NoteKind::off && noteOnOfTick);
        noteOnOfTick = noteOnOfTick || kind == NoteKind::on;
    });
    return moves;
}

// Where a file's notes fall in a reference: the bar that holds the earliest note becomes bar 0, and
// the notes' span from there gives one, two or four bars.
struct ReferenceFrame
{
    double origin = 0.0;
    double sixteenth = 0.0;
    int32_t bars = 0; // 0: no notes to place
};

ReferenceFrame frameFrom (double earliestStart, double ticksPerQuarter)
{
    ReferenceFrame frame;
    frame.sixteenth = ticksPerQuarter * 0.25;
    if (frame.sixteenth > 0.0)
        frame.origin = std::floor (earliestStart / (frame.sixteenth * 16.0)) * (frame.sixteenth * 16.0);
    return frame;
}

// `end`: the latest end of a note, in ticks from the origin (at least 0).
void setBarsOfSpan (ReferenceFrame& frame, double end)
{
    // Compared as a double: a note far out in a long file must not overflow an int conversion.
    const double span = std::ceil (end / frame.sixteenth - 0.001);
    if (span > 0.0)
        frame.bars = span <= 16.0 ? 1 : (span <= 32.0 ? 2 : 4);
}

// The step a note starts on within `maxSteps`; false when it falls outside them.
bool stepOf (double start, const ReferenceFrame& frame, int32_t maxSteps, int32_t& step)
{
    const double x = (start - frame.origin) / frame.sixteenth;
    if (! (x < (double) maxSteps) || x < -1.0)
        return false; // rounds to a step outside the bars (also keeps lround in range)
    step = (int32_t) std::lround (x);
    return step >= 0 && step < maxSteps;
}

// A note quantised to its step and length in 16ths; false when it falls outside the bars.
bool quantise (const RawMidiNote& n, const ReferenceFrame& frame, ReferenceNote& note)
{
    const int32_t maxSteps = frame.bars * stepsPerBar;
    if (! stepOf (n.start, frame, maxSteps, note.step))
        return false;
    const double steps = std::clamp (n.length / frame.sixteenth, 0.0, (double) maxSteps);
    note.length = std::clamp ((int32_t) std::lround (steps), 1, maxSteps);
    note.pitch = std::clamp (n.pitch, 0, 127);
    note.velocity = n.velocity;
    return true;
}

// The reference of its notes, one per step in step order: key, scale and statistics.
ReferencePattern finishReference (ReferencePattern result, std::vector<ReferenceNote> notes)
{
    if (notes.empty())
        return result;
    result.notes = std::move (notes);
    result.lowestPitch = result.notes.front().pitch;
    for (const auto& n : result.notes)
        result.lowestPitch = std::min (result.lowestPitch, n.pitch);

    result.key = detectReferenceKey (result.notes);
    result.scale = detectReferenceScale (result.notes, result.key);
    computeReferenceStats (result);
    result.loaded = true;
    return result;
}

} // namespace

MidiEventCount countMidiFileEvents (const void* data, size_t size) noexcept
{
    MidiEventCount count;
    MidiChunks chunks;
    if (! readMidiHeader (data, size, chunks))
        return count;
    count.readable = forEachTrackChunk (chunks, [&] (const uint8_t* track, size_t trackSize) {
        walkTrack (track, trackSize, [&] (const TrackMessage&) { ++count.events; });
    });
    return count;
}

namespace
{

// The reader behind readMidiFileNoteOns, handing each note-on to a sink: sink.add (index, track,
// start, channel 0 to 15, key, velocity) once for each, in order, then sink.end (index, start, time)
// once for each when it is linked to its end, or at the end of its track with a time of -1 when
// nothing ends it. Keeps only the waiting notes, and all the events of a track only where JUCE's
// sort moves some of them. False for bytes JUCE would not read.
template <typename Sink>
bool readNoteOns (const void* data, size_t size, double& ticksPerQuarter, Sink& sink)
{
    ticksPerQuarter = 960.0;
    MidiChunks chunks;
    if (! readMidiHeader (data, size, chunks))
        return false;
    ticksPerQuarter = ticksPerQuarterOf (chunks.timeFormat);

    // Each note-on waits for its end in a slot of its channel and key byte: the slot of a note of
    // an earlier track is no slot of this one.
    struct Waiting
    {
        int32_t track = -1;
        uint32_t note = 0;     // among the note-ons given to the sink
        uint32_t position = 0; // among the track's note messages, as JUCE orders them
        double start = 0.0;
    };
    std::vector<Waiting> waiting (16 * 256);
    std::vector<int32_t> slotUsedIn (16 * 256, -1);
    std::vector<uint16_t> slotsOfTrack;
    slotsOfTrack.reserve (16 * 256);
    uint32_t added = 0;
    int32_t track = -1;
    uint32_t position = 0;

    const auto waitingIn = [&] (size_t slot) -> Waiting* {
        auto& w = waiting[slot];
        return w.track == track ? &w : nullptr;
    };

    // JUCE's rule (MidiMessageSequence::updateMatchedPairs) in one forward pass instead of its
    // quadratic search: a note-on ends at the first later note message of its channel and key, a
    // note-off or a note-on. Where a note-on ends it, JUCE inserts a note-off just before that
    // note-on and links to it: the same time. That inserted note-off carries the key's low 7 bits
    // only, so after a key byte above 127 it also ends a note of the lower key that began after
    // the note it ends and is still waiting.
    const auto link = [&] (double time, uint8_t channel, uint8_t key, uint8_t velocity, NoteKind kind) {
        const auto p = position++;
        const auto channelBase = (size_t) channel * 256;
        if (auto* ended = waitingIn (channelBase + key))
        {
            sink.end (ended->note, ended->start, time);
            if (kind == NoteKind::on && key > 127)
                if (auto* lower = waitingIn (channelBase + (key & 127u));
                    lower != nullptr && lower->position > ended->position)
                {
                    sink.end (lower->note, lower->start, time);
                    lower->track = -1;
                }
            ended->track = -1;
        }
        if (kind == NoteKind::on)
        {
            const auto slot = channelBase + key;
            waiting[slot] = { track, added, p, time };
            if (slotUsedIn[slot] != track)
            {
                slotUsedIn[slot] = track;
                slotsOfTrack.push_back ((uint16_t) slot);
            }
            sink.add (added++, track, time, channel, key, velocity);
        }
    };

    // An event of a track JUCE's sort reorders, in 8 bytes: the tick it is on as the number of
    // ticks before it in the track (the order of the times is all the sort compares), and what it
    // is. A million of them take 8 MB and the sort's buffer 4 MB more.
    struct SortedEvent
    {
        uint32_t tick;
        uint32_t what; // the kind, then channel, key and velocity above it

        NoteKind kind() const noexcept { return (NoteKind) (what & 3); }
    };
    std::vector<SortedEvent> events;

    return forEachTrackChunk (chunks, [&] (const uint8_t* trackData, size_t trackSize) {
        ++track;
        position = 0;
        if (! juceSortMovesEvents (trackData, trackSize))
        {
            walkTrack (trackData, trackSize, [&] (const TrackMessage& m) {
                if (const auto kind = noteKindOf (m); kind != NoteKind::other)
                    link (m.time, m.status & 0x0f, m.data1, m.data2, kind);
            });
        }
        else
        {
            // The same sort with the same comparisons on the same sequence leaves the same order.
            size_t count = 0;
            walkTrack (trackData, trackSize, [&] (const TrackMessage&) { ++count; });
            events.clear();
            events.reserve (count);
            uint32_t tick = 0;
            double tickTime = 0.0;
            walkTrack (trackData, trackSize, [&] (const TrackMessage& m) {
                if (m.time != tickTime && ! events.empty())
                    ++tick;
                tickTime = m.time;
                events.push_back ({ tick,
                                    (uint32_t) noteKindOf (m) | (uint32_t) (m.status & 0x0f) << 2
                                        | (uint32_t) m.data1 << 8 | (uint32_t) m.data2 << 16 });
            });
            std::stable_sort (events.begin(), events.end(), [] (const SortedEvent& a, const SortedEvent& b) {
                if (a.tick < b.tick)
                    return true;
                if (b.tick < a.tick)
                    return false;
                return a.kind() == NoteKind::off && b.kind() == NoteKind::on;
            });

            // The sort keeps every event on its tick, so the sorted events go tick by tick, and a
            // second walk gives each tick's time.
            size_t next = 0;
            const auto linkTick = [&] (uint32_t t, double time) {
                for (; next < events.size() && events[next].tick == t; ++next)
                    if (const auto e = events[next]; e.kind() != NoteKind::other)
                        link (time, (uint8_t) ((e.what >> 2) & 0x0f), (uint8_t) (e.what >> 8), (uint8_t) (e.what >> 16),
                              e.kind());
            };
            tick = 0;
            bool first = true;
            walkTrack (trackData, trackSize, [&] (const TrackMessage& m) {
                if (m.time != tickTime && ! first)
                    linkTick (tick++, tickTime);
                tickTime = m.time;
                first = false;
            });
            if (! first)
                linkTick (tick, tickTime);
            events = {};
        }

        // The notes of this track that nothing ended.
        for (const auto slot : slotsOfTrack)
            if (auto* w = waitingIn (slot))
            {
                sink.end (w->note, w->start, -1.0);
                w->track = -1;
            }
        slotsOfTrack.clear();
    });
}

// The loader's analysis, note by note as they are read, to the same reference that
// buildReferencePattern gives from the notes sorted by start and pitch: there, of the notes on a
// step the lowest (its pitch clamped to 0..127) survives, and of those the first in that order:
// the earliest start, then the lowest key byte, then the first in the file. A note's end counts
// wherever it falls; only the notes on one of the 64 steps are kept, the best of each.
struct ReferenceSink
{
    ReferenceFrame frame;
    double ticksPerQuarter = 960.0;
    double latestEnd = 0.0; // from the origin

    struct Best
    {
        uint32_t note = std::numeric_limits<uint32_t>::max(); // none
        RawMidiNote raw;
    };
    std::array<Best, 4 * stepsPerBar> best {};

    void add (uint32_t index, int32_t, double start, uint8_t, uint8_t key, uint8_t velocity)
    {
        int32_t step = 0;
        if (! stepOf (start, frame, 4 * stepsPerBar, step))
            return;
        auto& b = best[(size_t) step];
        const auto pitch = std::min<int> (key, 127);
        if (b.note == std::numeric_limits<uint32_t>::max()
            || std::tuple (pitch, start, (int) key)
                < std::tuple (std::min (b.raw.pitch, 127), b.raw.start, b.raw.pitch))
            b = { index, rawNote (start, -1.0, key, velocity, ticksPerQuarter) };
    }

    void end (uint32_t index, double start, double time)
    {
        const auto length = rawNote (start, time, 0, 1, ticksPerQuarter).length;
        latestEnd = std::max (latestEnd, start + length - frame.origin);
        int32_t step = 0;
        if (stepOf (start, frame, 4 * stepsPerBar, step) && best[(size_t) step].note == index)
            best[(size_t) step].raw.length = length;
    }
};

} // namespace

std::vector<MidiNoteOn> readMidiFileNoteOns (const void* data, size_t size, double& ticksPerQuarter)
{
    struct Sink
    {
        std::vector<MidiNoteOn> notes;
        void add (uint32_t, int32_t track, double start, uint8_t channel, uint8_t key, uint8_t velocity)
        {
            notes.push_back ({ start, -1.0, track, (uint8_t) (channel + 1), key, velocity });
        }
        void end (uint32_t index, double, double time) { notes[index].end = time; }
    } sink;
    if (! readNoteOns (data, size, ticksPerQuarter, sink))
        return {};
    return std::move (sink.notes);
}

ReferencePattern loadReferenceFromMidiData (const void* data, size_t size, const juce::String& name,
                                            ReferenceRefusal* why)
{
    auto refuse = [why] (ReferenceRefusal reason) {
        if (why != nullptr)
            *why = reason;
        return ReferencePattern();
    };

    if (data == nullptr)
        return refuse (ReferenceRefusal::noNotes);
    if (size > maxReferenceFileBytes)
        return refuse (ReferenceRefusal::tooLarge);
    const auto count = countMidiFileEvents (data, size);
    if (! count.readable)
        return refuse (ReferenceRefusal::noNotes);
    if (count.events > maxReferenceEvents)
        return refuse (ReferenceRefusal::tooManyEvents);

    // Only the note messages are read, in the order JUCE's reader would leave them and linked to
    // their ends by its rule, and only the best note of each step is kept: JUCE's reader keeps
    // every event on the heap and copies each track, which took seconds for files within the
    // limits. Timestamps stay in file ticks. The bar of the earliest note comes first.
    ReferencePattern result;
    result.name = name;
    MidiChunks chunks;
    readMidiHeader (data, size, chunks);
    double earliest = std::numeric_limits<double>::infinity();
    forEachTrackChunk (chunks, [&] (const uint8_t* track, size_t trackSize) {
        walkTrack (track, trackSize, [&] (const TrackMessage& m) {
            if (noteKindOf (m) == NoteKind::on)
                earliest = std::min (earliest, m.time);
        });
    });
    if (earliest != std::numeric_limits<double>::infinity())
    {
        ReferenceSink sink;
        sink.ticksPerQuarter = ticksPerQuarterOf (chunks.timeFormat);
        sink.frame = frameFrom (earliest, sink.ticksPerQuarter);
        double ticksPerQuarter = 0.0;
        if (sink.frame.sixteenth > 0.0 && readNoteOns (data, size, ticksPerQuarter, sink))
        {
            setBarsOfSpan (sink.frame, sink.latestEnd);
            if (sink.frame.bars > 0)
            {
                result.bars = sink.frame.bars;
                std::vector<ReferenceNote> notes;
                for (const auto& b : sink.best)
                    if (ReferenceNote note;
                        b.note != std::numeric_limits<uint32_t>::max() && quantise (b.raw, sink.frame, note))
                        notes.push_back (note);
                result = finishReference (std::move (result), std::move (notes));
            }
        }
    }

    if (why != nullptr)
        *why = result.isPresent() ? ReferenceRefusal::none : ReferenceRefusal::noNotes;
    return result;
}

std::vector<RawMidiNote> readMidiFileNotes (const juce::MidiFile& midi, double& ticksPerQuarter)
{
    ticksPerQuarter = ticksPerQuarterOf ((int16_t) midi.getTimeFormat());

    // Counted first: a file may hold a million notes, and growing the list step by step would copy
    // them over and over.
    size_t noteOns = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        if (const auto* track = midi.getTrack (t))
            for (const auto* event : *track)
                noteOns += event->message.isNoteOn() ? 1 : 0;
    std::vector<RawMidiNote> notes;
    notes.reserve (noteOns);

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto* track = midi.getTrack (t);
        if (track == nullptr)
            continue;
        for (const auto* event : *track)
        {
            const auto& m = event->message;
            if (m.isNoteOn())
                notes.push_back (
                    rawNote (m.getTimeStamp(),
                             event->noteOffObject != nullptr ? event->noteOffObject->message.getTimeStamp() : -1.0,
                             m.getNoteNumber(), m.getVelocity(), ticksPerQuarter));
        }
    }
    // A stable sort keeps notes of equal start and pitch in file order on every platform.
    std::stable_sort (notes.begin(), notes.end(), [] (const RawMidiNote& a, const RawMidiNote& b) {
        return a.start < b.start || (a.start == b.start && a.pitch < b.pitch);
    });
    return notes;
}

ReferencePattern buildReferencePattern (const juce::MidiFile& midi, const juce::String& name)
{
    ReferencePattern result;
    result.name = name;

    double ticksPerQuarter = 960.0;
    const auto raw = readMidiFileNotes (midi, ticksPerQuarter);
    if (raw.empty())
        return result;
    auto frame = frameFrom (raw.front().start, ticksPerQuarter);
    if (! (frame.sixteenth > 0.0))
        return result;
    double end = 0.0;
    for (const auto& n : raw)
        end = std::max (end, n.start + n.length - frame.origin);
    setBarsOfSpan (frame, end);
    if (frame.bars == 0)
        return result;
    result.bars = frame.bars;

    std::vector<ReferenceNote> kept;
    for (const auto& n : raw)
        if (ReferenceNote note; quantise (n, frame, note))
            kept.push_back (note);

    // One note per step: of notes on the same step the lowest survives.
    std::stable_sort (kept.begin(), kept.end(), [] (const ReferenceNote& a, const ReferenceNote& b) {
        return a.step < b.step || (a.step == b.step && a.pitch < b.pitch);
    });
    kept.erase (std::unique (kept.begin(), kept.end(),
                             [] (const ReferenceNote& a, const ReferenceNote& b) { return a.step == b.step; }),
                kept.end());
    return finishReference (std::move (result), std::move (kept));
}

int32_t detectReferenceKey (const std::vector<ReferenceNote>& notes)
{
    double weights[12] = {};
    for (const auto& n : notes)
        weights[pitchClassOf (n.pitch)] += (double) n.length;

    // Ties go to the lower pitch class.
    int32_t best = 0;
    for (int32_t pc = 1; pc < 12; ++pc)
        if (weights[pc] - weights[best] > 1e-9)
            best = pc;
    return best;
}

int32_t detectReferenceScale (const std::vector<ReferenceNote>& notes, int32_t key)
{
    // The most notes in the scale wins; on equal counts the scale with fewer degrees, then the
    // lower index.
    int32_t best = 0;
    int32_t bestCount = -1;
    size_t bestSize = 99;
    for (int32_t s = 0; s < numScales; ++s)
    {
        const auto& offsets = scaleIntervals (s);
        int32_t count = 0;
        for (const auto& n : notes)
            if (std::find (offsets.begin(), offsets.end(), pitchClassOf (n.pitch - key)) != offsets.end())
                ++count;
        if (count > bestCount || (count == bestCount && offsets.size() < bestSize))
        {
            best = s;
            bestCount = count;
            bestSize = offsets.size();
        }
    }
    return best;
}

void computeReferenceStats (ReferencePattern& pattern)
{
    const auto& notes = pattern.notes;
    auto& st = pattern.stats;
    const auto n = (int32_t) notes.size();
    if (n == 0)
        return;

    for (const auto& note : notes)
    {
        // The loader and the parser never make negative steps; the positive remainder only keeps
        // a hand-made pattern inside the table.
        st.stepWeights[(size_t) (((note.step % 16) + 16) % 16)] += 1.0f;
        st.lengthWeights[(size_t) (std::clamp (note.length, 1, 8) - 1)] += 1.0f;
    }

    for (int32_t j = 1; j < n; ++j)
    {
        const auto& a = notes[(size_t) j - 1];
        const auto& b = notes[(size_t) j];
        const int32_t d = b.step - a.step;
        if (a.step / 16 == b.step / 16 && d >= 1 && d <= 8)
            st.gapWeights[(size_t) d - 1] += 1.0f;
    }

    // Velocities by count, most frequent first; equal counts stay in ascending velocity order.
    std::map<int32_t, int32_t> counts;
    for (const auto& note : notes)
        ++counts[note.velocity];
    std::vector<std::pair<int32_t, int32_t>> byCount (counts.begin(), counts.end());
    std::stable_sort (byCount.begin(), byCount.end(),
                      [] (const auto& a, const auto& b) { return a.second > b.second; });
    for (size_t k = 0; k < 4; ++k)
    {
        if (k < byCount.size())
        {
            st.topVelocities[k] = byCount[k].first;
            st.velocityWeights[k] = (float) byCount[k].second / (float) n;
        }
        else
        {
            st.topVelocities[k] = byCount[0].first;
            st.velocityWeights[k] = 0.0f;
        }
    }
    float velocitySum = 0.0f;
    for (float w : st.velocityWeights)
        velocitySum += w;
    if (velocitySum > 0.0f)
        for (auto& w : st.velocityWeights)
            w /= velocitySum;

    if (n >= 2)
    {
        int32_t same = 0, small = 0, octave = 0, leap = 0;
        for (int32_t j = 1; j < n; ++j)
        {
            const int32_t d = std::abs (notes[(size_t) j].pitch - notes[(size_t) j - 1].pitch);
            if (d == 0)
                ++same;
            else if (d <= 5)
                ++small;
            else if (d == 12)
                ++octave;
            else
                ++leap;
        }
        const auto pairs = (float) (n - 1);
        st.samePitchShare = (float) same / pairs;
        st.smallIntervalShare = (float) small / pairs;
        st.octaveShare = (float) octave / pairs;
        st.leapShare = (float) leap / pairs;
    }

    // Only the rhythm (steps within the bar) is compared, so only four-bar references measure it.
    if (pattern.bars >= 3)
    {
        std::vector<std::vector<int32_t>> rhythms ((size_t) pattern.bars);
        for (const auto& note : notes)
        {
            const int32_t b = note.step / 16;
            if (b >= 0 && b < pattern.bars)
                rhythms[(size_t) b].push_back (note.step % 16);
        }
        int32_t equal = 0;
        for (size_t b = 2; b < rhythms.size(); ++b)
            if (rhythms[b] == rhythms[b - 2])
                ++equal;
        st.barTwoBackShare = (float) equal / (float) (pattern.bars - 2);
    }

    normaliseWeights (st.stepWeights.data(), (int32_t) st.stepWeights.size());
    normaliseWeights (st.gapWeights.data(), (int32_t) st.gapWeights.size());
    normaliseWeights (st.lengthWeights.data(), (int32_t) st.lengthWeights.size());
}

void normaliseWeights (float* values, int32_t count) noexcept
{
    if (values == nullptr || count <= 0)
        return;
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        sum += values[i];
    if (sum <= 0.0f)
    {
        for (int32_t i = 0; i < count; ++i)
            values[i] = 1.0f / (float) count;
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        values[i] /= sum;
}

} // namespace grol
