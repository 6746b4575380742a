// The batch walk over folder trees made at run time, with a host standing in for the media document: what
// is opened, what is saved where, when each save may start, Escape, refused folders, folder links and
// clashing names.

#include "BatchProcessor.h"
#include "HangGuard.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace
{
/** A media document in miniature. Files open as media unless their text is "not media"; the format follows
    the extension as the document's table does (a recognised one is kept, anything else gives ".mov"), and a
    save writes the destination with that extension. A file is ready to be saved readyAfterSlices slices of
    message loop after it opened ("never" in its text: not at all; "fails": known at once never to be).
*/
class FakeHost : public BatchProcessor::Host
{
public:
    // Every attempt is recorded, including files that then fail to open, so loaded shows what the
    // walk tried. The current file and its readiness are cleared first, so a failed load leaves
    // nothing from the previous file to save. The extension is kept only when it is on the list
    // after lower-casing: "take.MOV" gives ".mov", and "clip.mpg" falls back to ".mov".
    bool loadMedia (const juce::File& file) override
    {
        loaded.add (file.getFullPathName());
        current = juce::File();
        ready = false;

        if (file.loadFileAsString() == "not media")
            return false;

        current = file;
        slicesSinceLoad = 0;
        const auto ext = file.getFileExtension().toLowerCase();
        extension =
            juce::StringArray { ".mov", ".mp4", ".m4v", ".m4a", ".caf", ".wav", ".aif", ".flac", ".mp3" }.contains (ext)
                ? ext
                : ".mov";
        return true;
    }

    // Readiness is worked out again on every poll and stored, so saveMedia can tell whether the
    // latest poll said yes. With readyAfterSlices at 3, three runMessageLoop calls must follow the
    // load before this returns true.
    bool isReadyToExport() override
    {
        ready = current != juce::File() && !current.loadFileAsString().contains ("never")
                && slicesSinceLoad >= readyAfterSlices;
        return ready;
    }

    // A reason is given only while the current file's text contains "fails". The text "never
    // ready: its preparation fails" also contains "never", so the same file never becomes ready
    // and reports its failure on the first check.
    juce::String getPreparationFailure() override
    {
        return current != juce::File() && current.loadFileAsString().contains ("fails") ? "the disk is full" : "";
    }

    // The flag is used up by saveMedia, so each save needs its own applySettings call before it.
    void applySettings() override { settingsApplied = true; }

    // Only the extension changes. A destination ending ".mpg", with the loaded file's extension at
    // ".mov", comes back as the same path ending ".mov".
    juce::File getSavedFile (const juce::File& destination) override
    {
        return destination.withFileExtension (extension);
    }

    // An early save is logged rather than refused, so the tests can assert that the list stays
    // empty. The mapping is recorded even when the write then fails; a file whose name contains
    // "unwritable" always fails.
    bool saveMedia (const juce::File& destination) override
    {
        if (!ready || !settingsApplied)
            savedTooEarly.add (current.getFileName());

        settingsApplied = false;
        auto out = getSavedFile (destination);
        saves[out.getFullPathName()] = current.getFullPathName();
        return !current.getFileName().contains ("unwritable") && out.replaceWithText ("processed");
    }

    // Escape counts as held from the named file's load until the next load. A file that fails to
    // open clears current, so it can never set off the cancellation.
    bool isCancelKeyDown() override
    {
        return cancelWhileLoading.isNotEmpty() && current.getFileName() == cancelWhileLoading;
    }

    // Time is simulated: each call moves the clock by exactly the requested milliseconds and
    // counts one slice. No real waiting happens, so readiness depends on the number of calls, not
    // their length.
    void runMessageLoop (int ms) override
    {
        clock += ms;
        ++slicesSinceLoad;
    }

    double getMillisecondCounter() override { return clock; }

    // Number of message-loop slices after a load before isReadyToExport answers true.
    int readyAfterSlices = 3;
    // An empty name means Escape is never reported.
    juce::String cancelWhileLoading;
    juce::StringArray loaded, savedTooEarly;
    std::map<juce::String, juce::String> saves; // saved file -> the input it came from

private:
    // Empty when nothing is open or the last load failed.
    juce::File current;
    juce::String extension;
    bool ready = false, settingsApplied = false;
    int slicesSinceLoad = 0;
    double clock = 0.0;
};

class BatchProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; createDirectory turns it into the folder the
        // test works in.
        root = juce::File::createTempFile ("batch");
        ASSERT_TRUE (root.createDirectory());
        in = root.getChildFile ("in");
        // The output folder is left uncreated, so each run has to make it.
        out = root.getChildFile ("out");
        ASSERT_TRUE (in.createDirectory());
    }

    // Removes everything the test made, links and named pipes included.
    void TearDown() override { root.deleteRecursively(); }

    /** Makes the files (paths relative to in; text "not media" for files that do not open). */
    void make (std::initializer_list<std::pair<const char*, const char*>> files)
    {
        for (auto& [path, text] : files)
        {
            auto f = in.getChildFile (path);
            // Creating the parent allows nested paths such as "sub/deeper/take.MOV"; it also
            // succeeds when the folder already exists.
            ASSERT_TRUE (f.getParentDirectory().createDirectory());
            ASSERT_TRUE (f.replaceWithText (text));
        }
    }

    /** The files under out, relative, sorted. */
    juce::StringArray outputTree() const
    {
        juce::StringArray names;
        // Links inside out are not followed, so only real files are listed. The case-sensitive
        // sort gives one fixed string to compare against.
        for (auto& f : out.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            names.add (f.getRelativePathFrom (out));
        names.sort (false);
        return names;
    }

    juce::String relative (const juce::String& path) const { return juce::File (path).getRelativePathFrom (in); }

    juce::File root, in, out;
    FakeHost host;
};

