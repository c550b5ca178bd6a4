/*
 * Tests PianoRoll's choice of visible pitch rows, its painting, the playhead's repaint threshold
 * and how a drag starts. Patterns are built as one bar of PatternNote values, painted into
 * snapshots at scale 1, and probed for pixels in the orange accent. The PianoRollPaint fixture
 * holds the geometry of a 400 x 200 roll so each probe lands on a known tick and row. Drag tests
 * count calls to the roll's file source and check through partsOf that no dragging state is left
 * behind.
 */
#include "ComponentAccess.h"
#include "EditorTestSupport.h"
#include "PianoRoll.h"

#include <gtest/gtest.h>

using namespace grol;
using grol::testing::mouseEventAt;
using grol::testing::partsOf;
using grol::testing::RepaintProbe;

namespace
{
// Velocity defaults to 110 and slide to false.
PatternNote note (int tick, int length, int pitch, int velocity = 110, bool slide = false)
{
    return { tick, length, pitch, velocity, slide };
}

// One note per pitch, in the given order, each 240 ticks long and starting where the previous one
// ends; the first starts at tick 0.
std::vector<PatternNote> notesAt (std::initializer_list<int> pitches)
{
    std::vector<PatternNote> notes;
    for (int p : pitches)
        notes.push_back (note ((int) notes.size() * 240, 240, p));
    return notes;
}

Bassline oneBar (std::vector<PatternNote> notes)
{
    Bassline b;
    b.notes = std::move (notes);
    b.bars = 1;
    b.lengthTicks = ticksPerBar;
    return b;
}

juce::Image snapshot (juce::Component& c)
{
    // Scale 1 makes image pixels match component coordinates, so probes can use the fixture's
    // geometry directly.
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// Pixels of the notes and slide marks are orange: much more red than blue. Card, rows and grid are
// grey or near black.
bool isAccentLike (juce::Colour c)
{
    // For example red 200 with blue 100 counts as accent, while a grey of 150 in every channel
    // does not.
    return c.getRed() > 120 && c.getRed() > c.getBlue() + 60;
}

// Scans the half-open rectangle row by row and stops at the first accent pixel.
bool anyAccentIn (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isAccentLike (image.getPixelAt (x, y)))
                return true;
    return false;
}
} // namespace

TEST (PianoRollRows, RangeIsWidenedToNinePitchesAndGetsABorderRowAboveAndBelow)
{
    struct Case
    {
        std::initializer_list<int> pitches;
        int low, high;
    };
    // {40} widens to the nine pitches 36..44 and adds a border row on each side, giving 35..45;
    // {40,43} becomes 38..46 and then 37..47; {36,48} is already wider than nine, so it only gains
    // its borders; note order does not matter.
    const Case cases[] = {
        { { 40 }, 35, 45 },         { { 40, 43 }, 37, 47 }, { { 36, 48 }, 35, 49 },
        { { 48, 36, 41 }, 35, 49 }, { { 20, 60 }, 19, 61 },
    };
    for (const auto& c : cases)
    {
        const auto [low, high] = visiblePitchRange (notesAt (c.pitches));
        EXPECT_EQ (low, c.low) << *c.pitches.begin();
        EXPECT_EQ (high, c.high) << *c.pitches.begin();
    }
    // An empty pattern falls back to the fixed range 36..48.
    EXPECT_EQ (visiblePitchRange ({}), std::make_pair (36, 48));
}

// A 1-bar display 400 x 200: grid from x 50 to 392 (gw 342), eleven rows of 184 / 11 px from y 8.
class PianoRollPaint : public ::testing::Test
{
protected:
    PianoRollPaint() { roll.setSize (400, 200); }

    // gw is 392 - 50; the eleven rows fit a range of nine pitches plus its two borders, so the
    // fixture holds only for patterns spanning at most nine pitches.
    static constexpr float gx = 50.0f, gw = 342.0f, rh = 184.0f / 11.0f;

    // Maps tick 0 to x 50 and ticksPerBar to x 392.
    static float xOf (int tick) { return gx + (float) tick / (float) ticksPerBar * gw; }
    static float rowTop (int rowFromTop) { return 8.0f + (float) rowFromTop * rh; }

    PianoRoll roll;
};

TEST_F (PianoRollPaint, ASingleNoteSitsInTheSixthRowFromTheTop)
{
    // A lone pitch 40 gives rows 45 down to 35, so it is row 5 counting from 0 at the top; the
    // probe tick 1200 is the middle of its 960..1440 span.
    roll.setPattern (oneBar ({ note (960, 480, 40, 127) }));
    const auto image = snapshot (roll);
    const int midX = (int) xOf (1200);
    EXPECT_TRUE (isAccentLike (image.getPixelAt (midX, (int) (rowTop (5) + rh / 2))));
    EXPECT_FALSE (isAccentLike (image.getPixelAt (midX, (int) (rowTop (4) + rh / 2))));
    EXPECT_FALSE (isAccentLike (image.getPixelAt (midX, (int) (rowTop (6) + rh / 2))));
}

TEST_F (PianoRollPaint, ANoteIsCutAtThePatternEnd)
{
    roll.setPattern (oneBar ({ note (3600, 480, 40) }));
    const auto image = snapshot (roll);
    const int y = (int) (rowTop (5) + rh / 2);
    EXPECT_TRUE (isAccentLike (image.getPixelAt ((int) xOf (3700), y)));
    // A 5 x 4 box just right of the grid edge at x 392 must show no note colour.
    EXPECT_FALSE (anyAccentIn (image, { (int) (gx + gw) + 1, y - 2, 5, 4 }));
}

