// The LV2 entry point with a host's threads all at once: the audio thread runs blocks while host
// automation moves the control ports, the UI thread turns knobs and tells the editor of host values,
// and the host's main thread saves the state. Afterwards, with everyone quiet, the host's ports, the
// plug-in and its saved state must agree on every value: the last writer wins, nothing oscillates
// and nothing sticks. Also run under ThreadSanitizer.
// GoogleTest comes first: the plug-in's header brings in X11's, whose macros (None) break its own.
#include <gtest/gtest.h>

#include "lv2/Lv2Plugin.h"

#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace
{
constexpr int blockSize = 256;
constexpr auto stressDuration = std::chrono::seconds (3);

// The URID map a host gives; hosts map from any thread, hence the lock.
struct UridMap
{
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri)
                           {
                               auto& self = *static_cast<UridMap*> (h);
                               const std::lock_guard lock (self.mutex);
                               return self.ids.emplace (uri, (LV2_URID) self.ids.size() + 1).first->second;
                           } };
};

// What an editor's wrapper does: values that did not come from the host's ports are written to
// them, from the UI thread, the next time it idles.
struct UiWriteBack final : juce::AudioProcessorListener
{
    explicit UiWriteBack (Lv2Plugin& p) : plugin (p) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (! plugin.isNotifyingHostValuesOnThisThread())
            changed[(size_t) index] = true;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    Lv2Plugin& plugin;
    std::array<std::atomic<bool>, Lv2Ports::numParameters> changed {};
};

// Values the UI wrote, on their way to the audio thread, where the host applies them to its ports
// between runs (as Ardour does).
struct PortWrites
{
    std::array<std::atomic<float>, Lv2Ports::numParameters> value {};
    std::array<std::atomic<bool>, Lv2Ports::numParameters> pending {};
};

// The values in the plug-in's saved state text.
std::map<std::string, float> savedValues (Lv2Plugin& plugin, UridMap& urids)
{
    struct Store
    {
        LV2_URID textKey;
        std::string text;
    } store { urids.feature.map (urids.feature.handle, ORV_LV2_URI ":StateString"), {} };

    const auto status = plugin.save (
        [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t) -> LV2_State_Status
        {
            auto& self = *static_cast<Store*> (handle);
            if (key == self.textKey)
                self.text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
            return LV2_STATE_SUCCESS;
        },
        &store);
    EXPECT_EQ (status, LV2_STATE_SUCCESS);

    juce::MemoryBlock bytes;
    bytes.fromBase64Encoding (store.text);
    DelayProcessor reader;
    reader.setStateInformation (bytes.getData(), (int) bytes.getSize());
    std::map<std::string, float> values;
    for (const auto* id : Lv2Ports::parameterIds)
        values[id] = reader.apvts.getRawParameterValue (id)->load();
    return values;
}

TEST (Lv2Concurrency, AutomationEditorAndStateSavesAllAtOnceEndInAgreement)
{
    UridMap urids;
    const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    const LV2_Feature* features[] = { &mapFeature, nullptr };
    Lv2Plugin plugin (48000.0, features);

    // The host's port buffers: written on the audio thread only, between runs.
    std::array<float, Lv2Ports::numParameters> ports {};
    for (uint32_t i = 0; i < Lv2Ports::numParameters; ++i)
    {
        auto& parameter = *plugin.getProcessor().apvts.getParameter (Lv2Ports::parameterIds[i]);
        ASSERT_EQ (parameter.getParameterIndex(), (int) i) << "the ports are in the parameters' order";
        ports[i] = parameter.convertFrom0to1 (parameter.getDefaultValue());
        plugin.connect (Lv2Ports::parameterPort (i), &ports[i]);
    }
    std::vector<float> left (blockSize, 0.25f), right (blockSize, -0.25f);
    plugin.connect (Lv2Ports::audioIn1, left.data());
    plugin.connect (Lv2Ports::audioIn2, right.data());
    plugin.connect (Lv2Ports::audioOut1, left.data());
    plugin.connect (Lv2Ports::audioOut2, right.data());

    PortWrites writes;
    std::atomic<bool> automating { true }, running { true };

    std::thread audio ([&]
    {
        std::mt19937 random (1);
        for (int block = 0; running; ++block)
        {
            for (uint32_t i = 0; i < Lv2Ports::numParameters; ++i)
                if (writes.pending[i].exchange (false))
                    ports[i] = writes.value[i];

            if (automating && block % 3 == 0)
            {
                const auto i = random() % Lv2Ports::numParameters;
                const auto& range = plugin.getProcessor().apvts.getParameter (Lv2Ports::parameterIds[i])->getNormalisableRange();
                ports[i] = range.start + (range.end - range.start) * (float) (random() % 1000) / 999.0f;
            }

            plugin.run (blockSize);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::thread ui ([&]
    {
        const juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
        UiWriteBack writeBack (plugin);
        plugin.getProcessor().addListener (&writeBack);
        std::mt19937 random (2);

        const auto idle = [&]
        {
            eventLoop->processPendingEvents();
            plugin.notifyListenersOfHostValues();
            for (uint32_t i = 0; i < Lv2Ports::numParameters; ++i)
                if (writeBack.changed[i].exchange (false))
                {
                    writes.value[i] = plugin.getRawValue (i);
                    writes.pending[i] = true;
                }
        };

        while (running)
        {
            if (automating && random() % 4 == 0)
            {
                auto* knob = plugin.getProcessor().apvts.getParameter (Lv2Ports::parameterIds[random() % Lv2Ports::numParameters]);
                knob->beginChangeGesture();
                knob->setValueNotifyingHost ((float) (random() % 1000) / 999.0f);
                knob->endChangeGesture();
            }
            idle();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        plugin.getProcessor().removeListener (&writeBack);
    });

    std::thread host ([&]
    {
        while (automating)
        {
            savedValues (plugin, urids);
            std::this_thread::sleep_for (std::chrono::milliseconds (15));
        }
    });

    std::this_thread::sleep_for (stressDuration);
    automating = false;
    host.join();
    // Everyone idles a while: the UI's last writes reach the ports and the ports the plug-in.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    running = false;
    audio.join();
    ui.join();

    const auto saved = savedValues (plugin, urids);
    for (uint32_t i = 0; i < Lv2Ports::numParameters; ++i)
    {
        SCOPED_TRACE (Lv2Ports::parameterIds[i]);
        auto& parameter = *plugin.getProcessor().apvts.getParameter (Lv2Ports::parameterIds[i]);
        const auto& range = parameter.getNormalisableRange();
        const auto raw = plugin.getRawValue (i);
        // The port holds the value as written, the plug-in the nearest one on the parameter's step.
        EXPECT_NEAR (raw, juce::jlimit (range.start, range.end, ports[i]), range.interval / 2 + 1.0e-4f);
        EXPECT_EQ (saved.at (Lv2Ports::parameterIds[i]), raw);
        EXPECT_EQ (parameter.convertFrom0to1 (parameter.getValue()), raw);
    }
}
} // namespace
