#pragma once

#include "Reference.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <vector>

// MIDI files made in code for the reference loader's tests, fuzzer and benchmark: whole songs as a
// DAW exports them, and files of up to 4 MB shaped to cost the reader the most; and the note-ons of a
// read file with the times they end, to compare the loader's reader with JUCE's.
namespace grol::testing
{

using MidiBytes = std::vector<uint8_t>;

inline MidiBytes bytesOf (const juce::MidiFile& midi)
{
    juce::MemoryOutputStream out;
    midi.writeTo (out);
    const auto* data = static_cast<const uint8_t*> (out.getData());
    return MidiBytes (data, data + out.getDataSize());
}

// A dance track of `bars` bars at 960 ticks per quarter: a tempo track, then `parts` instrument
// tracks on channels 1 to 16 (drums on 10), each with a riff of its own, mod-wheel, volume and
// filter rides and pitch bends. Half the tracks end notes with note-offs, half with note-ons of
// velocity 0, as DAWs do either way; some notes overlap repeats of their key, some chords stack
// the same key on two channels. The same arguments always give the same bytes.
inline MidiBytes songMidiFile (int parts = 19, int bars = 96, int seed = 1)
{
    juce::Random random (seed);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    constexpr double bar = 4 * 960.0;

    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::textMetaEvent (3, "Song"));
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (468750));
    tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4));
    tempo.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (bars * bar));
    midi.addTrack (tempo);

    for (int part = 0; part < parts; ++part)
    {
        const int channel = part % 16 + 1;
        const bool zeroVelocityOffs = part % 2 == 1;
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::textMetaEvent (3, "Part " + juce::String (part + 1)));
        track.addEvent (juce::MidiMessage::programChange (channel, part));

        // A riff of one bar: 4 to 16 notes on a 16th grid, some longer than the gap to the next.
        const int notesPerBar = 4 + random.nextInt (13);
        const int base = channel == 10 ? 36 : 28 + 12 * (part % 4);
        std::vector<int> steps;
        for (int i = 0; i < notesPerBar; ++i)
            steps.push_back ((i * 16) / notesPerBar);
        for (int b = 0; b < bars; ++b)
        {
            // Parts come and go in eight-bar sections, as an arrangement does.
            if (((b / 8) + part) % 5 == 0)
                continue;
            for (size_t i = 0; i < steps.size(); ++i)
            {
                const double start = b * bar + steps[i] * 240.0 + random.nextInt (12);
                const int key = base + random.nextInt (12) + (channel == 10 ? 0 : (int) (i % 3) * 5);
                const double length = 60.0 + random.nextInt (600);
                const auto velocity = (juce::uint8) (60 + random.nextInt (68));
                track.addEvent (juce::MidiMessage::noteOn (channel, key, velocity).withTimeStamp (start));
                track.addEvent ((zeroVelocityOffs ? juce::MidiMessage::noteOn (channel, key, (juce::uint8) 0)
                                                  : juce::MidiMessage::noteOff (channel, key))
                                    .withTimeStamp (start + length));
                if (part % 7 == 3 && i % 4 == 0)
                {
                    // The same key on the next channel, as a layered sound.
                    const int layer = channel % 16 + 1;
                    track.addEvent (juce::MidiMessage::noteOn (layer, key, velocity).withTimeStamp (start));
                    track.addEvent (juce::MidiMessage::noteOff (layer, key).withTimeStamp (start + length / 2));
                }
            }
            // Rides of the mod wheel, volume and filter every 16th or 32nd, and a bend per bar.
            const int rideTicks = part % 3 == 0 ? 120 : 240;
            for (int t = 0; t < (int) bar; t += rideTicks)
            {
                const int value = (int) (64 + 63 * std::sin ((b * bar + t) / 3000.0 + part));
                track.addEvent (juce::MidiMessage::controllerEvent (channel, 1 + 6 * (part % 3), value)
                                    .withTimeStamp (b * bar + t));
                if (part % 4 == 1)
                    track.addEvent (
                        juce::MidiMessage::controllerEvent (channel, 74, 127 - value).withTimeStamp (b * bar + t + 30));
            }
            if (part % 3 != 2)
                for (int t = 0; t < 960; t += 40)
                    track.addEvent (juce::MidiMessage::pitchWheel (channel, 8192 + t * 4).withTimeStamp (b * bar + t));
        }
        track.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (bars * bar));
        track.sort();
        midi.addTrack (track);
    }
    return bytesOf (midi);
}

