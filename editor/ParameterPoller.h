#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace grol
{

class ParameterWatch;

// The message thread's one look at what other threads did to the parameters the controls show:
// every watch registers here, and one timer for the whole process, running while any watch
// exists, hands each pending change to its watch's control. Message thread only.
class ParameterPoller : private juce::Timer
{
public:
    // How often the message thread looks for changes made on other threads. The editor refreshes
    // what it shows of the processor's playing state at the same pace.
    static constexpr int intervalMs = 33;

    ~ParameterPoller() override;

private:
    // The watches share one poller per process, made with the first watch and gone with the last.
    friend class juce::SharedResourcePointer<ParameterPoller>;
    friend class ParameterWatch;
    ParameterPoller();

    void timerCallback() override;

    juce::ListenerList<ParameterWatch> watches;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterPoller)
};

// One control's watch on one parameter. On the thread that changes the parameter (the audio thread
// under host automation) it only stores the value and raises a flag: no message is posted, no lock
// of ours is taken, nothing is allocated. The poller's next tick hands the latest value to onChange
// on the message thread; a change made on the message thread reaches onChange at once.
//
// Create and destroy it on the message thread. JUCE calls the listener under the parameter's
// listener lock, which removeListener also takes, so once the destructor has removed the listener
// no call is running or can start; only then does the watch leave the poller.
class ParameterWatch : private juce::AudioProcessorParameter::Listener
{
public:
    ParameterWatch (juce::AudioProcessorParameter& parameter, std::function<void (float normalisedValue)> onChange);
    ~ParameterWatch() override;

private:
    friend class ParameterPoller;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void applyPendingChange();

    juce::AudioProcessorParameter& parameter;
    const std::function<void (float)> onChange;
    std::atomic<float> latestValue;
    std::atomic<bool> changedElsewhere { false };
    juce::SharedResourcePointer<ParameterPoller> poller;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterWatch)
};

} // namespace grol
