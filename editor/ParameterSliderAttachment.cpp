/*
 * Binds a slider to one parameter in both directions. The constructor copies the parameter's text
 * conversion, default and normalisable range into the slider, shows the current value, and only
 * then starts listening to the slider and to the parameter's watch. A slider change reaches the
 * parameter inside a change gesture. A parameter change comes back through showValue with
 * ignoreSliderChanges set, so it is not sent back to the parameter. The destructor undoes these
 * steps in reverse and ends any drag gesture still open.
 */
#include "ParameterSliderAttachment.h"

#include <utility>

namespace grol
{

ParameterSliderAttachment::ParameterSliderAttachment (juce::AudioProcessorValueTreeState& parameters,
                                                      const juce::String& parameterID, juce::Slider& s)
    : ParameterSliderAttachment (*parameters.getParameter (parameterID), s)
{
}

ParameterSliderAttachment::ParameterSliderAttachment (juce::RangedAudioParameter& param, juce::Slider& s)
    : parameter (param), slider (s)
{
    // The slider works in plain units and the parameter in 0..1, so each text conversion goes
    // through the parameter's own range.
    slider.valueFromTextFunction = [&param] (const juce::String& text) {
        return (double) param.convertFrom0to1 (param.getValueForText (text));
    };
    slider.textFromValueFunction = [&param] (double value) {
        return param.getText (param.convertTo0to1 ((float) value), 0);
    };
    slider.setDoubleClickReturnValue (true, param.convertFrom0to1 (param.getDefaultValue()));

    // The slider's range maps through the parameter's own, so skewed and stepped parameters move
    // the same way on screen as in the host.
    auto range = param.getNormalisableRange();
    // Each lambda keeps its own copy of the parameter's range and is mutable, because the slider's
    // range passes its own start and end on every call; these overwrite the copy's bounds before
    // converting, and skew, interval and snapping come from the parameter.
    auto fromProportion = [range] (double start, double end, double proportion) mutable {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertFrom0to1 ((float) proportion);
    };
    auto toProportion = [range] (double start, double end, double value) mutable {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertTo0to1 ((float) value);
    };
    auto snapToLegal = [range] (double start, double end, double value) mutable {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.snapToLegalValue ((float) value);
    };
    juce::NormalisableRange<double> sliderRange { (double) range.start, (double) range.end, std::move (fromProportion),
                                                  std::move (toProportion), std::move (snapToLegal) };
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    showValue (parameter.getValue());
    slider.valueChanged();

    slider.addListener (this);
    // Created last, so no parameter change can reach showValue before the slider is fully set up.
    watch.emplace (parameter, [this] (float value) { showValue (value); });
}

ParameterSliderAttachment::~ParameterSliderAttachment()
{
    // The watch goes first, so no parameter change can call showValue while the slider listener is
    // being removed.
    watch.reset();
    slider.removeListener (this);
    // A host must never be left inside a gesture.
    if (dragging)
        parameter.endChangeGesture();
}

void ParameterSliderAttachment::showValue (float normalisedValue)
{
    const juce::ScopedValueSetter<bool> ignore (ignoreSliderChanges, true);
    // While the flag is set, the synchronous notification reaches sliderValueChanged, which
    // returns at once, so a shown value never turns into a new host change.
    slider.setValue (parameter.convertFrom0to1 (normalisedValue), juce::sendNotificationSync);
}

void ParameterSliderAttachment::sliderValueChanged (juce::Slider*)
{
    if (ignoreSliderChanges)
        return;

    const float value = parameter.convertTo0to1 ((float) slider.getValue());
    // An unchanged normalised value sends nothing, so no empty gesture reaches the host.
    if (parameter.getValue() == value)
        return;

    if (dragging)
    {
        parameter.setValueNotifyingHost (value);
        return;
    }

    // A change made outside a drag, such as a double-click back to the default, becomes one
    // complete gesture of its own.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
}

void ParameterSliderAttachment::sliderDragStarted (juce::Slider*)
{
    // std::exchange returns the old flag, so a second drag-start without an end does not open a
    // second gesture.
    if (std::exchange (dragging, true))
        return;
    parameter.beginChangeGesture();
}

void ParameterSliderAttachment::sliderDragEnded (juce::Slider*)
{
    // Only a gesture this attachment began is ended.
    if (std::exchange (dragging, false))
        parameter.endChangeGesture();
}

} // namespace grol
