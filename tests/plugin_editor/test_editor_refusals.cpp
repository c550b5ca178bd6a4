#include "EditorFixture.h"
#include "MidiFileFixtures.h"

using namespace grol;
using namespace grol::testing;

// A dropped file refused for its size says so, naming the limit, rather than that it has no notes;
// the reference in use stays.
TEST_F (EditorTest, AFileRefusedForItsSizeGetsAnAlertSayingSo)
{
    ASSERT_TRUE (processor.loadReference (writeReferenceFile (folder, "kept.mid")));
    reopenEditor();

    auto write = [this] (const char* name, const MidiBytes& bytes) {
        const auto f = folder.getChildFile (name);
        EXPECT_TRUE (f.replaceWithData (bytes.data(), bytes.size()));
        return f;
    };
    const juce::String smaller ("\n\nExport only the bass part of the song, or a few bars of it, and drop that.");
    const std::pair<juce::File, juce::String> cases[] = {
        { write ("huge.mid", MidiBytes (maxReferenceFileBytes + 1, 0)),
          "That file is larger than 4 MB, the most GROL reads." + smaller },
        { write ("dense.mid", repeatedEventFile ({ 0xd0, 64 }, maxReferenceEvents, 1, true)),
          "That file holds more than a million MIDI events (notes, controller moves and the like), the most GROL "
          "reads."
              + smaller },
        { write ("silent.mid", repeatedEventFile ({ 0xb0, 7, 100 }, 4, 1, false)),
          "That file has no notes GROL can read.\n\nDrop a MIDI file holding a bassline: one or two bars is ideal, "
          "and anything longer than four bars is read from its first four." },
    };
    int expectedAlerts = 0;
    for (const auto& [file, message] : cases)
    {
        SCOPED_TRACE (file.getFileName());
        editor->filesDropped ({ file.getFullPathName() }, 0, 0);
        EXPECT_EQ (alerts, ++expectedAlerts);
        EXPECT_EQ (lastAlertTitle, "GROL");
        EXPECT_EQ (lastAlertMessage, message);
        EXPECT_EQ (processor.reference.name, "kept");
    }
}
