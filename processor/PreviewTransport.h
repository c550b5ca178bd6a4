#pragma once

#include "PatternTypes.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The preview's sequencer: once per audio block it walks the current pattern and turns it into
// sample-accurate note events for the bass voice and sixteenth-step triggers for the drums, looping
// the pattern on its own clock or locked to the host's musical position.
namespace grol
{

struct PreviewNoteEvent
{
    int32_t offset = 0; // sample offset inside the current block
    bool noteOn = false;
    int32_t pitch = 0;
    float velocity = 1.0f; // note velocity / 127 for a note-on, 1.0 for a note-off
    bool legato = false;   // a slid note that starts while another note is still held
};

struct DrumTrigger
{
    int32_t offset = 0; // sample offset inside the current block
    int32_t step = 0;   // sixteenth step inside its bar, 0..15
};

// Event lists are owned by the caller and reserved on the message thread. The transport never
// grows them: an event that does not fit into a list's reserved capacity is dropped, while the
// transport's own state moves on exactly as if it had been emitted. A note-on is only appended
// while room for one more event remains, so a list that fills up still ends with a note-off after
// its last note-on whenever the pattern releases that note within the block. Only a pathological
// block (hundreds of sixteenths at a tiny sample rate) can fill the lists.
//
// Threads: everything runs on the audio thread, except prepare (while no block runs) and the
// editor's relaxed reads of `running` and `phase`. Nothing here allocates, locks or waits.
class PreviewTransport
{
public:
    using NoteList = std::vector<PreviewNoteEvent>;
    using DrumList = std::vector<DrumTrigger>;

    double sampleRate = 44100.0;
    double bpm = 126.0;
    double position = 0.0;    // loop position in ticks, 0 <= position < length between blocks
    int32_t swingDelay = 0;   // ticks added to drum triggers on odd sixteenths, 0..239
    bool atLoopStart = false; // the next window starts at tick 0 instead of at `position`
    std::atomic<bool> running { false };
    bool noteHeld = false;
    int32_t heldPitch = -1;
    bool syncToHost = false;  // copied from the processor every block
    bool hostPlaying = false; // the host plays and reported a musical position this block
    double hostPpq = 0.0;
    bool wasSynced = false; // the previous processed block followed the host
    std::atomic<float> phase { 0.0f };

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;
    void start() noexcept;
    void stop (NoteList& notes) noexcept;
    void setTempo (double tempo) noexcept;
    void setSwingTicks (int32_t ticks) noexcept;
    void seek (double tick, NoteList& notes) noexcept;

    // Appends the events of one block. The pattern must stay unchanged during the call.
    void process (const Bassline& pattern, int numSamples, NoteList& notes, DrumList& drums) noexcept;

    // The events of one chunk that does not cross the loop end; advances `position` by
    // chunkSamples * ticksPerSample. Without a drum list no triggers are produced.
    void emitEvents (const Bassline& pattern, int baseOffset, int chunkSamples, double ticksPerSample, NoteList& notes,
                     DrumList* drums) noexcept;

    bool isRunning() const noexcept { return running.load (std::memory_order_relaxed); }
    float getPhase() const noexcept { return phase.load (std::memory_order_relaxed); }

private:
    void emitNoteOff (NoteList& notes, int32_t offset, int32_t pitch) noexcept;
    void endHeldNote (NoteList& notes, int32_t offset) noexcept;
};

} // namespace grol
