// The media session on its own, linked without any GUI module: what it tells its listeners from an opening
// to a closing, and a save through a processor that delays the sound by 300 samples and halves it, which
// comes out in step with the source to the sample.

#include "MediaSession.h"

#include "../platform/DelayGainTap.h"
#include "../platform/MediaFixtures.h"
#include "WaitUntil.h"

#include "media/FFmpegAudioFormat.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr double rate = 44100.0;
// The processor reports this delay to the session through getLatencyFor, and its taps delay the
// sound by the same amount; the save test relies on the two agreeing.
constexpr int latency = 300;
constexpr float gain = 0.5f;

/** A processor that delays every channel by latency samples and scales it by gain. */
class DelayGainChain : public SessionProcessor
{
public:
    // Both arguments are ignored, so the latency is the same at every rate and block size.
    int getLatencyFor (double, int) const override { return latency; }
    void dispatchPendingMessages() override {}

    // Counts the taps that are made, so the tests can check how many each player asks for.
    std::unique_ptr<SessionTap> makeTap (const tavlin::media::MediaComposition::Track& track) override
    {
        ++tapsMade;
        return std::make_unique<Tap> (track.trackID);
    }

    int tapsMade = 0;

private:
    struct Tap : SessionTap
    {
        explicit Tap (int trackToTap) : trackID (trackToTap) {}

        std::shared_ptr<const tavlin::media::AudioMix> audioMix() override
        {
            // The mix is built on the first call and the same one is returned after that.
            if (mix == nullptr)
                mix = client.makeMix (trackID, tap);

            return mix;
        }

        tavlin::media::AudioProcessingTap* getTap() const noexcept override { return tap.get(); }
        void reset() override {}

        int trackID;
        // Set up with the same latency and gain that the chain reports, so the delay the session
        // removes is the one the tap applies.
        tavlin::test::DelayGainTap client { latency, gain };
        std::shared_ptr<tavlin::media::AudioProcessingTap> tap;
        std::shared_ptr<tavlin::media::AudioMix> mix;
    };
};

/** The surroundings of a session without the application: formats, a folder, sound driven by hand. */
class Host : public SessionHost
{
public:
    explicit Host (const juce::File& folder) : temp (folder)
    {
        temp.createDirectory();
        // Registers FFmpeg formats into the manager that the session opens files with and that the
        // save test reads files back with.
        tavlin::media::FFmpegAudioFormat::registerFormats (formats);
    }

    juce::AudioFormatManager* getFormatManager() override { return &formats; }
    // With no device manager and manual player output, no audio device is used.
    juce::AudioDeviceManager* getDeviceManager() override { return nullptr; }
    tavlin::media::MediaPlayer::Output getPlayerOutput() override { return tavlin::media::MediaPlayer::Output::manual; }
    juce::File getTemporaryFolder() override { return temp; }
    bool isLooping() override { return false; }
    // The host is idle once every showProgress has been matched by a hideProgress.
    bool isIdle() const override { return shown == 0; }
    void showProgress (const juce::String&) override { ++shown; }
    void setProgress (double) override {}
    void hideProgress() override { --shown; }
    void showWarning (const juce::String& title, const juce::String&) override { warnings.add (title); }
    // Records the question as a warning and always answers cancel.
    bool askOkCancel (const juce::String& title, const juce::String&) override
    {
        warnings.add (title);
        return false;
    }
    bool isDocumentChanged() override { return false; }
    void setDocumentChanged (bool) override {}

    juce::AudioFormatManager formats;
    juce::File temp;
    int shown = 0;
    juce::StringArray warnings;
};

/** Writes down what the session tells, in order. */
class Events : public SessionListener
{
public:
    juce::StringArray names;
    juce::File waveform;
    std::vector<double> exportProgress;
    juce::String exportError;
    juce::File exported;

private:
    void mediaOpened() override { names.add ("opened"); }
    void mediaRefused (const juce::String& reason) override { names.add ("refused: " + reason); }

    void preferredPictureSizeChanged (bool hasPicture, int width, int height) override
    {
        names.add ("picture " + juce::String (hasPicture ? "yes " : "no ") + juce::String (width) + "x"
                   + juce::String (height));
    }

    void playbackRateChanged() override { names.add ("rate"); }

    void waveformReady (const juce::File& file) override
    {
        names.add ("waveform");
        waveform = file;
    }

    void waveformReleased() override { names.add ("waveform released"); }
    void playerReleased() override { names.add ("player released"); }
    void mediaRemoved() override { names.add ("removed"); }

    void preparationFailed (const juce::File&, const juce::String& reason, bool) override
    {
        names.add ("not ready: " + reason);
    }

    void exportProgressChanged (double value) override { exportProgress.push_back (value); }

    // Called on failure as well as on success, so "saved" is recorded either way, and the reason
    // goes into exportError.
    void exportFinished (const juce::File& destination, const juce::Result& result) override
    {
        names.add ("saved");
        exported = destination;
        exportError = result.getErrorMessage();
    }
};

class MediaSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Writes the source file the tests open, built from sineSample for each frame and channel.
        session.addListener (&events);
        ASSERT_TRUE (tavlin::test::writeWav (wav, rate, 2, (int64_t) rate, 16,
                                             [] (int64_t n, int ch)
                                             { return tavlin::test::sineSample (n, ch, rate); }));
    }

    void TearDown() override
    {
        session.removeListener (&events);
        // Waits up to the hang limit for audio writers that are still running before the scratch
        // folder and fixture are torn down.
        ProcessingAVPlayer::waitForAudioWriters (tavlin::test::hangLimitMs);
    }

    ::testing::AssertionResult openAndWait()
    {
        if (const auto opened = session.open (wav, true); opened.failed())
            return ::testing::AssertionFailure() << opened.getErrorMessage();

        // The waveform arrives after open returns, so success means waiting until it has been
        // reported.
        return tavlin::test::waitUntil ([&] { return events.names.contains ("waveform"); });
    }

    // Members are built from top to bottom and destroyed in reverse order: the JUCE initialiser
    // comes before everything and outlives it, session is destroyed before the host and chain it
    // was given, and events is destroyed before session, which is why TearDown removes it as a
    // listener first.
    juce::ScopedJuceInitialiser_GUI juce;
    tavlin::test::ScratchFolder scratch;
    juce::File wav = scratch.file ("voice.wav");
    Host host { scratch.file ("private") };
    DelayGainChain chain;
    MediaSession session { host, chain };
    Events events;
};

TEST_F (MediaSessionTest, TellsItsListenersWhatHappensFromOpeningToClosing)
{
    ASSERT_TRUE (openAndWait());
    // With no picture, the reported size is 0x0.
    EXPECT_EQ (events.names, juce::StringArray ({ "opened", "picture no 0x0", "waveform" }));
    EXPECT_TRUE (events.waveform.existsAsFile());
    EXPECT_EQ (events.waveform.getParentDirectory(), host.temp);
    EXPECT_TRUE (session.hasMedia());
    EXPECT_EQ (chain.tapsMade, 1) << "one tap for playback";
    EXPECT_TRUE (host.isIdle());

    events.names.clear();
    EXPECT_FALSE (session.togglePlayPause()) << "it was paused, so it plays";
    EXPECT_TRUE (session.isPlaying());
    EXPECT_TRUE (session.togglePlayPause());
    EXPECT_EQ (events.names, juce::StringArray ({ "rate", "rate" }));

    events.names.clear();
    session.close();
    // Closing reports, in this order, the player, then the waveform, then the media itself.
    EXPECT_EQ (events.names, juce::StringArray ({ "player released", "waveform released", "removed" }));
    EXPECT_FALSE (events.waveform.exists()) << "the extracted sound goes with the media";
    EXPECT_FALSE (session.hasMedia());
    EXPECT_EQ (session.getCurrentTime(), 0.0);

    // A file without sound is refused, with its reason in the result, the warning and the listeners.
    events.names.clear();
    const auto notes = scratch.file ("notes.wav");
    ASSERT_TRUE (notes.replaceWithText ("These are not sounds, only words.\n"));
    const auto refused = session.open (notes, true);
    // The refusal text is the session's no-audio message followed by the file's name and the
    // reader's reason.
    const auto refusal = ProcessingAVPlayer::noAudioText
                         + "\n\n\"notes.wav\": The file is not a media file that can be read (Invalid data found "
                           "when processing input).";
    EXPECT_EQ (refused.getErrorMessage(), refusal);
    EXPECT_EQ (host.warnings, juce::StringArray (ProcessingAVPlayer::noAudioTitle));
    EXPECT_EQ (events.names, juce::StringArray ("refused: " + refusal));
    EXPECT_FALSE (session.hasMedia());
}

TEST_F (MediaSessionTest, SavesThroughTheProcessorInStepWithTheSource)
{
    // Without media, or in a format that does not exist, nothing is written and the result says why.
    const auto out = scratch.file ("copy.wav");
    EXPECT_EQ (session.save (out, 5, 9).getErrorMessage(), "No media is open.");
    // Even a save that fails at once is reported to the listeners, with its error.
    EXPECT_EQ (events.names, juce::StringArray ("saved"));
    EXPECT_EQ (events.exportError, "No media is open.");

    ASSERT_TRUE (openAndWait());
    // Nothing is written for an unknown format.
    EXPECT_EQ (session.save (out, 9, 9).getErrorMessage(), "There is no save format 9.");
    EXPECT_FALSE (out.exists());

    events.names.clear();
    events.exportProgress.clear();
    const auto saved = session.save (out, 5, 9);
    ASSERT_TRUE (saved.wasOk()) << saved.getErrorMessage();
    EXPECT_EQ (events.names, juce::StringArray ("saved"));
    EXPECT_EQ (events.exported, out);
    EXPECT_EQ (events.exportError, juce::String());
    EXPECT_EQ (chain.tapsMade, 2) << "a tap of its own for the export";
    ASSERT_FALSE (events.exportProgress.empty());

    // Every progress value that was reported must lie between 0 and 1.
    for (auto value : events.exportProgress)
    {
        EXPECT_GE (value, 0.0);
        EXPECT_LE (value, 1.0);
    }

    // The processor's delay is taken out: the copy is the source halved, sample for sample, as long.
    juce::AudioBuffer<float> source, copy;
    double copyRate = 0.0;
    ASSERT_TRUE (tavlin::test::readAll (host.formats, wav, source));
    ASSERT_TRUE (tavlin::test::readAll (host.formats, out, copy, &copyRate));
    EXPECT_EQ (copyRate, rate);
    ASSERT_EQ (copy.getNumChannels(), 2);
    // Equal lengths show that the 300 samples of delay were removed rather than added to the end.
    ASSERT_EQ (copy.getNumSamples(), source.getNumSamples());
    float worst = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < copy.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (copy.getSample (ch, i) - gain * source.getSample (ch, i)));

    // 1/65536 is 2^-16.
    EXPECT_LT (worst, 1.0f / 65536.0f) << "within the rounding to 24 bits";
    session.close();
}
} // namespace
