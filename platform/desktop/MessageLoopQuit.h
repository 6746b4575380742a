#pragma once

namespace tavlin::desktop
{

/** Ends the message loop, as the framework's quit does, and makes sure the loop wakes to see it.

    The framework's loop looks whether it has been asked to quit only after a turn in which it reports having
    handled something. A nested loop (a modal box, or the settle before a quit) leaves the outer turn it runs in
    reporting nothing, so when the quit's message is handled within such a turn the outer loop goes back to
    sleep; and once quit, the framework posts no message that could wake it, so on a still desktop the program
    never ends. This wakes the loop once more after the quit by a pipe of its own. Message thread only.

    Framework workaround, checked against JUCE 7.0.5. It relies on juce_events/native/juce_linux_Messaging.cpp:
    dispatchNextMessageOnSystemQueue() returns only after a turn that handled something, and on
    juce_events/messages/juce_MessageManager.cpp: runDispatchLoop() looks at the quit only then, and
    MessageBase::post() refuses every message once stopDispatchLoop() has posted the quit. It uses the public
    LinuxEventLoop::registerFdCallback() and JUCEApplicationBase::quit() only. MessageLoopQuitTest shows whether
    it is still needed: it fails when the framework's quit alone ends such a loop.
*/
void quitMessageLoop();

} // namespace tavlin::desktop
