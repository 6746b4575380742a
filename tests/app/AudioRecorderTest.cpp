// The recorder without a sound card: a fake device drives the callbacks with generated signals, and the
// WAV files are read back byte by byte. Also the recording names, the elapsed-time text and the level
// strips fed by the same callbacks.

#include "AudioRecorder.h"
#include "FakeAudioIODevice.h"
#include "LiveAudioInputDisplayComp.h"
#include "RecorderComponent.h"
#include "RecordingWavWriter.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
using Signal = std::vector<std::vector<float>>;

/** The parts of a WAV file a recording is judged by, read straight from its bytes. */
struct WavFile
{
    int formatTag = 0; // 1 integer PCM, 3 float (the extensible form is resolved to its sub-format)
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    std::vector<uint8_t> data;

    // Walks the RIFF chunks from byte 12 and keeps the fmt fields and the data bytes. A file that
    // cannot be loaded or lacks the RIFF/WAVE header gives a WavFile with zero channels, so
    // frames() is 0 and the tests' frame checks fail instead of reading garbage.
    static WavFile read (const juce::File& file)
    {
        juce::MemoryBlock block;
        WavFile wav;

        // Twelve bytes is the least that holds the "RIFF" tag, the size and the "WAVE" tag checked
        // below.
        if (!file.loadFileAsData (block) || block.getSize() < 12)
            return wav;

        auto* bytes = static_cast<const uint8_t*> (block.getData());
        // Little-endian 16-bit read: the low byte comes first, as in every RIFF field.
        auto u16 = [bytes] (size_t at) { return (int) (bytes[at] | (bytes[at + 1] << 8)); };
        auto u32 = [bytes] (size_t at) { return (uint32_t) juce::ByteOrder::littleEndianInt (bytes + at); };

        if (std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + 8, "WAVE", 4) != 0)
            return wav;

        // Each chunk starts with an 8-byte header (4-byte id, 4-byte size), so the walk stops once
        // fewer than 8 bytes remain.
        for (size_t at = 12; at + 8 <= block.getSize();)
        {
            const auto size = (size_t) u32 (at + 4);
            const auto body = at + 8;

            // A chunk that claims more bytes than the file holds ends the walk and keeps what was
            // found so far, so a cut-off data chunk leaves data empty.
            if (body + size > block.getSize())
                break;

            if (std::memcmp (bytes + at, "fmt ", 4) == 0)
            {
                // The fmt body holds the tag at offset 0, the channels at 2, the rate at 4 and the
                // bits per sample at 14. Bytes 8 to 13 hold the byte rate and block align, which
                // are not read.
                wav.formatTag = u16 (body);
                wav.channels = u16 (body + 2);
                wav.sampleRate = (int) u32 (body + 4);
                wav.bits = u16 (body + 14);

                // In the extensible form the sub-format starts 24 bytes into the body, and its
                // first two bytes carry the real tag. A body of at least 26 bytes is needed to
                // reach them.
                if (wav.formatTag == 0xfffe && size >= 26)
                    wav.formatTag = u16 (body + 24);
            }
            else if (std::memcmp (bytes + at, "data", 4) == 0)
            {
                wav.data.assign (bytes + body, bytes + body + size);
            }

            // Chunks are padded to an even length. A 5-byte chunk at offset 12 puts the next
            // header at 12 + 8 + 5 + 1 = 26.
            at = body + size + (size & 1);
        }

        return wav;
    }

    // Frames are the data bytes divided by the bytes per frame. For example, 2 channels at 24 bits
    // is 6 bytes per frame, so 288738 bytes give 48123 frames. Zero channels or bits return 0
    // rather than divide by zero.
    int64_t frames() const { return channels > 0 && bits > 0 ? (int64_t) data.size() / (channels * bits / 8) : 0; }

    /** The raw sample of a channel and frame: the signed integer, or the float's bit pattern at 32 bits. */
    int64_t sample (int channel, int64_t frame) const
    {
        const auto bytesPerSample = bits / 8;
        // Samples are interleaved. Frame 3 of channel 1 in a 2-channel 16-bit file starts at byte
        // (3 * 2 + 1) * 2 = 14.
        const auto* p = data.data() + (size_t) ((frame * channels + channel) * bytesPerSample);

        if (bits == 16)
            return (int16_t) (p[0] | (p[1] << 8));

        if (bits == 24)
        {
            auto v = (int32_t) (p[0] | (p[1] << 8) | (p[2] << 16));
            // The 24-bit value is built unsigned and then sign-extended: 0xffffff becomes -1, and
            // 0x800000 becomes -8388608.
            return v >= 0x800000 ? v - 0x1000000 : v;
        }

        // Every depth other than 16 and 24 reads four bytes as an unsigned pattern, so a 32-bit
        // float is compared bit for bit with expectedSample's pattern.
        return (int64_t) juce::ByteOrder::littleEndianInt (p);
    }
};

