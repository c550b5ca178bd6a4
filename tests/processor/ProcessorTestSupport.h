#pragma once

#include "PluginProcessor.h"

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's Linux message loop step (juce_events); lets a test run the message loop without a
// modal loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace grol::testing
{

// Delivers every message already posted to the message thread (async updates, change messages).
inline void runPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Runs the message loop until the processor's parameter timer has handled every pending parameter
// change (bounded in time), then delivers what that regeneration posted.
inline void runUntilParametersHandled (GrolAudioProcessor& processor)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (processor.regenerationPending.load() && juce::Time::getMillisecondCounter() < deadline)
    {
        runPendingMessages();
        juce::Thread::sleep (1);
    }
    runPendingMessages();
}

} // namespace grol::testing
