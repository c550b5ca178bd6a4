/*
 * Checks how a loaded reference pattern is varied into a bassline: seeded random streams salted
 * per purpose, weighted picks, snapping and folding pitches, transposing the reference onto the
 * root, and the output of varyReferencePattern at different vary amounts. Helpers build references
 * with their lowest pitch and statistics filled in, and read a bar of the result back as steps.
 * Several tests rebuild the expected notes from the same salted streams, seedPatternRandom (seed,
 * salt, bar index), and compare them. The last test pins whole outputs, so a change in any draw,
 * its order or its condition shows up.
 */
#include "PatternChecks.h"
#include "ReferenceText.h"
#include "Variation.h"

#include <gtest/gtest.h>

using namespace grol;

namespace
{

// Builds a reference the way the tests need it: lowest pitch, statistics and the loaded flag all
// come from the notes. With no notes the lowest pitch is 48 and loaded stays false, so a test that
// wants a loaded empty reference has to set the flag afterwards.
ReferencePattern makeReference (int bars, int key, std::vector<ReferenceNote> notes)
{
    ReferencePattern r;
    r.bars = bars;
    r.key = key;
    r.notes = std::move (notes);
    // The front note only seeds the minimum. For grooveInA the loop then lowers it from 33 to the
    // smallest pitch, which is again 33.
    r.lowestPitch = r.notes.empty() ? 48 : r.notes.front().pitch;
    for (const auto& n : r.notes)
        r.lowestPitch = std::min (r.lowestPitch, n.pitch);
    // The picks and generateBar read ref.stats, so the statistics must be filled before the
    // reference is used.
    computeReferenceStats (r);
    r.loaded = ! r.notes.empty();
    return r;
}

// Key C, base note 36 (root 36), MINOR, range 2, no swing, no slide, shortest gate.
GeneratorParams plainParams (int bars, int seed)
{
    GeneratorParams p;
    p.key = 0;
    p.baseNote = 36;
    p.scale = 0;
    p.range = 2;
    p.slide = 0.0f;
    p.swing = 0.0f;
    p.length = 0.0f;
    p.bars = bars;
    p.seed = seed;
    return p;
}

// A one-bar groove in A (lowest note A1) that lands on root 36 as C2, G2, C3, C2.
ReferencePattern grooveInA()
{
    // Key 9 with lowest note 33 makes 33 the reference root, and root 36 shifts every note up by
    // 3: 33→36, 40→43, 45→48.
    return makeReference (1, 9, { { 0, 2, 33, 100 }, { 4, 1, 40, 90 }, { 8, 2, 45, 110 }, { 14, 1, 33, 100 } });
}

// Compares only step, pitch and velocity, so two bars can be checked for equal content while their
// tick offsets and gate lengths are ignored.
struct StepNote
{
    int step, pitch, velocity;
    bool operator== (const StepNote& o) const { return step == o.step && pitch == o.pitch && velocity == o.velocity; }
};

// The step within its bar is (tick % ticksPerBar) / ticksPerStep. With 240 ticks per step and 3840
// per bar, tick 4800 is bar 1, step 4.
std::vector<StepNote> barOf (const Bassline& b, int bar)
{
    std::vector<StepNote> result;
    for (const auto& n : b.notes)
        if (n.tick / ticksPerBar == bar)
            result.push_back ({ (n.tick % ticksPerBar) / ticksPerStep, n.pitch, n.velocity });
    return result;
}

} // namespace

