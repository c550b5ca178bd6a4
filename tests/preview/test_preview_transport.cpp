#include "PreviewTransport.h"
#include "alloc_counter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace grol;

namespace
{
constexpr double rate44k = 44100.0;
constexpr double tps126 = 126.0 / 60.0 * 960.0 / 44100.0; // ticks per sample at 126 bpm, 44.1 kHz

Bassline makePattern (std::vector<PatternNote> notes, int bars = 1)
{
    Bassline b;
    b.notes = std::move (notes);
    b.bars = bars;
    b.lengthTicks = bars * ticksPerBar;
    return b;
}

PatternNote note (int tick, int length, int pitch = 36, int velocity = 100, bool slide = false)
{
    return PatternNote { tick, length, pitch, velocity, slide };
}

// Event lists as the processor keeps them: reserved once, cleared per block.
struct Lists
{
    PreviewTransport::NoteList notes;
    PreviewTransport::DrumList drums;

    Lists (size_t noteCapacity = 256, size_t drumCapacity = 64)
    {
        notes.reserve (noteCapacity);
        drums.reserve (drumCapacity);
    }

    void clear()
    {
        notes.clear();
        drums.clear();
    }
};

// Events of several blocks with offsets counted from the first sample of the run.
struct Timeline
{
    std::vector<PreviewNoteEvent> notes;
    std::vector<DrumTrigger> drums;
};

Timeline run (PreviewTransport& t, const Bassline& pattern, int totalSamples, int blockSize)
{
    Timeline out;
    Lists lists;
    for (int done = 0; done < totalSamples; done += blockSize)
    {
        const int n = std::min (blockSize, totalSamples - done);
        lists.clear();
        t.process (pattern, n, lists.notes, lists.drums);
        for (auto e : lists.notes)
        {
            e.offset += done;
            out.notes.push_back (e);
        }
        for (auto d : lists.drums)
        {
            d.offset += done;
            out.drums.push_back (d);
        }
    }
    return out;
}

PreviewTransport& started (PreviewTransport& t, double sampleRate = rate44k, double bpm = 126.0)
{
    t.prepare (sampleRate);
    t.setTempo (bpm);
    t.start();
    return t;
}
} // namespace

//==============================================================================
struct TempoCase
{
    double bpm;
    double sampleRate;
    int samplesPerStep;
};

class TransportTempo : public ::testing::TestWithParam<TempoCase>
{
};

// Drum triggers land on every sixteenth; a bar later the loop comes round to step 0 again.
TEST_P (TransportTempo, SixteenthsAndBarsLastTheExpectedNumberOfSamples)
{
    const auto c = GetParam();
    PreviewTransport t;
    started (t, c.sampleRate, c.bpm);

    const int bar = 16 * c.samplesPerStep;
    const auto events = run (t, makePattern ({ note (0, 120) }), bar + 1, bar + 1);

    ASSERT_EQ (events.drums.size(), 17u);
    for (int i = 0; i < 17; ++i)
    {
        EXPECT_EQ (events.drums[(size_t) i].offset, i * c.samplesPerStep) << "trigger " << i;
        EXPECT_EQ (events.drums[(size_t) i].step, i % 16);
    }
}

INSTANTIATE_TEST_SUITE_P (Figures, TransportTempo,
                          ::testing::Values (TempoCase { 126.0, 44100.0, 5250 }, // 84000 samples per bar
                                             TempoCase { 120.0, 48000.0, 6000 },
                                             // Tempos outside 20..400 run at 126 bpm.
                                             TempoCase { 10.0, 44100.0, 5250 }, TempoCase { 500.0, 44100.0, 5250 },
                                             TempoCase { std::numeric_limits<double>::quiet_NaN(), 44100.0, 5250 },
                                             // A sample rate of 0 means 44.1 kHz.
                                             TempoCase { 126.0, 0.0, 5250 }));