// A type-1 file of the given track chunks (each its events as written: delta times and messages),
// each closed with the end of the track.
inline MidiBytes fileOfTracks (const std::vector<MidiBytes>& tracks, uint16_t ticksPerQuarter = 96)
{
    MidiBytes file { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, (uint8_t) (tracks.size() > 1 ? 1 : 0) };
    file.push_back ((uint8_t) (tracks.size() >> 8));
    file.push_back ((uint8_t) tracks.size());
    file.push_back ((uint8_t) (ticksPerQuarter >> 8));
    file.push_back ((uint8_t) ticksPerQuarter);
    for (const auto& events : tracks)
    {
        file.insert (file.end(), { 'M', 'T', 'r', 'k' });
        const auto size = events.size() + 4;
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back ((uint8_t) (size >> shift));
        file.insert (file.end(), events.begin(), events.end());
        file.insert (file.end(), { 0x00, 0xff, 0x2f, 0x00 });
    }
    return file;
}

inline void appendVariableLength (MidiBytes& b, uint32_t value)
{
    for (int shift = 21; shift > 0; shift -= 7)
        if (value >> shift)
            b.push_back ((uint8_t) (0x80 | ((value >> shift) & 0x7f)));
    b.push_back ((uint8_t) (value & 0x7f));
}

// A file of one track of `count` copies of a channel event, the first with its status byte and
// the rest with running status and a delta of `delta` (0 to 127), then the end of the track. With a
// note first when `withNote`, so that the file has a note to load.
inline MidiBytes repeatedEventFile (std::initializer_list<uint8_t> event, size_t count, uint8_t delta, bool withNote)
{
    MidiBytes track;
    if (withNote)
        track.insert (track.end(), { 0x00, 0x90, 40, 100, 0x60, 0x80, 40, 0 });
    track.push_back (0x00);
    track.insert (track.end(), event.begin(), event.end());
    for (size_t i = 1; i < count; ++i)
    {
        track.push_back (delta);
        track.insert (track.end(), event.begin() + 1, event.end());
    }
    return fileOfTracks ({ track });
}

// A note-on of key 40 and its note-on of velocity 0 (a note-off), `pairs` times over on one tick
// with running status: a note-off after a note-on of its tick on every second event, the most
// JUCE's reader reorders.
inline MidiBytes noteOnOffPairsOnOneTick (size_t pairs)
{
    MidiBytes track { 0x00, 0x90, 40, 100, 0x00, 40, 0 };
    for (size_t i = 1; i < pairs; ++i)
        track.insert (track.end(), { 0x00, 40, 100, 0x00, 40, 0 });
    return fileOfTracks ({ track });
}

// A long song of 40 tracks at 960 ticks per quarter: 36 tracks of legato eighths with a controller
// move per 16th, half of them writing each note-on before the note-off of its tick, as some DAWs
// do, and 3 tracks of controller automation every 4 ticks. 256 bars (eight minutes at 128 BPM)
// come close to the event limit in 3.4 MB.
inline MidiBytes denseSongMidiFile (uint32_t bars = 256)
{
    constexpr uint32_t bar = 3840;
    std::vector<MidiBytes> tracks;
    tracks.push_back ({ 0x00, 0xff, 0x51, 0x03, 0x07, 0x27, 0x0e, 0x00, 0xff, 0x58, 0x04, 4, 2, 24, 8 });

    for (uint8_t part = 0; part < 36; ++part)
    {
        const auto channel = (uint8_t) (part % 16);
        const bool onBeforeOff = part % 2 == 1;
        MidiBytes t;
        uint32_t last = 0;
        auto event = [&] (uint32_t tick, std::initializer_list<uint8_t> message) {
            appendVariableLength (t, tick - last);
            last = tick;
            t.insert (t.end(), message);
        };
        int previousKey = -1;
        for (uint32_t i = 0; i < bars * 16; ++i)
        {
            const uint32_t tick = i * 240;
            event (tick, { (uint8_t) (0xb0 | channel), 1, (uint8_t) ((i * 5 + part) % 128) });
            if (i % 2 != 0)
                continue;
            // Some notes repeat the key before them.
            const int key = 28 + (int) ((i / 2 * 7 + part) % 12) / 2 * 2;
            const uint8_t on[] = { (uint8_t) (0x90 | channel), (uint8_t) key, (uint8_t) (64 + i % 60) };
            if (previousKey >= 0 && ! onBeforeOff)
                event (tick, { (uint8_t) (0x80 | channel), (uint8_t) previousKey, 0 });
            event (tick, { on[0], on[1], on[2] });
            if (previousKey >= 0 && onBeforeOff)
                event (tick, { (uint8_t) (0x80 | channel), (uint8_t) previousKey, 0 });
            previousKey = key;
        }
        event (bars * bar, { (uint8_t) (0x80 | channel), (uint8_t) previousKey, 0 });
        tracks.push_back (std::move (t));
    }

    for (uint8_t lane = 0; lane < 3; ++lane)
    {
        MidiBytes t { 0x00, (uint8_t) (0xb0 | lane), 74, 0 };
        for (uint32_t tick = 4; tick < bars * bar; tick += 4)
            t.insert (t.end(), { 0x04, 74, (uint8_t) ((tick / 4 + lane * 40) % 128) });
        tracks.push_back (std::move (t));
    }
    return fileOfTracks (tracks, 960);
}

