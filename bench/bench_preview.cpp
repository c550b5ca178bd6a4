// The preview player's audio callback against the same work done with stock JUCE parts (the
// anchor): 48 kHz, 256-frame stereo blocks, one block per benchmark iteration, with and without the
// drums. The four runs are interleaved in one process; a summary at the end gives each one's median
// cost per block, its real-time factor and our ratio to the anchor. `--instructions` instead plays
// one loop per player for callgrind (bench/callgrind_preview.sh).

#include "PluginProcessor.h"
#include "PreviewSafety.h"
#include "SampleResources.h"
#include "TempFolder.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
// Without valgrind's header the instruction count mode only plays the blocks.
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) (void) (name)
#endif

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

// The stock chain's drum notes and the preview's drum gains and default levels.
constexpr int drumNotes[grol::numDrums] { 36, 39, 42 };
constexpr float drumGains[grol::numDrums] { 0.9f, 0.55f, 0.38f };
constexpr float bassLevel = 0.8f; // the parameters' defaults
constexpr float drumLevel = 0.6f;

// A dense four-bar pattern on a fixed seed, the preview running free (no play head) at 126 bpm.
std::unique_ptr<grol::GrolAudioProcessor> makeRunningProcessor (bool drumsOn)
{
    auto p = std::make_unique<grol::GrolAudioProcessor>();
    p->setChoiceParameter (grol::ParamIDs::bars, 2); // "4 BARS"
    p->setFloatParameter (grol::ParamIDs::density, 1.0f);
    p->setSeed (fixedSeed);
    p->regenerate(); // setSeed does nothing when the random first seed happens to be this one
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
    float velocity = 0.0f;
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
        events.push_back ({ n.tick, true, n.pitch, (float) n.velocity / 127.0f });
        held = true;
        heldPitch = n.pitch;

        const int64_t end = (int64_t) n.tick + (int64_t) n.length;
        if (j + 1 < notes.size() && end > (int64_t) notes[j + 1].tick)
            continue;
        if (end <= length)
        {
            events.push_back ({ end, false, n.pitch, 0.0f });
            if (n.pitch == heldPitch)
                held = false;
        }
    }
    if (held)
        events.push_back ({ length, false, heldPitch, 0.0f });

    std::stable_sort (events.begin(), events.end(),
                      [] (const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });
    return events;
}

// The drum hits of the preview's step tables over the pattern's bars (no swing), as note-ons whose
// velocity carries the drum's gain at the default drum level.
std::vector<TickEvent> drumLoopEvents (const grol::Bassline& pattern)
{
    std::vector<TickEvent> events;
    for (int step = 0; step < pattern.bars * grol::stepsPerBar; ++step)
        for (int d = 0; d < grol::numDrums; ++d)
            if (grol::drumHasStep (d, step % grol::stepsPerBar))
                events.push_back (
                    { (int64_t) step * grol::ticksPerStep, true, drumNotes[d], drumLevel * drumGains[d] });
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
            midi.addEvent (e.noteOn ? juce::MidiMessage::noteOn (1, e.pitch, e.velocity)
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

// The anchor: the preview's work done with stock JUCE parts, as a plug-in built from them would.
// The bass is a Synthesiser with one SamplerVoice (the built-in "DEEP BASS" at root note 36, its ADSR
// matching the preview's 3 ms fade-in and 0.06 s release); a second ADSR follows the same notes as
// the filter envelope (amount 0, as in the preview) of a stereo StateVariableTPTFilter low-pass at
// 20 kHz; a SmoothedValue carries the bass level. The drums are a second Synthesiser with three
// SamplerVoices playing the kick, clap and hat on the preview's steps.

std::unique_ptr<juce::AudioFormatReader> readerFor (const char* data, int size, juce::AudioFormatManager& formats)
{
    if (data == nullptr || size <= 0)
        return nullptr;
    return std::unique_ptr<juce::AudioFormatReader> (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, (size_t) size, false)));
}

struct StockChain
{
    juce::Synthesiser bass, drums;
    juce::ADSR filterEnvelope;
    juce::dsp::StateVariableTPTFilter<float> filter;
    juce::SmoothedValue<float> gain;
    bool drumsOn = false;