// Split into blocks, an event on an exact sample boundary may come one sample early or late (the
// position accumulates per block), but the loop never drifts.
TEST (PreviewTransport, BlockSizesDoNotDriftTheLoop)
{
    for (int blockSize : { 1, 63, 480, 4096 })
    {
        PreviewTransport t;
        started (t);
        const auto events = run (t, makePattern ({ note (0, 120) }, 2), 8 * 84000, blockSize);

        ASSERT_EQ (events.drums.size(), 8u * 16u) << blockSize;
        for (size_t i = 0; i < events.drums.size(); ++i)
        {
            EXPECT_NEAR (events.drums[i].offset, (double) i * 5250.0, 1.0) << blockSize << " trigger " << i;
            EXPECT_EQ (events.drums[i].step, (int) (i % 16));
        }
        EXPECT_EQ (std::count_if (events.notes.begin(), events.notes.end(), [] (auto& e) { return e.noteOn; }), 4)
            << blockSize;
    }
}

// At 192 kHz a sixteenth is 22857.14 samples: events land on the sample at or before their tick
// and the seam on the first sample at or after the loop end.
TEST (PreviewTransport, FractionalStepsRoundDownAndTheSeamRoundsUp)
{
    PreviewTransport t;
    started (t, 192000.0);
    const auto events = run (t, makePattern ({ note (0, 120) }), 365716, 365716);

    ASSERT_EQ (events.drums.size(), 17u);
    EXPECT_EQ (events.drums[1].offset, 22857);
    EXPECT_EQ (events.drums[7].offset, 160000);
    EXPECT_EQ (events.drums[15].offset, 342857);
    EXPECT_EQ (events.drums[16].offset, 365715);
}

TEST (PreviewTransport, TempoAndSwingSettersKeepTheirRanges)
{
    PreviewTransport t;
    const std::pair<double, double> tempos[] = { { 20.0, 20.0 },   { 400.0, 400.0 },
                                                 { 19.99, 126.0 }, { 400.01, 126.0 },
                                                 { 0.0, 126.0 },   { std::numeric_limits<double>::infinity(), 126.0 } };
    for (auto [in, expected] : tempos)
    {
        t.setTempo (in);
        EXPECT_EQ (t.bpm, expected) << in;
    }

    const std::pair<int, int> swings[] = { { -5, 0 }, { 0, 0 }, { 160, 160 }, { 239, 239 }, { 300, 239 } };
    for (auto [in, expected] : swings)
    {
        t.setSwingTicks (in);
        EXPECT_EQ (t.swingDelay, expected) << in;
    }
}

// A stopped transport, an empty pattern, a zero-length pattern or an empty block: nothing is
// emitted and nothing moves.
TEST (PreviewTransport, StandsStillWhenThereIsNothingToPlay)
{
    struct Case
    {
        const char* what;
        bool running;
        Bassline pattern;
        int numSamples;
    };
    Bassline zeroLength = makePattern ({ note (0, 240) });
    zeroLength.lengthTicks = 0;
    const Case cases[] = {
        { "stopped", false, makePattern ({ note (0, 240) }), 512 },
        { "no notes", true, makePattern ({}), 512 },
        { "zero length", true, zeroLength, 512 },
        { "empty block", true, makePattern ({ note (0, 240) }), 0 },
        { "negative block", true, makePattern ({ note (0, 240) }), -64 },
    };

    for (const auto& c : cases)
    {
        PreviewTransport t;
        started (t);
        if (! c.running)
            t.running = false;
        t.position = 1000.0;
        t.phase = 0.25f;

        Lists lists;
        t.process (c.pattern, c.numSamples, lists.notes, lists.drums);
        EXPECT_TRUE (lists.notes.empty()) << c.what;
        EXPECT_TRUE (lists.drums.empty()) << c.what;
        EXPECT_EQ (t.position, 1000.0) << c.what;
        EXPECT_EQ (t.phase.load(), 0.25f) << c.what;
    }
}