/** What a sample must become in the file: its integer step at 16 or 24 bits, its bit pattern at 32. */
int64_t expectedSample (float value, int bits)
{
    // At 32 bits the written float must carry exactly the input's bits, with no scaling or
    // rounding.
    if (bits == 32)
    {
        uint32_t pattern;
        std::memcpy (&pattern, &value, sizeof (pattern));
        return (int64_t) pattern;
    }

    // full is 2^(bits-1), for example 32768 at 16 bits. The value is scaled, clamped to [-full,
    // full - 1] and rounded. So 1.5 at 16 bits gives 49152, clamped to 32767, and -1.0 gives
    // -32768.
    const auto full = (double) (1 << (bits - 1));
    return (int64_t) std::nearbyint (juce::jlimit (-full, full - 1.0, (double) value * full));
}

/** A signal on the steps of the bit depth (random steps, both extremes, zero, one step each side, and
    values beyond full scale), different on every channel. At 32 bits: random floats, full scale and beyond.
*/
Signal generatedSignal (int channels, int length, int bits, unsigned seed)
{
    // The fixed seed makes each case's signal the same on every run.
    std::mt19937 rng (seed);
    Signal s ((size_t) channels, std::vector<float> ((size_t) length));
    // At 32 bits full is 1.0, so the specials become -1, 0, 1 and ±1.5, and the random samples are
    // plain floats.
    const auto full = bits == 32 ? 1.0 : (double) (1 << (bits - 1));
    // Steps from -full to full - 1 divided by full are exact multiples of 1/full that a float
    // holds exactly, even at 24 bits. expectedSample therefore maps each one back to its integer
    // with nothing lost to rounding.
    std::uniform_int_distribution<int> step (-(int) full, (int) full - 1);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    const float specials[] = {
        -1.0f, (float) ((full - 1.0) / full), 0.0f, (float) (1.0 / full), (float) (-1.0 / full), 1.5f, -1.5f, 1.0f
    };

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            auto& x = s[(size_t) c][(size_t) i];

            // The first 8 of every 97 positions take the specials, offset by the channel index so
            // channels differ. At i = 0, channel 0 gets -1.0 and channel 1 gets specials[1].
            if ((i + c) % 97 < (int) std::size (specials))
                x = specials[(i + c) % 97];
            else
                x = bits == 32 ? value (rng) : (float) (step (rng) / full);
        }

    return s;
}

