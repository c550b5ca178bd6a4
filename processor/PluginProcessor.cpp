#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "PreviewSafety.h"
#include "XmlReader.h"

#include "ReferenceFile.h"
#include "ReferenceText.h"
#include "Variation.h"

#include <optional>

namespace grol
{

namespace
{
juce::File rollsFileForNewProcessor()
{
    const auto& overrideFile = GrolAudioProcessor::rollsFileOverrideForTests();
    return overrideFile == juce::File() ? RollStore::rollsFile() : overrideFile;
}
} // namespace

juce::File& GrolAudioProcessor::rollsFileOverrideForTests()
{
    static juce::File file;
    return file;
}

juce::AudioProcessorValueTreeState::ParameterLayout GrolAudioProcessor::createParameterLayout()
{
    return makeParameterLayout();
}

GrolAudioProcessor::GrolAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "GROL", createParameterLayout()),
      rolls (rollsFileForNewProcessor()),
      bassSamples (decodedSamples->bass)
{
    useDecodedDrums (drums, *decodedSamples);
    noteEvents.reserve (256);
    drumEvents.reserve (64);
    swingValue = parameters.getRawParameterValue (ParamIDs::swing);
    soundValue = parameters.getRawParameterValue (ParamIDs::sound);
    volumeValue = parameters.getRawParameterValue (ParamIDs::volume);
    drumLevelValue = parameters.getRawParameterValue (ParamIDs::drumLevel);

    for (auto* id : generatorParameterIDs)
        parameters.addParameterListener (id, this);

    currentSeed = random.nextInt (999999) + 1;
    regenerate();
    // A saved state usually follows at once; its roll then replaces this one in the history.
    rolls.pushPlaceholderHistory (getCurrentRoll());
    startTimer (parameterPollMilliseconds);
}

GrolAudioProcessor::~GrolAudioProcessor()
{
    // No regeneration once destruction has begun: the timer goes before any member does.
    stopTimer();
    for (auto* id : generatorParameterIDs)
        parameters.removeParameterListener (id, this);
}

void GrolAudioProcessor::prepareToPlay (double sampleRate, int)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    transport.prepare (rate);
    voice.prepare (rate);
    drums.prepare (rate);

    applyPreviewSettings (voice);

    currentSampleIndex = -1;
    levelsKnown = false;
    noteEvents.clear();
    drumEvents.clear();
    lastHostPlaying = false;
}

namespace
{
bool eventOffsetLess (const PreviewNoteEvent& a, const PreviewNoteEvent& b) noexcept
{
    return a.offset < b.offset;
}

// A stable insertion sort: a block holds a handful of events, and std::stable_sort may allocate.
void sortEventsStably (std::vector<PreviewNoteEvent>& events) noexcept
{
    for (size_t i = 1; i < events.size(); ++i)
    {
        const auto e = events[i];
        size_t j = i;
        for (; j > 0 && eventOffsetLess (e, events[j - 1]); --j)
            events[j] = events[j - 1];
        events[j] = e;
    }
}
} // namespace

void GrolAudioProcessor::readPlaybackParameters() noexcept
{
    const int count = (int) bassSamples.size();
    const int index = juce::jlimit (0, juce::jmax (0, count - 1), (int) soundValue->load (std::memory_order_relaxed));
    if (count > 0 && index != currentSampleIndex)
    {
        voice.sample = &bassSamples[(size_t) index];
        currentSampleIndex = index;
    }
    voice.setLevel (juce::jlimit (0.0f, 1.5f, volumeValue->load (std::memory_order_relaxed)));
    drums.level = drumsEnabled.load (std::memory_order_relaxed)
        ? juce::jlimit (0.0f, 1.0f, drumLevelValue->load (std::memory_order_relaxed))
        : 0.0f;
}

void GrolAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    bool hostPlaying = false;
    double hostPosition = 0.0;
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto bpm = position->getBpm())
                hostBpm.store (*bpm, std::memory_order_relaxed);
            if (const auto ppq = position->getPpqPosition())
            {
                hostPosition = *ppq;
                hostPlaying = position->getIsPlaying();
            }
        }
    }
    const bool follow = syncToHost.load (std::memory_order_relaxed);
    transport.syncToHost = follow;
    transport.hostPlaying = hostPlaying;
    transport.hostPpq = hostPosition;
    transport.setTempo (hostBpm.load (std::memory_order_relaxed));
    transport.setSwingTicks (swingTicks (swingValue->load (std::memory_order_relaxed)));

    // A changed bass or drum level (the drums switched on or off included) moves across the block
    // rather than stepping; the first block after preparing takes its levels as they are.
    const float bassBefore = voice.level;
    const float drumsBefore = drums.level;
    readPlaybackParameters();
    voice.rampLevelFrom (levelsKnown ? bassBefore : voice.level, n);
    drums.rampLevelFrom (levelsKnown ? drumsBefore : drums.level, n);
    levelsKnown = true;

    noteEvents.clear();
    drumEvents.clear();

    // Only changes of the host's play state act, so PREVIEW still works while the host stands still.
    if (follow && hostPlaying != lastHostPlaying)
        previewPlaying.store (hostPlaying, std::memory_order_relaxed);
    lastHostPlaying = hostPlaying;

    const bool wanted = previewPlaying.load (std::memory_order_relaxed);
    if (wanted && ! transport.isRunning())
    {
        transport.start();
    }
    else if (! wanted && transport.isRunning())
    {
        transport.stop (noteEvents);
        drums.stopAll();
    }

    transport.process (acquirePattern(), n, noteEvents, drumEvents);
    sortEventsStably (noteEvents);

    int cursor = 0;
    for (const auto& e : noteEvents)
    {
        const int at = juce::jlimit (0, n, (int) e.offset);
        if (at > cursor)
        {
            voice.render (buffer, cursor, at - cursor);
            cursor = at;
        }
        if (e.noteOn)
            voice.noteOn (e.pitch, e.velocity, e.legato, e.velocity > 0.82f);
        else
            voice.noteOff();
    }
    if (cursor < n)
        voice.render (buffer, cursor, n - cursor);

    cursor = 0;
    for (const auto& t : drumEvents)
    {
        const int at = juce::jlimit (0, n, (int) t.offset);
        if (at > cursor)
        {
            drums.render (buffer, cursor, at - cursor);
            cursor = at;
        }
        for (int slot = 0; slot < numDrums; ++slot)
            if (drumHasStep (slot, t.step))
                drums.trigger (slot);
    }
    if (cursor < n)
        drums.render (buffer, cursor, n - cursor);

    // The sum of bass and drums can pass full scale; the standalone program plays it as it is.
    applyPeakSafety (buffer);
}

juce::AudioProcessorEditor* GrolAudioProcessor::createEditor()
{
    return new GrolAudioProcessorEditor (*this);
}

namespace StateKeys
{
static const juce::Identifier seed { "grolSeed" };
static const juce::Identifier dark { "grolDark" };
static const juce::Identifier scale { "grolScale" };
static const juce::Identifier genre { "grolGenre" };
static const juce::Identifier octaveMidi { "grolOctaveMidi" };
static const juce::Identifier drums { "grolDrums" };
static const juce::Identifier sync { "grolSync" };
static const juce::Identifier source { "grolSource" };
static const juce::Identifier sourceName { "grolSourceName" };
} // namespace StateKeys

namespace
{
// A host hands over and asks for the state on its own thread. On Linux the VST3 wrapper runs JUCE's
// messages (our regeneration and timers among them) on a thread of its own until the host gives it
// a run loop, so such a call holds the message thread while it reads or replaces what those use.
struct HoldTheMessageThread
{
    HoldTheMessageThread()
    {
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating();
            mm != nullptr && ! mm->isThisTheMessageThread())
            lock.emplace();
    }
    std::optional<juce::MessageManagerLock> lock;
};
} // namespace

void GrolAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const HoldTheMessageThread hold;
    // Our own settings go onto the copy only; the live tree is not changed by saving.
    auto state = parameters.copyState();
    const auto& params = parameters;
    state.setProperty (StateKeys::seed, currentSeed.load(), nullptr);
    state.setProperty (StateKeys::dark, darkTheme, nullptr);
    state.setProperty (StateKeys::scale, (double) uiScale, nullptr);
    state.setProperty (StateKeys::genre,
                       juce::String (genreKey ((int) params.getRawParameterValue (ParamIDs::genre)->load())), nullptr);
    state.setProperty (StateKeys::octaveMidi,
                       octaveIndexToNote ((int) params.getRawParameterValue (ParamIDs::baseOctave)->load()), nullptr);
    state.setProperty (StateKeys::drums, drumsEnabled.load(), nullptr);
    state.setProperty (StateKeys::sync, syncToHost.load(), nullptr);
    if (reference.isPresent())
    {
        state.setProperty (StateKeys::source, formatReferenceText (reference), nullptr);
        state.setProperty (StateKeys::sourceName, reference.name, nullptr);
    }
    else
    {
        state.removeProperty (StateKeys::source, nullptr);
        state.removeProperty (StateKeys::sourceName, nullptr);
    }
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void GrolAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const HoldTheMessageThread hold;
    // Anything that is not a state of ours is ignored entirely. The block comes from outside: it
    // is parsed by our own reader, never by JUCE's.
    if (data == nullptr || sizeInBytes <= 0)
        return;
    auto xml = parseBinaryXml (data, (size_t) sizeInBytes);
    if (xml == nullptr)
        return;
    auto tree = valueTreeFromXml (*xml);
    if (! tree.isValid() || tree.getType() != parameters.state.getType())
        return;

    // Only what this program knows goes into the live state, and so into the next save: for each
    // parameter the last element naming it (the one the value tree state would take) with its
    // value, read by our number reader (the value tree state would use JUCE's) and limited to the
    // parameter's range; a value that is no number gives the parameter's default. Elements and
    // properties of no meaning here are left out; our own properties are read from the block below
    // and written afresh by every save.
    static const juce::Identifier paramType { "PARAM" }, idKey { "id" }, valueKey { "value" };
    const auto parameterOf = [this] (const juce::ValueTree& child) {
        return dynamic_cast<juce::RangedAudioParameter*> (
            parameters.getParameter (child.getProperty (idKey).toString()));
    };
    std::vector<int> lastChild ((size_t) getParameters().size(), -1); // by parameter index
    for (int i = 0; i < tree.getNumChildren(); ++i)
        if (auto* param = parameterOf (tree.getChild (i)))
            lastChild[(size_t) param->getParameterIndex()] = i;

    juce::ValueTree known (tree.getType());
    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto child = tree.getChild (i);
        auto* param = parameterOf (child);
        if (param == nullptr || lastChild[(size_t) param->getParameterIndex()] != i)
            continue;
        juce::ValueTree kept (paramType);
        kept.setProperty (idKey, param->getParameterID(), nullptr);
        const double value =
            numberFromXmlValue (child.getProperty (valueKey), std::numeric_limits<double>::quiet_NaN());
        const auto& range = param->getNormalisableRange();
        if (! std::isnan (value))
        {
            // Kept as the value the parameter takes (a choice holds a whole number), so that the
            // state saves again exactly as a new instance reads it.
            const auto limited = (float) juce::jlimit ((double) range.start, (double) range.end, value);
            kept.setProperty (valueKey, (double) param->convertFrom0to1 (param->convertTo0to1 (limited)), nullptr);
        }
        known.appendChild (kept, nullptr);
    }
    parameters.replaceState (known);

    // Seeds are 1..999999 everywhere, so that a roll starred from this state is found again.
    currentSeed = juce::jlimit (1, 999999, intFromXmlValue (tree.getProperty (StateKeys::seed), 1));

    const auto source = tree.getProperty (StateKeys::source, juce::String()).toString();
    if (source.isNotEmpty())
        reference = parseReferenceText (
            source, cleanReferenceName (tree.getProperty (StateKeys::sourceName, "MIDI").toString()));
    else
        reference = ReferencePattern();

    // The stored style key wins over the style index stored among the parameter values.
    const auto genreText = tree.getProperty (StateKeys::genre, juce::String()).toString();
    if (auto* genre = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (ParamIDs::genre));
        genre != nullptr && genreText.isNotEmpty())
    {
        const int index = genreFromKey (genreText.toRawUTF8());
        if (index != genre->getIndex() && index < genre->choices.size())
            *genre = index;
    }

    if (auto* octave = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (ParamIDs::baseOctave)))
    {
        // States without the octave note stored the octave one step lower.
        const int note = intFromXmlValue (tree.getProperty (StateKeys::octaveMidi), (octave->getIndex() + 3) * 12);
        int index = noteToOctaveIndex (note);
        if (index < 0)
            index = (int) juce::jlimit<juce::int64> (0, 2, ((juce::int64) note - 18) / 12); // no overflow at INT_MIN
        if (index != octave->getIndex())
            *octave = index;
    }

    darkTheme = boolFromXmlValue (tree.getProperty (StateKeys::dark), false);
    const double scale = numberFromXmlValue (tree.getProperty (StateKeys::scale), 1.0);
    uiScale = clampWindowScale (scale);
    drumsEnabled = boolFromXmlValue (tree.getProperty (StateKeys::drums), false);
    syncToHost = boolFromXmlValue (tree.getProperty (StateKeys::sync), true);

    regenerate();
    rolls.pushRestoredHistory (getCurrentRoll());
}

