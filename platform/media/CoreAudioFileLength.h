#pragma once

#include <juce_core/juce_core.h>

namespace tavlin::media
{

/**
    Mends the length a finished Core Audio file (.caf) states in its packet table.

    The muxer counts every packet as whole (packets times frames per packet), so a file whose last packet is
    short claims up to a packet more sound than it holds. setValidFrames() writes the true number of frames
    into the packet table's count of valid frames, which readers take as the file's length.
*/
struct CoreAudioFileLength
{
    /** True when the file's packet table now states validFrames (also when it states fewer, or the file has
        no packet table); false with a text when the file cannot be read or written or is no Core Audio file.
    */
    static bool setValidFrames (const juce::File& file, int64_t validFrames, juce::String& error);

    /** The count of valid frames of the file's packet table; -1 when it has none. */
    static int64_t getValidFrames (const juce::File& file);
};

} // namespace tavlin::media
