/*
 * Checks that MediaAsset probes real files and reports their tracks, and that it refuses unusable
 * inputs with an error text. The probe test writes each sample file on demand into a scratch
 * folder, with JUCE writers or an ffmpeg command line, then compares the asset's track list, in
 * file order, against the expected kinds and properties. The loading tests create a message
 * manager first, check that completions arrive on the message thread, and check that a reopen or
 * the asset's destruction silences completions requested earlier.
 */
#include "MediaFixtures.h"
#include "WaitUntil.h"

#include "media/MediaAsset.h"

#include <juce_events/juce_events.h>
#include <sys/stat.h>

using namespace tavlin::media;
using tavlin::test::ScratchFolder;

namespace
{
// One expected track: audio cases fill only channels and sampleRate, video cases only width,
// height and rotation; the other fields stay zero and are never compared.
struct ExpectedTrack
{
    MediaType type;
    int channels;
    double sampleRate;
    int width, height, rotation;
};

// A named sample file, the function that writes it (false on failure), the tracks it should report
// in order, and its length in seconds.
struct ProbeCase
{
    const char* name;
    std::function<bool (const juce::File&)> make;
    std::vector<ExpectedTrack> tracks;
    double durationSeconds;
};

// Writes 44100 frames of sine at 44100 Hz, so every JUCE-written case expects a duration of 1.0 s.
bool writeJuce (juce::AudioFormat&& format, const juce::File& file, int channels, int bits)
{
    return tavlin::test::writeWithJuce (format, file, 44100.0, channels, 44100, bits,
                                        [] (int64_t n, int ch) { return tavlin::test::sineSample (n, ch, 44100.0); });
}

std::vector<ProbeCase> probeCases()
{
    using tavlin::test::runFfmpeg;
    const auto A = MediaType::audio;
    const auto V = MediaType::video;

    // Track lists are in container order; rotated.mov maps its sine input first, so its audio
    // track is expected before its video.
    return {
        { "sine.wav",
          [] (const juce::File& f) { return writeJuce (juce::WavAudioFormat(), f, 2, 16); },
          { { A, 2, 44100.0, 0, 0, 0 } },
          1.0 },
        { "sine.flac",
          [] (const juce::File& f) { return writeJuce (juce::FlacAudioFormat(), f, 1, 16); },
          { { A, 1, 44100.0, 0, 0, 0 } },
          1.0 },
        { "sine.ogg",
          [] (const juce::File& f) { return writeJuce (juce::OggVorbisAudioFormat(), f, 2, 16); },
          { { A, 2, 44100.0, 0, 0, 0 } },
          1.0 },
        { "six.wav",
          [] (const juce::File& f) { return writeJuce (juce::WavAudioFormat(), f, 6, 24); },
          { { A, 6, 44100.0, 0, 0, 0 } },
          1.0 },
        { "movie.mp4",
          [] (const juce::File& f)
          {
              // -shortest ends the file with the shorter stream; both inputs last 2 s, matching
              // the expected 2.0.
              return runFfmpeg ("-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i "
                                "sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -pix_fmt yuv420p "
                                "-c:a aac -shortest "
                                + f.getFullPathName().quoted());
          },
          { { V, 0, 0.0, 320, 240, 0 }, { A, 1, 48000.0, 0, 0, 0 } },
          2.0 },
        { "rotated.mov",
          [] (const juce::File& f)
          {
              // The display matrix is written when the streams are copied; this one turns the picture a
              // quarter turn clockwise.
              auto plain = f.getSiblingFile ("plain.mov");
              // Writes an unrotated file first, then copies its streams into the target with a
              // rotate tag of 270, which the case expects to read back as rotationDegrees 90.
              return runFfmpeg ("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -f lavfi -i "
                                "testsrc=size=160x120:rate=10:duration=1 -map 0 -map 1 -c:a aac -c:v mpeg4 "
                                + plain.getFullPathName().quoted())
                     && runFfmpeg ("-i " + plain.getFullPathName().quoted()
                                   + " -map 0 -c copy -metadata:s:v:0 rotate=270 " + f.getFullPathName().quoted());
          },
          { { A, 1, 44100.0, 0, 0, 0 }, { V, 0, 0.0, 160, 120, 90 } },
          1.0 },
        { "cover.mp3",
          [] (const juce::File& f)
          {
              // A single red 64x64 frame; muxed as an attached_pic stream, it must not appear as a
              // track, so the case lists one audio track only.
              auto cover = f.getSiblingFile ("cover.png");
              return runFfmpeg ("-f lavfi -i color=c=red:size=64x64 -frames:v 1 " + cover.getFullPathName().quoted())
                     && runFfmpeg ("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -i "
                                   + cover.getFullPathName().quoted()
                                   + " -map 0 -map 1 -c:a libmp3lame -c:v png -disposition:v attached_pic "
                                     "-id3v2_version 3 "
                                   + f.getFullPathName().quoted());
          },
          { { A, 1, 44100.0, 0, 0, 0 } },
          1.0 },
    };
}
} // namespace

