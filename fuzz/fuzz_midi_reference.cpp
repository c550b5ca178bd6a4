#include "FuzzChecks.h"

// A dropped MIDI file: its bytes read as a reference the way the loader reads a file's bytes.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The count that keeps large files from JUCE's reader agrees with what that reader keeps: a file
    // it saw fewer events or note-ons in could pass the limits. Without note-off matching JUCE reads
    // in linear time, so any input can be compared.
    const auto count = grol::countMidiFileEvents (data, size);
    juce::MemoryInputStream in (data, size, false);
    juce::MidiFile midi;
    const bool readable = midi.readFrom (in, false);
    size_t events = 0, notes = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
        {
            ++events;
            notes += e->message.isNoteOn() ? 1 : 0;
        }
    grol::fuzz::require (count.readable == readable && count.events == events && count.notes == notes);

    grol::fuzz::checkReference (grol::loadReferenceFromMidiData (data, size, "groove"));
    return 0;
}
