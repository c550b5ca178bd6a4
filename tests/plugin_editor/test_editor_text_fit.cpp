#include "BoxedText.h"
#include "EditorFixture.h"
#include "KVLLookAndFeel.h"
#include "Parameters.h"
#include "ScopedEnv.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <functional>
#include <vector>

using namespace grol;
using namespace grol::testing;

// Every text the window shows, measured against its box: none may be cut, shortened to an
// ellipsis or run past its box or the edge of what is painted, in any state, at the three sizes
// in both themes.
namespace
{

struct SeenText
{
    BoxedText text;
    juce::Rectangle<float> visible; // what is painted of its component, in the box's coordinates
    juce::String where;
};

// Collects what the window's own paint code draws while it lives.
class TextWatch
{
public:
    explicit TextWatch (std::vector<SeenText>& into, juce::String whereText)
    {
        Access::boxedTextWatcher() = [&into, whereText] (const BoxedText& t, juce::Rectangle<int> area) {
            into.push_back ({ t, area.toFloat(), whereText });
        };
    }
    ~TextWatch() { Access::boxedTextWatcher() = nullptr; }

    TextWatch (const TextWatch&) = delete;
    TextWatch& operator= (const TextWatch&) = delete;
};

// What JUCE's own components draw, laid out as they lay it out: labels and text buttons as
// LookAndFeel_V2 draws them, the help section's links as HyperlinkButton does, the seed entry's
// text inside its border. Visible components only; `visible` is what the ancestors leave of one.
void collectComponentTexts (juce::Component& c, juce::Rectangle<float> visible, const juce::String& where,
                            std::vector<SeenText>& into)
{
    auto& lf = c.getLookAndFeel();

    if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && ! label->isBeingEdited())
    {
        const auto font = lf.getLabelFont (*label);
        const auto box = lf.getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds());
        into.push_back ({ { label->getText(), font, box.toFloat(), label->getJustificationType(), true,
                            juce::jmax (1, (int) ((float) box.getHeight() / font.getHeight())),
                            label->getMinimumHorizontalScale() },
                          visible,
                          where + " label" });
    }
    else if (auto* button = dynamic_cast<juce::TextButton*> (&c))
    {
        const auto font = lf.getTextButtonFont (*button, button->getHeight());
        const int yIndent = juce::jmin (4, button->proportionOfHeight (0.3f));
        const int cornerSize = juce::jmin (button->getHeight(), button->getWidth()) / 2;
        const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
        const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button->isConnectedOnLeft() ? 4 : 2));
        const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button->isConnectedOnRight() ? 4 : 2));
        // A button's text must show on one line at its full width: JUCE would otherwise squeeze it
        // or break it in two, neither of which the design has.
        into.push_back ({ { button->getButtonText(), font,
                            juce::Rectangle<int> (leftIndent, yIndent, button->getWidth() - leftIndent - rightIndent,
                                                  button->getHeight() - yIndent * 2)
                                .toFloat(),
                            juce::Justification::centred, false },
                          visible,
                          where + " button" });
    }
    else if (auto* link = dynamic_cast<Access::SettingsLink*> (&c))
    {
        into.push_back (
            { { link->getButtonText(), Access::linkFont(), link->getLocalBounds().reduced (1, 0).toFloat(),
                link->getJustificationType().getOnlyHorizontalFlags() | juce::Justification::verticallyCentred },
              visible,
              where + " link" });
    }
    else if (auto* entry = dynamic_cast<juce::TextEditor*> (&c))
    {
        const auto box =
            entry->getBorder().subtractedFrom (entry->getLocalBounds()).withTrimmedLeft (entry->getLeftIndent());
        into.push_back ({ { entry->getText(), entry->getFont(), box.toFloat() }, visible, where + " entry" });
    }

    for (auto* child : c.getChildren())
    {
        if (! child->isVisible())
            continue;
        const auto childVisible = child->getLocalArea (&c, visible).getIntersection (child->getLocalBounds().toFloat());
        if (! childVisible.isEmpty())
            collectComponentTexts (*child, childVisible, where, into);
    }
}

