// The recorder panel on a virtual display (the suite runs under xvfb-run), on a device manager whose only
// device type is a fake one driven by the test: popups, views and layout, the stored choices, a source
// change, a recording from the panel, a start without a device; then the media window of the application
// in this process switched to the recorder, recording and handing the file to the player.

#include "RecorderComponent.h"
#include "AudioInputGate.h"
#include "AudioRecorder.h"
#include "FakeAudioIODeviceType.h"
#include "LiveAudioInputDisplayComp.h"
#include "LocalHttpServer.h"
#include "MediaControlsComponent.h"
#include "MediaWindow.h"
#include "StandaloneTestMain.h"
#include "TavPreferences.h"
#include "TavlinApplication.h"
#include "TavlinDocument.h"
#include "TransportComponent.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <functional>

namespace
{
// Run as the program does: as a standalone application, whose X errors the framework handles itself.
const bool standalone = []
{
    // Runs during static initialisation, before any test, so the framework's application factory
    // builds a TavlinApplication; the flag only records that this ran, and
    // MediaWindowRecorderTest::SetUp asserts it.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new TavlinApplication(); };
    return true;
}();

using Signal = std::vector<std::vector<float>>;

/** Points HOME (and so the Documents folder), the settings and the temporary folders at a fresh folder. */
class ScratchHome
{
public:
    // Each fixture gets its own tree under the temporary folder, so stored choices, recordings and
    // runtime files from one test never reach the next.
    ScratchHome()
    {
        // createTempFile only picks an unused name in the temporary folder, and the next line
        // turns that name into a directory.
        root = juce::File::createTempFile ("recorder");
        root.createDirectory();
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        // The runtime folder is created before it is exported, so anything reading XDG_RUNTIME_DIR
        // finds an existing directory.
        root.getChildFile ("runtime").createDirectory();
        setenv ("XDG_RUNTIME_DIR", root.getChildFile ("runtime").getFullPathName().toRawUTF8(), 1);
    }

    // Only HOME is put back; the whole scratch tree, including the config and runtime folders
    // exported above, is then removed.
    ~ScratchHome()
    {
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        root.deleteRecursively();
    }

    // Asked for on every call rather than stored, so the answer reflects the HOME in force when a
    // test asks.
    juce::File documents() const { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }

    juce::File root;
    juce::String previousHome;
};

/** Feeds blocks of a 440 Hz tone at 0.5 through the running fake device, giving the writer thread room. */
void feedTone (juce::AudioDeviceManager& manager, int numSamples, const AudioRecorder* recorder)
{
    // An ASSERT in this void helper returns from feedTone only, not from the calling test, so
    // callers go on to check the results.
    auto* device = dynamic_cast<FakeAudioIODevice*> (manager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);

    // One 512-sample buffer per active input channel: the one-channel microphone gets one buffer,
    // a two-channel source gets two.
    const auto inputs = device->getActiveInputChannels().countNumberOfSetBits();
    Signal tone ((size_t) inputs, std::vector<float> (512));

    // Blocks are 512 samples and the last one is shorter. For 2020 samples (101 * 20) that is 512,
    // 512, 512 and then 484; for 88200 it is 172 full blocks and then 136.
    for (int done = 0; done < numSamples; done += 512)
    {
        // The phase counts from the start of the whole feed (done + i), so consecutive blocks join
        // without a jump, and every channel carries the same samples.
        for (auto& channel : tone)
            for (int i = 0; i < 512; ++i)
                channel[(size_t) i] =
                    0.5f
                    * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) (done + i) / 48000.0);

        // Before each block, waits until the recorder's backlog (samples captured but not yet
        // written) is at most half its FIFO. Without this the writer thread could be overrun and
        // the file would come out short. With a null recorder the condition holds at once, so the
        // feed runs without pausing.
        ASSERT_TRUE (tavlin::test::pollUntil (
            [&]
            {
                return recorder == nullptr
                       || recorder->getSampleCount() - recorder->getWrittenSampleCount()
                              <= AudioRecorder::fifoSamples / 2;
            }))
            << "the recorder's writer fell behind for good";

