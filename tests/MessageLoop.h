#pragma once

#include <juce_events/juce_events.h>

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

} // namespace grol::testing
