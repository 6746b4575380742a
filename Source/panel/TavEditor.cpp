/*
 * The restoration panel: it builds the controls, turns each user change into a parameter write on
 * the processor, and sets every control back from the processor's state whenever the processor
 * broadcasts a change. The factory helpers below build the controls. The button and slider
 * callbacks convert control values to normalised parameter values and write them through
 * setParameterNotifyingHost. refresh reads the bays without sending notifications, so a refresh
 * never writes a parameter back. A LEARN press drives learning together with the host's player, a
 * 50 ms timer performs the Option-press clear, and the meter repaints at vertical blanks, at most
 * once every 80 ms.
 */
#include "TavEditor.h"

#include "EditorPages.h"
#include "MeterComponent.h"
#include "PanelHost.h"
#include "ProcessorParameter.h"
#include "TavAudioProcessor.h"
#include "TavAudioTapProcessor.h"
#include "TavPreferences.h"
#include "TavlinResources.h"
#include "WashWindowComponent.h"

#include "ZClickAndCrackleBay.h"
#include "ZDeclipping.h"
#include "ZEnhancementBay.h"
#include "ZMaximizer.h"
#include "ZNoiseReductionBay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <mutex>

namespace
{
// Length of the learn region that a LEARN press sets up; at 48 kHz, 12288 samples is 0.256 s of
// audio.
constexpr int learnLengthSamples = 12288;
// Delay between the click of an Option press on LEARN and the clearing of the noise profiles.
constexpr int clearDelayMs = 50;
constexpr int meterPeriodMs = 80;

// Black at half alpha, used for the text of every label.
const juce::Colour labelColour (0x80000000);

// Decodes an embedded image; data that does not decode gives an invalid image, which then simply
// draws nothing.
juce::Image loadImage (const void* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// The tip is read as UTF-8 so that the multi-byte punctuation in the tips shows correctly; the
// component name is the same for every toggle.
std::unique_ptr<juce::ToggleButton> makeToggle (const char* text, const char* tip)
{
    auto toggle = std::make_unique<juce::ToggleButton> ("new toggle button");
    toggle->setButtonText (text);
    toggle->setTooltip (juce::String::fromUTF8 (tip));
    return toggle;
}

// No text box is shown; an interval of 0 makes the slider continuous, and 1.0 restricts it to
// whole steps.
std::unique_ptr<juce::Slider> makeSlider (juce::Slider::SliderStyle style, double minimum, double maximum,
                                          double interval, const char* tip)
{
    auto slider = std::make_unique<juce::Slider> ("new slider");
    slider->setSliderStyle (style);
    slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    slider->setRange (minimum, maximum, interval);
    slider->setTooltip (juce::String::fromUTF8 (tip));
    return slider;
}

/** A continuous slider over the DSP range of a parameter. */
std::unique_ptr<juce::Slider> makeParameterSlider (juce::Slider::SliderStyle style, int parameter, const char* tip)
{
    // The slider works in the parameter's DSP units; writeValue later converts them to the
    // normalised 0..1 value.
    const auto& range = ProcessorParameter::table[parameter];
    return makeSlider (style, range.minimum, range.maximum, 0.0, tip);
}

std::unique_ptr<juce::Label> makeLabel (const char* text, float height, juce::Justification justification)
{
    // Labels are display-only: no click or double-click ever opens an editor on them.
    auto label = std::make_unique<juce::Label> ("new label", text);
    label->setFont (juce::Font (height, juce::Font::plain));
    label->setJustificationType (justification);
    label->setEditable (false, false, false);
    label->setColour (juce::Label::textColourId, labelColour);
    return label;
}

// The first image is drawn normally and the second in the down state, with no separate hover
// image; images rescale with the button and keep their proportions.
std::unique_ptr<juce::ImageButton> makeImageButton (const juce::Image& normal, const juce::Image& down)
{
    auto button = std::make_unique<juce::ImageButton> ("new button");
    button->setImages (false, true, true, normal, 1.0f, juce::Colours::transparentBlack, juce::Image(), 1.0f,
                       juce::Colours::transparentBlack, down, 1.0f, juce::Colours::transparentBlack, 0.0f);
    return button;
}

/** The noise-reduction bay's modes, the DSP values of "Noise Reduction Mode". */
enum NoiseReductionMode
{
    modeOff,
    modeOn,
    // These are DSP values, so they are written through writeValue, which normalises them with the
    // parameter table.
    modeNoiseOnly
};

/** Hum slider positions 0 (off), 1 (50 Hz) and 2 (60 Hz) and the bay's hum modes they select. */
constexpr int humModeForPosition[] = { 2, 0, 1 };

/** The slider position that shows the bay's hum mode (0 = 50 Hz, 1 = 60 Hz, 2 = off). */
int humPositionForMode (int mode)
{
    // Inverse lookup of humModeForPosition: mode 0 gives position 1, mode 1 gives position 2, mode
    // 2 gives position 0, and any unknown mode also falls back to position 0 (off).
    const auto* found = std::find (std::begin (humModeForPosition), std::end (humModeForPosition), mode);
    return found != std::end (humModeForPosition) ? (int) (found - std::begin (humModeForPosition)) : 0;
}

// Indexed by TipIndex, so the order of the entries here must match that enum exactly.
const char* const tips[] = {
    "Preserve Voice Button - This is a special pre- filtering mode which removes frequencies above the range of the "
    "human voice.",
    "Remove Rumble Button - Takes out low-frequency noise at 40Hz and below\xe2\x80\x93 often found as background "
    "noise in video clips.",
    "Learn Noise Button - The Learn Noise button listens to the audio and determines the frequencies causing a "
    "broadband noise problem. Once this \xe2\x80\x9cnoise profile\xe2\x80\x9d has been determined, Learn Noise also "
    "sets the Noise Tuner and Noise Reduction knobs automatically.  Hold this button down during a section of the "
    "audio that only contains the noise you want to remove.",
    "Noise Tuner Knob - Helps you \xe2\x80\x9ctune in\xe2\x80\x9d the hiss and background noise you want to remove. "
    "(The Learn Noise button sets this control automatically \xe2\x80\x93 or you can adjust it manually)",
    "Noise Reduction Knob - Controls the amount of noise reduction being applied. (The Learn Noise button sets this "
    "control automatically \xe2\x80\x93 or you can adjust it manually)",
    "Remove Click & Crackle Slider - This single slider controls the threshold level for both click and crackle "
    "reduction. (Moving it right removes more clicks and crackles \xe2\x80\x93 moving it left removes fewer clicks "
    "and crackles)",
    "Enhance Slider - The Enhance slider is used to add \xe2\x80\x9csparkle\xe2\x80\x9d back into the audio signal. It "
    "can help to restore frequencies that may have been lost in old or degraded media.",
    "Remove Hum Controls - Used for eliminating hum introduced into digital audio & video files from electrical "
    "interference. Use 60Hz for regions using 60Hz electrical systems (North/South America), and 50Hz in regions "
    "using 50Hz systems (Africa/ Asia/Australia/Europe).",
    "Declipper - Fix distortion in the audio that can happen when it was recorded too loud.",
    "Boost Slider - Use this setting to increase the overall loudness of the audio.  Be careful not to over-use this "
    "setting.",
    "The Track setting automatically applies less noise reduction on louder parts of the audio.",
    "Turns the noise reduction on or off.",
    "\xe2\x80\x9cNoise Only\xe2\x80\x9d mode allows you to monitor just the offending broadband noise, providing "
    "useful feedback about the frequencies being removed.",
    "Wash Window - Tavlin\xe2\x80\x99s unique Wash Window provides a graphical representation of noise reduction. The "
    "left side of the window shows the unprocessed audio signal, and the right side shows the clean signal.",
};

// Each enumerator is the position of its text in tips; adding a tip means adding it at the same
// position in both.
enum TipIndex
{
    preserveVoiceTip,
    removeRumbleTip,
    learnTip,
    tunerTip,
    reductionTip,
    declickTip,
    enhanceTip,
    humTip,
    declipperTip,
    boostTip,
    trackTip,
    noiseReductionTip,
    noiseOnlyTip,
    washWindowTip
};
} // namespace

//==============================================================================
TavEditor::TavEditor (TavAudioProcessor& processorToUse, EditorPages* ownerToUse, TavPreferences* preferencesToUse,
                      double* progress)
    : owner (ownerToUse), preferences (preferencesToUse), processor (processorToUse)
{
    using J = juce::Justification;
    using S = juce::Slider;

    // Most sliders take the DSP range of their parameter; hum uses positions 0..2 in whole steps,
    // and boost runs from 0 to 10 and is divided by 10 when written.
    preserveVoiceToggle = makeToggle ("PRESERVE VOICE", tips[preserveVoiceTip]);
    removeRumbleToggle = makeToggle ("REMOVE RUMBLE", tips[removeRumbleTip]);
    learnToggle = makeToggle ("LEARN", tips[learnTip]);
    tunerKnob = makeParameterSlider (S::RotaryVerticalDrag, TavAudioProcessor::tunerBroadbandNR, tips[tunerTip]);
    reductionKnob =
        makeParameterSlider (S::RotaryVerticalDrag, TavAudioProcessor::amountBroadbandNR, tips[reductionTip]);
    declickSlider =
        makeParameterSlider (S::LinearHorizontal, TavAudioProcessor::clickCrackleDetection, tips[declickTip]);
    enhanceSlider = makeParameterSlider (S::LinearHorizontal, TavAudioProcessor::enhance, tips[enhanceTip]);
    tunerLabel = makeLabel ("NOISE TUNER", 18.0f, J::centred);
    reductionLabel = makeLabel ("NOISE REDUCTION", 18.0f, J::centred);
    declickLabel = makeLabel ("DECLICK", 15.0f, J::centred);
    enhanceLabel = makeLabel ("ENHANCE", 15.0f, J::centred);
    humSlider = makeSlider (S::LinearHorizontal, 0.0, 2.0, 1.0, tips[humTip]);
    humOffLabel = makeLabel ("OFF", 15.0f, J::centredLeft);
    hum50Label = makeLabel ("50", 15.0f, J::centredLeft);
    hum60Label = makeLabel ("60", 15.0f, J::centredLeft);
    humLabel = makeLabel ("REMOVE HUM", 15.0f, J::centredLeft);
    noiseReductionLabel = makeLabel ("NOISE REDUCTION", 15.0f, J::centredLeft);
    creditsButton =
        makeImageButton (loadImage (TavlinResources::wordmark_png, TavlinResources::wordmark_pngSize), juce::Image());
    declipperToggle = makeToggle ("DECLIPPER", tips[declipperTip]);
    boostSlider = makeSlider (S::LinearHorizontal, 0.0, 10.0, 0.0, tips[boostTip]);
    boostLabel = makeLabel ("BOOST", 15.0f, J::centred);
    trackToggle = makeToggle ("TRACK", tips[trackTip]);
    noiseReductionButton = makeImageButton (
        loadImage (TavlinResources::noise_reduction_off_png, TavlinResources::noise_reduction_off_pngSize),
        loadImage (TavlinResources::noise_reduction_on_png, TavlinResources::noise_reduction_on_pngSize));
    noiseReductionButton->setTooltip (tips[noiseReductionTip]);
    noiseOnlyToggle = makeToggle ("NOISE ONLY", tips[noiseOnlyTip]);

    // Every button and slider reports to this editor, which tells the controls apart by pointer in
    // its callbacks; labels get no listener.
    for (auto* button : std::initializer_list<juce::Button*> {
             preserveVoiceToggle.get(), removeRumbleToggle.get(), learnToggle.get(), creditsButton.get(),
             declipperToggle.get(), trackToggle.get(), noiseReductionButton.get(), noiseOnlyToggle.get() })
    {
        addAndMakeVisible (*button);
        button->addListener (this);
    }

    for (auto* slider : { tunerKnob.get(), reductionKnob.get(), declickSlider.get(), enhanceSlider.get(),
                          humSlider.get(), boostSlider.get() })
    {
        addAndMakeVisible (*slider);
        slider->addListener (this);
    }

    for (auto* label :
         { tunerLabel.get(), reductionLabel.get(), declickLabel.get(), enhanceLabel.get(), humOffLabel.get(),
           hum50Label.get(), hum60Label.get(), humLabel.get(), noiseReductionLabel.get(), boostLabel.get() })
        addAndMakeVisible (*label);

    // The meter keeps a pointer to the processor's meter data, so the processor must outlive this
    // editor.
    meter = std::make_unique<MeterComponent> (&processor.getOutputMeter());
    addAndMakeVisible (*meter);

    // The meter follows at the window's vertical blanks, which run anyway, rather than on a timer of its own.
    meterBlank = juce::VBlankAttachment (this,
                                         [this]
                                         {
                                             // The counter is unsigned, so the subtraction below
                                             // still gives the right elapsed time when the counter
                                             // wraps around.
                                             const auto now = juce::Time::getMillisecondCounter();

                                             if (now - lastMeterTick >= (juce::uint32) meterPeriodMs)
                                             {
                                                 lastMeterTick = now;
                                                 // No framework timer is ever started with
                                                 // meterTimer; this direct call is the meter's only
                                                 // trigger.
                                                 timerCallback (meterTimer);
                                             }
                                         });

    // Each change message the processor broadcasts leads to refresh; the registration is removed
    // in the destructor.
    processor.addChangeListener (this);

    // The wash window receives the processor here but is only attached, with the block size, in
    // refresh.
    washWindow = std::make_unique<WashWindowComponent> (&processor);
    washWindow->setTooltip (juce::String::fromUTF8 (tips[washWindowTip]));
    addAndMakeVisible (*washWindow);

    // The bar follows the double by reference, so the pointer passed in must be non-null and must
    // outlive the bar.
    progressBar = std::make_unique<juce::ProgressBar> (*progress);
    addAndMakeVisible (*progressBar);
    progressBar->setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff000000));
    progressBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff0080f0));
    // Hidden until setBusy (true); its visibility doubles as the busy flag that isBusy reports.
    progressBar->setVisible (false);

    // The wash window's square reaches 4 px into TRACK and LEARN; the toggles stay whole above it.
    trackToggle->toFront (false);
    learnToggle->toFront (false);

    // Called once every control and the wash window exist, because refresh touches all of them.
    refresh();

    // Starts out released, so the first down state LEARN reports is read as a press.
    learnHeld = false;
    tooltipWindow = nullptr;
    // Tips default to on when no preferences object was given.
    setTooltipsEnabled (preferences == nullptr || preferences->getHelpTips());

    for (auto* control : std::initializer_list<juce::Component*> {
             preserveVoiceToggle.get(), removeRumbleToggle.get(), learnToggle.get(), tunerKnob.get(),
             reductionKnob.get(), declickSlider.get(), enhanceSlider.get(), humSlider.get(), creditsButton.get(),
             declipperToggle.get(), boostSlider.get(), trackToggle.get(), noiseReductionButton.get(),
             noiseOnlyToggle.get() })
    {
        // Clicks never move keyboard focus onto these controls.
        control->setWantsKeyboardFocus (false);
        control->setMouseClickGrabsKeyboardFocus (false);
    }

    for (auto* slider : { declickSlider.get(), enhanceSlider.get(), humSlider.get(), boostSlider.get() })
        slider->setColour (juce::Slider::trackColourId, juce::Colour (0xffffffff));

    // For these two buttons, the toggle state has already flipped by the time buttonClicked reads
    // it.
    noiseReductionButton->setClickingTogglesState (true);
    noiseOnlyToggle->setClickingTogglesState (true);

    // LEARN is lit only while it is held or while the bay learns: a click never toggles it.
    learnToggle->setClickingTogglesState (false);

    // The fixed size matches the pixel layout in resized; the look-and-feel is cleared again in
    // the destructor.
    setSize (780, 400);
    setLookAndFeel (&lookAndFeel);
    backgroundImage = loadImage (TavlinResources::panel_background_png, TavlinResources::panel_background_pngSize);

    // The framework counts a bar with an opaque background colour as opaque, but ours is a disc: the
    // corners must show the round recess behind it, so the panel and the wash window paint under it.
    progressBar->setOpaque (false);
}