// Each test gets its own temporary folder for recordings, deleted again in TearDown.
class AudioRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("recordings");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Sets bits 0 to n-1, the channel mask for the first n channels; n = 0 gives an empty mask, a
    // device with no inputs open.
    static juce::BigInteger firstBits (int n)
    {
        juce::BigInteger b;
        b.setRange (0, n, true);
        return b;
    }

    /** Opens the device with every input and both outputs at its first rate and starts it on callback. */
    static void run (FakeAudioIODevice& device, juce::AudioIODeviceCallback& callback, int inputs)
    {
        device.open (firstBits (inputs), firstBits (2), device.getAvailableSampleRates()[0], 512);
        device.start (&callback);
    }

    /** Feeds the signal through the device in blocks of changing sizes; checks that the outputs are silent.
        With a recorder, a block goes in only once the writer thread has made room for it in the FIFO, as a
        device delivering in real time would leave it.
    */
    static void feed (FakeAudioIODevice& device, const Signal& signal, const AudioRecorder* recorder = nullptr)
    {
        // The block sizes mix 1, odd and larger-than-buffer sizes so that block edges fall
        // anywhere in the FIFO. k cycles through them.
        const int sizes[] = { 512, 100, 1, 480, 4096, 37 };
        const auto length = (int) signal[0].size();

        for (int start = 0, k = 0; start < length; ++k)
        {
            // The last block is cut to what remains. For length 48123, nine full cycles of 5226
            // take 47034 samples, and then 512, 100, 1 and 476 finish it.
            const auto n = std::min (sizes[k % (int) std::size (sizes)], length - start);

            ASSERT_TRUE (tavlin::test::pollUntil (
                [&]
                {
                    // Samples counted but not yet written are what still sits in the FIFO. The
                    // wait holds each block until it fits within half of fifoSamples, so the
                    // bit-exact test never drops; if room never comes, the assertion fails.
                    return recorder == nullptr
                           || recorder->getSampleCount() - recorder->getWrittenSampleCount() + n
                                  <= AudioRecorder::fifoSamples / 2;
                }))
                << "the recorder's writer fell behind for good";

            // The recorder and the strips only read input, so every output sample handed back must
            // be zero.
            for (const auto& out : device.process (signal, start, n))
                for (auto v : out)
                    ASSERT_EQ (v, 0.0f) << "the outputs are silent";
            start += n;
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder;
};

TEST_F (AudioRecorderTest, RecordingsReadBackBitExact)
{
    struct Case
    {
        int bits, recordChannels, deviceInputs;
    };

    const Case cases[] = {
        { 16, 1, 2 },
        { 16, 2, 2 },
        { 24, 1, 2 },
        { 24, 2, 2 },
        { 32, 1, 2 },
        { 32, 2, 2 },
        // A stereo recording from a one-channel device repeats that channel and reads nothing beyond it.
        { 16, 2, 1 },
        { 24, 2, 1 },
        { 32, 2, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bits) + " bits, " + juce::String (c.recordChannels) + " channel(s) from "
                      + juce::String (c.deviceInputs));
        AudioRecorder recorder;
        // Rates are given as a list; run opens the first one, here 48000.
        FakeAudioIODevice device ("Test Line", c.deviceInputs, { 48000.0 });
        run (device, recorder, c.deviceInputs);
        ASSERT_EQ (recorder.getSampleRate(), 48000.0);

        auto file = folder.getChildFile ("take.wav");
        // A file of the same name already exists, so the read-back below also proves the recording
        // replaced it rather than appending to it.
        ASSERT_TRUE (file.replaceWithText ("an older file of the same name"));
        ASSERT_TRUE (recorder.startRecording (file, c.recordChannels, c.bits).wasOk());
        EXPECT_TRUE (recorder.isRecording());

        // One second plus 123 samples, so the run ends on a partial block.
        const auto length = 48000 + 123;
        // The seed is derived from the case, for example 24 bits from 2 inputs gives 242.
        const auto signal = generatedSignal (c.deviceInputs, length, c.bits, (unsigned) (c.bits * 10 + c.deviceInputs));
        feed (device, signal, &recorder);
        EXPECT_EQ (recorder.getSampleCount(), length);
        EXPECT_EQ (recorder.getDroppedSampleCount(), 0);

        auto result = recorder.stop();
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_FALSE (recorder.isRecording());
        EXPECT_EQ (recorder.getSampleCount(), 0) << "the next recording's time starts at zero";

        const auto wav = WavFile::read (file);
        EXPECT_EQ (wav.formatTag, c.bits == 32 ? 3 : 1);
        EXPECT_EQ (wav.channels, c.recordChannels);
        EXPECT_EQ (wav.sampleRate, 48000);
        EXPECT_EQ (wav.bits, c.bits);
        ASSERT_EQ (wav.frames(), length);

        int mismatches = 0;

        for (int ch = 0; ch < c.recordChannels; ++ch)
        {
            // A recorded channel beyond the device's inputs compares with the last device channel.
            // With one input, channel 1 is checked against signal[0].
            const auto& source = signal[(size_t) std::min (ch, c.deviceInputs - 1)];

            // Every mismatch is counted, but only the first four are reported, so one wrong
            // channel does not flood the output.
            for (int i = 0; i < length; ++i)
                if (wav.sample (ch, i) != expectedSample (source[(size_t) i], c.bits) && ++mismatches < 5)
                    ADD_FAILURE() << "channel " << ch << " sample " << i << ": " << wav.sample (ch, i) << " for "
                                  << source[(size_t) i];
        }

        EXPECT_EQ (mismatches, 0);
    }
}

