// What loading a dropped MIDI file as a reference costs: whole songs as a DAW exports them (one
// close to the event limit), and the files of up to 4 MB that cost the most to read (the most
// note-ons on one tick, note-ons and note-offs on one tick that JUCE's reader reorders, the most
// controller or pitch-bend events, the most events of all). Each is read from a temporary file as
// a drop reads it. A summary at the end compares each with its targets (under 0.5 s, under 256 MB
// more resident memory at the peak, measured in a fresh process that loads it once).

#include "ReferenceFile.h"

#include "FreshProcess.h"
#include "MidiFileFixtures.h"
#include "RunRecorder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace
{
using grol::testing::MidiBytes;

struct Fixture
{
    const char* name;
    std::function<MidiBytes()> make;
};

constexpr size_t fourMegabytes = grol::maxReferenceFileBytes;

const Fixture fixtures[] = {
    { "song_20_tracks", [] { return grol::testing::songMidiFile(); } },
    { "song_40_tracks_dense", [] { return grol::testing::denseSongMidiFile(); } },
    { "note_ons_1M_one_tick",
      [] {
          return grol::testing::repeatedEventFile ({ 0x90, 40, 100 }, 1000000, 0, false);
      } },
    { "note_ons_at_event_limit",
      [] {
          return grol::testing::repeatedEventFile ({ 0x90, 40, 100 }, grol::maxReferenceEvents - 3, 0, true);
      } },
    { "note_on_off_pairs_at_event_limit",
      [] { return grol::testing::noteOnOffPairsOnOneTick ((grol::maxReferenceEvents - 2) / 2); } },
    { "controllers_at_event_limit",
      [] {
          return grol::testing::repeatedEventFile ({ 0xb0, 7, 100 }, grol::maxReferenceEvents - 3, 1, true);
      } },
    { "pitch_bends_at_event_limit",
      [] {
          return grol::testing::repeatedEventFile ({ 0xe0, 0, 64 }, grol::maxReferenceEvents - 3, 1, true);
      } },
    { "pressure_at_event_limit",
      [] {
          return grol::testing::repeatedEventFile ({ 0xd0, 64 }, grol::maxReferenceEvents - 3, 1, true);
      } },
    { "controllers_4MB",
      [] {
          return grol::testing::fileFilledWith ({ 0xb0, 7, 100 }, fourMegabytes);
      } },
};

juce::File writeFixture (const juce::File& folder, const Fixture& f)
{
    const auto bytes = f.make();
    auto file = folder.getChildFile (juce::String (f.name) + ".mid");
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

void BM_LoadReference (benchmark::State& state, const juce::File& file)
{
    bool loaded = false;
    for (auto _ : state)
    {
        const auto r = grol::loadReferenceFromMidiFile (file);
        loaded = r.isPresent();
        benchmark::DoNotOptimize (r.notes.data());
    }
    state.SetLabel (loaded ? "loaded" : "refused");
    state.counters["file_KB"] = (double) file.getSize() / 1024.0;
}

long statusKilobytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    const std::string prefix = std::string (field) + ":";
    while (std::getline (status, line))
        if (line.compare (0, prefix.size(), prefix) == 0)
            return std::stol (line.substr (prefix.size()));
    return -1;
}

// What one load adds to the resident set at its peak, in a fresh process of this program (so that
// no memory freed by an earlier run is reused): it prints the difference of its high-water mark
// after the load and its resident set before, in kilobytes.
int printPeakOfOneLoad (const char* path)
{
    const auto before = statusKilobytes ("VmRSS");
    {
        const auto r = grol::loadReferenceFromMidiFile (juce::File (path));
        benchmark::DoNotOptimize (r.notes.data());
    }
    std::printf ("%ld\n", statusKilobytes ("VmHWM") - before);
    return 0;
}

double peakMegabytesOfOneLoad (const juce::File& file)
{
    const auto output =
        outputOfFreshProcess ({ "grol_bench_reference", "--peak-of", file.getFullPathName().toStdString() });
    return output.has_value() && ! output->empty() ? std::atof (output->c_str()) / 1024.0 : -1.0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::string (argv[1]) == "--peak-of")
        return printPeakOfOneLoad (argv[2]);

    const auto folder = juce::File::createTempFile ("grol-bench-reference");
    folder.createDirectory();

    std::vector<juce::File> files;
    for (const auto& f : fixtures)
    {
        files.push_back (writeFixture (folder, f));
        benchmark::RegisterBenchmark ((std::string ("BM_LoadReference/") + f.name).c_str(), BM_LoadReference,
                                      files.back())
            ->Unit (benchmark::kMillisecond)
            ->UseRealTime();
    }

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
    {
        folder.deleteRecursively();
        return 1;
    }
    RunRecorder reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto name = std::string ("BM_LoadReference/") + fixtures[i].name + "/real_time";
        const double ms = reporter.milliseconds (name);
        if (ms < 0.0)
            continue;
        const double mb = peakMegabytesOfOneLoad (files[i]);
        std::printf ("%-34s %8.1f ms (target < 500: %s) %8.1f MB peak (target < 256: %s)\n", fixtures[i].name, ms,
                     ms < 500.0 ? "met" : "MISSED", mb, mb >= 0.0 && mb < 256.0 ? "met" : "MISSED");
    }
    folder.deleteRecursively();
    return 0;
}
