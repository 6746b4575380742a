/*
 * Tests of the media player, each run against a one-second, 24-bit stereo counter WAV written into
 * a fresh scratch folder, with some tests adding movies made by ffmpeg. Every test loads an item
 * or composition with replaceCurrentItem, adds its observers, then plays. Most players use the
 * manual output, so the test itself pulls frames through drain or the engine's readOutput and can
 * compare every sample. The checks cover exact samples and clock, end and time notifications,
 * seeks and steps, resampling, which video frame is shown, and whether the player's two threads
 * sleep while idle.
 */
#include "DelayGainTap.h"
#include "MediaFixtures.h"
#include "PlayerDrain.h"
#include "ThreadWakeups.h"
#include "WaitUntil.h"

#include "gui/VideoFrameComponent.h"
#include "media/MediaPlayer.h"
#include "media/VideoFrameDecoder.h"

using namespace tavlin::media;
using tavlin::gui::toImage;
using tavlin::gui::VideoFrameComponent;
using tavlin::test::drain;
using tavlin::test::ScratchFolder;

namespace
{
// The counter WAV's rate, which also converts clock times to sample counts throughout.
constexpr double rate = 44100.0;
// One second of frames at that rate, so each item's duration is 1.0 s.
constexpr int64_t length = 44100;

// Test signal that makes each sample's position identifiable: n*3 mod 2001 repeats every 667
// samples, and the 500 offset keeps the two channels apart.
float counter (int64_t n, int ch)
{
    // The result is k/2048 for an integer k in [-1000, 1000], about ±0.488. A 24-bit WAV stores
    // such values exactly, so played samples can be compared with == and not a tolerance. For
    // example n=0, ch=1 gives (500-1000)/2048 = -0.244140625.
    return (float) ((n * 3 + ch * 500) % 2001 - 1000) / 2048.0f;
}

/** Every frame of a file's picture in the decoder's order; none, with a failure, if it cannot be opened. */
std::vector<VideoFrameDecoder::Frame> decodeFrames (const juce::File& file)
{
    juce::String error;
    // A null decoder adds a test failure with the error text and returns an empty vector, so
    // callers also assert on the count.
    auto decoder = VideoFrameDecoder::open (file, -1, error);
    std::vector<VideoFrameDecoder::Frame> frames;

    if (decoder == nullptr)
    {
        ADD_FAILURE() << error;
        return frames;
    }

    VideoFrameDecoder::Frame frame;

    // Reads until next() returns false and copies each frame, so the result holds the whole
    // stream.
    while (decoder->next (frame))
        frames.push_back (frame);

    return frames;
}

class MediaPlayerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Creates the message manager, since tests check that end and time observers run on the
        // message thread.
        juce::MessageManager::getInstance();
        wav = scratch.file ("counter.wav");
        // Twenty-four bits keep the counter values exact (see counter), which every sample-exact
        // check relies on.
        ASSERT_TRUE (tavlin::test::writeWav (wav, rate, 2, length, 24, counter));
    }

    std::unique_ptr<MediaPlayerItem> makeItem (const juce::File& file)
    {
        MediaAsset asset (file);
        // The item wraps a composition of the whole asset, so its duration is the file's length.
        return std::make_unique<MediaPlayerItem> (MediaComposition::fromAsset (asset));
    }

    ScratchFolder scratch;
    juce::File wav;
};
} // namespace