TEST (PreviewTransport, PositionAndPhaseAdvanceOnTheFreeClock)
{
    PreviewTransport t;
    started (t);
    const auto pattern = makePattern ({ note (0, 240) }, 2);
    Lists lists;
    t.process (pattern, 4410, lists.notes, lists.drums);
    EXPECT_DOUBLE_EQ (t.position, 4410 * tps126);
    EXPECT_FLOAT_EQ (t.getPhase(), (float) (4410 * tps126 / 7680.0));
    EXPECT_TRUE (t.isRunning());
}

//==============================================================================
TEST (PreviewTransport, NoteEventsCarryOffsetsVelocityAndLengths)
{
    PreviewTransport t;
    started (t);
    const auto pattern = makePattern ({ note (0, 240, 36, 127), note (480, 120, 43, 64) });
    const auto events = run (t, pattern, 20000, 20000);

    ASSERT_EQ (events.notes.size(), 4u);
    const auto& on0 = events.notes[0];
    EXPECT_TRUE (on0.noteOn);
    EXPECT_EQ (on0.offset, 0);
    EXPECT_EQ (on0.pitch, 36);
    EXPECT_EQ (on0.velocity, 1.0f);
    EXPECT_FALSE (on0.legato);

    EXPECT_FALSE (events.notes[1].noteOn);
    EXPECT_EQ (events.notes[1].offset, 5250);
    EXPECT_EQ (events.notes[1].velocity, 1.0f);

    EXPECT_TRUE (events.notes[2].noteOn);
    EXPECT_EQ (events.notes[2].offset, 10500);
    EXPECT_EQ (events.notes[2].velocity, 64 / 127.0f);
    EXPECT_EQ (events.notes[3].offset, 13125); // 600 ticks
    EXPECT_FALSE (t.noteHeld);
}

// A note that ends where the next begins: its note-off comes first, at the same offset.
TEST (PreviewTransport, NoteOffPrecedesTheNextNoteOnAtTheSameOffset)
{
    PreviewTransport t;
    started (t);
    const auto events = run (t, makePattern ({ note (0, 240, 36), note (240, 240, 38) }), 6000, 6000);

    ASSERT_EQ (events.notes.size(), 3u);
    EXPECT_FALSE (events.notes[1].noteOn);
    EXPECT_EQ (events.notes[1].pitch, 36);
    EXPECT_TRUE (events.notes[2].noteOn);
    EXPECT_EQ (events.notes[1].offset, 5250);
    EXPECT_EQ (events.notes[2].offset, 5250);
}

struct LegatoCase
{
    const char* what;
    int firstLength;
    bool secondSlides;
    bool expectFirstNoteOff;
    bool expectLegato;
};

class TransportLegato : public ::testing::TestWithParam<LegatoCase>
{
};

TEST_P (TransportLegato, OnlyASlidNoteStartedWhileANoteIsHeldIsLegato)
{
    const auto c = GetParam();
    PreviewTransport t;
    started (t);
    const auto pattern = makePattern ({ note (0, c.firstLength, 36), note (480, 240, 41, 100, c.secondSlides) });
    const auto events = run (t, pattern, 11000, 256);

    int firstOffs = 0;
    const PreviewNoteEvent* second = nullptr;
    for (const auto& e : events.notes)
    {
        if (! e.noteOn && e.pitch == 36)
            ++firstOffs;
        if (e.noteOn && e.pitch == 41)
            second = &e;
    }
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (firstOffs, c.expectFirstNoteOff ? 1 : 0) << c.what;
    EXPECT_EQ (second->legato, c.expectLegato) << c.what;
}

INSTANTIATE_TEST_SUITE_P (Cases, TransportLegato,
                          ::testing::Values (LegatoCase { "slid into an overlapping note", 600, true, false, true },
                                             LegatoCase { "plain note after an overlap", 600, false, false, false },
                                             LegatoCase { "slid, first ends exactly at the start", 480, true, true,
                                                          false },
                                             LegatoCase { "slid after a gap", 240, true, true, false }));

