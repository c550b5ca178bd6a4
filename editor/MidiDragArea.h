#pragma once

#include "BoxedText.h"
#include "TestAccess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace grol
{

// A drag counts once the mouse has moved more than this many pixels (rounded) from the press.
constexpr int dragThresholdPixels = 3;

// Offers one existing file to the operating system's drag and drop, for copying only. Refuses an
// empty path, a missing file or a folder: returns false and drops onFinished without calling it.
// Also false when the system refuses to start the drag, which then never calls onFinished either.
// Otherwise true, and onFinished runs on the message thread once the drag has ended, dropped or
// cancelled. Call it from a mouse-down or mouse-drag handler.
bool startExternalFileDrag (const juce::File& file, std::function<void()> onFinished);

// The "DRAG MIDI OUT" card: dragging it asks getFile for the pattern's MIDI file and hands that
// file to the host. Message thread only.
class MidiDragArea : public juce::Component
{
public:
    explicit MidiDragArea (std::function<juce::File()> getFile);

    // Told the file of a drag just before the system is offered it (on some systems the drop
    // happens before startExternalFileDrag returns), and told the same file again once that drag
    // has ended: dropped, cancelled or refused at its start.
    std::function<void (const juce::File&)> onDragOutStarted;
    std::function<void (const juce::File&)> onDragOutEnded;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    friend struct testing::Access;
    friend bool startExternalFileDrag (const juce::File&, std::function<void()>);

    // Takes the place of the system's drag and drop in startExternalFileDrag once the file has
    // passed its checks, so that tests can start a drag with no window and end it when they choose.
    // Empty means the system's.
    static std::function<bool (const juce::File&, std::function<void()> onFinished)>& externalDragStarter();

    // The card's text while a drag runs or not, in the card's coordinates.
    BoxedText labelFor (bool whileDragging) const;

    std::function<juce::File()> getFile;
    bool hover = false;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDragArea)
};

} // namespace grol
