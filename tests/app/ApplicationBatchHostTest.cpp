// The batch run inside the application in this process, on a virtual display (the suite runs under
// xvfb-run): the run's settings reach the processor, files open without messages, refused folders end the run
// before anything is opened.

#include "ApplicationBatchHost.h"
#include "ApplicationInProcess.h"
#include "MediaSession.h"
#include "MediaWindow.h"
#include "MessageLoop.h"
#include "StandaloneTestMain.h"
#include "TavlinDocument.h"

namespace
{
class ApplicationBatchHostTest : public tavlin::test::ApplicationInProcess
{
protected:
    void SetUp() override
    {
        ApplicationInProcess::SetUp();
        ASSERT_NO_FATAL_FAILURE (start());
    }
};

TEST_F (ApplicationBatchHostTest, GivesTheProcessorTheSettingsOfTheRunsStart)
{
    auto& processor = *app->getProcessor();
    processor.setParameter (TavAudioProcessor::amountBroadbandNR, 0.8f);
    processor.setParameter (TavAudioProcessor::humRemoval, 0.5f);
    const auto settings = state();

    ApplicationBatchHost host (*app->getDocument(), *app->getSession(), *app->getProcessor(), settings);
    processor.resetToDefaults();
    ASSERT_NE (state(), settings);

    host.applySettings();
    EXPECT_EQ (state(), settings);
    EXPECT_FALSE (host.isCancelKeyDown());
}

TEST_F (ApplicationBatchHostTest, OpensFilesWithoutMessages)
{
    const auto settings = state();
    ApplicationBatchHost host (*app->getDocument(), *app->getSession(), *app->getProcessor(), settings);
    ASSERT_TRUE (app->getDocument()->showsLoadErrors());

    EXPECT_FALSE (host.loadMedia (root.getChildFile ("in/missing.wav")));
    EXPECT_FALSE (app->getDocument()->showsLoadErrors());
    tavlin::test::runMessageLoopFor (100);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "no message box";
}

TEST_F (ApplicationBatchHostTest, RefusedFoldersEndTheRunBeforeAnythingOpens)
{
    auto in = root.getChildFile ("in");
    ASSERT_TRUE (in.getChildFile ("take.wav").replaceWithText ("x"));

    EXPECT_FALSE (app->batchProcessDirectory (in, in.getChildFile ("out"), state()));
    EXPECT_TRUE (app->getLastBatchSummary().refused);
    EXPECT_FALSE (in.getChildFile ("out").exists());
    EXPECT_EQ (app->getDocument()->openedFile, juce::File());
    EXPECT_NE (app->getLastBatchSummary().describe(), "Batch File Processing has completed.");
}

TEST_F (ApplicationBatchHostTest, ProcessesATreeOfRealMediaIntoTheMirroredOutput)
{
    auto in = root.getChildFile ("in");
    ASSERT_TRUE (in.getChildFile ("sub").createDirectory());

    // A second of stereo sound as WAV, and a short movie with a picture and AAC sound.
    {
        juce::WavAudioFormat wav;
        auto stream = in.getChildFile ("song.wav").createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::ignoreUnused (stream.release());
        juce::AudioBuffer<float> sound (2, 44100);
        for (int i = 0; i < sound.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                sound.setSample (
                    c, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 44100.0));
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples()));
    }

    const auto movie = in.getChildFile ("sub/clip.mp4");
    const auto command = "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
                         "sine=frequency=300:duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest \""
                         + movie.getFullPathName() + "\"";
    ASSERT_EQ (std::system (command.toRawUTF8()), 0) << "the ffmpeg tool makes the movie";

    auto out = root.getChildFile ("out");
    EXPECT_TRUE (app->batchProcessDirectory (in, out, state()));
    EXPECT_EQ (app->getLastBatchSummary().describe(), "Batch File Processing has completed.");

    // Every copy counted as saved is complete by the time the batch returns, the WAV one from its writer
    // queue included.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> song (formats.createReaderFor (out.getChildFile ("song.wav")));
    ASSERT_NE (song, nullptr) << "song.wav was saved as a WAVE file";
    EXPECT_EQ (song->numChannels, 2u);
    EXPECT_EQ (song->lengthInSamples, 44100);
    EXPECT_TRUE (out.getChildFile ("sub/clip.mp4").existsAsFile());

    // The same run again, with a file that is no media beside them: it writes over its earlier copies without
    // stopping on a question, and its message counts the copies replaced and names the file left aside.
    ASSERT_TRUE (in.getChildFile ("notes.txt").replaceWithText ("not media"));
    const auto earlier = out.getChildFile ("song.wav").getLastModificationTime();
    juce::StringArray boxes;
    {
        struct BoxWatch : juce::Timer
        {
            explicit BoxWatch (juce::StringArray& seenBoxes) : seen (seenBoxes) { startTimer (20); }
            ~BoxWatch() override { stopTimer(); }
            void timerCallback() override
            {
                if (auto* modal = juce::Component::getCurrentlyModalComponent())
                {
                    seen.add (modal->getName());
                    modal->exitModalState (0);
                }
            }
            juce::StringArray& seen;
        } watch (boxes);

        EXPECT_TRUE (app->batchProcessDirectory (in, out, state()));
    }
    EXPECT_TRUE (boxes.isEmpty()) << boxes.joinIntoString (", ");
    const auto& again = app->getLastBatchSummary();
    EXPECT_EQ (again.saved, 2);
    EXPECT_EQ (again.replaced, 2);
    EXPECT_EQ (again.skipped, 1);
    EXPECT_FALSE (again.wentWrong());
    EXPECT_EQ (again.describe(), "Batch File Processing has completed.\n\n2 earlier copies were replaced.\n\n1 file "
                                 "was skipped (not media that Tavlin can open):\nnotes.txt");
    EXPECT_GE (out.getChildFile ("song.wav").getLastModificationTime(), earlier);
}

