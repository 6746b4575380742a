#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

/** Turns SIGTERM (what a logout or a service manager sends) into a call on the message thread, so that it
    ends the program through the same quit as the window's close instead of killing it on the spot.

    The handler only writes a byte into a pipe that the message loop watches. One instance at a time; while
    it lives it owns SIGTERM's handler, and it puts back the one it found when it goes.
*/
class TerminationSignal
{
public:
    /** Installs the handler; onSignal runs on the message thread, once per signal received. */
    explicit TerminationSignal (std::function<void()> onSignal);
    ~TerminationSignal();

    /** True when the handler is in place (making the pipe can fail). */
    bool isInstalled() const noexcept { return installed; }

private:
    std::function<void()> callback;
    std::shared_ptr<std::atomic<TerminationSignal*>> aliveFlag; ///< null once gone, for calls still queued
    bool installed = false;

    JUCE_DECLARE_NON_COPYABLE (TerminationSignal)
};
