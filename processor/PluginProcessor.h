#pragma once

#include "DecodedSamples.h"
#include "Generator.h"
#include "Parameters.h"
#include "PreviewDrums.h"
#include "PreviewTransport.h"
#include "PreviewVoice.h"
#include "Reference.h"
#include "RollStore.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace grol
{

// The plug-in's audio processor: owns the parameters, the current pattern and its hand-over to the
// audio thread, saved rolls and history, and the preview player. Everything but processBlock (and
// the parameter listener under host automation) runs on the message thread.
class GrolAudioProcessor : public juce::AudioProcessor,
                           public juce::AudioProcessorValueTreeState::Listener,
                           private juce::Timer
{
public:
    GrolAudioProcessor();
    ~GrolAudioProcessor() override;

    const juce::String getName() const override { return "GROL"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // VST3 hosts and validators reject a program without a name.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Any thread, the audio thread included (VST3 hosts deliver automation inside the audio
    // callback): only raises regenerationPending, which the message thread's timer picks up. Posting
    // a message from here would take the message queue's lock and write to its pipe.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Message thread: one regeneration for every burst of generator parameter changes.
    void regenerateIfParametersChanged();
    static constexpr int parameterPollMilliseconds = 20;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void regenerate();
    void publishPattern (const Bassline& pattern);
    // Audio thread only, once per block: the pattern stays valid and unchanged until the next call.
    const Bassline& acquirePattern() noexcept;
    Bassline copyPattern() const;
    GeneratorParams copyGeneratorParams() const;
    Roll getCurrentRoll() const;
    void applyRoll (const Roll& roll);
    void setSeed (int seed);
    void newRandomSeed();
    bool togglePreview() noexcept;
    void setSyncToHost (bool shouldSync) noexcept { syncToHost.store (shouldSync, std::memory_order_relaxed); }
    void setDrumsEnabled (bool enabled) noexcept { drumsEnabled.store (enabled, std::memory_order_relaxed); }
    float getVaryAmount() const noexcept;

    // Audio thread: steps 8 to 10 of a block (sample choice, bass level, drum level).
    void readPlaybackParameters() noexcept;

    // Reads a MIDI file as the reference that every roll varies; false (and nothing changed) when
    // it yields no notes, with the reason in `why` when given.
    bool loadReference (const juce::File& file, ReferenceRefusal* why = nullptr);
    void clearReference();

    void setChoiceParameter (const juce::String& parameterID, int index);
    void setFloatParameter (const juce::String& parameterID, float value);
    GeneratorParams buildGeneratorParams() const;

    // Tests point the saved-rolls store at a file of their own before they construct a processor,
    // so they never touch the user's saved rolls. Empty means the real file.
    static juce::File& rollsFileOverrideForTests();

    // Members in construction order. The editor and the audio callback use them directly; the
    // comments say which thread owns what.
    juce::ChangeBroadcaster patternChanged;
    juce::AudioProcessorValueTreeState parameters;

    // Pattern hand-over: the message thread writes a slot that is neither published nor in use by
    // the audio thread, then publishes its index.
    std::array<Bassline, 4> patternRing;
    std::atomic<int> publishedSlot { 0 };
    int nextSlot = 1;                  // message thread
    std::atomic<int> slotInUse { -1 }; // written by the audio thread

    Bassline currentPattern;       // guarded by patternLock
    GeneratorParams currentParams; // guarded by patternLock
    juce::CriticalSection patternLock;

    std::atomic<int> currentSeed { 1 };
    RollStore rolls;        // message thread
    bool darkTheme = false; // message thread
    float uiScale = 1.0f;   // message thread
    juce::Random random;    // message thread
    std::atomic<bool> drumsEnabled { false };
    std::atomic<bool> syncToHost { true };
    ReferencePattern reference; // message thread

    // The preview player. The decoded samples are the process's one shared set (decoded by the
    // first instance, freed with the last), declared first so that it outlives the voice and the
    // drums that read it. Nothing changes them, so the voice may point into bassSamples.
    juce::SharedResourcePointer<DecodedSamples> decodedSamples;
    const std::vector<BassSample>& bassSamples;
    PreviewTransport transport;
    PreviewVoice voice;
    int currentSampleIndex = -1; // audio thread
    PreviewDrums drums;
    bool lastHostPlaying = false;             // audio thread
    std::vector<PreviewNoteEvent> noteEvents; // reserved in the constructor, audio thread
    std::vector<DrumTrigger> drumEvents;      // reserved in the constructor, audio thread
    std::atomic<bool> previewPlaying { false };
    std::atomic<double> hostBpm { 126.0 };

    // The audio callback's parameters, looked up once rather than by name every block.
    std::atomic<float>* swingValue = nullptr;
    std::atomic<float>* soundValue = nullptr;
    std::atomic<float>* volumeValue = nullptr;
    std::atomic<float>* drumLevelValue = nullptr;

    // Regenerations so far; read by tests and diagnostics only.
    int regenerationCount = 0;

    // A generator parameter changed since the timer last looked.
    std::atomic<bool> regenerationPending { false };

private:
    void timerCallback() override { regenerateIfParametersChanged(); }

    bool levelsKnown = false; // audio thread: a block has set the levels since preparing

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrolAudioProcessor)
};

} // namespace grol
