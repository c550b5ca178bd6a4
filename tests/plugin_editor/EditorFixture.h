#pragma once

#include "Palette.h"
#include "PluginEditor.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace juce
{
// JUCE's Linux message loop step (juce_events); lets a test run the message loop without a
// modal loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace grol::testing
{

// Delivers every message already posted to the message thread (change messages, async updates).
inline void runPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// A MIDI file of one bar in A minor: A, C, E, G on the beats, at 480 ticks per quarter.
inline juce::File writeReferenceFile (const juce::File& folder, const juce::String& name)
{
    juce::MidiMessageSequence track;
    const int pitches[] = { 45, 48, 52, 55 };
    for (int i = 0; i < 4; ++i)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, pitches[i], (juce::uint8) 100), i * 480.0);
        track.addEvent (juce::MidiMessage::noteOff (1, pitches[i]), i * 480.0 + 200.0);
    }
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}

// A processor with an editor open on it, a temporary folder, the saved list emptied and the theme
// flag restored afterwards. Alerts are counted instead of shown.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.rolls.savedRolls.clear();
        processor.rolls.save();
        alerts = 0;
        GrolAudioProcessorEditor::alertLauncherForTests() = [this] (const juce::String& title, const juce::String& message)
        {
            ++alerts;
            lastAlertTitle = title;
            lastAlertMessage = message;
        };
        openEditor();
    }

    void TearDown() override
    {
        closeEditor();
        GrolAudioProcessorEditor::alertLauncherForTests() = [] (const juce::String&, const juce::String&) {};
        isDarkTheme = savedTheme;
        folder.deleteRecursively();
    }

    void openEditor() { editor = std::make_unique<GrolAudioProcessorEditor> (processor); }

    void closeEditor()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void reopenEditor()
    {
        closeEditor();
        openEditor();
    }

    // The whole window as the user sees it, at the window's own size.
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    const bool savedTheme = isDarkTheme;
    GrolAudioProcessor processor;
    std::unique_ptr<GrolAudioProcessorEditor> editor;
    juce::File folder = makeUniqueTempFolder ("grol-editor");
    int alerts = 0;
    juce::String lastAlertTitle, lastAlertMessage;
};

} // namespace grol::testing