TEST_F (MediaPlayerFixture, PlaysEverySampleOnceThroughTheTapAndAnnouncesTheEnd)
{
    // Declared before the player so it is destroyed after it, since the player still calls the tap
    // while it tears down.
    tavlin::test::DelayGainTap client (0, 1.0f); // outlives the player, also when an assertion ends the test
    // Manual output: nothing plays until the test pulls frames, so the sample order can be
    // checked.
    MediaPlayer player (nullptr, MediaPlayer::Output::manual);
    client.record = true;
    auto item = makeItem (wav);
    std::shared_ptr<AudioProcessingTap> tap;
    // The mix is keyed on the first audio track's ID. makeMix also fills tap, and the test holds
    // that pointer so it can check finalisation later.
    item->setAudioMix (client.makeMix (item->getAsset().getFirstTrack (MediaType::audio)->trackID, tap));
    player.replaceCurrentItem (std::move (item));
    // The item is ready as soon as it is set, and the tap was prepared once with the file's rate
    // and channel count.
    ASSERT_EQ (player.getCurrentItem()->getStatus(), MediaPlayerItem::Status::readyToPlay);
    EXPECT_EQ (client.prepares.load(), 1);
    EXPECT_EQ (client.preparedRate, rate);
    EXPECT_EQ (client.preparedChannels, 2);
    EXPECT_NEAR (player.getDuration().seconds(), 1.0, 1.0e-6);

    int rateChanges = 0, ends = 0;
    bool onMessageThread = true;
    player.addRateObserver ([&] { ++rateChanges; });
    player.addItemEndObserver (
        [&]
        {
            ++ends;
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        });

    player.play();
    // play() fires the rate observer right away; a second call comes only when the item's end
    // pauses playback.
    EXPECT_EQ (rateChanges, 1);
    EXPECT_EQ (player.getRate(), 1.0f);

    // Pulls output until the clock reaches length, so a correct player yields exactly one second.
    const auto played = drain (player, length);
    ASSERT_EQ (played.getNumSamples(), length);

    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < length; ++n)
            ASSERT_EQ (played.getSample (ch, n), counter (n, ch)) << "channel " << ch << " sample " << n;

    // Waits for the end notification, then runs the message loop 50 more ms so a duplicate
    // notification would show up in the count.
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return ends > 0; }));
    tavlin::test::runMessageLoopFor (50);
    EXPECT_EQ (ends, 1);
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (player.getRate(), 0.0f) << "the default action at the end pauses";
    EXPECT_EQ (rateChanges, 2);
    // The clock's raw value equals the frame count, so the clock stops on the last frame and not
    // past it.
    EXPECT_EQ (player.getCurrentTime().value, length);

    // The tap saw each sample once, in order, in blocks of at most 4096 frames.
    EXPECT_EQ (client.framesProcessed.load(), length);
    EXPECT_LE (client.largestBlock.load(), 4096);
    ASSERT_EQ ((int64_t) client.seen.size(), length);

    // The tap records channel 0 only, so the expected value is counter(n, 0).
    for (int n = 0; n < length; ++n)
        ASSERT_EQ (client.seen[(size_t) n], counter (n, 0)) << "sample " << n;

    // Releasing the item must unprepare the tap once. After the test drops its own pointer the tap
    // must be finalised, which shows the player kept no reference.
    player.replaceCurrentItem (nullptr);
    EXPECT_EQ (client.unprepares.load(), 1);
    tap.reset();
    EXPECT_TRUE (client.finalised.load()) << "the player kept the tap after it let the item go";
}

TEST_F (MediaPlayerFixture, SeeksAndStepsExactly)
{
    MediaPlayer player (nullptr, MediaPlayer::Output::manual);
    player.replaceCurrentItem (makeItem (wav));
    std::vector<double> observed;
    // Fires every tenth of a second of media time; a seek must also report its target at once.
    player.addPeriodicTimeObserver (MediaTime::make (1, 10), [&] (MediaTime t) { observed.push_back (t.seconds()); });

    // The targets include the start and a position near the end, chosen so each 3000-frame run
    // ends before length (40001 + 3000 = 43001 < 44100).
    for (int64_t target : { (int64_t) 12345, (int64_t) 0, (int64_t) 40001, (int64_t) 777 })
    {
        SCOPED_TRACE (target);
        // Zero tolerances on both sides ask for an exact seek, so the clock must land on the
        // target sample.
        player.seekToTime (MediaTime::make (target, 44100), MediaTime::zero(), MediaTime::zero());
        EXPECT_EQ (player.getCurrentTime().toSamples (rate), target);
        ASSERT_FALSE (observed.empty());
        EXPECT_DOUBLE_EQ (observed.back(), (double) target / rate) << "a seek tells the time observers";

        player.play();
        // drain stops at target + 3000, so the buffer holds exactly the 3000 frames after the
        // seek.
        const auto played = drain (player, target + 3000);
        player.pause();
        ASSERT_EQ (played.getNumSamples(), 3000);

        for (int n = 0; n < played.getNumSamples(); ++n)
            ASSERT_EQ (played.getSample (1, n), counter (target + n, 1)) << "sample " << n;
    }

    // Without a picture a step is a thirtieth of a second.
    player.seekToTime (MediaTime::make (1000, 44100));
    player.stepByCount (3);
    EXPECT_EQ (player.getCurrentTime().toSamples (rate), 1000 + 4410);
    player.stepByCount (-1);
    EXPECT_EQ (player.getCurrentTime().toSamples (rate), 1000 + 4410 - 1470);
}

