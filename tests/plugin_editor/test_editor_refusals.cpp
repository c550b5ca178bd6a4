#include "EditorFixture.h"
#include "MidiFileFixtures.h"

using namespace grol;
using namespace grol::testing;

// A dropped file refused for its size says so, naming the limit, rather than that it has no notes;
// the reference in use stays.
TEST_F (EditorTest, AFileRefusedForItsSizeGetsAnAlertSayingSo)
{
    ASSERT_TRUE (processor.loadReference (writeReferenceFile (folder, "kept.mid")));
    reopenEditor();

    auto write = [this] (const char* name, const MidiBytes& bytes) {
        const auto f = folder.getChildFile (name);
        EXPECT_TRUE (f.replaceWithData (bytes.data(), bytes.size()));
        return f;
    };
    const juce::String smaller ("\n\nExport only the bass part of the song, or a few bars of it, and drop that.");
    const std::pair<juce::File, juce::String> cases[] = {
        { write ("huge.mid", MidiBytes (maxReferenceFileBytes + 1, 0)),
          "That file is larger than 4 MB, the most GROL reads." + smaller },
        { write ("dense.mid", repeatedEventFile ({ 0xd0, 64 }, maxReferenceEvents, 1, true)),
          "That file holds more than a million MIDI events (notes, controller moves and the like), the most GROL "
          "reads."
              + smaller },
        { write ("silent.mid", repeatedEventFile ({ 0xb0, 7, 100 }, 4, 1, false)),
          "That file has no notes GROL can read.\n\nDrop a MIDI file holding a bassline: one or two bars is ideal, "
          "and anything longer than four bars is read from its first four." },
    };
    for (const auto& [file, message] : cases)
    {
        SCOPED_TRACE (file.getFileName());
        editor->filesDropped ({ file.getFullPathName() }, 0, 0);
        EXPECT_TRUE (ui().alert->isVisible());
        EXPECT_EQ (ui().alert.titleText, "GROL");
        EXPECT_EQ (ui().alert.messageText, message);
        EXPECT_EQ (processor.reference.name, "kept");
        click (ui().alert.okButton);
    }
}

// The alert is part of the window, never a window of its own (a second "GROL" in the desktop's
// window list, which a window manager may put behind this one): it covers the whole window, in
// front, takes the clicks meant for what lies under it, and goes with its button, Return or Escape.
TEST_F (EditorTest, TheAlertIsDrawnInsideTheWindowAndGoesWithItsButtonReturnOrEscape)
{
    const auto silent = folder.getChildFile ("silent.mid");
    ASSERT_TRUE (silent.replaceWithText ("MThd? no."));
    const int windows = juce::Desktop::getInstance().getNumComponents();
    const auto key = [this] (int code) { return ui().alert->keyPressed (juce::KeyPress (code)); };

    const std::pair<const char*, std::function<void()>> dismissals[] = {
        { "its button", [this] { EXPECT_TRUE (click (ui().alert.okButton)); } },
        { "Return", [&] { EXPECT_TRUE (key (juce::KeyPress::returnKey)); } },
        { "Escape", [&] { EXPECT_TRUE (key (juce::KeyPress::escapeKey)); } },
    };
    for (const auto& [how, dismiss] : dismissals)
    {
        SCOPED_TRACE (how);
        editor->filesDropped ({ silent.getFullPathName() }, 0, 0);
        runPendingMessages();
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windows);
        ASSERT_TRUE (ui().alert->isVisible());
        EXPECT_TRUE (editor->isParentOf (ui().alert.get()));
        EXPECT_EQ (ui().alert->getBounds(), ui().content.getLocalBounds());
        EXPECT_TRUE (ui().content.getLocalBounds().contains (ui().alert.card));

        const auto seed = processor.currentSeed.load();
        EXPECT_FALSE (click (ui().newRollButton));
        EXPECT_FALSE (key ('a'));
        EXPECT_TRUE (ui().alert->isVisible());
        EXPECT_EQ (processor.currentSeed.load(), seed);

        dismiss();
        EXPECT_FALSE (ui().alert->isVisible());
        EXPECT_TRUE (click (ui().newRollButton));
        EXPECT_NE (processor.currentSeed.load(), seed);
    }
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windows);
}
