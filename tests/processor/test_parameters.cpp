/*
 * Checks the free functions that turn amounts into percent text and back, map octave and bar
 * choices to notes and counts, and limit the window scale, then the processor's fourteen
 * parameters with their ids, names and default texts in host order. Each table pairs an input with
 * the result expected for it, and out-of-range or non-numeric inputs stand beside the ordinary
 * ones.
 */
#include "ProcessorTestSupport.h"
#include "SampleResources.h"

#include <gtest/gtest.h>

#include <limits>

using namespace grol;

// Formatting shows whole percents, so 0.125 shows as 12%. Parsing takes the number with or without
// a percent sign and limits it to 0..1: 250 gives 1, -5 gives 0, and text with no number gives 0.
TEST (Parameters, PercentTextRoundTrips)
{
    const std::pair<float, const char*> formatted[] = { { 0.35f, "35%" },
                                                        { 0.0f, "0%" },
                                                        { 1.0f, "100%" },
                                                        { 0.125f, "12%" } };
    for (auto [value, text] : formatted)
        EXPECT_EQ (formatPercent (value, 3), text);
    const std::pair<const char*, float> parsed[] = { { "35", 0.35f },
                                                     { "35%", 0.35f },
                                                     { "250", 1.0f },
                                                     { "-5", 0.0f },
                                                     { "abc", 0.0f } };
    for (auto [text, value] : parsed)
        EXPECT_FLOAT_EQ (parsePercent (text), value) << text;
}

// Choices 0, 1 and 2 stand for notes 24, 36 and 48. A note that belongs to no choice, such as 60
// or 0, gives -1. An index outside the choices goes to the nearer end: -1 gives 24, 5 gives 48.
TEST (Parameters, OctaveChoicesAndNotes)
{
    const std::pair<int, int> toIndex[] = { { 24, 0 }, { 36, 1 }, { 48, 2 }, { 60, -1 }, { 0, -1 } };
    for (auto [note, index] : toIndex)
        EXPECT_EQ (noteToOctaveIndex (note), index);
    const std::pair<int, int> toNote[] = { { -1, 24 }, { 0, 24 }, { 1, 36 }, { 2, 48 }, { 5, 48 } };
    for (auto [index, note] : toNote)
        EXPECT_EQ (octaveIndexToNote (index), note);
}

// Choices 0, 1 and 2 give 1, 2 and 4 bars, and any other choice, 3 or -1 alike, gives 4. Going
// back, only 1 and 2 bars have choices of their own; every other count, 3, 0 or 8, gives choice 2.
TEST (Parameters, BarsChoicesAndCounts)
{
    const std::pair<int, int> toCount[] = { { 0, 1 }, { 1, 2 }, { 2, 4 }, { 3, 4 }, { -1, 4 } };
    for (auto [choice, bars] : toCount)
        EXPECT_EQ (barsChoiceToCount (choice), bars) << choice;
    const std::pair<int, int> toChoice[] = { { 1, 0 }, { 2, 1 }, { 4, 2 }, { 3, 2 }, { 0, 2 }, { 8, 2 } };
    for (auto [bars, choice] : toChoice)
        EXPECT_EQ (barCountToChoice (bars), choice) << bars;
}

// The scale is limited to 0.75..1.25. NaN of either sign gives the default 1.0, while an infinity
// goes to the limit on its side. The smallest denormal counts as a number below 0.75, so it gives
// 0.75.
TEST (Parameters, TheWindowScaleIsLimitedAndNoNumberGivesTheDefault)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, float> cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 1.0f },
        { -std::numeric_limits<double>::quiet_NaN(), 1.0f },
        { inf, 1.25f },
        { -inf, 0.75f },
        { 0.5, 0.75f },
        { -2.0, 0.75f },
        { 0.75, 0.75f },
        { 1.1, 1.1f },
        { 1.25, 1.25f },
        { 2.0, 1.25f },
        { 1.0e300, 1.25f },
        { std::numeric_limits<double>::denorm_min(), 0.75f },
    };
    for (auto [scale, limited] : cases)
        EXPECT_EQ (clampWindowScale (scale), limited) << scale;
}

TEST (Parameters, TheLayoutHasTheFourteenParametersInOrder)
{
    GrolAudioProcessor p;
    struct Expected
    {
        const char* id;
        const char* name;
        const char* defaultText;
    };
    const Expected expected[] = {
        { "density", "Density", "50%" },    { "key", "Key", "C" },
        { "scale", "Scale", "MINOR" },      { "octaveRange", "Range", "2 OCT" },
        { "baseOctave", "Octave", "C2" },   { "length", "Length", "35%" },
        { "slide", "Slide", "25%" },        { "bars", "Bars", "2 BARS" },
        { "swing", "Swing", "0%" },         { "sound", "Sound", "DEEP BASS" },
        { "volume", "Bass Level", "80%" },  { "drumLevel", "Drum Level", "60%" },
        { "genre", "Style", "TECH HOUSE" }, { "vary", "Vary", "0%" },
    };
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 14);
    // Parameters are compared by index, so this also pins the position each one has for the host.
    for (int i = 0; i < 14; ++i)
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), expected[i].id);
        EXPECT_EQ (withId->getName (64), expected[i].name);
        // Reading the default through the parameter's own text function pins the default value and
        // the text format together, e.g. density's 0.5 shows as 50%.
        EXPECT_EQ (withId->getText (withId->getDefaultValue(), 64), expected[i].defaultText) << expected[i].id;
    }
    auto* sound = dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("sound"));
    ASSERT_NE (sound, nullptr);
    EXPECT_EQ (sound->choices, bassSoundNames());

    auto* density = p.parameters.getParameter ("density");
    // Text without a percent sign parses as well, and 0.5 formats back to 50%.
    EXPECT_FLOAT_EQ (density->getValueForText ("50"), 0.5f);
    EXPECT_EQ (density->getText (0.5f, 8), "50%");
}
