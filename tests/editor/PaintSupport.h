#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace grol::test
{

// A component's own painting hook run into a transparent software image of its size.
template <typename Paint>
juce::Image paintInto (int width, int height, Paint&& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    paint (g);
    return image;
}

// The most opaque pixel of an image (the first one found): where a shape covers whole pixels.
inline juce::Colour strongestPixel (const juce::Image& image)
{
    juce::Colour best = image.getPixelAt (0, 0);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}

// Equal colour channels within a small tolerance (premultiplied storage rounds faint pixels).
inline bool sameRgb (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

} // namespace grol::test
