#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace grol
{

// Binds a slider to a ranged parameter the way JUCE's SliderAttachment does: the slider takes the
// parameter's range, skew, interval, text and default; a drag is one change gesture; any other
// change of the slider is a gesture of its own; a change of the parameter moves the slider without
// sending it back.
//
// Unlike JUCE's, nothing runs on the thread that changes the parameter (the audio thread under
// host automation) but an atomic store and a flag: no message is posted, no lock of ours is taken,
// nothing is allocated. The message thread picks the value up on the attachment's timer; a change
// made on the message thread shows at once.
//
// Create and destroy it on the message thread. The slider must outlive it.
class ParameterSliderAttachment : private juce::AudioProcessorParameter::Listener,
                                  private juce::Slider::Listener,
                                  private juce::Timer
{
public:
    ParameterSliderAttachment (juce::RangedAudioParameter& parameter, juce::Slider& slider);
    // The tree must hold a parameter with the ID.
    ParameterSliderAttachment (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                               juce::Slider& slider);
    ~ParameterSliderAttachment() override;

    // How often the message thread looks for a change made on another thread.
    static constexpr int refreshIntervalMs = 33;

private:
    // JUCE calls these under the parameter's listener lock, which removeListener also takes, so
    // once the destructor has removed the listener no call is running or can start.
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    void timerCallback() override;
    void showValue (float normalisedValue);

    juce::RangedAudioParameter& parameter;
    juce::Slider& slider;
    std::atomic<float> latestValue { 0.0f };
    std::atomic<bool> changedElsewhere { false };
    bool ignoreSliderChanges = false;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSliderAttachment)
};

} // namespace grol
