#pragma once

#include "BoxedText.h"
#include "PatternTypes.h"
#include "TestAccess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace grol
{

// The rows the display shows for these notes, lowest and highest pitch: at least nine pitches
// around the notes plus one border row below and above; (36, 48) without notes.
std::pair<int, int> visiblePitchRange (const std::vector<PatternNote>& notes);

// The pattern display: a piano roll of its own copy of the current pattern with a pitch column, a
// sixteenth grid, velocity-shaded notes, slide marks and the preview playhead. Dragging it hands
// the pattern to the host as a MIDI file, like the drag area. Message thread only.
class PianoRoll : public juce::Component
{
public:
    PianoRoll();

    // Source of the file to drag; returns an empty file when the pattern has no notes.
    std::function<juce::File()> getFile;

    void setPattern (const Bassline& pattern);

    // Preview position as a fraction of the pattern; below 0 hides the playhead. Moves smaller
    // than the threshold are ignored, so a stopped or barely moving transport does not repaint.
    void setPlayhead (float position);

    // As the drag area's: the file of a drag before the system is offered it, and again at its end.
    std::function<void (const juce::File&)> onDragOutStarted;
    std::function<void (const juce::File&)> onDragOutEnded;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    friend struct testing::Access;

    static constexpr float playheadThreshold = 0.0015f;

    // The hint in the top right corner under the mouse and while a drag runs, in the display's
    // coordinates.
    BoxedText dragHintFor (bool whileDragging) const;

    std::vector<PatternNote> notes;
    int32_t bars = 1;
    int32_t lengthTicks = ticksPerBar;
    float playhead = -1.0f;
    bool hover = false;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRoll)
};

} // namespace grol
