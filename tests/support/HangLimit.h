#pragma once

namespace tavlin::test
{

/** How long (in ms) a test waits for an outcome before it calls the wait a hang. Every wait in the tests waits
    for what it is waiting for; this limit only turns a hang into a failure, so it is far beyond what any
    machine, however slow or loaded, takes to get there.
*/
inline constexpr int hangLimitMs = 60000;

} // namespace tavlin::test
