#include "FuzzHarness.h"
#include "PatternTypes.h"
#include "RollStore.h"
#include "XmlReader.h"

#include <cstdio>
#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cstring>
#include <memory>

// The saved-rolls file, which anything may have written: whatever it holds, a store reads it as a
// list of valid rolls (or none), never overwrites a file it cannot read, and what it writes reads
// back the same.
namespace
{
using grol::fuzz::require;

// One file for the whole run, in a folder of its own.
struct Harness
{
    grol::fuzz::ScratchFolder scratch { "grol-fuzz-rolls" };
    juce::File file = scratch.folder.getChildFile ("rolls.xml");
};

Harness& harness()
{
    static Harness h;
    return h;
}

void checkRoll (const grol::Roll& r)
{
    require (r.seed >= 1 && r.seed <= 999999);
    for (float amount : { r.density, r.length, r.slide, r.swing })
        require (amount >= 0.0f && amount <= 1.0f); // false for NaN too
    require (r.key >= 0 && r.key <= 11 && r.scale >= 0 && r.scale <= 5);
    require (r.octave >= 0 && r.octave <= 2 && r.range >= 0 && r.range <= 2 && r.bars >= 0 && r.bars <= 2);
    require (r.genre == grol::genreKey (grol::genreFromKey (r.genre.toRawUTF8())));
}

void writeBytes (const juce::File& file, const uint8_t* data, size_t size)
{
    // Plain stdio: no sync to disk for every input.
    auto* f = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
    require (f != nullptr);
    require (size == 0 || std::fwrite (data, 1, size, f) == size);
    require (std::fclose (f) == 0);
}

bool sameBytes (const juce::File& file, const uint8_t* data, size_t size)
{
    juce::MemoryBlock now;
    return file.loadFileAsData (now) && now.getSize() == size
        && (size == 0 || std::memcmp (now.getData(), data, size) == 0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& file = harness().file;
    writeBytes (file, data, size);

    // What the file means, by the store's own reader.
    const auto xml = grol::parseXmlText (reinterpret_cast<const char*> (data), size);
    const bool missing = size == 0;
    const bool readable = xml != nullptr && xml->getTagName().equalsIgnoreCase ("GrolRolls")
        && (! xml->hasAttribute ("version") || grol::readXmlInteger (xml->getStringAttribute ("version")) <= 1);
    // The conversion plug-in states take, on any well-formed document.
    if (xml != nullptr)
        juce::ignoreUnused (grol::valueTreeFromXml (*xml));

    grol::RollStore store (file);
    require (store.savedRolls.size() <= (size_t) grol::RollStore::maxSavedRolls);
    for (const auto& r : store.savedRolls)
        checkRoll (r);
    if (! readable)
        require (store.savedRolls.empty());

    // Adding a roll puts it first (or changes nothing when an equal one is there already).
    grol::Roll probe;
    probe.seed = 777777;
    probe.density = 0.123f;
    probe.genre = "latin";
    const auto before = store.savedRolls;
    const bool wasThere = store.contains (probe);
    store.add (probe);
    if (wasThere)
    {
        require (store.savedRolls == before);
    }
    else
    {
        require (! store.savedRolls.empty() && store.savedRolls.front() == probe);
        require (std::equal (store.savedRolls.begin() + 1, store.savedRolls.end(), before.begin()));
    }

    if (! missing && ! readable)
    {
        require (sameBytes (file, data, size));
    }
    else
    {
        // What was written reads back as what the store holds.
        grol::RollStore again (file);
        require (again.savedRolls == store.savedRolls);
    }
    return 0;
}
