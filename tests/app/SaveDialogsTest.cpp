// Saving through the real dialogs of the running application, on a virtual display (the suite runs under
// xvfb-run): the save-format chooser answered by Return and Escape, and a save of each of the nine formats
// with the chooser and the file chooser driven the way a user would.

#include "../platform/MediaFixtures.h"
#include "FileTypeChooser.h"
#include "LocalHttpServer.h"
#include "ProcessingAVPlayer.h"
#include "SharePicker.h"
#include "StandaloneTestMain.h"
#include "TavPreferences.h"
#include "TavlinApplication.h"
#include "TavlinDocument.h"
#include "TemporaryFiles.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <map>

#include "XDisplayClient.h" // last: the X headers' macros

namespace
{
const bool standalone = []
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new TavlinApplication(); };
    return true;
}();

template <typename Type>
Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& matches = nullptr)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child))
            if (matches == nullptr || matches (*typed))
                return typed;

        if (auto* found = findChild<Type> (*child, matches))
            return found;
    }

    return nullptr;
}

/** Handles each modal window as it appears, one step per window, in order; fails on any window left over. */
class ModalScript : private juce::Timer
{
public:
    using Step = std::function<void (juce::Component& modal)>;

    explicit ModalScript (std::deque<Step> stepsToRun) : steps (std::move (stepsToRun)) { startTimer (20); }
    ~ModalScript() override { stopTimer(); }

    bool finished() const { return steps.empty(); }
    juce::StringArray seen;

private:
    void timerCallback() override
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();

        if (modal == nullptr)
            return;

        // A window that a step should have ended but did not: fail, and end it so the test goes on.
        if (modal == last)
        {
            if (juce::Time::getMillisecondCounter() - since > (juce::uint32) tavlin::test::hangLimitMs)
            {
                ADD_FAILURE() << "a window was left standing: " << modal->getName();
                modal->exitModalState (0);
            }

            return;
        }

        last = modal;
        since = juce::Time::getMillisecondCounter();
        seen.add (modal->getName());

        if (steps.empty())
        {
            ADD_FAILURE() << "a window nobody expected: " << modal->getName();
            modal->exitModalState (0);
            return;
        }

        auto step = std::move (steps.front());
        steps.pop_front();
        step (*modal);
    }

    std::deque<Step> steps;
    juce::Component* last = nullptr;
    juce::uint32 since = 0;
};

void pressKey (juce::Component& window, int keyCode)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (juce::KeyPress (keyCode));
}

/** The chooser step: picks a format (and quality), checks what shows, then presses Return. */
ModalScript::Step chooseFormat (int format, int quality)
{
    return [=] (juce::Component& modal)
    {
        EXPECT_EQ (modal.getName(), "Select File Format for Save");
        auto* dialog = dynamic_cast<juce::DialogWindow*> (&modal);
        ASSERT_NE (dialog, nullptr);
        auto* chooser = dynamic_cast<FileTypeChooser*> (dialog->getContentComponent());
        ASSERT_NE (chooser, nullptr);

        chooser->getFormatBox().setSelectedItemIndex (format, juce::sendNotificationSync);
        chooser->getQualityBox().setSelectedItemIndex (quality, juce::sendNotificationSync);
        EXPECT_EQ (chooser->getQualityBox().isVisible(), format == 7 || format == 8);
        EXPECT_EQ (chooser->getQualityLabel().isVisible(), format == 7 || format == 8);
        pressKey (modal, juce::KeyPress::returnKey);
    };
}

/** The file chooser step: types a name in a folder and presses "Save". */
ModalScript::Step saveAs (const juce::File& folder, const juce::String& name)
{
    return [=] (juce::Component& modal)
    {
        auto* browser = findChild<juce::FileBrowserComponent> (modal);
        ASSERT_NE (browser, nullptr) << "the file chooser: " << modal.getName();
        EXPECT_EQ (modal.getName(), "Save media file as...");
        browser->setRoot (folder);
        auto* nameBox = findChild<juce::TextEditor> (*browser, [browser] (juce::TextEditor& e)
                                                     { return e.getParentComponent() == browser; });
        ASSERT_NE (nameBox, nullptr);
        nameBox->setText (name, true);
        auto* save =
            findChild<juce::TextButton> (modal, [] (juce::TextButton& b) { return b.getButtonText() == "Save"; });
        ASSERT_NE (save, nullptr);
        save->triggerClick();
    };
}

