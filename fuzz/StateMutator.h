#pragma once

#include "Mutation.h"
#include "XmlReader.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// A mutator that knows GROL's state blocks, for the state harnesses: "VC2!", the text's length and
// the XML text, as copyXmlToBinary writes them (and as parseBinaryXml reads them), with whatever
// follows the text kept as it is (the VST3 wrapper's own data). It inserts, removes, copies or
// changes whole elements and attributes, and the notes and fields of the reference text, and writes
// the block back with its length right, or now and then deliberately wrong. Byte flips alone seldom
// keep the XML well-formed and never grew a state past tens of kilobytes.
namespace grol::fuzz::state
{

// An element as it is written: its attribute values are kept as they stand between the quotes
// (with their character references), so that a mutation can put in any reference XML allows.
struct Element
{
    ByteString name;
    std::vector<std::pair<ByteString, ByteString>> attributes;
    std::vector<Element> children;
};

inline ByteString escaped (const juce::String& value)
{
    // Tabs and line breaks too: written as they are, the reader would take them as spaces.
    ByteString out;
    for (const char c : value.toStdString())
    {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '"')
            out += "&quot;";
        else if ((uint8_t) c < 0x20)
            out += "&#" + std::to_string ((int) c) + ";";
        else
            out.push_back (c);
    }
    return out;
}

inline Element elementOf (const juce::XmlElement& xml)
{
    Element e;
    e.name = xml.getTagName().toStdString();
    for (int i = 0; i < xml.getNumAttributes(); ++i)
        e.attributes.emplace_back (xml.getAttributeName (i).toStdString(), escaped (xml.getAttributeValue (i)));
    for (auto* child : xml.getChildIterator())
        if (! child->isTextElement())
            e.children.push_back (elementOf (*child));
    return e;
}

inline void write (const Element& e, ByteString& out)
{
    out += "<" + e.name;
    for (const auto& [name, value] : e.attributes)
        out += " " + name + "=\"" + value + "\"";
    if (e.children.empty())
    {
        out += "/>";
        return;
    }
    out += ">";
    for (const auto& child : e.children)
        write (child, out);
    out += "</" + e.name + ">";
}

inline size_t writtenSize (const Element& e)
{
    size_t n = 2 * e.name.size() + 5;
    for (const auto& [name, value] : e.attributes)
        n += name.size() + value.size() + 4;
    for (const auto& child : e.children)
        n += writtenSize (child);
    return n;
}

// A block: its document, or none when it holds no XML our reader takes, and what follows the text.
struct Block
{
    bool readable = false;
    Element root;
    ByteString after;
};

inline Block readBlock (const ByteString& in)
{
    Block block;
    if (in.size() <= 8 || in.compare (0, 4, "VC2!") != 0)
        return block;
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | (uint8_t) in[4 + (size_t) i];
    const auto textSize = std::min<size_t> (length, in.size() - 8);
    if (auto xml = parseXmlText (in.data() + 8, textSize))
    {
        block.readable = true;
        block.root = elementOf (*xml);
        // The NUL after the text, when the length leaves it out, is written again with the text.
        block.after = in.substr (8 + textSize);
        if (! block.after.empty() && block.after[0] == '\0')
            block.after.erase (0, 1);
    }
    return block;
}

// The names the processor reads, some it does not, and one that marks a binary value.
inline const char* const stateAttributes[] = { "grolSeed",       "grolDark",  "grolScale", "grolGenre",
                                               "grolOctaveMidi", "grolDrums", "grolSync",  "grolSource",
                                               "grolSourceName", "version",   "unknown",   "base64:grolSeed" };
inline const char* const parameterIds[] = { "bars",  "baseOctave", "density",     "drumLevel", "genre",
                                            "key",   "length",     "octaveRange", "scale",     "slide",
                                            "sound", "swing",      "vary",        "volume",    "Bypass" };
inline const char* const elementNames[] = { "PARAM", "PARAM", "PARAM", "GROL", "PROPERTIES", "VALUE", "x" };

class Mutator : public MutatorBase
{
public:
    using MutatorBase::MutatorBase;

