/*
 * Checks the editor's layout. The controls sit on a fixed 760×672 logical content component that
 * is scaled as a whole to the window. `placements` gathers the actual bounds in a fixed order, and
 * `expectedStyleMode` lists the expected bounds in that same order, so `expectPlacements` can
 * compare them index by index. The tests cover limiting the scale, the reference mode's card row
 * and how forgetting the file undoes it, empty knob and selector lists, the stacking order of
 * children and keyboard focus, and whether the seed's click target matches the painted number.
 */
#include "BoxedText.h"
#include "EditorFixture.h"

#include <limits>
#include <vector>

using namespace grol;
using namespace grol::testing;

namespace
{
using R = juce::Rectangle<int>;

// The name only labels failure messages; comparisons use the bounds alone.
struct Placement
{
    const char* name;
    R bounds;
};

// Where the controls sit in logical pixels, whatever the scale, in the given mode.
std::vector<Placement> placements (const Access::EditorParts& e)
{
    // The order here must match `expectedStyleMode`, because `expectPlacements` pairs entries by
    // index. For example, index 8 is the pattern display, which the reference-mode test overrides
    // by that index.
    std::vector<Placement> list {
        { "gear", e.gearButton.getBounds() },
        { "follow", e.followButton.getBounds() },
        { "previous", e.previousRollButton.getBounds() },
        { "next", e.nextRollButton.getBounds() },
        { "save", e.saveRollButton.getBounds() },
        { "saved rolls", e.savedRollsButton.getBounds() },
        { "seed hit area", e.seedHitArea.getBounds() },
        { "seed entry", e.seedEditor.getBounds() },
        { "pattern display", e.pianoRoll->getBounds() },
        { "style", e.styleSelector->getBounds() },
        { "GROL", e.newRollButton.getBounds() },
        { "PREVIEW", e.previewButton.getBounds() },
        { "DRUMS", e.drumsButton.getBounds() },
        { "drag area", e.dragArea->getBounds() },
        { "settings", e.settingsPanel->getBounds() },
        { "roll bank", e.rollBank->getBounds() },
    };
    // Each knob adds two entries, label then slider, so a knob count other than six changes the
    // list's length and fails the size assertion.
    for (size_t i = 0; i < e.knobs.size(); ++i)
    {
        list.push_back ({ "knob label", e.knobs[i]->label.getBounds() });
        list.push_back ({ "knob slider", e.knobs[i]->slider.getBounds() });
    }
    for (auto& s : e.selectors)
        list.push_back ({ "selector", s->getBounds() });
    return list;
}

// Expected style-mode bounds on the 760×672 content, in the same order that `placements` builds.
std::vector<Placement> expectedStyleMode()
{
    std::vector<Placement> list {
        { "gear", { 464, 34, 34, 34 } },
        { "follow", { 596, 25, 24, 18 } },
        { "previous", { 623, 25, 24, 18 } },
        { "next", { 650, 25, 24, 18 } },
        { "save", { 677, 25, 24, 18 } },
        { "saved rolls", { 704, 25, 24, 18 } },
        { "seed hit area", { 522, 43, 206, 25 } },
        { "seed entry", { 520, 42, 210, 25 } },
        { "pattern display", { 20, 124, 720, 176 } },
        { "style", { 20, 316, 180, 54 } },
        { "GROL", { 210, 316, 120, 54 } },
        { "PREVIEW", { 340, 316, 110, 54 } },
        { "DRUMS", { 460, 316, 96, 54 } },
        { "drag area", { 566, 316, 174, 54 } },
        { "settings", { 0, 0, 760, 672 } },
        { "roll bank", { 0, 0, 760, 672 } },
    };
    // Six knob columns 120 px wide from x 20, each slider inset 8 px and 104 wide. For i = 2 this
    // gives a label at x 260 and a slider at x 268.
    for (int i = 0; i < 6; ++i)
    {
        list.push_back ({ "knob label", { 20 + 120 * i, 388, 120, 16 } });
        list.push_back ({ "knob slider", { 28 + 120 * i, 404, 104, 90 } });
    }
    for (int i = 0; i < 6; ++i)
        list.push_back ({ "selector", { 28 + 240 * (i % 3), i < 3 ? 506 : 566, 224, 52 } });
    return list;
}

void expectPlacements (const Access::EditorParts& e, const std::vector<Placement>& expected, const char* context)
{
    const auto actual = placements (e);
    // Stops the test before indexing if the counts differ, because the loop below reads both lists
    // at the same index.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ (actual[i].bounds, expected[i].bounds) << context << ": " << expected[i].name << " #" << i;
}
} // namespace

