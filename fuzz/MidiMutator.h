#pragma once

#include "Mutation.h"

#include <utility>
#include <vector>

// A mutator that knows standard MIDI files, for the MIDI harness: it reads an input into its header,
// chunks and each track's events the way the loader walks them, inserts, removes, copies or
// changes whole events (notes, running status, meta events, system exclusive, delta times of one to
// four bytes), tracks and header fields, and writes the file back with its chunk lengths right, or
// now and then deliberately wrong so that the reader's refusals stay covered. Byte flips alone
// seldom keep a file readable and never grow one much: a run of them stayed under a kilobyte, while
// a whole song holds a hundred thousand events.
namespace grol::fuzz::midi
{

// One event of a track as written: its delta time and its message, with its status byte or without
// it (running status); `status` is the status it has either way.
struct Event
{
    ByteString delta;
    ByteString message;
    uint8_t status = 0;
};

struct Chunk
{
    ByteString id;
    std::vector<Event> events; // a track's whole events
    ByteString rest;           // what follows them: a cut event, or all of a chunk that is no track

    bool isTrack() const { return id == "MTrk"; }
};

struct File
{
    ByteString wrapper; // what comes before "MThd" in a RIFF file
    uint16_t format = 1;
    uint16_t division = 96;
    std::vector<Chunk> chunks;
    ByteString after; // bytes after the last whole chunk
};

inline ByteString variableLength (uint32_t value)
{
    ByteString out;
    out.push_back ((char) (value & 0x7f));
    while ((value >>= 7) != 0)
        out.insert (out.begin(), (char) (0x80 | (value & 0x7f)));
    return out;
}

// The bytes of a message with this status, as the reader counts them (0xf0 and 0xff apart).
inline size_t shortMessageLength (uint8_t status)
{
    if (status < 0xc0 || (status >= 0xe0 && status < 0xf0))
        return 3;
    if (status < 0xe0)
        return 2;
    return status == 0xf2 ? 3 : (status == 0xf1 || status == 0xf3 ? 2 : 1);
}

inline bool isChannelStatus (uint8_t status)
{
    return status >= 0x80 && status < 0xf0;
}

// A track's bytes as events, walked as the loader's reader walks them; whatever follows the last
// whole event (a cut one, a delta that never ends, running status with no status before) is kept as
// the chunk's rest.
inline void readEvents (const ByteString& data, Chunk& chunk)
{
    const auto at = [&] (size_t i) { return (uint8_t) data[i]; };
    const size_t size = data.size();
    size_t pos = 0;
    uint8_t running = 0;
    while (pos < size)
    {
        size_t used = 0;
        bool ended = false;
        while (used < 4 && pos + used < size && ! ended)
            ended = (at (pos + used++) & 0x80) == 0;
        const size_t messageAt = pos + used;
        if (! ended || messageAt >= size)
            break;

        const bool isRunning = at (messageAt) < 0x80;
        if (isRunning && running == 0)
            break;
        const uint8_t status = isRunning ? running : at (messageAt);
        const size_t body = isRunning ? messageAt : messageAt + 1;
        const size_t left = size - messageAt;
        size_t length = 0;
        if (status == 0xf0)
        {
            // Up to and with 0xf7, or up to the next status byte after the length.
            size_t i = body;
            bool lengthRead = false, whole = false;
            for (; i < size; ++i)
            {
                if (at (i) == 0xf7)
                {
                    ++i;
                    whole = true;
                    break;
                }
                if (at (i) >= 0x80 && lengthRead)
                {
                    whole = true;
                    break;
                }
                lengthRead = lengthRead || at (i) < 0x80;
            }
            if (! whole)
                break;
            length = i - messageAt;
        }
        else if (status == 0xff)
        {
            if (left < 3)
                break;
            uint32_t dataLength = 0;
            size_t lengthBytes = 0;
            bool lengthEnded = false;
            while (lengthBytes < 4 && messageAt + 2 + lengthBytes < size && ! lengthEnded)
            {
                const auto b = at (messageAt + 2 + lengthBytes++);
                dataLength = (dataLength << 7) | (b & 0x7fu);
                lengthEnded = (b & 0x80) == 0;
            }
            if (! lengthEnded || 2 + lengthBytes + (size_t) dataLength > left)
                break;
            length = 2 + lengthBytes + dataLength;
        }
        else
        {
            length = shortMessageLength (status) - (isRunning ? 1 : 0);
            if (length > left)
                break;
        }
        chunk.events.push_back ({ data.substr (pos, used), data.substr (messageAt, length), status });
        pos = messageAt + length;
        if (isChannelStatus (status))
            running = status;
    }
    chunk.rest = data.substr (pos);
}

// The file's header and chunks; false when there is no header to read (as the reader finds it:
// "MThd" at the start, or a RIFF wrapper with "MThd" among its next eight words). Chunks are read
// up to the end whatever the header names, and a length that goes past the end takes what is left.
inline bool readFile (const ByteString& in, File& file)
{
    size_t start = 0;
    if (in.compare (0, 4, "RIFF") == 0)
    {
        start = ByteString::npos;
        for (size_t i = 4; i <= 32 && i + 4 <= in.size(); i += 4)
            if (in.compare (i, 4, "MThd") == 0)
            {
                start = i;
                break;
            }
        if (start == ByteString::npos)
            return false;
    }
    if (in.size() < start + 14 || in.compare (start, 4, "MThd") != 0)
        return false;
    file.wrapper = in.substr (0, start);
    file.format = (uint16_t) readBigEndian (in, start + 8, 2);
    file.division = (uint16_t) readBigEndian (in, start + 12, 2);
    size_t pos = start + 14;
    while (in.size() - pos >= 8)
    {
        Chunk chunk;
        chunk.id = in.substr (pos, 4);
        const auto length = std::min<size_t> (readBigEndian (in, pos + 4, 4), in.size() - pos - 8);
        const auto body = in.substr (pos + 8, length);
        if (chunk.isTrack())
            readEvents (body, chunk);
        else
            chunk.rest = body;
        file.chunks.push_back (std::move (chunk));
        pos += 8 + length;
    }
    file.after = in.substr (pos);
    return true;
}

// Where each chunk's length field is in a written file, for the damage done to it.
struct Written
{
    ByteString bytes;
    size_t headerAt = 0;
    std::vector<size_t> chunkLengthAt;
};

inline Written writeFile (const File& file)
{
    Written w;
    w.bytes = file.wrapper;
    w.headerAt = w.bytes.size();
    w.bytes += "MThd";
    appendBigEndian (w.bytes, 6, 4);
    appendBigEndian (w.bytes, file.format, 2);
    appendBigEndian (w.bytes, (uint32_t) file.chunks.size(), 2);
    appendBigEndian (w.bytes, file.division, 2);
    for (const auto& chunk : file.chunks)
    {
        size_t length = chunk.rest.size();
        for (const auto& e : chunk.events)
            length += e.delta.size() + e.message.size();
        w.bytes += chunk.id;
        w.chunkLengthAt.push_back (w.bytes.size());
        appendBigEndian (w.bytes, (uint32_t) length, 4);
        for (const auto& e : chunk.events)
            w.bytes += e.delta + e.message;
        w.bytes += chunk.rest;
    }
    w.bytes += file.after;
    return w;
}

// Gives each event written with running status its own status byte where the status before it is
// no longer its own, after events moved, came or went.
inline void fixRunningStatus (Chunk& track)
{
    uint8_t running = 0;
    for (auto& e : track.events)
    {
        if (! e.message.empty() && (uint8_t) e.message[0] < 0x80 && running != e.status)
            e.message.insert (e.message.begin(), (char) e.status);
        if (isChannelStatus (e.status))
            running = e.status;
    }
}

// Drops the status byte of each channel event whose status is already running, as DAWs write.
inline void useRunningStatus (Chunk& track, size_t from, size_t to)
{
    uint8_t running = 0;
    for (size_t i = 0; i < to && i < track.events.size(); ++i)
    {
        auto& e = track.events[i];
        if (i >= from && isChannelStatus (e.status) && running == e.status && (uint8_t) e.message[0] == e.status)
            e.message.erase (0, 1);
        if (isChannelStatus (e.status))
            running = e.status;
    }
}

inline uint8_t runningStatusAt (const Chunk& track, size_t index)
{
    uint8_t running = 0;
    for (size_t i = 0; i < index && i < track.events.size(); ++i)
        if (isChannelStatus (track.events[i].status))
            running = track.events[i].status;
    return running;
}

class Mutator : public MutatorBase
{
public:
    using MutatorBase::MutatorBase;

