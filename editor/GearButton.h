#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace grol
{

// The gear that opens the settings panel, drawn from vector shapes fitted to its size: secondary
// text, accent under the mouse; it has no disabled look.
// Message thread only.
class GearButton : public juce::Button
{
public:
    GearButton();

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GearButton)
};

} // namespace grol
