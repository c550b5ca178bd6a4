/*
 * Builds a five-point star as one closed path of ten vertices that alternate between outer and
 * inner radii around the area's centre, then fills it or strokes it in the given colour.
 */
#include "DrawStar.h"

#include <cmath>

namespace grol
{

void drawStar (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, bool filled)
{
    // The outer radius is half the smaller side, so a 20 by 16 area puts the points 8 pixels and
    // the notches 3.6 pixels from the centre.
    const float outer = std::min (area.getWidth(), area.getHeight()) * 0.5f;
    const float inner = outer * 0.45f;
    const auto centre = area.getCentre();

    juce::Path star;
    for (int i = 0; i < 10; ++i)
    {
        // Each step is 36 degrees, and subtracting a quarter turn puts vertex 0 straight up
        // because screen y grows downwards; even vertices are points, odd ones notches.
        const float angle = (float) i * juce::MathConstants<float>::pi / 5.0f - juce::MathConstants<float>::halfPi;
        const float radius = (i % 2 == 0) ? outer : inner;
        const juce::Point<float> point (centre.x + std::cos (angle) * radius, centre.y + std::sin (angle) * radius);
        if (i == 0)
            star.startNewSubPath (point);
        else
            star.lineTo (point);
    }
    star.closeSubPath();

    g.setColour (colour);
    if (filled)
        g.fillPath (star);
    else
        g.strokePath (star, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

} // namespace grol