TEST_F (BatchProcessorTest, OutputTreeMirrorsTheInputTree)
{
    // Seven files: ".notes" is hidden and never opened, and "readme.txt" is opened but refused.
    // That leaves 5 saved and 1 skipped. The hidden folder ".hidden" is still walked, and
    // "clip.mpg" and "take.MOV" come out as ".mov".
    make ({ { "song.wav", "" },
            { "clip.mpg", "" },
            { ".notes", "" },
            { "readme.txt", "not media" },
            { "sub/voice.wav", "" },
            { "sub/deeper/take.MOV", "" },
            { ".hidden/inside.flac", "" } });

    BatchProcessor batch (host);
    EXPECT_TRUE (batch.processDirectory (in, out));

    EXPECT_EQ (outputTree().joinIntoString ("|"),
               ".hidden/inside.flac|clip.mov|song.wav|sub/deeper/take.mov|sub/voice.wav");

    juce::StringArray loaded;
    for (auto& path : host.loaded)
        loaded.add (relative (path));
    // Each folder's own files come first in name order, then its sub-folders in name order
    // (".hidden" before "sub"), each handled the same way.
    EXPECT_EQ (loaded.joinIntoString ("|"),
               "clip.mpg|readme.txt|song.wav|.hidden/inside.flac|sub/voice.wav|sub/deeper/take.MOV")
        << "files by name, then folders; hidden files never opened";

    EXPECT_TRUE (host.savedTooEarly.isEmpty()) << host.savedTooEarly.joinIntoString (", ");
    const auto& summary = batch.getSummary();
    EXPECT_EQ (summary.saved, 5);
    EXPECT_EQ (summary.skipped, 1);
    EXPECT_TRUE (summary.completed());
    EXPECT_FALSE (summary.wentWrong());
    EXPECT_EQ (summary.describe(), "Batch File Processing has completed.\n\n1 file was skipped (not media that "
                                   "Tavlin can open):\nreadme.txt")
        << "the closing message counts and names what was left aside";

    // Again into the same folder: every copy is written over the earlier one, and the message says so.
    BatchProcessor again (host);
    // A second run with the same host finds each of the five copies already there, so all five
    // count as replaced as well as saved.
    EXPECT_TRUE (again.processDirectory (in, out));
    EXPECT_EQ (again.getSummary().saved, 5);
    EXPECT_EQ (again.getSummary().replaced, 5);
    EXPECT_TRUE (again.getSummary().describe().startsWith (
        "Batch File Processing has completed.\n\n5 earlier copies were replaced.\n\n1 file was skipped"))
        << again.getSummary().describe();
}

