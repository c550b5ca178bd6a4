/*
 * Implements the saved-rolls overlay. RollBank paints a veil and card, and shows a RowList through
 * a viewport. refreshRows rebuilds the list's Row children from the RollStore; the store also
 * triggers it whenever its save problem changes. Each Row paints its seed, subtitle and star,
 * tracks whether the pointer is over its body or its star column, and on release calls copies of
 * its select or delete handler. The delete handler calls store.removeAt with the row's index at
 * rebuild time. A save-problem notice takes its height from the bottom of the card, so refreshRows
 * re-runs resized whenever rows or the notice change.
 */
#include "RollBank.h"

#include "BoxedText.h"
#include "DrawStar.h"
#include "KVLFonts.h"
#include "OverlayCard.h"
#include "Palette.h"
#include "Parameters.h"
#include "PatternTypes.h"

namespace grol
{

// The RowList is created up front, so rowList is never null while the overlay exists.
RollBank::RollBank (RollStore& s) : store (s), rowList (std::make_unique<RowList>())
{
    viewport.setWantsKeyboardFocus (false);
    viewport.setVisible (true);
    addAndMakeVisible (viewport);
    // The overlay owns the list; the viewport only shows it.
    viewport.setViewedComponent (rowList.get(), false);
    // Vertical scrolling only; the rows always span the list's width.
    viewport.setScrollBarsShown (true, false);

    closeButton.setWantsKeyboardFocus (false);
    closeButton.onClick = [this] {
        if (onDismiss)
            onDismiss();
    };
    closeButton.setColour (juce::TextButton::buttonColourId, colourOf (ColourRole::transparent));
    closeButton.setColour (juce::TextButton::textColourOffId, colourOf (ColourRole::lightText));
    addAndMakeVisible (closeButton);

    // Nothing under the veil can be clicked while the overlay shows.
    setInterceptsMouseClicks (true, true);

    // The callback captures this, so the destructor clears it before the overlay goes.
    store.onSaveProblemChange = [this] { refreshRows(); };
}

RollBank::~RollBank()
{
    // Cleared first so a later save-problem change in the store does not call into a destroyed
    // overlay.
    store.onSaveProblemChange = nullptr;
    // rowList is destroyed before viewport, since members are destroyed in reverse declaration
    // order. Detaching here keeps the viewport from holding the deleted list.
    viewport.setViewedComponent (nullptr, false);
}

void RollBank::refreshRows()
{
    // Cached for paint, which chooses between the count and the empty message.
    empty = store.savedRolls.empty();
    // Each row's select forwards to onSelect, and each delete removes by the row's position in
    // savedRolls.
    rowList->rebuild (
        store.savedRolls,
        [this] (const Roll& roll) {
            if (onSelect)
                onSelect (roll);
        },
        [this] (int index) { store.removeAt (index); });
    viewport.setViewedComponent (rowList.get(), false);
    // The notice line, when it comes or goes, takes its room from the list.
    resized();
    repaint();
}

void RollBank::paint (juce::Graphics& g)
{
    // The veil and card go down first; the header, rules and notice are drawn over them.
    paintVeilAndCard (g, card);

    g.setColour (colourOf (ColourRole::accent));
    // The header band is 44 pixels tall; the list starts right below it.
    drawBoxedText (g,
                   { "SAVED ROLLS", kvl::Fonts::bold (18.0f),
                     juce::Rectangle<int> (card.getX() + 16, card.getY(), 260, 44).toFloat() });

    if (! empty)
    {
        // The count appears only when there is at least one roll.
        const auto count = (int) store.savedRolls.size();
        g.setColour (colourOf (ColourRole::lightText).withAlpha ((juce::uint8) 0xb2));
        drawBoxedText (g,
                       { countText (count), kvl::Fonts::semiBold (13.0f),
                         juce::Rectangle<int> (card.getRight() - 160, card.getY(), 110, 44).toFloat(),
                         juce::Justification::centredRight });
    }

    g.setColour (colourOf (ColourRole::rowRule));
    // A 1-pixel rule on the header's last row, at y + 43, just above the viewport at y + 44.
    g.fillRect (card.getX() + 14, card.getY() + 43, card.getWidth() - 28, 1);

    // noticeArea is empty when the store reports no problem, so the notice is skipped.
    if (const auto notice = noticeArea(); ! notice.isEmpty())
    {
        g.setColour (colourOf (ColourRole::rowRule));
        g.fillRect (notice.getX(), notice.getY(), notice.getWidth(), 1);
        // A 16-pixel star sits at the notice's left. The text is trimmed 32 pixels from the left
        // to clear it, and may wrap to two lines.
        drawStar (g, juce::Rectangle<int> (notice.getX() + 6, notice.getCentreY() - 8, 16, 16).toFloat(),
                  colourOf (ColourRole::accent), false);
        g.setColour (colourOf (ColourRole::lightText).withAlpha ((juce::uint8) 0xd1));
        drawBoxedText (g,
                       { saveProblemText (store.getSaveProblem()), kvl::Fonts::semiBold (13.0f),
                         notice.withTrimmedLeft (32).withTrimmedTop (1).toFloat(), juce::Justification::centredLeft,
                         true, 2, 1.0f });
    }

    if (empty)
    {
        g.setColour (colourOf (ColourRole::lightText).withAlpha ((juce::uint8) 0xc7));
        // The empty message is inset 46 pixels on each side and starts 74 pixels below the card
        // top. Sizes are clamped at zero for small cards.
        drawBoxedText (g,
                       { "Nothing saved yet.\n\nPress the star on the seed card to keep the roll you are "
                         "listening to. Saved rolls live on this computer, so every project sees the same list.",
                         kvl::Fonts::regular (15.0f),
                         juce::Rectangle<int> (card.getX() + 46, card.getY() + 74, juce::jmax (card.getWidth() - 92, 0),
                                               juce::jmax (card.getHeight() - 148, 0))
                             .toFloat(),
                         juce::Justification::centredTop, true, 6, 1.0f });
    }
}

juce::String RollBank::countText (int count)
{
    // Singular only for exactly one: 0 gives "0 ROLLS".
    return juce::String (count) + (count == 1 ? " ROLL" : " ROLLS");
}

// Returns one of three shapes. none gives an empty string. noFolder and othersFolder give a fixed
// sentence with nothing to retry. Every other case supplies a reason for the retrying sentence at
// the end. For example, noSpace yields "... : the disk is full. ... keeps trying; ...".
juce::String RollBank::saveProblemText (RollStore::SaveProblem problem)
{
    using P = RollStore::SaveProblem;
    juce::String why;
    switch (problem)
    {
        case P::none: return {};
        case P::noSpace: why = "the disk is full"; break;
        case P::cannotWrite: why = "their folder cannot be written"; break;
        case P::inUse: why = "another program keeps their file locked"; break;
        case P::lockUnusable: why = "rolls.xml.lock in their folder is not a plain file"; break;
        case P::unreadableFile: why = "GROL cannot read their file rolls.xml, so it leaves it alone"; break;
        case P::filesOwner: why = "their file rolls.xml belongs to another user (left by sudo?)"; break;
        case P::linkRefused: why = "their file rolls.xml is a link that GROL does not write through"; break;
        case P::locksOwner: why = "rolls.xml.lock in their folder belongs to another user (left by sudo?)"; break;
        // Nothing to try again: there is no file, or none that GROL may write.
        case P::noFolder:
            return "Stars are not saved to disk: this computer names no folder for them. They last until GROL closes.";
        case P::othersFolder:
            return "Stars are not saved to disk: GROL runs as root and their folder belongs to another user. They "
                   "last until GROL closes.";
    }
    // The store tries again on its own and writes them as soon as the obstacle goes.
    return "Stars are not saved to disk: " + why + ". GROL keeps trying; until then they last until it closes.";
}

// Sits 14 pixels above the card's bottom and is noticeHeight (48) tall. For a card at y = 85 with
// height 430, it spans y = 453 to 501.
juce::Rectangle<int> RollBank::noticeArea() const
{
    if (store.getSaveProblem() == RollStore::SaveProblem::none)
        return {};
    return { card.getX() + 14, card.getBottom() - 14 - noticeHeight, juce::jmax (card.getWidth() - 28, 0),
             noticeHeight };
}

// Presses on the card are ignored here, since rows act on their own mouseUp. A press anywhere
// outside the card dismisses the overlay.
void RollBank::mouseDown (const juce::MouseEvent& e)
{
    if (card.contains (e.getPosition()))
        return;
    if (onDismiss)
        onDismiss();
}

// Centres a fixed 560×430 card. For an 800×600 overlay the card sits at (120, 85). The close
// button then occupies x = 642 to 668, 12 pixels in from the card's right edge.
void RollBank::resized()
{
    const auto w = getWidth(), h = getHeight();
    card = { w / 2 - 280, h / 2 - 215, 560, 430 };
    closeButton.setBounds (card.getX() + 522, card.getY() + 10, 26, 26);
    // The viewport is 372 pixels tall without a notice and 324 with one, because noticeArea reads
    // the store's current problem.
    viewport.setBounds (card.getX() + 14, card.getY() + 44, juce::jmax (card.getWidth() - 28, 0),
                        juce::jmax (card.getHeight() - 58 - noticeArea().getHeight(), 0));
    // Room for the vertical scroll bar whether or not it shows, so rows never change width.
    rowList->setSize (juce::jmax (viewport.getWidth() - 8, 0), (int) rowList->rows.size() * rowHeight);
}

//==============================================================================
RollBank::Row::Row (const Roll& r, int i) : roll (r), index (i) {}

// The genre key is looked up from its UTF-8 text. The bar count uses the singular only for one: 1
// gives " BAR", 4 gives " BARS".
juce::String RollBank::Row::subtitle (const Roll& r)
{
    const auto bars = barsChoiceToCount (r.bars);
    return juce::String (genreDisplayName (genreFromKey (r.genre.toRawUTF8()))) + "   " + RollStore::rollLabel (r)
        + "   " + juce::String (bars) + (bars == 1 ? " BAR" : " BARS");
}

// For a 524-pixel row the star column spans 484 to 524. The text gets 524 - 40 - 28 = 456 pixels:
// the seed takes 112 of them from x = 14, and the subtitle takes the remaining 344 from x = 126.
void RollBank::Row::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    // A faint accent tint fills the row while the pointer is over it.
    if (hover)
    {
        g.setColour (colourOf (ColourRole::accent).withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (2.0f, 1.0f, (float) juce::jmax (w - 4, 0), (float) juce::jmax (h - 2, 0), 3.0f);
    }

    // The 1-pixel rule at the bottom shrinks to zero for a row of zero height. The text and star
    // are centred in the body above it.
    const auto ruleHeight = juce::jmin (h, 1);
    g.setColour (colourOf (ColourRole::rowRule));
    g.fillRect (0, h - ruleHeight, w, ruleHeight);
    const auto bodyHeight = h - ruleHeight;

    const auto starWidth = juce::jmin (w, starColumnWidth);
    const auto starX = w - starWidth;
    const auto textWidth = juce::jmax (w - starWidth - 28, 0);
    const auto seedWidth = juce::jmin (textWidth, 112);

    g.setColour (colourOf (ColourRole::lightText));
    drawBoxedText (g,
                   { juce::String (roll.seed), kvl::Fonts::bold (23.0f),
                     juce::Rectangle<int> (14, 0, seedWidth, bodyHeight).toFloat() });

    g.setColour (colourOf (ColourRole::lightText).withAlpha ((juce::uint8) 0xd1));
    drawBoxedText (g,
                   { subtitle (roll), kvl::Fonts::semiBold (15.0f),
                     juce::Rectangle<int> (14 + seedWidth, 0, textWidth - seedWidth, bodyHeight).toFloat(),
                     juce::Justification::centredLeft, true, 1, 0.85f });

    // The star box is inset 12 pixels on each side, and turns the highlight colour while the
    // pointer is over the delete column.
    drawStar (g,
              juce::Rectangle<float> ((float) (starX + 12), 12.0f, (float) juce::jmax (starWidth - 24, 0),
                                      (float) juce::jmax (bodyHeight - 24, 0)),
              colourOf (overDelete ? ColourRole::accentHighlight : ColourRole::accent), true);
}

// Records hover and whether the pointer is in the star column. It repaints only when hover starts
// or that column state flips, not on every move.
void RollBank::Row::updateHover (const juce::MouseEvent& e)
{
    const bool over = e.x >= getWidth() - starColumnWidth;
    if (hover && overDelete == over)
        return;
    overDelete = over;
    hover = true;
    repaint();
}

void RollBank::Row::mouseMove (const juce::MouseEvent& e)
{
    updateHover (e);
}
void RollBank::Row::mouseEnter (const juce::MouseEvent& e)
{
    updateHover (e);
}

void RollBank::Row::mouseExit (const juce::MouseEvent&)
{
    // Leaving the row clears both flags so neither the tint nor the highlighted star lingers.
    hover = false;
    overDelete = false;
    repaint();
}

void RollBank::Row::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // A release outside the row does nothing, so dragging off a row cancels the click.
    if (! getLocalBounds().contains (p))
        return;

