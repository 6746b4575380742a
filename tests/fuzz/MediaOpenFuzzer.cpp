// Feeds arbitrary bytes through everything that opening a media file does: the probe of its tracks, the
// check that its sound decodes, the decoder (open, read, seek back to the start, read again, seek into the
// middle), the movie edit-list reader and mender, and the framework reader over FFmpeg. Nothing may read or
// write out of bounds, leak, or allocate more than the fuzzer's limit, whatever the file claims.

#include "media/AudioTrackDecoder.h"
#include "media/FFmpegAudioFormat.h"
#include "media/MediaProbe.h"
#include "media/MovieEditList.h"
#include "media/SoundProbe.h"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
using namespace tavlin::media;

// Enough of each stream to pass its first packets and a seek's pre-roll, few enough to stay fast.
constexpr int framesPerRead = 4096;
constexpr int readsPerPass = 4;

juce::File& inputFile()
{
    static juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("tavlin-media-fuzz-" + juce::String (getpid()));
    return file;
}

void removeInputFile()
{
    inputFile().deleteFile();
}

void readSome (AudioTrackDecoder& decoder)
{
    juce::AudioBuffer<float> block (decoder.getNumChannels(), framesPerRead);

    for (int i = 0; i < readsPerPass; ++i)
        if (decoder.read (block.getArrayOfWritePointers(), block.getNumChannels(), framesPerRead) < framesPerRead)
            break;
}

void decode (const juce::File& file)
{
    juce::String error;
    auto decoder = AudioTrackDecoder::open (file, -1, error);

    if (decoder == nullptr)
        return;

    readSome (*decoder);

    if (decoder->seek (0))
        readSome (*decoder);

    if (decoder->seek (decoder->getLengthInSamples() / 2))
    {
        (void) decoder->catchUp ([] { return true; });
        readSome (*decoder);
    }
}

void readThroughFramework (const uint8_t* data, size_t size)
{
    FFmpegAudioFormat format;
    auto* stream = new juce::MemoryInputStream (data, size, false);
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, true));

    if (reader == nullptr || reader->numChannels == 0)
        return;

    juce::AudioBuffer<float> block ((int) reader->numChannels, framesPerRead);
    reader->read (&block, 0, framesPerRead, 0, true, true);
    reader->read (&block, 0, framesPerRead, reader->lengthInSamples / 2, true, true);
}

void readEdits (const juce::File& file)
{
    for (int track = 0; track < 2; ++track)
    {
        int64_t value = 0, timescale = 0;
        bool startsEmpty = false;
        (void) MovieEditList::shownDuration (file, track, value, timescale, startsEmpty);
    }

    // Mending rewrites the file, so it comes last.
    juce::String error;
    (void) MovieEditList::hidePriming (file, 0, 2048, error);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The name is made first, so that it is still there when the handler runs at exit.
    (void) inputFile();
    std::atexit (removeInputFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& file = inputFile();

    if (!file.replaceWithData (data, size))
        std::abort();

    (void) MediaProbe::probe (file);
    (void) SoundProbe::check (file);
    decode (file);
    readThroughFramework (data, size);
    readEdits (file);
    return 0;
}