TEST (VariationRandom, SaltedSeedsAndFirstDraw)
{
    // The salted seeds for seed 1 and index 0 are pinned per salt, so a changed salt or mixing
    // rule fails here first.
    const std::pair<uint64_t, uint32_t> cases[] = {
        { VarySalt::bar, 3051666819u },   { VarySalt::repeat, 891631233u }, { VarySalt::note, 3659507950u },
        { VarySalt::extra, 2997050847u }, { VarySalt::slide, 1849908758u },
    };
    for (auto [salt, want] : cases)
        EXPECT_EQ (seedPatternRandom (1, salt, 0).state, PatternRandom (want).state) << std::hex << salt;

    auto bar = seedPatternRandom (1, VarySalt::bar, 0);
    // The first float of the bar stream is pinned as well, which ties the generator's float
    // conversion to the state.
    EXPECT_EQ (bar.nextFloat(), 0.0300295352935791f);
    // The index and the seed both change the stream.
    EXPECT_NE (seedPatternRandom (1, VarySalt::bar, 1).state, seedPatternRandom (1, VarySalt::bar, 0).state);
    EXPECT_NE (seedPatternRandom (2, VarySalt::bar, 0).state, seedPatternRandom (1, VarySalt::bar, 0).state);
}

TEST (VariationPicks, PickWeightedDrawsOnceUnscaledAndFallsBack)
{
    // The first nextFloat after seeding with 1 is 0.7812988758087158.
    struct Case
    {
        std::vector<float> weights;
        int fallback, want;
    };
    // The draw is the unscaled 0.78 compared against running sums. For 0.5 and 0.3 it passes 0.5
    // and ends below 0.8, giving index 1; for 0.9 it stops at once; 0.5 and 0.2 reach only 0.7, so
    // the fallback is returned.
    const Case cases[] = {
        { { 0.5f, 0.3f }, 9, 1 },
        { { 0.9f, 0.1f }, 9, 0 },
        { { 0.5f, 0.2f }, 7, 7 }, // the weights are used up before the draw
        { {}, 3, 3 },
    };
    PatternRandom afterOneDraw (1);
    afterOneDraw.next();
    for (const auto& c : cases)
    {
        PatternRandom rng (1);
        EXPECT_EQ (pickWeighted (rng, c.weights.data(), (int32_t) c.weights.size(), c.fallback), c.want);
        // Each case, the empty weight list included, uses exactly one draw, so later draws from
        // the same stream stay in place.
        EXPECT_EQ (rng.state, afterOneDraw.state);
    }

    ReferenceStats empty;
    empty.lengthWeights = {}; // nothing to pick from: the fallback length 2
    PatternRandom rng (1);
    EXPECT_EQ (pickLength (rng, empty), 2);
    empty.topVelocities = { 300, 5, 5, 5 };
    // A velocity of 300 in the statistics comes back here as 127, the top of the MIDI range.
    EXPECT_EQ (pickVelocity (rng, empty), 127);
}

TEST (VariationPicks, PickPitchWeighsByIntervalAndNeedsAPool)
{
    ReferenceStats stats;
    PatternRandom rng (1);
    const auto before = rng.state;
    EXPECT_EQ (pickPitch (rng, stats, {}, 41), 41);
    // With an empty pool, pickPitch returns the previous pitch and leaves the stream untouched.
    EXPECT_EQ (rng.state, before);

    // From 36: same 0.4, fifth 0.15 / 8, octave 0.1; the draw 0.78 * 0.51875 = 0.4053 passes the
    // first weight and ends in the second.
    EXPECT_EQ (pickPitch (rng, stats, { 36, 43, 48 }, 36), 43);
    stats.samePitchShare = 0.0f; // a weight below 0.0001 still counts as 0.0001
    stats.octaveShare = 1.0f;
    PatternRandom again (1);
    // With same-pitch weight at the floor and octave weight 1, the same draw lands on the octave,
    // 48.
    EXPECT_EQ (pickPitch (again, stats, { 36, 43, 48 }, 36), 48);
}

