// Saving the processed media in each of the nine formats, without the application or a sound card: a
// generated movie and a generated WAV file are opened in the player and saved through the processor (set
// to bypass, so the processed sound is the source delayed by exactly the latency). Every copy is probed
// for its container, streams and sample format and compared with the source to the sample.

#include "AudioFormatExporter.h"
#include "FakePlayerHost.h"
#include "MediaContainerComponent.h"
#include "ProcessingAVPlayer.h"
#include "SharePicker.h"
#include "TavlinDocument.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

using player_test::FakePlayerHost;
using player_test::FakeSession;
using tavlin::test::ScratchFolder;

namespace
{
// Length of every generated source in seconds, and the sweep's duration: it sets how many frames
// the WAV gets (2.0 × 44100 = 88200) and how fast the sweep's frequency rises.
constexpr double seconds = 2.0;

/** Two rising sweeps over a little noise: no stretch repeats, so a shifted copy cannot pass for aligned. */
float sweep (int64_t n, int ch, double rate)
{
    // Time in seconds of sample n. The phase below is the integral of a frequency rising linearly
    // from f0 at t = 0 to f1 at t = seconds. Channel 0 runs 220 → 3000 Hz and channel 1 runs 330 →
    // 2200 Hz, so the two channels never match each other.
    const double t = (double) n / rate;
    const double f0 = ch == 0 ? 220.0 : 330.0, f1 = ch == 0 ? 3000.0 : 2200.0;
    const double phase = 2.0 * M_PI * (f0 * t + 0.5 * (f1 - f0) / seconds * t * t);
    // For non-negative n the remainder lies in 0..2000, so the noise lies in −1..1 before scaling.
    // For example, n = 1 on channel 0 gives 7919 % 2001 = 1916, so the noise is 0.916. The sum's
    // peak stays at or below 0.42.
    const auto noise = (float) (((n * 7919 + ch * 104729) % 2001) - 1000) / 1000.0f;
    return 0.4f * (float) std::sin (phase) + 0.02f * noise;
}

/** What ffprobe says about a file: its format section and its streams. */
struct Probe
{
    // The parsed "format" object of ffprobe's JSON. It is void when ffprobe could not be started,
    // and then every lookup below gives an empty string.
    juce::var format;
    juce::Array<juce::var> streams;

    // A missing property yields a void var whose text is empty, so a file without that entry
    // compares as "".
    juce::String formatName() const { return format["format_name"].toString(); }
    juce::String brand() const { return format["tags"]["major_brand"].toString(); }

    // Returns the first stream whose codec_type matches, or nullptr when none does. The pointer
    // points into this Probe and is valid only while the Probe lives.
    const juce::var* stream (const juce::String& type) const
    {
        for (auto& s : streams)
            if (s["codec_type"].toString() == type)
                return &s;

        return nullptr;
    }

