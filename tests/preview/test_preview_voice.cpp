/*
 * Exercises the sample-playback voice, its envelope and the sample loader. Helpers build
 * BassSample buffers from a per-frame function, prepare a voice the way the preview does, and
 * render in blocks that are either inspected or only used to advance state. Each test points a
 * voice's sample at a local BassSample, drives noteOn, noteOff and render, then compares public
 * state (position, fade, pendingState, smoothers, envelope stage and level) with figures worked
 * out from the sample rate. The voice keeps only the sample's address, so every sample is declared
 * before its voice and outlives all rendering. The allocation tests wrap the audio-thread calls in
 * a ScopedAllocationCount and expect it to read zero.
 */
#include "PreviewVoice.h"
#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

using namespace grol;

namespace
{
// Fills channels x frames with value(channel, frame) and sets loopEnd to the frame count. With the
// default 44.1 kHz file rate and root note 36, note 36 at a 44.1 kHz output reads exactly one
// frame per output sample.
BassSample makeSample (int frames, std::function<float (int channel, int frame)> value, int channels = 1,
                       double fileRate = 44100.0, int rootNote = 36)
{
    BassSample s;
    s.samples.setSize (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            s.samples.setSample (ch, i, value (ch, i));
    s.fileRate = fileRate;
    s.rootNote = rootNote;
    s.loopEnd = frames;
    return s;
}

// A constant signal makes every rendered sample equal the gain chain applied to value, so levels,
// fades and ratios can be read straight off the output.
BassSample dcSample (int frames, float value = 0.5f, double fileRate = 44100.0)
{
    return makeSample (
        frames, [value] (int, int) { return value; }, 1, fileRate);
}

// The voice as the preview runs it (the fixed settings applied when the host prepares).
void preparePreview (PreviewVoice& v, double sampleRate = 44100.0)
{
    v.prepare (sampleRate);
    // The preview settings are applied after prepare has set the sample rate, and setLevel(1)
    // leaves the voice's own output unscaled: a 0.5 DC sample renders as 0.5 once the fade-in is
    // over.
    applyPreviewSettings (v);
    v.setLevel (1.0f);
}

// Renders n samples into a fresh stereo buffer and returns it.
juce::AudioBuffer<float> renderBlock (PreviewVoice& v, int n, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, n);
    // Cleared so that anything the voice leaves untouched reads as exactly zero in the magnitude
    // checks.
    buffer.clear();
    v.render (buffer, 0, n);
    return buffer;
}

void renderSamples (PreviewVoice& v, int n)
{
    // One 1024-sample scratch buffer is reused and never read. It only advances the voice by n
    // samples, in chunks of at most 1024.
    juce::AudioBuffer<float> buffer (2, 1024);
    while (n > 0)
    {
        const int chunk = std::min (n, 1024);
        v.render (buffer, 0, chunk);
        n -= chunk;
    }
}

juce::MemoryBlock makeWav (const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    juce::MemoryBlock block;
    juce::WavAudioFormat wav;
    // The writer takes the memory stream, which appends to block. Resetting the writer before
    // returning finishes the WAV header; without it the block would not be a complete file.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        new juce::MemoryOutputStream (block, false), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset();
    return block;
}
} // namespace

//==============================================================================
struct RateCase
{
    int note;
    double fileRate;
    double outputRate;
    // Expected source frames per output sample: 2^((note - 36) / 12) x fileRate / outputRate. For
    // example, note 24 from a 22050 Hz file at 44100 Hz gives 0.5 x 0.5 = 0.25, and note 36 at 48
    // kHz gives 44100 / 48000 = 0.91875.
    double rate;
};

class VoicePlaybackRate : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (VoicePlaybackRate, TheReadPositionMovesAtTheNotesRate)
{
    const auto c = GetParam();
    const auto sample = dcSample (20000, 0.5f, c.fileRate);
    PreviewVoice v;
    preparePreview (v, c.outputRate);
    v.sample = &sample;

    EXPECT_DOUBLE_EQ (v.playbackRate (c.note), c.rate);

    v.noteOn (c.note, 0.8f, false, false);
    renderSamples (v, 1000);
    // A plain note starts without a glide, so the read position grows by exactly the rate for each
    // rendered sample.
    EXPECT_NEAR (v.position, 1000.0 * c.rate, 1e-6);
}

INSTANTIATE_TEST_SUITE_P (Cases, VoicePlaybackRate,
                          ::testing::Values (RateCase { 36, 44100.0, 44100.0, 1.0 },
                                             RateCase { 48, 44100.0, 44100.0, 2.0 },
                                             RateCase { 36, 44100.0, 48000.0, 0.91875 },
                                             RateCase { 24, 22050.0, 44100.0, 0.25 }));

TEST (PreviewVoice, WithoutASampleTheRateIsOne)
{
    PreviewVoice v;
    // With no sample there is no file rate to scale by, so any note reads at rate 1.
    EXPECT_EQ (v.playbackRate (72), 1.0);
}

