#pragma once

#include "TestAccess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The window's alert, drawn inside it: a veil over the whole window and a card with a title, a
// message and an OK button. Inside the window it shows in every host, in front of GROL and never
// as a second window of its own. OK, Return and Escape dismiss it; nothing under the veil can be
// clicked meanwhile. Fixed colours in both themes. Message thread only.
namespace grol
{

class AlertOverlay : public juce::Component
{
public:
    AlertOverlay();
    ~AlertOverlay() override;

    // Shows the alert in front of its siblings, or shows this one instead of the one showing.
    void show (const juce::String& title, const juce::String& message);

    // Called when the user has dismissed it (it has hidden itself).
    std::function<void()> onDismiss;

    void mouseDown (const juce::MouseEvent&) override {}
    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    friend struct testing::Access;

    void dismiss();
    // The card, the message's box and the button, centred in the overlay; the card is as tall as
    // the message needs.
    void layOut();
    juce::Rectangle<int> titleBox() const;

    juce::String titleText, messageText;
    juce::Rectangle<int> card, messageBox;
    juce::TextButton okButton { "OK" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlertOverlay)
};

} // namespace grol
