#include "PreviewTransport.h"

#include <algorithm>
#include <cmath>

namespace grol
{
namespace
{
// Appends without ever growing the list (see the header). A note-on keeps one slot free behind it
// so that a later note-off still fits.
bool appendNoteOn (PreviewTransport::NoteList& notes, const PreviewNoteEvent& e) noexcept
{
    if (notes.size() + 1 >= notes.capacity())
        return false;
    notes.push_back (e);
    return true;
}

bool appendWithinCapacity (PreviewTransport::NoteList& notes, const PreviewNoteEvent& e) noexcept
{
    if (notes.size() >= notes.capacity())
        return false;
    notes.push_back (e);
    return true;
}

bool appendWithinCapacity (PreviewTransport::DrumList& drums, const DrumTrigger& t) noexcept
{
    if (drums.size() >= drums.capacity())
        return false;
    drums.push_back (t);
    return true;
}
} // namespace

void PreviewTransport::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    reset();
}

void PreviewTransport::reset() noexcept
{
    position = 0.0;
    atLoopStart = false;
    noteHeld = false;
    heldPitch = -1;
    wasSynced = false;
    phase.store (0.0f, std::memory_order_relaxed);
}

void PreviewTransport::start() noexcept
{
    reset();
    running.store (true, std::memory_order_relaxed);
}

void PreviewTransport::stop (NoteList& notes) noexcept
{
    running.store (false, std::memory_order_relaxed);
    endHeldNote (notes, 0);
    reset();
}

void PreviewTransport::setTempo (double tempo) noexcept
{
    // The comparison is false for NaN, which therefore also gives the default tempo.
    bpm = (tempo >= 20.0 && tempo <= 400.0) ? tempo : 126.0;
}

void PreviewTransport::setSwingTicks (int32_t ticks) noexcept
{
    swingDelay = std::clamp (ticks, 0, 239);
}

void PreviewTransport::seek (double tick, NoteList& notes) noexcept
{
    endHeldNote (notes, 0);
    position = tick;
    atLoopStart = (tick <= 0.0);
}

void PreviewTransport::emitNoteOff (NoteList& notes, int32_t offset, int32_t pitch) noexcept
{
    appendWithinCapacity (notes, PreviewNoteEvent { offset, false, pitch, 1.0f, false });
}

void PreviewTransport::endHeldNote (NoteList& notes, int32_t offset) noexcept
{
    if (! noteHeld)
        return;
    emitNoteOff (notes, offset, heldPitch);
    noteHeld = false;
    heldPitch = -1;
}

void PreviewTransport::process (const Bassline& pattern, int numSamples, NoteList& notes, DrumList& drums) noexcept
{
    if (! running.load (std::memory_order_relaxed) || numSamples <= 0 || pattern.notes.empty()
        || pattern.lengthTicks < 1)
        return;

    const double length = (double) pattern.lengthTicks;
    const double ticksPerSample = bpm / 60.0 * 960.0 / sampleRate;

    // A tempo or rate that slipped past the setters' rules (NaN, infinity) stops the clock rather
    // than poisoning the position.
    if (! (ticksPerSample > 0.0) || ! std::isfinite (ticksPerSample))
        return;

    bool locked = false;

    if (syncToHost && hostPlaying)
    {
        double t = std::fmod (hostPpq * 960.0, length);

        // A host position that is not a finite number counts as no musical position at all.
        if (std::isfinite (t))
        {
            locked = true;

            if (t < 0.0)
                t += length;

            const double tolerance = std::max (0.5, 4.0 * ticksPerSample);

            // Close to the seam on either side counts as the loop start.
            if (t <= tolerance || t >= length - tolerance)
                t = 0.0;

            double drift = t - position;
            if (drift > length * 0.5)
                drift -= length;
            else if (drift < -length * 0.5)
                drift += length;

            // Small drift is ignored: the transport keeps its own sample-accurate position while
            // the host plays on steadily.
            if (! wasSynced || std::abs (drift) > tolerance)
                seek (t, notes);
        }
    }

    wasSynced = locked;

    int offset = 0;
    int remaining = numSamples;

    while (remaining > 0)
    {
        // Samples until the loop end, rounded up, so a chunk passes the seam by less than one
        // sample's worth of ticks. Decided in double so that no conversion can overflow.
        const double toLoopEnd = std::ceil ((length - position) / ticksPerSample);
        const int chunk = toLoopEnd < 1.0 ? 1 : (toLoopEnd >= (double) remaining ? remaining : (int) toLoopEnd);

        emitEvents (pattern, offset, chunk, ticksPerSample, notes, &drums);
        offset += chunk;
        remaining -= chunk;

        if (position >= length)
        {
            position -= length;
            if (position < 0.0 || position >= length)
                position = 0.0;
            atLoopStart = true;

            // A note still sounding at the seam always ends there.
            endHeldNote (notes, offset);
        }
    }

    phase.store ((float) (position / length), std::memory_order_relaxed);
}