TEST_F (AudioRecorderTest, RecordingThatCannotStartSaysWhyAndWritesNothing)
{
    // A plain file stands where a folder is needed, so no file can be created inside it.
    auto blocker = folder.getChildFile ("not a folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    struct Case
    {
        const char* name;
        int deviceInputs; // -1: no device runs
        juce::File file;
        int channels, bits;
        const char* expected;
    };

    const Case cases[] = {
        { "no device runs", -1, folder.getChildFile ("a.wav"), 1, 16, "No audio input device" },
        { "device without inputs", 0, folder.getChildFile ("b.wav"), 1, 16, "no input channel" },
        { "three channels", 2, folder.getChildFile ("c.wav"), 3, 16, "1 or 2 channels" },
        { "20 bits", 2, folder.getChildFile ("d.wav"), 2, 20, "16, 24 or 32 bits" },
        { "folder that cannot be made", 2, blocker.getChildFile ("e.wav"), 2, 16, "could not be created" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioRecorder recorder;
        // A device with no inputs is still made for the -1 case, but it is never opened or
        // started.
        FakeAudioIODevice device ("Test Line", std::max (0, c.deviceInputs), { 44100.0 });

        if (c.deviceInputs >= 0)
            run (device, recorder, c.deviceInputs);

        auto result = recorder.startRecording (c.file, c.channels, c.bits);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.expected)) << result.getErrorMessage();
        EXPECT_FALSE (recorder.isRecording());
        EXPECT_FALSE (c.file.exists());

        // A block fed after the failed start must leave the sample count at zero.
        device.process (Signal (2, std::vector<float> (512, 0.5f)), 0, 512);
        EXPECT_EQ (recorder.getSampleCount(), 0);
        EXPECT_TRUE (recorder.stop().wasOk()) << "nothing was recording";
    }
}

TEST_F (AudioRecorderTest, BlocksThatCouldNotBeWrittenAreReported)
{
    struct Case
    {
        const char* name;
        bool stallWriterThread;
        bool restartAtOtherRate;
    };

    // Holds the writer thread up, as a slow disk does: a client of the thread that waits until released, at the
    // latest when it goes.
    struct Stall : juce::TimeSliceClient
    {
        explicit Stall (juce::TimeSliceThread& writerThread) : thread (writerThread) {}

        // The release is signalled before the client is removed, so a writer thread still blocked
        // in useTimeSlice is let go even when the test ends early through an ASSERT.
        ~Stall() override
        {
            released.signal();
            thread.removeTimeSliceClient (this);
        }

        // Blocking here holds the recorder's writer thread, so the FIFO fills and later blocks are
        // dropped.
        int useTimeSlice() override
        {
            entered.signal();
            released.wait();
            return -1; // and leaves the thread
        }

        juce::TimeSliceThread& thread;
        juce::WaitableEvent entered, released;
    };

    for (auto c : { Case { "the writer thread falls behind", true, false },
                    Case { "the device restarts at another rate", false, true } })
    {
        SCOPED_TRACE (c.name);
        AudioRecorder recorder;
        FakeAudioIODevice device ("Test Line", 2, { 48000.0, 96000.0 });
        run (device, recorder, 2);
        // The Stall exists in both cases but is added only in the first; in the second its
        // destructor has nothing to release.
        Stall stall (recorder.getWriterThread());

        if (c.stallWriterThread)
        {
            stall.thread.addTimeSliceClient (&stall);
            // Recording begins only once the writer thread is really held inside the stall.
            ASSERT_TRUE (stall.entered.wait (tavlin::test::hangLimitMs));
        }

        auto file = folder.getChildFile ("dropped.wav");
        ASSERT_TRUE (recorder.startRecording (file, 2, 16).wasOk());

        // 100 blocks of 512 give 51200 samples, with no back-pressure from feed.
        const auto total = 100 * 512;
        const auto signal = generatedSignal (2, total, 16, 5);

        for (int block = 0; block < 100; ++block)
        {
            // From block 40 (sample 20480) the device runs at 96000 while the recording was
            // started at 48000. The test expects blocks to be dropped from then on, while still
            // counted in the elapsed time.
            if (c.restartAtOtherRate && block == 40)
            {
                device.stop();
                device.open (firstBits (2), firstBits (2), 96000.0, 512);
                device.start (&recorder);
            }

            device.process (signal, block * 512, 512);
        }

        const auto dropped = recorder.getDroppedSampleCount();
        EXPECT_GT (dropped, 0);
        EXPECT_EQ (recorder.getSampleCount(), total) << "the elapsed time counts every block";
        // The writer is released before stop so that what reached the FIFO can be written out.
        stall.released.signal();

        auto result = recorder.stop();
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("could not be written")) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains ("dropped.wav"));

        // What was written is the start of the recording, intact.
        const auto wav = WavFile::read (file);
        // Each sample is either in the file or counted as dropped: the two must add up to 51200.
        ASSERT_EQ (wav.frames() + dropped, total);
        // Every 7th frame of channel 1 is matched against the signal's start, showing the file is
        // an unbroken prefix.
        for (int i = 0; i < wav.frames(); i += 7)
            ASSERT_EQ (wav.sample (1, i), expectedSample (signal[1][(size_t) i], 16)) << i;
    }
}

