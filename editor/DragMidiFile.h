#pragma once

#include "PatternTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// The file a dragged pattern leaves the program in: a type-1 standard MIDI file at the pattern's
// own 960 ticks per quarter note, written into a folder of the user's own (see dragTempFolder).
// Everything here runs on the message thread and needs no window.
namespace grol
{

// Tempos outside 20..400 BPM (and NaN) are written as this.
constexpr double dragFallbackBpm = 126.0;

// The track: name, tempo, the pattern's notes on channel 1 after the overlap repair, and the end of
// the track at the pattern end; timestamps in ticks.
juce::MidiMessageSequence buildPatternMidiSequence (const Bassline& pattern, double bpm);

// Writes the file under a new name of its own in the file's folder and then moves it into place,
// replacing whatever stands at the path (a link there is replaced, never followed). True only when
// every byte reached the file; after a failed write nothing is left behind and the path keeps what
// it held before.
bool writePatternMidiFile (const Bassline& pattern, const juce::File& file, double bpm);

// "GROL A minor 2bars 48213.mid": key, scale, bar count and seed. Other patterns of that name get
// " 2", " 3", ... before ".mid" in the drag folder (see writeDragMidiFileFor).
juce::String makeDragFileName (const Bassline& pattern, int32_t key, int32_t scale);

// This program's (effective) user, whom the drag folder must belong to; 0 on systems without
// user ids.
juce::uint32 currentUserId();

// The folder drag files go into, a folder no other user of the computer can write. On Linux
// "GROL" in the user's runtime folder ($XDG_RUNTIME_DIR) when that is set and private, else
// "GROL/drag" in the user's cache folder ($XDG_CACHE_HOME, or ~/.cache); elsewhere "GROL" in the
// system's temporary folder, which is the user's own there. A relative or overlong folder from the
// environment counts as none (see folderFromEnvironment, userHomeFolder). An empty File when
// there is none. Creates nothing.
juce::File dragTempFolder();

// True when the folder is a real folder (not a link) that belongs to the owner and that no one
// else may write into: drag files are written into such a folder and purged from it, never from
// any other.
bool isPrivateFolder (const juce::File& folder, juce::uint32 owner = currentUserId());

// Deletes the files directly in the drag folder whose names the program makes ("GROL ... .mid")
// and that were last changed more than an hour ago; only regular files, never links or what they
// point to, and nothing at all unless the folder is private. The editor runs it once when it opens.
void purgeOldDragFiles();
void purgeOldDragFiles (const juce::File& folder, juce::uint32 owner = currentUserId());

// Writes the pattern into the folder (created when missing, for the owner alone) under its drag
// file name and returns the file. A file there is never replaced: one holding the same bytes is
// the file of this drag too (the same pattern dragged again), one holding anything else moves the
// pattern on to the name with " 2", " 3", ... up to " 999", the first free one or the first with
// the same bytes. Returns the file only once it has been read back, whole, through its path. An
// empty File when the pattern has no notes (nothing is created then), the folder is empty, not
// private or so deep that the file's path would be too long to open, or the write failed. Key and
// scale of the name come from the settings.
juce::File writeDragMidiFileFor (const Bassline& pattern, const GeneratorParams& settings, double hostBpm,
                                 const juce::File& folder, juce::uint32 owner = currentUserId());

// Called, when set, just before a drag file is moved to a name that was free when it was looked at:
// a test puts another file there in between to see that it is never replaced. Never set by the
// program.
extern void (*beforeDragFileMoveForTests) (const juce::File& file);

} // namespace grol
