#include "SettingsFileCheck.h"

#include "FileWriting.h"
#include "RegularFile.h"
#include "ResolvedFile.h"
#include "UserFolders.h"
#include "XmlReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace grol
{

namespace
{
// The wrapper writes PROPERTIES / VALUE / an XML value (the audio device setup, itself two levels
// deep, with an element for each MIDI input in use): about ten elements. JUCE's reader recurses once
// per level, and its PropertiesFile looks every value up among those before it, so that the time
// taken grows with the count of values times the file's size (4,096 values of long names in a file
// of 24 MB took more than a minute): both stay small, with room for a hundred MIDI inputs.
constexpr int maxDepth = 16;
constexpr int maxElements = 128;
// The largest state the processor reads, as the wrapper keeps it (base64: its byte count, a dot, and
// four characters for each three bytes of the state's head, text and NUL), leaves room for the rest.
static_assert (maxSettingsFileBytes >= 11 + (maxStateTextBytes + 9 + 2) / 3 * 4 + 32 * 1024);
// Names are plain ASCII: JUCE's reader takes other letters for letters only in some locales (and
// otherwise gives up on the whole file). JUCE's writer indents every wrapped line of attributes by
// the element's name length: long names would make the file it saves many times larger than the
// one it read.
constexpr int maxNameLength = 64;
// Attributes are looked up by a linear search when an element is built (the wrapper's have eight).
constexpr int maxAttributesPerElement = 64;
// JUCE's reader copies an attribute's value once for every character reference in it (its strings
// grow by exact sizes), so a long value with many references is quadratic work: the references
// plus one, times the value's length, is kept under this. It holds for the value as the file
// writes it and as JUCE's writer would save it again (every character but ASCII letters, digits
// and a few signs becomes a reference of up to ten bytes), so what the program saves passes too.
constexpr juce::int64 maxValueCost = 64 * 1024 * 1024;
// JUCE reads the root element's tag from the file's first 8 KB; beyond them it ignores the file
// and later writes over it.
constexpr size_t rootTagWindow = 8192;
// JUCE reads at most this many digits of a character reference and then decodes a different
// character than XML does.
constexpr int maxHexDigits = 8, maxDecimalDigits = 12;

SettingsVerdict refused (const juce::String& reason)
{
    return { false, reason };
}

SettingsVerdict leftAlone (const juce::String& reason)
{
    return { false, reason, true };
}

// The system's words for an errno value.
juce::String errorText (int error)
{
    return juce::String (std::strerror (error));
}

bool startsWith (const char* p, const char* end, const char* prefix) noexcept
{
    const auto n = std::strlen (prefix);
    return (size_t) (end - p) >= n && std::memcmp (p, prefix, n) == 0;
}

const char* find (const char* p, const char* end, const char* needle) noexcept
{
    const auto n = std::strlen (needle);
    for (; (size_t) (end - p) >= n; ++p)
        if (std::memcmp (p, needle, n) == 0)
            return p;
    return nullptr;
}

bool isHexDigit (char c) noexcept
{
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

// An attribute's value as written in the file (between its quotes).
juce::String checkRawValue (const char* const begin, const char* const end)
{
    juce::int64 references = 0;
    for (const char* p = begin; p != end; ++p)
    {
        if (*p != '&')
            continue;
        ++references;
        if (end - p > 1 && p[1] == '#')
        {
            const bool hex = end - p > 2 && p[2] == 'x';
            const char* digit = p + (hex ? 3 : 2);
            int digits = 0;
            while (digit != end && (hex ? isHexDigit (*digit) : (*digit >= '0' && *digit <= '9')))
                ++digit, ++digits;
            if (digits > (hex ? maxHexDigits : maxDecimalDigits))
                return "a character reference with more digits than JUCE reads";
        }
    }
    if ((references + 1) * (juce::int64) (end - begin) > maxValueCost)
        return "a long value with many character references";
    return {};
}

// JUCE's writer keeps these characters as they are and writes every other one as a reference.
bool juceWritesAsIs (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || (c != 0 && c < 0x80 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr);
}

// An attribute's value as read, as JUCE would write it: at most every character a reference of
// ten bytes. A space counts as one too: in the file it may stand for a tab or line break, which
// XML reads as a space but JUCE keeps, and writes as a reference.
bool savedValueIsCheap (const juce::String& value)
{
    juce::int64 references = 0;
    for (auto p = value.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c == ' ' || ! juceWritesAsIs (c))
            ++references;
    const auto bytes = (juce::int64) value.getNumBytesAsUTF8();
    return (references + 1) * (bytes + 9 * references) <= maxValueCost;
}

// What JUCE's reader sees that the element tree does not show: the raw attribute values, text and
// where the root element's tag ends. `rootTagEnd` is set to the offset just past the root's tag.
// The text is scanned as markup only as far as a well-formed document needs (expat decides that).
juce::String checkMarkup (const char* const begin, const char* const end, size_t& rootTagEnd)
{
    rootTagEnd = 0;
    const char* p = begin;
    while (p != end)
    {
        if (*p != '<')
        {
            // Text other than white space between elements: the wrapper writes none, and JUCE's
            // single-line writer, which the wrapper uses to read a value that is XML, crashes on an
            // element that follows text when its attributes run beyond a line.
            if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
                return "text between elements";
            ++p;
            continue;
        }
        const char* close = nullptr;
        if (startsWith (p, end, "<!--"))
            close = find (p + 4, end, "-->");
        else if (startsWith (p, end, "<![CDATA["))
            return "text between elements";
        else if (startsWith (p, end, "<!"))
            return "a document type declaration";
        else if (startsWith (p, end, "<?"))
            close = find (p + 2, end, "?>");
        else if (startsWith (p, end, "</"))
            close = find (p + 2, end, ">");
        if (close != nullptr)
        {
            p = close + (*close == '>' ? 1 : (*close == '?' ? 2 : 3)); // past "-->", "?>" or ">"
            continue;
        }
        if (end - p < 2 || p[1] == '!' || p[1] == '?' || p[1] == '/')
            return "not well-formed XML";

        // A start tag: up to its '>', outside the quoted values.
        int attributes = 0;
        for (++p;; ++p)
        {
            if (p == end)
                return "not well-formed XML";
            if (*p == '>')
                break;
            if (*p == '"' || *p == '\'')
            {
                const char* closingQuote = static_cast<const char*> (std::memchr (p + 1, *p, (size_t) (end - p - 1)));
                if (closingQuote == nullptr)
                    return "not well-formed XML";
                if (++attributes > maxAttributesPerElement)
                    return "an element with too many attributes";
                const auto problem = checkRawValue (p + 1, closingQuote);
                if (problem.isNotEmpty())
                    return problem;
                p = closingQuote;
            }
        }
        ++p;
        if (rootTagEnd == 0)
            rootTagEnd = (size_t) (p - begin);
    }
    return {};
}

int countElements (const juce::XmlElement& e)
{
    int n = 1;
    for (auto* child : e.getChildIterator())
        n += countElements (*child);
    return n;
}

bool isPlainName (const juce::String& name)
{
    return name.length() <= maxNameLength
        && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:.");
}

juce::String checkTree (const juce::XmlElement& e)
{
    const auto badName =
        "a name that is not plain ASCII or longer than " + juce::String (maxNameLength) + " characters";
    if (! isPlainName (e.getTagName()))
        return badName;
    for (int i = 0; i < e.getNumAttributes(); ++i)
    {
        if (! isPlainName (e.getAttributeName (i)))
            return badName;
        if (! savedValueIsCheap (e.getAttributeValue (i)))
            return "a long value that would be saved with many character references";
    }
    for (auto* child : e.getChildIterator())
        if (auto problem = checkTree (*child); problem.isNotEmpty())
            return problem;
    return {};
}

// A document as our reader and JUCE's would both read it, within the bounds above. `elements` is
// how many it may hold on entry and how many it holds on return.
std::unique_ptr<juce::XmlElement> parseBounded (const char* text, size_t size, int depth, int& elements,
                                                juce::String& reason, size_t* rootTagEnd = nullptr)
{
    size_t tagEnd = 0;
    reason = checkMarkup (text, text + size, tagEnd);
    if (reason.isNotEmpty())
        return nullptr;
    if (rootTagEnd != nullptr)
        *rootTagEnd = tagEnd;

    XmlReadLimits limits;
    limits.maxBytes = maxSettingsFileBytes;
    limits.maxDepth = depth;
    limits.maxElements = elements;
    auto xml = parseXmlText (text, size, limits);
    if (xml == nullptr)
    {
        reason = "not well-formed XML, or nested or repeated beyond its limits";
        return nullptr;
    }
    reason = checkTree (*xml);
    if (reason.isNotEmpty())
        return nullptr;
    elements = countElements (*xml);
    return xml;
}

// MemoryBlock::toBase64Encoding's form: the byte count, a dot, six bits per character. JUCE's
// decoder allocates the count it reads before it looks at the characters.
bool isSavedState (const juce::String& text)
{
    static const juce::String alphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");
    const int dot = text.indexOfChar ('.');
    if (dot < 1 || dot > 10 || ! text.substring (0, dot).containsOnly ("0123456789"))
        return false;
    const auto chars = text.substring (dot + 1);
    return chars.containsOnly (alphabet)
        && text.substring (0, dot).getLargeIntValue() <= (juce::int64) chars.length() * 6 / 8;
}

// Whether JUCE's reader may parse the value as a document: the wrapper has it read the audio setup
// that way, and every value when it saves. It finds nothing in a value without '<' and gives up at
// once on one that starts with printable ASCII other than '<'.
bool isParsedAsXml (const juce::String& value)
{
    if (! value.containsChar ('<'))
        return false;
    const auto first = value[0];
    return ! (first > ' ' && first < 0x7f && first != '<');
}

SettingsVerdict checkValue (const juce::XmlElement& value, int& elements)
{
    if (value.getTagName() != "VALUE")
        return refused ("an element other than VALUE under PROPERTIES");
    const auto name = value.getStringAttribute ("name");
    if (name.isEmpty())
        return refused ("a VALUE without a name");
    for (int i = 0; i < value.getNumAttributes(); ++i)
        if (value.getAttributeName (i) != "name" && value.getAttributeName (i) != "val")
            return refused ("a VALUE with an attribute other than name and val");
    if (value.getNumChildElements() > 1)
        return refused ("a VALUE holding more than one element");

    const auto text = value.getStringAttribute ("val");
    if (name == "filterState" && (value.getNumChildElements() != 0 || ! isSavedState (text)))
        return refused ("a saved plug-in state that is not in JUCE's base64 form or is longer than its text");
    if (isParsedAsXml (text))
    {
        // Once parsed, the wrapper saves it as an element under this VALUE.
        int allowed = maxElements - elements;
        juce::String reason;
        if (parseBounded (text.toRawUTF8(), text.getNumBytesAsUTF8(), maxDepth - 2, allowed, reason) == nullptr)
            return refused ("a value \"" + name + "\" holding XML that is " + reason);
        elements += allowed;
    }
    return {};
}

// Why a write would not go through the link, in a few words.
juce::String whyLinkIsRefused (const ResolvedFile& target)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (target);
    return {};
#else
    switch (target.error)
    {
        case 0: break;
        case ELOOP: return "a loop of links, or more than 40 in a row";
        case ENOTDIR: return "it goes through a file as if it were a folder";
        case ENOENT: return "it leads into a folder that does not exist";
        default: return errorText (target.error);
    }
    if (target.writeRefusal == EISDIR)
        return "it leads to a folder";
    if (target.exists && ! S_ISREG (target.entry.st_mode))
        return "it leads to a device, a pipe or a socket";
    if (target.exists && target.entry.st_uid != ::geteuid())
        return "it leads to another user's file";
    return "it leads through or into a folder that other users can change";
#endif
}
} // namespace

SettingsVerdict checkSettingsText (const char* data, size_t size)
{
    if (size == 0)
        return {};
    if (data == nullptr)
        return refused ("no text");
    if (size > maxSettingsFileBytes)
        return refused ("larger than " + juce::String ((int) (maxSettingsFileBytes / 1024)) + " KB");
    if (std::memchr (data, 0, size) != nullptr)
        return refused ("a NUL byte, which is not text");

    int elements = maxElements;
    juce::String reason;
    size_t rootTagEnd = 0;
    const auto xml = parseBounded (data, size, maxDepth, elements, reason, &rootTagEnd);
    if (xml == nullptr)
        return refused (reason);
    if (rootTagEnd > rootTagWindow)
        return refused ("its root element's tag ends after the first " + juce::String ((int) rootTagWindow / 1024)
                        + " KB");
    if (xml->getTagName() != "PROPERTIES" || xml->getNumAttributes() != 0)
        return refused ("not a settings file (its root is not a plain PROPERTIES element)");

    for (auto* value : xml->getChildIterator())
    {
        const auto verdict = checkValue (*value, elements);
        if (! verdict.accepted)
            return verdict;
    }
    return {};
}

namespace
{
// The verdict on the file the path was resolved to, so that the file judged is the one set aside.
SettingsVerdict checkResolvedSettingsFile (const ResolvedFile& target)
{
    juce::MemoryBlock bytes;
    int error = 0;
    const auto status = readRegularFile (target, maxSettingsFileBytes, bytes, &error);
    if (target.linkNotWrittenThrough())
        return leftAlone ("a link that GrolStandalone does not write through: " + whyLinkIsRefused (target));
    switch (status)
    {
        case RegularFileStatus::read:
            return checkSettingsText (static_cast<const char*> (bytes.getData()), bytes.getSize());
        case RegularFileStatus::absent: return {};
        case RegularFileStatus::folder:
        case RegularFileStatus::notRegular: return leftAlone ("not a regular file");
        case RegularFileStatus::tooLarge:
            return refused ("larger than " + juce::String ((int) (maxSettingsFileBytes / 1024)) + " KB");
        case RegularFileStatus::failed: break;
    }
#if ! JUCE_WINDOWS
    if (target.folderError)
        return leftAlone ("its folder " + target.file.getParentDirectory().getFullPathName()
                          + " cannot be read: " + errorText (error));
#endif
    return leftAlone ("cannot be read: " + errorText (error));
}
} // namespace

SettingsVerdict checkSettingsFile (const juce::File& file)
{
    return checkResolvedSettingsFile (resolveFile (file));
}

juce::String settingsFileText (juce::PropertySet& settings, const juce::StringArray* onlyKeys)
{
    const juce::ScopedLock lock (settings.getLock());
    const auto& values = settings.getAllProperties();
    juce::XmlElement doc ("PROPERTIES");
    for (int i = 0; i < values.size(); ++i)
    {
        const auto key = values.getAllKeys()[i];
        if (onlyKeys != nullptr && ! onlyKeys->contains (key))
            continue;
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", key);
        // JUCE's own rule, so the file reads back the same: the value either came from a file our
        // check let through or from the wrapper itself.
        if (auto child = juce::parseXML (values.getAllValues()[i]))
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", values.getAllValues()[i]);
    }
    return doc.toString();
}

const juce::StringArray& wrapperSettingsKeys()
{
    static const juce::StringArray keys { "filterState",   "audioSetup", "shouldMuteInput",
                                          "lastStateFile", "windowX",    "windowY" };
    return keys;
}

bool writeSettingsFile (juce::PropertiesFile& settings)
{
    const auto file = settings.getFile();
    if (file == juce::File() || createMissingFolders (file.getParentDirectory(), 0777) != 0)
        return false;

    auto text = settingsFileText (settings);
    if (! checkSettingsText (text.toRawUTF8(), text.getNumBytesAsUTF8()).accepted)
    {
        text = settingsFileText (settings, &wrapperSettingsKeys());
        if (! checkSettingsText (text.toRawUTF8(), text.getNumBytesAsUTF8()).accepted)
            return false;
    }
    // Another GrolStandalone sweeping the leftovers of killed writes must not take this one's.
    const FileLock lock (settingsLockFile (file), settingsLockWaitMs);
    if (! lock.held() || replaceFileContents (file, text.toRawUTF8(), text.getNumBytesAsUTF8()) != 0)
        return false;
    settings.setNeedsToBeSaved (false);
    return true;
}

juce::PropertiesFile::Options standaloneSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "GROL";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

juce::File standaloneSettingsFile()
{
#if JUCE_LINUX || JUCE_BSD
    const auto folder = userConfigFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("GROL.settings");
#else
    return userHomeFolder() == juce::File() ? juce::File() : standaloneSettingsOptions().getDefaultFile();
#endif
}

juce::File settingsLockFile (const juce::File& file)
{
    return file == juce::File() ? juce::File() : file.getSiblingFile (file.getFileName() + ".lock");
}

void removeLeftoverSettingsFiles (const juce::File& file)
{
    if (file == juce::File() || ! file.getParentDirectory().isDirectory())
        return;
    // Held by every write: while it is held here, no file being written is anyone's. A program
    // writing now keeps its file, and the next start removes what is left of it.
    if (const FileLock lock (settingsLockFile (file), 0); lock.held())
        removeLeftoverWritingFiles (file);
}

SettingsFileOutcome setAsideDamagedSettingsFile (const juce::File& file)
{
    const auto forThisRun = "; the program starts with default settings and keeps them only until it closes";
    if (file == juce::File())
        return { SettingsFileOutcome::Kind::keptAside,
                 "GrolStandalone: no usable folder for the settings file ($HOME is relative or too long, and "
                 "so is $XDG_CONFIG_HOME or it is not set); the program starts with default settings and will "
                 "not save them" };
    if (keptFromRoot (file.getParentDirectory()))
        return { SettingsFileOutcome::Kind::keptAside,
                 "GrolStandalone: running as root, it leaves the settings file " + file.getFullPathName()
                     + " alone, as its folder belongs to another user" + forThisRun };

    // Resolved once: the file the check reads is the file set aside (for a link, the file it leads
    // to, set aside beside itself so that the link stays).
    const auto target = resolveFile (file);
    const auto verdict = checkResolvedSettingsFile (target);
    if (verdict.accepted)
        return {};
    if (verdict.leaveAlone)
        return { SettingsFileOutcome::Kind::keptAside,
                 "GrolStandalone: the settings file " + file.getFullPathName() + " is neither read nor written ("
                     + verdict.reason + ")" + forThisRun };

    const auto head =
        "GrolStandalone: the settings file " + file.getFullPathName() + " was not used (" + verdict.reason + ")";
#if JUCE_WINDOWS
    const auto aside = file.getSiblingFile (file.getFileName() + ".bad");
    const auto moveText = "moved to " + aside.getFullPathName();
    int error = file.moveFileTo (aside) ? 0 : EIO;
#else
    const auto asideName = target.name + ".bad";
    const auto moveText = target.isLink
        ? "moved to " + juce::String (juce::CharPointer_UTF8 (asideName.c_str())) + " in the folder the link leads to"
        : "moved to " + file.getSiblingFile (file.getFileName() + ".bad").getFullPathName();
    // rename() replaces an older file of that name at once. JUCE's own move falls back to copying,
    // which would block on a FIFO.
    // Only where a write would go: never through a link that is not written through.
    int error = target.error != 0  ? target.error
        : target.writeRefusal != 0 ? target.writeRefusal
        : ! target.exists          ? ENOENT
                                   : 0;
    if (error == 0 && ::renameat (target.folder.fd, target.name.c_str(), target.folder.fd, asideName.c_str()) != 0)
        error = errno;
#endif
    if (error == 0)
        return { SettingsFileOutcome::Kind::movedAside,
                 head + "; it was " + moveText + ", and the program starts with default settings" };
    return { SettingsFileOutcome::Kind::keptAside,
             head + " and could not be " + moveText + " (" + errorText (error)
                 + "); the program starts with default settings and will not save them" };
}

} // namespace grol
