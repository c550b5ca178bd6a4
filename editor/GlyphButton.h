#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace grol
{

enum class GlyphKind : int32_t
{
    previousRoll = 0,
    nextRoll = 1,
    saveRoll = 2,
    savedRolls = 3,
    forgetFile = 4,
    followProject = 5,
};

// The kind's tooltip; empty for a value outside the kinds.
juce::String glyphTooltip (GlyphKind kind);

// One of the header's icon buttons, drawn from vector shapes fitted to its size: muted when idle
// (or in the theme's secondary text when themed), accent under the mouse, faded when disabled. The
// save star and the follow glyph take the accent colour while active.
// Message thread only.
class GlyphButton : public juce::Button
{
public:
    explicit GlyphButton (GlyphKind kind);
    ~GlyphButton() override;

    // Each repaints the button when the value changes; an equal value does nothing.
    void setActive (bool shouldBeActive);
    void setThemed (bool shouldBeThemed);

    bool isActive() const noexcept { return active; }
    bool isThemed() const noexcept { return themed; }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    const GlyphKind kind;
    bool active = false;
    bool themed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlyphButton)
};

} // namespace grol
