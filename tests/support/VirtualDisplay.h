#pragma once

#include "HangLimit.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavlin::test
{

/** A virtual display server of its own (the display's number chosen by the server), made the display of this
    process and of everything it starts while it runs. It keeps what clients leave on it (resources, properties)
    until it ends.
*/
class VirtualDisplay
{
public:
    static juce::File program() { return juce::File ("/usr/bin/Xvfb"); }

    explicit VirtualDisplay (const juce::File& log)
        : previous (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}))
    {
        int ready[2];

        if (pipe (ready) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND,
                                          0600);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        posix_spawn_file_actions_adddup2 (&actions, ready[1], 3);
        posix_spawn_file_actions_addclose (&actions, ready[0]);

        std::string words[] = { program().getFullPathName().toStdString(),
                                "-displayfd",
                                "3",
                                "-screen",
                                "0",
                                "1600x1200x24",
                                "-nolisten",
                                "tcp",
                                "-noreset" }; // a server that resets when its last client leaves drops the next one
        std::vector<char*> argv;

        for (auto& w : words)
            argv.push_back (w.data());

        argv.push_back (nullptr);

        if (posix_spawn (&pid, words[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        close (ready[1]);

        // The server writes its number once it takes connections.
        std::string number;
        pollfd waiting { ready[0], POLLIN, 0 };

        while (pid > 0 && number.find ('\n') == std::string::npos && poll (&waiting, 1, tavlin::test::hangLimitMs) > 0)
        {
            char buffer[16];
            const auto n = read (ready[0], buffer, sizeof (buffer));

            if (n <= 0)
                break;

            number.append (buffer, (size_t) n);
        }

        close (ready[0]);

        if (number.find ('\n') != std::string::npos)
        {
            name = ":" + juce::String (number).trim();
            setenv ("DISPLAY", name.toRawUTF8(), 1);
        }
    }

    ~VirtualDisplay()
    {
        if (previous.isNotEmpty())
            setenv ("DISPLAY", previous.toRawUTF8(), 1);
        else
            unsetenv ("DISPLAY");

        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    bool isRunning() const { return name.isNotEmpty(); }
    const juce::String& getName() const { return name; }

private:
    juce::String previous, name;
    pid_t pid = -1;

    JUCE_DECLARE_NON_COPYABLE (VirtualDisplay)
};

} // namespace tavlin::test
