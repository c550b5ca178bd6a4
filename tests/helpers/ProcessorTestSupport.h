#pragma once

#include "PluginProcessor.h"

#include "MessageLoop.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace grol::testing
{

// A host's play head whose answers the test sets.
struct FakePlayHead : public juce::AudioPlayHead
{
    bool hasPosition = true;
    bool hasPpq = true;
    bool playing = false;
    double ppq = 0.0;
    std::optional<double> bpm = 126.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        if (hasPpq)
            info.setPpqPosition (ppq);
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};

// A one-bar MIDI file in A minor: A, C, E, G on the beats, at 480 ticks per quarter.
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

// Runs the message loop until the processor's parameter timer has handled every pending parameter
// change (with runMessagesUntil's generous bound), then delivers what that regeneration posted.
inline void runUntilParametersHandled (GrolAudioProcessor& processor)
{
    runMessagesUntil ([&processor] { return ! processor.regenerationPending.load(); });
    runPendingMessages();
}

} // namespace grol::testing