TavEditor::~TavEditor()
{
    // The clear timer and the vertical-blank callback are stopped first, so neither can run
    // against controls that are being released below.
    stopTimer (clearProfileTimer);
    meterBlank = juce::VBlankAttachment();

    preserveVoiceToggle.reset();
    removeRumbleToggle.reset();
    learnToggle.reset();
    tunerKnob.reset();
    reductionKnob.reset();
    declickSlider.reset();
    enhanceSlider.reset();
    tunerLabel.reset();
    reductionLabel.reset();
    declickLabel.reset();
    enhanceLabel.reset();
    humSlider.reset();
    humOffLabel.reset();
    hum50Label.reset();
    hum60Label.reset();
    humLabel.reset();
    noiseReductionLabel.reset();
    creditsButton.reset();
    declipperToggle.reset();
    boostSlider.reset();
    boostLabel.reset();
    trackToggle.reset();
    noiseReductionButton.reset();
    noiseOnlyToggle.reset();

    // Released before the listener removal below, so no refresh can reach a destroyed wash window.
    washWindow.reset(); // detaches from the processor first
    progressBar.reset();
    meter.reset();
    tooltipWindow.reset();

    processor.removeChangeListener (this);
    // Cleared because the look-and-feel member is destroyed after this body returns.
    setLookAndFeel (nullptr);
}

