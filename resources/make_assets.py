#!/usr/bin/env python3
"""Makes GROL's built-in images and one-shot samples, and the renamed typeface faces.

Run by hand from anywhere; the files are written next to this script and committed, so a build
never runs it. Python 3 standard library only. Every random draw comes from seeded generators, so
a run reproduces the committed files byte for byte.

    python3 resources/make_assets.py                      # images and samples
    python3 resources/make_assets.py --fonts DIR          # also the three typeface faces

DIR is the unpacked npm package @expo-google-fonts/montserrat (version 0.4.2 was used):
    npm pack @expo-google-fonts/montserrat@0.4.2 && tar xzf expo-google-fonts-montserrat-0.4.2.tgz
    python3 resources/make_assets.py --fonts package
The faces are Montserrat (SIL Open Font License 1.1, see OFL.txt, no reserved font name) with
"Montserrat" replaced by "KVL UI Sans" in their name tables, so that the program's embedded faces
never get mixed up with a Montserrat installed on the user's system.
"""

import argparse
import math
import os
import random
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SR = 44100
TWO_PI = 2.0 * math.pi
# The preview plays every bass one-shot with root note 36, so each must sound at C2.
F0 = 440.0 * 2.0 ** ((36 - 69) / 12.0)
PEAK = 10.0 ** (-0.3 / 20.0)
# Every bass one-shot has this RMS over its first LOUDNESS_SECONDS, so that switching sounds keeps
# the level. The one with the highest peak-to-RMS ratio (Lately) reaches it with its peak just below
# PEAK; the others land lower.
BASS_LOUDNESS_DB = -7.0
LOUDNESS_SECONDS = 0.3
# Crossover below which the bass one-shots are mono (stereo width down there cancels when summed);
# a fourth-order split this high keeps the side some 40 dB under the mid below 150 Hz.
MONO_BELOW = 300.0


# ---------------------------------------------------------------------------------------------
# Small DSP kit

def raised_cos(t, length):
    """0 -> 1 over length seconds without a corner at either end (no click)."""
    if t >= length:
        return 1.0
    if t <= 0.0:
        return 0.0
    return 0.5 - 0.5 * math.cos(math.pi * t / length)


def poly_blep(p, dt):
    if p < dt:
        x = p / dt
        return x + x - x * x - 1.0
    if p > 1.0 - dt:
        x = (p - 1.0) / dt
        return x * x + x + x + 1.0
    return 0.0


class Saw:
    """Band-limited falling sawtooth (PolyBLEP), -1..1; its fundamental is in phase with Sine, so
    a sub sine under it adds to the fundamental instead of cancelling it."""

    def __init__(self, phase=0.0):
        self.p = phase

    def next(self, freq):
        dt = freq / SR
        v = 1.0 - 2.0 * self.p + poly_blep(self.p, dt)
        self.p += dt
        if self.p >= 1.0:
            self.p -= 1.0
        return v


class Square:
    """Band-limited square (PolyBLEP), -1..1."""

    def __init__(self, phase=0.0):
        self.p = phase

    def next(self, freq):
        dt = freq / SR
        p = self.p
        v = 1.0 if p < 0.5 else -1.0
        v += poly_blep(p, dt)
        q = p + 0.5
        if q >= 1.0:
            q -= 1.0
        v -= poly_blep(q, dt)
        self.p += dt
        if self.p >= 1.0:
            self.p -= 1.0
        return v


class Sine:
    def __init__(self, phase=0.0):
        self.p = phase

    def next(self, freq, pm=0.0):
        v = math.sin(TWO_PI * self.p + pm)
        self.p += freq / SR
        if self.p >= 1.0:
            self.p -= 1.0
        return v


class Svf:
    """Trapezoidal state-variable filter; returns (low, band, high)."""

    def __init__(self):
        self.ic1 = 0.0
        self.ic2 = 0.0
        self.fc = -1.0
        self.q = -1.0

    def set(self, fc, q):
        if fc == self.fc and q == self.q:
            return
        self.fc, self.q = fc, q
        g = math.tan(math.pi * min(fc, 0.49 * SR) / SR)
        self.k = 1.0 / q
        self.a1 = 1.0 / (1.0 + g * (g + self.k))
        self.a2 = g * self.a1
        self.a3 = g * self.a2

    def process(self, x):
        v3 = x - self.ic2
        v1 = self.a1 * self.ic1 + self.a2 * v3
        v2 = self.ic2 + self.a2 * self.ic1 + self.a3 * v3
        self.ic1 = 2.0 * v1 - self.ic1
        self.ic2 = 2.0 * v2 - self.ic2
        return v2, v1, x - self.k * v1 - v2


