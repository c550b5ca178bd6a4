/*
 * Tests LcdSelector across threads: a parameter changed on another thread must not repaint there,
 * and the change is picked up on the message thread within a few ParameterPoller intervals.
 * RepaintProbe counts a selector's repaints and records whether all of them ran on the message
 * thread. runMessagesFor pumps the message loop for some milliseconds so the poller's timer can
 * fire. ScopedAllocationCount checks that the changing thread allocates nothing, and one test
 * creates and destroys selectors while automation keeps running.
 */
#include "EditorTestSupport.h"
#include "LcdSelector.h"
#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace grol;
using grol::testing::ChoiceProcessor;
using grol::testing::RepaintProbe;

TEST (LcdSelectorThreads, AChangeFromAnotherThreadRepaintsOnTheMessageThread)
{
    ChoiceProcessor proc;
    LcdSelector key (proc.parameters, "key", "KEY", LcdStyle::labelled);
    key.setSize (224, 52);
    auto& probe = RepaintProbe::attachTo (key);
    // Lets repaints from construction and sizing finish, so before counts only later ones.
    grol::testing::runMessagesFor (50);
    const int before = probe.count();

    std::thread automation (
        [&proc] { proc.choice ("key").setValueNotifyingHost (proc.choice ("key").convertTo0to1 (5.0f)); });
    automation.join();
    // No messages have run since the change, so there is no repaint yet: the change waits for the
    // poller.
    EXPECT_EQ (probe.count(), before);

    // Three intervals leave room for at least one poller tick.
    grol::testing::runMessagesFor (3 * ParameterPoller::intervalMs);
    EXPECT_GT (probe.count(), before);
    EXPECT_TRUE (probe.allOnMessageThread());

    // Idle afterwards: no change, no repaint.
    const int after = probe.count();
    grol::testing::runMessagesFor (3 * ParameterPoller::intervalMs);
    EXPECT_EQ (probe.count(), after);
}

TEST (LcdSelectorThreads, TheListenerAllocatesNothingOnTheAudioThread)
{
    ChoiceProcessor proc;
    LcdSelector key (proc.parameters, "key", "KEY", LcdStyle::labelled);
    // Two selectors in different styles on one parameter, so each change reaches more than one
    // listener.
    LcdSelector key2 (proc.parameters, "key", "KEY", LcdStyle::dropdown);
    auto& param = proc.choice ("key");

    // Starts at -1 so that a thread which never stored its count fails the check.
    int64_t allocations = -1;
    std::thread audio ([&] {
        grol::test::ScopedAllocationCount count;
        for (int i = 0; i < 200; ++i)
            param.setValueNotifyingHost (param.convertTo0to1 ((float) (i % 12)));
        allocations = count.count();
    });
    audio.join();
    EXPECT_EQ (allocations, 0);
    // Lets the pending changes be handled while both selectors still exist.
    grol::testing::runMessagesFor (2 * ParameterPoller::intervalMs);
}

// Run under ThreadSanitizer too: selectors come and go on the message thread while another thread
// keeps automating their parameter.
TEST (LcdSelectorThreads, SelectorsDestroyedWhileAnotherThreadChangesTheirParameter)
{
    ChoiceProcessor proc;
    auto& param = proc.choice ("key");
    std::atomic<bool> stop { false };

    std::thread automation ([&] {
        for (int i = 0; ! stop.load(); ++i)
            param.setValueNotifyingHost (param.convertTo0to1 ((float) (i % 12)));
    });

    // Every twentieth round pumps for just over one interval, so some selectors are destroyed
    // after a tick and others with a change still pending.
    for (int round = 0; round < 200; ++round)
    {
        auto selector = std::make_unique<LcdSelector> (proc.parameters, "key", "KEY", LcdStyle::labelled);
        selector->setSize (224, 52);
        RepaintProbe::attachTo (*selector);
        if (round % 20 == 0)
            grol::testing::runMessagesFor (ParameterPoller::intervalMs + 5);
        selector.reset();
    }

    // Stops and joins the automation thread before proc goes out of scope.
    stop = true;
    automation.join();
    grol::testing::runMessagesFor (2 * ParameterPoller::intervalMs);
}

TEST (LcdSelectorThreads, AChoiceSetAgainToItsValueRepaintsNothing)
{
    ChoiceProcessor proc;
    auto& param = proc.choice ("key");
    const float e = param.convertTo0to1 (4.0f);
    param.setValueNotifyingHost (e);
    // The value is set before the selector exists, so the selector already shows it.
    LcdSelector key (proc.parameters, "key", "KEY", LcdStyle::labelled);
    key.setSize (224, 52);
    auto& probe = RepaintProbe::attachTo (key);
    grol::testing::runMessagesFor (50);
    const int before = probe.count();

    // The same value is set again from both threads; nothing changes, so nothing may repaint.
    std::thread automation ([&param, e] { param.setValueNotifyingHost (e); });
    automation.join();
    param.setValueNotifyingHost (e);
    grol::testing::runMessagesFor (3 * ParameterPoller::intervalMs);
    EXPECT_EQ (probe.count(), before);
}