        // The count is capped by what remains, so exactly numSamples frames reach the device's
        // callbacks in total.
        device->process (tone, 0, std::min (512, numSamples - done));
    }
}

// Returns null when the file is not a readable WAV. Passing true lets the format delete the
// released stream if parsing fails; on success the reader owns the stream.
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

/** Answers the next alert once it shows, keeping its title and text. */
struct AlertCatcher
{
    // Returns false if no modal component appears within waitUntil's limit. Otherwise it reads the
    // modal's name and description as the alert's title and text.
    bool waitAndClose()
    {
        if (!tavlin::test::waitUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }))
            return false;

        auto* modal = juce::Component::getCurrentlyModalComponent();
        title = modal->getName();
        text = modal->getDescription();
        // Result 0 dismisses the alert. The short message-loop run afterwards lets the dismissal's
        // callbacks finish before the test checks the panel.
        modal->exitModalState (0);
        tavlin::test::runMessageLoopFor (50);
        return true;
    }

    juce::String title, text;
};

// Member order matters. The JUCE initialiser is built first and destroyed last. The preferences
// file lives inside the scratch home. The manager outlives the panel that listens to it.
class RecorderPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
            << "these tests open windows: run them under xvfb-run";

        // The stored recorder choices go to a file inside the scratch home, so each test starts
        // from defaults unless it sets them first.
        preferences = std::make_unique<TavPreferences> (home.root.getChildFile ("prefs"));
        // Registered before initialise, so the fake type is the only one the manager can open.
        // initialise asks for 2 inputs and 2 outputs with no saved state and falls back to the
        // default device. An empty error string means it opened.
        manager.addAudioDeviceType (std::make_unique<FakeAudioIODeviceType>());
        ASSERT_EQ (manager.initialise (2, 2, nullptr, true), juce::String());
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    }

    void TearDown() override
    {
        // The window shows the panel without owning it, so the window goes first; destroying the
        // panel while it is still the window's content would leave the window pointing at a dead
        // component.
        window.reset();
        panel.reset();
        manager.closeAudioDevice();
    }

    void makePanel()
    {
        // The panel registers with the manager while it exists, which is why the panel is
        // destroyed before the device is closed in TearDown.
        panel = std::make_unique<RecorderComponent> (manager, preferences.get(), nullptr);
        window = std::make_unique<juce::DocumentWindow> ("Recorder", juce::Colours::black, 0);
        // With false the window does not size itself to the content, so both the panel and the
        // window get 780 by 490 explicitly.
        window->setContentNonOwned (panel.get(), false);
        panel->setSize (780, 490);
        window->setSize (780, 490);
        window->setVisible (true);
        // Lets the window map and the panel's first asynchronous updates run before any test
        // inspects it.
        tavlin::test::runMessageLoopFor (50);
    }

    // Item texts by position, not by ID, so the joined string shows the popup's order as the user
    // sees it.
    static juce::StringArray itemsOf (juce::ComboBox& box)
    {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));
        return items;
    }

    /** Which parts of the panel show. */
    juce::String visibleParts()
    {
        // The names are added in a fixed order, so tests compare the result as one exact string.
        // The selector is listed only while it exists.
        juce::StringArray parts;
        auto add = [&parts] (juce::Component& c, const char* name)
        {
            if (c.isVisible())
                parts.add (name);
        };
        add (*panel->firstInputStrip, "strip1");
        add (*panel->secondInputStrip, "strip2");
        add (*panel->sourceBox, "source");
        add (*panel->channelsBox, "channels");
        add (*panel->rateBox, "rate");
        add (*panel->bitsBox, "bits");
        add (*panel->settingsButton, "settings");
        add (*panel->recordButton, "record");
        add (*panel->elapsedLabel, "elapsed");
        add (*panel->doneButton, "done");
        if (panel->deviceSelector != nullptr)
            add (*panel->deviceSelector, "selector");
        return parts.joinIntoString (" ");
    }

    juce::ScopedJuceInitialiser_GUI juce;
    ScratchHome home;
    std::unique_ptr<TavPreferences> preferences;
    juce::AudioDeviceManager manager;
    std::unique_ptr<RecorderComponent> panel;
    std::unique_ptr<juce::DocumentWindow> window;
};

