#pragma once

#include <juce_core/juce_core.h>

namespace tavlin::media
{

/**
    Checks the chunk sizes of a RIFF (WAVE, RF64) or IFF (AIFF, AIFC) file against the bytes the file holds,
    before a reader believes them: readers allocate a header chunk's whole claimed size at once, so a file of
    a few hundred bytes could otherwise make them take gigabytes.

    The sound's own chunk may claim more than is there (a recording cut short keeps its sound), any other chunk
    may not. Files of other kinds pass unchecked.
*/
struct ChunkClaims
{
    /** Checks the stream from its current position, which it leaves where it was. */
    static juce::Result check (juce::InputStream& stream);

    /** The text of the refusal. */
    static const char* const refusal;
};

} // namespace tavlin::media
