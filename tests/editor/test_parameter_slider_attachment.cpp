/*
 * Tests ParameterSliderAttachment, which ties a juce::Slider to a parameter, either by its id in
 * an AudioProcessorValueTreeState or by the parameter itself. SliderProcessor supplies three
 * parameters with different kinds of range, and each test reads GestureRecorder's begins, ends and
 * changes counts on one of them. Mouse events are built with mouseEventAt and handed straight to
 * the slider's handlers. The tests cover copying range, text and default; updates from the
 * parameter that must not come back as gestures; and pairing each begin with an end for drags,
 * plain sets, double-clicks and an attachment destroyed mid-drag.
 */
#include "EditorTestSupport.h"
#include "ParameterSliderAttachment.h"

#include <gtest/gtest.h>

#include <memory>

using namespace grol;
using grol::testing::GestureRecorder;
using grol::testing::mouseEventAt;

namespace
{

// The length argument is ignored; 0.5 becomes roundToInt (50) and then "50%".
juce::String percentText (float value, int)
{
    return juce::String (juce::roundToInt (value * 100.0f)) + "%";
}

// A stepped percentage, a skewed frequency and an integer: the three kinds of range a slider must
// take over from its parameter.
class SliderProcessor : public grol::testing::ParameterHolder
{
public:
    // amount runs 0..1 in steps of 0.01 with default 0.5, cutoff 20..20000 with skew 0.3 and
    // default 1000, and steps 1..16 with default 4; amount's text parser divides by 100, so "25%"
    // reads back as 0.25.
    SliderProcessor()
        : parameters (
            *this, nullptr, "TEST",
            { std::make_unique<juce::AudioParameterFloat> (
                  juce::ParameterID { "amount", 1 }, "Amount", juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f), 0.5f,
                  juce::AudioParameterFloatAttributes()
                      .withStringFromValueFunction (percentText)
                      .withValueFromStringFunction ([] (const juce::String& t) { return t.getFloatValue() / 100.0f; })),
              std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "cutoff", 1 }, "Cutoff",
                                                           juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f),
                                                           1000.0f),
              std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "steps", 1 }, "Steps", 1, 16, 4) })
    {
    }

    // The pointer is dereferenced without a check, so the id must be one of the three created
    // above.
    juce::RangedAudioParameter& param (const char* id) { return *parameters.getParameter (id); }

    juce::AudioProcessorValueTreeState parameters;
};

// Returns the slider's first Label child, which is its value box; it gives nullptr when the slider
// has no text box.
juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

} // namespace

TEST (ParameterSliderAttachment, TakesRangeTextValueAndDefaultFromTheParameter)
{
    SliderProcessor proc;
    for (const char* id : { "amount", "cutoff", "steps" })
    {
        SCOPED_TRACE (id);
        auto& param = proc.param (id);
        // The parameter is moved off its starting value before the attachment exists, so the
        // slider must take the current value rather than the default.
        param.setValueNotifyingHost (0.3f);
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        slider.setTextBoxIsEditable (false);
        ParameterSliderAttachment attachment (proc.parameters, id, slider);

        const auto range = param.getNormalisableRange();
        EXPECT_EQ (slider.getMinimum(), range.start);
        EXPECT_EQ (slider.getMaximum(), range.end);
        EXPECT_EQ (slider.getInterval(), range.interval);
        EXPECT_EQ (slider.getSkewFactor(), range.skew);
        // The tolerance is 0.1% of the span, e.g. 19.98 for cutoff, to absorb float rounding in
        // the skewed mapping.
        for (const double proportion : { 0.0, 0.25, 0.5, 0.9, 1.0 })
            EXPECT_NEAR (slider.proportionOfLengthToValue (proportion), range.convertFrom0to1 ((float) proportion),
                         1.0e-3 * (range.end - range.start));

        // The slider shows the parameter's value and text, and returns to its default.
        EXPECT_FLOAT_EQ ((float) slider.getValue(), param.convertFrom0to1 (param.getValue()));
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), param.getCurrentValueAsText());
        ASSERT_NE (valueBoxOf (slider), nullptr);
        EXPECT_EQ (valueBoxOf (slider)->getText(), param.getCurrentValueAsText());
        EXPECT_FLOAT_EQ ((float) slider.getDoubleClickReturnValue(), param.convertFrom0to1 (param.getDefaultValue()));
    }

    // The percentage shows and reads as the parameter's text.
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    ParameterSliderAttachment attachment (proc.parameters, "amount", slider);
    // Set after attaching: normalised 0.5 on a 0..1 range is 0.5, which percentText shows as
    // "50%".
    proc.param ("amount").setValueNotifyingHost (0.5f);
    EXPECT_EQ (valueBoxOf (slider)->getText(), "50%");
    EXPECT_DOUBLE_EQ (slider.getValueFromText ("25%"), 0.25);
}