def dc_block(xs, fc=8.0):
    """One-pole high-pass well below the lowest note: removes any offset the shaping left."""
    r = math.exp(-TWO_PI * fc / SR)
    out = [0.0] * len(xs)
    px = py = 0.0
    for i, x in enumerate(xs):
        py = x - px + r * py
        px = x
        out[i] = py
    return out


def finish(channels, frames, fade_out=0.03, loudness_db=None):
    """Removes DC, fades the rendered tail to silence, pads with silence to the frame count and sets
    the level: the peak just below full scale (the drums), or, given loudness_db (the basses), the
    RMS of the first LOUDNESS_SECONDS, with the peak wherever that puts it but never above PEAK."""
    out = []
    for ch in channels:
        ch = dc_block(list(ch[:frames]))
        n = min(int(fade_out * SR), len(ch))
        if loudness_db is None:
            for i in range(n):
                ch[len(ch) - n + i] *= 1.0 - raised_cos(i / SR, fade_out)
        else:
            # The fade ends on the last rendered frame, which is exactly zero even in a float file.
            for i in range(n):
                ch[len(ch) - n + i] *= 1.0 - raised_cos((i + 1) / SR, n / SR)
        out.append(ch + [0.0] * (frames - len(ch)))
    peak = max(max(abs(v) for v in ch) for ch in out)
    if loudness_db is None:
        g = PEAK / peak if peak > 0 else 1.0
    else:
        n = int(LOUDNESS_SECONDS * SR)
        rms = math.sqrt(sum(v * v for ch in out for v in ch[:n]) / (n * len(out)))
        g = 10.0 ** (loudness_db / 20.0) / rms
        assert peak * g <= PEAK, "too loud to reach the loudness without clipping: %.2f dB" % (
            20.0 * math.log10(peak * g))
    return [[v * g for v in ch] for ch in out]


class LinkwitzRiley:
    """Fourth-order Linkwitz-Riley low-pass or high-pass (two Butterworth sections): a low and a
    high split at the same frequency add up to an all-pass, so a crossover leaves no hole."""

    def __init__(self, fc, high):
        self.sections = [Svf(), Svf()]
        for s in self.sections:
            s.set(fc, math.sqrt(0.5))
        self.band = 2 if high else 0

    def process(self, x):
        for s in self.sections:
            x = s.process(x)[self.band]
        return x


def mono_lows(mono, stereo, fc=MONO_BELOW):
    """Takes everything below fc from the mono render and everything above it from the stereo
    render, so a club's mono sub and a summed phone speaker get the whole bass."""
    low = LinkwitzRiley(fc, False)
    lows = [low.process(x) for x in mono]
    out = []
    for ch in stereo:
        high = LinkwitzRiley(fc, True)
        out.append([lo + high.process(x) for lo, x in zip(lows, ch)])
    return out


def render(fn, seconds, channels=1):
    """Calls fn(t) -> value (or tuple per channel) for every frame of the given duration."""
    n = int(seconds * SR)
    outs = [[0.0] * n for _ in range(channels)]
    for i in range(n):
        v = fn(i / SR)
        if channels == 1:
            outs[0][i] = v
        else:
            for c in range(channels):
                outs[c][i] = v[c]
    return outs


def cents(c):
    return 2.0 ** (c / 1200.0)


# ---------------------------------------------------------------------------------------------
# WAV and PNG writers

def riff_chunk(tag, payload):
    pad = b"\0" if len(payload) % 2 else b""
    return tag + struct.pack("<I", len(payload)) + payload + pad


