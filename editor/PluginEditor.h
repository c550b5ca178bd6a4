#pragma once

#include "AlertOverlay.h"
#include "GearButton.h"
#include "GlyphButton.h"
#include "KVLLookAndFeel.h"
#include "LcdSelector.h"
#include "MidiDragArea.h"
#include "ParameterSliderAttachment.h"
#include "PianoRoll.h"
#include "PluginProcessor.h"
#include "RollBank.h"
#include "SettingsPanel.h"
#include "TestAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace grol
{

// The plug-in's window. It owns every component, holds no pattern or setting of its own, and
// mirrors the processor's state into its controls. Every control lives on `content`, a fixed
// surface (EditorLayout.h holds its geometry) that the window shows scaled by 0.75, 1.0 or 1.25.
//
// Message thread only. What the editor installs on the parameters does nothing on the audio
// thread but raise flags: the slider attachments and the selectors watch their parameters through
// the one ParameterPoller, and the editor's timer only reads the processor's atomics.
class GrolAudioProcessorEditor : public juce::AudioProcessorEditor,
                                 public juce::FileDragAndDropTarget,
                                 public juce::ChangeListener,
                                 public juce::Timer
{
public:
    explicit GrolAudioProcessorEditor (GrolAudioProcessor&);
    ~GrolAudioProcessorEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

private:
    friend struct testing::Access;

    // Shell.
    void refreshFromProcessor();
    void updatePreviewButton();
    void refreshFollowButton();
    void refreshRollButtons();
    void updateDensityKnob();
    void recallRoll (const Roll& roll);

    // Layout and scale.
    void layoutContent();
    void setUiScale (float scale);
    void updateReferenceMode();

    // Painting and theme.
    void paintContent (juce::Graphics& g);
    void paintReferenceCard (juce::Graphics& g);
    static void drawTitleText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                               juce::Rectangle<int> area, juce::Justification justification, float thickness,
                               float angleDegrees);
    void applyTheme (bool dark);

    // Seed entry and file drop.
    void beginSeedEntry();
    void commitSeedEntry (bool confirm);
    void loadDroppedMidiFile (const juce::File& file);
    // True when the files are exactly the file of this window's own drag-out in progress.
    bool isOwnDragOut (const juce::StringArray& files) const;
    // A drag is over the window: the drop veil shows while it holds a MIDI file, and whether it is
    // this window's own drag-out is noted for its drop.
    void dragHovers (const juce::StringArray& files);
    void endDropVeil();

    // Actions.
    void toggleSavedRoll();
    juce::File writeDragMidiFile();

    // The reference name as the card shows it: while it is wider than maxWidth (and longer than
    // four characters) its first character goes, and a shortened name starts with "...".
    static juce::String trimReferenceName (const juce::String& name, const juce::Font& font, int maxWidth);
    // The vary amount as the card shows it: "12%" for 0.125 (halves round to even).
    static juce::String varyPercentText (float amount);

    // What the alert says when a dropped file is refused.
    static juce::String refusalMessage (ReferenceRefusal why);

    class Content : public juce::Component
    {
    public:
        explicit Content (GrolAudioProcessorEditor& e);
        void paint (juce::Graphics& g) override;
        void resized() override;

    private:
        GrolAudioProcessorEditor& editor;
    };

    // Ends the drop veil when the pointer moves or clicks anywhere over the window. While another
    // program drags, the system sends this window no mouse events at all; one that arrives means
    // the drag is over, even if its source died without saying that it left.
    class DropVeilEnder : public juce::MouseListener
    {
    public:
        explicit DropVeilEnder (GrolAudioProcessorEditor& e);
        ~DropVeilEnder() override;
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;

    private:
        GrolAudioProcessorEditor& editor;
    };

    // Transparent click target over the painted seed number.
    class SeedHitArea : public juce::Component
    {
    public:
        std::function<void()> onClick;
        void mouseUp (const juce::MouseEvent& e) override;
    };

    struct Knob
    {
        juce::Slider slider;
        juce::Label label { {}, {} };
        std::unique_ptr<ParameterSliderAttachment> attachment;
    };

    void addKnob (const juce::String& parameterID, const juce::String& labelText);
    void addLcdSelector (const juce::String& parameterID, const juce::String& labelText);

    // Members in construction order; destruction runs in reverse.
    GrolAudioProcessor& audioProcessor;
    kvl::KVLLookAndFeel lookAndFeel;
    Content content { *this };
    PianoRoll pianoRoll;
    juce::TextButton newRollButton { "GROL" };
    juce::TextButton previewButton { "PREVIEW" };
    juce::TextButton drumsButton { "DRUMS" };
    GearButton gearButton;
    GlyphButton previousRollButton { GlyphKind::previousRoll };
    GlyphButton nextRollButton { GlyphKind::nextRoll };
    GlyphButton saveRollButton { GlyphKind::saveRoll };
    GlyphButton savedRollsButton { GlyphKind::savedRolls };
    GlyphButton followButton { GlyphKind::followProject };
    juce::Slider varySlider;
    std::unique_ptr<ParameterSliderAttachment> varyAttachment;
    GlyphButton forgetFileButton { GlyphKind::forgetFile };
    juce::Rectangle<int> referenceCardBounds;
    juce::Rectangle<int> referenceNameBounds;
    juce::Rectangle<int> varyValueBounds;
    bool fileDragHover = false;
    // Where JUCE last saw the pointer while the veil went up: JUCE repeats that position as a
    // move when components change under it, which is no sign of the pointer moving.
    juce::Point<float> dropVeilPointer;
    DropVeilEnder dropVeilEnder { *this };
    // The file of the drag-out this window started and that has not ended yet; empty when none.
    // The system offers that drag to this window as well, where releasing it is no drop.
    juce::File ownDragOutFile;
    bool ownDragOutOver = false;
    SeedHitArea seedHitArea;
    juce::TextEditor seedEditor { {}, 0 };
    std::unique_ptr<RollBank> rollBank;
    std::unique_ptr<MidiDragArea> dragArea;
    std::unique_ptr<SettingsPanel> settingsPanel;
    AlertOverlay alert;
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<LcdSelector>> selectors;
    Knob* densityKnob = nullptr;
    std::unique_ptr<LcdSelector> styleSelector;
    juce::Image grainImage;

    void grabFocusIfShowing();
    void trackOwnDragOuts();

    // The background (fill, gradient, grain) at the resolution it was last painted at: it changes
    // only with the theme and the window's scale, and resampling the grain costs most of a paint.
    void paintBackground (juce::Graphics& g, int width, int height);
    juce::Image backgroundCache;
    bool backgroundCacheDark = false;

    // What each control does (one function per callback).
    void newRollClicked();
    void previewClicked();
    void drumsClicked();
    void gearClicked();
    void historyStep (bool forward);
    void savedRollsClicked();
    void followClicked();
    void varyChanged();
    void forgetFileClicked();
    void rollSelected (const Roll& roll);
    void rollBankDismissed();
    void savedListChanged();
    void settingsClosed();
    void scaleChosen (float scale);
    void followChosen (bool on);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrolAudioProcessorEditor)
};

} // namespace grol
