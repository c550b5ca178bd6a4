/*
 * Builds the settings overlay: a card with three tabs (display, help, about) down its left side
 * and the chosen tab's controls beside them. The constructor makes one size button per entry of
 * panelScales, wires the buttons to onClose, onThemeChanged, onScaleChanged and onFollowChanged,
 * adds the controls, and then runs refreshTheme followed by showSection. The owner pushes state in
 * through setDarkState, setFollowState and setScaleSelection. These use dontSendNotification, so
 * they do not fire the callbacks. showSection alone decides which controls show; the playback
 * group appears only if onFollowChanged is set when it runs.
 */
#include "SettingsPanel.h"

#include "BoxedText.h"
#include "KVLFonts.h"
#include "OverlayCard.h"
#include "Palette.h"

// GROL_SITE_URL, GROL_SITE_TEXT, GROL_SUPPORT_MAIL, GROL_MANUAL_URL and GROL_VERSION_STRING are
// settings of the build, defined for this file by editor/CMakeLists.txt.

namespace grol
{
namespace
{

// Three separate group ids, so choosing a tab, a theme or a size turns off only the other buttons
// of the same set.
constexpr int tabRadioGroup = 9000;
constexpr int themeRadioGroup = 9001;
constexpr int sizeRadioGroup = 9002;

const char* const followText = "On, your DAW's play button starts the preview and it plays in time with your project. "
                               "Off, only PREVIEW starts it and it runs on its own. It follows your tempo either way.";

const char* const helpTextString =
    "Press GROL for a new bassline. PREVIEW plays it. When one sounds right, drag it into your DAW from DRAG MIDI "
    "OUT, or straight off the pattern display itself.\n\n"
    "DENSITY sets how many notes per bar. LENGTH randomly stretches them. SLIDE glides a note into the one before "
    "it. SWING shuffles the offbeats.\n\n"
    "KEY and SCALE set the notes. OCTAVE is where the line sits, RANGE is how far it reaches.\n\n"
    "The SEED in the header reproduces a bassline exactly. Turning a knob edits the line on screen; only GROL "
    "rolls a new one.\n\n"
    "Spacebar starts and stops the preview while this window is focused. Click back on your DAW to give the "
    "spacebar back to its transport.";

// Shared on and text colours for toggles; only the off fill varies. Tabs pass transparent, the
// other toggles pass settingsButtonOff.
void styleToggleButton (juce::TextButton& b, ColourRole offColour)
{
    b.setColour (juce::TextButton::buttonColourId, colourOf (offColour));
    b.setColour (juce::TextButton::buttonOnColourId, colourOf (ColourRole::toggleOn));
    b.setColour (juce::TextButton::textColourOffId, colourOf (ColourRole::mutedText));
    b.setColour (juce::TextButton::textColourOnId, colourOf (ColourRole::accentHighlight));
}

} // namespace

// A single function-local opener shared by every link. It is returned by reference so it can be
// replaced; Link::clicked calls whatever it holds and does nothing when it is empty.
std::function<void (const juce::URL&)>& SettingsPanel::linkOpener()
{
    static std::function<void (const juce::URL&)> opener = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
    return opener;
}

// Assembled from the build's version and build-date macros, so the about tab reflects the binary
// that is running.
juce::String SettingsPanel::aboutTextString()
{
    // __DATE__ reads like "Oct  7 2026": month, day padded with a space, year.
    return juce::String ("GROL") + "\n" + "Bassline MIDI generator" + "\n\n" + "Version " + GROL_VERSION_STRING + "\n"
        + "Built " + __DATE__ + "\n\n" + "Quellbrook";
}

juce::Font SettingsPanel::linkFont()
{
    return kvl::Fonts::semiBold (14.0f);
}

SettingsPanel::Link::Link (const juce::String& text, const juce::URL& url) : juce::HyperlinkButton (text, url) {}

// Replaces the button's own launch, so every link goes through linkOpener.
void SettingsPanel::Link::clicked()
{
    if (auto& open = linkOpener())
        open (getURL());
}

SettingsPanel::SettingsPanel()
    : siteLink (GROL_SITE_TEXT, juce::URL (GROL_SITE_URL)),
      mailLink ("Email support", juce::URL (juce::String ("mailto:") + GROL_SUPPORT_MAIL)),
      manualLink ("Download the GROL User Manual (PDF)", juce::URL (GROL_MANUAL_URL))
{
    // One button per scale, labelled as a whole percentage; for example, 1.25 gives "125%".
    for (const auto scale : panelScales)
        sizeButtons.push_back (
            std::make_unique<juce::TextButton> (juce::String (juce::roundToInt (scale * 100.0f)) + "%"));

    followDescription.setText (followText, juce::dontSendNotification);
    helpText.setText (helpTextString, juce::dontSendNotification);
    aboutText.setText (aboutTextString(), juce::dontSendNotification);

    for (auto* heading : { &displayHeading, &helpHeading, &aboutHeading })
        heading->setFont (kvl::Fonts::bold (20.0f));
    for (auto* text : { &appearanceLabel, &panelSizeLabel, &playbackLabel, &followDescription, &helpText, &aboutText })
        text->setFont (kvl::Fonts::regular (14.0f));
    for (auto* text : { &followDescription, &helpText, &aboutText })
        text->setJustificationType (juce::Justification::topLeft);

    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    // JUCE also sends a click to the button of a radio group that a click turns off: only the
    // button that ends up on acts, so one click reports one choice.
    displayTab.onClick = [this] {
        if (displayTab.getToggleState())
            showSection (SettingsSection::display);
    };
    helpTab.onClick = [this] {
        if (helpTab.getToggleState())
            showSection (SettingsSection::help);
    };
    aboutTab.onClick = [this] {
        if (aboutTab.getToggleState())
            showSection (SettingsSection::about);
    };
    // Same rule as the tabs: only the button that ends up on reports, with true meaning dark.
    lightButton.onClick = [this] {
        if (lightButton.getToggleState() && onThemeChanged)
            onThemeChanged (false);
    };
    darkButton.onClick = [this] {
        if (darkButton.getToggleState() && onThemeChanged)
            onThemeChanged (true);
    };
    // Each lambda keeps its own button pointer and scale by value. sizeButtons owns the buttons,
    // so the pointers stay valid as long as the panel exists.
    for (size_t i = 0; i < sizeButtons.size(); ++i)
        sizeButtons[i]->onClick = [this, button = sizeButtons[i].get(), scale = panelScales[i]] {
            if (button->getToggleState() && onScaleChanged)
                onScaleChanged (scale);
        };
    // Not in a radio group, so every click reports, whether it turns the toggle on or off.
    followToggle.onClick = [this] {
        if (onFollowChanged)
            onFollowChanged (followToggle.getToggleState());
    };

    setInterceptsMouseClicks (true, true);

    // None of these buttons or links take keyboard focus when clicked.
    std::vector<juce::Component*> unfocused { &closeButton, &displayTab,   &helpTab,  &aboutTab, &lightButton,
                                              &darkButton,  &followToggle, &siteLink, &mailLink, &manualLink };
    for (auto& b : sizeButtons)
        unfocused.push_back (b.get());
    for (auto* c : unfocused)
        c->setWantsKeyboardFocus (false);

    // The close button and tabs always show. Everything else is added hidden, and showSection
    // makes the chosen tab's controls visible.
    for (auto* c : { (juce::Component*) &closeButton, (juce::Component*) &displayTab, (juce::Component*) &helpTab,
                     (juce::Component*) &aboutTab })
        addAndMakeVisible (c);
    for (auto* c : std::initializer_list<juce::Component*> { &displayHeading, &appearanceLabel, &lightButton,
                                                             &darkButton, &panelSizeLabel })
        addChildComponent (c);
    for (auto& b : sizeButtons)
        addChildComponent (b.get());
    for (auto* c : std::initializer_list<juce::Component*> { &playbackLabel, &followToggle, &followDescription,
                                                             &helpHeading, &helpText, &siteLink, &mailLink, &manualLink,
                                                             &aboutHeading, &aboutText })
        addChildComponent (c);

    // Must run before showSection: refreshTheme makes the buttons toggle on click and assigns
    // their radio groups.
    refreshTheme();
    showSection (SettingsSection::display);
}

SettingsPanel::~SettingsPanel() = default;

// Applies colours together with toggle behaviour and radio groups. Calling it again sets the same
// values, so the editor can re-run it on every theme switch.
void SettingsPanel::refreshTheme()
{
    for (auto* tab : { &displayTab, &helpTab, &aboutTab })
    {
        tab->setClickingTogglesState (true);
        tab->setRadioGroupId (tabRadioGroup, juce::dontSendNotification);
        styleToggleButton (*tab, ColourRole::transparent);
    }

    closeButton.setColour (juce::TextButton::buttonColourId, colourOf (ColourRole::transparent));
    closeButton.setColour (juce::TextButton::textColourOffId, colourOf (ColourRole::lightText));

    for (auto* heading : { &displayHeading, &helpHeading, &aboutHeading })
        heading->setColour (juce::Label::textColourId, colourOf (ColourRole::lightText));
    for (auto* text : { &appearanceLabel, &panelSizeLabel, &playbackLabel, &followDescription, &helpText, &aboutText })
        text->setColour (juce::Label::textColourId, colourOf (ColourRole::mutedText));

    std::vector<juce::TextButton*> toggles { &lightButton, &darkButton, &followToggle };
    for (auto& b : sizeButtons)
        toggles.push_back (b.get());
    for (auto* b : toggles)
    {
        b->setClickingTogglesState (true);
        styleToggleButton (*b, ColourRole::settingsButtonOff);
    }
    for (auto& b : sizeButtons)
        b->setRadioGroupId (sizeRadioGroup, juce::dontSendNotification);
    lightButton.setRadioGroupId (themeRadioGroup, juce::dontSendNotification);
    darkButton.setRadioGroupId (themeRadioGroup, juce::dontSendNotification);

    for (auto* link : { &siteLink, &mailLink, &manualLink })
    {
        link->setColour (juce::HyperlinkButton::textColourId, colourOf (ColourRole::accent));
        link->setFont (linkFont(), false, juce::Justification::centredLeft);
    }
    repaint();
}

void SettingsPanel::setDarkState (bool dark)
{
    lightButton.setToggleState (! dark, juce::dontSendNotification);
    darkButton.setToggleState (dark, juce::dontSendNotification);
}

void SettingsPanel::setFollowState (bool on)
{
    followToggle.setToggleState (on, juce::dontSendNotification);
}

void SettingsPanel::setScaleSelection (float scale)
{
    // Turns on only the button whose scale is within 0.001 of scale; a scale with no match leaves
    // every size button off.
    for (size_t i = 0; i < juce::jmin (sizeButtons.size(), panelScales.size()); ++i)
        sizeButtons[i]->setToggleState (std::abs (panelScales[i] - scale) < 0.001f, juce::dontSendNotification);
}

// Sets the tab toggles without notification, so this does not re-enter through the tabs' onClick,
// then shows only the chosen section's controls.
void SettingsPanel::showSection (SettingsSection section)
{
    currentSection = section;
    displayTab.setToggleState (section == SettingsSection::display, juce::dontSendNotification);
    helpTab.setToggleState (section == SettingsSection::help, juce::dontSendNotification);
    aboutTab.setToggleState (section == SettingsSection::about, juce::dontSendNotification);

    const bool display = section == SettingsSection::display;
    for (auto* c : std::initializer_list<juce::Component*> { &displayHeading, &appearanceLabel, &lightButton,
                                                             &darkButton, &panelSizeLabel })
        c->setVisible (display);
    for (auto& b : sizeButtons)
        b->setVisible (display);

    // The playback controls join the display tab only when a follow callback has been set.
    const bool playback = display && onFollowChanged != nullptr;
    for (auto* c : std::initializer_list<juce::Component*> { &playbackLabel, &followDescription, &followToggle })
        c->setVisible (playback);

    const bool help = section == SettingsSection::help;
    for (auto* c :
         std::initializer_list<juce::Component*> { &helpHeading, &helpText, &siteLink, &mailLink, &manualLink })
        c->setVisible (help);

    const bool about = section == SettingsSection::about;
    aboutHeading.setVisible (about);
    aboutText.setVisible (about);

    repaint();
}

// Reapplies the current section on showing, so the playback group reflects an onFollowChanged set
// after construction.
void SettingsPanel::visibilityChanged()
{
    if (isVisible())
        showSection (currentSection);
}

void SettingsPanel::paint (juce::Graphics& g)
{
    // The vertical rule at x + 132 separates the tab column, which ends at x + 123, from the
    // content starting at x + 151.
    paintVeilAndCard (g, cardBounds);
    const auto card = cardBounds.toFloat();

    g.setColour (colourOf (ColourRole::rowRule));
    g.fillRect (card.getX() + 132.0f, card.getY() + 38.0f, 1.0f, card.getHeight() - 46.0f);

    g.setColour (colourOf (ColourRole::accent));
    drawBoxedText (g,
                   { "SETTINGS", kvl::Fonts::bold (15.0f),
                     juce::Rectangle<float> (card.getX() + 16.0f, card.getY(), 200.0f, 38.0f) });
}

void SettingsPanel::resized()
{
    // A fixed 560×410 card, centred; every control below is placed at an offset from its top-left
    // corner.
    cardBounds = { getWidth() / 2 - 280, getHeight() / 2 - 205, 560, 410 };
    const auto x = cardBounds.getX(), y = cardBounds.getY();

    closeButton.setBounds (x + 521, y + 7, 32, 28);
    for (auto* heading : { &displayHeading, &helpHeading, &aboutHeading })
        heading->setBounds (x + 151, y + 49, 390, 28);
    appearanceLabel.setBounds (x + 151, y + 87, 390, 22);
    lightButton.setBounds (x + 151, y + 115, 100, 38);
    darkButton.setBounds (x + 259, y + 115, 100, 38);
    panelSizeLabel.setBounds (x + 151, y + 171, 390, 22);

    // Each size button is 84 pixels wide with an 8-pixel gap, so the third starts 184 pixels into
    // the row.
    juce::Rectangle<int> sizeRow (x + 151, y + 199, 390, 38);
    for (auto& b : sizeButtons)
    {
        b->setBounds (sizeRow.removeFromLeft (84));
        sizeRow.removeFromLeft (8);
    }

    playbackLabel.setBounds (x + 151, y + 255, 390, 22);
    followToggle.setBounds (x + 151, y + 283, 208, 38);
    followDescription.setBounds (x + 151, y + 329, 390, 72);
    // The help text and the display controls overlap on screen, but showSection never shows both
    // at once.
    helpText.setBounds (x + 151, y + 81, 390, 264);
    siteLink.setBounds (x + 151, y + 345, 180, 26);
    mailLink.setBounds (x + 331, y + 345, 160, 26);
    manualLink.setBounds (x + 151, y + 375, 390, 26);
    aboutText.setBounds (x + 151, y + 83, 390, 318);

    // Three tabs, each 34 pixels tall with a 4-pixel gap, stacked from 41 pixels below the card
    // top.
    juce::Rectangle<int> tabs (x + 11, y + 41, 112, 368);
    for (auto* tab : { &displayTab, &helpTab, &aboutTab })
    {
        tab->setBounds (tabs.removeFromTop (34));
        tabs.removeFromTop (4);
    }
}

} // namespace grol
