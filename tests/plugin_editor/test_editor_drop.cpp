#include "EditorFixture.h"
#include "EditorTestSupport.h"

#include <functional>
#include <vector>

using namespace grol;
using namespace grol::testing;

namespace
{

// Stands in for the system's drag and drop: a drag starts (or is refused), and ends only when the
// test says so, as the system ends it after a drop has been delivered.
class FakeSystemDrag
{
public:
    explicit FakeSystemDrag (bool accept = true)
    {
        Access::externalDragStarter() = [this, accept] (const juce::File& f, std::function<void()> finished) {
            file = f;
            onFinished = std::move (finished);
            return accept;
        };
    }

    ~FakeSystemDrag() { Access::externalDragStarter() = nullptr; }

    void end()
    {
        auto finished = std::move (onFinished);
        onFinished = nullptr;
        if (finished)
            finished();
    }

    juce::File file;
    std::function<void()> onFinished;
};

// A press on the component's middle, dragged 20 pixels to the right; the event where it is.
juce::MouseEvent pressAndDrag (juce::Component& source)
{
    const auto down = source.getLocalBounds().getCentre().toFloat();
    const auto to = down + juce::Point<float> (20.0f, 0.0f);
    source.mouseDown (mouseEventAt (source, down, down));
    source.mouseDrag (mouseEventAt (source, down, to));
    return mouseEventAt (source, down, to);
}

// The same, then released there.
void dragOut (juce::Component& source)
{
    source.mouseUp (pressAndDrag (source));
}

struct DragSource
{
    const char* name;
    std::function<juce::Component&(const Access::EditorParts&)> component;
};

const DragSource dragSources[] = {
    { "drag area", [] (const Access::EditorParts& e) -> juce::Component& { return *e.dragArea; } },
    { "pattern display", [] (const Access::EditorParts& e) -> juce::Component& { return *e.pianoRoll; } },
};

// The window's side of the system without a display, so that JUCE's own bookkeeping of drags
// (ComponentPeer::handleDragMove and handleDragDrop) runs on the editor as in a real window.
class DropPeer : public juce::ComponentPeer
{
public:
    explicit DropPeer (juce::Component& window) : ComponentPeer (window, 0) { window.setVisible (true); }

    // The system reports a drag of the files at the middle of a component of the window.
    void dragOver (const juce::StringArray& files, juce::Component& over) { handleDragMove (infoAt (files, over)); }

    // A release there. JUCE delivers the drop a message later; meanwhile() runs before that, as
    // what the system reports in between (the end of a drag-out this window started).
    void drop (const juce::StringArray& files, juce::Component& over, const std::function<void()>& meanwhile = {})
    {
        handleDragDrop (infoAt (files, over));
        if (meanwhile)
            meanwhile();
        runPendingMessages();
    }

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>&, bool) override {}
    juce::Rectangle<int> getBounds() const override { return component.getBounds(); }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p; }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p; }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return component.getLocalBounds().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

private:
    DragInfo infoAt (const juce::StringArray& files, juce::Component& over) const
    {
        DragInfo info;
        info.files = files;
        info.position = component.getLocalPoint (&over, over.getLocalBounds().getCentre());
        return info;
    }
};

} // namespace

// The system offers a drag to every window under the pointer, the window that started it included,
// and delivers a release there as a drop before the drag's end is reported.
TEST_F (EditorTest, ADragOutReleasedOverTheWindowItselfIsNoDrop)
{
    for (const auto& source : dragSources)
    {
        FakeSystemDrag drag;
        const auto seed = processor.currentSeed.load();
        const auto regenerations = processor.regenerationCount;

        dragOut (source.component (ui()));
        ASSERT_TRUE (drag.file.existsAsFile()) << source.name;
        const juce::StringArray files (drag.file.getFullPathName());

        editor->fileDragEnter (files, 300, 200);
        EXPECT_FALSE (ui().fileDragHover) << source.name << ": the drop veil shows";
        editor->filesDropped (files, 300, 200);
        drag.end();

        EXPECT_FALSE (processor.reference.isPresent()) << source.name << ": the pattern was loaded as a reference";
        EXPECT_FALSE (ui().varySlider.isVisible()) << source.name;
        EXPECT_TRUE (ui().styleSelector->isEnabled()) << source.name;
        EXPECT_EQ (processor.currentSeed.load(), seed) << source.name;
        EXPECT_EQ (processor.regenerationCount, regenerations) << source.name;
        EXPECT_FALSE (ui().alert->isVisible()) << source.name;
    }
}

TEST_F (EditorTest, OtherFilesDropDuringADragOutAndTheExportDropsAfterIt)
{
    const auto other = writeReferenceFile (folder, "other groove.mid");
    FakeSystemDrag drag;
    dragOut (*ui().dragArea);
    ASSERT_TRUE (drag.file.existsAsFile());
    const juce::StringArray exported (drag.file.getFullPathName());

    // Anything but the dragged file alone is a drop as before, while the drag is under way.
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ other.getFullPathName() }));
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ drag.file.getFullPathName(), other.getFullPathName() }));
    editor->fileDragEnter ({ other.getFullPathName() }, 10, 10);
    EXPECT_TRUE (ui().fileDragHover);
    editor->fileDragExit ({ other.getFullPathName() });

    // Once that drag has ended, the same file dropped back on purpose is a reference like any other.
    drag.end();
    EXPECT_TRUE (editor->isInterestedInFileDrag (exported));
    editor->fileDragEnter (exported, 10, 10);
    EXPECT_TRUE (ui().fileDragHover);
    editor->filesDropped (exported, 10, 10);
    ASSERT_TRUE (processor.reference.isPresent());
    EXPECT_EQ (processor.reference.name, drag.file.getFileNameWithoutExtension());
    EXPECT_TRUE (ui().varySlider.isVisible());
}

