// The real program on the virtual display (the suite runs under xvfb-run): it starts with its two windows
// where they belong, a second launch naming a file hands it over and ends, and an interrupt ends it
// cleanly (in the sanitizer build: with nothing reported). After its guide was shown and its window
// destroyed by another program, a quit by the keyboard or by the processing window's close button still
// ends the process, and the next launch is a program of its own.

#include "../platform/MediaFixtures.h"
#include "LocalHttpServer.h"
#include "ProgramLaunch.h"
#include "TavPreferences.h"
#include "WaitUntil.h"
#include "WindowPlacement.h"
#include "desktop/FileNameBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "XDisplayClient.h"

namespace
{
using Launch = tavlin::test::ProgramLaunch;

// Runs the command through the shell with popen and returns what it printed on standard output,
// decoded as UTF-8. Standard error is not captured, so callers add 2>/dev/null themselves. If
// popen fails, the result is empty, which callers read the same as a command that printed nothing;
// for example, command -v then counts as not finding xwininfo.
juce::String run (const juce::String& command)
{
    juce::String output;

    if (auto* pipe = popen (command.toRawUTF8(), "r"))
    {
        char buffer[4096];

        // Reads until fread returns 0, at the end of the output or on a read error, and appends
        // each chunk of up to 4096 bytes as it comes.
        while (auto n = fread (buffer, 1, sizeof (buffer), pipe))
            output += juce::String::fromUTF8 (buffer, (int) n);

        // pclose waits for the shell to finish, so the command has ended before its text is
        // returned.
        pclose (pipe);
    }

    return output;
}

// The top-level windows by name, with their geometry, from xwininfo.
std::map<juce::String, juce::Rectangle<int>> windows()
{
    // Keyed by window name, so a name that appears on two lines of the listing keeps the geometry
    // of the later line.
    std::map<juce::String, juce::Rectangle<int>> found;

    // The -tree listing has one line per window: its id, its quoted name, its class in
    // parentheses, and then its geometry as WIDTHxHEIGHT+X+Y.
    for (auto& line : juce::StringArray::fromLines (run ("xwininfo -root -tree 2>/dev/null")))
    {
        // The name is the text between the first two double quotes. A window printed without a
        // quoted name gives an empty string here and is skipped below.
        auto name = line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        // The geometry is the first space-delimited token after the first closing parenthesis,
        // which on a named window's line follows the class list.
        auto geometry = line.fromFirstOccurrenceOf (")", false, false).trim().upToFirstOccurrenceOf (" ", false, false);

        // Lines with no name, or with no 'x' in the token, are headers or windows without usable
        // geometry.
        if (name.isEmpty() || !geometry.containsChar ('x'))
            continue;

        // Worked through for the token 780x400+250+64: w is 780, rest is 400+250+64, h is 400, x
        // is the 250 between the first and second '+', and y is the 64 after the last '+'.
        auto w = geometry.upToFirstOccurrenceOf ("x", false, false).getIntValue();
        auto rest = geometry.fromFirstOccurrenceOf ("x", false, false);
        auto h = rest.upToFirstOccurrenceOf ("+", false, false).getIntValue();
        auto x = rest.fromFirstOccurrenceOf ("+", false, false).upToFirstOccurrenceOf ("+", false, false).getIntValue();
        auto y = rest.fromLastOccurrenceOf ("+", false, false).getIntValue();
        // A later line with the same name overwrites the entry.
        found[name] = { x, y, w, h };
    }

    return found;
}

/** Waits until a top-level window of that name shows, asking xwininfo every 100 ms. */
::testing::AssertionResult waitForWindow (const juce::String& name)
{
    // Returns an AssertionResult, so a timeout fails the ASSERT or EXPECT at the call site, and
    // the caller can stream the program's log onto the failure. How long it waits in all is up to
    // pollUntil.
    return tavlin::test::pollUntil ([&] { return windows().count (name) != 0; }, 100);
}

// The system's temporary folder as the test program found it, before any test pointed TMPDIR elsewhere.
const juce::File systemTemp = juce::File::getSpecialLocation (juce::File::tempDirectory);

// The screen is the root window's size, read from lines such as "Width: 1280", with its origin
// fixed at 0,0. A missing key reads as 0.
juce::Rectangle<int> screen()
{
    auto info = run ("xwininfo -root 2>/dev/null");
    auto value = [&] (const char* key) { return info.fromFirstOccurrenceOf (key, false, false).trim().getIntValue(); };
    return { 0, 0, value ("Width:"), value ("Height:") };
}
} // namespace

