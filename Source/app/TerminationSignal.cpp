#include "TerminationSignal.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int pipeEnds[2] = { -1, -1 }; // read, write; the handler reaches the write end only
struct sigaction previous
{
};

void onTerminate (int)
{
    const auto savedErrno = errno;
    const char byte = 't';
    [[maybe_unused]] auto written = write (pipeEnds[1], &byte, 1);
    errno = savedErrno;
}
} // namespace

TerminationSignal::TerminationSignal (std::function<void()> onSignal)
    : callback (std::move (onSignal)), aliveFlag (std::make_shared<std::atomic<TerminationSignal*>> (this))
{
    jassert (pipeEnds[0] < 0); // one at a time

    if (pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    // The quit it starts runs loops of its own (a question, the settle time): it runs as a message of its own,
    // not inside the event loop's walk over its watched files.
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0],
                                              [this] (int fd)
                                              {
                                                  char bytes[16];

                                                  for (auto n = read (fd, bytes, sizeof (bytes)); n > 0;
                                                       n = read (fd, bytes, sizeof (bytes)))
                                                      for (ssize_t i = 0; i < n; ++i)
                                                          juce::MessageManager::callAsync (
                                                              [alive = aliveFlag]
                                                              {
                                                                  if (auto* self = alive->load())
                                                                      if (self->callback != nullptr)
                                                                          self->callback();
                                                              });
                                              });

    struct sigaction action
    {
    };
    action.sa_handler = onTerminate;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed = sigaction (SIGTERM, &action, &previous) == 0;
}

TerminationSignal::~TerminationSignal()
{
    aliveFlag->store (nullptr);

    if (installed)
        sigaction (SIGTERM, &previous, nullptr);

    if (pipeEnds[0] >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
        close (pipeEnds[0]);
        close (pipeEnds[1]);
        pipeEnds[0] = pipeEnds[1] = -1;
    }
}
