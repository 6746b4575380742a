/*
 * Builds the recorder panel and ties it to the shared audio device manager. It registers three
 * audio callbacks with the manager: the recorder and the two level strips. Any change that reopens
 * the device (a new source, or opening and closing the input through the gate) first removes these
 * callbacks and adds them back afterwards. The popups take their choices from the current device
 * and the stored preferences, and choices made in them go back to both. A 100 ms timer copies the
 * recorder's sample count into the elapsed-time label while the panel is on screen. The record
 * button switches between starting and stopping, and each switch also changes which controls are
 * visible.
 */
#include "RecorderComponent.h"

#include "AudioRecorder.h"
#include "LiveAudioInputDisplayComp.h"
#include "TavPreferences.h"

#include <TavlinResources.h>

namespace
{
// How often the elapsed-time label is refreshed; it shows hundredths of a second at best.
constexpr int timerIntervalMs = 100;
// The rate used for the elapsed time when there is no open device, so the division still has a
// non-zero divisor.
constexpr double fallbackRate = 44100.0;

const juce::Colour popupBackground (0xff000000);
const juce::Colour popupText (0xffb0b0b0);
const juce::Colour popupButton (0xff0050d0);

// The base name for new files; getRecordingFile adds the ".wav" suffix and a number when the name
// is taken.
const char* const recordingName = "Tavlin Recording";

// Gives every popup the same dark colours and read-only text, and makes the panel its listener.
void setUpPopup (juce::ComboBox& box, juce::ComboBox::Listener& listener)
{
    box.setEditableText (false);
    box.setJustificationType (juce::Justification::centredLeft);
    box.setTextWhenNothingSelected ({});
    box.setTextWhenNoChoicesAvailable ("(no choices)");
    box.setColour (juce::ComboBox::backgroundColourId, popupBackground);
    box.setColour (juce::ComboBox::textColourId, popupText);
    box.setColour (juce::ComboBox::buttonColourId, popupButton);
    box.addListener (&listener);
}

// The popup is made without a listener; setUpPopup adds it only after the first fill of the
// popups.
std::unique_ptr<juce::ComboBox> makePopup (const juce::String& tooltip)
{
    auto box = std::make_unique<juce::ComboBox> ("new combo box");
    box->setTooltip (tooltip);
    return box;
}

juce::Image embeddedImage (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// Maps the channels popup to a channel count: index 0 gives 1, index 1 gives 2, and no choice (-1)
// is clamped to mono.
int channelsOf (const juce::ComboBox& box)
{
    return juce::jlimit (0, 1, box.getSelectedItemIndex()) + 1;
}

// Maps the bit-depth popup to bits: index 0, 1 and 2 give 16, 24 and 32, and no choice (-1) falls
// back to 16.
int bitsOf (const juce::ComboBox& box)
{
    return juce::jlimit (0, 2, box.getSelectedItemIndex()) * 8 + 16;
}
} // namespace

// The gate is given the input named in the stored audio configuration, or an empty name when there
// are no preferences.
RecorderComponent::RecorderComponent (juce::AudioDeviceManager& deviceManagerToUse, TavPreferences* preferencesToUse,
                                      RecordingStopped onRecordingStopped)
    : deviceManager (deviceManagerToUse), preferences (preferencesToUse),
      inputs (deviceManager, preferences != nullptr
                                 ? AudioInputGate::inputOf (preferences->getAudioConfiguration().get())
                                 : juce::String()),
      recordingStopped (std::move (onRecordingStopped))
{
    sourceBox = makePopup ("Use this popup to change the recording input source");
    sourceBox->addItem ("Source", 1);

    channelsBox =
        makePopup ("Use this popup to choose whether the recording is one channel (mono) or two channels (stereo)");
    channelsBox->addItem ("Mono", 1);
    channelsBox->addItem ("Stereo", 2);

    rateBox = makePopup ({});
    rateBox->addItem ("Rate", 1);

    settingsButton = std::make_unique<juce::TextButton> ("new button");
    settingsButton->setButtonText ("Settings...");

    doneButton = std::make_unique<juce::TextButton> ("new button");
    doneButton->setTooltip ("Press this button when you are done changing the audio settings");
    doneButton->setButtonText ("Done");

    bitsBox = makePopup ("Use this popup to select the bit-depth of the recording (CD quality is 16-bits - higher "
                         "settings take more disk space)");
    bitsBox->addItem ("16-bits", 1);
    bitsBox->addItem ("24-bits", 2);
    bitsBox->addItem ("32-bits", 3);

    recordButton = std::make_unique<juce::ImageButton> ("new button");
    recordButton->setTooltip ("Press this button to start recording");
    {
        auto normal = embeddedImage (TavlinResources::record_normal_png, TavlinResources::record_normal_pngSize);
        auto down = embeddedImage (TavlinResources::record_down_png, TavlinResources::record_down_pngSize);
        // The image stays the same when the mouse is over the button and only its opacity drops to
        // 0.9; the pressed image is shown while the toggle state is on.
        recordButton->setImages (false, true, true, normal, 1.0f, juce::Colours::transparentBlack, normal, 0.9f,
                                 juce::Colour (0x007b3636), down, 1.0f, juce::Colours::transparentBlack, 0.0f);
    }

    elapsedLabel = std::make_unique<juce::Label> ("new label", "00:00:00.00");
    elapsedLabel->setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 32.0f, juce::Font::plain));
    elapsedLabel->setJustificationType (juce::Justification::centredLeft);
    elapsedLabel->setEditable (false, false, false);
    elapsedLabel->setColour (juce::Label::textColourId, juce::Colour (0xffdcdcdc));
    elapsedLabel->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    elapsedLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);

    for (auto* box : { sourceBox.get(), channelsBox.get(), rateBox.get() })
        addAndMakeVisible (*box);

    addAndMakeVisible (*settingsButton);
    addAndMakeVisible (*doneButton);
    addAndMakeVisible (*bitsBox);
    addAndMakeVisible (*recordButton);
    addAndMakeVisible (*elapsedLabel);

    for (auto* button :
         std::initializer_list<juce::Button*> { settingsButton.get(), doneButton.get(), recordButton.get() })
        button->addListener (this);

    // Cleared before showSettings reads it, so the first view is the one without a recording.
    recording = false;

    firstInputStrip = std::make_unique<LiveAudioInputDisplayComp> (true);
    secondInputStrip = std::make_unique<LiveAudioInputDisplayComp> (false);
    addAndMakeVisible (*firstInputStrip);
    addAndMakeVisible (*secondInputStrip);

    recorder = std::make_unique<AudioRecorder>();
    // The recorder is registered before the strips. The strips are added only after showSettings,
    // and the later reopenings keep the recorder last.
    deviceManager.addAudioCallback (recorder.get());

    settingsLook.getCurrentColourScheme().setUIColour (juce::LookAndFeel_V4::ColourScheme::defaultFill, popupButton);
    settingsLook.getCurrentColourScheme().setUIColour (juce::LookAndFeel_V4::ColourScheme::highlightedFill,
                                                       popupButton);
    settingsLook.setColourScheme (settingsLook.getCurrentColourScheme());

    // Starts in the recording view: strips, popups and the settings button are shown, while the
    // Done button and the device selector are hidden.
    showSettings (false);

    deviceManager.addAudioCallback (firstInputStrip.get());
    deviceManager.addAudioCallback (secondInputStrip.get());

    // A click flips the toggle before buttonClicked runs, so the button stays lit for as long as a
    // recording runs.
    recordButton->setClickingTogglesState (true);

    // Fills the source list too, because this is the only point where the input sources are
    // listed.
    refreshDevicePopups (true);

    // Listeners are added after the first fill. The selections made by the fill therefore reach no
    // handler, and the stored settings are not written back.
    for (auto* box : { sourceBox.get(), channelsBox.get(), rateBox.get(), bitsBox.get() })
        setUpPopup (*box, *this);

    // Runs after setUpPopup, because setUpPopup clears the text shown when nothing is chosen.
    labelUnchosenPopups();

    settingsButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff202020));
    settingsButton->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffb0b0b0));

    // paint starts the timer again whenever the timer has stopped itself off screen.
    startTimer (timerIntervalMs);
    setSize (520, 200);

    // Until the panel is shown, nothing of the input is open.
    inputs.setOpen (isVisible());
}