// Empty when the whole text shows inside its box; otherwise what is wrong. The text is laid out as
// Graphics lays it out for drawText (with an ellipsis) and drawFittedText.
juce::String problemWith (const SeenText& seen)
{
    const auto& t = seen.text;
    if (t.text.trim().isEmpty())
        return {};
    const auto box = t.fitted ? t.box.toNearestInt().toFloat() : t.box;
    // Nothing of it is painted, so nothing shows cut (a row scrolled out of the list).
    if (! box.intersects (seen.visible))
        return {};

    juce::GlyphArrangement glyphs;
    if (t.fitted)
    {
        glyphs.addFittedText (t.font, t.text, box.getX(), box.getY(), box.getWidth(), box.getHeight(), t.justification,
                              t.maximumLines, t.minimumHorizontalScale);
    }
    else
    {
        glyphs.addCurtailedLineOfText (t.font, t.text, 0.0f, 0.0f, box.getWidth(), true);
        glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                              t.justification);
    }

    juce::String shown, wanted;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (! glyphs.getGlyph (i).isWhitespace())
            shown << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    for (auto ch : t.text)
        if (! juce::CharacterFunctions::isWhitespace (ch))
            wanted << juce::String::charToString (ch);

    const auto width = t.font.getStringWidthFloat (t.text);
    const auto measure = " (" + juce::String (width, 1) + " px of text in " + juce::String (box.getWidth(), 1) + " px)";
    if (shown != wanted)
        return "is cut: shows \"" + shown + "\"" + measure;

    constexpr float tolerance = 0.01f;
    const auto ink = glyphs.getBoundingBox (0, -1, false);
    if (ink.getX() < box.getX() - tolerance || ink.getRight() > box.getRight() + tolerance)
        return "runs past its box" + measure;
    const bool severalLines = t.maximumLines > 1 || t.text.containsAnyOf ("\r\n");
    if (severalLines && (ink.getY() < box.getY() - tolerance || ink.getBottom() > box.getBottom() + tolerance))
        return "runs below its box (" + juce::String (ink.getBottom(), 1) + " > " + juce::String (box.getBottom(), 1)
            + ")";
    if (ink.getX() < seen.visible.getX() - tolerance || ink.getRight() > seen.visible.getRight() + tolerance)
        return "runs past the edge of its component" + measure;
    return {};
}

// Fails the test for each text that does not fit; returns how many were measured.
int expectAllFit (const std::vector<SeenText>& texts, const juce::String& context)
{
    for (const auto& seen : texts)
    {
        const auto problem = problemWith (seen);
        EXPECT_TRUE (problem.isEmpty()) << context << ", " << seen.where << ": \"" << seen.text.text << "\" "
                                        << problem;
    }
    return (int) texts.size();
}

} // namespace

class TextFitTest : public EditorTest
{
protected:
    // The texts of the whole window as painted in its current state.
    std::vector<SeenText> windowTexts (const juce::String& where)
    {
        std::vector<SeenText> texts;
        {
            const TextWatch watch (texts, where);
            (void) snapshot();
        }
        collectComponentTexts (*editor, editor->getLocalBounds().toFloat(), where, texts);
        return texts;
    }

    // The texts of one component painted on its own.
    static std::vector<SeenText> componentTexts (juce::Component& c, const juce::String& where)
    {
        std::vector<SeenText> texts;
        {
            const TextWatch watch (texts, where);
            (void) c.createComponentSnapshot (c.getLocalBounds());
        }
        collectComponentTexts (c, c.getLocalBounds().toFloat(), where, texts);
        return texts;
    }

