#include "PluginEditor.h"

#include "DragMidiExport.h"
#include "Parameters.h"

// What each control does. Everything runs on the message thread; none reports a failure.
namespace grol
{

void GrolAudioProcessorEditor::newRollClicked()
{
    // The regeneration's change message refreshes the window.
    audioProcessor.newRandomSeed();
}

void GrolAudioProcessorEditor::previewClicked()
{
    // The button's state and text follow the transport on the next timer tick.
    audioProcessor.togglePreview();
}

void GrolAudioProcessorEditor::drumsClicked()
{
    audioProcessor.setDrumsEnabled (drumsButton.getToggleState());
}

void GrolAudioProcessorEditor::gearClicked()
{
    if (settingsPanel == nullptr)
        return;
    settingsPanel->setVisible (! settingsPanel->isVisible());
    if (settingsPanel->isVisible())
        settingsPanel->toFront (true);
}

void GrolAudioProcessorEditor::historyStep (bool forward)
{
    auto& rolls = audioProcessor.rolls;
    const auto current = audioProcessor.getCurrentRoll();
    const auto target = forward ? rolls.historyForward (current) : rolls.historyBack (current);
    if (target.has_value())
        recallRoll (*target);
}

void GrolAudioProcessorEditor::toggleSavedRoll()
{
    auto& rolls = audioProcessor.rolls;
    const auto current = audioProcessor.getCurrentRoll();
    if (! rolls.contains (current))
        rolls.add (current);
    else
        rolls.remove (current);
    refreshRollButtons();
}

void GrolAudioProcessorEditor::savedRollsClicked()
{
    if (rollBank == nullptr)
        return;
    rollBank->setVisible (! rollBank->isVisible());
    if (rollBank->isVisible())
    {
        rollBank->refreshRows();
        rollBank->toFront (true);
    }
}

void GrolAudioProcessorEditor::followClicked()
{
    audioProcessor.setSyncToHost (! audioProcessor.syncToHost.load (std::memory_order_relaxed));
    refreshFollowButton();
}

void GrolAudioProcessorEditor::varyChanged()
{
    // The attachment carries the value to the parameter, whose listener regenerates.
    updateDensityKnob();
    content.repaint();
}

void GrolAudioProcessorEditor::forgetFileClicked()
{
    audioProcessor.clearReference();
    updateReferenceMode();
}

void GrolAudioProcessorEditor::rollSelected (const Roll& roll)
{
    auto& rolls = audioProcessor.rolls;
    // The roll being left keeps its edits in the history, so "back" returns to it.
    rolls.updateHistory (audioProcessor.getCurrentRoll());
    audioProcessor.applyRoll (roll);
    refreshFromProcessor();
    content.repaint();
    rolls.pushHistory (audioProcessor.getCurrentRoll());
    if (rollBank != nullptr)
        rollBank->setVisible (false);
}

void GrolAudioProcessorEditor::rollBankDismissed()
{
    if (rollBank != nullptr)
        rollBank->setVisible (false);
}

void GrolAudioProcessorEditor::savedListChanged()
{
    refreshRollButtons();
    if (rollBank != nullptr && rollBank->isVisible())
        rollBank->refreshRows();
}

void GrolAudioProcessorEditor::settingsClosed()
{
    if (settingsPanel != nullptr)
        settingsPanel->setVisible (false);
}

void GrolAudioProcessorEditor::scaleChosen (float scale)
{
    audioProcessor.uiScale = clampWindowScale (scale);
    setUiScale (audioProcessor.uiScale);
}

void GrolAudioProcessorEditor::followChosen (bool on)
{
    audioProcessor.setSyncToHost (on);
    refreshFollowButton();
}

juce::File GrolAudioProcessorEditor::writeDragMidiFile()
{
    return grol::writeDragMidiFile (audioProcessor);
}

} // namespace grol