/** Has the framework look for the desktop's dialog tools (zenity, kdialog) on a search path that holds
    nothing but the lookup tool itself, so that it finds none and keeps to its own file chooser for the rest
    of the process; the search path is restored. True once the framework has settled on its own chooser.
*/
bool hideDesktopDialogs()
{
    static const bool hidden = []
    {
        const auto which = juce::File ("/usr/bin/which");
        const auto folder = juce::File::createTempFile ("lookup-only");

        if (!which.existsAsFile() || !folder.createDirectory()
            || !which.createSymbolicLink (folder.getChildFile ("which"), false))
            return false;

        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
        const auto available = juce::FileChooser::isPlatformDialogAvailable();
        setenv ("PATH", path.toRawUTF8(), 1);
        folder.deleteRecursively();
        return !available;
    }();

    return hidden;
}

/** The buttons of a box, left to right. */
juce::StringArray buttonsOf (juce::Component& modal)
{
    juce::Array<juce::TextButton*> buttons;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                buttons.add (button);

            collect (*child);
        }
    };
    collect (modal);
    std::sort (buttons.begin(), buttons.end(), [] (auto* a, auto* b) { return a->getScreenX() < b->getScreenX(); });

    juce::StringArray names;

    for (auto* button : buttons)
        names.add (button->getButtonText());

    return names;
}

/** A box step: checks its title (and, when given, a text it shows), then presses a key. */
ModalScript::Step answerBox (const juce::String& title, int keyCode, const juce::String& shows = {})
{
    return [=] (juce::Component& modal)
    {
        EXPECT_EQ (modal.getName(), title);
        EXPECT_NE (dynamic_cast<juce::AlertWindow*> (&modal), nullptr) << "a message box";

        if (shows.isNotEmpty())
        {
            EXPECT_TRUE (modal.getDescription().contains (shows)) << modal.getDescription();
        }

        pressKey (modal, keyCode);
    };
}

/** A box step: clicks the button named name. */
ModalScript::Step clickButton (const juce::String& title, const juce::String& name)
{
    return [=] (juce::Component& modal)
    {
        EXPECT_EQ (modal.getName(), title);
        auto* button =
            findChild<juce::TextButton> (modal, [name] (juce::TextButton& b) { return b.getButtonText() == name; });
        ASSERT_NE (button, nullptr) << name;
        button->triggerClick();
    };
}

class SaveDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standalone);
        ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
            << "these tests open windows: run them under xvfb-run";

        // The file chooser must be the framework's own window, which the test can drive, although the
        // program's packages bring the desktop's dialog tool.
        ASSERT_TRUE (hideDesktopDialogs());

        // One system temporary folder for the whole process: the program finds its private folder once.
        static const juce::File temporary = []
        {
            auto folder = juce::File::createTempFile ("tmpdir");
            folder.createDirectory();
            setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
            return folder;
        }();
        ASSERT_TRUE (temporary.isDirectory());
        setenv ("XDG_CONFIG_HOME", scratch.file ("config").getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_RUNTIME_DIR", scratch.file ("runtime").getFullPathName().toRawUTF8(), 1);
        scratch.file ("config").createDirectory();
        scratch.file ("runtime").createDirectory();
        TavPreferences (scratch.file ("config")).setFirstLaunch (false);

        ASSERT_TRUE (webProxy.isListening());
        webProxy.setReply ({ 503, "offline" });
        webProxy.routeWebRequestsHere();

        app = std::make_unique<TavlinApplication>();
        app->initialise ({});
        ASSERT_NE (app->getDocument(), nullptr);
    }

    void TearDown() override
    {
        ProcessingAVPlayer::waitForAudioWriters (tavlin::test::hangLimitMs);

        if (app != nullptr)
            app->shutdown();

        app.reset();
    }

    void openMovie()
    {
        ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
                                              "sine=frequency=440:sample_rate=44100:duration=1 -c:v mpeg4 -c:a aac "
                                              "-shortest "
                                              + movie.getFullPathName().quoted()));
        ASSERT_TRUE (app->openMediaFile (movie, false).wasOk());
        ASSERT_TRUE (tavlin::test::waitUntil (
            [this] { return app->getDocument()->analysisFile.existsAsFile() && app->isIdle(); }));
    }

    juce::ScopedJuceInitialiser_GUI juce;
    tavlin::test::ScratchFolder scratch;
    tavlin::test::LocalHttpServer webProxy;
    std::unique_ptr<TavlinApplication> app;
    juce::File movie = scratch.file ("clip.mov");
};