    void runBlock()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    // Opens the window afresh in every state it can show, at the three sizes in both themes, and
    // hands each to `check` with the look's and the state's names.
    void forEveryState (const std::function<void (const juce::String& look, const char* state)>& check)
    {
        const auto longName = writeReferenceFile (folder, "Rolling Sub Groove From The Sample Pack Vol 3 (final).mid");
        const auto shortName = writeReferenceFile (folder, "A.mid");
        const auto foreignName =
            writeReferenceFile (folder, juce::String::fromUTF8 ("Басовая Γραμμή ベース \xf0\x9f\x8e\xb8.mid"));
        const auto alert = [] (ReferenceRefusal why) {
            return [why] (const Access::EditorParts& e) { e.alert->show ("GROL", Access::refusalMessage (why)); };
        };

        struct State
        {
            const char* name;
            std::function<void (const Access::EditorParts&)> enter;
        };
        const State states[] = {
            { "idle", [] (const Access::EditorParts&) {} },
            { "hover",
              [] (const Access::EditorParts& e) {
                  for (juce::Component* c : std::initializer_list<juce::Component*> {
                           e.dragArea.get(), e.pianoRoll.get(), e.styleSelector.get() })
                      c->mouseEnter (mouseEventAt (*c, {}, {}));
              } },
            { "playing with drums",
              [this] (const Access::EditorParts& e) {
                  processor.prepareToPlay (48000.0, 256);
                  click (e.previewButton);
                  click (e.drumsButton);
                  runBlock();
                  e->timerCallback();
              } },
            { "widest seed",
              [this] (const Access::EditorParts&) {
                  processor.setChoiceParameter (ParamIDs::bars, 2);
                  processor.setFloatParameter (ParamIDs::density, 1.0f);
                  processor.setChoiceParameter (ParamIDs::key, 10);
                  processor.setChoiceParameter (ParamIDs::scale, 3);
                  processor.setSeed (888888);
                  runUntilParametersHandled (processor);
              } },
            { "seed entry",
              [] (const Access::EditorParts& e) {
                  click (e.seedHitArea);
                  e.seedEditor.setText ("888888", juce::dontSendNotification);
              } },
            { "reference, long name",
              [&] (const Access::EditorParts& e) {
                  e.loadDroppedMidiFile (longName);
                  e.varySlider.setValue (1.0, juce::sendNotificationSync);
              } },
            { "reference, short name", [&] (const Access::EditorParts& e) { e.loadDroppedMidiFile (shortName); } },
            { "reference, name outside Latin",
              [&] (const Access::EditorParts& e) { e.loadDroppedMidiFile (foreignName); } },
            { "drop veil", [] (const Access::EditorParts& e) { e->fileDragEnter ({ "/a/groove.mid" }, 0, 0); } },
            { "settings, display", [] (const Access::EditorParts& e) { click (e.gearButton); } },
            { "settings, help",
              [] (const Access::EditorParts& e) {
                  click (e.gearButton);
                  click (e.settingsPanel.helpTab);
              } },
            { "settings, about",
              [] (const Access::EditorParts& e) {
                  click (e.gearButton);
                  click (e.settingsPanel.aboutTab);
              } },
            { "saved rolls, none", [] (const Access::EditorParts& e) { click (e.savedRollsButton); } },
            { "saved rolls, the most",
              [this] (const Access::EditorParts& e) {
                  auto& saved = processor.rolls.savedRolls;
                  const auto widest = widestRolls();
                  for (int i = 0; i < RollStore::maxSavedRolls; ++i)
                      saved.push_back (widest[(size_t) i % widest.size()]);
                  click (e.savedRollsButton);
                  auto& rows = e.rollBank.rowList.rows;
                  if (! rows.empty())
                      rows.front()->mouseEnter (mouseEventAt (*rows.front(), {}, {}));
              } },
            { "alert, no notes", alert (ReferenceRefusal::noNotes) },
            { "alert, too large", alert (ReferenceRefusal::tooLarge) },
            { "alert, too many events", alert (ReferenceRefusal::tooManyEvents) },
        };

        for (const float scale : { 0.75f, 1.0f, 1.25f })
        {
            for (const bool dark : { false, true })
            {
                const auto look = juce::String (juce::roundToInt (scale * 100.0f)) + (dark ? " % dark" : " % light");
                for (const auto& state : states)
                {
                    // Each state starts from a quiet processor: no preview, no drums, no file.
                    processor.setDrumsEnabled (false);
                    if (processor.previewPlaying.load())
                    {
                        processor.togglePreview();
                        runBlock();
                    }
                    processor.clearReference();
                    processor.rolls.savedRolls.clear();
                    processor.uiScale = scale;
                    processor.darkTheme = dark;
                    reopenEditor();
                    state.enter (ui());
                    check (look, state.name);
                }
            }
        }
    }

    // Rolls that fill a list row the most: every style, the longest key and scale names, four bars
    // and a wide seed.
    static std::vector<Roll> widestRolls()
    {
        std::vector<Roll> rolls;
        for (int genre = 0; genre < numGenres; ++genre)
        {
            for (int scale = 0; scale < 6; ++scale)
            {
                Roll roll;
                roll.seed = 888888 + genre;
                roll.key = 10; // A#
                roll.scale = scale;
                roll.bars = 2;
                roll.genre = genreKey (genre);
                rolls.push_back (roll);
            }
        }
        return rolls;
    }
};

