#pragma once

namespace tavlin::media
{

/** The JACK library writes to the standard error each time the device types are scanned while no JACK
    server runs ("Cannot connect to server socket", "jack server is not running..."). Where the library is
    installed this turns its messages off; the framework hears of the errors of its own client through the
    client itself.
*/
class JackMessages
{
public:
    /** True when the library is there and its messages are off; false without it (nothing to silence). */
    static bool silence();
};

} // namespace tavlin::media
