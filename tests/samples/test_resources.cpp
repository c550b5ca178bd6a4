/*
 * Checks the embedded resources and the lookups over them. findEmbeddedResource matches exact
 * BinaryData identifiers, findResourceByFileName matches file names ignoring case, and both give
 * null and size 0 on a miss. The audio, image and font tests decode each blob and compare its
 * header fields or content with fixed expectations. The bank tests check that BassSampleBank and
 * bassSoundNames list the six bass files in natural order, and naturalCompare is tested on its own
 * cases at the end.
 */
#include "SampleResources.h"

#include <BinaryData.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <cstring>
#include <memory>

namespace
{

// One row per embedded WAV, giving the format JUCE's reader must report and whether the row is a
// bass one-shot that gets the pitch check.
struct AudioAsset
{
    const char* identifier;
    const char* fileName;
    int bitsPerSample;
    bool floatingPoint;
    juce::int64 frames;
    bool bass;
};

// The first six rows are the bass sounds in the bank's order; the bank test compares them with the
// bank by index.
const AudioAsset audioAssets[] = {
    { "_5th_Bass_wav", "5th Bass.wav", 32, true, 81415, true },
    { "Deep_Bass_wav", "Deep Bass.wav", 16, false, 81415, true },
    { "Harmonic_Bass_wav", "Harmonic Bass.wav", 16, false, 81415, true },
    { "Knock_Bass_wav", "Knock Bass.wav", 16, false, 651323, true },
    { "Lately_Bass_wav", "Lately Bass.wav", 16, false, 162831, true },
    { "UKG_Bass_wav", "UKG Bass.wav", 16, false, 651323, true },
    { "KVLCLAP909_wav", "KVLCLAP909.wav", 16, false, 20354, false },
    { "KVLHATK909_wav", "KVLHATK909.wav", 16, false, 20354, false },
    { "KVLKICK909_wav", "KVLKICK909.wav", 16, false, 20354, false },
};

// The stream reads the embedded bytes in place, without a copy, so data must outlive the reader.
// The result is null when no registered format recognises the bytes.
std::unique_ptr<juce::AudioFormatReader> readerFor (const char* data, int size)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, (size_t) size, false)));
}

juce::uint32 bigEndian32 (const char* p)
{
    return juce::ByteOrder::bigEndianInt (p);
}

// Magnitude of one frequency in a stretch of samples (Goertzel), Hann-windowed.
double magnitudeAt (const float* x, int n, double frequency, double rate)
{
    // Goertzel recurrence with coefficient 2cos(w); after the loop, the last two states give the
    // squared magnitude at w.
    const double w = juce::MathConstants<double>::twoPi * frequency / rate;
    const double c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;

    for (int i = 0; i < n; ++i)
    {
        // The Hann weight tapers both ends of the stretch, so energy from nearby frequencies leaks
        // less into the measured one.
        const double hann = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / n);
        const double s0 = x[i] * hann + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }

    // Taking the max with 0 stops rounding from handing a negative number to sqrt.
    return std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

} // namespace