    // A delete or a recall can rebuild the rows and so destroy this row, handlers included, while
    // the handler runs: call copies of them instead.
    if (p.x < getWidth() - starColumnWidth)
    {
        if (auto handler = onSelect)
        {
            // The roll is copied as well, because the row holding it may be destroyed during the
            // call.
            const auto chosen = roll;
            handler (chosen);
        }
    }
    else if (auto handler = onDelete)
    {
        // The index is the row's position in the store's list when the rows were last rebuilt.
        handler (index);
    }
}

//==============================================================================
void RollBank::RowList::rebuild (const std::vector<Roll>& rolls, const std::function<void (const Roll&)>& selectHandler,
                                 const std::function<void (int)>& deleteHandler)
{
    // Rows are detached before they go so the list never holds a dangling child.
    removeAllChildren();
    // Destroys the old rows after they have been detached by removeAllChildren.
    rows.clear();

    for (size_t i = 0; i < rolls.size(); ++i)
    {
        // The row keeps a copy of the roll and its position in rolls.
        auto row = std::make_unique<Row> (rolls[i], (int) i);
        // The row takes clicks itself; its children do not.
        row->setInterceptsMouseClicks (true, false);
        row->onSelect = selectHandler;
        row->onDelete = deleteHandler;
        row->setVisible (true);
        addAndMakeVisible (*row);
        rows.push_back (std::move (row));
    }
    // The height is the row count times 58, so three rows give 174. The width stays as
    // RollBank::resized set it.
    setSize (getWidth(), (int) rows.size() * rowHeight);
    // Called explicitly because setSize does not lay out again when the size is unchanged, which
    // would leave new rows without bounds.
    resized();
}

// Stacks the rows top to bottom, each rowHeight tall and as wide as the list.
void RollBank::RowList::resized()
{
    const auto w = juce::jmax (getWidth(), 0);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, (int) i * rowHeight, w, rowHeight);
}

} // namespace grol
