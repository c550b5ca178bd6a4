#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's fourteen parameters: IDs, text conversion and the octave helpers.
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
    ParamIDs::density, ParamIDs::key,   ParamIDs::scale, ParamIDs::octaveRange,
    ParamIDs::baseOctave, ParamIDs::length, ParamIDs::slide, ParamIDs::bars,
    ParamIDs::swing, ParamIDs::genre, ParamIDs::vary,
};

juce::String formatPercent (float value, int maximumLength);
float parsePercent (const juce::String& text);
juce::AudioParameterFloatAttributes percentAttributes();

int noteToOctaveIndex (int note) noexcept;
int octaveIndexToNote (int index) noexcept;

juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout();

} // namespace grol