void RecorderComponent::visibilityChanged()
{
    // While a recording runs the input stays open, even if the panel is hidden.
    const auto wanted = isVisible() || recording;

    // Returns when the device already matches, so repeated notices never reopen the device.
    if (wanted == AudioInputGate::hasInputOpen (deviceManager))
        return;

    // The callbacks stand aside while the device is opened again with or without its input.
    removeDeviceCallbacks();
    // All three callbacks are detached before the gate reopens the device, and all are reattached
    // afterwards, so none of them runs through the change.
    deviceManager.removeAudioCallback (recorder.get());
    inputs.setOpen (wanted);
    addDeviceCallbacks();
    deviceManager.addAudioCallback (recorder.get());

    // A reopened device may offer other rates, so the rate popup is refilled. The source list is
    // kept.
    if (wanted)
        refreshDevicePopups (false);
}

RecorderComponent::~RecorderComponent()
{
    stopTimer();
    removeDeviceCallbacks();
    deviceManager.removeAudioCallback (recorder.get());
    recorder.reset(); // a running recording is finished and closed
    // Destroys the selector before the strips and before settingsLook is destroyed, while its look
    // and feel is still alive.
    setDeviceSelectorShown (false);
    firstInputStrip.reset();
    secondInputStrip.reset();
}

