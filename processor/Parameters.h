#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's fourteen parameters: IDs, text conversion, the octave and bars helpers, and the
// window scale's limits.
namespace grol
{

namespace ParamIDs
{
inline constexpr const char* density = "density";
inline constexpr const char* key = "key";
inline constexpr const char* scale = "scale";
inline constexpr const char* octaveRange = "octaveRange";
inline constexpr const char* baseOctave = "baseOctave";
inline constexpr const char* length = "length";
inline constexpr const char* slide = "slide";
inline constexpr const char* bars = "bars";
inline constexpr const char* swing = "swing";
inline constexpr const char* sound = "sound";
inline constexpr const char* volume = "volume";
inline constexpr const char* drumLevel = "drumLevel";
inline constexpr const char* genre = "genre";
inline constexpr const char* vary = "vary";
} // namespace ParamIDs

// The eleven parameters that shape the pattern; a change of any of them regenerates.
inline constexpr const char* generatorParameterIDs[] = {
    ParamIDs::density, ParamIDs::key,  ParamIDs::scale, ParamIDs::octaveRange, ParamIDs::baseOctave, ParamIDs::length,
    ParamIDs::slide,   ParamIDs::bars, ParamIDs::swing, ParamIDs::genre,       ParamIDs::vary,
};

juce::String formatPercent (float value, int maximumLength);
float parsePercent (const juce::String& text);
juce::AudioParameterFloatAttributes percentAttributes();

int noteToOctaveIndex (int note) noexcept;
int octaveIndexToNote (int index) noexcept;

// The bars choice (0, 1, 2) as the bars it stands for (1, 2, 4), and back; any other value reads as
// the last. Inline: the saved-rolls overlay shows bar counts without the plug-in's code.
constexpr int barsChoiceToCount (int choice) noexcept
{
    return choice == 0 ? 1 : (choice == 1 ? 2 : 4);
}
constexpr int barCountToChoice (int bars) noexcept
{
    return bars == 1 ? 0 : (bars == 2 ? 1 : 2);
}

// The window's scale limited to 0.75 ... 1.25; no number (NaN) gives 1.0. Limited as a double, as
// a float cannot hold every double.
float clampWindowScale (double scale) noexcept;

juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout();

} // namespace grol
