/*
 * Checks how the editor works with the processor: keys and the preview, the timer that copies
 * transport and settings state onto buttons, the history and save buttons, which change
 * broadcaster triggers a refresh, and the saved-list callback each editor installs and clears. It
 * also checks that a hundred editors can be opened and closed while audio runs on another thread,
 * and that parameter changes made on another thread reach the sliders only when the poller next
 * runs. Several checks depend on order: a request is taken up by `processBlock` and shown only
 * after `timerCallback`.
 */
#include "EditorFixture.h"
#include "Parameters.h"

#include <atomic>
#include <thread>

using namespace grol;
using namespace grol::testing;

namespace
{
// Runs one block so the transport takes up the preview request.
void runBlock (GrolAudioProcessor& p)
{
    // One stereo block of 256 samples, enough for the transport to act on a pending request.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// Returns the text of the slider's first Label child, its value box. The fallback text makes a
// missing box obvious in a failure message.
juce::String valueBoxText (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label->getText();
    return "(no value box)";
}

// The editor's fixture for tests that also run code on another thread (see grol_discover_tests).
class EditorThreads : public EditorTest
{
};
} // namespace

TEST_F (EditorTest, SpaceTogglesThePreviewWithShiftButNotWithCtrlOrAlt)
{
    struct Case
    {
        juce::ModifierKeys modifiers;
        bool toggles;
    };
    // Plain space and Shift+Space toggle the preview. Ctrl or Alt, even combined with Shift, must
    // leave the key unconsumed.
    const Case cases[] = {
        { juce::ModifierKeys(), true },
        { juce::ModifierKeys (juce::ModifierKeys::shiftModifier), true },
        { juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), false },
        { juce::ModifierKeys (juce::ModifierKeys::altModifier), false },
        { juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier), false },
    };
    for (const auto& c : cases)
    {
        const bool before = processor.previewPlaying.load();
        EXPECT_EQ (editor->keyPressed (juce::KeyPress (' ', c.modifiers, ' ')), c.toggles) << c.modifiers.getRawFlags();
        // The preview state flips only when the key was consumed.
        EXPECT_EQ (processor.previewPlaying.load(), c.toggles ? ! before : before) << c.modifiers.getRawFlags();
    }
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a', {}, 'a')));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
}

TEST_F (EditorTest, ThePreviewButtonFollowsTheTransportOnTheNextTick)
{
    // Preparing the processor lets `runBlock` start the transport.
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (ui().previewButton.getButtonText(), "PREVIEW");

    editor->keyPressed (juce::KeyPress (' ', {}, ' '));
    runBlock (processor);
    ASSERT_TRUE (processor.transport.isRunning());
    // The key changes only the request; the button waits for the timer.
    EXPECT_EQ (ui().previewButton.getButtonText(), "PREVIEW");
    EXPECT_FALSE (ui().previewButton.getToggleState());

    // The timer copies the transport's state to the button: "STOP" and toggled on.
    editor->timerCallback();
    EXPECT_EQ (ui().previewButton.getButtonText(), "STOP");
    EXPECT_TRUE (ui().previewButton.getToggleState());

    // An editor opened while the preview runs shows it before its first tick.
    reopenEditor();
    // A new editor reads the running state in its constructor, before any tick.
    EXPECT_EQ (ui().previewButton.getButtonText(), "STOP");
    EXPECT_TRUE (ui().previewButton.getToggleState());

    // The same tick also copies the drums and follow settings: with host sync off, the follow
    // glyph goes inactive and the settings toggle turns off.
    processor.drumsEnabled = true;
    processor.syncToHost = false;
    editor->timerCallback();
    EXPECT_TRUE (ui().drumsButton.getToggleState());
    EXPECT_FALSE (ui().followButton.isActive());
    EXPECT_FALSE (ui().settingsPanel.followToggle.getToggleState());
}

TEST_F (EditorTest, TheHistoryGlyphsAreEnabledByThePositionInTheHistory)
{
    auto& rolls = processor.rolls;
    const auto expectEnabled = [&] (bool back, bool forward, const char* context) {
        ui().refreshRollButtons();
        EXPECT_EQ (ui().previousRollButton.isEnabled(), back) << context;
        EXPECT_EQ (ui().nextRollButton.isEnabled(), forward) << context;
    };

    // A fresh processor has one history entry, so neither direction is enabled.
    ASSERT_EQ (rolls.history.size(), 1u);
    expectEnabled (false, false, "one entry");

    // A new seed appends to the history and moves to the newest entry.
    processor.newRandomSeed();
    expectEnabled (true, false, "newest of two");

    click (ui().previousRollButton);
    EXPECT_EQ (rolls.historyIndex, 0);
    expectEnabled (false, true, "first of two");

    // Back at the first entry changes nothing.
    const auto seed = processor.currentSeed.load();
    click (ui().previousRollButton);
    EXPECT_EQ (processor.currentSeed.load(), seed);
    EXPECT_EQ (rolls.historyIndex, 0);

    click (ui().nextRollButton);
    EXPECT_EQ (rolls.historyIndex, 1);
    expectEnabled (true, false, "forward again");

    // With an empty history and index -1, both glyphs are disabled, and clicks leave the index at
    // -1.
    rolls.history.clear();
    rolls.historyIndex = -1;
    expectEnabled (false, false, "empty history");
    click (ui().nextRollButton);
    click (ui().previousRollButton);
    EXPECT_EQ (rolls.historyIndex, -1);
}