TEST_F (BatchProcessorTest, NamedPipesAndDevicesAreNeverOpened)
{
    make ({ { "a.wav", "" } });
    const auto pipe = in.getChildFile ("pipe.wav");
    // Reading a named pipe blocks until something writes to it, and FakeHost::loadMedia reads each
    // file's text. Merely opening the pipe would therefore hang the walk; the guard's fired()
    // reports whether that happened.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    // zero.wav is a link to a device that never runs out of data. Like the pipe, it must be passed
    // over without being opened.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (in.getChildFile ("zero.wav"), false));

    BatchProcessor batch (host);
    const tavlin::test::HangGuard guard (pipe);
    EXPECT_TRUE (batch.processDirectory (in, out));
    EXPECT_FALSE (guard.fired()) << "the walk waited on the named pipe";
    EXPECT_EQ (host.loaded, juce::StringArray (in.getChildFile ("a.wav").getFullPathName()));
    EXPECT_EQ (outputTree().joinIntoString ("|"), "a.wav");
}

TEST_F (BatchProcessorTest, EachSaveWaitsUntilItsFileIsReadyWithinATimeLimit)
{
    make ({ { "a.wav", "" }, { "b.wav", "never" }, { "c.wav", "" } });
    host.readyAfterSlices = 250; // 2.5 s of message loop: longer than any fixed wait

    // The second argument is the time limit on the host's simulated clock. b.wav contains "never",
    // so it is polled until that limit and then counted as not saved, while a.wav and c.wav still
    // wait their 250 slices.
    BatchProcessor batch (host, 60000.0);
    EXPECT_TRUE (batch.processDirectory (in, out)) << "a file that is not ready does not end the run";

    EXPECT_TRUE (host.savedTooEarly.isEmpty()) << host.savedTooEarly.joinIntoString (", ");
    EXPECT_EQ (outputTree().joinIntoString ("|"), "a.wav|c.wav");

    const auto& summary = batch.getSummary();
    EXPECT_EQ (summary.saved, 2);
    EXPECT_EQ (summary.notSaved, 1);
    // completed() is false as soon as any file could not be saved, even though the run itself went
    // to the end.
    EXPECT_FALSE (summary.completed());
    EXPECT_TRUE (summary.describe().startsWith ("Batch File Processing did not complete: 1 of 3 files"))
        << summary.describe();
    EXPECT_TRUE (summary.describe().contains ("b.wav\" did not get ready")) << summary.describe();
}

TEST_F (BatchProcessorTest, AFileThatCanNeverBeReadyEndsItsWaitAtOnce)
{
    make ({ { "a.wav", "never ready: its preparation fails" }, { "b.wav", "" } });

    BatchProcessor batch (host); // the ten-minute limit
    EXPECT_TRUE (batch.processDirectory (in, out));
    EXPECT_EQ (outputTree().joinIntoString ("|"), "b.wav");
    // The fake clock barely moved, which shows that polling stopped as soon as
    // getPreparationFailure gave a reason.
    EXPECT_LT (host.getMillisecondCounter(), 1000.0) << "the limit was not waited out";

    const auto& summary = batch.getSummary();
    EXPECT_EQ (summary.saved, 1);
    EXPECT_EQ (summary.notSaved, 1);
    EXPECT_TRUE (summary.describe().contains ("a.wav\" could not be prepared: the disk is full")) << summary.describe();
}

