#include "DragMidiExport.h"
#include "DragMidiFile.h"
#include "ProcessorTestSupport.h"
#include "RollStore.h"
#include "ScopedEnv.h"
#include "SettingsFileCheck.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

using namespace grol;

namespace
{
struct TempRoot : grol::testing::ScopedTempFolder
{
    TempRoot() : ScopedTempFolder ("grol-drag-export") {}
};
} // namespace

TEST (DragExport, TheCurrentPatternLeavesAsAMidiFileNamedFromItsSettings)
{
    const TempRoot temp;
    const auto& root = temp.folder;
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

// A relative home would put drag files, saved rolls and the standalone program's settings below
// whatever folder the program was started in: it is refused like a folder of another user, and
// they live in memory only (no drag file: a drag does nothing). The same for a home whose paths
// would be too long to open. A usable home is taken as it is.
TEST (DragExport, HomeThatIsRelativeOrTooLongKeepsNothingOnDisk)
{
    const TempRoot temp;
    const auto& root = temp.folder;
    const grol::testing::ScopedWorkingFolder inRoot (root);
    const grol::testing::ScopedEnv runtime ("XDG_RUNTIME_DIR", nullptr);
    const grol::testing::ScopedEnv cache ("XDG_CACHE_HOME", nullptr);
    const grol::testing::ScopedEnv config ("XDG_CONFIG_HOME", nullptr);

    const auto home = root.getChildFile ("home");
    const auto tooLong = "/" + juce::String::repeatedString ("h/", 1960);
    struct Case
    {
        juce::String home;
        bool usable;
    };
    const Case cases[] = {
        { "home", false }, { "./home", false }, { "", false }, { tooLong, false }, { home.getFullPathName(), true },
    };
    GrolAudioProcessor p;
    for (const auto& c : cases)
    {
        const grol::testing::ScopedEnv homeEnv ("HOME", c.home.toRawUTF8());
        EXPECT_EQ (dragTempFolder() != juce::File(), c.usable) << c.home;
        EXPECT_EQ (RollStore::rollsFile() != juce::File(), c.usable) << c.home;
        EXPECT_EQ (standaloneSettingsFile() != juce::File(), c.usable) << c.home;
        if (c.usable)
            continue;

        EXPECT_EQ (writeDragMidiFile (p), juce::File()) << c.home;
        EXPECT_EQ (RollStore().getFile(), juce::File()) << c.home;
        // The standalone program keeps its settings in memory and never writes them.
        EXPECT_EQ (setAsideDamagedSettingsFile (standaloneSettingsFile()).kind, SettingsFileOutcome::Kind::keptAside)
            << c.home;
        EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << c.home;
    }

    // A usable home: everything lies below it.
    const grol::testing::ScopedEnv homeEnv ("HOME", home.getFullPathName().toRawUTF8());
    EXPECT_TRUE (writeDragMidiFile (p).isAChildOf (home));
    EXPECT_TRUE (RollStore::rollsFile().isAChildOf (home));
    EXPECT_TRUE (standaloneSettingsFile().isAChildOf (home));
    grol::testing::runPendingMessages();
}
