#include "DragMidiFile.h"

#include "PatternPasses.h"

#include <algorithm>
#include <cmath>

namespace grol
{

namespace
{
constexpr int midiChannel = 1;
constexpr size_t fileBufferSize = 32768;

double validBpm (double bpm) noexcept
{
    // Written so that NaN also takes the fallback.
    return (bpm >= 20.0 && bpm <= 400.0) ? bpm : dragFallbackBpm;
}

// A note never sounds past the pattern end; one that starts at or after it still gets one tick.
int64_t noteEndTick (const PatternNote& note, int32_t lengthTicks) noexcept
{
    const int64_t start = note.tick;
    return std::min (start + note.length, std::max<int64_t> (lengthTicks, start + 1));
}

juce::uint8 velocityByte (int32_t velocity) noexcept
{
    return (juce::uint8) std::min (velocity & 0xff, 127);
}
} // namespace

juce::MidiMessageSequence buildPatternMidiSequence (const Bassline& pattern, double bpm)
{
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::textMetaEvent (3, "GROL bassline"));

    seq.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / validBpm (bpm))));

    // Same-pitch notes must not overlap in the file or DAWs cut or merge them; the copy keeps the
    // caller's pattern as it is.
    Bassline copy = pattern;
    trimOverlaps (copy);

    int64_t lastEventTick = 0;
    for (const auto& note : copy.notes)
    {
        const auto endTick = noteEndTick (note, copy.lengthTicks);
        seq.addEvent (juce::MidiMessage::noteOn (midiChannel, note.pitch, velocityByte (note.velocity))
                          .withTimeStamp ((double) note.tick));
        seq.addEvent (juce::MidiMessage::noteOff (midiChannel, note.pitch, (juce::uint8) 0)
                          .withTimeStamp ((double) endTick));
        lastEventTick = std::max (lastEventTick, endTick);
    }

    seq.updateMatchedPairs();

    // A note starting at or after the pattern end ends one tick later; the end of the track then
    // moves with it, since nothing may follow the end of a track.
    const auto endOfTrackTick = std::max<int64_t> (copy.lengthTicks, lastEventTick);
    seq.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp ((double) endOfTrackTick));
    seq.sort();
    return seq;
}

bool writePatternMidiFile (const Bassline& pattern, const juce::File& file, double bpm)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (buildPatternMidiSequence (pattern, bpm));

    file.deleteFile();

    bool ok = false;
    juce::int64 bytesWritten = 0;
    {
        juce::FileOutputStream out (file, fileBufferSize);
        if (out.failedToOpen())
            return false;

        // The stream appends to a file that survived the delete; start it afresh instead.
        if (out.getPosition() != 0 && ! (out.setPosition (0) && out.truncate().wasOk()))
            return false;

        // writeTo cannot see a failure of its final flush (a pattern's file fits the buffer), so the
        // stream's status and, once it is closed, the size on disk decide whether every byte arrived.
        ok = midi.writeTo (out, 1) && out.getStatus().wasOk();
        bytesWritten = out.getPosition();
    }
    return ok && file.getSize() == bytesWritten;
}

juce::String makeDragFileName (const Bassline& pattern, int32_t key, int32_t scale)
{
    const auto keyName = juce::String (noteName (pitchClassOf (key))).replace ("#", "-sharp");
    const auto scaleText = juce::String (scaleName (scale)).toLowerCase().replace (" ", "-");

    juce::String name;
    name << "GROL " << keyName << " " << scaleText << " " << juce::String (pattern.bars)
         << (pattern.bars == 1 ? "bar " : "bars ") << juce::String ((juce::uint32) pattern.seed) << ".mid";
    return juce::File::createLegalFileName (name);
}

juce::File dragTempFolder()
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Without a temporary folder a child would resolve against the file system's root.
    if (temp.getFullPathName().isEmpty())
        return {};
    return temp.getChildFile ("GROL");
}

void purgeOldDragFiles()
{
    purgeOldDragFiles (dragTempFolder());
}

void purgeOldDragFiles (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.mid"))
    {
        const auto now = juce::Time::currentTimeMillis();
        const auto modified = file.getLastModificationTime().toMilliseconds();
        if ((double) (now - modified) * 0.001 / 3600.0 > 1.0)
            file.deleteFile();
    }
}

juce::File writeDragMidiFileFor (const Bassline& pattern, const GeneratorParams& settings, double hostBpm,
                                 const juce::File& folder)
{
    if (pattern.notes.empty() || folder.getFullPathName().isEmpty())
        return {};

    if (! folder.isDirectory())
        folder.createDirectory();

    const auto file = folder.getChildFile (makeDragFileName (pattern, settings.key, settings.scale));
    return writePatternMidiFile (pattern, file, hostBpm) ? file : juce::File();
}

} // namespace grol