TEST (VariationPitch, SnapToScaleAndFoldIntoRange)
{
    const auto& minor = scaleIntervals (0);
    const std::vector<int32_t> fifthOnly { 0, 7 };
    struct Snap
    {
        int pitch;
        const std::vector<int32_t>* offsets;
        int want;
    };
    const Snap snaps[] = {
        { 37, &minor, 36 }, // offsets 0 and 2 equally near: the earlier
        { 47, &minor, 46 }, // offset 10 and the root above equally near: the offset
        { 44, &minor, 44 },     { 25, &minor, 24 },
        { 35, &minor, 34 },     { 47, &fifthOnly, 48 }, // the root above strictly nearer
        { 40, &fifthOnly, 43 },
    };
    for (const auto& s : snaps)
        EXPECT_EQ (snapToScale (s.pitch, 36, *s.offsets), s.want) << s.pitch;
    // With no offsets there is nothing to snap to, and the pitch is returned as it is.
    EXPECT_EQ (snapToScale (37, 36, {}), 37);

    struct Fold
    {
        int pitch, root, range, want;
    };
    // Pitches outside the range move by whole octaves (80→68, 30→42, 35→47), except past the MIDI
    // ends: 200 becomes 127 and -30 becomes 0.
    const Fold folds[] = {
        { 80, 48, 1, 68 },  { 30, 48, 1, 42 }, { 100, 48, 3, 88 }, { 95, 48, 3, 95 },    { 72, 48, 0, 60 },
        { 107, 48, 9, 95 }, { 36, 48, 1, 36 }, { 35, 48, 1, 47 },  { 200, 120, 3, 127 }, { -30, 0, 1, 0 },
    };
    for (const auto& f : folds)
        EXPECT_EQ (foldIntoRange (f.pitch, f.root, f.range), f.want) << f.pitch << " root " << f.root;
}

TEST (VariationPitch, ScaleNotesAreTheReferenceTransposedToTheRoot)
{
    // Key A with lowest note A1: the reference's root is 33, so E2 (40) lands on 43 for root 36.
    // 34 snaps onto 36 (no duplicate); 69 lands on 72 and folds down an octave.
    const auto ref = makeReference (
        1, 9, { { 0, 1, 40, 100 }, { 1, 1, 33, 100 }, { 2, 1, 34, 100 }, { 3, 1, 45, 100 }, { 4, 1, 69, 100 } });
    // The pool comes back sorted and without duplicates, even though the reference's first note,
    // 40, lands on 43.
    EXPECT_EQ (buildScaleNotes (ref, 36, scaleIntervals (0), 2), (std::vector<int32_t> { 36, 43, 48, 60 }));

    // Lowest note above the key's pitch class: C#2 (37) with key A gives the reference root A2 (45),
    // so C#2 lands a minor sixth below root 36 and snaps to 27.
    const auto high = makeReference (1, 9, { { 0, 1, 37, 100 }, { 1, 1, 45, 100 } });
    // The pool may reach below the root when the reference's lowest note lies above the key's
    // pitch class.
    EXPECT_EQ (buildScaleNotes (high, 36, scaleIntervals (0), 2), (std::vector<int32_t> { 27, 36 }));
}

TEST (Variation, NoReferenceGivesAnEmptyPatternOfTheRightShape)
{
    auto p = plainParams (3, 77);
    auto loadedWithoutNotes = makeReference (1, 0, {});
    loadedWithoutNotes.loaded = true;
    for (const auto& ref : { ReferencePattern(), loadedWithoutNotes })
    {
        const auto b = varyReferencePattern (p, ref, 0.5f);
        EXPECT_TRUE (b.notes.empty());
        // A request for 3 bars yields 2 pattern bars even with no notes, and the length follows
        // the bar count that comes back.
        EXPECT_EQ (b.bars, 2);
        EXPECT_EQ (b.lengthTicks, 2 * ticksPerBar);
        EXPECT_EQ (b.seed, 77);
    }
    auto flagOnly = grooveInA();
    flagOnly.loaded = false;
    // The loaded flag alone decides: a reference that has notes but is not loaded still gives no
    // notes.
    EXPECT_TRUE (varyReferencePattern (p, flagOnly, 0.0f).notes.empty());
}

