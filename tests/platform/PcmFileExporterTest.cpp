/*
 * Tests for PcmFileExporter. Each test's fixture writes a 24-bit stereo WAV whose samples encode
 * their own position, then uses ffmpeg to turn it into ALAC, so the source is lossless and every
 * value can be checked exactly. Jobs go either through start, which queues onto the fixture's
 * SerialWorkQueue and reports through a callback on that queue's thread, or through convert, which
 * runs in the calling thread. The tests check the PCM output, refusals made before anything is
 * queued, write failures and calling a job off. Failed, refused and called-off jobs must leave any
 * existing destination untouched and no partial file behind.
 */
#include "FailingOutputStream.h"
#include "MediaFixtures.h"
#include "StallingOutputStream.h"
#include "WaitUntil.h"

#include "media/PcmFileExporter.h"

#include <atomic>
#include <csignal>
#include <sys/resource.h>

using namespace tavlin::media;
using tavlin::test::ScratchFolder;

namespace
{
// The source's rate; it is also the timescale of the offset, so the offset counts source frames.
constexpr double rate = 44100.0;
// Frames in the source; output at the same rate from the offset holds 30000 - 1234 = 28766 frames.
constexpr int64_t length = 30000;
constexpr int offset = 1234;

/** A counter: each sample names its own position, different per channel, exact in 24 bits. */
float counter (int64_t n, int ch)
{
    // The numerator is an integer in [-2000, 2000], so each value is a multiple of 1/4096; 24-bit
    // PCM steps by 2^-23, so it holds these values exactly, e.g. n = 0, ch = 1 gives -1000/4096.
    return (float) ((n * 7 + ch * 1000) % 4001 - 2000) / 4096.0f;
}

class PcmFileExporterFixture : public ::testing::Test
{
protected:
    // A failed ASSERT here stops the test before its body runs, so no test reads a missing source.
    void SetUp() override
    {
        const auto wav = scratch.file ("counter.wav");
        ASSERT_TRUE (tavlin::test::writeWav (wav, rate, 2, length, 24, counter));
        processed = scratch.file ("processed.m4a");
        ASSERT_TRUE (tavlin::test::runFfmpeg ("-i " + wav.getFullPathName().quoted() + " -c:a alac "
                                              + processed.getFullPathName().quoted()));
        // Lets the manager open the WAV and AIFF outputs when they are read back.
        manager.registerBasicFormats();
    }

    ScratchFolder scratch;
    juce::File processed;
    juce::AudioFormatManager manager;
    // The tests check this name from inside callbacks to prove that jobs run on the queue's
    // thread.
    SerialWorkQueue queue { "assetWriterQueue" };
};
} // namespace

TEST_F (PcmFileExporterFixture, WritesTwentyFourBitPcmFromTheOffsetOnward)
{
    struct Case
    {
        const char* name;
        MediaFileType type;
        double rate;
        int channels;
        const char* magic;
    };

    // Covers both containers, a mono downmix and a change of rate.
    const Case cases[] = {
        { "out.wav", MediaFileType::wave, 44100.0, 2, "RIFF" },
        { "out.aif", MediaFileType::aiff, 44100.0, 2, "FORM" },
        { "mono.wav", MediaFileType::wave, 44100.0, 1, "RIFF" },
        { "up.wav", MediaFileType::wave, 48000.0, 2, "RIFF" },
    };

    // Filled only on the queue's thread and read only after waitUntilIdle, so it needs no lock.
    std::vector<juce::String> finished;

    for (const auto& c : cases)
    {
        PcmFileExporter::Request request;
        request.source = processed;
        request.offset = MediaTime::make (offset, (int32_t) rate);
        request.destination = scratch.file (c.name);
        request.type = c.type;
        request.sampleRate = c.rate;
        request.channels = c.channels;
        juce::String error;
        ASSERT_TRUE (PcmFileExporter::start (queue, request, error,
                                             [&finished, name = juce::String (c.name)] (bool ok, const juce::String& e)
                                             {
                                                 EXPECT_TRUE (ok) << e;
                                                 EXPECT_EQ (juce::Thread::getCurrentThread()->getThreadName(),
                                                            "assetWriterQueue");
                                                 finished.push_back (name);
                                             }))
            << error;
    }

    // Every callback has run once this returns, so finished is complete.
    ASSERT_TRUE (queue.waitUntilIdle());
    ASSERT_EQ (finished.size(), std::size (cases));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        // Jobs were queued in case order, and a serial queue must finish them in that order.
        EXPECT_EQ (finished[i], c.name) << "jobs ran out of order";

        const auto file = scratch.file (c.name);
        juce::MemoryBlock head;
        file.loadFileAsData (head);
        ASSERT_GT (head.getSize(), 12u);
        EXPECT_EQ (juce::String::fromUTF8 ((const char*) head.getData(), 4), c.magic);

        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ ((int) reader->numChannels, c.channels);

        juce::AudioBuffer<float> data ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&data, 0, data.getNumSamples(), 0, true, true);

        // At the source rate the samples compare one for one: output frame n is source frame n +
        // offset.
        if (c.rate == rate)
        {
            ASSERT_EQ (reader->lengthInSamples, length - offset);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int n = 0; n < data.getNumSamples(); ++n)
                {
                    // Mono output is the mean of the two source channels.
                    const float expected = c.channels == 2 ? counter (n + offset, ch)
                                                           : 0.5f * (counter (n + offset, 0) + counter (n + offset, 1));
                    ASSERT_NEAR (data.getSample (ch, n), expected, 1.0e-6f) << "channel " << ch << " sample " << n;
                }
        }
        else
        {
            // Resampled output is checked only for length: 28766 * 48000 / 44100 is about 31309.93
            // frames, within 2.
            const double expectedLength = (double) (length - offset) * c.rate / rate;
            EXPECT_NEAR ((double) reader->lengthInSamples, expectedLength, 2.0);
        }
    }
}

