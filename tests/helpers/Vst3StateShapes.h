#pragma once

// States for GROL.vst3 made by hand, as a host hands them over: GROL's own block, and JUCE's VST3
// wrapper's frame around it with private data of any shape. Shared by the host tests and the
// benchmark of state loads.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace grol::vst3state
{
// A state of GROL's own as a project keeps it, holding the given reference text.
inline juce::MemoryBlock grolStateWithReferenceText (const juce::String& reference)
{
    juce::XmlElement xml ("GROL");
    xml.setAttribute ("grolSeed", 4242);
    xml.setAttribute ("grolSource", reference);
    xml.setAttribute ("grolSourceName", "damaged project");
    auto* density = xml.createNewChildElement ("PARAM");
    density->setAttribute ("id", "density");
    density->setAttribute ("value", 0.8);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// A reference text of two bars in A phrygian with the given number of notes (values beyond their
// ranges are limited when it is read).
inline juce::String referenceText (int notes)
{
    // A stream, not a String: appending to a String measures all of it each time.
    juce::MemoryOutputStream reference;
    reference << "2|9|4";
    for (int step = 0; step < notes; ++step)
        reference << "|" << step << "," << 1 + step % 3 << "," << 36 + step % 12 << "," << 64 + step;
    return reference.toString();
}

// The most notes of a referenceText whose state (grolStateWithReferenceText) has a text of at most
// `maxTextBytes` bytes: one note more makes it longer. (The block holds the text, its NUL and an
// eight-byte head.)
inline int mostReferenceNotesWithin (size_t maxTextBytes)
{
    const auto fits = [=] (int notes) {
        return grolStateWithReferenceText (referenceText (notes)).getSize() - 9 <= maxTextBytes;
    };
    int lo = 0, hi = 1; // fits (lo), and hi is still to be tried
    while (fits (hi))
        lo = hi, hi *= 2;
    while (hi - lo > 1)
    {
        const int mid = lo + (hi - lo) / 2;
        (fits (mid) ? lo : hi) = mid;
    }
    return lo;
}

// GROL's state with a reference of 48 notes, so that it has some size.
inline juce::MemoryBlock grolStateWithReference()
{
    return grolStateWithReferenceText (referenceText (48));
}

// GROL's bytes, eight zero bytes, the private data, its length and the marker: the wrapper's frame.
inline juce::MemoryBlock framed (const juce::MemoryBlock& ours, const juce::MemoryBlock& privateData)
{
    juce::MemoryOutputStream component;
    component.write (ours.getData(), ours.getSize());
    component.writeInt64 (0);
    component.write (privateData.getData(), privateData.getSize());
    component.writeInt64 ((juce::int64) privateData.getSize());
    component << "JUCEPrivateData";
    return component.getMemoryBlock();
}

// The wrapper's private data: a value tree of its type, whose counts, properties and children
// `body` writes.
inline juce::MemoryBlock privateTree (const std::function<void (juce::MemoryOutputStream&)>& body)
{
    juce::MemoryOutputStream out;
    out.writeString ("JUCEPrivateData");
    body (out);
    return out.getMemoryBlock();
}

// The property count, then the bypass switched on, as its first property.
inline void writeBypassOn (juce::MemoryOutputStream& out, int propertiesAfterIt)
{
    out.writeCompressedInt (1 + propertiesAfterIt);
    out.writeString ("Bypass");
    juce::var (true).writeToStream (out);
}

// The bypass and `count` more properties of distinct names (p0000000, p0000001, ...; from the last
// with `descending`, which JUCE's pool of names inserts at its front each time).
inline juce::MemoryBlock bypassAndDistinctNames (int count, bool descending)
{
    return privateTree ([=] (juce::MemoryOutputStream& out) {
        writeBypassOn (out, count);
        for (int i = 0; i < count; ++i)
        {
            out.writeString (juce::String::formatted ("p%07d", descending ? count - 1 - i : i));
            juce::var (false).writeToStream (out);
        }
        out.writeCompressedInt (0);
    });
}

inline juce::MemoryBlock bypassAndChildren (int count)
{
    return privateTree ([=] (juce::MemoryOutputStream& out) {
        writeBypassOn (out, 0);
        out.writeCompressedInt (count);
        for (int i = 0; i < count; ++i)
        {
            out.writeString ("a");
            out.writeCompressedInt (0);
            out.writeCompressedInt (0);
        }
    });
}

// The bypass and a property holding an array of `count` empty values.
inline juce::MemoryBlock bypassAndArray (int count)
{
    return privateTree ([=] (juce::MemoryOutputStream& out) {
        writeBypassOn (out, 1);
        out.writeString ("a");
        juce::MemoryOutputStream array;
        array.writeByte (7); // an array
        array.writeCompressedInt (count);
        for (int i = 0; i < count; ++i)
            array.writeCompressedInt (0); // an empty value
        out.writeCompressedInt ((int) array.getDataSize());
        out << array.getMemoryBlock();
        out.writeCompressedInt (0);
    });
}

// Children inside children, `levels` deep.
inline juce::MemoryBlock nestedChildren (int levels)
{
    return privateTree ([=] (juce::MemoryOutputStream& out) {
        for (int level = 0; level < levels; ++level)
        {
            out.writeCompressedInt (0);
            out.writeCompressedInt (1);
            out.writeString ("a");
        }
        out.writeCompressedInt (0);
        out.writeCompressedInt (0);
    });
}

// The bypass as an array whose size and count claim far more than the data holds. Read in full,
// an array as the bypass value would switch the bypass on.
inline juce::MemoryBlock bypassAsClaimedArray (int size, int count)
{
    return privateTree ([=] (juce::MemoryOutputStream& out) {
        out.writeCompressedInt (1);
        out.writeString ("Bypass");
        out.writeCompressedInt (size);
        out.writeByte (7);
        out.writeCompressedInt (count);
    });
}
} // namespace grol::vst3state
