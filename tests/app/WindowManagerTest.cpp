// The real program under a real window manager (openbox), each case on a virtual display of its own: a manager
// that starts after the user guide has opened takes the guide's window into a frame; the guide is then closed
// through the manager, shown again, kept while the manager is replaced and while it dies and comes back, and
// closed again. The program lives on through all of it, and a quit then ends it with status 0. It does so also
// on a display no window manager has run on before the program started.

#include "LocalHttpServer.h"
#include "ProgramLaunch.h"
#include "VirtualDisplay.h"
#include "WaitUntil.h"
#include "WindowManagerLaunch.h"

#include <gtest/gtest.h>

#include <functional>
#include <poll.h>

#include "XDisplayClient.h"

namespace
{
using tavlin::test::ProgramLaunch;
using tavlin::test::VirtualDisplay;
using tavlin::test::WindowManager;
using tavlin::test::XDisplayClient;

const juce::String guideName ("Tavlin User Guide");

// The system's temporary folder as the test program found it.
const juce::File systemTemp = juce::File::getSpecialLocation (juce::File::tempDirectory);

/** A case's own folders (settings, runtime and temporary folders made fresh), its window manager and the
    program's log; report() tells what both wrote.
*/
struct CaseFolders
{
    const juce::File root = systemTemp.getNonexistentChildFile ("window-manager", {}, false);
    const bool made = makeFresh (root);
    const WindowManager manager { root.getChildFile ("wm") };
    const juce::File log = root.getChildFile ("program.log");

    juce::String report() const { return "\nprogram:\n" + log.loadFileAsString() + "\nopenbox:\n" + manager.getLog(); }

    static bool makeFresh (const juce::File& folder)
    {
        if (!folder.createDirectory())
            return false;

        tavlin::test::useFreshFolders (folder);
        return true;
    }
};
/** The tools each case needs, and the web kept offline: the program's update check finds a proxy that
    answers 503.
*/
class WindowManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (VirtualDisplay::program().existsAsFile()) << "Xvfb (xvfb) is needed";
        ASSERT_TRUE (WindowManager::program().existsAsFile())
            << "openbox is needed: scripts/install-deps.sh installs it";
        const auto program = tavlin::test::applicationProgram();
        ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName() << ": build the program first";

        ASSERT_TRUE (webProxy.isListening());
        webProxy.setReply ({ 503, "offline" });
        webProxy.routeWebRequestsHere();
    }

    tavlin::test::LocalHttpServer webProxy;
};
} // namespace

