/*
 * Checks the seed entry and file drops on the editor. Seed tests open the entry, set or type text,
 * close it with Return, Escape or focus loss, and compare the seed, the history size and
 * regenerationCount with their values before. Drop tests call the editor's file-drag handlers
 * directly and read the veil flag, the loaded reference, the alert and the reference-mode
 * controls.
 */
#include "EditorFixture.h"

using namespace grol;
using namespace grol::testing;

TEST_F (EditorTest, TheSeedEntryTakesOnlySixDigitsAndReturnAppliesThem)
{
    click (ui().seedHitArea);
    ASSERT_TRUE (ui().seedEditor.isVisible());
    EXPECT_EQ (ui().seedEditor.getText(), juce::String (processor.currentSeed.load()));

    ui().seedEditor.setText ({}, juce::dontSendNotification);
    // Only digits pass, and at most six: the typed text holds 1 to 9, and only the first six,
    // 123456, remain.
    ui().seedEditor.insertTextAtCaret ("12a 3-4567.89");
    EXPECT_EQ (ui().seedEditor.getText(), "123456");

    ui().seedEditor.onReturnKey();
    EXPECT_FALSE (ui().seedEditor.isVisible());
    EXPECT_EQ (processor.currentSeed.load(), 123456);
    EXPECT_EQ (processor.copyPattern().seed, 123456);
    // Return applies the seed as a new roll in the history, which enables the previous button.
    EXPECT_EQ (processor.rolls.history.size(), 2u);
    EXPECT_TRUE (ui().previousRollButton.isEnabled());

    // The focus loss that follows Return finds the entry closed and changes nothing.
    ui().seedEditor.onFocusLost();
    EXPECT_EQ (processor.rolls.history.size(), 2u);
}

TEST_F (EditorTest, EscapeFocusLossEmptyTextAndTheSameSeedLeaveEverythingAsItWas)
{
    struct Case
    {
        const char* typed;
        int closeWith; // 0 Return, 1 Escape, 2 focus loss
    };
    // Escape and focus loss discard a typed 4242, and Return on empty or blank text does nothing;
    // a null typed text puts the current seed itself in the entry, so Return sees no change and
    // nothing regenerates.
    const Case cases[] = { { "4242", 1 }, { "4242", 2 }, { "", 0 }, { "  ", 0 }, { nullptr, 0 } };
    for (const auto& c : cases)
    {
        const auto seed = processor.currentSeed.load();
        const auto history = processor.rolls.history.size();
        const auto regenerations = processor.regenerationCount;
        ui().beginSeedEntry();
        ui().seedEditor.setText (c.typed != nullptr ? juce::String (c.typed) : juce::String (seed),
                                 juce::dontSendNotification);
        if (c.closeWith == 0)
            ui().seedEditor.onReturnKey();
        else if (c.closeWith == 1)
            ui().seedEditor.onEscapeKey();
        else
            ui().seedEditor.onFocusLost();
        EXPECT_FALSE (ui().seedEditor.isVisible()) << c.typed;
        EXPECT_EQ (processor.currentSeed.load(), seed) << c.typed;
        EXPECT_EQ (processor.rolls.history.size(), history) << c.typed;
        EXPECT_EQ (processor.regenerationCount, regenerations) << c.typed;
    }
}

TEST_F (EditorTest, ATypedZeroBecomesSeedOne)
{
    for (const char* typed : { "0", "000000" })
    {
        // Setting seed 77 first makes sure a result of 1 comes from this pass and not the one
        // before.
        processor.setSeed (77);
        ui().beginSeedEntry();
        ui().seedEditor.setText (typed, juce::dontSendNotification);
        ui().seedEditor.onReturnKey();
        EXPECT_EQ (processor.currentSeed.load(), 1) << typed;
    }
}

TEST_F (EditorTest, OpeningTheSeedEntryTwiceKeepsWhatWasTyped)
{
    ui().beginSeedEntry();
    ui().seedEditor.setText ("55", juce::dontSendNotification);
    // A second open while the entry shows must not reset its text to the current seed.
    ui().beginSeedEntry();
    EXPECT_EQ (ui().seedEditor.getText(), "55");
}

