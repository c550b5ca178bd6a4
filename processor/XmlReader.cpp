#include "XmlReader.h"

// Debian's expat is built with DTD support, which is what carries its entity-expansion protection;
// its header declares that protection's settings only when this is defined.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace grol
{

namespace
{
// One open element and the children it has so far. JUCE's XmlElement appends a child by walking
// the whole child list, so the children are gathered here and linked in when the element closes.
struct OpenElement
{
    std::unique_ptr<juce::XmlElement> element;
    std::vector<std::unique_ptr<juce::XmlElement>> children;
};

// What expat's callbacks build: the elements still open, innermost last, under the root.
struct Builder
{
    XML_Parser parser = nullptr;
    XmlReadLimits limits;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<OpenElement> open; // open[0..depth) are open; the rest keep their allocations
    int depth = 0;
    int elements = 0;
    int attributes = 0;
    std::unordered_map<std::string, juce::Identifier> names;
    bool refused = false;

    void refuse()
    {
        if (! refused)
        {
            refused = true;
            XML_StopParser (parser, XML_FALSE);
        }
    }

    // The name as an identifier, or nullptr when JUCE's XmlElement would not write it back (such a
    // document is not ours) or it goes beyond the number of different names the limits allow. Each
    // name is checked and pooled once; the rest of its uses are one look-up.
    const juce::Identifier* nameFor (const XML_Char* name)
    {
        if (const auto found = names.find (name); found != names.end())
            return &found->second;
        const auto text = juce::String::fromUTF8 (name);
        if ((int) names.size() >= limits.maxNames || ! juce::XmlElement::isValidXmlName (text))
            return nullptr;
        return &names.emplace (name, juce::Identifier (text)).first->second;
    }
};

Builder& builderOf (void* userData)
{
    return *static_cast<Builder*> (userData);
}

void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
{
    auto& b = builderOf (userData);
    if (b.refused)
        return;
    if (b.depth >= b.limits.maxDepth || ++b.elements > b.limits.maxElements)
        return b.refuse();
    const auto* tag = b.nameFor (name);
    if (tag == nullptr)
        return b.refuse();
    auto element = std::make_unique<juce::XmlElement> (*tag);
    int count = 0;
    for (auto** a = attributes; a[0] != nullptr; a += 2)
    {
        const auto* attributeName = b.nameFor (a[0]);
        if (++count > b.limits.maxAttributesPerElement || ++b.attributes > b.limits.maxAttributes
            || attributeName == nullptr)
            return b.refuse();
        element->setAttribute (*attributeName, juce::String::fromUTF8 (a[1]));
    }

    if (b.depth == (int) b.open.size())
        b.open.emplace_back();
    b.open[(size_t) b.depth++].element = std::move (element);
}

void XMLCALL endElement (void* userData, const XML_Char*)
{
    auto& b = builderOf (userData);
    if (b.refused || b.depth == 0)
        return;
    auto& closing = b.open[(size_t) --b.depth];
    for (auto child = closing.children.rbegin(); child != closing.children.rend(); ++child)
        closing.element->prependChildElement (child->release());
    closing.children.clear();
    if (b.depth == 0)
        b.root = std::move (closing.element);
    else
        b.open[(size_t) b.depth - 1].children.push_back (std::move (closing.element));
}

void XMLCALL refuseDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    builderOf (userData).refuse();
}

void XMLCALL refuseEntity (void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                           const XML_Char*, const XML_Char*)
{
    builderOf (userData).refuse();
}

void XMLCALL refuseProcessingInstruction (void* userData, const XML_Char*, const XML_Char*)
{
    builderOf (userData).refuse();
}

struct ParserDeleter
{
    void operator() (XML_Parser p) const noexcept { XML_ParserFree (p); }
};

bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool startsWithIgnoringCase (const char* p, const char* end, const char* word) noexcept
{
    for (; *word != 0; ++p, ++word)
        if (p == end || (*p | 0x20) != *word)
            return false;
    return true;
}

juce::int64 saturatingExponent (juce::int64 e, int digit) noexcept
{
    constexpr juce::int64 cap = 1000000000;
    return e >= cap ? cap : e * 10 + digit;
}

// A code point that XML 1.0 allows as a character (its "Char" production).
bool isXmlCharacter (juce::uint32 c) noexcept
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
        || (c >= 0x10000 && c <= 0x10ffff);
}