//==============================================================================
void TavEditor::paint (juce::Graphics& g)
{
    // White shows through wherever the background image is transparent or does not reach.
    g.fillAll (juce::Colours::white);
    g.drawImageAt (backgroundImage, 0, 0);
}

void TavEditor::resized()
{
    // Absolute pixel positions for the fixed 780 by 400 panel; moving one control may require
    // moving its label too.
    tunerKnob->setBounds (20, 16, 234, 234);
    reductionKnob->setBounds (520, 16, 234, 234);
    declickSlider->setBounds (70, 284, 180, 24);
    enhanceSlider->setBounds (544, 284, 180, 24);
    humSlider->setBounds (193, 339, 76, 24);
    boostSlider->setBounds (344, 339, 128, 24);
    preserveVoiceToggle->setBounds (32, 328, 42, 60);
    removeRumbleToggle->setBounds (104, 328, 42, 60);
    declipperToggle->setBounds (247, 16, 42, 50);
    trackToggle->setBounds (482, 16, 42, 50);
    noiseOnlyToggle->setBounds (247, 195, 42, 50);
    learnToggle->setBounds (482, 195, 42, 50);
    noiseReductionButton->setBounds (363, 230, 54, 54);
    creditsButton->setBounds (520, 336, 220, 48);

    tunerLabel->setBounds (64, 248, 150, 24);
    reductionLabel->setBounds (562, 248, 150, 24);
    declickLabel->setBounds (12, 284, 64, 24);
    enhanceLabel->setBounds (480, 284, 72, 24);
    humOffLabel->setBounds (177, 320, 40, 24);
    hum50Label->setBounds (219, 320, 32, 24);
    hum60Label->setBounds (252, 320, 32, 24);
    humLabel->setBounds (185, 364, 104, 24);
    noiseReductionLabel->setBounds (340, 284, 136, 24);
    boostLabel->setBounds (296, 338, 48, 24);

    washWindow->setBounds (290, 32, 196, 196);
    // Shares the wash window's square and was added after it, so while busy it is drawn on top.
    progressBar->setBounds (290, 32, 196, 196);
    meter->setBounds (308, 320, 160, 14);
}

