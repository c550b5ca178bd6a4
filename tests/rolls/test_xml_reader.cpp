/*
 * Tests the bounded XML reader and its number helpers. parseXmlText turns UTF-8 text into a
 * juce::XmlElement within XmlReadLimits, parseBinaryXml unwraps a magic-and-length header placed
 * in front of such text, and readXmlNumber, readXmlInteger and the xxxFromXmlValue helpers turn
 * attribute text or vars into numbers. Most tests either compare the reader with what JUCE's own
 * writer produced or expect a null result, which stands for refusal. The timing test also opens a
 * RollStore on the same file, to check that the store keeps or ignores it according to whether the
 * default limits accept it.
 */
#include "RollStore.h"
#include "TempFolder.h"
#include "XmlReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

using namespace grol;

namespace
{
// Passes the UTF-8 byte count, not the character count, so non-ASCII names reach the reader whole.
// The default limits apply unless a test passes its own.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text, const XmlReadLimits& limits = {})
{
    return parseXmlText (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits);
}

// Builds the layout parseBinaryXml reads: two 32-bit ints that MemoryOutputStream writes
// little-endian, then the text with no terminating NUL. Because the length is a separate argument,
// a test can declare one that disagrees with the text.
juce::MemoryBlock binaryBlock (juce::uint32 magic, juce::uint32 length, const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) length);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return out.getMemoryBlock();
}

constexpr juce::uint32 magic = 0x21324356; // "VC2!"
} // namespace

// What JUCE writes reads back as the same element: a valid document means what it meant before.
TEST (XmlReader, ReadsWhatJuceWritesAsTheSameElement)
{
    juce::XmlElement root ("GROL");
    root.setAttribute ("grolSeed", 4242);
    // Quotes, an ampersand, angle brackets, a tab, a newline and a carriage return in one value
    // check that whatever escaping the writer applies is undone exactly.
    root.setAttribute ("grolSource", "1|4|9|0,4,36,100;|a \"quoted\" & <tagged> 'text'\n\ttabbed\r");
    root.setAttribute ("grolSourceName", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f \xe2\x99\xab")));
    // A colon in the name must come back as part of an ordinary attribute name.
    root.setAttribute ("base64:blob", "AAEC");
    for (int i = 0; i < 3; ++i)
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", "p" + juce::String (i));
        // The parsed attribute text must match what setAttribute stored, digit for digit, because
        // isEquivalentTo compares attribute strings rather than numbers.
        param->setAttribute ("value", 0.3499999940395355 * i);
    }
    // An empty child checks that a self-closing element comes back with no attributes or children.
    root.createNewChildElement ("Empty");

    // Both the default form, with its XML header and line breaks, and the single-line form must
    // give the same tree.
    for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine() })
    {
        const auto parsed = parse (root.toString (format));
        ASSERT_NE (parsed, nullptr);
        // Passing false makes attribute order count, so the reader must keep attributes in the
        // order they were written.
        EXPECT_TRUE (parsed->isEquivalentTo (&root, false)) << parsed->toString();
    }

    // Comments and white space are skipped and text is dropped: a value tree has no place for it.
    const auto withText = parse ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- saved -->\n"
                                 "<GROL a=\"1\">text<![CDATA[more]]><PARAM id=\"x\"/> tail </GROL>\n<!-- end -->\n");
    ASSERT_NE (withText, nullptr);
    // The expected text shows what is dropped and what is kept. The declaration, both comments,
    // the character data, the CDATA section and the trailing white space are gone. The attribute
    // and the child remain.
    EXPECT_EQ (withText->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()),
               "<GROL a=\"1\"><PARAM id=\"x\"/></GROL>");
}