TEST_F (MediaPlayerFixture, ResamplesToTheOutputRateAndKeepsTheClockInMediaFrames)
{
    MediaPlayer player (nullptr, MediaPlayer::Output::manual);
    player.replaceCurrentItem (makeItem (wav));
    // A 48 kHz mono output against a 44.1 kHz stereo source, so the engine must resample and mix
    // down.
    player.getEngine().setOutputFormat (48000.0, 1);
    player.play();

    auto& engine = player.getEngine();
    juce::AudioBuffer<float> block (1, 480);
    int64_t outputFrames = 0;

    // The attempt limit keeps a stalled engine from hanging the test.
    for (int attempts = 0; !engine.hasReachedEnd() && attempts < 100000; ++attempts)
    {
        // Whole blocks, as a device takes them, unless the end is near: a slow render thread may not starve it.
        for (int waited = 0; waited < 200 && engine.getQueuedFrames() < block.getNumSamples(); ++waited)
            juce::Thread::sleep (1);

        // A read that does not move the position produced nothing, so those frames are not counted
        // and the loop sleeps before retrying.
        const auto before = engine.getPosition();
        engine.readOutput (block.getArrayOfWritePointers(), 1, block.getNumSamples());

        if (engine.getPosition() == before)
            juce::Thread::sleep (1);
        else
            outputFrames += block.getNumSamples();
    }

    EXPECT_TRUE (engine.hasReachedEnd());
    // Position counts source frames, so it ends at 44100 whatever the output rate.
    EXPECT_EQ (engine.getPosition(), length);
    // One second at 48 kHz is 44100 * 48000 / 44100 = 48000 output frames, give or take two
    // 480-frame blocks for the partial reads near the end.
    EXPECT_NEAR ((double) outputFrames, length * 48000.0 / rate, 2.0 * block.getNumSamples());
}

TEST_F (MediaPlayerFixture, TheNullClockRunsWithoutASoundCard)
{
    const auto shortFile = scratch.file ("short.wav");
    // A quarter second (11025 frames) of mono 16-bit keeps this real-time test short.
    ASSERT_TRUE (tavlin::test::writeWav (shortFile, rate, 1, 11025, 16, counter));

    juce::AudioDeviceManager noDevices;
    // The device manager never opens a device, so playback must run on a clock of its own and in
    // real time.
    MediaPlayer player (&noDevices); // no device open: the null clock plays
    player.replaceCurrentItem (makeItem (shortFile));
    // With no action at the end the rate should stay 1.0 after the end, unlike the default pause.
    player.setActionAtItemEnd (MediaPlayer::ActionAtItemEnd::none);

    std::vector<double> times;
    bool onMessageThread = true;
    player.addPeriodicTimeObserver (
        MediaTime::make (1, 10),
        [&] (MediaTime t)
        {
            times.push_back (t.seconds());
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
    int ends = 0;
    player.addItemEndObserver ([&] { ++ends; });

    player.play();
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return ends > 0; }));
    EXPECT_EQ (ends, 1);
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (player.getRate(), 1.0f) << "with no action at the end the rate stays";
    EXPECT_EQ (player.getCurrentTime().toSamples (rate), 11025);
    // At least two reports over a quarter second at 0.1 s spacing, rising in order, show the clock
    // moved forward.
    ASSERT_GE (times.size(), 2u);
    EXPECT_TRUE (std::is_sorted (times.begin(), times.end())) << "time went backwards";
    EXPECT_GT (times.back(), times.front());
}

