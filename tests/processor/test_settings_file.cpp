#include "FileSizeLimit.h"
#include "LinkShapes.h"
#include "OtherUser.h"
#include "PluginProcessor.h"
#include "ReferenceText.h"
#include "SettingsFileCheck.h"
#include "TempFolder.h"
#include "Vst3StateShapes.h"
#include "XmlReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace grol;

namespace
{
std::string repeat (const std::string& s, int n)
{
    std::string out;
    out.reserve (s.size() * (size_t) n);
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A settings file as JUCE's PropertiesFile lays it out, around the given VALUE elements.
std::string settings (const std::string& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values + "\n</PROPERTIES>\n";
}

std::string value (const std::string& name, const std::string& val)
{
    return "  <VALUE name=\"" + name + "\" val=\"" + val + "\"/>\n";
}

// A plug-in state in the form the wrapper saves it.
std::string savedState (const std::string& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding().toStdString();
}

const std::string audioSetup =
    "  <VALUE name=\"audioSetup\">\n"
    "    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"HDA Intel PCH; ALC3246 Analog &amp; more\"\n"
    "                 audioInputDeviceName=\"\" audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"512\"\n"
    "                 audioDeviceOutChans=\"11\">\n"
    "      <MIDIINPUT name=\"Keystation 49 MIDI 1\" identifier=\"24-0\"/>\n"
    "    </DEVICESETUP>\n"
    "  </VALUE>\n";

// What the wrapper writes: its saved state, window position, audio setup, mute flag and the last
// state file it offered (a path, with characters XML escapes).
std::string wrapperFile()
{
    return settings (value ("filterState", savedState ("VC2!\x05\0\0\0<G/>\0")) + value ("windowX", "259")
                     + value ("windowY", "-162") + audioSetup + value ("shouldMuteInput", "1")
                     + value ("lastStateFile", "/home/me/a &lt;b&gt; &quot;c&quot; &amp; d.xml"));
}

// `count` values of names that differ only in their last characters.
std::string values (int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += value (std::string (200, 'n') + std::to_string (i), "1");
    return text;
}

std::string nested (int levels)
{
    return "<PROPERTIES>" + repeat ("<a>", levels) + repeat ("</a>", levels) + "</PROPERTIES>";
}

// Elements nested inside a VALUE, as the wrapper's audio setup is, `levels` deep in all.
std::string nestedInValue (int levels)
{
    return settings ("<VALUE name=\"audioSetup\">" + repeat ("<a x=\"1\">", levels - 2) + repeat ("</a>", levels - 2)
                     + "</VALUE>");
}

struct Fixture
{
    const char* name;
    std::string text;
    bool accepted;
};

std::vector<Fixture> fixtures()
{
    return {
        { "what the wrapper writes", wrapperFile(), true },
        { "an empty file (no settings yet)", "", true },
        { "a hand-edited file with a comment", wrapperFile().insert (40, "<!-- mine -->\n"), true },
        { "an XML value as the wrapper saves it when it is not one",
          settings (value ("lastStateFile", "/tmp/&lt;?x?&gt;y")), true },

        // JUCE's reader loops forever on these two (the first is 78 bytes)...
        { "a damaged file that hangs JUCE's reader",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES><b=\"<?x?>y\"/></PROPERTIES>", false },
        { "a processing instruction followed by text", settings ("<?x?>y"), false },
        // ...overflows its stack on this one...
        { "26,000 levels of nesting", nested (26000), false },
        { "deeper than the wrapper ever writes", nested (40), false },
        { "nested inside a VALUE to the depth allowed", nestedInValue (16), true },
        { "nested inside a VALUE beyond the depth allowed", nestedInValue (17), false },
        // ...and parses these values with it again when it starts or saves.
        { "a value holding XML that hangs JUCE's reader",
          settings (value ("audioSetup", "&lt;a&gt;&lt;?x?&gt;y&lt;/a&gt;")), false },
        { "a value that JUCE decodes as different XML than XML does",
          settings (
              value ("audioSetup", "&lt;a&gt;&lt;&#0000000000630;x&gt;?&gt;y&lt;/&#0000000000630;x&gt;&lt;/a&gt;")),
          false },

        // JUCE's single-line writer, which turns an XML value into text, follows a null pointer on
        // an element after text whose attributes run beyond a line.
        { "text before an element with long attributes",
          settings ("<VALUE name=\"audioSetup\"><DEVICESETUP>x<MIDIINPUT name=\"" + repeat ("a", 60)
                    + "\" identifier=\"1\"/></DEVICESETUP></VALUE>"),
          false },
        { "a CDATA section", settings ("<VALUE name=\"a\"><![CDATA[ ]]></VALUE>"), false },

        // JUCE's base64 decoder allocates the length it reads.
        { "a saved state of length -1", settings (value ("filterState", "-1.")), false },
        { "a saved state with an overflowing length", settings (value ("filterState", "99999999999.AB")), false },
        { "a saved state longer than its text", settings (value ("filterState", "1000000.ABCD")), false },
        { "a saved state that is an element", settings ("<VALUE name=\"filterState\"><a/></VALUE>"), false },

        // JUCE's reader copies a value once per character reference: quadratic.
        { "a value of 100,000 character references", settings (value ("x", repeat ("&amp;", 100000))), false },
        { "a value that JUCE would save with 50,000 character references", settings (value ("x", repeat (">", 50000))),
          false },
        { "a value of 50,000 accented letters, which JUCE saves as references",
          settings (value ("x", repeat ("\xc3\xa9", 50000))), false },
        { "a long value with a few references", settings (value ("x", repeat ("a", 100000) + repeat ("&lt;", 100))),
          true },
        // JUCE reads the root's tag from the first 8 KB and otherwise ignores the file (and later
        // writes over it).
        { "a root element after the first 8 KB", "<!--" + repeat (" ", 9000) + "-->" + wrapperFile().substr (40),
          false },
        // JUCE's writer would indent each wrapped attribute line by the name's length.
        { "a long element name", settings ("<VALUE name=\"a\"><" + repeat ("n", 100) + " a=\"\" b=\"\"/></VALUE>"),
          false },
        // JUCE's reader takes letters beyond ASCII for letters only in some locales.
        { "a name beyond ASCII", settings ("<VALUE name=\"a\"><D\xc5\x91/></VALUE>"), false },

        // JUCE's PropertiesFile looks each value up among those before it: 4,096 values of long
        // names, the most taken before, kept every start waiting for more than a minute.
        { "the most values", settings (values (127)), true },
        { "one value more", settings (values (128)), false },

        { "a NUL byte", std::string ("<PROPERTIES>\0</PROPERTIES>", 26), false },
        { "JUCE's binary settings format", std::string ("PROP\x01\0\0\0a\0b\0", 12), false },
        { "JUCE's compressed settings format", std::string ("CPRP\x1f\x8b\x08\0", 8), false },
        { "UTF-16", std::string ("\xff\xfe<\0P\0/\0>\0", 10), false },
        { "not well-formed", "<PROPERTIES><VALUE name=\"a\" val=\"1\"></PROPERTIES>", false },
        { "a document type declaration", "<!DOCTYPE PROPERTIES [<!ENTITY e \"x\">]>" + nested (0), false },
        { "another root element", "<GROL/>", false },
        { "an element other than VALUE", settings ("<SOMETHING/>"), false },
        { "larger than the limit", settings (value ("x", std::string (maxSettingsFileBytes, 'a'))), false },
    };
}

// As the standalone program keeps its settings, without the saving timer.
juce::PropertiesFile::Options wrapperOptions()
{
    auto options = grol::standaloneSettingsOptions();
    options.millisecondsBeforeSaving = -1;
    return options;
}

juce::File writeFile (const juce::File& file, const std::string& text)
{
    file.replaceWithData (text.data(), text.size());
    return file;
}

std::string readFile (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

std::string fixtureText (const char* name)
{
    for (const auto& f : fixtures())
        if (std::string (f.name) == name)
            return f.text;
    ADD_FAILURE() << "no fixture " << name;
    return {};
}

struct SettingsFolder
{
    ~SettingsFolder() { folder.deleteRecursively(); }
    juce::File folder = grol::testing::makeUniqueTempFolder ("grol-settings");
    juce::File file = folder.getChildFile ("GROL.settings");
    juce::File aside = folder.getChildFile ("GROL.settings.bad");
};
} // namespace

// Every fixture gets its verdict, from its bytes and from a file holding them. What is accepted
// JUCE's PropertiesFile then reads (the wrapper's next step), and the file it saves again is
// accepted too: nothing the program writes is refused at its next start.
TEST (SettingsFile, CheckAcceptsTheWrappersShapeAndRefusesWhatJuceCannotRead)
{
    for (const auto& f : fixtures())
    {
        SCOPED_TRACE (f.name);
        const auto verdict = checkSettingsText (f.text.data(), f.text.size());
        EXPECT_EQ (verdict.accepted, f.accepted) << verdict.reason;
        EXPECT_EQ (verdict.reason.isEmpty(), verdict.accepted);

        SettingsFolder temp;
        writeFile (temp.file, f.text);
        EXPECT_EQ (checkSettingsFile (temp.file).accepted, f.accepted);
        if (! f.accepted || f.text.empty())
            continue;

        // Safe now: the bytes passed the check.
        juce::PropertiesFile props (temp.file, wrapperOptions());
        EXPECT_TRUE (props.isValidFile());
        EXPECT_FALSE (props.getAllProperties().getAllKeys().isEmpty());
        props.setNeedsToBeSaved (true);
        ASSERT_TRUE (props.save());
        const auto again = checkSettingsFile (temp.file);
        EXPECT_TRUE (again.accepted) << again.reason << "\n" << readFile (temp.file);
    }
}

// The file JUCE's PropertiesFile writes with the wrapper's values (a real plug-in state among them)
// is accepted, and stays accepted across loads and saves.
TEST (SettingsFile, AcceptsWhatJucesPropertiesFileWrites)
{
    SettingsFolder temp;
    juce::MemoryBlock state;
    {
        GrolAudioProcessor processor;
        processor.getStateInformation (state);
    }

    {
        juce::PropertiesFile props (temp.file, wrapperOptions());
        props.setValue ("filterState", state.toBase64Encoding());
        props.setValue ("windowX", -12);
        props.setValue ("windowY", 300);
        props.setValue ("shouldMuteInput", true);
        props.setValue ("lastStateFile", "/home/me/<odd> \"name\" & 'quotes'.xml");
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        setup.setAttribute ("audioOutputDeviceName", "Device <1> & \"2\"");
        setup.createNewChildElement ("MIDIINPUT")->setAttribute ("name", "Keys");
        props.setValue ("audioSetup", &setup);
        ASSERT_TRUE (props.saveIfNeeded());
    }

    for (int round = 0; round < 3; ++round)
    {
        const auto verdict = checkSettingsFile (temp.file);
        ASSERT_TRUE (verdict.accepted) << verdict.reason << "\n" << readFile (temp.file);
        juce::PropertiesFile props (temp.file, wrapperOptions());
        EXPECT_EQ (props.getValue ("filterState"), state.toBase64Encoding());
        EXPECT_EQ (props.getXmlValue ("audioSetup")->getStringAttribute ("audioOutputDeviceName"),
                   "Device <1> & \"2\"");
        props.setNeedsToBeSaved (true);
        ASSERT_TRUE (props.save());
    }
}

TEST (SettingsFile, AMissingFileIsFineAndLeftMissing)
{
    SettingsFolder temp;
    EXPECT_TRUE (checkSettingsFile (temp.file).accepted);
    const auto outcome = setAsideDamagedSettingsFile (temp.file);
    EXPECT_EQ (outcome.kind, SettingsFileOutcome::Kind::usable);
    EXPECT_TRUE (outcome.message.isEmpty());
    EXPECT_FALSE (temp.file.exists());
    EXPECT_FALSE (temp.aside.exists());

    // A link to nowhere JUCE takes for a missing file as well; a link to a good file is that file.
    ASSERT_EQ (::symlink ("nowhere", temp.file.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (checkSettingsFile (temp.file).accepted);
    temp.file.deleteFile();
    const auto target = writeFile (temp.folder.getChildFile ("real.settings"), wrapperFile());
    ASSERT_TRUE (target.createSymbolicLink (temp.file, true));
    EXPECT_TRUE (checkSettingsFile (temp.file).accepted);
}

// A FIFO, a device or a folder in the file's place is refused without being opened for a read that
// would wait for a writer (JUCE's reader would wait forever).
TEST (SettingsFileThreads, WhatIsNotARegularFileIsRefusedWithoutBlocking)
{
    SettingsFolder temp;
    ASSERT_EQ (::mkfifo (temp.file.getFullPathName().toRawUTF8(), 0600), 0);
    auto check = std::async (std::launch::async, [&] { return checkSettingsFile (temp.file); });
    if (check.wait_for (std::chrono::seconds (30)) != std::future_status::ready)
    {
        // Release the blocked read before failing.
        const int fd = ::open (temp.file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        ::close (fd);
        FAIL() << "the check blocked on a FIFO";
    }
    const auto verdict = check.get();
    EXPECT_FALSE (verdict.accepted);
    EXPECT_EQ (verdict.reason, "not a regular file");

    temp.file.deleteFile();
    ASSERT_TRUE (temp.file.createDirectory());
    EXPECT_FALSE (checkSettingsFile (temp.file).accepted);

    EXPECT_FALSE (checkSettingsFile (juce::File ("/dev/zero")).accepted);
}

// A file far beyond the limit is refused by its size, without being read (this one is sparse).
TEST (SettingsFile, AHugeFileIsRefusedUnread)
{
    SettingsFolder temp;
    writeFile (temp.file, wrapperFile());
    ASSERT_EQ (::truncate (temp.file.getFullPathName().toRawUTF8(), (off_t) 8 << 30), 0);
    const auto verdict = checkSettingsFile (temp.file);
    EXPECT_FALSE (verdict.accepted);
    EXPECT_TRUE (verdict.reason.startsWith ("larger than")) << verdict.reason;
}

// The file holds the plug-in state in base64, a third larger than the state: the largest state the
// processor reads (a text of 64 KB) fits with the wrapper's other values in the largest file the
// check takes, 128 KB, and is restored from it. A file one byte larger is set aside unread. (Files
// of up to 24 MB were read, and reading one with its state took most of a second at every start.)
TEST (SettingsFile, AFileOfUpTo128KBIsReadWithTheLargestStateAndALargerOneIsSetAside)
{
    using namespace grol::vst3state;
    constexpr size_t mostBytes = 128 * 1024;
    const auto state = grolStateWithReferenceText (referenceText (mostReferenceNotesWithin (maxStateTextBytes)));
    ASSERT_GT (state.getSize() - 9, maxStateTextBytes - 32); // its text within a note of the bound
    const auto values =
        value ("filterState", state.toBase64Encoding().toStdString()) + audioSetup + value ("windowX", "12");
    const auto rest = settings (values + value ("handMade", ""));
    ASSERT_LT (rest.size(), mostBytes);
    const auto ofSize = [&] (size_t bytes) {
        return settings (values + value ("handMade", std::string (bytes - rest.size(), 'a')));
    };

    SettingsFolder temp;
    writeFile (temp.file, ofSize (mostBytes));
    ASSERT_EQ (setAsideDamagedSettingsFile (temp.file).kind, SettingsFileOutcome::Kind::usable);
    juce::PropertiesFile props (temp.file, wrapperOptions());
    juce::MemoryBlock data;
    ASSERT_TRUE (data.fromBase64Encoding (props.getValue ("filterState")));
    GrolAudioProcessor processor;
    processor.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_EQ (processor.currentSeed.load(), 4242);
    EXPECT_TRUE (processor.reference.isPresent());

    const auto larger = ofSize (mostBytes + 1);
    writeFile (temp.file, larger);
    const auto outcome = setAsideDamagedSettingsFile (temp.file);
    EXPECT_EQ (outcome.kind, SettingsFileOutcome::Kind::movedAside);
    EXPECT_TRUE (outcome.message.contains ("larger than 128 KB")) << outcome.message;
    EXPECT_FALSE (temp.file.exists());
    EXPECT_EQ (readFile (temp.aside), larger);
}

// A refused file is moved aside, replacing an older one there, and the one line says where.
TEST (SettingsFile, ARefusedFileIsMovedAsideWithOneLine)
{
    SettingsFolder temp;
    writeFile (temp.aside, "an older damaged file");
    const auto damaged = fixtureText ("a damaged file that hangs JUCE's reader");
    ASSERT_EQ (damaged.size(), 78u);
    writeFile (temp.file, damaged);

    const auto outcome = setAsideDamagedSettingsFile (temp.file);
    EXPECT_EQ (outcome.kind, SettingsFileOutcome::Kind::movedAside);
    EXPECT_FALSE (temp.file.exists());
    EXPECT_EQ (readFile (temp.aside), damaged);
    EXPECT_TRUE (outcome.message.contains (temp.file.getFullPathName()));
    EXPECT_TRUE (outcome.message.contains (temp.aside.getFullPathName()));
    EXPECT_FALSE (outcome.message.containsAnyOf ("\r\n"));

    // A good file stays where it is, untouched.
    writeFile (temp.file, wrapperFile());
    EXPECT_EQ (setAsideDamagedSettingsFile (temp.file).kind, SettingsFileOutcome::Kind::usable);
    EXPECT_EQ (readFile (temp.file), wrapperFile());

    // A link stays: the damaged file it leads to is moved aside beside itself, where the next
    // save makes the file anew.
    temp.file.deleteFile();
    const auto target = temp.folder.getChildFile ("dotfiles").getChildFile ("real.settings");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    writeFile (target, damaged);
    ASSERT_EQ (::symlink ("dotfiles/real.settings", temp.file.getFullPathName().toRawUTF8()), 0);
    const auto throughLink = setAsideDamagedSettingsFile (temp.file);
    EXPECT_EQ (throughLink.kind, SettingsFileOutcome::Kind::movedAside);
    EXPECT_EQ (grol::testing::linkTextOf (temp.file), "dotfiles/real.settings");
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (readFile (target.getSiblingFile ("real.settings.bad")), damaged);
    EXPECT_TRUE (throughLink.message.contains ("real.settings.bad")) << throughLink.message;
}

// When the damaged file cannot be moved (a folder that is not empty has the other name), it stays
// as it was and the program must neither read nor write it.
TEST (SettingsFile, ARefusedFileThatCannotBeMovedIsLeftAlone)
{
    SettingsFolder temp;
    ASSERT_TRUE (temp.aside.getChildFile ("keep").create());
    const auto damaged = nested (26000);
    writeFile (temp.file, damaged);

    const auto outcome = setAsideDamagedSettingsFile (temp.file);
    EXPECT_EQ (outcome.kind, SettingsFileOutcome::Kind::keptAside);
    EXPECT_EQ (readFile (temp.file), damaged);
    EXPECT_TRUE (outcome.message.contains ("not save"));
    EXPECT_FALSE (outcome.message.containsAnyOf ("\r\n"));
}

namespace
{
// The largest state the processor saves: a reference text of the most notes it keeps, each with
// its widest values, and the longest name, of letters JUCE's XML writer writes as references.
juce::MemoryBlock largestState()
{
    GrolAudioProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    juce::String text ("4|11|5");
    text.preallocateBytes ((maxReferenceTextNotes + 1) * 20);
    for (size_t i = 0; i <= maxReferenceTextNotes; ++i)
        text << "|99999,99999,999,999";
    xml->setAttribute ("grolSource", text);
    xml->setAttribute (
        "grolSourceName",
        juce::String::repeatedString (juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80"), maxReferenceNameLength + 10));
    juce::MemoryBlock crafted;
    juce::AudioProcessor::copyXmlToBinary (*xml, crafted);
    processor.setStateInformation (crafted.getData(), (int) crafted.getSize());
    state.reset();
    processor.getStateInformation (state);
    return state;
}
} // namespace

// What the program writes it reads back at its next start: with the largest state it saves, and
// with a file it accepted just under the limit (values it does not know, kept from a file made by
// hand), to which it adds that state.
TEST (SettingsFile, WhatTheProgramWritesItReadsBack)
{
    const auto state = largestState().toBase64Encoding();
    std::printf ("the largest saved state: %d characters in the settings file\n", state.length());
    // The whole reference is in it: each note saves as at least "|63,64,127,127", its widest values
    // limited to four bars.
    ASSERT_GT ((size_t) state.length(), maxReferenceTextNotes * 14 * 4 / 3);

    const auto audio = settings (audioSetup);
    const std::string nearLimit = settings (value ("filterState", savedState ("VC2!")) + audioSetup
                                            + value ("handMade", std::string (maxSettingsFileBytes - 600, 'a')));
    ASSERT_TRUE (checkSettingsText (nearLimit.data(), nearLimit.size()).accepted);
    ASSERT_GT (nearLimit.size() + 400, maxSettingsFileBytes);

    for (const auto& before : { audio, nearLimit })
    {
        SettingsFolder temp;
        writeFile (temp.file, before);
        juce::PropertiesFile props (temp.file, wrapperOptions());
        props.setValue ("filterState", state);
        props.setValue ("windowX", 12);
        ASSERT_TRUE (writeSettingsFile (props));
        EXPECT_FALSE (props.needsToBeSaved());

        const auto verdict = checkSettingsFile (temp.file);
        EXPECT_TRUE (verdict.accepted) << verdict.reason << ", " << temp.file.getSize() << " bytes";
        juce::PropertiesFile again (temp.file, wrapperOptions());
        EXPECT_EQ (again.getValue ("filterState"), state);
        EXPECT_EQ (again.getXmlValue ("audioSetup")->getStringAttribute ("audioOutputDeviceName"),
                   "HDA Intel PCH; ALC3246 Analog & more");
        EXPECT_EQ (again.getIntValue ("windowX"), 12);
    }
}

// The disk fills up while the settings are written: the file keeps the settings it held and
// nothing is left beside it; once there is room they are written.
TEST (SettingsFile, AFullDiskLeavesTheSettingsFileAsItWas)
{
    SettingsFolder temp;
    juce::PropertiesFile props (temp.file, wrapperOptions());
    props.setValue ("filterState", juce::String (savedState (std::string (20000, 'x'))));
    ASSERT_TRUE (writeSettingsFile (props));
    const auto before = readFile (temp.file);
    ASSERT_GT (before.size(), 16384u); // more than JUCE's file stream keeps before it writes

    props.setValue ("filterState", juce::String (savedState (std::string (20100, 'y'))));
    {
        const grol::testing::FileSizeLimit full ((long long) before.size());
        EXPECT_FALSE (writeSettingsFile (props));
    }
    EXPECT_EQ (readFile (temp.file), before);
    EXPECT_TRUE (props.needsToBeSaved());
    // Only the file and the lock every write holds.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    EXPECT_TRUE (settingsLockFile (temp.file).existsAsFile());

    ASSERT_TRUE (writeSettingsFile (props));
    EXPECT_EQ (juce::PropertiesFile (temp.file, wrapperOptions()).getValue ("filterState"),
               props.getValue ("filterState"));
}

// Even with only the wrapper's own values the settings can be too large to read back (a saved
// state beyond the limit): then nothing is written, not even a file that the next start would set
// aside.
TEST (SettingsFile, SettingsOverTheLimitEvenWithoutOtherValuesAreNotWritten)
{
    SettingsFolder temp;
    juce::PropertiesFile props (temp.file, wrapperOptions());
    props.setValue ("filterState", juce::String (savedState (std::string (maxSettingsFileBytes * 3 / 4 + 1000, 'x'))));
    EXPECT_FALSE (writeSettingsFile (props));
    EXPECT_TRUE (props.needsToBeSaved());
    EXPECT_FALSE (temp.file.exists());
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "GROL.settings.writing-*"), 0);
}

// GROL.settings linked by hand: whatever the link's text, the start reads the file that the saves
// write, as the system resolves the link. Where the link leads nowhere ("x/.") or is not written
// through (a folder, a device, a pipe, a loop), it stays as it is, every file keeps its settings,
// nothing is moved aside, and the one line on the error output says why: the settings last only
// until the program closes. So for a pipe or a folder at the name itself.
TEST (SettingsFile, EveryLinkTextIsReadAndWrittenAsOneFileOrLeftAlone)
{
    for (const auto& shape : grol::testing::linkShapes())
    {
        SCOPED_TRACE (shape.name);
        SettingsFolder temp;
        const auto& root = temp.folder;
        ASSERT_TRUE (grol::testing::makeLinkShapeFiles (root, wrapperFile()));
        const auto cfg = root.getChildFile ("cfg");
        const auto link = cfg.getChildFile ("GROL.settings");
        // Settings of this run, made before the link: JUCE's reader would wait on a pipe.
        auto props = std::make_unique<juce::PropertiesFile> (link, wrapperOptions());
        const auto text = shape.make (cfg);
        ASSERT_EQ (::symlink (text.c_str(), link.getFullPathName().toRawUTF8()), 0);
        auto before = grol::testing::linkShapeFileContents (root);

        const auto outcome = setAsideDamagedSettingsFile (link);
        if (shape.leadsTo != nullptr)
        {
            EXPECT_EQ (outcome.kind, SettingsFileOutcome::Kind::usable);
            props = std::make_unique<juce::PropertiesFile> (link, wrapperOptions());
            EXPECT_EQ (props->getIntValue ("windowX"), 259);
            props->setValue ("windowX", 77);
            ASSERT_TRUE (writeSettingsFile (*props));
            EXPECT_EQ (
                juce::PropertiesFile (root.getChildFile (shape.leadsTo), wrapperOptions()).getIntValue ("windowX"), 77);
            before.erase (shape.leadsTo);
        }
        else
        {
            EXPECT_EQ (outcome.kind, SettingsFileOutcome::Kind::keptAside);
            EXPECT_TRUE (outcome.message.contains (link.getFullPathName())) << outcome.message;
            EXPECT_TRUE (outcome.message.contains ("until it closes")) << outcome.message;
            EXPECT_FALSE (outcome.message.contains (".bad")) << outcome.message;
            EXPECT_FALSE (outcome.message.containsAnyOf ("\r\n"));
            props->setValue ("windowX", 77);
            EXPECT_FALSE (writeSettingsFile (*props));
            props->setNeedsToBeSaved (false); // JUCE's own writer would save it as the object goes
        }
        auto after = grol::testing::linkShapeFileContents (root);
        if (shape.leadsTo != nullptr)
            after.erase (shape.leadsTo);
        EXPECT_EQ (after, before);
        EXPECT_EQ (grol::testing::linkTextOf (link), text);
        // Nothing moved aside or left half written anywhere: only the lock file may be new.
        auto files = grol::testing::regularFilesBelow (root);
        files.erase ("cfg/GROL.settings.lock");
        EXPECT_EQ (files, (std::set<std::string> { "cfg/x", "d/x", "cfg/d/x" }));
    }

    const std::pair<const char*, std::function<bool (const juce::File&)>> atTheName[] = {
        { "a pipe", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); } },
    };
    for (const auto& [name, make] : atTheName)
    {
        SettingsFolder temp;
        ASSERT_TRUE (make (temp.file)) << name;
        const auto outcome = setAsideDamagedSettingsFile (temp.file);
        EXPECT_EQ (outcome.kind, SettingsFileOutcome::Kind::keptAside) << name;
        EXPECT_TRUE (outcome.message.contains ("not a regular file")) << outcome.message;
        EXPECT_TRUE (temp.file.exists() && ! temp.aside.exists()) << name;
    }
}

// A user's configuration folder that cannot be read (mode 0000) is told as that, not as a settings
// file that cannot be read; a link to a file of theirs that they cannot read stays as it is. The
// settings then last until the program closes. (Run as another user than root, who reads all.)
TEST (SettingsFile, AFolderOrFileThatCannotBeReadIsToldAsWhatItIsAndLeftAlone)
{
    SettingsFolder temp;
    const auto user = grol::testing::userForPermissionTests();
    const auto config = temp.folder.getChildFile ("config");
    const auto dotfiles = temp.folder.getChildFile ("dotfiles");
    ASSERT_TRUE (config.createDirectory() && dotfiles.createDirectory());
    const auto unreadable = writeFile (dotfiles.getChildFile ("real.settings"), wrapperFile());
    for (const auto& f : { temp.folder, config, dotfiles, unreadable })
        ASSERT_EQ (::chown (f.getFullPathName().toRawUTF8(), user, (gid_t) -1), 0);
    ASSERT_EQ (::chmod (unreadable.getFullPathName().toRawUTF8(), 0), 0);

    struct Case
    {
        const char* name;
        std::function<void()> make, undo;
        const char* says;
    };
    const auto file = config.getChildFile ("GROL.settings");
    const Case cases[] = {
        { "a configuration folder of mode 0000", [&] { ::chmod (config.getFullPathName().toRawUTF8(), 0); },
          [&] { ::chmod (config.getFullPathName().toRawUTF8(), 0700); }, "its folder" },
        { "a link to the user's own file of mode 0000",
          [&] { ::symlink ("../dotfiles/real.settings", file.getFullPathName().toRawUTF8()); },
          [&] { file.deleteFile(); }, "cannot be read" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.make();
        const auto message = grol::testing::runAsUserForPermissionTests ([&] {
            const auto outcome = setAsideDamagedSettingsFile (file);
            return (outcome.kind == SettingsFileOutcome::Kind::keptAside ? "kept aside: " : "other: ")
                + outcome.message.toStdString();
        });
        c.undo();
        EXPECT_EQ (message.rfind ("kept aside: ", 0), 0u) << message;
        EXPECT_NE (message.find (c.says), std::string::npos) << message;
        EXPECT_EQ (message.find ("was not used"), std::string::npos) << message;
        EXPECT_NE (message.find ("until it closes"), std::string::npos) << message;
    }
    ::chmod (unreadable.getFullPathName().toRawUTF8(), 0600);
    EXPECT_EQ (readFile (unreadable), wrapperFile());
    EXPECT_EQ (dotfiles.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// A settings file kept in a synced folder and linked from the configuration folder stays a link;
// the file it leads to gets the settings.
TEST (SettingsFile, ASettingsFileLinkedFromElsewhereStaysALink)
{
    SettingsFolder temp;
    const auto target = temp.folder.getChildFile ("dotfiles").getChildFile ("GROL.settings");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    writeFile (target, wrapperFile());
    ASSERT_EQ (::symlink ("dotfiles/GROL.settings", temp.file.getFullPathName().toRawUTF8()), 0);

    juce::PropertiesFile props (temp.file, wrapperOptions());
    props.setValue ("windowX", 77);
    ASSERT_TRUE (writeSettingsFile (props));
    EXPECT_TRUE (temp.file.isSymbolicLink());
    EXPECT_EQ (juce::PropertiesFile (target, wrapperOptions()).getIntValue ("windowX"), 77);
}

// Every write holds the settings lock, and so does the sweep at start of what killed writes left:
// a file being written by another GrolStandalone (one holding the lock) is never taken for a
// leftover, and a write waits for a sweep (or another write) to end.
TEST (SettingsFile, LeftoversOfKilledWritesGoButNeverAFileBeingWritten)
{
    SettingsFolder temp;
    writeFile (temp.file, wrapperFile());
    const char* ours[] = { "GROL.settings.writing-0123abcd", "GROL_temp7f3e2a1b.settings" };
    const char* others[] = { "GROL.settings.writing-x1", "other.settings.writing-00", "GROL_temp.settings" };
    for (const auto* name : ours)
        writeFile (temp.folder.getChildFile (name), "<PROPERTIES>");
    for (const auto* name : others)
        writeFile (temp.folder.getChildFile (name), "<PROPERTIES>");
    ASSERT_TRUE (temp.folder.getChildFile ("GROL.settings.writing-00ff").createDirectory());
    const auto lockFile = settingsLockFile (temp.file);
    EXPECT_EQ (lockFile, temp.folder.getChildFile ("GROL.settings.lock"));

    {
        // Another program in the middle of a write holds the lock (flock, as every GrolStandalone).
        const int fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ (::flock (fd, LOCK_EX), 0);
        removeLeftoverSettingsFiles (temp.file);
        for (const auto* name : ours)
            EXPECT_TRUE (temp.folder.getChildFile (name).existsAsFile()) << name;

        // ...and a write waits for it, then gives up, leaving the file as it was.
        juce::PropertiesFile props (temp.file, wrapperOptions());
        props.setValue ("windowX", 5);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (writeSettingsFile (props));
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, settingsLockWaitMs - 20);
        EXPECT_EQ (readFile (temp.file), wrapperFile());
        props.setNeedsToBeSaved (false); // JUCE's own writer would save it as the object goes
        ::close (fd);
    }

    removeLeftoverSettingsFiles (temp.file);
    for (const auto* name : ours)
        EXPECT_FALSE (temp.folder.getChildFile (name).exists()) << name;
    for (const auto* name : others)
        EXPECT_TRUE (temp.folder.getChildFile (name).existsAsFile()) << name;
    EXPECT_TRUE (temp.folder.getChildFile ("GROL.settings.writing-00ff").isDirectory());
    EXPECT_EQ (readFile (temp.file), wrapperFile());

    // Nothing is made where there is no folder yet.
    const auto nowhere = temp.folder.getChildFile ("missing").getChildFile ("GROL.settings");
    removeLeftoverSettingsFiles (nowhere);
    EXPECT_FALSE (nowhere.getParentDirectory().exists());
}