TEST (Variation, VaryZeroRepeatsTheTransposedReferenceOnEveryBarWhateverTheSeed)
{
    // Lengths from the gate 0.55: two steps 264 ticks, one step 132.
    const std::vector<PatternNote> bar = { { 0, 264, 36, 100, false },
                                           { 960, 132, 43, 90, false },
                                           { 1920, 264, 48, 110, false },
                                           { 3360, 132, 36, 100, false } };
    for (int seed : { 1, 2, 999999 })
    {
        SCOPED_TRACE (seed);
        // The seed changes nothing at vary 0, so every seed must give the same 16 notes.
        const auto b = varyReferencePattern (plainParams (4, seed), grooveInA(), 0.0f);
        ASSERT_EQ (b.notes.size(), 16u);
        for (size_t i = 0; i < b.notes.size(); ++i)
        {
            // i % 4 picks the note of the bar and i / 4 the bar it falls in, moved along by whole
            // bars.
            auto want = bar[i % 4];
            want.tick += (int) (i / 4) * ticksPerBar;
            EXPECT_EQ (b.notes[i], want) << i;
        }
    }

    // A four-bar reference in a one-bar pattern: only its first bar.
    const auto four = makeReference (
        4, 0, { { 0, 1, 36, 100 }, { 6, 1, 38, 100 }, { 20, 1, 43, 100 }, { 40, 1, 41, 100 }, { 60, 1, 39, 100 } });
    // A negative vary acts like 0. A one-bar pattern keeps only the steps 0 and 6 that fall in the
    // reference's first 16 steps, each one step long, so 132 ticks.
    const auto one = varyReferencePattern (plainParams (1, 5), four, -3.0f);
    ASSERT_EQ (one.notes.size(), 2u);
    EXPECT_EQ (one.notes[0], (PatternNote { 0, 132, 36, 100, false }));
    EXPECT_EQ (one.notes[1], (PatternNote { 6 * 240, 132, 38, 100, false }));
}

TEST (Variation, VaryOneMakesEveryBarFreshWithoutADrawForTheChoice)
{
    const auto ref = grooveInA();
    const auto pool = buildScaleNotes (ref, 36, scaleIntervals (0), 2);
    for (int seed = 1; seed <= 20; ++seed)
    {
        SCOPED_TRACE (seed);
        const auto b = varyReferencePattern (plainParams (2, seed), ref, 1.5f);

        std::vector<StepNote> want;
        // 36 is grooveInA's first note moved up by 3. The same variable goes to the generateBar
        // call of each bar.
        int32_t previous = 36; // the first transposed note
        for (int f = 0; f < 2; ++f)
        {
            // Each output bar f has its own bar-salted stream, and the expected notes match only
            // if varyReferencePattern makes no other draw from that stream.
            auto rng = seedPatternRandom ((uint32_t) seed, VarySalt::bar, f);
            // Steps are offset by 16 per bar, so bar 1's notes sit at steps 16 to 31, just as tick
            // / ticksPerStep gives for the result.
            for (const auto& n : generateBar (rng, ref.stats, pool, 16 * f, previous))
                want.push_back ({ n.step, n.pitch, n.velocity });
        }
        std::vector<StepNote> got;
        for (const auto& n : b.notes)
            got.push_back ({ n.tick / ticksPerStep, n.pitch, n.velocity });
        EXPECT_EQ (got, want);
    }
}

TEST (Variation, BarsPastTheReferenceRepeatTheOutputBarBeforeWhenTheRepeatDrawPasses)
{
    const auto ref = grooveInA();
    const float v = 0.5f; // no fresh bars; copied notes vary
    // At vary 0.5 this is (1 − 0.25) × 0.6 = 0.45.
    const float repeatChance = (1.0f - v * 0.5f) * 0.6f;
    int repeats = 0, copies = 0;
    for (int seed = 1; seed <= 40; ++seed)
    {
        const auto b = varyReferencePattern (plainParams (4, seed), ref, v);
        for (int f = 1; f < 4; ++f)
        {
            auto rng = seedPatternRandom ((uint32_t) seed, VarySalt::repeat, f);
            const bool repeat = rng.nextFloat() < repeatChance;
            // An empty bar before is counted as a copy, since there is no content to compare a
            // repeat against.
            if (! repeat || barOf (b, f - 1).empty())
            {
                ++copies;
                continue;
            }
            ++repeats;
            EXPECT_EQ (barOf (b, f), barOf (b, f - 1)) << "seed " << seed << " bar " << f;
        }
    }
    // 40 seeds × 3 bars give 120 checks at a chance of 0.45, so both outcomes must show up more
    // than 10 times.
    EXPECT_GT (repeats, 10);
    EXPECT_GT (copies, 10);
}