TEST (PreviewTransport, ASlidFirstNoteWithNothingHeldIsNotLegato)
{
    PreviewTransport t;
    started (t);
    const auto events = run (t, makePattern ({ note (0, 240, 36, 100, true) }), 512, 512);
    ASSERT_EQ (events.notes.size(), 1u);
    EXPECT_FALSE (events.notes[0].legato);
}

//==============================================================================
// Loop seam: the held note ends exactly at the seam, and the first window after it starts at tick
// 0, so the note and the drum on tick 0 sound at the first sample after the seam even though the
// seam itself falls inside a sample.
TEST (PreviewTransport, EventsAcrossTheLoopSeamStartAtTheSampleAfterIt)
{
    PreviewTransport t;
    started (t);
    // The second note runs past the pattern's end, so only the seam can end it.
    const auto pattern = makePattern ({ note (0, 240, 36), note (2880, 1200, 40) });
    t.position = 2880.0; // on the second note
    t.atLoopStart = false;

    Lists lists;
    t.process (pattern, 100, lists.notes, lists.drums); // plays the note-on at 2880
    ASSERT_TRUE (t.noteHeld);

    // Put the seam 2.5 samples into the next block.
    t.position = 3840.0 - 2.5 * tps126;
    lists.clear();
    t.process (pattern, 64, lists.notes, lists.drums);

    ASSERT_EQ (lists.notes.size(), 2u);
    EXPECT_FALSE (lists.notes[0].noteOn);
    EXPECT_EQ (lists.notes[0].pitch, 40);
    EXPECT_EQ (lists.notes[0].offset, 3);
    EXPECT_TRUE (lists.notes[1].noteOn);
    EXPECT_EQ (lists.notes[1].pitch, 36);
    EXPECT_EQ (lists.notes[1].offset, 3);

    ASSERT_EQ (lists.drums.size(), 1u);
    EXPECT_EQ (lists.drums[0].offset, 3);
    EXPECT_EQ (lists.drums[0].step, 0);

    // 0.5 samples' worth of overshoot carried over, plus the rest of the block.
    EXPECT_NEAR (t.position, (64 - 2.5) * tps126, 1e-9);
}

// A block that wraps the loop more than once keeps every offset inside the block and every
// pattern note sounds once per loop.
TEST (PreviewTransport, ABlockLongerThanTheLoopWrapsEveryTime)
{
    PreviewTransport t;
    started (t, 8000.0, 400.0); // 4800 samples per bar
    const auto pattern = makePattern ({ note (0, 240), note (1920, 240) });
    Lists lists;
    t.process (pattern, 12000, lists.notes, lists.drums);

    int noteOns = 0;
    for (const auto& e : lists.notes)
    {
        EXPECT_GE (e.offset, 0);
        EXPECT_LT (e.offset, 12000);
        noteOns += e.noteOn ? 1 : 0;
    }
    EXPECT_EQ (noteOns, 5); // both notes in bars 1 and 2, the first in the half bar 3
    EXPECT_EQ (lists.drums.size(), 40u);
    EXPECT_GE (t.position, 0.0);
    EXPECT_LT (t.position, 3840.0);
}

// A new, shorter pattern while the position lies beyond its end: one sample wraps it.
TEST (PreviewTransport, APositionBeyondAShorterPatternWrapsInTheFirstSample)
{
    PreviewTransport t;
    started (t);
    t.position = 8000.0;
    Lists lists;
    t.process (makePattern ({ note (0, 240) }), 16, lists.notes, lists.drums);

    ASSERT_FALSE (lists.notes.empty());
    EXPECT_EQ (lists.notes[0].offset, 1); // still beyond after one wrap: tick 0 at the next sample
    EXPECT_NEAR (t.position, 15 * tps126, 1e-9);
}