//==============================================================================
void TavEditor::setTooltipsEnabled (bool on)
{
    // A tooltip window with no parent serves every component on the desktop and appears after 700
    // ms; resetting it turns all tips off.
    if (on)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 700);
    else
        tooltipWindow.reset();
}

void TavEditor::setBusy (bool busy)
{
    progressBar->setVisible (busy);
}

bool TavEditor::isBusy() const
{
    return progressBar->isVisible();
}

void TavEditor::setBusyText (const juce::String& text)
{
    progressBar->setTextToDisplay (text);
}

//==============================================================================
void TavEditor::write (int parameter, float value)
{
    // value is normalised to 0..1; the processor also passes it on to its parameter listeners.
    processor.setParameterNotifyingHost (parameter, value);
}

void TavEditor::writeValue (int parameter, double value)
{
    // Converts a DSP value through the parameter table; a toggle, for example, passes true as 1.0.
    write (parameter, ProcessorParameter::table[parameter].toNormalised (value));
}

void TavEditor::showCaption (const char* format, double value)
{
    char text[64];
    // The text is truncated to 63 characters plus the terminator; format must consume exactly one
    // double.
    std::snprintf (text, sizeof (text), format, value);
    washWindow->setDisplayText (text);
}

void TavEditor::buttonClicked (juce::Button* button)
{
    const auto on = button->getToggleState();

    if (button == noiseReductionButton.get())
    {
        // Turning the button off also unlights NOISE ONLY without a notification, so no second
        // mode write follows.
        writeValue (TavAudioProcessor::noiseReductionMode, on ? modeOn : modeOff);

        if (!on)
            noiseOnlyToggle->setToggleState (false, juce::dontSendNotification);
    }
    else if (button == noiseOnlyToggle.get())
    {
        writeValue (TavAudioProcessor::noiseReductionMode, on ? modeNoiseOnly : modeOn);
    }
    else if (button == preserveVoiceToggle.get())
    {
        // The bool is promoted to a DSP value of 0.0 or 1.0 before it is normalised.
        writeValue (TavAudioProcessor::preserveVoice, on);
    }
    else if (button == removeRumbleToggle.get())
    {
        writeValue (TavAudioProcessor::removeRumble, on);
    }
    else if (button == declipperToggle.get())
    {
        writeValue (TavAudioProcessor::declipper, on);
    }
    else if (button == trackToggle.get())
    {
        writeValue (TavAudioProcessor::track, on);
    }
    else if (button == creditsButton.get())
    {
        // With no owner, the credits button does nothing.
        if (owner != nullptr)
            owner->showPage (1);
    }
    else if (button == learnToggle.get())
    {
        // An Option press learned nothing; the clear follows 50 ms after its click.
        if (clearPress)
            startTimer (clearProfileTimer, clearDelayMs);
    }
}

