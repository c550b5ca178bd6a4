#include "Reference.h"

#include "ReferenceText.h"
#include "RegularFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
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

// Walks one track chunk the way JUCE's reader does, message by message, and counts what it would
// keep. Every step consumes at least two bytes, so the walk is linear in the chunk's size.
void countTrackEvents (const uint8_t* data, size_t size, MidiEventCount& count) noexcept
{
    uint8_t lastStatus = 0;
    size_t pos = 0;
    while (pos < size)
    {
        uint32_t delta = 0;
        size_t used = 0;
        if (! readVariableLength (data + pos, size - pos, delta, used))
            break;
        pos += used;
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

        pos += messageBytes;
        ++count.events;
        if ((status & 0xf0) != 0xf0)
            lastStatus = status;
    }
}

} // namespace

MidiEventCount countMidiFileEvents (const void* data, size_t size) noexcept
{
    MidiEventCount count;
    if (data == nullptr)
        return count;
    ByteReader in { static_cast<const uint8_t*> (data), size };

    // The header as JUCE reads it: "MThd", or a RIFF wrapper with "MThd" among its next eight
    // words. Its length only has to fit: the chunks follow its first six bytes whatever it says.
    uint32_t word = 0;
    if (! in.read (word, 4))
        return count;
    if (word != chunkId ("MThd"))
    {
        if (word != chunkId ("RIFF"))
            return count;
        bool found = false;
        for (int i = 0; i < 8 && ! found; ++i)
        {
            if (! in.read (word, 4))
                return count;
            found = word == chunkId ("MThd");
        }
        if (! found)
            return count;
    }
    uint32_t headerLength = 0, type = 0, tracks = 0, timeFormat = 0;
    if (! in.read (headerLength, 4) || headerLength > in.remaining)
        return count;
    if (! in.read (type, 2) || type > 2 || ! in.read (tracks, 2) || (type == 0 && tracks != 1)
        || ! in.read (timeFormat, 2))
        return count;

    // JUCE keeps the number of tracks in a signed short: above 32767 it reads no chunk at all. A
    // chunk that is not a track is skipped but counts as one.
    const int chunks = (int16_t) (uint16_t) tracks;
    for (int c = 0; c < chunks; ++c)
    {
        uint32_t id = 0, chunkSize = 0;
        if (! in.read (id, 4) || ! in.read (chunkSize, 4) || chunkSize > in.remaining)
            return count;
        if (id == chunkId ("MTrk") && chunkSize <= (uint32_t) std::numeric_limits<int>::max())
            countTrackEvents (in.data, chunkSize, count);
        in.data += chunkSize;
        in.remaining -= chunkSize;
    }

    // Bytes after the last chunk make JUCE refuse the file.
    count.readable = in.remaining == 0;
    return count;
}

ReferencePattern loadReferenceFromMidiFile (const juce::File& file, ReferenceRefusal* why)
{
    juce::MemoryBlock bytes;
    const auto status = readRegularFile (file, maxReferenceFileBytes, bytes);
    if (status != RegularFileStatus::read)
    {
        if (why != nullptr)
            *why = status == RegularFileStatus::tooLarge ? ReferenceRefusal::tooLarge : ReferenceRefusal::noNotes;
        return {};
    }
    return loadReferenceFromMidiData (bytes.getData(), bytes.getSize(), referenceNameOfFile (file), why);
}

ReferencePattern loadReferenceFromMidiData (const void* data, size_t size, const juce::String& name,
                                            ReferenceRefusal* why)
{
    auto refuse = [why] (ReferenceRefusal reason) {
        if (why != nullptr)
            *why = reason;
        return ReferencePattern();
    };

    // Counted before JUCE builds anything: it keeps every event on the heap.
    if (data == nullptr)
        return refuse (ReferenceRefusal::noNotes);
    if (size > maxReferenceFileBytes)
        return refuse (ReferenceRefusal::tooLarge);
    const auto count = countMidiFileEvents (data, size);
    if (! count.readable)
        return refuse (ReferenceRefusal::noNotes);
    if (count.events > maxReferenceEvents)
        return refuse (ReferenceRefusal::tooManyEvents);

    // Read without JUCE's note-off matching, which takes time quadratic in the events of a track,
    // and linked by the same rule in one pass. Timestamps stay in file ticks.
    juce::MemoryInputStream in (data, size, false);
    juce::MidiFile midi;
    if (! midi.readFrom (in, false))
        return refuse (ReferenceRefusal::noNotes);
    linkNoteEnds (midi);

    auto result = buildReferencePattern (midi, name);
    if (why != nullptr)
        *why = result.isPresent() ? ReferenceRefusal::none : ReferenceRefusal::noNotes;
    return result;
}