def write_wav(name, channels, float32=False, total_bytes=None, title=""):
    """Stereo WAV with a sampler chunk (unity note 36, no loops) and an INFO list.

    When total_bytes is given, the INFO list's software entry is padded with NULs so the file has
    exactly that size."""
    frames = len(channels[0])
    nch = len(channels)
    if float32:
        fmt = struct.pack("<HHIIHHH", 3, nch, SR, SR * nch * 4, nch * 4, 32, 0)
        data = bytearray()
        for i in range(frames):
            for c in range(nch):
                data += struct.pack("<f", channels[c][i])
        extra = riff_chunk(b"fact", struct.pack("<I", frames))
    else:
        fmt = struct.pack("<HHIIHH", 1, nch, SR, SR * nch * 2, nch * 2, 16)
        samples = []
        for i in range(frames):
            for c in range(nch):
                samples.append(max(-32768, min(32767, int(round(channels[c][i] * 32767.0)))))
        data = struct.pack("<%dh" % len(samples), *samples)
        extra = b""
    period_ns = int(round(1e9 / SR))
    smpl = struct.pack("<9I", 0, 0, period_ns, 36, 0, 0, 0, 0, 0)
    body = riff_chunk(b"fmt ", fmt) + extra + riff_chunk(b"data", bytes(data)) + riff_chunk(b"smpl", smpl)

    def info(software_len):
        inam = title.encode("ascii") + b"\0"
        isft = b"GROL make_assets.py".ljust(software_len, b"\0")
        return riff_chunk(b"LIST", b"INFO" + riff_chunk(b"INAM", inam) + riff_chunk(b"ISFT", isft))

    software_len = 20
    if total_bytes is not None:
        base = 12 + len(body) + len(info(software_len))
        software_len += total_bytes - base
        assert software_len >= 20 and software_len % 2 == 0, (name, software_len)
    riff = b"WAVE" + body + info(software_len)
    blob = b"RIFF" + struct.pack("<I", len(riff)) + riff
    assert total_bytes is None or len(blob) == total_bytes
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(blob)
    print("%-22s %8d bytes, %d frames" % (name, len(blob), frames))


def write_png(name, width, height, rgba_rows):
    raw = bytearray()
    for row in rgba_rows:
        raw.append(0)
        raw += row
    chunks = [
        (b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)),
        (b"IDAT", zlib.compress(bytes(raw), 9)),
        (b"IEND", b""),
    ]
    blob = b"\x89PNG\r\n\x1a\n"
    for tag, payload in chunks:
        blob += struct.pack(">I", len(payload)) + tag + payload
        blob += struct.pack(">I", zlib.crc32(tag + payload) & 0xFFFFFFFF)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(blob)
    print("%-22s %8d bytes, %dx%d" % (name, len(blob), width, height))


# ---------------------------------------------------------------------------------------------
# Bass one-shots, all at C2 (root note 36)

def fifth_bass():
    """Root plus a just fifth, plucked through a closing low-pass. The fifth is a little detuned
    apart in the two channels for width; both start in phase, and the lows come from a render with
    the fifth exactly in tune, so nothing cancels in mono."""
    seconds = 81415 / SR
    saw_root = Saw()
    # Detune of the fifth per path: exact for the mono lows, a few cents apart left and right.
    fifths = [Saw(0.25), Saw(0.25), Saw(0.25)]
    detune = (0.0, -3.0, 3.0)
    sub = Sine()
    lp = [Svf(), Svf(), Svf()]

    def voice(t):
        root = saw_root.next(F0)
        s = sub.next(F0)
        cutoff = 170.0 + 2600.0 * math.exp(-t / 0.11) + 250.0 * math.exp(-t / 0.6)
        amp = raised_cos(t, 0.004) * math.exp(-t / 0.5)
        out = []
        for path in range(3):
            x = 0.55 * root + 0.42 * fifths[path].next(F0 * 1.5 * cents(detune[path]))
            lp[path].set(cutoff, 1.1)
            y = lp[path].process(x)[0] + 0.55 * s
            out.append(amp * math.tanh(1.2 * y))
        return tuple(out)

    mono, left, right = render(voice, seconds, 3)
    return finish(mono_lows(mono, [left, right]), 81415, fade_out=0.2, loudness_db=BASS_LOUDNESS_DB)


def deep_bass():
    """A deep, nearly pure sub with just enough upper harmonics to be heard on small speakers."""

    def voice(t):
        w = TWO_PI * F0 * t
        body = math.sin(w) + 0.08 * math.sin(2.0 * w) + 0.03 * math.sin(3.0 * w)
        amp = raised_cos(t, 0.008) * math.exp(-t / 0.75)
        v = amp * math.tanh(1.3 * body)
        return (v, v)

    return finish(render(voice, 81415 / SR, 2), 81415, fade_out=0.3, loudness_db=BASS_LOUDNESS_DB)


