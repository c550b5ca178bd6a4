/*
 * Draws the pattern as a piano roll and lets the user drag it out as a MIDI file. setPattern
 * copies the notes, bar count and length, and setPlayhead stores the preview position. paint
 * derives every position from those stored values and the component's size: an 8 px margin, a
 * pitch-label column up to 42 px wide, then the grid. Rows come from visiblePitchRange, with the
 * highest pitch at the top. The mouse handlers keep the hover and drag flags that paint uses for
 * the outline and the hint.
 */
#include "PianoRoll.h"

#include "MidiDragArea.h"
#include "KVLFonts.h"
#include "Palette.h"

#include <algorithm>
#include <cmath>

namespace grol
{

std::pair<int, int> visiblePitchRange (const std::vector<PatternNote>& notes)
{
    // Without notes, a fixed range of pitches 36 to 48 is shown.
    if (notes.empty())
        return { 36, 48 };

    const auto [lowest, highest] = std::minmax_element (
        notes.begin(), notes.end(), [] (const PatternNote& a, const PatternNote& b) { return a.pitch < b.pitch; });
    int lo = lowest->pitch;
    int hi = highest->pitch;

    // A narrow span is widened to eight semitones, with the odd semitone going above. Notes at 40
    // and 43: pad 5, lo 38, hi 46, result (37, 47). A single note at 40 gives (35, 45); notes at
    // 30 and 50 need no pad and give (29, 51).
    if (hi - lo < 8)
    {
        const int pad = 8 - (hi - lo);
        lo -= pad / 2;
        hi += pad - pad / 2;
    }

    return { lo - 1, std::max (lo - 1, hi + 1) };
}

PianoRoll::PianoRoll()
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void PianoRoll::setPattern (const Bassline& pattern)
{
    notes = pattern.notes;
    bars = pattern.bars;
    lengthTicks = pattern.lengthTicks;
    repaint();
}

void PianoRoll::setPlayhead (float position)
{
    // A change below the threshold is skipped. A jump from -1 (hidden) to any position from zero
    // up always repaints.
    if (std::abs (position - playhead) < playheadThreshold)
        return;

    playhead = position;
    repaint();
}

void PianoRoll::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void PianoRoll::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void PianoRoll::mouseDown (const juce::MouseEvent&)
{
    // Clears only the flag; the hover highlight stays, so nothing needs repainting.
    dragging = false;
}

void PianoRoll::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging || getFile == nullptr || e.getDistanceFromDragStart() <= dragThresholdPixels)
        return;

    // No file check happens here. An empty or missing file is refused by startExternalFileDrag,
    // and the not-started branch below resets the display and reports the end at once.
    const auto file = getFile();
    dragging = true;
    repaint();

    if (onDragOutStarted)
        onDragOutStarted (file);

    const juce::Component::SafePointer<PianoRoll> safe (this);
    // The end callback holds a SafePointer, so it does nothing if the display is gone before the
    // drag ends.
    const bool started = startExternalFileDrag (file, [safe, file] {
        if (auto* roll = safe.getComponent())
        {
            roll->dragging = false;
            roll->repaint();
            if (roll->onDragOutEnded)
                roll->onDragOutEnded (file);
        }
    });

    // A refused drag never calls its callback, so its end is reported here instead.
    if (! started)
    {
        dragging = false;
        repaint();
        if (onDragOutEnded)
            onDragOutEnded (file);
    }
}

void PianoRoll::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}

BoxedText PianoRoll::dragHintFor (bool whileDragging) const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The hint sits 10 px in from each side and 4 px from the top, at most 14 px tall,
    // right-aligned.
    return { whileDragging ? "DROP IT IN YOUR DAW" : "DRAG ME", kvl::Fonts::bold (10.0f),
             juce::Rectangle<float> (10.0f, 4.0f, std::max (w - 20.0f, 0.0f),
                                     std::min (std::max (h - 8.0f, 0.0f), 14.0f)),
             juce::Justification::topRight };
}