bool isHexDigit (char c) noexcept
{
    return isDigit (c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

// The length of the numeric character reference ("&#65534;", "&#x1;") at the start of `text` when
// its code point is one that XML does not allow, else 0. `isControl` tells a C0 control character.
size_t forbiddenReferenceLength (std::string_view text, bool& isControl) noexcept
{
    if (text.size() < 4 || text[0] != '&' || text[1] != '#')
        return 0;
    const bool hex = text[2] == 'x';
    size_t i = hex ? 3 : 2;
    const size_t firstDigit = i;
    juce::uint32 value = 0;
    for (; i < text.size() && (hex ? isHexDigit (text[i]) : isDigit (text[i])); ++i)
    {
        const auto c = text[i];
        const juce::uint32 digit = isDigit (c) ? (juce::uint32) (c - '0') : (juce::uint32) ((c | 0x20) - 'a' + 10);
        value = std::min<juce::uint32> (value * (hex ? 16 : 10) + digit, 0x110000); // beyond Unicode
    }
    if (i == firstDigit || i == text.size() || text[i] != ';' || isXmlCharacter (value))
        return 0;
    isControl = value < 0x20;
    return i + 1;
}

size_t findOrEnd (std::string_view text, std::string_view what, size_t from) noexcept
{
    const auto at = text.find (what, from);
    return at == std::string_view::npos ? text.size() : at + what.size();
}

// The text with every numeric character reference to a code point that XML does not allow, inside
// an attribute value, read as nothing (a control character) or as U+FFFD. False when there is no
// such reference. Nothing else changes, and the text only gets shorter: a document that is not
// well-formed XML for another reason stays so, and comments, CDATA sections and processing
// instructions are passed over whole. At a DOCTYPE it stops: such a document is refused anyway.
bool replaceForbiddenReferences (std::string_view text, std::string& out)
{
    if (text.find ("&#") == std::string_view::npos)
        return false;

    enum class Place
    {
        content,
        tag,
        value
    } place = Place::content;
    char quote = 0;
    size_t copied = 0; // text[0..copied) is already in out
    bool changed = false;
    for (size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        if (place == Place::content)
        {
            if (c != '<')
            {
                ++i;
                continue;
            }
            const auto rest = text.substr (i);
            if (rest.rfind ("<!--", 0) == 0)
                i = findOrEnd (text, "-->", i + 4);
            else if (rest.rfind ("<![CDATA[", 0) == 0)
                i = findOrEnd (text, "]]>", i + 9);
            else if (rest.rfind ("<?", 0) == 0)
                i = findOrEnd (text, "?>", i + 2);
            else if (rest.rfind ("<!", 0) == 0)
                break;
            else
            {
                place = Place::tag;
                ++i;
            }
        }
        else if (place == Place::tag)
        {
            if (c == '"' || c == '\'')
            {
                quote = c;
                place = Place::value;
            }
            else if (c == '>')
            {
                place = Place::content;
            }
            ++i;
        }
        else
        {
            bool isControl = false;
            const auto length = c == '&' ? forbiddenReferenceLength (text.substr (i), isControl) : 0;
            if (length == 0)
            {
                if (c == quote)
                    place = Place::tag;
                ++i;
                continue;
            }
            if (! changed)
                out.reserve (text.size());
            out.append (text.data() + copied, i - copied);
            if (! isControl)
                out.append ("\xef\xbf\xbd"); // U+FFFD
            i += length;
            copied = i;
            changed = true;
        }
    }
    if (changed)
        out.append (text.data() + copied, text.size() - copied);
    return changed;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseXmlText (const char* text, size_t size, const XmlReadLimits& limits)
{
    if (text == nullptr)
        return nullptr;
    size = ::strnlen (text, size);
    if (size == 0 || size > limits.maxBytes || size > (size_t) std::numeric_limits<int>::max())
        return nullptr;

    // UTF-8 whatever the document declares, as JUCE's reader treats every document.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));
    if (parser == nullptr)
        return nullptr;

    std::string rewritten;
    if (replaceForbiddenReferences (std::string_view (text, size), rewritten))
    {
        text = rewritten.data();
        size = rewritten.size();
    }

    Builder b;
    b.parser = parser.get();
    b.limits = limits;
    XML_SetUserData (parser.get(), &b);
    XML_SetElementHandler (parser.get(), startElement, endElement);
    XML_SetStartDoctypeDeclHandler (parser.get(), refuseDoctype);
    XML_SetEntityDeclHandler (parser.get(), refuseEntity);
    XML_SetProcessingInstructionHandler (parser.get(), refuseProcessingInstruction);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // A DOCTYPE is refused before any entity is declared; the limits stay as a second line.
    XML_SetBillionLaughsAttackProtectionMaximumAmplification (parser.get(), 10.0f);
    XML_SetBillionLaughsAttackProtectionActivationThreshold (parser.get(), 1024 * 1024);

    const auto status = XML_Parse (parser.get(), text, (int) size, XML_TRUE);
    if (status != XML_STATUS_OK || b.refused || b.root == nullptr || b.depth != 0)
        return nullptr;
    return std::move (b.root);
}

std::unique_ptr<juce::XmlElement> parseBinaryXml (const void* data, size_t sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return nullptr;
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // JUCE reads the length as an int: one with the top bit set is no length.
    if (length == 0 || length > (juce::uint32) std::numeric_limits<int>::max())
        return nullptr;
    XmlReadLimits limits;
    limits.maxBytes = maxStateTextBytes;
    return parseXmlText (bytes + 8, std::min ((size_t) length, sizeInBytes - 8), limits);
}

namespace
{
bool hasBinaryAttribute (const juce::XmlElement& e)
{
    for (int i = 0; i < e.getNumAttributes(); ++i)
        if (e.getAttributeName (i).startsWith ("base64:"))
            return true;
    for (auto* child : e.getChildIterator())
        if (hasBinaryAttribute (*child))
            return true;
    return false;
}
} // namespace

juce::ValueTree valueTreeFromXml (const juce::XmlElement& xml)
{
    return hasBinaryAttribute (xml) ? juce::ValueTree() : juce::ValueTree::fromXml (xml);
}

double readXmlNumber (juce::StringRef text) noexcept
{
    const char* p = text.text.getAddress();
    const char* const end = p + std::strlen (p);
    while (p != end && isSpace (*p))
        ++p;

    bool negative = false;
    if (p != end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    const double sign = negative ? -1.0 : 1.0;
    if (startsWithIgnoringCase (p, end, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (startsWithIgnoringCase (p, end, "inf"))
        return sign * std::numeric_limits<double>::infinity();

    // Find the number's end and its decimal magnitude (for a value beyond a double's range).
    const char* const start = p;
    juce::int64 magnitude = 0; // the power of ten of the first significant digit, plus one
    bool significant = false, anyDigit = false;
    while (p != end && isDigit (*p))
    {
        anyDigit = true;
        significant = significant || *p != '0';
        magnitude += significant && magnitude < 1000000000 ? 1 : 0;
        ++p;
    }
    if (p != end && *p == '.')
    {
        ++p;
        while (p != end && isDigit (*p))
        {
            anyDigit = true;
            if (! significant && *p == '0')
                magnitude -= magnitude > -1000000000 ? 1 : 0;
            significant = significant || *p != '0';
            ++p;
        }
    }
    if (! anyDigit)
        return 0.0;
    if (p != end && (*p == 'e' || *p == 'E'))
    {
        const char* q = p + 1;
        bool negativeExponent = false;
        if (q != end && (*q == '-' || *q == '+'))
            negativeExponent = *q++ == '-';
        if (q != end && isDigit (*q))
        {
            juce::int64 exponent = 0;
            for (; q != end && isDigit (*q); ++q)
                exponent = saturatingExponent (exponent, *q - '0');
            magnitude += negativeExponent ? -exponent : exponent;
            p = q;
        }
    }

    double value = 0.0;
    const auto [last, error] = std::from_chars (start, p, value, std::chars_format::general);
    juce::ignoreUnused (last);
    if (error == std::errc::result_out_of_range)
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (error != std::errc())
        value = 0.0;
    return sign * value;
}

juce::int64 readXmlInteger (juce::StringRef text) noexcept
{
    const char* p = text.text.getAddress();
    while (isSpace (*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';

    // Accumulated as a negative number, which reaches the int64 minimum.
    constexpr auto lowest = std::numeric_limits<juce::int64>::min();
    juce::int64 n = 0;
    for (; isDigit (*p); ++p)
    {
        const int digit = *p - '0';
        n = n < (lowest + digit) / 10 ? lowest : n * 10 - digit;
    }
    if (negative)
        return n;
    return n == lowest ? std::numeric_limits<juce::int64>::max() : -n;
}

double numberFromXmlValue (const juce::var& value, double ifAbsent) noexcept
{
    if (value.isVoid())
        return ifAbsent;
    if (value.isString())
        return readXmlNumber (value.toString());
    return value.isBinaryData() ? 0.0 : (double) value;
}

int intFromXmlValue (const juce::var& value, int ifAbsent) noexcept
{
    if (value.isVoid())
        return ifAbsent;
    if (value.isString())
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(), readXmlInteger (value.toString()));
    return value.isBinaryData() ? 0 : (int) value;
}

bool boolFromXmlValue (const juce::var& value, bool ifAbsent) noexcept
{
    if (value.isVoid())
        return ifAbsent;
    if (value.isString())
    {
        const auto text = value.toString().trim();
        return readXmlInteger (text) != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
    }
    return value.isBinaryData() ? false : (bool) value;
}

} // namespace grol
