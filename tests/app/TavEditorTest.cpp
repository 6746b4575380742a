/*
 * Tests the processing panel on a real TavAudioProcessor, hosted in a TavUIEditor page set, with a
 * FakeHost driven through its shared transport state and a ParameterRecorder listening to the
 * processor for parameter writes. Each test either works a control or changes processor state
 * directly. It then pumps the message loop so that asynchronous clicks and refreshes arrive, and
 * checks control values, the wash window's caption, the noise-reduction bay's state and the
 * recorded writes. The fixture attaches the recorder only after the editor exists and the host is
 * set. Table rows and learn presses depend on the state left by the steps before them.
 */
#include "EditorTestSupport.h"

#include "CreditsComponent.h"
#include "MeterComponent.h"
#include "TavAudioProcessor.h"
#include "TavEditor.h"
#include "TavPreferences.h"
#include "TavUIEditor.h"
#include "WashWindowComponent.h"

#include "ZNoiseReductionBay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>

namespace
{
using namespace editor_test;
using P = TavAudioProcessor;

/** The processing panel on a real processor, inside its page set, with a fake transport. */
class TavEditorTest : public ::testing::Test
{
protected:
    // The processor is prepared before the editor is built, and the loop is pumped first so that
    // the preparation's change message is delivered before any panel exists to react to it.
    TavEditorTest()
    {
        processor.prepareToPlay (44100.0, 512);
        processor.setPlayConfigDetails (2, 2, 44100.0, 512);
        tavlin::test::runMessageLoopFor (30); // the preparation's change message

        editor = std::make_unique<TavUIEditor> (processor, &processor.getProgress());
        editor->showPage (0);
        editor->setHost (&host);
        processor.addListener (&recorder);
    }

    // Detaches the recorder first, so the editor's teardown cannot report writes to it; the editor
    // then goes while the processor and host it points at still exist.
    ~TavEditorTest() override
    {
        processor.removeListener (&recorder);
        editor.reset();
    }

    TavEditor& panel() { return editor->getMainPanel(); }
    vesk::ZNoiseReductionBay& bay() { return processor.getNoiseReductionBay(); }
    juce::String caption() { return panel().getWashWindow().getDisplayText(); }

    /** A click through the button's own click path, delivered by the message loop. */
    static void click (juce::Button& button)
    {
        // triggerClick only posts the click as a message, so the listener runs when the loop is
        // pumped.
        button.triggerClick();
        tavlin::test::runMessageLoopFor (30);
    }

    /** LEARN as the mouse works it: pressed, released, then the click that the release makes. */
    void press (juce::Button& button) { button.setState (juce::Button::buttonDown); }
    // The release runs the panel's click handler directly, as a mouse release would, so the click
    // lands at once without any message-loop delivery.
    void release (juce::Button& button)
    {
        button.setState (juce::Button::buttonNormal);
        panel().buttonClicked (&button);
    }

    // Declared first, so the GUI subsystem exists before the processor and editor are built and is
    // torn down after them, because members are destroyed in reverse order.
    juce::ScopedJuceInitialiser_GUI juce;
    ScopedSettingsFolder settings;
    P processor;
    FakeHost::State transport;
    // The host holds the transport state, which is why the transport is declared, and so
    // constructed, before the host; tests change the transport fields to steer the host.
    FakeHost host { transport };
    ParameterRecorder recorder;
    std::unique_ptr<TavUIEditor> editor;
};

TEST_F (TavEditorTest, DefaultViewAndNoWritesWhileBuilding)
{
    EXPECT_TRUE (recorder.writes.empty());
    EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> (0, 0, 780, 400));
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 780, 400));

    // The tuner knob starts at 3 and the reduction knob at 15 in the knobs' own units; a hum
    // slider at 0 is the OFF position.
    EXPECT_NEAR (panel().getTunerKnob().getValue(), 3.0, 1.0e-5);
    EXPECT_NEAR (panel().getReductionKnob().getValue(), 15.0, 1.0e-5);
    EXPECT_EQ (panel().getHumSlider().getValue(), 0.0); // OFF

    for (auto* slider : { &panel().getDeclickSlider(), &panel().getEnhanceSlider(), &panel().getBoostSlider() })
        EXPECT_EQ (slider->getValue(), 0.0);

    for (auto* button : std::initializer_list<juce::Button*> {
             &panel().getPreserveVoiceToggle(), &panel().getRemoveRumbleToggle(), &panel().getLearnToggle(),
             &panel().getDeclipperToggle(), &panel().getTrackToggle(), &panel().getNoiseOnlyToggle(),
             &panel().getNoiseReductionButton() })
        EXPECT_FALSE (button->getToggleState()) << button->getButtonText();

    EXPECT_FALSE (panel().isBusy());
    EXPECT_TRUE (caption().isEmpty());

    // Nothing on the panel takes the keyboard from the command shortcuts.
    for (auto* child : panel().getChildren())
        EXPECT_FALSE (child->getWantsKeyboardFocus()) << child->getName();
}

