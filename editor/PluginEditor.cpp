/*
 * Builds and runs the plugin window. The Content child forwards painting and layout to the editor,
 * and SeedHitArea fires onClick only on a release inside its own bounds. The constructor creates
 * every control, wires its callbacks to editor methods, keeps keyboard focus on the editor itself,
 * registers for pattern changes, and then applies the stored theme, scale and state. Two paths
 * keep the controls current afterwards: the pattern broadcaster calls refreshFromProcessor, and
 * the timer polls the transport, drums and follow flags.
 */
#include "PluginEditor.h"

#include "DragMidiFile.h"
#include "Palette.h"
#include "Parameters.h"

#include <BinaryData.h>

// The editor's shell: construction and destruction, keyboard focus, the change listener, the timer
// and the refresh operations that mirror the processor into the controls.
namespace grol
{

GrolAudioProcessorEditor::Content::Content (GrolAudioProcessorEditor& e) : editor (e)
{
    // Clicks on the empty surface fall through to the editor, which takes the keyboard focus.
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (false);
}

void GrolAudioProcessorEditor::Content::paint (juce::Graphics& g)
{
    editor.paintContent (g);
}

void GrolAudioProcessorEditor::Content::resized()
{
    editor.layoutContent();
}

void GrolAudioProcessorEditor::SeedHitArea::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // A press that is dragged off the area and released outside it does not count as a click.
    if (p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight() && onClick)
        onClick();
}

