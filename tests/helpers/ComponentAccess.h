/*
 * Test-only views into the editor's components, which reach their private members. Each Parts
 * struct binds references to a component's members in its constructor, so reading a part reads the
 * live member, not a copy. EditorParts also builds the nested Parts of the piano roll, roll bank,
 * drag area, settings panel, alert and style selector from the editor's members at that moment.
 * Members the components hold by pointer are dereferenced when a view is built, so they must be
 * set then. The static functions forward to private statics, and the hook accessors return
 * references so that a test can assign its own function.
 */
#pragma once

#include "AlertOverlay.h"
#include "BoxedText.h"
#include "LcdSelector.h"
#include "MidiDragArea.h"
#include "PianoRoll.h"
#include "PluginEditor.h"
#include "RollBank.h"
#include "SettingsPanel.h"
#include "TestAccess.h"

#include <functional>
#include <memory>
#include <vector>

namespace grol::testing
{

// The tests' one door into the editor's components, which name this struct their friend: views of
// their parts under the names the components give them, their private helpers and the hooks the
// tests replace. A view holds references: take a fresh one after its component has been rebuilt.
struct Access
{
    // What a view is of: -> and * reach the component itself, the view's members its parts.
    template <typename ComponentType>
    struct View
    {
        // Explicit, so a component never turns into a view without a call to a constructor or
        // partsOf.
        explicit View (ComponentType& c) : self (c) {}
        // Lets a parts view reach the component's own members, as in parts->getBounds(), next to
        // its bound parts.
        ComponentType* operator->() const noexcept { return &self; }
        ComponentType& operator*() const noexcept { return self; }
        ComponentType* get() const noexcept { return &self; }

        // A reference, so the view cannot be pointed at another component, and copying a view
        // copies only the reference.
        ComponentType& self;
    };

    struct LcdSelectorParts : View<LcdSelector>
    {
        explicit LcdSelectorParts (LcdSelector& s)
            : View (s), leftZone (s.leftZone), rightZone (s.rightZone), valueArea (s.valueArea), param (s.param)
        {
        }

        // Forwards to the selector's private setter, so a test can choose an entry without
        // clicking a zone.
        void setChoiceIndex (int index) const { self.setChoiceIndex (index); }

        const juce::Rectangle<int>& leftZone;
        const juce::Rectangle<int>& rightZone;
        const juce::Rectangle<int>& valueArea;
        // A reference to the selector's pointer member, so the view sees any later change of that
        // pointer and not the value it had when the view was built.
        juce::AudioParameterChoice* const& param;
    };

    struct PianoRollParts : View<PianoRoll>
    {
        explicit PianoRollParts (PianoRoll& r) : View (r), dragging (r.dragging) {}

        // Gives the hint for either drag state on request, whatever the roll's current `dragging`
        // is.
        BoxedText dragHintFor (bool whileDragging) const { return self.dragHintFor (whileDragging); }

        // Follows the roll's live flag: it changes when the roll starts or ends a drag.
        const bool& dragging;
    };

    struct MidiDragAreaParts : View<MidiDragArea>
    {
        explicit MidiDragAreaParts (MidiDragArea& a) : View (a), dragging (a.dragging) {}

        BoxedText labelFor (bool whileDragging) const { return self.labelFor (whileDragging); }

        const bool& dragging;
    };

    using RollRow = RollBank::Row;
    // The row height and the text helpers are exposed as statics, so a test can check the bank's
    // layout and messages without building a bank.
    static constexpr int rollRowHeight = RollBank::rowHeight;
    static juce::String rollCountText (int count) { return RollBank::countText (count); }
    static juce::String rollSaveProblemText (RollStore::SaveProblem p) { return RollBank::saveProblemText (p); }
    static juce::Rectangle<int> rollNoticeArea (const RollBank& b) { return b.noticeArea(); }

    struct RollBankParts : View<RollBank>
    {
        explicit RollBankParts (RollBank& b)
            : View (b), card (b.card), viewport (b.viewport), rowList (*b.rowList), empty (b.empty)
        {
        }

        const juce::Rectangle<int>& card;
        juce::Viewport& viewport;
        RollBank::RowList& rowList;
        const bool& empty;
    };

