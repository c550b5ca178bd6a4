/*
 * Places every control on the fixed content surface and sizes the window around it. resized pins
 * the content to its logical size. setUiScale only changes the content's transform and the
 * editor's size. layoutContent carves the body from the top down: the piano roll, then the
 * reference card when a file is loaded, the control row, the knob row and two selector rows.
 * updateReferenceMode must run after a reference is loaded or cleared, because the display height
 * and the card depend on it.
 */
#include "PluginEditor.h"

#include "EditorLayout.h"
#include "Parameters.h"

// Layout in logical pixels of the fixed content (EditorLayout.h holds the geometry), and the window
// scale. The layout never changes with the scale: only the content's transform and the editor's
// size do.
namespace grol
{

void GrolAudioProcessorEditor::resized()
{
    // Logical pixels; the content's transform scales them to the window.
    content.setBounds (0, 0, Layout::contentWidth, Layout::contentHeight);
}

// The scale is clamped before use: at 1.25 the content is drawn 1.25 times larger and the editor
// becomes round(contentWidth × 1.25) wide, while the content's own bounds stay in logical pixels.
void GrolAudioProcessorEditor::setUiScale (float scale)
{
    const float s = clampWindowScale (scale);
    content.setTransform (juce::AffineTransform::scale (s));
    setSize (juce::roundToInt ((float) Layout::contentWidth * s), juce::roundToInt ((float) Layout::contentHeight * s));
}

void GrolAudioProcessorEditor::updateReferenceMode()
{
    // With a reference present the vary slider and forget button show and style cannot be chosen;
    // the layout is redone because the display shrinks to make room for the card.
    const bool m = audioProcessor.reference.isPresent();
    varySlider.setVisible (m);
    forgetFileButton.setVisible (m);
    if (styleSelector != nullptr)
        styleSelector->setEnabled (! m);
    updateDensityKnob();
    layoutContent();
    content.repaint();
}

void GrolAudioProcessorEditor::layoutContent()
{
    using namespace Layout;
    const int W = content.getWidth();
    const int H = content.getHeight();

    // These overlays span the whole content and may not exist yet, hence the null checks.
    if (settingsPanel != nullptr)
        settingsPanel->setBounds (0, 0, W, H);
    if (rollBank != nullptr)
        rollBank->setBounds (0, 0, W, H);
    alert.setBounds (0, 0, W, H);

    gearButton.setBounds (Layout::gear (W));
    int glyph = 0;
    for (auto* b : { &followButton, &previousRollButton, &nextRollButton, &saveRollButton, &savedRollsButton })
        b->setBounds (Layout::headerGlyph (W, glyph++));
    // Exactly over the painted number.
    seedHitArea.setBounds (Layout::seedNumber (W, H).toNearestInt());
    seedEditor.setBounds (Layout::seedEntry (W, H));

    auto body = juce::Rectangle<int> (0, 0, W, H);
    body.removeFromTop (headerHeight);
    body.removeFromBottom (footerHeight);
    body.removeFromLeft (sideMargin);
    body.removeFromRight (sideMargin);
    // b is the body width inside the margins and x0 its left edge; the knob and selector cells are
    // sized and centred against them.
    const int b = body.getWidth();
    const int x0 = body.getX();
    body.removeFromTop (gapAboveDisplay);

    const bool referenceMode = audioProcessor.reference.isPresent();
    pianoRoll.setBounds (body.removeFromTop (referenceMode ? referenceDisplayHeight : displayHeight));

    if (referenceMode)
    {
        body.removeFromTop (gapAboveCard);
        auto row = body.removeFromTop (cardRowHeight);
        referenceCardBounds = row;
        // The card row is taken from the right: a 24-pixel slot holding the 22×22 forget button, a
        // 6 gap, the 46-wide value text, the 150-wide slider and an 8 gap; the name gets what
        // remains.
        const auto slot = row.removeFromRight (juce::jmin (24, b));
        forgetFileButton.setBounds (slot.getX() + (slot.getWidth() - 22) / 2, row.getY() + (row.getHeight() - 22) / 2,
                                    22, 22);
        row.removeFromRight (6);
        varyValueBounds = row.removeFromRight (46);
        varySlider.setBounds (row.removeFromRight (150));
        row.removeFromRight (8);
        referenceNameBounds = row;
    }
    else
    {
        referenceCardBounds = {};
        referenceNameBounds = {};
    }

    body.removeFromTop (gapAboveControls);
    auto controls = body.removeFromTop (controlRowHeight);
    // Style, GROL, PREVIEW and DRUMS fill from the left with 10-pixel gaps; the drag area takes up
    // to 174 from the right of what is left.
    const auto styleArea = controls.removeFromLeft (juce::jmin (180, b));
    if (styleSelector != nullptr)
        styleSelector->setBounds (styleArea);
    controls.removeFromLeft (10);
    newRollButton.setBounds (controls.removeFromLeft (120));
    controls.removeFromLeft (10);
    previewButton.setBounds (controls.removeFromLeft (110));
    controls.removeFromLeft (10);
    drumsButton.setBounds (controls.removeFromLeft (96));
    if (dragArea != nullptr)
        dragArea->setBounds (controls.removeFromRight (juce::jmin (174, controls.getWidth())));

    body.removeFromTop (gapAboveKnobs);
    auto knobRow = body.removeFromTop (knobRowHeight);
    // n is at least 1 so the division never divides by zero. With b = 800, five knobs and a cap of
    // 120, each cell is 120 and the row starts at x0 + 100.
    const int n = juce::jmax (1, (int) knobs.size());
    const int cell = juce::jmin (b / n, maxKnobCell);
    if (! knobs.empty())
    {
        const int labelHeight = juce::jmin (knobLabelHeight, knobRow.getHeight());
        const int sliderHeight = juce::jmax (0, knobRow.getHeight() - knobLabelHeight);
        int x = x0 + (b - n * cell) / 2;
        for (auto& knob : knobs)
        {
            knob->label.setBounds (x, knobRow.getY(), cell, labelHeight);
            knob->slider.setBounds (x + 8, knobRow.getY() + labelHeight, juce::jmax (0, cell - 16), sliderHeight);
            x += cell;
        }
    }

    body.removeFromTop (gapAboveSelectors);
    // Selectors go in rows of up to three. Each cell is b / 3 even on a short row, so five
    // selectors give a full row and then a row of two starting b / 6 in. The loop stops before
    // taking a row when none remain.
    for (const int rowStart : { 0, 3 })
    {
        const auto row = body.removeFromTop (selectorRowHeight);
        const int count = juce::jmin (3, (int) selectors.size() - rowStart);
        if (count < 1)
            break;
        const int selectorCell = b / 3;
        int x = x0 + (b - count * selectorCell) / 2;
        for (int i = 0; i < count; ++i)
        {
            selectors[(size_t) (rowStart + i)]->setBounds (x + 8, row.getY(), juce::jmax (0, selectorCell - 16),
                                                           row.getHeight());
            x += selectorCell;
        }
        body.removeFromTop (gapBelowSelectorRow);
    }
}

} // namespace grol
