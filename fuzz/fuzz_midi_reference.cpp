#include "FuzzChecks.h"
#include "MidiFileFixtures.h"

// A dropped MIDI file: its bytes read as a reference the way the loader reads a file's bytes.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The count that keeps large files from JUCE's reader agrees with what that reader keeps: a file
    // it saw fewer events in could pass the limit. Without note-off matching JUCE reads in
    // linear time, so any input can be compared.
    const auto count = grol::countMidiFileEvents (data, size);
    juce::MemoryInputStream in (data, size, false);
    juce::MidiFile midi;
    const bool readable = midi.readFrom (in, false);
    size_t events = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        events += (size_t) midi.getTrack (t)->getNumEvents();
    grol::fuzz::require (count.readable == readable && count.events == events);

    // The loader's one-pass linking of note-ons to their ends agrees with JUCE's own, whose time
    // grows with the square of a track's events: compared only where that stays quick.
    if (readable && events <= 5000)
    {
        juce::MemoryInputStream again (data, size, false);
        juce::MidiFile linkedByJuce;
        grol::fuzz::require (linkedByJuce.readFrom (again, true));
        grol::linkNoteEnds (midi);
        grol::fuzz::require (grol::testing::linkedNoteOns (midi) == grol::testing::linkedNoteOns (linkedByJuce));
    }

    grol::fuzz::checkReference (grol::loadReferenceFromMidiData (data, size, "groove"));
    return 0;
}