TEST (XmlReader, RefusesWhatIsNotAPlainDocument)
{
    // Thirty-three nested elements. A check further down strips the outer pair, so 32 levels are
    // read and 33 are refused.
    juce::String deep;
    for (int i = 0; i < 33; ++i)
        deep << "<a>";
    for (int i = 0; i < 33; ++i)
        deep << "</a>";
    // Ten levels of entities, each made of ten copies of the one before, so l9 would expand to
    // 10^9 copies of l0. The document must be refused, not expanded.
    juce::String laughs ("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY l0 \"haha\">");
    for (int i = 1; i < 10; ++i)
        laughs << "<!ENTITY l" << i << " \"" << juce::String::repeatedString ("&l" + juce::String (i - 1) + ";", 10)
               << "\">";
    laughs << "]><r>&l9;</r>";

    // Each text is malformed or uses something outside the accepted subset. They cover empty or
    // blank input, an unclosed tag, and a mismatched tag (names are case-sensitive). They also
    // cover two roots, trailing text, a duplicate attribute, an unquoted value, an undefined
    // entity, a NUL character reference, processing instructions in odd places, and every form of
    // DOCTYPE.
    const char* const cases[] = {
        "",
        "   ",
        "<GROL>",
        "<GROL></grol>",
        "<GROL/><GROL/>",
        "<GROL/>junk",
        "<GROL a=\"1\" a=\"2\"/>",
        "<GROL a=1/>",
        "<GROL>&undefined;</GROL>",
        "<GROL>&#0;</GROL>",
        // Each of these made JUCE's XML reader loop forever.
        "<GROL><b=\"<?x?>y\"/></GROL>",
        "<GrolRolls version=\"1\"><b=\"<?x?>y\"/></GrolRolls>",
        "<GROL grolSeed=\"5\"><?x?>b</GROL>",
        // No DOCTYPE, so no entity of any kind is ever declared or expanded.
        "<!DOCTYPE GROL><GROL/>",
        "<!DOCTYPE GROL [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><GROL a=\"&e;\"/>",
        "<!DOCTYPE GROL SYSTEM \"http://example.invalid/grol.dtd\"><GROL/>",
        "<!DOCTYPE GROL [<!ENTITY % p SYSTEM \"x.dtd\"> %p;]><GROL/>",
    };
    for (const char* text : cases)
        EXPECT_EQ (parse (text), nullptr) << text;

    // Bytes that are not valid UTF-8 between tags make the whole document unreadable; they are not
    // replaced.
    const unsigned char badUtf8[] = { '<', 'G', '>', 0xff, 0xfe, '<', '/', 'G', '>' };
    EXPECT_EQ (parseXmlText (reinterpret_cast<const char*> (badUtf8), sizeof (badUtf8)), nullptr);
    EXPECT_EQ (parse (laughs), nullptr);
    EXPECT_EQ (parse (deep), nullptr);
    // With one level fewer than deep, 32 levels are within the depth limit.
    EXPECT_NE (parse (deep.fromFirstOccurrenceOf ("<a>", false, false).upToLastOccurrenceOf ("</a>", false, false)),
               nullptr);

    // Byte and element limits are both inclusive; the three texts below measure 15, 19 and 22
    // bytes.
    XmlReadLimits small;
    small.maxBytes = 20;
    small.maxElements = 3;
    // 15 bytes and exactly 3 elements: at the element limit, so it is read.
    EXPECT_NE (parse ("<a><b/><c/></a>", small), nullptr);
    // At 19 bytes it is under maxBytes, but the fourth element exceeds maxElements.
    EXPECT_EQ (parse ("<a><b/><c/><d/></a>", small), nullptr);
    // A single element, but its 22 bytes exceed maxBytes.
    EXPECT_EQ (parse ("<a b=\"0123456789012\"/>", small), nullptr);
}

