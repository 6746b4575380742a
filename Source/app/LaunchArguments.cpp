#include "LaunchArguments.h"

#include "desktop/FileNameBytes.h"

#include <unistd.h>

namespace
{
struct Captured
{
    bool done = false;
    std::vector<std::string> arguments;
    std::string folder;
};

// Built on the first call, so capture and every reader share this one record.
Captured& captured()
{
    static Captured c;
    return c;
}

// -1 marks a character that is not a hex digit; pathOfFileUri then keeps the '%' as it is.
int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';

    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;

    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;

    return -1;
}

// "/a/./b/../c" as "/a/c", on bytes; the root's ".." stays the root.
std::string withoutDotParts (const std::string& absolute)
{
    std::vector<std::string> parts;
    size_t start = 0;

    // The test uses <= so the text after the last '/' is still read. For "/a/b" (size 4) the parts
    // are "", "a" and "b", and start ends at 5. A trailing '/' gives an empty part, which is
    // skipped.
    while (start <= absolute.size())
    {
        auto end = absolute.find ('/', start);

        if (end == std::string::npos)
            end = absolute.size();

        const auto part = absolute.substr (start, end - start);

        if (part == "..")
        {
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != ".")
        {
            parts.push_back (part);
        }

        start = end + 1;
    }

    std::string path;

    for (auto& part : parts)
        path += "/" + part;

    // No parts left, as for "/.." or "/a/..", gives the root.
    return path.empty() ? "/" : path;
}
} // namespace

void LaunchArguments::capture (int argc, const char* const* argv)
{
    auto& c = captured();
    // Clearing makes a second capture replace the earlier arguments rather than add to them.
    c.arguments.clear();

    for (int i = 1; i < argc; ++i)
        c.arguments.emplace_back (argv[i]);

    // getcwd with a null buffer and size 0 allocates the string with malloc, as glibc does, hence
    // the free. On failure the folder keeps its earlier value.
    if (auto* folder = getcwd (nullptr, 0))
    {
        c.folder = folder;
        free (folder);
    }

    c.done = true;
}

bool LaunchArguments::isCaptured()
{
    return captured().done;
}

juce::String LaunchArguments::getCommandLine()
{
    const auto& c = captured();
    std::vector<std::string> resolved;

    for (const auto& argument : c.arguments)
        resolved.push_back (resolve (argument, c.folder));

    return joinQuoted (resolved);
}

std::string LaunchArguments::resolve (const std::string& argument, const std::string& folder)
{
    // The empty case is returned first, so argument[0] is only read when it exists.
    if (argument.empty() || argument[0] == '-' || argument[0] == '~')
        return argument;

    if (juce::String (argument.substr (0, 7)).equalsIgnoreCase ("file://"))
    {
        auto path = pathOfFileUri (argument);
        return path.empty() ? argument : path; // another host's file, or none: left as given
    }

    if (argument[0] == '/')
        return argument;

    // Without a working folder (it was removed) a relative name means nothing: it stays as given.
    if (folder.empty() || folder[0] != '/')
        return argument;

    // Folder "/home/u" and argument "../x/./y" give "/home/u/../x/./y", which folds to
    // "/home/x/y".
    return withoutDotParts (folder + "/" + argument);
}

std::string LaunchArguments::pathOfFileUri (const std::string& text)
{
    const std::string scheme = "file://";

    if (text.size() <= scheme.size() || juce::String (text.substr (0, scheme.size())).toLowerCase() != "file://")
        return {};

    auto rest = text.substr (scheme.size());

    if (rest.rfind ("localhost/", 0) == 0)
        rest = rest.substr (9);

    if (rest.empty() || rest[0] != '/')
        return {}; // another host's file

    std::string path;

    for (size_t i = 0; i < rest.size(); ++i)
    {
        // A '%' needs two hex digits after it, and i + 2 < size checks that both exist. "%41"
        // becomes 'A', while "%4" at the end and "%zz" are kept literally.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue (rest[i + 1]) >= 0 && hexValue (rest[i + 2]) >= 0)
        {
            path += (char) (hexValue (rest[i + 1]) * 16 + hexValue (rest[i + 2]));
            i += 2;
        }
        else if (rest[i] == '?' || rest[i] == '#')
        {
            break;
        }
        else
        {
            path += rest[i];
        }
    }

    // A decoded "%00" puts a NUL byte in the path. Such an address yields empty, and resolve then
    // returns the argument as given.
    return path.find ('\0') == std::string::npos ? path : std::string();
}

juce::String LaunchArguments::joinQuoted (const std::vector<std::string>& arguments)
{
    std::string line;

    for (const auto& argument : arguments)
    {
        if (!line.empty())
            line += ' ';

        // Every argument is quoted, even without spaces: {"a b", "c"} gives "a b" and "c" each in
        // quotes, separated by one space.
        line += '"' + argument + '"';
    }

    return tavlin::desktop::FileNameBytes::textOf (line);
}
