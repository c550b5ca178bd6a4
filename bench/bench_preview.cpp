// The preview player's audio callback against JUCE's own sampler playing the same notes from the
// same bass sample: 48 kHz, 256-frame stereo blocks, one block per benchmark iteration. A summary
// at the end gives each one's cost per block, its real-time factor and the ratio between them.

#include "PluginProcessor.h"
#include "SampleResources.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr double tempo = 126.0;
constexpr int fixedSeed = 4242;
constexpr double blockSeconds = blockSize / sampleRate;

// A dense four-bar pattern on a fixed seed, the preview running free (no play head) at 126 bpm.
std::unique_ptr<grol::GrolAudioProcessor> makeRunningProcessor (bool drumsOn)
{
    auto p = std::make_unique<grol::GrolAudioProcessor>();
    p->setChoiceParameter (grol::ParamIDs::bars, 2);   // "4 BARS"
    p->setFloatParameter (grol::ParamIDs::density, 1.0f);
    p->setSeed (fixedSeed);
    p->regenerate();   // setSeed does nothing when the random first seed happens to be this one
    p->prepareToPlay (sampleRate, blockSize);
    p->setDrumsEnabled (drumsOn);
    if (! p->previewPlaying.load())
        p->togglePreview();
    return p;
}

//==============================================================================
// The pattern's notes as the preview transport plays them, turned into MIDI at absolute sample
// positions: a note-on at each note's start, a note-off at its end unless it runs into the next
// note, and a note-off at the seam for a note still held there. Computed once; the benchmark
// only walks the list.
struct TickEvent
{
    int64_t tick = 0;
    bool noteOn = false;
    int pitch = 0;
    int velocity = 0;
};

std::vector<TickEvent> loopEvents (const grol::Bassline& pattern)
{
    std::vector<TickEvent> events;
    const auto& notes = pattern.notes;
    const int64_t length = pattern.lengthTicks;
    bool held = false;
    int heldPitch = -1;

    for (size_t j = 0; j < notes.size(); ++j)
    {
        const auto& n = notes[j];
        events.push_back ({ n.tick, true, n.pitch, n.velocity });
        held = true;
        heldPitch = n.pitch;

        const int64_t end = (int64_t) n.tick + (int64_t) n.length;
        if (j + 1 < notes.size() && end > (int64_t) notes[j + 1].tick)
            continue;
        if (end <= length)
        {
            events.push_back ({ end, false, n.pitch, 0 });
            if (n.pitch == heldPitch)
                held = false;
        }
    }
    if (held)
        events.push_back ({ length, false, heldPitch, 0 });

    std::stable_sort (events.begin(), events.end(),
                      [] (const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });
    return events;
}

// Feeds one block's worth of the looping event list into a MidiBuffer.
class LoopingMidiSource
{
public:
    LoopingMidiSource (std::vector<TickEvent> e, int64_t lengthTicks)
        : events (std::move (e)), length (lengthTicks), ticksPerSample (tempo / 60.0 * 960.0 / sampleRate)
    {
    }

    void fillBlock (juce::MidiBuffer& midi)
    {
        midi.clear();
        const int64_t blockEnd = blockStart + blockSize;
        while (! events.empty())
        {
            const auto& e = events[next];
            const auto at = (int64_t) std::floor ((double) (loop * length + e.tick) / ticksPerSample);
            if (at >= blockEnd)
                break;
            const int offset = (int) std::max<int64_t> (0, at - blockStart);
            midi.addEvent (e.noteOn ? juce::MidiMessage::noteOn (1, e.pitch, (juce::uint8) e.velocity)
                                    : juce::MidiMessage::noteOff (1, e.pitch),
                           offset);
            if (++next == events.size())
            {
                next = 0;
                ++loop;
            }
        }
        blockStart = blockEnd;
    }

private:
    std::vector<TickEvent> events;
    int64_t length;
    double ticksPerSample;
    size_t next = 0;
    int64_t loop = 0;
    int64_t blockStart = 0;
};

// JUCE's sampler with one voice and the built-in "DEEP BASS" one-shot at root note 36. Attack
// and release match the preview voice's 3 ms fade-in and 0.06 s release.
struct JuceSampler
{
    juce::Synthesiser synth;

    bool prepare()
    {
        int size = 0;
        const char* data = grol::findEmbeddedResource ("Deep_Bass_wav", size);
        if (data == nullptr || size <= 0)
            return false;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (
            std::make_unique<juce::MemoryInputStream> (data, (size_t) size, false)));
        if (reader == nullptr)
            return false;

        juce::BigInteger allNotes;
        allNotes.setRange (0, 128, true);
        synth.addVoice (new juce::SamplerVoice());
        synth.addSound (new juce::SamplerSound ("DEEP BASS", *reader, allNotes, 36, 0.003, 0.06, 10.0));
        synth.setCurrentPlaybackSampleRate (sampleRate);
        return true;
    }

    // What a plug-in built on it would do per block: flush denormals, clear, render.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        const juce::ScopedNoDenormals noDenormals;
        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, buffer.getNumSamples());
    }
};

double rms (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (c, i) * (double) b.getSample (c, i);
    return std::sqrt (sum / std::max (1, b.getNumChannels() * b.getNumSamples()));
}

// Blocks in one loop of the pattern, rounded up: the warm-up before timing and the level check.
int blocksPerLoop (const grol::Bassline& pattern)
{
    const double loopSamples = (double) pattern.lengthTicks / (tempo / 60.0 * 960.0 / sampleRate);
    return (int) std::ceil (loopSamples / blockSize);
}