    // A delta time: mostly none or a few ticks, now and then of two, three or four bytes (up to
    // the largest, 0x0fffffff), or written with more bytes than it needs.
    ByteString delta()
    {
        switch (random.below (16))
        {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
            case 5: return ByteString (1, '\0');
            case 6:
            case 7:
            case 8: return variableLength (1 + (uint32_t) random.below (127));
            case 9: return variableLength (random.pick ({ 24u, 48u, 96u, 120u, 240u, 480u, 960u, 3840u }));
            case 10: return variableLength (128 + (uint32_t) random.below ((1u << 14) - 128));
            case 11: return variableLength ((1u << 14) + (uint32_t) random.below ((1u << 21) - (1u << 14)));
            case 12: return variableLength (random.pick ({ 1u << 21, 0x0fffffffu, 0x0ffffffeu, 1u << 27 }));
            case 13: return variableLength ((1u << 21) + (uint32_t) random.below (0x0fffffffu - (1u << 21)));
            case 14:
            {
                // More bytes than the value needs: 0x80 0x00 is a delta of 0.
                auto d = variableLength ((uint32_t) random.below (128));
                while (d.size() < 4 && ! random.oneIn (3))
                    d.insert (d.begin(), (char) 0x80);
                return d;
            }
            default: return variableLength ((uint32_t) random.below (1u << 28));
        }
    }

