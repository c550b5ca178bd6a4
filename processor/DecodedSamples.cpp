#include "DecodedSamples.h"

namespace grol
{

DecodedSamples::DecodedSamples()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    loadBassSamples (formats, bass);
    loadDrumSamples (drums, formats);
}

void useDecodedDrums (PreviewDrums& drums, const DecodedSamples& decoded)
{
    for (size_t i = 0; i < drums.slots.size(); ++i)
    {
        const auto& source = decoded.drums.slots[i].samples;
        auto& slot = drums.slots[i];
        // A buffer that refers to the shared frames; the drums only ever read their samples.
        slot.samples.setDataToReferTo (const_cast<float**> (source.getArrayOfReadPointers()), source.getNumChannels(),
                                       source.getNumSamples());
        slot.fileRate = decoded.drums.slots[i].fileRate;
        slot.position = -1.0;
    }
}

} // namespace grol