// toLeftJustified puts the rounded step in the top bits of an int: shifted 16 at 16 bits and 8 at
// 24 bits. For example, 0.5 at 16 bits gives 16384 << 16.
TEST (RecordingWavWriter, RoundsToTheNearestStepAndClamps)
{
    struct Case
    {
        float sample;
        int bits;
        int expected;
    };

    // The cases check values beyond full scale (clamped), values just under and over half a step
    // (0.4 rounds to 0, 0.6 to 1 step), and NaN (written as 0).
    const Case cases[] = {
        { 32767.0f / 32768.0f, 16, 32767 << 16 },
        { 16384.0f / 32768.0f, 16, 16384 << 16 },
        { -1.0f, 16, -32768 * 65536 },
        { 1.0f, 16, 32767 << 16 },
        { 2.0f, 16, 32767 << 16 },
        { -2.0f, 16, -32768 * 65536 },
        { 0.4f / 32768.0f, 16, 0 },
        { 0.6f / 32768.0f, 16, 1 << 16 },
        { std::nanf (""), 16, 0 },
        { 8388607.0f / 8388608.0f, 24, 8388607 << 8 },
        { -8388608.0f / 8388608.0f, 24, -8388608 * 256 },
        { 4194304.0f / 8388608.0f, 24, 4194304 << 8 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RecordingWavWriter::toLeftJustified (c.sample, c.bits), c.expected) << c.sample << " " << c.bits;
}

TEST_F (AudioRecorderTest, RecordingNamesTakeTheFirstFreeNumber)
{
    struct Case
    {
        std::vector<const char*> existing;
        const char* expected;
    };

    // The lowest free number wins: a gap is filled before any higher number. Files that differ
    // only in letter case do not count as taken in the last case.
    const std::vector<Case> cases = {
        { {}, "Tavlin Recording.wav" },
        { { "Tavlin Recording.wav" }, "Tavlin Recording(2).wav" },
        { { "Tavlin Recording.wav", "Tavlin Recording(2).wav" }, "Tavlin Recording(3).wav" },
        { { "Tavlin Recording(2).wav" }, "Tavlin Recording.wav" },
        { { "Tavlin Recording.wav", "Tavlin Recording(3).wav" }, "Tavlin Recording(2).wav" },
        { { "Tavlin Recording.WAV", "tavlin recording.wav" }, "Tavlin Recording.wav" },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh folder, so files from one case never affect the next.
        auto case_folder = folder.getNonexistentChildFile ("case", {}, false);
        ASSERT_TRUE (case_folder.createDirectory());

        for (auto* name : c.existing)
            ASSERT_TRUE (case_folder.getChildFile (name).replaceWithText ("x"));

        EXPECT_EQ (RecorderComponent::getRecordingFile (case_folder), case_folder.getChildFile (c.expected));
    }

    // One recording after another never overwrites an earlier one.
    auto sequence = folder.getChildFile ("sequence");
    ASSERT_TRUE (sequence.createDirectory());
    const char* expected[] = { "Tavlin Recording.wav", "Tavlin Recording(2).wav", "Tavlin Recording(3).wav",
                               "Tavlin Recording(4).wav" };

    for (auto* name : expected)
    {
        auto next = RecorderComponent::getRecordingFile (sequence);
        EXPECT_EQ (next.getFileName(), name);
        ASSERT_TRUE (next.replaceWithText ("x"));
    }
}

TEST (RecorderElapsedTime, FormatsHoursMinutesSecondsAndMilliseconds)
{
    struct Case
    {
        juce::int64 samples;
        double rate;
        const char* expected;
    };

    // Milliseconds are truncated. 90 * 48000 samples at 44100 is 97.959... s, giving 00:01:37.959,
    // and 44099 samples is 0.99997 s, giving .999. Adding 24 samples at 48000 is half a
    // millisecond and still shows .000. Hours are not limited to two digits.
    const Case cases[] = {
        { 0, 44100.0, "00:00:00.000" },
        { 90 * 48000, 48000.0, "00:01:30.000" },
        { 90 * 48000, 44100.0, "00:01:37.959" },
        { 44099, 44100.0, "00:00:00.999" },
        { 44100, 44100.0, "00:00:01.000" },
        { (juce::int64) 3723 * 48000 + 24, 48000.0, "01:02:03.000" },
        { (juce::int64) 3723 * 48000 + 25, 48000.0, "01:02:03.000" },
        { (juce::int64) 3723 * 48000 + 48, 48000.0, "01:02:03.001" },
        { (juce::int64) 100 * 3600 * 44100, 44100.0, "100:00:00.000" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RecorderComponent::formatElapsed (c.samples, c.rate), c.expected) << c.samples << " at " << c.rate;
}

class LevelStripTest : public AudioRecorderTest
{
protected:
    // One channel per level, each holding that level for the whole length.
    static Signal constant (const std::vector<float>& levels, int length)
    {
        Signal s;
        for (auto level : levels)
            s.emplace_back ((size_t) length, level);
        return s;
    }
};

TEST_F (LevelStripTest, EachPointSums101SamplesOfItsOwnChannel)
{
    struct Case
    {
        bool useFirstInput;
        int deviceInputs;
        float expected; // every point after the first
        float firstPoint; // the first sample alone
    };

    // A point holds the sum of 101 samples of its strip's channel divided by 100, and the first
    // point holds the first sample alone. So 506 samples make 6 points, and a level of 0.5 gives
    // 0.505 per full point.
    const Case cases[] = {
        { true, 2, 101.0f * 0.5f / 100.0f, 0.5f / 100.0f },
        { false, 2, 101.0f * 0.25f / 100.0f, 0.25f / 100.0f },
        { true, 1, 101.0f * 0.5f / 100.0f, 0.5f / 100.0f },
        { false, 1, 0.0f, 0.0f }, // the device delivers no second channel: nothing is read
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.useFirstInput ? "first" : "second") + " strip, " + juce::String (c.deviceInputs)
                      + " input(s)");
        LiveAudioInputDisplayComp strip (c.useFirstInput);
        FakeAudioIODevice device ("Test Line", c.deviceInputs, { 48000.0 });
        run (device, strip, c.deviceInputs);

        auto levels = std::vector<float> { 0.5f, 0.25f };
        // With one input the 0.25 level is dropped, so the second strip reads no channel and must
        // stay at zero.
        levels.resize ((size_t) c.deviceInputs);
        const auto signal = constant (levels, 1 + 5 * 101);
        feed (device, signal);

        EXPECT_EQ (strip.getWriteIndex(), 6);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (strip.getPoint (k), c.expected) << k;
        EXPECT_EQ (strip.getPoint (5), c.firstPoint) << "the first point holds the first sample alone";
    }
}