def harmonic_bass():
    """Saw and square mixed and driven: bright and rich in harmonics, settling to a warm tone."""
    saw = Saw()
    sq = Square(0.1)
    sub = Sine()
    lp = Svf()

    def voice(t):
        x = 0.7 * saw.next(F0) + 0.45 * sq.next(F0)
        lp.set(450.0 + 5200.0 * math.exp(-t / 0.22) + 600.0 * math.exp(-t / 0.9), 0.9)
        y = lp.process(x)[0] + 0.4 * sub.next(F0)
        amp = raised_cos(t, 0.003) * math.exp(-t / 0.55)
        v = amp * math.tanh(2.2 * y)
        return (v, v)

    return finish(render(voice, 81415 / SR, 2), 81415, fade_out=0.2, loudness_db=BASS_LOUDNESS_DB)


def knock_bass():
    """Short and percussive: a body at a steady pitch, knocked by a wooden tock and a click of
    noise. The knock is its own few-millisecond transient rather than a pitch drop of the body, so
    the note stays in tune when the sample is played slower, an octave or two below its root."""
    rng = random.Random(3636)
    body = Sine()
    second = Sine(0.25)
    click = Svf()
    click.set(2400.0, 0.9)

    def voice(t):
        b = body.next(F0)
        h = second.next(2.0 * F0)
        tock = math.sin(TWO_PI * 540.0 * t) * math.exp(-t / 0.006)
        noise = click.process(rng.uniform(-1.0, 1.0))[1] * math.exp(-t / 0.0025)
        # The body hits harder for its first moment, then rings out.
        punch = 1.0 + 0.3 * math.exp(-t / 0.012)
        attack = raised_cos(t, 0.0015)
        x = attack * (punch * math.exp(-t / 0.17) * b + 0.35 * math.exp(-t / 0.045) * h
                      + 0.22 * tock + 0.35 * noise)
        v = math.tanh(2.0 * x)
        return (v, v)

    # The body is 60 dB down after about 1.2 s; the rest of the file is silence.
    return finish(render(voice, 1.6, 2), 651323, fade_out=0.3, loudness_db=BASS_LOUDNESS_DB)


def lately_bass():
    """Two-operator FM with self-feedback on the modulator: a bright, glassy attack that mellows."""
    state = {"mp": 0.0, "cp": 0.0, "fb": [0.0, 0.0]}

    def voice(t):
        index = 0.7 + 3.2 * math.exp(-t / 0.16)
        fb = state["fb"]
        m = math.sin(TWO_PI * state["mp"] + 0.35 * (fb[0] + fb[1]))
        fb[1], fb[0] = fb[0], m
        c = math.sin(TWO_PI * state["cp"] + index * m)
        state["mp"] = (state["mp"] + F0 / SR) % 1.0
        state["cp"] = (state["cp"] + F0 / SR) % 1.0
        amp = raised_cos(t, 0.002) * math.exp(-t / 0.85)
        v = amp * (0.8 * c + 0.35 * math.sin(TWO_PI * state["cp"]))
        return (v, v)

    return finish(render(voice, 162831 / SR, 2), 162831, fade_out=0.4, loudness_db=BASS_LOUDNESS_DB)


def ukg_bass():
    """Detuned saws spread across the stereo field over a centred sub: a wide, warm garage bass.
    The lows come from a render with all four saws in both channels, so the width stays above
    MONO_BELOW and the sub and the saws' fundamentals are mono."""
    saws = [Saw(0.0), Saw(0.37), Saw(0.61), Saw(0.83)]
    detune = [(-14.0, 0), (6.0, 0), (-6.0, 1), (14.0, 1)]
    sub = Sine()
    lp = [Svf(), Svf(), Svf()]

    def voice(t):
        s = sub.next(F0)
        mix = [0.0, 0.0]
        for osc, (c, ch) in zip(saws, detune):
            mix[ch] += osc.next(F0 * cents(c))
        cutoff = 320.0 + 1100.0 * math.exp(-t / 0.3) + 150.0 * math.exp(-t / 2.0)
        amp = raised_cos(t, 0.005) * math.exp(-t / 1.0)
        out = []
        for path, x in enumerate((0.5 * (mix[0] + mix[1]), mix[0], mix[1])):
            lp[path].set(cutoff, 1.4)
            y = 0.4 * lp[path].process(x)[0] + 0.7 * s
            out.append(amp * math.tanh(1.6 * y))
        return tuple(out)

    # 60 dB down after about 7 s; the rest of the file is silence.
    mono, left, right = render(voice, 8.5, 3)
    return finish(mono_lows(mono, [left, right]), 651323, fade_out=1.0, loudness_db=BASS_LOUDNESS_DB)


