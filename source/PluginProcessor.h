#pragma once

#include "MeterLevels.h"
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The plug-in's processing object: a stereo feedback delay with damped, optionally crossed
// feedback, mid/side width on the wet signal and a dry/wet mix.
class DelayProcessor : public juce::AudioProcessor
{
public:
    DelayProcessor();
    ~DelayProcessor() override = default;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;

    // Echoes that have decayed far below audibility are cut to exact zeros every this many samples,
    // counted from prepareToPlay.
    static constexpr int silenceGrid = 64;

private:
    std::atomic<float>* timeParam = nullptr;
    std::atomic<float>* feedbackParam = nullptr;
    std::atomic<float>* dampParam = nullptr;
    std::atomic<float>* widthParam = nullptr;
    std::atomic<float>* pingPongParam = nullptr;
    std::atomic<float>* mixParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;

    // The parameter values the engine runs with, in their own units. Each block takes the host's
    // raw values where they are finite and keeps the previous block's where they are not; before the
    // first block they hold the defaults.
    struct EngineSettings
    {
        float time = 0, feedback = 0, damp = 0, width = 0, pingPong = 0, mix = 0;
    };
    EngineSettings settings;

    double sampleRate = 48000.0;
    std::vector<float> delayLineL;
    std::vector<float> delayLineR;
    int writeIndex = 0;
    int delaySamples = 1;
    float feedbackGain = 0.3f;
    float dampCoeff = 0.5f;
    float mixAmount = 0.3f;
    float widthAmount = 1.0f;
    float dampStateL = 0.0f;
    float dampStateR = 0.0f;
    bool pingPongOn = false;

    // The engine's gains keep every value it holds or outputs within 151 times the loudest input
    // since the lines were last clear: feedback at most 0.98 bounds the lines to 50 times the
    // input, and mid plus side at width 200 % is at most 3 times the lines. Below this input level
    // nothing can reach the float range, so the overflow checks are skipped.
    static constexpr float inputLevelThatCannotOverflow = 1.0e30f;
    float loudestInputSinceClear = 0.0f;

    // Samples left until the next cut to silence. Counting from prepareToPlay rather than cutting
    // at block ends means that where the host's blocks end never changes the output.
    int samplesToSilenceCut = silenceGrid;

public:
    MeterLevels meterLevels;

private:
    int currentProgram = 0;

    // Whole-sample delay for a time in milliseconds, clamped to what the lines hold.
    int delayLengthFor (float timeMs) const noexcept;

    void updateSettingsFromParameters() noexcept;

    // Clears the lines and filter states if anything in them stopped being finite (an overflow
    // from absurdly loud input). Only what this block wrote needs looking at.
    void recoverFromOverflow (int numWritten) noexcept;

    template <bool crossFeedback>
    void runDelayLoop (float* left, float* right, int numSamples) noexcept;

    // Test-only: lets the soak tests look into the lines and filter states, which nothing else
    // may see, without widening the interface.
    friend struct DelayEngineTestProbe;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayProcessor)
};
