#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>

// Reading text that comes from outside (a host's state block, the saved-rolls file). JUCE's own XML
// reader trusts its input (it can loop forever, read past the end or overflow the stack), and
// JUCE's number readers overflow an int on long digit runs, so neither ever sees such text: expat,
// which is built and fuzzed for hostile input, parses it, and the numbers in it are read here.
namespace grol
{

// Bounds on a text from outside. The defaults are those of the largest document GROL writes, the
// saved-rolls file: 512 rolls of 12 attributes, about 130 KB. A file of a few thousand rolls in that
// form (written by another program) is still read, and cut to 512; anything larger is not ours, and
// every plug-in instance would parse it again at its start.
struct XmlReadLimits
{
    size_t maxBytes = 1024 * 1024; // about 4,000 rolls as GROL writes them
    int maxDepth = 32;             // ours are two levels deep
    int maxElements = 8192;        // ours hold at most 513
    // Every attribute costs two allocations.
    int maxAttributes = 65536; // ours hold at most 6145
    // Each attribute is added by walking the element's list, and each new name joins JUCE's global
    // pool of names by an insertion into a sorted array: both grow quadratically without a bound.
    int maxAttributesPerElement = 64; // ours have at most 12
    int maxNames = 256;               // different element and attribute names; ours use about 25
};

// The document's root element, or nullptr when the text is not well-formed UTF-8 XML or goes beyond
// the limits. Beyond what XML itself refuses, a document with a DOCTYPE (and so any entity
// declaration) or a processing instruction is refused: we never write either. Text content is
// dropped (our documents hold none, and a value tree has no place for it); comments are skipped.
// The text ends at the first NUL, as a JUCE string made of it would. The time taken grows in step
// with the text's length.
//
// JUCE's writer puts every character of an attribute value that is not plain ASCII as a numeric
// character reference, including those XML does not allow (control characters, U+FFFE, U+FFFF,
// lone surrogates): a document it wrote may hold "&#1;" or "&#65534;". In attribute values such a
// reference is read as nothing for a control character and as U+FFFD for any other, instead of
// refusing the document.
std::unique_ptr<juce::XmlElement> parseXmlText (const char* text, size_t size, const XmlReadLimits& limits = {});

// The longest text of a plug-in state that parseBinaryXml reads. GROL saves a few KB: at most 256
// reference notes (64 of its own), a name of 255 characters and its fourteen parameters. A text
// made by hand of a few thousand notes is still read (and cut to 256 notes); a longer one would only
// hold the host's message thread as a project opens.
constexpr size_t maxStateTextBytes = 64 * 1024;

// A plug-in state as copyXmlToBinary writes it: "VC2!", the text's length (32 bits, little-endian),
// the UTF-8 text. Read as getXmlFromBinary reads it (the text is cut at the block's end), but
// parsed by parseXmlText, and only up to maxStateTextBytes.
std::unique_ptr<juce::XmlElement> parseBinaryXml (const void* data, size_t sizeInBytes);

// The value tree of an element parsed from outside text, or an invalid tree when an attribute is
// marked as binary ("base64:"): JUCE decodes those trusting the length written before the data (a
// negative or huge one exhausts memory), and we never write them.
juce::ValueTree valueTreeFromXml (const juce::XmlElement& xml);

// A number as JUCE's String::getDoubleValue reads it: leading white space, a sign, digits with an
// optional point and exponent, or "nan" / "inf"; whatever follows the number is ignored and text
// with no number reads as 0. Unlike JUCE's, any run of digits is read correctly; a value beyond a
// double's range is an infinity (or 0 when it is too small).
double readXmlNumber (juce::StringRef text) noexcept;

// A whole number as JUCE's String::getLargeIntValue reads it (white space, a sign, the digits up
// to the first non-digit; 0 when there are none), saturated at the int64 limits instead of
// overflowing.
juce::int64 readXmlInteger (juce::StringRef text) noexcept;

// A value from a value tree made of outside XML (its properties are strings), read by the readers
// above. `ifAbsent` when the property is void; binary ("base64:") values read as 0, as in JUCE.
double numberFromXmlValue (const juce::var& value, double ifAbsent) noexcept;
int intFromXmlValue (const juce::var& value, int ifAbsent) noexcept;
// As a var's bool: a whole number other than 0, or "true" or "yes" in any case.
bool boolFromXmlValue (const juce::var& value, bool ifAbsent) noexcept;

} // namespace grol
