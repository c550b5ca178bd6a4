#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's colours by role, in a light and a dark theme. Components name a colour by its role and
// take it at the moment they paint, so switching the theme is one flag and a repaint.
// Message thread only.
namespace grol
{

// The process-wide theme: false (light) until an editor applies the processor's stored setting.
// Shared by every editor in the process; written only by the editor when it applies a theme.
extern bool isDarkTheme;

enum class ColourRole
{
    // Theme colours: a dark and a light value.
    background,
    gradientTop,
    gradientBottom,
    titleText,
    secondaryText,
    rule,
    frame,
    knobTick,

    // Fixed colours: the same in both themes.
    card,
    cardOutline,
    accent,
    accentHighlight,
    lightText,
    mutedText,
    toggleOn,
    newRollText,
    popupBackground,
    popupHighlight,
    rowRule,
    knobBase,
    settingsButtonOff,
    veil,
    transparent,
    dropVeil,
    seedSelection,
};

// The role's colour in the theme `isDarkTheme` selects now.
juce::Colour colourOf (ColourRole role);

// The role's colour in the given theme.
juce::Colour colourOf (ColourRole role, bool dark);

} // namespace grol
