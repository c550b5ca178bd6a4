#pragma once

#include "ResolvedFile.h"

#include <juce_core/juce_core.h>

#include <cstddef>

// Reading a whole file that the user or another program put where we look (a dropped MIDI file, the
// saved-rolls file, the standalone program's settings): only a regular file is opened, since
// opening a named pipe waits for a writer and a device may never end, and never more than a limit.
namespace grol
{

enum class RegularFileStatus
{
    read,       // a regular file (or a link to one) of at most the limit: its bytes are in `out`
    absent,     // nothing there yet (see ResolvedFile::absent), or no path
    folder,     // a folder at the path
    notRegular, // a pipe, a device, a socket, or a link to one: not opened
    tooLarge,   // more than the limit
    failed      // the path leads nowhere (ENOTDIR, ELOOP, ...), or the file could not be opened or read
};

// Message thread (or any thread but the audio thread): reads the whole file the resolved path
// leads to into `out`, opening that entry itself, never a link that has taken its place. `error`,
// when given, gets why it failed (an errno value).
RegularFileStatus readRegularFile (const ResolvedFile& file, size_t maxBytes, juce::MemoryBlock& out,
                                   int* error = nullptr);

// The same for a path, resolved here (see resolveFile).
RegularFileStatus readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& out);

} // namespace grol