TEST_F (LevelStripTest, RingIndexStaysInRangeAndHistoryClearsOnDeviceChanges)
{
    LiveAudioInputDisplayComp strip (true);
    FakeAudioIODevice device ("Test Line", 2, { 48000.0 });
    run (device, strip, 2);

    // Two and a half trips round the ring.
    const int points = 2 * LiveAudioInputDisplayComp::historySize + 4096;
    // 1 + (points - 1) * 101 samples produce exactly `points` points. The level changes every 101
    // samples through seven steps of 0.01, so the ring holds nonzero values.
    const int length = 1 + (points - 1) * 101;
    Signal signal (2, std::vector<float> ((size_t) length));
    for (int i = 0; i < length; ++i)
        signal[0][(size_t) i] = (float) ((i / 101) % 7) * 0.01f;

    for (int start = 0; start < length; start += 4096)
    {
        device.process (signal, start, std::min (4096, length - start));
        ASSERT_GE (strip.getWriteIndex(), 0);
        ASSERT_LT (strip.getWriteIndex(), LiveAudioInputDisplayComp::historySize);
    }

    // After wrapping, the write index is the point count modulo the ring size.
    EXPECT_EQ (strip.getWriteIndex(), points % LiveAudioInputDisplayComp::historySize);

    float oldest = 0.0f;
    for (int k = 0; k < LiveAudioInputDisplayComp::historySize; ++k)
        oldest = std::max (oldest, strip.getPoint (k));
    EXPECT_GT (oldest, 0.0f);

    auto allZero = [&strip]
    {
        for (int k = 0; k < LiveAudioInputDisplayComp::historySize; ++k)
            if (strip.getPoint (k) != 0.0f)
                return false;
        return true;
    };

    // Stopping the device must clear the whole history.
    device.stop();
    EXPECT_TRUE (allZero()) << "cleared when the device stops";

    device.start (&strip);
    device.process (signal, 0, 40000);
    ASSERT_FALSE (allZero());
    // Calling audioDeviceAboutToStart on a running strip clears it too, just as a real restart
    // would.
    strip.audioDeviceAboutToStart (&device);
    EXPECT_TRUE (allZero()) << "cleared when the device starts";
}