// The text ends at the first NUL, as it would in a JUCE string (states end with one).
TEST (XmlReader, TextEndsAtTheFirstNul)
{
    // sizeof also covers the NUL, the second element and the final terminator. The reader stops at
    // the first NUL, so <more/> is neither a child nor trailing junk.
    const char text[] = "<GROL a=\"1\"/>\0<more/>";
    const auto parsed = parseXmlText (text, sizeof (text));
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getNumChildElements(), 0);
    // A leading NUL leaves empty text, which is refused like the empty string.
    EXPECT_EQ (parseXmlText ("\0<GROL/>", 8), nullptr);
    // A null pointer is refused whatever size comes with it.
    EXPECT_EQ (parseXmlText (nullptr, 5), nullptr);
}

TEST (XmlReader, ReadsTheBinaryStateFraming)
{
    juce::XmlElement state ("GROL");
    state.setAttribute ("grolSeed", 7);
    juce::MemoryBlock written;
    {
        // As AudioProcessor::copyXmlToBinary writes it: the text, a NUL, the length without the NUL.
        const auto text = state.toString (juce::XmlElement::TextFormat().singleLine());
        written = binaryBlock (magic, (juce::uint32) text.getNumBytesAsUTF8(), text);
        // The NUL after the declared length is extra data past the text and must not stop the
        // read.
        written.append ("", 1);
    }
    const auto parsed = parseBinaryXml (written.getData(), written.getSize());
    ASSERT_NE (parsed, nullptr);
    EXPECT_TRUE (parsed->isEquivalentTo (&state, false));

    const juce::String text ("<GROL grolSeed=\"7\"/>");
    const auto length = (juce::uint32) text.getNumBytesAsUTF8();
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        bool readable;
    };
    // Declared lengths are weighed against the text. One past the end of the block still reads,
    // since expectation true shows the reader uses only the bytes present. Three short cuts off
    // the closing quote and "/>" and is refused. Zero, a length with the top bit set, another
    // magic and a header with no text are all refused. 26 is the exact length of the looping text
    // from the earlier test.
    const Case cases[] = {
        { "exact", binaryBlock (magic, length, text), true },
        { "length beyond the block", binaryBlock (magic, length + 1000, text), true },
        { "length short of the text", binaryBlock (magic, length - 3, text), false },
        { "zero length", binaryBlock (magic, 0, text), false },
        { "negative length", binaryBlock (magic, 0x80000000u + length, text), false },
        { "other magic", binaryBlock (magic + 1, length, text), false },
        { "only the header", binaryBlock (magic, length, {}), false },
        { "processing instruction in a quote", binaryBlock (magic, 26, "<GROL><b=\"<?x?>y\"/></GROL>"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseBinaryXml (c.block.getData(), c.block.getSize()) != nullptr, c.readable) << c.name;
    // Null data is refused, and so are the first 8 bytes alone, which are only the header.
    EXPECT_EQ (parseBinaryXml (nullptr, 100), nullptr);
    EXPECT_EQ (parseBinaryXml (written.getData(), 8), nullptr);
}

// JUCE's writer puts any character that is not plain ASCII as a numeric reference, also those that
// XML forbids: a document it wrote with such a name must still be read.
TEST (XmlReader, ReadsForbiddenCharacterReferencesThatJuceWrites)
{
    const juce::String fffd = juce::String::charToString (0xfffd);
    juce::String name;
    juce::String want;
    // Every control character from 1 to 31 goes into the name. XML allows only tab, newline and
    // carriage return among them, so the expected value keeps those three and drops the rest.
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
    {
        name += juce::String::charToString (c);
        want += (c == '\t' || c == '\n' || c == '\r') ? juce::String::charToString (c) : juce::String();
    }
    // Two noncharacters and both ends of the surrogate range are each expected to come back as
    // U+FFFD.
    for (juce::juce_wchar c : { 0xfffe, 0xffff, 0xd800, 0xdfff })
    {
        name += "<" + juce::String::charToString (c) + ">";
        want += "<" + fffd + ">";
    }
    // The same text is added to both strings, so it must pass through unchanged. That includes the
    // literal &#1;, which has to be read back as text, not as a reference.
    name += juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac \xf0\x9f\x8e\xb8 &#1; \x7f\xc2\x85"));
    want += juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac \xf0\x9f\x8e\xb8 &#1; \x7f\xc2\x85"));

    juce::XmlElement root ("GROL");
    root.setAttribute ("grolSeed", 4242);
    root.setAttribute ("grolSourceName", name);
    root.createNewChildElement ("PARAM")->setAttribute ("id", name);
    const auto text = root.toString();
    // Checks the premise first. The writer must really have emitted references for a control
    // character, a noncharacter and a surrogate, or the reads below prove nothing.
    ASSERT_TRUE (text.contains ("&#1;") && text.contains ("&#65534;") && text.contains ("&#55296;"));

    const auto parsed = parse (text);
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getIntAttribute ("grolSeed"), 4242);
    EXPECT_EQ (parsed->getStringAttribute ("grolSourceName"), want);
    ASSERT_NE (parsed->getChildElement (0), nullptr);
    EXPECT_EQ (parsed->getChildElement (0)->getStringAttribute ("id"), want);

    // Written by hand: single quotes, hexadecimal, numbers beyond Unicode; what XML allows stays.
    const std::pair<const char*, juce::String> cases[] = {
        { "<a n='x&#1;y'/>", "xy" },
        { "<a n=\"&#x1b;[1m\"/>", "[1m" },
        { "<a n=\"&#0;&#000000000000000000031;\"/>", "" },
        { "<a n=\"&#xFFFE;&#xfffF;&#57343;\"/>", fffd + fffd + fffd },
        { "<a n=\"&#1114112;&#x110000;&#99999999999999999999;\"/>", fffd + fffd + fffd },
        { "<a n=\"&#9;&#10;&#13;&#65533;&#1114111;&#x10FFFF;\"/>",
          "\t\n\r" + fffd + juce::String::charToString (0x10ffff) + juce::String::charToString (0x10ffff) },
        { "<a><!-- &#1; --><b n=\"&amp;#1;&#38;#1;\"/></a>", "&#1;&#1;" },
    };
    for (const auto& [input, value] : cases)
    {
        const auto e = parse (input);
        ASSERT_NE (e, nullptr) << input;
        // Cases with a child hold the attribute on their first child; the others hold it on the
        // root.
        const auto* holder = e->getNumChildElements() > 0 ? e->getChildElement (0) : e.get();
        EXPECT_EQ (holder->getStringAttribute ("n"), value) << input;
    }

    // Nothing else is let through: only references inside attribute values are read this way.
    const char* const refused[] = {
        "<a>&#1;</a>",
        "<a n=\"&#1\"/>",
        "<a n=\"&#x;\"/>",
        "<a n=\"&#1;\" n=\"2\"/>",
        "<!DOCTYPE a><a n=\"&#1;\"/>",
        "<!DOCTYPE a [<!ENTITY e \"&#1;\">]><a n=\"&e;\"/>",
        "<a n=\"&#1;\"><?pi &#1;?></a>",
        "<a base64:n=\"&#1;\"/>",
        "<a n=\"&#1;<\"/>",
    };
    for (const char* text : refused)
    {
        const auto e = parse (text);
        // Either outcome counts as refusal, since these texts may be turned away by the parser or
        // only when converted to a value tree.
        EXPECT_TRUE (e == nullptr || valueTreeFromXml (*e) == juce::ValueTree()) << text;
    }
}

