#include "MediaFixtures.h"

#include "media/AudioTrackDecoder.h"
#include "media/ChunkClaims.h"
#include "media/FFmpegAudioFormat.h"
#include "media/MediaProbe.h"

#include <fstream>
#include <string>

using namespace tavlin::media;
using tavlin::test::ScratchFolder;

namespace
{
/** The process's largest address space so far, in bytes: a block allocated and freed again still shows. */
int64_t peakVirtualBytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmPeak:", 0) == 0)
            return std::stoll (line.substr (7)) * 1024;

    ADD_FAILURE() << "no VmPeak in /proc/self/status";
    return 0;
}

void putLE (juce::MemoryOutputStream& out, uint32_t v)
{
    out.writeInt ((int) v);
}

void putBE (juce::MemoryOutputStream& out, uint32_t v)
{
    out.writeIntBigEndian ((int) v);
}

/** 100 frames of 16-bit stereo at 44.1 kHz, a quiet ramp. */
juce::MemoryBlock soundBytes()
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < 200; ++i)
        out.writeShort ((short) (i * 50));

    return out.getMemoryBlock();
}

/** A WAVE file: its format, an extra chunk (any claimed size, holding body), then its sound; dataClaim 0 says
    the sound's own size.
*/
juce::MemoryBlock wave (const char* extraType, uint32_t extraClaim, const juce::MemoryBlock& extraBody,
                        uint32_t dataClaim = 0)
{
    const auto sound = soundBytes();
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    putLE (out, 0); // mended below
    out.write ("WAVEfmt ", 8);
    putLE (out, 16);
    out.writeShort (1);
    out.writeShort (2);
    putLE (out, 44100);
    putLE (out, 44100 * 4);
    out.writeShort (4);
    out.writeShort (16);

    if (extraType != nullptr)
    {
        out.write (extraType, 4);
        putLE (out, extraClaim);
        out << extraBody;
    }

    out.write ("data", 4);
    putLE (out, dataClaim != 0 ? dataClaim : (uint32_t) sound.getSize());
    out << sound;

    auto bytes = out.getMemoryBlock();
    const auto riffSize = (uint32_t) bytes.getSize() - 8;
    std::memcpy (static_cast<char*> (bytes.getData()) + 4, &riffSize, 4);
    return bytes;
}

/** A LIST chunk's body of INFO and a name sub-chunk claiming nameClaim bytes, padded to 641 bytes of file. */
juce::MemoryBlock listInfo (uint32_t nameClaim, size_t padding)
{
    juce::MemoryOutputStream out;
    out.write ("INFOINAM", 8);
    putLE (out, nameClaim);
    out.writeRepeatedByte ('a', padding);
    return out.getMemoryBlock();
}

juce::MemoryBlock aiff (const char* extraType, uint32_t extraClaim, const juce::MemoryBlock& extraBody)
{
    const auto sound = soundBytes();
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    putBE (out, 0);
    out.write ("AIFFCOMM", 8);
    putBE (out, 18);
    out.writeShortBigEndian (2);
    putBE (out, 100);
    out.writeShortBigEndian (16);
    // 44100 as an 80-bit extended float.
    const uint8_t rate[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    out.write (rate, 10);
    out.write (extraType, 4);
    putBE (out, extraClaim);
    out << extraBody;
    out.write ("SSND", 4);
    putBE (out, (uint32_t) sound.getSize() + 8);
    putBE (out, 0);
    putBE (out, 0);
    out << sound;

    auto bytes = out.getMemoryBlock();
    const auto formSize = juce::ByteOrder::swapIfLittleEndian ((uint32_t) bytes.getSize() - 8);
    std::memcpy (static_cast<char*> (bytes.getData()) + 4, &formSize, 4);
    return bytes;
}

struct ClaimCase
{
    const char* name;
    juce::MemoryBlock bytes;
    bool honest; // true: the headers claim no more than the file holds
};

std::vector<ClaimCase> claimCases()
{
    juce::MemoryBlock smallInfo = listInfo (6, 6);
    juce::MemoryBlock cue (8, true);

    return {
        // 641 bytes whose LIST chunk claims 2 GB and its name 1.9 GB.
        { "LIST of 2 GB in 641 bytes", wave ("LIST", 0x80000000u, listInfo (1900000000u, 641 - 44 - 8 - 12 - 400)),
          false },
        { "cue chunk of 3 GB", wave ("cue ", 3000000000u, cue), false },
        { "bext chunk of 1.5 GB", wave ("bext", 1500000000u, juce::MemoryBlock (16, true)), false },
        { "smpl chunk of 4 GB", wave ("smpl", 0xfffffff0u, juce::MemoryBlock (16, true)), false },
        { "AIFF INST chunk of 2 GB", aiff ("INST", 0x7ffffff0u, juce::MemoryBlock (20, true)), false },
        { "AIFF COMT chunk of 1 GB", aiff ("COMT", 1000000000u, juce::MemoryBlock (20, true)), false },
        { "LIST within the file", wave ("LIST", (uint32_t) smallInfo.getSize(), smallInfo), true },
        { "sound chunk cut short", wave (nullptr, 0, {}, 400000), true },
    };
}
} // namespace

// No reader allocates what a header claims beyond the file's end: the file is refused first, by the media
// layer and by the framework's readers alike, and the process never grows by the claim.
TEST (ChunkClaimsTest, HeadersClaimingMoreThanTheFileHoldsAreRefusedBeforeAnyAllocation)
{
    ScratchFolder scratch;
    juce::AudioFormatManager formats;
    FFmpegAudioFormat::registerFormats (formats);

    for (const auto& c : claimCases())
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.file (juce::String (c.name).contains ("AIFF") ? "claim.aiff" : "claim.wav");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        juce::MemoryInputStream stream (c.bytes, false);
        EXPECT_EQ (ChunkClaims::check (stream).wasOk(), c.honest);
        EXPECT_EQ (stream.getPosition(), 0);

        const auto before = peakVirtualBytes();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        juce::String error;
        auto decoder = AudioTrackDecoder::open (file, -1, error);
        const auto probe = MediaProbe::probe (file);
        const auto grown = peakVirtualBytes() - before;

        EXPECT_LT (grown, (int64_t) 128 * 1024 * 1024) << "the process grew by the claim";

        if (c.honest)
        {
            EXPECT_NE (reader, nullptr);
            EXPECT_NE (decoder, nullptr) << error;
            EXPECT_TRUE (probe.result.wasOk()) << probe.result.getErrorMessage();
        }
        else
        {
            EXPECT_EQ (reader, nullptr);
            EXPECT_EQ (decoder, nullptr);
            EXPECT_TRUE (error.contains (ChunkClaims::refusal)) << error;
            EXPECT_TRUE (probe.result.getErrorMessage().contains (ChunkClaims::refusal));
        }
    }
}
