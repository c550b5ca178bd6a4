// What a producer hears from the built-in bass one-shots: the same loudness whichever sound is
// chosen, lows that survive a mono sum, the Knock in tune wherever the styles play it, and tails
// that die away smoothly. Measured on the embedded files as the preview decodes and plays them.
#include "PreviewVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace grol;

namespace
{
constexpr double fileRate = 44100.0;

class BassOneShots : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        samples = new std::vector<BassSample>();
        loadBassSamples (formats, *samples);
    }

    static void TearDownTestSuite()
    {
        delete samples;
        samples = nullptr;
    }

    static const BassSample& sound (const char* displayName)
    {
        for (const auto& s : *samples)
            if (s.name == displayName)
                return s;
        ADD_FAILURE() << "no bass sound " << displayName;
        return samples->front();
    }

    static std::vector<BassSample>* samples;
};

std::vector<BassSample>* BassOneShots::samples = nullptr;

const char* const soundNames[] = { "5TH BASS", "DEEP BASS", "HARMONIC BASS", "KNOCK BASS", "LATELY BASS", "UKG BASS" };

double toDb (double power)
{
    return 10.0 * std::log10 (std::max (power, 1.0e-30));
}

// Second-order Butterworth low-pass (audio-EQ-cookbook), run twice for a steeper slope.
struct LowPass
{
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    LowPass (double cutoff, double rate)
    {
        const double w = juce::MathConstants<double>::twoPi * cutoff / rate;
        const double alpha = std::sin (w) / (2.0 * std::sqrt (0.5));
        const double a0 = 1.0 + alpha;
        b0 = (1.0 - std::cos (w)) / 2.0 / a0;
        b1 = (1.0 - std::cos (w)) / a0;
        b2 = b0;
        a1 = -2.0 * std::cos (w) / a0;
        a2 = (1.0 - alpha) / a0;
    }

    double process (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

std::vector<double> lowPassed (std::vector<double> x, double cutoff, double rate)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        LowPass lp (cutoff, rate);
        for (auto& v : x)
            v = lp.process (v);
    }
    return x;
}

// Median pitch, in cents against the expected frequency, of the periods between upward zero
// crossings of the signal low-passed just above its fundamental (so harmonics and the knock's
// transient add no crossings). Also gives how many periods it found.
double medianCents (const std::vector<double>& signal, double expectedHz, double rate, int& periods)
{
    const auto y = lowPassed (signal, expectedHz * 1.5, rate);
    std::vector<double> crossings;
    for (size_t i = 1; i < y.size(); ++i)
        if (y[i - 1] < 0.0 && y[i] >= 0.0)
            crossings.push_back ((double) (i - 1) + y[i - 1] / (y[i - 1] - y[i]));

    std::vector<double> cents;
    for (size_t i = 1; i < crossings.size(); ++i)
        cents.push_back (1200.0 * std::log2 (rate / (crossings[i] - crossings[i - 1]) / expectedHz));

    periods = (int) cents.size();
    if (cents.empty())
        return 1.0e9;
    std::sort (cents.begin(), cents.end());
    const size_t n = cents.size();
    return n % 2 == 1 ? cents[n / 2] : 0.5 * (cents[n / 2 - 1] + cents[n / 2]);
}
} // namespace

TEST_F (BassOneShots, AllSixAreEquallyLoud)
{
    // RMS of the first 300 ms over both channels: what switching sounds on a running pattern hears.
    const int frames = (int) (0.3 * fileRate);
    double quietest = 1.0e9, loudest = -1.0e9;

    for (const char* name : soundNames)
    {
        const auto& s = sound (name);
        ASSERT_GE (s.getNumFrames(), frames) << name;
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                sum += (double) s.samples.getSample (ch, i) * s.samples.getSample (ch, i);
        const double db = toDb (sum / (2.0 * frames));
        quietest = std::min (quietest, db);
        loudest = std::max (loudest, db);
        RecordProperty (std::string (name) + " rms300 dB", juce::String (db, 2).toStdString());
    }

    EXPECT_LE (loudest - quietest, 1.0) << "quietest " << quietest << " dB, loudest " << loudest << " dB";
}