# ---------------------------------------------------------------------------------------------
# Drum one-shots in the manner of a classic analogue drum machine

DRUM_FRAMES = 20354


def kick():
    rng = random.Random(909)
    body = Sine()
    hp = Svf()
    hp.set(2500.0, 0.7)

    def voice(t):
        f = 50.0 + 210.0 * math.exp(-t / 0.022) + 90.0 * math.exp(-t / 0.0035)
        # Holds for a moment, then falls away: mostly gone well before the end of the file.
        b = body.next(f) * math.exp(-((t / 0.2) ** 1.6))
        click = hp.process(rng.uniform(-1.0, 1.0))[2] * math.exp(-t / 0.003) * 0.5
        v = raised_cos(t, 0.0004) * math.tanh(1.6 * (b + click))
        return (v, v)

    return finish(render(voice, DRUM_FRAMES / SR, 2), DRUM_FRAMES, fade_out=0.05)


def clap():
    rng = [random.Random(9090), random.Random(9091)]
    common = random.Random(9092)
    bp = [Svf(), Svf()]
    hp = [Svf(), Svf()]
    for f in bp:
        f.set(1150.0, 1.6)
    for f in hp:
        f.set(600.0, 0.7)
    bursts = (0.0, 0.0105, 0.021)
    tail_start = 0.031

    def env(t):
        e = 0.0
        for b in bursts:
            if b <= t < tail_start:
                e = max(e, raised_cos(t - b, 0.0004) * math.exp(-(t - b) / 0.0045))
        if t >= tail_start:
            e = max(e, raised_cos(t - tail_start, 0.0004) * math.exp(-(t - tail_start) / 0.075))
        return e

    def voice(t):
        n = common.uniform(-1.0, 1.0)
        e = env(t)
        out = []
        for c in range(2):
            x = 0.75 * n + 0.25 * rng[c].uniform(-1.0, 1.0)
            y = hp[c].process(bp[c].process(x)[1])[2]
            out.append(e * y)
        return tuple(out)

    return finish(render(voice, DRUM_FRAMES / SR, 2), DRUM_FRAMES, fade_out=0.05)


def closed_hat():
    rng = random.Random(9093)
    # Six detuned square waves at inharmonic ratios make the metallic part.
    freqs = (205.3, 304.4, 369.6, 522.7, 540.0, 800.0)
    squares = [Square(i * 0.13) for i in range(len(freqs))]
    hp1, hp2, bp = Svf(), Svf(), Svf()
    hp1.set(7000.0, 0.7)
    hp2.set(7000.0, 0.7)
    bp.set(10500.0, 1.2)

    def voice(t):
        metal = sum(sq.next(f * 1.5) for sq, f in zip(squares, freqs)) / 6.0
        x = 0.6 * metal + 0.5 * rng.uniform(-1.0, 1.0)
        y = hp2.process(hp1.process(x)[2])[2]
        y = 0.6 * y + 0.5 * bp.process(y)[1]
        e = raised_cos(t, 0.0003) * (0.8 * math.exp(-t / 0.022) + 0.2 * math.exp(-t / 0.045))
        v = e * y
        return (v, v)

    return finish(render(voice, DRUM_FRAMES / SR, 2), DRUM_FRAMES, fade_out=0.05)


# ---------------------------------------------------------------------------------------------
# Images