TEST (Variation, GateLengthsAndThePatternEnd)
{
    struct Case
    {
        int step, steps;
        float length;
        int want;
    };
    // One step is 240 ticks. Gate 0 gives 0.55 of a note's steps (132, or 396 for 3 steps); gate 1
    // gives 444 for one step.
    const Case cases[] = {
        { 0, 1, 0.0f, 132 },
        { 0, 1, 1.0f, 444 },
        { 0, 3, 0.0f, 396 },
        { 15, 8, 1.0f, 240 }, // cut at the end of the one-bar pattern
    };
    for (const auto& c : cases)
    {
        auto p = plainParams (1, 3);
        p.length = c.length;
        const auto b = varyReferencePattern (p, makeReference (1, 0, { { c.step, c.steps, 36, 100 } }), 0.0f);
        ASSERT_EQ (b.notes.size(), 1u);
        // The last case would run past tick 3840, so it is cut to 3840 − 3600 = 240.
        EXPECT_EQ (b.notes[0].length, c.want) << c.step << " " << c.steps << " " << c.length;
    }
}

TEST (Variation, SlidesOnlyBetweenNearNotesAStepOrTwoApart)
{
    struct Case
    {
        const char* what;
        int secondStep, secondPitch;
        float slide;
        bool candidate;
    };
    const Case cases[] = {
        { "one step, a tone", 1, 38, 1.0f, true },     { "two steps, a fourth", 2, 41, 1.0f, true },
        { "two steps, a fifth", 2, 43, 1.0f, false },  { "one step, same pitch", 1, 36, 1.0f, false },
        { "three steps, a tone", 3, 38, 1.0f, false }, { "slide amount 0", 1, 38, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A slide is a candidate only for notes 1 or 2 steps apart whose pitches differ by at most
        // a fourth. A fifth, the same pitch or 3 steps apart rules it out, and so does a slide
        // amount of 0.
        const auto ref = makeReference (1, 0, { { 0, 1, 36, 100 }, { c.secondStep, 1, c.secondPitch, 100 } });
        int slides = 0;
        for (int seed = 1; seed <= 40; ++seed)
        {
            auto p = plainParams (1, seed);
            p.slide = c.slide;
            const auto b = varyReferencePattern (p, ref, 0.0f);
            ASSERT_EQ (b.notes.size(), 2u);
            const int gap = c.secondStep * 240;
            auto rng = seedPatternRandom ((uint32_t) seed, VarySalt::slide, 0);
            // The decision uses the first float of the slide stream at index 0, against slide ×
            // 0.55.
            const bool wantSlide = c.candidate && rng.nextFloat() < c.slide * 0.55f;
            EXPECT_EQ (b.notes[1].slide, wantSlide) << seed;
            EXPECT_FALSE (b.notes[0].slide);
            // A slid-into note stretches the note before it to the gap plus 120 ticks. Otherwise
            // that note keeps its gate length of 132, cut to the gap when the gap is shorter.
            EXPECT_EQ (b.notes[0].length, wantSlide ? gap + 120 : std::min (132, gap)) << seed;
            slides += wantSlide ? 1 : 0;
        }
        if (c.candidate)
        {
            // Over 40 seeds at a chance of 0.55, some notes should slide and some should not.
            EXPECT_GT (slides, 0);
            EXPECT_LT (slides, 40);
        }
    }
}

TEST (Variation, EveryVariationIsWellFormedAndReproducible)
{
    const ReferencePattern refs[] = {
        grooveInA(),
        makeReference (2, 0,
                       { { 0, 3, 36, 100 },
                         { 3, 1, 38, 80 },
                         { 6, 2, 43, 100 },
                         { 7, 1, 48, 120 },
                         { 16, 1, 36, 100 },
                         { 18, 12, 39, 90 },
                         { 31, 1, 41, 100 } }),
        makeReference (4, 7,
                       { { 0, 1, 31, 100 },
                         { 1, 1, 31, 100 },
                         { 2, 1, 43, 100 },
                         { 20, 4, 38, 60 },
                         { 33, 1, 31, 127 },
                         { 47, 2, 50, 100 },
                         { 48, 1, 31, 1 },
                         { 63, 8, 34, 100 } }),
    };
    for (const auto& ref : refs)
        for (int bars : { 1, 2, 4 })
            for (float v : { 0.0f, 0.3f, 0.6f, 0.775f, 1.0f })
                for (int seed : { 1, 2, 3, 4242, 999999 })
                {
                    auto p = grol::testing::makeParams (0, seed, 0.5f, seed % 12, seed % 6, 1 + seed % 3, 0.8f, bars,
                                                        0.6f, 0.5f, 24 + 12 * (seed % 3));
                    // A second call with the same inputs must give the same notes, so no state may
                    // carry over from one call to the next.
                    const auto b = varyReferencePattern (p, ref, v);
                    grol::testing::expectWellFormed (b, p);
                    const auto again = varyReferencePattern (p, ref, v);
                    EXPECT_EQ (again.notes, b.notes);
                }
}

TEST (Variation, PinnedOutputsKeepEveryDrawInPlace)
{
    // Worked out independently from the rules and pinned here: any change to a draw, its order or
    // its condition changes these notes.
    struct Case
    {
        const char* reference;
        int key, scale, range;
        float slide;
        int bars;
        float swing, length;
        int baseNote, seed;
        float vary;
        std::vector<PatternNote> want;
    };
    const Case cases[] = {
        { "1|9|0|0,2,33,100|4,1,40,90|8,2,45,110|14,1,33,100",
          0,
          0,
          2,
          0.7f,
          4,
          0.5f,
          0.4f,
          36,
          7,
          0.6f,
          { { 0, 514, 36, 100, false },
            { 960, 257, 48, 110, false },
            { 1920, 514, 48, 110, false },
            { 3360, 257, 36, 100, false },
            { 3840, 514, 36, 100, false },
            { 4800, 257, 48, 110, false },
            { 5760, 514, 48, 110, false },
            { 7200, 257, 36, 100, false },
            { 8640, 257, 48, 90, false },
            { 9920, 257, 48, 90, false },
            { 11040, 257, 36, 100, false },
            { 11520, 257, 36, 100, false },
            { 12480, 257, 43, 90, false },
            { 13920, 514, 48, 110, false },
            { 14880, 257, 36, 100, false } } },
        { "2|0|0|0,3,36,100|3,1,38,80|6,2,43,100|7,1,48,120|16,1,36,100|18,12,39,90|31,1,41,100",
          5,
          4,
          1,
          1.0f,
          2,
          0.0f,
          1.0f,
          48,
          123456,
          0.9f,
          { { 0, 720, 65, 100, false },
            { 720, 444, 53, 100, false },
            { 1440, 3552, 56, 120, false },
            { 1920, 240, 53, 120, true },
            { 2160, 444, 65, 120, false },
            { 2880, 240, 53, 100, false },
            { 3120, 444, 56, 80, false },
            { 3600, 960, 60, 100, false },
            { 4560, 444, 58, 100, false },
            { 5040, 720, 56, 100, false },
            { 5760, 240, 58, 100, false },
            { 6000, 480, 60, 100, false },
            { 6480, 720, 58, 100, false },
            { 7200, 444, 56, 120, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reference);
        GeneratorParams p;
        p.key = c.key;
        p.scale = c.scale;
        p.range = c.range;
        p.slide = c.slide;
        p.bars = c.bars;
        p.swing = c.swing;
        p.length = c.length;
        p.baseNote = c.baseNote;
        p.seed = c.seed;
        // Each reference is parsed from text, and whole notes are compared, length and slide flag
        // included, so a shift in a single draw changes the result.
        EXPECT_EQ (varyReferencePattern (p, parseReferenceText (c.reference, "MIDI"), c.vary).notes, c.want);
    }
}