    // Runs ffprobe with JSON output on the file. If the process cannot start, the result has no
    // format and no streams, so the callers' stream assertions fail instead of crashing.
    static Probe of (const juce::File& file)
    {
        juce::ChildProcess process;
        Probe probe;

        if (!process.start (juce::StringArray { "ffprobe", "-v", "error", "-show_format", "-show_streams", "-of",
                                                "json", file.getFullPathName() }))
            return probe;

        // The output is read to the end before waiting, so the wait below only collects an exit
        // that has already happened. The wait is bounded by the hang limit.
        const auto json = juce::JSON::parse (process.readAllProcessOutput());
        process.waitForProcessToFinish (tavlin::test::hangLimitMs);
        probe.format = json["format"];

        // When "streams" is missing or is not an array, streams stays empty.
        if (auto* list = json["streams"].getArray())
            probe.streams = *list;

        return probe;
    }
};

// One save format with what ffprobe must report for it. The lossy flag chooses between the
// sample-exact comparison and the correlation check.
struct Route
{
    int format;
    const char* extension;
    const char* container; // ffprobe's format name contains it
    const char* brand; // the major brand of the MPEG-4 family, or null
    const char* audioCodec;
    // Also sets the tolerance of the lossless comparison: one step of a word this wide.
    int bits; // bits per sample of the stored sound, 0 for compressed sound
    bool keepsPicture;
    bool lossy;
};

// The nine save formats: index, written extension, container, sound and whether a movie keeps its picture.
const Route routes[] = {
    { 0, ".mov", "mov", "qt  ", "aac", 0, true, true },
    { 1, ".mp4", "mp4", "isom", "aac", 0, true, true },
    { 2, ".m4v", "mp4", "M4V ", "aac", 0, true, true },
    { 3, ".m4a", "mp4", "M4A ", "aac", 0, false, true },
    { 4, ".caf", "caf", nullptr, "alac", 24, false, false },
    { 5, ".wav", "wav", nullptr, "pcm_s24le", 24, false, false },
    { 6, ".aif", "aiff", nullptr, "pcm_s24be", 24, false, false },
    { 7, ".flac", "flac", nullptr, "flac", 16, false, false },
    { 8, ".mp3", "mp3", nullptr, "mp3", 0, false, true },
};

// A file to generate. The extension of name decides the container, movie adds a test picture, and
// rate is the sample rate of the sound.
struct Source
{
    const char* name;
    bool movie;
    int rate;
};

class SaveFormatsTest : public ::testing::Test
{
protected:
    // Creates the message manager before any test, because the loads and saves are waited on
    // through it.
    void SetUp() override { juce::MessageManager::getInstance(); }

    // Writes the swept stereo WAV. For a movie, the WAV goes to a separate scratch file and ffmpeg
    // muxes it with a test picture into the target. Returns false if either step fails.
    bool makeSource (const Source& source, const juce::File& file)
    {
        const auto wav = source.movie ? scratch.file ("sound-for-movie.wav") : file;

        // Writes 16-bit stereo of seconds × rate frames, for example 2.0 × 48000 = 96000 for the
        // movie's sound.
        if (!tavlin::test::writeWav (wav, source.rate, 2, (int64_t) (seconds * source.rate), 16,
                                     [&] (int64_t n, int ch) { return sweep (n, ch, source.rate); }))
            return false;

        if (!source.movie)
            return true;

        // A 160×120, 25 fps test picture for the same duration with the sound as 256 kbit/s AAC.
        // -shortest ends the file with the shorter stream.
        return tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=160x120:rate=25:duration=" + juce::String (seconds)
                                        + " -i " + wav.getFullPathName().quoted()
                                        + " -c:v mpeg4 -q:v 3 -c:a aac -b:a 256k -shortest "
                                        + file.getFullPathName().quoted());
    }

    // Declared before host so it exists when host is given its private folder inside it. Members
    // are built in declaration order.
    ScratchFolder scratch;
    FakePlayerHost host { scratch.file ("private") };
};