TEST (PreviewTransport, SwingDelaysOnlyOddSixteenths)
{
    PreviewTransport t;
    started (t);
    t.setSwingTicks (160);
    const auto events = run (t, makePattern ({ note (0, 240) }), 84000, 84000);

    ASSERT_EQ (events.drums.size(), 16u);
    for (const auto& d : events.drums)
    {
        const double tick = d.step * 240.0 + ((d.step & 1) != 0 ? 160.0 : 0.0);
        EXPECT_EQ (d.offset, (int) std::floor (tick / tps126)) << "step " << d.step;
    }
    EXPECT_EQ (events.drums[1].offset, 8750);
}

//==============================================================================
TEST (PreviewTransport, StopEndsAHeldNoteAndResets)
{
    PreviewTransport t;
    started (t);
    const auto pattern = makePattern ({ note (0, 960, 45) });
    Lists lists;
    t.process (pattern, 1000, lists.notes, lists.drums);
    ASSERT_TRUE (t.noteHeld);

    lists.clear();
    t.stop (lists.notes);
    ASSERT_EQ (lists.notes.size(), 1u);
    EXPECT_FALSE (lists.notes[0].noteOn);
    EXPECT_EQ (lists.notes[0].offset, 0);
    EXPECT_EQ (lists.notes[0].pitch, 45);
    EXPECT_FALSE (t.isRunning());
    EXPECT_FALSE (t.noteHeld);
    EXPECT_EQ (t.heldPitch, -1);
    EXPECT_EQ (t.position, 0.0);
    EXPECT_EQ (t.getPhase(), 0.0f);

    lists.clear();
    t.stop (lists.notes);
    EXPECT_TRUE (lists.notes.empty());
}

TEST (PreviewTransport, PrepareResetsTheLoopButNotTheRunningFlag)
{
    PreviewTransport t;
    started (t);
    Lists lists;
    t.process (makePattern ({ note (0, 960) }), 1000, lists.notes, lists.drums);
    t.prepare (48000.0);
    EXPECT_TRUE (t.isRunning());
    EXPECT_EQ (t.position, 0.0);
    EXPECT_FALSE (t.noteHeld);
    EXPECT_EQ (t.sampleRate, 48000.0);
}

//==============================================================================
// Host lock.
namespace
{
struct Locked
{
    PreviewTransport t;
    Bassline pattern = makePattern ({ note (0, 1920, 36) }); // held for half the bar
    Lists lists;

    Locked (double sampleRate = rate44k, double bpm = 126.0)
    {
        started (t, sampleRate, bpm);
        t.syncToHost = true;
        t.hostPlaying = true;
    }

    void block (double hostTick, int n = 512)
    {
        lists.clear();
        t.hostPpq = hostTick / 960.0;
        t.process (pattern, n, lists.notes, lists.drums);
    }

    bool endedANoteAtZero() const
    {
        return ! lists.notes.empty() && ! lists.notes[0].noteOn && lists.notes[0].offset == 0;
    }
};
} // namespace

TEST (PreviewTransportHostLock, TheFirstLockedBlockAlwaysSeeks)
{
    Locked h;
    h.t.syncToHost = false;
    h.block (0.0, 1000); // free-running: note-on at 0, note held
    ASSERT_TRUE (h.t.noteHeld);
    EXPECT_FALSE (h.t.wasSynced);

    // The host reports exactly where the transport is: no drift, but the first locked block seeks.
    const double here = h.t.position;
    h.t.syncToHost = true;
    h.block (here);
    EXPECT_TRUE (h.endedANoteAtZero());
    EXPECT_TRUE (h.t.wasSynced);
    EXPECT_NEAR (h.t.position, here + 512 * tps126, 1e-9);
}

TEST (PreviewTransportHostLock, ASteadyHostCausesNoFurtherSeeks)
{
    Locked h;
    h.block (1000.0);
    const double jitter[] = { 0.4, -0.45, 0.0, 0.3, -0.2 };
    double ownPosition = h.t.position;

    for (double j : jitter)
    {
        h.block (ownPosition + j); // the host reports the same place, give or take 0.5 ticks
        EXPECT_FALSE (h.endedANoteAtZero()) << j;
        ownPosition += 512 * tps126;
        EXPECT_NEAR (h.t.position, ownPosition, 1e-9) << j; // the transport kept its own clock
    }
}