    // A key byte: mostly a bass register, so that notes meet their ends, now and then any byte.
    uint8_t key()
    {
        if (random.oneIn (16))
            return random.byte();
        return (uint8_t) (random.oneIn (4) ? random.below (128) : 28 + random.below (24));
    }

    uint8_t dataByte() { return random.oneIn (32) ? random.byte() : (uint8_t) random.below (128); }

    // A channel message of any kind, on a few channels mostly.
    ByteString channelMessage()
    {
        const auto channel = (uint8_t) (random.oneIn (2) ? 0 : random.below (16));
        ByteString m;
        const auto push = [&] (std::initializer_list<uint8_t> bytes) {
            for (auto b : bytes)
                m.push_back ((char) b);
        };
        switch (random.below (12))
        {
            case 0:
            case 1:
            case 2:
            case 3: push ({ (uint8_t) (0x90 | channel), key(), (uint8_t) (1 + random.below (127)) }); break;
            case 4:
            case 5: push ({ (uint8_t) (0x80 | channel), key(), dataByte() }); break;
            case 6: push ({ (uint8_t) (0x90 | channel), key(), 0 }); break;
            case 7: push ({ (uint8_t) (0xb0 | channel), dataByte(), dataByte() }); break;
            case 8: push ({ (uint8_t) (0xc0 | channel), dataByte() }); break;
            case 9: push ({ (uint8_t) (0xd0 | channel), dataByte() }); break;
            case 10: push ({ (uint8_t) (0xa0 | channel), key(), dataByte() }); break;
            default: push ({ (uint8_t) (0xe0 | channel), dataByte(), dataByte() }); break;
        }
        return m;
    }

