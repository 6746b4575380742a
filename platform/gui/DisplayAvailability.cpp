/*
 * Tells whether the display in DISPLAY accepts a connection by opening one and closing it at once,
 * with the standard error sent to /dev/null meanwhile so only the returned line reports the
 * problem.
 */
#include "DisplayAvailability.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace tavlin::gui
{

std::string DisplayAvailability::describeProblem()
{
    const auto* name = std::getenv ("DISPLAY");

    if (name == nullptr || *name == 0)
        return "no display to show its windows on (DISPLAY is not set)";

    // Xlib writes its reasons to the standard error itself: muted while it tries.
    const auto savedError = dup (STDERR_FILENO);
    const auto nowhere = open ("/dev/null", O_WRONLY | O_CLOEXEC);

    // When either descriptor could not be had, the error stream is left as it is rather than risk
    // losing it.
    if (savedError >= 0 && nowhere >= 0)
        dup2 (nowhere, STDERR_FILENO);

    auto* display = XOpenDisplay (nullptr);

    if (savedError >= 0 && nowhere >= 0)
        dup2 (savedError, STDERR_FILENO);

    if (nowhere >= 0)
        close (nowhere);

    if (savedError >= 0)
        close (savedError);

    if (display != nullptr)
    {
        XCloseDisplay (display);
        return {};
    }

    return std::string ("cannot open the display \"") + name + "\" (no X server there, or it refused the connection)";
}

} // namespace tavlin::gui
