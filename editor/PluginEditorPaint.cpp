/*
 * Paints the editor's own surface and switches its theme. paintContent draws in a fixed order: the
 * cached background, the header title and tagline, the seed card, the reference card, the drop
 * veil while a file hovers, then the rules, footer and frame. Later layers sit over earlier ones.
 * The background is drawn once into an image at physical pixel size, and rebuilt only when that
 * size or isDarkTheme changes. applyTheme sets isDarkTheme, so a theme switch also forces that
 * rebuild before its repaint.
 */
#include "PluginEditor.h"

#include "BoxedText.h"
#include "EditorLayout.h"
#include "Palette.h"

// The window's own surface (the controls paint themselves over it) and the theme switch.
namespace grol
{

// Fills the editor with the plain background colour only. The gradient, text and cards come from
// paintContent, which sizes everything from the content component.
void GrolAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (colourOf (ColourRole::background));
}

// Lays the text out as one fitted line in area and turns the glyphs into a path. As a path it can
// be rotated about its own centre, then both filled and stroked, so thickness makes each glyph
// bolder.
void GrolAudioProcessorEditor::drawTitleText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                                              juce::Rectangle<int> area, juce::Justification justification,
                                              float thickness, float angleDegrees)
{
    noteBoxedText (g, { text, font, area.toFloat(), justification, true, 1, 1.0f });
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), justification, 1, 1.0f);
    juce::Path path;
    glyphs.createPath (path);
    // Angles within 0.01 degrees skip the transform, so an upright title keeps its fitted position
    // exactly.
    if (std::abs (angleDegrees) > 0.01f)
    {
        // The pivot is the centre of the glyphs themselves, not of area, so the text tilts in
        // place wherever the justification put it.
        const auto centre = path.getBounds().getCentre();
        // The rotation takes radians, so the degrees are converted: the title's -2.5 becomes about
        // -0.0436.
        path.applyTransform (
            juce::AffineTransform::rotation (angleDegrees * 0.017453292f, centre.getX(), centre.getY()));
    }
    g.fillPath (path);
    // The stroke is centred on the outline, so a thickness of 3.8 widens each glyph by 1.9 on
    // every side.
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void GrolAudioProcessorEditor::paintBackground (juce::Graphics& g, int W, int H)
{
    // The cache holds the background in the pixels of the screen (or snapshot) being painted, so
    // copying it back is a plain copy rather than a resampling.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The image is never smaller than 1×1, even for a zero size. For example, W = 800 at a scale
    // of 2 gives 1600 pixels.
    const int cacheWidth = juce::jmax (1, juce::roundToInt ((float) W * scale));
    const int cacheHeight = juce::jmax (1, juce::roundToInt ((float) H * scale));

    // Rebuilds the cache on first use, on any change of physical size, and on a theme switch,
    // since the gradient colours depend on the theme.
    if (! backgroundCache.isValid() || backgroundCache.getWidth() != cacheWidth
        || backgroundCache.getHeight() != cacheHeight || backgroundCacheDark != isDarkTheme)
    {
        // The image can be opaque and uncleared because fillAll covers every pixel next.
        backgroundCache = juce::Image (juce::Image::RGB, cacheWidth, cacheHeight, false, juce::SoftwareImageType());
        backgroundCacheDark = isDarkTheme;
        juce::Graphics cg (backgroundCache);
        // Scaling the cache's context lets the fill, gradient and grain use logical W×H
        // coordinates while landing on the physical-size image.
        cg.addTransform (
            juce::AffineTransform::scale ((float) cacheWidth / (float) W, (float) cacheHeight / (float) H));

        cg.fillAll (colourOf (ColourRole::background));
        juce::ColourGradient gradient (colourOf (ColourRole::gradientTop), 0.0f, 0.0f,
                                       colourOf (ColourRole::gradientBottom), 0.0f, (float) H, false);
        // The stop at 0.45 puts the plain background colour 45% of the way down. The top colour
        // fades into it, and it then fades into the bottom colour.
        gradient.addColour (0.45, colourOf (ColourRole::background));
        cg.setGradientFill (gradient);
        cg.fillRect (0, 0, W, H);

        if (grainImage.isValid())
        {
            // Blends the grain at 5.5% strength, then restores full opacity for anything drawn
            // later into the cache.
            cg.setOpacity (0.055f);
            cg.drawImage (grainImage, juce::Rectangle<float> (0.0f, 0.0f, (float) W, (float) H),
                          juce::RectanglePlacement::fillDestination);
            cg.setOpacity (1.0f);
        }
    }

    // Restores the transform and resampling quality on exit, so the header and cards drawn next
    // are not scaled.
    juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // The inverse of the cache's scale. Combined with the context's physical scale, the net result
    // maps one cache pixel onto one device pixel.
    g.addTransform (juce::AffineTransform::scale ((float) W / (float) cacheWidth, (float) H / (float) cacheHeight));
    g.drawImageAt (backgroundCache, 0, 0);
}

