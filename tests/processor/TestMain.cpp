#include "PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Starts JUCE once for the whole run and points every processor's saved rolls at a temporary file,
// so no test touches the user's own saved rolls.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    const juce::TemporaryFile rolls (".xml");
    grol::GrolAudioProcessor::rollsFileOverrideForTests() = rolls.getFile();

    const int result = RUN_ALL_TESTS();
    rolls.getFile().deleteFile();
    return result;
}