    bool prepare (bool withDrums)
    {
        drumsOn = withDrums;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        int size = 0;
        const char* data = grol::findEmbeddedResource ("Deep_Bass_wav", size);
        auto reader = readerFor (data, size, formats);
        if (reader == nullptr)
            return false;
        juce::BigInteger allNotes;
        allNotes.setRange (0, 128, true);
        bass.addVoice (new juce::SamplerVoice());
        bass.addSound (new juce::SamplerSound ("DEEP BASS", *reader, allNotes, 36, 0.003, 0.06, 10.0));
        bass.setCurrentPlaybackSampleRate (sampleRate);

        for (int d = 0; d < grol::numDrums; ++d)
        {
            int drumSize = 0;
            const char* drumData = grol::findResourceByFileName (grol::PreviewDrums::drumFileName (d), drumSize);
            auto drumReader = readerFor (drumData, drumSize, formats);
            if (drumReader == nullptr)
                return false;
            juce::BigInteger note;
            note.setBit (drumNotes[d]);
            drums.addVoice (new juce::SamplerVoice());
            drums.addSound (
                new juce::SamplerSound (grol::drumName (d), *drumReader, note, drumNotes[d], 0.0, 0.0, 10.0));
        }
        drums.setCurrentPlaybackSampleRate (sampleRate);

        filterEnvelope.setSampleRate (sampleRate);
        filterEnvelope.setParameters ({ 0.0f, 0.5f, 1.0f, 0.1f });
        filter.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
        filter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        filter.setCutoffFrequency (20000.0f);
        filter.setResonance (0.7f);
        gain.reset (sampleRate, 0.006);
        gain.setCurrentAndTargetValue (bassLevel);
        return true;
    }

    // Filter envelope, filter and level over samples from .. to - 1 of the rendered bass.
    void shape (juce::AudioBuffer<float>& buffer, int from, int to)
    {
        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (1);
        for (int i = from; i < to; ++i)
        {
            const float f = filterEnvelope.getNextSample();
            const float cutoff = juce::jlimit (20.0f, 20000.0f, 20000.0f + f * 0.0f * 8000.0f);
            if (cutoff != filter.getCutoffFrequency())
                filter.setCutoffFrequency (cutoff);
            const float g = gain.getNextValue();
            left[i] = filter.processSample (0, left[i]) * g;
            right[i] = filter.processSample (1, right[i]) * g;
        }
    }