TEST (AppLaunchTest, StartsAnswersASecondLaunchAndQuitsCleanly)
{
    // Fails at once with a clear reason, instead of letting the launch fail later for lack of a
    // display.
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
        << "this test opens windows: run it under xvfb-run";
    ASSERT_FALSE (run ("command -v xwininfo").isEmpty()) << "xwininfo (x11-utils) is needed to see the windows";

    // The path of the built application. Every test here checks that it exists first.
    auto program = tavlin::test::applicationProgram();
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName() << ": build the program first";

    // createTempFile only names a file that does not exist yet; the next line makes it a
    // directory. That directory holds all the folders the program is pointed at.
    auto root = juce::File::createTempFile ("launch");
    ASSERT_TRUE (root.createDirectory());
    auto config = root.getChildFile ("config"), runtime = root.getChildFile ("runtime"),
         tmp = root.getChildFile ("tmp");

    for (auto& folder : { config, runtime, tmp })
        ASSERT_TRUE (folder.createDirectory());

    // Set before any launch, so a program that inherits this environment keeps its settings, its
    // runtime files (the lock and the instance pipe checked at the end) and its temporary files
    // under root.
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    setenv ("TMPDIR", tmp.getFullPathName().toRawUTF8(), 1);
    // Written into the fresh config folder, so this launch is not treated as the program's first.
    TavPreferences (config).setFirstLaunch (false);

    // Any request the program made to another host would end at this test's own server; a default build
    // names no update feed and no store, so none may arrive.
    tavlin::test::LocalHttpServer webProxy;
    ASSERT_TRUE (webProxy.isListening());
    // Every request that arrives gets a 503; the check after the program ends counts them.
    webProxy.setReply ({ 503, "offline" });
    webProxy.routeWebRequestsHere();

    // The space in the name checks that the path reaches the first instance as one argument when
    // it is handed over.
    auto clip = root.getChildFile ("interview take 2.mov");
    // One second of a 160x120 test pattern at 25 fps with a 440 Hz tone, as MPEG-4 video and AAC
    // audio. -shortest stops at the shorter stream. The path is quoted because of its spaces.
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
                                          "sine=frequency=440:sample_rate=44100:duration=1 -c:v mpeg4 -c:a aac "
                                          "-shortest "
                                          + clip.getFullPathName().quoted()));
    auto log = root.getChildFile ("first.log"), secondLog = root.getChildFile ("second.log");

    {
        Launch first (program, {}, log);
        ASSERT_TRUE (first.started());
        // The program's log is streamed onto the failure, so a launch that never shows its window
        // reports what the program printed.
        ASSERT_TRUE (waitForWindow ("Media Player")) << log.loadFileAsString();

        // Where the windows are: the processing window centred, 64 px down; the media window 32 px under it.
        auto shown = windows();
        // The processing window is 780 by 400. The expected places come from the same
        // WindowPlacement functions, given the screen as xwininfo reports it, and must match the
        // real geometry exactly.
        auto editor = WindowPlacement::placeEditorWindow (screen(), 780, 400);
        // std::map's operator[] inserts an empty rectangle for a title that never appeared, so a
        // missing window fails the comparison instead of throwing.
        EXPECT_EQ (shown["Tavlin"], editor) << shown["Tavlin"].toString();
        EXPECT_EQ (shown["Media Player"], WindowPlacement::placeMediaWindow (screen(), editor))
            << shown["Media Player"].toString();

        // Each window carries the application's icon, and the class the desktop entry names (StartupWMClass).
        tavlin::test::XDisplayClient display;
        ASSERT_TRUE (display.isOpen());

        for (auto* title : { "Tavlin", "Media Player" })
        {
            const auto window = display.findTopLevel (title);
            ASSERT_NE (window, 0u) << title;
            // The window id is printed as a decimal number for xprop's -id option.
            const auto query = "xprop -id " + juce::String ((juce::int64) window) + " ";
            // head -c 200 keeps only the start of the long icon dump: the property header and the
            // line that gives the icon's size.
            const auto icon = run (query + "_NET_WM_ICON | head -c 200");
            EXPECT_TRUE (icon.startsWith ("_NET_WM_ICON(CARDINAL) =") && icon.contains ("Icon (128 x 128)"))
                << title << "\n"
                << icon;
            // WM_CLASS must carry Tavlin as both the instance and the class name.
            EXPECT_EQ (run (query + "WM_CLASS").trim(), "WM_CLASS(STRING) = \"Tavlin\", \"Tavlin\"") << title;
        }

        // A second launch hands over its command line and ends; the first opens the file.
        {
            Launch second (program, { clip.getFullPathName() }, secondLog);
            ASSERT_TRUE (second.started());
            // Exit code 0 within hangLimitMs means the second launch handed over its file and
            // ended, rather than opening windows of its own or hanging.
            EXPECT_EQ (second.waitForExit (tavlin::test::hangLimitMs), 0) << secondLog.loadFileAsString();
        }

        // The first instance shows the file in a window titled with the clip's file name.
        EXPECT_TRUE (waitForWindow (clip.getFileName())) << log.loadFileAsString();
        // The hand-over must leave the first instance running.
        EXPECT_TRUE (first.running());

        first.interrupt();
        // The interrupted instance must still exit with 0 and within the limit.
        EXPECT_EQ (first.waitForExit (tavlin::test::hangLimitMs), 0) << log.loadFileAsString();
    }

    // Checked only after the first instance has ended, so requests made during shutdown are
    // counted too. Any request lines are printed on failure.
    EXPECT_EQ (webProxy.getRequestCount(), 0) << webProxy.getRequestLines().joinIntoString ("\n");

    // Both logs are searched for sanitizer reports, undefined-behaviour messages and JUCE
    // assertion failures.
    auto output = log.loadFileAsString() + secondLog.loadFileAsString();

    for (auto* report : { "LeakSanitizer", "AddressSanitizer", "runtime error:", "JUCE Assertion failure" })
        EXPECT_FALSE (output.contains (report)) << output;

    EXPECT_FALSE (runtime.getChildFile ("tavlin.instance_in").exists()) << "the pipe goes with the program";
    // Reached only when no ASSERT ended the test early.
    root.deleteRecursively();
}