    using SettingsLink = SettingsPanel::Link;
    // Returns the hook itself, not a copy. A test assigns a function here to catch the URLs the
    // panel would open, and the hook belongs to no single panel.
    static std::function<void (const juce::URL&)>& linkOpener() { return SettingsPanel::linkOpener(); }
    static juce::Font linkFont() { return SettingsPanel::linkFont(); }

    struct SettingsPanelParts : View<SettingsPanel>
    {
        explicit SettingsPanelParts (SettingsPanel& p)
            : View (p),
              currentSection (p.currentSection),
              closeButton (p.closeButton),
              displayTab (p.displayTab),
              helpTab (p.helpTab),
              aboutTab (p.aboutTab),
              sizeButtons (p.sizeButtons),
              lightButton (p.lightButton),
              darkButton (p.darkButton),
              followDescription (p.followDescription),
              followToggle (p.followToggle),
              helpText (p.helpText),
              siteLink (p.siteLink),
              mailLink (p.mailLink),
              manualLink (p.manualLink),
              aboutText (p.aboutText),
              cardBounds (p.cardBounds)
        {
        }

        // Forwards to the panel's private section switch, so a test can show the display, help or
        // about section directly.
        void showSection (SettingsSection section) const { self.showSection (section); }

        const SettingsSection& currentSection;
        juce::TextButton& closeButton;
        juce::TextButton& displayTab;
        juce::TextButton& helpTab;
        juce::TextButton& aboutTab;
        // A reference to the vector itself, so buttons the panel adds or removes after the view is
        // built show up through it.
        std::vector<std::unique_ptr<juce::TextButton>>& sizeButtons;
        juce::TextButton& lightButton;
        juce::TextButton& darkButton;
        juce::Label& followDescription;
        juce::TextButton& followToggle;
        juce::Label& helpText;
        SettingsLink& siteLink;
        SettingsLink& mailLink;
        SettingsLink& manualLink;
        juce::Label& aboutText;
        const juce::Rectangle<int>& cardBounds;
    };

    struct AlertOverlayParts : View<AlertOverlay>
    {
        explicit AlertOverlayParts (AlertOverlay& a)
            : View (a), titleText (a.titleText), messageText (a.messageText), card (a.card), okButton (a.okButton)
        {
        }

        const juce::String& titleText;
        const juce::String& messageText;
        const juce::Rectangle<int>& card;
        juce::TextButton& okButton;
    };

    using Knob = GrolAudioProcessorEditor::Knob;

    // Built in the order the members are declared. The editor's rollBank, dragArea, settingsPanel
    // and styleSelector are pointers, dereferenced here, so all four must exist when partsOf is
    // called on the editor.
    struct EditorParts : View<GrolAudioProcessorEditor>
    {
        explicit EditorParts (GrolAudioProcessorEditor& e)
            : View (e),
              content (e.content),
              pianoRoll (e.pianoRoll),
              newRollButton (e.newRollButton),
              previewButton (e.previewButton),
              drumsButton (e.drumsButton),
              gearButton (e.gearButton),
              previousRollButton (e.previousRollButton),
              nextRollButton (e.nextRollButton),
              saveRollButton (e.saveRollButton),
              savedRollsButton (e.savedRollsButton),
              followButton (e.followButton),
              varySlider (e.varySlider),
              forgetFileButton (e.forgetFileButton),
              referenceCardBounds (e.referenceCardBounds),
              referenceNameBounds (e.referenceNameBounds),
              varyValueBounds (e.varyValueBounds),
              fileDragHover (e.fileDragHover),
              dropVeilEnder (e.dropVeilEnder),
              seedHitArea (e.seedHitArea),
              seedEditor (e.seedEditor),
              rollBank (*e.rollBank),
              dragArea (*e.dragArea),
              settingsPanel (*e.settingsPanel),
              alert (e.alert),
              knobs (e.knobs),
              selectors (e.selectors),
              densityKnob (e.densityKnob),
              styleSelector (*e.styleSelector)
        {
        }

