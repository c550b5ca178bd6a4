#pragma once

#include "Palette.h"
#include "ComponentAccess.h"
#include "EditorTestSupport.h"
#include "PluginEditor.h"
#include "ProcessorTestSupport.h"
#include "TempFolder.h"
#include "ThemeGuard.h"

#include <gtest/gtest.h>

#include <memory>

namespace grol::testing
{

// A processor with an editor open on it, a temporary folder, the saved list emptied and the theme
// flag restored afterwards.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.rolls.savedRolls.clear();
        processor.rolls.save();
        openEditor();
    }

    void TearDown() override
    {
        closeEditor();
        folder.deleteRecursively();
    }

    void openEditor() { editor = std::make_unique<GrolAudioProcessorEditor> (processor); }

    void closeEditor()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void reopenEditor()
    {
        closeEditor();
        openEditor();
    }

    // The window's parts, through the tests' door.
    Access::EditorParts ui() { return partsOf (*editor); }

    // The whole window as the user sees it, at the window's own size.
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    ThemeGuard themeGuard;
    GrolAudioProcessor processor;
    std::unique_ptr<GrolAudioProcessorEditor> editor;
    juce::File folder = makeUniqueTempFolder ("grol-editor");
};

} // namespace grol::testing