TEST (AppLaunchTest, AQuitEndsTheProgramAfterTheGuideWindowWasDestroyedFromOutside)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
        << "this test opens windows: run it under xvfb-run";
    const auto program = tavlin::test::applicationProgram();
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName() << ": build the program first";

    // The close button's request needs the window manager's atoms, which a bare virtual display lacks.
    ASSERT_TRUE (tavlin::test::XDisplayClient::makeWindowManagerAtoms());
    tavlin::test::XDisplayClient display;
    ASSERT_TRUE (display.isOpen());
    // XTest is what lets this client type keys as if on a real keyboard.
    ASSERT_TRUE (display.hasXTest()) << "the virtual display has no XTest extension for the keyboard";

    tavlin::test::LocalHttpServer webProxy;
    ASSERT_TRUE (webProxy.isListening());
    webProxy.setReply ({ 503, "offline" });
    webProxy.routeWebRequestsHere();

    // Each row names a way to quit and a function that asks for it through the display client.
    struct Quit
    {
        const char* how;
        std::function<void (tavlin::test::XDisplayClient&)> ask;
    };

    const Quit quits[] = {
        { "Ctrl+Q typed in the media window",
          [] (auto& x)
          {
              // The media window gets focus first, so Ctrl+Q reaches the program.
              x.focus (x.findTopLevel ("Media Player"));
              x.typeWithControl (XK_q);
          } },
        { "the processing window's close button", [] (auto& x) { x.askToClose (x.findTopLevel ("Tavlin")); } },
    };

    for (const auto& quit : quits)
    {
        SCOPED_TRACE (quit.how);
        // Uses the system temporary folder saved at start-up, not TMPDIR, and gives each round a
        // folder that does not exist yet.
        const auto root = systemTemp.getNonexistentChildFile ("guide-quit", {}, false);
        ASSERT_TRUE (root.createDirectory());
        // Afterwards the program keeps its files under root, as the paths checked in the later
        // tests (runtime and tmp below the folder given) rely on.
        tavlin::test::useFreshFolders (root);
        const auto clip = root.getChildFile ("later.wav");
        // 44100 stereo 16-bit frames at 44.1 kHz: one second of sine.
        ASSERT_TRUE (tavlin::test::writeWav (
            clip, 44100.0, 2, 44100, 16, [] (int64_t n, int ch) { return tavlin::test::sineSample (n, ch, 44100.0); }));
        const auto log = root.getChildFile ("first.log"), laterLog = root.getChildFile ("later.log");

        {
            Launch first (program, {}, log);
            ASSERT_TRUE (first.started());
            const auto media = display.waitForTopLevel ("Media Player");
            ASSERT_NE (media, 0u) << log.loadFileAsString();
            ASSERT_NE (display.waitForTopLevel ("Tavlin"), 0u);

            // The guide, by its keyboard shortcut; once its page shows, another program destroys its window.
            display.focus (media);
            // Ctrl+G is typed with the media window focused.
            display.typeWithControl (XK_g);
            const auto guide = display.waitForTopLevel ("Tavlin User Guide");
            ASSERT_NE (guide, 0u) << "Ctrl+G showed no guide\n" << log.loadFileAsString();

            // The guide counts as showing its page once its window has child windows.
            ASSERT_TRUE (tavlin::test::pollUntil ([&] { return !display.descendantsOf (guide).empty(); }, 100))
                << "the guide's page never showed\n"
                << log.loadFileAsString();
            juce::Thread::sleep (500);
            // The window is destroyed through this test's own connection to the display, not by
            // the program.
            display.destroy (guide);
            EXPECT_TRUE (display.waitUntilGone ("Tavlin User Guide"));
            // Gives the program a second and a half to react to the lost window before its state
            // is checked, so an exit caused by the loss is seen here.
            juce::Thread::sleep (1500);
            ASSERT_TRUE (first.running()) << "losing the guide's window ended the program\n" << log.loadFileAsString();
            EXPECT_NE (display.findTopLevel ("Media Player"), 0u);

            quit.ask (display);
            // The quit must end the process with 0 within hangLimitMs, after the guide's window
            // vanished underneath it.
            EXPECT_EQ (first.waitForExit (tavlin::test::hangLimitMs), 0) << "the quit was not carried out\n"
                                                                         << log.loadFileAsString();
        }

        // The next launch finds no instance to hand its file to: it opens the file in windows of its own.
        {
            // If the quit left the instance's pipe or lock behind, this launch could send its file
            // away and end; a window titled with the clip's name shows it opened the file itself.
            Launch later (program, { clip.getFullPathName() }, laterLog);
            ASSERT_TRUE (later.started());
            EXPECT_NE (display.waitForTopLevel (clip.getFileName()), 0u) << "forwarded to a hidden instance?\n"
                                                                         << laterLog.loadFileAsString();
            EXPECT_TRUE (later.running());
            later.interrupt();
            // The later instance must also end with 0 when interrupted.
            EXPECT_EQ (later.waitForExit (tavlin::test::hangLimitMs), 0) << laterLog.loadFileAsString();
        }

        const auto output = log.loadFileAsString() + laterLog.loadFileAsString();

        for (auto* report : { "LeakSanitizer", "AddressSanitizer", "runtime error:", "JUCE Assertion failure" })
            EXPECT_FALSE (output.contains (report)) << output;

        // Each round removes its folder, so the next round starts from nothing.
        root.deleteRecursively();
    }

    // Counted once for both rounds, after all their launches have ended.
    EXPECT_EQ (webProxy.getRequestCount(), 0) << webProxy.getRequestLines().joinIntoString ("\n");
}