void PreviewTransport::emitEvents (const Bassline& pattern, int baseOffset, int chunkSamples, double ticksPerSample,
                                   NoteList& notes, DrumList* drums) noexcept
{
    if (chunkSamples <= 0)
        return;

    const double windowEnd = position + chunkSamples * ticksPerSample;

    // The first window after the seam starts at 0, so that tick 0 (and anything the overshoot
    // passed over) sounds at the chunk's first sample instead of being lost.
    const double windowStart = atLoopStart ? 0.0 : position;
    atLoopStart = false;

    const auto inWindow = [&] (double tick) { return windowStart <= tick && tick < windowEnd; };

    const auto offsetOfTick = [&] (double tick) {
        // Ticks before `position` (only in a window that starts at 0) land on the first sample;
        // clamped in double so that the conversion cannot overflow.
        const double samples = std::max (0.0, std::floor ((tick - position) / ticksPerSample));
        return baseOffset + (int32_t) std::min (samples, (double) chunkSamples);
    };

    if (drums != nullptr)
    {
        const int64_t numSteps = (int64_t) pattern.bars * stepsPerBar;

        // Only the steps whose tick (plus at most 239 ticks of swing) can lie in the window are
        // looked at; the test below still decides.
        const auto stepAt = [numSteps] (double tick) {
            const double step = std::floor (tick / (double) ticksPerStep);
            return step <= 0.0 ? (int64_t) 0 : (step >= (double) numSteps ? numSteps : (int64_t) step);
        };
        const int64_t firstStep = stepAt (windowStart - 239.0);
        const int64_t endStep = std::min (numSteps, stepAt (windowEnd) + 1);

        for (int64_t i = firstStep; i < endStep; ++i)
        {
            double tick = (double) (i * ticksPerStep);
            if ((i & 1) != 0)
                tick += (double) swingDelay;

            if (inWindow (tick))
                appendWithinCapacity (*drums, DrumTrigger { offsetOfTick (tick), (int32_t) (i % stepsPerBar) });
        }
    }

    const auto& list = pattern.notes;

    for (size_t j = 0; j < list.size(); ++j)
    {
        const auto& note = list[j];

        if (inWindow ((double) note.tick))
        {
            // Legato is read before this note counts as held: only another held note glides.
            appendNoteOn (notes,
                          PreviewNoteEvent { offsetOfTick ((double) note.tick), true, note.pitch,
                                             (float) note.velocity / 127.0f, note.slide && noteHeld });
            noteHeld = true;
            heldPitch = note.pitch;
        }

        // A note that runs into the next one gets no note-off of its own.
        const int64_t end = (int64_t) note.tick + (int64_t) note.length;
        if (j + 1 < list.size() && end > (int64_t) list[j + 1].tick)
            continue;

        if (inWindow ((double) end))
        {
            emitNoteOff (notes, offsetOfTick ((double) end), note.pitch);

            if (note.pitch == heldPitch)
            {
                noteHeld = false;
                heldPitch = -1;
            }
        }
    }

    position = windowEnd;
}

} // namespace grol
