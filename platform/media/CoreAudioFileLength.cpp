/*
 * Reads and shortens the count of valid frames in a Core Audio file's packet table.
 * findValidFrames() walks the chunks after the file header and returns the byte position of that
 * count, so both public methods can seek straight to it. setValidFrames() reads the stated count
 * first and overwrites it in place only when the new value is positive and smaller.
 */
#include "CoreAudioFileLength.h"

namespace tavlin::media
{
namespace
{
constexpr int64_t fileHeaderBytes = 8; // "caff", version, flags
constexpr int64_t chunkHeaderBytes = 12; // type, 64-bit size
constexpr int64_t validFramesOffset = 8; // after the packet count

/** The position of the packet table's count of valid frames; -1 when there is none. */
int64_t findValidFrames (juce::InputStream& in)
{
    char magic[4] {};

    // Returns -2, not -1, so setValidFrames() can tell a file that is not Core Audio from one that
    // has no usable packet table.
    if (in.read (magic, 4) != 4 || juce::String (magic, 4) != "caff")
        return -2;

    for (int64_t position = fileHeaderBytes; position + chunkHeaderBytes <= in.getTotalLength();)
    {
        char type[4] {};

        if (!in.setPosition (position) || in.read (type, 4) != 4)
            return -1;

        const auto size = in.readInt64BigEndian();

        // The packet table must hold at least the packet count and the valid-frame count (16
        // bytes) before its second field is trusted.
        if (juce::String (type, 4) == "pakt")
            return size >= validFramesOffset + 8 ? position + chunkHeaderBytes + validFramesOffset : -1;

        // A data chunk of unknown size runs to the end of the file.
        if (size < 0)
            return -1;

        // Chunk sizes exclude the 12-byte chunk header, so a chunk at 8 with size 100 puts the
        // next one at 120.
        position += chunkHeaderBytes + size;
    }

    return -1;
}
} // namespace

int64_t CoreAudioFileLength::getValidFrames (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (!in.openedOk())
        return -1;

    const auto at = findValidFrames (in);

    if (at < 0 || !in.setPosition (at))
        return -1;

    return in.readInt64BigEndian();
}

bool CoreAudioFileLength::setValidFrames (const juce::File& file, int64_t validFrames, juce::String& error)
{
    int64_t at = -1, stated = -1;

    {
        // This reading stream closes at the end of this block, before the same file is opened for
        // writing below.
        juce::FileInputStream in (file);

        if (!in.openedOk())
        {
            error = "the file cannot be read";
            return false;
        }

        at = findValidFrames (in);

        if (at == -2)
        {
            error = "the file is no Core Audio file";
            return false;
        }

        if (at < 0 || !in.setPosition (at))
            return true;

        stated = in.readInt64BigEndian();
    }

    // Only shortens: a count of zero, a negative count, or one not below the stated one leaves the
    // file untouched and still succeeds.
    if (validFrames <= 0 || validFrames >= stated)
        return true;

    juce::FileOutputStream out (file);

    if (!out.openedOk() || !out.setPosition (at) || !out.writeInt64BigEndian (validFrames))
    {
        error = "its length cannot be written";
        return false;
    }

    out.flush();

    if (out.getStatus().failed())
    {
        error = "its length cannot be written (" + out.getStatus().getErrorMessage() + ")";
        return false;
    }

    return true;
}

} // namespace tavlin::media
