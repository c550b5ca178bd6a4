/*
 * Reads the file through readRegularFile, capped at maxReferenceFileBytes, and passes its bytes to
 * loadReferenceFromMidiData.
 */
#include "ReferenceFile.h"

#include "ReferenceText.h"
#include "RegularFile.h"

namespace grol
{

ReferencePattern loadReferenceFromMidiFile (const juce::File& file, ReferenceRefusal* why)
{
    juce::MemoryBlock bytes;
    const auto status = readRegularFile (file, maxReferenceFileBytes, bytes);
    if (status != RegularFileStatus::read)
    {
        if (why != nullptr)
            *why = status == RegularFileStatus::tooLarge ? ReferenceRefusal::tooLarge : ReferenceRefusal::noNotes;
        return {};
    }
    return loadReferenceFromMidiData (bytes.getData(), bytes.getSize(), referenceNameOfFile (file), why);
}

} // namespace grol