TEST_F (RecorderPanelTest, FillsItsPopupsFromTheDeviceAndTheStoredChoices)
{
    // Stored before the panel is built, so its constructor has to pick these values up from the
    // preferences.
    preferences->setRecordChannels (2);
    preferences->setRecordBits (24);
    makePanel();

    EXPECT_EQ (itemsOf (*panel->sourceBox).joinIntoString ("|"), "Test Mic|Test Line");
    EXPECT_EQ (panel->sourceBox->getText(), "Test Mic");
    EXPECT_EQ (itemsOf (*panel->rateBox).joinIntoString ("|"), "44100 Hz|48000 Hz");
    // The rate popup uses the rate in Hz as each item's ID.
    EXPECT_EQ (panel->rateBox->getSelectedId(), 44100);
    EXPECT_EQ (itemsOf (*panel->channelsBox).joinIntoString ("|"), "Mono|Stereo");
    EXPECT_EQ (panel->channelsBox->getText(), "Stereo");
    EXPECT_EQ (itemsOf (*panel->bitsBox).joinIntoString ("|"), "16-bits|24-bits|32-bits");
    EXPECT_EQ (panel->bitsBox->getText(), "24-bits");
    EXPECT_EQ (panel->settingsButton->getButtonText(), "Settings...");
    EXPECT_EQ (panel->sourceBox->getTextWhenNoChoicesAvailable(), "(no choices)");
    // Straight after construction the label still holds its initial two-decimal text; the timer
    // later replaces it with the three-decimal form checked next.
    EXPECT_EQ (panel->elapsedLabel->getText(), "00:00:00.00");
    ASSERT_TRUE (tavlin::test::waitUntil ([this] { return panel->elapsedLabel->getText() == "00:00:00.000"; }))
        << "the timer writes the time";

    EXPECT_EQ (visibleParts(), "strip1 strip2 source channels rate bits settings record");

    // The recorder and both strips hear the device.
    EXPECT_EQ (panel->recorder->getSampleRate(), 44100.0);
    // 2020 samples with no recorder to pace against, enough for the level strips to pick up a
    // signal.
    feedTone (manager, 101 * 20, nullptr);
    EXPECT_GT (panel->firstInputStrip->getPoint (0), 0.0f);
    EXPECT_EQ (panel->secondInputStrip->getPoint (0), 0.0f) << "the microphone has one channel";

    // The choices are stored: bits as 16, 24, 32; channels as 1, 2.
    for (int index : { 0, 2, 1 })
    {
        panel->bitsBox->setSelectedItemIndex (index, juce::sendNotificationSync);
        EXPECT_EQ (preferences->getRecordBits(), index * 8 + 16);
    }

    panel->channelsBox->setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (preferences->getRecordChannels(), 1);
}