TEST (EmbeddedResources, LookupByIdentifierIsExact)
{
    // Starting from -1 shows the lookup writes the size on success and on failure alike.
    int size = -1;
    const char* deep = grol::findEmbeddedResource ("Deep_Bass_wav", size);
    EXPECT_EQ (deep, BinaryData::Deep_Bass_wav);
    EXPECT_EQ (size, 325896);

    // Not identifiers: a file name, nothing, a prefix, another case, and a text with the same
    // 31-based hash as "Deep_Bass_wav" ('D','e' and 'E','F' hash alike).
    for (const char* wrong : { "Deep Bass.wav", "", "Deep_Bass", "deep_bass_wav", "EFep_Bass_wav" })
    {
        size = -1;
        EXPECT_EQ (grol::findEmbeddedResource (wrong, size), nullptr) << wrong;
        EXPECT_EQ (size, 0) << wrong;
    }

    size = -1;
    EXPECT_EQ (grol::findEmbeddedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (EmbeddedResources, EveryAssetFoundByIdentifierAndFileName)
{
    // Five non-audio assets plus the nine audio rows make the 14 checked below.
    const std::pair<const char*, const char*> all[] = {
        { "MontserratRegular_ttf", "Montserrat-Regular.ttf" }, { "MontserratSemiBold_ttf", "Montserrat-SemiBold.ttf" },
        { "MontserratBold_ttf", "Montserrat-Bold.ttf" },       { "grain_overlay_png", "grain_overlay.png" },
        { "knob_face_satin_png", "knob_face_satin.png" },
    };
    std::vector<std::pair<const char*, const char*>> names (std::begin (all), std::end (all));
    for (const auto& a : audioAssets)
        names.emplace_back (a.identifier, a.fileName);
    ASSERT_EQ (names.size(), 14u);

    for (const auto& [identifier, fileName] : names)
    {
        int byId = 0, byName = 0, byUpperName = 0;
        const char* data = grol::findEmbeddedResource (identifier, byId);
        ASSERT_NE (data, nullptr) << identifier;
        EXPECT_GT (byId, 0) << identifier;
        EXPECT_EQ (grol::findResourceByFileName (fileName, byName), data) << fileName;
        EXPECT_EQ (byName, byId) << fileName;
        // An upper-cased file name must find the same pointer and size.
        EXPECT_EQ (grol::findResourceByFileName (juce::String (fileName).toUpperCase(), byUpperName), data) << fileName;
        EXPECT_EQ (byUpperName, byId) << fileName;
    }

    // An identifier is not a file name, and a name missing its extension or carrying a trailing
    // space does not match.
    for (const char* wrong : { "", "Deep_Bass_wav", "Deep Bass", "Deep Bass.wav ", "missing.wav" })
    {
        int size = -1;
        EXPECT_EQ (grol::findResourceByFileName (wrong, size), nullptr) << wrong;
        EXPECT_EQ (size, 0) << wrong;
    }
}

TEST (EmbeddedResources, AudioAssetsDecodeToTheirFormat)
{
    for (const auto& asset : audioAssets)
    {
        SCOPED_TRACE (asset.fileName);
        int size = 0;
        const char* data = grol::findEmbeddedResource (asset.identifier, size);
        ASSERT_NE (data, nullptr);

        auto reader = readerFor (data, size);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "WAV file");
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ ((int) reader->bitsPerSample, asset.bitsPerSample);
        EXPECT_EQ (reader->usesFloatingPointData, asset.floatingPoint);
        EXPECT_EQ (reader->lengthInSamples, asset.frames);

        // The whole file is read into a two-channel buffer so the checks below see every frame.
        juce::AudioBuffer<float> buffer (2, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true));

        // Loud but not clipped, starting from silence (no click), with no offset.
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto range = buffer.findMinMax (ch, 0, buffer.getNumSamples());
            const float peak = std::max (-range.getStart(), range.getEnd());
            EXPECT_GT (peak, 0.5f);
            EXPECT_LT (peak, 1.0f);
            EXPECT_LT (std::abs (buffer.getSample (ch, 0)), 1.0e-3f);
            EXPECT_LT (std::abs (buffer.getSample (ch, buffer.getNumSamples() - 1)), 1.0e-3f);

            double sum = 0.0;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                sum += buffer.getSample (ch, i);
            // A mean under 0.001 over every frame rules out a DC offset.
            EXPECT_LT (std::abs (sum / buffer.getNumSamples()), 1.0e-3);
        }

        // Bass one-shots sound at C2 when played at their root note 36: near 65.41 Hz the
        // strongest component is the fundamental, well above a quarter tone either side.
        if (asset.bass)
        {
            // Skips 2205 frames, 50 ms at 44.1 kHz, and analyses one second.
            const int start = 2205, length = 44100;
            const float* left = buffer.getReadPointer (0, start);
            // Equal-tempered pitch of note 36 relative to A4 = 440 Hz at note 69, which is 440 *
            // 2^(-33/12).
            const double f0 = 440.0 * std::pow (2.0, (36 - 69) / 12.0);
            const double atRoot = magnitudeAt (left, length, f0, 44100.0);
            // 3% and 6% either side lie beyond a quarter tone, which is about 2.9%. The root must
            // be more than twice as strong as each.
            for (double off : { 0.94, 0.97, 1.03, 1.06 })
                EXPECT_GT (atRoot, 2.0 * magnitudeAt (left, length, f0 * off, 44100.0)) << off;
        }
    }
}