        // These forward to the editor's private steps, so a test can lay out, rescale, refresh the
        // roll buttons, start seed entry or load a dropped file as the editor itself does.
        void layoutContent() const { self.layoutContent(); }
        void setUiScale (float scale) const { self.setUiScale (scale); }
        void refreshRollButtons() const { self.refreshRollButtons(); }
        void beginSeedEntry() const { self.beginSeedEntry(); }
        void loadDroppedMidiFile (const juce::File& file) const { self.loadDroppedMidiFile (file); }

        juce::Component& content;
        // A nested view of the editor's own piano roll, which shares its lifetime with the editor.
        PianoRollParts pianoRoll;
        juce::TextButton& newRollButton;
        juce::TextButton& previewButton;
        juce::TextButton& drumsButton;
        GearButton& gearButton;
        GlyphButton& previousRollButton;
        GlyphButton& nextRollButton;
        GlyphButton& saveRollButton;
        GlyphButton& savedRollsButton;
        GlyphButton& followButton;
        juce::Slider& varySlider;
        GlyphButton& forgetFileButton;
        const juce::Rectangle<int>& referenceCardBounds;
        const juce::Rectangle<int>& referenceNameBounds;
        const juce::Rectangle<int>& varyValueBounds;
        const bool& fileDragHover;
        juce::MouseListener& dropVeilEnder;
        juce::Component& seedHitArea;
        juce::TextEditor& seedEditor;
        RollBankParts rollBank;
        MidiDragAreaParts dragArea;
        SettingsPanelParts settingsPanel;
        AlertOverlayParts alert;
        std::vector<std::unique_ptr<Knob>>& knobs;
        std::vector<std::unique_ptr<LcdSelector>>& selectors;
        // A reference to the editor's pointer, so a test sees whichever knob the editor points at
        // now.
        Knob*& densityKnob;
        LcdSelectorParts styleSelector;
    };

    // The reference card's texts.
    static juce::String trimReferenceName (const juce::String& name, const juce::Font& font, int maxWidth)
    {
        // Forwards to the editor's private static, so a test can check the trimming for any name,
        // font and width without building an editor.
        return GrolAudioProcessorEditor::trimReferenceName (name, font, maxWidth);
    }
    static juce::String varyPercentText (float amount) { return GrolAudioProcessorEditor::varyPercentText (amount); }
    static juce::String refusalMessage (ReferenceRefusal why) { return GrolAudioProcessorEditor::refusalMessage (why); }

    // The hooks the tests replace: the drag to other programs and the watcher of every boxed text.
    static std::function<bool (const juce::File&, std::function<void()> onFinished)>& externalDragStarter()
    {
        // The reference MidiDragArea::externalDragStarter returns. Assigning to it changes what
        // that accessor gives every later caller. The test's function receives the file and the
        // onFinished callback, and returns a bool.
        return MidiDragArea::externalDragStarter();
    }
    static std::function<void (const BoxedText&, juce::Rectangle<int> paintedArea)>& boxedTextWatcher()
    {
        // The same for BoxedText's watcher: a test assigns a function to record each boxed text
        // together with the area it was painted in.
        return BoxedText::watcher();
    }
};

// The parts of a component, through the door.
inline Access::EditorParts partsOf (GrolAudioProcessorEditor& e)
{
    // The overload is chosen by the component's type. The returned view holds references into `e`,
    // so `e` must outlive it.
    return Access::EditorParts (e);
}
inline Access::SettingsPanelParts partsOf (SettingsPanel& p)
{
    return Access::SettingsPanelParts (p);
}
// The bank's row list is dereferenced at this call, as it is for the bank in EditorParts.
inline Access::RollBankParts partsOf (RollBank& b)
{
    return Access::RollBankParts (b);
}
inline Access::LcdSelectorParts partsOf (LcdSelector& s)
{
    return Access::LcdSelectorParts (s);
}
inline Access::PianoRollParts partsOf (PianoRoll& r)
{
    return Access::PianoRollParts (r);
}
inline Access::MidiDragAreaParts partsOf (MidiDragArea& a)
{
    return Access::MidiDragAreaParts (a);
}
// The overlay's title, message, card and button are bound here and read live from then on.
inline Access::AlertOverlayParts partsOf (AlertOverlay& a)
{
    return Access::AlertOverlayParts (a);
}

} // namespace grol::testing
