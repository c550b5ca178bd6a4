#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

// The safety stage on the preview's final sum: the standalone program sends the preview straight
// to the sound card, and the bass and drums together can peak above full scale. Every sample whose
// magnitude is below the threshold (-1 dBFS) leaves exactly as it came; only the peaks above it are
// bent, smoothly (same value and slope at the threshold), toward full scale, which they never
// exceed. No state and no allocation: it runs on the audio thread.
namespace grol
{

constexpr float peakSafetyThreshold = 0.891250938f; // -1 dBFS

// One sample at or above the threshold in magnitude: the excess over the threshold, in units of
// the headroom (u), becomes u / (1 + u) of the headroom, so the curve leaves the straight line with
// its slope (1 at u = 0) and approaches full scale without reaching past it.
inline float bendPeak (float x) noexcept
{
    constexpr float headroom = 1.0f - peakSafetyThreshold;
    const float u = (std::abs (x) - peakSafetyThreshold) / headroom;
    const float share = u < 1.0e30f ? u / (1.0f + u) : 1.0f; // infinity would give inf / inf
    const float bent = std::min (1.0f, peakSafetyThreshold + headroom * share);
    return x < 0.0f ? -bent : bent;
}

// How many of the n samples are at or above the threshold in magnitude; written so that the
// compiler vectorises it.
inline int countPeaks (const float* data, int n) noexcept
{
    int count = 0;
    for (int i = 0; i < n; ++i)
        count += std::abs (data[i]) >= peakSafetyThreshold ? 1 : 0;
    return count;
}

// The stage over samples 0 .. n - 1 of one channel. Vector scans find the runs of samples with
// nothing to bend, which is nearly all of them, so that they cost next to nothing.
inline void applyPeakSafety (float* data, int n) noexcept
{
    if (n <= 0 || countPeaks (data, n) == 0)
        return;

    constexpr int run = 32;
    for (int from = 0; from < n; from += run)
    {
        const int count = std::min (run, n - from);
        float* d = data + from;
        if (countPeaks (d, count) == 0)
            continue;
        for (int i = 0; i < count; ++i)
            if (std::abs (d[i]) >= peakSafetyThreshold)
                d[i] = bendPeak (d[i]);
    }
}

inline void applyPeakSafety (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        applyPeakSafety (buffer.getWritePointer (ch), buffer.getNumSamples());
}

} // namespace grol