TEST (MediaAsset, ProbesTracksInFileOrder)
{
    ScratchFolder scratch;

    for (const auto& c : probeCases())
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.file (c.name);
        ASSERT_TRUE (c.make (file));

        MediaAsset asset (file);
        ASSERT_TRUE (asset.getResult().wasOk()) << asset.getResult().getErrorMessage();
        EXPECT_TRUE (asset.isPlayable());
        EXPECT_FALSE (asset.hasProtectedContent());
        // With a 0.05 s tolerance a one-second case passes anywhere from 0.95 to 1.05 s.
        EXPECT_NEAR (asset.getDuration().seconds(), c.durationSeconds, 0.05);

        const auto& tracks = asset.getTracks();
        // An assertion, so the loop below never indexes past the asset's list.
        ASSERT_EQ ((size_t) tracks.size(), c.tracks.size());

        for (size_t i = 0; i < c.tracks.size(); ++i)
        {
            const auto& got = tracks.getReference ((int) i);
            const auto& want = c.tracks[i];
            EXPECT_EQ (got.mediaType, want.type) << "track " << i;
            // Track IDs must number from 1 in file order: the second track of movie.mp4 must have
            // ID 2.
            EXPECT_EQ (got.trackID, (int) i + 1);

            if (want.type == MediaType::audio)
            {
                EXPECT_EQ (got.channels, want.channels);
                EXPECT_EQ (got.sampleRate, want.sampleRate);
            }
            else
            {
                EXPECT_EQ (got.naturalWidth, want.width);
                EXPECT_EQ (got.naturalHeight, want.height);
                EXPECT_EQ (got.rotationDegrees, want.rotation);
            }
        }

        const bool wantsVideo = std::any_of (c.tracks.begin(), c.tracks.end(),
                                             [] (const ExpectedTrack& t) { return t.type == MediaType::video; });
        EXPECT_EQ (asset.hasTracksWithMediaType (MediaType::video), wantsVideo);
        // Every case, the movie and the cover-art MP3 included, has an audio track, so
        // getFirstTrack must find one.
        ASSERT_NE (asset.getFirstTrack (MediaType::audio), nullptr);
    }
}

/** A WAVE file whose header claims the given channel count and rate, followed by a little data. */
juce::File absurdWav (const juce::File& file, int channels, int sampleRate)
{
    // Returns the same file so a case lambda can build and return it in one expression.
    tavlin::test::writeWaveBytes (file, 1, channels, sampleRate, 16, 4096);
    return file;
}