bool GrolAudioProcessor::loadReference (const juce::File& file, ReferenceRefusal* why)
{
    auto loaded = loadReferenceFromMidiFile (file, why);
    if (! loaded.isPresent())
        return false;
    reference = std::move (loaded);
    setChoiceParameter (ParamIDs::key, reference.key);
    setChoiceParameter (ParamIDs::scale, reference.scale);
    setChoiceParameter (ParamIDs::bars, barCountToChoice (reference.bars));
    if (auto* vary = parameters.getParameter (ParamIDs::vary))
    {
        vary->beginChangeGesture();
        vary->setValueNotifyingHost (0.0f);
        vary->endChangeGesture();
    }
    regenerate();
    return true;
}

void GrolAudioProcessor::clearReference()
{
    if (! reference.isPresent())
        return;
    reference = ReferencePattern();
    regenerate();
}

bool GrolAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;
    const auto& out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void GrolAudioProcessor::parameterChanged (const juce::String&, float)
{
    regenerationPending.store (true);
}

void GrolAudioProcessor::regenerateIfParametersChanged()
{
    // Cleared before regenerating, so a change that arrives while the engine runs is not lost.
    if (regenerationPending.exchange (false))
        regenerate();
}

void GrolAudioProcessor::regenerate()
{
    const auto params = buildGeneratorParams();
    auto result =
        reference.isPresent() ? varyReferencePattern (params, reference, getVaryAmount()) : generateBassline (params);
    {
        const juce::ScopedLock lock (patternLock);
        currentPattern = result;
        currentParams = params;
    }
    publishPattern (result);
    ++regenerationCount;
    patternChanged.sendChangeMessage();
}

void GrolAudioProcessor::publishPattern (const Bassline& pattern)
{
    // Never the published slot, never the one the audio thread holds: with four slots one is free.
    int slot = nextSlot;
    while (slot == publishedSlot.load() || slot == slotInUse.load())
        slot = (slot + 1) % 4;
    patternRing[(size_t) slot] = pattern;
    publishedSlot.store (slot);
    nextSlot = (slot + 1) % 4;
}

const Bassline& GrolAudioProcessor::acquirePattern() noexcept
{
    // Sequentially consistent on both sides: a writer that picks its slot after our mark sees it,
    // and a publish that raced with the mark is caught by the second read.
    int s = publishedSlot.load();
    for (;;)
    {
        slotInUse.store (s);
        const int again = publishedSlot.load();
        if (again == s)
            break;
        s = again;
    }
    return patternRing[(size_t) s];
}

Bassline GrolAudioProcessor::copyPattern() const
{
    const juce::ScopedLock lock (patternLock);
    return currentPattern;
}

GeneratorParams GrolAudioProcessor::copyGeneratorParams() const
{
    const juce::ScopedLock lock (patternLock);
    return currentParams;
}

namespace
{
float rawValue (const juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* value = tree.getRawParameterValue (id);
    return value != nullptr ? value->load() : 0.0f;
}

int rawIndex (const juce::AudioProcessorValueTreeState& tree, const char* id)
{
    return (int) rawValue (tree, id);
}
} // namespace

