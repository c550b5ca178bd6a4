// What the editor costs on the message thread: opening it (construction plus the first full paint)
// at each window size, a full repaint at 125%, and one timer tick while the preview runs. Painted
// with JUCE's software renderer into an image, with no display. A summary at the end compares the
// figures with their targets (open under 100 ms, full paint at 125% under 8 ms, a tick under 1 ms).
// The tick is also measured with the paint of the pattern display that its moving playhead causes.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include "RunRecorder.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace
{
const float scales[] = { 0.75f, 1.0f, 1.25f };

struct EditorDeleter
{
    grol::GrolAudioProcessor* processor;
    void operator() (juce::AudioProcessorEditor* editor) const
    {
        processor->editorBeingDeleted (editor);
        delete editor;
    }
};
using EditorPtr = std::unique_ptr<juce::AudioProcessorEditor, EditorDeleter>;

EditorPtr openEditor (grol::GrolAudioProcessor& processor)
{
    return EditorPtr (processor.createEditor(), EditorDeleter { &processor });
}

// The pattern display among the editor's components, found as any outside code finds a child.
grol::PianoRoll* findDisplay (juce::Component& c)
{
    if (auto* display = dynamic_cast<grol::PianoRoll*> (&c))
        return display;
    for (auto* child : c.getChildren())
        if (auto* display = findDisplay (*child))
            return display;
    return nullptr;
}

juce::Image softwareImage (const juce::Component& c)
{
    return juce::Image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
}

// Construction and the first paint of the whole window, the way a host shows it: everything the
// user waits for between clicking the plug-in and seeing it. Each iteration closes the editor
// again (untimed), so the look and feel's typeface cache is built anew every time.
void BM_OpenEditor (benchmark::State& state)
{
    grol::GrolAudioProcessor processor;
    processor.uiScale = scales[state.range (0)];
    for (auto _ : state)
    {
        auto editor = openEditor (processor);
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (image.getPixelData());

        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
    state.SetLabel (juce::String (scales[state.range (0)], 2).toStdString());
}

// Everything painted again into an image made beforehand, as after a new roll or a theme switch.
void BM_FullRepaint125 (benchmark::State& state)
{
    grol::GrolAudioProcessor processor;
    processor.uiScale = 1.25f;
    auto editor = openEditor (processor);
    auto image = softwareImage (*editor);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);
    }
    benchmark::DoNotOptimize (image.getPixelData());
}

// One tick of the editor's timer while the preview plays: the playhead, the PREVIEW and DRUMS
// buttons and the follow glyph are brought up to date. Between ticks (untimed) the audio callback
// renders 33 ms of audio, so the playhead has moved as it would have. With `paintDisplay`, the
// pattern display, which the moving playhead makes repaint, is painted as well.
void timerTick (benchmark::State& state, bool paintDisplay)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 528; // about 11 ms: three blocks per 33 ms tick
    grol::GrolAudioProcessor processor;
    processor.uiScale = 1.25f;
    processor.setSyncToHost (false);
    processor.prepareToPlay (sampleRate, blockSize);
    auto editor = openEditor (processor);
    auto* grolEditor = dynamic_cast<grol::GrolAudioProcessorEditor*> (editor.get());
    if (grolEditor == nullptr)
    {
        state.SkipWithError ("createEditor did not make GROL's editor");
        return;
    }
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    processor.togglePreview();
    processor.processBlock (buffer, midi);
    if (! processor.transport.running.load())
    {
        state.SkipWithError ("the preview did not start");
        return;
    }

    auto* displayFound = findDisplay (*grolEditor);
    if (displayFound == nullptr)
    {
        state.SkipWithError ("the editor has no pattern display");
        return;
    }
    auto& display = *displayFound;
    auto image = juce::Image (juce::Image::ARGB, juce::roundToInt ((float) display.getWidth() * 1.25f),
                              juce::roundToInt ((float) display.getHeight() * 1.25f), true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < 3; ++i)
            processor.processBlock (buffer, midi);
        state.ResumeTiming();

        grolEditor->timerCallback();
        if (paintDisplay)
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (1.25f));
            display.paintEntireComponent (g, false);
        }
    }
    benchmark::DoNotOptimize (image.getPixelData());
}

void BM_TimerTick (benchmark::State& state)
{
    timerTick (state, false);
}
void BM_TimerTickAndDisplayPaint (benchmark::State& state)
{
    timerTick (state, true);
}

BENCHMARK (BM_OpenEditor)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_FullRepaint125)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_TimerTick)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (BM_TimerTickAndDisplayPaint)->Unit (benchmark::kMicrosecond)->UseRealTime();

// The first editor of a process also decodes the grain image (JUCE's image cache keeps it for
// later editors): measured once, before the benchmarks, at 100%.
double firstOpenMilliseconds()
{
    grol::GrolAudioProcessor processor;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        auto editor = openEditor (processor);
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    return juce::Time::getMillisecondCounterHiRes() - start;
}

void printSummary (const RunRecorder& reporter, double firstOpenMs)
{
    std::printf ("%-32s %8.3f ms (target < 100: %s)\n", "first open in the process", firstOpenMs,
                 firstOpenMs < 100.0 ? "met" : "MISSED");
    auto line = [&] (const char* what, const std::string& name, double targetMs) {
        const double ms = reporter.milliseconds (name);
        if (ms < 0.0)
            std::printf ("%-32s not measured\n", what);
        else
            std::printf ("%-32s %8.3f ms (target < %g: %s)\n", what, ms, targetMs, ms < targetMs ? "met" : "MISSED");
    };
    line ("open at 75%", "BM_OpenEditor/0/real_time", 100.0);
    line ("open at 100%", "BM_OpenEditor/1/real_time", 100.0);
    line ("open at 125%", "BM_OpenEditor/2/real_time", 100.0);
    line ("full repaint at 125%", "BM_FullRepaint125/real_time", 8.0);
    line ("timer tick, preview running", "BM_TimerTick/real_time", 1.0);
    line ("tick and pattern display paint", "BM_TimerTickAndDisplayPaint/real_time", 8.0);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    // The processor reads the saved-rolls file: never the user's own.
    const juce::TemporaryFile rolls (".xml");
    grol::GrolAudioProcessor::rollsFileOverrideForTests() = rolls.getFile();

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    const double firstOpenMs = firstOpenMilliseconds();
    RunRecorder reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    printSummary (reporter, firstOpenMs);

    rolls.getFile().deleteFile();
    return 0;
}