void RecorderComponent::paint (juce::Graphics& g)
{
    // Shown again after resting off the screen: the elapsed time follows once more.
    if (!isTimerRunning())
        startTimer (timerIntervalMs);

    // White behind the settings view (the Done button is shown only there), black behind the
    // recording view.
    g.fillAll (doneButton->isVisible() ? juce::Colour (0xffffffff) : juce::Colour (0xff000000));
}

void RecorderComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The strips share the height above the bottom row; with the height of 200 set by the
    // constructor, s = (200 - 65) / 2 = 67.
    const auto s = (h - 65) / 2;

    sourceBox->setBounds (8, h - 38, 160, 24);
    channelsBox->setBounds (176, h - 38, 96, 24);
    rateBox->setBounds (280, h - 38, 96, 24);
    bitsBox->setBounds (384, h - 38, 96, 24);
    settingsButton->setBounds (488, h - 38, 96, 24);
    recordButton->setBounds (w - 50, h - 44, 38, 38);
    elapsedLabel->setBounds (5, h - 42, 300, 36);

    // Mono gives the first strip both rows (134 px at a height of 200) and shrinks the second
    // strip to a single pixel high.
    if (channelsBox->getSelectedItemIndex() == 0)
    {
        firstInputStrip->setBounds (5, 5, w - 10, 2 * s);
        secondInputStrip->setBounds (4, 5, w - 10, 1);
    }
    else
    {
        firstInputStrip->setBounds (5, 5, w - 10, s);
        secondInputStrip->setBounds (5, s + 5, w - 10, s);
    }

    // Done sits on the bottom row, where the record button is in the recording view; the two are
    // never shown at the same time.
    doneButton->setBounds (w - 100, h - 40, 80, 24);

    // The selector fills the lower part of the panel, starting 140 px above the middle.
    if (deviceSelector != nullptr)
        deviceSelector->setBounds (0, h / 2 - 140, w, h / 2 + 140);
}

void RecorderComponent::setDeviceSelectorShown (bool shown)
{
    // The selector's input level meter runs a timer of its own for as long as it lives: it lives only while
    // the settings are shown.
    if (shown == (deviceSelector != nullptr))
        return;

    // The selector allows 1 to 2 inputs and 0 to 2 outputs and shows no MIDI options. It lists
    // channels as stereo pairs and keeps the advanced options visible.
    if (shown)
    {
        // The output device is chosen here too: it is the one the player plays through, and the media window
        // sends the user here when there is none.
        deviceSelector =
            std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 1, 2, 0, 2, false, false, true, false);
        deviceSelector->setLookAndFeel (&settingsLook);
        addAndMakeVisible (*deviceSelector);
        // Placed at once, because resized will not run again until the panel changes size.
        resized();
    }
    else
    {
        // The look and feel is taken off before the component is destroyed.
        deviceSelector->setLookAndFeel (nullptr);
        deviceSelector.reset();
    }
}

// paint starts the timer again once the panel is drawn.
void RecorderComponent::timerCallback()
{
    // Nobody sees the elapsed time off the screen (the player shown instead, the window minimised).
    if (!isShowing())
    {
        stopTimer();
        return;
    }

    auto* device = deviceManager.getCurrentAudioDevice();
    // The sample count from the recorder becomes time at the device's current rate; with no device
    // it is counted at 44100 Hz.
    const auto rate = device != nullptr ? device->getCurrentSampleRate() : fallbackRate;
    elapsedLabel->setText (formatElapsed (recorder->getSampleCount(), rate), juce::dontSendNotification);
}

