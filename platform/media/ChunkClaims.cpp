#include "ChunkClaims.h"

#include <cstring>

namespace tavlin::media
{

const char* const ChunkClaims::refusal = "The file's headers claim more data than the file holds.";

namespace
{
uint32_t sizeAt (const uint8_t* bytes, bool bigEndian)
{
    return bigEndian
               ? ((uint32_t) bytes[0] << 24) | ((uint32_t) bytes[1] << 16) | ((uint32_t) bytes[2] << 8) | bytes[3]
               : ((uint32_t) bytes[3] << 24) | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[1] << 8) | bytes[0];
}

// A file of millions of empty chunks is checked only so far: beyond this, readers meet no larger claims than
// the ones before.
constexpr int maxChunksChecked = 4096;
} // namespace

juce::Result ChunkClaims::check (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    const auto total = stream.getTotalLength();

    if (total < 0 || start < 0)
        return juce::Result::ok();

    const auto end = total - start;
    uint8_t header[12] = {};
    const bool read = stream.read (header, 12) == 12;
    bool bigEndian = false, known = false;
    const char* sound = "data";

    if (read && std::memcmp (header + 8, "WAVE", 4) == 0)
    {
        known = std::memcmp (header, "RIFF", 4) == 0 || std::memcmp (header, "RF64", 4) == 0
                || std::memcmp (header, "BW64", 4) == 0 || (bigEndian = std::memcmp (header, "RIFX", 4) == 0);
    }
    else if (read && std::memcmp (header, "FORM", 4) == 0
             && (std::memcmp (header + 8, "AIFF", 4) == 0 || std::memcmp (header + 8, "AIFC", 4) == 0))
    {
        known = bigEndian = true;
        sound = "SSND";
    }

    auto result = juce::Result::ok();
    int64_t position = 12;

    for (int chunk = 0; known && chunk < maxChunksChecked && position + 8 <= end; ++chunk)
    {
        uint8_t chunkHeader[8];

        if (!stream.setPosition (start + position) || stream.read (chunkHeader, 8) != 8)
            break;

        const auto size = (int64_t) sizeAt (chunkHeader + 4, bigEndian);
        const auto left = end - position - 8;

        // The sound's chunk: RF64 states its real size elsewhere, and a cut recording claims more than it has.
        if (std::memcmp (chunkHeader, sound, 4) == 0 && size > left)
            break;

        if (size > left)
        {
            result = juce::Result::fail (refusal);
            break;
        }

        position += 8 + size + (size & 1);
    }

    stream.setPosition (start);
    return result;
}

} // namespace tavlin::media