TEST_F (SaveFormatsTest, EveryFormatHoldsTheSourceInStepAndInFull)
{
    // One movie at 48 kHz and one plain WAV at 44.1 kHz, so every route is tried with and without
    // a picture and at two rates.
    const Source sources[] = { { "movie.mov", true, 48000 }, { "voice.wav", false, 44100 } };

    for (const auto& source : sources)
    {
        SCOPED_TRACE (source.name);
        const auto file = scratch.file (source.name);
        ASSERT_TRUE (makeSource (source, file));

        juce::AudioBuffer<float> original;
        double originalRate = 0.0;
        // For the movie, the reference is the decoded AAC, so the copies are held to what the
        // source decodes to, not to the generated WAV.
        ASSERT_TRUE (tavlin::test::readAll (host.formats, file, original, &originalRate));
        const auto sourceProbe = Probe::of (file);
        const auto* sourceVideo = sourceProbe.stream ("video");
        // The fixture must have a picture exactly when it is a movie, or the picture checks below
        // would prove nothing.
        ASSERT_EQ (sourceVideo != nullptr, source.movie);

        FakeSession session (host);

        MediaContainerComponent view (session, host.processor, host);
        ASSERT_TRUE (view.loadMedia (file.getFullPathName(), nullptr, true));
        ASSERT_TRUE (tavlin::test::waitUntil ([&] { return host.analyzed.size() > 0 && host.isIdle(); }));
        host.analyzed.clear();

        // Bypassed, the processor hands out its input delayed by exactly its latency.
        host.processor.setParameter (TavAudioProcessor::bypassParameter, 1.0f);
        // The same player saves every route for this source.
        auto* player = &session.getPlayer();
        ASSERT_NE (player, nullptr);

        for (const auto& route : routes)
        {
            SCOPED_TRACE (route.extension);
            // The format index must map to the extension the row expects.
            ASSERT_EQ (TavlinDocument::getExtensionForFormat (route.format), route.extension);
            const auto out = scratch.file (juce::String ("copy-") + source.name + route.extension);

            // Cleared so the check below sees only this save's progress texts.
            host.progressTexts.clear();
            ASSERT_TRUE (player->exportMedia (out, route.format, 9).wasOk()) << host.lastExportError();
            // Waits for the background audio writers to finish, so the file is complete before it
            // is probed.
            ASSERT_TRUE (ProcessingAVPlayer::waitForAudioWriters (tavlin::test::hangLimitMs));
            EXPECT_TRUE (host.isIdle()) << "the progress display is hidden again";
            EXPECT_TRUE (host.progressTexts.contains ("Working..."));
            ASSERT_TRUE (out.existsAsFile());

            const auto probe = Probe::of (out);
            EXPECT_TRUE (probe.formatName().contains (route.container)) << probe.formatName();

            // Only the MPEG-4 family rows name a major brand.
            if (route.brand != nullptr)
            {
                EXPECT_EQ (probe.brand(), route.brand);
            }

            const auto* audio = probe.stream ("audio");
            ASSERT_NE (audio, nullptr);
            EXPECT_EQ ((*audio)["codec_name"].toString(), route.audioCodec);
            EXPECT_EQ ((*audio)["channels"].toString().getIntValue(), 2);
            EXPECT_EQ ((*audio)["sample_rate"].toString().getIntValue(), source.rate);

            // Bit depth is checked only where sound is stored as words. The lossy rows have 0.
            if (route.bits > 0)
            {
                auto bits = (*audio)["bits_per_raw_sample"].toString().getIntValue();

                // When the first field is missing or zero, getIntValue gives 0 and the other field
                // is used instead.
                if (bits == 0)
                    bits = (*audio)["bits_per_sample"].toString().getIntValue();

                EXPECT_EQ (bits, route.bits);
            }

            // The picture: copied whole and starting with the sound, only in the three movie formats.
            const auto* video = probe.stream ("video");
            // A WAV source never has a picture, and the audio-only rows never keep one, even from
            // the movie.
            const bool expectPicture = route.keepsPicture && source.movie;
            ASSERT_EQ (video != nullptr, expectPicture);

            if (expectPicture)
            {
                // The same codec and frame count show the picture was carried over, not encoded
                // again.
                EXPECT_EQ ((*video)["codec_name"].toString(), (*sourceVideo)["codec_name"].toString());
                EXPECT_EQ ((*video)["nb_frames"].toString(), (*sourceVideo)["nb_frames"].toString());
                EXPECT_NEAR ((*video)["start_time"].toString().getDoubleValue(), 0.0, 1.0e-3);
            }

            // The length the header states, as another program reads it: the packet table's frames of a CAF
            // file (whose last packet is short), the sample count of the others.
            if (!route.lossy)
            {
                const auto frames = (*audio)["nb_frames"].toString();
                // Uses nb_frames when it is a plain non-empty number; otherwise the stream's
                // duration_ts stands for the length.
                const auto stated = frames.containsOnly ("0123456789") && frames.isNotEmpty()
                                        ? frames
                                        : (*audio)["duration_ts"].toString();
                // The length must not be a multiple of 4096, so the CAF copy really ends in a
                // short packet. For voice.wav, 88200 = 21 × 4096 + 2184.
                ASSERT_NE (original.getNumSamples() % 4096, 0) << "the last packet of the CAF copy is short";
                EXPECT_EQ (stated.getLargeIntValue(), original.getNumSamples()) << "the header states the true length";
            }

            juce::AudioBuffer<float> copy;
            double copyRate = 0.0;
            ASSERT_TRUE (tavlin::test::readAll (host.formats, out, copy, &copyRate));
            EXPECT_EQ (copyRate, originalRate);
            ASSERT_EQ (copy.getNumChannels(), original.getNumChannels());
            // The copy must hold exactly as many frames as the decoded source: no padding, no cut.
            EXPECT_EQ (copy.getNumSamples(), original.getNumSamples()) << "exactly the source's length";

            const int length = std::min (copy.getNumSamples(), original.getNumSamples());
            // The correlation window below runs from length/2 − 2048 to length/2 + 6144. This
            // bound, 3 × 4096 = 12288, keeps that window inside the buffers.
            ASSERT_GT (length, 4096 * 3);

            if (!route.lossy)
            {
                // Lossless: the same samples at the same positions, to the stored word length.
                const float step = 1.0f / (float) (1 << (route.bits - 1));
                float worst = 0.0f;

                for (int ch = 0; ch < copy.getNumChannels(); ++ch)
                    for (int i = 0; i < length; ++i)
                        worst = std::max (worst, std::abs (copy.getSample (ch, i) - original.getSample (ch, i)));

                EXPECT_LE (worst, 1.01f * step) << "sample for sample";
            }
            else
            {
                // Encoded again (AAC or MP3): each channel's best match lies at no shift at all. The encoders'
                // priming is taken off by the containers and decoders, so the tolerance is 0 samples.
                for (int ch = 0; ch < copy.getNumChannels(); ++ch)
                {
                    // Compares 4096 source samples from the middle against a copy window that
                    // starts 2048 samples earlier. A lag of 2048 therefore means the copy's
                    // samples sit exactly where the source's do.
                    const int start = length / 2;
                    const auto [lag, correlation] = tavlin::test::bestLag (
                        original.getReadPointer (ch, start), 4096, copy.getReadPointer (ch, start - 2048), 8192, 2048);
                    EXPECT_EQ (lag - 2048, 0) << "channel " << ch;
                    // High correlation shows the match is real and not a chance peak in unrelated
                    // sound.
                    EXPECT_GT (correlation, 0.95) << "channel " << ch;
                }
            }
        }

        // Unloads the media before the next source reuses the host.
        view.removeMedia();
    }
}