TEST (AppLaunchTest, WithoutAUsableDisplayItSaysSoAndEndsHoldingNothing)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
        << "one case refuses the virtual display's connection: run it under xvfb-run";
    // XAUTHORITY must be set for the case that points it at an empty key file to be one the server
    // refuses.
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("XAUTHORITY", {}), juce::String())
        << "the virtual display must ask for a key (xvfb-run gives it one)";
    const auto program = tavlin::test::applicationProgram();
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName() << ": build the program first";

    // A display number with no server behind it.
    int freeDisplay = 90;

    // Counts up from 90 past each display whose socket exists. If X90 and X91 are there, the
    // program is given :92, where no server listens.
    while (juce::File ("/tmp/.X11-unix/X" + juce::String (freeDisplay)).exists())
        ++freeDisplay;

    const auto root = systemTemp.getNonexistentChildFile ("no-display", {}, false);
    ASSERT_TRUE (root.createDirectory());
    const auto wrongKey = root.getChildFile ("wrong.xauth");
    // The empty authority file holds no key, so the running server refuses the connection.
    ASSERT_TRUE (wrongKey.replaceWithText ({}));

    // Each case changes the program's environment by replacing some variables and removing others,
    // and names the text its one error line must contain.
    struct Case
    {
        const char* what;
        std::map<std::string, std::string> replaced;
        std::vector<std::string> removed;
        const char* said; ///< what the line on stderr must contain
    };

    const Case cases[] = {
        { "DISPLAY not set", {}, { "DISPLAY" }, "DISPLAY is not set" },
        { "DISPLAY empty", { { "DISPLAY", "" } }, {}, "DISPLAY is not set" },
        { "no server at the display",
          { { "DISPLAY", ":" + std::to_string (freeDisplay) } },
          {},
          "cannot open the display" },
        { "the server refuses the connection",
          { { "XAUTHORITY", wrongKey.getFullPathName().toStdString() } },
          {},
          "cannot open the display" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A separate folder per case, so leftovers from one case cannot satisfy or spoil the next.
        const auto folder = root.getNonexistentChildFile ("case", {}, false);
        ASSERT_TRUE (folder.createDirectory());
        tavlin::test::useFreshFolders (folder);
        const auto runtime = folder.getChildFile ("runtime");
        const auto clip = folder.getChildFile ("take.wav");
        // 4410 mono frames at 44.1 kHz: a tenth of a second. The file exists so that only the
        // display can stop the program.
        ASSERT_TRUE (tavlin::test::writeWav (
            clip, 44100.0, 1, 4410, 16, [] (int64_t n, int ch) { return tavlin::test::sineSample (n, ch, 44100.0); }));
        const auto log = folder.getChildFile ("run.log");

        {
            Launch launch (program, { clip.getFullPathName() }, log, c.replaced, c.removed);
            ASSERT_TRUE (launch.started());
            // Exit code 1 is required, within the limit, in every case.
            EXPECT_EQ (launch.waitForExit (tavlin::test::hangLimitMs), 1) << log.loadFileAsString();
        }

        // trimEnd drops the trailing newline, so it does not count as an empty last line.
        auto lines = juce::StringArray::fromLines (log.loadFileAsString().trimEnd());

#if JUCE_DEBUG
        // A debug build of the framework writes its version as it starts (checked against JUCE 7.0.5).
        lines.removeString (juce::SystemStats::getJUCEVersion());
#endif

        // Only one line may be left: the program says what is wrong and nothing else.
        ASSERT_EQ (lines.size(), 1) << log.loadFileAsString();
        EXPECT_TRUE (lines[0].contains (c.said)) << lines[0];

        // Nothing taken: no lock, no pipe, no temporary folder of the program.
        EXPECT_EQ (runtime.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles),
                   0);
        // Here hidden files count as well: any entry in tmp fails the check.
        EXPECT_EQ (folder.getChildFile ("tmp").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }

    // Reached only when no ASSERT stopped the test early.
    root.deleteRecursively();
}

