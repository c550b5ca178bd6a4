#include "FuzzChecks.h"

// A dropped MIDI file: the bytes are written to a file of this process and read as a reference.
namespace
{
struct ScratchFile
{
    juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("grol-fuzz-" + juce::String (juce::Random::getSystemRandom().nextInt64()) + ".mid");
    ~ScratchFile() { file.deleteFile(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static ScratchFile scratch;
    {
        juce::FileOutputStream out (scratch.file);
        if (! out.openedOk())
            return 0;
        out.setPosition (0);
        out.truncate();
        out.write (data, size);
    }
    grol::fuzz::checkReference (grol::loadReferenceFromMidiFile (scratch.file));
    return 0;
}