TEST_F (TavEditorTest, TooltipsWithTheirTypography)
{
    struct Tip
    {
        juce::SettableTooltipClient* control;
        const char* text; // UTF-8
    };

    // An empty text asserts that the control carries no tooltip at all.
    const Tip tips[] = {
        { &panel().getRemoveRumbleToggle(),
          "Remove Rumble Button - Takes out low-frequency noise at 40Hz and below– often "
          "found as background noise in video clips." },
        { &panel().getLearnToggle(),
          "Learn Noise Button - The Learn Noise button listens to the audio and determines the frequencies causing a "
          "broadband noise problem. Once this “noise profile” has been determined, Learn Noise also sets the Noise "
          "Tuner "
          "and Noise Reduction knobs automatically.  Hold this button down during a section of the audio that only "
          "contains the noise you want to remove." },
        { &panel().getNoiseOnlyToggle(), "“Noise Only” mode allows you to monitor just the offending broadband noise, "
                                         "providing useful feedback about the frequencies being removed." },
        { &panel().getBoostSlider(),
          "Boost Slider - Use this setting to increase the overall loudness of the audio.  Be "
          "careful not to over-use this setting." },
        { &panel().getNoiseReductionButton(), "Turns the noise reduction on or off." },
        { &panel().getWashWindow(),
          "Wash Window - Tavlin’s unique Wash Window provides a graphical representation of noise reduction. The left "
          "side of the window shows the unprocessed audio signal, and the right side shows the clean signal." },
        { &panel().getCreditsButton(), "" },
        { &panel().getProgressBar(), "" },
    };

    for (const auto& tip : tips)
        EXPECT_EQ (tip.control->getTooltip(), juce::String::fromUTF8 (tip.text));

    // Every control but the credits button carries a tip, and so does the wash window; labels and the
    // meter carry none.
    int withTip = 0;

    // Only the panel's direct children are counted, and only those that are tooltip clients with
    // non-empty text.
    for (auto* child : panel().getChildren())
        if (auto* client = dynamic_cast<juce::TooltipClient*> (child))
            withTip += client->getTooltip().isNotEmpty() ? 1 : 0;

    EXPECT_EQ (withTip, 14);
}

