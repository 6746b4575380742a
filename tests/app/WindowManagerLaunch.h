#pragma once

// A window manager (openbox) run by a test on its display, with settings of its own.

#include "ProgramLaunch.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <string>

namespace tavlin::test
{

/** A window manager with a home, settings and caches of its own under a folder, so that nothing of the
    user's is read: no settings file but its own, and no session manager.
*/
class WindowManager
{
public:
    explicit WindowManager (const juce::File& folder) : home (folder.getChildFile ("home"))
    {
        home.getChildFile (".config/openbox").createDirectory();
        config = home.getChildFile (".config/openbox/rc.xml");
        config.replaceWithText ("<?xml version=\"1.0\"?>\n"
                                "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                "  <focus><focusNew>yes</focusNew></focus>\n"
                                "  <placement><policy>Smart</policy></placement>\n"
                                "  <desktops><number>1</number></desktops>\n"
                                "</openbox_config>\n");
        log = folder.getChildFile ("openbox.log");
    }

    static juce::File program() { return juce::File ("/usr/bin/openbox"); }

    /** Starts a manager; with replace, it takes over from the one running. */
    std::unique_ptr<ProgramLaunch> start (bool replace = false) const
    {
        juce::StringArray arguments { "--sm-disable", "--config-file", config.getFullPathName() };

        if (replace)
            arguments.add ("--replace");

        const auto path = [this] (const char* below)
        { return home.getChildFile (below).getFullPathName().toStdString(); };

        return std::make_unique<ProgramLaunch> (program(), arguments, log,
                                                std::map<std::string, std::string> {
                                                    { "HOME", home.getFullPathName().toStdString() },
                                                    { "XDG_CONFIG_HOME", path (".config") },
                                                    { "XDG_DATA_HOME", path (".local/share") },
                                                    { "XDG_CACHE_HOME", path (".cache") },
                                                    { "XDG_STATE_HOME", path (".local/state") },
                                                });
    }

    juce::String getLog() const { return log.loadFileAsString(); }

private:
    juce::File home, config, log;
};
} // namespace tavlin::test
