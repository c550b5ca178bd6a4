#include "PluginProcessor.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Starts JUCE once for the whole run and points every processor's saved rolls at a file in a
// temporary folder of the run's own, so no test touches the user's own saved rolls (nor leaves the
// file's lock behind).
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    const auto folder = grol::testing::makeUniqueTempFolder ("grol-processor-tests");
    grol::GrolAudioProcessor::rollsFileOverrideForTests() = folder.getChildFile ("rolls.xml");

    const int result = RUN_ALL_TESTS();
    folder.deleteRecursively();
    return result;
}
