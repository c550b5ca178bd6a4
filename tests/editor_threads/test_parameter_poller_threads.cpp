#include "EditorTestSupport.h"
#include "ParameterPoller.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace grol;
using grol::testing::ChoiceProcessor;
using grol::testing::runMessagesUntil;

namespace
{
// What one watch handed over, and on which thread.
struct Seen
{
    std::vector<float> values;
    bool offMessageThread = false;

    std::function<void (float)> recorder()
    {
        return [this] (float value) {
            values.push_back (value);
            offMessageThread = offMessageThread || ! juce::MessageManager::getInstance()->isThisTheMessageThread();
        };
    }
};

void setFromAnotherThread (juce::AudioProcessorParameter& param, std::initializer_list<float> values)
{
    std::thread host ([&param, values] {
        for (const float v : values)
            param.setValueNotifyingHost (v);
    });
    host.join();
}
} // namespace

TEST (ParameterPollerThreads, OneTickHandsEveryWatchTheLatestValueOnceOnTheMessageThread)
{
    ChoiceProcessor proc;
    auto& density = *proc.parameters.getParameter ("density");
    auto& key = proc.choice ("key");
    Seen a, b, c;
    ParameterWatch onDensity (density, a.recorder());
    ParameterWatch alsoOnDensity (density, b.recorder());
    ParameterWatch onKey (key, c.recorder());

    setFromAnotherThread (density, { 0.2f, 0.9f });
    EXPECT_TRUE (a.values.empty()) << "nothing runs on the changing thread";
    ASSERT_TRUE (runMessagesUntil ([&] { return ! a.values.empty() && ! b.values.empty(); }));
    EXPECT_EQ (a.values, std::vector<float> { 0.9f });
    EXPECT_EQ (b.values, std::vector<float> { 0.9f });
    EXPECT_TRUE (c.values.empty()) << "a watch of another parameter has nothing pending";
    EXPECT_FALSE (a.offMessageThread || b.offMessageThread);

    // Nothing pending afterwards: nothing handed over again.
    grol::testing::runMessagesFor (3 * ParameterPoller::intervalMs);
    EXPECT_EQ (a.values.size(), 1u);

    // A change on the message thread is handed over at once and leaves nothing for the poller.
    density.setValueNotifyingHost (0.4f);
    EXPECT_EQ (a.values, (std::vector<float> { 0.9f, 0.4f }));
    grol::testing::runMessagesFor (3 * ParameterPoller::intervalMs);
    EXPECT_EQ (a.values.size(), 2u);
}

// Run under ThreadSanitizer and AddressSanitizer too: a change that deletes controls while the
// poller walks them, the last one and with it the poller included.
TEST (ParameterPollerThreads, ControlsThatAChangeDeletesDuringATickAreNeitherCalledNorMissed)
{
    ChoiceProcessor proc;
    auto& density = *proc.parameters.getParameter ("density");

    {
        // Each of two watches deletes the other: whichever the round reaches first, the other is
        // not called.
        std::unique_ptr<ParameterWatch> a, b;
        int calls = 0;
        a = std::make_unique<ParameterWatch> (density, [&] (float) {
            ++calls;
            b.reset();
        });
        b = std::make_unique<ParameterWatch> (density, [&] (float) {
            ++calls;
            a.reset();
        });

        setFromAnotherThread (density, { 0.3f });
        ASSERT_TRUE (runMessagesUntil ([&] { return calls > 0; }));
        grol::testing::runMessagesFor (2 * ParameterPoller::intervalMs);
        EXPECT_EQ (calls, 1);
        EXPECT_NE (a == nullptr, b == nullptr);
    }

    {
        // Whichever the round reaches first deletes both, the poller's last watches: the poller
        // goes with them, after its round.
        std::vector<std::unique_ptr<ParameterWatch>> watches;
        const auto deleteAll = [&watches] (float) { watches.clear(); };
        watches.push_back (std::make_unique<ParameterWatch> (density, deleteAll));
        watches.push_back (std::make_unique<ParameterWatch> (density, deleteAll));
        setFromAnotherThread (density, { 0.6f });
        ASSERT_TRUE (runMessagesUntil ([&] { return watches.empty(); }));
    }

    // A new watch makes a new poller that works as the first did.
    Seen again;
    ParameterWatch watch (density, again.recorder());
    setFromAnotherThread (density, { 0.8f });
    ASSERT_TRUE (runMessagesUntil ([&] { return ! again.values.empty(); }));
    EXPECT_EQ (again.values, std::vector<float> { 0.8f });
}