TEST_F (WindowManagerTest, TheGuideSurvivesALateRestartedAndLostWindowManagerAndAQuitStillEndsTheProgram)
{
    const auto program = tavlin::test::applicationProgram();

    struct Display
    {
        const char* what;
        bool managedBefore; // a window manager has run on it: the atoms of its protocols exist
    };

    const Display displays[] = {
        { "a display where a window manager has run before", true },
        { "a display no window manager has run on before the program", false },
    };

    for (const auto& kind : displays)
    {
        SCOPED_TRACE (kind.what);
        const CaseFolders folders;
        ASSERT_TRUE (folders.made);
        const auto& root = folders.root;
        const auto& manager = folders.manager;
        const auto& log = folders.log;
        const auto report = [&] { return folders.report(); };

        {
            const VirtualDisplay server (root.getChildFile ("xvfb.log"));
            ASSERT_TRUE (server.isRunning()) << root.getChildFile ("xvfb.log").loadFileAsString();
            XDisplayClient display;
            ASSERT_TRUE (display.isOpen());
            ASSERT_TRUE (display.hasXTest()) << "the virtual display has no XTest extension for the keyboard";
            ASSERT_FALSE (display.hasWindowManager());

            if (kind.managedBefore)
                ASSERT_TRUE (display.makeCloseRequestAtoms());
            else
                ASSERT_FALSE (display.atomExists ("WM_DELETE_WINDOW")) << "the display is not a fresh one";

            ProgramLaunch app (program, {}, log);
            ASSERT_TRUE (app.started());
            ASSERT_NE (display.waitForShown ("Media Player"), 0u) << report();
            ASSERT_NE (display.waitForShown ("Tavlin"), 0u) << report();

            // The guide by its keyboard shortcut, until its page shows in it.
            const auto openGuide = [&]
            {
                display.focus (display.findShown ("Media Player"));
                display.typeWithControl (XK_g);
                const auto guide = display.waitForShown (guideName);
                const auto pageShows = [&] { return guide != 0 && !display.descendantsOf (guide).empty(); };
                return tavlin::test::pollUntil (pageShows, 100) ? guide : 0;
            };

            // Waits until the manager has the guide in a frame, with the guide still shown.
            const auto framed = [&]
            {
                XDisplayClient::WindowId guide = 0;
                const auto isFramed = [&]
                {
                    guide = display.findShown (guideName);
                    return guide != 0 && display.isFramed (guide);
                };
                return tavlin::test::pollUntil (isFramed, 100) ? guide : XDisplayClient::WindowId (0);
            };

            const auto stillRunning = [&] (const char* after)
            {
                juce::Thread::sleep (1500);
                EXPECT_FALSE (app.hasEnded()) << after << " ended the program" << report();
                return !app.hasEnded();
            };

            // A manager that starts after the guide has opened takes it into a frame; closed through the manager.
            ASSERT_NE (openGuide(), 0u) << "the guide never showed" << report();
            auto wm = manager.start();
            ASSERT_TRUE (wm->started());
            auto guide = framed();
            ASSERT_NE (guide, 0u) << "the window manager never took the guide" << report();
            ASSERT_TRUE (display.hasWindowManager());
            ASSERT_TRUE (stillRunning ("a window manager taking the guide"));
            display.askWindowManagerToClose (guide);
            EXPECT_TRUE (display.waitUntilNotShown (guideName)) << "the guide stayed after the manager closed it";
            ASSERT_TRUE (stillRunning ("closing the guide through the window manager"));

            // Shown again; the manager is replaced by another while it shows, which then closes it.
            ASSERT_NE (openGuide(), 0u) << "the guide did not show again" << report();
            ASSERT_NE (framed(), 0u) << report();
            auto replacement = manager.start (true);
            ASSERT_TRUE (replacement->started());
            EXPECT_NE (wm->waitForExit (tavlin::test::hangLimitMs), -1)
                << "the replaced manager did not end" << report();
            ASSERT_TRUE (stillRunning ("replacing the window manager"));
            guide = framed();
            ASSERT_NE (guide, 0u) << "the new window manager never took the guide" << report();
            display.askWindowManagerToClose (guide);
            EXPECT_TRUE (display.waitUntilNotShown (guideName)) << "the guide stayed after the new manager closed it";
            ASSERT_TRUE (stillRunning ("closing the guide through the new window manager"));

            // Shown again; the manager dies while it shows and another starts, whose close request then closes it.
            ASSERT_NE (openGuide(), 0u) << "the guide did not show again" << report();
            ASSERT_NE (framed(), 0u) << report();
            replacement.reset(); // killed, as a crash would end it
            ASSERT_TRUE (stillRunning ("losing the window manager"));
            ASSERT_NE (display.findShown (guideName), 0u) << "the guide went with the window manager";
            wm = manager.start();
            ASSERT_TRUE (wm->started());
            guide = framed();
            ASSERT_NE (guide, 0u) << "the restarted window manager never took the guide" << report();
            display.askToClose (guide);
            EXPECT_TRUE (display.waitUntilNotShown (guideName)) << "the guide stayed after its close request";
            ASSERT_TRUE (stillRunning ("closing the guide under the restarted window manager"));

            // The quit is carried out: the process ends, with status 0.
            const auto media = display.findShown ("Media Player");
            ASSERT_NE (media, 0u);
            display.focus (media);
            display.typeWithControl (XK_q);
            EXPECT_EQ (app.waitForExit (tavlin::test::hangLimitMs), 0) << "the quit was not carried out" << report();

            wm->terminate();
            EXPECT_NE (wm->waitForExit (tavlin::test::hangLimitMs), -1) << manager.getLog();
        }

        const auto output = log.loadFileAsString();

        for (auto* found : { "LeakSanitizer", "AddressSanitizer", "runtime error:", "JUCE Assertion failure" })
            EXPECT_FALSE (output.contains (found)) << output;

        root.deleteRecursively();
    }

    EXPECT_EQ (webProxy.getRequestCount(), 0) << webProxy.getRequestLines().joinIntoString ("\n");
}

