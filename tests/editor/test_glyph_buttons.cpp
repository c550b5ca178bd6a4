/*
 * Tests the toolbar glyph buttons, the gear button and the free star-drawing function by painting
 * them into transparent images and reading pixels. Colours are compared with palette roles in each
 * case's theme, using the most opaque pixel so that antialiased edges don't count. Geometry checks
 * sample points worked out from the margins and radii the drawing uses, such as arrow-head centres
 * and star tips. Other cases cover tooltips, clicks under enabled and disabled parents, the active
 * and themed flags, and buttons too small for their margins.
 */
#include "DrawStar.h"
#include "EditorTestSupport.h"
#include "GearButton.h"
#include "GlyphButton.h"
#include "PaintSupport.h"
#include "Palette.h"
#include "ThemeGuard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace grol
{
namespace
{

using test::paintInto;
using test::sameRgb;
using test::strongestPixel;
using testing::click;

// These are the six kinds, used where every glyph must be drawn.
constexpr GlyphKind allKinds[] = { GlyphKind::previousRoll, GlyphKind::nextRoll,   GlyphKind::saveRoll,
                                   GlyphKind::savedRolls,   GlyphKind::forgetFile, GlyphKind::followProject };

// Calls paintButton directly with the given hover and down flags, so the state is forced without
// any mouse events; the image has the button's own size.
juce::Image paintGlyph (GlyphButton& button, bool highlighted, bool down)
{
    return paintInto (button.getWidth(), button.getHeight(),
                      [&] (juce::Graphics& g) { button.paintButton (g, highlighted, down); });
}

TEST (GlyphButton, EachKindHasItsTooltipAndNoName)
{
    // The last two rows cast kinds past the end and below zero, to check that an out-of-range kind
    // gets an empty tooltip instead of another kind's text.
    const std::pair<GlyphKind, const char*> cases[] = {
        { GlyphKind::previousRoll, "Previous roll" },
        { GlyphKind::nextRoll, "Next roll" },
        { GlyphKind::saveRoll, "Save this roll" },
        { GlyphKind::savedRolls, "Saved rolls" },
        { GlyphKind::forgetFile, "Forget this file" },
        { GlyphKind::followProject, "Follow project: play in time with your DAW" },
        { (GlyphKind) 6, "" },
        { (GlyphKind) -1, "" },
    };
    for (const auto& [kind, text] : cases)
    {
        EXPECT_EQ (glyphTooltip (kind), text) << (int) kind;
        GlyphButton button (kind);
        EXPECT_EQ (button.getTooltip(), text) << (int) kind;
        EXPECT_TRUE (button.getName().isEmpty());
        EXPECT_FALSE (button.isActive());
        EXPECT_FALSE (button.isThemed());
    }

    GearButton gear;
    EXPECT_EQ (gear.getName(), "Settings");
    EXPECT_EQ (gear.getTooltip(), "Settings");
}

// One row of the colour table: the kind and flags set on the button, the theme, the hover and down
// flags passed to paintButton, and the expected colour.
struct StateCase
{
    const char* what;
    GlyphKind kind;
    bool themed, active, enabled, dark, highlighted, down;
    // Colour (in the case's theme) and alpha of the glyph where it covers whole pixels.
    ColourRole colour;
    // Defaults to opaque; only the disabled rows expect a faded alpha.
    juce::uint8 alpha = 0xff;
};

TEST (GlyphButton, ColoursFollowTheState)
{
    const auto P = GlyphKind::previousRoll, S = GlyphKind::saveRoll, F = GlyphKind::forgetFile,
               L = GlyphKind::followProject;
    const auto muted = ColourRole::mutedText, accent = ColourRole::accent, highlight = ColourRole::accentHighlight,
               secondary = ColourRole::secondaryText;
    // Read across the rows. Disabled wins over hover and down and fades muted text to 0x59. A
    // themed forget glyph idles in secondary text while an unthemed one stays muted. Active star
    // and follow idle in accent and turn to accent highlight under the mouse. An active star stays
    // opaque accent even when it is disabled and hovered.
    const StateCase cases[] = {
        { "idle", P, false, false, true, false, false, false, muted },
        { "idle, dark", GlyphKind::savedRolls, false, false, true, true, false, false, muted },
        { "hovered", P, false, false, true, false, true, false, accent },
        { "held down", GlyphKind::nextRoll, false, false, true, false, false, true, accent },
        { "disabled", P, false, false, false, false, false, false, muted, 0x59 },
        { "disabled under the mouse", P, false, false, false, false, true, true, muted, 0x59 },
        { "themed forget, dark", F, true, false, true, true, false, false, secondary },
        { "themed forget, light", F, true, false, true, false, false, false, secondary },
        { "themed forget, hovered", F, true, false, true, true, true, false, accent },
        { "unthemed forget, dark", F, false, false, true, true, false, false, muted },
        { "active star", S, false, true, true, false, false, false, accent },
        { "active star, hovered", S, false, true, true, true, true, false, highlight },
        { "active star, disabled", S, false, true, false, false, true, false, accent },
        { "inactive star, hovered", S, false, false, true, false, true, false, accent },
        { "active follow", L, false, true, true, false, false, false, accent },
        { "active follow, hovered", L, false, true, true, false, true, false, highlight },
        { "inactive follow, hovered", L, false, false, true, false, true, false, accent },
    };
    for (const auto& c : cases)
    {
        // The guard is built per row, so each case paints under its own theme.
        ThemeGuard guard (c.dark);
        GlyphButton button (c.kind);
        button.setBounds (0, 0, 40, 34);
        button.setThemed (c.themed);
        button.setActive (c.active);
        button.setEnabled (c.enabled);
        // Alpha must match exactly; RGB gets sameRgb's tolerance.
        const auto pixel = strongestPixel (paintGlyph (button, c.highlighted, c.down));
        const auto expected = colourOf (c.colour, c.dark).withAlpha (c.alpha);
        EXPECT_EQ (pixel.getAlpha(), expected.getAlpha()) << c.what;
        EXPECT_TRUE (sameRgb (pixel, expected)) << c.what << ": " << pixel.toDisplayString (true);
    }
}

TEST (GlyphButton, ADisabledParentFadesTheGlyph)
{
    juce::Component parent;
    GlyphButton button (GlyphKind::nextRoll);
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 40, 34);
    parent.setEnabled (false);
    // The button itself is still enabled, yet it paints at the disabled alpha even with hover on,
    // because a JUCE component's enabled state follows its parent's.
    EXPECT_EQ (strongestPixel (paintGlyph (button, true, false)).getAlpha(), 0x59);
}

TEST (GlyphButton, TheStarIsFilledOnlyWhileActive)
{
    for (bool active : { false, true })
    {
        GlyphButton star (GlyphKind::saveRoll);
        // A 50 x 46 button leaves a 40 x 40 square inside margins of 5 and 3, so the sampled pixel
        // sits well inside the star.
        star.setBounds (0, 0, 50, 46);
        star.setActive (active);
        const auto image = paintGlyph (star, false, false);
        // The star's centre: 5 + 40 / 2, 3 + 40 / 2.
        EXPECT_EQ (image.getPixelAt (25, 23).getAlpha(), active ? 0xff : 0x00) << active;
    }
}

TEST (GlyphButton, TheFollowGlyphsArrowHeadsPointClockwiseAtLowerRightAndUpperLeft)
{
    GlyphButton follow (GlyphKind::followProject);
    follow.setBounds (0, 0, 110, 106); // inner 100 x 100 around (55, 53), r = 40
    const auto image = paintGlyph (follow, false, false);
    const float cx = 55.0f, cy = 53.0f, r = 40.0f;

    // The middle of each head's triangle, and the same place mirrored to the arcs' other ends.
    const auto headCentre = [&] (float degrees, bool mirrored) {
        // Degrees are turned into radians. Angles run clockwise from straight up, so the arc end
        // is (cx + r sin t, cy - r cos t) in screen coordinates.
        const float t = degrees * 0.0174533f;
        const juce::Point<float> end (cx + r * std::sin (t), cy - r * std::cos (t));
        // The apex lies 0.55 r along the clockwise tangent (cos t, sin t). The point taken is a
        // third of the way from the arc end to the apex, which is the centroid of a triangle whose
        // base is centred on that end.
        const auto apex = end + juce::Point<float> (std::cos (t), std::sin (t)) * (0.55f * r);
        const auto centre = (end * 3.0f + (apex - end)) / 3.0f;
        return mirrored ? juce::Point<float> (2.0f * cx - centre.x, centre.y) : centre;
    };
    // At 150 degrees the arc end is (75, 87.6) and the head centre about (68.6, 91.3), to the
    // lower right of the centre; its mirror at about (41.4, 91.3) must be empty, which fixes the
    // arrow's direction. At 330 degrees the head lands near (41.4, 14.7), upper left.
    for (float degrees : { 150.0f, 330.0f })
    {
        const auto head = headCentre (degrees, false);
        const auto elsewhere = headCentre (degrees, true);
        EXPECT_EQ (image.getPixelAt ((int) head.x, (int) head.y).getAlpha(), 0xff) << degrees;
        EXPECT_EQ (image.getPixelAt ((int) elsewhere.x, (int) elsewhere.y).getAlpha(), 0) << degrees;
    }
    EXPECT_GT (headCentre (150.0f, false).x, cx);
    EXPECT_GT (headCentre (150.0f, false).y, cy);
}

TEST (GlyphButton, AButtonSmallerThanItsMarginsCollapsesToItsCorner)
{
    for (const auto kind : allKinds)
    {
        // Every size is at or below the 10 x 6 the margins take (5 a side across, 3 a side down).
        // The glyph must collapse onto the inset corner (5, 3), so any ink stays within 2 pixels
        // of it anywhere in the 20 x 20 image.
        for (const auto size : { juce::Point<int> (8, 5), juce::Point<int> (10, 6), juce::Point<int> (3, 2) })
        {
            GlyphButton button (kind);
            button.setSize (size.x, size.y);
            // Set active so that each kind is also drawn in its active form.
            button.setActive (true);
            const auto image = paintInto (20, 20, [&] (juce::Graphics& g) { button.paintButton (g, false, false); });
            for (int y = 0; y < 20; ++y)
            {
                for (int x = 0; x < 20; ++x)
                {
                    const bool nearCorner = std::abs (x - 5) <= 2 && std::abs (y - 3) <= 2;
                    ASSERT_TRUE (nearCorner || image.getPixelAt (x, y).getAlpha() == 0)
                        << (int) kind << " " << size.x << "x" << size.y << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST (GlyphButton, AClickRunsTheActionOnlyWhileEnabled)
{
    juce::Component parent;
    parent.setSize (30, 30);
    GlyphButton back (GlyphKind::previousRoll);
    GearButton gear;
    // The casts give the list a single element type; both buttons share one parent and are tried
    // in turn.
    for (juce::Button* button : { (juce::Button*) &back, (juce::Button*) &gear })
    {
        parent.addAndMakeVisible (*button);
        button->setBounds (0, 0, 30, 30);
        int clicks = 0;
        button->onClick = [&clicks] { ++clicks; };

        click (*button);
        EXPECT_EQ (clicks, 1);
        button->setEnabled (false);
        click (*button);
        EXPECT_EQ (clicks, 1);
        button->setEnabled (true);
        parent.setEnabled (false);
        click (*button);
        EXPECT_EQ (clicks, 1);
        // The parent is enabled again so that the next button in the loop starts from an enabled
        // parent.
        parent.setEnabled (true);
    }
}

TEST (GlyphButton, ActiveAndThemedChangeOnlyThroughTheirSetters)
{
    GlyphButton star (GlyphKind::saveRoll);
    // A repeated setActive keeps the flag set. Clearing active later leaves themed as it was, and
    // the button's toggle state stays false.
    star.setActive (true);
    star.setActive (true);
    EXPECT_TRUE (star.isActive());
    star.setThemed (true);
    EXPECT_TRUE (star.isThemed());
    star.setActive (false);
    EXPECT_FALSE (star.isActive());
    EXPECT_TRUE (star.isThemed());
    EXPECT_FALSE (star.getToggleState());
}

TEST (GearButton, ColourFollowsTheThemeAndTheMouseWithAHoleInTheBackground)
{
    struct Case
    {
        bool dark, highlighted, down, enabled;
        ColourRole body; // in the case's theme; the hole shows the theme's background
    };
    // Only a highlighted or held-down gear turns accent; being disabled changes nothing.
    const Case cases[] = {
        { false, false, false, true, ColourRole::secondaryText },
        { true, false, false, true, ColourRole::secondaryText },
        { true, true, false, true, ColourRole::accent },
        { false, false, true, true, ColourRole::accent },
        { true, false, false, false, ColourRole::secondaryText }, // no disabled look
    };
    for (const auto& c : cases)
    {
        ThemeGuard guard (c.dark);
        GearButton gear;
        gear.setBounds (0, 0, 86, 86); // centre (43, 43), R = 40
        gear.setEnabled (c.enabled);
        const auto image = paintInto (86, 86, [&] (juce::Graphics& g) { gear.paintButton (g, c.highlighted, c.down); });
        const auto body = colourOf (c.body, c.dark);
        // The centre pixel is exactly the opaque theme background, so the hole is painted in
        // rather than left clear.
        EXPECT_EQ (image.getPixelAt (43, 43), colourOf (ColourRole::background, c.dark));
        EXPECT_EQ (image.getPixelAt (43, 43 - 18), body); // body, 0.45 R up
        EXPECT_EQ (image.getPixelAt (43, 43 - 34), body); // the top tooth at 0.85 R
        // Between two teeth at 0.85 R (22.5 degrees) nothing is drawn.
        const auto gap = juce::Point<float> (43.0f, 43.0f).getPointOnCircumference (34.0f, 0.3926991f);
        EXPECT_EQ (image.getPixelAt ((int) gap.x, (int) gap.y).getAlpha(), 0);
    }
}

TEST (DrawStar, FitsTheSmallerSideWithItsFirstPointStraightUp)
{
    // Area 60 x 40 at (10, 20): outer radius 20 around (40, 40); the top point reaches y = 20.
    const auto colour = colourOf (ColourRole::accent);
    const auto image = paintInto (80, 80, [&] (juce::Graphics& g) {
        drawStar (g, { 10.0f, 20.0f, 60.0f, 40.0f }, colour, true);
    });
    // The centre pixel is wholly inside the fill, so it must match the colour exactly.
    EXPECT_EQ (image.getPixelAt (40, 40), colour);
    EXPECT_GT (image.getPixelAt (40, 21).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (40, 18).getAlpha(), 0);
    // No point straight down: between the two lower points the star stays inside its inner radius.
    EXPECT_EQ (image.getPixelAt (40, 58).getAlpha(), 0);
    // Rows above and below the 40-pixel-high area stay empty across the whole image.
    for (int x = 0; x < 80; ++x)
    {
        EXPECT_EQ (image.getPixelAt (x, 10).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (x, 62).getAlpha(), 0);
    }
    // x 19 is just left of the fitted circle's edge at 20, so the side points must not reach it.
    EXPECT_EQ (image.getPixelAt (19, 40).getAlpha(), 0);

    const auto outline = paintInto (80, 80, [&] (juce::Graphics& g) {
        drawStar (g, { 10.0f, 20.0f, 60.0f, 40.0f }, colour, false);
    });
    // The outline leaves the centre empty, and its most opaque pixel still carries the colour.
    EXPECT_EQ (outline.getPixelAt (40, 40).getAlpha(), 0);
    EXPECT_TRUE (sameRgb (strongestPixel (outline), colour));
}

} // namespace
} // namespace grol