TEST_F (TavEditorTest, ControlParameterCaptionTable)
{
    // One step of the table: an action on the panel, the single parameter write it must cause, and
    // the caption it must leave.
    struct Row
    {
        const char* what;
        std::function<void (TavEditor&)> act;
        int parameter;
        float value;
        // Null means the caption must still read the sentinel seeded before the step.
        const char* caption; // null: the caption is not touched
    };

    using E = TavEditor;
    // Takes a pointer to a panel getter and sets that control synchronously, so the panel's slider
    // listener has run before the checks.
    auto slide = [] (auto slider, double v)
    { return [slider, v] (E& p) { (p.*slider)().setValue (v, juce::sendNotificationSync); }; };
    // Toggles go through the posted click path, so they are only seen after the loop pump in the
    // row loop.
    auto toggle = [] (auto button) { return [button] (E& p) { click ((p.*button)()); }; };

    // The rows run in order on one panel: "track off" is the second click on an already lit
    // toggle, and "noise only" follows "noise reduction on". Worked values: reduction 7.5 of 30
    // writes 0.25 and shows "- 8dB"; boost 2.5 of 10 writes 0.25 and shows "+10.0dB". The hum
    // positions 1, 2 and 0 write 0.0, 0.5 and 1.0.
    const Row rows[] = {
        { "tuner left end", slide (&E::getTunerKnob, -20.0), P::tunerBroadbandNR, 0.0f, "Tuner : -20dB" },
        { "tuner right end", slide (&E::getTunerKnob, 20.0), P::tunerBroadbandNR, 1.0f, "Tuner :  20dB" },
        { "reduction full", slide (&E::getReductionKnob, 30.0), P::amountBroadbandNR, 1.0f, "Reduction : -30dB" },
        { "reduction 7.5", slide (&E::getReductionKnob, 7.5), P::amountBroadbandNR, 0.25f, "Reduction : - 8dB" },
        { "declick half", slide (&E::getDeclickSlider, 0.5), P::clickCrackleDetection, 0.5f, "Declick :  50%" },
        { "enhance full", slide (&E::getEnhanceSlider, 1.0), P::enhance, 1.0f, "Enhance : 100%" },
        { "boost full", slide (&E::getBoostSlider, 10.0), P::boostVolume, 1.0f, "Boost : +40.0dB" },
        { "boost back to 0", slide (&E::getBoostSlider, 0.0), P::boostVolume, 0.0f, "Boost : +0.0dB" },
        { "boost 2.5", slide (&E::getBoostSlider, 2.5), P::boostVolume, 0.25f, "Boost : +10.0dB" },
        { "hum 50 Hz", slide (&E::getHumSlider, 1.0), P::humRemoval, 0.0f, nullptr },
        { "hum 60 Hz", slide (&E::getHumSlider, 2.0), P::humRemoval, 0.5f, nullptr },
        { "hum off", slide (&E::getHumSlider, 0.0), P::humRemoval, 1.0f, nullptr },
        { "preserve voice", toggle (&E::getPreserveVoiceToggle), P::preserveVoice, 1.0f, nullptr },
        { "remove rumble", toggle (&E::getRemoveRumbleToggle), P::removeRumble, 1.0f, nullptr },
        { "declipper", toggle (&E::getDeclipperToggle), P::declipper, 1.0f, nullptr },
        { "track", toggle (&E::getTrackToggle), P::track, 1.0f, nullptr },
        { "track off", toggle (&E::getTrackToggle), P::track, 0.0f, nullptr },
        { "noise reduction on", toggle (&E::getNoiseReductionButton), P::noiseReductionMode, 0.5f, nullptr },
        { "noise only", toggle (&E::getNoiseOnlyToggle), P::noiseReductionMode, 1.0f, nullptr },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Seeds a sentinel caption so that a step which leaves the caption alone can be told from
        // one that clears it.
        panel().getWashWindow().setDisplayText ("unchanged");
        recorder.writes.clear();

        row.act (panel());
        tavlin::test::runMessageLoopFor (30);

        // Exactly one write per action; duplicates or an echo from a refresh would fail the
        // assertion here.
        ASSERT_EQ (recorder.writes.size(), 1u);
        EXPECT_EQ (recorder.writes[0].first, row.parameter);
        EXPECT_FLOAT_EQ (recorder.writes[0].second, row.value);
        EXPECT_EQ (caption(), row.caption != nullptr ? juce::String (row.caption) : juce::String ("unchanged"));
        // The value must also be read back from the processor, not just reported to the listener.
        EXPECT_FLOAT_EQ (processor.getParameter (row.parameter), row.value);
    }

    // The caption shows only while a slider is dragged.
    panel().getTunerKnob().setValue (-20.0, juce::sendNotificationSync);
    // setValue leaves the caption showing; only the drag-end handler, called directly next,
    // empties it.
    EXPECT_EQ (caption(), "Tuner : -20dB");
    panel().sliderDragEnded (&panel().getTunerKnob());
    EXPECT_TRUE (caption().isEmpty());
}

