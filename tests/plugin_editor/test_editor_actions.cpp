#include "EditorFixture.h"

#include <limits>

using namespace grol;
using namespace grol::testing;

TEST_F (EditorTest, TheStarSavesAndUnsavesTheCurrentRoll)
{
    auto& rolls = processor.rolls;
    click (editor->saveRollButton);
    EXPECT_EQ (rolls.savedRolls.size(), 1u);
    EXPECT_TRUE (editor->saveRollButton.isActive());

    click (editor->saveRollButton);
    EXPECT_TRUE (rolls.savedRolls.empty());
    EXPECT_FALSE (editor->saveRollButton.isActive());
}

// The star acts on the roll on screen, wherever it is in the saved list.
TEST_F (EditorTest, UnstarringAnOlderRollRemovesThatRollAndKeepsTheNewest)
{
    auto& rolls = processor.rolls;
    processor.setSeed (1111);
    click (editor->saveRollButton);
    processor.setSeed (2222);
    click (editor->saveRollButton);
    ASSERT_EQ (rolls.savedRolls.size(), 2u);

    click (editor->previousRollButton);
    ASSERT_EQ (processor.currentSeed.load(), 1111);
    EXPECT_TRUE (editor->saveRollButton.isActive());

    click (editor->saveRollButton);
    ASSERT_EQ (rolls.savedRolls.size(), 1u);
    EXPECT_EQ (rolls.savedRolls.front().seed, 2222);
    EXPECT_FALSE (editor->saveRollButton.isActive());
}

TEST_F (EditorTest, SelectingASavedRollAndGoingBackReturnsToTheEditedRoll)
{
    processor.setSeed (1111);
    click (editor->saveRollButton);
    processor.setSeed (2222);
    processor.setFloatParameter (ParamIDs::density, 0.9f); // an edit made before the selection
    const auto edited = processor.getCurrentRoll();

    click (editor->savedRollsButton);
    ASSERT_TRUE (editor->rollBank->isVisible());
    ASSERT_EQ (editor->rollBank->getRowList().rows.size(), 1u) << "showing the list rebuilds its rows";

    click (*editor->rollBank->getRowList().rows.front());
    EXPECT_FALSE (editor->rollBank->isVisible());
    EXPECT_EQ (processor.currentSeed.load(), 1111);
    EXPECT_TRUE (editor->saveRollButton.isActive());

    click (editor->previousRollButton);
    EXPECT_EQ (processor.getCurrentRoll(), edited);
    EXPECT_FALSE (editor->saveRollButton.isActive());
}

TEST_F (EditorTest, DeletingARowRefreshesTheListAndTheStarWhileTheListIsOpen)
{
    click (editor->saveRollButton);
    click (editor->savedRollsButton);
    ASSERT_EQ (editor->rollBank->getRowList().rows.size(), 1u);

    processor.rolls.removeAt (0);
    EXPECT_TRUE (editor->rollBank->getRowList().rows.empty());
    EXPECT_FALSE (editor->saveRollButton.isActive());

    click (editor->rollBank->getCloseButton());
    EXPECT_FALSE (editor->rollBank->isVisible());
}

TEST_F (EditorTest, TheGearShowsAndHidesTheSettingsWithThePlaybackGroup)
{
    click (editor->gearButton);
    ASSERT_TRUE (editor->settingsPanel->isVisible());
    EXPECT_TRUE (editor->settingsPanel->followToggle.isVisible());
    EXPECT_EQ (editor->content.getChildComponent (editor->content.getNumChildComponents() - 1),
               editor->settingsPanel.get());
    // The panel's veil covers the gear: a click there does not reach it, and the panel stays.
    EXPECT_FALSE (click (editor->gearButton));
    EXPECT_TRUE (editor->settingsPanel->isVisible());
    click (editor->settingsPanel->closeButton);
    EXPECT_FALSE (editor->settingsPanel->isVisible());

    click (editor->gearButton);
    ASSERT_TRUE (editor->settingsPanel->isVisible());
    // The gear's action itself toggles the panel.
    editor->gearButton.onClick();
    EXPECT_FALSE (editor->settingsPanel->isVisible());
}

