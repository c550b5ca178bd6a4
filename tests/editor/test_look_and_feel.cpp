/*
 * Tests KVLLookAndFeel's fonts for text buttons, slider value boxes, labels and popup menus, and
 * its hold on the shared typeface cache. It also checks the JUCE colour IDs it fills from the
 * palette, and its rotary-knob geometry and colours. The knob tests call drawRotarySlider straight
 * into images with a throwaway slider, then read pixels at points worked out from the frame
 * knobFrame computes. Colour IDs are read at construction and again on refreshColours, so a theme
 * change shows only after that call.
 */
#include "KVLLookAndFeel.h"
#include "Palette.h"
#include "ThemeGuard.h"

#include <gtest/gtest.h>

namespace kvl
{
namespace
{

using grol::colourOf;
using grol::ColourRole;
using grol::ThemeGuard;

TEST (LookAndFeel, TextButtonsGetSemiBoldAtMostEighteenPixelsWithKerning)
{
    KVLLookAndFeel laf;
    juce::TextButton button;
    // The height is 0.42 of the button height, capped at 18: 30 gives 12.6, 42 gives 17.64, 50
    // would give 21 and is capped, and 0 is raised to the 0.1 floor that fonts keep.
    const std::pair<int, float> cases[] = { { 30, 12.6f }, { 50, 18.0f }, { 42, 17.64f }, { 0, 0.1f } };
    for (const auto& [height, expected] : cases)
    {
        const auto font = laf.getTextButtonFont (button, height);
        EXPECT_NEAR (font.getHeight(), expected, 1e-4f) << height;
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.08f) << height;
        EXPECT_EQ (font.getTypefacePtr(), Fonts::semiBold (10.0f).getTypefacePtr()) << height;
    }
}

TEST (LookAndFeel, ASlidersValueBoxIsSemiBold24AndOtherLabelsKeepTheirFont)
{
    KVLLookAndFeel laf;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setLookAndFeel (&laf);

    juce::Label* valueBox = nullptr;
    // The value box is the slider's Label child; the loop keeps the last one it finds.
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            valueBox = label;
    ASSERT_NE (valueBox, nullptr);
    // The box is first given a 9-pixel font to show that the look and feel replaces it.
    valueBox->setFont (juce::Font (9.0f));
    const auto boxFont = laf.getLabelFont (*valueBox);
    EXPECT_FLOAT_EQ (boxFont.getHeight(), 24.0f);
    EXPECT_EQ (boxFont.getTypefacePtr(), Fonts::semiBold (24.0f).getTypefacePtr());

    juce::Label caption;
    caption.setFont (Fonts::bold (11.0f));
    const auto captionFont = laf.getLabelFont (caption);
    EXPECT_FLOAT_EQ (captionFont.getHeight(), 11.0f);
    EXPECT_EQ (captionFont.getTypefacePtr(), Fonts::bold (11.0f).getTypefacePtr());

    knob.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, PopupMenusUseTheRegularFaceAt19AndAHalf)
{
    KVLLookAndFeel laf;
    const auto font = laf.getPopupMenuFont();
    EXPECT_FLOAT_EQ (font.getHeight(), 19.5f);
    EXPECT_EQ (font.getTypefacePtr(), Fonts::regular (19.5f).getTypefacePtr());
}

TEST (LookAndFeel, HoldsTheTypefacesWhileItLivesAndANewOneMakesThemAgain)
{
    // Declared outside the scope so that its typeface outlives the first look and feel and no
    // address can be reused.
    juce::Font before;
    {
        KVLLookAndFeel laf;
        before = Fonts::regular (12.0f);
        EXPECT_EQ (before.getTypefacePtr(), Fonts::regular (40.0f).getTypefacePtr());
        Fonts::semiBold (12.0f);
        Fonts::bold (12.0f);
        // While the look and feel lives it holds the cache, so each face is made only once.
        EXPECT_EQ (Fonts::sharedCache()->size(), 3u);
    }
    // The first look and feel is gone, so this one starts with an empty cache.
    KVLLookAndFeel next;
    EXPECT_EQ (Fonts::sharedCache()->size(), 0u);
    const auto after = Fonts::regular (12.0f);
    EXPECT_NE (before.getTypefacePtr(), after.getTypefacePtr());
    EXPECT_EQ (after.getTypefacePtr(), Fonts::regular (20.0f).getTypefacePtr());
}

struct ColourCase
{
    int id;
    ColourRole role; // its value in either theme is pinned by the palette's test
};

TEST (LookAndFeel, ColourIdsFollowTheThemeAfterRefreshColours)
{
    const ColourCase cases[] = {
        { juce::ComboBox::outlineColourId, ColourRole::transparent },
        { juce::PopupMenu::backgroundColourId, ColourRole::popupBackground },
        { juce::PopupMenu::textColourId, ColourRole::lightText },
        { juce::PopupMenu::highlightedBackgroundColourId, ColourRole::popupHighlight },
        { juce::PopupMenu::highlightedTextColourId, ColourRole::accentHighlight },
        { juce::PopupMenu::headerTextColourId, ColourRole::accent },
        { juce::Slider::textBoxTextColourId, ColourRole::secondaryText },
        { juce::Slider::textBoxBackgroundColourId, ColourRole::transparent },
        { juce::Slider::textBoxOutlineColourId, ColourRole::transparent },
        { juce::Slider::thumbColourId, ColourRole::accent },
        { juce::Label::textColourId, ColourRole::secondaryText },
    };
    ThemeGuard guard (true);
    KVLLookAndFeel laf;
    for (const auto& c : cases)
        EXPECT_EQ (laf.findColour (c.id), colourOf (c.role, true)) << std::hex << c.id;

    grol::isDarkTheme = false;
    for (const auto& c : cases) // cached until refreshColours
        EXPECT_EQ (laf.findColour (c.id), colourOf (c.role, true)) << std::hex << c.id;
    laf.refreshColours();
    for (const auto& c : cases)
        EXPECT_EQ (laf.findColour (c.id), colourOf (c.role, false)) << std::hex << c.id;
}

TEST (LookAndFeel, AKnobUsesTheSmallerSideInsideAFourPixelMargin)
{
    struct Case
    {
        int x, y, w, h;
        float cx, cy, r;
    };
    const Case cases[] = {
        { 10, 20, 100, 60, 60.0f, 50.0f, 26.0f },
        { 0, 0, 60, 100, 30.0f, 50.0f, 26.0f },
        { 7, 3, 8, 8, 11.0f, 7.0f, 0.0f },
        { 7, 3, 5, 2, 11.0f, 7.0f, 0.0f }, // smaller than the margin: no negative size
        { 0, 0, 88, 88, 44.0f, 44.0f, 40.0f },
    };
    for (const auto& c : cases)
    {
        // The frame is the area inset by 4 on each side, centred in it, with a radius of half the
        // smaller side. For example, 100 x 60 at (10, 20) gives 92 x 52, centre (60, 50) and r 26.
        // At 8 pixels or less the inset size is 0, so r is 0 at (x + 4, y + 4).
        const auto frame = KVLLookAndFeel::knobFrame (c.x, c.y, c.w, c.h);
        EXPECT_FLOAT_EQ (frame.cx, c.cx) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ (frame.cy, c.cy) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ (frame.r, c.r) << c.w << "x" << c.h;
    }
}

// Paints the knob at the given area and normalised position, with start and end angles of -2.5 and
// 2.5 radians. The slider only fills the component argument and has no bounds.
juce::Image paintKnob (KVLLookAndFeel& laf, int size, juce::Rectangle<int> area, float position)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    laf.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), position, -2.5f, 2.5f, knob);
    return image;
}

