// The plug-in window as a host sees it: created through createEditor, laid out at its fixed size,
// wired to the processor's parameters, programs and levels, painted, and opened and closed often.

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "Presets.h"
#include "support/UiTestSupport.h"
#include "ui/LabeledKnob.h"
#include "ui/MeterComponent.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

namespace ids = Params::ids;

using orv::test::childrenOfType;
using orv::test::captionOf;
using orv::test::pixelIs;
using orv::test::sliderOf;
using orv::test::pumpMessages;
using orv::test::theme;
using orv::ui::LabeledKnob;
using orv::ui::MeterComponent;

namespace
{
class EditorTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        editor.reset();
        pumpMessages();
    }

    juce::AudioProcessorEditor& open()
    {
        editor.reset (processor.createEditor());
        return *editor;
    }

    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    void setParameter (const char* id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    LabeledKnob& knob (const juce::String& caption)
    {
        for (auto* k : childrenOfType<LabeledKnob> (*editor))
            if (captionOf (*k).getText() == caption)
                return *k;

        throw std::runtime_error ("no knob " + caption.toStdString());
    }

    juce::TextButton& button (const juce::String& text)
    {
        for (auto* b : childrenOfType<juce::TextButton> (*editor))
            if (b->getButtonText() == text)
                return *b;

        throw std::runtime_error ("no button " + text.toStdString());
    }

    juce::ComboBox& presetBox()
    {
        auto boxes = childrenOfType<juce::ComboBox> (*editor);
        if (boxes.size() != 1)
            throw std::runtime_error ("expected one combo box");
        return *boxes.front();
    }

    // The input meter is added before the output meter.
    MeterComponent& meter (int index)
    {
        auto meters = childrenOfType<MeterComponent> (*editor);
        if (meters.size() != 2)
            throw std::runtime_error ("expected two meters");
        return *meters[(size_t) index];
    }

    juce::Component& child (const juce::String& name)
    {
        if (name == "preset box") return presetBox();
        if (name == "IN") return meter (0);
        if (name == "OUT") return meter (1);
        if (name == "BYPASS" || name == "PING-PONG") return button (name);
        return knob (name);
    }

    DelayProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

//==============================================================================
TEST_F (EditorTest, HostGetsTheEditorAtItsFixedSize)
{
    auto& e = open();

    EXPECT_NE (dynamic_cast<DelayEditor*> (&e), nullptr);
    EXPECT_EQ (e.getWidth(), 760);
    EXPECT_EQ (e.getHeight(), 400);
    EXPECT_FALSE (e.isResizable());
    EXPECT_EQ (e.getNumChildComponents(), 10);
    EXPECT_NE (dynamic_cast<orv::ui::OrvLookAndFeel*> (&e.getLookAndFeel()), nullptr);

    for (auto* c : e.getChildren())
        EXPECT_TRUE (c->isVisible());
}

TEST_F (EditorTest, ChildrenHaveTheirBoundsAtTheFixedSize)
{
    open();

    const std::map<juce::String, juce::Rectangle<int>> expected {
        { "BYPASS", { 654, 30, 84, 32 } },
        { "PING-PONG", { 550, 30, 96, 32 } },
        { "preset box", { 410, 32, 132, 28 } },
        { "IN", { 676, 90, 24, 282 } },
        { "OUT", { 708, 90, 24, 282 } },
        { "TIME", { 24, 86, 116, 290 } },
        { "FEEDBACK", { 152, 86, 116, 290 } },
        { "DAMP", { 280, 86, 116, 290 } },
        { "WIDTH", { 408, 86, 116, 290 } },
        { "MIX", { 536, 86, 116, 290 } },
    };

    for (const auto& [name, bounds] : expected)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (child (name).getBounds(), bounds);
    }

    // Knobs run left to right in this order.
    const auto knobs = childrenOfType<LabeledKnob> (*editor);
    ASSERT_EQ (knobs.size(), 5u);
    const char* captions[] = { "TIME", "FEEDBACK", "DAMP", "WIDTH", "MIX" };
    for (size_t i = 0; i < knobs.size(); ++i)
        EXPECT_EQ (captionOf (*knobs[i]).getText(), captions[i]);

    EXPECT_EQ (captionOf (knob ("TIME")).getBounds(), juce::Rectangle<int> (0, 0, 116, 16));
    EXPECT_EQ (sliderOf (knob ("TIME")).getBounds(), juce::Rectangle<int> (0, 16, 116, 274));
}

