#include "FuzzHarness.h"
#include "SettingsFileCheck.h"

#include <juce_data_structures/juce_data_structures.h>

// The standalone program's settings file, which anything may have damaged. The check never hangs
// or crashes, its verdict on a file is its verdict on the bytes, and whatever it accepts the
// standalone wrapper can use as it does: JUCE's PropertiesFile reads it with JUCE's own XML reader,
// the values are parsed as XML again (the audio setup when the program starts, every value when it
// saves), the saved plug-in state is decoded, and after the program saves the settings the file
// on disk is accepted in turn (what GROL writes, GROL reads).
namespace
{
using grol::fuzz::require;

// One file for the whole run, in a folder of its own.
struct Harness
{
    grol::fuzz::ScratchFolder scratch { "grol-fuzz-settings" };
    juce::File file = scratch.folder.getChildFile ("GROL.settings");
};

Harness& harness()
{
    static Harness h;
    return h;
}

// As the standalone program keeps its settings, without the saving timer.
juce::PropertiesFile::Options wrapperOptions()
{
    auto options = grol::standaloneSettingsOptions();
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    const auto verdict = grol::checkSettingsText (text, size);
    require (verdict.accepted == verdict.reason.isEmpty());

    const auto& file = harness().file;
    require (file.replaceWithData (data, size));
    require (grol::checkSettingsFile (file).accepted == verdict.accepted);
    if (! verdict.accepted || size == 0)
        return 0;

    juce::PropertiesFile props (file, wrapperOptions());
    require (props.isValidFile());
    const auto& values = props.getAllProperties().getAllValues();
    for (const auto& value : values)
        juce::ignoreUnused (juce::parseXML (value));

    juce::MemoryBlock state;
    state.fromBase64Encoding (props.getValue ("filterState"));
    require (state.getSize() <= size);

    // The program's own save: it writes a text the check accepts, or leaves the old file alone.
    props.setNeedsToBeSaved (true);
    grol::writeSettingsFile (props);
    require (grol::checkSettingsFile (file).accepted);
    return 0;
}
