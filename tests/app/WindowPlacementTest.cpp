/*
 * Checks the window placement rule in two ways. First, as pure arithmetic over a table of user
 * areas: the editor is placed at 780 x 400 and the media window under it. Second, with the
 * application running in this process on a virtual display of its own under openbox. The display,
 * the manager and its process are made once per suite, and each test's SetUp waits for the manager
 * to be present. Helpers poll the X display for the media window's framed inside, and the test
 * opens, closes, drops and switches media, comparing where that inside settles with what the rule
 * computes.
 */
#include "WindowPlacement.h"

#include "../platform/MediaFixtures.h"
#include "ApplicationInProcess.h"
#include "CommandIDs.h"
#include "MediaContainerComponent.h"
#include "MediaControlsComponent.h"
#include "MediaSession.h"
#include "MediaWindow.h"
#include "StandaloneTestMain.h"
#include "TavEditorWindow.h"
#include "TransportComponent.h"
#include "VirtualDisplay.h"
#include "WaitUntil.h"
#include "WindowManagerLaunch.h"

#include <gtest/gtest.h>

#include "XDisplayClient.h"

namespace
{
using R = juce::Rectangle<int>;

// One screen's user area, with the editor and media bounds the rule must give on it; what labels
// the case in the trace.
struct ScreenCase
{
    const char* what;
    R userArea;
    R editor;
    R media;
};

// Text form of a rectangle, so a failed comparison prints the bounds that were actually computed.
std::string show (R r)
{
    return r.toString().toStdString();
}
} // namespace

TEST (WindowPlacementTest, WindowsUnderEachOtherOnScreensOfEverySize)
{
    // Traced for the tall screen: editor x = (1600 - 780) / 2 = 410 at y 64; media y = 64 + 400 +
    // 32 = 496 at the full 490 high. For 985 high, the media window runs from 496 to 985, so it is
    // 489 high. For 800 high, the editor sits at 0 and the media window runs from 432 to 800, so
    // it is 368 high.
    const ScreenCase screens[] = {
        { "tall screen: editor at 64, full media window 32 px below",
          { 0, 0, 1600, 1200 },
          { 410, 64, 780, 400 },
          { 410, 496, 780, 490 } },
        { "just tall enough for both (64 + 400 + 32 + 490 = 986)",
          { 0, 0, 1280, 986 },
          { 250, 64, 780, 400 },
          { 250, 496, 780, 490 } },
        { "one pixel lower: the media window ends at the user area's bottom",
          { 0, 0, 1280, 985 },
          { 250, 64, 780, 400 },
          { 250, 496, 780, 489 } },
        { "under 890 high: the editor goes to the user area's top",
          { 0, 0, 1280, 800 },
          { 250, 0, 780, 400 },
          { 250, 432, 780, 368 } },
        { "below a top panel: editor at the user area's top",
          { 0, 27, 1440, 873 },
          { 330, 27, 780, 400 },
          { 330, 459, 780, 441 } },
        { "height test against the height, not the bottom: taller than 490",
          { 0, 100, 1600, 900 },
          { 410, 64, 780, 400 },
          { 410, 496, 780, 504 } },
        { "low screen: never below the 280 minimum",
          { 0, 0, 1024, 600 },
          { 122, 0, 780, 400 },
          { 122, 432, 780, 280 } },
        { "lower than the editor: still 280 high, not negative",
          { 0, 0, 800, 380 },
          { 10, 0, 780, 400 },
          { 10, 432, 780, 280 } },
        { "display right of another one", { 1920, 0, 1600, 1200 }, { 2330, 64, 780, 400 }, { 2330, 496, 780, 490 } },
    };

    for (auto& screen : screens)
    {
        SCOPED_TRACE (screen.what);
        auto editor = WindowPlacement::placeEditorWindow (screen.userArea, 780, 400);
        EXPECT_EQ (editor, screen.editor) << show (editor);

        auto media = WindowPlacement::placeMediaWindow (screen.userArea, editor);
        EXPECT_EQ (media, screen.media) << show (media);
        // Held in every case: never below the minimum height, and always 32 px under the editor.
        // In the 380-high case this puts the media window past the user area's bottom (432 + 280 =
        // 712).
        EXPECT_GE (media.getHeight(), WindowPlacement::mediaWindowMinHeight);
        EXPECT_EQ (media.getY(), editor.getBottom() + 32);

        // A height that is neither the full 490 nor the minimum can only come from cutting to fit,
        // so the bottom must meet the user area's bottom, e.g. 432 + 368 = 800.
        if (media.getHeight() != 490 && media.getHeight() != WindowPlacement::mediaWindowMinHeight)
        {
            EXPECT_EQ (media.getBottom(), screen.userArea.getBottom());
        }
    }
}