TEST_F (RecorderPanelTest, MonoShowsOneStripOverTheFullHeightAndStereoTwo)
{
    makePanel();
    const auto w = panel->getWidth();
    // Each strip's share of the height above the 65-pixel bottom area. For a height of 490 that is
    // (490 - 65) / 2 = 212, so mono gets 2 * 212 = 424 because of the integer division.
    const auto s = (panel->getHeight() - 65) / 2;

    struct Case
    {
        int channelsIndex;
        juce::Rectangle<int> first, second;
    };

    // Stereo first, then mono. In mono the second strip collapses to a 1-pixel sliver at x = 4,
    // while the first takes both shares.
    const Case cases[] = {
        { 1, { 5, 5, w - 10, s }, { 5, s + 5, w - 10, s } },
        { 0, { 5, 5, w - 10, 2 * s }, { 4, 5, w - 10, 1 } },
    };

    for (const auto& c : cases)
    {
        panel->channelsBox->setSelectedItemIndex (c.channelsIndex, juce::sendNotificationSync);
        EXPECT_EQ (panel->firstInputStrip->getBounds(), c.first);
        EXPECT_EQ (panel->secondInputStrip->getBounds(), c.second);
        EXPECT_EQ (preferences->getRecordChannels(), c.channelsIndex + 1);
    }

    // For the 780 by 490 panel this is a 38-pixel square at (730, 446), anchored to the
    // bottom-right corner in either channel layout.
    EXPECT_EQ (panel->recordButton->getBounds(), juce::Rectangle<int> (w - 50, panel->getHeight() - 44, 38, 38));
}

TEST_F (RecorderPanelTest, SettingsViewShowsTheSelectorAndDoneGoesBack)
{
    makePanel();
    panel->settingsButton->triggerClick();
    ASSERT_TRUE (tavlin::test::waitUntil ([this] { return panel->doneButton->isVisible(); }));
    EXPECT_EQ (visibleParts(), "done selector");

    auto picture = panel->createComponentSnapshot (panel->getLocalBounds());
    // The bottom-left corner, sampled 2 pixels in from the panel's edges.
    EXPECT_EQ (picture.getPixelAt (2, panel->getHeight() - 2), juce::Colours::white) << "white behind the selector";

    // Every text of the selector reads against that white: its labels, popups and buttons.
    const auto contrast = [] (juce::Colour a, juce::Colour b)
    {
        // A ratio of perceived brightness with 0.05 added to each side. Black on white gives 1.05
        // / 0.05 = 21, while equal colours give 1, so the 4.5 bar demands a clear difference.
        const auto l1 = a.getPerceivedBrightness(), l2 = b.getPerceivedBrightness();
        return (std::max (l1, l2) + 0.05f) / (std::min (l1, l2) + 0.05f);
    };
    int labels = 0;
    // Walks every descendant of the selector. A non-empty label is judged against the white behind
    // it; a combo box is judged against its own background. A label with empty text falls through
    // to the combo box test, which it fails, and is not counted.
    std::function<void (juce::Component&)> check = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText().isNotEmpty())
            {
                ++labels;
                EXPECT_GT (contrast (label->findColour (juce::Label::textColourId), juce::Colours::white), 4.5f)
                    << label->getText();
            }
            else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            {
                EXPECT_GT (contrast (box->findColour (juce::ComboBox::textColourId),
                                     box->findColour (juce::ComboBox::backgroundColourId)),
                           4.5f);
            }

            // The recursion runs for every child, matched or not, so labels nested inside popups
            // or sub-panels are reached too.
            check (*child);
        }
    };
    check (*panel->deviceSelector);
    // Guards against a walk that finds no labels and so passes without checking anything.
    EXPECT_GT (labels, 0);

    panel->doneButton->triggerClick();
    ASSERT_TRUE (tavlin::test::waitUntil ([this] { return !panel->doneButton->isVisible(); }));
    EXPECT_EQ (visibleParts(), "strip1 strip2 source channels rate bits settings record");
}

