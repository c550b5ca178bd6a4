/*
 * Renders the editor to images and checks pixels and colours for both themes, for hiding the seed
 * while its entry is open, and for the drop veil. It also writes pictures of each visual state at
 * three scales and in two themes for a person to inspect. `snapshot` renders the current editor,
 * and `reopenEditor` builds a fresh one from the processor's stored scale and theme, so each
 * picture starts from a known state.
 */
#include "EditorFixture.h"
#include "Pictures.h"

#include <optional>

using namespace grol;
using namespace grol::testing;

namespace
{
// Compares red, green and blue within a tolerance and ignores alpha.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST_F (EditorTest, BothThemesPaintTheirSurfaceAndKeepTheFixedColours)
{
    std::optional<juce::Colour> grolButton;
    // Each pass switches theme the way a user would: open the settings with the gear, choose the
    // theme, close the panel.
    for (const bool dark : { false, true })
    {
        click (ui().gearButton);
        click (dark ? ui().settingsPanel.darkButton : ui().settingsPanel.lightButton);
        click (ui().settingsPanel.closeButton);
        EXPECT_EQ (processor.darkTheme, dark);
        EXPECT_EQ (isDarkTheme, dark);
        EXPECT_EQ (ui().settingsPanel.darkButton.getToggleState(), dark);

        const auto image = snapshot();
        const auto c = [&] (int x, int y) { return image.getPixelAt (x, y); };
        // The surface: background at 45 % of the height (under the faint grain), rules, frame.
        EXPECT_TRUE (near (c (10, 302), colourOf (ColourRole::background), 8)) << dark;
        EXPECT_EQ (c (300, 108), colourOf (ColourRole::rule)) << dark;
        EXPECT_EQ (c (300, 626), colourOf (ColourRole::rule)) << dark;
        EXPECT_EQ (c (0, 300), colourOf (ColourRole::frame)) << dark;
        // Fixed in both themes: the seed card and the GROL button.
        EXPECT_EQ (c (735, 90), colourOf (ColourRole::card)) << dark;
        // The first pass stores the GROL button's pixel, and the second requires exactly the same
        // pixel, so the button must not change with the theme.
        EXPECT_TRUE (near (c (215, 320), colourOf (ColourRole::accent), 40)) << dark;
        if (grolButton.has_value())
        {
            EXPECT_EQ (c (215, 320), *grolButton);
        }
        grolButton = c (215, 320);

        // Theme-following colours of the controls.
        EXPECT_EQ (ui().previewButton.findColour (juce::TextButton::textColourOffId),
                   colourOf (ColourRole::secondaryText));
        EXPECT_EQ (ui().knobs[0]->label.findColour (juce::Label::textColourId), colourOf (ColourRole::secondaryText));
        EXPECT_EQ (ui().varySlider.findColour (juce::Slider::backgroundColourId), colourOf (ColourRole::rule));
        EXPECT_EQ (ui().newRollButton.findColour (juce::TextButton::buttonColourId), colourOf (ColourRole::accent));
    }
    // The next editor opens in the stored theme.
    isDarkTheme = false;
    reopenEditor();
    EXPECT_TRUE (isDarkTheme);
}

TEST_F (EditorTest, TheSeedIsPaintedOnlyWhileTheEntryIsClosed)
{
    // Covers the left 120 px of the seed's 206-px hit area, where the number is drawn.
    const auto seedArea = juce::Rectangle<int> (522, 43, 120, 25);
    const auto lightPixels = [&] {
        const auto image = snapshot();
        int count = 0;
        for (int y = seedArea.getY(); y < seedArea.getBottom(); ++y)
            for (int x = seedArea.getX(); x < seedArea.getRight(); ++x)
                count += image.getPixelAt (x, y).getBrightness() > 0.7f ? 1 : 0;
        return count;
    };
    EXPECT_GT (lightPixels(), 20);
    ui().beginSeedEntry();
    // Make the entry itself invisible in the picture, to see what the surface paints beneath it.
    ui().seedEditor.setAlpha (0.0f);
    EXPECT_EQ (lightPixels(), 0);
    // Escape closes the entry, and the number is painted again.
    ui().seedEditor.onEscapeKey();
    EXPECT_GT (lightPixels(), 20);
}

TEST_F (EditorTest, TheInfoLineAndTheDropVeilAreDrawn)
{
    editor->fileDragEnter ({ "/a/groove.mid" }, 0, 0);
    const auto image = snapshot();
    // The veil's frame in the accent colour, 2 px wide at 6 px from the edge.
    EXPECT_EQ (image.getPixelAt (6, 300), colourOf (ColourRole::accent));
    EXPECT_EQ (image.getPixelAt (7, 300), colourOf (ColourRole::accent));
    editor->fileDragExit ({});
    // Exiting the drag removes the veil.
    EXPECT_NE (snapshot().getPixelAt (6, 300), colourOf (ColourRole::accent));
}

// Pictures of every state for a person to look at; they land in the build folder.
TEST_F (EditorTest, PicturesOfEveryState)
{
    // Saving seeds 48213 and 7, then returning to 48213, leaves two saved rolls with the current
    // one among them. Pending messages are run so the editor sees those changes.
    processor.setSeed (48213);
    click (ui().saveRollButton);
    processor.setSeed (7);
    click (ui().saveRollButton);
    processor.setSeed (48213);
    runPendingMessages();

    struct State
    {
        const char* name;
        std::function<void (const Access::EditorParts&)> enter;
    };
    const auto longName = writeReferenceFile (folder, "Rolling Sub Groove From The Sample Pack Vol 3 (final).mid");
    const auto notMidi = folder.getChildFile ("fake.mid");
    // A `.mid` file whose text is not MIDI, so dropping it brings up the alert.
    notMidi.replaceWithText ("MThd? no.");
    const State states[] = {
        { "style", [] (const Access::EditorParts&) {} },
        { "hover",
          [] (const Access::EditorParts& e) {
              // Sends a mouse-enter to both components so their hover look is drawn.
              for (juce::Component* c : std::initializer_list<juce::Component*> { e.dragArea.get(), e.pianoRoll.get() })
                  c->mouseEnter (mouseEventAt (*c, {}, {}));
          } },
        { "reference",
          [&] (const Access::EditorParts& e) {
              e.loadDroppedMidiFile (longName);
              e.varySlider.setValue (0.125, juce::sendNotificationSync);
          } },
        { "seed-entry", [] (const Access::EditorParts& e) { e.beginSeedEntry(); } },
        { "drop-veil", [] (const Access::EditorParts& e) { e->fileDragEnter ({ "/a/groove.mid" }, 0, 0); } },
        { "settings", [] (const Access::EditorParts& e) { click (e.gearButton); } },
        { "settings-help",
          [] (const Access::EditorParts& e) {
              click (e.gearButton);
              click (e.settingsPanel.helpTab);
          } },
        { "settings-about",
          [] (const Access::EditorParts& e) {
              click (e.gearButton);
              click (e.settingsPanel.aboutTab);
          } },
        { "saved-rolls", [] (const Access::EditorParts& e) { click (e.savedRollsButton); } },
        { "alert", [&] (const Access::EditorParts& e) { e.loadDroppedMidiFile (notMidi); } },
        { "alert-too-many-events",
          [] (const Access::EditorParts& e) {
              e.alert->show ("GROL", Access::refusalMessage (ReferenceRefusal::tooManyEvents));
          } },
    };
    struct Look
    {
        float scale;
        bool dark;
        const char* suffix;
    };
    const Look looks[] = { { 1.0f, false, "100-light" }, { 1.0f, true, "100-dark" },    { 0.75f, false, "75-light" },
                           { 0.75f, true, "75-dark" },   { 1.25f, false, "125-light" }, { 1.25f, true, "125-dark" } };
    for (const auto& look : looks)
    {
        for (const auto& state : states)
        {
            // Each state starts from a fresh editor with no reference, at the look's scale and
            // theme, so nothing carries over from the previous state.
            processor.clearReference();
            processor.uiScale = look.scale;
            processor.darkTheme = look.dark;
            reopenEditor();
            state.enter (ui());
            const auto image = snapshot();
            // The window width is 760 times the scale, rounded: 570 at 75 % and 950 at 125 %.
            EXPECT_EQ (image.getWidth(), juce::roundToInt (760.0f * look.scale));
            savePicture (image, juce::String ("editor-") + state.name + "-" + look.suffix);
        }
    }
}

// Pictures of the reference card under names outside Latin, for a person to look at: the card
// draws only in the embedded typeface, which has Cyrillic, and a box for a letter it lacks.
TEST_F (EditorTest, PicturesOfReferenceNamesOutsideLatin)
{
    const struct
    {
        const char* picture;
        const char* name;
    } names[] = {
        { "cyrillic", "Басовая линия" },
        { "greek", "Γραμμή μπάσου" },
        { "cjk", "ベースライン 低音" },
        { "emoji", "Groove \xf0\x9f\x8e\xb8\xf0\x9f\x94\xa5" },
    };
    for (const bool dark : { false, true })
    {
        for (const auto& n : names)
        {
            processor.darkTheme = dark;
            // The file name becomes the reference's name, so the card shows the non-Latin text.
            ASSERT_TRUE (
                processor.loadReference (writeReferenceFile (folder, juce::String::fromUTF8 (n.name) + ".mid")));
            reopenEditor();
            const auto card = ui().referenceCardBounds;
            ASSERT_FALSE (card.isEmpty());
            // The picture is the card plus a 4-px margin.
            savePicture (snapshot().getClippedImage (card.expanded (4)),
                         juce::String ("reference-name-") + n.picture + (dark ? "-dark" : "-light"));
        }
    }
}
