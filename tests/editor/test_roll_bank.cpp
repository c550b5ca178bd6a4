#include "ComponentAccess.h"
#include "Palette.h"
#include "RollBank.h"
#include "TempFolder.h"

#include "KVLFonts.h"
#include "KVLLookAndFeel.h"
#include "Pictures.h"
#include "ThemeGuard.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace grol
{
namespace
{

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, bool dragged = false)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return { source, p.toFloat(), {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p.toFloat(), now, 1, dragged };
}

Roll rollWithSeed (int seed, const char* genre = "techhouse", int bars = 1)
{
    Roll r;
    r.seed = seed;
    r.genre = genre;
    r.bars = bars;
    r.key = 9;
    r.scale = 2;
    return r;
}

class RollBankTest : public ::testing::Test
{
protected:
    // The store saves what it could not save before as it is destroyed: the folder outlives it.
    const testing::ScopedTempFolder temp { "grol-rollbank" };
    const juce::File folder = temp.folder;
    RollStore store { folder.getChildFile ("rolls.xml") };
    RollBank bank { store };

    testing::Access::RollBankParts parts() { return testing::partsOf (bank); }

    void SetUp() override { bank.setBounds (0, 0, 760, 672); }

    void saveRolls (int count)
    {
        for (int i = 0; i < count; ++i)
            store.add (rollWithSeed (1000 + i));
        bank.refreshRows();
    }

    void writePicture (const juce::String& name)
    {
        // Drawn as the editor draws it: through the maker's look and feel.
        kvl::KVLLookAndFeel lookAndFeel;
        bank.setLookAndFeel (&lookAndFeel);
        auto image = bank.createComponentSnapshot (bank.getLocalBounds(), true, 1.0f);
        testing::savePicture (image, name);
        bank.setLookAndFeel (nullptr);
    }
};

TEST_F (RollBankTest, CardCloseButtonViewportAndRowsSitWhereTheyShouldInAFullSizeEditor)
{
    saveRolls (2);
    EXPECT_EQ (parts().card, juce::Rectangle<int> (100, 121, 560, 430));
    EXPECT_EQ (bank.getCloseButton().getBounds(), juce::Rectangle<int> (622, 131, 26, 26));
    EXPECT_EQ (parts().viewport.getBounds(), juce::Rectangle<int> (114, 165, 532, 372));
    ASSERT_EQ (parts().rowList.rows.size(), 2u);
    EXPECT_EQ (parts().rowList.rows[1]->getBounds(), juce::Rectangle<int> (0, 58, 524, 58));
}

TEST_F (RollBankTest, APressOnTheVeilDismissesAndAPressOnTheCardDoesNot)
{
    int dismissed = 0;
    bank.onDismiss = [&] { ++dismissed; };

    bank.mouseDown (mouseAt (bank, { 300, 300 }));
    EXPECT_EQ (dismissed, 0);
    bank.mouseDown (mouseAt (bank, { 50, 50 }));
    bank.mouseDown (mouseAt (bank, { 380, 560 }));
    EXPECT_EQ (dismissed, 2);
}

TEST_F (RollBankTest, AReleaseOnTheStarDeletesLeftOfItRecallsAndOutsideTheRowDoesNothing)
{
    saveRolls (3); // newest first: 1002, 1001, 1000
    std::vector<int> selected;
    bank.onSelect = [&] (const Roll& r) { selected.push_back (r.seed); };
    int changes = 0;
    store.onChange = [&] {
        ++changes;
        bank.refreshRows(); // as the editor does: the rows are rebuilt while the row's handler runs
    };

    auto& rows = parts().rowList.rows;
    auto* second = rows[1].get();
    second->mouseUp (mouseAt (*second, { 100, 20 }));
    EXPECT_EQ (selected, std::vector<int> { 1001 });

    second->mouseUp (mouseAt (*second, { 100, 70 }, true)); // dragged off the row
    second->mouseUp (mouseAt (*second, { 600, 20 }, true));
    EXPECT_EQ (selected.size(), 1u);
    EXPECT_EQ (store.savedRolls.size(), 3u);

    second->mouseUp (mouseAt (*second, { 524 - 40, 20 })); // the star column starts 40 px from the right
    EXPECT_EQ (changes, 1);
    ASSERT_EQ (store.savedRolls.size(), 2u);
    EXPECT_EQ (store.savedRolls[0].seed, 1002);
    EXPECT_EQ (store.savedRolls[1].seed, 1000);
    EXPECT_EQ (parts().rowList.rows.size(), 2u);
    EXPECT_EQ (selected.size(), 1u);

    RollStore reread { store.getFile() };
    EXPECT_EQ (reread.savedRolls.size(), 2u);
}

TEST_F (RollBankTest, CountAndEmptyStateFollowTheStore)
{
    bank.refreshRows();
    EXPECT_TRUE (parts().empty);
    EXPECT_EQ (testing::Access::rollCountText (1), "1 ROLL");
    EXPECT_EQ (testing::Access::rollCountText (2), "2 ROLLS");
    saveRolls (1);
    EXPECT_FALSE (parts().empty);
}

// While the store cannot write its file a line under the list says so and why, in room taken from
// the list; a write that succeeds takes it away again.
TEST_F (RollBankTest, ALineUnderTheListSaysWhenStarsAreNotSavedToDisk)
{
    saveRolls (2);
    EXPECT_TRUE (testing::Access::rollNoticeArea (bank).isEmpty());
    EXPECT_EQ (parts().viewport.getHeight(), 372);

    // Something other than a plain file at the lock file's place: nothing can be written.
    const auto lock = RollStore::lockFile (store.getFile());
    ASSERT_TRUE (lock.deleteFile() && lock.getChildFile ("x").create().wasOk());
    store.add (rollWithSeed (7));
    EXPECT_EQ (store.savedRolls.size(), 3u);
    const auto notice = testing::Access::rollNoticeArea (bank);
    EXPECT_EQ (notice, juce::Rectangle<int> (114, 489, 532, 48));
    EXPECT_EQ (parts().viewport.getBottom(), notice.getY());
    EXPECT_TRUE (testing::Access::rollSaveProblemText (store.getSaveProblem()).contains ("not saved to disk"));

    ASSERT_TRUE (lock.deleteRecursively());
    store.add (rollWithSeed (8));
    EXPECT_TRUE (testing::Access::rollNoticeArea (bank).isEmpty());
    EXPECT_EQ (parts().viewport.getHeight(), 372);
}

// Every reason fits the line whole, on at most two lines, with the card's font.
TEST_F (RollBankTest, EveryReasonFitsTheLine)
{
    const auto lock = RollStore::lockFile (store.getFile());
    ASSERT_TRUE (lock.deleteFile() && lock.createDirectory());
    store.add (rollWithSeed (7));
    const auto box = testing::Access::rollNoticeArea (bank).withTrimmedLeft (32).withTrimmedTop (1).toFloat();
    ASSERT_FALSE (box.isEmpty());

    using P = RollStore::SaveProblem;
    for (const auto problem : { P::noSpace, P::cannotWrite, P::inUse, P::lockUnusable, P::unreadableFile, P::filesOwner,
                                P::locksOwner, P::linkRefused, P::noFolder, P::othersFolder })
    {
        const auto text = testing::Access::rollSaveProblemText (problem);
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (kvl::Fonts::semiBold (13.0f), text, box.getX(), box.getY(), box.getWidth(),
                              box.getHeight(), juce::Justification::centredLeft, 2, 1.0f);
        juce::String drawn;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            drawn << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        EXPECT_EQ (drawn.removeCharacters (" "), text.removeCharacters (" ")) << text;
        EXPECT_TRUE (box.contains (glyphs.getBoundingBox (0, -1, true))) << text;
    }
    EXPECT_TRUE (testing::Access::rollSaveProblemText (P::none).isEmpty());
}

// GROL keeps trying to save the stars and does as soon as it can: the line says that as well as
// how long they last meanwhile, except when there is no file to try or none it may write (running
// as root in another user's folder, which it says). It names the file it cannot use.
TEST (RollBankNotice, SaysGrolKeepsTryingAndNamesTheFile)
{
    using P = RollStore::SaveProblem;
    for (const auto problem : { P::noSpace, P::cannotWrite, P::inUse, P::lockUnusable, P::unreadableFile, P::filesOwner,
                                P::locksOwner, P::linkRefused })
    {
        const auto text = testing::Access::rollSaveProblemText (problem);
        EXPECT_TRUE (text.contains ("keeps trying")) << text;
        EXPECT_TRUE (text.contains ("until it closes")) << text;
    }
    for (const auto problem : { P::noFolder, P::othersFolder })
    {
        const auto text = testing::Access::rollSaveProblemText (problem);
        EXPECT_FALSE (text.contains ("trying")) << text;
        EXPECT_TRUE (text.contains ("until GROL closes")) << text;
    }
    EXPECT_TRUE (testing::Access::rollSaveProblemText (P::othersFolder).contains ("root"));
    EXPECT_TRUE (testing::Access::rollSaveProblemText (P::filesOwner).contains ("rolls.xml belongs to another user"));
    EXPECT_TRUE (testing::Access::rollSaveProblemText (P::locksOwner)
                     .contains ("rolls.xml.lock in their folder belongs to another user"));
}

// A rolls file left by a run under sudo: the line shows as soon as the list opens, before any star.
TEST_F (RollBankTest, AFileOfAnotherUserIsToldWhenTheListOpens)
{
    ASSERT_TRUE (store.getFile().replaceWithText ("<GrolRolls version=\"1\"/>"));
    ASSERT_EQ (::chown (store.getFile().getFullPathName().toRawUTF8(), 12345, (gid_t) -1), 0);
    store.load();
    bank.refreshRows();
    EXPECT_EQ (store.getSaveProblem(), RollStore::SaveProblem::filesOwner);
    EXPECT_FALSE (testing::Access::rollNoticeArea (bank).isEmpty());
    EXPECT_TRUE (parts().empty);
}

TEST (RollBankRow, SubtitleNamesStyleKeyScaleAndBars)
{
    struct Case
    {
        const char* genre;
        int bars;
        const char* expected;
    };
    const Case cases[] = {
        { "ukgarage", 0, "UK GARAGE   A DORIAN   1 BAR" },
        { "funkdisco", 1, "FUNK / DISCO HOUSE   A DORIAN   2 BARS" },
        { "latin", 2, "LATIN TECH HOUSE   A DORIAN   4 BARS" },
        { "no-such-style", 2, "TECH HOUSE   A DORIAN   4 BARS" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (testing::Access::RollRow::subtitle (rollWithSeed (5, c.genre, c.bars)), c.expected) << c.genre;
}

TEST_F (RollBankTest, ALongListScrollsVerticallyAndItsLastRowCanBeReached)
{
    saveRolls (30);
    auto& viewport = parts().viewport;
    EXPECT_EQ (parts().rowList.getHeight(), 30 * 58);
    EXPECT_TRUE (viewport.isVerticalScrollBarShown());
    EXPECT_FALSE (viewport.getHorizontalScrollBar().isVisible());

    viewport.setViewPosition (0, parts().rowList.getHeight());
    const auto& last = *parts().rowList.rows.back();
    EXPECT_TRUE (viewport.getViewArea().contains (last.getBounds()));
    EXPECT_EQ (last.roll.seed, 1000);
}

TEST_F (RollBankTest, PicturesOfTheOverlay)
{
    ThemeGuard themeGuard;
    for (const auto count : { 0, 1, 30 })
    {
        store.savedRolls.clear();
        store.save();
        saveRolls (count);
        if (count > 0)
        {
            // One row under the mouse, over its star.
            auto& row = *parts().rowList.rows[0];
            row.hover = true;
            row.overDelete = true;
        }
        for (const bool dark : { false, true })
        {
            isDarkTheme = dark;
            writePicture ("rollbank-" + juce::String (count) + (dark ? "-dark" : "-light"));
        }
    }

    // With the longest reason why stars are not saved to disk, under a full list and an empty one.
    for (const auto count : { 30, 0 })
    {
        store.getFile().deleteFile();
        store.load();
        store.savedRolls.clear();
        store.save();
        saveRolls (count);
        ASSERT_TRUE (store.getFile().replaceWithText ("<Other/>"));
        store.add (rollWithSeed (7));
        if (count == 0)
            store.removeAt (0);
        bank.refreshRows();
        ASSERT_EQ (store.getSaveProblem(), RollStore::SaveProblem::unreadableFile);
        for (const bool dark : { false, true })
        {
            isDarkTheme = dark;
            writePicture ("rollbank-notsaved-" + juce::String (count) + (dark ? "-dark" : "-light"));
        }
    }

    // As the list opens on a file another user left, before any star.
    store.getFile().deleteFile();
    ASSERT_TRUE (store.getFile().replaceWithText ("<GrolRolls version=\"1\"/>"));
    ASSERT_EQ (::chown (store.getFile().getFullPathName().toRawUTF8(), 12345, (gid_t) -1), 0);
    store.load();
    bank.refreshRows();
    ASSERT_EQ (store.getSaveProblem(), RollStore::SaveProblem::filesOwner);
    for (const bool dark : { false, true })
    {
        isDarkTheme = dark;
        writePicture (juce::String ("rollbank-otheruser-") + (dark ? "dark" : "light"));
    }
}

} // namespace
} // namespace grol