// At 44.1 kHz: fades 133 samples, glide 1984, gain ramp 264, sustain ramp 529.
TEST (PreviewVoice, RampLengthsAt44k)
{
    const auto sample = dcSample (40000);
    PreviewVoice v;
    preparePreview (v);
    v.sample = &sample;

    v.noteOn (36, 0.5f, false, false);
    // A fresh note starts with the fade at 0, and the fade reaches 1 on the 133rd rendered sample,
    // not the 132nd.
    EXPECT_EQ (v.pendingState, PreviewVoice::fadingIn);
    EXPECT_EQ (v.fade, 0.0f);
    renderSamples (v, 132);
    EXPECT_EQ (v.pendingState, PreviewVoice::fadingIn);
    renderSamples (v, 1);
    EXPECT_EQ (v.pendingState, PreviewVoice::noPending);
    EXPECT_EQ (v.fade, 1.0f);

    // A legato note from velocity 0.5 to 1.0 starts both ramps at once: the gain takes 264 samples
    // and the rate glide, from 1 to 2 (an octave), takes 1984.
    v.noteOn (48, 1.0f, true, false);
    renderSamples (v, 263);
    EXPECT_TRUE (v.gainSmoother.isSmoothing());
    renderSamples (v, 1);
    EXPECT_FALSE (v.gainSmoother.isSmoothing());
    // 264 samples are already done, so this brings the glide to 1983 samples, one short of its
    // end.
    renderSamples (v, 1983 - 264);
    EXPECT_TRUE (v.rateSmoother.isSmoothing());
    renderSamples (v, 1);
    EXPECT_FALSE (v.rateSmoother.isSmoothing());

    PreviewVoice fresh;
    fresh.prepare (44100.0);
    // prepare sets the sustain smoother to ramp from 0 up to the sustain value. It needs 529
    // steps, so 528 steps still leave it moving.
    EXPECT_TRUE (fresh.ampEnvelope.sustainSmoother.isSmoothing()); // 0 -> sustain after prepare
    for (int i = 0; i < 528; ++i)
        fresh.ampEnvelope.sustainSmoother.getNextValue();
    EXPECT_TRUE (fresh.ampEnvelope.sustainSmoother.isSmoothing());
    fresh.ampEnvelope.sustainSmoother.getNextValue();
    EXPECT_FALSE (fresh.ampEnvelope.sustainSmoother.isSmoothing());
}

// Velocity 105 is the first accented one (105/127 > 0.82); an accent plays 1.25 times louder.
TEST (PreviewVoice, AccentedNotesPlayLouder)
{
    const auto sample = dcSample (20000);
    const std::pair<int, bool> velocities[] = { { 104, false }, { 105, true }, { 127, true } };

    for (auto [velocity, accented] : velocities)
    {
        // Velocity is passed normalised to 0..1, so 104 gives about 0.8189, below the 0.82 accent
        // line, and 105 gives about 0.8268, above it.
        const float v01 = (float) velocity / 127.0f;
        EXPECT_EQ (v01 > 0.82f, accented) << velocity;

        PreviewVoice plain, accent;
        for (auto* v : { &plain, &accent })
        {
            preparePreview (*v);
            v->sample = &sample;
        }
        plain.noteOn (36, v01, false, false);
        accent.noteOn (36, v01, false, true);
        // An accent only scales the gain target by 1.25. Sample 900 is compared because it lies
        // past both the 133-sample fade-in and the 264-sample gain ramp.
        EXPECT_FLOAT_EQ (accent.gainSmoother.getTargetValue(), v01 * 1.25f);

        const auto a = renderBlock (plain, 1000);
        const auto b = renderBlock (accent, 1000);
        EXPECT_NEAR (b.getSample (0, 900) / a.getSample (0, 900), 1.25f, 1e-5f) << velocity;
    }
}

// A plain note while the previous one still sounds (held or releasing) is a retrigger; after the
// release has ended it is a fresh start.
TEST (PreviewVoice, RetriggerOrFreshStart)
{
    struct Case
    {
        const char* what;
        // How long the first note has been releasing when the second arrives. "released" waits
        // 3000 samples, longer than the 2646-sample release.
        int samplesAfterNoteOff; // -1: still held
        int expectedPendingState;
    };
    const Case cases[] = {
        { "held", -1, PreviewVoice::fadingOut },
        { "releasing", 1000, PreviewVoice::fadingOut },
        { "released", 3000, PreviewVoice::fadingIn },
    };

    const auto sample = dcSample (40000);
    for (const auto& c : cases)
    {
        PreviewVoice v;
        preparePreview (v);
        v.sample = &sample;
        v.noteOn (36, 1.0f, false, false);
        renderSamples (v, 1000);
        if (c.samplesAfterNoteOff >= 0)
        {
            v.noteOff();
            renderSamples (v, c.samplesAfterNoteOff);
        }

        // The old note keeps advancing at rate 1 while it fades out, so its position is tracked
        // from here.
        const double positionBefore = v.position;
        v.noteOn (43, 0.5f, false, false);
        EXPECT_EQ (v.pendingState, c.expectedPendingState) << c.what;

        if (c.expectedPendingState == PreviewVoice::fadingOut)
        {
            // The old note plays on for the 3 ms fade-out, then the new one starts from the top.
            renderSamples (v, 132);
            EXPECT_EQ (v.currentNote, 36) << c.what;
            EXPECT_NEAR (v.position, positionBefore + 132.0, 1e-9) << c.what;
            renderSamples (v, 1);
            EXPECT_EQ (v.currentNote, 43) << c.what;
            EXPECT_EQ (v.pendingState, PreviewVoice::fadingIn) << c.what;
            // On the 133rd sample the pending note 43 replaces 36, starts at position 0 and plays
            // one sample, so its position equals its own rate, 2^(7/12).
            EXPECT_NEAR (v.position, v.playbackRate (43), 1e-9) << c.what;
            // One sample after the swap the amp envelope is already past its attack, so with the
            // preview settings the attack takes at most that one sample.
            EXPECT_EQ (v.ampEnvelope.stage, PreviewEnvelope::decayStage) << c.what;
        }
        else
        {
            // A fresh start does not wait for a fade-out: the new note starts at once from frame 0
            // with the fade at 0.
            EXPECT_EQ (v.position, 0.0) << c.what;
            EXPECT_EQ (v.fade, 0.0f) << c.what;
        }
    }
}