    // A value: a number as GROL writes one, one at or past the edges of a range or of a number
    // type, one no reader takes, or text.
    ByteString number()
    {
        // clang-format off
        static const char* const numbers[] = {
            "0", "1", "-1", "2", "3", "4", "11", "12", "63", "64", "127", "128", "255", "256", "999999", "1000000",
            "2147483647", "2147483648", "-2147483648", "-2147483649", "9223372036854775807", "9223372036854775808",
            "-9223372036854775809", "99999999999999999999999999", "0.0", "0.5", "1.0", "0.6000000238418579", "1.25",
            "0.75", "1e3", "1e308", "1e309", "-1e309", "1e-320", "nan", "NaN", "-nan", "inf", "-inf", "Infinity",
            " 7", "7 ", "+7", "07", "0x10", "", "-", ".", "1.", "-0", "1e", "true", "yes", "techhouse", "latin",
            "ukgarage", "&#1;", "&#27;", "&#65534;", "&#55296;", "&amp;"
        };
        // clang-format on
        switch (random.below (4))
        {
            case 0: return std::to_string ((int) random.below (200) - 50);
            case 1: return std::to_string ((double) random.below (1000) / 1000.0);
            default: return random.pick (numbers);
        }
    }

    // A reference name: letters, scripts outside Latin, control characters as references, or a
    // long one.
    ByteString name (size_t room)
    {
        static const char* const parts[] = { "bass",
                                             "Groove 2",
                                             "\xd0\x91\xd0\xb0\xd1\x81",
                                             "\xce\xbb",
                                             "\xe4\xbd\x8e\xe9\x9f\xb3",
                                             "\xf0\x9f\x8e\xb9",
                                             "&#9;",
                                             "&#1;",
                                             "&#127;",
                                             "&#65534;",
                                             "&#55296;",
                                             "&lt;&amp;&quot;",
                                             "\xc2\x85" };
        ByteString n;
        for (auto k = random.count (8); k > 0; --k)
            n += random.pick (parts);
        if (random.oneIn (8))
            n += ByteString (std::min<size_t> (room, random.count (100000)), 'n');
        return n;
    }

    // The reference text, "bars|key|scale|step,length,pitch,velocity|...", changed field by field.
    ByteString reference (const ByteString& text, size_t room)
    {
        std::vector<ByteString> fields;
        size_t start = 0;
        for (size_t bar = text.find ('|'); start <= text.size(); bar = text.find ('|', start))
        {
            fields.push_back (text.substr (start, bar == ByteString::npos ? ByteString::npos : bar - start));
            if (bar == ByteString::npos)
                break;
            start = bar + 1;
        }
        while (fields.size() < 3)
            fields.push_back (std::to_string (random.below (5)));
        const auto note = [&] {
            return std::to_string (random.below (64)) + "," + std::to_string (1 + random.below (16)) + ","
                + std::to_string (20 + random.below (60)) + "," + std::to_string (1 + random.below (127));
        };
        const auto notes = fields.size() - 3;
        const auto at = 3 + random.below (notes + 1);
        switch (random.below (notes == 0 ? 3 : 8))
        {
            case 0: fields[random.below (3)] = random.pick ({ "1", "2", "4", "3", "0", "-1", "11", "12" }); break;
            case 1: fields.insert (fields.begin() + (long) at, note()); break;
            case 2:
            {
                // Notes past what the reader keeps (256): copies of one note, or of new ones.
                const auto copies = random.count (std::max<size_t> (1, std::min<size_t> (room / 12, 4096)));
                const auto one = notes > 0 && random.oneIn (2) ? fields[3 + random.below (notes)] : note();
                fields.insert (fields.begin() + (long) at, copies, one);
                break;
            }
            case 3:
            {
                const auto from = 3 + random.below (notes);
                const auto end = from + random.count (fields.size() - from);
                fields.erase (fields.begin() + (long) from, fields.begin() + (long) end);
                break;
            }
            case 4:
            {
                // One part of a note: a number anywhere, or a part too few or too many.
                auto& field = fields[3 + random.below (notes)];
                std::vector<ByteString> parts;
                for (size_t p = 0, comma = 0; comma != ByteString::npos; p = comma + 1)
                {
                    comma = field.find (',', p);
                    parts.push_back (field.substr (p, comma == ByteString::npos ? ByteString::npos : comma - p));
                }
                if (random.oneIn (4))
                    parts.resize (random.below (6));
                else if (! parts.empty())
                    parts[random.below (parts.size())] = number();
                field.clear();
                for (size_t p = 0; p < parts.size(); ++p)
                    field += (p > 0 ? "," : "") + parts[p];
                break;
            }
            case 5:
            {
                // A run of the notes copied.
                const auto from = 3 + random.below (notes);
                const auto end = from + random.count (fields.size() - from);
                const std::vector<ByteString> run (fields.begin() + (long) from, fields.begin() + (long) end);
                fields.insert (fields.begin() + (long) at, run.begin(), run.end());
                break;
            }
            case 6: fields[random.below (3)] = number(); break;
            default: std::swap (fields[3 + random.below (notes)], fields[3 + random.below (notes)]); break;
        }
        ByteString out;
        for (size_t i = 0; i < fields.size(); ++i)
            out += (i > 0 ? "|" : "") + fields[i];
        return out;
    }

