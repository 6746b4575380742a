#include "LaunchArguments.h"
#include "TavlinApplication.h"
#include "gui/DisplayAvailability.h"
#include "gui/WebViewProcess.h"
#include "gui/WindowManagerAtoms.h"

#include <cstring>
#include <iostream>

namespace juce
{
int juce_gtkWebkitMain (int argc, const char* argv[]);
}

JUCE_CREATE_APPLICATION_DEFINE (TavlinApplication)

int main (int argc, char* argv[])
{
    // The web view's page process is this program started again with the framework's first argument. The
    // GUI modules run it; the core modules' application start, compiled without them, does not look for it.
    if (argc >= 2 && std::strcmp (argv[1], tavlin::gui::WebViewProcess::pageProcessArgument) == 0)
        return juce::juce_gtkWebkitMain (argc, const_cast<const char**> (argv));

    // Without a display there is nothing to show: say so in one line and end before any lock, device or thread
    // is taken, so that a launch from a terminal or a service neither hangs nor holds the single-instance lock.
    if (const auto problem = tavlin::gui::DisplayAvailability::describeProblem(); !problem.empty())
    {
        std::cerr << "Tavlin: " << problem << ".\n";
        return 1;
    }

    // Made before the framework opens the display, so that its windows can be asked to close by a window
    // manager that starts after them.
    const tavlin::gui::WindowManagerAtoms windowManagerAtoms;

    // The arguments as the shell gave them, bytes and working folder, before the framework re-encodes them.
    LaunchArguments::capture (argc, argv);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