// One press of Escape in a window, however short, cancels the run before the file at hand is saved; nothing
// after it is opened.
TEST_F (ApplicationBatchHostTest, OneEscapePressCancelsTheRun)
{
    auto in = root.getChildFile ("in");
    ASSERT_TRUE (in.createDirectory());

    for (auto* name : { "a.wav", "b.wav", "c.wav" })
    {
        juce::WavAudioFormat wav;
        auto stream = in.getChildFile (name).createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::ignoreUnused (stream.release());
        juce::AudioBuffer<float> sound (1, 44100);
        juce::Random random (28);
        for (int i = 0; i < sound.getNumSamples(); ++i)
            sound.setSample (0, i, 0.1f * (random.nextFloat() - 0.5f));
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples()));
    }

    // A press and its release, into the media window, as soon as the first file is open.
    struct PressWhenOpen : juce::Timer
    {
        explicit PressWhenOpen (TavlinApplication& a) : app (a) { startTimer (5); }
        ~PressWhenOpen() override { stopTimer(); }
        void timerCallback() override
        {
            if (app.getDocument()->openedFile == juce::File())
                return;

            stopTimer();
            opened = app.getDocument()->openedFile;
            auto* peer = app.getMediaWindow()->getPeer();
            ASSERT_NE (peer, nullptr);
            peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
            peer->handleKeyUpOrDown (false);
        }
        TavlinApplication& app;
        juce::File opened;
    } press (*app);

    auto out = root.getChildFile ("out");
    EXPECT_FALSE (app->batchProcessDirectory (in, out, state()));
    const auto& summary = app->getLastBatchSummary();
    EXPECT_TRUE (summary.cancelled);
    EXPECT_FALSE (summary.wentWrong());
    EXPECT_EQ (summary.saved, 0) << "the file at hand is not saved";
    EXPECT_EQ (press.opened.getFileName(), "a.wav");
    EXPECT_EQ (app->getDocument()->openedFile, press.opened) << "nothing is opened after the press";
    EXPECT_TRUE (out.findChildFiles (juce::File::findFiles, true, "*").isEmpty());
    EXPECT_EQ (summary.describe(), "Batch File Processing was canceled.");
}
} // namespace