void PianoRoll::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (colourOf (ColourRole::card));
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, h }, 4.0f);

    const bool highlighted = hover || dragging;
    g.setColour (highlighted ? colourOf (ColourRole::accent) : colourOf (ColourRole::cardOutline));
    g.drawRoundedRectangle ({ 0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f) }, 4.0f,
                            highlighted ? 1.6f : 1.0f);

    const float iw = std::max (w - 16.0f, 0.0f);
    const float ih = std::max (h - 16.0f, 0.0f);

    // An empty pattern shows only the prompt: no grid, no hint and no playhead.
    if (notes.empty())
    {
        g.setColour (colourOf (ColourRole::mutedText));
        drawBoxedText (g,
                       { "PRESS GROL", kvl::Fonts::semiBold (16.0f), juce::Rectangle<float> (8.0f, 8.0f, iw, ih),
                         juce::Justification::centred });
        return;
    }

    if (highlighted)
    {
        g.setColour (colourOf (ColourRole::accent).withAlpha (dragging ? 0.95f : 0.65f));
        drawBoxedText (g, dragHintFor (dragging));
    }

    // For example, width 300 gives iw 284, lw 42, gx 50 and gw 242.
    const float lw = std::min (iw, 42.0f);
    const float gx = lw + 8.0f;
    const float gw = iw - lw;

    const auto [low, high] = visiblePitchRange (notes);
    // One row per pitch including both border rows. With the range (37, 47) and ih 110, rh is 10;
    // rowTop puts 47 at y 8 and 40 at y 78.
    const float rh = ih / (float) (high - low + 1);
    const auto rowTop = [&, high = high] (int pitch) { return (float) (high - pitch) * rh + 8.0f; };

    for (int p = low; p <= high; ++p)
    {
        // Adding 12 before the second modulo keeps the pitch class between 0 and 11 even for a
        // negative pitch.
        const int pc = ((p % 12) + 12) % 12;

        // These five pitch classes are the black keys, shaded across the grid.
        if (pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10)
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x38));
            g.fillRect (juce::Rectangle<float> (gx, rowTop (p), gw, rh));
        }
        else if (pc == 0)
        {
            g.setColour (colourOf (ColourRole::rowRule).withAlpha ((juce::uint8) 0xe6));
            g.fillRect (juce::Rectangle<float> (gx, rowTop (p) + rh - 1.0f, gw, 1.0f));

            g.setColour (colourOf (ColourRole::mutedText));
            // Each C row gets a rule along its bottom edge and a label from the integer division
            // pitch / 12, so 36 reads C3 and 48 reads C4.
            drawBoxedText (g,
                           { "C" + juce::String (p / 12), kvl::Fonts::regular (12.0f),
                             juce::Rectangle<float> (8.0f, rowTop (p) - 3.0f, lw - 6.0f, rh + 6.0f),
                             juce::Justification::centredRight });
        }
    }

    // The loop draws one line more than there are steps, so the pattern's right edge is closed.
    // Bar lines are strongest and 1.4 px wide, every fourth step is medium, and the rest are
    // faint.
    for (int j = 0; j <= bars * stepsPerBar; ++j)
    {
        // With a zero length, every line collapses onto the grid's left edge.
        const float x = lengthTicks > 0 ? gx + (float) (j * ticksPerStep) / (float) lengthTicks * gw : gx;

        if (j % stepsPerBar == 0)
            g.setColour (colourOf (ColourRole::cardOutline).withAlpha ((juce::uint8) 0xf2));
        else if (j % 4 == 0)
            g.setColour (colourOf (ColourRole::rowRule).withAlpha ((juce::uint8) 0xcc));
        else
            g.setColour (colourOf (ColourRole::rowRule).withAlpha ((juce::uint8) 0x52));

        g.fillRect (juce::Rectangle<float> (x, 8.0f, j % stepsPerBar == 0 ? 1.4f : 1.0f, ih));
    }

    const auto accent = colourOf (ColourRole::accent);
    const float hue = accent.getHue(), saturation = accent.getSaturation(), brightness = accent.getBrightness();

    for (size_t k = 0; k < notes.size(); ++k)
    {
        const auto& note = notes[k];
        float sx = 0.0f, ex = 0.0f;

        if (lengthTicks > 0)
        {
            sx = (float) note.tick / (float) lengthTicks * gw;
            // A note's end is clipped to the pattern length, so a note running past the end stops
            // at the grid's right edge.
            ex = (float) std::min (note.tick + note.length, lengthTicks) / (float) lengthTicks * gw;
        }

        const float x = gx + sx;
        const float y = rowTop (note.pitch);

        // Velocity scales the accent's brightness: 60 gives 0.55 and 127 gives 1.0. At velocity 0
        // the formula gives about 0.15, which is raised to the floor of 0.5.
        const float f = juce::jlimit (0.5f, 1.15f, (float) (note.velocity - 60) * 0.45f / 67.0f + 0.55f);
        g.setColour (juce::Colour (hue, saturation, std::min (brightness * f, 1.0f), 1.0f));
        // The note is at least 2.5 px wide and 2 px tall, so very short notes and cramped rows
        // stay visible.
        g.fillRoundedRectangle ({ x, y + 1.0f, std::max (ex - sx - 1.0f, 2.5f), std::max (rh - 2.0f, 2.0f) }, 1.5f);

        // The first note has no note before it, so it never gets a slide mark.
        if (note.slide && k > 0)
        {
            const float m = y + rh * 0.5f;
            float d = std::min (rh * 0.9f, 7.0f);

            // The mark starts on the side of the previous note: below the row's middle when that
            // note was lower or the same, above it when that note was higher.
            if (notes[k - 1].pitch > note.pitch)
                d = -d;

            juce::Path mark;
            // The mark reaches at most 7 px to the left of the note, and never starts left of the
            // grid.
            mark.startNewSubPath (std::max (x - std::min (rh * 1.4f, 7.0f), gx), m + d);
            mark.lineTo (x + 1.0f, m);
            g.setColour (colourOf (ColourRole::accentHighlight).withAlpha ((juce::uint8) 0xe6));
            g.strokePath (mark,
                          juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    if (playhead >= 0.0f)
    {
        g.setColour (colourOf (ColourRole::lightText).withAlpha ((juce::uint8) 0xcc));
        // The playhead fraction maps straight onto the grid width: 0.5 with gw 242 draws at gx +
        // 121.
        g.fillRect (juce::Rectangle<float> (gx + gw * playhead, 8.0f, 1.4f, ih));
    }
}

} // namespace grol