TEST (LookAndFeel, AKnobAreaOfEightPixelsOrLessDrawsNothingOutsideItsCentre)
{
    KVLLookAndFeel laf;
    for (int side : { 8, 5 })
    {
        // For both sides the frame centre is (20, 20), so any ink must stay within 2 pixels of it.
        const auto image = paintKnob (laf, 40, { 16, 16, side, side }, 0.5f);
        for (int y = 0; y < 40; ++y)
        {
            for (int x = 0; x < 40; ++x)
            {
                const bool outsideCentre = std::abs (x - 20) > 2 || std::abs (y - 20) > 2;
                ASSERT_TRUE (! outsideCentre || image.getPixelAt (x, y).getAlpha() == 0)
                    << side << " at " << x << "," << y;
            }
        }
    }
}

// A knob whose centre sits on a pixel's middle, so the tick straight up covers whole pixels.
TEST (LookAndFeel, TicksAndPointerTakeTheirColoursAtEveryPaint)
{
    KVLLookAndFeel laf;
    // 409 px: centre (204.5, 204.5), r = 200.5; tick 5 of 11 points straight up.
    const juce::Rectangle<int> area (0, 0, 409, 409);
    // The tick sits 0.985 r above the centre: 204.5 - 197.5 gives row 7.
    const int tickY = (int) (204.5f - 0.985f * 200.5f);
    for (bool dark : { false, true })
    {
        ThemeGuard guard (dark);
        const auto image = paintKnob (laf, 409, area, 0.5f);
        const auto tick = image.getPixelAt (204, tickY);
        // colourOf without a theme argument is checked once under each guarded theme.
        const auto expected = colourOf (ColourRole::knobTick);
        EXPECT_EQ (tick.getAlpha(), expected.getAlpha()) << dark;
        EXPECT_NEAR (tick.getRed(), expected.getRed(), 2) << dark;
        EXPECT_NEAR (tick.getGreen(), expected.getGreen(), 2) << dark;
        EXPECT_NEAR (tick.getBlue(), expected.getBlue(), 2) << dark;
    }

    // The pointer at the halfway position points up from the centre, in the accent colour.
    const auto image = paintKnob (laf, 409, area, 0.5f);
    // The sampled point is 72.4 pixels above the centre: 204.5 - 72.4 gives row 132.
    EXPECT_EQ (image.getPixelAt (204, (int) (204.5f - 0.5f * 0.83f * 0.87f * 200.5f)), colourOf (ColourRole::accent));
    // At the start it points along the start angle instead.
    const auto atStart = paintKnob (laf, 409, area, 0.0f);
    // Position 0 maps to the start angle of -2.5 rad, measured clockwise from straight up, so the
    // point is about (161.2, 262.5), down and to the left.
    const auto p = juce::Point<float> (204.5f, 204.5f).getPointOnCircumference (0.5f * 0.83f * 0.87f * 200.5f, -2.5f);
    EXPECT_EQ (atStart.getPixelAt ((int) p.x, (int) p.y), colourOf (ColourRole::accent));
}

} // namespace
} // namespace kvl
