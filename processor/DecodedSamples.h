#pragma once

#include "PreviewDrums.h"
#include "PreviewVoice.h"

#include <vector>

namespace grol
{

// The built-in one-shots decoded once per process and shared read-only by every processor: some
// 14 MB that each instance would otherwise decode again. Hold it through a
// juce::SharedResourcePointer: the first holder decodes (message thread), the last one frees it.
// After construction nothing writes it, so any thread may read it.
struct DecodedSamples
{
    DecodedSamples();

    std::vector<BassSample> bass; // one per BassSampleBank() entry, in bank order
    PreviewDrums drums;           // only its slots' decoded sample data are used

    JUCE_DECLARE_NON_COPYABLE (DecodedSamples)
};

// Points every drum slot at the shared set's decoded data (no copy) with its file rate; the slots'
// playing state stays the drums' own. The set must outlive the drums.
void useDecodedDrums (PreviewDrums& drums, const DecodedSamples& decoded);

} // namespace grol