TEST_F (SaveDialogsTest, TheChooserTakesReturnAndEscape)
{
    auto& document = *app->getDocument();
    document.formatIndex = 8;
    document.qualityIndex = 9;

    {
        // Escape: the choice made meanwhile is dropped.
        ModalScript script ({ [] (juce::Component& modal)
                              {
                                  auto* dialog = dynamic_cast<juce::DialogWindow*> (&modal);
                                  ASSERT_NE (dialog, nullptr);
                                  auto* chooser = dynamic_cast<FileTypeChooser*> (dialog->getContentComponent());
                                  ASSERT_NE (chooser, nullptr);

                                  const char* entries[] = { "QuickTime",
                                                            "MPEG-4",
                                                            "M4V",
                                                            "M4A (Audio Only)",
                                                            "CoreAudio (Audio Only)",
                                                            "WAVE (Audio Only)",
                                                            "AIFF (Audio Only)",
                                                            "FLAC (Audio Only)",
                                                            "MP3 (Audio Only)" };
                                  auto& box = chooser->getFormatBox();
                                  ASSERT_EQ (box.getNumItems(), (int) std::size (entries));

                                  for (int i = 0; i < box.getNumItems(); ++i)
                                      EXPECT_EQ (box.getItemText (i), entries[i]) << "item index = format index";

                                  EXPECT_EQ (chooser->getFormatBox().getText(), "MP3 (Audio Only)");
                                  EXPECT_TRUE (chooser->getQualityBox().isVisible()) << "MP3 shows its quality";
                                  EXPECT_EQ (chooser->getQualityBox().getText(), "10 (high/slow)");
                                  chooser->getFormatBox().setSelectedItemIndex (1, juce::sendNotificationSync);
                                  EXPECT_FALSE (chooser->getQualityBox().isVisible());
                                  pressKey (modal, juce::KeyPress::escapeKey);
                              } });
        EXPECT_EQ (app->chooseSaveFileFormat(), 0);
        EXPECT_TRUE (script.finished());
        EXPECT_EQ (document.formatIndex, 8);
        EXPECT_EQ (document.qualityIndex, 9);
    }

    {
        // Return: both choices go into the document, the quality chosen under MP3 included.
        ModalScript script ({ [] (juce::Component& modal)
                              {
                                  auto* chooser = dynamic_cast<FileTypeChooser*> (
                                      dynamic_cast<juce::DialogWindow&> (modal).getContentComponent());
                                  ASSERT_NE (chooser, nullptr);
                                  chooser->getQualityBox().setSelectedItemIndex (2, juce::sendNotificationSync);
                                  chooser->getFormatBox().setSelectedItemIndex (4, juce::sendNotificationSync);
                                  pressKey (modal, juce::KeyPress::returnKey);
                              } });
        EXPECT_EQ (app->chooseSaveFileFormat(), 1);
        EXPECT_TRUE (script.finished());
        EXPECT_EQ (document.formatIndex, 4);
        EXPECT_EQ (document.qualityIndex, 2);
    }
}