TEST_F (SaveFormatsTest, ACopyRightAfterOpeningIsTheCopyMadeAfterPlaybackSettled)
{
    // Nothing has played since the movie was set up: the save goes ahead without the settle wait. After real
    // playback it waits as before. Both copies of every format carry the same sound, sample for sample, with
    // the processor at its defaults.
    const Source source { "movie.mov", true, 48000 };
    // Unlike the first test, the processor is left at its defaults, so both saves are compared
    // with each other, not with the source.
    const auto file = scratch.file (source.name);
    ASSERT_TRUE (makeSource (source, file));

    FakeSession session (host);
    MediaContainerComponent view (session, host.processor, host);
    ASSERT_TRUE (view.loadMedia (file.getFullPathName(), nullptr, true));
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return host.analyzed.size() > 0 && host.isIdle(); }));
    auto& player = session.getPlayer();

    // Saves every format under one name prefix, waiting for the audio writers after each. An
    // ASSERT failure inside ends only this lambda.
    const auto saveAll = [&] (const juce::String& prefix)
    {
        for (const auto& route : routes)
        {
            const auto out = scratch.file (prefix + route.extension);
            ASSERT_TRUE (player.exportMedia (out, route.format, 9).wasOk()) << host.lastExportError();
            ASSERT_TRUE (ProcessingAVPlayer::waitForAudioWriters (tavlin::test::hangLimitMs));
        }
    };

    // Nothing has played yet, and a save must not set the flag either.
    EXPECT_FALSE (player.hasPlayedSinceSetUp());
    saveAll ("at-once");
    EXPECT_FALSE (player.hasPlayedSinceSetUp()) << "a save is no playback";

    // Real playback through the player's own tap, then a pause: the next save waits for it to settle.
    view.rewindToStart();
    view.togglePlayPause();
    auto& avPlayer = *view.getSession().getMediaPlayer();
    auto& engine = avPlayer.getEngine();
    // Two channels of 256 frames, pulled from the engine the way an audio device would pull them.
    juce::AudioBuffer<float> block (2, 256);

    // Pulls output until one second of frames (source.rate) has played, capped at 200000 rounds. A
    // round in which the position does not move sleeps 1 ms, and any other round runs the message
    // loop once.
    for (int i = 0; i < 200000 && engine.getPosition() < source.rate; ++i)
    {
        const auto before = engine.getPosition();
        engine.readOutput (block.getArrayOfWritePointers(), 2, block.getNumSamples());

        if (engine.getPosition() == before)
            juce::Thread::sleep (1);
        else
            tavlin::test::runMessageLoopFor (0);
    }

    ASSERT_GE (engine.getPosition(), source.rate) << "a second of sound was played";
    view.togglePlayPause();
    // Lets the message loop handle the pause before the rate is checked.
    tavlin::test::runMessageLoopFor (20);
    EXPECT_EQ (avPlayer.getRate(), 0.0f);
    EXPECT_TRUE (player.hasPlayedSinceSetUp());
    saveAll ("after-playback");

    for (const auto& route : routes)
    {
        SCOPED_TRACE (route.extension);
        juce::AudioBuffer<float> first, second;
        ASSERT_TRUE (tavlin::test::readAll (host.formats, scratch.file (juce::String ("at-once") + route.extension),
                                            first, nullptr));
        ASSERT_TRUE (tavlin::test::readAll (
            host.formats, scratch.file (juce::String ("after-playback") + route.extension), second, nullptr));
        ASSERT_EQ (first.getNumChannels(), second.getNumChannels());
        ASSERT_EQ (first.getNumSamples(), second.getNumSamples());
        // Rules out two equally empty copies passing: each must hold more than half the source,
        // over 48000 frames.
        ASSERT_GT (first.getNumSamples(), (int) (seconds * source.rate) / 2);

        int differing = 0;

        // Counts every sample that is not bit-identical. Any difference at all fails.
        for (int ch = 0; ch < first.getNumChannels(); ++ch)
            for (int i = 0; i < first.getNumSamples(); ++i)
                differing += first.getSample (ch, i) != second.getSample (ch, i) ? 1 : 0;

        EXPECT_EQ (differing, 0) << "samples that differ between the two copies";
        // The copies must also carry sound, not matching silence.
        EXPECT_GT (first.getMagnitude (0, first.getNumSamples()), 0.1f) << "the copy holds the sound";
    }

    view.removeMedia();
}

} // namespace

