#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
// JUCE's Linux message loop step (juce_events); lets a test run the message loop without a
// modal loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace grol::testing
{

// Delivers every message already posted to the message thread (async updates, change messages,
// button clicks).
inline void runPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Runs the message loop (posted messages and timers) until the condition holds, or gives up after
// a generous time: a loaded machine may hold a thread back for seconds. Returns whether it held.
inline bool runMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        runPendingMessages();
        if (condition())
            return true;
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// Runs the message loop for at least the given time as JUCE's timers count it: until a timer
// started now with that interval has fired. By then every timer already running with a shorter
// interval has fired at least once, however late a loaded machine lets JUCE's timer thread run,
// which the same time on the clock does not promise.
inline void runMessagesFor (int milliseconds)
{
    struct Probe : public juce::Timer
    {
        bool fired = false;
        void timerCallback() override
        {
            fired = true;
            stopTimer();
        }
    } probe;
    probe.startTimer (std::max (1, milliseconds));
    runMessagesUntil ([&probe] { return probe.fired; });
}

} // namespace grol::testing