TEST_F (BatchProcessorTest, EscapeCancelsBeforeTheFileInHandIsSaved)
{
    struct Case
    {
        const char* cancelAt;
        const char* savedBefore;
    };

    // The output holds only the files saved before Escape was seen. For c.wav inside "sub", the
    // cancellation also stops the parent walk, so d.wav and z/e.wav are never opened.
    const Case cases[] = {
        { "a.wav", "" },
        { "b.wav", "a.wav" },
        { "c.wav", "a.wav|b.wav" }, // in a sub-folder: the cancellation travels up
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cancelAt);
        // Each case starts from no output and a fresh host, so the tree and the loaded list
        // reflect that case alone.
        out.deleteRecursively();
        make ({ { "a.wav", "" }, { "b.wav", "" }, { "sub/c.wav", "" }, { "sub/d.wav", "" }, { "z/e.wav", "" } });
        host = {};
        host.cancelWhileLoading = c.cancelAt;

        BatchProcessor batch (host);
        EXPECT_FALSE (batch.processDirectory (in, out));
        EXPECT_TRUE (batch.getSummary().cancelled);
        EXPECT_EQ (batch.getSummary().describe(), "Batch File Processing was canceled.");
        EXPECT_EQ (outputTree().joinIntoString ("|"), c.savedBefore);
        // The last file opened is the one that was loading when Escape was seen.
        EXPECT_EQ (relative (host.loaded[host.loaded.size() - 1]).fromLastOccurrenceOf ("/", false, false), c.cancelAt)
            << "nothing is opened after the cancellation";
    }
}

TEST_F (BatchProcessorTest, RefusesAnOutputFolderInsideTheInputTree)
{
    make ({ { "a.wav", "" }, { "sub/b.wav", "" } });
    auto linkToSub = root.getChildFile ("link-to-sub");
    // link-to-sub lies outside the input tree but points at in/sub. An output folder reached
    // through it must still be recognised as inside the input.
    ASSERT_TRUE (in.getChildFile ("sub").createSymbolicLink (linkToSub, true));

    struct Case
    {
        const char* name;
        juce::File input, output;
        const char* expected;
    };

    const Case cases[] = {
        { "the input folder itself", in, in, "cannot be the input folder" },
        { "a new folder inside it", in, in.getChildFile ("processed"), "cannot be the input folder" },
        { "a folder deeper inside", in, in.getChildFile ("sub/processed"), "cannot be the input folder" },
        { "a link into it", in, linkToSub.getChildFile ("processed"), "cannot be the input folder" },
        { "no input folder", root.getChildFile ("missing"), out, "does not exist" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host = {};
        BatchProcessor batch (host);
        EXPECT_FALSE (batch.processDirectory (c.input, c.output));
        EXPECT_TRUE (batch.getSummary().refused);
        EXPECT_TRUE (batch.getSummary().describe().contains (c.expected)) << batch.getSummary().describe();
        // A refused run opens nothing, saves nothing and creates no folder.
        EXPECT_TRUE (host.loaded.isEmpty());
        EXPECT_TRUE (host.saves.empty());
        EXPECT_FALSE (in.getChildFile ("processed").exists()) << "no folder is made";
    }

    // checkFolders takes the input first: an input of in/sub with an output of in is allowed.
    EXPECT_EQ (BatchProcessor::checkFolders (in.getChildFile ("sub"), in), juce::String())
        << "an output folder may hold the input folder";
    // "in2" begins with the same letters as "in", so the check must compare whole path parts, not
    // string prefixes.
    EXPECT_EQ (BatchProcessor::checkFolders (in, root.getChildFile ("in2")), juce::String())
        << "a sibling whose name starts alike is outside";
}

TEST_F (BatchProcessorTest, FolderLinksNeverLeadRoundInALoopNorIntoTheOutput)
{
    make ({ { "a.wav", "" }, { "sub/b.wav", "" } });
    auto elsewhere = root.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (elsewhere.getChildFile ("c.wav").replaceWithText (""));
    ASSERT_TRUE (out.createDirectory());
    ASSERT_TRUE (out.getChildFile ("old.wav").replaceWithText ("an earlier copy"));

    // back-to-top loops to the input root and alias repeats "sub". external leads out of the tree,
    // with a link back in from there, and to-output leads into the output folder.
    ASSERT_TRUE (in.createSymbolicLink (in.getChildFile ("sub/back-to-top"), true));
    ASSERT_TRUE (in.getChildFile ("sub").createSymbolicLink (in.getChildFile ("alias"), true));
    ASSERT_TRUE (elsewhere.createSymbolicLink (in.getChildFile ("external"), true));
    ASSERT_TRUE (in.createSymbolicLink (elsewhere.getChildFile ("loop"), true));
    ASSERT_TRUE (out.createSymbolicLink (in.getChildFile ("to-output"), true));

    BatchProcessor batch (host);
    EXPECT_TRUE (batch.processDirectory (in, out));
    // Each real folder is walked once: b.wav appears only under "sub", c.wav under "external", and
    // old.wav is left alone.
    EXPECT_EQ (outputTree().joinIntoString ("|"), "a.wav|external/c.wav|old.wav|sub/b.wav");
    // Only a.wav, b.wav and c.wav are opened, whatever the links.
    EXPECT_EQ (host.loaded.size(), 3) << host.loaded.joinIntoString ("\n");
    EXPECT_EQ (out.getChildFile ("old.wav").loadFileAsString(), "an earlier copy");
}

TEST_F (BatchProcessorTest, InputsSavedUnderOneNameGetDistinctNames)
{
    make ({ { "clip.mpg", "" },
            { "clip.avi", "" },
            { "clip.mov", "" },
            { "clip (2).mkv", "" },
            { "song.WAV", "" },
            { "song.wav", "" },
            { "sub/clip.mpg", "" } });

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run);
        host = {};
        BatchProcessor batch (host);
        EXPECT_TRUE (batch.processDirectory (in, out));
        EXPECT_EQ (batch.getSummary().saved, 7);

        std::map<juce::String, juce::String> saves;
        for (auto& [saved, input] : host.saves)
            saves[juce::File (saved).getRelativePathFrom (out)] = relative (input);

        // In name order: clip (2).mkv takes "clip (2).mov", clip.avi takes "clip.mov", clip.mov
        // finds both taken and gets "(3)", and clip.mpg gets "(4)". "song.WAV" saves as lower-case
        // ".wav" first, so "song.wav" becomes "song (2).wav".
        const std::map<juce::String, juce::String> expected = {
            { "clip (2).mov", "clip (2).mkv" }, // in name order, so "clip (2)" comes first
            { "clip.mov", "clip.avi" },         { "clip (3).mov", "clip.mov" }, // "clip (2).mov" is taken
            { "clip (4).mov", "clip.mpg" },     { "song (2).wav", "song.wav" },
            { "song.wav", "song.WAV" },         { "sub/clip.mov", "sub/clip.mpg" },
        };
        // In the second run the earlier copies are already present, yet the names repeat. Clashes
        // are therefore settled among this run's outputs, and old copies are written over.
        EXPECT_EQ (saves, expected) << "a second run into the same folder uses the same names";
    }
}