TEST (MediaAsset, RefusesBadInputsWithAText)
{
    ScratchFolder scratch;
    // The intact movie is made once up front; the truncated case copies its start.
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -f lavfi -i "
                                          "sine=duration=1 -c:v mpeg4 -c:a aac "
                                          + scratch.file ("whole.mp4").getFullPathName().quoted()));

    struct BadCase
    {
        const char* name;
        std::function<juce::File()> make;
    };

    const std::vector<BadCase> cases {
        { "missing", [&] { return scratch.file ("nothing-here.wav"); } },
        { "empty file",
          [&]
          {
              auto f = scratch.file ("empty.wav");
              f.create();
              return f;
          } },
        { "text renamed to .wav",
          [&]
          {
              auto f = scratch.file ("notes.wav");
              f.replaceWithText ("These are some notes, not sound.\nSecond line.\n");
              return f;
          } },
        { "truncated movie",
          [&]
          {
              juce::MemoryBlock data;
              scratch.file ("whole.mp4").loadFileAsData (data);
              auto f = scratch.file ("cut.mp4");
              // Keeps only the first 600 bytes of the movie.
              f.replaceWithData (data.getData(), 600);
              return f;
          } },
        { "header claiming 2000 channels", [&] { return absurdWav (scratch.file ("wide.wav"), 2000, 44100); } },
        { "header claiming 5 MHz", [&] { return absurdWav (scratch.file ("fast.wav"), 2, 5000000); } },
        { "folder", [&] { return scratch.get(); } },
        { "named pipe",
          [&]
          {
              auto f = scratch.file ("pipe.wav");
              // A FIFO is present in the folder but is not a regular file; the loop below expects
              // a failed result for it as for every other case.
              mkfifo (f.getFullPathName().toRawUTF8(), 0600);
              return f;
          } },
        { "device", [] { return juce::File ("/dev/zero"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MediaAsset asset (c.make());
        // Every bad input must fail with a message, report itself unplayable and expose no tracks
        // at all.
        EXPECT_TRUE (asset.getResult().failed());
        EXPECT_TRUE (asset.getResult().getErrorMessage().isNotEmpty());
        EXPECT_FALSE (asset.isPlayable());
        EXPECT_TRUE (asset.getTracks().isEmpty());
    }
}

class MediaAssetLoading : public ::testing::Test
{
protected:
    // Creating the MessageManager here makes this thread the message thread, which the completion
    // check and the message-loop helpers depend on.
    void SetUp() override { juce::MessageManager::getInstance(); }

    ScratchFolder scratch;
};

TEST_F (MediaAssetLoading, CompletesOnTheMessageThreadAndDropsStaleCompletions)
{
    const auto first = scratch.file ("first.wav");
    const auto second = scratch.file ("second.wav");
    // first.wav lasts 0.1 s (4410 frames at 44100 Hz) and second.wav 1.0 s (22050 frames at 22050
    // Hz), so duration and sample rate show which file was loaded.
    ASSERT_TRUE (tavlin::test::writeWav (first, 44100.0, 1, 4410, 16, [] (int64_t, int) { return 0.1f; }));
    ASSERT_TRUE (tavlin::test::writeWav (second, 22050.0, 2, 22050, 16, [] (int64_t, int) { return 0.1f; }));

    MediaAsset asset (first);
    const juce::StringArray keys { MediaAsset::keyPlayable, MediaAsset::keyProtectedContent, MediaAsset::keyTracks,
                                   MediaAsset::keyDuration };

    int staleCalls = 0, calls = 0;
    bool onMessageThread = false;
    asset.loadValuesAsynchronously (keys, [&] { ++staleCalls; });
    // Straight after the request the key reports loading, so the load has not finished
    // synchronously.
    EXPECT_EQ (asset.statusOfValue (MediaAsset::keyTracks), MediaAsset::KeyStatus::loading);

    // Replacing the file before the first load has delivered: only the second completion counts.
    asset.reopen (second);
    asset.loadValuesAsynchronously (keys,
                                    [&]
                                    {
                                        ++calls;
                                        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                                    });

    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return calls > 0; }));
    // Keeps the loop running after the wanted completion, so a stale one still queued would be
    // counted.
    tavlin::test::runMessageLoopFor (50);

    EXPECT_EQ (calls, 1);
    EXPECT_EQ (staleCalls, 0);
    EXPECT_TRUE (onMessageThread);

    for (const auto& key : keys)
        EXPECT_EQ (asset.statusOfValue (key), MediaAsset::KeyStatus::loaded) << key;

    // 22050 Hz proves the loaded tracks came from second.wav.
    EXPECT_EQ (asset.getFirstTrack (MediaType::audio)->sampleRate, 22050.0);
    EXPECT_NEAR (asset.getDuration().seconds(), 1.0, 1.0e-6);

    // A completion for an asset destroyed in the meantime never runs.
    int orphanCalls = 0;
    {
        // Destroyed at the end of this block with its load still pending.
        MediaAsset doomed (first);
        doomed.loadValuesAsynchronously (keys, [&] { ++orphanCalls; });
    }
    // Gives any queued completion ample time to run before checking that none did.
    tavlin::test::runMessageLoopFor (300);
    EXPECT_EQ (orphanCalls, 0);
}

TEST_F (MediaAssetLoading, AFileThatCannotBeReadFailsEveryKey)
{
    const auto text = scratch.file ("text.m4a");
    text.replaceWithText ("not media at all");
    MediaAsset asset (text);

    bool done = false;
    // The completion still runs for an unreadable file; only the key status reports the failure.
    asset.loadValuesAsynchronously ({ MediaAsset::keyTracks, MediaAsset::keyDuration }, [&] { done = true; });
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return done; }));
    juce::String error;
    // The optional error string is filled when the key failed.
    EXPECT_EQ (asset.statusOfValue (MediaAsset::keyTracks, &error), MediaAsset::KeyStatus::failed);
    EXPECT_TRUE (error.isNotEmpty());
}
