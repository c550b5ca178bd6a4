#include "EditorFixture.h"
#include "EditorTestSupport.h"

#include <functional>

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

// A press on the component's middle, dragged 20 pixels to the right, then released there.
void dragOut (juce::Component& source)
{
    const auto down = source.getLocalBounds().getCentre().toFloat();
    const auto to = down + juce::Point<float> (20.0f, 0.0f);
    source.mouseDown (mouseEventAt (source, down, down));
    source.mouseDrag (mouseEventAt (source, down, to));
    source.mouseUp (mouseEventAt (source, down, to));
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

        EXPECT_FALSE (editor->isInterestedInFileDrag (files)) << source.name;
        editor->fileDragEnter (files, 300, 200);
        EXPECT_FALSE (ui().fileDragHover) << source.name << ": the drop veil shows";
        editor->filesDropped (files, 300, 200);
        drag.end();

        EXPECT_FALSE (processor.reference.isPresent()) << source.name << ": the pattern was loaded as a reference";
        EXPECT_FALSE (ui().varySlider.isVisible()) << source.name;
        EXPECT_TRUE (ui().styleSelector->isEnabled()) << source.name;
        EXPECT_EQ (processor.currentSeed.load(), seed) << source.name;
        EXPECT_EQ (processor.regenerationCount, regenerations) << source.name;
        EXPECT_EQ (alerts, 0) << source.name;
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
        EXPECT_TRUE (editor->isInterestedInFileDrag ({ drag.file.getFullPathName() })) << source.name;
    }
}