def grain_overlay():
    """Fine, neutral film grain: half the specks lighten and half darken, so laying it over the
    background at low opacity adds texture without shifting its colour."""
    w, h = 960, 640
    rng = random.Random(640960)
    fine = [[rng.gauss(0.0, 1.0) for _ in range(w)] for _ in range(h)]
    # A softer second layer gives the grain a little clumping, as real grain has.
    coarse_w, coarse_h = w // 3 + 2, h // 3 + 2
    coarse = [[rng.gauss(0.0, 1.0) for _ in range(coarse_w)] for _ in range(coarse_h)]
    rows = []
    for y in range(h):
        row = bytearray()
        cy, fy = divmod(y / 3.0, 1.0)
        cy = int(cy)
        for x in range(w):
            cx, fx = divmod(x / 3.0, 1.0)
            cx = int(cx)
            c = (coarse[cy][cx] * (1 - fx) * (1 - fy) + coarse[cy][cx + 1] * fx * (1 - fy)
                 + coarse[cy + 1][cx] * (1 - fx) * fy + coarse[cy + 1][cx + 1] * fx * fy)
            n = 0.8 * fine[y][x] + 0.45 * c
            a = min(255, int(abs(n) * 70.0))
            # Alpha in steps of 8: at the opacity it is drawn with the eye cannot tell, and the file
            # stays much smaller.
            a &= ~7
            v = 255 if n > 0 else 0
            row += bytes((v, v, v, a))
        rows.append(row)
    write_png("grain_overlay.png", w, h, rows)


def knob_face():
    """A satin, circularly brushed metal face lit from the top left; transparent outside the disc."""
    size = 512
    c = (size - 1) / 2.0
    radius = 254.0
    rng = random.Random(512)
    # Circular brushing: each thin ring of the face has its own slight brightness.
    rings = [rng.gauss(0.0, 1.0) for _ in range(int(radius * 3) + 4)]
    rings = [(rings[max(i - 1, 0)] + 2.0 * rings[i] + rings[min(i + 1, len(rings) - 1)]) / 4.0
             for i in range(len(rings))]
    base = (214.0, 209.0, 200.0)
    light = math.atan2(-1.0, -1.0)
    rows = []
    for y in range(size):
        row = bytearray()
        dy = y - c
        for x in range(size):
            dx = x - c
            r = math.hypot(dx, dy)
            cover = max(0.0, min(1.0, radius + 0.5 - r))
            if cover <= 0.0:
                row += b"\0\0\0\0"
                continue
            theta = math.atan2(dy, dx)
            u = r / radius
            # Soft dome shading and the two-lobed sheen of circular brushing along the light.
            toward = (-(dx + dy) / (r * math.sqrt(2.0))) if r > 0 else 0.0
            shade = 1.0 + 0.07 * toward * u - 0.05 * u * u
            sheen = (0.5 + 0.5 * math.cos(2.0 * (theta - light))) ** 2.5
            shade += 0.10 * sheen * (0.3 + 0.7 * u)
            shade += 0.022 * rings[int(r * 3)] + 0.008 * rng.gauss(0.0, 1.0)
            # Bevelled rim: lit on the upper left, shadowed on the lower right, dark outer line.
            rim = max(0.0, (r - (radius - 14.0)) / 14.0)
            shade += 0.16 * rim * rim * toward
            if r > radius - 2.5:
                shade -= 0.22 * min(1.0, (r - (radius - 2.5)) / 2.0)
            px = bytes(max(0, min(255, int(round(ch * shade)))) for ch in base)
            row += px + bytes((int(round(cover * 255.0)),))
        rows.append(row)
    write_png("knob_face_satin.png", size, size, rows)


# ---------------------------------------------------------------------------------------------
# Typeface faces: Montserrat with the family name of the program's own typeface

FONT_FILES = (
    ("400Regular/Montserrat_400Regular.ttf", "Montserrat-Regular.ttf"),
    ("600SemiBold/Montserrat_600SemiBold.ttf", "Montserrat-SemiBold.ttf"),
    ("700Bold/Montserrat_700Bold.ttf", "Montserrat-Bold.ttf"),
)
# Name IDs that must not contain spaces (PostScript names).
POSTSCRIPT_IDS = {6, 25}
# Copyright and license texts stay as the authors wrote them.
UNTOUCHED_IDS = {0, 7, 8, 9, 10, 11, 12, 13, 14}


