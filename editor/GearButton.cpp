/*
 * Paints the settings gear inside a 3-pixel inset of the button as one filled path: a disc of
 * radius 0.62 R plus eight teeth reaching out to 0.98 R. A smaller disc is then painted over it in
 * the background colour to make the hole. The colour is switched to accent while the button is
 * hovered or pressed.
 */
#include "GearButton.h"

#include "Palette.h"

#include <cmath>

namespace grol
{

GearButton::GearButton() : juce::Button ("Settings")
{
    setTooltip ("Settings");
}

void GearButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto colour = colourOf ((highlighted || down) ? ColourRole::accent : ColourRole::secondaryText);

    // Clamped at zero so a button smaller than the 6-pixel inset gives a zero radius rather than a
    // negative one.
    const float w = std::max ((float) getWidth() - 6.0f, 0.0f);
    const float h = std::max ((float) getHeight() - 6.0f, 0.0f);
    const float cx = 3.0f + w / 2.0f;
    const float cy = 3.0f + h / 2.0f;
    const float R = std::min (w, h) / 2.0f;

    // Body and eight teeth as one shape: the teeth's inner ends lie inside the body.
    juce::Path gear;
    gear.addEllipse (cx - 0.62f * R, cy - 0.62f * R, 1.24f * R, 1.24f * R);
    const float delta = 0.14279968f;
    // Angle 0 points straight up and grows clockwise, because screen y grows downwards; the points
    // are relative to the centre and are moved there by the translation when each tooth is added.
    const auto at = [] (float radius, float angle) {
        return juce::Point<float> (radius * std::sin (angle), -radius * std::cos (angle));
    };
    for (int i = 0; i < 8; ++i)
    {
        const float a = (float) i * 6.2831855f * 0.125f;
        juce::Path tooth;
        tooth.startNewSubPath (at (0.55f * R, a - delta));
        tooth.lineTo (at (0.98f * R, a - delta));
        tooth.lineTo (at (0.98f * R, a + delta));
        tooth.lineTo (at (0.55f * R, a + delta));
        tooth.closeSubPath();
        gear.addPath (tooth, juce::AffineTransform::translation (cx, cy));
    }
    g.setColour (colour);
    g.fillPath (gear);

    g.setColour (colourOf (ColourRole::background));
    // The hole is filled over the gear rather than cut from it, so it shows the background colour,
    // not whatever lies behind the button.
    g.fillEllipse (cx - 0.26f * R, cy - 0.26f * R, 0.52f * R, 0.52f * R);
}

} // namespace grol
