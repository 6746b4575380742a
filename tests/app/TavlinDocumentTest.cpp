// The media document without the application or a display: the format table, the suggested save name,
// the overwrite guard, saves that fail, the close gate, and the two offline passes over generated sound.
// Its questions are answered by the test instead of alert boxes.

#include "TavlinDocument.h"
#include "FakePlayerHost.h"
#include "MediaContainerComponent.h"
#include "ProcessingAVPlayer.h"
#include "ProcessorTestSupport.h"
#include "TransportComponent.h"

#include "FailingOutputStream.h"
#include "HangGuard.h"
#include "StallingOutputStream.h"

#include "ZNoiseAnalyzer.h"
#include "ZNoiseReductionBay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

using player_test::FakePlayerHost;
using player_test::FakeSession;
using tavlin::test::ScratchFolder;

namespace
{
// The sample rate for every generated file and for preparing the processor; open() writes exactly
// this many frames, so its files last one second.
constexpr double rate = 44100.0;

// Reads the whole file into memory so a refused or failed save can be checked byte for byte
// against the content from before it.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** The document on a media session of the test's own, answering its questions as told. */
class TestDocument : public TavlinDocument
{
public:
    // Hands the base the host's processor and the host itself, so the document, the transport and
    // the fake session all work on the same player host.
    TestDocument (MediaSession& session, FakePlayerHost& host) : TavlinDocument (session, host.processor, host) {}

    // Every question or message the document raises lands here in order as "title: text", so tests
    // can check both how many were raised and their exact wording.
    juce::StringArray asked;
    // chooserResult is what the format chooser returns, where 0 stands for dismissing it;
    // chooserFormat is applied to formatIndex only when it is 0 or above, so -1 keeps the format
    // already set.
    int chooserResult = 1, chooserFormat = -1;
    bool replaceAnswer = true;
    // The close gate's answer, coded as in the close-gate cases: 1 Yes, 2 No, 0 Cancel; the
    // default 2 lets a close go ahead without saving.
    int applyAnswer = 2;
    // Returned by isAnalyzeEnabled(); setting it to false shows what analyzeMedia does when the
    // preference is off.
    bool analyze = true;

protected:
    // Stands in for the format dialog: it records the question and, unless dismissed, sets
    // formatIndex the way a user's pick would before the save goes on.
    int chooseSaveFormat() override
    {
        asked.add ("Select File Format for Save");

        if (chooserResult != 0 && chooserFormat >= 0)
            formatIndex = chooserFormat;

        return chooserResult;
    }

    // Records the refusal to overwrite the opened media; tests expect it to be the only thing
    // raised when the target names that file.
    void showNoOverwrite() override { asked.add (noOverwriteTitle + ": " + noOverwriteText); }

    // Replaces the DCNM placeholder with the target's file name, so the recorded question reads,
    // for example, Are you sure you want to overwrite "copy.m4a"?, and answers with replaceAnswer.
    bool confirmReplace (const juce::File& out) override
    {
        asked.add (replaceTitle + ": " + replaceText.replace ("DCNM", out.getFileName()));
        return replaceAnswer;
    }

    // Records the close-gate question built from getApplyQuestionText(), so tests can see which
    // file it names, and answers with applyAnswer.
    int askApplyBeforeClosing() override
    {
        asked.add (applyTitle + ": " + getApplyQuestionText());
        return applyAnswer;
    }

    bool isAnalyzeEnabled() override { return analyze; }
    // Left empty so that nothing outside the document runs when player mode would be entered.
    void enterPlayerMode() override {}
    // Failures go into the same list as the questions, so a test can tell a message the document
    // raised apart from a warning the player gave through the host.
    void showFailure (const juce::String& title, const juce::String& message) override
    {
        asked.add (title + ": " + message);
    }
};

class TavlinDocumentTest : public ::testing::Test
{
protected:
    // Creates the JUCE message manager before any component or player is built in the fixture.
    void SetUp() override { juce::MessageManager::getInstance(); }

    // Unloads the media first so the player lets go of its files, then waits up to the hang limit
    // for any audio writers still running, so none of them outlives the scratch folder.
    void TearDown() override
    {
        if (transport != nullptr)
            transport->loadMedia ({}, false);

        ProcessingAVPlayer::waitForAudioWriters (tavlin::test::hangLimitMs);
    }

    /** Opens a generated WAV file in the document and waits until the player has set it up. */
    void open (const juce::File& file)
    {
        // One second (rate frames) of a 16-bit stereo sine: short enough to keep saves quick, and
        // long enough for the length checks on saved copies.
        ASSERT_TRUE (tavlin::test::writeWav (file, rate, 2, (int64_t) rate, 16,
                                             [] (int64_t n, int ch)
                                             { return tavlin::test::sineSample (n, ch, rate); }));
        // The transport is made on the first open and reused after that, so several opens in one
        // test share one player set-up.
        if (transport == nullptr)
            transport = std::make_unique<TransportComponent> (session, host.processor, host);

        // Counts the extractions recorded before loading; the wait below ends only once a new one
        // has been recorded and the host is idle, that is once the player has finished setting up
        // this file.
        const auto before = host.analyzed.size();
        ASSERT_TRUE (document.loadFrom (file, false).wasOk());
        ASSERT_TRUE (tavlin::test::waitUntil ([&] { return host.analyzed.size() > before && host.isIdle(); }));
        ASSERT_EQ (document.openedFile, file);
        ASSERT_EQ (document.getFile(), file);

        // The application hands the extracted sound to the document; this host only records it.
        document.analysisFile = host.analyzed.getLast();
        // A freshly opened file must count as unchanged; tests then call changed() to make the
        // close gate or a save see edits.
        ASSERT_FALSE (document.hasChangedSinceSaved());
    }