struct DriftCase
{
    double bpm;
    double sampleRate;
    double drift; // ticks
    bool seeks;
};

class HostLockTolerance : public ::testing::TestWithParam<DriftCase>
{
};

// The tolerance is max(0.5, 4 ticks-per-sample) ticks.
TEST_P (HostLockTolerance, SeeksOnlyBeyondTheTolerance)
{
    const auto c = GetParam();
    Locked h (c.sampleRate, c.bpm);
    h.block (1000.0, 64);
    const double before = h.t.position;
    const double tps = c.bpm / 60.0 * 960.0 / c.sampleRate;

    h.block (before + c.drift, 64);
    const double expected = (c.seeks ? before + c.drift : before) + 64 * tps;
    EXPECT_NEAR (h.t.position, expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P (Cases, HostLockTolerance,
                          ::testing::Values (DriftCase { 126.0, 44100.0, 0.49, false },
                                             DriftCase { 126.0, 44100.0, -0.49, false },
                                             DriftCase { 126.0, 44100.0, 0.51, true },
                                             DriftCase { 126.0, 44100.0, -0.6, true },
                                             DriftCase { 400.0, 8000.0, 3.1, false }, // tolerance 3.2 ticks
                                             DriftCase { 400.0, 8000.0, 3.3, true }));

TEST (PreviewTransportHostLock, AJumpSeeksAndEndsTheHeldNoteAtOffsetZero)
{
    Locked h;
    h.block (0.0);
    ASSERT_TRUE (h.t.noteHeld);
    h.block (h.t.position);
    ASSERT_FALSE (h.endedANoteAtZero());

    h.block (1500.0);
    EXPECT_TRUE (h.endedANoteAtZero());
    EXPECT_FALSE (h.t.noteHeld);
    EXPECT_NEAR (h.t.position, 1500.0 + 512 * tps126, 1e-9);
}

// Host positions are taken modulo the loop, negative ones too, and a position within the
// tolerance of the seam counts as the loop start (so the note on tick 0 sounds at once).
TEST (PreviewTransportHostLock, HostPositionsMapOntoTheLoop)
{
    struct Case
    {
        double hostTick;
        double expectedTick;
        bool noteAtOffsetZero;
    };
    const Case cases[] = {
        { 3840.0 * 5 + 100.0, 100.0, false },
        { -100.0, 3740.0, false },
        { 3840.0 - 0.3, 0.0, true },
        { 3840.0 * 2 + 0.4, 0.0, true },
    };

    for (const auto& c : cases)
    {
        Locked h;
        h.block (c.hostTick);
        EXPECT_NEAR (h.t.position, c.expectedTick + 512 * tps126, 1e-6) << c.hostTick;
        const bool onAtZero = ! h.lists.notes.empty() && h.lists.notes[0].noteOn && h.lists.notes[0].offset == 0;
        EXPECT_EQ (onAtZero, c.noteAtOffsetZero) << c.hostTick;
    }
}

TEST (PreviewTransportHostLock, ANonFiniteHostPositionDoesNotLock)
{
    for (double ppq : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        Locked h;
        h.lists.clear();
        h.t.hostPpq = ppq;
        h.t.process (h.pattern, 512, h.lists.notes, h.lists.drums);
        EXPECT_FALSE (h.t.wasSynced);
        EXPECT_NEAR (h.t.position, 512 * tps126, 1e-9);
    }
}

TEST (PreviewTransportHostLock, FreeRunningBlocksClearTheSyncedFlag)
{
    Locked h;
    h.block (0.0);
    EXPECT_TRUE (h.t.wasSynced);
    h.t.hostPlaying = false;
    h.block (0.0);
    EXPECT_FALSE (h.t.wasSynced);
}

//==============================================================================
// A tempo or sample rate that slipped past the setters stops the clock instead of corrupting it.
TEST (PreviewTransport, ANonFiniteClockStandsStill)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), 0.0, -126.0,
                           std::numeric_limits<double>::infinity() };
    for (double bpm : bad)
    {
        PreviewTransport t;
        started (t);
        t.bpm = bpm;
        Lists lists;
        t.process (makePattern ({ note (0, 240) }), 512, lists.notes, lists.drums);
        EXPECT_TRUE (lists.notes.empty()) << bpm;
        EXPECT_EQ (t.position, 0.0) << bpm;
    }
}