TEST (PreviewVoice, ANoteOffDuringTheFadeOutDropsThePendingNote)
{
    const auto sample = dcSample (40000);
    PreviewVoice v;
    preparePreview (v);
    v.sample = &sample;
    v.noteOn (36, 1.0f, false, false);
    renderSamples (v, 500);
    v.noteOn (48, 1.0f, false, false);
    renderSamples (v, 50);
    // 50 samples into the 133-sample fade-out, the fade has dropped below 1.
    const float faded = v.fade;
    ASSERT_LT (faded, 1.0f);

    v.noteOff();
    // The note-off turns the pending fade-out back into a fade-in, which drops note 48 and sends
    // note 36 into release. 60 samples are more than enough to climb back from the 50 samples
    // lost.
    EXPECT_EQ (v.pendingState, PreviewVoice::fadingIn);
    EXPECT_EQ (v.ampEnvelope.stage, PreviewEnvelope::releaseStage);
    renderSamples (v, 60);
    EXPECT_EQ (v.fade, 1.0f);
    EXPECT_EQ (v.pendingState, PreviewVoice::noPending);
    EXPECT_EQ (v.currentNote, 36);

    // 3000 samples exceed the 2646-sample release, so the voice goes idle with note 36 still
    // recorded as current.
    renderSamples (v, 3000);
    EXPECT_FALSE (v.isActive());
    EXPECT_EQ (v.currentNote, 36);
}

// The preview's 0.06 s release: 2646 samples at 44.1 kHz, falling as (1 - p)^2.4.
TEST (PreviewVoice, ReleaseEndsTheNote)
{
    const auto sample = dcSample (40000);
    PreviewVoice v;
    preparePreview (v);
    v.sample = &sample;
    v.noteOn (36, 1.0f, false, false);
    renderSamples (v, 1000);
    v.noteOff();
    EXPECT_EQ (v.ampEnvelope.releaseStart, 1.0f);

    // 1323 samples is half of the 2646-sample release, so the level is (1 - 0.5)^2.4 of the
    // starting level 1.
    renderSamples (v, 1323);
    EXPECT_NEAR (v.ampEnvelope.level, std::pow (0.5f, 2.4f), 1e-3f);

    int samples = 1323;
    // Counts samples one at a time until the voice turns inactive, capped at 5000 so that a voice
    // that never stops cannot hang the loop.
    while (v.isActive() && samples < 5000)
    {
        renderSamples (v, 1);
        ++samples;
    }
    EXPECT_NEAR (samples, 2646, 1);
    EXPECT_EQ (renderBlock (v, 64).getMagnitude (0, 64), 0.0f);
}

// A slid note glides: no restart, the pitch bends over 45 ms, the gain ramps to the new velocity.
TEST (PreviewVoice, ALegatoNoteGlidesWithoutRestarting)
{
    const auto sample = dcSample (40000);
    PreviewVoice v;
    preparePreview (v);
    v.sample = &sample;
    v.noteOn (36, 1.0f, false, false);
    renderSamples (v, 500);

    v.noteOn (48, 0.5f, true, false);
    EXPECT_EQ (v.currentNote, 48);
    // A glide neither restarts the read position nor sets up a fade: it only retargets the rate
    // and gain smoothers.
    EXPECT_EQ (v.position, 500.0);
    EXPECT_EQ (v.pendingState, PreviewVoice::noPending);
    EXPECT_DOUBLE_EQ (v.rateSmoother.getTargetValue(), 2.0);
    EXPECT_EQ (v.gainSmoother.getTargetValue(), 0.5f);

    renderSamples (v, 1984);
    EXPECT_EQ (v.rateSmoother.getCurrentValue(), 2.0);
    EXPECT_EQ (v.gainSmoother.getCurrentValue(), 0.5f);
    // Over the 1984-sample glide the rate moves linearly from 1 to 2, so the position gains about
    // 1984 x 1.5.
    EXPECT_NEAR (v.position, 500.0 + 1984 * 1.5, 2.0); // the linear ramp averages 1.5

    // A legato note-on to a silent voice is a fresh start.
    PreviewVoice idle;
    preparePreview (idle);
    idle.sample = &sample;
    // With nothing sounding there is no note to glide from, so the slide flag is ignored and the
    // note fades in from the start.
    idle.noteOn (40, 1.0f, true, false);
    EXPECT_EQ (idle.pendingState, PreviewVoice::fadingIn);
    EXPECT_EQ (idle.fade, 0.0f);
}

