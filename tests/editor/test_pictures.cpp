// Pictures of the drawings, written into the build folder for a person to look at, and compared
// with stored references where the drawing itself is the feature (glyphs, gear, knob).
// After an intended change of a drawing, look at the new pictures, then store them as references:
//   GROL_UPDATE_PICTURES=1 ./grol_editor_tests --gtest_filter='Pictures*'
#include "GearButton.h"
#include "GlyphButton.h"
#include "KVLLookAndFeel.h"
#include "Palette.h"
#include "ThemeGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace grol
{
namespace
{

constexpr float pictureScale = 2.0f;

juce::File picturesFolder()
{
    const juce::File folder (GROL_PICTURES_DIR);
    folder.createDirectory();
    return folder;
}

juce::File referenceFile (const juce::String& name)
{
    return juce::File (GROL_REFERENCE_PICTURES_DIR).getChildFile (name);
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// Pixels whose channels differ by more than a small tolerance; a different size counts as all.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > 6 || std::abs (p.getGreen() - q.getGreen()) > 6
                || std::abs (p.getBlue() - q.getBlue()) > 6 || std::abs (p.getAlpha() - q.getAlpha()) > 6)
                ++count;
        }
    }
    return count;
}

// Writes the picture into the build folder and compares it with its reference (or replaces the
// reference when asked to).
void checkPicture (const juce::Image& picture, const juce::String& name)
{
    ASSERT_TRUE (writePng (picture, picturesFolder().getChildFile (name))) << name;

    const auto reference = referenceFile (name);
    if (std::getenv ("GROL_UPDATE_PICTURES") != nullptr)
    {
        reference.getParentDirectory().createDirectory();
        ASSERT_TRUE (writePng (picture, reference)) << name;
        return;
    }
    ASSERT_TRUE (reference.existsAsFile()) << "no reference picture " << name;
    const auto stored = juce::ImageFileFormat::loadFrom (reference).convertedToFormat (juce::Image::ARGB);
    // A little antialiasing may differ between renderer builds; shapes may not.
    const int allowed = picture.getWidth() * picture.getHeight() / 200;
    EXPECT_LE (differingPixels (picture.convertedToFormat (juce::Image::ARGB), stored), allowed) << name;
}

// One cell of a sheet: the background of the theme, then a painting at the picture scale.
using CellPainter = std::function<void (juce::Graphics&)>;

juce::Image sheet (int columns, int rows, int cellWidth, int cellHeight,
                   const std::function<CellPainter (int column, int row)>& cell)
{
    const auto scale = pictureScale;
    juce::Image image (juce::Image::ARGB, (int) (columns * cellWidth * scale), (int) (rows * cellHeight * scale), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (colourOf (ColourRole::background));
    for (int row = 0; row < rows; ++row)
    {
        for (int column = 0; column < columns; ++column)
        {
            const auto paint = cell (column, row);
            if (! paint)
                continue;
            juce::Graphics::ScopedSaveState state (g);
            g.addTransform (juce::AffineTransform::scale (scale).translated ((float) (column * cellWidth) * scale,
                                                                             (float) (row * cellHeight) * scale));
            g.reduceClipRegion (0, 0, cellWidth, cellHeight);
            paint (g);
        }
    }
    return image;
}

struct GlyphState
{
    bool enabled, highlighted, down, active, themed;
};

// Columns: idle, hovered, held down, disabled, disabled under the mouse, active, active and
// hovered, themed, themed and hovered.
const GlyphState glyphStates[] = {
    { true, false, false, false, false },  { true, true, false, false, false },  { true, false, true, false, false },
    { false, false, false, false, false }, { false, true, false, false, false }, { true, false, false, true, false },
    { true, true, false, true, false },    { true, false, false, false, true },  { true, true, false, false, true },
};

TEST (Pictures, GlyphsAndGearInEveryStateAndBothThemes)
{
    constexpr int numStates = (int) std::size (glyphStates);
    for (bool dark : { false, true })
    {
        ThemeGuard guard (dark);
        const auto picture = sheet (numStates, 7, 40, 34, [] (int column, int row) -> CellPainter {
            const auto state = glyphStates[column];
            return [state, row] (juce::Graphics& g) {
                juce::Component parent; // disables the button the way the editor does
                parent.setEnabled (state.enabled);
                if (row < 6)
                {
                    GlyphButton button ((GlyphKind) row);
                    parent.addChildComponent (button);
                    button.setBounds (0, 0, 40, 34);
                    button.setActive (state.active);
                    button.setThemed (state.themed);
                    button.paintButton (g, state.highlighted, state.down);
                }
                else
                {
                    GearButton gear;
                    parent.addChildComponent (gear);
                    gear.setBounds (3, 0, 34, 34);
                    g.addTransform (juce::AffineTransform::translation (3.0f, 0.0f));
                    gear.paintButton (g, state.highlighted, state.down);
                }
            };
        });
        checkPicture (picture, dark ? "glyphs-dark.png" : "glyphs-light.png");
    }
}

TEST (Pictures, AKnobAtThreePositionsInBothThemes)
{
    kvl::KVLLookAndFeel laf;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    const auto rotary = knob.getRotaryParameters();
    for (bool dark : { false, true })
    {
        ThemeGuard guard (dark);
        laf.refreshColours();
        const auto picture = sheet (3, 1, 96, 96, [&] (int column, int) -> CellPainter {
            return [&, column] (juce::Graphics& g) {
                laf.drawRotarySlider (g, 0, 0, 96, 96, (float) column * 0.5f, rotary.startAngleRadians,
                                      rotary.endAngleRadians, knob);
            };
        });
        checkPicture (picture, dark ? "knobs-dark.png" : "knobs-light.png");
    }
}

} // namespace
} // namespace grol