void TavEditor::sliderValueChanged (juce::Slider* slider)
{
    // The captions below read the bay after the write, so they show the value the bay now holds
    // rather than the raw slider value.
    auto& bay = processor.getNoiseReductionBay();
    const auto v = slider->getValue();

    if (slider == tunerKnob.get())
    {
        writeValue (TavAudioProcessor::tunerBroadbandNR, v);
        showCaption ("Tuner : %3.0fdB", (double) bay.getTuner());
    }
    else if (slider == reductionKnob.get())
    {
        writeValue (TavAudioProcessor::amountBroadbandNR, v);
        showCaption ("Reduction : -%2.0fdB", (double) bay.getReduction());
    }
    else if (slider == declickSlider.get())
    {
        writeValue (TavAudioProcessor::clickCrackleDetection, v);
        // For example, v = 0.25 gives "Declick :  25%".
        showCaption ("Declick : %3.0f%%", v * 100.0);
    }
    else if (slider == enhanceSlider.get())
    {
        writeValue (TavAudioProcessor::enhance, v);
        showCaption ("Enhance : %3.0f%%", v * 100.0);
    }
    else if (slider == humSlider.get())
    {
        // Truncation turns the stepped slider value into a position of 0, 1 or 2.
        const auto position = (int) v;

        // Guards the index into humModeForPosition against a value outside 0..2.
        if (juce::isPositiveAndBelow (position, 3))
            writeValue (TavAudioProcessor::humRemoval, humModeForPosition[position]);
    }
    else if (slider == boostSlider.get())
    {
        // Maps positions 0..10 straight onto the normalised range, for example 5 to 0.5; refresh
        // applies the inverse.
        write (TavAudioProcessor::boostVolume, (float) (v / 10.0));
        // Converts the maximizer's linear makeup gain to dB: a gain of 2.0 is about 6.02 dB, so
        // with the offset the caption reads "+6.3dB".
        const auto gainDb = 20.0f * std::log10 (processor.getMaximizer (0).getMakeupGain());
        showCaption ("Boost : +%2.1fdB", (double) gainDb + 0.31);
    }

    // The wash window is redrawn after every slider change, including changes to hum, where no
    // caption is set.
    washWindow->renderImage();
    washWindow->repaint();
}

