#include "ComponentAccess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Starts JUCE once for the whole run and points every processor's saved rolls and the dragged MIDI
// files at a temporary folder of the run's own so no test touches the user's own.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    const auto folder = grol::testing::makeUniqueTempFolder ("grol-plugin-editor-tests");
    grol::GrolAudioProcessor::rollsFileOverrideForTests() = folder.getChildFile ("rolls.xml");
    // The drag folder lies in the user's runtime folder, which this one stands for.
    const auto runtime = folder.getChildFile ("run");
    runtime.createDirectory();
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);

    const int result = RUN_ALL_TESTS();
    folder.deleteRecursively();
    return result;
}
