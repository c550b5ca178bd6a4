// Pins every output sample of the preview: a table of scenarios (styles, seeds, sounds, block
// sizes, sample rates, channel counts, drums on, off and switched while playing, the host's
// transport) is rendered and each one's samples are hashed bit by bit. Work on the callback's speed
// must leave every hash as it is; a change that is meant to change the sound updates the hashes it
// changes, deliberately, in the same commit. Beside each full hash, a hash of the samples below the
// safety stage's threshold (and their count above it) shows what a change to the peaks left alone.

#include "PreviewSafety.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

using namespace grol;
using grol::testing::runPendingMessages;

namespace
{
// 64-bit FNV-1a over the bit patterns of the samples.
struct SampleHash
{
    uint64_t value = 1469598103934665603ull;

    void add (uint32_t word) noexcept
    {
        for (int b = 0; b < 4; ++b)
        {
            value ^= (word >> (8 * b)) & 0xffu;
            value *= 1099511628211ull;
        }
    }

    void add (float sample) noexcept
    {
        uint32_t bits = 0;
        std::memcpy (&bits, &sample, sizeof bits);
        add (bits);
    }
};

enum class Drums
{
    off,
    on,
    toggled
};

struct Scenario
{
    const char* name;
    int genre;
    int seed;
    int sound;      // -1: the parameter's default
    int barsChoice; // 0, 1, 2: 1, 2, 4 bars
    float density, slide, swing;
    float bassLevel, drumLevel; // < 0: the parameter's default
    double rate;
    int channels;
    int blockSize; // 0: an irregular sequence of block sizes
    Drums drums;
    bool hostPlays;
    double seconds;
    uint64_t expected;
    uint64_t expectedBelowThreshold; // the samples below the safety threshold only
    int over;                        // samples at or above the threshold
};

// Irregular block sizes, as some hosts deliver them around loop points and automation.
constexpr int irregularBlocks[] = { 1, 7, 64, 257, 4096, 33, 2, 1000, 511 };

struct Rendered
{
    uint64_t hash = 0;
    uint64_t belowThreshold = 0; // the same with every sample at or above the threshold masked
    float peak = 0.0f;
    int over = 0;
};

Rendered render (const Scenario& s)
{
    GrolAudioProcessor p;
    p.setChoiceParameter (ParamIDs::genre, s.genre);
    p.setChoiceParameter (ParamIDs::bars, s.barsChoice);
    p.setFloatParameter (ParamIDs::density, s.density);
    p.setFloatParameter (ParamIDs::slide, s.slide);
    p.setFloatParameter (ParamIDs::swing, s.swing);
    if (s.sound >= 0)
        p.setChoiceParameter (ParamIDs::sound, s.sound);
    if (s.bassLevel >= 0.0f)
        p.setFloatParameter (ParamIDs::volume, s.bassLevel);
    if (s.drumLevel >= 0.0f)
        p.setFloatParameter (ParamIDs::drumLevel, s.drumLevel);
    p.setSeed (s.seed);
    p.regenerate(); // the random first seed may already have been this one
    runPendingMessages();

    p.prepareToPlay (s.rate, 512);
    p.setDrumsEnabled (s.drums != Drums::off);

    grol::testing::FakePlayHead head; // plays from bar 1; the scenario makes it jump once
    head.playing = true;
    head.bpm = 124.0;
    if (s.hostPlays)
        p.setPlayHead (&head);
    else
        p.togglePreview();

    // The drums switch every 0.37 s in the toggled scenarios, the host jumps once after 1.3 s.
    const int toggleEvery = (int) (s.rate * 0.37);
    const int jumpAt = (int) (s.rate * 1.3);
    const int total = (int) (s.seconds * s.rate);

    SampleHash hash, below;
    Rendered result;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (s.channels, 4096);
    int done = 0;
    int nextToggle = toggleEvery;
    bool jumped = false;

    for (size_t block = 0; done < total; ++block)
    {
        int n = s.blockSize > 0 ? s.blockSize : irregularBlocks[block % std::size (irregularBlocks)];
        n = std::min (n, total - done);
        buffer.setSize (s.channels, n, false, false, true);

        if (s.drums == Drums::toggled && done >= nextToggle)
        {
            p.setDrumsEnabled (! p.drumsEnabled.load());
            nextToggle += toggleEvery;
        }
        if (s.hostPlays && ! jumped && done >= jumpAt)
        {
            head.ppq += 5.25;
            jumped = true;
        }

        p.processBlock (buffer, midi);

        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < s.channels; ++ch)
            {
                const float v = buffer.getSample (ch, i);
                hash.add (v);
                result.peak = std::max (result.peak, std::abs (v));
                if (std::abs (v) >= peakSafetyThreshold)
                {
                    below.add (0x7fc0feedu);
                    ++result.over;
                }
                else
                {
                    below.add (v);
                }
            }

        done += n;
        head.ppq += n / s.rate * 124.0 / 60.0;
    }

