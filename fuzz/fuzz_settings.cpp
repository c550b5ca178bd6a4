#include "FuzzHarness.h"
#include "SettingsFileCheck.h"

#include <juce_data_structures/juce_data_structures.h>

// The standalone program's settings file, which anything may have damaged. The check never hangs
// or crashes, its verdict on a file is its verdict on the bytes, and whatever it accepts the
// standalone wrapper can use as it does: JUCE's PropertiesFile reads it with JUCE's own XML reader,
// the values are parsed as XML again (the audio setup when the program starts, every value when it
// saves), and the saved plug-in state is decoded. When the program saves the settings, its next
// start reads back the settings it saved.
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

// A value that is an XML element is written as that element and read back as JUCE writes it again,
// so it may come back in another form but must hold the same element.
bool sameValue (const juce::String& saved, const juce::String& read)
{
    if (saved == read)
        return true;
    const auto a = juce::parseXML (saved), b = juce::parseXML (read);
    return a != nullptr && b != nullptr && a->isEquivalentTo (b.get(), false);
}

// Every value of `saved` (of the keys in `only`, when given) is in `read` and nothing else is.
bool sameSettings (const juce::StringPairArray& saved, const juce::StringPairArray& read,
                   const juce::StringArray* only = nullptr)
{
    int expected = 0;
    for (int i = 0; i < saved.size(); ++i)
    {
        const auto& key = saved.getAllKeys()[i];
        if (only != nullptr && ! only->contains (key))
            continue;
        ++expected;
        if (! read.containsKey (key) || ! sameValue (saved.getAllValues()[i], read.getValue (key, {})))
            return false;
    }
    return read.size() == expected;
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

    // The program's own save and its next start. It writes a file the check accepts, with every
    // setting or, when values made by hand would make the file too large, with the wrapper's own;
    // or it writes nothing and the file stays as it was.
    const auto saved = props.getAllProperties();
    props.setNeedsToBeSaved (true);
    const bool written = grol::writeSettingsFile (props);
    require (grol::checkSettingsFile (file).accepted);
    if (! written)
    {
        juce::MemoryBlock onDisk;
        require (file.loadFileAsData (onDisk) && onDisk.matches (data, size));
        return 0;
    }
    juce::PropertiesFile again (file, wrapperOptions());
    require (again.isValidFile());
    const auto& read = again.getAllProperties();
    if (! sameSettings (saved, read))
    {
        const auto all = grol::settingsFileText (props);
        require (! grol::checkSettingsText (all.toRawUTF8(), all.getNumBytesAsUTF8()).accepted);
        require (sameSettings (saved, read, &grol::wrapperSettingsKeys()));
    }
    return 0;
}