Roll GrolAudioProcessor::getCurrentRoll() const
{
    Roll roll;
    roll.seed = currentSeed.load();
    roll.density = rawValue (parameters, ParamIDs::density);
    roll.length = rawValue (parameters, ParamIDs::length);
    roll.slide = rawValue (parameters, ParamIDs::slide);
    roll.swing = rawValue (parameters, ParamIDs::swing);
    roll.key = rawIndex (parameters, ParamIDs::key);
    roll.scale = rawIndex (parameters, ParamIDs::scale);
    roll.octave = rawIndex (parameters, ParamIDs::baseOctave);
    roll.range = rawIndex (parameters, ParamIDs::octaveRange);
    roll.bars = rawIndex (parameters, ParamIDs::bars);
    roll.genre = genreKey (rawIndex (parameters, ParamIDs::genre));
    return roll;
}

void GrolAudioProcessor::applyRoll (const Roll& roll)
{
    currentSeed = juce::jlimit (1, 999999, roll.seed);
    setFloatParameter (ParamIDs::density, roll.density);
    setFloatParameter (ParamIDs::length, roll.length);
    setFloatParameter (ParamIDs::slide, roll.slide);
    setFloatParameter (ParamIDs::swing, roll.swing);
    setChoiceParameter (ParamIDs::key, roll.key);
    setChoiceParameter (ParamIDs::scale, roll.scale);
    setChoiceParameter (ParamIDs::baseOctave, roll.octave);
    setChoiceParameter (ParamIDs::octaveRange, roll.range);
    setChoiceParameter (ParamIDs::bars, roll.bars);
    setChoiceParameter (ParamIDs::genre, genreFromKey (roll.genre.toRawUTF8()));
    regenerate();
}

void GrolAudioProcessor::setSeed (int seed)
{
    const int s = juce::jlimit (1, 999999, seed);
    if (s == currentSeed.load())
        return;
    rolls.updateHistory (getCurrentRoll());
    currentSeed = s;
    regenerate();
    rolls.pushHistory (getCurrentRoll());
}

void GrolAudioProcessor::newRandomSeed()
{
    rolls.updateHistory (getCurrentRoll());
    currentSeed = random.nextInt (999999) + 1;
    regenerate();
    rolls.pushHistory (getCurrentRoll());
}

bool GrolAudioProcessor::togglePreview() noexcept
{
    // An atomic flip, so a host edge written by the audio thread at the same moment is not lost.
    bool expected = previewPlaying.load (std::memory_order_relaxed);
    while (! previewPlaying.compare_exchange_weak (expected, ! expected, std::memory_order_relaxed))
    {
    }
    return ! expected;
}

float GrolAudioProcessor::getVaryAmount() const noexcept
{
    return rawValue (parameters, ParamIDs::vary);
}

void GrolAudioProcessor::setChoiceParameter (const juce::String& parameterID, int index)
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (parameterID));
    if (choice == nullptr)
        return;
    const int limited = juce::jlimit (0, choice->choices.size() - 1, index);
    choice->beginChangeGesture();
    choice->setValueNotifyingHost (choice->convertTo0to1 ((float) limited));
    choice->endChangeGesture();
}

void GrolAudioProcessor::setFloatParameter (const juce::String& parameterID, float value)
{
    auto* parameter = parameters.getParameter (parameterID);
    if (parameter == nullptr)
        return;
    // NaN is not within 0..1 either; it becomes 0.
    const float v = value > 0.0f ? juce::jmin (value, 1.0f) : 0.0f;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (v);
    parameter->endChangeGesture();
}

GeneratorParams GrolAudioProcessor::buildGeneratorParams() const
{
    GeneratorParams p;
    p.genre = rawIndex (parameters, ParamIDs::genre);
    p.density = rawValue (parameters, ParamIDs::density);
    p.key = rawIndex (parameters, ParamIDs::key);
    p.scale = rawIndex (parameters, ParamIDs::scale);
    p.range = rawIndex (parameters, ParamIDs::octaveRange) + 1;
    p.slide = rawValue (parameters, ParamIDs::slide);
    p.bars = barsChoiceToCount (rawIndex (parameters, ParamIDs::bars));
    p.swing = rawValue (parameters, ParamIDs::swing);
    p.length = rawValue (parameters, ParamIDs::length);
    p.baseNote = octaveIndexToNote (rawIndex (parameters, ParamIDs::baseOctave));
    p.seed = currentSeed.load();
    return p;
}

} // namespace grol

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new grol::GrolAudioProcessor();
}
