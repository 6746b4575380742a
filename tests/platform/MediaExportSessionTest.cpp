/*
 * Exercises MediaExportSession end to end on a generated movie: processed exports through an audio
 * tap, passthrough remuxes into several containers, extraction of plain sound, the lossless speed
 * option, and failures, cancellation and a simulated full disk. The fixture writes a 2.5 s stereo
 * noise WAV, muxes it as AAC with an MPEG-4 picture into movie.mov, and keeps the movie's decoded
 * sound as the reference that tests compare against. Every export goes through runSession, which
 * starts the session, blocks until it finishes and reports whether it completed; outputs are read
 * back with MediaAsset, AudioTrackDecoder, the packet and timeline helpers, or FFmpeg's format
 * context.
 */
#include "DelayGainTap.h"
#include "MediaFixtures.h"
#include "MediaMeasure.h"

#include "media/AudioTrackDecoder.h"
#include "media/MediaExportSession.h"
#include "media/MediaInput.h"

#include <csignal>
#include <sys/resource.h>

using namespace tavlin::media;
using tavlin::test::packetsOf;
using tavlin::test::ScratchFolder;
using tavlin::test::StreamKind;

namespace
{
// The fixture's sample rate, and the timescale of every MediaTime built from a sample count.
constexpr double rate = 44100.0;
// At 44100 Hz this is about 28 ms; it is given both to every DelayGainTap and to setTapLatency.
constexpr int latency = 1234; // deliberately not a multiple of any codec's frame
// The tap's gain; lossless outputs are compared against 0.5 times the source.
constexpr float gain = 0.5f;

// Reads a file's whole sound into one buffer sized from the decoder's reported length; a short
// read fails the test, and a file that cannot be opened gives an empty buffer, so callers' size
// assertions fail rather than touching a null decoder.
juce::AudioBuffer<float> decodeAll (const juce::File& file)
{
    juce::String error;
    auto decoder = AudioTrackDecoder::open (file, -1, error);
    EXPECT_NE (decoder, nullptr) << error;

    if (decoder == nullptr)
        return {};

    juce::AudioBuffer<float> result (decoder->getNumChannels(), (int) decoder->getLengthInSamples());
    EXPECT_EQ (decoder->read (result.getArrayOfWritePointers(), result.getNumChannels(), result.getNumSamples()),
               result.getNumSamples());
    return result;
}

bool runSession (MediaExportSession& session)
{
    // Set by the completion and checked after waitUntilFinished returns, so the completion must
    // have run by then, even for failed or cancelled exports.
    std::atomic<bool> done { false };
    session.exportAsynchronously ([&] { done = true; });
    session.waitUntilFinished();
    EXPECT_TRUE (done.load());
    // Only the completed status counts as success; failure and cancellation both return false.
    return session.getStatus() == MediaExportSession::Status::completed;
}

class MediaExportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The movie's sound: seeded noise, stereo, 2.5 s; its picture: 25 frames a second.
        const auto noise = tavlin::test::makeNoise ((size_t) soundLength * 2, 1234, 0.4f);
        const auto wav = scratch.file ("sound.wav");
        ASSERT_TRUE (tavlin::test::writeWav (wav, rate, 2, soundLength, 16,
                                             [&] (int64_t n, int ch) { return noise[(size_t) (n * 2 + ch)]; }));
        movie = scratch.file ("movie.mov");
        ASSERT_TRUE (tavlin::test::runFfmpeg (
            "-f lavfi -i testsrc=size=160x120:rate=25:duration=2.5 -i " + wav.getFullPathName().quoted()
            + " -map 0 -map 1 -c:v mpeg4 -q:v 5 -c:a aac -b:a 256k " + movie.getFullPathName().quoted()));
        // The reference is the movie's decoded AAC, not the WAV it was made from.
        source = decodeAll (movie);
        ASSERT_GT (source.getNumSamples(), 0);
    }

    /** The processed export: the movie's sound through the tap into an M4A file, with the tap's tail. */
    juce::File processedExport (const juce::String& preset, tavlin::test::DelayGainTap& client)
    {
        MediaAsset asset (movie);
        MediaComposition playback;
        const int videoID = playback.addTrack (MediaType::video);
        // The picture is placed latency samples after zero (1234/44100 s, about 28 ms) while the
        // sound starts at zero.
        playback.insertTimeRange (videoID, { MediaTime::zero(), asset.getDuration() }, asset,
                                  *asset.getFirstTrack (MediaType::video), MediaTime::make (latency, (int32_t) rate));
        const int audioID = playback.addTrack (MediaType::audio);
        playback.insertTimeRange (audioID, { MediaTime::zero(), asset.getDuration() }, asset,
                                  *asset.getFirstTrack (MediaType::audio), MediaTime::zero());

        auto session = MediaExportSession::create (playback, preset);
        EXPECT_NE (session, nullptr);
        auto out = scratch.file ("processed-" + preset + ".m4a");
        std::shared_ptr<AudioProcessingTap> tap;
        session->setAudioMix (client.makeMix (audioID, tap));
        session->setOutputFile (out);
        session->setOutputFileType (MediaFileType::appleM4A);
        // Tells the session how many samples the tap delays; the checks below expect the tap to be
        // fed that many extra frames and the result to line up with the source.
        session->setTapLatency (latency);
        EXPECT_TRUE (runSession (*session)) << session->getError();
        EXPECT_EQ (session->getProgress(), 1.0f);
        EXPECT_EQ (client.prepares.load(), 1);
        EXPECT_EQ (client.unprepares.load(), 1);
        // No block handed to the tap may exceed 4096 frames.
        EXPECT_LE (client.largestBlock.load(), 4096);
        // Every source frame plus the tail: 110250 + 1234 = 111484 frames for this fixture.
        EXPECT_EQ (client.framesProcessed.load(), source.getNumSamples() + latency);
        return out;
    }

    ScratchFolder scratch;
    juce::File movie;
    juce::AudioBuffer<float> source;
    // 2.5 s at 44100 Hz is 110250 frames per channel.
    static constexpr int64_t soundLength = (int64_t) (2.5 * rate);
};

