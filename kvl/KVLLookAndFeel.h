#pragma once

#include "KVLFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The maker's look and feel: JUCE's V4 look (dark scheme) with its own rotary knob, the embedded
// typeface for text buttons, slider value boxes and popup menus, and colour IDs that follow the
// theme. The editor owns one and sets it on itself, so every child draws through it; it holds the
// shared typeface cache for as long as the editor is open.
// Message thread only (construction, painting, theme changes).
namespace kvl
{

class KVLLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KVLLookAndFeel();
    ~KVLLookAndFeel() override;

    // Takes the theme-dependent colour IDs again from the theme flag; the caller repaints.
    void refreshColours();

    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getLabelFont (juce::Label& label) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosition,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // Where a knob sits in its area: the centre and the radius of the tick circle, inside a 4-pixel
    // margin and fitted to the smaller side.
    struct KnobFrame
    {
        float cx, cy, r;
    };
    static KnobFrame knobFrame (int x, int y, int width, int height) noexcept;

private:
    std::shared_ptr<Fonts::TypefaceCache> typefaceCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVLLookAndFeel)
};

// The standalone program's window around the editor: JUCE's title bar, its Options button and
// menu in JUCE's V4 look and sizes, their texts in the embedded regular face. JUCE's own would take
// the system's default typeface, and finding that opens and parses every font file on the system
// before the window first shows.
class KVLWindowLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KVLWindowLookAndFeel();
    ~KVLWindowLookAndFeel() override;

    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int width, int height,
                                     int titleSpaceX, int titleSpaceWidth, const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;

private:
    std::shared_ptr<Fonts::TypefaceCache> typefaceCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVLWindowLookAndFeel)
};

} // namespace kvl
