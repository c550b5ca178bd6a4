#pragma once

#include "Reference.h"

// The one-line text a loaded reference travels as inside the plug-in state:
// "bars|key|scale|step,length,pitch,velocity|..." in decimal integers. The statistics are not
// stored; they are computed again from the notes when the text is read.
namespace grol
{

// Empty when the reference is not loaded or has no notes.
juce::String formatReferenceText (const ReferencePattern& reference);

// A reference read from a file, and so every text this program writes, holds at most one note per
// step: 64 for four bars. Only a text made by hand holds more, and every regeneration walks all of
// its notes, so the notes after the first this many in the text are not read: four a step leaves
// room for a hand-made text with chords while a regeneration stays in microseconds.
constexpr size_t maxReferenceTextNotes = 4 * 4 * stepsPerBar;

// Reads any text without refusing it: values are limited to their ranges, note fields with fewer
// than four parts are skipped (as are the notes after the first maxReferenceTextNotes), and a text
// without a usable note gives a reference that is not loaded. The name is taken as given.
ReferencePattern parseReferenceText (const juce::String& text, const juce::String& name);

// The longest reference name kept, in characters.
constexpr int maxReferenceNameLength = 255;

// A reference's name made fit for its card from any bytes: what is not UTF-8 becomes U+FFFD (one
// for each broken sequence), as do non-characters (U+FFFE, U+FDD0 and the like) and encoded
// surrogates; tabs and line breaks become spaces and other control characters (C0, DEL, C1) are
// dropped; at most maxReferenceNameLength characters are kept. A clean name comes back unchanged.
juce::String cleanReferenceName (const char* bytes, size_t numBytes);
// The same for the bytes a JUCE string holds (which, made from a file name, need not be UTF-8).
juce::String cleanReferenceName (const juce::String& name);

// The cleaned name of a dropped file: its name without folder and extension. Found in the path's
// bytes, since JUCE's character stepping can run past a malformed byte sequence.
juce::String referenceNameOfFile (const juce::File& file);

} // namespace grol
