/*
 * Makes fonts from embedded font data and parses each face once. The three face functions go
 * through fontAt and typeface to the shared cache, which keys typefaces by data address. The
 * process-wide slot holds only a weak reference, so the cache lasts only while something holds a
 * shared pointer to it.
 */
#include "KVLFonts.h"

#include <BinaryData.h>

namespace kvl
{

juce::Typeface::Ptr Fonts::TypefaceCache::getOrCreate (const void* data, size_t size)
{
    // The key is the address, so equal bytes at two addresses would each make their own typeface.
    const auto found = typefaces.find (data);
    if (found != typefaces.end())
        return found->second;

    auto created = juce::Typeface::createSystemTypefaceFor (data, size);
    typefaces[data] = created;
    return created;
}

namespace
{
// Finds the live cache without owning it: the cache lives exactly as long as its shared holders.
struct SharedSlot
{
    juce::SpinLock lock;
    std::weak_ptr<Fonts::TypefaceCache> cache;
};

SharedSlot& sharedSlot()
{
    static SharedSlot slot;
    return slot;
}

juce::Font fontAt (const char* data, int size, float height)
{
    juce::Font font (Fonts::typeface (data, (size_t) size));
    font.setHeight (height);
    return font;
}
} // namespace

std::shared_ptr<Fonts::TypefaceCache> Fonts::sharedCache()
{
    auto& slot = sharedSlot();
    const juce::SpinLock::ScopedLockType hold (slot.lock);

    // Once the last holder has let go, lock fails here and the next call starts an empty cache.
    if (auto live = slot.cache.lock())
        return live;

    auto fresh = std::make_shared<TypefaceCache>();
    slot.cache = fresh;
    return fresh;
}

juce::Typeface::Ptr Fonts::typeface (const void* data, size_t size)
{
    return sharedCache()->getOrCreate (data, size);
}

juce::Font Fonts::regular (float height)
{
    return fontAt (BinaryData::MontserratRegular_ttf, BinaryData::MontserratRegular_ttfSize, height);
}

juce::Font Fonts::semiBold (float height)
{
    return fontAt (BinaryData::MontserratSemiBold_ttf, BinaryData::MontserratSemiBold_ttfSize, height);
}

juce::Font Fonts::bold (float height)
{
    return fontAt (BinaryData::MontserratBold_ttf, BinaryData::MontserratBold_ttfSize, height);
}

} // namespace kvl