TEST (XmlReader, RefusesMoreAttributesOrNamesThanTheLimits)
{
    // Makes one element <a/> whose attributes are named n<firstName> onward. Different firstName
    // ranges therefore give different names, and the values count up from 0.
    const auto element = [] (int attributes, int firstName) {
        juce::String text ("<a");
        for (int i = 0; i < attributes; ++i)
            text << " n" << (firstName + i) << "=\"" << i << "\"";
        return text + "/>";
    };
    XmlReadLimits limits;
    // maxAttributesPerElement is inclusive: exactly that many attributes are read, and one more is
    // refused.
    EXPECT_NE (parse (element (limits.maxAttributesPerElement, 0)), nullptr);
    EXPECT_EQ (parse (element (limits.maxAttributesPerElement + 1, 0)), nullptr);

    // With the root's name, 255 different attribute names are within the limit, 256 are not.
    const auto document = [&] (int names) {
        // Spreads the names over elements of at most 50 attributes each. This tests the
        // document-wide name count rather than the per-element one.
        juce::String text ("<r>");
        for (int first = 0; first < names; first += 50)
            text << element (juce::jmin (50, names - first), first);
        return text + "</r>";
    };
    EXPECT_NE (parse (document (limits.maxNames - 2)), nullptr);
    EXPECT_EQ (parse (document (limits.maxNames)), nullptr);

    // maxAttributes caps attributes over the whole document. document (100) has two elements of 50
    // and is read; document (101) adds a third element with one attribute and is refused.
    XmlReadLimits few;
    few.maxAttributes = 100;
    EXPECT_NE (parse (document (100), few), nullptr);
    EXPECT_EQ (parse (document (101), few), nullptr);
}