TEST_F (BassOneShots, LowsAreMono)
{
    // Below 150 Hz the side (L - R) carries at least 30 dB less energy than the mid (L + R), so
    // nothing of the bass cancels in a mono sum.
    for (const char* name : soundNames)
    {
        const auto& s = sound (name);
        const int n = s.getNumFrames();
        std::vector<double> mid ((size_t) n), side ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            mid[(size_t) i] = 0.5 * (s.samples.getSample (0, i) + s.samples.getSample (1, i));
            side[(size_t) i] = 0.5 * (s.samples.getSample (0, i) - s.samples.getSample (1, i));
        }

        double midEnergy = 0.0, sideEnergy = 0.0;
        for (double v : lowPassed (mid, 150.0, fileRate))
            midEnergy += v * v;
        for (double v : lowPassed (side, 150.0, fileRate))
            sideEnergy += v * v;

        EXPECT_LE (toDb (sideEnergy) - toDb (midEnergy), -30.0) << name;
    }
}

TEST_F (BassOneShots, KnockPlaysInTuneAcrossTheStylesRange)
{
    // A sixteenth at 126 bpm through the preview's own voice. Played below its root the sample runs
    // slower, so any pitch movement in its attack stretches over more of the note.
    struct Case
    {
        int note;
        double outputRate;
    };

    for (const auto& c : { Case { 24, 44100.0 }, Case { 30, 44100.0 }, Case { 36, 44100.0 }, Case { 48, 44100.0 },
                           Case { 60, 44100.0 }, Case { 24, 48000.0 } })
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << " at " << c.outputRate << " Hz");
        PreviewVoice voice;
        voice.prepare (c.outputRate);
        applyPreviewSettings (voice);
        voice.setLevel (1.0f);
        voice.sample = &sound ("KNOCK BASS");

        const int length = (int) std::lround (60.0 / 126.0 / 4.0 * c.outputRate);
        juce::AudioBuffer<float> out (2, length);
        out.clear();
        voice.noteOn (c.note, 1.0f, false, false);
        voice.render (out, 0, length);

        std::vector<double> left ((size_t) length);
        for (int i = 0; i < length; ++i)
            left[(size_t) i] = out.getSample (0, i);

        int periods = 0;
        const double expected = 440.0 * std::pow (2.0, (c.note - 69) / 12.0);
        const double cents = medianCents (left, expected, c.outputRate, periods);
        EXPECT_GE (periods, 2);
        EXPECT_LE (std::abs (cents), 15.0) << "median " << cents << " cents over " << periods << " periods";
    }
}

TEST_F (BassOneShots, DecayToExactSilence)
{
    // The sound dies away on its own: the last frame is exactly zero, the last 10 ms before the
    // silence are below -60 dBFS (no cut-off click) and the final 300 ms only fall (20 ms windows,
    // each one's peak at most a little above the one before, as beating partials allow).
    const int window = (int) (0.02 * fileRate);
    for (const char* name : soundNames)
    {
        SCOPED_TRACE (name);
        const auto& s = sound (name);
        const int n = s.getNumFrames();
        ASSERT_GT (n, (int) fileRate);
        EXPECT_EQ (s.samples.getSample (0, n - 1), 0.0f);
        EXPECT_EQ (s.samples.getSample (1, n - 1), 0.0f);

        int end = 0; // one past the last frame with sound
        for (int ch = 0; ch < 2; ++ch)
            for (int i = n - 1; i >= end; --i)
                if (s.samples.getSample (ch, i) != 0.0f)
                {
                    end = i + 1;
                    break;
                }
        ASSERT_GT (end, window * 15);

        const auto peak = [&] (int from, int count) {
            float p = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                p = std::max (p, s.samples.getMagnitude (ch, from, count));
            return p;
        };

        EXPECT_LT (peak (end - (int) (0.01 * fileRate), (int) (0.01 * fileRate)), 1.0e-3f);

        float previous = peak (end - 15 * window, window);
        for (int w = 14; w >= 1; --w)
        {
            const float current = peak (end - w * window, window);
            EXPECT_LE (current, previous * 1.25f) << "window ending " << w * 20 << " ms before the silence";
            previous = current;
        }
    }
}