// A one-shot fades out over its last max(96 x rate, 256) frames, then stays silent (and active)
// until a plain note starts it again; a glide does not.
TEST (PreviewVoice, AOneShotFadesOutAtItsEndAndStaysSilent)
{
    // 1000 frames played at rate 1 with a 256-frame end fade, because max(96 x 1, 256) = 256.
    const auto sample = dcSample (1000);
    PreviewVoice v;
    preparePreview (v);
    v.sample = &sample;
    v.noteOn (36, 1.0f, false, false);

    const auto out = renderBlock (v, 2000);
    EXPECT_NEAR (out.getSample (0, 600), 0.5f, 1e-3f);
    // Frame 871 is 128 frames before the last frame, half way through the linear fade, so 0.5 has
    // fallen to 0.25. Frame 935 is 64 frames from the end, a quarter of the way, giving 0.125.
    EXPECT_NEAR (out.getSample (0, 999 - 128), 0.25f, 2e-3f); // half way down the 256-frame fade
    EXPECT_NEAR (out.getSample (0, 999 - 64), 0.125f, 2e-3f);
    EXPECT_EQ (out.getMagnitude (0, 999, 1001), 0.0f);
    EXPECT_TRUE (v.isActive());
    // The read position stops on the last frame, 999, instead of running past the end, so the
    // voice stays active but silent.
    EXPECT_EQ (v.position, 999.0);

    v.noteOn (48, 1.0f, true, false);
    EXPECT_EQ (renderBlock (v, 500).getMagnitude (0, 500), 0.0f);

    v.noteOn (36, 1.0f, false, false);
    const auto restarted = renderBlock (v, 600);
    // A plain note first fades out the old note over 132 samples, and that note is silent here.
    // The new note then starts from frame 0 and sounds fully by sample 500.
    EXPECT_EQ (restarted.getMagnitude (0, 132), 0.0f); // 3 ms fade-out of silence
    EXPECT_NEAR (restarted.getSample (0, 500), 0.5f, 1e-3f);

    // At twice the speed the fade covers 256 source frames all the same (96 x 2 is less).
    PreviewVoice fast;
    preparePreview (fast);
    fast.sample = &sample;
    fast.noteOn (48, 1.0f, false, false);
    const auto twice = renderBlock (fast, 600);
    // At rate 2 the fade still spans 256 source frames, which take 128 output samples. Its
    // half-way frame 871 is reached near output sample 435.
    EXPECT_NEAR (twice.getSample (0, (999 - 128) / 2), 0.25f, 5e-3f);
}

TEST (PreviewVoice, MonoSamplesFeedBothChannelsAndStereoSamplesKeepTheirSides)
{
    const auto mono = dcSample (5000);
    // Left is 0.5 and right is -0.25, so their ratio of -0.5 survives any gain that both channels
    // share.
    const auto stereo = makeSample (
        5000, [] (int ch, int) { return ch == 0 ? 0.5f : -0.25f; }, 2);

    PreviewVoice v;
    preparePreview (v);
    v.sample = &mono;
    v.noteOn (36, 1.0f, false, false);
    auto out = renderBlock (v, 1000);
    EXPECT_EQ (out.getSample (0, 900), out.getSample (1, 900));

    // Preparing again resets the voice between the three cases without building a new one.
    preparePreview (v);
    v.sample = &stereo;
    v.noteOn (36, 1.0f, false, false);
    out = renderBlock (v, 1000);
    EXPECT_NEAR (out.getSample (1, 900) / out.getSample (0, 900), -0.5f, 1e-4f);

    // A mono output gets the left side only.
    preparePreview (v);
    v.noteOn (36, 1.0f, false, false);
    out = renderBlock (v, 1000, 1);
    EXPECT_NEAR (out.getSample (0, 900), 0.5f, 1e-3f);
}

TEST (PreviewVoice, WithoutFramesTheVoiceRendersNothingAndKeepsItsState)
{
    // A default BassSample has no frames, and a null sample pointer counts the same as no frames.
    const BassSample empty;
    for (const BassSample* s : { (const BassSample*) nullptr, &empty })
    {
        PreviewVoice v;
        preparePreview (v);
        v.sample = s;
        v.noteOn (36, 1.0f, false, false);
        const auto out = renderBlock (v, 512);
        EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
        EXPECT_EQ (v.fade, 0.0f);
        EXPECT_EQ (v.position, 0.0);
        // render does nothing without frames, so the state noteOn set up (pending fade-in, attack
        // stage) is left exactly as it was.
        EXPECT_EQ (v.pendingState, PreviewVoice::fadingIn);
        EXPECT_EQ (v.ampEnvelope.stage, PreviewEnvelope::attackStage);
    }
}

//==============================================================================
TEST (PreviewEnvelope, StagesFollowTheirCurves)
{
    PreviewEnvelope env;
    env.sampleRate = 100.0;
    env.attack = 0.1f;   // 10 samples
    env.decay = 0.04f;   // 4 samples
    env.release = 0.05f; // 5 samples
    // With this curve setting the decay exponent is 2, as the decayPower check below confirms.
    env.curve = 0.5f;    // decay exponent 2
    env.sustainSmoother.setCurrentAndTargetValue (0.5f);
    env.updateRates();
    EXPECT_FLOAT_EQ (env.decayPower, 2.0f);

    env.stage = PreviewEnvelope::attackStage;
    // The attack rises linearly by 1 / (attack x sampleRate) = 0.1 per sample and switches to
    // decay on the sample that reaches 1.
    for (int i = 1; i < 10; ++i)
        EXPECT_NEAR (env.nextLevel(), i * 0.1f, 1e-5f);
    EXPECT_EQ (env.nextLevel(), 1.0f);
    EXPECT_EQ (env.stage, PreviewEnvelope::decayStage);

    // Decay progress moves by 1/4 per sample. After the first step p = 0.25, so the level is 1 -
    // 0.0625 x (1 - 0.5); after four steps it sits on the sustain level, 0.5.
    EXPECT_NEAR (env.nextLevel(), 1.0f - 0.0625f * 0.5f, 1e-5f); // 1 - p^2 (1 - s), p = 0.25
    EXPECT_NEAR (env.nextLevel(), 1.0f - 0.25f * 0.5f, 1e-5f);
    env.nextLevel();
    EXPECT_NEAR (env.nextLevel(), 0.5f, 1e-5f);
    EXPECT_EQ (env.stage, PreviewEnvelope::sustainStage);

    env.releaseStart = env.level;
    env.stage = PreviewEnvelope::releaseStage;
    env.progress = 0.0f;
    // Release progress moves by 1/5 per sample from releaseStart 0.5: the first step gives 0.8^2.4
    // x 0.5, and the fifth gives 0 and the idle stage.
    EXPECT_NEAR (env.nextLevel(), std::pow (0.8f, 2.4f) * 0.5f, 1e-5f);
    for (int i = 0; i < 3; ++i)
        env.nextLevel();
    EXPECT_EQ (env.nextLevel(), 0.0f);
    EXPECT_EQ (env.stage, PreviewEnvelope::idle);

    // No attack time: full level at the first sample.
    env.attack = 0.0f;
    env.updateRates();
    env.stage = PreviewEnvelope::attackStage;
    env.progress = 0.0f;
    EXPECT_EQ (env.nextLevel(), 1.0f);
}