// Children are linked in the order they appear, at every level.
TEST (XmlReader, KeepsTheOrderOfChildrenAtEveryLevel)
{
    // Child i carries its index and i grandchildren, so any reordering at either level changes
    // attributes or child counts that isEquivalentTo compares.
    juce::XmlElement root ("r");
    for (int i = 0; i < 5; ++i)
    {
        auto* a = root.createNewChildElement ("a");
        a->setAttribute ("i", i);
        for (int j = 0; j < i; ++j)
            a->createNewChildElement ("b")->setAttribute ("j", j);
    }
    const auto parsed = parse (root.toString());
    ASSERT_NE (parsed, nullptr);
    EXPECT_TRUE (parsed->isEquivalentTo (&root, false));
}

namespace
{
// One saved roll as GROL writes it (on one line, to fit the most in the size limit), repeated: a
// rolls file of `count` rolls.
std::string rollsDocument (int count)
{
    juce::XmlElement roll ("Roll");
    roll.setAttribute ("seed", 4242);
    roll.setAttribute ("density", 0.5);
    roll.setAttribute ("length", 0.25);
    roll.setAttribute ("slide", 0.25);
    roll.setAttribute ("swing", 0.0);
    roll.setAttribute ("key", 0);
    roll.setAttribute ("scale", 0);
    roll.setAttribute ("octave", 1);
    roll.setAttribute ("range", 1);
    roll.setAttribute ("bars", 1);
    roll.setAttribute ("genre", "techhouse");
    roll.setAttribute ("saved", 1712345678901.0);
    // Two leading spaces and a newline wrap each roll, as in an indented file; perRoll below is
    // measured from this string.
    const auto one =
        "  " + roll.toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()).toStdString() + "\n";
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<GrolRolls version=\"1\">\n";
    // Reserving once keeps the 25,000-roll build from reallocating on each append.
    text.reserve (text.size() + one.size() * (size_t) count + 16);
    for (int i = 0; i < count; ++i)
        text += one;
    return text + "</GrolRolls>\n";
}