TEST_F (TavEditorTest, SlidersRenderTheWashWindowAtOnce)
{
    auto& wash = panel().getWashWindow();
    // A fixed injected clock makes the render independent of wall time.
    juce::int64 now = 1000000;
    wash.setClock ([&now] { return now; });
    const auto before = wash.getWriteColumn();

    // Even the hum slider, which has no caption, brings a render.
    panel().getHumSlider().setValue (1.0, juce::sendNotificationSync);
    // One render advances the write column by one, wrapping at WashWindowComponent::size.
    EXPECT_EQ (wash.getWriteColumn(), (before + 1) % WashWindowComponent::size);
    EXPECT_TRUE (caption().isEmpty());
}

TEST_F (TavEditorTest, NoiseReductionButtonAndNoiseOnly)
{
    auto& button = panel().getNoiseReductionButton();
    auto& noiseOnly = panel().getNoiseOnlyToggle();

    click (noiseOnly); // noise only; the refresh shows the button on
    // Bay mode 2 is noise-only, written as 1.0; mode 1 is on (0.5) and mode 0 is off (0.0).
    EXPECT_EQ (bay().getMode(), 2);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_TRUE (noiseOnly.getToggleState());

    // Turning the button off writes one value and turns NOISE ONLY off with it.
    recorder.writes.clear();
    click (button);
    EXPECT_EQ (recorder.writes, (std::vector<std::pair<int, float>> { { P::noiseReductionMode, 0.0f } }));
    EXPECT_EQ (bay().getMode(), 0);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_FALSE (noiseOnly.getToggleState());

    // NOISE ONLY off while the button is off turns noise reduction on, and the refresh shows it.
    noiseOnly.setToggleState (true, juce::dontSendNotification);
    recorder.writes.clear();
    // The toggle was lit without notification while the bay is off, so this click turns it off and
    // writes 0.5, switching noise reduction on.
    click (noiseOnly);
    EXPECT_EQ (recorder.writes, (std::vector<std::pair<int, float>> { { P::noiseReductionMode, 0.5f } }));
    EXPECT_EQ (bay().getMode(), 1);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_FALSE (noiseOnly.getToggleState());
}

TEST_F (TavEditorTest, PresetsResetsAndRestoredStatesShowEverySetting)
{
    // A state with hum removal at 50 Hz, noise-only mode, voice, declipper and boost.
    processor.setParameter (P::humRemoval, 0.0f);
    processor.setParameter (P::noiseReductionMode, 1.0f);
    processor.setParameter (P::preserveVoice, 1.0f);
    processor.setParameter (P::declipper, 1.0f);
    processor.setParameter (P::boostVolume, 0.5f);
    processor.setParameter (P::enhance, 0.75f);
    processor.setParameter (P::clickCrackleDetection, 0.25f);
    juce::MemoryBlock state;
    // Captures the parameters set above so they can be restored after a reset.
    processor.getStateInformation (state);

    // The reset reaches the panel through a refresh, hence the loop pump before any control is
    // checked.
    processor.resetToDefaults();
    tavlin::test::runMessageLoopFor (30);
    EXPECT_EQ (panel().getHumSlider().getValue(), 0.0);
    EXPECT_FALSE (panel().getNoiseOnlyToggle().getToggleState());
    EXPECT_FALSE (panel().getNoiseReductionButton().getToggleState());

    ASSERT_TRUE (processor.restoreState (state.getData(), (int) state.getSize()));
    tavlin::test::runMessageLoopFor (30);
    // A humRemoval of 0.0 shows as slider position 1 (50 Hz); the boost parameter 0.5 shows as 5.0
    // on the 0 to 10 boost slider.
    EXPECT_EQ (panel().getHumSlider().getValue(), 1.0); // 50 Hz
    EXPECT_TRUE (panel().getNoiseOnlyToggle().getToggleState());
    EXPECT_TRUE (panel().getNoiseReductionButton().getToggleState());
    EXPECT_TRUE (panel().getPreserveVoiceToggle().getToggleState());
    EXPECT_TRUE (panel().getDeclipperToggle().getToggleState());
    EXPECT_NEAR (panel().getBoostSlider().getValue(), 5.0, 1.0e-5);
    EXPECT_NEAR (panel().getEnhanceSlider().getValue(), 0.75, 1.0e-6);
    EXPECT_NEAR (panel().getDeclickSlider().getValue(), 0.25, 1.0e-6);

    // 60 Hz, then a reset: back to OFF and noise reduction off.
    processor.setParameter (P::humRemoval, 0.5f);
    tavlin::test::runMessageLoopFor (30);
    EXPECT_EQ (panel().getHumSlider().getValue(), 2.0);

    // Cleared so the next check covers only the reset and its refresh, which must write nothing.
    recorder.writes.clear();
    processor.resetToDefaults();
    tavlin::test::runMessageLoopFor (30);
    EXPECT_EQ (panel().getHumSlider().getValue(), 0.0);
    EXPECT_FALSE (panel().getNoiseOnlyToggle().getToggleState());
    EXPECT_FALSE (panel().getPreserveVoiceToggle().getToggleState());
    EXPECT_EQ (panel().getBoostSlider().getValue(), 0.0);
    EXPECT_TRUE (recorder.writes.empty()); // the refresh itself writes nothing
}

