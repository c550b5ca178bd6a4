/*
 * Tests the settings panel by reading its inner controls and state through testing::Access, whose
 * partsOf hands over bounds, toggle states, visibility and the current section. The fixture makes
 * one panel and sizes it 760 by 672 before each test. Tests set the panel's callbacks
 * (onScaleChanged, onThemeChanged, onFollowChanged, onClose), press controls with testing::click
 * and compare what the callbacks received. Links are caught by swapping the replaceable link
 * opener for a recorder. Pictures are made by snapshotting the panel under the look and feel from
 * KVLLookAndFeel.h, with a ThemeGuard held while the theme is switched.
 */
#include "ComponentAccess.h"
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
    // Keeps the current opener before replacing it, so the destructor can put it back for later
    // tests; the lambda captures this, so the recorder must outlive every click it records.
    LinkRecorder()
    {
        saved = testing::Access::linkOpener();
        testing::Access::linkOpener() = [this] (const juce::URL& url) { opened.add (url.toString (false)); };
    }
    ~LinkRecorder() { testing::Access::linkOpener() = saved; }

    // Each opened URL as text, in click order; toString(false) leaves out the URL's GET
    // parameters.
    juce::StringArray opened;
    std::function<void (const juce::URL&)> saved;
};

struct SettingsPanelTest : ::testing::Test
{
    SettingsPanel panel;

    // Tests call this again for each check instead of keeping one result across clicks.
    testing::Access::SettingsPanelParts parts() { return testing::partsOf (panel); }
    // The layout numbers in the tests depend on this size: the card (100, 131, 560, 410) leaves
    // 100 on each side of 760 and 131 above and below in 672.
    void SetUp() override { panel.setBounds (0, 0, 760, 672); }

    void writePicture (const juce::String& name)
    {
        // Drawn as the editor draws it: through the maker's look and feel.
        kvl::KVLLookAndFeel lookAndFeel;
        // The look and feel is a local, so the panel is detached from it before the function
        // returns; otherwise the panel would point at a destroyed object.
        panel.setLookAndFeel (&lookAndFeel);
        // true clips the image to the panel's bounds, and scale 1.0 keeps it at the panel's 760 by
        // 672 pixels.
        auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        testing::savePicture (image, name);
        panel.setLookAndFeel (nullptr);
    }
};

// These fixed rectangles hold only for the fixture's 760 by 672 size, so a change to the layout or
// to SetUp's size means updating them.
TEST_F (SettingsPanelTest, CardAndControlsSitWhereTheyShouldInAFullSizeEditor)
{
    EXPECT_EQ (parts().cardBounds, juce::Rectangle<int> (100, 131, 560, 410));
    EXPECT_EQ (parts().closeButton.getBounds(), juce::Rectangle<int> (621, 138, 32, 28));
    EXPECT_EQ (parts().helpTab.getBounds(), juce::Rectangle<int> (111, 210, 112, 34));
    // sizeButtons[2] is the 1.25 size, as the scale tests below show.
    EXPECT_EQ (parts().sizeButtons[2]->getBounds(), juce::Rectangle<int> (435, 330, 84, 38));
}

// Tabs act as a radio group, and each section shows only its own controls.
TEST_F (SettingsPanelTest, OpensOnDisplayAndTabsSwitchSections)
{
    EXPECT_EQ (parts().currentSection, SettingsSection::display);
    EXPECT_TRUE (parts().displayTab.getToggleState());
    EXPECT_FALSE (parts().helpTab.getToggleState());
    EXPECT_TRUE (parts().lightButton.isVisible());
    EXPECT_FALSE (parts().helpText.isVisible());

    click (parts().aboutTab);
    EXPECT_EQ (parts().currentSection, SettingsSection::about);
    EXPECT_TRUE (parts().aboutTab.getToggleState());
    EXPECT_FALSE (parts().displayTab.getToggleState());
    EXPECT_TRUE (parts().aboutText.isVisible());
    EXPECT_FALSE (parts().lightButton.isVisible());
    // Only the start and end of the About text are checked, so whatever follows "Built " is not
    // pinned.
    EXPECT_TRUE (parts().aboutText.getText().startsWith ("GROL\nBassline MIDI generator\n\nVersion 1.2.1\nBuilt "));
    EXPECT_TRUE (parts().aboutText.getText().endsWith ("\n\nQuellbrook"));
}

// The playback group is decided when the panel is shown, not when onFollowChanged is assigned:
// with no callback at the first show it stays hidden.
TEST_F (SettingsPanelTest, ThePlaybackGroupShowsOnlyWithAFollowCallbackOnceThePanelIsShown)
{
    panel.setVisible (true);
    EXPECT_FALSE (parts().followToggle.isVisible());

    // The owner wires its callbacks after construction; showing the panel again brings the group.
    panel.setVisible (false);
    std::vector<bool> follows;
    panel.onFollowChanged = [&] (bool on) { follows.push_back (on); };
    panel.setVisible (true);
    EXPECT_TRUE (parts().followToggle.isVisible());
    EXPECT_TRUE (parts().followDescription.isVisible());

    click (parts().followToggle);
    click (parts().followToggle);
    // Each click flips the toggle and reports the new state, so starting from off, two clicks give
    // true and then false.
    EXPECT_EQ (follows, (std::vector<bool> { true, false }));
}

