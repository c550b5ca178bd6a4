/*
 * Checks that each control of the editor acts on the processor and then shows the processor's
 * state: the star and the saved-rolls list, the previous-roll button, the gear and its panel, the
 * window size, follow, drums, forget, the vary card and the reference name. Each test clicks a
 * control or calls its handler, then reads the processor's fields and the controls again through
 * ui(), which fetches the editor's parts anew on every call.
 */
#include "EditorFixture.h"

#include <limits>

using namespace grol;
using namespace grol::testing;

// SetUp leaves the saved list empty, so the first click adds the roll on screen and lights the
// star, and the second takes that same roll out again.
TEST_F (EditorTest, TheStarSavesAndUnsavesTheCurrentRoll)
{
    auto& rolls = processor.rolls;
    click (ui().saveRollButton);
    EXPECT_EQ (rolls.savedRolls.size(), 1u);
    EXPECT_TRUE (ui().saveRollButton.isActive());

    click (ui().saveRollButton);
    EXPECT_TRUE (rolls.savedRolls.empty());
    EXPECT_FALSE (ui().saveRollButton.isActive());
}

// The star acts on the roll on screen, wherever it is in the saved list.
TEST_F (EditorTest, UnstarringAnOlderRollRemovesThatRollAndKeepsTheNewest)
{
    auto& rolls = processor.rolls;
    processor.setSeed (1111);
    click (ui().saveRollButton);
    processor.setSeed (2222);
    click (ui().saveRollButton);
    ASSERT_EQ (rolls.savedRolls.size(), 2u);

    // Stepping back shows the roll of seed 1111, which is saved, so the star is lit though that
    // roll is not the newest entry.
    click (ui().previousRollButton);
    ASSERT_EQ (processor.currentSeed.load(), 1111);
    EXPECT_TRUE (ui().saveRollButton.isActive());

    // Unstarring here must remove the 1111 roll, leaving 2222 alone in the list.
    click (ui().saveRollButton);
    ASSERT_EQ (rolls.savedRolls.size(), 1u);
    EXPECT_EQ (rolls.savedRolls.front().seed, 2222);
    EXPECT_FALSE (ui().saveRollButton.isActive());
}

TEST_F (EditorTest, SelectingASavedRollAndGoingBackReturnsToTheEditedRoll)
{
    processor.setSeed (1111);
    click (ui().saveRollButton);
    processor.setSeed (2222);
    processor.setFloatParameter (ParamIDs::density, 0.9f); // an edit made before the selection
    // Taken after the density change, so the last check proves that going back restores the
    // unsaved edit, not only seed 2222.
    const auto edited = processor.getCurrentRoll();

    click (ui().savedRollsButton);
    ASSERT_TRUE (ui().rollBank->isVisible());
    ASSERT_EQ (ui().rollBank.rowList.rows.size(), 1u) << "showing the list rebuilds its rows";

    click (*ui().rollBank.rowList.rows.front());
    EXPECT_FALSE (ui().rollBank->isVisible());
    EXPECT_EQ (processor.currentSeed.load(), 1111);
    EXPECT_TRUE (ui().saveRollButton.isActive());

    // The roll that was on screen before the selection was never saved, so the star goes out.
    click (ui().previousRollButton);
    EXPECT_EQ (processor.getCurrentRoll(), edited);
    EXPECT_FALSE (ui().saveRollButton.isActive());
}

TEST_F (EditorTest, DeletingARowRefreshesTheListAndTheStarWhileTheListIsOpen)
{
    click (ui().saveRollButton);
    click (ui().savedRollsButton);
    ASSERT_EQ (ui().rollBank.rowList.rows.size(), 1u);

    // The removal goes through the processor, not a click, yet the open list and the star both
    // follow it at once.
    processor.rolls.removeAt (0);
    EXPECT_TRUE (ui().rollBank.rowList.rows.empty());
    EXPECT_FALSE (ui().saveRollButton.isActive());

    click (ui().rollBank->getCloseButton());
    EXPECT_FALSE (ui().rollBank->isVisible());
}