// One remux target: container type and extension, the preset that made the processed sound,
// whether the movie's picture is copied in, and whether the sound can be checked sample for
// sample.
struct RemuxCase
{
    MediaFileType type;
    const char* extension;
    const char* intermediate;
    bool picture;
    bool lossless;
};
} // namespace

TEST_F (MediaExportFixture, ProcessedSoundLinesUpWithTheSourceInEveryRemux)
{
    // The lossy intermediate goes into every container; the lossless one into CAF and MOV.
    const RemuxCase cases[] = {
        { MediaFileType::quickTimeMovie, ".mov", "AppleM4A", true, false },
        { MediaFileType::mpeg4, ".mp4", "AppleM4A", true, false },
        { MediaFileType::appleM4V, ".m4v", "AppleM4A", true, false },
        { MediaFileType::appleM4A, ".m4a", "AppleM4A", false, false },
        { MediaFileType::coreAudioFormat, ".caf", "AppleLosslessM4A", false, true },
        { MediaFileType::quickTimeMovie, ".mov", "AppleLosslessM4A", true, true },
    };

    const auto sourcePackets = packetsOf (movie);
    ASSERT_GT (sourcePackets.size(), 50u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.extension) + " from " + c.intermediate);
        tavlin::test::DelayGainTap client (latency, gain);
        const auto processed = processedExport (c.intermediate, client);
        EXPECT_TRUE (client.finalised.load()) << "the session kept the tap after it finished";

        MediaAsset opened (movie), processedAsset (processed);
        ASSERT_TRUE (processedAsset.getResult().wasOk());
        // The processed M4A holds sound only, although its composition included the picture.
        EXPECT_FALSE (processedAsset.hasTracksWithMediaType (MediaType::video));

        MediaComposition remux;

        if (c.picture)
        {
            const int v = remux.addTrack (MediaType::video);
            remux.insertTimeRange (v, { MediaTime::zero(), opened.getDuration() }, opened,
                                   *opened.getFirstTrack (MediaType::video), MediaTime::zero());
        }

        const int a = remux.addTrack (MediaType::audio);
        // The processed file starts in step with the source: it is copied whole.
        const auto* processedSound = processedAsset.getFirstTrack (MediaType::audio);
        ASSERT_NE (processedSound, nullptr);
        // Exactly as long as the source, so the tap's 1234-frame tail is not in the file.
        EXPECT_EQ (processedSound->duration.toSamples (rate), source.getNumSamples());
        remux.insertTimeRange (a, { MediaTime::zero(), processedAsset.getDuration() }, processedAsset, *processedSound,
                               MediaTime::zero());

        auto session = MediaExportSession::create (remux, MediaExportSession::presetPassthrough);
        ASSERT_NE (session, nullptr);
        const auto out = scratch.file (juce::String ("saved") + c.intermediate + c.extension);
        session->setOutputFile (out);
        session->setOutputFileType (c.type);
        ASSERT_TRUE (runSession (*session)) << session->getError();

        MediaAsset saved (out);
        ASSERT_TRUE (saved.getResult().wasOk());
        EXPECT_EQ (saved.hasTracksWithMediaType (MediaType::video), c.picture);

        if (c.picture)
        {
            // The saved file's packet listing must equal the source movie's.
            EXPECT_EQ (packetsOf (out), sourcePackets) << "the picture was not copied unchanged";
        }

        const auto result = decodeAll (out);
        ASSERT_EQ (result.getNumChannels(), 2);
        EXPECT_EQ (result.getNumSamples(), source.getNumSamples()) << "the saved sound is not as long as the source";

        for (int ch = 0; ch < 2; ++ch)
        {
            if (c.lossless)
            {
                float worst = 0.0f;

                for (int i = 0; i < std::min (result.getNumSamples(), source.getNumSamples()); ++i)
                    worst = std::max (worst, std::abs (result.getSample (ch, i) - gain * source.getSample (ch, i)));

                EXPECT_LT (worst, 1.0e-6f) << "channel " << ch; // 24-bit rounding only
            }
            else
            {
                // Compares a 40000-sample window starting at 20000 in the source with the result
                // starting 50 earlier at 19950, so a best lag of 50 means aligned and 53 would
                // mean shifted by 3 samples.
                const int from = 20000, length = 40000;
                auto [lag, correlation] = tavlin::test::bestLag (source.getReadPointer (ch, from), length,
                                                                 result.getReadPointer (ch, from - 50),
                                                                 result.getNumSamples() - from + 50, 100);
                EXPECT_EQ (lag, 50) << "channel " << ch << " is shifted by " << lag - 50 << " samples";
                EXPECT_GT (correlation, 0.95);
                // The RMS ratio over the same window must be within 1 dB of the level the 0.5 gain
                // gives.
                const double level = result.getRMSLevel (ch, from, length) / source.getRMSLevel (ch, from, length);
                EXPECT_NEAR (tavlin::test::toDb (level), tavlin::test::toDb (gain), 1.0);
            }
        }
    }
}

