#pragma once

#include <juce_graphics/juce_graphics.h>

// The window's geometry in logical pixels: the fixed surface every control lives on, its bands
// from top to bottom, and the header, whose painted parts and the controls over them come from the
// same functions. The window shows the surface scaled by 0.75, 1.0 or 1.25; nothing here changes
// with the scale.
namespace grol::Layout
{

// The surface, in pixels at 100 %.
constexpr int contentWidth = 760;
constexpr int contentHeight = 672;

// Heights of the bands from top to bottom; they add up to the content height in both modes.
constexpr int headerHeight = 112;
constexpr int footerHeight = 46;
constexpr int sideMargin = 20;
constexpr int gapAboveDisplay = 12;
constexpr int displayHeight = 176;
constexpr int referenceDisplayHeight = 142;
constexpr int gapAboveCard = 6;
constexpr int cardRowHeight = 28;
constexpr int gapAboveControls = 16;
constexpr int controlRowHeight = 54;
constexpr int gapAboveKnobs = 18;
constexpr int knobRowHeight = 106;
constexpr int knobLabelHeight = 16;
constexpr int maxKnobCell = 120;
constexpr int gapAboveSelectors = 12;
constexpr int selectorRowHeight = 52;
constexpr int gapBelowSelectorRow = 8;

// The rule a little above the header's bottom and the one at the top of the footer, between the
// side margins.
inline juce::Rectangle<int> headerRule (int width)
{
    return { sideMargin, headerHeight - 4, width - 2 * sideMargin, 1 };
}

inline juce::Rectangle<int> footerRule (int width, int height)
{
    return { sideMargin, height - footerHeight, width - 2 * sideMargin, 1 };
}

// The maker's line, under the footer's rule.
inline juce::Rectangle<int> footerText (int width, int height)
{
    return { 0, height - footerHeight + 6, width, 28 };
}

// The header between the side margins: the title column at its left, the seed card at its right.
inline juce::Rectangle<int> header (int width, int height)
{
    return { sideMargin, 0, juce::jmax (0, width - 2 * sideMargin), juce::jmin (headerHeight, height) };
}

constexpr int titleColumnWidth = 400;

inline juce::Rectangle<int> titleColumn (int width, int height)
{
    const auto h = header (width, height);
    return h.withWidth (juce::jmin (titleColumnWidth, h.getWidth()));
}

// "GROL" and the tagline under it, in the title column.
inline juce::Rectangle<int> titleText (int width, int height)
{
    auto column = titleColumn (width, height);
    column.removeFromTop (8);
    return column.removeFromTop (72);
}

inline juce::Rectangle<int> taglineText (int width, int height)
{
    auto column = titleColumn (width, height);
    column.removeFromTop (8 + 72);
    return column.removeFromTop (22);
}

// The seed card: right of the title column, at most 230 wide, against the right margin.
inline juce::Rectangle<float> seedCard (int width, int height)
{
    const auto h = header (width, height);
    const int rightOfTitle = h.getWidth() - juce::jmin (titleColumnWidth, h.getWidth());
    const float cardWidth = (float) juce::jmin (230, rightOfTitle);
    return { (float) (width - sideMargin) - cardWidth, 20.0f, cardWidth, 74.0f };
}

// The card's three lines of text, 12 pixels in from its sides: the caption, the seed number (the
// seed entry's click target is the same box) and the notes, key and scale.
inline juce::Rectangle<float> seedCardLine (int width, int height, float y, float lineHeight)
{
    const auto card = seedCard (width, height);
    return { card.getX() + 12.0f, y, juce::jmax (0.0f, card.getWidth() - 24.0f), lineHeight };
}

inline juce::Rectangle<float> seedCaption (int width, int height)
{
    return seedCardLine (width, height, 27.0f, 16.0f);
}
inline juce::Rectangle<float> seedNumber (int width, int height)
{
    return seedCardLine (width, height, 43.0f, 25.0f);
}
inline juce::Rectangle<float> seedInfo (int width, int height)
{
    return seedCardLine (width, height, 68.0f, 19.0f);
}

// The seed entry opens over the number with room for its outline.
inline juce::Rectangle<int> seedEntry (int width, int height)
{
    const auto number = seedNumber (width, height).toNearestInt();
    return { number.getX() - 2, number.getY() - 1, number.getWidth() + 4, number.getHeight() };
}

// The gear, left of the seed card.
inline juce::Rectangle<int> gear (int width)
{
    return { width - 296, 34, 34, 34 };
}

// The glyph buttons along the seed card's top, left to right: follow, previous, next, save and
// saved rolls.
inline juce::Rectangle<int> headerGlyph (int width, int index)
{
    return { width - 164 + 27 * index, 25, 24, 18 };
}

} // namespace grol::Layout