TEST_F (SaveDialogsTest, SavesEachFormatThroughTheDialogs)
{
    ASSERT_NO_FATAL_FAILURE (openMovie());
    auto& document = *app->getDocument();
    const auto folder = scratch.file ("saved");
    ASSERT_TRUE (folder.createDirectory());

    for (int format = 0; format < TavlinDocument::numFormats; ++format)
    {
        const auto extension = TavlinDocument::getExtensionForFormat (format);
        SCOPED_TRACE (extension);
        const auto name = "copy " + juce::String (format);

        ModalScript script ({ chooseFormat (format, 4), saveAs (folder, name) });
        EXPECT_EQ (document.saveMedia (true), juce::FileBasedDocument::savedOk);
        EXPECT_TRUE (script.finished()) << script.seen.joinIntoString (", ");
        ASSERT_TRUE (ProcessingAVPlayer::waitForAudioWriters (tavlin::test::hangLimitMs));

        const auto written = folder.getChildFile (name + extension);
        EXPECT_TRUE (written.existsAsFile());
        EXPECT_EQ (document.getFile(), folder.getChildFile (name)) << "the chosen name is the document file";
        EXPECT_EQ (document.formatIndex, format);
        EXPECT_EQ (document.qualityIndex, 4);
        EXPECT_TRUE (app->isIdle());

        // What was written is whole sound of the movie's length.
        std::unique_ptr<juce::AudioFormatReader> reader (app->getFormatManager()->createReaderFor (written));
        ASSERT_NE (reader, nullptr);
        EXPECT_NEAR ((double) reader->lengthInSamples / reader->sampleRate, 1.0, 0.03);
    }

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), TavlinDocument::numFormats)
        << "nothing else is left beside the copies";
}

// The close question: "Yes", "Cancel", "No" from left to right, naming the opened file even after a copy was
// saved under another name; Escape cancels, "No" closes.
TEST_F (SaveDialogsTest, TheCloseQuestionNamesTheOpenedFileWithYesCancelNo)
{
    ASSERT_NO_FATAL_FAILURE (openMovie());
    auto& document = *app->getDocument();
    const auto folder = scratch.file ("saved");
    ASSERT_TRUE (folder.createDirectory());

    {
        ModalScript script ({ chooseFormat (5, 9), saveAs (folder, "tuned") });
        ASSERT_EQ (document.saveMedia (true), juce::FileBasedDocument::savedOk);
        EXPECT_TRUE (script.finished()) << script.seen.joinIntoString (", ");
    }

    ASSERT_TRUE (ProcessingAVPlayer::waitForAudioWriters (tavlin::test::hangLimitMs));
    ASSERT_EQ (document.getDocumentTitle(), "tuned") << "the document is now the copy";
    app->getDocument()->changed(); // as a change of the settings does
    ASSERT_TRUE (document.hasChangedSinceSaved());

    const auto question = [] (int keyCode, const juce::String& click)
    {
        return [=] (juce::Component& modal)
        {
            EXPECT_EQ (modal.getName(), TavlinDocument::applyTitle);
            EXPECT_EQ (buttonsOf (modal), juce::StringArray ("Yes", "Cancel", "No"));
            EXPECT_TRUE (modal.getDescription().contains (
                "Do you want to save a copy of \"clip.mov\" with the current Tavlin settings?"))
                << modal.getDescription();

            if (click.isNotEmpty())
            {
                clickButton (TavlinDocument::applyTitle, click) (modal);
            }
            else
            {
                pressKey (modal, keyCode);
            }
        };
    };

    {
        ModalScript script ({ question (juce::KeyPress::escapeKey, {}) });
        EXPECT_EQ (app->closeMediaDocument().getErrorMessage(), TavlinDocument::closeCancelledFailure);
        EXPECT_TRUE (script.finished());
        tavlin::test::runMessageLoopFor (300);
        EXPECT_EQ (script.seen, juce::StringArray (TavlinDocument::applyTitle)) << "nothing follows a cancel";
        EXPECT_EQ (document.openedFile, movie) << "the media stays open";
    }

    {
        ModalScript script ({ question (0, "No") });
        EXPECT_TRUE (app->closeMediaDocument().wasOk());
        EXPECT_TRUE (script.finished());
        EXPECT_EQ (document.openedFile, juce::File());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "\"No\" saves nothing";
    }
}