TEST_F (MediaPlayerFixture, ShowsThePictureByTheClockPlusTheVideoOffset)
{
    const auto movie = scratch.file ("movie.mp4");
    // Makes a 160x120, 25 fps test picture with the counter as AAC sound, cut by -t 1 to one
    // second, which is about 25 frames.
    ASSERT_TRUE (tavlin::test::runFfmpeg (
        "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -i " + wav.getFullPathName().quoted()
        + " -map 0 -map 1 -c:v mpeg4 -q:v 3 -c:a aac -t 1 " + movie.getFullPathName().quoted()));

    // The source's own frames, for reference.
    const auto frames = decodeFrames (movie);

    // At least 24 frames are needed, since the cases below index frames up to 12.
    ASSERT_GE (frames.size(), 24u);

    MediaAsset asset (movie);
    MediaComposition composition;
    // The picture starts 0.3 s into the composition while the sound starts at zero.
    const double offset = 0.3;
    const int v = composition.addTrack (MediaType::video);
    composition.insertTimeRange (v, { MediaTime::zero(), asset.getDuration() }, asset,
                                 *asset.getFirstTrack (MediaType::video), MediaTime::fromSeconds (offset, 1000));
    const int a = composition.addTrack (MediaType::audio);
    composition.insertTimeRange (a, { MediaTime::zero(), asset.getDuration() }, asset,
                                 *asset.getFirstTrack (MediaType::audio), MediaTime::zero());

    MediaPlayer player (nullptr, MediaPlayer::Output::manual);
    player.replaceCurrentItem (std::make_unique<MediaPlayerItem> (composition));
    ASSERT_EQ (player.getCurrentItem()->getStatus(), MediaPlayerItem::Status::readyToPlay);

    // The picture follows a seek once decoded; until then the one shown before stays.
    const auto seekAndWait = [&] (double seconds)
    {
        // Seeks in milliseconds, then waits until the engine reports the picture seek done before
        // taking the shown frame.
        player.seekToTime (MediaTime::fromSeconds (seconds, 1000));
        EXPECT_TRUE (tavlin::test::waitUntil ([&] { return !player.getEngine().isVideoSeeking(); }));
        return toImage (player.getCurrentVideoFrame());
    };

    // Before the video's offset its first frame shows already (a rewind shows a picture, not black).
    const std::pair<double, int> cases[] = { { offset + 0.5, -1 },
                                             { 0.1, 0 },
                                             { 0.0, 0 },
                                             { offset + frames[0].seconds + 0.01, 0 },
                                             { offset + frames[5].seconds + 0.01, 5 },
                                             { offset + frames[12].seconds + 0.01, 12 } };

    for (auto [seconds, k] : cases)
    {
        SCOPED_TRACE (seconds);
        const auto shown = seekAndWait (seconds);

        if (k < 0)
            continue;

        ASSERT_TRUE (shown.isValid());
        ASSERT_EQ (shown.getWidth(), 160);
        ASSERT_EQ (shown.getHeight(), 120);

        const auto expected = toImage (frames[(size_t) k].picture);
        int differing = 0;

        // Compares every seventh pixel (23 columns by 18 rows, 414 points) exactly, since the
        // decoder and the player decode the same bitstream.
        for (int y = 0; y < 120; y += 7)
            for (int x = 0; x < 160; x += 7)
                differing += shown.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << "not the frame that shows at this time";
    }

    // The component draws the frame: a snapshot at the picture's size holds its pixels.
    VideoFrameComponent view (player);
    // Sized to the picture, so snapshot pixels line up one to one with the frame's.
    view.setBounds (0, 0, 160, 120);
    view.refresh();
    const auto snapshot = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    const auto current = toImage (player.getCurrentVideoFrame());
    ASSERT_TRUE (current.isValid());
    EXPECT_EQ (snapshot.getPixelAt (80, 60), current.getPixelAt (80, 60));
    EXPECT_EQ (snapshot.getPixelAt (10, 100), current.getPixelAt (10, 100));
}