TEST_F (EditorTest, ADragOutTheSystemRefusedLeavesDropsAsTheyWere)
{
    for (const auto& source : dragSources)
    {
        FakeSystemDrag drag (false);
        dragOut (source.component (ui()));
        ASSERT_TRUE (drag.file.existsAsFile()) << source.name;
        editor->fileDragEnter ({ drag.file.getFullPathName() }, 10, 10);
        EXPECT_TRUE (ui().fileDragHover) << source.name;
        editor->fileDragExit ({ drag.file.getFullPathName() });
    }
}

// A drag can end with its button still held: refused as it starts, or cancelled (Escape) or
// dropped as the system reports. Its source must look as before the press right then, not only
// once the button comes up, which the window may never see.
TEST_F (EditorTest, ADragOutSourceRestsAgainOnceTheDragEndsWithTheButtonStillHeld)
{
    const auto picture = [] (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds()); };
    const auto differingPixels = [] (const juce::Image& a, const juce::Image& b) {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return count;
    };
    for (const auto& source : dragSources)
        for (const bool systemTakesIt : { false, true })
        {
            const auto which = juce::String (source.name) + (systemTakesIt ? ", ended by the system" : ", refused");
            FakeSystemDrag drag (systemTakesIt);
            auto& component = source.component (ui());
            const auto resting = picture (component);
            const auto held = pressAndDrag (component);
            ASSERT_TRUE (drag.file.existsAsFile()) << which;
            if (systemTakesIt)
            {
                EXPECT_GT (differingPixels (picture (component), resting), 0) << which << ": no sign of the drag";
                drag.end();
            }
            EXPECT_EQ (differingPixels (picture (component), resting), 0) << which;
            component.mouseUp (held);
        }
}

// JUCE asks a window about a drag only when the pointer reaches another of its components, and
// forgets a refusal only after a drop it took: a drag released unused over the pattern display
// must not leave that control deaf to the next drag entering straight onto it.
TEST_F (EditorTest, AMidiFileDropsWhereAnUnusedDragWasReleased)
{
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not a MIDI file");
    struct Unused
    {
        juce::String name;
        std::function<juce::File (FakeSystemDrag&)> file;
    };
    const std::vector<Unused> unused = {
        { "after a text file", [&text] (FakeSystemDrag&) { return text; } },
        { "after our own drag-out",
          [this] (FakeSystemDrag& drag) {
              dragOut (*ui().pianoRoll);
              return drag.file;
          } },
    };
    for (const auto& u : unused)
    {
        DropPeer peer (*editor);
        auto& display = *ui().pianoRoll;
        const auto before = processor.reference.name;
        {
            FakeSystemDrag drag;
            const juce::StringArray files (u.file (drag).getFullPathName());
            peer.dragOver (files, display);
            EXPECT_FALSE (ui().fileDragHover) << u.name;
            peer.drop (files, display, [&drag] { drag.end(); });
        }
        EXPECT_EQ (processor.reference.name, before) << u.name;

        const juce::StringArray midi (writeReferenceFile (folder, u.name + ".mid").getFullPathName());
        peer.dragOver (midi, display);
        EXPECT_TRUE (ui().fileDragHover) << u.name << ": no drop veil";
        peer.drop (midi, display);
        EXPECT_FALSE (ui().fileDragHover) << u.name;
        EXPECT_EQ (processor.reference.name, u.name) << "the MIDI file dropped " << u.name << " was not loaded";
    }
    EXPECT_FALSE (ui().alert->isVisible());
}

// While another program drags, the system sends the window no mouse events: one that arrives means
// the drag is over, though its source may have died without saying that it left.
TEST_F (EditorTest, TheDropVeilEndsWhenThePointerMovesOrClicksAfterTheDragDied)
{
    const juce::StringArray midi (writeReferenceFile (folder, "groove.mid").getFullPathName());
    DropPeer peer (*editor);
    auto& display = *ui().pianoRoll;
    const auto middle = display.getLocalBounds().getCentre().toFloat();
    // JUCE repeats the last pointer position it saw as a move whenever components change under it.
    const auto lastSeen =
        display.getLocalPoint (nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition());
    using Callback = void (juce::MouseListener::*) (const juce::MouseEvent&);
    struct Case
    {
        const char* name;
        Callback callback;
        juce::Point<float> at;
        bool veilAfter;
    };
    const Case cases[] = {
        { "a move", &juce::MouseListener::mouseMove, middle, false },
        { "a click", &juce::MouseListener::mouseDown, middle, false },
        { "a move where JUCE last saw the pointer", &juce::MouseListener::mouseMove, lastSeen, true },
    };
    for (const auto& c : cases)
    {
        // Each drag dies over the window: no leave, no drop. JUCE still holds the window for the
        // target of the next one.
        peer.dragOver (midi, display);
        ASSERT_TRUE (ui().fileDragHover) << c.name << ": no drop veil";
        (ui().dropVeilEnder.*c.callback) (mouseEventAt (display, c.at, c.at));
        EXPECT_EQ (ui().fileDragHover, c.veilAfter) << c.name;
    }

    peer.dragOver (midi, *ui().dragArea);
    EXPECT_TRUE (ui().fileDragHover);
    peer.drop (midi, *ui().dragArea);
    EXPECT_FALSE (ui().fileDragHover);
    EXPECT_EQ (processor.reference.name, "groove");
}
