#pragma once

#include "ParameterPoller.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace grol
{

// Binds a slider to a ranged parameter the way JUCE's SliderAttachment does: the slider takes the
// parameter's range, skew, interval, text and default; a drag is one change gesture; any other
// change of the slider is a gesture of its own; a change of the parameter moves the slider without
// sending it back.
//
// Unlike JUCE's, it follows the parameter through a ParameterWatch: nothing runs on the thread that
// changes the parameter (the audio thread under host automation) but an atomic store and a flag,
// and the message thread shows the value on the poller's next tick; a change made on the message
// thread shows at once.
//
// Create and destroy it on the message thread. The slider must outlive it.
class ParameterSliderAttachment : private juce::Slider::Listener
{
public:
    ParameterSliderAttachment (juce::RangedAudioParameter& parameter, juce::Slider& slider);
    // The tree must hold a parameter with the ID.
    ParameterSliderAttachment (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                               juce::Slider& slider);
    ~ParameterSliderAttachment() override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    void showValue (float normalisedValue);

    juce::RangedAudioParameter& parameter;
    juce::Slider& slider;
    bool ignoreSliderChanges = false;
    bool dragging = false;
    // Set last in the constructor and reset first in the destructor.
    std::optional<ParameterWatch> watch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSliderAttachment)
};

} // namespace grol
