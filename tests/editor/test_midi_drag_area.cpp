#include "ComponentAccess.h"
#include "EditorTestSupport.h"
#include "MidiDragArea.h"
#include "Palette.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

using namespace grol;
using grol::testing::mouseEventAt;
using grol::testing::partsOf;

TEST (MidiDragArea, AsksForTheFileOnlyAboveThreePixelsAndAgainWhileThereIsNone)
{
    struct Case
    {
        float dx, dy;
        int asks;
    };
    const Case cases[] = {
        { 3.0f, 0.0f, 0 },
        { -2.0f, 2.0f, 0 }, // 3 and 2.83 round to 3
        { 4.0f, 0.0f, 2 },
        { 0.0f, 3.6f, 2 }, // 4 and 3.6 round to 4
    };
    for (const auto& c : cases)
    {
        int asked = 0;
        MidiDragArea area ([&asked] {
            ++asked;
            return juce::File();
        });
        area.setSize (174, 54);

        const juce::Point<float> down (80.0f, 27.0f);
        const auto to = down + juce::Point<float> (c.dx, c.dy);
        area.mouseDown (mouseEventAt (area, down, down));
        area.mouseDrag (mouseEventAt (area, down, to));
        area.mouseDrag (mouseEventAt (area, down, to));
        EXPECT_EQ (asked, c.asks) << c.dx << ", " << c.dy;
        // An empty pattern never turns the card to its dragging state.
        EXPECT_FALSE (partsOf (area).dragging);
    }
}

TEST (MidiDragArea, StartExternalFileDragRefusesWhatIsNoExistingFile)
{
    const auto folder = grol::testing::makeUniqueTempFolder ("grol-drag-area");
    const juce::File files[] = { juce::File(), folder.getChildFile ("missing.mid"), folder };

    for (const auto& file : files)
    {
        auto token = std::make_shared<int> (0);
        bool called = false;
        EXPECT_FALSE (startExternalFileDrag (file, [token, &called] { called = true; })) << file.getFullPathName();
        EXPECT_FALSE (called);
        EXPECT_EQ (token.use_count(), 1) << "the callback is dropped at once";
    }
    folder.deleteRecursively();
}

TEST (MidiDragArea, ACardNarrowerThanItsMarginsStillShowsTheGrip)
{
    MidiDragArea area ([] { return juce::File(); });
    area.setSize (31, 54);
    const auto image = area.createComponentSnapshot (area.getLocalBounds());
    // The middle grip bar spans x 18.5..32.5 and y 26..28.
    EXPECT_EQ (image.getPixelAt (24, 26).withAlpha (1.0f), colourOf (ColourRole::mutedText));
    EXPECT_EQ (image.getPixelAt (24, 29).withAlpha (1.0f), colourOf (ColourRole::card));
}

// The drag area's cursor, JUCE's dragging hand, is a GIF that JUCE decodes when a display shows
// it. Its decoder read two bytes before its buffer at the first block of every image, which the
// sanitizer builds stop on; any GIF takes that path, so a 1x1 one stands for the cursor.
TEST (MidiDragArea, TheDraggingHandCursorsGifDecodesWithinItsBuffer)
{
    static const unsigned char gif[] = { 0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                         0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                         0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                         0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b };
    juce::MemoryInputStream in (gif, sizeof (gif), false);
    const auto image = juce::GIFImageFormat().decodeImage (in);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1);
    EXPECT_EQ (image.getHeight(), 1);
}