TEST_F (PianoRollPaint, AVeryShortNoteIsStillTwoAndAHalfPixelsWide)
{
    // A 1-tick note would be far thinner than a pixel; the roll widens it so that x and x + 1 are
    // filled while x + 4 is not.
    roll.setPattern (oneBar ({ note (960, 1, 40) }));
    const auto image = snapshot (roll);
    const int y = (int) (rowTop (5) + rh / 2);
    const int x = (int) std::ceil (xOf (960));
    EXPECT_TRUE (isAccentLike (image.getPixelAt (x, y)));
    EXPECT_TRUE (isAccentLike (image.getPixelAt (x + 1, y)));
    EXPECT_FALSE (isAccentLike (image.getPixelAt (x + 4, y)));
}

TEST_F (PianoRollPaint, OnlyANoteAfterTheFirstGetsASlideMark)
{
    // Both notes slide; only the second, reached from a lower note, draws its mark coming in from
    // below on its left.
    roll.setPattern (oneBar ({ note (960, 240, 40, 127, true), note (1920, 240, 44, 127, true) }));
    const auto image = snapshot (roll);
    // A 5 x 5 box ending 1 px before the note's start and sitting 1.5 px below its row's middle.
    const auto markArea = [] (int tick, int rowFromTop) {
        const float m = rowTop (rowFromTop) + rh * 0.5f;
        return juce::Rectangle<float> (xOf (tick) - 6.0f, m + 1.5f, 5.0f, 5.0f).toNearestInt();
    };
    // Rows 37..47: pitch 44 is the fourth row from the top, pitch 40 the eighth.
    EXPECT_TRUE (anyAccentIn (image, markArea (1920, 3)));
    // The first note slides too but has no earlier note to come from, so no mark is drawn.
    EXPECT_FALSE (anyAccentIn (image, markArea (960, 7)));
}

TEST_F (PianoRollPaint, AnEmptyPatternShowsOnlyTheCardAndItsPrompt)
{
    roll.setPattern (oneBar ({}));
    roll.setPlayhead (0.5f);
    roll.mouseEnter (mouseEventAt (roll, {}, {}));
    const auto image = snapshot (roll);
    // Hovered: the outline turns to the accent; no hint, grid or playhead inside.
    EXPECT_TRUE (isAccentLike (image.getPixelAt (200, 0)));
    EXPECT_FALSE (anyAccentIn (image, { 10, 4, 380, 14 }));
    const auto playheadPixel = image.getPixelAt ((int) (gx + gw * 0.5f), 60);
    // A dark pixel where the midway playhead would be shows it is not drawn on an empty pattern.
    EXPECT_LT (playheadPixel.getBrightness(), 0.2f);
}

TEST (PianoRollPlayhead, MovesSmallerThanTheThresholdDoNotRepaint)
{
    struct Case
    {
        float before, after;
        bool repaints;
    };
    // A move of 0.0008 does not repaint but one of 0.002 does; in these cases a change from or to
    // -1 repaints and an unchanged -1 does not.
    const Case cases[] = {
        { 0.4992f, 0.5f, false }, { 0.498f, 0.5f, true }, { -1.0f, -1.0f, false },
        { 0.3f, -1.0f, true },    { -1.0f, 0.0f, true },
    };
    for (const auto& c : cases)
    {
        PianoRoll roll;
        roll.setSize (100, 50);
        roll.setPlayhead (c.before);
        // The probe is attached after the first set, and only a rise over its count then is
        // judged.
        auto& probe = RepaintProbe::attachTo (roll);
        const int before = probe.count();
        roll.setPlayhead (c.after);
        EXPECT_EQ (probe.count() > before, c.repaints) << c.before << " -> " << c.after;
    }
}

TEST (PianoRollDrag, StartsAboveThreePixelsAndAnEmptyPatternNeverLeavesItDragging)
{
    struct Case
    {
        float dx, dy;
        bool asks;
    };
    // The drag distance is rounded and must exceed 3 px.
    const Case cases[] = {
        { 3.0f, 0.0f, false }, { 0.0f, -3.0f, false }, { 2.0f, 2.0f, false }, // 2.83 rounds to 3
        { 4.0f, 0.0f, true },  { 3.0f, 3.0f, true },   { 2.5f, 2.5f, true },  // 3.54 rounds to 4
    };
    for (const auto& c : cases)
    {
        PianoRoll roll;
        roll.setSize (300, 100);
        int asked = 0;
        // An empty File lets no drag start, so each case expects at most one ask and no dragging
        // state.
        roll.getFile = [&asked] {
            ++asked;
            return juce::File();
        };

        const juce::Point<float> down (100.0f, 50.0f);
        roll.mouseDown (mouseEventAt (roll, down, down));
        roll.mouseDrag (mouseEventAt (roll, down, down + juce::Point<float> (c.dx, c.dy)));
        EXPECT_EQ (asked, c.asks ? 1 : 0) << c.dx << ", " << c.dy;
        EXPECT_FALSE (partsOf (roll).dragging);
    }

    // Without a file source nothing happens at all.
    PianoRoll roll;
    roll.setSize (300, 100);
    // Without a mouseDown or a file source, even a 50 px drag does nothing.
    roll.mouseDrag (mouseEventAt (roll, { 0, 0 }, { 50, 0 }));
    EXPECT_FALSE (partsOf (roll).dragging);
}
