#include "ParameterPoller.h"

#include <utility>

namespace grol
{

static_assert (std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "a parameter listener must never lock");

ParameterPoller::ParameterPoller()
{
    startTimer (intervalMs);
}

ParameterPoller::~ParameterPoller()
{
    stopTimer();
}

void ParameterPoller::timerCallback()
{
    // Watches that come or go during the round are taken care of by the listener list, which must
    // itself outlive the round: a change can delete every control and so every watch, and the
    // poller goes with the last one only after its round (JUCE lets a timer go inside its own
    // callback).
    const juce::SharedResourcePointer<ParameterPoller> keepAlive;
    watches.call ([] (ParameterWatch& watch) { watch.applyPendingChange(); });
}

ParameterWatch::ParameterWatch (juce::AudioProcessorParameter& param, std::function<void (float)> callback)
    : parameter (param), onChange (std::move (callback)), latestValue (param.getValue())
{
    poller->watches.add (this);
    parameter.addListener (this);
}

ParameterWatch::~ParameterWatch()
{
    parameter.removeListener (this);
    poller->watches.remove (this);
}

void ParameterWatch::parameterValueChanged (int, float newValue)
{
    latestValue.store (newValue, std::memory_order_relaxed);

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // Newer than anything another thread left for the poller.
        changedElsewhere.store (false, std::memory_order_relaxed);
        onChange (newValue);
        return;
    }

    changedElsewhere.store (true, std::memory_order_release);
}

void ParameterWatch::applyPendingChange()
{
    if (changedElsewhere.exchange (false, std::memory_order_acquire))
        onChange (latestValue.load (std::memory_order_relaxed));
}

} // namespace grol
