#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The fourteen built-in assets (typeface faces, images, bass and drum one-shots) and the list of
// bass sounds built from them.
namespace grol
{

// The asset with this identifier (e.g. "Deep_Bass_wav"); null and size 0 when there is none.
const char* findEmbeddedResource (const char* identifier, int& size);

// The first asset whose file name equals the name, ignoring case; null and size 0 when none does.
const char* findResourceByFileName (const juce::String& fileName, int& size);

struct BassSampleEntry
{
    juce::String displayName;
    const void* data = nullptr;
    int size = 0;
};

// The built-in bass one-shots in natural order of their display names ("5TH BASS", "DEEP BASS",
// ...), or the single entry {"NONE", null, 0} when there are none. Built once per process on first
// use (thread-safe), read-only afterwards.
const std::vector<BassSampleEntry>& BassSampleBank();

bool isBassSampleName (const juce::String& fileName);

// -1, 0 or 1: case-insensitive, with runs of digits compared by value.
int naturalCompare (const juce::String& a, const juce::String& b);

// The display names of the bank in bank order: the choices of the sound parameter.
juce::StringArray bassSoundNames();

} // namespace grol
