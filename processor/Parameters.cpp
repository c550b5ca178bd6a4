/*
 * Builds the processor's parameter layout. Amounts are 0..1 floats shown and typed as whole
 * percentages. The rest are choices whose lists come from the note, scale, octave, sound and genre
 * tables. The octave and window-scale helpers map stored values into fixed ranges.
 */
#include "Parameters.h"

#include "PatternTypes.h"
#include "SampleResources.h"

#include <cmath>

namespace grol
{

juce::String formatPercent (float value, int /*maximumLength*/)
{
    // 0.347 shows as "35%". The length limit is ignored.
    return juce::String (juce::roundToInt (value * 100.0f)) + "%";
}

float parsePercent (const juce::String& text)
{
    // Typed "150" gives 1.5, which is clamped to 1. Text without a number reads as 0.
    return juce::jlimit (0.0f, 1.0f, text.getFloatValue() / 100.0f);
}

juce::AudioParameterFloatAttributes percentAttributes()
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction (formatPercent)
        .withValueFromStringFunction (parsePercent);
}

int noteToOctaveIndex (int note) noexcept
{
    // Only the three listed notes map; any other gives -1.
    switch (note)
    {
        case 24: return 0;
        case 36: return 1;
        case 48: return 2;
        default: return -1;
    }
}

int octaveIndexToNote (int index) noexcept
{
    // Indices 0, 1 and 2 give 24, 36 and 48. Other indices are clamped first, so 7 gives 48.
    return (juce::jlimit (0, 2, index) + 2) * 12;
}

float clampWindowScale (double scale) noexcept
{
    // NaN would fail both comparisons below and pass through unchanged, so it becomes 1 here.
    if (std::isnan (scale))
        return 1.0f;
    return scale < 0.75 ? 0.75f : (scale > 1.25 ? 1.25f : (float) scale);
}

juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Choice = juce::AudioParameterChoice;

    // The default step is 0.001; vary passes 0 for a continuous range.
    auto amount = [] (const char* id, const char* name, float defaultValue, float interval = 0.001f) {
        return std::make_unique<Float> (juce::ParameterID { id, 1 }, name,
                                        juce::NormalisableRange<float> (0.0f, 1.0f, interval), defaultValue,
                                        percentAttributes());
    };
    auto choice = [] (const char* id, const char* name, const juce::StringArray& choices, int defaultIndex) {
        return std::make_unique<Choice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex);
    };

    juce::StringArray keys, scales, octaves, genres;
    for (auto* n : noteNames)
        keys.add (n);
    for (int i = 0; i < numScales; ++i)
        scales.add (scaleName (i));
    // The names come out as C2, C3 and C4, in the same order as octaveIndexToNote's indices.
    for (int note : { 24, 36, 48 })
        octaves.add ("C" + juce::String (note / 12));
    for (int i = 0; i < numGenres; ++i)
        genres.add (genreDisplayName (i));

    const auto sounds = bassSoundNames();
    // If no sound has that name, indexOf gives -1, so the default becomes the first sound.
    const int deepBass = juce::jmax (0, sounds.indexOf ("DEEP BASS"));

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (amount (ParamIDs::density, "Density", 0.5f));
    layout.add (choice (ParamIDs::key, "Key", keys, 0));
    layout.add (choice (ParamIDs::scale, "Scale", scales, 0));
    layout.add (choice (ParamIDs::octaveRange, "Range", { "1 OCT", "2 OCT", "3 OCT" }, 1));
    layout.add (choice (ParamIDs::baseOctave, "Octave", octaves, 0));
    layout.add (amount (ParamIDs::length, "Length", 0.35f));
    layout.add (amount (ParamIDs::slide, "Slide", 0.25f));
    layout.add (choice (ParamIDs::bars, "Bars", { "1 BAR", "2 BARS", "4 BARS" }, 1));
    layout.add (amount (ParamIDs::swing, "Swing", 0.0f));
    layout.add (choice (ParamIDs::sound, "Sound", sounds, deepBass));
    layout.add (amount (ParamIDs::volume, "Bass Level", 0.8f));
    layout.add (amount (ParamIDs::drumLevel, "Drum Level", 0.6f));
    layout.add (choice (ParamIDs::genre, "Style", genres, 0));
    layout.add (amount (ParamIDs::vary, "Vary", 0.0f, 0.0f));
    return layout;
}

} // namespace grol