TEST (PreviewVoice, SettersClampTheirValues)
{
    PreviewVoice v;
    v.prepare (44100.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Level is clamped to 0..1.5, and NaN becomes 0.
    const std::pair<float, float> levels[] = { { 2.0f, 1.5f }, { -1.0f, 0.0f }, { 0.7f, 0.7f }, { nan, 0.0f } };
    for (auto [in, out] : levels)
    {
        v.setLevel (in);
        EXPECT_EQ (v.level, out) << in;
    }

    v.setDrive (3.0f);
    EXPECT_EQ (v.drive, 1.0f);

    // Cutoff is clamped to 20..20000 Hz, and env amount and key tracking to 0..1. Resonance input
    // 2 becomes 10 and input 0 becomes 0.7.
    v.setFilter (5.0f, 2.0f, -1.0f, 3.0f);
    EXPECT_EQ (v.cutoffHz, 20.0f);
    EXPECT_FLOAT_EQ (v.resonance, 10.0f);
    EXPECT_EQ (v.envAmount, 0.0f);
    EXPECT_EQ (v.keyTrack, 1.0f);
    v.setFilter (30000.0f, 0.0f, 0.5f, 0.5f);
    EXPECT_EQ (v.cutoffHz, 20000.0f);
    EXPECT_FLOAT_EQ (v.resonance, 0.7f);

    // Times are given in milliseconds and stored in seconds. Sustain is clamped to 1 and the curve
    // to -1. The release rate is the progress per sample: 1 / (0.06 x 44100).
    v.setAmpEnvelope (10.0f, 200.0f, 1.5f, 60.0f, -3.0f);
    EXPECT_FLOAT_EQ (v.ampEnvelope.attack, 0.01f);
    EXPECT_FLOAT_EQ (v.ampEnvelope.decay, 0.2f);
    EXPECT_EQ (v.ampEnvelope.sustain, 1.0f);
    EXPECT_FLOAT_EQ (v.ampEnvelope.release, 0.06f);
    EXPECT_EQ (v.ampEnvelope.curve, -1.0f);
    EXPECT_FLOAT_EQ (v.ampEnvelope.releaseRate, (float) (1.0 / (0.06f * 44100.0)));

    v.setFilterEnvelope (0.0f, 500.0f, -0.5f, 100.0f);
    EXPECT_EQ (v.filterEnvelope.sustain, 0.0f);
    // setFilterEnvelope has no curve argument, so the stored curve stays 0, while the sustain
    // smoother's target follows the clamped sustain.
    EXPECT_EQ (v.filterEnvelope.curve, 0.0f); // the stored curve stays
    EXPECT_EQ (v.filterEnvelope.sustainSmoother.getTargetValue(), 0.0f);

    v.setGlideTime (-5.0f);
    EXPECT_EQ (v.glideMs, 0.0f);
    // With a glide time of 0 the rate smoother jumps straight to a new target.
    v.rateSmoother.setTargetValue (3.0);
    EXPECT_EQ (v.rateSmoother.getCurrentValue(), 3.0); // no ramp left
}

// Cookbook high shelf at 7 kHz: DC passes, Nyquist is raised by the gain; 0 dB is a pass-through.
TEST (PreviewVoice, HighShelfGains)
{
    PreviewVoice v;
    v.prepare (44100.0);
    const auto& k = v.shelfCoefficients;
    // Evaluates the normalised biquad's transfer function at z = 1 (DC) and z = -1 (Nyquist). z
    // and 1/z are equal at those two points, so either convention gives the same value.
    const auto gainAt = [&] (float z) { return (k.b0 + k.b1 * z + k.b2 * z * z) / (1.0f + k.a1 * z + k.a2 * z * z); };

    for (float dB : { 3.0f, 6.0f, 12.0f })
    {
        v.setShelfGain (dB);
        EXPECT_NEAR (gainAt (1.0f), 1.0f, 1e-4f) << dB;
        EXPECT_NEAR (gainAt (-1.0f), std::pow (10.0f, dB / 20.0f), 0.02f * std::pow (10.0f, dB / 20.0f)) << dB;
    }

    v.setShelfGain (-3.0f);
    // A negative gain is clamped to 0 dB, which makes the shelf pass every frequency unchanged.
    EXPECT_EQ (v.shelfDb, 0.0f);
    EXPECT_NEAR (gainAt (1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR (gainAt (-1.0f), 1.0f, 1e-5f);
}

// The low-pass follows cutoff, key tracking and drive; a DC sample shows the drive curve.
TEST (PreviewVoice, DriveAndFilterShapeTheSound)
{
    const auto dc = dcSample (20000);
    // A repeating 0, 0.5, 0, -0.5 cycle is a quarter of the sample rate: 11025 Hz at 44.1 kHz.
    const float quarterRate[] = { 0.0f, 0.5f, 0.0f, -0.5f }; // 11025 Hz at 44.1 kHz
    const auto high = makeSample (20000, [&] (int, int i) { return quarterRate[i & 3]; });

    const auto steady = [] (const BassSample& s, float drive, float cutoff) {
        PreviewVoice v;
        preparePreview (v);
        v.setDrive (drive);
        v.setFilter (cutoff, 0.0f, 0.0f, 0.0f);
        v.sample = &s;
        // Note 36 plays the sample at rate 1, and with key tracking 0 the cutoff is the base
        // value. Samples 3000..3999 are measured, after the fade-in and the filter's settling.
        v.noteOn (60 - 24, 1.0f, false, false);
        return renderBlock (v, 4000).getMagnitude (0, 3000, 1000);
    };

    EXPECT_NEAR (steady (dc, 0.0f, 20000.0f), 0.5f, 1e-3f);
    // With full drive a DC input x comes out as tanh(7x) / tanh(7), so 0.5 gives tanh(3.5) /
    // tanh(7).
    EXPECT_NEAR (steady (dc, 1.0f, 20000.0f), std::tanh (3.5f) / std::tanh (7.0f), 1e-3f);
    EXPECT_GT (steady (high, 0.0f, 20000.0f), 0.3f);
    // A 200 Hz low-pass removes almost all of an 11025 Hz tone.
    EXPECT_LT (steady (high, 0.0f, 200.0f), 0.001f);

    // Cutoff = 2^((note - 60) x keyTrack / 12) x base + filter envelope x amount x 8000, in 20..20000.
    struct CutoffCase
    {
        float base, envAmount, keyTrack;
        int note;
        float cutoff;
    };
    // Worked cases: note 72 gives 2^1 x 1000 + 0.5 x 8000 = 6000; note 48 gives 500 + 4000 = 4500;
    // note 84 with half tracking gives 2^1 x 1000 = 2000; 15000 + 8000 is clamped to 20000.
    const CutoffCase cutoffs[] = {
        { 1000.0f, 0.5f, 1.0f, 72, 6000.0f },
        { 1000.0f, 0.5f, 1.0f, 48, 4500.0f },
        { 1000.0f, 0.0f, 0.5f, 84, 2000.0f },
        { 15000.0f, 1.0f, 0.0f, 60, 20000.0f },
    };
    for (const auto& c : cutoffs)
    {
        PreviewVoice v;
        preparePreview (v);
        v.setFilter (c.base, 0.0f, c.envAmount, c.keyTrack);
        v.sample = &dc;
        v.noteOn (c.note, 1.0f, false, false);
        renderBlock (v, 600); // the filter envelope is at 1 once the sustain ramp (529 samples) is done
        EXPECT_FLOAT_EQ (v.filter.getCutoffFrequency(), c.cutoff) << c.note;
    }
}

//==============================================================================
// Odd sample rates, notes and block ranges: finite output within +-1.5, no JUCE assertion (the
// filter's cutoff stays below Nyquist).
TEST (PreviewVoice, BadHostInputNeverBreaksTheOutput)
{
    // A fixed seed makes the noise, and so any failure, the same on every run.
    juce::Random random (7);
    const auto noise = makeSample (
        30000, [&] (int, int) { return random.nextFloat() * 2.0f - 1.0f; }, 2);

    // The rate 0 case is included along with the extremes of 8 kHz and 192 kHz.
    for (double rate : { 0.0, 8000.0, 22050.0, 44100.0, 192000.0 })
    {
        PreviewVoice v;
        preparePreview (v, rate);
        v.setLevel (0.85f);
        v.sample = &noise;

        juce::AudioBuffer<float> buffer (2, 4096);
        const auto check = [&] {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4096; ++i)
                {
                    const float x = buffer.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (x)) << rate;
                    ASSERT_LE (std::abs (x), 1.5f) << rate;
                }
        };

        int note = 0;
        for (int block = 0; block < 40; ++block)
        {
            const int pitches[] = { 0, 36, 60, 96, 127 };
            // Every third block starts a new note from the pitch list, sliding on even blocks, and
            // every seventh block ends the held note. Every fifth block renders zero samples.
            if (block % 3 == 0)
                v.noteOn (pitches[note++ % 5], 1.0f, block % 2 == 0, false);
            if (block % 7 == 6)
                v.noteOff();
            buffer.clear();
            v.render (buffer, 0, block % 5 == 0 ? 0 : 4096);
            check();
        }

        buffer.clear();
        // Ranges that run past the end of the 4096-sample buffer, start before it, or start beyond
        // it must be clipped without touching memory outside the buffer.
        v.render (buffer, 4000, 10000); // beyond the buffer: clipped to it
        v.render (buffer, -5, 10);
        v.render (buffer, 5000, 10);
        check();
    }
}

TEST (PreviewVoice, AudioThreadOperationsDoNotAllocate)
{
    const auto sample = dcSample (20000);
    PreviewVoice v;
    preparePreview (v);
    v.sample = &sample;
    juce::AudioBuffer<float> buffer (2, 512);

    int64_t allocations = 0;
    {
        test::ScopedAllocationCount count;
        for (int block = 0; block < 50; ++block)
        {
            // Mixes plain, slid and accented notes with note-offs and half-block renders so that
            // every voice path runs while allocations are counted.
            v.noteOn (36 + block % 12, 0.9f, block % 4 == 1, block % 3 == 0);
            v.render (buffer, 0, 256);
            if (block % 5 == 0)
                v.noteOff();
            v.render (buffer, 256, 256);
        }
        // The setters are called inside the counted scope as well.
        v.setAmpEnvelope (1.0f, 100.0f, 0.8f, 50.0f, 0.2f);
        v.setFilterEnvelope (1.0f, 100.0f, 0.5f, 50.0f);
        v.setFilter (800.0f, 0.3f, 0.5f, 0.3f);
        v.setDrive (0.3f);
        v.setShelfGain (4.0f);
        v.setLevel (0.9f);
        v.setGlideTime (30.0f);
        v.render (buffer, 0, 512);
        allocations = count.count();
    }
    EXPECT_EQ (allocations, 0);
}

//==============================================================================
TEST (BassSamples, LoadingGivesOneSamplePerBankEntry)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    juce::AudioBuffer<float> audio (2, 300);
    for (int i = 0; i < 300; ++i)
    {
        audio.setSample (0, i, 0.25f);
        audio.setSample (1, i, -0.5f);
    }
    // A real 16-bit, 22050 Hz stereo WAV of 300 frames: 0.25 on the left and -0.5 on the right.
    const auto wav = makeWav (audio, 22050.0, 16);
    // Starts like a RIFF/WAVE header but holds no valid chunks, so decoding fails.
    const char garbage[] = "RIFF----WAVEnot really a wave file at all";

    const std::vector<BassSampleEntry> bank = {
        { "GOOD", wav.getData(), (int) wav.getSize() },
        { "BROKEN", garbage, (int) sizeof (garbage) },
        { "NONE", nullptr, 0 },
    };

    // Sized 5 on purpose: the loader resizes the vector to the bank's 3 entries.
    std::vector<BassSample> samples (5);
    loadBassSamples (bank, formats, samples);
    ASSERT_EQ (samples.size(), 3u);

    const auto& good = samples[0];
    EXPECT_EQ (good.getNumFrames(), 300);
    EXPECT_EQ (good.samples.getNumChannels(), 2);
    EXPECT_EQ (good.fileRate, 22050.0);
    EXPECT_EQ (good.rootNote, 36);
    EXPECT_FALSE (good.loop);
    EXPECT_EQ (good.loopStart, 0);
    EXPECT_EQ (good.loopEnd, 300);
    EXPECT_EQ (good.name, "GOOD");
    // Right channel, between frames 10 and 11. Both hold -0.5, so interpolation must return -0.5
    // within 16-bit rounding.
    EXPECT_NEAR (good.readInterpolated (1, 10.5), -0.5f, 1e-4f);

    // A failed decode leaves an empty sample in its slot with root note 36. The entry without data
    // keeps root 60, so the slots stay aligned with the bank.
    EXPECT_EQ (samples[1].getNumFrames(), 0); // undecodable: silent, but still in its place
    EXPECT_EQ (samples[1].rootNote, 36);
    EXPECT_EQ (samples[2].getNumFrames(), 0); // no data at all
    EXPECT_EQ (samples[2].rootNote, 60);

    BassSample untouched;
    EXPECT_FALSE (untouched.loadFromMemory (nullptr, 10, formats, "X"));
    EXPECT_FALSE (untouched.loadFromReader (nullptr, "X"));
}