void TavEditor::sliderDragEnded (juce::Slider*)
{
    washWindow->setDisplayText (juce::String());
}

void TavEditor::clearCaption()
{
    washWindow->setDisplayText (juce::String());
    washWindow->repaint();
}

void TavEditor::buttonStateChanged (juce::Button* button)
{
    // This callback fires for hover changes as well as presses, so LEARN's press and release edges
    // are found by comparing with learnHeld.
    if (button != learnToggle.get())
        return;

    auto& bay = processor.getNoiseReductionBay();
    const auto down = learnToggle->isDown();
    const auto released = learnHeld && !down;

    if (released)
    {
        // Only a press that actually started learning stops it; Option presses and presses without
        // playback never started one.
        if (learnStarted)
            bay.stopLearning();

        learnStarted = false;
    }
    else if (!learnHeld && down)
    {
        // An Option press only clears (at its click): a learn would install its profile over the clear.
        // Without media playing in the player nothing would feed a learn, so none starts.
        clearPress = host != nullptr && host->isOptionKeyDown();

        if (!clearPress && host != nullptr && host->canLearnFromPlayback())
        {
            // Playback is started if it is paused, so that audio reaches the learner while the
            // button is held.
            if (!host->isPlaying())
                host->togglePlayPause();

            // A position that is not a finite time from the start counts as the start.
            const auto start = host->getPlayerPosition() * processor.getSampleRate();
            auto& region = processor.getLearnRegion();
            // For example, a position of 2.5 s at 48000 Hz starts the region at sample 120000;
            // capping at 4.0e18 keeps the cast inside the int64 range, and NaN or negative values
            // become 0.
            region.startSample = std::isfinite (start) && start > 0.0 ? (juce::int64) juce::jmin (start, 4.0e18) : 0;
            region.lengthSamples = learnLengthSamples;

            bay.startLearning();
            learnStarted = true;
        }
    }

    // Updated after the edge checks, so the next call compares against this call's state.
    learnHeld = down;

    // Unlit on release; the next refresh sets it from the bay's learning state again.
    if (released)
        learnToggle->setToggleState (false, juce::dontSendNotification);
}

