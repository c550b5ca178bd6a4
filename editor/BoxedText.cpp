/*
 * Draws a boxed text, first reporting it and the clip bounds to the watcher when one is set.
 */
#include "BoxedText.h"

namespace grol
{

std::function<void (const BoxedText&, juce::Rectangle<int>)>& BoxedText::watcher()
{
    // Empty until a test sets it, so drawing costs no call.
    static std::function<void (const BoxedText&, juce::Rectangle<int>)> textWatcher;
    return textWatcher;
}

void noteBoxedText (juce::Graphics& g, const BoxedText& text)
{
    if (auto& watch = BoxedText::watcher())
        watch (text, g.getClipBounds());
}

void drawBoxedText (juce::Graphics& g, const BoxedText& text)
{
    noteBoxedText (g, text);
    g.setFont (text.font);
    // Fitted texts may wrap and squeeze; others stay on one line.
    if (text.fitted)
        g.drawFittedText (text.text, text.box.toNearestInt(), text.justification, text.maximumLines,
                          text.minimumHorizontalScale);
    else
        g.drawText (text.text, text.box, text.justification, true);
}

} // namespace grol