TEST (BassSamples, ReadInterpolatedHoldsTheLastFrame)
{
    const auto s = makeSample (
        4, [] (int ch, int i) { return (float) (i + 1) * (ch == 0 ? 1.0f : -1.0f); }, 2);
    // Position 1.25 lies a quarter of the way from 2 to 3, giving 2.25.
    EXPECT_FLOAT_EQ (s.readInterpolated (0, 1.25), 2.25f);
    EXPECT_FLOAT_EQ (s.readInterpolated (1, 1.25), -2.25f);
    EXPECT_FLOAT_EQ (s.readInterpolated (5, 1.25), -2.25f); // channel clamped to the last one
    // Past the last whole frame there is no next frame, so 3.5 holds the last value, 4. Positions
    // of 4.0 and beyond, negative ones and NaN read 0.
    EXPECT_FLOAT_EQ (s.readInterpolated (0, 3.5), 4.0f);
    EXPECT_EQ (s.readInterpolated (0, 4.0), 0.0f);
    EXPECT_EQ (s.readInterpolated (0, -0.1), 0.0f);
    EXPECT_EQ (s.readInterpolated (0, std::numeric_limits<double>::quiet_NaN()), 0.0f);
}

TEST (BassSamples, TheBuiltInBankDecodes)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<BassSample> samples;
    loadBassSamples (formats, samples);

    const auto& bank = BassSampleBank();
    ASSERT_EQ (samples.size(), bank.size());
    for (size_t i = 0; i < bank.size(); ++i)
    {
        // Entries without data are skipped.
        if (bank[i].data == nullptr)
            continue;
        EXPECT_GT (samples[i].getNumFrames(), 0) << bank[i].displayName;
        EXPECT_EQ (samples[i].rootNote, 36);
        EXPECT_EQ (samples[i].name, bank[i].displayName);
    }
}

