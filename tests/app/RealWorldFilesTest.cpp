// The running application in this process, on a virtual display (the suite runs under xvfb-run), with files
// as users have them: paths that are no regular file at every way in, sound that no decoder takes, a copy
// whose writing fails, names of any length and of bytes that are not UTF-8, the private temporary folder
// removed while the program runs, and the temporary files a crash left behind.

#include "../platform/MediaFixtures.h"
#include "ApplicationInProcess.h"
#include "FailingOutputStream.h"
#include "HangGuard.h"
#include "MediaContainerComponent.h"
#include "MediaControlsComponent.h"
#include "MediaSession.h"
#include "MediaWindow.h"
#include "SharePicker.h"
#include "StandaloneTestMain.h"
#include "TavlinDocument.h"
#include "TavlinSettingsDocument.h"
#include "TemporaryFiles.h"
#include "TransportComponent.h"
#include "WaitUntil.h"

#include "desktop/FileNameBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <utime.h>

using tavlin::desktop::FileNameBytes;

namespace
{
/** Closes every modal box as soon as it shows, keeping its title. */
class BoxCloser : private juce::Timer
{
public:
    // Runs the whole application in this process through the ApplicationInProcess fixture and
    // feeds it awkward files. These include pipes, device links and folders named like .wav files
    // through every way a file can enter, undecodable sound in a batch, an output stream that
    // fails part way, a private folder that vanishes or cannot be made, names at the 255-byte
    // limit, and leftovers from an earlier run. BoxCloser, LogCapture and SaveResults collect the
    // boxes shown, the log lines and the save results, so tests can check that a refusal is told
    // exactly once and that batches show no boxes. HangGuard bounds how long an open may block on
    // a file, and writeTone makes half a second of stereo sine in any JUCE format.
    BoxCloser() { startTimer (10); }
    ~BoxCloser() override { stopTimer(); }

    juce::StringArray titles;

private:
    // Every 10 ms, records the top modal component's name and dismisses it with result 0. One box
    // goes per tick, so nested boxes close over successive ticks, and the titles stay in the order
    // shown.
    void timerCallback() override
    {
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
        {
            titles.add (modal->getName());
            modal->exitModalState (0);
        }
    }
};

/** Keeps what the program writes to the log. */
class LogCapture : public juce::Logger
{
public:
    // Installs itself as the process logger for its lifetime, so every message sent through
    // juce::Logger lands in lines; destruction uninstalls it.
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray lines;

private:
    void logMessage (const juce::String& message) override { lines.add (message); }
};

/** Hears how each save of a session ended. */
class SaveResults : private SessionListener
{
public:
    // Registers with the session on construction and unregisters on destruction, so it must not
    // outlive that session.
    explicit SaveResults (MediaSession& sessionToHear) : session (sessionToHear) { session.addListener (this); }
    ~SaveResults() override { session.removeListener (this); }

    /** Why the last save failed; empty after one that succeeded. */
    juce::String lastError;

private:
    void exportFinished (const juce::File&, const juce::Result& result) override
    {
        lastError = result.getErrorMessage();
    }

    MediaSession& session;
};

// True only if a WAV reader opens the file and reports at least one sample. The true argument
// makes the reader side own the released stream even if opening fails.
bool isWave (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr && reader->lengthInSamples > 0;
}

class RealWorldFilesTest : public tavlin::test::ApplicationInProcess
{
protected:
    // Writes 22050 frames of 16-bit stereo sine at 44100 Hz, half a second, in the given format,
    // and returns whether that succeeded.
    static bool writeTone (const juce::File& file, juce::AudioFormat&& format)
    {
        return tavlin::test::writeWithJuce (format, file, 44100.0, 2, 22050, 16,
                                            [] (int64_t n, int ch)
                                            { return tavlin::test::sineSample (n, ch, 44100.0); });
    }

    TavlinDocument& document() { return *app->getDocument(); }
};
} // namespace

