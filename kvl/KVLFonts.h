#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>

// The three embedded faces of the "KVL UI Sans" family as fonts at any height. Typefaces are parsed
// once from the embedded data and shared through a cache that lives while someone holds it (each
// look and feel does, so one per open editor): painting never parses a font file.
// Message thread only; the lock guards only the process-wide slot that finds the live cache.
namespace kvl
{

struct Fonts
{
    Fonts() = delete;

    // Typefaces by the address of their font data. Owns one reference to each typeface it made.
    class TypefaceCache
    {
    public:
        // The typeface made from this data, created on first request. The address is the key; the
        // size is only read when the typeface is made.
        juce::Typeface::Ptr getOrCreate (const void* data, size_t size);

        size_t size() const noexcept { return typefaces.size(); }

    private:
        std::map<const void*, juce::Typeface::Ptr> typefaces;
    };

    // The live cache, or a new empty one when nobody holds one any more.
    static std::shared_ptr<TypefaceCache> sharedCache();

    // The typeface of one face through the shared cache.
    static juce::Typeface::Ptr typeface (const void* data, size_t size);

    // The faces at a height; heights are limited to 0.1..10000 as JUCE limits them.
    static juce::Font regular (float height);
    static juce::Font semiBold (float height);
    static juce::Font bold (float height);
};

} // namespace kvl