def table_checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def rename_name_table(data):
    fmt, count, storage = struct.unpack(">HHH", data[:6])
    records = []
    for i in range(count):
        rec = struct.unpack(">6H", data[6 + 12 * i:18 + 12 * i])
        platform, encoding, language, name_id, length, offset = rec
        raw = data[storage + offset:storage + offset + length]
        utf16 = platform in (0, 3)
        text = raw.decode("utf-16-be" if utf16 else "latin-1")
        if name_id not in UNTOUCHED_IDS:
            text = text.replace("Montserrat-", "KVLUISans-")
            text = text.replace("Montserrat", "KVLUISans" if name_id in POSTSCRIPT_IDS else "KVL UI Sans")
            if name_id == 3:
                text = text.replace(";ULA;", ";")
        records.append((platform, encoding, language, name_id, text.encode("utf-16-be" if utf16 else "latin-1")))
    assert fmt == 0
    head = struct.pack(">HHH", 0, len(records), 6 + 12 * len(records))
    strings = bytearray()
    for platform, encoding, language, name_id, raw in records:
        head += struct.pack(">6H", platform, encoding, language, name_id, len(raw), len(strings))
        strings += raw
    return head + bytes(strings)


def rename_font(src, dst):
    data = open(src, "rb").read()
    sfnt, num = struct.unpack(">IH", data[:6])
    tables = []
    for i in range(num):
        tag, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables.append((off, tag, data[off:off + length]))
    tables.sort()  # keep the original physical order of the tables
    out_tables = []
    for _, tag, blob in tables:
        if tag == b"name":
            blob = rename_name_table(blob)
        if tag == b"head":
            blob = blob[:8] + b"\0\0\0\0" + blob[12:]
        out_tables.append((tag, blob))
    header_len = 12 + 16 * num
    directory = {}
    body = bytearray()
    for tag, blob in out_tables:
        directory[tag] = (table_checksum(blob), header_len + len(body), len(blob))
        body += blob + b"\0" * (-len(blob) % 4)
    font = bytearray(data[:12])
    for tag in sorted(directory):
        font += struct.pack(">4sIII", tag, *directory[tag])
    font += body
    # head.checkSumAdjustment makes the whole file sum to the magic constant.
    adjust = (0xB1B0AFBA - table_checksum(bytes(font))) & 0xFFFFFFFF
    head_off = directory[b"head"][1]
    font[head_off + 8:head_off + 12] = struct.pack(">I", adjust)
    with open(dst, "wb") as f:
        f.write(font)
    print("%-22s %8d bytes" % (os.path.basename(dst), len(font)))


def make_fonts(package_dir):
    for src, dst in FONT_FILES:
        rename_font(os.path.join(package_dir, src), os.path.join(HERE, dst))
    with open(os.path.join(package_dir, "LICENSE_FONT"), "rb") as f:
        license_text = f.read()
    with open(os.path.join(HERE, "OFL.txt"), "wb") as f:
        f.write(license_text)


# ---------------------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fonts", metavar="DIR", help="unpacked @expo-google-fonts/montserrat package")
    parser.add_argument("--only", metavar="NAME", help="make only the asset whose file name contains NAME")
    args = parser.parse_args()

    jobs = [
        ("5th Bass.wav", lambda: write_wav("5th Bass.wav", fifth_bass(), True, 651568, "5th Bass")),
        ("Deep Bass.wav", lambda: write_wav("Deep Bass.wav", deep_bass(), False, 325896, "Deep Bass")),
        ("Harmonic Bass.wav", lambda: write_wav("Harmonic Bass.wav", harmonic_bass(), False, 325896, "Harmonic Bass")),
        ("Knock Bass.wav", lambda: write_wav("Knock Bass.wav", knock_bass(), False, 2605528, "Knock Bass")),
        ("Lately Bass.wav", lambda: write_wav("Lately Bass.wav", lately_bass(), False, 651560, "Lately Bass")),
        ("UKG Bass.wav", lambda: write_wav("UKG Bass.wav", ukg_bass(), False, 2605528, "UKG Bass")),
        ("KVLCLAP909.wav", lambda: write_wav("KVLCLAP909.wav", clap(), False, 81652, "Clap")),
        ("KVLHATK909.wav", lambda: write_wav("KVLHATK909.wav", closed_hat(), False, 81652, "Closed Hat")),
        ("KVLKICK909.wav", lambda: write_wav("KVLKICK909.wav", kick(), False, 81652, "Kick")),
        ("grain_overlay.png", grain_overlay),
        ("knob_face_satin.png", knob_face),
    ]
    for name, job in jobs:
        if args.only is None or args.only.lower() in name.lower():
            job()
    if args.fonts:
        make_fonts(args.fonts)


if __name__ == "__main__":
    main()
