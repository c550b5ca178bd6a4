#pragma once

#include <juce_graphics/juce_graphics.h>

namespace grol::testing
{

// Writes a picture for a person to look at into the build folder's pictures (GROL_PICTURES_DIR),
// replacing an older one of the same name. Returns false when it could not be written.
inline bool savePicture (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (GROL_PICTURES_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile (name.endsWithIgnoreCase (".png") ? name : name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace grol::testing
