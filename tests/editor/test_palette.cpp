/*
 * Checks that colourOf gives each ColourRole one ARGB value per theme, picked from the global
 * isDarkTheme flag at the moment of the call unless a second argument asks for the dark value
 * outright, and that a role value outside the table gives a transparent colour.
 */
#include "Palette.h"
#include "ThemeGuard.h"

#include <gtest/gtest.h>

namespace grol
{
namespace
{

struct RoleCase
{
    ColourRole role;
    juce::uint32 dark, light;
};

// Every role with its values in the dark and the light theme.
const RoleCase roleCases[] = {
    { ColourRole::background, 0xff1d1c1b, 0xffcac7c0 },
    { ColourRole::gradientTop, 0xff31302f, 0xffceccc5 },
    { ColourRole::gradientBottom, 0xff1a1918, 0xffb7b4ae },
    { ColourRole::titleText, 0xffefe9dc, 0xff211f1a },
    { ColourRole::secondaryText, 0xffb4ae9f, 0xff656054 },
    { ColourRole::rule, 0xff2a2826, 0xffaba691 },
    { ColourRole::frame, 0xff413f3d, 0xff8e897f },
    { ColourRole::knobTick, 0xd98a8478, 0xd96b665c },
    { ColourRole::card, 0xff161513, 0xff161513 },
    { ColourRole::cardOutline, 0xff433c34, 0xff433c34 },
    { ColourRole::accent, 0xffdc9636, 0xffdc9636 },
    { ColourRole::accentHighlight, 0xffe8b55b, 0xffe8b55b },
    { ColourRole::lightText, 0xffe9dac2, 0xffe9dac2 },
    { ColourRole::mutedText, 0xff8a8074, 0xff8a8074 },
    { ColourRole::toggleOn, 0xff433520, 0xff433520 },
    { ColourRole::newRollText, 0xff1d1408, 0xff1d1408 },
    { ColourRole::popupBackground, 0xff232220, 0xff232220 },
    { ColourRole::popupHighlight, 0x38dc9636, 0x38dc9636 },
    { ColourRole::rowRule, 0xff34302a, 0xff34302a },
    { ColourRole::knobBase, 0xffb4b0a8, 0xffb4b0a8 },
    { ColourRole::settingsButtonOff, 0xff0d0c0b, 0xff0d0c0b },
    { ColourRole::veil, 0x8c000000, 0x8c000000 },
    { ColourRole::transparent, 0x00000000, 0x00000000 },
    { ColourRole::dropVeil, 0x1adc9636, 0x1adc9636 },
    { ColourRole::seedSelection, 0x59dc9636, 0x59dc9636 },
};

TEST (Palette, TheProgramStartsInTheLightTheme)
{
    // The global flag is read as the process left it, so a test that sets it earlier in the same
    // run without restoring it would make this fail.
    EXPECT_FALSE (isDarkTheme);
    EXPECT_EQ (colourOf (ColourRole::background).getARGB(), 0xffcac7c0u);
}

TEST (Palette, EveryRoleTakesItsValueFromTheThemeFlagWhenItPaints)
{
    ThemeGuard guard;
    for (const auto& c : roleCases)
    {
        isDarkTheme = true;
        EXPECT_EQ (colourOf (c.role).getARGB(), c.dark) << (int) c.role;
        isDarkTheme = false;
        EXPECT_EQ (colourOf (c.role).getARGB(), c.light) << (int) c.role;
        // With the flag false, passing true still yields the dark value, so the second argument
        // overrides the flag.
        EXPECT_EQ (colourOf (c.role, true).getARGB(), c.dark) << (int) c.role;
    }
}

TEST (Palette, ARoleOutsideTheTableIsTransparent)
{
    // 1000 is cast past the declared roles on purpose to reach colourOf's fallback.
    EXPECT_TRUE (colourOf ((ColourRole) 1000).isTransparent());
}

} // namespace
} // namespace grol