TEST_F (EditorTest, SizeSmallerThanTheMarginsGivesNoNegativeRectangle)
{
    open().setSize (30, 30);

    std::function<void (juce::Component&)> check = [&] (juce::Component& parent)
    {
        for (auto* c : parent.getChildren())
        {
            SCOPED_TRACE (c->getName() + " " + c->getBounds().toString());
            EXPECT_GE (c->getWidth(), 0);
            EXPECT_GE (c->getHeight(), 0);
            check (*c);
        }
    };

    check (*editor);

    for (auto* c : editor->getChildren())
        EXPECT_TRUE (c->getBounds().isEmpty()) << c->getBounds().toString();
}

//==============================================================================
TEST_F (EditorTest, PresetBoxListsTheFactoryPresetsAndShowsProgramZeroOnAFreshInstance)
{
    open();
    auto& box = presetBox();

    const auto& presets = Presets::getFactoryPresets();
    ASSERT_EQ (box.getNumItems(), (int) presets.size());
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        EXPECT_EQ (box.getItemText (i), presets[(size_t) i].name);
        EXPECT_EQ (box.getItemId (i), i + 1);
    }

    EXPECT_EQ (box.getText(), "Slap");
    EXPECT_EQ (box.getSelectedId(), 1);

    // Showing "Slap" must not have applied it: the parameters keep their defaults.
    EXPECT_FLOAT_EQ (raw (ids::time), 350.0f);
    EXPECT_FLOAT_EQ (raw (ids::mix), 30.0f);
}

TEST_F (EditorTest, OpeningShowsTheCurrentProgramWithoutApplyingItAgain)
{
    processor.setCurrentProgram (3);
    setParameter (ids::time, 1000.0f);
    setParameter (ids::pingPong, 0.0f);

    open();

    EXPECT_EQ (presetBox().getText(), "Dub Echo");
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_FLOAT_EQ (raw (ids::time), 1000.0f);
    EXPECT_FLOAT_EQ (raw (ids::pingPong), 0.0f);
    pumpMessages();
    EXPECT_FLOAT_EQ (raw (ids::time), 1000.0f);
}

TEST_F (EditorTest, ChoosingAnItemSelectsTheMatchingProgram)
{
    open();
    setParameter (ids::bypass, 1.0f);

    // Each choice differs from the one before, as a user's would.
    for (const auto id : { 4, 1, 5, 2, 3 })
    {
        SCOPED_TRACE (id);
        presetBox().setSelectedId (id); // asynchronous, like a choice from the pop-up menu
        pumpMessages();

        EXPECT_EQ (processor.getCurrentProgram(), id - 1);
        for (const auto& [parameterId, value] : Presets::getFactoryPresets()[(size_t) (id - 1)].values)
            EXPECT_NEAR (processor.apvts.getRawParameterValue (parameterId)->load(), value, 1.0e-3f) << parameterId;

        EXPECT_FLOAT_EQ (raw (ids::bypass), 1.0f);
        EXPECT_EQ (button ("PING-PONG").getToggleState(), raw (ids::pingPong) > 0.5f);
        EXPECT_NEAR (sliderOf (knob ("TIME")).getValue(), raw (ids::time), 1.0e-3);
    }
}

TEST_F (EditorTest, ClickingBypassTurnsTheParameterOnAndOff)
{
    open();
    auto& bypass = button ("BYPASS");
    ASSERT_FALSE (bypass.getToggleState());

    bypass.triggerClick();
    pumpMessages();
    EXPECT_FLOAT_EQ (raw (ids::bypass), 1.0f);
    EXPECT_TRUE (bypass.getToggleState());

    bypass.triggerClick();
    pumpMessages();
    EXPECT_FLOAT_EQ (raw (ids::bypass), 0.0f);
    EXPECT_FALSE (bypass.getToggleState());

    // The other switch is untouched.
    EXPECT_FLOAT_EQ (raw (ids::pingPong), 0.0f);
}

TEST_F (EditorTest, HostChangesOfPingPongFlipTheButton)
{
    open();
    auto& pingPong = button ("PING-PONG");
    auto* parameter = processor.apvts.getParameter (ids::pingPong);

    parameter->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (pingPong.getToggleState());

    parameter->setValueNotifyingHost (0.0f);
    EXPECT_FALSE (pingPong.getToggleState());

    // From a host thread the update reaches the button through the message thread.
    std::thread hostThread ([parameter] { parameter->setValueNotifyingHost (1.0f); });
    hostThread.join();
    pumpMessages();
    EXPECT_TRUE (pingPong.getToggleState());
}

