#pragma once

#include "PreviewLevel.h"
#include "SampleResources.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// The preview's monophonic bass sampler: a decoded one-shot played at the note's pitch, with glides
// between slid notes, envelopes, optional drive, a low-pass filter, a high shelf, and short fades
// that keep fresh starts and retriggers free of clicks.
namespace grol
{

// One decoded bass one-shot. Decoded once on the message thread, read-only afterwards.
struct BassSample
{
    juce::AudioBuffer<float> samples;
    double fileRate = 44100.0;
    int32_t rootNote = 60; // the note at which the sample sounds at its own pitch
    bool loop = false;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    juce::String name;

    int getNumFrames() const noexcept { return samples.getNumSamples(); }

    // Linear interpolation; 0 outside the frames. The last frame is held, not faded to zero.
    float readInterpolated (int channel, double position) const noexcept;

    // Decodes every frame of the reader (which is released either way); false when there is no
    // reader or it reports no frames.
    bool loadFromReader (std::unique_ptr<juce::AudioFormatReader> reader, const juce::String& displayName);

    // Decodes straight from the bytes (not copied) with one of the manager's formats.
    bool loadFromMemory (const void* data, size_t size, juce::AudioFormatManager& formats,
                         const juce::String& displayName);
};

struct EnvelopeSettings
{
    float attack = 0.001f; // seconds
    float decay = 0.1f;    // seconds
    float sustain = 1.0f;  // 0..1
    float release = 0.1f;  // seconds
    float curve = 0.0f;    // -1..1, shapes the decay
};

struct PreviewEnvelope
{
    enum Stage : int32_t
    {
        idle = 0,
        attackStage = 1,
        decayStage = 2,
        sustainStage = 3,
        releaseStage = 4
    };

    int32_t stage = idle;
    float attack = 0.001f, decay = 0.1f, sustain = 1.0f, release = 0.1f, curve = 0.0f;
    double sampleRate = 44100.0;
    float progress = 0.0f;
    float attackRate = 1.0f, decayRate = 1.0f, releaseRate = 1.0f;
    float decayPower = 1.0f;
    float level = 0.0f;
    float releaseStart = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> sustainSmoother;

    inline float nextLevel() noexcept;
    // Exactly what `samples` calls of nextLevel leave behind, with the level worked out only for the
    // last of them: for an envelope whose values are not needed on the way.
    void skip (int samples) noexcept;
    void updateRates() noexcept;
    void applySettings (const EnvelopeSettings& s) noexcept;
};

// JUCE's TPT state-variable filter (juce::dsp::StateVariableTPTFilter<float>), low-pass output, for
// two channels: the same formulas in the same order, so the same samples, but defined here so that
// the voice's render loop can run it inline with its state in registers.
struct PreviewFilter
{
    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    float s1[2] {}, s2[2] {};
    double sampleRate = 44100.0;
    float cutoffFrequency = 1000.0f;
    float resonance = static_cast<float> (1.0 / std::sqrt (2.0));

    PreviewFilter() noexcept { update(); }

    void prepare (double rate) noexcept
    {
        sampleRate = rate;
        reset();
        update();
    }
    void reset() noexcept { s1[0] = s1[1] = s2[0] = s2[1] = 0.0f; }
    void setCutoffFrequency (float hz) noexcept
    {
        cutoffFrequency = hz;
        update();
    }
    void setResonance (float r) noexcept
    {
        resonance = r;
        update();
    }
    float getCutoffFrequency() const noexcept { return cutoffFrequency; }
    float getResonance() const noexcept { return resonance; }

    void update() noexcept
    {
        g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffFrequency / sampleRate));
        R2 = static_cast<float> (1.0 / resonance);
        h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
    }

    // One sample through the filter with the given state (one channel's s1, s2).
    static float lowpass (float x, float& ls1, float& ls2, float g, float h, float gPlusR2) noexcept
    {
        const float yHP = h * (x - ls1 * gPlusR2 - ls2);
        const float yBP = yHP * g + ls1;
        ls1 = yHP * g + yBP;
        const float yLP = yBP * g + ls2;
        ls2 = yBP * g + yLP;
        return yLP;
    }

    float processSample (int channel, float x) noexcept
    {
        const size_t c = channel > 0 ? 1 : 0;
        return lowpass (x, s1[c], s2[c], g, h, g + R2);
    }
};

// Threads: prepare and the loaders run while no block runs (message thread); everything else runs
// on the audio thread and never allocates, locks or waits. The voice never owns its sample: the
// audio callback points `sample` at one of the processor's decoded samples before rendering.
class PreviewVoice
{
public:
    enum PendingState : int32_t
    {
        noPending = 0,
        fadingOut = 1,
        fadingIn = 2
    };

    const BassSample* sample = nullptr;
    double outputRate = 44100.0;
    double position = 0.0;                                                       // read position in source frames
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> rateSmoother; // source frames per output sample
    int32_t currentNote = 60;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainSmoother;
    float glideMs = 40.0f;
    bool glideOnNoteOn = false;
    int32_t transpose = 0;
    bool hasPlayed = false;
    PreviewEnvelope ampEnvelope, filterEnvelope;
    EnvelopeSettings ampSettings, filterSettings;
    PreviewFilter filter;
    float cutoffHz = 800.0f;
    float resonance = 0.7f;
    float envAmount = 0.5f;
    float keyTrack = 0.3f;

