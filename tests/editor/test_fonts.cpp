/*
 * Checks the embedded UI font faces and the shared typeface cache behind them. Each face must
 * resolve to one family and style and draw with a positive width. While a sharedCache() holder
 * lives, every request for a face reuses one typeface whatever the height; once the last holder
 * goes, a later cache starts empty, and with no holder each call makes its own typeface. Heights
 * are clamped to 0.1..10000.
 */
#include "KVLFonts.h"

#include <gtest/gtest.h>

namespace kvl
{
namespace
{

// Gives the width of the bounding box of a fixed sample line laid out at the origin; the true flag
// counts whitespace in the box.
float textWidth (const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "GROL 126 BPM", 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

TEST (Fonts, TheThreeFacesAreTheEmbeddedFamilyAndDraw)
{
    // Held so that all three faces come from one cache for the whole test.
    const auto cache = Fonts::sharedCache();
    const juce::Font faces[] = { Fonts::regular (20.0f), Fonts::semiBold (20.0f), Fonts::bold (20.0f) };
    const char* styles[] = { "Regular", "SemiBold", "Bold" };
    for (size_t i = 0; i < 3; ++i)
    {
        ASSERT_NE (faces[i].getTypefacePtr(), nullptr);
        EXPECT_EQ (faces[i].getTypefacePtr()->getName(), "KVL UI Sans") << i;
        EXPECT_EQ (faces[i].getTypefacePtr()->getStyle(), styles[i]) << i;
        EXPECT_GT (textWidth (faces[i]), 0.0f) << i;
    }
    // Heavier cuts of this family set wider.
    EXPECT_LT (textWidth (faces[0]), textWidth (faces[1]));
    EXPECT_LT (textWidth (faces[1]), textWidth (faces[2]));
}

TEST (Fonts, WhileTheCacheIsHeldEachFaceIsMadeOnceWhateverTheHeight)
{
    const auto cache = Fonts::sharedCache();
    const auto small = Fonts::semiBold (12.0f);
    const auto large = Fonts::semiBold (24.0f);
    EXPECT_EQ (small.getTypefacePtr(), large.getTypefacePtr());
    EXPECT_FLOAT_EQ (small.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (large.getHeight(), 24.0f);

    Fonts::regular (10.0f);
    Fonts::bold (10.0f);
    Fonts::regular (30.0f);
    // Regular, semi-bold and bold have each been made once, so the second regular request at 30 px
    // adds no entry.
    EXPECT_EQ (cache->size(), 3u);
    EXPECT_EQ (Fonts::sharedCache(), cache);
}

TEST (Fonts, TheCacheGoesWithItsLastHolderAndANewOneMakesTheFacesAgain)
{
    auto first = Fonts::sharedCache();
    const auto before = Fonts::bold (16.0f); // keeps its typeface alive, so no address is reused
    first.reset();

    const auto second = Fonts::sharedCache();
    EXPECT_EQ (second->size(), 0u);
    const auto after = Fonts::bold (16.0f);
    EXPECT_NE (before.getTypefacePtr(), after.getTypefacePtr());
    EXPECT_EQ (after.getTypefacePtr(), Fonts::bold (8.0f).getTypefacePtr());
    // The font made from the released cache still draws with its own typeface.
    EXPECT_GT (textWidth (before), 0.0f);
}

// This test relies on no cache holder from an earlier test still being alive.
TEST (Fonts, WithNoHolderEachRequestMakesItsOwnTypeface)
{
    const auto a = Fonts::regular (14.0f);
    const auto b = Fonts::regular (14.0f);
    EXPECT_NE (a.getTypefacePtr(), b.getTypefacePtr());
    EXPECT_EQ (Fonts::sharedCache()->size(), 0u);
}

TEST (Fonts, HeightsAreLimitedToJucesRange)
{
    // Pairs of asked and expected height: anything at or below 0.1, including negatives and zero,
    // becomes 0.1, and anything above 10000 becomes 10000.
    const std::pair<float, float> cases[] = {
        { -5.0f, 0.1f },  { 0.0f, 0.1f },         { 0.05f, 0.1f },        { 0.1f, 0.1f },
        { 13.5f, 13.5f }, { 10000.0f, 10000.0f }, { 20000.0f, 10000.0f },
    };
    for (const auto& [asked, expected] : cases)
    {
        EXPECT_FLOAT_EQ (Fonts::regular (asked).getHeight(), expected) << asked;
        EXPECT_FLOAT_EQ (Fonts::bold (asked).getHeight(), expected) << asked;
    }
}

} // namespace
} // namespace kvl