TEST_F (LevelStripTest, PaintsTheNewestPointsAtTheRightInTheFirst8192Columns)
{
    struct Case
    {
        int width;
        int newestColumn;
    };

    // A strip narrower than the ring draws its newest point at the right edge (299). At width 9000
    // the test expects the newest point at column 8191 and nothing further right.
    for (auto c : { Case { 300, 299 }, Case { 9000, 8191 } })
    {
        SCOPED_TRACE (c.width);
        LiveAudioInputDisplayComp strip (true);
        FakeAudioIODevice device ("Test Line", 1, { 48000.0 });
        run (device, strip, 1);

        // Silence for a while, then four loud points.
        Signal signal (1, std::vector<float> (101 * 400 + 1, 0.0f));
        // 400 silent points plus the first sample, followed by four points at 0.9.
        signal[0].resize (signal[0].size() + 4 * 101, 0.9f);
        feed (device, signal);

        strip.setSize (c.width, 100);
        juce::Image image (juce::Image::ARGB, c.width, 100, true);
        {
            juce::Graphics g (image);
            strip.paintEntireComponent (g, true);
        }

        const auto bar = juce::Colour (0xff1070d0);
        // Row 25 lies in the upper part of the strip, which a 0.9 bar reaches and silence does
        // not. Columns 1 and 3 left of the newest point show the bar, and 10 columns left is still
        // silence.
        EXPECT_EQ (image.getPixelAt (c.newestColumn - 1, 25), bar);
        EXPECT_EQ (image.getPixelAt (c.newestColumn - 3, 25), bar);
        EXPECT_EQ (image.getPixelAt (c.newestColumn - 10, 25), juce::Colours::black);
        EXPECT_EQ (image.getPixelAt (c.newestColumn / 2, 75), juce::Colours::black);

        if (c.width > LiveAudioInputDisplayComp::historySize)
        {
            // At width 9000 the newest column itself is drawn as well.
            EXPECT_EQ (image.getPixelAt (c.newestColumn, 25), bar);
        }

        if (c.width > LiveAudioInputDisplayComp::historySize)
        {
            EXPECT_EQ (image.getPixelAt (8500, 25), juce::Colours::black) << "nothing past the ring's length";
        }
    }
}
} // namespace
