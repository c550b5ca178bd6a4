#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace grol
{

enum class LcdStyle : int
{
    labelled = 0, // caption strip above the box, "<" and ">" zones beside the value
    dropdown = 1  // no caption, a chevron at the right, the whole box opens the menu
};

// The LCD-style choice control bound to one choice parameter of the tree: shows the current
// choice, steps it with the arrow zones (wrapping round) and picks it from a popup menu. It follows
// changes from anywhere: host automation, state loads, roll recalls.
class LcdSelector : public juce::Component,
                    private juce::Timer
{
public:
    LcdSelector (juce::AudioProcessorValueTreeState& parameters, const juce::String& paramID,
                 const juce::String& label, LcdStyle style);
    ~LcdSelector() override;

    void showChoiceMenu();
    void stepChoice (int delta);
    void setChoiceIndex (int index);

    // The bound choice parameter, or null when the tree has no choice parameter with the ID.
    juce::AudioParameterChoice* getParameter() const noexcept { return param; }

    juce::Rectangle<int> getLeftZone() const noexcept { return leftZone; }
    juce::Rectangle<int> getRightZone() const noexcept { return rightZone; }
    juce::Rectangle<int> getValueArea() const noexcept { return valueArea; }

    // How often the message thread looks for a change made on another thread.
    static constexpr int refreshIntervalMs = 33;

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    // Runs on whichever thread changes the parameter, the audio thread under host automation: it
    // only raises the selector's flag, which allocates nothing and takes no lock of ours. JUCE
    // calls it under the parameter's listener lock, which removeParameterListener also takes, so
    // once the destructor has removed it no call is running or can start.
    class Listener : public juce::AudioProcessorValueTreeState::Listener
    {
    public:
        explicit Listener (LcdSelector& s) : selector (s) {}
        void parameterChanged (const juce::String&, float) override;

    private:
        LcdSelector& selector;
    };

    void timerCallback() override;
    juce::Colour arrowColour (juce::Rectangle<int> zone) const;

    juce::AudioProcessorValueTreeState& parameters;
    const juce::String paramID;
    const juce::String label;
    const LcdStyle style;
    juce::AudioParameterChoice* const param;
    juce::Rectangle<int> leftZone, rightZone, valueArea;
    std::atomic<bool> changedElsewhere { false };
    Listener listener { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LcdSelector)
};

} // namespace grol
