#include "PreviewVoice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace grol
{
namespace
{
// Clamp that also maps NaN to the lower limit, so a setter never stores a NaN.
float clampValue (float v, float lo, float hi) noexcept
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

// A smoother's ramp length in samples; floor, kept within int for absurd sample rates.
int rampSamples (double samples) noexcept
{
    if (! (samples > 0.0))
        return 0;
    if (samples >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return (int) std::floor (samples);
}

float rateFor (float seconds, double sampleRate) noexcept
{
    return seconds > 0.0f ? (float) (1.0 / ((double) seconds * sampleRate)) : 1.0f;
}
} // namespace

//==============================================================================
float BassSample::readInterpolated (int channel, double p) const noexcept
{
    const int frames = samples.getNumSamples();
    const int channels = samples.getNumChannels();

    if (channels < 1 || ! (p >= 0.0) || p >= (double) frames)
        return 0.0f;

    const int i = (int) p;
    const int j = std::min (i + 1, frames - 1);
    const float* s = samples.getReadPointer (std::clamp (channel, 0, channels - 1));
    return s[i] + (s[j] - s[i]) * (float) (p - (double) i);
}

bool BassSample::loadFromReader (std::unique_ptr<juce::AudioFormatReader> reader, const juce::String& displayName)
{
    // An AudioBuffer counts its frames in int.
    if (reader == nullptr || reader->lengthInSamples <= 0
        || reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
        return false;

    const int frames = (int) reader->lengthInSamples;
    samples.setSize (std::max (1, (int) reader->numChannels), frames);
    samples.clear();
    reader->read (&samples, 0, frames, 0, true, true);

    fileRate = reader->sampleRate > 0.0 ? reader->sampleRate : 44100.0;
    loopStart = 0;
    loopEnd = frames;
    name = displayName;
    return true;
}

bool BassSample::loadFromMemory (const void* data, size_t size, juce::AudioFormatManager& formats,
                                 const juce::String& displayName)
{
    if (data == nullptr || size == 0)
        return false;

    // The embedded bytes are read in place, never copied.
    auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
    return loadFromReader (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (std::move (stream))),
                           displayName);
}

//==============================================================================
void PreviewEnvelope::updateRates() noexcept
{
    attackRate = rateFor (attack, sampleRate);
    decayRate = rateFor (decay, sampleRate);
    releaseRate = rateFor (release, sampleRate);
    decayPower = std::pow (4.0f, clampValue (curve, -1.0f, 1.0f));
}

void PreviewEnvelope::skip (int samples) noexcept
{
    while (samples > 0)
    {
        switch (stage)
        {
            case attackStage:
                nextLevel();
                --samples;
                break;

            case decayStage:
            {
                float s = 0.0f;
                if (! sustainSmoother.isSmoothing())
                {
                    // The sustain smoother only hands out its target: the decay is a count.
                    s = sustainSmoother.getTargetValue();
                    while (samples > 0)
                    {
                        progress += decayRate;
                        --samples;
                        if (progress >= 1.0f)
                        {
                            stage = sustainStage;
                            level = s;
                            break;
                        }
                    }
                }
                while (stage == decayStage && samples > 0)
                {
                    progress += decayRate;
                    s = sustainSmoother.getNextValue();
                    --samples;
                    if (progress >= 1.0f)
                    {
                        stage = sustainStage;
                        level = s;
                        break;
                    }
                }
                if (stage == decayStage)
                    level =
                        s == 1.0f ? 1.0f : 1.0f - std::pow (detail::clampProgress (progress), decayPower) * (1.0f - s);
                break;
            }

            case sustainStage:
                if (! sustainSmoother.isSmoothing())
                {
                    level = sustainSmoother.getTargetValue();
                    return;
                }
                level = sustainSmoother.getNextValue();
                --samples;
                break;

            case releaseStage:
                while (samples > 0)
                {
                    progress += releaseRate;
                    --samples;
                    if (progress >= 1.0f)
                    {
                        stage = idle;
                        level = 0.0f;
                        break;
                    }
                }
                if (stage == releaseStage)
                    level = std::pow (1.0f - detail::clampProgress (progress), 2.4f) * releaseStart;
                break;

            default: return;
        }
    }
}

void PreviewEnvelope::applySettings (const EnvelopeSettings& s) noexcept
{
    attack = s.attack;
    decay = s.decay;
    sustain = s.sustain;
    release = s.release;
    curve = s.curve;
    sustainSmoother.setTargetValue (sustain);
    updateRates();
}

//==============================================================================
PreviewVoice::PreviewVoice() = default;

void PreviewVoice::prepare (double sampleRate)
{
    outputRate = sampleRate > 0.0 ? sampleRate : 44100.0;

    filter.prepare (outputRate);

    const auto prepareEnvelope = [this] (PreviewEnvelope& env, const EnvelopeSettings& settings) {
        env.sampleRate = outputRate;
        env.sustainSmoother.reset (rampSamples (outputRate * (double) 0.012f));
        env.updateRates();
        env.applySettings (settings);
    };
    prepareEnvelope (ampEnvelope, ampSettings);
    prepareEnvelope (filterEnvelope, filterSettings);

    rateSmoother.reset (rampSamples ((double) (glideMs / 1000.0f) * outputRate));
    rateSmoother.setCurrentAndTargetValue (1.0);

    gainSmoother.setCurrentAndTargetValue (1.0f);
    gainSmoother.reset (rampSamples (outputRate * 0.006));

    position = 0.0;
    pendingState = noPending;
    fade = 1.0f;
    hasPlayed = false;
    fadeStep = (float) (1.0 / std::max (outputRate * 0.003, 1.0));

    shelfState[0] = {};
    shelfState[1] = {};
    shelfDb = 0.0f;
    shelfCoefficients = {};
}

double PreviewVoice::playbackRate (int32_t pitch) const noexcept
{
    if (sample == nullptr)
        return 1.0;

    const int32_t semitones = transpose + pitch - sample->rootNote;
    return std::pow (2.0, (double) semitones / 12.0) * sample->fileRate / outputRate;
}

void PreviewVoice::startNote (int32_t pitch, float velocity, bool accent) noexcept
{
    gainSmoother.setCurrentAndTargetValue (velocity * (accent ? 1.25f : 1.0f));

    currentNote = pitch;
    position = 0.0;

    const double r = playbackRate (pitch);
    if (glideOnNoteOn && hasPlayed)
        rateSmoother.setTargetValue (r);
    else
        rateSmoother.setCurrentAndTargetValue (r);

    for (auto* env : { &ampEnvelope, &filterEnvelope })
    {
        env->progress = 0.0f;
        env->level = 0.0f;
        env->stage = PreviewEnvelope::attackStage;
    }

    hasPlayed = true;
}

bool PreviewVoice::isActive() const noexcept
{
    return ampEnvelope.stage != PreviewEnvelope::idle || pendingState != noPending;
}

void PreviewVoice::noteOn (int32_t pitch, float velocity, bool legato, bool accent) noexcept
{
    if (isActive())
    {
        if (legato)
        {
            // A glide: the sample plays on and bends to the new pitch.
            currentNote = pitch;
            rateSmoother.setTargetValue (playbackRate (pitch));
            gainSmoother.setTargetValue (velocity * (accent ? 1.25f : 1.0f));
        }
        else
        {
            // A retrigger: the sounding note fades out first; render starts the pending note.
            pendingPitch = pitch;
            pendingVelocity = velocity;
            pendingAccent = accent;
            pendingState = fadingOut;
        }
        return;
    }

    resetFilters();
    startNote (pitch, velocity, accent);
    pendingState = fadingIn;
    fade = 0.0f;
}

void PreviewVoice::noteOff() noexcept
{
    // A pending retrigger is dropped and the fade returns to full.
    if (pendingState == fadingOut)
        pendingState = fadingIn;

    for (auto* env : { &ampEnvelope, &filterEnvelope })
    {
        if (env->stage != PreviewEnvelope::idle)
        {
            env->releaseStart = env->level;
            env->stage = PreviewEnvelope::releaseStage;
            env->progress = 0.0f;
        }
    }
}

void PreviewVoice::resetFilters() noexcept
{
    filter.reset();
    shelfState[0] = {};
    shelfState[1] = {};
}

void PreviewVoice::render (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    if (sample == nullptr || sample->getNumFrames() < 1 || ! isActive())
        return;

    // Never write outside the buffer, whatever range the caller asks for.
    if (start < 0 || count < 1 || start >= buffer.getNumSamples())
        return;
    count = std::min (count, buffer.getNumSamples() - start);

    const BassSample& s = *sample;
    const int frames = s.getNumFrames();
    const double lastFrame = (double) (frames - 1);
    const bool loops = s.loop;
    const bool stereoSource = s.samples.getNumChannels() >= 2;
    const float* src0 = s.samples.getReadPointer (0);
    const float* src1 = s.samples.getReadPointer (stereoSource ? 1 : 0);

    const int outChannels = buffer.getNumChannels();
    float* out0 = outChannels >= 1 ? buffer.getWritePointer (0, start) : nullptr;
    float* out1 = outChannels >= 2 ? buffer.getWritePointer (1, start) : nullptr;

    // Without an envelope amount the envelope's value adds exactly nothing to the cutoff: the
    // envelope is then skipped over in one go after the loop rather than run sample by sample.
    const bool filterEnvelopeHeard = envAmount != 0.0f;

    const float voiceLevel = level;
    const float step = fadeStep;
    const ShelfCoefficients sc = shelfCoefficients;
    const bool shelfPassThrough = sc.b0 == 1.0f && sc.b1 == 0.0f && sc.b2 == 0.0f && sc.a1 == 0.0f && sc.a2 == 0.0f;
    const auto shelf = [&sc] (ShelfState& st, float x) {
        const float y = sc.b0 * x + sc.b1 * st.x1 + sc.b2 * st.x2 - sc.a1 * st.y1 - sc.a2 * st.y2;
        st.x2 = st.x1;
        st.x1 = x;
        st.y2 = st.y1;
        st.y1 = y;
        return y;
    };

    // Whether the steady-note path below may run at all in this call.
    const bool levelRamp = rampLength > 0;
    const bool steadyVoice = ! levelRamp && ! loops && shelfPassThrough && ! filterEnvelopeHeard && ! (drive > 0.001f);

    int i = 0;
    for (;;)
    {
        // The state the loop changes lives in locals whose addresses never escape, so that writing
        // the output cannot force it back to memory every sample. It is stored back after the
        // loop, which is left early only to start a pending note.
        double pos = position;
        float fadeNow = fade;
        int32_t pending = pendingState;
        auto rate = rateSmoother;
        auto gainNow = gainSmoother;
        auto amp = ampEnvelope;
        float f1a = filter.s1[0], f2a = filter.s2[0], f1b = filter.s1[1], f2b = filter.s2[1];
        ShelfState shelfL = shelfState[0], shelfR = shelfState[1];
        int filterEnvelopeLag = 0;
        FilterCoefficients k = filterEnvelopeHeard ? FilterCoefficients {} : updateCutoff (0.0f);
        bool startPending = false;

        for (; i < count; ++i)
        {
            if (amp.stage == PreviewEnvelope::idle && pending == noPending)
                break;

            // The steady part of a note, where most samples are: no fade, no glide or gain ramp,
            // away from the sample's end, the amplitude decaying, sustaining or releasing without
            // changing stage. The same arithmetic as the general path below, without the tests
            // that cannot succeed there; it hands over to the general path one sample before
            // anything changes.
            if (steadyVoice && pending == noPending && ! rate.isSmoothing() && ! gainNow.isSmoothing()
                && amp.stage >= PreviewEnvelope::decayStage && ! amp.sustainSmoother.isSmoothing() && pos >= 0.0
                && std::isfinite (pos) && rate.getTargetValue() > 0.0 && std::isfinite (rate.getTargetValue()))
            {
                const double r = rate.getTargetValue();
                const float gainFade = gainNow.getTargetValue();
                const double w = std::max (r * 96.0, 256.0);
                const float sustainLevel = amp.sustainSmoother.getTargetValue();
                const int first = i;
                float lastL = 0.0f, lastR = 0.0f, prevL = 0.0f, prevR = 0.0f;

                for (; i < count; ++i)
                {
                    // The end fade begins (and e is no longer 1) once w exceeds what is left.
                    if (w > lastFrame - pos)
                        break;

                    float a;
                    if (amp.stage == PreviewEnvelope::decayStage)
                    {
                        const float p = amp.progress + amp.decayRate;
                        if (p >= 1.0f)
                            break;
                        amp.progress = p;
                        a = sustainLevel == 1.0f
                            ? 1.0f
                            : 1.0f - std::pow (detail::clampProgress (p), amp.decayPower) * (1.0f - sustainLevel);
                    }
                    else if (amp.stage == PreviewEnvelope::releaseStage)
                    {
                        const float p = amp.progress + amp.releaseRate;
                        if (p >= 1.0f)
                            break;
                        amp.progress = p;
                        a = std::pow (1.0f - detail::clampProgress (p), 2.4f) * amp.releaseStart;
                    }
                    else
                    {
                        a = sustainLevel;
                    }
                    amp.level = a;

                    const int i0 = (int) pos;
                    const float frac = (float) (pos - (double) i0);
                    float left = src0[i0] + (src0[i0 + 1] - src0[i0]) * frac;
                    float right = stereoSource ? src1[i0] + (src1[i0 + 1] - src1[i0]) * frac : left;

                    left = PreviewFilter::lowpass (left, f1a, f2a, k.g, k.h, k.gPlusR2);
                    right = PreviewFilter::lowpass (right, f1b, f2b, k.g, k.h, k.gPlusR2);
                    prevL = lastL;
                    prevR = lastR;
                    lastL = left;
                    lastR = right;

                    // e is 1 here, and multiplying by it changes nothing.
                    const float m = gainFade * a * voiceLevel * fadeNow;
                    if (out0 != nullptr)
                        out0[i] += m * left;
                    if (out1 != nullptr)
                        out1[i] += m * right;

                    pos += r;
                }

                // The pass-through shelf's history, as the samples above would have left it.
                const int done = i - first;
                if (done >= 2)
                {
                    shelfL = { lastL, prevL, lastL, prevL };
                    shelfR = { lastR, prevR, lastR, prevR };
                }
                else if (done == 1)
                {
                    shelfL = { lastL, shelfL.x1, lastL, shelfL.y1 };
                    shelfR = { lastR, shelfR.x1, lastR, shelfR.y1 };
                }
                filterEnvelopeLag += done;

                if (i == count)
                    break;
            }

            // The pending note's fade-in begins in the very sample in which the fade-out ends.
            if (pending == fadingOut)
            {
                fadeNow -= step;
                if (fadeNow <= 0.0f)
                {
                    fadeNow = 0.0f;
                    startPending = true;
                    break;
                }
            }
            if (pending == fadingIn)
            {
                fadeNow += step;
                if (fadeNow >= 1.0f)
                {
                    fadeNow = 1.0f;
                    pending = noPending;
                }
            }

            // A one-shot that has played to its end stays silent, with everything standing still,
            // until a note starts it again. (The position is never negative, so this is the test
            // of its integer part against the last frame.)
            if (! loops && pos >= lastFrame)
                continue;

            const double r = rate.getNextValue();
            const float a = amp.nextLevel();
            if (filterEnvelopeHeard)
                k = updateCutoff (filterEnvelope.nextLevel());
            else
                ++filterEnvelopeLag;

            // BassSample::readInterpolated, with the channel pointers looked up once per call.
            float left = 0.0f;
            float right = 0.0f;
            if (pos >= 0.0 && pos < (double) frames)
            {
                const int i0 = (int) pos;
                const int i1 = std::min (i0 + 1, frames - 1);
                const float frac = (float) (pos - (double) i0);
                left = src0[i0] + (src0[i1] - src0[i0]) * frac;
                right = stereoSource ? src1[i0] + (src1[i1] - src1[i0]) * frac : left;
            }

            float e = 1.0f;
            if (! loops)
            {
                const double w = std::max (r * 96.0, 256.0);
                const double rem = lastFrame - pos;
                if (w > rem)
                    e = (float) std::clamp (rem / w, 0.0, 1.0);
            }

            if (drive > 0.001f)
            {
                const float kd = drive * 6.0f + 1.0f;
                const float norm = std::tanh (kd);
                left = std::tanh (kd * left) / norm;
                right = std::tanh (kd * right) / norm;
            }

            left = PreviewFilter::lowpass (left, f1a, f2a, k.g, k.h, k.gPlusR2);
            right = PreviewFilter::lowpass (right, f1b, f2b, k.g, k.h, k.gPlusR2);

            if (shelfPassThrough)
            {
                // The output is the input; only the history moves on, so that a later gain change
                // starts from the same state.
                shelfL = { left, shelfL.x1, left, shelfL.y1 };
                shelfR = { right, shelfR.x1, right, shelfR.y1 };
            }
            else
            {
                left = shelf (shelfL, left);
                right = shelf (shelfR, right);
            }

            const float gain = gainNow.getNextValue();
            const float m = gain * a * (levelRamp ? rampedLevel (start + i, rampFrom, rampTo, rampLength) : voiceLevel)
                * fadeNow * e;

            if (out0 != nullptr)
                out0[i] += m * left;
            if (out1 != nullptr)
                out1[i] += m * right;

            pos += r;
            if (loops && s.loopEnd - s.loopStart > 0 && pos >= (double) s.loopEnd)
                pos = std::fmod (pos - (double) s.loopEnd, (double) (s.loopEnd - s.loopStart)) + (double) s.loopStart;
        }

        position = pos;
        fade = fadeNow;
        pendingState = pending;
        rateSmoother = rate;
        gainSmoother = gainNow;
        ampEnvelope = amp;
        filter.s1[0] = f1a;
        filter.s2[0] = f2a;
        filter.s1[1] = f1b;
        filter.s2[1] = f2b;
        shelfState[0] = shelfL;
        shelfState[1] = shelfR;
        filterEnvelope.skip (filterEnvelopeLag);

        if (! startPending)
            return;

        // The fade-out has ended in sample i: the pending note starts, and its fade-in takes its
        // first step in this same sample when the loop goes on.
        startNote (pendingPitch, pendingVelocity, pendingAccent);
        pendingState = fadingIn;
    }
}

PreviewVoice::FilterCoefficients PreviewVoice::updateCutoff (float envelopeLevel) noexcept
{
    // The key-tracked base cutoff changes only with the note (or the filter's settings).
    if (currentNote != trackedNote || keyTrack != trackedKeyTrack || cutoffHz != trackedBaseCutoff)
    {
        trackedNote = currentNote;
        trackedKeyTrack = keyTrack;
        trackedBaseCutoff = cutoffHz;
        trackedCutoff = std::pow (2.0f, (float) (currentNote - 60) * keyTrack / 12.0f) * cutoffHz;
    }
    float c = trackedCutoff + envelopeLevel * envAmount * 8000.0f;

    // Above Nyquist the filter's tangent turns negative; only rates below about 40.8 kHz are
    // affected, since the cutoff never exceeds 20 kHz.
    c = std::min (clampValue (c, 20.0f, 20000.0f), (float) (outputRate * 0.49));

    // Same coefficients as recomputing every sample, for one tangent per change instead.
    if (c != filter.getCutoffFrequency())
        filter.setCutoffFrequency (c);
    if (resonance != filter.getResonance())
        filter.setResonance (resonance);
    return { filter.g, filter.h, filter.g + filter.R2 };
}

//==============================================================================
void PreviewVoice::setAmpEnvelope (float attackMs, float decayMs, float sustain, float releaseMs, float curve) noexcept
{
    ampSettings = { attackMs / 1000.0f, decayMs / 1000.0f, clampValue (sustain, 0.0f, 1.0f), releaseMs / 1000.0f,
                    clampValue (curve, -1.0f, 1.0f) };
    ampEnvelope.applySettings (ampSettings);
}

void PreviewVoice::setFilterEnvelope (float attackMs, float decayMs, float sustain, float releaseMs) noexcept
{
    filterSettings = { attackMs / 1000.0f, decayMs / 1000.0f, clampValue (sustain, 0.0f, 1.0f), releaseMs / 1000.0f,
                       filterSettings.curve };
    filterEnvelope.applySettings (filterSettings);
}

void PreviewVoice::setFilter (float cutoff, float resonance01, float envelopeAmount, float keyTracking) noexcept
{
    cutoffHz = clampValue (cutoff, 20.0f, 20000.0f);
    resonance = clampValue (resonance01, 0.0f, 1.0f) * 9.3f + 0.7f;
    envAmount = clampValue (envelopeAmount, 0.0f, 1.0f);
    keyTrack = clampValue (keyTracking, 0.0f, 1.0f);
}

void PreviewVoice::setDrive (float amount) noexcept
{
    drive = clampValue (amount, 0.0f, 1.0f);
}

void PreviewVoice::setLevel (float newLevel) noexcept
{
    level = clampValue (newLevel, 0.0f, 1.5f);
}

void PreviewVoice::rampLevelFrom (float previous, int blockLength) noexcept
{
    const bool ramp = blockLength > 1 && previous >= 0.0f && previous != level;
    rampFrom = ramp ? previous : level;
    rampTo = level;
    rampLength = ramp ? blockLength : 0;
}

void PreviewVoice::setShelfGain (float dB) noexcept
{
    dB = dB > 0.0f ? dB : 0.0f;
    if (juce::approximatelyEqual (dB, shelfDb))
        return;
    shelfDb = dB;

    // Audio-EQ-cookbook high shelf at 7 kHz with shelf slope 1.
    const float A = std::pow (10.0f, dB / 40.0f);
    const float w0 = 43982.297f / (float) outputRate;
    const float cosW = std::cos (w0);
    const float term = std::sin (w0) * 0.5f * 1.4142135f * (2.0f * std::sqrt (A));

    const float b0 = A * ((A + 1.0f) + (A - 1.0f) * cosW + term);
    const float b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cosW);
    const float b2 = A * ((A + 1.0f) + (A - 1.0f) * cosW - term);
    const float a0 = (A + 1.0f) - (A - 1.0f) * cosW + term;
    const float a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cosW);
    const float a2 = (A + 1.0f) - (A - 1.0f) * cosW - term;

    shelfCoefficients = { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

void PreviewVoice::setGlideTime (float ms) noexcept
{
    ms = ms > 0.0f ? ms : 0.0f;
    if (juce::approximatelyEqual (ms, glideMs))
        return;
    glideMs = ms;
    rateSmoother.reset (rampSamples ((double) (glideMs / 1000.0f) * outputRate));
}

//==============================================================================
void loadBassSamples (const std::vector<BassSampleEntry>& bank, juce::AudioFormatManager& formats,
                      std::vector<BassSample>& bassSamples)
{
    bassSamples.clear();
    bassSamples.resize (bank.size());

    for (size_t i = 0; i < bank.size(); ++i)
    {
        const auto& entry = bank[i];
        if (entry.data == nullptr || entry.size <= 0)
            continue;

        bassSamples[i].loadFromMemory (entry.data, (size_t) entry.size, formats, entry.displayName);

        // The built-in one-shots sound at their own pitch at note 36, whatever the file says; an
        // entry that failed to decode keeps its (silent) place in the list.
        bassSamples[i].rootNote = 36;
    }
}

void loadBassSamples (juce::AudioFormatManager& formats, std::vector<BassSample>& bassSamples)
{
    loadBassSamples (BassSampleBank(), formats, bassSamples);
}

void applyPreviewSettings (PreviewVoice& voice) noexcept
{
    voice.setAmpEnvelope (0.0f, 4000.0f, 1.0f, 60.0f, 0.0f);
    voice.setFilterEnvelope (0.0f, 500.0f, 1.0f, 100.0f);
    voice.setFilter (20000.0f, 0.0f, 0.0f, 0.0f);
    voice.setDrive (0.0f);
    voice.setShelfGain (0.0f);
    voice.setGlideTime (45.0f);
    voice.glideOnNoteOn = false;
}

} // namespace grol
