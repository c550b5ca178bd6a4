/*
 * Supplies each glyph kind's tooltip and paints the header icon buttons from shapes scaled to the
 * button, inset 5 pixels at the sides and 3 at top and bottom. setActive and setThemed only store
 * a flag and repaint. paintButton reads both flags on every paint: themed picks the idle colour,
 * and active turns the save star filled and both the star and the follow glyph to the accent
 * colour.
 */
#include "GlyphButton.h"

#include "DrawStar.h"
#include "Palette.h"

#include <cmath>

namespace grol
{

juce::String glyphTooltip (GlyphKind kind)
{
    switch (kind)
    {
        case GlyphKind::previousRoll: return "Previous roll";
        case GlyphKind::nextRoll: return "Next roll";
        case GlyphKind::saveRoll: return "Save this roll";
        case GlyphKind::savedRolls: return "Saved rolls";
        case GlyphKind::forgetFile: return "Forget this file";
        case GlyphKind::followProject: return "Follow project: play in time with your DAW";
    }
    // Reached only for a value outside the enum's kinds, since every kind returns above.
    return {};
}

GlyphButton::GlyphButton (GlyphKind glyphKind) : juce::Button ({}), kind (glyphKind)
{
    setTooltip (glyphTooltip (kind));
}

GlyphButton::~GlyphButton() = default;

void GlyphButton::setActive (bool shouldBeActive)
{
    if (active == shouldBeActive)
        return;
    active = shouldBeActive;
    repaint();
}

void GlyphButton::setThemed (bool shouldBeThemed)
{
    if (themed == shouldBeThemed)
        return;
    themed = shouldBeThemed;
    repaint();
}

namespace
{
// An arrow head at the clockwise end of an arc of the follow glyph: its apex points along the arc.
void drawArrowHead (juce::Graphics& g, float degrees, float cx, float cy, float r)
{
    // tangent is the clockwise direction of travel along the circle at that angle and outward
    // points away from the centre; the apex lies 0.55 r ahead along the arc, and the base is 0.68
    // r wide across it.
    const float theta = degrees * 0.0174533f;
    const juce::Point<float> end (cx + r * std::sin (theta), cy - r * std::cos (theta));
    const juce::Point<float> tangent (std::cos (theta), std::sin (theta));
    const juce::Point<float> outward (std::sin (theta), -std::cos (theta));

    juce::Path head;
    head.addTriangle (end + tangent * (0.55f * r), end + outward * (0.34f * r), end - outward * (0.34f * r));
    g.fillPath (head);
}
} // namespace

void GlyphButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto base = colourOf (themed ? ColourRole::secondaryText : ColourRole::mutedText);
    juce::Colour colour;
    bool hovered = false;
    if (! isEnabled()) // also when a parent is disabled
    {
        // 0x59 is 89 of 255, so a disabled glyph is drawn at about 35 percent opacity of its idle
        // colour.
        colour = base.withAlpha ((juce::uint8) 0x59);
    }
    else if (highlighted || down)
    {
        colour = colourOf (ColourRole::accent);
        hovered = true;
    }
    else
    {
        colour = base;
    }
    // Under the mouse an active glyph takes the highlight accent instead, so hovering still
    // visibly changes a glyph that is already accent-coloured.
    const auto activeColour = colourOf (hovered ? ColourRole::accentHighlight : ColourRole::accent);

    const float W = std::max ((float) getWidth() - 10.0f, 0.0f);
    const float H = std::max ((float) getHeight() - 6.0f, 0.0f);
    const float cx = 5.0f + W / 2.0f;
    const float cy = 3.0f + H / 2.0f;

    g.setColour (colour);
    switch (kind)
    {
        case GlyphKind::previousRoll:
        case GlyphKind::nextRoll:
        {
            // The triangle is 55 percent of the inner width and 78 percent of the inner height.
            // back puts the flat side right of centre for previous, so the apex points left, and
            // left of centre for next.
            const float a = 0.55f * W / 2.0f;
            const float b = 0.78f * H / 2.0f;
            const float back = kind == GlyphKind::previousRoll ? a : -a;
            juce::Path triangle;
            triangle.addTriangle (cx + back, cy - b, cx + back, cy + b, cx - back, cy);
            g.fillPath (triangle);
            break;
        }
        case GlyphKind::saveRoll: drawStar (g, { 5.0f, 3.0f, W, H }, active ? activeColour : colour, active); break;
        case GlyphKind::savedRolls:
        {
            // The first bar starts at the top of the inner rectangle, the third ends at its bottom.
            const float s = (H - 4.8f) / 2.0f + 1.6f;
            // With inner height H the third bar ends at 3 + 2s + 1.6 = 3 + H; for an 18-pixel-high
            // button H is 12 and the bars are 5.2 pixels apart.
            for (int i = 0; i < 3; ++i)
                g.fillRect (juce::Rectangle<float> (5.0f, 3.0f + (float) i * s, W, 1.6f));
            break;
        }
        case GlyphKind::forgetFile:
        {
            // The cross spans the middle 48 percent of the inner rectangle in each direction.
            const float x1 = 5.0f + 0.26f * W;
            const float y1 = 3.0f + 0.26f * H;
            const float x2 = x1 + std::max (W - 0.52f * W, 0.0f);
            const float y2 = y1 + std::max (H - 0.52f * H, 0.0f);
            g.drawLine (x1, y1, x2, y2, 1.6f);
            g.drawLine (x1, y2, x2, y1, 1.6f);
            break;
        }
        case GlyphKind::followProject:
        {
            g.setColour (active ? activeColour : colour);
            const float r = 0.4f * std::min (W, H);
            juce::Path arcs;
            // JUCE measures arc angles clockwise from 12 o'clock, so the arcs run from 30 to 150
            // degrees and from 210 to 330 degrees, leaving gaps at the top and bottom.
            arcs.addCentredArc (cx, cy, r, r, 0.0f, 0.5235988f, 2.6179938f, true);
            arcs.addCentredArc (cx, cy, r, r, 0.0f, 3.6651914f, 5.7595863f, true);
            g.strokePath (arcs, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
            // The heads sit at 150 and 330 degrees, the clockwise ends of the two arcs, so the
            // ring reads as turning clockwise.
            drawArrowHead (g, 150.0f, cx, cy, r);
            drawArrowHead (g, 330.0f, cx, cy, r);
            break;
        }
    }
}

} // namespace grol