TEST_F (TavEditorTest, LearnPressAndRelease)
{
    auto& learn = panel().getLearnToggle();
    // 2.5 s at 44100 Hz gives the learn region's start sample of 110250.
    transport.position = 2.5;

    press (learn);
    // The toggle count goes from 0 to 1, meaning the press started playback; the region is 12288
    // samples long.
    EXPECT_EQ (transport.toggles, 1); // playback started
    EXPECT_EQ (processor.getLearnRegion().startSample, 110250);
    EXPECT_EQ (processor.getLearnRegion().lengthSamples, 12288);
    EXPECT_EQ (bay().isLearning(), 1);

    release (learn);
    // LEARN must be unlit right after the release and still unlit after the loop pump.
    EXPECT_FALSE (learn.getToggleState());
    tavlin::test::runMessageLoopFor (30);
    EXPECT_FALSE (learn.getToggleState());

    // The audio thread ends learning; the refresh shows the result with LEARN unlit.
    feed (processor, 8);
    // Fed blocks let the processor end learning; the panel only shows this through a refresh, so
    // the test waits for the button to light.
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return panel().getNoiseReductionButton().getToggleState(); }))
        << "the panel never showed the end of learning";
    // A further pump gives any later refresh time to arrive before the final state is compared.
    tavlin::test::runMessageLoopFor (100);
    EXPECT_EQ (bay().isLearning(), 0);
    EXPECT_EQ (bay().getMode(), 1);
    EXPECT_TRUE (panel().getNoiseReductionButton().getToggleState());
    EXPECT_FALSE (learn.getToggleState());
    EXPECT_NEAR (panel().getTunerKnob().getValue(), bay().getTuner(), 1.0e-5);
    EXPECT_NEAR (panel().getReductionKnob().getValue(), bay().getReduction(), 1.0e-5);

    // Playing already: the next presses do not pause; a position that is no time from the start counts as 0.
    struct Position
    {
        double seconds;
        juce::int64 startSample;
    };

    // One sample's time, 1/44100 s, gives start sample 1; zero, negative and NaN positions all
    // give 0. The toggle count stays at 1 because playback is already running.
    for (auto p : { Position { 0.0, 0 }, Position { 1.0 / 44100.0, 1 }, Position { -1.0, 0 },
                    Position { std::numeric_limits<double>::quiet_NaN(), 0 } })
    {
        transport.position = p.seconds;
        press (learn);
        EXPECT_EQ (transport.toggles, 1);
        EXPECT_EQ (processor.getLearnRegion().startSample, p.startSample) << p.seconds;
        release (learn);
    }
}