TEST_F (EditorTest, KnobsAreBoundToTheirParameters)
{
    open();

    const std::pair<const char*, const char*> bindings[] = {
        { "TIME", ids::time }, { "FEEDBACK", ids::feedback }, { "DAMP", ids::damp }, { "WIDTH", ids::width }, { "MIX", ids::mix },
    };

    for (const auto& [caption, id] : bindings)
    {
        SCOPED_TRACE (caption);
        auto& slider = sliderOf (knob (caption));
        auto* parameter = processor.apvts.getParameter (id);

        EXPECT_DOUBLE_EQ (slider.getMaximum(), parameter->getNormalisableRange().end);

        slider.setValue (slider.getMinimum(), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (raw (id), parameter->getNormalisableRange().start);
    }
}

TEST_F (EditorTest, MetersShowTheProcessorsInputAndOutput)
{
    open();

    processor.meterLevels.input.store (1.0f);
    processor.meterLevels.output.store (0.1f);
    meter (0).timerCallback();
    meter (1).timerCallback();

    EXPECT_FLOAT_EQ (meter (0).getDisplayLevel(), 1.0f);
    EXPECT_NEAR (meter (1).getDisplayLevel(), 0.6666667f, 1.0e-5f);
    EXPECT_TRUE (meter (0).isTimerRunning());
}

//==============================================================================
TEST_F (EditorTest, PaintsBackgroundGlowAndHeaderText)
{
    const auto image = orv::test::snapshot (open());

    // Far from the glow, and outside every child.
    for (const auto& p : { juce::Point<int> (5, 395), juce::Point<int> (755, 5), juce::Point<int> (200, 20), juce::Point<int> (380, 335) })
        EXPECT_TRUE (pixelIs (image, p.x, p.y, theme().background));

    // The glow's centre, (380, 150), is clear of the knobs' drawing.
    const auto glowCentre = theme().background.overlaidWith (theme().accent.withAlpha ((juce::uint8) 0x1f));
    EXPECT_TRUE (pixelIs (image, 380, 150, glowCentre, 2));

    // Symmetric about (380, 150): the same tint at equal distances either side, horizontally and
    // vertically, at points clear of every child (pixel centres lie at +0.5).
    EXPECT_TRUE (pixelIs (image, 380 - 30, 70, image.getPixelAt (380 + 29, 70), 1));
    EXPECT_TRUE (pixelIs (image, 402, 150 - 60, image.getPixelAt (402, 150 + 59), 1));
    EXPECT_FALSE (orv::test::channelsNear (image.getPixelAt (402, 150 + 59), theme().background, 2)) << "tinted";

    const auto countNear = [&] (juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        return orv::test::countPixels (image, area, [=] (juce::Colour c) { return orv::test::channelsNear (c, colour, tolerance); });
    };

    // Solid glyph pixels in each text's own colour; the 11-pixel plain subtitle has thin stems,
    // so it gets a wider tolerance for partly covered pixels.
    EXPECT_GT (countNear ({ 20, 16, 60, 14 }, theme().accent, 10), 10) << "brand word";
    EXPECT_GT (countNear ({ 20, 28, 360, 30 }, theme().text, 10), 40) << "title";
    EXPECT_GT (countNear ({ 20, 58, 360, 16 }, theme().textMuted, 24), 20) << "subtitle";

    // Each text stays in its own colour and rectangle: the subtitle has nothing as bright as the
    // title, and the short, left-aligned title leaves the rest of its rectangle empty.
    EXPECT_EQ (countNear ({ 20, 58, 360, 16 }, theme().text, 40), 0);
    EXPECT_EQ (countNear ({ 150, 28, 230, 30 }, theme().text, 40), 0);
}

TEST_F (EditorTest, ControlsAddedAfterTheLookAndFeelStillTakeItsPalette)
{
    auto& e = open();

    for (const auto* caption : { "TIME", "FEEDBACK", "DAMP", "WIDTH", "MIX" })
    {
        auto labels = childrenOfType<juce::Label> (sliderOf (knob (caption)));
        ASSERT_EQ (labels.size(), 1u) << caption;
        EXPECT_EQ (labels.front()->findColour (juce::Label::outlineColourId), juce::Colour (0x00000000)) << caption;
        EXPECT_EQ (labels.front()->findColour (juce::Label::textColourId), theme().text) << caption;
    }

    auto comboLabels = childrenOfType<juce::Label> (presetBox());
    ASSERT_EQ (comboLabels.size(), 1u);
    EXPECT_EQ (comboLabels.front()->findColour (juce::Label::textColourId), theme().text);

    // The time knob's value box is (46, 360, 72, 16): its edge shows the window, not an outline.
    const auto image = orv::test::snapshot (e);
    EXPECT_TRUE (pixelIs (image, 46, 368, theme().background));
    EXPECT_TRUE (pixelIs (image, 80, 360, theme().background));
}

TEST_F (EditorTest, PaintsKnobsAndMetersInPlace)
{
    auto& e = open();

    // The time knob's rotary area is (24, 102, 116, 258): radius 52 about (82, 231), arcs on
    // radius 47.84. Its default 350 ms lies just short of 12 o'clock, so 9 o'clock is covered.
    {
        const auto image = orv::test::snapshot (e);
        EXPECT_TRUE (pixelIs (image, 82 - 48, 231, theme().accent));
        EXPECT_TRUE (pixelIs (image, 82 + 47, 231, theme().track));

        // The input meter's trough is (678, 92, 20, 263); empty before any audio.
        EXPECT_TRUE (pixelIs (image, 688, 100, theme().track));
        EXPECT_TRUE (pixelIs (image, 688, 340, theme().track));
        EXPECT_TRUE (pixelIs (image, 720, 340, theme().track));
    }

    processor.meterLevels.input.store (1.0f);
    processor.meterLevels.output.store (std::pow (10.0f, -1.5f)); // shows 0.5
    meter (0).timerCallback();
    meter (1).timerCallback();

    const auto image = orv::test::snapshot (e);
    EXPECT_TRUE (pixelIs (image, 688, 100, theme().hot));
    EXPECT_TRUE (pixelIs (image, 688, 340, theme().hot));
    EXPECT_TRUE (pixelIs (image, 720, 340, theme().accent));
    EXPECT_TRUE (pixelIs (image, 720, 150, theme().track));
}

// The meters paint what the window shows behind them, so they can be opaque: the same picture,
// and a meter's repaint no longer redraws the panel and glow behind it.
TEST_F (EditorTest, MetersAreOpaqueOverExactlyWhatTheWindowShowsBehindThem)
{
    auto& e = open();

    processor.meterLevels.input.store (1.0f);
    processor.meterLevels.output.store (std::pow (10.0f, -1.5f));
    for (auto* m : childrenOfType<MeterComponent> (e))
    {
        m->timerCallback();
        EXPECT_TRUE (m->isOpaque());
    }

    const auto shown = orv::test::snapshot (e);

    // Behind the meters the window shows its plain background, to the pixel.
    for (auto* m : childrenOfType<MeterComponent> (e))
        m->setVisible (false);
    const auto behind = orv::test::snapshot (e);
    for (auto* m : childrenOfType<MeterComponent> (e))
    {
        m->setVisible (true);
        const auto other = orv::test::countPixels (behind, m->getBounds(), [] (juce::Colour c) { return c != theme().background; });
        EXPECT_EQ (other, 0) << m->getBounds().toString();
    }

    // So the window looks exactly as it did when the meters let the window show through.
    for (auto* m : childrenOfType<MeterComponent> (e))
        m->setFillsBackground (false);
    const auto seeThrough = orv::test::snapshot (e);

    int mismatches = 0;
    for (int y = 0; y < shown.getHeight(); ++y)
        for (int x = 0; x < shown.getWidth(); ++x)
            if (shown.getPixelAt (x, y) != seeThrough.getPixelAt (x, y))
                ++mismatches;
    EXPECT_EQ (mismatches, 0);
}

// As a window repaints: only what was asked for, each area clipped. Moving bars ask only for areas
// inside their meters, and painting those leaves the editor's own paint (panel, glow, header)
// uncalled; silence, once the bars are down, asks for nothing at all.
TEST (EditorRepaints, MovingBarsRedrawOnlyTheirMetersAndSilenceNothing)
{
    struct CountingEditor : DelayEditor
    {
        using DelayEditor::DelayEditor;

        void paint (juce::Graphics& g) override
        {
            ++paints;
            DelayEditor::paint (g);
        }

        int paints = 0;
    };

    DelayProcessor processor;
    CountingEditor editor (processor);
    auto& repaints = orv::test::recordRepaints (editor);
    const auto meters = childrenOfType<MeterComponent> (editor);
    ASSERT_EQ (meters.size(), 2u);

    juce::Image window (juce::Image::ARGB, 760, 400, true);
    const auto paintWhatWasAskedFor = [&]
    {
        juce::Graphics g (window);
        for (const auto& area : repaints.areas)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (area);
            editor.paintEntireComponent (g, false);
        }
        repaints.areas.clear();
    };

    const auto insideAMeter = [&] (juce::Rectangle<int> area)
    {
        return std::any_of (meters.begin(), meters.end(), [&] (auto* m) { return m->getBounds().contains (area); });
    };

    repaints.areas.clear();
    juce::Random random (9);
    int ticksThatRepainted = 0;
    for (int tick = 0; tick < 100; ++tick)
    {
        processor.meterLevels.input.store (random.nextFloat());
        processor.meterLevels.output.store (random.nextFloat() * 0.5f);
        for (auto* m : meters)
            m->timerCallback();

        if (! repaints.areas.empty())
            ++ticksThatRepainted;
        for (const auto& area : repaints.areas)
            EXPECT_TRUE (insideAMeter (area)) << "tick " << tick << ": " << area.toString();

        paintWhatWasAskedFor();
    }
    EXPECT_GT (ticksThatRepainted, 90);
    EXPECT_EQ (editor.paints, 0);

    processor.meterLevels.input.store (0.0f);
    processor.meterLevels.output.store (0.0f);
    for (int tick = 0; tick < 60; ++tick) // about 2 s: the bars have fallen
        for (auto* m : meters)
            m->timerCallback();
    repaints.areas.clear();

    for (int tick = 0; tick < 300; ++tick)
        for (auto* m : meters)
            m->timerCallback();
    EXPECT_TRUE (repaints.areas.empty());

    // A repaint elsewhere does call the editor's paint: the count above would have seen it.
    repaints.areas.push_back ({ 0, 0, 20, 20 });
    paintWhatWasAskedFor();
    EXPECT_EQ (editor.paints, 1);
}