// The window size follows the clamped scale, while the content inside keeps its logical size and
// layout.
TEST_F (EditorTest, LaysOutTheStyleModeInLogicalPixelsAtEveryScale)
{
    struct Case
    {
        float scale;
        int width, height;
    };
    // Out-of-range scales are limited, no number gives 100 %; sizes round half to even.
    const Case cases[] = { { 0.75f, 570, 504 },
                           { 1.0f, 760, 672 },
                           { 1.25f, 950, 840 },
                           { 0.5f, 570, 504 },
                           { 2.0f, 950, 840 },
                           { std::numeric_limits<float>::quiet_NaN(), 760, 672 },
                           { std::numeric_limits<float>::infinity(), 950, 840 } };
    for (const auto& c : cases)
    {
        ui().setUiScale (c.scale);
        EXPECT_EQ (editor->getWidth(), c.width) << c.scale;
        EXPECT_EQ (editor->getHeight(), c.height) << c.scale;
        // The content never changes size with the scale, which is why one list of expected
        // placements serves every case.
        EXPECT_EQ (ui().content.getBounds(), R (0, 0, 760, 672));
        expectPlacements (ui(), expectedStyleMode(), "style mode");
        // Without a reference, the card row has empty bounds and its controls are hidden.
        EXPECT_TRUE (ui().referenceCardBounds.isEmpty());
        EXPECT_TRUE (ui().referenceNameBounds.isEmpty());
        EXPECT_FALSE (ui().varySlider.isVisible());
        EXPECT_FALSE (ui().forgetFileButton.isVisible());
        // The content is scaled as a whole.
        const auto onScreen = editor->getLocalArea (&ui().content, ui().content.getLocalBounds().toFloat());
        // The content's width, mapped into the editor, equals the window width within half a
        // pixel, so scaling is done by a transform rather than by a new layout.
        EXPECT_NEAR (onScreen.getWidth(), (float) c.width, 0.5f);
    }
}

TEST_F (EditorTest, ReferenceModeShortensTheDisplayAndAddsTheCardRowWithoutMovingTheRest)
{
    const float scales[] = { 0.75f, 1.0f, 1.25f };
    for (const float scale : scales)
    {
        // The scale is set on the processor before reopening, so the new editor opens at that
        // scale with the reference already loaded.
        processor.uiScale = scale;
        ASSERT_TRUE (processor.loadReference (writeReferenceFile (folder, "groove.mid")));
        reopenEditor();

        auto expected = expectedStyleMode();
        // The pattern display loses 34 px, from 176 to 142 high. The card then starts at 124 + 142
        // + 6 = 272 and, 28 high, ends at 300, where the display ended before, so nothing below it
        // moves.
        expected[8].bounds = { 20, 124, 720, 142 };
        expectPlacements (ui(), expected, "reference mode");
        EXPECT_EQ (ui().referenceCardBounds, R (20, 272, 720, 28));
        // The card row is split left to right into the name (20–506), the vary slider (514–664),
        // its value (664–710) and the forget button (717–739), all inside the card's 20–740.
        EXPECT_EQ (ui().forgetFileButton.getBounds(), R (717, 275, 22, 22));
        EXPECT_EQ (ui().varyValueBounds, R (664, 272, 46, 28));
        EXPECT_EQ (ui().varySlider.getBounds(), R (514, 272, 150, 28));
        EXPECT_EQ (ui().referenceNameBounds, R (20, 272, 486, 28));

        // Opening with a reference shows the mode at once: the card's controls, the style
        // selector disabled and the DENSITY knob disabled and dimmed.
        EXPECT_TRUE (ui().varySlider.isVisible());
        EXPECT_TRUE (ui().forgetFileButton.isVisible());
        EXPECT_FALSE (ui().styleSelector->isEnabled());
        EXPECT_FALSE (ui().densityKnob->slider.isEnabled());
        EXPECT_NEAR (ui().densityKnob->slider.getAlpha(), 0.38f, 0.003f);
        EXPECT_NEAR (ui().densityKnob->label.getAlpha(), 0.38f, 0.003f);
        EXPECT_TRUE (ui().densityKnob->label.isEnabled()) << "the label is dimmed, not disabled";

        // Forgetting the file reverses all of it; the vary value area keeps its last place.
        click (ui().forgetFileButton);
        expectPlacements (ui(), expectedStyleMode(), "after forget");
        EXPECT_TRUE (ui().referenceCardBounds.isEmpty());
        // The vary value area keeps its reference-mode bounds after the card is gone.
        EXPECT_EQ (ui().varyValueBounds, R (664, 272, 46, 28));
        EXPECT_FALSE (ui().varySlider.isVisible());
        EXPECT_FALSE (ui().forgetFileButton.isVisible());
        EXPECT_TRUE (ui().styleSelector->isEnabled());
        EXPECT_TRUE (ui().densityKnob->slider.isEnabled());
        EXPECT_FLOAT_EQ (ui().densityKnob->slider.getAlpha(), 1.0f);
        EXPECT_FLOAT_EQ (ui().densityKnob->label.getAlpha(), 1.0f);
    }
}

