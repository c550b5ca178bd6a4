#include "MidiDragArea.h"

#include "KVLFonts.h"
#include "Palette.h"

#include <algorithm>

namespace grol
{

namespace
{
bool isExistingPlainFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}
} // namespace

bool startExternalFileDrag (const juce::File& file, std::function<void()> onFinished)
{
    if (! isExistingPlainFile (file))
        return false;

    if (auto& starter = MidiDragArea::externalDragStarter())
        return starter (file, std::move (onFinished));

    // JUCE's result is passed on: on some systems the drag can fail to start, and then the
    // completion callback never comes.
    return juce::DragAndDropContainer::performExternalDragDropOfFiles (juce::StringArray (file.getFullPathName()),
                                                                       false, nullptr, std::move (onFinished));
}

std::function<bool (const juce::File&, std::function<void()>)>& MidiDragArea::externalDragStarter()
{
    static std::function<bool (const juce::File&, std::function<void()>)> starter;
    return starter;
}

MidiDragArea::MidiDragArea (std::function<juce::File()> fileSource) : getFile (std::move (fileSource))
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void MidiDragArea::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void MidiDragArea::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void MidiDragArea::mouseDown (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}

void MidiDragArea::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}

void MidiDragArea::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging || getFile == nullptr || e.getDistanceFromDragStart() <= dragThresholdPixels)
        return;

    // Without an existing file (an empty pattern, a failed write) nothing changes, and the next
    // drag event of the same gesture asks again.
    const auto file = getFile();
    if (! isExistingPlainFile (file))
        return;

    dragging = true;
    repaint();

    if (onDragOutStarted)
        onDragOutStarted (file);

    // However the drag ends (dropped, cancelled, or refused as it starts), the card rests again.
    const juce::Component::SafePointer<MidiDragArea> safe (this);
    const auto ended = [safe, file] {
        if (auto* area = safe.getComponent())
        {
            area->dragging = false;
            area->repaint();
            if (area->onDragOutEnded)
                area->onDragOutEnded (file);
        }
    };

    if (! startExternalFileDrag (file, ended))
        ended();
}

namespace
{
juce::Rectangle<float> cardOf (const juce::Component& c)
{
    return { 0.5f, 0.5f, std::max ((float) c.getWidth() - 1.0f, 0.0f), std::max ((float) c.getHeight() - 1.0f, 0.0f) };
}

// The card less its side margins: the grip, then the text.
juce::Rectangle<float> innerOf (juce::Rectangle<float> card)
{
    return card.withTrimmedLeft (16.0f).withWidth (std::max (card.getWidth() - 32.0f, 0.0f));
}
} // namespace

BoxedText MidiDragArea::labelFor (bool whileDragging) const
{
    auto text = innerOf (cardOf (*this));
    text.removeFromLeft (std::min (20.0f, text.getWidth()));
    text.removeFromLeft (std::min (6.0f, text.getWidth()));
    // The longer text of a running drag takes a smaller step of the face, so it fits the card.
    if (whileDragging)
        return { "DROP IT IN YOUR DAW", kvl::Fonts::bold (11.0f), text };
    return { "DRAG MIDI OUT", kvl::Fonts::bold (15.0f), text };
}

void MidiDragArea::paint (juce::Graphics& g)
{
    const bool lit = hover || dragging;
    const auto card = cardOf (*this);

    g.setColour (colourOf (ColourRole::card));
    g.fillRoundedRectangle (card, 4.0f);
    g.setColour (lit ? colourOf (ColourRole::accent) : colourOf (ColourRole::cardOutline));
    g.drawRoundedRectangle (card, 4.0f, lit ? 1.6f : 1.0f);

    auto inner = innerOf (card);
    const auto grip = inner.removeFromLeft (std::min (20.0f, inner.getWidth()));

    g.setColour (lit ? colourOf (ColourRole::accent) : colourOf (ColourRole::mutedText));
    const float c = 0.5f + inner.getHeight() / 2.0f;
    for (int i = -1; i <= 1; ++i)
        g.fillRect (juce::Rectangle<float> (grip.getX() + 2.0f, c + 5.5f * (float) i - 1.0f, 14.0f, 2.0f));

    g.setColour (lit ? colourOf (ColourRole::lightText) : colourOf (ColourRole::mutedText));
    drawBoxedText (g, labelFor (dragging));
}

} // namespace grol