//==============================================================================
// The application in this process on a virtual display of its own, under a window manager (openbox) that
// frames its windows: whichever way media opens or closes, the media window's inside stays where the rule
// puts it, under the processing window; the picture shows at its size in a window of its shape, and a resize
// by the manager keeps that shape.
namespace
{
using tavlin::test::VirtualDisplay;
using tavlin::test::WindowManager;
using tavlin::test::XDisplayClient;

class ManagedMediaWindowTest : public tavlin::test::ApplicationInProcess
{
protected:
    // The temporary file's name is made into a folder. The display is started before the manager,
    // which is then launched on it.
    static void SetUpTestSuite()
    {
        // Before the framework opens any window, so that the application's windows go on this display.
        scratch = juce::File::createTempFile ("managed-display");
        scratch.createDirectory();
        display = std::make_unique<VirtualDisplay> (scratch.getChildFile ("xvfb.log"));
        manager = std::make_unique<WindowManager> (scratch.getChildFile ("wm"));
        run = manager->start();
    }

    // The manager's process is ended and waited for before the display is reset, then everything
    // is released in reverse order of creation and the folder removed.
    static void TearDownTestSuite()
    {
        if (run != nullptr)
        {
            run->terminate();
            run->waitForExit (tavlin::test::hangLimitMs);
        }

        run.reset();
        manager.reset();
        display.reset();
        scratch.deleteRecursively();
    }

    // Any missing tool or resource stops the test before the application is started; the client x
    // is opened only after the application's own SetUp.
    void SetUp() override
    {
        ASSERT_TRUE (VirtualDisplay::program().existsAsFile()) << "Xvfb (xvfb) is needed";
        ASSERT_TRUE (WindowManager::program().existsAsFile())
            << "openbox is needed: scripts/install-deps.sh installs it";
        ASSERT_TRUE (display != nullptr && display->isRunning())
            << scratch.getChildFile ("xvfb.log").loadFileAsString();
        ASSERT_TRUE (run != nullptr && run->started());
        ApplicationInProcess::SetUp();
        ASSERT_TRUE (x.isOpen());
        ASSERT_TRUE (tavlin::test::waitUntil ([&] { return x.hasWindowManager(); })) << manager->getLog();
    }

    /** The media window's inside as the display has it, once the manager has framed it; empty before. */
    juce::Rectangle<int> shownBounds()
    {
        // Looked up by the window's title, which changes between "Media Player", "Recorder" and a
        // file name, so this follows the window whatever it shows.
        const auto id = x.findShown (app->getMediaWindow()->getName());
        return id != 0 && x.isFramed (id) ? x.screenBoundsOf (id) : juce::Rectangle<int>();
    }

    /** Runs the message loop until the media window's inside is shown at a corner (and stays a moment). */
    juce::Rectangle<int> settledAt (juce::Point<int> corner)
    {
        juce::Rectangle<int> shown;
        const auto there = [&]
        {
            shown = shownBounds();
            return shown.getPosition() == corner;
        };

        if (tavlin::test::waitUntil (there))
            tavlin::test::runMessageLoopFor (300); // a late move would show now

        // Read again after the pause, so the settled bounds are returned; if the corner was never
        // reached, this is the last place seen, which the failure message then prints.
        shown = shownBounds();
        return shown;
    }

    ::testing::AssertionResult setUp (const juce::File& file)
    {
        // An opening counts as done only when the application is idle, a player has a current item
        // and the title equals the file's name. The title is what tells one opening from the one
        // before.
        return tavlin::test::waitUntil (
            [&]
            {
                auto* player = app->getSession()->getMediaPlayer();
                return app->isIdle() && player != nullptr && player->getCurrentItem() != nullptr
                       && app->getMediaWindow()->getName() == file.getFileName();
            });
    }