    // A meta event: the common types with their usual lengths, or any type and length, its length
    // now and then written with more bytes than it needs.
    ByteString metaMessage()
    {
        static constexpr uint8_t types[] = { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                             0x20, 0x21, 0x2f, 0x51, 0x54, 0x58, 0x59, 0x7f };
        const uint8_t type = random.oneIn (8) ? random.byte() : random.pick (types);
        size_t length = 0;
        switch (type)
        {
            case 0x00:
            case 0x59: length = 2; break;
            case 0x20:
            case 0x21: length = 1; break;
            case 0x2f: length = 0; break;
            case 0x51: length = 3; break;
            case 0x54: length = 5; break;
            case 0x58: length = 4; break;
            default: length = random.count (random.oneIn (8) ? 1024 : 16); break;
        }
        if (random.oneIn (8))
            length = random.below (8);
        ByteString m { (char) 0xff, (char) type };
        auto lengthBytes = variableLength ((uint32_t) length);
        while (lengthBytes.size() < 4 && random.oneIn (8))
            lengthBytes.insert (lengthBytes.begin(), (char) 0x80);
        m += lengthBytes;
        for (size_t i = 0; i < length; ++i)
            m.push_back ((char) (type == 0x51 || type == 0x58 ? random.byte() : 'a' + random.below (26)));
        return m;
    }

    // System exclusive with its length and 0xf7, or ended by the next status byte; a system common
    // or real-time message.
    ByteString systemMessage()
    {
        if (random.oneIn (2))
        {
            const auto length = random.count (64);
            ByteString m (1, (char) 0xf0);
            m += variableLength ((uint32_t) length);
            for (size_t i = 0; i < length; ++i)
                m.push_back ((char) random.below (128));
            if (! random.oneIn (4))
                m.push_back ((char) 0xf7);
            return m;
        }
        const uint8_t status = random.pick ({ 0xf1, 0xf2, 0xf3, 0xf6, 0xf7, 0xf8, 0xfa, 0xfc, 0xfe });
        ByteString m (1, (char) status);
        for (size_t i = 1; i < shortMessageLength (status); ++i)
            m.push_back ((char) random.below (128));
        return m;
    }

    Event event (uint8_t running)
    {
        Event e;
        e.delta = delta();
        const auto kind = random.below (16);
        e.message = kind < 11 ? channelMessage() : (kind < 14 ? metaMessage() : systemMessage());
        e.status = (uint8_t) e.message[0];
        if (e.status == running && random.oneIn (2))
            e.message.erase (0, 1);
        return e;
    }

    // Events of a note each: a note-on and its end after a delta, again and again, as most
    // tracks are; or events of any kind.
    std::vector<Event> pattern()
    {
        std::vector<Event> events;
        if (random.oneIn (2))
        {
            auto on = channelMessage();
            on[0] = (char) (0x90 | (on[0] & 0x0f));
            if (on.size() < 3)
                on.push_back ((char) (1 + random.below (127)));
            on[2] = (char) (1 + random.below (127));
            auto off = on;
            if (random.oneIn (2))
                off[2] = 0;
            else
                off[0] = (char) (0x80 | (on[0] & 0x0f));
            events.push_back ({ delta(), on, (uint8_t) on[0] });
            events.push_back ({ delta(), off, (uint8_t) off[0] });
            return events;
        }
        const auto n = random.count (8);
        for (size_t i = 0; i < n; ++i)
            events.push_back (event (0));
        return events;
    }

    static size_t bytesOf (const std::vector<Event>& events, size_t from, size_t to)
    {
        size_t n = 0;
        for (size_t i = from; i < to; ++i)
            n += events[i].delta.size() + events[i].message.size();
        return n;
    }