// The handler tells the popups apart by their address.
void RecorderComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == sourceBox.get())
    {
        // Clearing the list sends a notice too; with nothing chosen the input stays as it is.
        if (sourceBox->getSelectedItemIndex() < 0)
            return;

        // The same detach and reattach as in visibilityChanged, because setAudioDeviceSetup
        // reopens the device.
        removeDeviceCallbacks();
        deviceManager.removeAudioCallback (recorder.get());

        auto setup = deviceManager.getAudioDeviceSetup();
        // The popup's text is the device name as listed by the first device type.
        setup.inputDeviceName = sourceBox->getText();
        deviceManager.setAudioDeviceSetup (setup, true); // a failure shows in the popups after the refresh

        addDeviceCallbacks();
        deviceManager.addAudioCallback (recorder.get());
        // The new input may allow other rates. The source list is left as it is, so the choice
        // just made stays selected.
        refreshDevicePopups (false);
    }
    else if (box == channelsBox.get())
    {
        // The strip layout depends on the channel choice: one tall strip for mono, two for stereo.
        resized();

        if (preferences != nullptr)
            preferences->setRecordChannels (channelsBox->getSelectedItemIndex() + 1);
    }
    else if (box == rateBox.get())
    {
        // Clearing the rate popup sends an asynchronous notice with id 0, and that notice must not
        // change the device.
        if (rateBox->getSelectedId() <= 0)
            return;

        auto setup = deviceManager.getAudioDeviceSetup();
        // Each item id is the rate rounded to whole hertz, so the id can be used as the sample
        // rate: 48000 gives 48000.0.
        setup.sampleRate = rateBox->getSelectedId();
        deviceManager.setAudioDeviceSetup (setup, true);
    }
    else if (box == bitsBox.get())
    {
        if (preferences != nullptr)
            preferences->setRecordBits (bitsBox->getSelectedItemIndex() * 8 + 16);
    }
}

void RecorderComponent::buttonClicked (juce::Button* button)
{
    if (button == settingsButton.get())
    {
        showSettings (true);
    }
    else if (button == doneButton.get())
    {
        showSettings (false);
        // Picks the device's actual input and rate again, because the user may have changed them
        // in the selector.
        selectCurrentDeviceSettings();
    }
    else if (button == recordButton.get())
    {
        if (!recording)
            startRecording();
        else
            stopRecording();
    }
}

void RecorderComponent::startRecording()
{
    // For example "Tavlin Recording.wav" in Documents, or "(2)" and higher when that name is
    // taken.
    auto file = getRecordingFile (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    auto result = recorder->startRecording (file, channelsOf (*channelsBox), bitsOf (*bitsBox));

    if (result.failed())
    {
        // Turns the toggle off again without notifying listeners, so no second click handling
        // starts.
        recordButton->setToggleState (false, juce::dontSendNotification);
        report ("The recording could not start.\n\n" + result.getErrorMessage());
        return;
    }

    // The path is kept for the callback in stopRecording and for getRecordingFilePath.
    recordingFile = file.getFullPathName();
    recording = true;
    // Calling showSettings again while recording hides the popups and the settings button and
    // shows the elapsed time in their place.
    showSettings (false);
}

void RecorderComponent::stopRecording()
{
    auto result = recorder->stop(); // the file is complete from here on

    // Cleared before visibilityChanged below runs, so that visibilityChanged sees that the input
    // no longer has to stay open.
    recording = false;
    recordButton->setToggleState (false, juce::dontSendNotification);
    showSettings (false);

    // A recording that went on while the panel was hidden held the input open until now.
    if (!isVisible())
        visibilityChanged();

    if (recordingStopped != nullptr)
        recordingStopped (juce::File (recordingFile));

    if (result.failed())
        report ("The recording is incomplete.\n\n" + result.getErrorMessage());
}

void RecorderComponent::showSettings (bool settings)
{
    // While a recording runs, the popups and the settings button stay hidden in both views.
    const auto r = recording;

    firstInputStrip->setVisible (!settings);
    secondInputStrip->setVisible (!settings);
    recordButton->setVisible (!settings);

    for (juce::Component* c :
         { (juce::Component*) sourceBox.get(), (juce::Component*) channelsBox.get(), (juce::Component*) rateBox.get(),
           (juce::Component*) bitsBox.get(), (juce::Component*) settingsButton.get() })
        c->setVisible (!settings && !r);

    // The elapsed time is shown only while recording, in the place of the popups.
    elapsedLabel->setVisible (!settings && r);

    setDeviceSelectorShown (settings);

    // Brought to the front so that the selector, which was just created and added last, does not
    // cover it.
    if (settings)
        doneButton->toFront (false);

    doneButton->setVisible (settings);
    repaint();
}

void RecorderComponent::refreshDevicePopups (bool alsoSources)
{
    // Clearing sends an asynchronous notice; comboBoxChanged ignores it because the selected id is
    // 0.
    rateBox->clear (juce::sendNotificationAsync);

    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        for (auto rate : device->getAvailableSampleRates())
        {
            // For example 44100.0 becomes id 44100 with the text "44100 Hz"; the rates are added
            // in the device's order.
            const auto id = juce::roundToInt (rate);
            rateBox->addItem (juce::String (id) + " Hz", id);
        }

        rateBox->setSelectedId (juce::roundToInt (device->getCurrentSampleRate()), juce::dontSendNotification);
    }

    if (alsoSources)
    {
        // Without a device type the list stays empty and shows "No input device".
        sourceBox->clear (juce::sendNotificationAsync);
        const auto& types = deviceManager.getAvailableDeviceTypes();

        if (!types.isEmpty() && types[0] != nullptr)
        {
            // Only input device names are listed (the true argument), and the ids start at 1 so
            // that none of them is 0.
            auto names = types[0]->getDeviceNames (true);

            for (int i = 0; i < names.size(); ++i)
                sourceBox->addItem (names[i], i + 1);
        }
    }

    // Without preferences the defaults are mono and 16 bits.
    const auto channels = preferences != nullptr ? preferences->getRecordChannels() : 1;
    const auto bits = preferences != nullptr ? preferences->getRecordBits() : 16;
    channelsBox->setSelectedItemIndex (channels - 1, juce::dontSendNotification);
    // Stored bits map back to an index: 16, 24 and 32 give 0, 1 and 2.
    bitsBox->setSelectedItemIndex (bits / 8 - 2, juce::dontSendNotification);

    // The device's current rate and input override the selections made above; a name that is not
    // in the list leaves the source unselected.
    selectCurrentDeviceSettings();
    labelUnchosenPopups();
}