    void processBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& bassMidi,
                       const juce::MidiBuffer& drumMidi)
    {
        const juce::ScopedNoDenormals noDenormals;
        buffer.clear();
        const int n = buffer.getNumSamples();
        gain.setTargetValue (bassLevel);
        bass.renderNextBlock (buffer, bassMidi, 0, n);

        // The filter envelope follows the same notes, sample-accurately.
        int cursor = 0;
        for (const auto event : bassMidi)
        {
            const int at = juce::jlimit (0, n, event.samplePosition);
            shape (buffer, cursor, at);
            cursor = at;
            if (event.getMessage().isNoteOn())
                filterEnvelope.noteOn();
            else if (event.getMessage().isNoteOff())
                filterEnvelope.noteOff();
        }
        shape (buffer, cursor, n);

        if (drumsOn)
            drums.renderNextBlock (buffer, drumMidi, 0, n);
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

// Blocks in one loop of the pattern, rounded up: the warm-up before timing, the level check and
// the instruction count.
int blocksPerLoop (const grol::Bassline& pattern)
{
    const double loopSamples = (double) pattern.lengthTicks / (tempo / 60.0 * 960.0 / sampleRate);
    return (int) std::ceil (loopSamples / blockSize);
}

//==============================================================================
// The four players measured: ours and the stock chain, each with and without drums.
enum class Kind
{
    grolDrums,
    grolNoDrums,
    stockDrums,
    stockNoDrums
};

const char* kindName (Kind k)
{
    switch (k)
    {
        case Kind::grolDrums: return "grol_drums";
        case Kind::grolNoDrums: return "grol_nodrums";
        case Kind::stockDrums: return "stock_drums";
        case Kind::stockNoDrums: return "stock_nodrums";
    }
    return "";
}

struct Player
{
    virtual ~Player() = default;
    // One 256-frame block, MIDI included (our transport makes its events inside the callback).
    virtual void block (juce::AudioBuffer<float>& buffer) = 0;
    virtual int lastNoteEvents() const = 0;
    grol::Bassline pattern;
    std::string label;
};

struct GrolPlayer : Player
{
    std::unique_ptr<grol::GrolAudioProcessor> processor;
    juce::MidiBuffer midi;

    explicit GrolPlayer (bool drumsOn) : processor (makeRunningProcessor (drumsOn))
    {
        pattern = processor->copyPattern();
        const int index = (int) processor->parameters.getRawParameterValue (grol::ParamIDs::sound)->load();
        label = (processor->bassSamples[(size_t) index].name + ", " + juce::String ((int) pattern.notes.size())
                 + " notes, " + juce::String (pattern.bars) + " bars")
                    .toStdString();
    }
    void block (juce::AudioBuffer<float>& buffer) override { processor->processBlock (buffer, midi); }
    int lastNoteEvents() const override { return (int) processor->noteEvents.size(); }
};

struct StockPlayer : Player
{
    StockChain chain;
    std::unique_ptr<LoopingMidiSource> bassSource, drumSource;
    juce::MidiBuffer bassMidi, drumMidi;
    bool ok = false;

    explicit StockPlayer (bool drumsOn)
    {
        // Our processor only supplies the pattern: same seed and settings, same notes.
        pattern = makeRunningProcessor (false)->copyPattern();
        ok = chain.prepare (drumsOn);
        bassSource = std::make_unique<LoopingMidiSource> (loopEvents (pattern), pattern.lengthTicks);
        drumSource = std::make_unique<LoopingMidiSource> (drumLoopEvents (pattern), pattern.lengthTicks);
        label = "DEEP BASS, " + std::to_string (pattern.notes.size()) + " notes, " + std::to_string (pattern.bars)
            + " bars";
    }
    void block (juce::AudioBuffer<float>& buffer) override
    {
        bassSource->fillBlock (bassMidi);
        if (chain.drumsOn)
            drumSource->fillBlock (drumMidi);
        chain.processBlock (buffer, bassMidi, drumMidi);
    }
    int lastNoteEvents() const override { return bassMidi.getNumEvents(); }
};

std::unique_ptr<Player> makePlayer (Kind k)
{
    switch (k)
    {
        case Kind::grolDrums: return std::make_unique<GrolPlayer> (true);
        case Kind::grolNoDrums: return std::make_unique<GrolPlayer> (false);
        case Kind::stockDrums:
        case Kind::stockNoDrums:
        {
            auto p = std::make_unique<StockPlayer> (k == Kind::stockDrums);
            if (! p->ok)
                return nullptr;
            return p;
        }
    }
    return nullptr;
}

constexpr Kind allKinds[] { Kind::grolDrums, Kind::grolNoDrums, Kind::stockDrums, Kind::stockNoDrums };

// x_realtime: block seconds per iteration over elapsed seconds, i.e. how many times faster than
// real time (printed with a "/s" that means nothing here). rms and note_events are measured over
// the untimed first loop of the pattern, so the players can be seen to play the same thing.
void BM_Player (benchmark::State& state, Kind kind)
{
    auto player = makePlayer (kind);
    if (player == nullptr)
    {
        state.SkipWithError ("a built-in sample could not be decoded");
        return;
    }
    juce::AudioBuffer<float> buffer (2, blockSize);

    // One loop untimed: warms the caches and measures the level, so a silent run cannot pass.
    double sum = 0.0;
    int eventCount = 0;
    const int warmBlocks = blocksPerLoop (player->pattern);
    for (int i = 0; i < warmBlocks; ++i)
    {
        player->block (buffer);
        sum += rms (buffer) * rms (buffer);
        eventCount += player->lastNoteEvents();
    }

    for (auto _ : state)
    {
        player->block (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.counters["x_realtime"] = benchmark::Counter (blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rms"] = std::sqrt (sum / warmBlocks);
    state.counters["note_events"] = eventCount;
    state.SetLabel (player->label);
}

//==============================================================================
// The safety stage alone, on one loop of our own output with drums at the default levels (the
// stage leaves bent peaks above its threshold, so a block costs the same again).
struct RecordedLoop
{
    std::vector<juce::AudioBuffer<float>> blocks;

    RecordedLoop()
    {
        GrolPlayer player (true);
        juce::AudioBuffer<float> buffer (2, blockSize);
        const int n = blocksPerLoop (player.pattern);
        for (int i = 0; i < 2 * n; ++i)
        {
            player.block (buffer);
            if (i >= n)
                blocks.push_back (buffer);
        }
    }
};

void BM_SafetyStage (benchmark::State& state)
{
    RecordedLoop loop;
    size_t next = 0;
    for (auto _ : state)
    {
        grol::applyPeakSafety (loop.blocks[next]);
        benchmark::DoNotOptimize (loop.blocks[next].getReadPointer (0));
        next = (next + 1) % loop.blocks.size();
    }
    state.counters["x_realtime"] = benchmark::Counter (blockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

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
    const auto find = [&] (Kind k) {
        const auto it = t.find (kindName (k));
        return it == t.end() ? 0.0 : it->second;
    };
    std::printf ("\nPreview at %.0f Hz, %d-frame stereo blocks, %.0f bpm (block = %.3f ms); medians\n", sampleRate,
                 blockSize, tempo, blockSeconds * 1e3);
    for (auto k : allKinds)
        if (find (k) > 0.0)
            std::printf ("%-16s %9.3f us/block  %8.0fx real time\n", kindName (k), find (k) * 1e6,
                         blockSeconds / find (k));

    const auto ratio = [&] (Kind ours, Kind stock, const char* what, double goal) {
        if (find (ours) > 0.0 && find (stock) > 0.0)
        {
            const double r = find (ours) / find (stock);
            std::printf ("time GROL/stock %-14s %.2f (goal <= %.1f: %s)\n", what, r, goal,
                         r <= goal ? "met" : "MISSED");
        }
    };
    ratio (Kind::grolDrums, Kind::stockDrums, "with drums:", 0.8);
    ratio (Kind::grolNoDrums, Kind::stockNoDrums, "without drums:", 1.0);

    const auto stage = t.find ("safety_stage");
    if (stage != t.end() && find (Kind::grolDrums) > 0.0)
        std::printf ("safety stage: %.3f us/block, %.1f%% of the block with drums (goal < 5%%)\n", stage->second * 1e6,
                     100.0 * stage->second / find (Kind::grolDrums));
}

//==============================================================================
// --instructions: one loop of the pattern per player with callgrind's instrumentation on and its
// counts dumped per player (bench/callgrind_preview.sh runs this under valgrind and prints the
// instructions per block). Outside valgrind it only plays the blocks.
int countInstructions()
{
    for (auto k : allKinds)
    {
        auto player = makePlayer (k);
        if (player == nullptr)
            return 1;
        juce::AudioBuffer<float> buffer (2, blockSize);
        const int blocks = blocksPerLoop (player->pattern);
        for (int i = 0; i < blocks; ++i) // the same warm-up as the timed runs
            player->block (buffer);

        CALLGRIND_START_INSTRUMENTATION;
        CALLGRIND_ZERO_STATS;
        for (int i = 0; i < blocks; ++i)
            player->block (buffer);
        CALLGRIND_DUMP_STATS_AT (kindName (k));
        CALLGRIND_STOP_INSTRUMENTATION;
        std::printf ("%s %d blocks\n", kindName (k), blocks);
    }

    RecordedLoop loop;
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    for (auto& block : loop.blocks)
        grol::applyPeakSafety (block);
    CALLGRIND_DUMP_STATS_AT ("safety_stage");
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf ("safety_stage %d blocks\n", (int) loop.blocks.size());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    // The processor reads and writes the saved-rolls file: never the user's own. A folder of its own,
    // since the store keeps its lock file beside the file, and both go with the folder.
    const grol::testing::ScopedTempFolder rolls { "grol-bench-rolls" };
    grol::GrolAudioProcessor::rollsFileOverrideForTests() = rolls.folder.getChildFile ("rolls.xml");

    if (argc > 1 && std::string (argv[1]) == "--instructions")
        return countInstructions();

    // Ours and the anchor interleaved in one run, so a change in the machine's state touches both.
    std::vector<char*> args (argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9", interleave = "--benchmark_enable_random_interleaving=true",
                minTime = "--benchmark_min_time=0.3", aggregates = "--benchmark_report_aggregates_only=true";
    for (auto* extra : { &repetitions, &interleave, &minTime, &aggregates })
    {
        const auto key = extra->substr (0, extra->find ('='));
        if (std::none_of (args.begin() + 1, args.end(),
                          [&] (const char* a) { return std::string (a).rfind (key, 0) == 0; }))
            args.push_back (extra->data());
    }
    int count = (int) args.size();
    args.push_back (nullptr);
    benchmark::Initialize (&count, args.data());
    if (benchmark::ReportUnrecognizedArguments (count, args.data()))
        return 1;

    for (auto k : allKinds)
        benchmark::RegisterBenchmark (kindName (k), BM_Player, k)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("safety_stage", BM_SafetyStage)->Unit (benchmark::kMicrosecond);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    printSummary (reporter.secondsPerBlock);

    return 0;
}
