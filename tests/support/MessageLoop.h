#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tavlin::test
{

/** Runs the message loop until done() holds; false when it still does not after limitMs (in ms). This is the
    loop under the tests' waitUntil() (WaitUntil.h), which is what a test calls, and the benchmarks' waits.
*/
inline bool runMessageLoopUntil (const std::function<bool()>& done, double limitMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + limitMs;

    while (!done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** Runs the message loop for about ms (in ms), so that messages already queued and short timers are
    delivered. What a test waits for, it waits for with waitUntil().
*/
inline void runMessageLoopFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

} // namespace tavlin::test
