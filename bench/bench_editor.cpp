// What the editor costs on the message thread: opening it (construction plus the first full paint)
// at each window size, a full repaint at 125%, and one timer tick while the preview runs. Painted
// with JUCE's software renderer into an image, with no display. A summary at the end compares the
// figures with their targets (open under 100 ms, full paint at 125% under 8 ms, a tick under 1 ms).
// The tick is also measured with the paint of the pattern display that its moving playhead causes.
// The first open in a process, which also loads what later opens find ready, is measured in fresh
// processes of this program, with and without 2,000 more font files on JUCE's font path. Where a
// display answers (JUCE takes $DISPLAY, else :0), every open also connects to it.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include "FreshProcess.h"
#include "RunRecorder.h"
#include "TempFolder.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// The first open of a process: the editor's images are decoded and its typefaces made, and nothing
// may open the system's font files (JUCE would read every one of them). Run in a fresh process of
// this program (--first-open), which prints the milliseconds.
int printFirstOpen()
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const grol::testing::ScopedTempFolder rolls { "grol-bench-rolls" };
    grol::GrolAudioProcessor::rollsFileOverrideForTests() = rolls.folder.getChildFile ("rolls.xml");
    double ms = 0.0;
    {
        grol::GrolAudioProcessor processor;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto editor = openEditor (processor);
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (image.getPixelData());
        ms = juce::Time::getMillisecondCounterHiRes() - start;
    }
    std::printf ("%.3f\n", ms);
    return 0;
}

// One first open in a fresh process of this program, with JUCE's font path set when given;
// negative when the child failed.
double firstOpenInFreshProcess (const juce::String& fontPath)
{
    std::vector<std::string> variables;
    if (fontPath.isNotEmpty())
        variables.push_back ("JUCE_FONT_PATH=" + fontPath.toStdString());
    const auto output = outputOfFreshProcess ({ "grol_bench_editor", "--first-open" }, variables);
    return output.has_value() && ! output->empty() ? std::atof (output->c_str()) : -1.0;
}

// 2,000 font files (links to one copy of the embedded face, which JUCE opens and parses one by one
// like any others) in a temporary folder, for as long as it lives.
struct ExtraFonts
{
    static constexpr int count = 2000;

    ExtraFonts()
    {
        const auto first = folder.getChildFile ("extra-0.ttf");
        if (! folder.createDirectory()
            || ! first.replaceWithData (BinaryData::MontserratRegular_ttf,
                                        (size_t) BinaryData::MontserratRegular_ttfSize))
            return;
        for (int i = 1; i < count; ++i)
            if (link (first.getFullPathName().toRawUTF8(),
                      folder.getChildFile ("extra-" + juce::String (i) + ".ttf").getFullPathName().toRawUTF8())
                != 0)
                return;
        made = true;
    }
    ~ExtraFonts() { folder.deleteRecursively(); }

    // The system's font folders (as Debian's fonts.conf names them, unless JUCE_FONT_PATH names
    // others) and this one.
    juce::String fontPath() const
    {
        const auto* own = std::getenv ("JUCE_FONT_PATH");
        return juce::String (own != nullptr && *own != 0 ? own : "/usr/share/fonts;/usr/local/share/fonts") + ";"
            + folder.getFullPathName();
    }

    juce::File folder = juce::File::createTempFile ("grol-bench-fonts");
    bool made = false;
};

struct FirstOpens
{
    std::vector<double> plain, withExtraFonts;

    static double median (std::vector<double> ms)
    {
        if (ms.empty())
            return -1.0;
        std::sort (ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }
};

// Side by side: each run with the usual fonts is followed by one with 2,000 more, so that a change
// in the machine's load falls on both.
FirstOpens measureFirstOpens (int pairs)
{
    FirstOpens result;
    const ExtraFonts extra;
    const auto fontPath = extra.fontPath();
    for (int i = 0; i < pairs; ++i)
    {
        if (const double ms = firstOpenInFreshProcess ({}); ms >= 0.0)
            result.plain.push_back (ms);
        if (! extra.made)
            continue;
        if (const double ms = firstOpenInFreshProcess (fontPath); ms >= 0.0)
            result.withExtraFonts.push_back (ms);
    }
    return result;
}

void printSummary (const RunRecorder& reporter, const FirstOpens& firstOpens)
{
    const double plain = FirstOpens::median (firstOpens.plain);
    const double extra = FirstOpens::median (firstOpens.withExtraFonts);
    if (plain < 0.0)
        std::printf ("%-32s not measured\n", "first open in a process");
    else
        std::printf ("%-32s %8.3f ms (median of %d; target < 100: %s)\n", "first open in a process", plain,
                     (int) firstOpens.plain.size(), plain < 100.0 ? "met" : "MISSED");
    if (plain < 0.0 || extra < 0.0)
        std::printf ("%-32s not measured\n", "  with 2,000 more fonts");
    else
        std::printf ("%-32s %8.3f ms (median of %d, %+.1f %%; target < +10 %%: %s)\n", "  with 2,000 more fonts", extra,
                     (int) firstOpens.withExtraFonts.size(), (extra / plain - 1.0) * 100.0,
                     extra < plain * 1.1 ? "met" : "MISSED");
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
    if (argc == 2 && std::string (argv[1]) == "--first-open")
        return printFirstOpen();

    juce::ScopedJuceInitialiser_GUI juceInit;

    // The processor reads the saved-rolls file: never the user's own. A folder of its own, since the
    // store keeps its lock file beside the file, and both go with the folder.
    const grol::testing::ScopedTempFolder rolls { "grol-bench-rolls" };
    grol::GrolAudioProcessor::rollsFileOverrideForTests() = rolls.folder.getChildFile ("rolls.xml");

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    const auto firstOpens = measureFirstOpens (15);
    RunRecorder reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    printSummary (reporter, firstOpens);

    return 0;
}
