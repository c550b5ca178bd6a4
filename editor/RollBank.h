#pragma once

#include "RollStore.h"
#include "TestAccess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The saved-rolls overlay: a veil over the whole editor with a card listing the saved rolls, newest
// first. A click on a row recalls its roll, a click on its star deletes it, a click outside the card
// or on the close button dismisses the overlay. While the store cannot write its file, a line under
// the list says so, and why. Its colours are fixed: the same in both themes. Message thread only.
namespace grol
{

class RollBank : public juce::Component
{
public:
    // The store outlives the overlay (it belongs to the processor).
    explicit RollBank (RollStore& store);
    ~RollBank() override;

    // Called with the roll of a clicked row.
    std::function<void (const Roll&)> onSelect;
    // Called by the close button and by a press outside the card.
    std::function<void()> onDismiss;

    // Rebuilds the rows from the store.
    void refreshRows();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;

    // The close button, for the owner's colours.
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

private:
    friend struct testing::Access;

    // "1 ROLL", "2 ROLLS".
    static juce::String countText (int count);
    // The line under the list for the store's save problem; empty when there is none.
    static juce::String saveProblemText (RollStore::SaveProblem problem);
    // Where that line goes in the card (empty without one).
    juce::Rectangle<int> noticeArea() const;

    static constexpr int rowHeight = 58;
    // The star column at a row's right end is the delete target.
    static constexpr int starColumnWidth = 40;
    static constexpr int noticeHeight = 48;

    class Row : public juce::Component
    {
    public:
        Row (const Roll& roll, int index);

        std::function<void (const Roll&)> onSelect;
        std::function<void (int)> onDelete;
        Roll roll;
        int index;
        bool hover = false;
        bool overDelete = false;

        void paint (juce::Graphics& g) override;
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

        // "TECH HOUSE   A# MINOR   2 BARS": what the row shows beside the seed.
        static juce::String subtitle (const Roll& roll);

    private:
        void updateHover (const juce::MouseEvent& e);
    };

    class RowList : public juce::Component
    {
    public:
        void rebuild (const std::vector<Roll>& rolls, const std::function<void (const Roll&)>& selectHandler,
                      const std::function<void (int)>& deleteHandler);
        void resized() override;

        std::vector<std::unique_ptr<Row>> rows;
    };

    RollStore& store;
    juce::Rectangle<int> card;
    juce::Viewport viewport;
    std::unique_ptr<RowList> rowList;
    juce::TextButton closeButton { "X" };
    bool empty = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RollBank)
};

} // namespace grol
