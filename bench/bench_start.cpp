// What the files GROL reads at every start cost, against a home with nothing in it: creating a
// plug-in instance (the processor reads the saved rolls, rolls.xml) and GrolStandalone's start up to
// its window (its settings file checked, and set aside when refused, then read by JUCE's
// PropertiesFile, and the audio setup and plug-in state it holds read back), each with the costliest
// files of each kind: what GROL writes, the largest file read, one just over each bound, a damaged
// one of the largest size, the most elements and attributes. Each case has a home of its own
// (HOME, in a temporary folder). A summary at the end gives each case's median and spread and
// compares it with the empty home (target: at most 50 ms more).

#include "PluginProcessor.h"
#include "RollStore.h"
#include "RollsFiles.h"
#include "RunRecorder.h"
#include "ScopedEnv.h"
#include "SettingsFileCheck.h"
#include "TempFolder.h"
#include "Vst3StateShapes.h"
#include "XmlReader.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr int repetitions = 9;
constexpr double targetMs = 50.0;

std::string repeat (const std::string& piece, size_t times)
{
    std::string s;
    s.reserve (piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

// The largest n in [0, limit] for which `accepted (n)` holds, when it holds for 0 and, once it
// fails, for no larger n.
size_t largestAccepted (size_t limit, const std::function<bool (size_t)>& accepted)
{
    size_t lo = 0, hi = limit + 1;
    while (hi - lo > 1)
    {
        const auto mid = lo + (hi - lo) / 2;
        (accepted (mid) ? lo : hi) = mid;
    }
    return lo;
}

//==============================================================================
struct FileCase
{
    std::string name;
    std::optional<std::string> text; // none: the home holds no such file
};

bool rollsReadable (const std::string& text)
{
    return grol::parseXmlText (text.data(), text.size()) != nullptr;
}

std::vector<FileCase> rollsCases()
{
    const grol::XmlReadLimits limits;
    using grol::testing::rollsFileAsGrolWritesIt;
    const auto largestRead = largestAccepted ((size_t) limits.maxElements, [&] (size_t n) {
        const auto text = rollsFileAsGrolWritesIt (n);
        return text.size() <= limits.maxBytes && rollsReadable (text);
    });
    auto damaged = rollsFileAsGrolWritesIt (largestRead);
    damaged.replace (damaged.rfind ("</GrolRolls>"), 12, "</GrolRollz>");

    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<GrolRolls version=\"1\">\n";
    const std::string tail = "</GrolRolls>\n";
    const auto elements = [&] (size_t count) { return head + repeat ("<Roll/>", count) + tail; };
    // Elements of 64 attributes (the most one takes) of distinct names; the root's version is one.
    std::string roll64 = "<Roll";
    for (int i = 0; i < 64; ++i)
        roll64 += " a" + std::to_string (i) + "=\"1\"";
    roll64 += "/>";
    const auto attributes = [&] (size_t count) {
        std::string text = head + repeat (roll64, count / 64);
        if (count % 64 != 0)
        {
            std::string last = "<Roll";
            for (size_t i = 0; i < count % 64; ++i)
                last += " a" + std::to_string (i) + "=\"1\"";
            text += last + "/>";
        }
        return text + tail;
    };
    // One roll whose style is a value as long as the file's bound allows.
    const auto ofSize = [&] (size_t bytes) {
        const std::string open = head + "<Roll seed=\"5\" genre=\"", close = "\"/>" + tail;
        return open + std::string (bytes - open.size() - close.size(), 'a') + close;
    };

    const auto mostElements = (size_t) limits.maxElements - 1;
    const auto mostAttributes = (size_t) limits.maxAttributes - 1;
    return {
        { "EmptyHome", std::nullopt },
        { "WhatGrolWrites", rollsFileAsGrolWritesIt ((size_t) grol::RollStore::maxSavedRolls) },
        { "MostRollsRead", rollsFileAsGrolWritesIt (largestRead) },
        { "OneRollTooMany", rollsFileAsGrolWritesIt (largestRead + 1) },
        { "MostRollsDamagedAtTheEnd", damaged },
        { "LargestFileRead", ofSize (limits.maxBytes) },
        { "OneByteTooLarge", ofSize (limits.maxBytes + 1) },
        { "MostElementsRead", elements (mostElements) },
        { "OneElementTooMany", elements (mostElements + 1) },
        { "MostAttributesRead", attributes (mostAttributes) },
        { "OneAttributeTooMany", attributes (mostAttributes + 1) },
    };
}

//==============================================================================
// A settings file as JUCE's PropertiesFile lays it out, around the given VALUE elements.
std::string settings (const std::string& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

std::string value (const std::string& name, const std::string& val)
{
    return "  <VALUE name=\"" + name + "\" val=\"" + val + "\"/>\n";
}

bool settingsAccepted (const std::string& text)
{
    return grol::checkSettingsText (text.data(), text.size()).accepted;
}

const std::string audioSetup = "  <VALUE name=\"audioSetup\">\n"
                               "    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"HDA Intel PCH; ALC3246 "
                               "Analog\"\n                 audioInputDeviceName=\"\" audioDeviceRate=\"48000.0\" "
                               "audioDeviceBufferSize=\"512\"/>\n"
                               "  </VALUE>\n";

std::string wrapperValues (const juce::MemoryBlock& state)
{
    return value ("filterState", state.toBase64Encoding().toStdString()) + audioSetup + value ("shouldMuteInput", "1")
        + value ("windowX", "259") + value ("windowY", "162")
        + value ("lastStateFile", "/home/me/Music/GROL states/bassline.xml");
}

std::vector<FileCase> settingsCases()
{
    using namespace grol::vst3state;
    const auto bound = grol::maxSettingsFileBytes;
    const auto largestState =
        grolStateWithReferenceText (referenceText (mostReferenceNotesWithin (grol::maxStateTextBytes)));
    const auto stateTooLarge =
        grolStateWithReferenceText (referenceText (mostReferenceNotesWithin (grol::maxStateTextBytes) + 1));

    // The largest state and a value made by hand that fills the file up to `bytes`.
    const auto ofSize = [&] (size_t bytes) {
        const auto rest = settings (wrapperValues (largestState) + value ("handMade", ""));
        return settings (wrapperValues (largestState) + value ("handMade", std::string (bytes - rest.size(), 'a')));
    };
    auto damaged = ofSize (bound);
    damaged.replace (damaged.rfind ("</PROPERTIES>"), 13, "</PROPERTIEZ>");

    // As many values as the check takes, their names as long as the file's bound allows, all alike
    // up to their last characters: JUCE's PropertiesFile looks each one up among the others.
    const auto values = [] (size_t count, size_t nameLength) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
        {
            const auto index = std::to_string (i);
            text += value (std::string (nameLength - std::min (nameLength, index.size()), 'n') + index, "");
        }
        return settings (text);
    };
    const auto shortNames = largestAccepted (100000, [&] (size_t n) { return settingsAccepted (values (n, 8)); });
    // The cost grows with count * count * name length, within count * (name length + 26) bytes.
    const auto count = std::min (shortNames, bound / 60);
    const auto nameLength = largestAccepted (bound / count, [&] (size_t m) {
        return m < 8 || (values (count, m).size() <= bound && settingsAccepted (values (count, m)));
    });

    // One value filling the file, with as many character references as the check takes spread
    // through it: JUCE's reader copies the value read so far at each one.
    const auto referencesIn = [&] (size_t references) {
        const auto length = bound - settings (value ("x", "")).size() - 64;
        std::string text;
        text.reserve (length);
        const auto every = length / (references + 1);
        for (size_t i = 0; i < references; ++i)
            text += std::string (every - 4, 'a') + "&lt;";
        text += std::string (length - text.size(), 'a');
        return settings (value ("x", text));
    };
    const auto references = largestAccepted (bound / 8, [&] (size_t r) { return settingsAccepted (referencesIn (r)); });

    // The audio setup holding as many elements of 64 attributes as the check takes.
    const auto setupOf = [] (size_t elements) {
        std::string element = "<a";
        for (int i = 0; i < 64; ++i)
            element += " n" + std::to_string (i) + "=\"\"";
        element += "/>";
        return settings ("  <VALUE name=\"audioSetup\"><DEVICESETUP>" + repeat (element, elements)
                         + "</DEVICESETUP></VALUE>\n");
    };
    const auto setupElements = largestAccepted (bound / 300, [&] (size_t n) { return settingsAccepted (setupOf (n)); });

    return {
        { "EmptyHome", std::nullopt },
        { "WhatGrolWrites", settings (wrapperValues (grolStateWithReference())) },
        { "LargestStateRead", settings (wrapperValues (largestState)) },
        { "StateOneNoteTooLarge", settings (wrapperValues (stateTooLarge)) },
        { "LargestFileRead", ofSize (bound) },
        { "OneByteTooLarge", ofSize (bound + 1) },
        { "LargestDamagedAtTheEnd", damaged },
        { "MostValues", values (count, nameLength) },
        { "MostCopiedValue", referencesIn (references) },
        { "AudioSetupOfMostAttributes", setupOf (setupElements) },
    };
}

//==============================================================================
// A home of its own for a case: a temporary folder with the case's file in .config.
struct Home
{
    Home (const char* pathInConfig, const FileCase& c) : name (c.name), text (c.text)
    {
        file = temp.folder.getChildFile (".config").getChildFile (pathInConfig);
        restore();
    }

    // Puts the case's file back as it was (a start may have set it aside).
    void restore() const
    {
        if (! text.has_value())
            return;
        file.getParentDirectory().createDirectory();
        file.replaceWithData (text->data(), text->size());
    }

    std::string path() const { return temp.folder.getFullPathName().toStdString(); }

    grol::testing::ScopedTempFolder temp { "grol-bench-start" };
    std::string name;
    std::optional<std::string> text;
    juce::File file;
};

// What each case's last run found, for the summary.
std::map<std::string, std::string> outcomes;

// A plug-in instance created in the home, as a host creates one: the processor reads the saved
// rolls as it is constructed. Destroyed untimed.
void BM_CreatePlugin (benchmark::State& state, const Home* home)
{
    const grol::testing::ScopedEnv homeVariable ("HOME", home->path().c_str());
    const grol::testing::ScopedEnv config ("XDG_CONFIG_HOME", nullptr);
    std::string outcome;
    for (auto _ : state)
    {
        auto instance = std::make_unique<grol::GrolAudioProcessor>();
        benchmark::DoNotOptimize (instance.get());

        state.PauseTiming();
        outcome = instance->rolls.getSaveProblem() == grol::RollStore::SaveProblem::none
            ? std::to_string (instance->rolls.savedRolls.size()) + " rolls"
            : "refused";
        instance.reset();
        state.ResumeTiming();
    }
    outcomes["BM_CreatePlugin/" + home->name] = outcome;
}

// GrolStandalone's start up to its window, as processor/StandaloneApp.cpp's initialise goes (the
// leftovers of killed writes swept, the settings file checked and set aside when refused, JUCE's
// PropertiesFile reading it), then what JUCE's StandalonePluginHolder reads from the settings as it
// starts: the audio setup, parsed by JUCE's reader once more, and the plug-in state, loaded into
// the processor. The processor is made beforehand and the audio device left closed: neither
// depends on the settings file (the processor's rolls are measured above). The window does not
// either, and needs a display.
void BM_StartStandalone (benchmark::State& state, const Home* home)
{
    const grol::testing::ScopedEnv homeVariable ("HOME", home->path().c_str());
    const grol::testing::ScopedEnv config ("XDG_CONFIG_HOME", nullptr);
    grol::GrolAudioProcessor processor;
    std::string outcome;
    for (auto _ : state)
    {
        state.PauseTiming();
        home->restore();
        processor.setSeed (5);
        state.ResumeTiming();

        const auto path = grol::standaloneSettingsFile();
        grol::removeLeftoverSettingsFiles (path);
        const auto aside = grol::setAsideDamagedSettingsFile (path);
        std::unique_ptr<juce::PropertySet> settings;
        if (aside.kind == grol::SettingsFileOutcome::Kind::keptAside)
        {
            settings = std::make_unique<juce::PropertySet>();
        }
        else
        {
            auto options = grol::standaloneSettingsOptions();
            options.millisecondsBeforeSaving = -1;
            settings = std::make_unique<juce::PropertiesFile> (path, options);
        }
        const auto setup = settings->getXmlValue ("audioSetup");
        benchmark::DoNotOptimize (setup.get());
        juce::MemoryBlock data;
        if (data.fromBase64Encoding (settings->getValue ("filterState")) && data.getSize() > 0)
            processor.setStateInformation (data.getData(), (int) data.getSize());

        state.PauseTiming();
        outcome = std::string (aside.kind == grol::SettingsFileOutcome::Kind::usable ? "read" : "set aside")
            + (processor.currentSeed.load() == 4242 ? ", state loaded" : "");
        settings.reset();
        state.ResumeTiming();
    }
    outcomes["BM_StartStandalone/" + home->name] = outcome;
}

void printSummary (const RunRecorder& reporter, const char* benchmark, const std::vector<std::unique_ptr<Home>>& homes)
{
    const auto empty = reporter.spread (std::string (benchmark) + "/EmptyHome");
    for (const auto& home : homes)
    {
        const auto name = std::string (benchmark) + "/" + home->name;
        const auto ms = reporter.spread (name);
        if (ms.median < 0.0)
            continue;
        std::printf ("%-48s %9.1f KB  %-22s %8.2f ms (%.2f to %.2f)", name.c_str(),
                     home->text.has_value() ? (double) home->text->size() / 1.0e3 : 0.0, outcomes[name].c_str(),
                     ms.median, ms.min, ms.max);
        if (empty.median >= 0.0 && home->name != "EmptyHome")
            std::printf ("  %+8.2f ms over the empty home (target <= %.0f: %s)", ms.median - empty.median, targetMs,
                         ms.median - empty.median <= targetMs ? "met" : "MISSED");
        std::printf ("\n");
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    std::vector<std::unique_ptr<Home>> rollsHomes, settingsHomes;
    for (const auto& c : rollsCases())
        rollsHomes.push_back (std::make_unique<Home> ("Quellbrook/GROL/rolls.xml", c));
    for (const auto& c : settingsCases())
        settingsHomes.push_back (std::make_unique<Home> ("GROL.settings", c));

    // An instance lives throughout, as in a host with GROL on another track: the samples it shares
    // with the others are decoded once.
    std::unique_ptr<grol::GrolAudioProcessor> first;
    {
        const grol::testing::ScopedEnv homeVariable ("HOME", rollsHomes.front()->path().c_str());
        first = std::make_unique<grol::GrolAudioProcessor>();
    }

    for (const auto& home : rollsHomes)
        repeatedWithSpread (
            benchmark::RegisterBenchmark (("BM_CreatePlugin/" + home->name).c_str(), BM_CreatePlugin, home.get()),
            repetitions);
    for (const auto& home : settingsHomes)
        repeatedWithSpread (
            benchmark::RegisterBenchmark (("BM_StartStandalone/" + home->name).c_str(), BM_StartStandalone, home.get()),
            repetitions);

    RunRecorder reporter;
    if (! runBenchmarks (argc, argv, reporter))
        return 1;

    printSummary (reporter, "BM_CreatePlugin", rollsHomes);
    printSummary (reporter, "BM_StartStandalone", settingsHomes);
    return 0;
}
