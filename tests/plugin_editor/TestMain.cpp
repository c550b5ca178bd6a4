#include "PluginEditor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Starts JUCE once for the whole run, points every processor's saved rolls at a temporary file so
// no test touches the user's own, and catches the editor's alert so that no window ever opens.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    const juce::TemporaryFile rolls (".xml");
    grol::GrolAudioProcessor::rollsFileOverrideForTests() = rolls.getFile();
    grol::GrolAudioProcessorEditor::alertLauncherForTests() = [] (const juce::String&, const juce::String&) {};

    const int result = RUN_ALL_TESTS();
    rolls.getFile().deleteFile();
    return result;
}