TEST_F (MediaExportFixture, AacSoundPlacedAfterThePictureStartsThereAndKeepsItsLength)
{
    // The movie's AAC packets, primed, placed later than the picture: by more than the priming, by less,
    // and not at all. The copy's sound must start exactly there with the priming hidden, and be as long.
    const auto original = tavlin::test::decodeTimeline (movie);
    // The reference decode must hold all 110250 frames.
    ASSERT_EQ (original.sound.size(), (size_t) soundLength);
    MediaAsset asset (movie);

    // 13230 samples (0.3 s), 100 samples, and none.
    for (const auto delay : { (int64_t) (0.3 * rate), (int64_t) 100, (int64_t) 0 })
        for (const auto& [type, extension] :
             { std::pair { MediaFileType::quickTimeMovie, ".mov" }, std::pair { MediaFileType::mpeg4, ".mp4" },
               std::pair { MediaFileType::appleM4V, ".m4v" } })
        {
            SCOPED_TRACE (juce::String (extension) + " with the sound " + juce::String (delay) + " samples late");
            MediaComposition remux;
            const int v = remux.addTrack (MediaType::video);
            remux.insertTimeRange (v, { MediaTime::zero(), asset.getDuration() }, asset,
                                   *asset.getFirstTrack (MediaType::video), MediaTime::zero());
            const int a = remux.addTrack (MediaType::audio);
            remux.insertTimeRange (a, { MediaTime::zero(), asset.getDuration() }, asset,
                                   *asset.getFirstTrack (MediaType::audio), MediaTime::make (delay, (int32_t) rate));

            auto session = MediaExportSession::create (remux, MediaExportSession::presetPassthrough);
            ASSERT_NE (session, nullptr);
            const auto out = scratch.file ("late-" + juce::String (delay) + extension);
            session->setOutputFile (out);
            session->setOutputFileType (type);
            ASSERT_TRUE (runSession (*session)) << session->getError();

            // The sound packets must be byte-identical to the movie's, so placement comes from
            // timing alone.
            EXPECT_EQ (packetsOf (out, StreamKind::audio), packetsOf (movie, StreamKind::audio))
                << "the sound was not copied";
            const auto copy = tavlin::test::decodeTimeline (out);
            ASSERT_FALSE (copy.frameTimes.empty());
            // The gap from the first picture frame to the start of the sound, in samples, must
            // equal the delay within half a sample: for 13230, between 13229.5 and 13230.5.
            EXPECT_NEAR ((copy.audioStart - copy.frameTimes[0]) * rate, (double) delay, 0.5);
            ASSERT_EQ (copy.sound.size(), original.sound.size());

            float worst = 0.0f;

            for (size_t i = 0; i < copy.sound.size(); ++i)
                worst = std::max (worst, std::abs (copy.sound[i] - original.sound[i]));

            // Exact equality: not even rounding may differ.
            EXPECT_EQ (worst, 0.0f) << "the copy does not decode to the source's samples";
            EXPECT_EQ (decodeAll (out).getNumSamples(), soundLength) << "read back by the media layer";
        }
}