    // One change to one track; `room`: the bytes the file may still grow by.
    void mutateTrack (Chunk& track, size_t room)
    {
        auto& events = track.events;
        const auto n = events.size();
        const auto at = random.below (n + 1);
        switch (random.below (n == 0 ? 3 : 12))
        {
            case 0: events.insert (events.begin() + (long) at, event (runningStatusAt (track, at))); break;
            case 1:
            {
                // A run of copies of a short pattern, with running status now and then: files of
                // thousands of events.
                const auto p = pattern();
                const auto each = std::max<size_t> (1, bytesOf (p, 0, p.size()));
                const auto copies = random.count (std::max<size_t> (1, std::min<size_t> (room / each, 8192)));
                std::vector<Event> run;
                run.reserve (copies * p.size());
                for (size_t c = 0; c < copies; ++c)
                    run.insert (run.end(), p.begin(), p.end());
                events.insert (events.begin() + (long) at, run.begin(), run.end());
                if (random.oneIn (2))
                    useRunningStatus (track, at, at + run.size());
                break;
            }
            case 2:
            {
                // The chunk's end: nothing, or a cut event, a delta that never ends (four bytes
                // that all go on, or five), a meta type with nothing after it, a meta length past
                // the chunk, a cut system exclusive, or any bytes.
                static const ByteString ends[] = {
                    ByteString(),
                    ByteString ("\x00\x90\x28", 3),
                    ByteString ("\xff\xff\xff\xff", 4),
                    ByteString ("\x80\x80\x80\x80\x00", 5),
                    ByteString ("\x00\xff", 2),
                    ByteString ("\x00\xff\x01\x8f\xff\xff\x7f\x61", 8),
                    ByteString ("\x00\xf0\x05\x01", 4),
                };
                track.rest =
                    random.oneIn (4) ? ByteString (random.count (16), (char) random.byte()) : random.pick (ends);
                break;
            }
            case 3:
            {
                // A copy of a run of the track's own events, or of all of it, once or a few times.
                const auto from = random.below (n);
                const auto length = random.count (n - from);
                const auto bytes = std::max<size_t> (1, bytesOf (events, from, from + length));
                const auto copies = random.count (std::max<size_t> (1, std::min<size_t> (room / bytes, 16)));
                const std::vector<Event> run (events.begin() + (long) from, events.begin() + (long) (from + length));
                for (size_t c = 0; c < copies && bytes <= room; ++c)
                    events.insert (events.begin() + (long) at, run.begin(), run.end());
                break;
            }
            case 4:
            {
                const auto from = random.below (n);
                events.erase (events.begin() + (long) from, events.begin() + (long) (from + random.count (n - from)));
                break;
            }
            case 5:
            case 6: changeEvent (events[random.below (n)], runningStatusAt (track, at)); break;
            case 7: events[random.below (n)].delta = delta(); break;
            case 8: std::swap (events[random.below (n)], events[random.below (n)]); break;
            case 9:
            {
                // A message changed byte by byte, its delta kept.
                auto& e = events[random.below (n)];
                mutateBytes (e.message, e.message.size() + 8);
                if (e.message.empty())
                    e.message = channelMessage();
                e.status = (uint8_t) e.message[0] < 0x80 ? e.status : (uint8_t) e.message[0];
                break;
            }
            case 10: useRunningStatus (track, 0, n); break;
            default:
            {
                // The whole track changed byte by byte and read again.
                auto bytes = writeTrack (track);
                mutateBytes (bytes, bytes.size() + std::min<size_t> (room, 256));
                track.events.clear();
                readEvents (bytes, track);
                break;
            }
        }
    }

    static ByteString writeTrack (const Chunk& track)
    {
        ByteString bytes;
        for (const auto& e : track.events)
            bytes += e.delta + e.message;
        return bytes + track.rest;
    }