TEST_F (EditorTest, TheGearShowsAndHidesTheSettingsWithThePlaybackGroup)
{
    click (ui().gearButton);
    ASSERT_TRUE (ui().settingsPanel->isVisible());
    EXPECT_TRUE (ui().settingsPanel.followToggle.isVisible());
    // As the content's last child the panel lies above every other part, so its veil can catch
    // clicks.
    EXPECT_EQ (ui().content.getChildComponent (ui().content.getNumChildComponents() - 1), ui().settingsPanel.get());
    // The panel's veil covers the gear: a click there does not reach it, and the panel stays.
    EXPECT_FALSE (click (ui().gearButton));
    EXPECT_TRUE (ui().settingsPanel->isVisible());
    click (ui().settingsPanel.closeButton);
    EXPECT_FALSE (ui().settingsPanel->isVisible());

    click (ui().gearButton);
    ASSERT_TRUE (ui().settingsPanel->isVisible());
    // The gear's action itself toggles the panel.
    ui().gearButton.onClick();
    // Calling onClick directly skips the veil's hit test, so this shows the handler itself closes
    // an open panel.
    EXPECT_FALSE (ui().settingsPanel->isVisible());
}

TEST_F (EditorTest, TheWindowSizeFromThePanelIsStoredWithinItsRange)
{
    struct Case
    {
        float chosen, stored;
        int width;
    };
    // Stored scales stay within 0.75 to 1.25, and the width is 760 times the stored scale: 2.0
    // becomes 1.25 and 950 pixels, 0.5 becomes 0.75 and 570, NaN leaves 1.0 and 760, and minus
    // infinity becomes 0.75.
    const Case cases[] = { { 2.0f, 1.25f, 950 },
                           { 0.5f, 0.75f, 570 },
                           { 1.0f, 1.0f, 760 },
                           { std::numeric_limits<float>::quiet_NaN(), 1.0f, 760 },
                           { -std::numeric_limits<float>::infinity(), 0.75f, 570 },
                           { 1.25f, 1.25f, 950 } };
    for (const auto& c : cases)
    {
        ui().settingsPanel->onScaleChanged (c.chosen);
        EXPECT_FLOAT_EQ (processor.uiScale, c.stored);
        EXPECT_EQ (editor->getWidth(), c.width);
    }
    // The next editor opens at the stored size with its size button on.
    reopenEditor();
    // The last case stored 1.25, so the new editor opens at 950 pixels with the size button at
    // index 2 toggled on.
    EXPECT_EQ (editor->getWidth(), 950);
    EXPECT_TRUE (ui().settingsPanel.sizeButtons[2]->getToggleState());
}

TEST_F (EditorTest, TheFollowGlyphAndThePanelToggleAlwaysAgree)
{
    // The test starts from whatever value the processor holds, so it works whichever way follow
    // begins.
    const bool start = processor.syncToHost.load();
    EXPECT_EQ (ui().followButton.isActive(), start);
    EXPECT_EQ (ui().settingsPanel.followToggle.getToggleState(), start);

    click (ui().followButton);
    EXPECT_EQ (processor.syncToHost.load(), ! start);
    EXPECT_EQ (ui().followButton.isActive(), ! start);
    EXPECT_EQ (ui().settingsPanel.followToggle.getToggleState(), ! start);

    // The gear opens the panel first so its follow toggle is on screen to take the click.
    click (ui().gearButton);
    click (ui().settingsPanel.followToggle);
    EXPECT_EQ (processor.syncToHost.load(), start);
    EXPECT_EQ (ui().followButton.isActive(), start);
    EXPECT_EQ (ui().settingsPanel.followToggle.getToggleState(), start);
}

