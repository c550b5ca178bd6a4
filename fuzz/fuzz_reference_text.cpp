#include "FuzzChecks.h"

// The reference text of a plug-in state, which may come from anywhere.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto r = grol::parseReferenceText (text, "MIDI");
    grol::fuzz::require (r.name == "MIDI");
    grol::fuzz::checkReference (r);
    return 0;
}
