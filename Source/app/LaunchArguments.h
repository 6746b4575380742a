#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** The program's own arguments, kept as the bytes the shell gave (a file name need not be UTF-8, and the
    framework's command line would re-encode it), turned into the command line the application reads: every
    file named by an absolute path, so that the line means the same in a running instance started elsewhere.
*/
class LaunchArguments
{
public:
    /** Keeps argv[1...] and the working folder; called by main before the framework starts. */
    static void capture (int argc, const char* const* argv);

    /** True once capture() has run (not in tests that start the application in their own process). */
    static bool isCaptured();

    /** The captured arguments, each resolved (see resolve) and in double quotes, separated by spaces; the
        bytes are kept as they are.
    */
    static juce::String getCommandLine();

    /** One argument as the application reads it: a "file://" address decoded to its path (%XX escapes and
        all), a relative path joined to folder with its "." and ".." parts taken out; an absolute path, a
        path from "~" and an option (a leading '-') unchanged. Bytes in, bytes out.
    */
    static std::string resolve (const std::string& argument, const std::string& folder);

    /** The path of a "file://" address (empty host or "localhost"), %XX escapes decoded; empty when the
        text is no such address.
    */
    static std::string pathOfFileUri (const std::string& text);

    /** The arguments joined as getCommandLine() joins them. */
    static juce::String joinQuoted (const std::vector<std::string>& arguments);
};
