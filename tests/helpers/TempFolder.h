#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <unistd.h>

namespace grol::testing
{

// A new, empty folder in the system's temporary folder that no other test process can share:
// ctest runs test processes in parallel, and a "non-existent" name checked first and created
// afterwards can be taken by two of them at once. mkdir creates it atomically or fails.
inline juce::File makeUniqueTempFolder (const juce::String& prefix)
{
    auto& random = juce::Random::getSystemRandom();
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    for (;;)
    {
        const auto folder = temp.getChildFile (prefix + "-" + juce::String ((int) ::getpid()) + "-"
                                               + juce::String::toHexString (random.nextInt64()));
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0)
            return folder;
    }
}

// A folder from makeUniqueTempFolder, removed with everything in it when this goes. Declare it
// before anything that may still write into the folder as it is destroyed (a store that saves in
// its destructor), so that the folder outlives it.
struct ScopedTempFolder
{
    explicit ScopedTempFolder (const juce::String& prefix) : folder (makeUniqueTempFolder (prefix)) {}
    ~ScopedTempFolder() { folder.deleteRecursively(); }
    ScopedTempFolder (const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator= (const ScopedTempFolder&) = delete;

    const juce::File folder;
};

} // namespace grol::testing
