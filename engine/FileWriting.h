#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Writing a whole file so that a full disk, a folder that cannot be written or a program killed
// half way never leaves a cut-off file in its place: the bytes go into a new file of our own
// beside it, every write is checked, the file is flushed to disk and its size confirmed, and only
// then is it renamed over the old one. Message thread (or any thread but the audio thread).
namespace grol
{

#if ! JUCE_WINDOWS
// Writes every byte to the descriptor, going on after a short write; false (errno set) when a
// write fails or writes nothing.
bool writeAll (int fd, const void* data, size_t size);
#endif

// Writes the bytes to the file as described above, the new file readable by the user alone.
// Returns 0 when every byte is on disk under the file's name, else the error (an errno value);
// after a failure the file is as it was and no file of ours is left behind. The folder must exist.
int replaceFileContents (const juce::File& file, const void* data, size_t size);

// The name a file being written by replaceFileContents has for a while: "<name>.writing-<hex>".
bool isWritingFileName (const juce::String& fileName, const juce::File& file);

// Removes the files that writes of this file left behind when their program was killed: ours
// ("<name>.writing-<hex>") and those of JUCE's temporary files ("<stem>_temp<hex><extension>").
// Only regular files; links and folders stay. Call it only while no other program writes the file.
void removeLeftoverWritingFiles (const juce::File& file);

} // namespace grol
