#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Starts JUCE's GUI support once for the whole run: the editor's components are built and painted
// into images, with no display.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
