#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

// What every harness needs: a check that stops the run where it fails, and a folder of its own.
namespace grol::fuzz
{

// Aborts with the failed check's file and line, so the fuzzer keeps the input and the log says
// which check it broke.
inline void require (bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (condition)
        return;
    std::fprintf (stderr, "fuzz: check failed at %s:%d\n", file, line);
    std::abort();
}

// A new folder for one run's files, in $TMPDIR when it is set (a memory file system keeps the
// writes cheap), else in the system's temporary folder; deleted with its owner.
struct ScratchFolder
{
    explicit ScratchFolder (const char* prefix)
    {
        const char* tmp = std::getenv ("TMPDIR");
        const auto base = tmp != nullptr && juce::File::isAbsolutePath (tmp)
            ? juce::File (tmp)
            : juce::File::getSpecialLocation (juce::File::tempDirectory);
        folder = base.getChildFile (juce::String (prefix) + "-"
                                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

} // namespace grol::fuzz
