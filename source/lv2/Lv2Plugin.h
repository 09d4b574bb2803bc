#pragma once

#include "Lv2Ports.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
#endif

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <memory>

// One instance of the LV2 plug-in: the processor driven through control ports.
//
// The host's control ports are the parameters' values in their own units. Each run takes a port
// whose value differs from the last one seen on it into its parameter before the block, on the
// audio thread, without notifying the parameter's listeners there: that would take the
// framework's listener locks and post messages. The listeners (the open editor) hear of those
// values later, on the message thread, through notifyListenersOfHostValues().
//
// Every host feature is optional. Without a URID map the atom ports and the state interface are
// off; without a block length bound, runs of any length are processed in chunks of the block size
// prepared for.
class Lv2Plugin
{
public:
    Lv2Plugin (double sampleRate, const LV2_Feature* const* features);
    ~Lv2Plugin();

    void connect (uint32_t port, void* data) noexcept;
    void run (uint32_t numFrames) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    DelayProcessor& getProcessor() noexcept { return *processor; }

    // Tells the parameters' listeners of the values that ports have set since the last call. Runs
    // on the message thread.
    void notifyListenersOfHostValues();

    // True on a thread while it tells listeners of values that came from the host's ports, which
    // must therefore not be written back to the host.
    bool isNotifyingHostValuesOnThisThread() const noexcept;

    // The parameter's raw value now, in its own units.
    float getRawValue (uint32_t parameter) const noexcept { return rawValues[parameter]->load(); }

private:
    void applyPortValues() noexcept;
    void writeEmptyAtomSequence() noexcept;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
#if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<juce::detail::MessageThread> messageThread;
#endif

    std::unique_ptr<DelayProcessor> processor;
    std::array<juce::RangedAudioParameter*, Lv2Ports::numParameters> parameters {};
    std::array<std::atomic<float>*, Lv2Ports::numParameters> rawValues {};

    int blockSize = 0;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;

    // Ports as the host connected them; null until connected.
    std::array<const float*, 2> audioIn {};
    std::array<float*, 2> audioOut {};
    LV2_Atom_Sequence* atomOutPort = nullptr;
    float* latencyPort = nullptr;
    const float* freeWheelingPort = nullptr;
    const float* enabledPort = nullptr;
    std::array<const float*, Lv2Ports::numParameters> parameterPorts {};

    // The last value seen on each parameter port: the parameter's default until a port shows another,
    // NaN when the next run is to take the port's value whatever it is.
    std::array<float, Lv2Ports::numParameters> lastPortValues {};
    // Set on the audio thread when a port set its parameter, cleared when listeners were told.
    std::array<std::atomic<bool>, Lv2Ports::numParameters> setByPort {};

    // While the message thread tells listeners of port values, the audio thread leaves the
    // parameters alone (it takes the ports the block after): the framework's parameter state
    // compares a parameter with its raw value as it is told, and would otherwise write back a
    // value a port had just replaced. Neither side ever waits on the audio thread's behalf.
    std::atomic<bool> audioThreadApplying { false }, messageThreadNotifying { false };
    juce::CriticalSection notifyLock;

    LV2_URID_Map* map = nullptr;
    LV2_URID stateKey = 0, programKey = 0, portsKey = 0, atomString = 0, atomInt = 0, atomBool = 0, atomSequence = 0;
};