void GrolAudioProcessorEditor::paintContent (juce::Graphics& g)
{
    // All layout rectangles are derived from these two sizes, so the header, cards and footer
    // scale with the content component.
    const int W = content.getWidth();
    const int H = content.getHeight();

    paintBackground (g, W, H);

    // Header: title column on the left, seed card on the right.
    g.setColour (colourOf (ColourRole::titleText));
    drawTitleText (g, "GROL", kvl::Fonts::bold (78.0f), Layout::titleText (W, H), juce::Justification::centredLeft,
                   3.8f, -2.5f);

    g.setColour (colourOf (ColourRole::accent));
    drawBoxedText (g, { "BASSLINES ON TAP", kvl::Fonts::bold (17.0f), Layout::taglineText (W, H).toFloat() });

    // Both are read once per paint. The pattern supplies the seed and note count, the settings
    // supply the key and scale.
    const auto settings = audioProcessor.copyGeneratorParams();
    const auto pattern = audioProcessor.copyPattern();

    const auto card = Layout::seedCard (W, H);
    g.setColour (colourOf (ColourRole::card));
    g.fillRoundedRectangle (card, 4.0f);
    g.setColour (colourOf (ColourRole::cardOutline));
    // Inset by half a pixel so the 1-pixel outline falls on pixel centres. The width is clamped at
    // zero for very narrow cards.
    g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f, juce::jmax (0.0f, card.getWidth() - 1.0f),
                            card.getHeight() - 1.0f, 4.0f, 1.0f);

    g.setColour (colourOf (ColourRole::mutedText));
    drawBoxedText (g, { "SEED", kvl::Fonts::semiBold (13.0f), Layout::seedCaption (W, H) });

    // While the seed editor shows, it displays the seed itself, so the painted number would sit
    // underneath it.
    if (! seedEditor.isVisible())
    {
        g.setColour (colourOf (ColourRole::lightText));
        drawBoxedText (g, { juce::String (pattern.seed), kvl::Fonts::semiBold (22.0f), Layout::seedNumber (W, H) });
    }

    // For example, a pattern of 16 notes gives "16 NOTES   " followed by the key and scale names.
    const auto info = juce::String ((int) pattern.notes.size()) + " NOTES   " + noteName (settings.key) + " "
        + scaleName (settings.scale);
    g.setColour (colourOf (ColourRole::mutedText));
    // The area is snapped to whole pixels before drawing.
    drawBoxedText (g,
                   { info, kvl::Fonts::semiBold (13.0f), Layout::seedInfo (W, H).toNearestInt().toFloat(),
                     juce::Justification::centredLeft, true, 1, 0.8f });

    // Drawn before the drop veil so the veil also covers the reference card.
    paintReferenceCard (g);

    // The veil tints everything drawn so far. The rules, footer and frame come after it and stay
    // uncovered.
    if (fileDragHover)
    {
        g.setColour (colourOf (ColourRole::dropVeil));
        g.fillRect (0, 0, W, H);
        g.setColour (colourOf (ColourRole::accent));
        // A 2-pixel border inset 6 pixels from each edge. Sizes are clamped at zero when the
        // content is under 12 pixels.
        g.drawRect (juce::Rectangle<float> (6.0f, 6.0f, (float) juce::jmax (0, W - 12), (float) juce::jmax (0, H - 12)),
                    2.0f);
        // The message is centred in the top two thirds. For H = 600 that is a band 400 pixels
        // tall.
        drawBoxedText (g,
                       { "DROP A MIDI FILE TO VARY IT", kvl::Fonts::bold (15.0f),
                         juce::Rectangle<int> (0, 0, W, juce::jmax (0, H - H / 3)).toFloat(),
                         juce::Justification::centred });
    }

    g.setColour (colourOf (ColourRole::rule));
    g.fillRect (Layout::headerRule (W));
    g.fillRect (Layout::footerRule (W, H));

    g.setColour (colourOf (ColourRole::secondaryText));
    drawBoxedText (g,
                   { "DEVELOPED BY QUELLBROOK", kvl::Fonts::semiBold (13.0f), Layout::footerText (W, H).toFloat(),
                     juce::Justification::centred });

    g.setColour (colourOf (ColourRole::frame));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) W, (float) H), 1.0f);
}