TEST_F (RecorderPanelTest, ChangingTheSourceReopensTheDeviceAndKeepsTheList)
{
    makePanel();
    // Index 1 is "Test Line"; the synchronous notification makes the panel reopen the device
    // before the call returns.
    panel->sourceBox->setSelectedItemIndex (1, juce::sendNotificationSync);
    tavlin::test::runMessageLoopFor (50); // the list's own change notices

    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (manager.getAudioDeviceSetup().inputDeviceName, "Test Line");
    EXPECT_EQ (itemsOf (*panel->sourceBox).joinIntoString ("|"), "Test Mic|Test Line");
    EXPECT_EQ (panel->sourceBox->getText(), "Test Line");
    EXPECT_EQ (itemsOf (*panel->rateBox).joinIntoString ("|"), "48000 Hz|96000 Hz");
    // The line source offers a different rate list from the microphone, and the panel selects that
    // list's first rate.
    EXPECT_EQ (panel->rateBox->getSelectedId(), 48000);

    // All three callbacks are back on the new device.
    EXPECT_EQ (panel->recorder->getSampleRate(), 48000.0);
    feedTone (manager, 101 * 20, nullptr);
    EXPECT_GT (panel->firstInputStrip->getPoint (0), 0.0f);
    // Both strips now move, because the line source opens two input channels where the microphone
    // opened one.
    EXPECT_GT (panel->secondInputStrip->getPoint (0), 0.0f);

    // The rate popup sets the device's rate.
    panel->rateBox->setSelectedId (96000, juce::sendNotificationSync);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 96000.0);
}

