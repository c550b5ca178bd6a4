#!/usr/bin/env python3
"""Writes the MIDI fuzzer's generated seeds: dropped files of hundreds of kilobytes to 4 MB, too
large to keep in the repository, so that whole songs and the event limit are fuzzed from the start
(left alone, libFuzzer never grew an input past a few kilobytes).

    make_midi_seeds.py <output folder>

writes <output>/grol_fuzz_midi_reference/:
  song-20-tracks.mid        a whole song as a DAW exports it: 20 tracks, riffs, controller rides
                            and bends, note-offs of both kinds (340 KB)
  song-40-tracks-dense.mid  a long song close to the event limit: 40 tracks, half of them writing
                            a note-on before the note-off of its tick, dense automation (3.4 MB)
  events-at-limit.mid       exactly as many events as a reference may hold (2 MB)
  events-over-limit.mid     one event more (2 MB)
  note-pairs-one-tick.mid   note-ons and note-offs on one tick up to the limit, which JUCE's
                            reader reorders (3 MB)
"""
import pathlib
import random
import struct
import sys

# As engine/Reference.h: the largest file and the most events (end-of-track events included).
MAX_BYTES = 4 * 1024 * 1024
MAX_EVENTS = 1 << 20


def varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def midi_file(tracks, ticks_per_quarter=96):
    """A type-1 file of track chunks (their events as written), each closed with its end."""
    out = bytearray(b"MThd" + struct.pack(">IHHH", 6, 1 if len(tracks) > 1 else 0, len(tracks),
                                          ticks_per_quarter))
    for events in tracks:
        body = bytes(events) + b"\x00\xff\x2f\x00"
        out += b"MTrk" + struct.pack(">I", len(body)) + body
    return bytes(out)


def track_of(timed):
    """Events given as (tick, message bytes), sorted by tick (stable), with delta times."""
    out = bytearray()
    last = 0
    for tick, message in sorted(timed, key=lambda e: e[0]):
        out += varlen(tick - last) + bytes(message)
        last = tick
    return out


def song_20_tracks():
    rng = random.Random(1)
    bar = 4 * 960
    bars = 96
    tracks = [track_of([(0, b"\xff\x51\x03\x07\x27\x0e"), (0, b"\xff\x58\x04\x04\x02\x18\x08")])]
    for part in range(19):
        channel = part % 16
        events = [(0, bytes([0xFF, 0x03, 4]) + b"Part"), (0, bytes([0xC0 | channel, part]))]
        per_bar = 4 + rng.randrange(13)
        base = 36 if channel == 9 else 28 + 12 * (part % 4)
        for b in range(bars):
            if ((b // 8) + part) % 5 == 0:
                continue
            for i in range(per_bar):
                start = b * bar + (i * 16 // per_bar) * 240 + rng.randrange(12)
                key = base + rng.randrange(12)
                length = 60 + rng.randrange(600)
                velocity = 60 + rng.randrange(68)
                events.append((start, bytes([0x90 | channel, key, velocity])))
                off = bytes([0x90 | channel, key, 0]) if part % 2 else bytes([0x80 | channel, key, 0])
                events.append((start + length, off))
            for t in range(0, bar, 120 if part % 3 == 0 else 240):
                events.append((b * bar + t, bytes([0xB0 | channel, 1 + 6 * (part % 3), (b * 7 + t // 120) % 128])))
            if part % 3 != 2:
                for t in range(0, 960, 40):
                    bend = 8192 + t * 4
                    events.append((b * bar + t, bytes([0xE0 | channel, bend & 0x7F, bend >> 7])))
        tracks.append(track_of(events))
    return midi_file(tracks, 960)


def song_40_tracks_dense(bars=256):
    """As denseSongMidiFile in tests/helpers/MidiFileFixtures.h."""
    bar = 3840
    tracks = [bytes([0x00, 0xFF, 0x51, 0x03, 0x07, 0x27, 0x0E, 0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8])]
    for part in range(36):
        channel = part % 16
        on_before_off = part % 2 == 1
        events = []
        previous = None
        for i in range(bars * 16):
            tick = i * 240
            events.append((tick, bytes([0xB0 | channel, 1, (i * 5 + part) % 128])))
            if i % 2:
                continue
            key = 28 + ((i // 2 * 7 + part) % 12) // 2 * 2
            on = bytes([0x90 | channel, key, 64 + i % 60])
            off = bytes([0x80 | channel, previous, 0]) if previous is not None else None
            for message in ([on, off] if on_before_off else [off, on]):
                if message is not None:
                    events.append((tick, message))
            previous = key
        events.append((bars * bar, bytes([0x80 | channel, previous, 0])))
        tracks.append(track_of(events))
    for lane in range(3):
        t = bytearray([0x00, 0xB0 | lane, 74, 0])
        for tick in range(4, bars * bar, 4):
            t += bytes([0x04, 74, (tick // 4 + lane * 40) % 128])
        tracks.append(t)
    return midi_file(tracks, 960)


def pressure_events(count):
    """A note, then channel pressure with running status: `count` events in all, its end included."""
    t = bytearray([0x00, 0x90, 40, 100, 0x60, 0x80, 40, 0, 0x00, 0xD0, 64])
    t += b"\x01\x40" * (count - 4)
    return midi_file([t])


def note_pairs_one_tick(events):
    t = bytearray([0x00, 0x90, 40, 100, 0x00, 40, 0])
    t += b"\x00\x28\x64\x00\x28\x00" * ((events - 3) // 2)
    return midi_file([t])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1]) / "grol_fuzz_midi_reference"
    out.mkdir(parents=True, exist_ok=True)
    seeds = {
        "song-20-tracks.mid": song_20_tracks(),
        "song-40-tracks-dense.mid": song_40_tracks_dense(),
        "events-at-limit.mid": pressure_events(MAX_EVENTS),
        "events-over-limit.mid": pressure_events(MAX_EVENTS + 1),
        "note-pairs-one-tick.mid": note_pairs_one_tick(MAX_EVENTS - 1),
    }
    for name, data in seeds.items():
        assert len(data) <= MAX_BYTES, name
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
