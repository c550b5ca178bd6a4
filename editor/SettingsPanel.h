#pragma once

#include "TestAccess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The settings overlay: a veil over the window and a card with three sections, DISPLAY (theme,
// window size, follow project), HELP and ABOUT. It keeps no settings of its own: it reports choices
// through its callbacks and shows the states its owner gives it. Fixed colours in both themes.
// Message thread only.
namespace grol
{

enum class SettingsSection
{
    display,
    help,
    about
};

// The window sizes offered, in this order.
inline constexpr std::array<float, 3> panelScales { 0.75f, 1.0f, 1.25f };

class SettingsPanel : public juce::Component
{
public:
    SettingsPanel();
    ~SettingsPanel() override;

    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;
    void resized() override;
    // The Playback group shows only when a follow callback is set, and the owner sets its callbacks
    // after construction: showing the panel applies the current section again so the group appears.
    void visibilityChanged() override;

    std::function<void()> onClose;
    std::function<void (bool dark)> onThemeChanged;
    std::function<void (float scale)> onScaleChanged;
    std::function<void (bool on)> onFollowChanged;

    void refreshTheme();
    void setDarkState (bool dark);
    void setFollowState (bool on);
    void setScaleSelection (float scale);

private:
    friend struct testing::Access;

    void showSection (SettingsSection section);

    // Opens a link's address. Replaceable so that tests can click the links without starting a
    // browser or a mail program.
    static std::function<void (const juce::URL&)>& linkOpener();

    // The about text: product, version, build date and maker.
    static juce::String aboutTextString();

    // The font of the help section's links (JUCE's link button keeps its own to itself).
    static juce::Font linkFont();

    // A hyperlink whose click goes through linkOpener.
    class Link : public juce::HyperlinkButton
    {
    public:
        Link (const juce::String& text, const juce::URL& url);
        void clicked() override;
    };

    SettingsSection currentSection = SettingsSection::display;
    juce::TextButton closeButton { "X" };
    juce::TextButton displayTab { "DISPLAY" }, helpTab { "HELP" }, aboutTab { "ABOUT" };
    juce::Label displayHeading { {}, "DISPLAY" };
    juce::Label panelSizeLabel { {}, "Panel size" };
    std::vector<std::unique_ptr<juce::TextButton>> sizeButtons;
    juce::Label appearanceLabel { {}, "Appearance" };
    juce::TextButton lightButton { "LIGHT" }, darkButton { "DARK" };
    juce::Label playbackLabel { {}, "Playback" };
    juce::Label followDescription;
    juce::TextButton followToggle { "FOLLOW PROJECT" };
    juce::Label helpHeading { {}, "HELP" };
    juce::Label helpText;
    Link siteLink, mailLink, manualLink;
    juce::Label aboutHeading { {}, "ABOUT" };
    juce::Label aboutText;
    juce::Rectangle<int> cardBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};

} // namespace grol