TEST_F (RecorderPanelTest, RecordsToTheDocumentsFolderAndStartsEachTimeFromZero)
{
    preferences->setRecordChannels (1);
    preferences->setRecordBits (16);
    makePanel();

    // The scratch Documents folder starts empty, so the first take gets the plain name and the
    // second, finding it taken, gets "(2)".
    for (auto* expectedName : { "Tavlin Recording.wav", "Tavlin Recording(2).wav" })
    {
        SCOPED_TRACE (expectedName);
        panel->recordButton->triggerClick();
        ASSERT_TRUE (tavlin::test::waitUntil ([this] { return panel->isRecording(); }));
        EXPECT_TRUE (panel->recordButton->getToggleState());
        // While recording, the popups and the settings button are hidden and the elapsed time
        // shows instead.
        EXPECT_EQ (visibleParts(), "strip1 strip2 record elapsed");

        // Two seconds at 44100 Hz, paced against the recorder so none of the 88200 samples is
        // dropped. The elapsed text must then read exactly 2.000.
        feedTone (manager, 2 * 44100, panel->recorder.get());
        ASSERT_TRUE (tavlin::test::waitUntil ([this] { return panel->elapsedLabel->getText() == "00:00:02.000"; }))
            << panel->elapsedLabel->getText();

        panel->recordButton->triggerClick();
        ASSERT_TRUE (tavlin::test::waitUntil ([this] { return !panel->isRecording(); }));
        EXPECT_FALSE (panel->recordButton->getToggleState());
        EXPECT_EQ (visibleParts(), "strip1 strip2 source channels rate bits settings record");
        // After stopping, the elapsed time returns to zero, so the second take also starts
        // counting from zero.
        ASSERT_TRUE (tavlin::test::waitUntil ([this] { return panel->elapsedLabel->getText() == "00:00:00.000"; }));

        auto file = home.documents().getChildFile (expectedName);
        EXPECT_EQ (panel->getRecordingFilePath(), file.getFullPathName());
        auto reader = readerFor (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 1u);
        EXPECT_EQ (reader->bitsPerSample, 16u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        // The exact length shows that every fed sample was written: none lost to the FIFO and none
        // added.
        EXPECT_EQ (reader->lengthInSamples, 2 * 44100);
    }

    // A failed save or start would have raised an alert, and none is open.
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "nothing to report";
}

TEST_F (RecorderPanelTest, StartingWithoutADeviceSaysSoAndStaysIdle)
{
    makePanel();
    manager.closeAudioDevice();
    // With the device closed, the recorder reports a sample rate of 0; the start attempt below
    // depends on this.
    ASSERT_EQ (panel->recorder->getSampleRate(), 0.0);

    panel->recordButton->triggerClick();
    AlertCatcher alert;
    ASSERT_TRUE (alert.waitAndClose());
    EXPECT_EQ (alert.title, "Recorder");
    EXPECT_TRUE (alert.text.contains ("No audio input device")) << alert.text;

    EXPECT_FALSE (panel->isRecording());
    EXPECT_FALSE (panel->recordButton->getToggleState());
    EXPECT_EQ (visibleParts(), "strip1 strip2 source channels rate bits settings record");
    // The failed start leaves no file behind under the default name.
    EXPECT_FALSE (home.documents().getChildFile ("Tavlin Recording.wav").exists());
}

//==============================================================================
class MediaWindowRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Asserting the flag also keeps its initialiser referenced, so the application factory is
        // set before the application starts.
        ASSERT_TRUE (standalone);
        ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
            << "these tests open windows: run them under xvfb-run";

        ASSERT_TRUE (webProxy.isListening());
        // Every web request from the application gets a 503, so the update check fails quickly and
        // makes no outside call.
        webProxy.setReply ({ 503, "offline" });
        webProxy.routeWebRequestsHere(); // the update check's requests end here

        auto temp = home.root.getChildFile ("tmp");
        ASSERT_TRUE (temp.createDirectory());
        setenv ("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);
        // A throwaway preferences object, written under the same config folder exported as
        // XDG_CONFIG_HOME.
        TavPreferences (home.root.getChildFile ("config")).setFirstLaunch (false);

        // Built directly rather than through the factory, so the test can reach the application's
        // device manager before initialise.
        app = std::make_unique<TavlinApplication>();

        // Added before the start, the test's devices are the only ones the application knows.
        if (withTestDevices)
            app->getDeviceManager().addAudioDeviceType (std::make_unique<FakeAudioIODeviceType>());

        app->initialise ({});
        ASSERT_NE (app->getMediaWindow(), nullptr);
        // The media window exists at once, but the test waits until it carries the player's title.
        ASSERT_TRUE (tavlin::test::waitUntil ([this] { return app->getMediaWindow()->getName() == "Media Player"; }));
    }

    void TearDown() override
    {
        // SetUp can stop at a failed assertion before the application is made, so shutdown runs
        // only for an application that exists.
        if (app != nullptr)
            app->shutdown();

        app.reset();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    tavlin::test::LocalHttpServer webProxy;
    ScratchHome home;
    std::unique_ptr<TavlinApplication> app;
    bool withTestDevices = false;
};

class MediaWindowRecorderInputTest : public MediaWindowRecorderTest
{
protected:
    // Set in the constructor because SetUp reads the flag before the test body runs.
    MediaWindowRecorderInputTest() { withTestDevices = true; }
};

TEST_F (MediaWindowRecorderInputTest, NoInputIsOpenBeforeTheRecorderIsShownNorAfterItIsHidden)
{
    auto& manager = app->getDeviceManager();

    // A closed device is described by the input name alone. An open one is described by both names
    // and the number of active channels on each side, so a single string comparison checks them
    // all.
    const auto describe = [&manager]
    {
        const auto setup = manager.getAudioDeviceSetup();
        auto* device = manager.getCurrentAudioDevice();

        if (device == nullptr)
            return juce::String ("closed, input \"" + setup.inputDeviceName + "\"");

        return "input \"" + setup.inputDeviceName + "\" ("
               + juce::String (device->getActiveInputChannels().countNumberOfSetBits()) + " channels), output \""
               + setup.outputDeviceName + "\" ("
               + juce::String (device->getActiveOutputChannels().countNumberOfSetBits()) + " channels)";
    };

    // The player at start, with nothing to play: no input, and the output only once something plays.
    EXPECT_EQ (describe(), "closed, input \"\"");
    EXPECT_FALSE (AudioInputGate::hasInputOpen (manager));

    // The recorder shown, the default input opens with it; hidden again, it closes, and the output with it
    // once unused. Twice, the same way.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        app->setPlayerMode (false);
        ASSERT_TRUE (tavlin::test::waitUntil ([&manager] { return AudioInputGate::hasInputOpen (manager); }))
            << describe();
        EXPECT_EQ (describe(), "input \"Test Mic\" (1 channels), output \"Test Output\" (2 channels)");
        EXPECT_TRUE (app->getMediaWindow()->getControls().recorderPanel->isShowing());

        app->setPlayerMode (true);
        // The input gate reports closed as soon as the player comes back, while the device itself
        // closes later; hence only the device closing is waited for.
        EXPECT_FALSE (AudioInputGate::hasInputOpen (manager)) << describe();
        ASSERT_TRUE (tavlin::test::waitUntil ([&manager] { return manager.getCurrentAudioDevice() == nullptr; }))
            << describe();
        EXPECT_EQ (describe(), "closed, input \"\"");
    }

    // The input chosen in the recorder comes back the next time it is shown, and is kept for the next run
    // also while closed.
    app->setPlayerMode (false);
    auto& panel = *app->getMediaWindow()->getControls().recorderPanel;
    ASSERT_TRUE (tavlin::test::waitUntil ([&manager] { return AudioInputGate::hasInputOpen (manager); }));
    // Selecting by text with a synchronous notice makes the panel reopen the device on the line
    // source before the next check.
    panel.sourceBox->setText ("Test Line", juce::sendNotificationSync);
    EXPECT_EQ (describe(), "input \"Test Line\" (2 channels), output \"Test Output\" (2 channels)");

    app->setPlayerMode (true);
    EXPECT_FALSE (AudioInputGate::hasInputOpen (manager)) << describe();
    // Even with no device open, the state kept for the next run still names the input chosen in
    // the recorder.
    auto kept = AudioInputGate::stateToKeep (manager, nullptr);
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (AudioInputGate::inputOf (kept.get()), "Test Line");

    app->setPlayerMode (false);
    ASSERT_TRUE (tavlin::test::waitUntil ([&manager] { return AudioInputGate::hasInputOpen (manager); }));
    EXPECT_EQ (describe(), "input \"Test Line\" (2 channels), output \"Test Output\" (2 channels)");
}