TEST_F (MediaExportFixture, ExtractsTheUnprocessedSound)
{
    // name is also the output file name; fromMovie picks the movie or the fixture's WAV as input.
    struct ExtractCase
    {
        const char* name;
        juce::String preset;
        MediaFileType type;
        bool fromMovie;
    };

    const auto wav = scratch.file ("sound.wav");
    const ExtractCase cases[] = {
        { "movie.m4a", MediaExportSession::presetAppleM4A, MediaFileType::appleM4A, true },
        { "movie-passthrough.wav", MediaExportSession::presetPassthrough, MediaFileType::wave, true },
        { "wav-passthrough.wav", MediaExportSession::presetPassthrough, MediaFileType::wave, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto from = c.fromMovie ? movie : wav;
        MediaAsset asset (from);
        // Made from the asset itself rather than from a composition.
        auto session = MediaExportSession::create (asset, c.preset);
        ASSERT_NE (session, nullptr);
        const auto out = scratch.file (c.name);
        session->setOutputFile (out);
        session->setOutputFileType (c.type);
        ASSERT_TRUE (runSession (*session)) << session->getError();

        MediaAsset saved (out);
        EXPECT_FALSE (saved.hasTracksWithMediaType (MediaType::video));
        const auto expected = decodeAll (from);
        const auto result = decodeAll (out);
        ASSERT_EQ (result.getNumSamples(), expected.getNumSamples());

        if (c.type == MediaFileType::wave)
        {
            // Decoded AAC may overshoot full scale by a little, which integer PCM cannot hold.
            float worst = 0.0f;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < result.getNumSamples(); ++i)
                    worst = std::max (worst, std::abs (result.getSample (ch, i)
                                                       - juce::jlimit (-1.0f, 1.0f, expected.getSample (ch, i))));

            // From the movie the tolerance is 1e-6; from the 16-bit WAV it is 1e-9, in effect
            // demanding the same samples.
            EXPECT_LT (worst, c.fromMovie ? 1.0e-6f : 0.0f + 1.0e-9f);
        }
        else
        {
            // The same alignment check as the remux test on channel 0: the result window starts 50
            // samples before the expected one, so 50 means aligned.
            auto [lag, correlation] = tavlin::test::bestLag (expected.getReadPointer (0, 20000), 40000,
                                                             result.getReadPointer (0, 19950), 40100, 50);
            EXPECT_EQ (lag, 50);
            EXPECT_GT (correlation, 0.95);
        }
    }
}

