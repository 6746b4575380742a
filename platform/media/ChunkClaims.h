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

    A guard before the framework, checked against JUCE 7.0.5: WavAudioFormatReader's constructor
    (juce_audio_formats/codecs/juce_WavAudioFormat.cpp) allocates a bext, smpl, inst or cue chunk at its
    claimed size; FFmpegAudioFormat puts this before the public createReaderFor() of the WAV and AIFF formats.
    It stays on any version, as the files come from anywhere. ChunkClaimsTest shows the guard; no test shows the
    framework's allocation, which would take the memory it claims.
*/
struct ChunkClaims
{
    /** Checks the stream from its current position, which it leaves where it was. */
    static juce::Result check (juce::InputStream& stream);

    /** The text of the refusal. */
    static const char* const refusal;
};

} // namespace tavlin::media