    void changeEvent (Event& e, uint8_t running)
    {
        const bool hasStatus = (uint8_t) e.message[0] >= 0x80;
        const size_t firstData = hasStatus ? 1 : 0;
        switch (random.below (6))
        {
            case 0: e = event (running); break;
            case 1:
                // A data byte: a note's key or velocity, a controller's value, a meta type.
                if (e.message.size() > firstData)
                    e.message[firstData + random.below (e.message.size() - firstData)] =
                        (char) random.pick ({ 0, 1, 0x28, 0x7f, 0x80, 0xff, (int) random.byte() });
                break;
            case 2:
                // Another channel, or a note-off become a note-on and back.
                if (isChannelStatus (e.status))
                {
                    e.status = random.oneIn (2) || e.status >= 0xa0 ? (uint8_t) ((e.status & 0xf0) | random.below (16))
                                                                    : (uint8_t) (e.status ^ 0x10);
                    if (hasStatus)
                        e.message[0] = (char) e.status;
                }
                break;
            case 3:
                // A velocity of 0: a note-on that ends a note.
                if ((e.status & 0xf0) == 0x90 && e.message.size() == firstData + 2)
                    e.message.back() = 0;
                break;
            case 4:
                if (isChannelStatus (e.status))
                {
                    if (hasStatus)
                        e.message.erase (0, 1);
                    else
                        e.message.insert (e.message.begin(), (char) e.status);
                }
                break;
            default:
                if (e.status == 0xff)
                    e.message = metaMessage();
                else
                    e.delta = delta();
                break;
        }
    }

    // A track of its own: a few events or thousands.
    Chunk newTrack (size_t room)
    {
        Chunk track;
        track.id = "MTrk";
        mutateTrack (track, room);
        if (random.oneIn (2))
            track.events.push_back ({ ByteString (1, '\0'), ByteString ("\xff\x2f\x00", 3), 0xff });
        return track;
    }

    void mutateFile (File& file, size_t room)
    {
        std::vector<size_t> tracks;
        for (size_t i = 0; i < file.chunks.size(); ++i)
            if (file.chunks[i].isTrack())
                tracks.push_back (i);
        auto& chunks = file.chunks;
        const auto n = chunks.size();
        const auto choice = random.below (32);
        if (tracks.empty() || choice < 3)
        {
            chunks.insert (chunks.begin() + (long) random.below (n + 1), newTrack (room));
            return;
        }
        if (choice < 25)
        {
            mutateTrack (chunks[tracks[random.below (tracks.size())]], room);
            return;
        }
        switch (choice)
        {
            case 25:
            {
                const auto from = random.below (n);
                auto copy = chunks[from];
                if (writeTrack (copy).size() <= room)
                    chunks.insert (chunks.begin() + (long) random.below (n + 1), std::move (copy));
                break;
            }
            case 26: chunks.erase (chunks.begin() + (long) random.below (n)); break;
            case 27: std::swap (chunks[random.below (n)], chunks[random.below (n)]); break;
            case 28:
            {
                // A chunk that is no track, which the reader skips but counts.
                Chunk other;
                other.id = random.pick ({ "XFIH", "MThd", "MTrK", "RIFF" });
                other.rest = ByteString (random.count (32), (char) random.byte());
                chunks.insert (chunks.begin() + (long) random.below (n + 1), std::move (other));
                break;
            }
            case 29: file.format = random.oneIn (8) ? (uint16_t) random.word() : (uint16_t) random.below (3); break;
            case 30:
                // Ticks per quarter, or SMPTE frames and ticks per frame.
                file.division =
                    random.pick ({ (uint16_t) 96, (uint16_t) 960, (uint16_t) 480, (uint16_t) 1, (uint16_t) 0x7fff,
                                   (uint16_t) 0, (uint16_t) 0xe728, (uint16_t) 0xe250, (uint16_t) 0xe178,
                                   (uint16_t) 0x8000, (uint16_t) 0xff01, (uint16_t) random.word() });
                break;
            default:
                // In a RIFF wrapper, as some programs save, or out of it.
                if (file.wrapper.empty())
                    file.wrapper = ByteString ("RIFF\0\0\0\0RMIDdata\0\0\0\0", 20);
                else
                    file.wrapper.clear();
                break;
        }
    }