// The measurement itself: it finds a text cut short, squeezed past its limit, running out of its
// box or past its component, and passes one that fits.
TEST (TextFit, TheMeasureFindsEveryWayATextCanBeCut)
{
    const auto font = kvl::Fonts::bold (15.0f);
    const juce::String word ("DROP IT IN YOUR DAW");
    const float width = font.getStringWidthFloat (word);
    const juce::Rectangle<float> wide (0.0f, 0.0f, 1000.0f, 100.0f);
    struct Case
    {
        const char* name;
        BoxedText text;
        juce::Rectangle<float> visible;
        bool fits;
    };
    const Case cases[] = {
        { "fits", { word, font, { 10.0f, 0.0f, width + 1.0f, 20.0f } }, wide, true },
        { "one line too long", { word, font, { 10.0f, 0.0f, width - 4.0f, 20.0f } }, wide, false },
        { "squeezed within its limit",
          { word,
            font,
            { 10.0f, 0.0f, std::ceil (width * 0.9f), 20.0f },
            juce::Justification::centredLeft,
            true,
            1,
            0.85f },
          wide,
          true },
        { "squeezed past its limit",
          { word,
            font,
            { 10.0f, 0.0f, std::ceil (width * 0.8f), 20.0f },
            juce::Justification::centredLeft,
            true,
            1,
            0.85f },
          wide,
          false },
        { "lines below the box",
          { word + "\n" + word + "\n" + word,
            font,
            { 10.0f, 0.0f, width + 2.0f, 35.0f },
            juce::Justification::topLeft,
            true,
            3,
            1.0f },
          wide,
          false },
        { "past the component's edge",
          { word, font, { 10.0f, 0.0f, width + 1.0f, 20.0f } },
          { 0.0f, 0.0f, width, 20.0f },
          false },
        { "not painted at all", { word, font, { 10.0f, 0.0f, 5.0f, 20.0f } }, { 500.0f, 0.0f, 10.0f, 20.0f }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (problemWith ({ c.text, c.visible, c.name }).isEmpty(), c.fits)
            << c.name << ": " << problemWith ({ c.text, c.visible, c.name });
}

TEST_F (TextFitTest, EveryTextOfEveryStateFitsItsBoxAtEverySizeInBothThemes)
{
    int measured = 0;
    forEveryState ([&] (const juce::String& look, const char* state) {
        measured += expectAllFit (windowTexts (state), look);

        // The drag hints of a drag that runs: the display's and the drag card's.
        const std::pair<juce::Component*, BoxedText> dragging[] = {
            { ui().pianoRoll.get(), ui().pianoRoll.dragHintFor (true) },
            { ui().dragArea.get(), ui().dragArea.labelFor (true) },
        };
        for (const auto& [component, text] : dragging)
            measured += expectAllFit ({ { text, component->getLocalBounds().toFloat(), "dragging" } }, look);
    });
    EXPECT_GT (measured, 100);
}

// JUCE's font path pointed at an empty folder of the test's own, watched from before the first
// window opens: JUCE lists that folder, as every folder of its font path, when it scans the
// system's fonts (opening and parsing every font file, a second on a desktop with thousands).
class FontScanTest : public TextFitTest
{
protected:
    ~FontScanTest() override
    {
        if (watch >= 0)
            ::close (watch);
        fontFolder.deleteRecursively();
    }

    // Whether JUCE has read the folder since the last question.
    bool fontFolderRead()
    {
        char events[4096];
        bool read = false;
        while (::read (watch, events, sizeof (events)) > 0)
            read = true;
        return read;
    }

    const juce::File fontFolder = makeUniqueTempFolder ("grol-fonts");
    const ScopedEnv fontPath { "JUCE_FONT_PATH", fontFolder.getFullPathName().toRawUTF8() };
    const int watch = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    const bool watching =
        watch >= 0 && ::inotify_add_watch (watch, fontFolder.getFullPathName().toRawUTF8(), IN_OPEN | IN_ACCESS) >= 0;
};

// The window draws its texts only in its embedded typeface, so nothing it does needs the system's
// fonts: not its first open, nor any state, size or theme, nor the standalone program's title bar,
// Options button and menu. JUCE scans the system's fonts once in a process, at the first question
// about them, so this test needs a process of its own, as ctest gives every test.
TEST_F (FontScanTest, NoStateOfTheWindowOrOfTheStandaloneWindowReadsTheSystemsFonts)
{
    if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1)
        GTEST_SKIP() << "other tests of this process may have scanned the fonts first: run it alone";
    ASSERT_TRUE (watching);

    (void) snapshot();
    EXPECT_FALSE (fontFolderRead()) << "the first open of the window";

    forEveryState ([&] (const juce::String& look, const char* state) {
        (void) snapshot();
        EXPECT_FALSE (fontFolderRead()) << state << ", " << look;
    });

    // The standalone program's window as JUCE makes it, around the editor: a title bar with an
    // Options button, whose menu draws its items through the window's look.
    kvl::KVLWindowLookAndFeel windowLook;
    juce::DocumentWindow window ("GROL", juce::Colours::black,
                                 juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
    window.setLookAndFeel (&windowLook);
    juce::TextButton options ("Options");
    window.Component::addAndMakeVisible (options);
    window.setSize (762, 700);
    options.setBounds (8, 6, 60, window.getTitleBarHeight() - 8);
    (void) window.createComponentSnapshot (window.getLocalBounds());
    juce::Image menu (juce::Image::ARGB, 300, 30, true);
    for (auto* look : { (juce::LookAndFeel*) &windowLook, &editor->getLookAndFeel() })
    {
        juce::Graphics g (menu);
        look->drawPopupMenuItem (g, { 0, 0, 300, 30 }, false, true, false, true, false, "Audio/MIDI Settings...", "",
                                 nullptr, nullptr);
    }
    window.setLookAndFeel (nullptr);
    EXPECT_FALSE (fontFolderRead()) << "the standalone program's window";
}

// The texts that change with the data, each value in turn: every choice of every selector, the
// knobs' values across their ranges, the seed card's line for every key and scale, and a row of
// the saved list for every style and scale.
TEST_F (TextFitTest, EveryValueOfEveryControlFits)
{
    std::vector<LcdSelector*> selectors { ui().styleSelector.get() };
    for (auto& s : ui().selectors)
        selectors.push_back (s.get());
    for (auto* selector : selectors)
    {
        auto* param = partsOf (*selector).param;
        ASSERT_NE (param, nullptr);
        for (int i = 0; i < param->choices.size(); ++i)
        {
            partsOf (*selector).setChoiceIndex (i);
            expectAllFit (componentTexts (*selector, param->getName (100) + " " + param->choices[i]), "selector");
        }
    }
    runUntilParametersHandled (processor);

    for (auto& knob : ui().knobs)
    {
        for (const double proportion : { 0.0, 0.05, 0.1, 0.25, 0.5, 0.75, 0.9, 0.95, 0.99, 1.0 })
        {
            knob->slider.setValue (knob->slider.proportionOfLengthToValue (proportion), juce::sendNotificationSync);
            std::vector<SeenText> texts;
            collectComponentTexts (knob->slider, knob->slider.getLocalBounds().toFloat(),
                                   knob->label.getText() + " at " + juce::String (proportion), texts);
            ASSERT_FALSE (texts.empty());
            expectAllFit (texts, "knob");
        }
    }

    processor.setChoiceParameter (ParamIDs::bars, 2);
    processor.setFloatParameter (ParamIDs::density, 1.0f);
    for (int key = 0; key < 12; ++key)
    {
        for (int scale = 0; scale < 6; ++scale)
        {
            processor.setChoiceParameter (ParamIDs::key, key);
            processor.setChoiceParameter (ParamIDs::scale, scale);
            runUntilParametersHandled (processor);
            std::vector<SeenText> texts;
            {
                const TextWatch watch (texts, "seed card " + juce::String (key) + "/" + juce::String (scale));
                (void) snapshot();
            }
            expectAllFit (texts, "window");
        }
    }

    click (ui().savedRollsButton);
    ASSERT_TRUE (ui().rollBank->isVisible());
    const int rowWidth = ui().rollBank.rowList.getWidth();
    ASSERT_GT (rowWidth, 0);
    for (const auto& roll : widestRolls())
    {
        Access::RollRow row (roll, 0);
        row.setSize (rowWidth, Access::rollRowHeight);
        expectAllFit (componentTexts (row, "row " + Access::RollRow::subtitle (roll)), "saved rolls");
    }
}