GrolAudioProcessorEditor::GrolAudioProcessorEditor (GrolAudioProcessor& p)
    : AudioProcessorEditor (p), audioProcessor (p)
{
    setLookAndFeel (&lookAndFeel);
    // The grain overlay comes from the embedded binary data through JUCE's image cache.
    grainImage = juce::ImageCache::getFromMemory (BinaryData::grain_overlay_png, BinaryData::grain_overlay_pngSize);
    purgeOldDragFiles();

    addAndMakeVisible (content);

    // The piano roll and the drag area share the same file source, so both hand the host the same
    // kind of file.
    pianoRoll.getFile = [this] { return writeDragMidiFile(); };
    content.addAndMakeVisible (pianoRoll);

    // The GROL button keeps its accent in both themes.
    newRollButton.setColour (juce::TextButton::buttonColourId, colourOf (ColourRole::accent));
    newRollButton.setColour (juce::TextButton::textColourOffId, colourOf (ColourRole::newRollText));
    newRollButton.onClick = [this] { newRollClicked(); };
    content.addAndMakeVisible (newRollButton);

    previewButton.setClickingTogglesState (true);
    // dontSendNotification syncs the toggle without calling onClick, so opening the editor never
    // toggles the transport.
    previewButton.setToggleState (audioProcessor.transport.isRunning(), juce::dontSendNotification);
    previewButton.onClick = [this] { previewClicked(); };
    updatePreviewButton();
    content.addAndMakeVisible (previewButton);

    drumsButton.setClickingTogglesState (true);
    drumsButton.setToggleState (audioProcessor.drumsEnabled.load (std::memory_order_relaxed),
                                juce::dontSendNotification);
    drumsButton.onClick = [this] { drumsClicked(); };
    content.addAndMakeVisible (drumsButton);

    dragArea = std::make_unique<MidiDragArea> ([this] { return writeDragMidiFile(); });
    content.addAndMakeVisible (*dragArea);
    trackOwnDragOuts();

    settingsPanel = std::make_unique<SettingsPanel>();
    settingsPanel->onClose = [this] { settingsClosed(); };
    settingsPanel->onThemeChanged = [this] (bool dark) { applyTheme (dark); };
    settingsPanel->onScaleChanged = [this] (float scale) { scaleChosen (scale); };
    settingsPanel->onFollowChanged = [this] (bool on) { followChosen (on); };
    // Added hidden with addChildComponent; these stay invisible until shown.
    content.addChildComponent (*settingsPanel);
    alert.onDismiss = [this] { grabFocusIfShowing(); };
    content.addChildComponent (alert);

    gearButton.onClick = [this] { gearClicked(); };
    content.addAndMakeVisible (gearButton);

    previousRollButton.onClick = [this] { historyStep (false); };
    nextRollButton.onClick = [this] { historyStep (true); };
    saveRollButton.onClick = [this] { toggleSavedRoll(); };
    savedRollsButton.onClick = [this] { savedRollsClicked(); };
    followButton.onClick = [this] { followClicked(); };
    // Made visible before being added, so addChildComponent leaves them showing; the same order is
    // used for the other controls below.
    for (auto* b : { &previousRollButton, &nextRollButton, &saveRollButton, &savedRollsButton, &followButton })
    {
        b->setWantsKeyboardFocus (false);
        b->setVisible (true);
        content.addChildComponent (*b);
    }

    varySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    varySlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    varySlider.onValueChange = [this] { varyChanged(); };
    varySlider.setWantsKeyboardFocus (false);
    varySlider.setTooltip ("How far each roll strays from the file you dropped");
    varySlider.setColour (juce::Slider::textBoxOutlineColourId, colourOf (ColourRole::transparent));
    varySlider.setColour (juce::Slider::textBoxBackgroundColourId, colourOf (ColourRole::transparent));
    // The tree must hold the vary parameter. The slider starts hidden and is shown with the
    // reference mode.
    varyAttachment =
        std::make_unique<ParameterSliderAttachment> (audioProcessor.parameters, ParamIDs::vary, varySlider);
    content.addChildComponent (varySlider);

    forgetFileButton.setThemed (true);
    forgetFileButton.setWantsKeyboardFocus (false);
    forgetFileButton.setTooltip ("Forget this file and go back to the styles");
    forgetFileButton.onClick = [this] { forgetFileClicked(); };
    content.addChildComponent (forgetFileButton);

    seedHitArea.setMouseCursor (juce::MouseCursor::IBeamCursor);
    seedHitArea.onClick = [this] { beginSeedEntry(); };
    seedHitArea.setVisible (true);
    content.addChildComponent (seedHitArea);

    seedEditor.setJustification (juce::Justification::centredLeft);
    seedEditor.setFont (kvl::Fonts::semiBold (22.0f));
    seedEditor.setMultiLine (false);
    seedEditor.setReturnKeyStartsNewLine (false);
    seedEditor.setEscapeAndReturnKeysConsumed (true);
    seedEditor.setSelectAllWhenFocused (true);
    // The seed entry accepts at most six characters, all digits.
    seedEditor.setInputRestrictions (6, "0123456789");
    seedEditor.setColour (juce::TextEditor::backgroundColourId, colourOf (ColourRole::card));
    seedEditor.setColour (juce::TextEditor::textColourId, colourOf (ColourRole::lightText));
    seedEditor.setColour (juce::TextEditor::highlightColourId, colourOf (ColourRole::seedSelection));
    seedEditor.setColour (juce::TextEditor::outlineColourId, colourOf (ColourRole::accent));
    seedEditor.setColour (juce::TextEditor::focusedOutlineColourId, colourOf (ColourRole::accent));
    // Only Return commits the entry; Escape and losing focus call commitSeedEntry with false.
    seedEditor.onReturnKey = [this] { commitSeedEntry (true); };
    seedEditor.onEscapeKey = [this] { commitSeedEntry (false); };
    seedEditor.onFocusLost = [this] { commitSeedEntry (false); };
    content.addChildComponent (seedEditor);

    rollBank = std::make_unique<RollBank> (audioProcessor.rolls);
    rollBank->onDismiss = [this] { rollBankDismissed(); };
    rollBank->onSelect = [this] (const Roll& roll) { rollSelected (roll); };
    content.addChildComponent (*rollBank);

    // The editor's destructor clears this callback again.
    audioProcessor.rolls.onChange = [this] { savedListChanged(); };

    addKnob (ParamIDs::density, "DENSITY");
    // Taken right after the first addKnob, while that knob is the only one in the list, so this
    // pointer is the density knob; adding a knob before it would point it elsewhere.
    densityKnob = knobs.front().get();
    addKnob (ParamIDs::length, "LENGTH");
    addKnob (ParamIDs::slide, "SLIDE");
    addKnob (ParamIDs::swing, "SWING");
    addKnob (ParamIDs::volume, "BASS");
    addKnob (ParamIDs::drumLevel, "DRUMS");

    styleSelector =
        std::make_unique<LcdSelector> (audioProcessor.parameters, ParamIDs::genre, "STYLE", LcdStyle::dropdown);
    styleSelector->setVisible (true);
    content.addChildComponent (*styleSelector);

    addLcdSelector (ParamIDs::key, "KEY");
    addLcdSelector (ParamIDs::scale, "SCALE");
    addLcdSelector (ParamIDs::baseOctave, "OCTAVE");
    addLcdSelector (ParamIDs::octaveRange, "RANGE");
    addLcdSelector (ParamIDs::bars, "BARS");
    addLcdSelector (ParamIDs::sound, "SOUND");

    // Only the editor (and the seed entry while it is open) takes the keyboard focus, so the space
    // bar keeps reaching keyPressed after the mouse has been used.
    setWantsKeyboardFocus (true);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &newRollButton, &previewButton, &drumsButton,
                                                                        &gearButton, dragArea.get(), &pianoRoll })
        c->setWantsKeyboardFocus (false);
    for (auto& knob : knobs)
        knob->slider.setWantsKeyboardFocus (false);
    for (auto& selector : selectors)
        selector->setWantsKeyboardFocus (false);

    // Removed again in the destructor.
    audioProcessor.patternChanged.addChangeListener (this);
    applyTheme (audioProcessor.darkTheme);
    settingsPanel->setScaleSelection (audioProcessor.uiScale);
    // The follow state is read after the settings panel exists, so the panel shows it from the
    // start.
    refreshFollowButton();
    refreshFromProcessor();
    // The editor polls at the same interval as the parameter watches.
    startTimer (ParameterPoller::intervalMs);
    setUiScale (audioProcessor.uiScale);
}

