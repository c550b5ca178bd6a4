#include "FuzzChecks.h"
#include "MidiFileFixtures.h"
#include "MidiMutator.h"

// A dropped MIDI file: its bytes read as a reference the way the loader reads a file's bytes.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using grol::ReferenceRefusal;
    const auto count = grol::countMidiFileEvents (data, size);
    auto why = ReferenceRefusal::none;
    const auto loaded = grol::loadReferenceFromMidiData (data, size, "groove", &why);
    grol::fuzz::checkReference (loaded);
    grol::fuzz::require (
        (why == ReferenceRefusal::tooManyEvents)
        == (size <= grol::maxReferenceFileBytes && count.readable && count.events > grol::maxReferenceEvents));

    // Compared with JUCE's reader only where it stays quick: it keeps every event on the heap, which
    // takes seconds for a million events under the sanitizers. The count and the reader walk a
    // track the same way whatever its length.
    constexpr size_t mostEventsComparedWithJuce = 250000;
    if (count.events > mostEventsComparedWithJuce)
        return 0;

    // The count that keeps large files from the reader agrees with what JUCE's reader keeps: a file
    // it saw fewer events in could pass the limit.
    juce::MemoryInputStream in (data, size, false);
    juce::MidiFile midi;
    const bool readable = midi.readFrom (in, false);
    size_t events = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        events += (size_t) midi.getTrack (t)->getNumEvents();
    grol::fuzz::require (count.readable == readable && count.events == events);
    if (! readable)
        return 0;

    // The loader's own reader gives the note-ons JUCE's gives, in JUCE's order, with the same ends,
    // and the same reference as JUCE's path. JUCE's own note-off matching takes time that grows
    // with the square of a track's events, so larger files are linked here by its rule in one pass.
    juce::MidiFile linkedByJuce;
    if (events <= 5000)
    {
        juce::MemoryInputStream again (data, size, false);
        grol::fuzz::require (linkedByJuce.readFrom (again, true));
    }
    else
    {
        grol::testing::linkNoteEndsAsJuceDoes (midi);
        linkedByJuce = std::move (midi);
    }
    double ticksPerQuarter = 0.0;
    const auto read = grol::readMidiFileNoteOns (data, size, ticksPerQuarter);
    grol::fuzz::require (grol::testing::linkedNoteOns (read) == grol::testing::linkedNoteOns (linkedByJuce));

    const auto byJuce = grol::buildReferencePattern (linkedByJuce, "groove");
    grol::fuzz::require (loaded.loaded == byJuce.loaded && loaded.bars == byJuce.bars && loaded.key == byJuce.key
                         && loaded.scale == byJuce.scale && loaded.lowestPitch == byJuce.lowestPitch
                         && loaded.notes == byJuce.notes && loaded.stats == byJuce.stats);
    return 0;
}

GROL_FUZZ_CUSTOM_MUTATOR (grol::fuzz::midi::Mutator)
