#include "Palette.h"

namespace grol
{

bool isDarkTheme = false;

namespace
{
struct RoleValues
{
    juce::uint32 dark, light;
};

// Indexed by ColourRole; a fixed colour has the same value twice.
constexpr RoleValues roleValues[] = {
    { 0xff1d1c1b, 0xffcac7c0 }, // background
    { 0xff31302f, 0xffceccc5 }, // gradientTop
    { 0xff1a1918, 0xffb7b4ae }, // gradientBottom
    { 0xffefe9dc, 0xff211f1a }, // titleText
    { 0xffb4ae9f, 0xff656054 }, // secondaryText
    { 0xff2a2826, 0xffaba691 }, // rule
    { 0xff413f3d, 0xff8e897f }, // frame
    { 0xd98a8478, 0xd96b665c }, // knobTick

    { 0xff161513, 0xff161513 }, // card
    { 0xff433c34, 0xff433c34 }, // cardOutline
    { 0xffdc9636, 0xffdc9636 }, // accent
    { 0xffe8b55b, 0xffe8b55b }, // accentHighlight
    { 0xffe9dac2, 0xffe9dac2 }, // lightText
    { 0xff8a8074, 0xff8a8074 }, // mutedText
    { 0xff433520, 0xff433520 }, // toggleOn
    { 0xff1d1408, 0xff1d1408 }, // newRollText
    { 0xff232220, 0xff232220 }, // popupBackground
    { 0x38dc9636, 0x38dc9636 }, // popupHighlight
    { 0xff34302a, 0xff34302a }, // rowRule
    { 0xffb4b0a8, 0xffb4b0a8 }, // knobBase
    { 0xff0d0c0b, 0xff0d0c0b }, // settingsButtonOff
    { 0x8c000000, 0x8c000000 }, // veil
    { 0x00000000, 0x00000000 }, // transparent
    { 0x1adc9636, 0x1adc9636 }, // dropVeil
    { 0x59dc9636, 0x59dc9636 }, // seedSelection
};

static_assert (std::size (roleValues) == (size_t) ColourRole::seedSelection + 1, "one entry per colour role");
} // namespace

juce::Colour colourOf (ColourRole role, bool dark)
{
    const auto index = (size_t) role;
    if (index >= std::size (roleValues))
        return juce::Colour();
    return juce::Colour (dark ? roleValues[index].dark : roleValues[index].light);
}

juce::Colour colourOf (ColourRole role)
{
    return colourOf (role, isDarkTheme);
}

} // namespace grol