//==============================================================================
// While the filter envelope has no amount the voice skips over it in runs instead of stepping it
// every sample; whenever its value is needed again it must be exactly where stepping would have
// left it, in every stage, with the sustain ramping or not.
TEST (PreviewEnvelope, SkippingLeavesExactlyTheStateOfSteppingSampleBySample)
{
    struct Case
    {
        EnvelopeSettings settings;
        int releaseAfter; // samples before the note-off; -1: none
    };
    const Case cases[] = {
        { { 0.0f, 0.5f, 1.0f, 0.1f, 0.0f }, 30000 },   // the preview's filter envelope
        { { 0.01f, 0.05f, 0.4f, 0.2f, 0.7f }, 9000 },  // a curved decay to a lower sustain
        { { 0.002f, 0.02f, 0.0f, 0.01f, -1.0f }, -1 }, // decays to nothing, never released
        { { 0.0f, 0.0f, 0.6f, 0.0f, 0.0f }, 100 },     // zero times
    };
    // Run lengths of 1 to 4096 cycle so that stage changes land inside runs as well as on their
    // edges.
    const int runs[] = { 1, 2, 7, 64, 333, 4096 };

    for (const auto& c : cases)
    {
        PreviewEnvelope stepped, skipped;
        for (auto* env : { &stepped, &skipped })
        {
            env->sampleRate = 48000.0;
            // 576 samples at 48 kHz is 12 ms of sustain ramp.
            env->sustainSmoother.reset (576);
            env->applySettings ({ 0.001f, 0.1f, 1.0f, 0.1f, 0.0f });
            // Applying a second setting makes the sustain smoother ramp from 1, so skipping is
            // also checked while the sustain is moving.
            env->applySettings (c.settings); // the sustain ramps from 1 to the new value
            env->stage = PreviewEnvelope::attackStage;
            env->progress = 0.0f;
            env->level = 0.0f;
        }

        int done = 0;
        for (int r = 0; done < 60000; ++r)
        {
            int n = runs[r % std::size (runs)];
            if (c.releaseAfter >= 0 && done < c.releaseAfter)
                n = std::min (n, c.releaseAfter - done);
            for (int i = 0; i < n; ++i)
                stepped.nextLevel();
            skipped.skip (n);
            done += n;

            // Exact equality, not nearness: skip must reproduce the float arithmetic of stepping
            // bit for bit, or the envelopes would drift apart over 60000 samples.
            ASSERT_EQ (skipped.stage, stepped.stage) << done;
            ASSERT_EQ (skipped.progress, stepped.progress) << done;
            ASSERT_EQ (skipped.level, stepped.level) << done;
            ASSERT_EQ (skipped.sustainSmoother.getCurrentValue(), stepped.sustainSmoother.getCurrentValue()) << done;

            if (done == c.releaseAfter)
                for (auto* env : { &stepped, &skipped })
                {
                    env->releaseStart = env->level;
                    env->stage = PreviewEnvelope::releaseStage;
                    env->progress = 0.0f;
                }
        }
    }
}