TEST_F (MediaExportFixture, LosslessSpeedFirstHoldsTheSameSamples)
{
    // Stored without prediction, the sound decodes to the very samples of the compressed file, in 24 bits
    // from decoded AAC and in 16 from 16-bit PCM; the file is about the size of the PCM at that word length.
    struct Case
    {
        const char* name;
        bool fromMovie;
        int bits;
    };

    const Case cases[] = { { "aac", true, 24 }, { "pcm16", false, 16 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto from = c.fromMovie ? movie : scratch.file ("sound.wav");
        const auto write = [&] (bool speedFirst)
        {
            // Each call runs its own session on a fresh asset and names the output -fast or -small
            // after the flag.
            auto session = MediaExportSession::create (MediaAsset (from), MediaExportSession::presetAppleLosslessM4A);
            EXPECT_NE (session, nullptr);
            auto out = scratch.file (juce::String (c.name) + (speedFirst ? "-fast.m4a" : "-small.m4a"));

            if (session != nullptr)
            {
                session->setOutputFile (out);
                session->setOutputFileType (MediaFileType::appleM4A);
                session->setLosslessSpeedFirst (speedFirst);
                EXPECT_TRUE (runSession (*session)) << session->getError();
            }

            return out;
        };

        const auto fast = write (true), small = write (false);
        const auto fastSound = decodeAll (fast), smallSound = decodeAll (small), expected = decodeAll (from);
        ASSERT_EQ (fastSound.getNumSamples(), expected.getNumSamples());
        ASSERT_EQ (smallSound.getNumSamples(), expected.getNumSamples());

        int differing = 0;
        float worst = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < expected.getNumSamples(); ++i)
            {
                // Counts samples where the two lossless files disagree.
                differing += fastSound.getSample (ch, i) != smallSound.getSample (ch, i) ? 1 : 0;
                worst = std::max (worst, std::abs (fastSound.getSample (ch, i)
                                                   - juce::jlimit (-1.0f, 1.0f, expected.getSample (ch, i))));
            }

        EXPECT_EQ (differing, 0) << "both files hold the same samples";
        // One step at the word length: 1/2^23, about 1.19e-7, for 24 bits and 1/32768, about
        // 3.05e-5, for 16.
        EXPECT_LE (worst, 1.0f / (float) (1 << (c.bits - 1))) << "to the word length";

        juce::String error;
        auto decoder = AudioTrackDecoder::open (fast, -1, error);
        ASSERT_NE (decoder, nullptr) << error;
        EXPECT_EQ (decoder->getBitsPerSample(), c.bits);

        // Size of the sound as stereo PCM: for the 16-bit case 110250 × 2 × 2 = 441000 bytes, so
        // the fast file must be 441000 to 463049 bytes.
        const auto pcmBytes = (int64_t) expected.getNumSamples() * 2 * (c.bits / 8);
        EXPECT_GE (fast.getSize(), pcmBytes) << "stored, not predicted";
        EXPECT_LT (fast.getSize(), pcmBytes + pcmBytes / 20);
    }
}