void linkNoteEnds (juce::MidiFile& midi)
{
    // JUCE's rule, in one forward pass per track: a note-on ends at the first later event of its
    // channel and key that is a note-off or a note-on. Where a note-on ends it, JUCE inserts a
    // note-off just before that note-on and links to it; here the note-on itself stands for it (the
    // same time). That inserted note-off carries the key's low 7 bits only, so after a key byte
    // above 127 it also ends a note of the lower key that began after the note it ends and is still
    // waiting.
    struct Waiting
    {
        juce::MidiMessageSequence::MidiEventHolder* event = nullptr;
        int position = -1;
        int track = -1; // a note waiting from an earlier track is no note of this one
    };
    std::vector<Waiting> waiting (16 * 256);

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto* track = midi.getTrack (t);
        if (track == nullptr)
            continue;
        const auto waitingIn = [&] (size_t slot) -> Waiting* {
            auto& w = waiting[slot];
            return w.track == t && w.event != nullptr ? &w : nullptr;
        };
        for (int j = 0; j < track->getNumEvents(); ++j)
        {
            auto* event = track->getEventPointer (j);
            const auto& m = event->message;
            const bool on = m.isNoteOn();
            if (! on && ! m.isNoteOff())
                continue;

            // A note message's channel is 1 to 16; its key byte is what the file holds, 0 to 255.
            const auto channelBase = (size_t) (m.getChannel() - 1) * 256;
            const auto key = m.getNoteNumber();
            if (auto* ended = waitingIn (channelBase + (size_t) key))
            {
                ended->event->noteOffObject = event;
                if (on && key > 127)
                    if (auto* lower = waitingIn (channelBase + (size_t) (key & 127));
                        lower != nullptr && lower->position > ended->position)
                    {
                        lower->event->noteOffObject = event;
                        lower->event = nullptr;
                    }
                ended->event = nullptr;
            }
            if (on)
            {
                event->noteOffObject = nullptr;
                waiting[channelBase + (size_t) key] = { event, j, t };
            }
        }
    }
}

std::vector<RawMidiNote> readMidiFileNotes (const juce::MidiFile& midi, double& ticksPerQuarter)
{
    const auto format = (int16_t) midi.getTimeFormat();
    if (format > 0)
    {
        ticksPerQuarter = format;
    }
    else
    {
        // SMPTE timing: the high byte is minus the frame rate. With no tempo to go by, a quarter
        // note is taken to last half a second.
        const auto bits = (uint16_t) format;
        const int fps = -(int) (int8_t) (uint8_t) (bits >> 8);
        const int ticksPerFrame = bits & 0xff;
        ticksPerQuarter = (double) fps * ticksPerFrame * 0.5;
        if (ticksPerQuarter <= 0.0)
            ticksPerQuarter = 960.0;
    }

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
        for (int i = 0; i < track->getNumEvents(); ++i)
        {
            const auto* event = track->getEventPointer (i);
            const auto& m = event->message;
            if (! m.isNoteOn())
                continue;

            RawMidiNote n;
            n.start = m.getTimeStamp();
            n.pitch = m.getNoteNumber();
            n.velocity = std::clamp ((int32_t) m.getVelocity(), 1, 127);
            n.length = event->noteOffObject != nullptr ? event->noteOffObject->message.getTimeStamp() - n.start
                                                       : ticksPerQuarter * 0.5;
            if (n.length <= 0.0)
                n.length = ticksPerQuarter * 0.25;
            notes.push_back (n);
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
    const double sixteenth = ticksPerQuarter * 0.25;
    if (raw.empty() || ! (sixteenth > 0.0))
        return result;

    // The bar that holds the earliest note becomes bar 0.
    const double barTicks = sixteenth * 16.0;
    const double origin = std::floor (raw.front().start / barTicks) * barTicks;

    double end = 0.0;
    for (const auto& n : raw)
        end = std::max (end, n.start + n.length - origin);

    // Compared as a double: a note far out in a long file must not overflow an int conversion.
    const double span = std::ceil (end / sixteenth - 0.001);
    if (! (span > 0.0))
        return result;
    result.bars = span <= 16.0 ? 1 : (span <= 32.0 ? 2 : 4);

    const int32_t maxSteps = result.bars * stepsPerBar;
    std::vector<ReferenceNote> kept;
    for (const auto& n : raw)
    {
        const double x = (n.start - origin) / sixteenth;
        if (! (x < (double) maxSteps) || x < -1.0)
            continue; // rounds to a step outside the bars (also keeps lround in range)
        const auto step = (int32_t) std::lround (x);
        if (step < 0 || step >= maxSteps)
            continue;

        const double steps = std::clamp (n.length / sixteenth, 0.0, (double) maxSteps);
        ReferenceNote note;
        note.step = step;
        note.length = std::clamp ((int32_t) std::lround (steps), 1, maxSteps);
        note.pitch = std::clamp (n.pitch, 0, 127);
        note.velocity = n.velocity;
        kept.push_back (note);
    }
    if (kept.empty())
        return result;

    // One note per step: of notes on the same step the lowest survives.
    std::stable_sort (kept.begin(), kept.end(), [] (const ReferenceNote& a, const ReferenceNote& b) {
        return a.step < b.step || (a.step == b.step && a.pitch < b.pitch);
    });
    kept.erase (std::unique (kept.begin(), kept.end(),
                             [] (const ReferenceNote& a, const ReferenceNote& b) { return a.step == b.step; }),
                kept.end());

    result.notes = std::move (kept);
    result.lowestPitch = result.notes.front().pitch;
    for (const auto& n : result.notes)
        result.lowestPitch = std::min (result.lowestPitch, n.pitch);

    result.key = detectReferenceKey (result.notes);
    result.scale = detectReferenceScale (result.notes, result.key);
    computeReferenceStats (result);
    result.loaded = true;
    return result;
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