TEST_F (TavEditorTest, LearnNeedsMediaInThePlayer)
{
    auto& learn = panel().getLearnToggle();
    // With no media in the player, the press must leave the transport, bay mode and learn region
    // exactly as they are set here.
    transport.mediaInPlayer = false;
    processor.getLearnRegion() = { 500, 1000 };
    processor.setParameter (P::noiseReductionMode, 0.5f);
    tavlin::test::runMessageLoopFor (30);

    press (learn);
    release (learn);
    tavlin::test::runMessageLoopFor (30);

    EXPECT_EQ (transport.toggles, 0);
    EXPECT_EQ (bay().isLearning(), 0);
    EXPECT_EQ (bay().getMode(), 1); // learning would have switched noise reduction off for good
    EXPECT_EQ (processor.getLearnRegion().startSample, 500);
    EXPECT_FALSE (learn.getToggleState());
}

TEST_F (TavEditorTest, OptionClickOnLearnClearsWithoutLearning)
{
    auto& learn = panel().getLearnToggle();
    // Channel 0's profile is filled with -70 and applied, so that a clear is visible as a change.
    auto* profile = bay().getChannelNoiseProfile (0);
    ASSERT_NE (profile, nullptr);
    juce::FloatVectorOperations::fill (profile->getData(), -70.0f, profile->getLength());
    bay().applyNoiseProfiles();
    // A non-zero region shows whether the clear reset it.
    processor.getLearnRegion() = { 4410, 12288 };
    // The Option modifier is read from the fake transport state.
    transport.option = true;

    press (learn);
    EXPECT_EQ (bay().isLearning(), 0);
    EXPECT_EQ (transport.toggles, 0);
    release (learn);

    EXPECT_TRUE (panel().isTimerRunning (TavEditor::clearProfileTimer));
    // The clear is deferred to the timer, so the profile still holds the filled value after the
    // release.
    EXPECT_EQ (profile->getData()[10], -70.0f); // the clear waits 50 ms

    // Blocks arriving in the meantime install no learned profile over the clear.
    feed (processor, 8);
    // The timer callback is called directly instead of waiting out the delay; blocks fed before it
    // must not restore a learned profile.
    panel().timerCallback (TavEditor::clearProfileTimer);

    EXPECT_FALSE (panel().isTimerRunning (TavEditor::clearProfileTimer));
    EXPECT_EQ (processor.getLearnRegion().startSample, 0);
    EXPECT_EQ (processor.getLearnRegion().lengthSamples, 0);

    feed (processor, 8);
    // After the clear and more blocks, every bin of channel 0 reads -48.
    for (int i = 0; i < profile->getLength(); ++i)
        ASSERT_EQ (profile->getData()[i], -48.0f) << i;

    // Without Option a click starts no clear.
    transport.option = false;
    press (learn);
    release (learn);
    EXPECT_FALSE (panel().isTimerRunning (TavEditor::clearProfileTimer));
}

/** Counts the repaint requests that reach a component. */
struct RepaintCounter : public juce::CachedComponentImage
{
    // Holds a reference to the caller's counter; both invalidate hooks increment it and report
    // success.
    explicit RepaintCounter (int& c) : count (c) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return ++count, true; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++count, true; }
    void releaseResources() override {}
    int& count;
};

