// The atoms of the window manager's protocols as the framework finds them, each case on a virtual display of
// its own on which no window manager has run.

// Before the X headers, whose macros (None, Bool...) its names would clash with.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "gui/WindowManagerAtoms.h"

#include "MediaFixtures.h"
#include "VirtualDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The framework looks the protocols' atoms up only if they exist when it opens the display: made before, its
// windows can be asked to close; not made, they cannot. Once the framework makes them itself (the first case
// fails), WindowManagerAtoms is no longer needed.
TEST (WindowManagerAtomsTest, TheFrameworkUsesTheProtocolsOnlyWhenTheirAtomsExistBeforeItOpensTheDisplay)
{
    ASSERT_TRUE (tavlin::test::VirtualDisplay::program().existsAsFile()) << "Xvfb (xvfb) is needed";
    tavlin::test::ScratchFolder scratch;

    for (const bool madeBefore : { false, true })
    {
        SCOPED_TRACE (madeBefore ? "atoms made before" : "no atoms made");
        const tavlin::test::VirtualDisplay server (scratch.file ("xvfb.log"));
        ASSERT_TRUE (server.isRunning()) << scratch.file ("xvfb.log").loadFileAsString();

        std::optional<tavlin::gui::WindowManagerAtoms> atoms;

        if (madeBefore)
        {
            atoms.emplace();
            ASSERT_TRUE (atoms->exist());
        }

        // The framework opens the display, the virtual one now, and looks its atoms up.
        auto* windowSystem = juce::XWindowSystem::getInstance();
        ASSERT_NE (windowSystem->getDisplay(), nullptr);
        const auto& found = windowSystem->getAtoms();
        using Atoms = juce::XWindowSystemUtilities::Atoms;
        EXPECT_EQ (found.protocols != 0, madeBefore);
        EXPECT_EQ (found.protocolList[Atoms::DELETE_WINDOW] != 0, madeBefore);
        EXPECT_EQ (found.protocolList[Atoms::TAKE_FOCUS] != 0, madeBefore);
        EXPECT_EQ (found.protocolList[Atoms::PING] != 0, madeBefore);

        // Closed before its server ends; the next case opens the next server.
        juce::XWindowSystem::deleteInstance();
    }
}
