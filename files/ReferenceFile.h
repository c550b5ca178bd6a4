#pragma once

#include "Reference.h"

#include <juce_core/juce_core.h>

namespace grol
{

// Message thread (or any thread but the audio thread): reads a dropped standard MIDI file and
// analyses it (loadReferenceFromMidiData), named after the file. A missing or unreadable file, one
// that is not a regular file (a link to one counts), one beyond the limits or one without usable
// notes gives a reference that is not loaded, and sets `why` (when given) to the reason. A FIFO or
// a device is refused without waiting on it, and no more than maxReferenceFileBytes are read.
ReferencePattern loadReferenceFromMidiFile (const juce::File& file, ReferenceRefusal* why = nullptr);

} // namespace grol