namespace
{
TEST_F (SaveFormatsTest, MP3NeedsTheEncoderAndAWholeFileFromIt)
{
    const auto source = scratch.file ("processed.wav");
    // 88200 frames is two seconds at 44.1 kHz, the length the successful case must give back.
    ASSERT_TRUE (
        tavlin::test::writeWav (source, 44100, 2, 88200, 16, [] (int64_t n, int ch) { return sweep (n, ch, 44100); }));
    const auto destination = scratch.file ("copy.mp3");
    // Filled in advance, so every failing case can show that the earlier copy stays.
    ASSERT_TRUE (destination.replaceWithText ("an earlier copy"));

    juce::StringArray questions;
    bool answer = false;
    AudioFormatExporter::Request request;
    request.source = source;
    request.destination = destination;
    // Records each question as "title: message" and answers with answer, which stays false, so an
    // offered download is always declined.
    request.askQuestion = [&] (const juce::String& title, const juce::String& message)
    {
        questions.add (title + ": " + message);
        return answer;
    };

    // A truncating stand-in for the encoder: what it leaves is only part of the sound.
    const auto truncating = scratch.file ("truncating-lame");
    // The script finds its last argument (the output file), runs the installed lame with all
    // arguments, and then cuts the output to 40 % of its size.
    ASSERT_TRUE (truncating.replaceWithText ("#!/bin/sh\nfor last; do :; done\n/usr/bin/lame -t \"$@\" || exit 1\n"
                                             "truncate -s 40% \"$last\"\n"));
    ASSERT_TRUE (truncating.setExecutePermission (true));

    EXPECT_EQ (request.encoderDownloadPage, "") << "a default build offers no page of another project";
    // A path in a folder that does not exist, so no encoder is found there.
    const auto missing = scratch.file ("none/lame").getFullPathName();

    struct Case
    {
        const char* what;
        juce::StringArray locations;
        const char* downloadPage;
        bool writes;
        bool asks, warns;
    };

    // The first two cases differ only in the page: no page gives a warning, and a page gives a
    // question instead. The last case lists a missing location before the real one, so a failed
    // location does not end the search.
    const Case cases[] = {
        { "no encoder anywhere, no download page", { missing }, "", false, false, true },
        { "no encoder anywhere, a download page", { missing }, "https://127.0.0.1/lame", false, true, false },
        { "an encoder that stops early", { truncating.getFullPathName() }, "", false, false, false },
        { "the encoder installed", { missing, "/usr/bin/lame" }, "", true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        questions.clear();
        host.warnings.clear();
        request.encoderLocations = c.locations;
        request.encoderDownloadPage = c.downloadPage;
        juce::String error;
        EXPECT_EQ (AudioFormatExporter::exportWithAudioFormat (host, request, error), c.writes) << error;
        EXPECT_EQ (questions.size(), c.asks ? 1 : 0);
        // Checked once per case, so a question and a warning never come together.
        ASSERT_EQ (host.warnings.size(), c.warns ? 1u : 0u);

        if (c.asks)
        {
            EXPECT_EQ (questions[0], "Missing LAME Encoder: Tavlin was unable to locate the LAME encoder.  Would you "
                                     "like to download the LAME installer?");
        }

        if (c.warns)
        {
            EXPECT_EQ (host.warnings[0].title, "Missing LAME Encoder");
            EXPECT_TRUE (host.warnings[0].message.contains ("package manager")) << host.warnings[0].message;
            EXPECT_TRUE (host.warnings[0].message.contains ("\"lame\"")) << host.warnings[0].message;
        }

        // Every failing case must explain itself and leave the earlier file untouched.
        if (!c.writes)
        {
            EXPECT_FALSE (error.isEmpty());
            EXPECT_EQ (destination.loadFileAsString(), "an earlier copy") << "the earlier copy stays";
            continue;
        }

        juce::AudioBuffer<float> copy;
        ASSERT_TRUE (tavlin::test::readAll (host.formats, destination, copy));
        EXPECT_EQ (copy.getNumSamples(), 88200);
    }

    // The two ends of the quality scale map in reverse: 9 gives 0 and 0 gives 9.
    EXPECT_EQ (AudioFormatExporter::mp3QualityOption (9), 0) << "\"10 (high/slow)\" is the encoder's best";
    EXPECT_EQ (AudioFormatExporter::mp3QualityOption (0), 9);
}

// A write the system refuses says the system's reason; the earlier copy stays. The process may write no file
// beyond 16 KB while it saves, which refuses the rest of the copy as a full disk would.
TEST_F (SaveFormatsTest, AWriteTheSystemRefusesSaysWhy)
{
    const auto source = scratch.file ("processed.wav");
    ASSERT_TRUE (tavlin::test::writeWav (source, 44100, 2, 88200, 16,
                                         [] (int64_t n, int ch) { return sweep (n, ch, 44100) * 0.5f; }));

    // Lowers the process's file size limit for its lifetime and puts both the limit and the
    // SIGXFSZ handler back when it ends.
    struct FileSizeLimit
    {
        explicit FileSizeLimit (rlim_t bytes)
        {
            ::getrlimit (RLIMIT_FSIZE, &before);
            // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
            // process.
            previous = std::signal (SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
            rlimit limited = before;
            limited.rlim_cur = bytes;
            // True only when the kernel accepted the new limit. The test asserts it, so a refused
            // limit cannot pass as a failed save.
            set = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
        }

        ~FileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &before);
            std::signal (SIGXFSZ, previous);
        }

        rlimit before {};
        void (*previous) (int) = nullptr;
        bool set = false;
    };

    for (const char* name : { "copy.flac", "copy.wav" })
    {
        SCOPED_TRACE (name);
        const auto destination = scratch.file (name);
        ASSERT_TRUE (destination.replaceWithText ("an earlier copy"));

        AudioFormatExporter::Request request;
        request.source = source;
        request.destination = destination;
        juce::String error;
        bool written = true;

        {
            // 16 KB is far below the source's 88200 × 2 × 2 = 352800 bytes of samples, so the save
            // must hit the limit.
            const FileSizeLimit limit (16 * 1024);
            ASSERT_TRUE (limit.set);
            // The export runs inside this block, so the limit is lifted before the files are read
            // and checked.
            written = AudioFormatExporter::exportWithAudioFormat (host, request, error);
        }

        EXPECT_FALSE (written);
        // The message names the file in quotes and ends with the system's text for EFBIG and a
        // full stop.
        EXPECT_EQ (error, "\"" + juce::String (name)
                              + "\" could not be written completely: " + juce::String (std::strerror (EFBIG)) + ".");
        EXPECT_EQ (destination.loadFileAsString(), "an earlier copy") << "the earlier copy stays";
        // Any partial or temporary file must be gone. Only the source and the two destination
        // names may remain.
        for (const auto& left : scratch.get().findChildFiles (juce::File::findFiles, false))
            EXPECT_TRUE (left == source || left.getFileName() == "copy.flac" || left.getFileName() == "copy.wav")
                << "left " << left.getFileName();
    }
}

TEST_F (SaveFormatsTest, SharingWritesANumberedQuickTimeMovieAndHandsItOn)
{
    const Source source { "voice.wav", false, 44100 };
    const auto file = scratch.file (source.name);
    ASSERT_TRUE (makeSource (source, file));

    FakeSession session (host);

    MediaContainerComponent view (session, host.processor, host);
    ASSERT_TRUE (view.loadMedia (file.getFullPathName(), nullptr, true));
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return host.analyzed.size() > 0 && host.isIdle(); }));
    auto* player = &session.getPlayer();
    ASSERT_NE (player, nullptr);

    // Keeps the picker's callback so the test decides when and how the picker is answered, and
    // counts how often a picker is shown.
    SharePicker::Chosen chosen;
    int shown = 0;
    player->getSharing().presentSharePicker = [&] (SharePicker::Chosen callback)
    {
        ++shown;
        chosen = std::move (callback);
    };

    // Every picker shown takes the next number; a dismissed one leaves its empty placeholder.
    player->showServicePicker();
    EXPECT_EQ (shown, 1);
    const auto first = player->getSharing().getShareFile();
    // Named after the source with a running number and the .mov extension of the movie it will
    // hold.
    EXPECT_EQ (first, host.temp.getChildFile ("voice-1.mov")) << "the extension of what it holds";
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_EQ (first.getSize(), 0);
    // A null choice dismisses the picker. The placeholder stays empty, and the next picker still
    // takes a new number.
    chosen (nullptr);
    EXPECT_EQ (first.getSize(), 0);

    player->showServicePicker();
    const auto second = player->getSharing().getShareFile();
    EXPECT_EQ (second, host.temp.getChildFile ("voice-2.mov"));

    juce::Array<juce::File> handedOn;
    // The service records the file it receives and reports success.
    const SharePicker::Service service { "Test", [&] (const juce::File& f)
                                         {
                                             handedOn.add (f);
                                             return true;
                                         } };
    // Choosing the service writes the movie into the placeholder and hands that same file on,
    // exactly once.
    chosen (&service);
    ASSERT_EQ (handedOn.size(), 1);
    EXPECT_EQ (handedOn[0], second);

    const auto probe = Probe::of (second);
    EXPECT_EQ (probe.brand(), "qt  ") << "a QuickTime movie";
    ASSERT_NE (probe.stream ("audio"), nullptr);

    juce::AudioBuffer<float> original, shared;
    ASSERT_TRUE (tavlin::test::readAll (host.formats, file, original));
    ASSERT_TRUE (tavlin::test::readAll (host.formats, second, shared));
    // The shared movie carries the whole sound: as many frames as the source.
    EXPECT_EQ (shared.getNumSamples(), original.getNumSamples());
    view.removeMedia();
}
} // namespace
