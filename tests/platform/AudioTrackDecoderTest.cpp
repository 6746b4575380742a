#include "MediaFixtures.h"

#include "media/AudioTrackDecoder.h"

#include <cmath>

using namespace tavlin::media;
using tavlin::test::ScratchFolder;

namespace
{
/** A transport stream made of two, six seconds and then one second of a tone: their audio shares one PID, so
    the stream changes its codec, rate or channel count where the second begins, after the stretch the demuxer
    looks at when the file is opened.
*/
struct SwitchCase
{
    const char* name;
    const char* first; // ffmpeg options for the first six seconds (a 440 Hz tone)
    const char* second; // and for the last second (660 Hz)
};

const SwitchCase switchCases[] = {
    { "mp3 then mp2", "-ar 44100 -c:a libmp3lame -b:a 32k", "-ar 44100 -c:a mp2 -b:a 32k" },
    { "mp2 then mp3", "-ar 44100 -c:a mp2 -b:a 32k", "-ar 44100 -c:a libmp3lame -b:a 32k" },
    { "44.1 kHz then 48 kHz", "-ar 44100 -c:a mp2 -b:a 32k", "-ar 48000 -c:a mp2 -b:a 32k" },
    { "32 kHz then 48 kHz mp3", "-ar 32000 -c:a libmp3lame -b:a 32k", "-ar 48000 -c:a libmp3lame -b:a 32k" },
    { "mono then stereo", "-ar 44100 -ac 1 -c:a mp2 -b:a 32k", "-ar 44100 -ac 2 -c:a mp2 -b:a 128k" },
    { "stereo then mono", "-ar 44100 -ac 2 -c:a libmp3lame -b:a 128k", "-ar 44100 -ac 1 -c:a mp2 -b:a 32k" },
};

/** Reads the whole stream from the decoder's position on. */
juce::AudioBuffer<float> readToEnd (AudioTrackDecoder& decoder)
{
    const auto length = (int) (decoder.getLengthInSamples() - decoder.getPosition());
    juce::AudioBuffer<float> sound (decoder.getNumChannels(), std::max (length, 1));
    sound.clear();
    int done = 0;

    while (done < length)
    {
        float* channels[8] = {};

        for (int ch = 0; ch < decoder.getNumChannels(); ++ch)
            channels[ch] = sound.getWritePointer (ch, done);

        const int got = decoder.read (channels, decoder.getNumChannels(), std::min (4096, length - done));

        if (got <= 0)
            break;

        done += got;
    }

    sound.setSize (sound.getNumChannels(), std::max (done, 1), true);
    return sound;
}

double rmsDb (const juce::AudioBuffer<float>& sound, int start, int length)
{
    double sum = 0.0;

    for (int i = start; i < start + length; ++i)
        sum += (double) sound.getSample (0, i) * sound.getSample (0, i);

    return tavlin::test::toDb (std::sqrt (sum / std::max (length, 1)) + 1e-12);
}

/** How many samples are not finite or lie beyond full scale. */
int outOfRange (const juce::AudioBuffer<float>& sound)
{
    int count = 0;

    for (int ch = 0; ch < sound.getNumChannels(); ++ch)
        for (int i = 0; i < sound.getNumSamples(); ++i)
            if (const auto v = sound.getSample (ch, i); !std::isfinite (v) || std::abs (v) > 1.0f)
                ++count;

    return count;
}
} // namespace

// The stream changes what its frames hold where its second half begins; reading it, seeking back to the start
// (which opens a new decoder, from the codec the demuxer then names) and reading it again must present the
// same sound, converted from whatever each frame holds.
TEST (AudioTrackDecoderTest, StreamsThatChangeTheirFormatAreConvertedFrameByFrame)
{
    ScratchFolder scratch;

    for (const auto& c : switchCases)
    {
        SCOPED_TRACE (c.name);
        const auto first = scratch.file ("first.ts"), second = scratch.file ("second.ts");
        ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i sine=f=440:d=0.3:r=48000 " + juce::String (c.first)
                                              + " -f mpegts " + first.getFullPathName().quoted()));
        ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i sine=f=660:d=1:r=48000 " + juce::String (c.second)
                                              + " -f mpegts " + second.getFullPathName().quoted()));

        const auto joined = scratch.file ("joined.ts");
        juce::MemoryBlock bytes, more;
        ASSERT_TRUE (first.loadFileAsData (bytes) && second.loadFileAsData (more));
        bytes.append (more.getData(), more.getSize());
        ASSERT_TRUE (joined.replaceWithData (bytes.getData(), bytes.getSize()));

        juce::String error;
        auto decoder = AudioTrackDecoder::open (joined, -1, error);
        ASSERT_NE (decoder, nullptr) << error;
        ASSERT_LE (decoder->getNumChannels(), 8);

        const auto once = readToEnd (*decoder);
        ASSERT_TRUE (decoder->seek (0));
        const auto again = readToEnd (*decoder);

        const int rate = (int) decoder->getSampleRate();
        ASSERT_GE (once.getNumSamples(), rate * 5 / 4) << "the stream ends early";
        EXPECT_EQ (outOfRange (once), 0);
        EXPECT_EQ (outOfRange (again), 0);

        // The tone is at an eighth of full scale: -21 dB RMS, 3 dB less where a channel count is remixed.
        EXPECT_GT (rmsDb (once, rate / 10, rate / 10), -27.0) << "first part";

        EXPECT_GT (rmsDb (once, once.getNumSamples() - rate * 3 / 4, rate / 2), -27.0) << "last second";

        // Read again from the start: the same samples.
        ASSERT_EQ (again.getNumSamples(), once.getNumSamples());
        int differing = 0;

        for (int ch = 0; ch < once.getNumChannels(); ++ch)
            for (int i = 0; i < once.getNumSamples(); ++i)
                differing += std::abs (once.getSample (ch, i) - again.getSample (ch, i)) > 1.0e-4f ? 1 : 0;

        EXPECT_EQ (differing, 0);
    }
}
