// The scale of the windows where the desktop's settings service gives none: GDK_SCALE, then the X resource
// Xft.dpi, read from a virtual display of the test's own as xrdb leaves it, and applied to real windows.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "gui/DisplayScale.h"
#include "gui/WindowManagerAtoms.h"

#include "MediaFixtures.h"
#include "VirtualDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

using tavlin::gui::DisplayScale;
using tavlin::test::ScratchFolder;
using tavlin::test::VirtualDisplay;

namespace
{
// The atoms of the window manager's protocols, which the framework's windows need, exist on a display where
// no window manager has run only if made before the framework opens it.
const tavlin::gui::WindowManagerAtoms windowManagerAtoms;

/** Runs a program with its arguments; its exit code, with what it printed. */
int run (const juce::StringArray& words, juce::String& output)
{
    juce::ChildProcess process;

    if (!process.start (words, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;

    output = process.readAllProcessOutput();
    return process.waitForProcessToFinish (tavlin::test::hangLimitMs) ? (int) process.getExitCode() : -1;
}
} // namespace

TEST (DisplayScaleTest, GdkScaleComesFirstThenXftDpi)
{
    struct Case
    {
        const char* gdkScale;
        const char* resources;
        double scale; // 0: neither gives one
    };

    const Case cases[] = {
        { "", "", 0.0 },
        { "", "Xft.dpi:\t192\n", 2.0 },
        { "", "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5 },
        { "", "Xft.dpi: 120", 1.25 },
        { "", "Xft.dpi:\t96\n", 1.0 },
        { "", "Xft.dpi:\t72\n", 1.0 }, // never smaller than the framework's own
        { "", "Xft.dpi:\t960\n", 4.0 }, // nor past four times
        { "", "Xft.dpi:\tmany\n", 0.0 }, // no number
        { "", "Xft.dpi:\t0\n", 0.0 }, //
        { "", "Emacs.Xft.dpi:\t192\n", 0.0 }, // another program's
        { "", "*dpi:\t192\n", 0.0 }, //
        { "2", "", 2.0 },
        { "3", "Xft.dpi:\t96\n", 3.0 }, // the variable before the resource
        { "1", "Xft.dpi:\t192\n", 1.0 }, //
        { "1.5", "Xft.dpi:\t192\n", 2.0 }, // the toolkit takes whole numbers only
        { "0", "Xft.dpi:\t144\n", 1.5 }, //
        { "two", "", 0.0 }, //
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("GDK_SCALE=\"") + c.gdkScale + "\", resources \"" + c.resources + "\"");
        EXPECT_DOUBLE_EQ (DisplayScale::fromSettings (c.gdkScale, c.resources), c.scale);
    }
}

TEST (DisplayScaleTest, XftDpiIsReadFromTheDisplayAsXrdbLeavesIt)
{
    ASSERT_TRUE (VirtualDisplay::program().existsAsFile()) << "Xvfb (xvfb) is needed";
    ASSERT_TRUE (juce::File ("/usr/bin/xrdb").existsAsFile()) << "xrdb (x11-xserver-utils) is needed";

    ScratchFolder scratch;
    const VirtualDisplay display (scratch.file ("xvfb.log"));
    ASSERT_TRUE (display.isRunning()) << scratch.file ("xvfb.log").loadFileAsString();

    // A fresh server holds no resources.
    EXPECT_DOUBLE_EQ (DisplayScale::fromSettings ({}, DisplayScale::readResources (display.getName().toRawUTF8())),
                      0.0);

    for (const auto& [dpi, scale] : { std::pair (192, 2.0), std::pair (144, 1.5), std::pair (96, 1.0) })
    {
        SCOPED_TRACE (dpi);
        const auto file = scratch.file ("resources");
        ASSERT_TRUE (file.replaceWithText ("Xft.antialias: 1\nXft.dpi: " + juce::String (dpi) + "\n"));

        juce::String output;
        ASSERT_EQ (
            run ({ "xrdb", "-display", display.getName(), "-retain", "-nocpp", "-merge", file.getFullPathName() },
                 output),
            0)
            << output;

        const auto resources = DisplayScale::readResources (display.getName().toRawUTF8());
        EXPECT_TRUE (resources.contains ("Xft.dpi:\t" + juce::String (dpi))) << resources;
        EXPECT_DOUBLE_EQ (DisplayScale::fromSettings ({}, resources), scale);
    }
}

// What DisplayScale is for: the framework alone takes neither GDK_SCALE nor Xft.dpi. Once it finds the same
// scale as they give (this fails), DisplayScale is no longer needed.
TEST (DisplayScaleTest, TheFrameworkAloneTakesNeitherGdkScaleNorXftDpi)
{
    ASSERT_TRUE (VirtualDisplay::program().existsAsFile()) << "Xvfb (xvfb) is needed";
    ASSERT_TRUE (juce::File ("/usr/bin/xrdb").existsAsFile()) << "xrdb (x11-xserver-utils) is needed";

    ScratchFolder scratch;
    const auto previous = juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {});
    const auto resourceFile = scratch.file ("resources");
    ASSERT_TRUE (resourceFile.replaceWithText ("Xft.dpi: 192\n"));

    /** The framework's scale of the primary display of a fresh virtual display, with or without both asking for
        twice the size.
    */
    const auto frameworkScale = [&] (bool asked)
    {
        const VirtualDisplay display (scratch.file ("xvfb.log"));
        EXPECT_TRUE (display.isRunning()) << scratch.file ("xvfb.log").loadFileAsString();
        juce::String output;

        if (asked)
        {
            setenv ("GDK_SCALE", "2", 1);
            EXPECT_EQ (run ({ "xrdb", "-display", display.getName(), "-retain", "-nocpp", "-merge",
                              resourceFile.getFullPathName() },
                            output),
                       0)
                << output;
            EXPECT_DOUBLE_EQ (DisplayScale::fromSettings ("2", DisplayScale::readResources()), 2.0);
        }
        else
        {
            unsetenv ("GDK_SCALE");
        }

        // The framework opens this display now, and looks for its scale there.
        auto* windowSystem = juce::XWindowSystem::getInstance();
        EXPECT_FALSE (DisplayScale::isSetByService());
        const auto displays = windowSystem->findDisplays (1.0f);
        const auto scale = displays.isEmpty() ? 0.0 : displays.getFirst().scale;
        juce::XWindowSystem::deleteInstance(); // closed before its server ends
        return scale;
    };

    const auto own = frameworkScale (false);
    EXPECT_GT (own, 0.0);
    EXPECT_DOUBLE_EQ (frameworkScale (true), own) << "the framework takes GDK_SCALE or Xft.dpi now";

    if (previous.isNotEmpty())
        setenv ("GDK_SCALE", previous.toRawUTF8(), 1);
    else
        unsetenv ("GDK_SCALE");
}

TEST (DisplayScaleTest, WindowsTakeTheScaleAskedFor)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
        << "this test opens windows: run it under xvfb-run";