// On a machine without a sound device, each of the four popups still says what it is or that there is none:
// none is left a blank box.
TEST_F (MediaWindowRecorderTest, WithoutADeviceEveryPopupSaysWhatItShows)
{
    auto& window = *app->getMediaWindow();
    auto& panel = *window.getControls().recorderPanel;

    app->setPlayerMode (false);
    tavlin::test::runMessageLoopFor (50);
    ASSERT_TRUE (panel.isShowing());
    ASSERT_EQ (app->getDeviceManager().getCurrentAudioDevice(), nullptr) << "this case needs a machine without one";

    // A box with nothing selected is judged by its "nothing selected" text, which is what it
    // draws.
    const auto shown = [] (juce::ComboBox& box)
    { return box.getSelectedId() != 0 ? box.getText() : box.getTextWhenNothingSelected(); };

    // The expected source text depends on whether the system lists any input at all, so one
    // expectation covers both kinds of machine.
    EXPECT_EQ (shown (*panel.sourceBox),
               juce::String (panel.sourceBox->getNumItems() > 0 ? "Source" : "No input device"));
    EXPECT_EQ (shown (*panel.rateBox), juce::String ("No device"));
    EXPECT_EQ (shown (*panel.channelsBox), juce::String ("Mono"));
    EXPECT_EQ (shown (*panel.bitsBox), juce::String ("16-bits"));

    // As drawn: the source and rate boxes carry text (light on their black face), not only the arrow.
    const auto picture = panel.createComponentSnapshot (panel.getLocalBounds());

    for (auto* box : { panel.sourceBox.get(), panel.rateBox.get() })
    {
        int inked = 0;
        // Inside the outline, left of the arrow.
        const auto face = box->getBounds().withWidth (box->getWidth() - box->getHeight()).reduced (4);

        for (int y = face.getY(); y < face.getBottom(); ++y)
            for (int x = face.getX(); x < face.getRight(); ++x)
                inked += picture.getPixelAt (x, y).getBrightness() > 0.4f ? 1 : 0;

        // More than 20 pixels brighter than 0.4 means text was drawn on the dark face; the arrow
        // alone, being outside the area, cannot pass this.
        EXPECT_GT (inked, 20) << shown (*box);
    }
}

