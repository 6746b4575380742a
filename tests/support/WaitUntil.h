#pragma once

#include "HangLimit.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <functional>

namespace tavlin::test
{

namespace detail
{
inline ::testing::AssertionResult hang()
{
    return ::testing::AssertionFailure() << "still not so after " << hangLimitMs / 1000 << " s: a hang";
}
} // namespace detail

/** Runs the message loop until done() holds. The hang limit (HangLimit.h) only turns a hang into a failure;
    it says nothing about speed. Call it as ASSERT_TRUE (waitUntil (...)), so that the test ends when it
    runs out (a function that returns a value hands the result on instead).
*/
[[nodiscard]] inline ::testing::AssertionResult waitUntil (const std::function<bool()>& done)
{
    return runMessageLoopUntil (done, hangLimitMs) ? ::testing::AssertionSuccess() : detail::hang();
}

/** Like waitUntil(), without running the message loop: for outcomes that other threads or programs bring
    about while this thread does not deliver its messages. Looks every everyMs (in ms).
*/
[[nodiscard]] inline ::testing::AssertionResult pollUntil (const std::function<bool()>& done, int everyMs = 1)
{
    for (const auto deadline = juce::Time::getMillisecondCounterHiRes() + hangLimitMs; !done();)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return detail::hang();

        juce::Thread::sleep (everyMs);
    }

    return ::testing::AssertionSuccess();
}

} // namespace tavlin::test