//==============================================================================
TEST (EditorLifecycle, OpensAndClosesRepeatedlyWhileAudioAndAutomationRun)
{
    DelayProcessor edited;
    DelayProcessor other;
    other.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

            other.processBlock (buffer, midi);

            // Stands in for the edited instance's own audio thread publishing its levels.
            edited.meterLevels.input.store (random.nextFloat(), std::memory_order_relaxed);
            edited.meterLevels.output.store (random.nextFloat(), std::memory_order_relaxed);
        }
    });

    // Host automation arrives off the message thread while editors come and go.
    std::thread automationThread ([&]
    {
        auto* pingPong = edited.apvts.getParameter (ids::pingPong);
        auto* time = edited.apvts.getParameter (ids::time);
        juce::Random random (11);

        while (running.load())
        {
            pingPong->setValueNotifyingHost (random.nextBool() ? 1.0f : 0.0f);
            time->setValueNotifyingHost (random.nextFloat());
            std::this_thread::yield();
        }
    });

    for (int i = 0; i < 60; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (edited.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (edited.getActiveEditor(), editor.get());

        if (i % 10 == 0)
            orv::test::snapshot (*editor);

        for (auto* meter : childrenOfType<MeterComponent> (*editor))
            meter->timerCallback();

        pumpMessages (50);

        // As a plug-in wrapper does when its window closes.
        edited.editorBeingDeleted (editor.get());
        editor.reset();
    }

    running.store (false);
    audioThread.join();
    automationThread.join();
    pumpMessages();

    // A last editor still follows its parameters: nothing of the earlier ones is left listening.
    std::unique_ptr<juce::AudioProcessorEditor> editor (edited.createEditorIfNeeded());
    const auto buttons = childrenOfType<juce::TextButton> (*editor);
    ASSERT_EQ (buttons.size(), 2u);
    EXPECT_EQ (buttons[0]->getButtonText(), "PING-PONG");

    const auto pingPongOn = edited.apvts.getRawParameterValue (ids::pingPong)->load() > 0.5f;
    EXPECT_EQ (buttons[0]->getToggleState(), pingPongOn);

    edited.apvts.getParameter (ids::pingPong)->setValueNotifyingHost (pingPongOn ? 0.0f : 1.0f);
    EXPECT_EQ (buttons[0]->getToggleState(), ! pingPongOn);

    edited.editorBeingDeleted (editor.get());
    editor.reset();
    EXPECT_GT (other.meterLevels.input.load(), 0.0f);
}
} // namespace