    // Shared by every test in the suite and made in SetUpTestSuite; x is a fresh display client
    // for each test.
    static inline juce::File scratch;
    static inline std::unique_ptr<VirtualDisplay> display;
    static inline std::unique_ptr<WindowManager> manager;
    static inline std::unique_ptr<tavlin::test::ProgramLaunch> run;
    XDisplayClient x;
};

TEST_F (ManagedMediaWindowTest, KeepsItsPlaceWhicheverWayMediaOpensAndTakesThePicturesShape)
{
    const auto movie = root.getChildFile ("in/wide.mov");
    // A 2 s, 640 x 360 test picture at 25 frames per second with a 440 Hz tone, so the expected
    // picture size and shape are known.
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=640x360:rate=25:duration=2 -f lavfi -i "
                                          "sine=frequency=440:sample_rate=48000:duration=2 -c:v mpeg4 -c:a aac "
                                          "-shortest "
                                          + movie.getFullPathName().quoted()));
    start();
    auto& window = *app->getMediaWindow();
    auto& view = window.getControls().transport->getMediaView();
    const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (primary, nullptr);
    // The same rule the table checks, applied to this display's user area and the editor's actual
    // bounds; its corner is what each check below compares with.
    const auto place = WindowPlacement::placeMediaWindow (primary->userArea, app->getEditorWindow()->getBounds());
    const auto corner = place.getPosition();
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return window.getName() == "Media Player"; }));

    EXPECT_EQ (settledAt (corner), place) << "at start";

    // The picture at its size (640 x 360), the window of its shape with the controls below.
    const auto showsThePicture = [&] (const char* way, const juce::File& file)
    {
        SCOPED_TRACE (way);
        ASSERT_TRUE (setUp (file));
        const auto shown = settledAt (corner);
        EXPECT_EQ (shown.getPosition(), corner);
        EXPECT_EQ (view.getWidth(), 640);
        EXPECT_EQ (view.getHeight(), 360);
        EXPECT_EQ (shown.getWidth(), 640);
        // The shown height is the picture's 360 plus the rest of the window, the window's height
        // minus the view's.
        EXPECT_EQ (shown.getHeight(), 360 + window.getHeight() - view.getHeight());
    };

    const auto closes = [&] (const char* way)
    {
        SCOPED_TRACE (way);
        EXPECT_EQ (settledAt (corner), place);
        EXPECT_EQ (window.getName(), "Media Player");
    };

    ASSERT_TRUE (app->closeMediaDocument().wasOk());
    ASSERT_TRUE (app->openMediaFile (movie, true).wasOk());
    showsThePicture ("Open", movie);

    // The manager resizes it (as a drag of the bottom-right corner does): the picture keeps its shape.
    const auto id = x.findShown (window.getName());
    ASSERT_NE (id, 0u);
    // The wait ends only when the display, the window component and the picture view all agree on
    // width 980, and the display's height matches the window's. The 16:9 check then expects a
    // height near 980 / (16 / 9), about 551.
    x.resize (id, 980, 640);
    ASSERT_TRUE (tavlin::test::waitUntil (
        [&]
        {
            const auto shown = shownBounds();
            return shown.getWidth() == 980 && view.getWidth() == 980 && shown.getHeight() == window.getHeight();
        }))
        << shownBounds().toString() << ", picture " << view.getBounds().toString();
    tavlin::test::runMessageLoopFor (300);
    EXPECT_NEAR (view.getWidth() / (double) view.getHeight(), 16.0 / 9.0, 0.01) << view.getBounds().toString();
    EXPECT_EQ (shownBounds().getPosition(), corner);

    ASSERT_TRUE (app->closeMediaDocument().wasOk());
    closes ("Close");

    // A drop onto the picture view at a point inside it, the path a file dragged in takes.
    view.filesDropped ({ movie.getFullPathName() }, 10, 10);
    showsThePicture ("drop", movie);

    // Another name, so that the opening is told from the movie open before.
    const auto again = root.getChildFile ("in/wide again.mov");
    ASSERT_TRUE (movie.copyFileTo (again));
    // The quoted path is passed as a second launch's command line, with the first movie still
    // open.
    app->anotherInstanceStarted (again.getFullPathName().quoted());
    showsThePicture ("second launch, over the open movie", again);

    // Switching to the recorder retitles the same window; its place must not change.
    app->getCommandManager().invokeDirectly (CommandIDs::showMediaRecorder, false);
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return window.getName() == "Recorder"; }));
    EXPECT_EQ (settledAt (corner), place) << "the recorder";
    app->getCommandManager().invokeDirectly (CommandIDs::showMediaPlayer, false);
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return window.getName() == "Media Player"; }));
    closes ("back to the player");

    // The batch reads "in" and writes "out/wide.mov"; the window must still be at the corner after
    // it.
    EXPECT_TRUE (app->batchProcessDirectory (root.getChildFile ("in"), root.getChildFile ("out"), state()));
    EXPECT_TRUE (root.getChildFile ("out/wide.mov").existsAsFile());
    EXPECT_EQ (settledAt (corner).getPosition(), corner) << "after a batch";
}
} // namespace
