#pragma once

#include <string>

namespace tavlin::gui
{

/** Whether the X display named by DISPLAY takes a connection from this process.

    Tries one connection and closes it again; Xlib's own complaints (about authorisation, say) are kept off
    the standard error, so the caller can say what went wrong in one line of its own.
*/
struct DisplayAvailability
{
    /** Empty when a connection opens; else one line saying why there is no usable display (no trailing
        line feed).
    */
    static std::string describeProblem();
};

} // namespace tavlin::gui
