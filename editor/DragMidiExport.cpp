/*
 * Writes the processor's pattern copy, generator settings and host tempo through
 * writeDragMidiFileFor; the one-argument form uses the folder from dragTempFolder.
 */
#include "DragMidiExport.h"

#include "DragMidiFile.h"

namespace grol
{

juce::File writeDragMidiFile (const GrolAudioProcessor& processor, const juce::File& folder)
{
    return writeDragMidiFileFor (processor.copyPattern(), processor.copyGeneratorParams(),
                                 processor.hostBpm.load (std::memory_order_relaxed), folder);
}

juce::File writeDragMidiFile (const GrolAudioProcessor& processor)
{
    return writeDragMidiFile (processor, dragTempFolder());
}

} // namespace grol