void RecorderComponent::labelUnchosenPopups()
{
    // Without a device both would be blank boxes among the others.
    sourceBox->setTextWhenNothingSelected (sourceBox->getNumItems() > 0 ? "Source" : "No input device");
    // The rate popup is empty exactly when there is no current device.
    rateBox->setTextWhenNothingSelected (deviceManager.getCurrentAudioDevice() != nullptr ? "Rate" : "No device");
}

void RecorderComponent::selectCurrentDeviceSettings()
{
    const auto setup = deviceManager.getAudioDeviceSetup();

    // The last item whose text matches the device name is selected; when none matches, the
    // selection stays unchanged.
    for (int i = 0; i < sourceBox->getNumItems(); ++i)
        if (sourceBox->getItemText (i) == setup.inputDeviceName)
            sourceBox->setSelectedItemIndex (i, juce::dontSendNotification);

    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        const auto rates = device->getAvailableSampleRates();

        // Item index i is taken to be rate i, because refreshDevicePopups adds the rates in the
        // device's own order. The rates are compared after rounding to whole hertz.
        for (int i = 0; i < rates.size(); ++i)
            if (juce::roundToInt (rates[i]) == (int) setup.sampleRate)
                rateBox->setSelectedItemIndex (i, juce::dontSendNotification);
    }
}

juce::File RecorderComponent::getRecordingFile (const juce::File& folder)
{
    // The true argument puts the number in brackets directly after the name.
    return folder.getNonexistentChildFile (recordingName, ".wav", true);
}

juce::String RecorderComponent::formatElapsed (juce::int64 samples, double rate)
{
    // Whole milliseconds; for example 66150 samples at 44100 Hz give 1500 ms, shown as
    // "00:00:01.500".
    const auto ms = (juce::int64) ((double) samples / rate * 1000.0);
    const auto hours = (int) (ms / 3600000);
    // The modulo keeps minutes and seconds within 0 to 59, while hours have no upper limit.
    const auto minutes = (int) ((ms / 60000) % 60);
    const auto seconds = (int) ((ms / 1000) % 60);
    const auto millis = (int) (ms % 1000);
    return juce::String::formatted ("%02d:%02d:%02d.%03d", hours, minutes, seconds, millis);
}

// The strips are always registered together, both on the same device manager.
void RecorderComponent::addDeviceCallbacks()
{
    deviceManager.addAudioCallback (firstInputStrip.get());
    deviceManager.addAudioCallback (secondInputStrip.get());
}

void RecorderComponent::removeDeviceCallbacks()
{
    deviceManager.removeAudioCallback (firstInputStrip.get());
    deviceManager.removeAudioCallback (secondInputStrip.get());
}

void RecorderComponent::report (const juce::String& text)
{
    // Returns at once; the warning box stays open on its own and nothing waits for the answer.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Recorder", text);
}