// As many running-status copies of `event` as fit in `bytes` bytes of file (one of the 4 MB a
// reference may have, say), after a note.
inline MidiBytes fileFilledWith (std::initializer_list<uint8_t> event, size_t bytes, uint8_t delta = 1)
{
    const auto fixed = repeatedEventFile (event, 1, delta, true).size();
    const auto each = event.size(); // a delta byte and the data bytes
    return repeatedEventFile (event, 1 + (bytes - fixed) / each, delta, true);
}

// Every note-on (velocity above 0) of every track in order, with the time of the event linked as
// its end (-1 for none). JUCE's own linking inserts note-offs, which are not note-ons, so a file
// linked by JUCE and the same file linked by linkNoteEnds give equal lists when they agree.
struct LinkedNoteOn
{
    int track;
    double time;
    int channel, key, velocity;
    double end;

    bool operator== (const LinkedNoteOn& o) const
    {
        return track == o.track && time == o.time && channel == o.channel && key == o.key && velocity == o.velocity
            && end == o.end;
    }
};

inline std::vector<LinkedNoteOn> linkedNoteOns (const juce::MidiFile& midi)
{
    std::vector<LinkedNoteOn> notes;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            if (e->message.isNoteOn())
                notes.push_back ({ t, e->message.getTimeStamp(), e->message.getChannel(), e->message.getNoteNumber(),
                                   e->message.getVelocity(),
                                   e->noteOffObject != nullptr ? e->noteOffObject->message.getTimeStamp() : -1.0 });
    return notes;
}

inline std::vector<LinkedNoteOn> linkedNoteOns (const std::vector<MidiNoteOn>& read)
{
    std::vector<LinkedNoteOn> notes;
    notes.reserve (read.size());
    for (const auto& n : read)
        notes.push_back ({ n.track, n.start, n.channel, n.key, n.velocity, n.end });
    return notes;
}

// The loader's reader on a file's bytes, as linked note-ons.
inline std::vector<LinkedNoteOn> linkedNoteOns (const MidiBytes& bytes)
{
    double ticksPerQuarter = 0.0;
    return linkedNoteOns (readMidiFileNoteOns (bytes.data(), bytes.size(), ticksPerQuarter));
}

// JUCE's rule of linking note-ons to their ends (MidiMessageSequence::updateMatchedPairs) in one
// forward pass per track of a file read without it, for files too large for JUCE's own search,
// whose time grows with the square of a track's events. Where a note-on ends a note, JUCE inserts
// a note-off at its time and links to it; here the note-on itself stands for it. That inserted
// note-off keeps only the key's low 7 bits, so after a key byte above 127 it also ends a waiting
// note of the lower key that began after the note it ends.
inline void linkNoteEndsAsJuceDoes (juce::MidiFile& midi)
{
    struct Waiting
    {
        juce::MidiMessageSequence::MidiEventHolder* event = nullptr;
        int position = -1;
        int track = -1;
    };
    std::vector<Waiting> waiting (16 * 256);
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto* track = midi.getTrack (t);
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

} // namespace grol::testing
