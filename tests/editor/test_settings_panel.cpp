#include "Palette.h"
#include "SettingsPanel.h"

#include "EditorTestSupport.h"
#include "KVLLookAndFeel.h"
#include "MessageLoop.h"
#include "Pictures.h"
#include "ThemeGuard.h"

#include <gtest/gtest.h>

namespace grol
{
namespace
{

using testing::click;

// Records the links the panel opens instead of starting a browser.
struct LinkRecorder
{
    LinkRecorder()
    {
        saved = SettingsPanel::linkOpener();
        SettingsPanel::linkOpener() = [this] (const juce::URL& url) { opened.add (url.toString (false)); };
    }
    ~LinkRecorder() { SettingsPanel::linkOpener() = saved; }

    juce::StringArray opened;
    std::function<void (const juce::URL&)> saved;
};

struct SettingsPanelTest : ::testing::Test
{
    SettingsPanel panel;
    void SetUp() override { panel.setBounds (0, 0, 760, 672); }

    void writePicture (const juce::String& name)
    {
        // Drawn as the editor draws it: through the maker's look and feel.
        kvl::KVLLookAndFeel lookAndFeel;
        panel.setLookAndFeel (&lookAndFeel);
        auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        testing::savePicture (image, name);
        panel.setLookAndFeel (nullptr);
    }
};

TEST_F (SettingsPanelTest, CardAndControlsSitWhereTheyShouldInAFullSizeEditor)
{
    EXPECT_EQ (panel.getCardBounds(), juce::Rectangle<int> (100, 131, 560, 410));
    EXPECT_EQ (panel.closeButton.getBounds(), juce::Rectangle<int> (621, 138, 32, 28));
    EXPECT_EQ (panel.helpTab.getBounds(), juce::Rectangle<int> (111, 210, 112, 34));
    EXPECT_EQ (panel.sizeButtons[2]->getBounds(), juce::Rectangle<int> (435, 330, 84, 38));
}

TEST_F (SettingsPanelTest, OpensOnDisplayAndTabsSwitchSections)
{
    EXPECT_EQ (panel.getCurrentSection(), SettingsSection::display);
    EXPECT_TRUE (panel.displayTab.getToggleState());
    EXPECT_FALSE (panel.helpTab.getToggleState());
    EXPECT_TRUE (panel.lightButton.isVisible());
    EXPECT_FALSE (panel.helpText.isVisible());

    click (panel.aboutTab);
    EXPECT_EQ (panel.getCurrentSection(), SettingsSection::about);
    EXPECT_TRUE (panel.aboutTab.getToggleState());
    EXPECT_FALSE (panel.displayTab.getToggleState());
    EXPECT_TRUE (panel.aboutText.isVisible());
    EXPECT_FALSE (panel.lightButton.isVisible());
    EXPECT_TRUE (panel.aboutText.getText().startsWith ("GROL\nBassline MIDI generator\n\nVersion 1.2.1\nBuilt "));
    EXPECT_TRUE (panel.aboutText.getText().endsWith ("\n\nQuellbrook"));
}

TEST_F (SettingsPanelTest, ThePlaybackGroupShowsOnlyWithAFollowCallbackOnceThePanelIsShown)
{
    panel.setVisible (true);
    EXPECT_FALSE (panel.followToggle.isVisible());

    // The owner wires its callbacks after construction; showing the panel again brings the group.
    panel.setVisible (false);
    std::vector<bool> follows;
    panel.onFollowChanged = [&] (bool on) { follows.push_back (on); };
    panel.setVisible (true);
    EXPECT_TRUE (panel.followToggle.isVisible());
    EXPECT_TRUE (panel.followDescription.isVisible());

    click (panel.followToggle);
    click (panel.followToggle);
    EXPECT_EQ (follows, (std::vector<bool> { true, false }));
}

TEST_F (SettingsPanelTest, ScaleSelectionMatchesWithinAThousandth)
{
    struct Case
    {
        float scale;
        bool on75, on100, on125;
    };
    const Case cases[] = { { 1.1f, false, false, false },
                           { 1.0004f, false, true, false },
                           { 0.75f, true, false, false },
                           { 1.25f, false, false, true } };
    for (const auto& c : cases)
    {
        panel.setScaleSelection (c.scale);
        EXPECT_EQ (panel.sizeButtons[0]->getToggleState(), c.on75) << c.scale;
        EXPECT_EQ (panel.sizeButtons[1]->getToggleState(), c.on100) << c.scale;
        EXPECT_EQ (panel.sizeButtons[2]->getToggleState(), c.on125) << c.scale;
    }
}

TEST_F (SettingsPanelTest, SizeAndThemeButtonsActAsRadioGroupsAndReportTheirChoice)
{
    std::vector<float> scales;
    std::vector<bool> themes;
    panel.onScaleChanged = [&] (float s) { scales.push_back (s); };
    panel.onThemeChanged = [&] (bool dark) { themes.push_back (dark); };
    panel.setScaleSelection (1.0f);

    click (*panel.sizeButtons[2]);
    EXPECT_EQ (scales, std::vector<float> { 1.25f });
    EXPECT_FALSE (panel.sizeButtons[0]->getToggleState());
    EXPECT_FALSE (panel.sizeButtons[1]->getToggleState());
    EXPECT_TRUE (panel.sizeButtons[2]->getToggleState());

    panel.setDarkState (true); // no callback: the owner only shows its state
    EXPECT_TRUE (themes.empty());
    EXPECT_TRUE (panel.darkButton.getToggleState());
    EXPECT_FALSE (panel.lightButton.getToggleState());

    click (panel.lightButton);
    EXPECT_EQ (themes, std::vector<bool> { false });
    EXPECT_TRUE (panel.lightButton.getToggleState());
    EXPECT_FALSE (panel.darkButton.getToggleState());
}

TEST_F (SettingsPanelTest, UnsetCallbacksMakeButtonsDoNothingAndTheCloseButtonReportsOnlyWhenSet)
{
    click (panel.darkButton);
    click (*panel.sizeButtons[0]);
    click (panel.closeButton);

    int closed = 0;
    panel.onClose = [&] { ++closed; };
    click (panel.closeButton);
    EXPECT_EQ (closed, 1);
}

TEST_F (SettingsPanelTest, LinksGoThroughTheReplaceableOpener)
{
    LinkRecorder recorder;
    click (panel.helpTab);
    for (auto* link : { &panel.siteLink, &panel.mailLink, &panel.manualLink })
        click (*link);

    ASSERT_EQ (recorder.opened.size(), 3);
    EXPECT_TRUE (recorder.opened[0].startsWith ("http"));
    EXPECT_TRUE (recorder.opened[1].startsWith ("mailto:"));
    EXPECT_TRUE (recorder.opened[2].endsWithIgnoreCase (".pdf"));
    EXPECT_EQ (panel.mailLink.getButtonText(), "Email support");
    EXPECT_EQ (panel.manualLink.getButtonText(), "Download the GROL User Manual (PDF)");
}

TEST_F (SettingsPanelTest, PicturesOfEachSection)
{
    ThemeGuard themeGuard;
    panel.onFollowChanged = [] (bool) {};
    panel.setVisible (true);
    panel.setScaleSelection (1.0f);
    panel.setFollowState (true);
    const std::pair<SettingsSection, const char*> sections[] = { { SettingsSection::display, "display" },
                                                                 { SettingsSection::help, "help" },
                                                                 { SettingsSection::about, "about" } };
    for (const bool dark : { false, true })
    {
        isDarkTheme = dark;
        panel.setDarkState (dark);
        panel.refreshTheme();
        for (const auto& [section, name] : sections)
        {
            panel.showSection (section);
            writePicture (juce::String ("settings-") + name + (dark ? "-dark" : "-light"));
        }
    }
}

} // namespace
} // namespace grol