TEST_F (MediaPlayerFixture, TheItemEndsWithTheCompositionSoTheDelayedPictureAndSoundComeOutWhole)
{
    // A processor's delay: the tap puts the sound out 0.3 s late, the composition the picture.
    constexpr int delay = 13230;
    const auto movie = scratch.file ("movie.mp4");
    // A one-second, 25 fps picture with no sound; the sound comes from the counter WAV.
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg4 -q:v 3 "
                                          + movie.getFullPathName().quoted()));

    MediaAsset pictures (movie), sound (wav);
    MediaComposition composition;
    const int v = composition.addTrack (MediaType::video);
    composition.insertTimeRange (v, { MediaTime::zero(), pictures.getDuration() }, pictures,
                                 *pictures.getFirstTrack (MediaType::video), MediaTime::make (delay, (int32_t) rate));
    const int a = composition.addTrack (MediaType::audio);
    composition.insertTimeRange (a, { MediaTime::zero(), sound.getDuration() }, sound,
                                 *sound.getFirstTrack (MediaType::audio), MediaTime::zero());
    const auto end = composition.getDuration().toSamples (rate);
    // The composition ends where the delayed picture does: 44100 + 13230 = 57330 frames.
    ASSERT_EQ (end, length + delay);

    // The source's last frame, for reference.
    const auto decoded = decodeFrames (movie);
    ASSERT_FALSE (decoded.empty());
    const auto& last = decoded.back();

    // The sample from which the last frame should show. For example, a frame at 0.96 s gives
    // ceil(42336) + 13230 = 55566.
    const auto lastShownFrom = (int64_t) std::ceil ((last.seconds * rate)) + delay;
    const auto lastImage = toImage (last.picture);

    // The tap's client outlives the player, which unprepares the tap when it goes.
    tavlin::test::DelayGainTap client (delay, 1.0f);
    MediaPlayer player (nullptr, MediaPlayer::Output::manual);
    auto item = std::make_unique<MediaPlayerItem> (composition);
    std::shared_ptr<AudioProcessingTap> tap;
    item->setAudioMix (client.makeMix (a, tap));
    player.replaceCurrentItem (std::move (item));
    ASSERT_EQ (player.getCurrentItem()->getStatus(), MediaPlayerItem::Status::readyToPlay);
    EXPECT_EQ (player.getEngine().getLengthFrames(), end);

    int ends = 0;
    player.addItemEndObserver ([&] { ++ends; });
    player.play();

    auto& engine = player.getEngine();
    std::vector<float> heard;
    // Blocks of 441 frames (10 ms) give the picture thread many chances to catch up as the end
    // nears.
    juce::AudioBuffer<float> block (2, 441);
    bool lastFrameShown = false;

    for (int attempts = 0; !engine.hasReachedEnd() && attempts < 200000; ++attempts)
    {
        const auto before = engine.getPosition();
        engine.readOutput (block.getArrayOfWritePointers(), 2, block.getNumSamples());
        // Only the frames the position advanced by are kept, so heard holds each rendered frame
        // once.
        const auto got = (int) (engine.getPosition() - before);
        heard.insert (heard.end(), block.getReadPointer (0), block.getReadPointer (0) + got);

        if (got == 0)
            juce::Thread::sleep (1);
        else if (engine.getPosition() >= lastShownFrom && !lastFrameShown)
            lastFrameShown = static_cast<bool> (tavlin::test::pollUntil (
                [&]
                {
                    const auto shown = toImage (player.getCurrentVideoFrame());
                    return shown.isValid() && shown.getPixelAt (80, 60) == lastImage.getPixelAt (80, 60)
                           && shown.getPixelAt (20, 100) == lastImage.getPixelAt (20, 100);
                },
                5));
    }

    ASSERT_TRUE (engine.hasReachedEnd());
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return ends > 0; }));
    EXPECT_EQ (ends, 1);
    EXPECT_EQ (player.getCurrentTime().toSamples (rate), end) << "the clock stops at the composition's end";
    EXPECT_DOUBLE_EQ (player.getCurrentTime().seconds() / player.getDuration().seconds(), 1.0);
    EXPECT_TRUE (lastFrameShown) << "the delayed picture's last frame was never shown";

    // All of the delayed sound came out, every sample once.
    ASSERT_EQ ((int64_t) heard.size(), end);

    // The first 13230 heard frames are the tap's delay, and after them channel 0 must be the
    // counter in order.
    for (int n = 0; n < length; ++n)
        ASSERT_EQ (heard[(size_t) (n + delay)], counter (n, 0)) << "sample " << n;
}