TEST_F (RealWorldFilesTest, EveryWayInRefusesWhatIsNoRegularFileAtOnceInOneMessage)
{
    ASSERT_NO_FATAL_FAILURE (start());
    const auto in = root.getChildFile ("in");

    struct Kind
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        const char* what;
    };

    // Three things named like sound files that are not regular files: a FIFO with mode 0600, a
    // symbolic link to /dev/zero, and a directory. Each make returns whether it succeeded.
    const Kind kinds[] = {
        { "pipe.wav", [] (auto& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; }, "a named pipe" },
        { "device.wav", [] (auto& f) { return juce::File ("/dev/zero").createSymbolicLink (f, false); }, "a device" },
        { "folder.wav", [] (auto& f) { return f.createDirectory().wasOk(); }, "a folder" },
    };

    // Each way gives what it said, or "opened".
    LogCapture log;

    struct Way
    {
        const char* name;
        std::function<juce::String (const juce::File&)> open;
        bool tells; // shows its one message
        int limitMs = tavlin::test::hangLimitMs; // beyond which it counts as waiting on the file
    };

    // Used by ways that return no message: the document's opened file means success, otherwise the
    // captured log lines are the answer.
    const auto loggedOrOpened = [&]
    { return document().openedFile == juce::File() ? log.lines.joinIntoString ("\n") : juce::String ("opened"); };

    // Open command, second launch, drop and preset must each refuse with one box; the batch must
    // skip the file silently.
    const Way ways[] = {
        { "open command and recorder hand-off",
          [&] (auto& f) { return app->openMediaFile (f, true).getErrorMessage(); }, true },
        { "second launch",
          [&] (auto& f)
          {
              // The path is quoted so that spaces in it survive on the command line.
              app->anotherInstanceStarted ("tavlin " + f.getFullPathName().quoted());
              return loggedOrOpened();
          },
          true },
        { "drop",
          [&] (auto& f)
          {
              auto& view = app->getMediaWindow()->getControls().transport->getMediaView();
              view.filesDropped (juce::StringArray (f.getFullPathName()), 10, 10);
              return loggedOrOpened();
          },
          true },
        { "preset",
          [&] (auto& f)
          {
              TavlinSettingsDocument settings (*app->getProcessor());
              return settings.loadPreset (f, true).getErrorMessage();
          },
          true },
        { "batch",
          [&] (auto& f) -> juce::String
          {
              // In the input tree beside a good file: a folder (with a pipe and a device inside) is walked
              // as a folder, the others are met through a link. Only the good file is opened and saved.
              const auto folder = root.getChildFile ("batch-in"), out = root.getChildFile ("batch-out");
              // Both trees are rebuilt for each kind, so results from an earlier kind cannot
              // count.
              folder.deleteRecursively();
              out.deleteRecursively();
              folder.createDirectory();

              if (!writeTone (folder.getChildFile ("good.wav"), juce::WavAudioFormat()))
                  return "no good file";

              const auto entry = folder.getChildFile (f.getFileName());
              const auto innerPipe = entry.getChildFile ("inner pipe.wav");

              // For the folder kind, the entry is a real directory holding a pipe and a device
              // link; for the other kinds, the entry is a link to the thing itself.
              if (f.isDirectory())
              {
                  entry.createDirectory();
                  ::mkfifo (innerPipe.getFullPathName().toRawUTF8(), 0600);
                  juce::File ("/dev/zero").createSymbolicLink (entry.getChildFile ("inner device.wav"), false);
              }
              else
              {
                  f.createSymbolicLink (entry, false);
              }

              {
                  // A second guard on the inner pipe reports whether walking the folder blocked on
                  // it.
                  const tavlin::test::HangGuard inner (innerPipe);
                  app->batchProcessDirectory (folder, out, state());

                  if (inner.fired())
                      return "it waited on the pipe inside the folder";
              }

              const auto summary = app->getLastBatchSummary();
              app->closeMediaDocument();
              juce::StringArray written;

              for (auto& w : out.findChildFiles (juce::File::findFiles, true, "*"))
                  written.add (w.getRelativePathFrom (out));

              // The batch is truthful when its summary says one saved, none skipped or failed, and
              // the output holds only good.wav with more than 1000 bytes. Then an empty string is
              // returned, otherwise a description for the failure message.
              const bool truthful = summary.completed() && summary.saved == 1 && summary.skipped == 0
                                    && summary.notSaved == 0 && written == juce::StringArray ("good.wav")
                                    && out.getChildFile ("good.wav").getSize() > 1000;
              return truthful
                         ? juce::String()
                         : summary.describe() + " (saved " + juce::String (summary.saved) + ", skipped "
                               + juce::String (summary.skipped) + "; written: " + written.joinIntoString (", ") + ")";
          },
          false },
    };

    // Each kind meets every way in turn, with fresh log lines and a fresh box closer for each
    // pair.
    for (const auto& kind : kinds)
    {
        const auto file = in.getChildFile (kind.name);
        ASSERT_TRUE (kind.make (file));

        for (const auto& way : ways)
        {
            SCOPED_TRACE (juce::String (kind.name) + " by " + way.name);
            log.lines.clear();
            BoxCloser boxes;
            juce::String said;

            {
                // Scoped so that only the open itself is timed, not the waits for boxes that
                // follow.
                const tavlin::test::HangGuard guard (file, way.limitMs);
                said = way.open (file);
                EXPECT_FALSE (guard.fired()) << "it waited on the file";
            }

            // A refusal that comes through the message loop (a drop's) shows its box only once the loop has run
            // it, later on a loaded machine; then a while more, in which no second box may follow.
            if (way.tells)
            {
                ASSERT_TRUE (tavlin::test::waitUntil ([&] { return !boxes.titles.isEmpty(); }))
                    << "no box told of the refusal";
            }

            tavlin::test::runMessageLoopFor (150);
            EXPECT_EQ (document().openedFile, juce::File());

            if (!way.tells)
            {
                EXPECT_EQ (said, juce::String());
                EXPECT_TRUE (boxes.titles.isEmpty()) << boxes.titles.joinIntoString (", ");
                continue;
            }

            // Exactly one box, and its reason quotes the file's name and says what it is; for
            // pipe.wav the text ends with "a named pipe".
            EXPECT_EQ (boxes.titles, juce::StringArray ("Failed to open file...")) << "one message";

            const auto reason = "\"" + juce::String (kind.name) + "\" is not a regular file: it is " + kind.what + ".";
            EXPECT_TRUE (said.contains (reason)) << said;
        }
    }
}