TEST_F (MediaWindowRecorderTest, RecorderFaceShowsItsControlsAndLevelStripsAndHandsTheRecordingToThePlayer)
{
    auto& window = *app->getMediaWindow();
    auto& controls = window.getControls();
    auto& panel = *controls.recorderPanel;

    app->setPlayerMode (false);
    tavlin::test::runMessageLoopFor (50);
    EXPECT_EQ (window.getName(), "Recorder");
    EXPECT_FALSE (controls.transport->isVisible());
    ASSERT_TRUE (panel.isShowing());
    // In recorder mode the panel covers the whole controls area and the transport is hidden.
    EXPECT_EQ (panel.getBounds(), controls.getLocalBounds());

    for (auto* part : std::initializer_list<juce::Component*> {
             panel.firstInputStrip.get(), panel.secondInputStrip.get(), panel.sourceBox.get(), panel.channelsBox.get(),
             panel.rateBox.get(), panel.bitsBox.get(), panel.settingsButton.get(), panel.recordButton.get() })
    {
        EXPECT_TRUE (part->isShowing()) << part->getName();
        EXPECT_FALSE (part->getBounds().isEmpty());
        // Every control has to sit fully inside the panel, so none is clipped in the window's
        // layout.
        EXPECT_TRUE (panel.getLocalBounds().contains (part->getBounds())) << part->getBounds().toString();
    }

    EXPECT_FALSE (panel.elapsedLabel->isShowing());
    EXPECT_EQ (panel.deviceSelector, nullptr) << "the selector and its level meter's timer live only while shown";

    // The strips draw on screen: black with the blue frame and centre line.
    auto picture = window.createComponentSnapshot (window.getLocalBounds());
    // Converts the strip from screen coordinates to window coordinates, which is the space the
    // snapshot's pixels use.
    auto stripArea = panel.firstInputStrip->getScreenBounds() - window.getScreenPosition();
    EXPECT_EQ (picture.getPixelAt (stripArea.getX() + 20, stripArea.getY() + 10), juce::Colours::black);

    // A recording on the application's device manager, opened in the player when it stops.
    auto& manager = app->getDeviceManager();
    // The fake type is added after the application has started, and switching to it opens its
    // default device as the chosen one, so feedTone can drive the recording.
    manager.addAudioDeviceType (std::make_unique<FakeAudioIODeviceType>());
    manager.setCurrentAudioDeviceType ("Test", true);
    ASSERT_NE (dynamic_cast<FakeAudioIODevice*> (manager.getCurrentAudioDevice()), nullptr);

    panel.recordButton->triggerClick();
    ASSERT_TRUE (tavlin::test::waitUntil ([&panel] { return panel.isRecording(); }));
    // One second at 44100 Hz, so the finished file must hold exactly 44100 samples.
    feedTone (manager, 44100, panel.recorder.get());

    panel.recordButton->triggerClick();
    // Stopping switches the window back to the player with the new file open, which renames the
    // window after that file.
    ASSERT_TRUE (tavlin::test::waitUntil ([&window] { return window.getName() == "Tavlin Recording.wav"; }))
        << window.getName();
    EXPECT_TRUE (controls.playerMode);
    EXPECT_FALSE (panel.isRecording());
    EXPECT_EQ (app->getDocument()->openedFile, home.documents().getChildFile ("Tavlin Recording.wav"));

    auto reader = readerFor (app->getDocument()->openedFile);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 44100);
}
} // namespace