// A size button turns on only when the scale is within 0.001 of its value: 1.0004 is 0.0004 from
// 1.0 and selects the 100 button, while 1.1 selects none.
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
    // The cases run in turn on one panel, so each later case also checks that the earlier button
    // was cleared, for example 0.75 after 1.0004.
    for (const auto& c : cases)
    {
        panel.setScaleSelection (c.scale);
        EXPECT_EQ (parts().sizeButtons[0]->getToggleState(), c.on75) << c.scale;
        EXPECT_EQ (parts().sizeButtons[1]->getToggleState(), c.on100) << c.scale;
        EXPECT_EQ (parts().sizeButtons[2]->getToggleState(), c.on125) << c.scale;
    }
}

// Clicks report their choice through the callbacks, while the setters only show a state.
TEST_F (SettingsPanelTest, SizeAndThemeButtonsActAsRadioGroupsAndReportTheirChoice)
{
    std::vector<float> scales;
    std::vector<bool> themes;
    panel.onScaleChanged = [&] (float s) { scales.push_back (s); };
    panel.onThemeChanged = [&] (bool dark) { themes.push_back (dark); };
    // Starts on the 100 size, so clicking 125 must also turn the 100 button off.
    panel.setScaleSelection (1.0f);

    click (*parts().sizeButtons[2]);
    EXPECT_EQ (scales, std::vector<float> { 1.25f });
    EXPECT_FALSE (parts().sizeButtons[0]->getToggleState());
    EXPECT_FALSE (parts().sizeButtons[1]->getToggleState());
    EXPECT_TRUE (parts().sizeButtons[2]->getToggleState());

    panel.setDarkState (true); // no callback: the owner only shows its state
    EXPECT_TRUE (themes.empty());
    EXPECT_TRUE (parts().darkButton.getToggleState());
    EXPECT_FALSE (parts().lightButton.getToggleState());

    click (parts().lightButton);
    // Light reports false, because the callback's argument means dark.
    EXPECT_EQ (themes, std::vector<bool> { false });
    EXPECT_TRUE (parts().lightButton.getToggleState());
    EXPECT_FALSE (parts().darkButton.getToggleState());
}

// With no callbacks set, the clicks must simply do nothing harmful; only the close callback is
// checked afterwards.
TEST_F (SettingsPanelTest, UnsetCallbacksMakeButtonsDoNothingAndTheCloseButtonReportsOnlyWhenSet)
{
    click (parts().darkButton);
    click (*parts().sizeButtons[0]);
    click (parts().closeButton);

    int closed = 0;
    panel.onClose = [&] { ++closed; };
    click (parts().closeButton);
    // Only the click made after onClose was set is counted, so the earlier click reported nothing.
    EXPECT_EQ (closed, 1);
}

TEST_F (SettingsPanelTest, LinksGoThroughTheReplaceableOpener)
{
    // The recorder is created before any click so that every link reaches it; the help tab is
    // opened before the links are clicked.
    LinkRecorder recorder;
    click (parts().helpTab);
    for (auto* link : { &parts().siteLink, &parts().mailLink, &parts().manualLink })
        click (*link);

    // ASSERT stops the test when fewer than three links were recorded, so the indexes below stay
    // in range.
    ASSERT_EQ (recorder.opened.size(), 3);
    EXPECT_TRUE (recorder.opened[0].startsWith ("http"));
    EXPECT_TRUE (recorder.opened[1].startsWith ("mailto:"));
    EXPECT_TRUE (recorder.opened[2].endsWithIgnoreCase (".pdf"));
    EXPECT_EQ (parts().mailLink.getButtonText(), "Email support");
    EXPECT_EQ (parts().manualLink.getButtonText(), "Download the GROL User Manual (PDF)");
}

// Writes six pictures, three sections in each theme, with names such as settings-help-dark.
TEST_F (SettingsPanelTest, PicturesOfEachSection)
{
    ThemeGuard themeGuard;
    // An empty follow callback set before showing is enough to put the playback group into the
    // display picture.
    panel.onFollowChanged = [] (bool) {};
    panel.setVisible (true);
    panel.setScaleSelection (1.0f);
    panel.setFollowState (true);
    const std::pair<SettingsSection, const char*> sections[] = { { SettingsSection::display, "display" },
                                                                 { SettingsSection::help, "help" },
                                                                 { SettingsSection::about, "about" } };
    for (const bool dark : { false, true })
    {
        // For each theme the global flag, the panel's buttons and refreshTheme are all updated
        // before any picture is taken.
        isDarkTheme = dark;
        panel.setDarkState (dark);
        panel.refreshTheme();
        for (const auto& [section, name] : sections)
        {
            // Switches section directly, without clicking a tab.
            parts().showSection (section);
            writePicture (juce::String ("settings-") + name + (dark ? "-dark" : "-light"));
        }
    }
}

} // namespace
} // namespace grol
