#pragma once

// Saved-rolls files of any number of rolls in the form GROL's store writes them. Shared by the
// rolls tests and the start benchmark.

#include "RollStore.h"
#include "TempFolder.h"

#include <string>

namespace grol::testing
{
// The text of a rolls file of `count` rolls as GROL's store writes it, each with the widest values
// it writes: seeds 100000 + i (wrapping at 999999) and saved times 1000000000000 + i ms, so that
// the last in the file are the newest. A roll written by a real store is the pattern; the store
// itself never writes more than its 512.
inline std::string rollsFileAsGrolWritesIt (size_t count)
{
    const ScopedTempFolder temp ("grol-rolls-form");
    const auto file = temp.folder.getChildFile ("rolls.xml");
    {
        RollStore store (file);
        Roll widest;
        widest.seed = 999999;
        widest.density = 0.1f; // each float written as a double of 16 or 17 digits
        widest.length = 0.3f;
        widest.slide = 0.7f;
        widest.swing = 0.9f;
        widest.key = 11;
        widest.scale = 5;
        widest.octave = 2;
        widest.range = 2;
        widest.bars = 2;
        widest.genre = "minimaldeeptech";
        store.add (widest);
    }
    const auto text = file.loadFileAsString().toStdString();
    // The element ends with its line break; each further one is indented as the first.
    const auto first = text.find ("<Roll "), end = text.find ("</GrolRolls>");
    const auto element = text.substr (first, end - first);
    const auto indent = text.substr (text.rfind ('\n', first) + 1, first - text.rfind ('\n', first) - 1);
    const auto seedAt = element.find ("seed=\"") + 6, savedAt = element.find ("saved=\"") + 7;
    const auto savedLength = element.find ('"', savedAt) - savedAt; // 13 digits and ".0"

    std::string out = text.substr (0, first);
    out.reserve (out.size() + (element.size() + indent.size()) * count + 16);
    for (size_t i = 0; i < count; ++i)
    {
        auto roll = element;
        roll.replace (savedAt, savedLength, std::to_string (1000000000000 + (long long) i) + ".0");
        roll.replace (seedAt, 6, std::to_string (100000 + i % 900000));
        out += (i == 0 ? "" : indent) + roll;
    }
    return out + text.substr (end);
}
} // namespace grol::testing
