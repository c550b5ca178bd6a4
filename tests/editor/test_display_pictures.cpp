/*
 * Renders a dense generated bassline on the piano roll and saves snapshots to PNG files for a
 * person to look at. The roll sits on one board with the key, scale and bars selectors, the style
 * dropdown and the MIDI drag area. For each theme it writes three pictures: the pattern with a
 * playhead, the same board under the mouse with the dropdown disabled, and the board with an empty
 * pattern. The selectors are bound to a choice processor whose parameters are set before any board
 * is built.
 */
#include "EditorTestSupport.h"
#include "Pictures.h"
#include "Generator.h"
#include "LcdSelector.h"
#include "MidiDragArea.h"
#include "Palette.h"
#include "PianoRoll.h"
#include "ThemeGuard.h"

#include <gtest/gtest.h>

using namespace grol;

#ifndef GROL_PICTURES_DIR
// The picture folder used when the build defines none is the current working folder.
#define GROL_PICTURES_DIR "."
#endif

namespace
{
// The display, the selectors and the drag area at their places in the window, on the window's
// background of the theme.
class Board : public juce::Component
{
public:
    // The style dropdown is bound to "genre" with no caption, and the other three selectors to
    // their labelled parameters. The drag area's provider returns a default File, so there is no
    // real file behind it.
    explicit Board (juce::AudioProcessorValueTreeState& tree)
        : style (tree, "genre", {}, LcdStyle::dropdown),
          key (tree, "key", "KEY", LcdStyle::labelled),
          scale (tree, "scale", "SCALE", LcdStyle::labelled),
          bars (tree, "bars", "BARS", LcdStyle::labelled),
          dragArea ([] { return juce::File(); })
    {
        for (auto* c : std::initializer_list<juce::Component*> { &roll, &style, &key, &scale, &bars, &dragArea })
            addAndMakeVisible (c);
        // The board is 760 x 400. The roll spans the top, the dropdown and the drag area share a
        // row at y 212, and the three selectors fill a row at y 300, each 224 wide with 16 between
        // them.
        setSize (760, 400);
        roll.setBounds (20, 20, 720, 176);
        style.setBounds (20, 212, 180, 54);
        dragArea.setBounds (566, 212, 174, 54);
        key.setBounds (28, 300, 224, 52);
        scale.setBounds (268, 300, 224, 52);
        bars.setBounds (508, 300, 224, 52);
    }

    void paint (juce::Graphics& g) override { g.fillAll (colourOf (ColourRole::background)); }

    PianoRoll roll;
    LcdSelector style, key, scale, bars;
    MidiDragArea dragArea;
};

} // namespace

// Not a check: pictures to look at, written into the build folder.
TEST (DisplayPictures, PicturesOfADensePatternTheSelectorsAndTheDragAreaInBothThemes)
{
    GeneratorParams params;
    params.density = 1.0f;
    params.slide = 1.0f;
    params.bars = 4;
    params.range = 2;
    params.seed = 48213;
    params.genre = 4; // FUNK / DISCO HOUSE
    const auto pattern = generateBassline (params);
    ASSERT_FALSE (pattern.notes.empty());

    grol::testing::ChoiceProcessor proc;
    // Each index is set through its normalised value: key 9, scale 3, genre 4 and bars 2. The
    // genre index is the same as params.genre above.
    proc.choice ("key").setValueNotifyingHost (proc.choice ("key").convertTo0to1 (9.0f));
    proc.choice ("scale").setValueNotifyingHost (proc.choice ("scale").convertTo0to1 (3.0f));
    proc.choice ("genre").setValueNotifyingHost (proc.choice ("genre").convertTo0to1 (4.0f));
    proc.choice ("bars").setValueNotifyingHost (proc.choice ("bars").convertTo0to1 (2.0f));

    ThemeGuard themeGuard;
    for (const bool dark : { false, true })
    {
        isDarkTheme = dark;
        // A fresh board is built for each pass, after isDarkTheme holds that pass's theme.
        Board board (proc.parameters);
        board.roll.setPattern (pattern);
        board.roll.setPlayhead (0.37f);
        grol::testing::savePicture (board.createComponentSnapshot (board.getLocalBounds()),
                                    dark ? "display-dark.png" : "display-light.png");

        // Under the mouse, with the style dropdown disabled as in the reference mode.
        board.style.setEnabled (false);
        board.roll.setPlayhead (-1.0f);
        board.roll.mouseEnter (grol::testing::mouseEventAt (board.roll, {}, {}));
        board.dragArea.mouseEnter (grol::testing::mouseEventAt (board.dragArea, {}, {}));
        grol::testing::savePicture (board.createComponentSnapshot (board.getLocalBounds()),
                                    dark ? "display-hover-dark.png" : "display-hover-light.png");

        board.roll.setPattern ({});
        grol::testing::savePicture (board.createComponentSnapshot (board.getLocalBounds()),
                                    dark ? "display-empty-dark.png" : "display-empty-light.png");
    }
}