void TavEditor::timerCallback (int timerID)
{
    if (timerID == clearProfileTimer)
    {
        // Acts as a one-shot: the timer is stopped after its first tick, and the learn region is
        // then reset to its default.
        processor.getNoiseReductionBay().clearNoiseProfiles();
        stopTimer (clearProfileTimer);
        processor.getLearnRegion() = {};
    }
    else if (timerID == meterTimer)
    {
        // A meter at rest shows what it would draw again: silence draws nothing new.
        if (!isBusy() && !meter->isAtRest())
            meter->repaint();
    }
}

//==============================================================================
void TavEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void TavEditor::refresh()
{
    auto& bay = processor.getNoiseReductionBay();
    // No control sends a notification here, so refreshing never triggers a parameter write back to
    // the processor.
    const auto n = juce::dontSendNotification;
    const auto mode = bay.getMode();

    learnToggle->setToggleState (bay.isLearning() != 0, n);
    preserveVoiceToggle->setToggleState (bay.getPreserveVoice(), n);
    removeRumbleToggle->setToggleState (bay.getRemoveRumble(), n);
    declipperToggle->setToggleState (processor.getDeclipper (0).enabled.load(), n);
    reductionKnob->setValue (bay.getReduction(), n);
    tunerKnob->setValue (bay.getTuner(), n);
    enhanceSlider->setValue (processor.getEnhancementBay().getAmount(), n);
    declickSlider->setValue (processor.getClickAndCrackleBay().getAmount(), n);
    // Scales the normalised boost back to slider positions 0..10, the inverse of the slider
    // handler.
    boostSlider->setValue (processor.getParameter (TavAudioProcessor::boostVolume) * 10.0, n);
    trackToggle->setToggleState (bay.getTrack(), n);
    noiseReductionButton->setToggleState (mode != modeOff, n);

    // The hum slider and NOISE ONLY follow the processor too, so that a preset, a reset or a restored
    // state shows every setting it holds.
    humSlider->setValue (humPositionForMode (bay.getHumMode()), n);
    noiseOnlyToggle->setToggleState (mode == modeNoiseOnly, n);

    // The tap that prepares the processor sets its block size on its own thread (an export's), under this lock.
    const auto blockSize = [this]
    {
        const std::lock_guard<std::mutex> hold (TavAudioTapProcessor::getProcessorLock());
        return processor.getBlockSize();
    }();

    // Re-attaches the wash window on every refresh, using the block size read under the lock.
    washWindow->attachToProcessor (blockSize);
}