TEST (EmbeddedResources, ImagesArePngOfTheirSize)
{
    struct Image
    {
        const char* identifier;
        juce::uint32 width, height;
    };

    for (const auto& image : { Image { "grain_overlay_png", 960, 640 }, Image { "knob_face_satin_png", 512, 512 } })
    {
        SCOPED_TRACE (image.identifier);
        int size = 0;
        const char* data = grol::findEmbeddedResource (image.identifier, size);
        ASSERT_NE (data, nullptr);
        // 33 bytes cover the 8-byte signature and the whole IHDR chunk: length, type, 13 data
        // bytes and CRC. Every offset read below therefore lies inside the data.
        ASSERT_GT (size, 33);
        EXPECT_EQ (std::memcmp (data, "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ (std::memcmp (data + 12, "IHDR", 4), 0);
        EXPECT_EQ (bigEndian32 (data + 16), image.width);
        EXPECT_EQ (bigEndian32 (data + 20), image.height);
        EXPECT_EQ (data[24], 8); // bits per channel
        EXPECT_EQ (data[25], 6); // colour type: RGBA
        EXPECT_EQ (data[28], 0); // not interlaced
    }
}

TEST (EmbeddedResources, FontsAreTrueType)
{
    for (const char* identifier : { "MontserratRegular_ttf", "MontserratSemiBold_ttf", "MontserratBold_ttf" })
    {
        int size = 0;
        const char* data = grol::findEmbeddedResource (identifier, size);
        ASSERT_NE (data, nullptr) << identifier;
        ASSERT_GT (size, 12) << identifier;
        // 0x00010000 is the sfnt version for TrueType outlines.
        EXPECT_EQ (bigEndian32 (data), 0x00010000u) << identifier;

        // The name table carries the program's own family name (UTF-16, big-endian).
        std::string family;
        // Putting a zero byte before each ASCII character gives its UTF-16BE form, so a plain byte
        // search finds the name.
        for (char c : std::string ("KVL UI Sans"))
            family += std::string (1, '\0') + c;
        EXPECT_NE (std::search (data, data + size, family.begin(), family.end()), data + size) << identifier;
    }
}

TEST (BassSampleBank, HoldsTheSixBassSoundsInNaturalOrder)
{
    const auto& bank = grol::BassSampleBank();
    const juce::StringArray expected {
        "5TH BASS", "DEEP BASS", "HARMONIC BASS", "KNOCK BASS", "LATELY BASS", "UKG BASS"
    };

    ASSERT_EQ ((int) bank.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (bank[(size_t) i].displayName, expected[i]);
        int size = 0;
        // Relies on the first six audioAssets rows being the bass files in the bank's order.
        const char* data = grol::findResourceByFileName (audioAssets[i].fileName, size);
        EXPECT_EQ (bank[(size_t) i].data, data) << expected[i];
        EXPECT_EQ (bank[(size_t) i].size, size) << expected[i];
    }

    EXPECT_EQ (grol::bassSoundNames(), expected);
    EXPECT_EQ (grol::bassSoundNames().indexOf ("DEEP BASS"), 1);
    // Later calls return the same object, not a rebuilt copy.
    EXPECT_EQ (&grol::BassSampleBank(), &bank);
}

TEST (BassSampleBank, BassNamesAreTheSixFileNamesIgnoringCase)
{
    for (const char* name :
         { "5th Bass.wav", "deep bass.wav", "HARMONIC BASS.WAV", "Knock Bass.wav", "Lately Bass.wav", "ukg bass.wav" })
        EXPECT_TRUE (grol::isBassSampleName (name)) << name;

    for (const char* name : { "", "Deep Bass", "Deep_Bass_wav", " Deep Bass.wav", "KVLKICK909.wav",
                              "Montserrat-Bold.ttf", "Deep Bass.wav.wav" })
        EXPECT_FALSE (grol::isBassSampleName (name)) << name;
}

TEST (NaturalCompare, OrdersCaseInsensitivelyWithNumbersByValue)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };

    // Comparison ignores case and compares digit runs by numeric value, whatever their length.
    // Leading zeros do not count, so "a01" equals "a1", and text after equal numbers decides.
    const Case cases[] = {
        { "a2", "a10", -1 },
        { "ABC", "abc", 0 },
        { "ab", "abc", -1 },
        { "", "", 0 },
        { "", "a", -1 },
        { "x", "", 1 },
        { "name9", "name10", -1 },
        { "5TH BASS", "DEEP BASS", -1 }, // a digit sorts before a letter
        { "a01", "a1", 0 },              // equal numbers, nothing after them
        { "a01b", "a1c", -1 },           // equal numbers continue after both runs
        { "b", "a9", 1 },
        { "Track 3 take 12", "track 3 take 2", 1 },
        // Runs longer than any integer type still compare by value.
        { "a99999999999999999999", "a100000000000000000000", -1 },
        { "a123456789012345678901234567890", "a123456789012345678901234567891", -1 },
        { "a000000000000000000000000000007", "a7", 0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (grol::naturalCompare (c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result, so each result is exactly -1, 0 or 1 and
        // the order is antisymmetric.
        EXPECT_EQ (grol::naturalCompare (c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}
