#pragma once

#include "TestAccess.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

// The window's own texts go through here: each is a text, its font and the box it is set into, so
// that what is drawn can also be measured against its box. Message thread only (painting).
namespace grol
{

struct BoxedText
{
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> box;
    juce::Justification justification { juce::Justification::centredLeft };
    // One line cut with an ellipsis when it is too long (Graphics::drawText), or, when fitted,
    // first squeezed down to minimumHorizontalScale and spread over up to maximumLines lines
    // (Graphics::drawFittedText, on the box rounded to whole pixels).
    bool fitted = false;
    int maximumLines = 1;
    float minimumHorizontalScale = 1.0f;

private:
    friend struct testing::Access;
    friend void noteBoxedText (juce::Graphics&, const BoxedText&);

    // While set, sees every text drawn through drawBoxedText or noted, with the area being
    // painted (g's clip bounds, in the same coordinates as the box). For tests that check every
    // text fits.
    static std::function<void (const BoxedText&, juce::Rectangle<int> paintedArea)>& watcher();
};

// Draws it in g's current colour with its own font (which stays set on g).
void drawBoxedText (juce::Graphics& g, const BoxedText& text);

// Tells the watcher of a text drawn some other way (as a path, say) into its box.
void noteBoxedText (juce::Graphics& g, const BoxedText& text);

} // namespace grol