// Each overwrite asks once, about the file that is written; a cancelled replace says nothing more; a save
// onto the opened file says "No Overwrite" alone.
TEST_F (SaveDialogsTest, OneQuestionPerOverwriteAndNothingAfterACancel)
{
    ASSERT_NO_FATAL_FAILURE (openMovie());
    auto& document = *app->getDocument();
    const auto folder = scratch.file ("saved");
    ASSERT_TRUE (folder.createDirectory());
    const auto copy = folder.getChildFile ("copy.wav");
    ASSERT_TRUE (copy.replaceWithText ("an earlier copy"));
    const auto replaceQuestion = "Are you sure you want to overwrite \"copy.wav\"?";

    struct Case
    {
        const char* what;
        juce::String typed; // the name typed into the file chooser
        int key; // the answer to "Replace file?"
        juce::FileBasedDocument::SaveResult result;
        bool replaced;
    };

    const Case cases[] = {
        { "typed with its extension, cancelled", "copy.wav", juce::KeyPress::escapeKey,
          juce::FileBasedDocument::userCancelledSave, false },
        { "typed without it, cancelled", "copy", juce::KeyPress::escapeKey, juce::FileBasedDocument::userCancelledSave,
          false },
        { "typed with its extension, confirmed", "copy.wav", juce::KeyPress::returnKey,
          juce::FileBasedDocument::savedOk, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ModalScript script ({ chooseFormat (5, 9), saveAs (folder, c.typed),
                              answerBox (TavlinDocument::replaceTitle, c.key, replaceQuestion) });
        EXPECT_EQ (document.saveMedia (true), c.result);
        ASSERT_TRUE (ProcessingAVPlayer::waitForAudioWriters (tavlin::test::hangLimitMs));
        tavlin::test::runMessageLoopFor (500);
        EXPECT_TRUE (script.finished());
        EXPECT_EQ (script.seen,
                   juce::StringArray (juce::String ("Select File Format for Save"),
                                      juce::String ("Save media file as..."), TavlinDocument::replaceTitle))
            << "one question, and nothing after it";
        EXPECT_EQ (copy.loadFileAsString() != "an earlier copy", c.replaced);
    }

    // Onto the opened file: "No Overwrite", and nothing else.
    {
        ModalScript script ({ chooseFormat (0, 9), saveAs (movie.getParentDirectory(), "clip"),
                              answerBox (TavlinDocument::noOverwriteTitle, juce::KeyPress::returnKey) });
        EXPECT_EQ (document.saveMedia (true), juce::FileBasedDocument::failedToWriteToFile);
        tavlin::test::runMessageLoopFor (500);
        EXPECT_TRUE (script.finished());
        EXPECT_EQ (script.seen,
                   juce::StringArray (juce::String ("Select File Format for Save"),
                                      juce::String ("Save media file as..."), TavlinDocument::noOverwriteTitle));
        EXPECT_TRUE (movie.existsAsFile());
    }
}

// Another program (a taskbar, a pager) raises the window a box blocks: the box comes back above it, so the
// user sees what the program waits for.
TEST_F (SaveDialogsTest, ABoxStaysAboveTheWindowItBlocksOnceThatIsRaised)
{
    ASSERT_NO_FATAL_FAILURE (openMovie());
    tavlin::test::XDisplayClient display;
    ASSERT_TRUE (display.isOpen());
    const auto windowOf = [] (juce::Component& c)
    { return (tavlin::test::XDisplayClient::WindowId) c.getTopLevelComponent()->getPeer()->getNativeHandle(); };

    ModalScript script ({ chooseFormat (0, 9), saveAs (movie.getParentDirectory(), "clip"),
                          [&] (juce::Component& modal)
                          {
                              EXPECT_EQ (modal.getName(), TavlinDocument::noOverwriteTitle);

                              for (auto* blocked : { (juce::Component*) app->getMediaWindow(),
                                                     (juce::Component*) app->getEditorWindow() })
                              {
                                  SCOPED_TRACE (blocked->getName());
                                  ASSERT_TRUE (tavlin::test::waitUntil ([&] { return modal.isShowing(); }));
                                  display.raise (windowOf (*blocked));
                                  ASSERT_TRUE (tavlin::test::waitUntil (
                                      [&] { return display.isStackedAbove (windowOf (modal), windowOf (*blocked)); }))
                                      << "the box is left behind the window it blocks";
                              }

                              pressKey (modal, juce::KeyPress::returnKey);
                          } });
    EXPECT_EQ (app->getDocument()->saveMedia (true), juce::FileBasedDocument::failedToWriteToFile);
    EXPECT_TRUE (script.finished()) << script.seen.joinIntoString (", ");
}

/** The program's child processes that have ended but were never waited for. */
int finishedChildrenLeft()
{
    int count = 0;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        for (const auto& pid : juce::StringArray::fromTokens (task.getChildFile ("children").loadFileAsString(), false))
            if (pid.isNotEmpty()
                && juce::File ("/proc/" + pid + "/stat")
                       .loadFileAsString()
                       .fromLastOccurrenceOf (")", false, false)
                       .trim()
                       .startsWith ("Z"))
                ++count;

    return count;
}

// Sharing on a machine where no mail program, file manager or browser is set up: each service's helper
// (xdg-utils) finds nothing to hand the file to, and the user is told so; nothing is left behind of it.
TEST_F (SaveDialogsTest, ASharingServiceWithNothingBehindItSaysSo)
{
    const auto nothing = scratch.file ("no-handlers");
    ASSERT_TRUE (nothing.createDirectory());

    for (auto* variable : { "XDG_DATA_HOME", "XDG_DATA_DIRS" })
        setenv (variable, nothing.getFullPathName().toRawUTF8(), 1);

    setenv ("BROWSER", "false", 1);
    unsetenv ("XDG_CURRENT_DESKTOP");
    unsetenv ("DESKTOP_SESSION");

    const auto services = SharePicker::availableServices();
    ASSERT_EQ (services.size(), 2u) << "xdg-email and xdg-open come with xdg-utils";
    const auto shared = scratch.file ("clip-1.mov");
    ASSERT_TRUE (shared.replaceWithText ("a copy to share"));

    for (const auto& service : services)
    {
        SCOPED_TRACE (service.title);
        juce::String told;
        ModalScript script ({ [&] (juce::Component& modal)
                              {
                                  EXPECT_EQ (modal.getName(), SharePicker::failureTitle);
                                  told = modal.getDescription();
                                  pressKey (modal, juce::KeyPress::returnKey);
                              } });
        ASSERT_TRUE (service.perform (shared));
        ASSERT_TRUE (tavlin::test::waitUntil ([&] { return script.finished(); })) << "the failure is told";
        EXPECT_TRUE (told.contains ("No program on this computer is set up for it.")) << told;
        EXPECT_TRUE (told.contains ("clip-1.mov")) << told;
        EXPECT_EQ (finishedChildrenLeft(), 0) << "the helper was waited for";
    }
}

// Saving leaves nothing behind in the private temporary folder: after ten saves, of each way a copy is
// written (a writer queue, a conversion, a movie put together again), it holds what it held after opening.
TEST_F (SaveDialogsTest, TenSavesLeaveTheTemporaryFolderAsItWas)
{
    ASSERT_NO_FATAL_FAILURE (openMovie());
    auto& document = *app->getDocument();
    const auto folder = scratch.file ("saved");
    ASSERT_TRUE (folder.createDirectory());

    const auto contents = []
    {
        juce::StringArray names;
        juce::int64 bytes = 0;

        for (const auto& f : TemporaryFiles::getFolder().findChildFiles (juce::File::findFiles, true, "*"))
        {
            names.add (f.getFileName());
            bytes += f.getSize();
        }

        names.sort (false);
        return std::make_pair (names, bytes);
    };

    const auto before = contents();
    ASSERT_FALSE (before.first.isEmpty()) << "the extracted sound of the opened movie is there";
    const int formats[] = { 5, 7, 0, 4, 6, 1, 3, 5, 7, 0 };

    for (int i = 0; i < (int) std::size (formats); ++i)
    {
        SCOPED_TRACE (i);
        document.formatIndex = formats[i];
        EXPECT_EQ (document.saveTo (folder.getChildFile ("copy " + juce::String (i))),
                   juce::FileBasedDocument::savedOk);
        ASSERT_TRUE (ProcessingAVPlayer::waitForAudioWriters (tavlin::test::hangLimitMs));
    }

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), (int) std::size (formats));
    const auto after = contents();
    EXPECT_EQ (after.first, before.first);
    EXPECT_EQ (after.second, before.second) << "bytes in the temporary folder after ten saves";
}

