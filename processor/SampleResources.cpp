/*
 * Holds a fixed table of the assets compiled into the program and answers lookups into it, either
 * by exact identifier or by file name ignoring case, returning pointers into the table's bytes
 * with size 0 on a miss. The bass bank is built from the same table: each listed bass one-shot
 * becomes an entry named by its upper-cased stem, and the bank is sorted with naturalCompare. It
 * is built once, on the first call to BassSampleBank. bassSoundNames reads that bank, so the names
 * come in bank order.
 */
#include "SampleResources.h"

#include <BinaryData.h>

#include <algorithm>
#include <cstring>

namespace grol
{
namespace
{

// identifier is matched exactly by findEmbeddedResource; fileName is matched ignoring case by
// findResourceByFileName and by the bass filter.
struct EmbeddedAsset
{
    const char* identifier;
    const char* fileName;
    const char* data;
    int size;
};

// The built-in assets in their fixed order; the bytes live in the code image and are never copied.
const EmbeddedAsset embeddedAssets[] = {
    { "MontserratRegular_ttf", "Montserrat-Regular.ttf", BinaryData::MontserratRegular_ttf,
      BinaryData::MontserratRegular_ttfSize },
    { "MontserratSemiBold_ttf", "Montserrat-SemiBold.ttf", BinaryData::MontserratSemiBold_ttf,
      BinaryData::MontserratSemiBold_ttfSize },
    { "MontserratBold_ttf", "Montserrat-Bold.ttf", BinaryData::MontserratBold_ttf, BinaryData::MontserratBold_ttfSize },
    { "grain_overlay_png", "grain_overlay.png", BinaryData::grain_overlay_png, BinaryData::grain_overlay_pngSize },
    { "knob_face_satin_png", "knob_face_satin.png", BinaryData::knob_face_satin_png,
      BinaryData::knob_face_satin_pngSize },
    { "_5th_Bass_wav", "5th Bass.wav", BinaryData::_5th_Bass_wav, BinaryData::_5th_Bass_wavSize },
    { "Deep_Bass_wav", "Deep Bass.wav", BinaryData::Deep_Bass_wav, BinaryData::Deep_Bass_wavSize },
    { "Harmonic_Bass_wav", "Harmonic Bass.wav", BinaryData::Harmonic_Bass_wav, BinaryData::Harmonic_Bass_wavSize },
    { "Knock_Bass_wav", "Knock Bass.wav", BinaryData::Knock_Bass_wav, BinaryData::Knock_Bass_wavSize },
    { "Lately_Bass_wav", "Lately Bass.wav", BinaryData::Lately_Bass_wav, BinaryData::Lately_Bass_wavSize },
    { "UKG_Bass_wav", "UKG Bass.wav", BinaryData::UKG_Bass_wav, BinaryData::UKG_Bass_wavSize },
    { "KVLCLAP909_wav", "KVLCLAP909.wav", BinaryData::KVLCLAP909_wav, BinaryData::KVLCLAP909_wavSize },
    { "KVLHATK909_wav", "KVLHATK909.wav", BinaryData::KVLHATK909_wav, BinaryData::KVLHATK909_wavSize },
    { "KVLKICK909_wav", "KVLKICK909.wav", BinaryData::KVLKICK909_wav, BinaryData::KVLKICK909_wavSize },
};

// An asset enters the bass bank only if its file name equals one of these, ignoring case.
const char* const bassSampleFileNames[] = {
    "5th Bass.wav", "Deep Bass.wav", "Harmonic Bass.wav", "Knock Bass.wav", "Lately Bass.wav", "UKG Bass.wav",
};

bool isAsciiDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

std::vector<BassSampleEntry> buildBassSampleBank()
{
    std::vector<BassSampleEntry> bank;

    for (const auto& asset : embeddedAssets)
    {
        const juce::String fileName (asset.fileName);

        if (! fileName.endsWithIgnoreCase (".wav") || ! isBassSampleName (fileName))
            continue;

        int size = 0;
        // The data is taken through the identifier lookup, and an asset that yields null or a
        // non-positive size is left out of the bank.
        const char* data = findEmbeddedResource (asset.identifier, size);

        if (data == nullptr || size <= 0)
            continue;

        // For example, "Deep Bass.wav" has its last dot at index 9, so the stem is "Deep Bass" and
        // the display name is "DEEP BASS".
        const int dot = fileName.lastIndexOfChar ('.');
        const auto stem = dot >= 0 ? fileName.substring (0, dot) : fileName;
        bank.push_back ({ stem.toUpperCase(), data, size });
    }

    // The sort is stable, so names that naturalCompare calls equal (such as "A07" and "A7") keep
    // their table order.
    std::stable_sort (bank.begin(), bank.end(), [] (const BassSampleEntry& a, const BassSampleEntry& b) {
        return naturalCompare (a.displayName, b.displayName) < 0;
    });

    // Callers always get at least one entry; this placeholder has null data and size 0.
    if (bank.empty())
        bank.push_back ({ "NONE", nullptr, 0 });

    return bank;
}

} // namespace

const char* findEmbeddedResource (const char* identifier, int& size)
{
    // Size is cleared first so that every miss, including a null or empty identifier, reports size
    // 0.
    size = 0;

    if (identifier == nullptr || *identifier == 0)
        return nullptr;

    // An exact match on the whole identifier: a lookup by hash alone would hand out an asset for
    // any other text that happens to share its hash.
    for (const auto& asset : embeddedAssets)
    {
        if (std::strcmp (asset.identifier, identifier) == 0)
        {
            size = asset.size;
            return asset.data;
        }
    }

    return nullptr;
}

const char* findResourceByFileName (const juce::String& fileName, int& size)
{
    size = 0;

    for (const auto& asset : embeddedAssets)
    {
        // The first match in table order wins.
        if (fileName.equalsIgnoreCase (asset.fileName))
        {
            size = asset.size;
            return asset.data;
        }
    }

    return nullptr;
}

const std::vector<BassSampleEntry>& BassSampleBank()
{
    // As a function-local static, the bank is built on the first call only; C++ makes that
    // initialisation thread-safe.
    static const std::vector<BassSampleEntry> bank = buildBassSampleBank();
    return bank;
}

bool isBassSampleName (const juce::String& fileName)
{
    for (const auto* name : bassSampleFileNames)
        if (fileName.equalsIgnoreCase (name))
            return true;

    return false;
}

int naturalCompare (const juce::String& a, const juce::String& b)
{
    // Both strings are lowercased up front, which is what makes the comparison case-insensitive.
    const auto lowerA = a.toLowerCase();
    const auto lowerB = b.toLowerCase();
    auto pa = lowerA.getCharPointer();
    auto pb = lowerB.getCharPointer();

    for (;;)
    {
        // A string that ends first is a prefix of the other and sorts before it, so "bass" comes
        // before "bass2".
        if (pa.isEmpty())
            return pb.isEmpty() ? 0 : -1;

        if (pb.isEmpty())
            return 1;

        const auto ca = *pa;
        const auto cb = *pb;

        // For example, "a010" against "a9": the zero is skipped, leaving "10" (two digits) against
        // "9" (one), so the result is 1. Runs that differ only in leading zeros, like "07" and
        // "7", compare equal and scanning goes on. A run of all zeros keeps its last zero, because
        // the skip needs a digit after it.
        if (isAsciiDigit (ca) && isAsciiDigit (cb))
        {
            // Digit runs compare by value. Comparing the runs without their leading zeros, by
            // length and then digit by digit, gives the same order as their integer values for
            // runs of any length, where an integer would overflow.
            while (*pa == '0' && isAsciiDigit (pa[1]))
                ++pa;
            while (*pb == '0' && isAsciiDigit (pb[1]))
                ++pb;

            auto endA = pa;
            auto endB = pb;
            int lengthA = 0, lengthB = 0;

            while (isAsciiDigit (*endA))
            {
                ++endA;
                ++lengthA;
            }
            while (isAsciiDigit (*endB))
            {
                ++endB;
                ++lengthB;
            }

            if (lengthA != lengthB)
                return lengthA < lengthB ? -1 : 1;

            // The runs have equal length, so pa and pb step in lockstep. The first differing digit
            // decides, as it would for integers of that length.
            for (; pa != endA; ++pa, ++pb)
                if (*pa != *pb)
                    return *pa < *pb ? -1 : 1;

            // The runs are equal here; pb is set to its run's end so that both pointers resume
            // right after their digits.
            pb = endB;
            continue;
        }

        if (ca != cb)
            return ca < cb ? -1 : 1;

        ++pa;
        ++pb;
    }
}

// The names match the bank one for one, so an empty bank yields just "NONE".
juce::StringArray bassSoundNames()
{
    juce::StringArray names;

    for (const auto& entry : BassSampleBank())
        names.add (entry.displayName);

    return names;
}

} // namespace grol
