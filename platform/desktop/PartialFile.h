#pragma once

#include <juce_core/juce_core.h>

namespace tavlin::desktop
{

/** A hidden file beside a destination, written first and moved over the destination once complete, so
    that a failed or interrupted save never leaves a half-written file under the destination's name.

    A destination that is a symbolic link is written through: the file goes beside the link's target and
    replaces the target, and the link stays. A file replaced keeps its permissions (and its owner and
    group where the process may set them). The new file reaches the disk before it is moved into place.
    Only a regular file is ever replaced: a device, pipe, socket or folder at the destination is refused.

    Its name is ".", the destination's name without its extension, ".partial-", 16 hexadecimal digits and
    the extension, shortened where needed to stay within the file system's 255-byte name limit. One that
    a crash left behind is removed by the first save into its folder in a later run.
*/
class PartialFile
{
public:
    /** Chooses the name (nothing is created yet) beside the destination, or beside the file its links lead to;
        removes stale partial files in that folder once per run.
    */
    explicit PartialFile (const juce::File& destination);

    /** Removes the file unless it was moved into place. */
    ~PartialFile();

    const juce::File& getFile() const noexcept { return file; }
    /** The file that is replaced: the destination, or the file its links lead to. */
    const juce::File& getDestination() const noexcept { return destination; }

    /** Syncs the file to the disk, gives it the mode of the file it replaces and renames it over that file;
        false with a text when anything of this fails or the destination is no regular file.
    */
    bool moveIntoPlace (juce::String& error);

    /** The path that a chain of symbolic links at file leads to (file itself when it is no link); the last
        link's target need not exist.
    */
    static juce::File followLinks (const juce::File& file);

    /** The hidden name for a destination name and a number. */
    static juce::String nameFor (const juce::String& destinationName, juce::uint64 number);

    /** True for names that nameFor gives (and that earlier versions gave). */
    static bool isPartialName (const juce::String& name);

    /** Removes this user's partial files directly inside folder that no save of this process is writing
        and that have not changed for minimumIdleSeconds; returns how many.
    */
    static int removeStale (const juce::File& folder, int minimumIdleSeconds = defaultIdleSeconds);

    static constexpr int defaultIdleSeconds = 60;

private:
    juce::File requested, destination, file;
    bool placed = false;

    JUCE_DECLARE_NON_COPYABLE (PartialFile)
};

} // namespace tavlin::desktop