// Opening leaves behind no more than the opened media's own sound: after ten openings (a movie, whose sound is
// extracted, a WAV file and an AIFF file, which the readers turn into a temporary WAV file), each followed by
// a save, the private temporary folder holds what it held before plus the sound of the media now open.
TEST_F (SaveDialogsTest, TenOpensAndSavesLeaveOnlyTheOpenMediasSound)
{
    const auto contents = []
    {
        std::map<juce::String, juce::int64> files;

        for (const auto& f : TemporaryFiles::getFolder().findChildFiles (juce::File::findFiles, true, "*"))
            files[f.getFileName()] = f.getSize();

        return files;
    };

    const auto before = contents();
    ASSERT_NO_FATAL_FAILURE (openMovie());

    const auto sound = scratch.file ("tone.wav");
    const auto aiff = scratch.file ("tone.aiff");
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i sine=frequency=330:sample_rate=48000:duration=2 -ac 2 "
                                          + sound.getFullPathName().quoted()));
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i sine=frequency=550:sample_rate=44100:duration=2 "
                                          + aiff.getFullPathName().quoted()));
    const juce::File sources[] = { movie, sound, aiff };
    const int formats[] = { 5, 7, 0, 4, 6, 1, 3, 5, 7, 0 };

    auto& document = *app->getDocument();
    const auto folder = scratch.file ("saved");
    ASSERT_TRUE (folder.createDirectory());
    juce::int64 largest = 0;

    for (int i = 0; i < (int) std::size (formats); ++i)
    {
        const auto& source = sources[i % std::size (sources)];
        SCOPED_TRACE (source.getFileName() + " " + juce::String (i));

        // Every other one opens over the media still open, as "Open Media..." and a later launch do.
        document.setChangedFlag (false); // a copy saved under another name leaves the media changed: no question

        if (i % 2 == 0)
        {
            ASSERT_TRUE (app->closeMediaDocument().wasOk());
        }

        ASSERT_TRUE (app->openMediaFile (source, false).wasOk());
        ASSERT_TRUE (tavlin::test::waitUntil ([&] { return document.analysisFile.existsAsFile() && app->isIdle(); }));

        document.formatIndex = formats[i];
        EXPECT_EQ (document.saveTo (folder.getChildFile ("copy " + juce::String (i))),
                   juce::FileBasedDocument::savedOk);
        ASSERT_TRUE (ProcessingAVPlayer::waitForAudioWriters (tavlin::test::hangLimitMs));

        // What is new since before the first opening: the open media's extracted sound, and for a file the
        // readers decoded, their copy of it.
        juce::StringArray added;
        juce::int64 addedBytes = 0;

        for (const auto& [name, size] : contents())
            if (before.count (name) == 0)
            {
                added.add (name);
                addedBytes += size;
            }

        EXPECT_TRUE (added.contains (document.analysisFile.getFileName())) << added.joinIntoString (", ");
        EXPECT_LE (added.size(), 2) << added.joinIntoString (", ");
        largest = std::max (largest, addedBytes);
        EXPECT_LE (addedBytes, 2 * document.analysisFile.getSize() + 65536) << added.joinIntoString (", ");
    }

    // Closing the last one takes its sound too.
    document.setChangedFlag (false);
    ASSERT_TRUE (app->closeMediaDocument().wasOk());
    EXPECT_EQ (contents(), before);
    EXPECT_GT (largest, 0);
}

} // namespace