    static ByteString* attribute (Element& e, const ByteString& name)
    {
        for (auto& [n, v] : e.attributes)
            if (n == name)
                return &v;
        return nullptr;
    }

    static void setAttribute (Element& e, const ByteString& name, ByteString value)
    {
        if (auto* v = attribute (e, name))
            *v = std::move (value);
        else
            e.attributes.emplace_back (name, std::move (value));
    }

    Element parameter()
    {
        Element p;
        p.name = random.oneIn (8) ? random.pick (elementNames) : "PARAM";
        p.attributes.emplace_back ("id",
                                   random.oneIn (8) ? "unknown" + std::to_string (random.below (16))
                                                    : ByteString (random.pick (parameterIds)));
        p.attributes.emplace_back ("value", number());
        if (random.oneIn (4))
            std::swap (p.attributes[0], p.attributes[1]);
        return p;
    }

    // An element somewhere in the tree (the root itself for depth 0), `depth` levels down at most.
    Element& someElement (Element& root)
    {
        Element* e = &root;
        while (! e->children.empty() && random.oneIn (3))
            e = &e->children[random.below (e->children.size())];
        return *e;
    }

    void mutateDocument (Element& root, size_t room)
    {
        auto& children = root.children;
        const auto n = children.size();
        const auto at = random.below (n + 1);
        switch (random.below (20))
        {
            case 0:
            case 1:
            case 2:
            {
                const ByteString which = random.pick (stateAttributes);
                setAttribute (root, which, which == "grolSourceName" ? name (room) : number());
                break;
            }
            case 3:
            case 4:
            case 5:
            case 6:
            {
                auto* source = attribute (root, "grolSource");
                setAttribute (root, "grolSource", reference (source != nullptr ? *source : ByteString(), room));
                break;
            }
            case 7: setAttribute (root, "grolSourceName", name (room)); break;
            case 8:
            {
                auto& e = someElement (root);
                if (! e.attributes.empty())
                    e.attributes.erase (e.attributes.begin() + (long) random.below (e.attributes.size()));
                break;
            }
            case 9:
            case 10: children.insert (children.begin() + (long) at, parameter()); break;
            case 11:
            {
                // Elements past what the reader takes (100,000): copies of one, or of new ones.
                const auto one = n > 0 && random.oneIn (2) ? children[random.below (n)] : parameter();
                const auto copies =
                    random.count (std::max<size_t> (1, std::min<size_t> (room / writtenSize (one), 65536)));
                children.insert (children.begin() + (long) at, copies, one);
                break;
            }
            case 12:
                if (n > 0)
                {
                    const auto from = random.below (n);
                    children.erase (children.begin() + (long) from,
                                    children.begin() + (long) (from + random.count (n - from)));
                }
                break;
            case 13:
                if (n > 0)
                {
                    const auto from = random.below (n);
                    const std::vector<Element> run (children.begin() + (long) from,
                                                    children.begin() + (long) (from + random.count (n - from)));
                    size_t bytes = 0;
                    for (const auto& e : run)
                        bytes += writtenSize (e);
                    if (bytes <= room)
                        children.insert (children.begin() + (long) at, run.begin(), run.end());
                }
                break;
            case 14:
            {
                // An attribute of an element below: its value, its name, or one more.
                auto& e = someElement (root);
                if (e.attributes.empty() || random.oneIn (4))
                    setAttribute (e, random.oneIn (2) ? "unknown" + std::to_string (random.below (16)) : "value",
                                  number());
                else
                {
                    auto& [attributeName, value] = e.attributes[random.below (e.attributes.size())];
                    if (random.oneIn (3))
                        attributeName = random.pick ({ "id", "value", "ID", "base64:value", "grolSeed" });
                    else if (attributeName == "id")
                        value = random.pick (parameterIds);
                    else
                        value = number();
                }
                break;
            }
            case 15:
                if (n > 1)
                    std::swap (children[random.below (n)], children[random.below (n)]);
                break;
            case 16:
            {
                // An element inside another, a few levels deep or past the reader's 32.
                auto& e = someElement (root);
                auto inner = parameter();
                for (auto depth = random.count (40); depth > 1; --depth)
                {
                    Element outer;
                    outer.name = random.pick (elementNames);
                    outer.children.push_back (std::move (inner));
                    inner = std::move (outer);
                }
                e.children.insert (e.children.begin() + (long) random.below (e.children.size() + 1), std::move (inner));
                break;
            }
            case 17: root.name = random.pick ({ "GROL", "GROL", "grol", "PARAM", "GROL2", "PROPERTIES" }); break;
            case 18:
            {
                auto& e = someElement (root);
                if (! e.attributes.empty())
                    std::swap (e.attributes[random.below (e.attributes.size())],
                               e.attributes[random.below (e.attributes.size())]);
                break;
            }
            default:
            {
                // An attribute's text changed byte by byte.
                auto& e = someElement (root);
                if (! e.attributes.empty())
                {
                    auto& value = e.attributes[random.below (e.attributes.size())].second;
                    mutateBytes (value, value.size() + std::min<size_t> (room, 64));
                }
                break;
            }
        }
    }