TEST (AppLaunchTest, ALaunchAfterAKilledInstanceOpensWindowsOfItsOwn)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
        << "this test opens windows: run it under xvfb-run";
    const auto program = tavlin::test::applicationProgram();
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName() << ": build the program first";
    tavlin::test::XDisplayClient display;
    ASSERT_TRUE (display.isOpen());

    const auto root = systemTemp.getNonexistentChildFile ("killed", {}, false);
    ASSERT_TRUE (root.createDirectory());
    tavlin::test::useFreshFolders (root);
    const auto clip = root.getChildFile ("after the crash.wav");
    ASSERT_TRUE (tavlin::test::writeWav (clip, 44100.0, 2, 44100, 16,
                                         [] (int64_t n, int ch) { return tavlin::test::sineSample (n, ch, 44100.0); }));
    const auto log = root.getChildFile ("first.log"), laterLog = root.getChildFile ("later.log");

    {
        Launch first (program, {}, log);
        ASSERT_TRUE (first.started());
        ASSERT_NE (display.waitForTopLevel ("Media Player"), 0u) << log.loadFileAsString();
        // The instance is killed while its windows are up, so it gets no chance to remove its lock
        // or pipe.
        first.killHard();
        // waitForExit reports -1 for a process ended by a signal rather than by exit.
        EXPECT_EQ (first.waitForExit (tavlin::test::hangLimitMs), -1) << "ended by the signal";
        EXPECT_FALSE (first.running());
    }

    // Its lock file and pipe are left behind; the next launch takes them over instead of handing its file on.
    EXPECT_TRUE (root.getChildFile ("runtime/tavlin.lock").exists());

    // The display server removes a dead client's windows. Waiting for that keeps the old window
    // from being taken for the later launch's.
    EXPECT_TRUE (display.waitUntilGone ("Media Player"));

    {
        Launch later (program, { clip.getFullPathName() }, laterLog);
        ASSERT_TRUE (later.started());
        // A window titled with the clip's name shows the later launch opened the file itself
        // instead of sending it to the dead instance's pipe.
        EXPECT_NE (display.waitForTopLevel (clip.getFileName()), 0u) << "forwarded to the dead instance?\n"
                                                                     << laterLog.loadFileAsString();
        EXPECT_TRUE (later.running());
        later.interrupt();
        // The later instance, which took over the stale files, must still end with 0 when
        // interrupted.
        EXPECT_EQ (later.waitForExit (tavlin::test::hangLimitMs), 0) << laterLog.loadFileAsString();
    }

    root.deleteRecursively();
}