TEST_F (EditorTest, EachClickOnDrumsTurnsThemOnOrOffAndTheButtonShowsIt)
{
    ASSERT_FALSE (processor.drumsEnabled.load());
    // Three clicks from off give on, off, on, so the loop ends with drums enabled.
    for (const bool on : { true, false, true })
    {
        click (ui().drumsButton);
        EXPECT_EQ (processor.drumsEnabled.load(), on);
        EXPECT_EQ (ui().drumsButton.getToggleState(), on);
        // The window's own refresh agrees with the click.
        editor->timerCallback();
        EXPECT_EQ (ui().drumsButton.getToggleState(), on);
    }
    // The choice is part of the saved state.
    juce::MemoryBlock state;
    // A fresh processor restored from this state must read drums as on, so the choice travels in
    // the saved state and not only in the button.
    processor.getStateInformation (state);
    GrolAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (restored.drumsEnabled.load());
}

TEST_F (EditorTest, ForgetWithoutAFileRegeneratesNothing)
{
    // No reference has been loaded, so forget has nothing to remove and must not regenerate.
    const auto regenerations = processor.regenerationCount;
    click (ui().forgetFileButton);
    EXPECT_EQ (processor.regenerationCount, regenerations);
    EXPECT_FALSE (ui().varySlider.isVisible());
}

TEST_F (EditorTest, TheVaryCardShowsThePercentageRoundedHalfToEven)
{
    struct Case
    {
        float amount;
        const char* text;
    };
    // 0.125 is exactly 12.5 percent, which rounds to the even 12 rather than 13; the other cases
    // pin the ends 0 and 100.
    const Case cases[] = { { 0.125f, "12%" }, { 0.145f, "14%" }, { 0.0f, "0%" }, { 1.0f, "100%" }, { 0.5f, "50%" } };
    for (const auto& c : cases)
        EXPECT_EQ (Access::varyPercentText (c.amount), c.text) << c.amount;

    // The slider's value reaches the parameter through its attachment.
    ASSERT_TRUE (processor.loadReference (writeReferenceFile (folder, "groove.mid")));
    // The reference is loaded on the processor directly, so the editor is reopened to be built
    // with it in place.
    reopenEditor();
    ui().varySlider.setValue (0.125, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.getVaryAmount(), 0.125f);
}

TEST_F (EditorTest, ALongReferenceNameKeepsItsEnd)
{
    const auto font = kvl::Fonts::semiBold (12.0f);
    // Fits: unchanged.
    EXPECT_EQ (Access::trimReferenceName ("bassline", font, 352), "bassline");
    // Four characters or fewer are never trimmed.
    EXPECT_EQ (Access::trimReferenceName ("WWWW", font, 5), "WWWW");
    // A six-character name that does not fit loses its start.
    const auto trimmed = Access::trimReferenceName ("ABCDEF", font, 10);
    // The name keeps its last four characters behind the ellipsis.
    EXPECT_EQ (trimmed, "...CDEF");

    const juce::String longName ("a very long file name from a sample pack folder of basslines 2024 final mix");
    const auto shown = Access::trimReferenceName (longName, font, 352);
    EXPECT_TRUE (shown.startsWith ("..."));
    EXPECT_TRUE (longName.endsWith (shown.substring (3)));
    // Only the kept tail, without its three dots, is measured against 352 pixels, rounded up to
    // whole pixels.
    EXPECT_LE (std::ceil (font.getStringWidthFloat (shown.substring (3))), 352.0f);
}

TEST_F (EditorTest, ThePatternDisplayDragsThePatternAsAMidiFile)
{
    // Asking the display for its file writes the pattern as a MIDI file named with the current
    // seed; the test deletes it afterwards.
    const auto file = ui().pianoRoll->getFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getFileExtension(), ".mid");
    EXPECT_TRUE (file.getFileName().contains (juce::String (processor.currentSeed.load())));
    file.deleteFile();
}