TEST_F (RealWorldFilesTest, ABatchOverUndecodableAndGoodSoundEndsWithoutWaiting)
{
    ASSERT_NO_FATAL_FAILURE (start());
    const auto in = root.getChildFile ("in"), out = root.getChildFile ("out");
    // Named a- and b- so that the undecodable file sorts first and the good one follows its
    // refusal.
    ASSERT_TRUE (tavlin::test::writeUndecodableWav (in.getChildFile ("a-unknown-tag.wav")));
    ASSERT_TRUE (writeTone (in.getChildFile ("b-good.wav"), juce::WavAudioFormat()));

    BoxCloser boxes;
    EXPECT_TRUE (app->batchProcessDirectory (in, out, state()));

    const auto& summary = app->getLastBatchSummary();
    EXPECT_EQ (summary.skipped, 1) << "refused at its opening";
    EXPECT_EQ (summary.saved, 1);
    EXPECT_TRUE (summary.completed()) << summary.describe();
    EXPECT_FALSE (summary.problems.joinIntoString ("\n").contains ("did not get ready"))
        << "the wait for readiness was run out";
    EXPECT_TRUE (isWave (out.getChildFile ("b-good.wav")));
    EXPECT_FALSE (out.getChildFile ("a-unknown-tag.wav").exists());
    EXPECT_TRUE (boxes.titles.isEmpty()) << "a batch opens without messages";
}

TEST_F (RealWorldFilesTest, ABatchStopsWaitingForAFileWhoseSoundCannotBePrepared)
{
    ASSERT_NO_FATAL_FAILURE (start());
    const auto in = root.getChildFile ("in"), out = root.getChildFile ("out");
    ASSERT_TRUE (writeTone (in.getChildFile ("take.wav"), juce::WavAudioFormat()));

    // No private folder can be made: the system's temporary directory is a file now.
    const auto tmp = root.getChildFile ("tmp");
    ASSERT_TRUE (tmp.deleteRecursively());
    ASSERT_TRUE (tmp.replaceWithText ("not a folder"));

    BoxCloser boxes;
    app->batchProcessDirectory (in, out, state());

    const auto& summary = app->getLastBatchSummary();
    // The file counts as not saved, with the preparation error in the summary, rather than as
    // skipped.
    EXPECT_EQ (summary.notSaved, 1);
    EXPECT_TRUE (summary.describe().contains ("take.wav\" could not be prepared: ")) << summary.describe();
    EXPECT_FALSE (summary.problems.joinIntoString ("\n").contains ("did not get ready"))
        << "the wait for readiness was run out";
    EXPECT_TRUE (boxes.titles.isEmpty()) << "a batch opens without messages";
}

