/*
 * Tests the reference text form: bars, key and scale, then one step,length,pitch,velocity field
 * per note, all separated by '|'. formatReferenceText writes it only for a loaded pattern with
 * notes. parseReferenceText reads it back, limiting each number to its range, skipping note fields
 * of fewer than four parts, keeping note order and computing statistics. Parsing must also stay
 * fast on a text of 100000 fields.
 */
#include "ReferenceText.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace grol;

TEST (ReferenceText, FormatWritesBarsKeyScaleAndOneFieldPerNote)
{
    ReferencePattern r;
    r.loaded = true;
    r.bars = 1;
    r.key = 9;
    r.notes = { { 0, 2, 45, 100 }, { 4, 1, 45, 90 }, { 8, 2, 52, 110 } };
    EXPECT_EQ (formatReferenceText (r), "1|9|0|0,2,45,100|4,1,45,90|8,2,52,110");

    auto notLoaded = r;
    notLoaded.loaded = false;
    // A pattern that is not loaded or has no notes gives empty text, and empty text parses back to
    // no reference.
    EXPECT_EQ (formatReferenceText (notLoaded), "");

    auto noNotes = r;
    noNotes.notes.clear();
    EXPECT_EQ (formatReferenceText (noNotes), "");
}

TEST (ReferenceText, ParseLimitsEveryValueAndSkipsShortNoteFields)
{
    struct Case
    {
        const char* text;
        bool loaded;
        int bars, key, scale;
        std::vector<ReferenceNote> notes;
    };
    // Read as follows. A text without a valid note is not loaded but keeps its header. Bars 1, 2
    // and 4 stay, 3 becomes 2, 9 becomes 4, and 'x' or -5 become 1. Key 14 gives 11 and scale -2
    // gives 0. A step is held to the last step of its bars, length to 1..16, pitch to 0..127 and
    // velocity to 1..127, and a fifth number in a note is ignored.
    const Case cases[] = {
        { "", false, 2, 0, 0, {} },
        { "2|0|0", false, 2, 0, 0, {} },
        { "2|0|0|", false, 2, 0, 0, {} },
        { "1|5|3|", false, 1, 5, 3, {} },
        { "1|5|3|1,2,3", false, 1, 5, 3, {} },
        { "3|14|-2|0,4,40,100", true, 2, 11, 0, { { 0, 4, 40, 100 } } },
        { "1|0|0|20,40,200,0", true, 1, 0, 0, { { 15, 16, 127, 1 } } },
        { "4|0|0|1,2,3|5,1,40,90,7", true, 4, 0, 0, { { 5, 1, 40, 90 } } },
        { "9|0|0|60,2,40,90", true, 4, 0, 0, { { 60, 2, 40, 90 } } },
        { "x|0|0|1,1,40,90", true, 1, 0, 0, { { 1, 1, 40, 90 } } },
        { "-5|0|0|1,1,40,90", true, 1, 0, 0, { { 1, 1, 40, 90 } } },
        { "2|0|0|8,1,40,90|0,1,38,90", true, 2, 0, 0, { { 8, 1, 40, 90 }, { 0, 1, 38, 90 } } },
        // Blanks before a number, a plus sign and trailing characters.
        { " 2|\t5|+1| 3,2x,40 ,90", true, 2, 5, 1, { { 3, 2, 40, 90 } } },
        // Four empty parts are a note of zeros, limited.
        { "2|0|0|,,,|1,1,40,90", true, 2, 0, 0, { { 0, 1, 0, 1 }, { 1, 1, 40, 90 } } },
        // Numbers beyond the 32-bit range are limited like any other.
        { "4|99999999999|-99999999999|99999999999,-99999999999,4294967336,4294967297", true, 4, 11, 0,
          { { 63, 1, 127, 127 } } },
    };
    // In the last case 4294967336 and 4294967297 would wrap to 40 and 1 as 32-bit values; both
    // give 127, so limits apply to the full value.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto r = parseReferenceText (c.text, "bassline");
        EXPECT_EQ (r.loaded, c.loaded);
        EXPECT_EQ (r.bars, c.bars);
        EXPECT_EQ (r.key, c.key);
        EXPECT_EQ (r.scale, c.scale);
        EXPECT_EQ (r.notes, c.notes);
        EXPECT_EQ (r.name, "bassline");
    }
}

TEST (ReferenceText, ParsedNotesKeepTheirOrderAndGetStatistics)
{
    // Step 8 before step 0: kept in that order, and the negative step difference is no gap.
    const auto r = parseReferenceText ("2|0|0|8,1,40,90|0,1,38,90", "MIDI");
    ASSERT_TRUE (r.loaded);
    // The lowest pitch is taken over all notes, so 38 counts although it comes second.
    EXPECT_EQ (r.lowestPitch, 38);
    // With no forward gap the gap weights stay uniform; the one interval, 40 to 38, is small.
    for (float g : r.stats.gapWeights)
        EXPECT_EQ (g, 0.125f);
    EXPECT_EQ (r.stats.stepWeights[0], 0.5f);
    EXPECT_EQ (r.stats.stepWeights[8], 0.5f);
    EXPECT_EQ (r.stats.smallIntervalShare, 1.0f);

    const auto empty = parseReferenceText ("", "MIDI");
    // Empty text falls back to lowest pitch 48 and default statistics.
    EXPECT_EQ (empty.lowestPitch, 48);
    EXPECT_TRUE (empty.stats == ReferenceStats());
}

TEST (ReferenceText, AHugeTextIsReadInLinearTime)
{
    // 100000 note fields, about 1.5 MB, with a malformed field every so often.
    std::string text = "4|3|2";
    for (int i = 0; i < 100000; ++i)
        text += (i % 1000 == 999) ? "|1,2" : "|" + std::to_string (i % 64) + ",1," + std::to_string (30 + i % 50) + ",100";
    const juce::String juceText (text);

    const auto start = std::chrono::steady_clock::now();
    const auto r = parseReferenceText (juceText, "big");
    const auto formatted = formatReferenceText (r);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    ASSERT_TRUE (r.loaded);
    EXPECT_EQ (r.notes.size(), 99900u);
    EXPECT_EQ (r.notes.back(), (ReferenceNote { 99998 % 64, 1, 30 + 99998 % 50, 100 }));
    EXPECT_EQ (r.lowestPitch, 30);
    EXPECT_EQ (parseReferenceText (formatted, "big").notes, r.notes);
    EXPECT_LT (seconds, 10.0); // quadratic work would take minutes
}