TEST (ParameterSliderAttachment, AChangeOnTheMessageThreadShowsAtOnceAndIsNotSentBack)
{
    SliderProcessor proc;
    auto& param = proc.param ("cutoff");
    juce::Slider slider;
    int sliderChanges = 0;
    slider.onValueChange = [&] { ++sliderChanges; };
    // This form takes the parameter object directly instead of an id.
    ParameterSliderAttachment attachment (param, slider);
    GestureRecorder recorder (param);
    // Any value change raised while attaching is discarded so only the change below is counted.
    sliderChanges = 0;

    param.setValueNotifyingHost (param.convertTo0to1 (440.0f));
    EXPECT_NEAR (slider.getValue(), 440.0, 0.01);
    EXPECT_EQ (sliderChanges, 1);
    // The single change is the host-side set itself; zero begins and ends show the attachment did
    // not send it back as a gesture.
    EXPECT_EQ (recorder.changes, 1);
    EXPECT_EQ (recorder.begins + recorder.ends, 0);
}

TEST (ParameterSliderAttachment, ADragIsOneGestureEndingOnTheFinalValue)
{
    SliderProcessor proc;
    auto& param = proc.param ("amount");
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setSize (210, 20);
    ParameterSliderAttachment attachment (param, slider);
    GestureRecorder recorder (param);

    const juce::Point<float> down (20.0f, 10.0f);
    slider.mouseDown (mouseEventAt (slider, down, down));
    for (const float x : { 60.0f, 120.0f, 160.0f })
        slider.mouseDrag (mouseEventAt (slider, down, { x, 10.0f }));
    slider.mouseUp (mouseEventAt (slider, down, { 160.0f, 10.0f }));

    EXPECT_EQ (recorder.begins, 1);
    EXPECT_EQ (recorder.ends, 1);
    // At least two of the three drag steps must reach the parameter, not only the last.
    EXPECT_GE (recorder.changes, 2);
    EXPECT_GT (slider.getValue(), 0.6);
    EXPECT_FLOAT_EQ (param.convertFrom0to1 (param.getValue()), (float) slider.getValue());
}

// A finished drag leaves nothing behind: every later drag and set is a gesture of its own that the
// host records.
TEST (ParameterSliderAttachment, EveryDragAndSetAfterADragIsAGestureOfItsOwn)
{
    SliderProcessor proc;
    auto& param = proc.param ("amount");
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setSize (210, 20);
    ParameterSliderAttachment attachment (param, slider);
    GestureRecorder recorder (param);

    const auto drag = [&slider] (float fromX, float toX) {
        const juce::Point<float> down (fromX, 10.0f);
        slider.mouseDown (mouseEventAt (slider, down, down));
        slider.mouseDrag (mouseEventAt (slider, down, { (fromX + toX) / 2.0f, 10.0f }));
        slider.mouseDrag (mouseEventAt (slider, down, { toX, 10.0f }));
        slider.mouseUp (mouseEventAt (slider, down, { toX, 10.0f }));
    };

    drag (20.0f, 160.0f);
    EXPECT_EQ (recorder.begins, 1);
    EXPECT_EQ (recorder.ends, 1);

    const int changesBefore = recorder.changes;
    drag (160.0f, 40.0f);
    EXPECT_GT (recorder.changes, changesBefore);
    EXPECT_EQ (recorder.begins, 2);
    EXPECT_EQ (recorder.ends, 2);

    // A set with no mouse held is wrapped in its own begin and end, so the third gesture appears.
    slider.setValue (0.9, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (param.getValue(), 0.9f);
    EXPECT_EQ (recorder.begins, 3);
    EXPECT_EQ (recorder.ends, 3);
}

TEST (ParameterSliderAttachment, AChangeWithoutADragIsAGestureOfItsOwn)
{
    SliderProcessor proc;
    auto& param = proc.param ("amount");
    juce::Slider slider;
    ParameterSliderAttachment attachment (param, slider);
    GestureRecorder recorder (param);

    slider.setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (param.getValue(), 0.25f);
    EXPECT_EQ (recorder.begins, 1);
    EXPECT_EQ (recorder.ends, 1);
    EXPECT_EQ (recorder.changes, 1);

    // The double-click return to the default is one gesture too.
    slider.mouseDoubleClick (mouseEventAt (slider, {}, {}));
    EXPECT_FLOAT_EQ (param.getValue(), 0.5f);
    EXPECT_EQ (recorder.begins, 2);
    EXPECT_EQ (recorder.ends, 2);
}

TEST (ParameterSliderAttachment, ClosingDuringADragEndsTheGesture)
{
    SliderProcessor proc;
    auto& param = proc.param ("amount");
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setSize (210, 20);
    // The recorder is attached before the attachment here, the reverse of the other tests.
    GestureRecorder recorder (param);
    auto attachment = std::make_unique<ParameterSliderAttachment> (param, slider);

    const juce::Point<float> down (20.0f, 10.0f);
    slider.mouseDown (mouseEventAt (slider, down, down));
    slider.mouseDrag (mouseEventAt (slider, down, { 100.0f, 10.0f }));
    // Destroying the attachment while the button is still down must close the open gesture itself.
    attachment.reset();
    EXPECT_EQ (recorder.begins, 1);
    EXPECT_EQ (recorder.ends, 1);

    // The slider now moves alone.
    const float value = param.getValue();
    // With no attachment left, releasing and setting move only the slider: the parameter value and
    // the end count stay as they were.
    slider.mouseUp (mouseEventAt (slider, down, { 180.0f, 10.0f }));
    slider.setValue (0.9, juce::sendNotificationSync);
    EXPECT_EQ (param.getValue(), value);
    EXPECT_EQ (recorder.ends, 1);
}
