/*
 * Decides from stat alone, without opening anything, whether a path names a regular file. check()
 * serves reading and refuses on any stat failure; checkDestination() serves saving and lets a
 * missing target pass. Both follow links and share kindOf() for the failure text.
 */
#include "RegularFile.h"

#include "FileNameBytes.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tavlin::desktop
{

namespace
{
// Names the kind of a mode that is not regular, for the failure text; the regular case never
// reaches it.
const char* kindOf (mode_t mode)
{
    return S_ISDIR (mode)                     ? "a folder"
           : S_ISFIFO (mode)                  ? "a named pipe"
           : S_ISCHR (mode) || S_ISBLK (mode) ? "a device"
           : S_ISSOCK (mode)                  ? "a socket"
                                              : "something else";
}
} // namespace

juce::Result RegularFile::check (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return juce::Result::fail ("No file was given.");

    const auto name = "\"" + FileNameBytes::displayNameOf (file) + "\"";
    struct stat info;

    // stat follows links, so a link to a regular file passes, and a link to nothing fails here
    // with the system's text.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return juce::Result::fail (name + " cannot be opened: " + juce::String (std::strerror (errno)) + ".");

    if (S_ISREG (info.st_mode))
        return juce::Result::ok();

    return juce::Result::fail (name + " is not a regular file: it is " + kindOf (info.st_mode) + ".");
}

std::optional<RegularFile> RegularFile::checked (const juce::File& file, juce::Result& result)
{
    result = check (file);
    // Only here is a RegularFile made, since its constructor is private, so holding one means
    // check() passed.
    return result.wasOk() ? std::optional<RegularFile> (RegularFile (file)) : std::nullopt;
}

juce::Result RegularFile::checkDestination (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return juce::Result::fail ("No file was given.");

    const auto name = "\"" + FileNameBytes::displayNameOf (file) + "\"";
    struct stat info;

    // Nothing there (a link to nothing included): the save makes it.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT
                   ? juce::Result::ok()
                   : juce::Result::fail (name + " cannot be written: " + juce::String (std::strerror (errno)) + ".");

    if (S_ISREG (info.st_mode))
        return juce::Result::ok();

    return juce::Result::fail (name + " cannot be saved over: it is " + kindOf (info.st_mode)
                               + ", not a regular file.");
}

} // namespace tavlin::desktop