TEST_F (MediaExportFixture, FailuresSayWhyAndLeaveNothingBehind)
{
    struct BadCase
    {
        const char* name;
        juce::File destination;
        MediaFileType type;
        juce::String preset;
    };

    const auto existing = scratch.file ("existing.m4a");
    const BadCase cases[] = {
        { "missing folder", scratch.file ("no/such/folder/out.m4a"), MediaFileType::appleM4A,
          MediaExportSession::presetAppleM4A },
        { "folder that cannot hold files", juce::File ("/proc/tavlin-out.m4a"), MediaFileType::appleM4A,
          MediaExportSession::presetAppleM4A },
        { "destination is a folder", scratch.get(), MediaFileType::appleM4A, MediaExportSession::presetAppleM4A },
        { "preset that cannot write the type", scratch.file ("out.mov"), MediaFileType::quickTimeMovie,
          MediaExportSession::presetAppleM4A },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MediaAsset asset (movie);
        auto session = MediaExportSession::create (asset, c.preset);
        ASSERT_NE (session, nullptr);
        session->setOutputFile (c.destination);
        session->setOutputFileType (c.type);
        EXPECT_FALSE (runSession (*session));
        // Every failure here must end with status number 4; the cancelled test expects 5.
        EXPECT_EQ (session->getStatusNumber(), 4);
        EXPECT_TRUE (session->getError().isNotEmpty());

        // A folder destination exists anyway, so only the other destinations are checked for
        // absence.
        if (c.destination != scratch.get())
        {
            EXPECT_FALSE (c.destination.exists());
        }
    }

    // Nothing to export, or nothing readable, makes no session at all.
    const auto text = scratch.file ("notes.mov");
    text.replaceWithText ("not a movie");
    const auto picture = scratch.file ("picture.mp4");
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=64x64:rate=5:duration=1 -c:v mpeg4 "
                                          + picture.getFullPathName().quoted()));
    // create itself returns null for an unreadable file, for a picture-only file under a sound
    // preset, and for an unknown preset name.
    EXPECT_EQ (MediaExportSession::create (MediaAsset (text), MediaExportSession::presetPassthrough), nullptr);
    EXPECT_EQ (MediaExportSession::create (MediaAsset (picture), MediaExportSession::presetAppleM4A), nullptr);
    EXPECT_EQ (MediaExportSession::create (MediaAsset (movie), "NoSuchPreset"), nullptr);

    // No half-written files stay in the folder.
    for (const auto& f : scratch.get().findChildFiles (juce::File::findFiles, false, "*partial*"))
        ADD_FAILURE() << "left behind: " << f.getFileName();
}

TEST_F (MediaExportFixture, ACancelledExportEndsCancelledWithoutAFile)
{
    tavlin::test::DelayGainTap client (latency, gain);
    MediaAsset asset (movie);
    auto composition = MediaComposition::fromAsset (asset);
    auto session = MediaExportSession::create (composition, MediaExportSession::presetAppleM4A);
    ASSERT_NE (session, nullptr);
    std::shared_ptr<AudioProcessingTap> tap;
    // The tap goes on the audio track of a composition built straight from the asset.
    session->setAudioMix (client.makeMix (composition.getFirstTrack (MediaType::audio)->trackID, tap));
    const auto out = scratch.file ("cancelled.m4a");
    session->setOutputFile (out);
    session->setOutputFileType (MediaFileType::appleM4A);
    // Cancelled before the export starts; the completion must still run and the status end at
    // number 5.
    session->cancelExport();
    EXPECT_FALSE (runSession (*session));
    EXPECT_EQ (session->getStatusNumber(), 5);
    EXPECT_FALSE (out.exists());
    // Any preparing must be undone, which also holds when the tap was never prepared.
    EXPECT_EQ (client.prepares.load(), client.unprepares.load());
}