    // A written file given one fault the reader must refuse or read as JUCE's does: a length that
    // does not fit its chunk or the header, a count of tracks that is not the chunks', bytes after
    // the last chunk, or the file cut short.
    void damage (Written& w)
    {
        auto& b = w.bytes;
        const auto setBigEndian = [&] (size_t at, uint32_t value, int bytes) {
            ByteString v;
            appendBigEndian (v, value, bytes);
            b.replace (at, (size_t) bytes, v);
        };
        switch (random.below (5))
        {
            case 0:
                if (! w.chunkLengthAt.empty())
                {
                    const auto at = w.chunkLengthAt[random.below (w.chunkLengthAt.size())];
                    const auto length = readBigEndian (b, at, 4);
                    setBigEndian (at,
                                  random.pick ({ length + 1, length - 1, length + 1 + (uint32_t) random.below (16),
                                                 length - 1 - (uint32_t) random.below (16), 0u, 0x7fffffffu,
                                                 0xffffffffu, random.word() }),
                                  4);
                }
                break;
            case 1:
                setBigEndian (w.headerAt + 4, random.pick ({ 0u, 5u, 7u, 10u, (uint32_t) b.size(), 0xffffffffu }), 4);
                break;
            case 2:
            {
                const auto tracks = readBigEndian (b, w.headerAt + 10, 2);
                setBigEndian (w.headerAt + 10,
                              random.pick ({ tracks + 1, tracks - 1, 0u, 0x7fffu, 0x8000u, 0xffffu }) & 0xffffu, 2);
                break;
            }
            case 3: b += ByteString (random.count (8), (char) random.byte()); break;
            default: b.resize (random.below (b.size())); break;
        }
    }

    // The mutated file, or an empty one when no mutation fits.
    ByteString mutate (const ByteString& input)
    {
        if (random.oneIn (8))
            return byteMutation (input);
        File original;
        if (! readFile (input, original))
        {
            if (random.oneIn (2))
                return byteMutation (input);
            original = File();
        }
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            auto file = original;
            const auto size = writeFile (file).bytes.size();
            const auto room = maxSize > size ? maxSize - size : 0;
            for (auto steps = random.count (4); steps > 0; --steps)
                mutateFile (file, room);
            if (! random.oneIn (32))
                for (auto& chunk : file.chunks)
                    if (chunk.isTrack())
                        fixRunningStatus (chunk);
            auto written = writeFile (file);
            if (random.oneIn (16))
                damage (written);
            if (! written.bytes.empty() && written.bytes.size() <= maxSize)
                return std::move (written.bytes);
        }
        return byteMutation (input);
    }

    // Tracks, or runs of events, of one file put into the other.
    ByteString crossOver (const ByteString& first, const ByteString& second)
    {
        File a, b;
        if (! readFile (first, a) || ! readFile (second, b) || b.chunks.empty())
            return splice (first, second);
        auto& from = b.chunks[random.below (b.chunks.size())];
        if (a.chunks.empty() || ! from.isTrack() || random.oneIn (3))
            a.chunks.insert (a.chunks.begin() + (long) random.below (a.chunks.size() + 1), from);
        else
        {
            auto& into = a.chunks[random.below (a.chunks.size())];
            if (! into.isTrack() || from.events.empty())
                into = from;
            else
            {
                const auto start = random.below (from.events.size());
                const auto end = start + random.count (from.events.size() - start);
                into.events.insert (into.events.begin() + (long) random.below (into.events.size() + 1),
                                    from.events.begin() + (long) start, from.events.begin() + (long) end);
                fixRunningStatus (into);
            }
        }
        return writeFile (a).bytes;
    }
};

} // namespace grol::fuzz::midi