// Lists are never grown: what does not fit is dropped, the transport's state moves on as if it had
// been emitted, and a full note list still releases its last note.
TEST (PreviewTransport, EventsBeyondTheReservedCapacityAreDropped)
{
    std::vector<PatternNote> notes;
    for (int step = 0; step < 16; ++step)
        notes.push_back (note (step * 240, 120, 36 + step));
    const auto pattern = makePattern (notes);

    PreviewTransport small, reference;
    started (small);
    started (reference);

    Lists tight (4, 2), roomy;
    const auto* noteData = tight.notes.data();
    const auto* drumData = tight.drums.data();
    small.process (pattern, 84000, tight.notes, tight.drums);
    reference.process (pattern, 84000, roomy.notes, roomy.drums);

    EXPECT_EQ (tight.notes.data(), noteData);
    EXPECT_EQ (tight.drums.data(), drumData);
    EXPECT_EQ (tight.notes.capacity(), 4u);
    ASSERT_EQ (tight.notes.size(), 4u);
    EXPECT_FALSE (tight.notes.back().noteOn);
    EXPECT_EQ (tight.drums.size(), 2u);

    EXPECT_EQ (roomy.notes.size(), 32u);
    EXPECT_EQ (small.position, reference.position);
    EXPECT_EQ (small.noteHeld, reference.noteHeld);
    EXPECT_EQ (small.heldPitch, reference.heldPitch);

    // Without any reserved room nothing is appended at all.
    PreviewTransport none;
    started (none);
    PreviewTransport::NoteList unreservedNotes;
    PreviewTransport::DrumList unreservedDrums;
    none.process (pattern, 84000, unreservedNotes, unreservedDrums);
    EXPECT_EQ (unreservedNotes.capacity(), 0u);
    EXPECT_EQ (unreservedDrums.capacity(), 0u);
}

TEST (PreviewTransport, AudioThreadOperationsDoNotAllocate)
{
    std::vector<PatternNote> notes;
    for (int step = 0; step < 32; ++step)
        notes.push_back (note (step * 240, 300, 36 + step % 12, 100, step % 3 == 0));
    const auto pattern = makePattern (notes, 2);

    PreviewTransport t;
    t.prepare (rate44k);
    Lists lists;
    int64_t allocations = 0;
    {
        test::ScopedAllocationCount count;
        t.setTempo (128.0);
        t.setSwingTicks (120);
        t.start();
        for (int block = 0; block < 200; ++block)
        {
            lists.clear();
            t.syncToHost = block > 100;
            t.hostPlaying = true;
            t.hostPpq = block * 0.7;
            t.process (pattern, 1024, lists.notes, lists.drums);
        }
        lists.clear();
        t.seek (100.0, lists.notes);
        t.emitEvents (pattern, 0, 512, 0.05, lists.notes, nullptr);
        t.stop (lists.notes);
        allocations = count.count();
    }
    EXPECT_EQ (allocations, 0);
}

// The counter must see allocations at all, or the checks above prove nothing.
TEST (AllocationCounter, CountsOperatorNewAndMallocOnThisThread)
{
    int64_t counted = 0;
    {
        test::ScopedAllocationCount count;
        std::vector<int> v (100);
        juce::ignoreUnused (v);
        juce::HeapBlock<float> block (256);
        counted = count.count();
    }
    EXPECT_GE (counted, 1); // 2 where malloc is counted too
}