// start must refuse these at once: it returns false with a text, queues nothing, never calls back
// and creates no destination.
TEST_F (PcmFileExporterFixture, RefusesWhatItCannotDoBeforeQueueingAnything)
{
    const auto text = scratch.file ("text.m4a");
    text.replaceWithText ("no sound here");

    struct Case
    {
        const char* name;
        juce::File source, destination;
        MediaFileType type;
    };

    const Case cases[] = {
        { "unreadable source", text, scratch.file ("a.wav"), MediaFileType::wave },
        { "missing source", scratch.file ("none.m4a"), scratch.file ("b.wav"), MediaFileType::wave },
        { "missing folder", processed, scratch.file ("no/folder/c.wav"), MediaFileType::wave },
        { "not a PCM type", processed, scratch.file ("d.mov"), MediaFileType::quickTimeMovie },
        { "destination is a folder", processed, scratch.get(), MediaFileType::wave },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PcmFileExporter::Request request;
        request.source = c.source;
        request.destination = c.destination;
        request.type = c.type;
        juce::String error;
        bool ran = false;
        EXPECT_FALSE (PcmFileExporter::start (queue, request, error, [&] (bool, const juce::String&) { ran = true; }));
        EXPECT_TRUE (error.isNotEmpty());
        // Lets anything that might have been queued run, so a stray callback would show up in ran.
        queue.waitUntilIdle();
        EXPECT_FALSE (ran);

        // This destination is the scratch folder itself, which exists already.
        if (c.destination != scratch.get())
        {
            EXPECT_FALSE (c.destination.exists());
        }
    }
}

TEST_F (PcmFileExporterFixture, AFullDiskFailsWithATextAndNoFile)
{
    PcmFileExporter::Request request;
    request.source = processed;
    request.destination = scratch.file ("full.wav");

    // A file size limit makes writes fail as they would on a full disk.
    signal (SIGXFSZ, SIG_IGN);
    rlimit saved {};
    getrlimit (RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // 16 KiB, well below the size of any export of 28766 frames.
    limited.rlim_cur = 16 * 1024;
    setrlimit (RLIMIT_FSIZE, &limited);
    juce::String error;
    const bool ok = PcmFileExporter::convert (request, error);
    // Restored before any assertion can end the test, so later writes are not limited.
    setrlimit (RLIMIT_FSIZE, &saved);

    EXPECT_FALSE (ok);
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_FALSE (request.destination.exists());
    // A failed conversion must also remove its partial file.
    EXPECT_TRUE (scratch.get().findChildFiles (juce::File::findFiles, false, "*partial*").isEmpty());
}

// A write that fails anywhere, up to the header completed at the very end, leaves no file and an existing
// destination as it was.
TEST_F (PcmFileExporterFixture, AWriteThatFailsAnywhereIsAFailure)
{
    struct Case
    {
        const char* what;
        // The stream accepts this many bytes before its writes fail; rewritesFail also makes
        // writes fail after seeking back to finish the header.
        size_t bytesThatFit;
        bool rewritesFail;
    };

    const Case cases[] = {
        { "nothing fits", 0, false },
        { "the disk fills in the middle", 60000, false },
        { "the header cannot be completed at the end", 100000000, true },
    };

    const auto destination = scratch.file ("copy.wav");
    // Content that no copy could hold, so any change to the destination shows.
    ASSERT_TRUE (destination.replaceWithText ("the copy saved yesterday"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PcmFileExporter::Request request;
        request.source = processed;
        request.destination = destination;
        // Captures the case by value, since the stream may be opened after the loop variable has
        // moved on.
        request.openStream = [c] (const juce::File& file)
        { return std::make_unique<tavlin::test::FailingOutputStream> (file, c.bytesThatFit, c.rewritesFail); };

        juce::String error;
        EXPECT_FALSE (PcmFileExporter::convert (request, error));
        EXPECT_TRUE (error.contains ("copy.wav")) << error;
        EXPECT_EQ (destination.loadFileAsString(), "the copy saved yesterday");
        EXPECT_TRUE (scratch.get()
                         .findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*partial*")
                         .isEmpty());
        // Only counter.wav, processed.m4a and copy.wav remain; this count also sees hidden files,
        // which the search above skips.
        EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles), 3) << "no partial file left";
    }

    // Room enough, and the copy replaces the old one.
    PcmFileExporter::Request request;
    request.source = processed;
    request.destination = destination;
    request.openStream = [] (const juce::File& file)
    { return std::make_unique<tavlin::test::FailingOutputStream> (file, 100000000); };
    juce::String error;
    EXPECT_TRUE (PcmFileExporter::convert (request, error)) << error;
    juce::AudioBuffer<float> written;
    ASSERT_TRUE (tavlin::test::readAll (manager, destination, written));
    // All 30000 frames come through, because this request sets no offset.
    EXPECT_EQ (written.getNumSamples(), length);
}