    // Members are built in declaration order: the scratch folder before the host that keeps its
    // private files there, the host before the session, and all of them before the document. They
    // are destroyed in reverse, so the document goes before the session and the host, and the
    // transport goes after the document.
    ScratchFolder scratch;
    FakePlayerHost host { scratch.file ("private") };
    FakeSession session { host };
    std::unique_ptr<TransportComponent> transport;
    TestDocument document { session, host };
};

// Index and extension must map both ways for every format, and extension lookup ignores case, so
// ".WAV" gives the same index as ".wav".
TEST (TavlinDocumentFormats, ExtensionsByIndexAndIndicesByExtension)
{
    const char* written[] = { ".mov", ".mp4", ".m4v", ".m4a", ".caf", ".wav", ".aif", ".flac", ".mp3" };

    for (int i = 0; i < TavlinDocument::numFormats; ++i)
    {
        EXPECT_EQ (TavlinDocument::getExtensionForFormat (i), written[i]);
        EXPECT_EQ (TavlinDocument::getFormatForExtension (written[i]), i);
        EXPECT_EQ (TavlinDocument::getFormatForExtension (juce::String (written[i]).toUpperCase()), i);
    }

    struct Case
    {
        const char* extension;
        int format;
    };

    // Only exact extensions match: ".aiff" is not ".aif", and "wav" without its dot or ".wav "
    // with a trailing space are not ".wav"; each of these, like the empty string, falls back to
    // index 0 (".mov").
    for (auto c : { Case { ".Flac", 7 }, Case { ".Mp3", 8 }, Case { ".aiff", 0 }, Case { ".mpg", 0 }, Case { "", 0 },
                    Case { "wav", 0 }, Case { ".wav ", 0 } })
        EXPECT_EQ (TavlinDocument::getFormatForExtension (c.extension), c.format) << c.extension;

    // 9 is one past the last of the nine listed extensions; no index outside the table has an
    // extension.
    for (int index : { -1, 9, 100 })
        EXPECT_EQ (TavlinDocument::getExtensionForFormat (index), juce::String()) << index;
}

// The table's columns agree with each other and with what the platform's file types can hold.
TEST (TavlinDocumentFormats, EachFormatCarriesWhatItsRouteNeeds)
{
    // Checks each table row for consistency: a file type is named exactly when the row is not
    // converted, a quality choice exists exactly when it is, the type's ability to hold video
    // matches keepsPicture, a picture implies a remux, and any non-remux starts from lossless
    // sound.
    for (const auto& format : SaveFormat::table)
    {
        SCOPED_TRACE (format.extension);

        EXPECT_EQ (format.fileType.has_value(), !format.isConverted()) << "a remux or a writer queue names its type";
        EXPECT_EQ (format.hasQualityChoice, format.isConverted()) << "only the framework's writers take a quality";

        if (format.fileType.has_value())
        {
            EXPECT_EQ (tavlin::media::MediaFileTypeInfo::of (*format.fileType).holdsVideo, format.keepsPicture);
        }

        EXPECT_TRUE (!format.keepsPicture || format.isRemuxed()) << "a picture is kept only by a remux";
        EXPECT_TRUE (format.isRemuxed() || format.losslessIntermediate) << "a conversion starts from lossless sound";
    }

    // find() answers null on both sides of the table, so callers can test a formatIndex before
    // using its row.
    EXPECT_EQ (SaveFormat::find (-1), nullptr);
    EXPECT_EQ (SaveFormat::find (SaveFormat::count), nullptr);
}

// Identity is decided by the file itself, not by its bytes: other.mov has the same text as
// clip.mov and still counts as a different file, while a symbolic link, a hard link, a path
// through a linked folder and a path with "/./" all count as the same.
TEST (TavlinDocumentFiles, SameFileThroughLinksAndSecondPathsOnly)
{
    ScratchFolder scratch;
    const auto original = scratch.file ("clip.mov");
    ASSERT_TRUE (original.replaceWithText ("picture and sound"));
    const auto other = scratch.file ("other.mov");
    ASSERT_TRUE (other.replaceWithText ("picture and sound"));

    const auto symlink = scratch.file ("link.mov");
    // POSIX symlink() and link() return 0 on success; the assertions stop the test before any case
    // runs on a link that was never made.
    ASSERT_EQ (::symlink (original.getFullPathName().toRawUTF8(), symlink.getFullPathName().toRawUTF8()), 0);
    const auto hardLink = scratch.file ("hard.mov");
    ASSERT_EQ (::link (original.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    const auto folderLink = scratch.file ("again");
    ASSERT_EQ (::symlink (scratch.get().getFullPathName().toRawUTF8(), folderLink.getFullPathName().toRawUTF8()), 0);

    struct Case
    {
        juce::File candidate;
        bool same;
    };

    // The last three cases must be false: a different extension, a missing file reached through
    // the folder link, and an empty File never match an existing file.
    const Case cases[] = {
        { original, true },
        { symlink, true },
        { hardLink, true },
        { folderLink.getChildFile ("clip.mov"), true },
        { juce::File (scratch.get().getFullPathName() + "/./clip.mov"), true },
        { other, false },
        { scratch.file ("clip.wav"), false },
        { folderLink.getChildFile ("missing.mov"), false },
        { juce::File(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TavlinDocument::isSameFile (c.candidate, original), c.same) << c.candidate.getFullPathName();

    // Neither path exists here, so the answer can only come from resolving the folder link on both
    // sides and comparing the names that result.
    EXPECT_TRUE (TavlinDocument::isSameFile (scratch.file ("missing.mov"), folderLink.getChildFile ("missing.mov")))
        << "a file yet to be made is one name, whichever way the folder is reached";
}

// With format 0 (.mov), clip.mov already exists, so the first free name is "clip (2).mov"; format
// 5 gives clip.wav until that file is made, then "clip (2).wav"; format 8 adds .mp3 to a name that
// has no extension.
TEST_F (TavlinDocumentTest, SuggestsTheFormatsExtensionAndAFreeName)
{
    const auto clip = scratch.file ("clip.mov");
    ASSERT_TRUE (clip.replaceWithText ("x"));

    document.formatIndex = 0;
    EXPECT_EQ (document.getSuggestedSaveAsFile (clip), scratch.file ("clip (2).mov"));
    document.formatIndex = 5;
    EXPECT_EQ (document.getSuggestedSaveAsFile (clip), scratch.file ("clip.wav"));
    ASSERT_TRUE (scratch.file ("clip.wav").replaceWithText ("x"));
    EXPECT_EQ (document.getSuggestedSaveAsFile (clip), scratch.file ("clip (2).wav"));
    document.formatIndex = 8;
    EXPECT_EQ (document.getSuggestedSaveAsFile (scratch.file ("take")), scratch.file ("take.mp3"));
}

TEST_F (TavlinDocumentTest, NeverSavesOverTheOpenedMedia)
{
    const auto opened = scratch.file ("voice.wav");
    ASSERT_NO_FATAL_FAILURE (open (opened));
    // voice.wav selects index 5, the .wav row, so a save without a chooser would keep the opened
    // file's format.
    EXPECT_EQ (document.formatIndex, 5) << "the format follows the opened file's extension";
    const auto before = contentOf (opened);

    const auto symlink = scratch.file ("link.wav");
    ASSERT_EQ (::symlink (opened.getFullPathName().toRawUTF8(), symlink.getFullPathName().toRawUTF8()), 0);
    const auto hardLink = scratch.file ("hard.wav");
    ASSERT_EQ (::link (opened.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);

    // Each names the opened file: itself, without the extension that the format gives back, a link to it,
    // a second name of it.
    for (const auto& target : { opened, scratch.file ("voice"), symlink, hardLink })
    {
        SCOPED_TRACE (target.getFileName());
        document.asked.clear();
        EXPECT_EQ (document.saveAs (target, false, false, false), juce::FileBasedDocument::failedToWriteToFile);
        ASSERT_EQ (document.asked.size(), 1);
        EXPECT_EQ (document.asked[0], TavlinDocument::noOverwriteTitle + ": " + TavlinDocument::noOverwriteText);
        EXPECT_EQ (document.getFile(), opened) << "the framework keeps the document file";
        EXPECT_EQ (contentOf (opened), before);
    }

    // saveDocument() reports through juce::Result, so the same refusal also shows up as this error
    // text.
    EXPECT_EQ (document.saveDocument (hardLink).getErrorMessage(),
               "Tavlin does not overwrite the original media document.");
    // The link is still a link afterwards: nothing was put in its place.
    EXPECT_TRUE (symlink.isSymbolicLink());
    EXPECT_EQ (contentOf (hardLink), before);
}

TEST_F (TavlinDocumentTest, AFailedSaveLeavesTheExistingCopyAsItWas)
{
    ASSERT_NO_FATAL_FAILURE (open (scratch.file ("voice.wav")));
    const auto copy = scratch.file ("copy.m4a");
    ASSERT_TRUE (copy.replaceWithText ("the copy saved yesterday"));
    // Index 3 is .m4a, so the save goes through a format whose route differs from the opened WAV.
    document.formatIndex = 3;

    // A disk that fills up: nothing past a few kilobytes can be written.
    struct FileSizeLimit
    {
        FileSizeLimit()
        {
            ::getrlimit (RLIMIT_FSIZE, &previous);
            handler = std::signal (SIGXFSZ, SIG_IGN);
            rlimit small = previous;
            small.rlim_cur = 4096;
            ::setrlimit (RLIMIT_FSIZE, &small);
        }
        ~FileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, handler);
        }
        rlimit previous {};
        void (*handler) (int) = nullptr;
    };

    {
        // The limit lasts only for this inner block, so the save that is retried later in the test
        // has room again.
        const FileSizeLimit full;
        EXPECT_EQ (document.saveAs (copy, false, false, false), juce::FileBasedDocument::failedToWriteToFile);
    }

    // The replace question was asked and answered yes, so the save did get as far as writing; the
    // copy still holding its old text shows that a failed write does not touch it.
    EXPECT_TRUE (
        document.asked.contains (TavlinDocument::replaceTitle + ": Are you sure you want to overwrite \"copy.m4a\"?"));
    EXPECT_EQ (copy.loadFileAsString(), "the copy saved yesterday");
    EXPECT_EQ (document.getFile(), document.openedFile);
    EXPECT_TRUE (host.isIdle());

    EXPECT_TRUE (host.lastExportError().isNotEmpty()) << "the failure says why";

    // The same target and format now succeed, which shows the failure came from the size limit
    // alone.
    const auto result = document.saveDocument (copy);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage() << " (with room again, the same save succeeds)";
    EXPECT_NE (copy.loadFileAsString(), "the copy saved yesterday");

    // A refused replacement writes nothing.
    ASSERT_TRUE (copy.replaceWithText ("keep me"));
    // A refused replacement ends the save with "User cancelled save." before any writing, and the
    // old text stays.
    document.replaceAnswer = false;
    EXPECT_EQ (document.saveDocument (copy).getErrorMessage(), "User cancelled save.");
    EXPECT_EQ (copy.loadFileAsString(), "keep me");

    // Nothing that stands beside the copy is left from the failed attempts.
    for (const auto& f : scratch.get().findChildFiles (juce::File::findFiles, false, "*"))
        EXPECT_FALSE (f.getFileName().contains ("partial")) << f.getFileName();
}

TEST_F (TavlinDocumentTest, ReplacesOnlyRegularFilesAndKeepsTheirMode)
{
    ASSERT_NO_FATAL_FAILURE (open (scratch.file ("voice.wav")));
    document.formatIndex = 3;

    // A device node of the test's own (the null device's numbers) and a named pipe are refused at once,
    // without the question about replacing them, and stay what they were.
    const auto device = scratch.file ("null.m4a");
    // If mknod fails, the assertion prints the errno text, so a missing device node can be told
    // apart from a refusal by the document.
    ASSERT_EQ (::mknod (device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)), 0)
        << std::strerror (errno);
    const auto pipe = scratch.file ("pipe.m4a");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // Both kinds must be refused with a message naming the file and its kind, and without the
    // replace question, so the document checks what the target is before it asks anything.
    for (const auto& [file, kind] : { std::pair (device, "a device"), std::pair (pipe, "a named pipe") })
    {
        SCOPED_TRACE (file.getFileName());
        document.asked.clear();
        EXPECT_EQ (document.saveDocument (file).getErrorMessage(),
                   TavlinDocument::saveFailure + " \"" + file.getFileName() + "\" cannot be saved over: it is " + kind
                       + ", not a regular file.");
        EXPECT_TRUE (document.asked.isEmpty()) << document.asked.joinIntoString ("\n");

        struct stat info
        {
        };
        // lstat does not follow links, so this checks that the node is still a character device or
        // a pipe and was not swapped for a regular file.
        ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (file == device ? S_ISCHR (info.st_mode) : S_ISFIFO (info.st_mode));
    }

    // A private copy stays private when saved over.
    const auto copy = scratch.file ("copy.m4a");
    ASSERT_TRUE (copy.replaceWithText ("the copy saved yesterday"));
    // Mode 0600 before the save; masking with 07777 afterwards compares every permission bit,
    // including setuid, setgid and sticky, so the replaced copy must end up with exactly 0600.
    ASSERT_EQ (::chmod (copy.getFullPathName().toRawUTF8(), 0600), 0);
    const auto saved = document.saveDocument (copy);
    ASSERT_TRUE (saved.wasOk()) << saved.getErrorMessage();

    struct stat info
    {
    };
    ASSERT_EQ (::stat (copy.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, (mode_t) 0600);
    EXPECT_NE (copy.loadFileAsString(), "the copy saved yesterday");
}

// Saving to the extensionless name "copy" writes copy.mp3, yet the document's file becomes the
// name as given; nothing is asked, because copy.mp3 did not exist before.
TEST_F (TavlinDocumentTest, SavesToTheChosenNameInTheChosenFormatAndAgainWithoutTheChooser)
{
    ASSERT_NO_FATAL_FAILURE (open (scratch.file ("voice.wav")));
    const auto named = scratch.file ("copy");
    const auto written = scratch.file ("copy.mp3");
    document.formatIndex = 8;

    EXPECT_EQ (document.saveAs (named, false, false, false), juce::FileBasedDocument::savedOk);
    EXPECT_TRUE (written.existsAsFile());
    EXPECT_EQ (document.getFile(), named) << "the document file is the chosen name";
    EXPECT_FALSE (document.hasChangedSinceSaved());
    EXPECT_TRUE (document.asked.isEmpty());

    // "Save..." now goes to that copy without the chooser, after the replace question.
    const auto firstSize = written.getSize();
    // changed() marks the document as edited, so saveMedia(false) really saves again to the last
    // name, which now exists and so triggers exactly one replace question.
    document.changed();
    EXPECT_EQ (document.saveMedia (false), juce::FileBasedDocument::savedOk);
    EXPECT_EQ (document.asked,
               juce::StringArray (TavlinDocument::replaceTitle + ": Are you sure you want to overwrite \"copy.mp3\"?"));
    // Same source, same settings and same format give the same size as the first copy.
    EXPECT_EQ (written.getSize(), firstSize);

    // "Save As..." asks for the format first: dismissed, nothing happens.
    document.asked.clear();
    // With the chooser dismissed, Save As stops at the format question and reports
    // userCancelledSave; no other question follows.
    document.chooserResult = 0;
    EXPECT_EQ (document.saveMedia (true), juce::FileBasedDocument::userCancelledSave);
    EXPECT_EQ (document.asked, juce::StringArray ("Select File Format for Save"));
}

// The WAV and AIFF copies are written on a writer queue: a save returns only once the writer reports its copy
// complete at the destination. A writer that fails, or that stops getting anywhere, fails the save: the
// document stays as it was, and a copy saved there before is left as it was.
TEST_F (TavlinDocumentTest, AWavOrAiffCopyCountsAsSavedOnlyOnceItsWriterHasCompletedIt)
{
    const auto opened = scratch.file ("voice.wav");
    ASSERT_NO_FATAL_FAILURE (open (opened));
    auto& exporter = session.getPlayer().getExporter();
    // The 1000 ms stall limit is what produces the "nothing more was written for 1 s" reason
    // expected in the stalling cases.
    exporter.writerStallLimitMs = 1000;
    // Created with manual reset, so once signalled it stays signalled until reset() is called for
    // the next case; the storageStops lambda holds its own copy of the shared pointer, so every
    // stream it makes refers to the same event.
    auto release = std::make_shared<juce::WaitableEvent> (true);

    using Stream = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;
    const Stream diskFills = [] (const juce::File& file)
    { return std::make_unique<tavlin::test::FailingOutputStream> (file, 8192); };
    const Stream storageStops = [release] (const juce::File& file)
    { return std::make_unique<tavlin::test::StallingOutputStream> (file, 8192, release); };

    struct Case
    {
        const char* what;
        int format;
        const char* name;
        Stream stream;
        const char* reason;
    };

    const Case cases[] = {
        { "WAV, the disk fills up", 5, "copy.wav", diskFills, "(is the disk full?)" },
        { "AIFF, the disk fills up", 6, "copy.aif", diskFills, "(is the disk full?)" },
        { "WAV, the storage stops answering", 5, "copy.wav", storageStops, "nothing more was written for 1 s" },
        { "AIFF, the storage stops answering", 6, "copy.aif", storageStops, "nothing more was written for 1 s" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto copy = scratch.file (c.name);
        ASSERT_TRUE (copy.replaceWithText ("an earlier copy"));
        document.formatIndex = c.format;
        // Moves parameter 0 to the other side of 0.5 (0.8 becomes 0.2, anything at or below 0.5
        // becomes 0.8), so each case has settings that really differ from the last saved ones.
        host.processor.setParameterNotifyingHost (0, host.processor.getParameter (0) > 0.5f ? 0.2f : 0.8f);
        document.changed();
        document.asked.clear();
        // Resets the event so a stalling stream made in this case blocks again, even though the
        // previous case signalled it.
        release->reset();
        exporter.openAudioWriterStream = c.stream;

        // The save reports failure only after the writer has failed or been given up on, so the
        // document's file and its changed flag can be checked straight after.
        EXPECT_EQ (document.saveAs (copy, false, false, false), juce::FileBasedDocument::failedToWriteToFile);
        EXPECT_TRUE (host.lastExportError().contains (c.reason)) << host.lastExportError();
        EXPECT_EQ (document.getFile(), opened) << "the document file of before the save";
        EXPECT_TRUE (document.hasChangedSinceSaved()) << "the settings are not saved anywhere";
        EXPECT_EQ (document.asked, juce::StringArray (TavlinDocument::replaceTitle
                                                      + ": Are you sure you want to overwrite \"" + c.name + "\"?"))
            << "no message beyond the question: none was asked for";

        // Storage that answers again late changes nothing: a writer once given up never puts its copy in place.
        release->signal();
        ASSERT_TRUE (ProcessingAVPlayer::waitForAudioWriters (tavlin::test::hangLimitMs));
        EXPECT_EQ (copy.loadFileAsString(), "an earlier copy");

        for (const auto& f : scratch.get().findChildFiles (juce::File::findFiles, false, "*"))
            EXPECT_FALSE (f.getFileName().contains ("partial")) << f.getFileName();
    }

    // The close gate asks, as for any unsaved change.
    document.applyAnswer = 1;
    document.chooserResult = 0;
    document.asked.clear();
    EXPECT_EQ (document.closeMedia().getErrorMessage(), "User Cancelled.") << "the format chooser was dismissed";
    ASSERT_FALSE (document.asked.isEmpty());
    EXPECT_TRUE (document.asked[0].startsWith (TavlinDocument::applyTitle)) << document.asked.joinIntoString ("\n");

    // With storage that works, each save returns with its copy whole at the destination, as long as the source.
    exporter.openAudioWriterStream = nullptr;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto* name : { "copy.wav", "copy.aif" })
    {
        SCOPED_TRACE (name);
        const auto copy = scratch.file (name);
        document.formatIndex = TavlinDocument::getFormatForExtension (copy.getFileExtension());
        document.changed();
        ASSERT_EQ (document.saveAs (copy, false, false, false), juce::FileBasedDocument::savedOk)
            << host.lastExportError();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (copy));
        ASSERT_NE (reader, nullptr);
        // The copy is one second long, like the source, but 24-bit although open() wrote a 16-bit
        // source, so the save does not reuse the source's sample format.
        EXPECT_EQ (reader->lengthInSamples, (juce::int64) rate);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (document.getFile(), copy);
        EXPECT_FALSE (document.hasChangedSinceSaved());
    }

    document.asked.clear();
    // After a successful save nothing is unsaved, so closing asks nothing at all.
    EXPECT_TRUE (document.closeMedia().wasOk());
    EXPECT_TRUE (document.asked.isEmpty()) << document.asked.joinIntoString ("\n");
}

// Opening tells why a file is refused in one message: the document's for a path that is not a regular file
// (before anything opens it), the player's own for media it refuses.
TEST_F (TavlinDocumentTest, ARefusedFileIsToldInOneMessage)
{
    // Made directly because these opens fail, and open() would stop at its assertions.
    transport = std::make_unique<TransportComponent> (session, host.processor, host);

    const auto pipe = scratch.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto undecodable = scratch.file ("unknown-tag.wav");
    ASSERT_TRUE (tavlin::test::writeUndecodableWav (undecodable));

    for (bool showErrors : { true, false })
    {
        SCOPED_TRACE (showErrors ? "with messages" : "without messages");
        document.asked.clear();
        host.warnings.clear();

        {
            const tavlin::test::HangGuard guard (pipe);
            // The guard watches the pipe for the whole open; fired() must stay false, and the
            // refusal must come before anything waits on the pipe.
            EXPECT_TRUE (document.openMedia (pipe, showErrors).failed());
            EXPECT_FALSE (guard.fired());
        }

        // The pipe is refused by the document itself, so the host's warnings stay empty; a message
        // appears only when showErrors is true.
        EXPECT_TRUE (host.warnings.empty());
        ASSERT_EQ (document.asked.size(), showErrors ? 1 : 0);

        if (showErrors)
        {
            EXPECT_EQ (document.asked[0],
                       TavlinDocument::loadFailureTitle + ": There was an error while trying to load the file: \n"
                           + pipe.getFullPathName() + "\n\n\"pipe.wav\" is not a regular file: it is a named pipe.");
        }

        document.asked.clear();
        // For media the player refuses, the single message comes from the host, once when
        // showErrors is true and never otherwise; the document adds none and records no opened
        // file.
        EXPECT_TRUE (document.openMedia (undecodable, showErrors).failed());
        EXPECT_TRUE (document.asked.isEmpty()) << "the player told it";
        EXPECT_EQ (host.warnings.size(), showErrors ? 1u : 0u);
        EXPECT_EQ (document.openedFile, juce::File());
        EXPECT_EQ (document.getFile(), juce::File());
    }
}

// Media whose playback set-up fails after the opening was accepted is closed again, with its reason;
// media that plays but whose sound could not be extracted stays open, and the user hears why.
TEST_F (TavlinDocumentTest, MediaThatCannotBeMadeReadyIsNotLeftHalfOpen)
{
    const auto opened = scratch.file ("voice.wav");
    ASSERT_NO_FATAL_FAILURE (open (opened));

    document.asked.clear();
    // With true as the third argument the media stays open and only a preparation-failure message
    // is shown; with false it is closed and a load-failure message is shown.
    document.mediaPreparationFailed (opened, "Its sound could not be extracted: the disk is full.", true);
    EXPECT_EQ (document.openedFile, opened);
    ASSERT_EQ (document.asked.size(), 1);
    EXPECT_TRUE (document.asked[0].startsWith (TavlinDocument::preparationFailureTitle));
    EXPECT_TRUE (document.asked[0].endsWith ("the disk is full.")) << document.asked[0];

    document.asked.clear();
    // A report about a file other than the one open now is ignored completely: nothing is closed
    // and nothing is shown.
    document.mediaPreparationFailed (scratch.file ("other.wav"), "not this one", false);
    EXPECT_EQ (document.openedFile, opened) << "only the media open now is closed";
    EXPECT_TRUE (document.asked.isEmpty());

    document.mediaPreparationFailed (opened, "It holds nothing that can be played.", false);
    EXPECT_EQ (document.openedFile, juce::File());
    EXPECT_EQ (document.getFile(), juce::File());
    EXPECT_EQ (session.getMediaPlayer(), nullptr);
    ASSERT_EQ (document.asked.size(), 1);
    EXPECT_TRUE (document.asked[0].startsWith (TavlinDocument::loadFailureTitle));
    EXPECT_TRUE (document.asked[0].endsWith ("It holds nothing that can be played.")) << document.asked[0];
}

TEST_F (TavlinDocumentTest, TheCloseGateAsksOnlyAboutChangesAndKeepsTheMediaWhenTold)
{
    const auto opened = scratch.file ("voice.wav");

    struct Case
    {
        // failure is the expected error text of closeMedia(), empty when the close goes through;
        // asks and writes say whether the apply question appears and whether copy.wav exists after
        // the close.
        const char* what;
        bool changed;
        int answer; // 1 Yes, 2 No, 0 Cancel
        int chooser;
        bool savedBefore;
        juce::String failure; // empty: closed
        bool asks;
        bool writes;
    };

    const Case cases[] = {
        { "unchanged", false, 1, 1, false, {}, false, false },
        { "changed, No", true, 2, 1, false, {}, true, false },
        { "changed, Cancel", true, 0, 1, false, "User Cancelled.", true, false },
        { "changed, Yes, format chooser dismissed", true, 1, 0, false, "User Cancelled.", true, false },
        { "changed, Yes, saved before", true, 1, 1, true, {}, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_NO_FATAL_FAILURE (open (opened));
        const auto copy = scratch.file ("copy.wav");
        // Removed at the start of each case, so finding copy.wav afterwards can only mean this
        // close wrote it.
        copy.deleteFile();

        if (c.savedBefore)
        {
            // Saving first makes copy.wav the document's file; the copy is then deleted so that
            // only the close can bring it back.
            ASSERT_EQ (document.saveAs (copy, false, false, false), juce::FileBasedDocument::savedOk);
            ASSERT_TRUE (ProcessingAVPlayer::waitForAudioWriters (tavlin::test::hangLimitMs));
            copy.deleteFile();
        }

        // The parameter is flipped and changed() is called only in the changed cases; in the
        // unchanged case the close must go through without asking.
        if (c.changed)
            host.processor.setParameterNotifyingHost (0, host.processor.getParameter (0) > 0.5f ? 0.2f : 0.8f);

        if (c.changed)
            document.changed();

        document.asked.clear();
        document.applyAnswer = c.answer;
        document.chooserResult = c.chooser;
        // Kept before closing, because a successful close deletes the extracted sound and takes
        // away the document's reference to it.
        const auto analysis = document.analysisFile;
        ASSERT_TRUE (analysis.existsAsFile());

        // The question names the file being worked on, even once a copy has been saved.
        const auto question = TavlinDocument::applyTitle
                              + ": Do you want to save a copy of \"voice.wav\" with the current Tavlin settings?";
        const auto result = document.closeMedia();
        // Saves on the close path write through audio writers, so the test waits for them before
        // checking whether the copy exists.
        ASSERT_TRUE (ProcessingAVPlayer::waitForAudioWriters (tavlin::test::hangLimitMs));
        EXPECT_EQ (result.getErrorMessage(), c.failure);
        EXPECT_EQ (document.asked.contains (question), c.asks);
        EXPECT_EQ (copy.existsAsFile(), c.writes);

        if (c.failure.isEmpty())
        {
            EXPECT_EQ (document.openedFile, juce::File());
            EXPECT_EQ (document.getFile(), juce::File());
            EXPECT_FALSE (document.hasChangedSinceSaved());
            EXPECT_FALSE (analysis.exists()) << "the extracted sound goes with the media";
            EXPECT_EQ (session.getMediaPlayer(), nullptr);
        }
        else
        {
            EXPECT_EQ (document.openedFile, opened) << "the media stays open";
            EXPECT_NE (session.getMediaPlayer(), nullptr);
            // Unloading returns the session to having no player, so the next case opens voice.wav
            // from scratch.
            transport->loadMedia ({}, false);
        }
    }
}

//==============================================================================
/** Programme over a steady hiss, the hiss alone in the middle: left at hissLevel, right 12 dB lower. */
struct HissFile
{
    static constexpr double programmeSeconds = 2.0, hissSeconds = 1.5;
    static constexpr float hissLevel = 0.05f;
    static constexpr double toneHz = 1000.0;

    static bool inHiss (int64_t n)
    {
        return n >= (int64_t) (programmeSeconds * rate) && n < (int64_t) ((programmeSeconds + hissSeconds) * rate);
    }

    static int64_t length() { return (int64_t) ((2 * programmeSeconds + hissSeconds) * rate); }

    static bool write (const juce::File& file, bool loudToneBeforeHiss = false)
    {
        // Two noise values per frame, read as 2n+ch, so each channel has its own hiss; the fixed
        // seed 1234 makes every run write the same file.
        const auto noise = tavlin::test::makeNoise ((size_t) length() * 2, 1234, 1.0f);

        return tavlin::test::writeWav (
            file, rate, 2, length(), 24,
            [&] (int64_t n, int ch)
            {
                // The right channel uses a factor of 0.25, which is 20·log10(0.25) ≈ -12.04 dB,
                // the offset the profile checks subtract.
                const float hiss = noise[(size_t) (2 * n + ch)] * hissLevel * (ch == 0 ? 1.0f : 0.25f);

                if (inHiss (n))
                    return hiss;

                const double t = (double) n / rate;

                // A steady 1 kHz tone at 0.7 right up to the hiss, so any of it that reaches
                // learning would show in the bins around the tone.
                if (loudToneBeforeHiss)
                    return hiss + 0.7f * (float) std::sin (2.0 * M_PI * toneHz * t);

                // Speech-like: partials that come and go four times a second.
                const double envelope = 0.3 + 0.7 * std::pow (std::sin (M_PI * 4.0 * t), 2.0);
                const double voice = std::sin (2.0 * M_PI * (180.0 + 40.0 * std::sin (3.0 * t)) * t)
                                     + 0.5 * std::sin (2.0 * M_PI * 720.0 * t);
                return hiss + (float) (0.3 * envelope * voice);
            });
    }

    /** The profile level, in dB, that hiss of a uniform amplitude gives at every bin: the power of one
        bin of the 1024-point Hamming-windowed transform divided by its length.
    */
    static double expectedProfileDb (float amplitude)
    {
        // Sum of squares of the symmetric 1024-point Hamming window, about 1024 × 0.397 ≈ 407.
        double windowPower = 0.0;

        for (int i = 0; i < 1024; ++i)
        {
            const double w = 0.54 - 0.46 * std::cos (2.0 * M_PI * i / 1023.0);
            windowPower += w * w;
        }

        // a²/3 is the variance of values spread evenly between -a and +a. For a = 0.05 this is
        // 0.000833; times 407, divided by 1024², gives about 3.23e-7, or -64.9 dB on the left and
        // about -76.9 dB on the right.
        const double variance = (double) amplitude * amplitude / 3.0;
        return 10.0 * std::log10 (variance * windowPower / (1024.0 * 1024.0));
    }
};

/** The median of a profile's bins from first to last (inclusive), in dB. */
double medianDb (vesk::ZBuffer& profile, int first, int last)
{
    // Copies the bins so that reordering them leaves the profile untouched; for bins 40 to 480
    // that is 441 values, and element 220 after nth_element is the exact median.
    std::vector<float> bins (profile.getData() + first, profile.getData() + last + 1);
    std::nth_element (bins.begin(), bins.begin() + (long) bins.size() / 2, bins.end());
    return bins[bins.size() / 2];
}

class OfflinePassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance();
        // Prepared at the files' rate with blocks of 4096, so the bay has profiles before any pass
        // runs.
        processor_test::prepare (host.processor, rate, 4096);
    }

    vesk::ZBuffer& profile (int channel)
    {
        auto* p = host.processor.getNoiseReductionBay().getChannelNoiseProfile (channel);
        EXPECT_NE (p, nullptr);
        return *p;
    }

    ScratchFolder scratch;
    FakePlayerHost host { scratch.file ("private") };
    FakeSession session { host };
    TestDocument document { session, host };
};

// analyzeMedia both records the file as the analysis file and finds a hiss-only stretch; the
// checks below say where that stretch may lie.
TEST_F (OfflinePassTest, FindsTheHissAloneAndLearnsItOnBothChannels)
{
    const auto file = scratch.file ("interview.wav");
    ASSERT_TRUE (HissFile::write (file));
    host.processor.getNoiseReductionBay().clearNoiseProfiles();

    document.analyzeMedia (file);
    EXPECT_EQ (document.analysisFile, file);
    EXPECT_TRUE (host.isIdle());
    EXPECT_TRUE (host.progressTexts.contains ("Analyzing..."));

    auto& analyzer = host.processor.getNoiseAnalyzer();
    EXPECT_GT (analyzer.getConfidence(), 0.6f);
    const auto region = host.processor.getLearnRegion();
    // The region must be longer than 4096 frames, and the checks allow each of its ends to reach
    // up to 1024 frames past the hiss.
    EXPECT_GT (region.lengthSamples, 4096);
    // Within the hiss, give or take the analyzer's own frame of 1024 samples at either end.
    EXPECT_TRUE (HissFile::inHiss (region.startSample + 1024)) << region.startSample;
    EXPECT_TRUE (HissFile::inHiss (region.startSample + region.lengthSamples - 1 - 1024))
        << region.startSample + region.lengthSamples;

    // Learned from the region itself: the hiss's level on the left, 12 dB less on the right.
    const auto expected = HissFile::expectedProfileDb (HissFile::hissLevel);
    // Bins 40 to 480 cover about 1.7 kHz to 20.7 kHz at 43 Hz per bin; the median over them must
    // land within 1 dB of the value worked out from the hiss level.
    EXPECT_NEAR (medianDb (profile (0), 40, 480), expected, 1.0);
    EXPECT_NEAR (medianDb (profile (1), 40, 480), expected - 12.04, 1.0);
    EXPECT_EQ (host.processor.getNoiseReductionBay().getLearningFrameCount (0), 0u) << "learning ended";

    // A file too short for any result clears the earlier file's: nothing is learned from it.
    const auto tiny = scratch.file ("tiny.wav");
    // 300 frames is too short for any result: confidence must come back 0 and the region empty,
    // even after the longer file's result.
    ASSERT_TRUE (tavlin::test::writeWav (tiny, rate, 2, 300, 16, [] (int64_t, int) { return 0.1f; }));
    host.processor.getNoiseReductionBay().clearNoiseProfiles();
    document.analyzeMedia (tiny);
    EXPECT_EQ (analyzer.getConfidence(), 0.0f);
    EXPECT_EQ (host.processor.getLearnRegion().lengthSamples, 0);
    EXPECT_NEAR (medianDb (profile (0), 40, 480), -48.0, 0.01) << "the cleared profile stays";

    // With the preference off the region is still cleared, and nothing is analysed.
    host.processor.getLearnRegion() = { 1000, 1000 };
    document.analyze = false;
    host.progressTexts.clear();
    document.analyzeMedia (file);
    EXPECT_EQ (host.processor.getLearnRegion().startSample, 0);
    EXPECT_EQ (host.processor.getLearnRegion().lengthSamples, 0);
    EXPECT_FALSE (host.progressTexts.contains ("Analyzing..."));
}

TEST_F (OfflinePassTest, LearnsFromTheRegionAndNothingBeforeIt)
{
    // A loud tone right up to the region's start: what the stages ahead of the bay still hold of it must
    // not reach the learning.
    const auto file = scratch.file ("tone-then-hiss.wav");
    ASSERT_TRUE (HissFile::write (file, true));
    // The file is set as the analysis file directly, as open() does once the sound has been
    // extracted, so learnFromRegion can run without a player.
    document.analysisFile = file;

    const auto start = (int64_t) (HissFile::programmeSeconds * rate);
    const auto expected = HissFile::expectedProfileDb (HissFile::hissLevel);
    // round(1000 / 44100 × 1024) = round(23.2) = 23, so bins 21 to 25 are searched for any trace
    // of the tone.
    const int toneBin = (int) std::lround (HissFile::toneHz / rate * 1024.0);

    // Three region lengths, all starting where the hiss begins and ending inside it: 12288 and
    // 40000 must match within 1 dB; a single 1024-frame frame is allowed 3 dB.
    for (const int64_t length : { (int64_t) 12288, (int64_t) 1024, (int64_t) 40000 })
    {
        SCOPED_TRACE (length);
        host.processor.getNoiseReductionBay().clearNoiseProfiles();
        host.processor.getLearnRegion() = { start, length };
        document.learnFromRegion();

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto level = expected - (ch == 0 ? 0.0 : 12.04);
            auto& learned = profile (ch);
            EXPECT_NEAR (medianDb (learned, 40, 480), level, length >= 12288 ? 1.0 : 3.0) << "channel " << ch;

            // Around the tone only the hiss: a tone 30 dB above would show plainly.
            float peak = -200.0f;

            // The peak over five bins around the tone must stay under 10 dB above the hiss level
            // on both channels.
            for (int k = toneBin - 2; k <= toneBin + 2; ++k)
                peak = std::max (peak, learned.getData()[k]);

            EXPECT_LT (peak, level + 10.0) << "channel " << ch;
        }
    }

    // The pass leaves the processor as after a reset: silence in gives silence out.
    juce::AudioBuffer<float> silence (2, 4096);
    silence.clear();
    juce::MidiBuffer midi;
    host.processor.processBlock (silence, midi);
    EXPECT_EQ (silence.getMagnitude (0, 4096), 0.0f);
}

} // namespace
