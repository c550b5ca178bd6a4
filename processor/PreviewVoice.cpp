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

bool BassSample::loadFromReader (std::unique_ptr<juce::AudioFormatReader> reader,
                                 const juce::String& displayName)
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
PreviewVoice::PreviewVoice()
{
    // JUCE's filter holds no usable per-channel state until it is prepared; give it two channels at
    // the default rate so that rendering before the host prepares cannot read outside it.
    filter.prepare ({ outputRate, 1, 2 });
    filter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
}

void PreviewVoice::prepare (double sampleRate)
{
    outputRate = sampleRate > 0.0 ? sampleRate : 44100.0;

    filter.prepare ({ outputRate, 1, 2 });
    filter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);

    const auto prepareEnvelope = [this] (PreviewEnvelope& env, const EnvelopeSettings& settings)
    {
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
    const bool stereoSource = s.samples.getNumChannels() >= 2;
    const float* src0 = s.samples.getReadPointer (0);
    const float* src1 = s.samples.getReadPointer (stereoSource ? 1 : 0);

    // The preview's shelf at 0 dB is b0 = 1 and zeros: its output is its input.
    const auto& sc = shelfCoefficients;
    const bool shelfPassThrough = sc.b0 == 1.0f && sc.b1 == 0.0f && sc.b2 == 0.0f && sc.a1 == 0.0f
                                  && sc.a2 == 0.0f;
    const int outChannels = buffer.getNumChannels();
    float* out0 = outChannels >= 1 ? buffer.getWritePointer (0) : nullptr;
    float* out1 = outChannels >= 2 ? buffer.getWritePointer (1) : nullptr;

    // Above Nyquist JUCE's filter asserts and its tangent turns negative; only rates below about
    // 40.8 kHz are affected, since the cutoff never exceeds 20 kHz.
    const float cutoffLimit = (float) (outputRate * 0.49);

    // The key-tracked base cutoff changes only with the note.
    int32_t trackedNote = std::numeric_limits<int32_t>::min();
    float trackedCutoff = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        if (ampEnvelope.stage == PreviewEnvelope::idle && pendingState == noPending)
            break;

        // The pending note's fade-in begins in the very sample in which the fade-out ends.
        if (pendingState == fadingOut)
        {
            fade -= fadeStep;
            if (fade <= 0.0f)
            {
                fade = 0.0f;
                startNote (pendingPitch, pendingVelocity, pendingAccent);
                pendingState = fadingIn;
            }
        }
        if (pendingState == fadingIn)
        {
            fade += fadeStep;
            if (fade >= 1.0f)
            {
                fade = 1.0f;
                pendingState = noPending;
            }
        }

        // A one-shot that has played to its end stays silent, with everything standing still,
        // until a note starts it again.
        if (! s.loop && std::trunc (position) >= (double) (frames - 1))
            continue;

        const double r = rateSmoother.getNextValue();
        const float a = ampEnvelope.nextLevel();
        const float f = filterEnvelope.nextLevel();

        // BassSample::readInterpolated, with the channel pointers looked up once per call.
        float left = 0.0f;
        float right = 0.0f;
        if (position >= 0.0 && position < (double) frames)
        {
            const int i0 = (int) position;
            const int i1 = std::min (i0 + 1, frames - 1);
            const float frac = (float) (position - (double) i0);
            left = src0[i0] + (src0[i1] - src0[i0]) * frac;
            right = stereoSource ? src1[i0] + (src1[i1] - src1[i0]) * frac : left;
        }

        float e = 1.0f;
        if (! s.loop)
        {
            const double w = std::max (r * 96.0, 256.0);
            const double rem = (double) (frames - 1) - position;
            if (w > rem)
                e = (float) std::clamp (rem / w, 0.0, 1.0);
        }

        if (drive > 0.001f)
        {
            const float k = drive * 6.0f + 1.0f;
            const float norm = std::tanh (k);
            left = std::tanh (k * left) / norm;
            right = std::tanh (k * right) / norm;
        }

        if (currentNote != trackedNote)
        {
            trackedNote = currentNote;
            trackedCutoff = std::pow (2.0f, (float) (currentNote - 60) * keyTrack / 12.0f) * cutoffHz;
        }
        float c = trackedCutoff + f * envAmount * 8000.0f;
        c = std::min (clampValue (c, 20.0f, 20000.0f), cutoffLimit);

        // Same coefficients as recomputing every sample, for one tangent per change instead.
        if (c != filter.getCutoffFrequency())
            filter.setCutoffFrequency (c);
        if (resonance != filter.getResonance())
            filter.setResonance (resonance);

        left = filter.processSample (0, left);
        right = filter.processSample (1, right);

        const auto shelf = [this] (ShelfState& st, float x)
        {
            const auto& k = shelfCoefficients;
            const float y = k.b0 * x + k.b1 * st.x1 + k.b2 * st.x2 - k.a1 * st.y1 - k.a2 * st.y2;
            st.x2 = st.x1;
            st.x1 = x;
            st.y2 = st.y1;
            st.y1 = y;
            return y;
        };
        if (shelfPassThrough)
        {
            // Only the state moves on, so that a later gain change starts from the same history.
            for (auto* st : { &shelfState[0], &shelfState[1] })
            {
                const float x = st == &shelfState[0] ? left : right;
                st->x2 = st->x1;
                st->x1 = x;
                st->y2 = st->y1;
                st->y1 = x;
            }
        }
        else
        {
            left = shelf (shelfState[0], left);
            right = shelf (shelfState[1], right);
        }

        const float gain = gainSmoother.getNextValue();
        const float m = gain * a * level * fade * e;

        if (out0 != nullptr)
            out0[start + i] += m * left;
        if (out1 != nullptr)
            out1[start + i] += m * right;

        position += r;
        if (s.loop && s.loopEnd - s.loopStart > 0 && position >= (double) s.loopEnd)
            position = std::fmod (position - (double) s.loopEnd, (double) (s.loopEnd - s.loopStart))
                       + (double) s.loopStart;
    }
}

//==============================================================================
void PreviewVoice::setAmpEnvelope (float attackMs, float decayMs, float sustain, float releaseMs,
                                   float curve) noexcept
{
    ampSettings = { attackMs / 1000.0f, decayMs / 1000.0f, clampValue (sustain, 0.0f, 1.0f),
                    releaseMs / 1000.0f, clampValue (curve, -1.0f, 1.0f) };
    ampEnvelope.applySettings (ampSettings);
}

void PreviewVoice::setFilterEnvelope (float attackMs, float decayMs, float sustain, float releaseMs) noexcept
{
    filterSettings = { attackMs / 1000.0f, decayMs / 1000.0f, clampValue (sustain, 0.0f, 1.0f),
                       releaseMs / 1000.0f, filterSettings.curve };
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