TEST_F (RealWorldFilesTest, ABatchCountsAWavOrAiffCopyOnlyOnceItIsWritten)
{
    ASSERT_NO_FATAL_FAILURE (start());
    // The exporter's openAudioWriterStream hook replaces the stream each copy is written to;
    // resetting it to null brings back normal writing.
    auto* player = &app->getSession()->getPlayer().getExporter();

    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> write;
    };

    const Case cases[] = {
        { "take.wav", [] (const juce::File& f) { return writeTone (f, juce::WavAudioFormat()); } },
        { "take.aif", [] (const juce::File& f) { return writeTone (f, juce::AiffAudioFormat()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto in = root.getChildFile ("in"), out = root.getChildFile ("out");
        in.deleteRecursively();
        out.deleteRecursively();
        ASSERT_TRUE (in.createDirectory());
        ASSERT_TRUE (c.write (in.getChildFile (c.name)));

        // The disk fills up a few kilobytes into the copy.
        player->openAudioWriterStream = [] (const juce::File& file)
        { return std::make_unique<tavlin::test::FailingOutputStream> (file, 4096); };

        BoxCloser boxes;
        EXPECT_TRUE (app->batchProcessDirectory (in, out, state()));
        const auto& summary = app->getLastBatchSummary();
        EXPECT_EQ (summary.saved, 0);
        EXPECT_EQ (summary.notSaved, 1);
        EXPECT_FALSE (summary.completed());
        EXPECT_TRUE (summary.describe().contains (juce::String (c.name) + "\" could not be saved"))
            << summary.describe();
        // No output file, partial or whole, may remain after the failed write.
        EXPECT_TRUE (out.findChildFiles (juce::File::findFiles, true, "*").isEmpty());
        tavlin::test::runMessageLoopFor (100);
        // After the loop runs, the failure shows one box, titled with the document's save-failure
        // title.
        EXPECT_EQ (boxes.titles, juce::StringArray (TavlinDocument::saveFailureTitle)) << "the failure told once";

        // With room on the disk the same batch saves the copy, whole, and counts it.
        player->openAudioWriterStream = nullptr;
        EXPECT_TRUE (app->batchProcessDirectory (in, out, state()));
        EXPECT_EQ (app->getLastBatchSummary().saved, 1) << app->getLastBatchSummary().describe();
        EXPECT_TRUE (app->getLastBatchSummary().completed());
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out.getChildFile (c.name)));
        ASSERT_NE (reader, nullptr);
        // The whole half second, 22050 frames, must be in the copy.
        EXPECT_EQ (reader->lengthInSamples, 22050);
        // Closing the document lets the next format's batch start from nothing open.
        ASSERT_TRUE (app->closeMediaDocument().wasOk());
    }
}

TEST_F (RealWorldFilesTest, ThePrivateFolderRemovedBetweenTwoSavesIsMadeAgain)
{
    ASSERT_NO_FATAL_FAILURE (start());
    const auto clip = root.getChildFile ("in/clip.mov");
    // Makes a one-second 160x120 video with a 440 Hz tone using ffmpeg.
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
                                          "sine=frequency=440:sample_rate=44100:duration=1 -c:v mpeg4 -c:a aac "
                                          "-shortest "
                                          + clip.getFullPathName().quoted()));
    ASSERT_TRUE (app->openMediaFile (clip, false).wasOk());
    // Waits until the extracted sound exists and the application is idle, so the saves below start
    // from ready material.
    ASSERT_TRUE (tavlin::test::waitUntil (
        [&] { return app->getSession()->getPlayer().getExtractedFile().existsAsFile() && app->isIdle(); }));

    const auto folder = TemporaryFiles::getFolder();
    const auto out = root.getChildFile ("out");
    const SaveResults saves (*app->getSession());

    // Two WAV saves and one movie save, each followed by removing the private folder, so the
    // second and third saves must make the folder again.
    for (auto* name : { "first.wav", "second.wav", "third.mov" })
    {
        SCOPED_TRACE (name);
        // The format index follows each name's extension.
        document().formatIndex =
            TavlinDocument::getFormatForExtension (juce::File::createFileWithoutCheckingPath (name).getFileExtension());
        ASSERT_EQ (document().saveAs (out.getChildFile (name), false, false, false), juce::FileBasedDocument::savedOk)
            << saves.lastError;
        EXPECT_TRUE (out.getChildFile (name).existsAsFile());

        // A temp cleaner takes the whole folder away while the program runs.
        ASSERT_TRUE (folder.deleteRecursively());
    }

    // After the last removal, asking for the folder makes it again at the same path, with
    // owner-only permissions 0700.
    EXPECT_EQ (TemporaryFiles::getFolder(), folder) << "made again, under its own name";
    struct stat info;
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

