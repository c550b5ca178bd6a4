#pragma once

#include "Reference.h"

// The one-line text a loaded reference travels as inside the plug-in state:
// "bars|key|scale|step,length,pitch,velocity|..." in decimal integers. The statistics are not
// stored; they are computed again from the notes when the text is read.
namespace grol
{

// Empty when the reference is not loaded or has no notes.
juce::String formatReferenceText (const ReferencePattern& reference);

// Reads any text without refusing it: values are limited to their ranges, note fields with fewer
// than four parts are skipped, and a text without a usable note gives a reference that is not
// loaded. The name is taken as given.
ReferencePattern parseReferenceText (const juce::String& text, const juce::String& name);

} // namespace grol