// Drops characters from the front until the rendered width fits maxWidth, so the end of the name
// stays readable. A trimmed result gets "..." in front; an untouched name is returned as is.
juce::String GrolAudioProcessorEditor::trimReferenceName (const juce::String& name, const juce::Font& font,
                                                          int maxWidth)
{
    auto text = name;
    // Stops at four characters even if the text is still too wide. ceil counts a fractional pixel
    // as a whole one when comparing against maxWidth.
    while (text.length() > 4 && (int) std::ceil (font.getStringWidthFloat (text)) > maxWidth)
        text = text.substring (1);
    return text == name ? text : "..." + text;
}

juce::String GrolAudioProcessorEditor::varyPercentText (float amount)
{
    // Rounds to a whole percentage. For example, 0.375 gives "38%" and 1.0 gives "100%".
    return juce::String (juce::roundToInt (amount * 100.0f)) + "%";
}

void GrolAudioProcessorEditor::paintReferenceCard (juce::Graphics& g)
{
    // Nothing is drawn until layout has given the card an area and the processor holds a reference
    // file.
    if (referenceCardBounds.getWidth() <= 0 || referenceCardBounds.getHeight() <= 0
        || ! audioProcessor.reference.isPresent())
        return;

    // r is carved up from its left: the caption takes up to 78 pixels, and a is the width left for
    // the name and the VARY label.
    auto r = referenceNameBounds;
    g.setColour (colourOf (ColourRole::accent));
    drawBoxedText (
        g, { "FROM MIDI", kvl::Fonts::bold (11.0f), r.removeFromLeft (juce::jmin (78, r.getWidth())).toFloat() });
    const int a = r.getWidth();

    const auto nameFont = kvl::Fonts::semiBold (12.0f);
    g.setColour (colourOf (ColourRole::titleText));
    // The name is trimmed to a - 56 but drawn in a - 46, leaving the right 46 pixels for VARY. For
    // example, with a = 300 the name fits 244 pixels inside a 254-pixel box, and VARY fills 254 to
    // 300.
    drawBoxedText (g,
                   { trimReferenceName (audioProcessor.reference.name, nameFont, a - 56), nameFont,
                     r.withWidth (juce::jmax (0, a - 46)).toFloat() });

    g.setColour (colourOf (ColourRole::secondaryText));
    drawBoxedText (
        g, { "VARY", nameFont, r.removeFromRight (juce::jmin (46, a)).toFloat(), juce::Justification::centredRight });

    g.setColour (colourOf (ColourRole::titleText));
    // The percentage is drawn in its own varyValueBounds, outside r.
    drawBoxedText (g, { varyPercentText (audioProcessor.getVaryAmount()), nameFont, varyValueBounds.toFloat() });
}

// Stores the choice in both the processor and the editor, then re-applies colours to every child.
// isDarkTheme differing from backgroundCacheDark makes the next paint rebuild the background.
void GrolAudioProcessorEditor::applyTheme (bool dark)
{
    audioProcessor.darkTheme = dark;
    isDarkTheme = dark;
    lookAndFeel.refreshColours();

    // Both toggle buttons use the card colour when off and the toggle colours when on.
    for (auto* b : { &previewButton, &drumsButton })
    {
        b->setColour (juce::TextButton::buttonColourId, colourOf (ColourRole::card));
        b->setColour (juce::TextButton::buttonOnColourId, colourOf (ColourRole::toggleOn));
        b->setColour (juce::TextButton::textColourOffId, colourOf (ColourRole::secondaryText));
        b->setColour (juce::TextButton::textColourOnId, colourOf (ColourRole::accentHighlight));
    }
    for (auto& knob : knobs)
    {
        knob->slider.setColour (juce::Slider::textBoxTextColourId, colourOf (ColourRole::secondaryText));
        knob->label.setColour (juce::Label::textColourId, colourOf (ColourRole::secondaryText));
    }
    varySlider.setColour (juce::Slider::textBoxTextColourId, colourOf (ColourRole::secondaryText));
    varySlider.setColour (juce::Slider::trackColourId, colourOf (ColourRole::accent));
    varySlider.setColour (juce::Slider::backgroundColourId, colourOf (ColourRole::rule));
    forgetFileButton.setThemed (true);

    // Either overlay may not exist, so each is updated only when present.
    if (settingsPanel != nullptr)
    {
        // setDarkState sets the light and dark buttons without notification, so this does not call
        // onThemeChanged again.
        settingsPanel->setDarkState (dark);
        settingsPanel->refreshTheme();
    }
    if (rollBank != nullptr)
    {
        rollBank->getCloseButton().setColour (juce::TextButton::buttonColourId, colourOf (ColourRole::transparent));
        rollBank->getCloseButton().setColour (juce::TextButton::textColourOffId, colourOf (ColourRole::lightText));
        rollBank->repaint();
    }
    repaint();
}

} // namespace grol