TEST_F (RealWorldFilesTest, NamesOfAnyLengthAndBytesKeepTheirExtensionAndFormat)
{
    ASSERT_NO_FATAL_FAILURE (start());
    const auto in = root.getChildFile ("in"), out = root.getChildFile ("out");

    // 255-byte names (the most a name may have), one of them not UTF-8.
    const auto oddWav = FileNameBytes::textOf ("bad_utf8_\xff\xfe" + std::string (240, 'w') + ".wav");
    const auto longFlac = juce::String::repeatedString ("\xc3\xa9", 125) + ".flac";
    // bad_utf8_ (9 bytes), two raw bytes, 240 w's and .wav (4) add up to 255; the 125 two-byte
    // sequences (250) and .flac (5) also give 255.
    ASSERT_EQ (FileNameBytes::bytesOf (oddWav).size(), 255u);
    ASSERT_EQ (FileNameBytes::bytesOf (longFlac).size(), 255u);
    ASSERT_TRUE (writeTone (FileNameBytes::childOf (in, oddWav), juce::WavAudioFormat()));
    ASSERT_TRUE (writeTone (FileNameBytes::childOf (in, longFlac), juce::FlacAudioFormat()));

    BoxCloser boxes;
    EXPECT_TRUE (app->batchProcessDirectory (in, out, state()));
    EXPECT_TRUE (app->getLastBatchSummary().completed()) << app->getLastBatchSummary().describe();
    EXPECT_EQ (app->getLastBatchSummary().saved, 2);
    EXPECT_EQ (FileNameBytes::listFolder (out, false, true).size(), 2) << "no partial file left beside them";

    const auto wavFile = FileNameBytes::childOf (out, oddWav);
    EXPECT_TRUE (isWave (wavFile)) << FileNameBytes::forDisplay (oddWav) << " is a WAVE file";

    juce::FlacAudioFormat flac;
    const auto flacFile = FileNameBytes::childOf (out, longFlac);
    std::unique_ptr<juce::AudioFormatReader> reader (
        flac.createReaderFor (flacFile.createInputStream().release(), true));
    EXPECT_NE (reader, nullptr) << "the long FLAC name holds FLAC";
    EXPECT_TRUE (boxes.titles.isEmpty()) << boxes.titles.joinIntoString (", ");

    // Opened by hand, the odd name proposes its own format, and a save by hand keeps it.
    ASSERT_TRUE (app->openMediaFile (FileNameBytes::childOf (in, oddWav), false).wasOk());
    EXPECT_EQ (document().formatIndex, 5);
    // The suggested name for a save beside an existing copy adds " (2)" before .wav and keeps the
    // stem's bytes.
    EXPECT_EQ (document().getSuggestedSaveAsFile (FileNameBytes::childOf (out, oddWav)),
               FileNameBytes::childOf (out, FileNameBytes::stemOf (wavFile) + " (2).wav"));
}

TEST_F (RealWorldFilesTest, WhatACrashLeftIsRemovedAtStartAndShareCopiesAtQuit)
{
    // A run that ended without cleaning up: its extracted and decoded sound, its processed sound, a partial
    // save, beside files that are not its temporaries.
    const auto folder = TemporaryFiles::getFolder();
    ASSERT_TRUE (folder.isDirectory());
    // Three temporary-audio names and one partial save, each shaped like the program's own
    // temporaries, beside two unrelated files that must survive.
    juce::StringArray stale { "temp_1a.TempCleanAudio.wav", "temp_2b.TempCleanAudioP.wav", "temp_3c.TempCleanAudio.m4a",
                              ".clip-1.partial-00000000000000ff.mov" };
    juce::StringArray kept { "tavlin.lock", "notes.txt" };

    for (auto& name : stale)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("left by a crash"));

    for (auto& name : kept)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));

    // Starting the application must remove the stale files before the checks below look.
    ASSERT_NO_FATAL_FAILURE (start());

    for (auto& name : stale)
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name;

    for (auto& name : kept)
        EXPECT_TRUE (folder.getChildFile (name).exists()) << name;

    // A share copy lives until quit.
    const auto clip = root.getChildFile ("in/voice.wav");
    ASSERT_TRUE (writeTone (clip, juce::WavAudioFormat()));
    ASSERT_TRUE (app->openMediaFile (clip, false).wasOk());
    ASSERT_TRUE (tavlin::test::waitUntil (
        [&] { return app->isIdle() && app->getSession()->getPlayer().getExtractedFile().existsAsFile(); }));

    auto& player = app->getSession()->getPlayer();
    // The share picker is replaced with a no-op so no system dialog opens; showServicePicker still
    // makes the share copy in the private folder.
    player.getSharing().presentSharePicker = [] (const SharePicker::Chosen&) {};
    player.showServicePicker();
    const auto shared = player.getSharing().getShareFile();
    EXPECT_TRUE (shared.existsAsFile());
    EXPECT_EQ (shared.getParentDirectory(), folder);

    app->deleteTempAudioFiles(); // as the quit does
    EXPECT_FALSE (shared.exists());
    // The quit-time clean-up removes the share copy but leaves files that are not temporaries.
    EXPECT_TRUE (folder.getChildFile ("notes.txt").exists());
}