TEST_F (MediaPlayerFixture, APausedPlayersThreadsSleepAndEveryRequestWakesThem)
{
    using tavlin::test::ThreadWakeups;

    const auto movie = scratch.file ("movie.mp4");
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg4 -q:v 3 "
                                          + movie.getFullPathName().quoted()));

    std::vector<juce::Image> frames;

    for (const auto& frame : decodeFrames (movie))
        frames.push_back (toImage (frame.picture));

    // One second at 25 fps gives exactly 25 frames, which the random seeks below index by k in [0,
    // 25).
    ASSERT_EQ (frames.size(), 25u);

    // The movie's picture with the counter as its sound, so that every sample heard can be checked.
    MediaAsset pictures (movie), sound (wav);
    MediaComposition composition;
    const int v = composition.addTrack (MediaType::video);
    composition.insertTimeRange (v, { MediaTime::zero(), pictures.getDuration() }, pictures,
                                 *pictures.getFirstTrack (MediaType::video), MediaTime::zero());
    const int a = composition.addTrack (MediaType::audio);
    composition.insertTimeRange (a, { MediaTime::zero(), sound.getDuration() }, sound,
                                 *sound.getFirstTrack (MediaType::audio), MediaTime::zero());

    auto player = std::make_unique<MediaPlayer> (nullptr, MediaPlayer::Output::manual);
    // The names under which the player's threads are counted by the wakeup tracker.
    const char* const threads[] = { "Media render", "Media picture" };

    // The sleeps of the player's threads over half a second, once they are done with what was asked: a
    // loaded machine may keep them at it for long, so the half seconds are counted until one finds them
    // at rest (or the hang limit passes), and a thread that looks in a loop is never at rest.
    const auto sleepsAtRest = [&]
    {
        const auto atRest = [&] (const std::map<juce::String, long long>& counts)
        {
            // A thread counts as at rest when it woke at most once in the window, which leaves
            // room for the one signal that ends a request.
            for (auto* name : threads)
                if (ThreadWakeups::of (counts, name) > 1)
                    return false;

            return true;
        };

        // Repeats half-second windows until both threads rest or the hang limit passes, so a busy
        // machine delays the test without failing it.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + tavlin::test::hangLimitMs;
        std::map<juce::String, long long> counts;

        do
        {
            const auto before = ThreadWakeups::take();
            juce::Thread::sleep (500);
            counts = ThreadWakeups::since (before);
        } while (!atRest (counts) && juce::Time::getMillisecondCounterHiRes() < deadline);

        // Each name must appear in the counts at all; a missing entry means the thread is not
        // running.
        for (auto* name : threads)
            EXPECT_EQ (counts.count (name), 1u) << name << " is not running";

        return counts;
    };

    const auto expectAtRest = [&] (const char* after)
    {
        SCOPED_TRACE (after);
        const auto counts = sleepsAtRest();

        // A thread that looks in a loop would sleep hundreds of times; one at rest only if a signal woke it.
        for (auto* name : threads)
            EXPECT_LE (ThreadWakeups::of (counts, name), 1) << name << " kept waking with nothing to do";
    };

    const auto shows = [&] (size_t k)
    {
        // The picture is compared only once the engine says the video seek finished.
        if (!tavlin::test::waitUntil ([&] { return !player->getEngine().isVideoSeeking(); }))
            return ::testing::AssertionFailure() << "the picture never came";

        const auto shown = toImage (player->getCurrentVideoFrame());

        if (!shown.isValid())
            return ::testing::AssertionFailure() << "no picture";

        for (int y = 0; y < 120; y += 7)
            for (int x = 0; x < 160; x += 7)
                if (shown.getPixelAt (x, y) != frames[k].getPixelAt (x, y))
                    return ::testing::AssertionFailure() << "not frame " << k;

        return ::testing::AssertionSuccess();
    };

    const auto hears = [&] (int64_t from, int count)
    {
        player->play();
        // drain stops at from + count, so a correct player returns exactly count frames from the
        // current position.
        const auto played = drain (*player, from + count);
        player->pause();

        if (played.getNumSamples() != count)
            return ::testing::AssertionFailure() << played.getNumSamples() << " frames of " << count;

        for (int n = 0; n < count; ++n)
            if (played.getSample (0, n) != counter (from + n, 0))
                return ::testing::AssertionFailure() << "sample " << n;

        return ::testing::AssertionSuccess();
    };

    player->replaceCurrentItem (std::make_unique<MediaPlayerItem> (composition));
    ASSERT_EQ (player->getCurrentItem()->getStatus(), MediaPlayerItem::Status::readyToPlay);
    EXPECT_TRUE (shows (0));
    expectAtRest ("loaded, paused");

    // Each request, made while both threads sleep, is carried out at once and exactly, and both rest again.
    const auto frameStart = [] (int k) { return (int64_t) (k * rate / 25.0); };
    const auto seekTo = frameStart (10) + 100;
    player->seekToTime (MediaTime::make (seekTo, (int32_t) rate));
    EXPECT_EQ (player->getCurrentTime().toSamples (rate), seekTo);
    EXPECT_TRUE (shows (10));
    expectAtRest ("a seek");

    player->stepByCount (1);
    // A step with a picture is one frame period, 1764 samples, which moves from 17740 into frame
    // 11, starting at 19404.
    EXPECT_EQ (player->getCurrentTime().toSamples (rate), seekTo + (int64_t) (rate / 25.0));
    EXPECT_TRUE (shows (11));
    expectAtRest ("a frame step");

    const auto position = player->getCurrentTime().toSamples (rate);
    EXPECT_TRUE (hears (position, 3000));
    expectAtRest ("playing and pausing");

    // Another rate renders the queued sound again: what is heard at 1x after it is still every sample.
    player->setRate (2.0f);
    player->pause();
    EXPECT_TRUE (hears (player->getCurrentTime().toSamples (rate), 2000));
    expectAtRest ("a rate change");

    // A fresh item built from the same composition must start again at frame 0 and sample 0.
    player->replaceCurrentItem (std::make_unique<MediaPlayerItem> (composition));
    EXPECT_TRUE (shows (0));
    EXPECT_TRUE (hears (0, 2000));
    expectAtRest ("a new item");

    // Requests in quick succession, some overtaken at once by the next: none is lost, the last is shown.
    std::mt19937 random (5);

    for (int i = 0; i < 60; ++i)
    {
        const auto k = (int) (random() % 25);

        // Every third request starts with a seek to another frame that the next seek overtakes
        // right away, so only frame k may show.
        if (i % 3 == 0)
            player->seekToTime (MediaTime::make (frameStart ((k + 7) % 25) + 50, (int32_t) rate));

        // Lands 50 samples into frame k, so rounding cannot place it in the previous frame.
        player->seekToTime (MediaTime::make (frameStart (k) + 50, (int32_t) rate));
        ASSERT_TRUE (shows ((size_t) k)) << "request " << i;
    }

    expectAtRest ("requests in quick succession");

    // Shut down while both sleep: the player goes, and so do its threads.
    player.reset();
    const auto left = ThreadWakeups::take();

    for (const auto& [id, thread] : left)
        for (auto* name : threads)
            EXPECT_NE (thread.name, juce::String (name)) << "a thread outlived its player";
}