    struct ShelfCoefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };
    struct ShelfState
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };
    ShelfCoefficients shelfCoefficients;
    ShelfState shelfState[2];
    float shelfDb = 0.0f;

    float drive = 0.2f;
    float level = 0.85f;
    int32_t pendingState = noPending;
    float fade = 1.0f;
    float fadeStep = 1.0f;
    int32_t pendingPitch = 60;
    float pendingVelocity = 1.0f;
    bool pendingAccent = false;

    PreviewVoice();

    void prepare (double sampleRate);

    void noteOn (int32_t pitch, float velocity, bool legato, bool accent) noexcept;
    void noteOff() noexcept;

    // Adds the voice into samples start .. start + count - 1 of the buffer (at most its first two
    // channels).
    void render (juce::AudioBuffer<float>& buffer, int start, int count) noexcept;

    void startNote (int32_t pitch, float velocity, bool accent) noexcept;
    double playbackRate (int32_t pitch) const noexcept;
    void resetFilters() noexcept;
    bool isActive() const noexcept;

    void setAmpEnvelope (float attackMs, float decayMs, float sustain, float releaseMs, float curve) noexcept;
    void setFilterEnvelope (float attackMs, float decayMs, float sustain, float releaseMs) noexcept;
    void setFilter (float cutoff, float resonance01, float envelopeAmount, float keyTracking) noexcept;
    void setDrive (float amount) noexcept;
    void setShelfGain (float dB) noexcept;
    void setLevel (float newLevel) noexcept;

    // Called once per block after the block's level has been set: when it differs from
    // `previous`, the level moves in a straight line across the block's samples 0 .. blockLength
    // - 1 from `previous` to the new level (reached at the last sample) instead of stepping.
    void rampLevelFrom (float previous, int blockLength) noexcept;
    float rampFrom = 0.0f, rampTo = 0.0f;
    int rampLength = 0; // 0: no ramp in this block
    void setGlideTime (float ms) noexcept;

private:
    struct FilterCoefficients
    {
        float g = 0.0f, h = 0.0f, gPlusR2 = 0.0f;
    };

    // Sets the filter's cutoff for the current note and the given filter envelope level.
    FilterCoefficients updateCutoff (float envelopeLevel) noexcept;

    // The key-tracked base cutoff and what it was last worked out from.
    int32_t trackedNote = std::numeric_limits<int32_t>::min();
    float trackedKeyTrack = 0.0f, trackedBaseCutoff = 0.0f;
    float trackedCutoff = 0.0f;
};

// The fixed settings the preview always runs the voice with: the heard sound is the sample itself,
// pitched, glided, scaled by velocity and accent, and released quickly. The filter stands open at
// 20 kHz with its flat resonance of 0.7 (the setter maps 0..1 onto 0.7..10, so it is given 0).
// Not the level, which the audio callback sets every block.
void applyPreviewSettings (PreviewVoice& voice) noexcept;

// Decodes the bank's bass one-shots into `bassSamples`, one sample per bank entry in bank order
// (an entry without data, or one that fails to decode, gives a sample without frames). Every
// sample gets root note 36. Message thread.
void loadBassSamples (const std::vector<BassSampleEntry>& bank, juce::AudioFormatManager& formats,
                      std::vector<BassSample>& bassSamples);

// The same for the built-in BassSampleBank().
void loadBassSamples (juce::AudioFormatManager& formats, std::vector<BassSample>& bassSamples);

namespace detail
{
// The envelope's clamp of its progress to 0..1; NaN becomes 0.
inline float clampProgress (float v) noexcept
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}
} // namespace detail

// Defined here so that the voice's render loop can inline it.
inline float PreviewEnvelope::nextLevel() noexcept
{
    switch (stage)
    {
        case attackStage:
            progress += attackRate;
            if (progress >= 1.0f)
            {
                stage = decayStage;
                progress = 0.0f;
                level = 1.0f;
                return 1.0f;
            }
            level = progress;
            return level;

        case decayStage:
        {
            progress += decayRate;
            const float s = sustainSmoother.getNextValue();
            if (progress >= 1.0f)
            {
                stage = sustainStage;
                level = s;
            }
            else if (s == 1.0f)
            {
                // The curve is finite and is scaled by 1 - s = 0: exactly full level, without
                // a powf per sample through the whole decay.
                level = 1.0f;
            }
            else
            {
                level = 1.0f - std::pow (detail::clampProgress (progress), decayPower) * (1.0f - s);
            }
            return level;
        }

        case sustainStage: level = sustainSmoother.getNextValue(); return level;

        case releaseStage:
            progress += releaseRate;
            if (progress >= 1.0f)
            {
                stage = idle;
                level = 0.0f;
                return 0.0f;
            }
            level = std::pow (1.0f - detail::clampProgress (progress), 2.4f) * releaseStart;
            return level;

        default: return 0.0f;
    }
}

} // namespace grol