// The control shows how far a conversion has got, and one called off never puts its copy in place: not
// while it is stuck, and not when its storage answers again and it could finish.
TEST_F (PcmFileExporterFixture, AConversionCalledOffLeavesTheDestinationAsItWas)
{
    const auto destination = scratch.file ("copy.aif");
    ASSERT_TRUE (destination.replaceWithText ("the copy saved yesterday"));
    // Manual reset: once signalled, it stays signalled, so every stalled write can go on.
    auto release = std::make_shared<juce::WaitableEvent> (true);

    PcmFileExporter::Request request;
    request.source = processed;
    request.destination = destination;
    request.type = MediaFileType::aiff;
    request.control = std::make_shared<PcmFileExporter::Control>();
    request.openStream = [release] (const juce::File& file)
    { return std::make_unique<tavlin::test::StallingOutputStream> (file, 100000, release); };

    // Atomic, because the callback writes them on the queue's thread while this thread polls;
    // failure is read only after the queue is idle.
    std::atomic<bool> finished { false }, succeeded { true };
    juce::String failure;
    juce::String error;
    ASSERT_TRUE (PcmFileExporter::start (queue, request, error,
                                         [&] (bool ok, const juce::String& e)
                                         {
                                             failure = e;
                                             succeeded = ok;
                                             finished = true;
                                         }))
        << error;

    // Stuck part of the way in.
    const auto& control = *request.control;
    // Progress shows up before the stall, once the stream has taken its first bytes.
    EXPECT_TRUE (tavlin::test::pollUntil ([&] { return control.getFramesWritten() > 0; })) << "nothing was written";

    // Gives the job time to reach the stall, so the counts below stay strictly between 0 and the
    // total.
    juce::Thread::sleep (200);
    EXPECT_EQ (control.getTotalFrames(), length);
    EXPECT_GT (control.getFramesWritten(), 0);
    EXPECT_LT (control.getFramesWritten(), length);
    EXPECT_FALSE (finished.load());

    // The second call also returns true: a control that has been called off stays called off.
    EXPECT_TRUE (request.control->callOff());
    EXPECT_TRUE (request.control->callOff()) << "called off once and for all";
    // Freeing the storage lets the job run on, and it must still fail rather than put its copy in
    // place.
    release->signal();
    ASSERT_TRUE (queue.waitUntilIdle (tavlin::test::hangLimitMs));

    EXPECT_TRUE (finished.load());
    EXPECT_FALSE (succeeded.load());
    EXPECT_TRUE (failure.contains ("called off")) << failure;
    EXPECT_EQ (destination.loadFileAsString(), "the copy saved yesterday");
    EXPECT_TRUE (scratch.get()
                     .findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*partial*")
                     .isEmpty());
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles), 3) << "no partial file left";

    // Not called off, the same conversion counts every frame and replaces the old copy.
    request.control = std::make_shared<PcmFileExporter::Control>();
    request.openStream = nullptr;
    EXPECT_TRUE (PcmFileExporter::convert (request, error)) << error;
    EXPECT_EQ (request.control->getFramesWritten(), length);
    // Once the copy is in place, callOff returns false.
    EXPECT_FALSE (request.control->callOff()) << "too late: the copy is in place";
    juce::AudioBuffer<float> written;
    ASSERT_TRUE (tavlin::test::readAll (manager, destination, written));
    EXPECT_EQ (written.getNumSamples(), length);
}