TEST_F (TavEditorTest, BusyDisplayFreezesTheMeter)
{
    int repaints = 0;
    auto& meter = panel().getMeter();
    // The component takes ownership of the image, hence release() on the unique_ptr.
    meter.setCachedComponentImage (std::make_unique<RepaintCounter> (repaints).release());
    // Reset after attaching, in case attaching the image triggered an invalidation.
    repaints = 0;
    auto& level = processor.getOutputMeter().level[0];

    // Silence: the meter at rest is not repainted.
    panel().timerCallback (TavEditor::meterTimer);
    // At silence the meter timer tick requests no repaint; at level 0.5 it requests exactly one.
    EXPECT_EQ (repaints, 0);

    level = 0.5f;
    panel().timerCallback (TavEditor::meterTimer);
    EXPECT_EQ (repaints, 1);

    editor->setBusy (true);
    editor->setBusyText ("Exporting");
    EXPECT_TRUE (editor->isBusy());
    EXPECT_TRUE (panel().getProgressBar().isVisible());
    EXPECT_EQ (panel().getProgressBar().getBounds(), panel().getWashWindow().getBounds());
    // A disc on a square: what lies around it must still be painted, so the bar is not opaque.
    EXPECT_FALSE (panel().getProgressBar().isOpaque());

    panel().timerCallback (TavEditor::meterTimer);
    panel().timerCallback (TavEditor::meterTimer);
    // While busy, two ticks add no repaint even though the level is non-zero.
    EXPECT_EQ (repaints, 1);

    editor->setBusy (false);
    EXPECT_FALSE (editor->isBusy());
    // The level is set again before the tick after busy ends, which must bring exactly one more
    // repaint.
    level = 0.5f;
    panel().timerCallback (TavEditor::meterTimer);
    EXPECT_EQ (repaints, 2);
    // It follows at the window's vertical blanks, which run anyway: no timer of its own wakes the program.
    EXPECT_FALSE (panel().isTimerRunning (TavEditor::meterTimer));
    EXPECT_TRUE (panel().followsMeterAtVerticalBlanks());

    // Detaching deletes the counter, which refers to the local repaints variable and must not
    // outlive this test.
    meter.setCachedComponentImage (nullptr);
}

TEST_F (TavEditorTest, PagesAndCreditsSwitches)
{
    auto& credits = editor->getCreditsPage();
    auto& prefs = editor->getPreferences();

    EXPECT_EQ (panel().getParentComponent(), editor.get());
    // Credits replaces the panel as the editor's only shown page; the panel is left without a
    // parent.
    click (panel().getCreditsButton());
    EXPECT_EQ (credits.getParentComponent(), editor.get());
    EXPECT_EQ (panel().getParentComponent(), nullptr);
    EXPECT_EQ (credits.getVersionLabel().getText(), "Version 5.0.0");

    // Hide help tips: the preference and the panel's tooltip window follow at once.
    EXPECT_TRUE (panel().areTooltipsEnabled());
    click (credits.getHideHelpTipsToggle());
    EXPECT_FALSE (prefs.getHelpTips());
    EXPECT_FALSE (panel().areTooltipsEnabled());
    // A second click restores both the preference and the panel's tooltips.
    click (credits.getHideHelpTipsToggle());
    EXPECT_TRUE (prefs.getHelpTips());
    EXPECT_TRUE (panel().areTooltipsEnabled());

    click (credits.getAnalyzeToggle());
    EXPECT_FALSE (prefs.getAnalyze());

    click (credits.getDoneButton());
    EXPECT_EQ (panel().getParentComponent(), editor.get());
    EXPECT_EQ (credits.getParentComponent(), nullptr);

    // Coming back, the page shows what the store holds.
    prefs.setAnalyze (true);
    prefs.setHelpTips (false);
    // Page 1 is the credits page; its toggles are re-read from the store on showing, and
    // hide-help-tips is lit when help tips are off.
    editor->showPage (1);
    EXPECT_TRUE (credits.getAnalyzeToggle().getToggleState());
    EXPECT_TRUE (credits.getHideHelpTipsToggle().getToggleState());

    // An index with no page leaves the editor with no child components.
    editor->showPage (7);
    EXPECT_EQ (editor->getNumChildComponents(), 0);
}

