#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tavlin::desktop
{

/** The check every way into the program makes before it opens a file.

    Opening a named pipe for reading waits for a writer, a device can give endless data or act when opened,
    and a folder is no document: all are refused by their kind, which stat tells without opening anything.
*/
class RegularFile
{
public:
    /** Ok for a regular file (a link to one included); otherwise fails with one text saying what it is. */
    static juce::Result check (const juce::File& file);

    /** The file, when check() finds it regular; else nothing, with the check's failure in result. What the
        steps after the check take, so that none of them checks again.
    */
    static std::optional<RegularFile> checked (const juce::File& file, juce::Result& result);

    const juce::File& getFile() const noexcept { return file; }

    static bool is (const juce::File& file) { return check (file).wasOk(); }

    /** The check before a save: ok when nothing is there yet or a regular file is (through links); a device,
        pipe, socket or folder is never replaced, and fails with a text saying what it is.
    */
    static juce::Result checkDestination (const juce::File& file);

private:
    explicit RegularFile (const juce::File& regularFile) : file (regularFile) {}

    juce::File file;
};

} // namespace tavlin::desktop