    // The block, its length counting the text and its NUL as copyXmlToBinary writes it, or the
    // text alone; now and then a length that cuts the text, goes past the block or is no length.
    ByteString writeBlock (const ByteString& text, const ByteString& after)
    {
        uint32_t length = (uint32_t) text.size() + (random.oneIn (4) ? 0 : 1);
        if (random.oneIn (16))
            length = random.pick (
                { 0u, 1u, length - 2, length / 2, length + 1, length + 1000, 0x7fffffffu, 0x80000000u, 0xffffffffu });
        ByteString out ("VC2!");
        appendLittleEndian (out, length);
        return out + text + ByteString (1, '\0') + after;
    }

    ByteString mutate (const ByteString& input)
    {
        if (random.oneIn (8))
            return byteMutation (input);
        auto block = readBlock (input);
        if (! block.readable)
        {
            if (random.oneIn (2))
                return byteMutation (input);
            block.root.name = "GROL";
        }
        const ByteString declaration = random.oneIn (8) ? "" : "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            auto root = block.root;
            auto after = block.after;
            const auto size = writtenSize (root) + after.size() + declaration.size() + 9;
            const auto room = maxSize > size ? maxSize - size : 0;
            for (auto steps = random.count (4); steps > 0; --steps)
                mutateDocument (root, room);
            ByteString text = declaration;
            write (root, text);
            if (random.oneIn (16))
                mutateBytes (text, text.size() + 64);
            // What follows the text (the VST3 wrapper's data and its length) changed byte by byte.
            if (! after.empty() && random.oneIn (16))
                mutateBytes (after, after.size() + 16);
            auto out = writeBlock (text, after);
            if (out.size() <= maxSize)
                return out;
        }
        return byteMutation (input);
    }

    // Children of one document put into the other.
    ByteString crossOver (const ByteString& first, const ByteString& second)
    {
        auto a = readBlock (first);
        const auto b = readBlock (second);
        if (! a.readable || ! b.readable || b.root.children.empty())
            return splice (first, second);
        const auto from = random.below (b.root.children.size());
        const auto end = from + random.count (b.root.children.size() - from);
        a.root.children.insert (a.root.children.begin() + (long) random.below (a.root.children.size() + 1),
                                b.root.children.begin() + (long) from, b.root.children.begin() + (long) end);
        if (random.oneIn (2))
            for (const auto& [n, v] : b.root.attributes)
                if (random.oneIn (2))
                    setAttribute (a.root, n, v);
        ByteString text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
        write (a.root, text);
        return writeBlock (text, a.after);
    }
};

} // namespace grol::fuzz::state