TEST_F (EditorTest, OnlyDragsHoldingAMidiFileShowTheDropVeil)
{
    struct Case
    {
        juce::StringArray files;
        bool veil;
    };
    // One MIDI file anywhere in the list is enough, .mid and .midi match in any case, only the
    // last extension counts, and an empty list shows no veil.
    const Case cases[] = {
        { { "/a/notes.txt" }, false },
        { { "/a/song.wav", "/a/notes.txt" }, false },
        { { "/a/notes.txt", "/a/groove.MID" }, true },
        { { "/a/groove.midi" }, true },
        { { "/a/groove.MiDi" }, true },
        { { "/a/groove.mid.txt" }, false },
        { {}, false },
    };
    for (const auto& c : cases)
    {
        editor->fileDragEnter (c.files, 10, 10);
        EXPECT_EQ (ui().fileDragHover, c.veil) << c.files.joinIntoString (",");
        editor->fileDragExit (c.files);
        EXPECT_FALSE (ui().fileDragHover);
    }
}

TEST_F (EditorTest, ADropLoadsTheFirstMidiFileAndEntersTheReferenceMode)
{
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not a MIDI file");
    const auto first = writeReferenceFile (folder, "FIRST GROOVE.MID");
    const auto second = writeReferenceFile (folder, "second.mid");

    editor->fileDragEnter ({ first.getFullPathName() }, 0, 0);
    // The text file is skipped without an alert, and the first MIDI file in list order is loaded,
    // named without its extension and keeping its capitals; the drop also clears the veil the
    // enter set.
    editor->filesDropped ({ text.getFullPathName(), first.getFullPathName(), second.getFullPathName() }, 5, 5);

    EXPECT_FALSE (ui().fileDragHover);
    EXPECT_FALSE (ui().alert->isVisible());
    ASSERT_TRUE (processor.reference.isPresent());
    EXPECT_EQ (processor.reference.name, "FIRST GROOVE");
    EXPECT_TRUE (ui().varySlider.isVisible());
    EXPECT_FALSE (ui().styleSelector->isEnabled());
    EXPECT_FALSE (ui().referenceCardBounds.isEmpty());
}

TEST_F (EditorTest, AFileWithoutNotesShowsTheAlertAndChangesNothing)
{
    ASSERT_TRUE (processor.loadReference (writeReferenceFile (folder, "kept.mid")));
    // Reopened so the editor starts in reference mode with kept.mid, the state every bad drop must
    // leave as it is.
    reopenEditor();

    juce::MidiFile empty;
    empty.setTicksPerQuarterNote (480);
    empty.addTrack (juce::MidiMessageSequence());
    const auto noNotes = folder.getChildFile ("empty.mid");
    {
        juce::FileOutputStream out (noNotes);
        empty.writeTo (out);
    }
    const auto notMidi = folder.getChildFile ("fake.mid");
    notMidi.replaceWithText ("MThd? no.");

    // A MIDI file whose only track is empty, text behind a .mid extension and a path that does not
    // exist all get the same alert.
    for (const auto& file : { noNotes, notMidi, folder.getChildFile ("missing.mid") })
    {
        const auto seed = processor.currentSeed.load();
        const auto regenerations = processor.regenerationCount;
        editor->filesDropped ({ file.getFullPathName() }, 0, 0);
        EXPECT_TRUE (ui().alert->isVisible()) << file.getFileName();
        EXPECT_EQ (ui().alert.titleText, "GROL");
        EXPECT_EQ (ui().alert.messageText,
                   "That file has no notes GROL can read.\n\nDrop a MIDI file holding a bassline: one or two "
                   "bars is ideal, and anything longer than four bars is read from its first four.");
        EXPECT_EQ (processor.reference.name, "kept");
        EXPECT_EQ (processor.currentSeed.load(), seed);
        EXPECT_EQ (processor.regenerationCount, regenerations);
        EXPECT_TRUE (ui().varySlider.isVisible());
        // Closing the alert before the next file makes each pass show its own alert anew.
        click (ui().alert.okButton);
        EXPECT_FALSE (ui().alert->isVisible()) << file.getFileName();
    }
}