TEST (AppLaunchTest, MenusOpenFromTheKeyboardAndSigtermQuitsThroughTheCloseGate)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
        << "this test opens windows: run it under xvfb-run";
    const auto program = tavlin::test::applicationProgram();
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName() << ": build the program first";
    tavlin::test::XDisplayClient display;
    ASSERT_TRUE (display.isOpen());
    ASSERT_TRUE (display.hasXTest()) << "the virtual display has no XTest extension for the keyboard";

    struct Case
    {
        const char* how;
        // A zero in the first key means no keys at all; a zero in the second means no key is held.
        std::pair<unsigned long, unsigned long> opener; ///< the key that opens a menu and one held with it
        std::vector<unsigned long> inMenu; ///< keys typed once the menu shows
        const char* shows; ///< a window the keys open before the program is asked to end, or null
        // When false, the menu keys themselves must end the program.
        bool signal; ///< end it by SIGTERM, not by the keys
    };

    // Up from the top of a menu wraps to its last item, Quit; Down opens the first item, the guide
    // in Help.
    const Case cases[] = {
        { "F10 opens File; Up wraps to its last item, Quit", { XK_F10, 0 }, { XK_Up, XK_Return }, nullptr, false },
        { "Alt+F opens File; Up wraps to Quit", { XK_f, XK_Alt_L }, { XK_Up, XK_Return }, nullptr, false },
        { "Alt+H opens Help; its first item is the guide; then SIGTERM",
          { XK_h, XK_Alt_L },
          { XK_Down, XK_Return },
          "Tavlin User Guide",
          true },
        { "SIGTERM alone", { 0, 0 }, {}, nullptr, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        // A separate folder per case, under the system temporary folder saved at start-up.
        const auto root = systemTemp.getNonexistentChildFile ("keys-quit", {}, false);
        ASSERT_TRUE (root.createDirectory());
        tavlin::test::useFreshFolders (root);
        const auto log = root.getChildFile ("run.log");

        {
            Launch launch (program, {}, log);
            ASSERT_TRUE (launch.started());
            const auto media = display.waitForTopLevel ("Media Player");
            ASSERT_NE (media, 0u) << log.loadFileAsString();

            // Left as a crash would leave it: only the quit's clean-up removes it while the program runs.
            const auto stale = root.getChildFile ("tmp/tavlin-" + juce::String ((int) geteuid()))
                                   .getChildFile ("temp_2e.TempCleanAudio.m4a");
            // The program's own folder, tmp/tavlin- followed by the effective user id, exists by
            // the time its media window shows.
            ASSERT_TRUE (stale.getParentDirectory().isDirectory());
            // Writes a one-byte file under a name the quit's clean-up removes, so its absence at
            // the end shows that the clean-up ran.
            ASSERT_TRUE (stale.replaceWithText ("x"));

            // Keys go to the focused window, so the media window gets focus before anything is
            // typed.
            display.focus (media);

            if (c.opener.first != 0)
            {
                // A snapshot of the windows already visible, so that the menu's popup can be found
                // as the one new window.
                const auto before = display.viewableTopLevels();
                // The opener key is typed with its second key held, e.g. F with Alt_L for the File
                // menu; a second key of 0 holds nothing.
                display.type (c.opener.first, c.opener.second);
                ASSERT_NE (display.waitForNewViewable (before), 0u) << "no menu opened\n" << log.loadFileAsString();

                // Typed only once the popup is up, so they reach the menu and not the window
                // behind it.
                for (auto key : c.inMenu)
                    display.type (key);
            }

            if (c.shows != nullptr)
            {
                EXPECT_NE (display.waitForTopLevel (c.shows), 0u) << log.loadFileAsString();
            }

            if (c.signal)
                launch.terminate();

            // Exit 0 whether the menu's Quit or SIGTERM asked: both must go through the program's
            // own quit path.
            EXPECT_EQ (launch.waitForExit (tavlin::test::hangLimitMs), 0) << "not ended by its own quit\n"
                                                                          << log.loadFileAsString();
            // Only that path deletes the file, so its presence here means the process ended some
            // other way.
            EXPECT_FALSE (stale.exists()) << "the quit's clean-up did not run";
        }

        EXPECT_FALSE (log.loadFileAsString().contains ("JUCE Assertion failure")) << log.loadFileAsString();
        root.deleteRecursively();
    }
}