    p.setPlayHead (nullptr);
    runPendingMessages();
    result.hash = hash.value;
    result.belowThreshold = below.value;
    return result;
}

// The decoded built-in samples, hashed: when the one-shots themselves are changed, every
// scenario's hash changes with them and has to be taken again from a callback known to be good.
uint64_t sampleSetHash()
{
    GrolAudioProcessor p;
    SampleHash hash;
    const auto addBuffer = [&hash] (const juce::AudioBuffer<float>& b) {
        hash.add ((uint32_t) b.getNumChannels());
        hash.add ((uint32_t) b.getNumSamples());
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                hash.add (b.getSample (ch, i));
    };
    for (const auto& s : p.bassSamples)
        addBuffer (s.samples);
    for (const auto& slot : p.drums.slots)
        addBuffer (slot.samples);
    runPendingMessages();
    return hash.value;
}

constexpr uint64_t expectedSampleSetHash = 0xed6888cd54a6b6d1ull;

// clang-format off
const Scenario scenarios[] = {
//    name                        genre seed  sound bars dens  slide swing  bass  drums  rate     ch block drums          host   secs  expected, below threshold, over
    { "default-44k-512",          0,  1234,  -1,  0, 0.5f, 0.25f, 0.0f, -1.f, -1.f,  44100.0, 2, 512,  Drums::off,     false, 4.0, 0xad7bf38ab1171c33ull, 0xad7bf38ab1171c33ull, 0 },
    { "default-drums-48k-512",    0,  777,   -1,  1, 0.5f, 0.25f, 0.0f, -1.f, -1.f,  48000.0, 2, 512,  Drums::on,      false, 4.0, 0x44253f099e0d17f7ull, 0xf2d2187ad5f563b3ull, 182 },
    { "latin-48k-256",            1,  31337,  1,  0, 0.7f, 0.3f,  0.2f, -1.f, -1.f,  48000.0, 2, 256,  Drums::on,      false, 4.0, 0x72940c04d3f18036ull, 0x2e86b20bdfff536dull, 1707 },
    { "mindeep-96k-mono-1000",    2,  4242,   2,  1, 0.6f, 0.5f,  0.0f, 0.9f, 0.5f,  96000.0, 1, 1000, Drums::on,      false, 3.0, 0xa903671e872f118full, 0x2a122a5ac4ce0f83ull, 134 },
    { "minimal-44k-block1",       3,  99,     3,  0, 0.8f, 0.6f,  0.4f, -1.f, -1.f,  44100.0, 2, 1,    Drums::toggled, false, 2.5, 0xd246840a9ba19341ull, 0xba8b1293e748e7d2ull, 2740 },
    { "funk-48k-4096-slides",     4,  2024,   4,  2, 1.0f, 1.0f,  1.0f, 1.0f, 0.8f,  48000.0, 2, 4096, Drums::on,      false, 5.0, 0x61ce93020bf01030ull, 0x743361c0fcaebc7eull, 25217 },
    { "ukg-96k-64-toggled",       5,  555555, 5,  0, 0.9f, 0.4f,  0.6f, -1.f, -1.f,  96000.0, 2, 64,   Drums::toggled, false, 3.0, 0xcf0865cf8c1324daull, 0x66367bfda0a2048dull, 4346 },
    { "tech-44k-irregular",       0,  8,      1,  0, 1.0f, 0.8f,  0.3f, 0.7f, 0.9f,  44100.0, 2, 0,    Drums::on,      false, 4.0, 0x77f90a932e4e155eull, 0x6a9b6e049f642e6cull, 17006 },
    { "host-48k-480",             1,  60606,  2,  0, 0.7f, 0.5f,  0.0f, -1.f, -1.f,  48000.0, 2, 480,  Drums::on,      true,  3.0, 0x3d3b89a0c4e5394dull, 0x14f0b716e0758bdeull, 729 },
    { "loud-48k-256",             0,  4242,  -1,  2, 1.0f, 0.25f, 0.0f, 1.0f, 1.0f,  48000.0, 2, 256,  Drums::on,      false, 4.0, 0x10a5bcbf92c114d1ull, 0x3d080f728eefae16ull, 42442 },
    { "mono-44k-2-drums-toggled", 3,  123456, 0,  1, 0.4f, 0.0f,  0.0f, -1.f, -1.f,  44100.0, 1, 2,    Drums::toggled, false, 2.5, 0x14afe0bd33e108acull, 0xa92bf1a031c8ef3full, 700 },
    { "dense-96k-4096-nodrums",   5,  1,      3,  2, 1.0f, 0.8f,  0.2f, 1.0f, -1.f,  96000.0, 2, 4096, Drums::off,     false, 4.0, 0x84f96b66dc1f38e3ull, 0xddd6917ff1ce51c7ull, 20608 },
};
// clang-format on
} // namespace