TEST_F (MediaExportFixture, TheFileTypeDecidesTheContainerWhateverTheName)
{
    struct Case
    {
        MediaFileType type;
        juce::String preset;
        const char* demuxer;
        const char* brand;
    };

    // Brands are four characters, padded with spaces; CAF and WAVE carry none.
    const Case cases[] = {
        { MediaFileType::quickTimeMovie, MediaExportSession::presetPassthrough, "mov", "qt  " },
        { MediaFileType::mpeg4, MediaExportSession::presetPassthrough, "mov", "isom" },
        { MediaFileType::appleM4V, MediaExportSession::presetPassthrough, "mov", "M4V " },
        { MediaFileType::appleM4A, MediaExportSession::presetAppleM4A, "mov", "M4A " },
        { MediaFileType::coreAudioFormat, MediaExportSession::presetPassthrough, "caf", nullptr },
        { MediaFileType::wave, MediaExportSession::presetPassthrough, "wav", nullptr },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        // Every file is named as if it were something else.
        const auto out = scratch.file ("misnamed" + juce::String (index++) + ".aif");
        SCOPED_TRACE (c.demuxer + juce::String (" ") + (c.brand != nullptr ? c.brand : ""));
        auto session = MediaExportSession::create (MediaAsset (movie), c.preset);
        ASSERT_NE (session, nullptr);
        session->setOutputFile (out);
        session->setOutputFileType (c.type);
        ASSERT_TRUE (runSession (*session)) << session->getError();

        juce::String error;
        auto input = MediaInput::openFile (out, error);
        ASSERT_NE (input, nullptr) << error;
        // FFmpeg's mov demuxer reports a comma-separated list of names, hence the prefix match.
        EXPECT_TRUE (juce::String (input->getFormat()->iformat->name).startsWith (c.demuxer));

        if (c.brand != nullptr)
        {
            // With no previous entry and no flags, av_dict_get returns the first entry matching
            // major_brand.
            const auto* tag = av_dict_get (input->getFormat()->metadata, "major_brand", nullptr, 0);
            ASSERT_NE (tag, nullptr);
            EXPECT_EQ (juce::String (tag->value), c.brand);
        }
    }
}

TEST_F (MediaExportFixture, AFullDiskFailsWithoutLeavingAFile)
{
    // A file size limit makes writes fail as they would on a full disk.
    struct FileSizeLimit
    {
        // Ignoring SIGXFSZ makes writes past the limit fail with an error instead of ending the
        // process; only the soft limit is lowered, and the old limits are kept for the destructor.
        explicit FileSizeLimit (rlim_t bytes)
        {
            signal (SIGXFSZ, SIG_IGN);
            getrlimit (RLIMIT_FSIZE, &saved);
            rlimit limited = saved;
            limited.rlim_cur = bytes;
            setrlimit (RLIMIT_FSIZE, &limited);
        }

        // Restores the saved limits so later writes in the process are not capped.
        ~FileSizeLimit() { setrlimit (RLIMIT_FSIZE, &saved); }
        rlimit saved {};
    };

    struct Case
    {
        const char* name;
        juce::String preset;
        MediaFileType type;
    };

    // Copied packets, and sound encoded on the writing thread while the next chunks are rendered.
    const Case cases[] = { { "full.mov", MediaExportSession::presetPassthrough, MediaFileType::quickTimeMovie },
                           { "full.m4a", MediaExportSession::presetAppleM4A, MediaFileType::appleM4A } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = scratch.file (c.name);
        MediaAsset asset (movie);
        auto session = MediaExportSession::create (asset, c.preset);
        ASSERT_NE (session, nullptr);
        session->setOutputFile (out);
        session->setOutputFileType (c.type);

        {
            // 16 KiB for the encoded M4A, 64 KiB for the copied movie; the limit is lifted again
            // before the checks below.
            const FileSizeLimit limit (c.type == MediaFileType::appleM4A ? 16 * 1024 : 64 * 1024);
            EXPECT_FALSE (runSession (*session));
        }

        EXPECT_EQ (session->getStatusNumber(), 4);
        // The error text must name the output file.
        EXPECT_TRUE (session->getError().contains (c.name)) << session->getError();
        EXPECT_FALSE (out.exists());
        // No temporary file with partial in its name stays behind either.
        EXPECT_TRUE (scratch.get().findChildFiles (juce::File::findFiles, false, "*partial*").isEmpty());
    }
}