GrolAudioProcessorEditor::~GrolAudioProcessorEditor()
{
    // The timer stops first, so no tick reads controls while the editor is being torn down.
    stopTimer();
    audioProcessor.patternChanged.removeChangeListener (this);
    // The store outlives the editor; the next editor installs its own callback.
    audioProcessor.rolls.onChange = nullptr;
    // The look-and-feel is detached before its member is destroyed; JUCE asserts when a
    // LookAndFeel is deleted while still in use.
    setLookAndFeel (nullptr);
}

void GrolAudioProcessorEditor::addKnob (const juce::String& parameterID, const juce::String& labelText)
{
    auto knob = std::make_unique<Knob>();
    knob->slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The value text box sits below the knob at 74 by 26 px, shows text only and has no outline.
    knob->slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 74, 26);
    knob->slider.setTextBoxIsEditable (false);
    knob->slider.setColour (juce::Slider::textBoxOutlineColourId, colourOf (ColourRole::transparent));
    knob->slider.setVisible (true);
    content.addChildComponent (knob->slider);

    knob->label.setText (labelText, juce::dontSendNotification);
    knob->label.setJustificationType (juce::Justification::centred);
    knob->label.setFont (kvl::Fonts::semiBold (14.0f));
    knob->label.setVisible (true);
    content.addChildComponent (knob->label);

    // Created after the slider is styled and added, so the attachment's range, text functions and
    // first value are applied to the finished slider.
    knob->attachment =
        std::make_unique<ParameterSliderAttachment> (audioProcessor.parameters, parameterID, knob->slider);
    knobs.push_back (std::move (knob));
}

void GrolAudioProcessorEditor::addLcdSelector (const juce::String& parameterID, const juce::String& labelText)
{
    auto selector =
        std::make_unique<LcdSelector> (audioProcessor.parameters, parameterID, labelText, LcdStyle::labelled);
    selector->setVisible (true);
    content.addChildComponent (*selector);
    selectors.push_back (std::move (selector));
}

void GrolAudioProcessorEditor::mouseDown (const juce::MouseEvent&)
{
    grabFocusIfShowing();
}