// x_realtime: block seconds per iteration over elapsed seconds, i.e. how many times faster than
// real time (printed with a "/s" that means nothing here). rms and note_events are measured over
// the untimed first loop of the pattern, so the two players can be seen to play the same thing.
void setCounters (benchmark::State& state, double loudness, int noteEvents)
{
    state.counters["x_realtime"] = benchmark::Counter (blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rms"] = loudness;
    state.counters["note_events"] = noteEvents;
}

//==============================================================================
void runProcessor (benchmark::State& state, bool drumsOn)
{
    auto p = makeRunningProcessor (drumsOn);
    const auto pattern = p->copyPattern();

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // One loop untimed: warms the caches and measures the level, so a silent run cannot pass.
    double sum = 0.0;
    int eventCount = 0;
    const int warmBlocks = blocksPerLoop (pattern);
    for (int i = 0; i < warmBlocks; ++i)
    {
        p->processBlock (buffer, midi);
        sum += rms (buffer) * rms (buffer);
        eventCount += (int) p->noteEvents.size();
    }

    for (auto _ : state)
    {
        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    setCounters (state, std::sqrt (sum / warmBlocks), eventCount);
    const auto sound = p->currentSampleIndex >= 0 ? p->bassSamples[(size_t) p->currentSampleIndex].name : juce::String ("?");
    state.SetLabel ((sound + ", " + juce::String ((int) pattern.notes.size()) + " notes, "
                     + juce::String (pattern.bars) + " bars").toStdString());
}

void BM_GrolPreview (benchmark::State& state)
{
    runProcessor (state, true);
}

// Diagnostic: the same with the drums off (they still advance, silently).
void BM_GrolPreviewNoDrums (benchmark::State& state)
{
    runProcessor (state, false);
}

void BM_JuceSampler (benchmark::State& state)
{
    // The processor only supplies the pattern: same seed and settings, same notes.
    const auto pattern = makeRunningProcessor (false)->copyPattern();

    JuceSampler sampler;
    if (! sampler.prepare())
    {
        state.SkipWithError ("the DEEP BASS sample could not be decoded");
        return;
    }
    LoopingMidiSource source (loopEvents (pattern), pattern.lengthTicks);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    double sum = 0.0;
    int eventCount = 0;
    const int warmBlocks = blocksPerLoop (pattern);
    for (int i = 0; i < warmBlocks; ++i)
    {
        source.fillBlock (midi);
        eventCount += midi.getNumEvents();
        sampler.processBlock (buffer, midi);
        sum += rms (buffer) * rms (buffer);
    }

    for (auto _ : state)
    {
        source.fillBlock (midi);
        sampler.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    setCounters (state, std::sqrt (sum / warmBlocks), eventCount);
    state.SetLabel ("DEEP BASS, " + std::to_string (pattern.notes.size()) + " notes, "
                    + std::to_string (pattern.bars) + " bars");
}

BENCHMARK (BM_GrolPreview)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (BM_GrolPreviewNoDrums)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (BM_JuceSampler)->Unit (benchmark::kMicrosecond)->MinTime (2.0);

//==============================================================================
// Keeps each benchmark's time per block (the median when repetitions are asked for) for the
// summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> secondsPerBlock;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            if (run.error_occurred || run.iterations <= 0)
                continue;
            const auto name = run.run_name.function_name;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && medians.count (name) == 0))
                secondsPerBlock[name] = run.real_accumulated_time / (double) run.iterations;
            if (median)
                medians[name] = true;
        }
        ConsoleReporter::ReportRuns (runs);
    }

private:
    std::map<std::string, bool> medians;
};

void printSummary (const std::map<std::string, double>& t)
{
    const auto line = [&] (const char* what, const std::string& name)
    {
        const auto it = t.find (name);
        if (it == t.end())
            return;
        std::printf ("%-28s %9.3f us/block  %8.0fx real time\n", what, it->second * 1e6, blockSeconds / it->second);
    };

    std::printf ("\nPreview at %.0f Hz, %d-frame stereo blocks, %.0f bpm (block = %.3f ms)\n", sampleRate,
                 blockSize, tempo, blockSeconds * 1e3);
    line ("GROL processBlock (drums)", "BM_GrolPreview");
    line ("GROL processBlock (no drums)", "BM_GrolPreviewNoDrums");
    line ("JUCE Synthesiser+Sampler", "BM_JuceSampler");

    const auto ours = t.find ("BM_GrolPreview");
    const auto juce = t.find ("BM_JuceSampler");
    if (ours != t.end() && juce != t.end() && juce->second > 0.0)
    {
        const double ratio = ours->second / juce->second;
        const double realTime = blockSeconds / ours->second;
        std::printf ("ratio GROL/JUCE: %.2f (target <= 1.5: %s); real time: %.0fx (target >= 500: %s)\n", ratio,
                     ratio <= 1.5 ? "met" : "MISSED", realTime, realTime >= 500.0 ? "met" : "MISSED");
        const auto bare = t.find ("BM_GrolPreviewNoDrums");
        if (bare != t.end())
            std::printf ("ratio GROL without drums/JUCE: %.2f\n", bare->second / juce->second);
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    // The processor reads and writes the saved-rolls file: never the user's own.
    const juce::TemporaryFile rolls (".xml");
    grol::GrolAudioProcessor::rollsFileOverrideForTests() = rolls.getFile();

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    printSummary (reporter.secondsPerBlock);

    rolls.getFile().deleteFile();
    return 0;
}
