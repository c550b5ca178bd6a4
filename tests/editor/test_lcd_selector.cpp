/*
 * Tests LcdSelector's layout zones, its arrow clicks, setting an index, the gestures it reports to
 * the host, and its behaviour when disabled or bound to no choice parameter. Clicks go straight to
 * mouseDown at a local point. partsOf gives the tests the selector's zones, its bound parameter
 * and setChoiceIndex. The shared ChoiceProcessor supplies the key, bars, genre and density
 * parameters.
 */
#include "ComponentAccess.h"
#include "EditorTestSupport.h"
#include "LcdSelector.h"

#include <gtest/gtest.h>

using namespace grol;
using grol::testing::ChoiceProcessor;
using grol::testing::GestureRecorder;
using grol::testing::mouseEventAt;
using grol::testing::partsOf;

namespace
{
// Sends only a mouseDown, with one point as both position and down position; the selector acts on
// the press.
void clickAt (LcdSelector& s, int x, int y)
{
    const juce::Point<float> p ((float) x, (float) y);
    s.mouseDown (mouseEventAt (s, p, p));
}
} // namespace

TEST (LcdSelectorLayout, ZonesOfBothStyles)
{
    ChoiceProcessor proc;
    LcdSelector labelled (proc.parameters, "key", "KEY", LcdStyle::labelled);
    labelled.setSize (224, 52);
    // Labelled at 224 x 52: an 18-pixel caption strip sits on top, with 28-wide arrow zones at
    // each end of the 34-pixel row and the value between them.
    EXPECT_EQ (partsOf (labelled).leftZone, juce::Rectangle<int> (0, 18, 28, 34));
    EXPECT_EQ (partsOf (labelled).rightZone, juce::Rectangle<int> (196, 18, 28, 34));
    EXPECT_EQ (partsOf (labelled).valueArea, juce::Rectangle<int> (28, 18, 168, 34));

    LcdSelector dropdown (proc.parameters, "genre", {}, LcdStyle::dropdown);
    dropdown.setSize (180, 54);
    // The dropdown has no caption and no left zone: its full height goes to the value area and a
    // 26-wide right zone.
    EXPECT_TRUE (partsOf (dropdown).leftZone.isEmpty());
    EXPECT_EQ (partsOf (dropdown).rightZone, juce::Rectangle<int> (154, 0, 26, 54));
    EXPECT_EQ (partsOf (dropdown).valueArea, juce::Rectangle<int> (0, 0, 154, 54));

    // A narrow selector keeps quarter-width zones.
    labelled.setSize (80, 10);
    // At 80 x 10 the zone is 20 wide and starts at y 10 with zero height, because the caption
    // strip is no taller than the selector.
    EXPECT_EQ (partsOf (labelled).leftZone, juce::Rectangle<int> (0, 10, 20, 0));
}

TEST (LcdSelectorChoice, ArrowsWrapRoundAndIndicesAreLimited)
{
    ChoiceProcessor proc;
    LcdSelector key (proc.parameters, "key", "KEY", LcdStyle::labelled);
    key.setSize (224, 52);

    // Key starts at index 0, so "<" wraps to the last index, 11, and ">" from 11 wraps back to 0.
    clickAt (key, 10, 30); // "<" at index 0
    EXPECT_EQ (proc.choice ("key").getIndex(), 11);
    clickAt (key, 210, 30); // ">" at index 11
    EXPECT_EQ (proc.choice ("key").getIndex(), 0);
    clickAt (key, 210, 30);
    EXPECT_EQ (proc.choice ("key").getIndex(), 1);
    clickAt (key, 100, 5); // the caption does nothing
    EXPECT_EQ (proc.choice ("key").getIndex(), 1);

    LcdSelector bars (proc.parameters, "bars", "BARS", LcdStyle::labelled);
    const struct
    {
        int asked, set;
    } cases[] = { { -3, 0 }, { 7, 2 }, { 1, 1 }, { 2, 2 } };
    for (const auto& c : cases)
    {
        partsOf (bars).setChoiceIndex (c.asked);
        EXPECT_EQ (proc.choice ("bars").getIndex(), c.set) << c.asked;
    }
}

TEST (LcdSelectorChoice, EachChangeIsOneGestureAndAnUnchangedChoiceNone)
{
    ChoiceProcessor proc;
    LcdSelector bars (proc.parameters, "bars", "BARS", LcdStyle::labelled);
    GestureRecorder recorder (proc.choice ("bars"));

    // This call asks for the current index, so no gesture may reach the host.
    partsOf (bars).setChoiceIndex (1); // already 1
    EXPECT_EQ (recorder.begins + recorder.ends + recorder.changes, 0);

    partsOf (bars).setChoiceIndex (2);
    EXPECT_EQ (recorder.begins, 1);
    EXPECT_EQ (recorder.ends, 1);
    EXPECT_EQ (recorder.changes, 1);
}

TEST (LcdSelectorChoice, DisabledOrUnboundSelectorsIgnoreClicks)
{
    ChoiceProcessor proc;
    LcdSelector key (proc.parameters, "key", "KEY", LcdStyle::labelled);
    key.setSize (224, 52);
    key.setEnabled (false);
    clickAt (key, 210, 30);
    EXPECT_EQ (proc.choice ("key").getIndex(), 0);

    // An ID naming no parameter, or a parameter that is not a choice.
    for (const char* id : { "missing", "density" })
    {
        LcdSelector unbound (proc.parameters, id, "X", LcdStyle::labelled);
        unbound.setSize (224, 52);
        // Neither ID binds a parameter. Clicks in every zone, setting an index and painting must
        // then go through without effect.
        EXPECT_EQ (partsOf (unbound).param, nullptr);
        clickAt (unbound, 10, 30);
        clickAt (unbound, 210, 30);
        clickAt (unbound, 100, 30);
        partsOf (unbound).setChoiceIndex (1);
        unbound.createComponentSnapshot (unbound.getLocalBounds());
    }
    EXPECT_EQ (proc.choice ("key").getIndex(), 0);
    EXPECT_FLOAT_EQ (proc.parameters.getParameter ("density")->getValue(), 0.5f);
}