void GrolAudioProcessorEditor::parentHierarchyChanged()
{
    grabFocusIfShowing();
}

void GrolAudioProcessorEditor::grabFocusIfShowing()
{
    // Only a window on the screen can hold the focus; JUCE ignores (and in debug builds reports)
    // a request from one that is not.
    if (isShowing())
        grabKeyboardFocus();
}

bool GrolAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Space without Ctrl or Alt toggles the preview and is consumed; any other key returns false
    // and passes on to the host.
    if (key.getKeyCode() == ' ' && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        // The button follows the transport on the next timer tick.
        audioProcessor.togglePreview();
        return true;
    }
    return false;
}

void GrolAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &audioProcessor.patternChanged)
        refreshFromProcessor();
}

void GrolAudioProcessorEditor::timerCallback()
{
    // Reads atomics only; each control repaints only when what it shows changed.
    const bool running = audioProcessor.transport.isRunning();
    // A stopped transport passes -1, which hides the playhead.
    pianoRoll.setPlayhead (running ? audioProcessor.transport.getPhase() : -1.0f);
    // Each control is touched only when its state differs, so an idle tick repaints nothing.
    if (previewButton.getToggleState() != running)
        previewButton.setToggleState (running, juce::dontSendNotification);
    updatePreviewButton();
    const bool drums = audioProcessor.drumsEnabled.load (std::memory_order_relaxed);
    if (drumsButton.getToggleState() != drums)
        drumsButton.setToggleState (drums, juce::dontSendNotification);
    refreshFollowButton();
}

void GrolAudioProcessorEditor::updatePreviewButton()
{
    const juce::String text (audioProcessor.transport.isRunning() ? "STOP" : "PREVIEW");
    // The text is set only when it changes, so repeated calls from the timer do not repaint.
    if (previewButton.getButtonText() != text)
        previewButton.setButtonText (text);
}

void GrolAudioProcessorEditor::refreshFromProcessor()
{
    pianoRoll.setPattern (audioProcessor.copyPattern());
    // The vary slider's visibility stands for the mode currently shown, so updateReferenceMode
    // runs only when a reference file appears or goes.
    if (audioProcessor.reference.isPresent() != varySlider.isVisible())
        updateReferenceMode();
    updateDensityKnob();
    refreshRollButtons();
    repaint();
}

void GrolAudioProcessorEditor::refreshFollowButton()
{
    const bool on = audioProcessor.syncToHost.load (std::memory_order_relaxed);
    followButton.setActive (on);
    // The null check covers any call made before the settings panel is created.
    if (settingsPanel != nullptr)
        settingsPanel->setFollowState (on);
}

void GrolAudioProcessorEditor::refreshRollButtons()
{
    auto& rolls = audioProcessor.rolls;
    previousRollButton.setEnabled (rolls.canGoBack());
    nextRollButton.setEnabled (rolls.canGoForward());
    // The save button shows as active when the current roll is already in the saved list.
    saveRollButton.setActive (rolls.contains (audioProcessor.getCurrentRoll()));
}

void GrolAudioProcessorEditor::updateDensityKnob()
{
    if (densityKnob == nullptr)
        return;
    // Density means nothing to a variation of a dropped file.
    const bool wanted = ! audioProcessor.reference.isPresent();
    // Returns early when the knob already has the wanted state, so this is cheap to call on every
    // refresh.
    if (densityKnob->slider.isEnabled() == wanted)
        return;
    densityKnob->slider.setEnabled (wanted);
    // A disabled knob and its label fade to 38 percent opacity.
    const float alpha = wanted ? 1.0f : 0.38f;
    densityKnob->slider.setAlpha (alpha);
    densityKnob->label.setAlpha (alpha);
}

void GrolAudioProcessorEditor::recallRoll (const Roll& roll)
{
    // The roll is applied before the refresh, so the refresh reads the recalled pattern and its
    // reference state.
    audioProcessor.applyRoll (roll);
    refreshFromProcessor();
    content.repaint();
}

} // namespace grol