TEST (PreviewOutput, EverySampleOfEveryScenarioIsUnchanged)
{
    const auto samplesHash = sampleSetHash();
    EXPECT_EQ (samplesHash, expectedSampleSetHash)
        << "the built-in samples changed: every scenario below changes with them; sample set 0x" << std::hex
        << samplesHash;

    for (const auto& s : scenarios)
    {
        const auto out = render (s);
        EXPECT_GT (out.peak, 0.01f) << s.name << " is silent: it would pin nothing";
        EXPECT_LE (out.peak, 1.0f) << s.name;
        EXPECT_EQ (out.hash, s.expected) << s.name << ": 0x" << std::hex << out.hash;
        EXPECT_EQ (out.belowThreshold, s.expectedBelowThreshold) << s.name << ": 0x" << std::hex << out.belowThreshold;
        EXPECT_EQ (out.over, s.over) << s.name;
    }
}

// The safety stage alone: every magnitude below the threshold passes bit for bit; above it the
// curve starts at the threshold with slope 1, rises monotonically and never passes full scale.
TEST (PreviewOutput, TheSafetyStageBendsOnlyPeaksAndNeverPassesFullScale)
{
    // Every float bit pattern from 0 up to the threshold (in strides), both signs.
    uint32_t thresholdBits = 0;
    std::memcpy (&thresholdBits, &peakSafetyThreshold, sizeof thresholdBits);
    for (uint32_t bits = 0; bits < thresholdBits; bits += 97)
        for (float sign : { 1.0f, -1.0f })
        {
            float x = 0.0f;
            std::memcpy (&x, &bits, sizeof x);
            x *= sign;
            float data[1] { x };
            applyPeakSafety (data, 1);
            ASSERT_EQ (std::memcmp (&data[0], &x, sizeof x), 0) << x;
        }

    EXPECT_EQ (bendPeak (peakSafetyThreshold), peakSafetyThreshold);
    const float justAbove = bendPeak (peakSafetyThreshold + 1.0e-4f) - peakSafetyThreshold;
    EXPECT_NEAR (justAbove, 1.0e-4f, 1.0e-6f) << "leaves the straight line with its slope";

    float previous = peakSafetyThreshold;
    for (float x = peakSafetyThreshold; x < 40.0f; x += 0.001f)
    {
        const float y = bendPeak (x);
        ASSERT_GE (y, previous) << x;
        ASSERT_LE (y, 1.0f) << x;
        ASSERT_EQ (bendPeak (-x), -y) << x;
        previous = y;
    }
    EXPECT_EQ (bendPeak (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ (bendPeak (-std::numeric_limits<float>::max()), -1.0f);
    EXPECT_GT (bendPeak (1.2f), 0.96f) << "peaks a little over full scale keep most of their level";
}