template <typename Function>
double secondsTaken (Function&& f)
{
    // steady_clock is used because it never moves backwards, unlike the system clock.
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

// Each element used to be appended by walking its parent's whole child list: a file of 100,000
// rolls took a minute to read. Read here with limits far beyond the saved-rolls file's, so that
// quadratic work would show; the store reads the files within its own. Goal: under a second; the
// bound is generous for loaded and instrumented builds.
TEST (XmlReader, ReadsLargeDocumentsInLinearTime)
{
    constexpr double bound = 10.0;
    const XmlReadLimits limits;
    XmlReadLimits wide;
    wide.maxBytes = 64 * 1024 * 1024;
    wide.maxElements = 1000000;
    wide.maxAttributes = 10000000;
    const auto folder = grol::testing::makeUniqueTempFolder ("grol-xml-reader");
    const auto file = folder.getChildFile ("rolls.xml");
    // Bytes per roll line, found as the difference between a one-roll and an empty document, so
    // the header and closing tag cancel out.
    const auto perRoll = rollsDocument (1).size() - rollsDocument (0).size();
    // The largest roll count the default limits accept. It is as many roll lines as fit in
    // maxBytes after header and footer, capped at maxAttributes / 12 - 1 and at maxElements - 1.
    // There are 12 attributes per roll plus the root's version, and the root is one element.
    const auto mostRolls = std::min ((limits.maxBytes - rollsDocument (0).size()) / perRoll,
                                     (size_t) std::min (limits.maxAttributes / 12 - 1, limits.maxElements - 1));
    struct Case
    {
        const char* what;
        int rolls;
        bool readable; // within the limits the store reads with
    };
    // 25,000 rolls exceed the default limits, so the default read is refused while the wide read
    // still returns every roll.
    const Case cases[] = {
        { "the most rolls within the limits", (int) mostRolls, true },
        { "25,000 rolls", 25000, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = rollsDocument (c.rolls);
        std::unique_ptr<juce::XmlElement> parsed;
        // Only the wide parse is timed, so building the text does not count toward the bound.
        const double seconds = secondsTaken ([&] { parsed = parseXmlText (text.data(), text.size(), wide); });
        EXPECT_LT (seconds, bound);
        ASSERT_NE (parsed, nullptr);
        EXPECT_EQ (parsed->getNumChildElements(), c.rolls);
        // The default limits decide readability, matching the flag in each case.
        EXPECT_EQ (parseXmlText (text.data(), text.size()) != nullptr, c.readable);
        // The parsed tree is freed before the store loads the same text.
        parsed.reset();
        RecordProperty (std::string ("seconds parse ") + c.what, juce::String (seconds, 3).toStdString());

        // A saved-rolls store (every new instance makes one) reads such a file just as quickly:
        // it keeps the 512 newest of a file it can read and leaves the other one alone.
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        std::unique_ptr<RollStore> store;
        // Constructing a RollStore reads the file, and only the constructor is timed.
        const double storeSeconds = secondsTaken ([&] { store = std::make_unique<RollStore> (file); });
        EXPECT_LT (storeSeconds, bound);
        // A readable file leaves exactly maxSavedRolls rolls in the store; an unreadable one
        // leaves it empty.
        EXPECT_EQ (store->savedRolls.size(), c.readable ? (size_t) RollStore::maxSavedRolls : 0u);
        store.reset();
        // In both cases the file keeps its original size after the store is destroyed.
        EXPECT_EQ (file.getSize(), (juce::int64) text.size());
        RecordProperty (std::string ("seconds store ") + c.what, juce::String (storeSeconds, 3).toStdString());
    }
    folder.deleteRecursively();
}

TEST (XmlNumbers, ReadLikeJuceWhereJuceIsSafe)
{
    // JUCE's own reader gives exactly these for short texts: ours must agree.
    const char* const agreeing[] = {
        "0.5",
        "0.3499999940395355",
        "1.700000000123e12",
        "-5.7",
        "  42",
        "+3.25",
        "1e300",
        "1E-5",
        "0.0",
        "-0",
        ".5",
        "5.",
        "12abc",
        "1.5e",
        "1e+",
        "abc",
        "",
        "-",
        "0x10",
        "7,5",
        "123456789012345678",
        "2.2250738585072014e-308",
        "1.7976931348623157e308",
    };
    // Only texts for which JUCE's getDoubleValue is exact are compared. A match therefore shows
    // readXmlNumber follows the same rules for leading spaces, signs, partial exponents, trailing
    // junk and text with no number.
    for (const char* text : agreeing)
        EXPECT_EQ (readXmlNumber (text), juce::String (text).getDoubleValue()) << text;

    // Long digit runs and exponents that overflow JUCE's int arithmetic are read correctly.
    const auto longDigits = "0" + juce::String::repeatedString ("5", 400) + ".6";
    constexpr double inf = std::numeric_limits<double>::infinity();
    // 0.(5000 zeros)1e5000 is 10^-5001 times 10^5000, which is 0.1, so leading zeros and the
    // exponent must be combined before scaling. 100,000 leading zeros before a 1 must not overflow
    // a digit count.
    const std::pair<juce::String, double> cases[] = {
        { longDigits, inf },
        { "-" + longDigits, -inf },
        { juce::String::repeatedString ("5", 300), 5.5555555555555556e299 },
        { "0." + juce::String::repeatedString ("0", 5000) + "1e5000", 0.1 },
        { juce::String::repeatedString ("0", 100000) + "1", 1.0 },
        { "1e400", inf },
        { "1e-400", 0.0 },
        { "1e99999999999999999999999", inf },
        { "1e-99999999999999999999999", 0.0 },
        { "inf", inf },
        { "-Infinity", -inf },
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ (readXmlNumber (text), want) << text.substring (0, 40);
    // isnan is used because NaN never compares equal. A sign and leading space still give NaN.
    EXPECT_TRUE (std::isnan (readXmlNumber ("nan")));
    EXPECT_TRUE (std::isnan (readXmlNumber (" -NaN")));
}

TEST (XmlNumbers, WholeNumbersSaturateInsteadOfOverflowing)
{
    constexpr auto max = std::numeric_limits<juce::int64>::max();
    constexpr auto min = std::numeric_limits<juce::int64>::min();
    // The fraction is dropped ("3.7" gives 3) and the exponent is not read ("1e3" gives 1). Digits
    // beyond the int64 range give the nearest end of the range, and text with no digits gives 0.
    const std::pair<const char*, juce::int64> cases[] = {
        { "42", 42 },
        { " -7", -7 },
        { "+5", 5 },
        { "3.7", 3 },
        { "1e3", 1 },
        { "x", 0 },
        { "", 0 },
        { "9999999999", 9999999999 },
        { "9223372036854775807", max },
        { "9223372036854775808", max },
        { "-9223372036854775808", min },
        { "-9223372036854775809", min },
        { "055555555555555555555555555555555555555555555555555.6", max },
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ (readXmlInteger (text), want) << text;

    // Values from a value tree made of outside XML.
    EXPECT_EQ (intFromXmlValue (juce::var ("99999999999999999999"), 1), std::numeric_limits<int>::max());
    EXPECT_EQ (intFromXmlValue (juce::var(), 36), 36);
    EXPECT_EQ (intFromXmlValue (juce::var (juce::MemoryBlock (4, true)), 5), 0);
    EXPECT_EQ (numberFromXmlValue (juce::var(), 1.0), 1.0);
    EXPECT_EQ (numberFromXmlValue (juce::var ("0.25"), 1.0), 0.25);
    // Truth follows the whole-number reading, where non-zero is true ("0.9" is false, "-3" true)
    // and NaN is false. The words true and yes count as true in any case and with surrounding
    // spaces.
    const std::pair<const char*, bool> bools[] = {
        { "1", true },    { "0", false },   { "true", true }, { " YES ", true },
        { "no", false },  { "0.9", false }, { "-3", true },   { "99999999999999999999", true },
        { "nan", false },
    };
    for (const auto& [text, want] : bools)
        EXPECT_EQ (boolFromXmlValue (juce::var (text), ! want), want) << text;
    EXPECT_TRUE (boolFromXmlValue (juce::var(), true));
}
