#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "MessageLoop.h"

#include <atomic>
#include <optional>

namespace grol::testing
{

// Counts the repaints a visible component asks for, without a window: JUCE hands every repaint of
// a component with a cached image to that image first. It also notes whether any came from a
// thread other than the message thread. The component owns the probe; keep the pointer only as
// long as the component lives.
class RepaintProbe : public juce::CachedComponentImage
{
public:
    static RepaintProbe& attachTo (juce::Component& c)
    {
        auto* probe = new RepaintProbe();
        c.setVisible (true);
        c.setCachedComponentImage (probe);
        return *probe;
    }

    int count() const noexcept { return repaints.load(); }
    bool allOnMessageThread() const noexcept { return ! offMessageThread.load(); }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return note(); }
    bool invalidate (const juce::Rectangle<int>&) override { return note(); }
    void releaseResources() override {}

private:
    bool note()
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            offMessageThread = true;
        ++repaints;
        return true;
    }

    std::atomic<int> repaints { 0 };
    std::atomic<bool> offMessageThread { false };
};

// A synthetic left-button event on a component: pressed at down, now at now.
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> down, juce::Point<float> now)
{
    const auto t = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), now,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, t, down, t, 1,
                             down != now);
}

// What the window shows at a point of a component's top-level component, as the mouse finds it:
// the frontmost visible component there that takes clicks. The top-level component itself counts
// as shown (a host or a desktop window shows it), whether or not its own flag is set.
inline juce::Component* componentUnderMouse (juce::Component& top, juce::Point<int> position)
{
    if (! top.getLocalBounds().contains (position))
        return nullptr;
    for (int i = top.getNumChildComponents(); --i >= 0;)
    {
        auto* child = top.getChildComponent (i);
        if (auto* hit = child->getComponentAt (child->getLocalPoint (&top, position)))
            return hit;
    }
    return top.hitTest (position.x, position.y) ? &top : nullptr;
}

// A left click as the user makes it: the button goes down and up at a point of the component (its
// centre unless given), and whatever the window shows there gets both, so a hidden, covered or
// disabled control does not act. Then the messages the click posted are delivered. Returns
// whether the press reached the component or one of its children.
inline bool click (juce::Component& c, std::optional<juce::Point<int>> at = std::nullopt)
{
    auto* top = c.getTopLevelComponent();
    const auto position = top->getLocalPoint (&c, at.value_or (c.getLocalBounds().getCentre()));
    auto* target = componentUnderMouse (*top, position);
    if (target == nullptr)
        return false;
    const bool reached = target == &c || c.isParentOf (target);

    const auto local = target->getLocalPoint (top, position).toFloat();
    const auto t = juce::Time::getCurrentTime();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent press (source, local, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, target, target, t,
                                  local, t, 1, false);
    const juce::MouseEvent release (source, local, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f,
                                    0.0f, 0.0f, 0.0f, target, target, t, local, t, 1, false);
    // The press can close what it lands on (an overlay, a row): the release goes only to a
    // component that is still there.
    const juce::Component::SafePointer<juce::Component> safe (target);
    target->mouseDown (press);
    if (auto* still = safe.getComponent())
        still->mouseUp (release);
    runPendingMessages();
    return reached;
}

// A processor that does nothing but hold parameters; tests derive from it to add theirs.
class ParameterHolder : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// A processor with nothing but a few choice parameters, for the selector tests.
class ChoiceProcessor : public ParameterHolder
{
public:
    ChoiceProcessor()
        : parameters (
            *this, nullptr, "TEST",
            { std::make_unique<juce::AudioParameterChoice> (
                  juce::ParameterID { "key", 1 }, "Key",
                  juce::StringArray { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0),
              std::make_unique<juce::AudioParameterChoice> (
                  juce::ParameterID { "scale", 1 }, "Scale",
                  juce::StringArray { "MINOR", "PHRYGIAN", "DORIAN", "HARM MINOR", "PENTATONIC", "MAJOR" }, 0),
              std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "bars", 1 }, "Bars",
                                                            juce::StringArray { "1", "2", "4" }, 1),
              std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "genre", 1 }, "Genre",
                                                            juce::StringArray { "TECH HOUSE", "LATIN TECH HOUSE",
                                                                                "MIN DEEP TECH", "MINIMAL BASS",
                                                                                "FUNK / DISCO HOUSE", "UK GARAGE" },
                                                            0),
              std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "density", 1 }, "Density", 0.0f, 1.0f,
                                                           0.5f) })
    {
    }

    juce::AudioParameterChoice& choice (const char* id)
    {
        return *dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (id));
    }

    juce::AudioProcessorValueTreeState parameters;
};

// Records the change gestures and values a parameter reports.
class GestureRecorder : public juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureRecorder (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~GestureRecorder() override { param.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

    int changes = 0, begins = 0, ends = 0;

private:
    juce::AudioProcessorParameter& param;
};

} // namespace grol::testing
