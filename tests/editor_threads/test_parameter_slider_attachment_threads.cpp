/*
 * Tests that ParameterSliderAttachment moves a juce::Slider after a parameter change from another
 * thread only on the message thread, through ParameterPoller, and that moving the slider never
 * writes back to the parameter. GestureRecorder counts the parameter's changes and its gesture
 * begins and ends. ScopedAllocationCount checks that the changing thread allocates nothing, and
 * runMessagesFor pumps the message loop so the poller can act. The last test creates and destroys
 * attachments while automation keeps running, to be run under ThreadSanitizer.
 */
#include "EditorTestSupport.h"
#include "ParameterSliderAttachment.h"
#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace grol;
using grol::testing::ChoiceProcessor;
using grol::testing::GestureRecorder;

TEST (ParameterSliderAttachmentThreads, AChangeFromAnotherThreadReachesTheSliderOnTheMessageThread)
{
    ChoiceProcessor proc;
    auto& param = *proc.parameters.getParameter ("density");
    juce::Slider slider;
    std::atomic<int> changes { 0 };
    std::atomic<bool> offMessageThread { false };
    slider.onValueChange = [&] {
        ++changes;
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            offMessageThread = true;
    };
    ParameterSliderAttachment attachment (param, slider);
    GestureRecorder recorder (param);
    // Lets the first sync run, then changes is zeroed so only the automated change counts.
    grol::testing::runMessagesFor (2 * ParameterPoller::intervalMs);
    changes = 0;

    std::thread automation ([&param] { param.setValueNotifyingHost (0.8f); });
    automation.join();
    // The slider still holds its earlier 0.5 until the message loop runs.
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.5);
    EXPECT_EQ (changes.load(), 0);

    grol::testing::runMessagesFor (3 * ParameterPoller::intervalMs);
    EXPECT_NEAR (slider.getValue(), 0.8, 1.0e-6);
    EXPECT_EQ (changes.load(), 1);
    EXPECT_FALSE (offMessageThread.load());
    // Moving the slider sent nothing back to the parameter.
    EXPECT_EQ (recorder.changes, 1);
    EXPECT_EQ (recorder.begins + recorder.ends, 0);
}

// Host automation of every slider the editor binds, while the message thread keeps picking the
// values up: the changing thread never allocates.
TEST (ParameterSliderAttachmentThreads, TheListenerAllocatesNothingOnTheAudioThread)
{
    ChoiceProcessor proc;
    auto& param = *proc.parameters.getParameter ("density");
    std::vector<std::unique_ptr<juce::Slider>> sliders;
    std::vector<std::unique_ptr<ParameterSliderAttachment>> attachments;
    for (int i = 0; i < 7; ++i)
    {
        sliders.push_back (std::make_unique<juce::Slider>());
        attachments.push_back (std::make_unique<ParameterSliderAttachment> (param, *sliders.back()));
    }

    int64_t allocations = 0;
    for (int round = 0; round < 20; ++round)
    {
        std::thread audio ([&] {
            grol::test::ScopedAllocationCount count;
            for (int i = 0; i < 50; ++i)
                param.setValueNotifyingHost ((float) ((round * 50 + i) % 101) / 100.0f);
            // Summed over all rounds; each thread is joined before the next one starts, so the +=
            // never races.
            allocations += count.count();
        });
        audio.join();
        grol::testing::runMessagesFor (ParameterPoller::intervalMs + 5);
    }
    EXPECT_EQ (allocations, 0);
    // After the last pump every slider must match the parameter's final value.
    for (auto& slider : sliders)
        EXPECT_NEAR (slider->getValue(), param.getValue(), 1.0e-6);
}

// Run under ThreadSanitizer too: attachments come and go on the message thread while another
// thread keeps automating their parameter.
TEST (ParameterSliderAttachmentThreads, AttachmentsDestroyedWhileAnotherThreadChangesTheirParameter)
{
    ChoiceProcessor proc;
    auto& param = *proc.parameters.getParameter ("density");
    std::atomic<bool> stop { false };

    std::thread automation ([&] {
        for (int i = 0; ! stop.load(); ++i)
            param.setValueNotifyingHost ((float) (i % 101) / 100.0f);
    });

    for (int round = 0; round < 200; ++round)
    {
        auto slider = std::make_unique<juce::Slider>();
        auto attachment = std::make_unique<ParameterSliderAttachment> (param, *slider);
        // Most rounds pump for only one millisecond, so attachments often go while a change is
        // still pending.
        if (round % 20 == 0)
            grol::testing::runMessagesFor (ParameterPoller::intervalMs + 5);
        else
            grol::testing::runMessagesFor (1);
        // The attachment is reset before the slider it refers to.
        attachment.reset();
        slider.reset();
    }

    stop = true;
    automation.join();
    grol::testing::runMessagesFor (2 * ParameterPoller::intervalMs);
}