TEST_F (EditorTest, TheWindowSizeFromThePanelIsStoredWithinItsRange)
{
    struct Case
    {
        float chosen, stored;
        int width;
    };
    const Case cases[] = { { 2.0f, 1.25f, 950 },
                           { 0.5f, 0.75f, 570 },
                           { 1.0f, 1.0f, 760 },
                           { std::numeric_limits<float>::quiet_NaN(), 1.0f, 760 },
                           { -std::numeric_limits<float>::infinity(), 0.75f, 570 },
                           { 1.25f, 1.25f, 950 } };
    for (const auto& c : cases)
    {
        editor->settingsPanel->onScaleChanged (c.chosen);
        EXPECT_FLOAT_EQ (processor.uiScale, c.stored);
        EXPECT_EQ (editor->getWidth(), c.width);
    }
    // The next editor opens at the stored size with its size button on.
    reopenEditor();
    EXPECT_EQ (editor->getWidth(), 950);
    EXPECT_TRUE (editor->settingsPanel->sizeButtons[2]->getToggleState());
}

TEST_F (EditorTest, TheFollowGlyphAndThePanelToggleAlwaysAgree)
{
    const bool start = processor.syncToHost.load();
    EXPECT_EQ (editor->followButton.isActive(), start);
    EXPECT_EQ (editor->settingsPanel->followToggle.getToggleState(), start);

    click (editor->followButton);
    EXPECT_EQ (processor.syncToHost.load(), ! start);
    EXPECT_EQ (editor->followButton.isActive(), ! start);
    EXPECT_EQ (editor->settingsPanel->followToggle.getToggleState(), ! start);

    click (editor->gearButton);
    click (editor->settingsPanel->followToggle);
    EXPECT_EQ (processor.syncToHost.load(), start);
    EXPECT_EQ (editor->followButton.isActive(), start);
    EXPECT_EQ (editor->settingsPanel->followToggle.getToggleState(), start);
}

TEST_F (EditorTest, EachClickOnDrumsTurnsThemOnOrOffAndTheButtonShowsIt)
{
    ASSERT_FALSE (processor.drumsEnabled.load());
    for (const bool on : { true, false, true })
    {
        click (editor->drumsButton);
        EXPECT_EQ (processor.drumsEnabled.load(), on);
        EXPECT_EQ (editor->drumsButton.getToggleState(), on);
        // The window's own refresh agrees with the click.
        editor->timerCallback();
        EXPECT_EQ (editor->drumsButton.getToggleState(), on);
    }
    // The choice is part of the saved state.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    GrolAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (restored.drumsEnabled.load());
}

TEST_F (EditorTest, ForgetWithoutAFileRegeneratesNothing)
{
    const auto regenerations = processor.regenerationCount;
    click (editor->forgetFileButton);
    EXPECT_EQ (processor.regenerationCount, regenerations);
    EXPECT_FALSE (editor->varySlider.isVisible());
}

TEST_F (EditorTest, TheVaryCardShowsThePercentageRoundedHalfToEven)
{
    struct Case
    {
        float amount;
        const char* text;
    };
    const Case cases[] = { { 0.125f, "12%" }, { 0.145f, "14%" }, { 0.0f, "0%" }, { 1.0f, "100%" }, { 0.5f, "50%" } };
    for (const auto& c : cases)
        EXPECT_EQ (GrolAudioProcessorEditor::varyPercentText (c.amount), c.text) << c.amount;

    // The slider's value reaches the parameter through its attachment.
    ASSERT_TRUE (processor.loadReference (writeReferenceFile (folder, "groove.mid")));
    reopenEditor();
    editor->varySlider.setValue (0.125, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.getVaryAmount(), 0.125f);
}

TEST_F (EditorTest, ALongReferenceNameKeepsItsEnd)
{
    const auto font = kvl::Fonts::semiBold (12.0f);
    // Fits: unchanged.
    EXPECT_EQ (GrolAudioProcessorEditor::trimReferenceName ("bassline", font, 352), "bassline");
    // Four characters or fewer are never trimmed.
    EXPECT_EQ (GrolAudioProcessorEditor::trimReferenceName ("WWWW", font, 5), "WWWW");
    // A six-character name that does not fit loses its start.
    const auto trimmed = GrolAudioProcessorEditor::trimReferenceName ("ABCDEF", font, 10);
    EXPECT_EQ (trimmed, "...CDEF");

    const juce::String longName ("a very long file name from a sample pack folder of basslines 2024 final mix");
    const auto shown = GrolAudioProcessorEditor::trimReferenceName (longName, font, 352);
    EXPECT_TRUE (shown.startsWith ("..."));
    EXPECT_TRUE (longName.endsWith (shown.substring (3)));
    EXPECT_LE (std::ceil (font.getStringWidthFloat (shown.substring (3))), 352.0f);
}

TEST_F (EditorTest, ThePatternDisplayDragsThePatternAsAMidiFile)
{
    const auto file = editor->pianoRoll.getFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getFileExtension(), ".mid");
    EXPECT_TRUE (file.getFileName().contains (juce::String (processor.currentSeed.load())));
    file.deleteFile();
}
