#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

// The standalone program's settings file (~/.config/GROL.settings), checked before JUCE's standalone
// wrapper reads it. The wrapper's PropertiesFile parses it with JUCE's own XML reader, which can
// loop forever or overflow the stack on a damaged file, parses some of its values with that reader
// again (when it starts and whenever it saves), and decodes the saved plug-in state trusting the
// length written in front of it. So the file is read by our expat reader first, and only the shape
// that the wrapper writes, within bounds, is let through:
//   <PROPERTIES> holding <VALUE name="..." val="..."/> elements, or VALUE elements holding one
//   element (a value that is itself XML, such as the audio device setup).
// Beyond what expat refuses: what JUCE's reader would read differently, or only in quadratic time,
// or that JUCE would save as a file it cannot read back quickly. A value that JUCE's reader may
// parse as a document must be one that passes the same check, and the saved plug-in state
// ("filterState") must be JUCE's base64 form with a length its text holds.
namespace grol
{

struct SettingsVerdict
{
    bool accepted = true;
    juce::String reason; // why it was refused, in a few words
    // Refused for what stands at the file's place or on its way, not for its text: it is not a
    // regular file, it is a link that is not written through, or it cannot be read at all. Such a
    // file is left as it is, never moved aside and never written.
    bool leaveAlone = false;
};

// Far more than the wrapper writes (a saved state and a few small values, a few kilobytes): the
// largest state the processor reads (maxStateTextBytes), base64-encoded, and about 40 KB of other
// values. JUCE's PropertiesFile parses the file once more, with its own reader, at every start.
constexpr size_t maxSettingsFileBytes = 128 * 1024;

// The verdict on the bytes of a settings file. An empty file holds no settings and is accepted, as
// JUCE treats it.
SettingsVerdict checkSettingsText (const char* data, size_t size);

// The verdict on the file, the one a write would replace (see resolveFile): a missing one is
// accepted (the program starts with defaults and writes it); one that is not a regular file, a link
// that is not written through (see replaceFileContents), one that cannot be read (its path leading
// nowhere, such as "file/.", or its folder not searchable) is refused and left alone; so is the
// text of one larger than maxSettingsFileBytes or refused by checkSettingsText, but not left
// alone. Never blocks on a FIFO or a device and reads at most maxSettingsFileBytes + 1 bytes.
SettingsVerdict checkSettingsFile (const juce::File& file);

// The settings as JUCE's PropertiesFile writes them as XML: a VALUE element for each, holding a
// value that reads as XML as an element. Only the given keys when `onlyKeys` is set.
juce::String settingsFileText (juce::PropertySet& settings, const juce::StringArray* onlyKeys = nullptr);

// The values JUCE's standalone wrapper itself keeps in the settings file (the saved state, the audio
// setup, the window's place and the like).
const juce::StringArray& wrapperSettingsKeys();

// Writes the settings file in place of JUCE's PropertiesFile, whose file stream lets a write that
// stops short pass (a full disk then leaves a cut-off file that the next start sets aside). The
// text is written only when checkSettingsFile accepts it, so that the program reads back whatever
// it writes; when values the wrapper never writes (kept from a file made by hand) make it refused,
// it is written with only the wrapperSettingsKeys, and when even that is refused, not at all.
// Written through replaceFileContents (after a failure the old file is as it was; a link there
// stays and the file it leads to is written, or nothing when it is not written through), holding
// settingsLockFile, waiting for it at most settingsLockWaitMs. Running as root, nothing is made in
// another user's folder (see keptFromRoot). True when the file holds the settings; then they no
// longer need to be saved.
bool writeSettingsFile (juce::PropertiesFile& settings);

// How long a write waits for another GrolStandalone to finish with the settings file.
constexpr int settingsLockWaitMs = 1000;

// Where and how the standalone program keeps its settings, as JUCE's standalone application does;
// the file itself is standaloneSettingsFile.
juce::PropertiesFile::Options standaloneSettingsOptions();

// "GROL.settings" in the user's configuration folder ($XDG_CONFIG_HOME, or ~/.config; see
// userConfigFolder), or an empty File when there is none (a relative $HOME, say): the settings then
// live in memory only.
juce::File standaloneSettingsFile();

// The lock every GrolStandalone holds while it writes the settings file or removes what killed
// writes left beside it: "<name>.lock" in the same folder (see FileLock).
juce::File settingsLockFile (const juce::File& settingsFile);

// Removes what writes of the settings file left behind when their program was killed
// (removeLeftoverWritingFiles), but only when the lock can be had at once: then no other
// GrolStandalone is writing. Creates no folder.
void removeLeftoverSettingsFiles (const juce::File& settingsFile);

// What became of the settings file before the program starts.
struct SettingsFileOutcome
{
    enum class Kind
    {
        usable,     // missing or accepted: the wrapper may read it
        movedAside, // refused and renamed to <name>.bad: the wrapper starts with defaults
        keptAside   // refused and left alone or could not be renamed, or there is no file, or none
                    // this program may write: it must not be read or written at all, and the
                    // settings last until the program closes
    };

    Kind kind = Kind::usable;
    juce::String message; // one line for the user when the file was refused
};

// Checks the file and, when its text is refused, renames it to "<name>.bad" next to it (replacing
// an older one; for a link, the file it leads to, next to that file, so the link stays), so that
// the program starts with defaults and the damaged file is kept for the user. A file the check
// leaves alone stays as it is and the settings are kept aside; so they are without a file
// (standaloneSettingsFile found no place for it) and, running as root, in another user's folder
// (see keptFromRoot).
SettingsFileOutcome setAsideDamagedSettingsFile (const juce::File& file);

} // namespace grol