// Rows are laid out even when their lists are short or empty, and the controls after them stay
// put.
TEST_F (EditorTest, WithoutKnobsOrSelectorsTheRowsKeepTheirPlaceAndPlaceNothing)
{
    // Fewer than four selectors leave the second selector row empty.
    ui().selectors.resize (2);
    ui().knobs.clear();
    ui().densityKnob = nullptr;
    ui().layoutContent();
    // Both selectors sit on the upper row at y 506. Their span, 148–612, is centred at x 380, as
    // is the full three-wide row at 28–732.
    EXPECT_EQ (ui().selectors[0]->getBounds(), R (148, 506, 224, 52));
    EXPECT_EQ (ui().selectors[1]->getBounds(), R (388, 506, 224, 52));
    // The drag area keeps its style-mode place even with no knobs or selectors.
    EXPECT_EQ (ui().dragArea->getBounds(), R (566, 316, 174, 54));
}

// The content's children are stacked in construction order, and the editor is the one that takes
// keyboard focus.
TEST_F (EditorTest, TheChildrenStackAsBuiltAndOnlyTheEditorTakesTheKeyboardFocus)
{
    auto& c = ui().content;
    const juce::Component* expected[] = { ui().pianoRoll.get(), &ui().newRollButton,  &ui().previewButton,
                                          &ui().drumsButton,    ui().dragArea.get(),  ui().settingsPanel.get(),
                                          ui().alert.get(),     &ui().gearButton,     &ui().previousRollButton,
                                          &ui().nextRollButton, &ui().saveRollButton, &ui().savedRollsButton,
                                          &ui().followButton,   &ui().varySlider,     &ui().forgetFileButton,
                                          &ui().seedHitArea,    &ui().seedEditor,     ui().rollBank.get() };
    // The editor holds a single child, the scaled content, and every control lives inside it.
    ASSERT_EQ (editor->getNumChildComponents(), 1);
    // 18 named children come first, then 12 for six knobs (slider then label each), then the style
    // selector at index 30, then six selectors ending at index 36.
    ASSERT_EQ (c.getNumChildComponents(), 18 + 12 + 1 + 6);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ (c.getChildComponent (i), expected[i]) << i;
    EXPECT_EQ (c.getChildComponent (18), &ui().knobs[0]->slider);
    EXPECT_EQ (c.getChildComponent (19), &ui().knobs[0]->label);
    EXPECT_EQ (c.getChildComponent (30), ui().styleSelector.get());
    EXPECT_EQ (c.getChildComponent (36), ui().selectors.back().get());

    EXPECT_TRUE (editor->getWantsKeyboardFocus());
    EXPECT_FALSE (c.getWantsKeyboardFocus());
    for (int i = 0; i < c.getNumChildComponents(); ++i)
    {
        auto* child = c.getChildComponent (i);
        // Only these four children may want the keyboard. Every other control must leave key
        // presses to the editor.
        if (child != &ui().seedEditor && child != ui().settingsPanel.get() && child != ui().rollBank.get()
            && child != ui().alert.get())
        {
            EXPECT_FALSE (child->getWantsKeyboardFocus()) << i;
        }
    }
    // The overlays and the seed entry start hidden.
    EXPECT_FALSE (ui().settingsPanel->isVisible());
    EXPECT_FALSE (ui().rollBank->isVisible());
    EXPECT_FALSE (ui().alert->isVisible());
    EXPECT_FALSE (ui().seedEditor.isVisible());
}

TEST_F (EditorTest, TheSeedsClickTargetIsExactlyThePaintedNumber)
{
    processor.setSeed (888888);
    std::vector<juce::Rectangle<float>> boxes;
    // The watcher records the box of every painted text that reads as the seed, during the one
    // snapshot below.
    Access::boxedTextWatcher() = [&] (const BoxedText& t, juce::Rectangle<int>) {
        if (t.text == "888888")
            boxes.push_back (t.box);
    };
    (void) snapshot();
    // The watcher is cleared right away, because the lambda holds a reference to the local vector
    // and later paints must not reach it.
    Access::boxedTextWatcher() = nullptr;

    // The seed is painted exactly once, and its click area equals that painted box.
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0], ui().seedHitArea.getBounds().toFloat());
}