// The credits page's toggle labels are read on its light-grey picture: their text keeps the contrast that
// small text needs (4.5:1), measured against what the page paints under each label.
TEST_F (TavEditorTest, CreditsTogglesAreLegibleOnThePage)
{
    auto& credits = editor->getCreditsPage();
    editor->showPage (1);

    // Relative luminance: each sRGB channel is linearised, then weighted 0.2126, 0.7152 and
    // 0.0722. White gives 1.0 and black 0.0.
    const auto luminance = [] (juce::Colour c)
    {
        const auto linear = [] (float v)
        { return v <= 0.04045f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f); };
        return 0.2126f * linear (c.getFloatRed()) + 0.7152f * linear (c.getFloatGreen())
               + 0.0722f * linear (c.getFloatBlue());
    };
    // Ratio of the lighter luminance plus 0.05 to the darker plus 0.05; white on black gives 1.05
    // / 0.05 = 21.
    const auto contrast = [&] (juce::Colour a, juce::Colour b)
    {
        const auto la = luminance (a), lb = luminance (b);
        return (std::max (la, lb) + 0.05f) / (std::min (la, lb) + 0.05f);
    };

    // The page alone (its picture), then the page with its children.
    juce::Image page (juce::Image::ARGB, credits.getWidth(), credits.getHeight(), true);
    {
        // Only the page's own paint goes into this image, so the pixels show what lies under the
        // labels.
        juce::Graphics g (page);
        credits.paint (g);
    }
    // The snapshot includes children, so it holds the drawn labels for the per-pixel comparison.
    const auto shown = credits.createComponentSnapshot (credits.getLocalBounds(), true, 1.0f);

    for (auto* toggle : { &credits.getHideHelpTipsToggle(), &credits.getAnalyzeToggle() })
    {
        SCOPED_TRACE (toggle->getButtonText().toStdString());
        const auto area = toggle->getBounds();

        // The brightest and darkest of the page under the label: the text must stand out from both.
        float lightest = 0.0f, darkest = 1.0f;
        juce::Colour lightestColour, darkestColour;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = page.getPixelAt (x, y);
                const auto l = luminance (c);

                // Using >= and <= means ties keep the last pixel scanned, which leaves a colour
                // chosen even on a uniform area.
                if (l >= lightest)
                    std::tie (lightest, lightestColour) = std::make_tuple (l, c);

                if (l <= darkest)
                    std::tie (darkest, darkestColour) = std::make_tuple (l, c);
            }

        // The ink is the toggle's text colour, which must reach 4.5:1 against both extremes of the
        // page under it.
        const auto ink = toggle->findColour (juce::ToggleButton::textColourId);
        EXPECT_GE (contrast (ink, lightestColour), 4.5f) << ink.toDisplayString (true);
        EXPECT_GE (contrast (ink, darkestColour), 4.5f) << ink.toDisplayString (true);

        // And as drawn: some pixel of the label reaches that contrast against the page under it.
        float best = 1.0f;

        // Starting one toggle-height in from the left skips a square at the toggle's left edge, so
        // only pixels to its right are measured.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX() + area.getHeight(); x < area.getRight(); ++x)
                best = std::max (best, contrast (shown.getPixelAt (x, y), page.getPixelAt (x, y)));

        EXPECT_GE (best, 4.5f);
    }
}

TEST_F (TavEditorTest, HelpTipsOffAtStartMeansNoTooltipWindow)
{
    // The editor is dropped first, so the new one is built from the preferences written below.
    editor.reset();
    {
        // The store is scoped so that it is gone before the new editor reads the preferences.
        TavPreferences prefs;
        prefs.setHelpTips (false);
        prefs.setFirstLaunch (false);
    }

    editor = std::make_unique<TavUIEditor> (processor, &processor.getProgress());
    EXPECT_FALSE (editor->isFirstLaunch());
    EXPECT_FALSE (panel().areTooltipsEnabled());
    EXPECT_TRUE (editor->getCreditsPage().getAnalyzeToggle().getToggleState());
    // With help tips off in the store, the hide-help-tips toggle starts lit.
    EXPECT_TRUE (editor->getCreditsPage().getHideHelpTipsToggle().getToggleState());

    // Turning help tips on through the editor enables the panel's tooltips at once.
    editor->setHelpTips (true);
    EXPECT_TRUE (panel().areTooltipsEnabled());
}

} // namespace