//==============================================================================
// A level change moves across the block: on a constant signal, no step between two samples is
// larger than the change divided by the block length; the block ends on the new level, and a
// block without a change stays flat.
TEST (PreviewVoice, ALevelChangeRampsAcrossTheBlock)
{
    struct Case
    {
        float from, to;
        int block;
    };
    // Falling, rising, to silence and from silence, over block lengths from 2 to 4096 samples.
    const Case cases[] = { { 1.0f, 0.25f, 512 }, { 0.2f, 1.5f, 64 }, { 0.8f, 0.0f, 4096 }, { 0.0f, 0.9f, 2 } };
    const auto sample = dcSample (200000, 0.5f);

    for (const auto& c : cases)
    {
        PreviewVoice v;
        v.sample = &sample;
        preparePreview (v);
        v.setLevel (c.from);
        v.noteOn (36, 1.0f, false, false);
        // 2000 samples lie past the fade-in, the gain ramp and the sustain ramp, so the voice is
        // steady at half its level.
        renderSamples (v, 2000); // past the fade-in: the voice gives 0.5 times its level
        const float before = 0.5f * c.from;

        v.setLevel (c.to);
        // Declares the level before the change, so the next block moves from it to the level just
        // set.
        v.rampLevelFrom (c.from, c.block);
        const auto ramp = renderBlock (v, c.block);
        // Largest step allowed per sample is half the level change divided by the block length,
        // with 0.1% relative slack and a tiny absolute one. For example, 1 to 0.25 over 512
        // samples allows about 0.000732.
        const float allowed = 0.5f * std::abs (c.to - c.from) / (float) c.block * 1.001f + 1.0e-7f;
        float previous = before;
        for (int i = 0; i < c.block; ++i)
        {
            const float y = ramp.getSample (0, i);
            ASSERT_LE (std::abs (y - previous), allowed) << c.from << " -> " << c.to << " at " << i;
            previous = y;
        }
        // The right channel ends exactly on the new level, so both channels carry the ramp.
        EXPECT_EQ (ramp.getSample (1, c.block - 1), 0.5f * c.to);

        // Ramping from the level already in force produces a block with no change at all.
        v.rampLevelFrom (c.to, c.block);
        const auto flat = renderBlock (v, c.block);
        for (int i = 0; i < c.block; ++i)
            ASSERT_EQ (flat.getSample (0, i), 0.5f * c.to) << i;
    }
}