// Under a window manager that frames it, the guide comes back where it was closed, every time: its new
// native window is placed by the old one's frame, not lower by the height of its title bar at each showing.
TEST_F (WindowManagerTest, TheGuideShowsAgainWhereItWasClosed)
{
    const auto program = tavlin::test::applicationProgram();

    const CaseFolders folders;
    ASSERT_TRUE (folders.made);
    const auto& root = folders.root;
    const auto& manager = folders.manager;
    const auto& log = folders.log;
    const auto report = [&] { return folders.report(); };

    {
        const VirtualDisplay server (root.getChildFile ("xvfb.log"));
        ASSERT_TRUE (server.isRunning()) << root.getChildFile ("xvfb.log").loadFileAsString();
        XDisplayClient display;
        ASSERT_TRUE (display.isOpen());
        ASSERT_TRUE (display.hasXTest());

        auto wm = manager.start();
        ASSERT_TRUE (wm->started());
        ASSERT_TRUE (tavlin::test::pollUntil ([&] { return display.hasWindowManager(); }, 50)) << manager.getLog();

        ProgramLaunch app (program, {}, log);
        ASSERT_TRUE (app.started());
        ASSERT_NE (display.waitForShown ("Media Player"), 0u) << report();

        // The guide by its keyboard shortcut, once the manager has it in a frame.
        const auto openGuide = [&]() -> XDisplayClient::WindowId
        {
            display.focus (display.findShown ("Media Player"));
            display.typeWithControl (XK_g);
            XDisplayClient::WindowId guide = 0;
            const auto isFramed = [&]
            {
                guide = display.findShown (guideName);
                return guide != 0 && display.isFramed (guide);
            };
            return tavlin::test::pollUntil (isFramed, 50) ? guide : 0;
        };

        auto guide = openGuide();
        ASSERT_NE (guide, 0u) << "the guide never showed in a frame" << report();
        const auto first = display.screenPositionOf (guide);

        for (int showing = 2; showing <= 5; ++showing)
        {
            SCOPED_TRACE (showing);
            display.askWindowManagerToClose (guide);
            ASSERT_TRUE (display.waitUntilNotShown (guideName)) << report();

            guide = openGuide();
            ASSERT_NE (guide, 0u) << "the guide did not show again" << report();

            // Framed, the window may still be moved by the manager: the place it settles at is what counts.
            juce::Point<int> now;
            ASSERT_TRUE (tavlin::test::pollUntil (
                [&]
                {
                    now = display.screenPositionOf (guide);
                    return now == first;
                },
                50))
                << now.toString() << " against " << first.toString() << " at the first showing";
        }

        const auto media = display.findShown ("Media Player");
        ASSERT_NE (media, 0u);
        display.focus (media);
        display.typeWithControl (XK_q);
        EXPECT_EQ (app.waitForExit (tavlin::test::hangLimitMs), 0) << "the quit was not carried out" << report();

        wm->terminate();
        EXPECT_NE (wm->waitForExit (tavlin::test::hangLimitMs), -1) << manager.getLog();
    }

    root.deleteRecursively();
}