TEST_F (BatchProcessorTest, FailuresToWriteAreNeverReportedAsCompleted)
{
    make ({ { "a.wav", "" }, { "b unwritable.wav", "" }, { "c.wav", "" } });
    {
        BatchProcessor batch (host);
        // b's save returns false, but the walk goes on to c.wav.
        EXPECT_TRUE (batch.processDirectory (in, out)) << "a failed save does not stop the run";
        EXPECT_EQ (outputTree().joinIntoString ("|"), "a.wav|c.wav");
        EXPECT_NE (batch.getSummary().describe(), "Batch File Processing has completed.");
        EXPECT_TRUE (batch.getSummary().describe().contains ("1 of 3 files could not be saved"))
            << batch.getSummary().describe();
    }

    // An output folder that cannot be made ends the run.
    out.deleteRecursively();
    make ({ { "sub/d.wav", "" }, { "zz/e.wav", "" } });
    ASSERT_TRUE (out.createDirectory());
    // A plain file named "sub" in the output blocks the creation of out/sub. That ends the run
    // before "zz", which comes after "sub", is reached.
    ASSERT_TRUE (out.getChildFile ("sub").replaceWithText ("a file in the way"));
    host = {};
    BatchProcessor batch (host);
    EXPECT_FALSE (batch.processDirectory (in, out));
    EXPECT_FALSE (batch.getSummary().completed());
    EXPECT_TRUE (batch.getSummary().describe().contains ("could not be created")) << batch.getSummary().describe();
    EXPECT_FALSE (host.loaded.contains (in.getChildFile ("zz/e.wav").getFullPathName())) << "the run ended there";
}
} // namespace
