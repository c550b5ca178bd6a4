#include "DragMidiExport.h"
#include "ProcessorTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

using namespace grol;

TEST (DragExport, TheCurrentPatternLeavesAsAMidiFileNamedFromItsSettings)
{
    const auto root = grol::testing::makeUniqueTempFolder ("grol-drag-export");
    const struct Cleanup
    {
        juce::File folder;
        ~Cleanup() { folder.deleteRecursively(); }
    } cleanup { root };
    const auto folder = root.getChildFile ("GROL");
    GrolAudioProcessor p;
    p.setChoiceParameter (ParamIDs::key, 9);
    p.setChoiceParameter (ParamIDs::bars, 1);
    p.setSeed (48213);
    p.hostBpm = 120.0;

    const auto file = writeDragMidiFile (p, folder);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), folder);
    EXPECT_EQ (file.getFileName(), "GROL A minor 2bars 48213.mid");

    juce::FileInputStream in (file);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    int noteOns = 0;
    for (const auto* e : *midi.getTrack (0))
        noteOns += e->message.isNoteOn() ? 1 : 0;
    EXPECT_EQ (noteOns, (int) p.copyPattern().notes.size());

    // A pattern without notes gives no file and creates no folder.
    folder.deleteRecursively();
    p.currentPattern.notes.clear();
    EXPECT_EQ (writeDragMidiFile (p, folder), juce::File());
    EXPECT_FALSE (folder.exists());
    grol::testing::runPendingMessages();
}