    // The virtual display runs no settings service, and this one has no resources: only the variable asks.
    ASSERT_FALSE (DisplayScale::isSetByService());
    ASSERT_DOUBLE_EQ (DisplayScale::fromSettings ({}, DisplayScale::readResources()), 0.0);

    auto& desktop = juce::Desktop::getInstance();
    const auto* primary = desktop.getDisplays().getPrimaryDisplay();
    ASSERT_NE (primary, nullptr);
    const auto own = primary->scale;

    const auto physicalWidth = [] (juce::Component& window)
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, (::Window) (juce::pointer_sized_uint) window.getWindowHandle(), &attributes);
        return attributes.width;
    };

    const auto previous = juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {});

    for (const auto& [variable, scale] : { std::pair ("2", 2.0), std::pair ("3", 3.0), std::pair ("", 0.0) })
    {
        SCOPED_TRACE (juce::String ("GDK_SCALE=") + variable);
        setenv ("GDK_SCALE", variable, 1);
        desktop.setGlobalScaleFactor (1.0f);

        EXPECT_DOUBLE_EQ (DisplayScale::applyFromDesktop(), scale);
        const auto expected = scale > 0.0 ? scale : own;
        EXPECT_DOUBLE_EQ (desktop.getDisplays().getPrimaryDisplay()->scale, expected);

        juce::Component window;
        window.setSize (400, 300);
        window.addToDesktop (0);
        ASSERT_NE (window.getPeer(), nullptr);
        EXPECT_EQ (physicalWidth (window), juce::roundToInt (400 * expected));
        EXPECT_EQ (window.getWidth(), 400) << "the window's own size stays in logical units";
        window.removeFromDesktop();
    }

    if (previous.isNotEmpty())
        setenv ("GDK_SCALE", previous.toRawUTF8(), 1);
    else
        unsetenv ("GDK_SCALE");

    desktop.setGlobalScaleFactor (1.0f);
}