TEST_F (EditorTest, ChangeMessagesRefreshOnlyFromThePatternBroadcaster)
{
    juce::ChangeBroadcaster other;
    // Puts the current roll in the saved list without notifying anyone, so only a refresh can
    // change the save button.
    processor.rolls.savedRolls.push_back (processor.getCurrentRoll());
    // A message from any other broadcaster leaves the button as it was; only `patternChanged`
    // triggers the refresh.
    editor->changeListenerCallback (&other);
    EXPECT_FALSE (ui().saveRollButton.isActive());
    editor->changeListenerCallback (&processor.patternChanged);
    EXPECT_TRUE (ui().saveRollButton.isActive());
}

TEST_F (EditorTest, ANewRollReachesTheWindowThroughTheChangeMessage)
{
    const auto before = processor.currentSeed.load();
    click (ui().newRollButton);
    EXPECT_NE (processor.currentSeed.load(), before);
    runPendingMessages();
    EXPECT_EQ (processor.rolls.history.size(), 2u);
    EXPECT_TRUE (ui().previousRollButton.isEnabled());
}

TEST_F (EditorTest, ClosingTheEditorClearsTheSavedListCallbackAndTheNextOneInstallsItsOwn)
{
    EXPECT_TRUE ((bool) processor.rolls.onChange);
    closeEditor();
    EXPECT_FALSE ((bool) processor.rolls.onChange);
    // A change of the list with no editor open calls nothing.
    processor.rolls.add (processor.getCurrentRoll());
    openEditor();
    EXPECT_TRUE ((bool) processor.rolls.onChange);
    EXPECT_TRUE (ui().saveRollButton.isActive());
}

// An audio thread runs `processBlock` nonstop with the preview on, while the test thread creates,
// ticks, renders and deletes editors.
TEST (EditorLifetimeThreads, OpeningAndClosingAHundredTimesWhileAudioRunsLeaksAndBreaksNothing)
{
    GrolAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    processor.togglePreview();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<GrolAudioProcessorEditor*> (editor.get()), nullptr);
        auto& e = static_cast<GrolAudioProcessorEditor&> (*editor);
        e.timerCallback();
        // Every tenth pass, i = 0, 10, … 90, asks for a new roll, giving ten change messages over
        // the run.
        if (i % 10 == 0)
            partsOf (e).newRollButton.onClick();
        runPendingMessages();
        (void) e.createComponentSnapshot (e.getLocalBounds());
        // The processor is told before the editor is destroyed, and each editor must have removed
        // its saved-list callback by then.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        EXPECT_FALSE ((bool) processor.rolls.onChange);
    }
    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    // A change message after the last editor has gone reaches no one.
    processor.regenerate();
    runPendingMessages();
    // JUCE's leak detector reports any editor object left behind when the program ends, and a
    // reported leak fails the test.
}

TEST_F (EditorThreads, TheSlidersShowTheirParametersAndFollowAutomationFromAnotherThreadOnTheNextPoll)
{
    // The knobs in the order the window shows them, then the vary slider.
    const char* ids[] = { ParamIDs::density, ParamIDs::length,    ParamIDs::slide, ParamIDs::swing,
                          ParamIDs::volume,  ParamIDs::drumLevel, ParamIDs::vary };
    std::vector<juce::Slider*> sliders;
    for (auto& knob : ui().knobs)
        sliders.push_back (&knob->slider);
    sliders.push_back (&ui().varySlider);
    ASSERT_EQ (sliders.size(), std::size (ids));

    std::vector<double> before;
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        auto* param = processor.parameters.getParameter (ids[i]);
        // Each slider starts at its parameter's value converted from the 0–1 range.
        EXPECT_DOUBLE_EQ (sliders[i]->getValue(), param->convertFrom0to1 (param->getValue())) << ids[i];
        if (i < ui().knobs.size())
        {
            // Only the knobs are checked for value-box text, because the vary slider is checked
            // for its value alone.
            EXPECT_EQ (valueBoxText (*sliders[i]), param->getCurrentValueAsText()) << ids[i];
        }
        before.push_back (sliders[i]->getValue());
    }
    EXPECT_EQ (valueBoxText (ui().densityKnob->slider), "50%");

    // The host's writes come from another thread, and the sliders must not follow until the poller
    // runs on the message thread.
    std::thread host ([&] {
        for (const char* id : ids)
            processor.parameters.getParameter (id)->setValueNotifyingHost (0.25f);
    });
    host.join();
    for (size_t i = 0; i < sliders.size(); ++i)
        EXPECT_DOUBLE_EQ (sliders[i]->getValue(), before[i]) << ids[i];

    // Running messages for three poll intervals gives the poller time to copy the new values onto
    // every slider.
    runMessagesFor (3 * ParameterPoller::intervalMs);
    for (size_t i = 0; i < sliders.size(); ++i)
    {
        // After the poll, every slider reads 0.25, and each knob's box shows "25%".
        EXPECT_DOUBLE_EQ (sliders[i]->getValue(), 0.25) << ids[i];
        if (i < ui().knobs.size())
        {
            EXPECT_EQ (valueBoxText (*sliders[i]), "25%") << ids[i];
        }
    }
}
