#pragma once

#include "ParameterPoller.h"
#include "TestAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace grol
{

enum class LcdStyle : int
{
    labelled = 0, // caption strip above the box, "<" and ">" zones beside the value
    dropdown = 1  // no caption, a chevron at the right, the whole box opens the menu
};

// The LCD-style choice control bound to one choice parameter of the tree: shows the current
// choice, steps it with the arrow zones (wrapping round) and picks it from a popup menu. It follows
// changes from anywhere (host automation, state loads, roll recalls) through a ParameterWatch, so
// the thread that changes the parameter does no more than raise a flag.
class LcdSelector : public juce::Component
{
public:
    LcdSelector (juce::AudioProcessorValueTreeState& parameters, const juce::String& paramID, const juce::String& label,
                 LcdStyle style);
    ~LcdSelector() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    friend struct testing::Access;

    void showChoiceMenu();
    void stepChoice (int delta);
    void setChoiceIndex (int index);
    juce::Colour arrowColour (juce::Rectangle<int> zone) const;

    const juce::String label;
    const LcdStyle style;
    // The bound choice parameter, or null when the tree has no choice parameter with the ID.
    juce::AudioParameterChoice* const param;
    juce::Rectangle<int> leftZone, rightZone, valueArea;
    // On the tree's parameter with the ID, whatever its kind; set last in the constructor and
    // reset first in the destructor.
    std::optional<ParameterWatch> watch;
    // The watched value, in the parameter's own range, as last seen on the message thread.
    float shownValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LcdSelector)
};

} // namespace grol