TEST (AppLaunchTest, RelativeUriAndNonUtf8ArgumentsOpenOnFirstAndSecondLaunch)
{
    using tavlin::desktop::FileNameBytes;
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
        << "this test opens windows: run it under xvfb-run";
    const auto program = tavlin::test::applicationProgram();
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName() << ": build the program first";
    tavlin::test::XDisplayClient display;
    ASSERT_TRUE (display.isOpen());

    const auto root = systemTemp.getNonexistentChildFile ("arguments", {}, false);
    ASSERT_TRUE (root.createDirectory());
    tavlin::test::useFreshFolders (root);
    const auto shell = root.getChildFile ("shell folder"), elsewhere = root.getChildFile ("elsewhere");
    ASSERT_TRUE (shell.createDirectory());
    ASSERT_TRUE (elsewhere.createDirectory());

    auto write = [&] (const juce::File& file)
    {
        // 22050 mono frames at 44.1 kHz: half a second.
        return tavlin::test::writeWav (file, 44100.0, 1, 22050, 16,
                                       [] (int64_t n, int ch) { return tavlin::test::sineSample (n, ch, 44100.0); });
    };

    const auto plain = shell.getChildFile ("plain take.wav");
    const auto viaUri = shell.getChildFile (juce::String::fromUTF8 ("caf\xc3\xa9 #2.wav"));
    // The name is built from raw bytes, as the trailing comment says, so it reaches the file
    // system as those bytes.
    const auto latin1 = FileNameBytes::childOf (shell, FileNameBytes::textOf ("latin1 \xe9t\xe9.wav")); // not UTF-8
    for (auto& file : { plain, viaUri, latin1 })
    {
        ASSERT_TRUE (write (file)) << file.getFullPathName();
    }

    // The path as text is not valid UTF-8, so the test really carries such bytes.
    ASSERT_FALSE (FileNameBytes::isValidUtf8 (latin1.getFullPathName()));
    // Turning the same bytes into a path again finds the written file, so the round trip through
    // text keeps the name.
    ASSERT_TRUE (juce::File (FileNameBytes::textOf (shell.getFullPathName().toStdString() + "/latin1 \xe9t\xe9.wav"))
                     .existsAsFile());

    struct Case
    {
        const char* what;
        std::string argument; ///< bytes, as the shell passes them
        juce::String shows; ///< the window that shows what was opened
        // With this set, the window matches when its title begins with the text before '|' and
        // ends with the text after it.
        bool byStartAndEnd = false; ///< shows is "start|end": the title leaves out the bytes that are not UTF-8
    };

    // The relative cases resolve against the launch's working folder. "./../shell folder/plain
    // take.wav" from shell goes up one level and back down to the same file. The missing file must
    // bring up the program's usual failure box.
    const Case cases[] = {
        { "relative path", "plain take.wav", plain.getFileName() },
        { "relative path with dot parts", "./../shell folder/plain take.wav", plain.getFileName() },
        { "file:// address",
          "file://" + shell.getFullPathName().replace (" ", "%20").toStdString() + "/caf%C3%A9%20%232.wav",
          viaUri.getFileName() },
        { "non-UTF-8 name", "latin1 \xe9t\xe9.wav", "latin1 |.wav", true },
        { "missing file: the usual box", "no such take.wav", "Failed to open file..." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // For "latin1 |.wav", a title matches if it starts with "latin1 " and ends with ".wav",
        // whatever the program shows for the bytes in between.
        const auto shown = [&c] (const juce::String& name)
        {
            if (!c.byStartAndEnd)
                return name == c.shows;

            return name.startsWith (c.shows.upToFirstOccurrenceOf ("|", false, false))
                   && name.endsWith (c.shows.fromFirstOccurrenceOf ("|", false, false));
        };
        // textOf turns the case's bytes into the argument, so bytes that are not UTF-8 reach the
        // command line unchanged.
        const juce::StringArray arguments { FileNameBytes::textOf (c.argument) };
        const auto log = root.getChildFile ("first.log"), secondLog = root.getChildFile ("second.log");

        // First launch, from the shell's folder.
        {
            // Started in the shell folder, so relative arguments resolve against it.
            Launch first (program, arguments, log, {}, {}, shell);
            ASSERT_TRUE (first.started());
            EXPECT_NE (display.waitForTopLevelWhere (shown), 0u) << log.loadFileAsString();
        }

        // No matching window may be left before the second half, so its check cannot be met by the
        // first launch's window.
        EXPECT_TRUE (display.waitUntilNoneWhere (shown));

        // Second launch, from the shell's folder, handing over to an instance started elsewhere.
        {
            // This instance starts in another folder, so a relative argument handed to it must
            // already be resolved against the second launch's folder.
            Launch first (program, {}, log, {}, {}, elsewhere);
            ASSERT_TRUE (first.started());
            ASSERT_NE (display.waitForTopLevel ("Media Player"), 0u) << log.loadFileAsString();

            {
                Launch second (program, arguments, secondLog, {}, {}, shell);
                ASSERT_TRUE (second.started());
                // The second launch must hand over its argument and end with 0.
                EXPECT_EQ (second.waitForExit (tavlin::test::hangLimitMs), 0) << secondLog.loadFileAsString();
            }

            // The receiving instance must open the same file, or show the same failure box, as a
            // first launch does.
            EXPECT_NE (display.waitForTopLevelWhere (shown), 0u) << log.loadFileAsString();
        }

        EXPECT_TRUE (display.waitUntilNoneWhere (shown));
        // The processing window must close too, so the next case's first launch cannot hand its
        // file to this instance.
        EXPECT_TRUE (display.waitUntilGone ("Tavlin"));
    }

    // Removes every file the cases wrote, including the one whose name is not UTF-8.
    root.deleteRecursively();
}
