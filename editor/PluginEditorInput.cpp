#include "PluginEditor.h"

#include <algorithm>

// The two ways in besides the controls: a typed seed and a dropped MIDI file.
namespace grol
{

namespace
{
bool isMidiFilePath (const juce::String& path)
{
    return path.endsWithIgnoreCase (".mid") || path.endsWithIgnoreCase (".midi");
}
} // namespace

void GrolAudioProcessorEditor::beginSeedEntry()
{
    if (seedEditor.isVisible())
        return;
    seedEditor.setText (juce::String (audioProcessor.currentSeed.load()), juce::dontSendNotification);
    seedEditor.setVisible (true);
    seedEditor.toFront (true);
    seedEditor.selectAll();
    if (seedEditor.isShowing())
        seedEditor.grabKeyboardFocus();
    content.repaint();
}

void GrolAudioProcessorEditor::commitSeedEntry (bool confirm)
{
    // After Return the entry's focus loss calls this again and finds it closed.
    if (! seedEditor.isVisible())
        return;
    const auto text = seedEditor.getText().trim();
    seedEditor.setVisible (false);
    if (confirm && text.isNotEmpty())
        audioProcessor.setSeed (text.getIntValue());
    grabFocusIfShowing();
    refreshFromProcessor();
    content.repaint();
}

void GrolAudioProcessorEditor::trackOwnDragOuts()
{
    // The file is forgotten only when the system's drag ends. JUCE delivers a drop a message after
    // the release, when the drag may have ended already, so a drag is told to be this one while
    // it hovers (dragHovers; JUCE reports a last move at the release). Only the file of the drag
    // under way is refused: an earlier export dropped back on purpose is a reference like any
    // other file.
    const auto started = [this] (const juce::File& file) { ownDragOutFile = file; };
    const auto ended = [this] (const juce::File& file) {
        if (file == ownDragOutFile)
            ownDragOutFile = juce::File();
    };
    pianoRoll.onDragOutStarted = started;
    pianoRoll.onDragOutEnded = ended;
    dragArea->onDragOutStarted = started;
    dragArea->onDragOutEnded = ended;
}

bool GrolAudioProcessorEditor::isOwnDragOut (const juce::StringArray& files) const
{
    // Compared as text: the system hands back the path it was given, and a path from outside may
    // be anything (juce::File would assert on a relative one).
    return ownDragOutFile != juce::File() && files.size() == 1 && files[0] == ownDragOutFile.getFullPathName();
}

bool GrolAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray&)
{
    // JUCE asks again only when the pointer reaches another component, and forgets a refusal only
    // after some drop was taken: a refused drag released over a control would leave that control
    // deaf to the next drag that enters straight onto it. So every drag is taken, and what it
    // holds is judged while it hovers and when it drops.
    return true;
}

void GrolAudioProcessorEditor::fileDragEnter (const juce::StringArray& files, int, int)
{
    dragHovers (files);
}

void GrolAudioProcessorEditor::fileDragMove (const juce::StringArray& files, int, int)
{
    // A drag that ended without a word (its source died) leaves JUCE thinking this window is still
    // its target, and the next drag then enters without a fileDragEnter.
    dragHovers (files);
}

void GrolAudioProcessorEditor::fileDragExit (const juce::StringArray&)
{
    ownDragOutOver = false;
    endDropVeil();
}

void GrolAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    const bool own = ownDragOutOver || isOwnDragOut (files);
    ownDragOutOver = false;
    endDropVeil();
    if (own)
        return;
    for (const auto& path : files)
    {
        if (isMidiFilePath (path))
        {
            loadDroppedMidiFile (juce::File (path));
            return;
        }
    }
}

void GrolAudioProcessorEditor::dragHovers (const juce::StringArray& files)
{
    ownDragOutOver = isOwnDragOut (files);
    const bool show = ! ownDragOutOver && std::any_of (files.begin(), files.end(), isMidiFilePath);
    if (show)
        dropVeilPointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    if (show == fileDragHover)
        return;
    fileDragHover = show;
    content.repaint();
}

void GrolAudioProcessorEditor::endDropVeil()
{
    if (! fileDragHover)
        return;
    fileDragHover = false;
    content.repaint();
}

GrolAudioProcessorEditor::DropVeilEnder::DropVeilEnder (GrolAudioProcessorEditor& e) : editor (e)
{
    editor.addMouseListener (this, true);
}

GrolAudioProcessorEditor::DropVeilEnder::~DropVeilEnder()
{
    editor.removeMouseListener (this);
}

void GrolAudioProcessorEditor::DropVeilEnder::mouseMove (const juce::MouseEvent& e)
{
    // Within a pixel: the position has been through the components' coordinates and back.
    if (e.eventComponent->localPointToGlobal (e.position).getDistanceFrom (editor.dropVeilPointer) > 1.0f)
        editor.endDropVeil();
}

void GrolAudioProcessorEditor::DropVeilEnder::mouseDown (const juce::MouseEvent&)
{
    editor.endDropVeil();
}

void GrolAudioProcessorEditor::loadDroppedMidiFile (const juce::File& file)
{
    auto why = ReferenceRefusal::noNotes;
    if (audioProcessor.loadReference (file, &why))
    {
        updateReferenceMode();
        refreshFromProcessor();
        return;
    }
    alert.show ("GROL", refusalMessage (why));
}

juce::String GrolAudioProcessorEditor::refusalMessage (ReferenceRefusal why)
{
    // A file refused for its size says so: dropping it again, or another export of the whole song,
    // would not help.
    const juce::String smaller ("\n\nExport only the bass part of the song, or a few bars of it, and drop that.");
    if (why == ReferenceRefusal::tooLarge)
        return "That file is larger than " + juce::String ((int) (maxReferenceFileBytes / (1024 * 1024)))
            + " MB, the most GROL reads." + smaller;
    if (why == ReferenceRefusal::tooManyEvents)
        return "That file holds more than a million MIDI events (notes, controller moves and the like), the most "
               "GROL reads."
            + smaller;
    return "That file has no notes GROL can read.\n\nDrop a MIDI file holding a bassline: one or two bars is ideal, "
           "and anything longer than four bars is read from its first four.";
}

} // namespace grol
