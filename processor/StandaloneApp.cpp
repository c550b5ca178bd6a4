// The standalone program's application: JUCE's own (StandaloneFilterApp) in every respect, the
// same settings file, window, options menu, audio settings and saved state, but the settings file
// is checked before JUCE's PropertiesFile reads it. JUCE's reader can hang or overflow the stack on
// a damaged file; a file whose text is refused is moved aside and the program starts with default
// settings, and one it must leave alone (see setAsideDamagedSettingsFile) is neither read nor
// written: the settings then last for this run. The file is also written by our own code
// (writeSettingsFile), never by JUCE's PropertiesFile.

#include "KVLLookAndFeel.h"
#include "SettingsFileCheck.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>
#include <memory>

namespace grol
{

class StandaloneApp final : public juce::JUCEApplication, private juce::Timer
{
public:
    StandaloneApp() = default;

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Found from the environment, never as JUCE finds its application-data folder (from
        // ~/.config/user-dirs.dirs, which can hang the program).
        settingsPath = standaloneSettingsFile();
        removeLeftoverSettingsFiles (settingsPath);

        juce::PropertySet* settings = nullptr;
        const auto outcome = setAsideDamagedSettingsFile (settingsPath);
        if (outcome.message.isNotEmpty())
            std::fprintf (stderr, "%s\n", outcome.message.toRawUTF8());
        if (outcome.kind == SettingsFileOutcome::Kind::keptAside)
        {
            // The file stays where it is, unread: settings live in memory for this run.
            unsavedSettings = std::make_unique<juce::PropertySet>();
            settings = unsavedSettings.get();
        }
        else
        {
            auto options = standaloneSettingsOptions();
            // JUCE's PropertiesFile never writes the file itself: the timer below saves it our way.
            options.millisecondsBeforeSaving = -1;
            settingsFile = std::make_unique<juce::PropertiesFile> (settingsPath, options);
            settings = settingsFile.get();
            startTimer (saveIntervalMs);
        }

        // As JUCE's application creates it on the desktop: no preferred device or setup, no
        // channel configuration, MIDI devices not opened automatically.
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId), settings,
            false, juce::String(), nullptr, juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false);
        // JUCE's window, but its title bar, Options button and menu in GROL's typeface: JUCE's default
        // one would be looked up among every font file on the system before the window shows.
        mainWindow->setLookAndFeel (&windowLook);

#if JUCE_STANDALONE_FILTER_WINDOW_USE_KIOSK_MODE
        juce::Desktop::getInstance().setKioskModeComponent (mainWindow.get(), false);
#endif

        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        stopTimer();
        if (settingsFile != nullptr && settingsFile->needsToBeSaved() && ! writeSettingsFile (*settingsFile))
            std::fprintf (stderr, "GrolStandalone: the settings could not be saved to %s\n",
                          settingsFile->getFile().getFullPathName().toRawUTF8());
        // What could not be written is not written by JUCE's PropertiesFile either, as it closes.
        if (settingsFile != nullptr)
            settingsFile->setNeedsToBeSaved (false);
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    // As often as JUCE's PropertiesFile saves by default; a failed save is tried again each time.
    static constexpr int saveIntervalMs = 3000;

    void timerCallback() override
    {
        if (settingsFile != nullptr && settingsFile->needsToBeSaved())
            writeSettingsFile (*settingsFile);
    }

    juce::File settingsPath;
    std::unique_ptr<juce::PropertiesFile> settingsFile; // none while kept aside
    std::unique_ptr<juce::PropertySet> unsavedSettings;
    kvl::KVLWindowLookAndFeel windowLook; // outlives the window
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};

} // namespace grol

START_JUCE_APPLICATION (grol::StandaloneApp)
