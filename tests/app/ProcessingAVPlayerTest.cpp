// The player without the application or a sound card: openings of generated files, the composition's
// video delay, the end of the item, the temporary files, the import through the readers, sound and picture
// kept in step through the processor, and turned video (in a window of the virtual display: run the suite
// under xvfb-run).

#include "ProcessingAVPlayer.h"
#include "AnalysisPass.h"
#include "FakePlayerHost.h"
#include "MediaContainerComponent.h"
#include "StandaloneTestMain.h"

#include "HangGuard.h"

#include "media/PlayerRenderEngine.h"
#include "media/VideoFrameDecoder.h"

#include "../platform/PlayerDrain.h"

#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>

using namespace tavlin::media;
using player_test::FakePlayerHost;
using player_test::FakeSession;
using player_test::isWhite;
using tavlin::gui::toImage;
using tavlin::test::ScratchFolder;

namespace
{
// Both the files written by writeJuce and the samples made up by the tone-description reader come
// from this one function, so a file and its decoded copy can be compared sample for sample.
float tone (int64_t n, int ch, double rate)
{
    return tavlin::test::sineSample (n, ch, rate);
}

// The length in samples is seconds times rate, truncated. For example, 1.5 s at 44100 Hz gives
// 66150 samples, and 0.0 s gives an empty file (the empty.wav import case). The quality index is
// passed through to the format; the Ogg cases use 5 and 4.
bool writeJuce (juce::AudioFormat&& format, const juce::File& file, double rate, int channels, double seconds, int bits,
                int quality = 0)
{
    // Every channel gets the same tone function, and the rate is captured so the sine has the
    // file's own frequency scale.
    return tavlin::test::writeWithJuce (
        format, file, rate, channels, (int64_t) (seconds * rate), bits,
        [rate] (int64_t n, int ch) { return tone (n, ch, rate); }, quality);
}

/** A sound format only this test's readers know: a text line "tavlin-tone <rate> <channels> <length>". */
class ToneDescriptionFormat : public juce::AudioFormat
{
public:
    // The format registers under the ".tone" extension. Its files hold no samples, only a one-line
    // description that the reader turns into a computed tone.
    ToneDescriptionFormat() : juce::AudioFormat ("Tone description", ".tone") {}

    // These are only the choices the format offers to writers. The reader takes whatever rate the
    // description names.
    juce::Array<int> getPossibleSampleRates() override { return { 44100, 48000 }; }
    // Here the format only declares 32-bit output, matching the float data the reader reports
    // below.
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    // The reader reads the first line and splits it on whitespace. It accepts exactly four words
    // whose first is the tag. Anything else returns nullptr, and the stream is deleted only when
    // the caller asked for that. For example, "tavlin-tone 44100 2 44100" gives 44100 Hz, 2
    // channels and 44100 samples, one second.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        const auto words = juce::StringArray::fromTokens (stream->readNextLine(), false);

        // A text with more or fewer words, or another first word, is refused here before any
        // reader exists.
        if (words.size() != 4 || words[0] != "tavlin-tone")
        {
            if (deleteStreamIfOpeningFails)
                delete stream;

            return nullptr;
        }

        // The reader is built over the stream. A juce::AudioFormatReader owns its input stream
        // from here on, so nothing else deletes it on success.
        auto reader = std::make_unique<Reader> (stream);
        // The rate, channel count and length are taken from the second, third and fourth words as
        // they stand.
        reader->sampleRate = words[1].getDoubleValue();
        reader->numChannels = (unsigned int) words[2].getIntValue();
        reader->lengthInSamples = words[3].getLargeIntValue();
        // With usesFloatingPointData set, JUCE treats the int buffers handed to readSamples as
        // float buffers. The reinterpret_cast in readSamples relies on this.
        reader->bitsPerSample = 32;
        reader->usesFloatingPointData = true;
        return reader.release();
    }

    // The format can only be read. Asking it for a writer always gives nullptr.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;

private:
    struct Reader : juce::AudioFormatReader
    {
        // The name given here is the reader's format name, the same as the format's own.
        explicit Reader (juce::InputStream* in) : juce::AudioFormatReader (in, "Tone description") {}

        // The stream is never read for samples. Each sample is computed from its absolute index
        // start + i, so any range the caller asks for is filled and true is returned. Channels
        // whose destination is null are skipped, as JUCE allows.
        bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int num) override
        {
            // The writes start at offset within each destination, matching where JUCE expects the
            // block to begin.
            for (int ch = 0; ch < numDest; ++ch)
                if (dest[ch] != nullptr)
                    for (int i = 0; i < num; ++i)
                        reinterpret_cast<float*> (dest[ch])[offset + i] = tone (start + i, ch, sampleRate);

            return true;
        }
    };
};

// This is the fixture for the player tests. Each test builds its own session and view over the
// shared fake host, whose records (warnings, progress texts, analysed files, temporary folder) the
// tests inspect.
class PlayerTest : public ::testing::Test
{
protected:
    // SetUp runs before each test, so every test starts from a host whose processor has already
    // delivered its start-up messages.
    void SetUp() override
    {
        // What the processor announced while it was made arrives before any media, as in the application,
        // which opens no document before the message loop's first turn.
        tavlin::test::runMessageLoopFor (20);
        // The flag is cleared after the loop has run, so a later check of documentChanged sees
        // only what opening and playing media did.
        host.documentChanged = false;
    }

    /** Opens a file in the view and waits until the set-up and the extraction are done. */
    ::testing::AssertionResult openAndSetUp (MediaContainerComponent& view, const juce::File& file,
                                             const MediaAsset* asset = nullptr)
    {
        // The count is taken before opening, so a second file opened in the same view waits for
        // its own extraction rather than the earlier one's.
        const auto before = host.analyzed.size();

        // Refusal is reported at once by loadMedia. Only an accepted opening goes on to wait.
        if (!view.loadMedia (file.getFullPathName(), asset, true))
            return ::testing::AssertionFailure() << file.getFileName() << " did not open";

        // The wait ends when an extraction beyond the earlier count has reached the host and the
        // host shows no running operation. The result comes back as an assertion result the caller
        // can ASSERT on.
        return tavlin::test::waitUntil ([&] { return host.analyzed.size() > before && host.isIdle(); });
    }

    // This goes through the session's player to reach the media player that owns the engine, the
    // current item and the video frame.
    static MediaPlayer& avPlayer (MediaContainerComponent& view) { return *view.getSession().getMediaPlayer(); }

    // The composition is the current item's asset, so this is only valid once an opening has set
    // an item up.
    static const MediaComposition& composition (MediaContainerComponent& view)
    {
        return avPlayer (view).getCurrentItem()->getAsset();
    }

    // Members are destroyed in reverse order of declaration, so this one, declared first, is
    // destroyed after the host.
    juce::ScopedJuceInitialiser_GUI framework; // outlives the host's processor, whose buffers are event objects
    // The scratch folder is declared before the host, which is built over a path inside it, so the
    // folder exists while the host lives.
    ScratchFolder scratch;
    // The host keeps its private files in a "private" path under the scratch folder, and its
    // temporary folder is what the tests list for leftovers.
    FakePlayerHost host { scratch.file ("private") };
};

// The warning titles and texts below are compared exactly, or as the start of a message, against
// what the host was shown.
const juce::String noAudioTitle = "No Audio";
const juce::String noAudioText = "This media file does not contain any audio tracks.";
const juce::String multichannelTitle = "Multichannel not supported";
const juce::String multichannelText = "Tavlin does not support media files with more than 2 channels of audio.";

// This is a table of generated files. Each one is opened in a fresh session and view over the
// shared host, and is either accepted and fully set up or refused with one warning and nothing
// left behind.
TEST_F (PlayerTest, OpensWhatHasSoundAndRefusesTheRestWithTheirTexts)
{
    // For refused cases, rate and channels are 0 and unused. importPasses is 1 where the
    // "Importing..." progress text must have appeared, meaning the readers decoded the file.
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        bool accepted;
        juce::String warningTitle, warningText;
        bool video;
        double rate;
        int channels;
        int importPasses;
    };

    // The mp3 from ffmpeg's sine source is mono, hence 1 channel. slow.wav is decodable by the
    // readers but is refused after its import.
    const Case cases[] = {
        { "tone.wav",
          [] (auto& f) { return writeJuce (juce::WavAudioFormat(), f, 44100, 2, 1.5, 16); },
          true,
          {},
          {},
          false,
          44100,
          2,
          0 },
        { "mono.flac",
          [] (auto& f) { return writeJuce (juce::FlacAudioFormat(), f, 48000, 1, 1.0, 16); },
          true,
          {},
          {},
          false,
          48000,
          1,
          0 },
        { "tone.ogg",
          [] (auto& f) { return writeJuce (juce::OggVorbisAudioFormat(), f, 44100, 2, 1.0, 16, 5); },
          true,
          {},
          {},
          false,
          44100,
          2,
          0 },
        { "movie.mov",
          [] (auto& f) { return player_test::makeMovie (f, 1.5, 48000); },
          true,
          {},
          {},
          true,
          48000,
          1,
          0 },
        { "tone.mp3",
          [] (auto& f)
          {
              // ffmpeg writes a one-second 440 Hz sine at 44100 Hz as 128 kbit/s MP3.
              return tavlin::test::runFfmpeg ("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a "
                                              "libmp3lame -b:a 128k "
                                              + f.getFullPathName().quoted());
          },
          true,
          {},
          {},
          false,
          44100,
          1,
          0 },
        { "six.wav", [] (auto& f) { return writeJuce (juce::WavAudioFormat(), f, 44100, 6, 0.5, 16); }, false,
          multichannelTitle, multichannelText, false, 0, 0, 0 },
        { "notes.wav", [] (auto& f) { return f.replaceWithText ("These are not sounds, only words.\n"); }, false,
          noAudioTitle,
          noAudioText
              + "\n\n\"notes.wav\": The file is not a media file that can be read (Invalid data found "
                "when processing input).",
          false, 0, 0, 0 },
        { "silent-film.mov",
          [] (auto& f)
          {
              // This film has a test picture and no audio stream, so it must be refused with the
              // no-audio text alone.
              return tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg4 "
                                              + f.getFullPathName().quoted());
          },
          false, noAudioTitle, noAudioText, false, 0, 0, 0 },
        // The readers decode it, but what they make is still refused: decoded once, then given up.
        { "slow.wav", [] (auto& f) { return writeJuce (juce::WavAudioFormat(), f, 800, 1, 1.0, 16); }, false,
          noAudioTitle,
          noAudioText + "\n\n\"slow.wav\": The file claims a sample rate of 800 Hz, which cannot be handled.", false, 0,
          0, 1 },
    };

    // Each case uses the same host, so its records are cleared below before the case opens its
    // file.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.file (c.name);
        ASSERT_TRUE (c.make (file));
        // Warnings, progress texts and analysed files are cleared here so the counts below belong
        // to this case only.
        host.warnings.clear();
        host.progressTexts.clear();
        host.analyzed.clear();

        // The session and view are local to the loop body and are destroyed at the end of each
        // case, after removeMedia.
        FakeSession session (host);

        MediaContainerComponent view (session, host.processor, host);
        juce::StringArray messages;
        // The listener collects every action message the view sends. This shows which messages
        // came and in what order.
        struct Listener : juce::ActionListener
        {
            juce::StringArray& heard;
            explicit Listener (juce::StringArray& h) : heard (h) {}
            void actionListenerCallback (const juce::String& m) override { heard.add (m); }
        } listener (messages);
        // The listener is registered before loadMedia, so a message sent during the opening itself
        // is caught.
        view.addActionListener (&listener);

        // The return value is the acceptance decision, made before any background set-up.
        const bool accepted = view.loadMedia (file.getFullPathName(), nullptr, true);
        EXPECT_EQ (accepted, c.accepted);
        // The presence of "Importing..." is turned into 0 or 1 so it compares with the case's
        // importPasses.
        EXPECT_EQ (host.progressTexts.indexOf ("Importing...") >= 0 ? 1 : 0, c.importPasses);

        // A refusal must leave no player, no temporary files, no playback, no duration and no
        // action messages.
        if (!c.accepted)
        {
            // Exactly one warning is expected; a second box would be a separate failure.
            ASSERT_EQ (host.warnings.size(), 1u);
            EXPECT_EQ (host.warnings[0].title, c.warningTitle);
            EXPECT_EQ (host.warnings[0].message, c.warningText);
            EXPECT_EQ (session.getPlayer().getPlayer(), nullptr);
            EXPECT_TRUE (host.listTemporaryFolder().isEmpty()) << host.listTemporaryFolder().joinIntoString (" ");
            EXPECT_FALSE (view.isPlaying());
            EXPECT_EQ (view.getPlayableDuration(), 0.0);
            // The loop runs for 20 ms so that a message posted late by the refused opening would
            // still reach the listener before the check.
            tavlin::test::runMessageLoopFor (20);
            EXPECT_TRUE (messages.isEmpty());
            continue;
        }

        // From here the opening was accepted. No warning may have been shown, and the test waits
        // for the single extraction to finish.
        EXPECT_TRUE (host.warnings.empty());
        // The wait requires exactly one analysed file, since analyzed was cleared for this case.
        ASSERT_TRUE (tavlin::test::waitUntil ([&] { return host.analyzed.size() == 1 && host.isIdle(); }));
        // The first action message must be "video", sent when the opening is accepted, before
        // anything else the view announces.
        EXPECT_EQ (messages[0], "video") << "sent as soon as the opening is accepted";

        auto* item = avPlayer (view).getCurrentItem();
        ASSERT_NE (item, nullptr);
        EXPECT_EQ (item->getStatus(), MediaPlayerItem::Status::readyToPlay) << item->getError();
        // An item without an audio mix would play around the processor.
        EXPECT_NE (item->getAudioMix(), nullptr) << "playback runs through the processor";
        EXPECT_EQ (composition (view).hasTracksWithMediaType (MediaType::video), c.video);
        EXPECT_EQ (view.isAudioOnly(), !c.video);
        EXPECT_EQ (view.isVideoVisible(), c.video);
        EXPECT_EQ (view.getVideoLayer() != nullptr, c.video);

        // The tap prepared the processor for the media itself.
        EXPECT_EQ (host.processor.getSampleRate(), c.rate);
        // The processor's input channel count must equal the source's, for example 1 for mono.flac
        // and for the generated MP3.
        EXPECT_EQ (host.processor.getTotalNumInputChannels(), c.channels);

        // The extraction: unprocessed sound in a temporary file, shown as the waveform and analysed.
        const auto extracted = host.analyzed[0];
        // Movies are extracted to an m4a file and sound files to a wav file. Either way the
        // extracted file lies in the host's temporary folder.
        EXPECT_TRUE (extracted.getFileName().endsWith (c.video ? ".TempCleanAudio.m4a" : ".TempCleanAudio.wav"))
            << extracted.getFileName();
        // The extraction must be in the host's temporary folder, so that removing the media can
        // clear it.
        EXPECT_EQ (extracted.getParentDirectory(), host.temp);
        EXPECT_TRUE (host.progressTexts.contains ("Loading..."));
        // The thumbnail fills in the background, so this polls until it has the whole file before
        // checking its length.
        ASSERT_TRUE (tavlin::test::waitUntil ([&] { return view.getThumbnail().isFullyLoaded(); }));
        EXPECT_GT (view.getThumbnail().getTotalLength(), 0.5);
        EXPECT_GT (view.getPlayableDuration(), 0.9);

        // This flag was cleared in SetUp, so any change here comes from preparing playback.
        EXPECT_FALSE (host.documentChanged) << "preparing for playback changes no setting";

        // The player starts 0.6 s in, paused.
        EXPECT_NEAR (view.getCurrentTime(), 0.6, 1.0e-3);
        // Opening does not start playback.
        EXPECT_FALSE (view.isPlaying());

        // Removing the media drops the player and must delete every temporary file the opening
        // made, which the folder listing checks.
        view.removeMedia();
        EXPECT_EQ (session.getPlayer().getPlayer(), nullptr);
        EXPECT_TRUE (host.listTemporaryFolder().isEmpty()) << host.listTemporaryFolder().joinIntoString (" ");
        // The listener is removed before it goes out of scope at the end of the loop body.
        view.removeActionListener (&listener);
    }
}

// What cannot be read is refused at once with its reason, and nothing is left half open: a WAV whose sound no
// decoder takes, and paths that are no regular file, none of which may hold the opening (a hang fails).
TEST_F (PlayerTest, RefusesWhatCannotBeReadAtOnceWithItsReason)
{
    // textStart is the required start of the message and reason a part it must contain. This
    // allows either the no-audio text or the cannot-open form.
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        juce::String title, textStart, reason;
    };

    // The cases are a FIFO, a symbolic link to /dev/zero, and a directory, all named like WAV
    // files. Opening a FIFO for reading blocks until a writer appears, and /dev/zero reads without
    // end, so these would hold up any code that opened them.
    const Case cases[] = {
        { "unknown-tag.wav", [] (auto& f) { return tavlin::test::writeUndecodableWav (f); }, noAudioTitle,
          noAudioText + "\n\n", "cannot be decoded" },
        { "pipe.wav", [] (auto& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; },
          ProcessingAVPlayer::cannotOpenTitle, "\"pipe.wav\"", "is not a regular file: it is a named pipe." },
        { "device.wav", [] (auto& f) { return juce::File ("/dev/zero").createSymbolicLink (f, false); },
          ProcessingAVPlayer::cannotOpenTitle, "\"device.wav\"", "is not a regular file: it is a device." },
        { "folder.wav", [] (auto& f) { return f.createDirectory().wasOk(); }, ProcessingAVPlayer::cannotOpenTitle,
          "\"folder.wav\"", "is not a regular file: it is a folder." },
    };

    // Each path is made fresh in the scratch folder, and the host's warnings and progress texts
    // are cleared per case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.file (c.name);
        ASSERT_TRUE (c.make (file));
        host.warnings.clear();
        host.progressTexts.clear();

        FakeSession session (host);

        MediaContainerComponent view (session, host.processor, host);
        // The result is kept outside the guard's block so the guard ends before the assertions
        // run.
        bool accepted;

        {
            // The guard lives only across loadMedia. fired() tells whether the call was still
            // blocked on the file when the guard acted.
            const tavlin::test::HangGuard guard (file);
            accepted = view.loadMedia (file.getFullPathName(), nullptr, true);
            EXPECT_FALSE (guard.fired()) << "the opening waited on the file";
        }

        // Nothing is accepted here; no case is a playable file.
        EXPECT_FALSE (accepted);
        ASSERT_EQ (host.warnings.size(), 1u) << "one message";
        EXPECT_EQ (host.warnings[0].title, c.title);
        EXPECT_TRUE (host.warnings[0].message.startsWith (c.textStart)) << host.warnings[0].message;
        EXPECT_TRUE (host.warnings[0].message.contains (c.reason)) << host.warnings[0].message;
        // The player's last load error must be the very text shown in the box.
        EXPECT_EQ (session.getPlayer().getLastLoadError(), host.warnings[0].message);
        EXPECT_EQ (session.getPlayer().getPlayer(), nullptr) << "nothing opened, nothing to wait for";
        // A refusal at this stage makes no temporary file.
        EXPECT_TRUE (host.listTemporaryFolder().isEmpty()) << host.listTemporaryFolder().joinIntoString (" ");

        // The readers that take files by their extension are never handed such a path either.
        {
            // The import by readers is also called directly with the same path, under a second
            // guard, and must refuse without touching the file.
            const tavlin::test::HangGuard guard (file);
            EXPECT_FALSE (
                ProcessingAVPlayer::importWithAudioFormatReader (host, file, host.temp.getChildFile ("x.wav")));
            EXPECT_FALSE (guard.fired());
        }
    }
}

// A refusal keeps its cause: the box says the refusal's own title and text, then why the file gave no sound.
TEST_F (PlayerTest, RefusalsSayTheirCauseAfterTheirText)
{
    // cause is a part of the message expected after the refusal's own no-audio text.
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        juce::String cause; // a part of the text after the refusal's own
    };

    using tavlin::test::writeWaveBytes;
    // The noise samples are used only to produce bytes that are not a media file.
    const auto noise = tavlin::test::makeNoise (4096, 25, 1.0f);

    // Every case is refused with the no-audio title. Each differs only in the reason appended
    // after the standard text.
    const Case cases[] = {
        { "empty.wav", [] (auto& f) { return f.create().wasOk(); }, "\"empty.wav\" is empty." },
        { "noise.mp3",
          [&] (auto& f)
          {
              // Each noise value is scaled by 127 and written as one byte, giving arbitrary bytes
              // under an .mp3 name.
              juce::MemoryOutputStream bytes;

              for (auto v : noise)
                  bytes.writeByte ((char) (int) (v * 127.0f));

              return f.replaceWithData (bytes.getData(), bytes.getDataSize());
          },
          "not a media file that can be read" },
        { "notes.wav", [] (auto& f) { return f.replaceWithText ("These are not sounds, only words.\n"); },
          "\"notes.wav\": The file is not a media file that can be read" },
        { "picture.png",
          [] (auto& f)
          {
              return tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=32x32:rate=1:duration=1 -frames:v 1 "
                                              + f.getFullPathName().quoted());
          },
          "The file is a picture (png), not sound." },
        { "zero-hertz.wav", [] (auto& f) { return writeWaveBytes (f, 1, 2, 0, 16, 4000); },
          "\"zero-hertz.wav\": The file is not a media file that can be read (Invalid data" },
        { "slow.wav", [] (auto& f) { return writeWaveBytes (f, 1, 1, 800, 16, 1600); },
          "a sample rate of 800 Hz, which cannot be handled" },
        { "many-channels.wav", [] (auto& f) { return writeWaveBytes (f, 1, 65535, 44100, 16, 65535 * 2 * 4); },
          "65535 audio channels, more than can be handled" },
        { "claims-2-GB.wav",
          [] (auto& f)
          {
              // The bytes are little-endian as JUCE's stream writes them. "RIFF" and size 600,
              // then "WAVEfmt " and a 16-byte PCM format (2 channels, 44100 Hz, 176400 bytes/s,
              // block align 4, 16 bits) take 36 bytes. A LIST chunk claiming 0x80000000 bytes and
              // an INAM entry claiming 1900000000 bytes then bring the header to 56 bytes.
              juce::MemoryOutputStream out;
              out.write ("RIFF", 4);
              out.writeInt (600);
              out.write ("WAVEfmt ", 8);
              out.writeInt (16);
              out.writeShort (1);
              out.writeShort (2);
              out.writeInt (44100);
              out.writeInt (44100 * 4);
              out.writeShort (4);
              out.writeShort (16);
              out.write ("LIST", 4);
              // The unsigned value is cast to int only to fit writeInt. The four bytes written are
              // those of 0x80000000, a chunk length of 2 GiB.
              out.writeInt ((int) 0x80000000u);
              out.write ("INFOINAM", 8);
              out.writeInt (1900000000);
              // 585 filler bytes bring the file to 641 bytes in all, far short of what the LIST
              // and INAM lengths claim.
              out.writeRepeatedByte ('a', 641 - 56);
              return f.replaceWithData (out.getData(), out.getDataSize());
          },
          "The file's headers claim more data than the file holds." },
    };

    // Each case opens in a new session and view. Only the warnings are cleared, because only the
    // warnings are checked.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.file (c.name);
        ASSERT_TRUE (c.make (file));
        host.warnings.clear();

        FakeSession session (host);
        MediaContainerComponent view (session, host.processor, host);
        // loadMedia must return false here, before any background work.
        EXPECT_FALSE (view.loadMedia (file.getFullPathName(), nullptr, true));

        // One box per refusal; the cause is appended to it, not shown separately.
        ASSERT_EQ (host.warnings.size(), 1u) << "one box";
        EXPECT_EQ (host.warnings[0].title, noAudioTitle);
        // The message starts with the standard no-audio text and a blank line, then the case's
        // cause.
        EXPECT_TRUE (host.warnings[0].message.startsWith (noAudioText + "\n\n")) << host.warnings[0].message;
        EXPECT_TRUE (host.warnings[0].message.contains (c.cause)) << host.warnings[0].message;
        EXPECT_EQ (session.getPlayer().getPlayer(), nullptr);
        EXPECT_TRUE (host.listTemporaryFolder().isEmpty()) << host.listTemporaryFolder().joinIntoString (" ");
    }
}

// For each media rate the video track must be moved by the latency the processor will have at that
// rate. This is predicted before the tap prepares the processor, not read from the processor's
// current state.
TEST_F (PlayerTest, DelaysThePictureByTheLatencyTheProcessorWillHaveForTheFile)
{
    // These three rates give three different predicted latencies to check.
    for (const int rate : { 48000, 44100, 22050 })
    {
        SCOPED_TRACE (rate);

        // Left prepared for something else, as by an earlier file.
        host.processor.prepareToPlay (96000.0, 100);
        // The processor is left prepared at 96000 Hz with 100-sample blocks, so its current
        // latency differs from what the file will need.
        host.processor.setPlayConfigDetails (2, 2, 96000.0, 100);

        const auto movie = scratch.file ("movie" + juce::String (rate) + ".mov");
        ASSERT_TRUE (player_test::makeMovie (movie, 1.0, rate));
        // The expected latency is predicted at the movie's rate and the engine's largest tap
        // block.
        const auto expected = host.processor.getLatencyFor (rate, PlayerRenderEngine::maxTapFrames);
        // This guarantees the stale latency differs from the predicted one, so a player that read
        // the current latency would fail the checks below.
        ASSERT_NE (expected, host.processor.getLatencySamples());

        FakeSession session (host);

        MediaContainerComponent view (session, host.processor, host);
        ASSERT_TRUE (openAndSetUp (view, movie));

        const auto* video = composition (view).getFirstTrack (MediaType::video);
        const auto* audio = composition (view).getFirstTrack (MediaType::audio);
        ASSERT_NE (video, nullptr);
        ASSERT_NE (audio, nullptr);
        // The insert time, converted back to samples at the media rate, equals the predicted
        // latency.
        EXPECT_EQ (video->insertTime.toSamples (rate), expected);
        // The insert time is built from the sample count and rate, so it converts back exactly.
        EXPECT_EQ (video->insertTime, MediaTime::make (expected, rate)) << "an exact sample count, not whole ms";
        // The sound is not moved; only the picture is delayed.
        EXPECT_EQ (audio->insertTime, MediaTime::zero());
        // After set-up, the processor's own latency equals the prediction.
        EXPECT_EQ (host.processor.getLatencySamples(), expected) << "the tap prepared the processor as predicted";
    }
}

// This runs each of the two files both not looping and looping. It drives the engine directly by
// reading output blocks, as a device would, until the end is reached and the player either stops
// or comes back to the start.
TEST_F (PlayerTest, AtTheEndStopsOrLoops)
{
    // A sound, and a movie whose last frame is a white flash: with the picture delayed by the processor's
    // latency, the item ends only once that frame has been shown, after the sound.
    const auto wav = scratch.file ("short.wav");
    // This is a one-second stereo tone at 44100 Hz with no picture.
    ASSERT_TRUE (writeJuce (juce::WavAudioFormat(), wav, 44100, 2, 1.0, 16));
    const auto movie = scratch.file ("last-flash.mov");
    // The movie is made by the shared flash-and-beep maker with 2.96 as its time argument.
    ASSERT_TRUE (player_test::makeFlashAndBeepMovie (movie, 2.96));

    // Four runs: sound and movie, each not looping then looping. Each run has its own session and
    // view.
    for (const auto& file : { wav, movie })
        for (const bool looping : { false, true })
        {
            SCOPED_TRACE (file.getFileName() + (looping ? ", looping" : ", not looping"));
            // Looping is set on the host before the session is built for the run.
            host.looping = looping;
            FakeSession session (host);
            MediaContainerComponent view (session, host.processor, host);
            ASSERT_TRUE (openAndSetUp (view, file));
            const bool hasVideo = composition (view).hasTracksWithMediaType (MediaType::video);

            auto& engine = avPlayer (view).getEngine();
            // The length in frames must equal the composition's duration at 44100 Hz, the rate
            // both files play at here.
            const auto end = engine.getLengthFrames();
            EXPECT_EQ (end, composition (view).getDuration().toSamples (44100));

            if (hasVideo)
            {
                // With the picture's insert time added, the composition is longer than the audio
                // track's source duration.
                EXPECT_GT (end,
                           composition (view).getFirstTrack (MediaType::audio)->sourceTrack.duration.toSamples (44100))
                    << "the delayed picture outlasts the sound";
            }

            // togglePlayPause returns the state before the toggle. false means it was paused and
            // now plays.
            EXPECT_FALSE (view.togglePlayPause()) << "it was paused, so it plays";
            EXPECT_TRUE (view.isPlaying());

            // Each read pulls 1024 stereo frames through the engine.
            juce::AudioBuffer<float> block (2, 1024);
            // For a sound-only file there is no last frame to see, so lastFrameShown starts true.
            bool reachedEnd = false, cameBack = false, lastFrameShown = !hasVideo;

            // The loop runs until the hang limit, or until the run's goal is met. When looping the
            // goal is coming back to the start; otherwise it is no longer playing.
            for (const auto deadline = juce::Time::getMillisecondCounterHiRes() + tavlin::test::hangLimitMs;
                 juce::Time::getMillisecondCounterHiRes() < deadline && !(looping ? cameBack : !view.isPlaying());)
            {
                // Reading output advances the engine's clock, which is what moves playback forward
                // here.
                engine.readOutput (block.getArrayOfWritePointers(), 2, block.getNumSamples());

                // The checks at the end are made once, at the first block after which the engine
                // reports its end.
                if (!reachedEnd && engine.hasReachedEnd())
                {
                    // When the end is first seen, the clock must stand exactly at the
                    // composition's length, and the view's fraction at 1.
                    reachedEnd = true;
                    EXPECT_EQ (engine.getPosition(), end) << "the clock reached the composition's end";
                    EXPECT_NEAR (view.getPositionFraction(), 1.0, 1.0e-6) << "slider and waveform at the end";

                    // The end is announced on the message thread; the picture there is the last frame.
                    lastFrameShown = lastFrameShown
                                     || tavlin::test::pollUntil (
                                         [&] { return isWhite (avPlayer (view).getCurrentVideoFrame()); }, 5);
                }

                // Coming back means the end was reached and the clock now stands under 22050
                // frames, half a second at 44100 Hz.
                cameBack = reachedEnd && engine.getPosition() < 22050;
                // The message loop runs for 1 ms each block so end, loop and stop notifications
                // reach the view.
                tavlin::test::runMessageLoopFor (1);
            }

            // The end must have been seen whichever way the loop exited.
            EXPECT_TRUE (reachedEnd);
            EXPECT_TRUE (lastFrameShown) << "the last frame of the delayed picture was never shown";

            // A looping run keeps playing from the start. A non-looping one stops at the end with
            // rate 0 and its position at the end.
            if (looping)
            {
                EXPECT_TRUE (cameBack) << "plays on from the start";
                EXPECT_TRUE (view.isPlaying());
            }
            else
            {
                EXPECT_FALSE (view.isPlaying()) << "stopped at the end, no longer playing";
                EXPECT_EQ (view.getPlaybackRate(), 0.0);
                EXPECT_NEAR (view.getPositionFraction(), 1.0, 1.0e-6);
            }

            // Each run removes its media before its session and view are destroyed.
            view.removeMedia();
        }
}

// The host's temporary folder is counted after each opening and removal. Files made for a medium
// must exist exactly while it is open.
TEST_F (PlayerTest, TemporaryFilesLiveAsLongAsTheirMedia)
{
    // A one-second movie and a one-second stereo WAV are the first two media opened.
    const auto movie = scratch.file ("clip.mov");
    const auto wav = scratch.file ("voice.wav");
    ASSERT_TRUE (player_test::makeMovie (movie, 1.0));
    ASSERT_TRUE (writeJuce (juce::WavAudioFormat(), wav, 44100, 2, 1.0, 16));

    // The lambda counts names of the form temp_<digits>.<ending>. The digits between "temp_" and
    // the first "." must be non-empty and all lowercase hexadecimal. For example,
    // "temp_3fa9.TempCleanAudio.m4a" counts for the ending "TempCleanAudio.m4a".
    const auto matches = [] (const juce::StringArray& names, const juce::String& ending)
    {
        int n = 0;

        for (auto& name : names)
        {
            const auto digits =
                name.fromFirstOccurrenceOf ("temp_", false, false).upToFirstOccurrenceOf (".", false, false);
            // The tests on the name are combined, and each matching name adds 1 to the count.
            n += name.startsWith ("temp_") && name.endsWith ("." + ending) && digits.isNotEmpty()
                         && digits.containsOnly ("0123456789abcdef")
                     ? 1
                     : 0;
        }

        return n;
    };

    // One session and view are kept for the whole test, so each opening replaces the previous
    // medium in the same player.
    FakeSession session (host);

    MediaContainerComponent view (session, host.processor, host);
    // After the movie opens, the folder must hold exactly its m4a extraction.
    ASSERT_TRUE (openAndSetUp (view, movie));
    auto names = host.listTemporaryFolder();
    EXPECT_EQ (names.size(), 1) << names.joinIntoString (" ");
    // The movie's extraction is an m4a file.
    EXPECT_EQ (matches (names, "TempCleanAudio.m4a"), 1);

    // Opened over the movie without closing it (as the batch does): the movie's files go.
    ASSERT_TRUE (openAndSetUp (view, wav));
    // The WAV was opened over the movie without removing it. Only the WAV's extraction may remain.
    names = host.listTemporaryFolder();
    EXPECT_EQ (names.size(), 1) << names.joinIntoString (" ");
    EXPECT_EQ (matches (names, "TempCleanAudio.wav"), 1);

    // Removing the last medium must leave the folder empty.
    view.removeMedia();
    EXPECT_TRUE (host.listTemporaryFolder().isEmpty()) << host.listTemporaryFolder().joinIntoString (" ");

    // Sound that only the application's readers know: decoded through them once, played from the decoded
    // file, which goes with the media.
    host.formats.registerFormat (new ToneDescriptionFormat(), false);
    // The file's single line describes two channels at 44100 Hz of 44100 samples, one second of
    // tone.
    const auto late = scratch.file ("late.tone");
    // replaceWithText writes the description as the whole file.
    ASSERT_TRUE (late.replaceWithText ("tavlin-tone 44100 2 44100"));
    // The asset cannot see sound in this file on its own, so opening it must go through the
    // registered readers.
    ASSERT_FALSE (MediaAsset (late).hasTracksWithMediaType (MediaType::audio));

    // Opening decodes through the readers into one file and extracts from that into a second.
    ASSERT_TRUE (openAndSetUp (view, late));
    names = host.listTemporaryFolder();
    // Two files: the decoded "TempCleanAudioP.wav" and the extraction "TempCleanAudio.wav".
    EXPECT_EQ (names.size(), 2) << names.joinIntoString (" ");
    EXPECT_EQ (matches (names, "TempCleanAudioP.wav"), 1);
    EXPECT_EQ (matches (names, "TempCleanAudio.wav"), 1);
    // The player's original asset is the decoded file, and the composition's audio track reads
    // from it rather than from the .tone file.
    const auto* origAsset = session.getPlayer().getOrigAsset();
    ASSERT_NE (origAsset, nullptr);
    EXPECT_TRUE (origAsset->getFile().getFileName().endsWith ("TempCleanAudioP.wav"));
    EXPECT_EQ (composition (view).getFirstTrack (MediaType::audio)->sourceFile, origAsset->getFile());
    // "Importing..." was shown only once for this file, so the decoded file is reused rather than
    // decoded again.
    EXPECT_EQ (std::count (host.progressTexts.begin(), host.progressTexts.end(), "Importing..."), 1) << "decoded once";

    // Removing the medium deletes both the decoded file and the extraction.
    view.removeMedia();
    EXPECT_TRUE (host.listTemporaryFolder().isEmpty()) << host.listTemporaryFolder().joinIntoString (" ");
}

namespace
{
/** The codec and sample format ffprobe reports for a file's first audio stream, as "codec,sample_fmt". */
juce::String probeFirstAudio (const juce::File& file)
{
    // ffprobe prints the first audio stream's codec name and sample format as one comma-separated
    // line. For example, "alac,s16p".
    juce::ChildProcess probe;

    // If ffprobe cannot start, an empty string comes back, which fails the comparison in the test.
    if (!probe.start (juce::StringArray { "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                          "stream=codec_name,sample_fmt", "-of", "csv=p=0", file.getFullPathName() }))
        return {};

    // The output is read in full first, and whitespace and the line ending are trimmed, so it
    // compares with the case's text.
    auto text = probe.readAllProcessOutput().trim();
    // The wait is bounded by the same hang limit the other waits use.
    probe.waitForProcessToFinish (tavlin::test::hangLimitMs);
    return text;
}
} // namespace

// For two movie sound codecs, the held extraction must be lossless to the held word length. Noise
// detection on it must find the same stretch as on the movie, and a stretch close to the one found
// on an AAC re-encode.
TEST_F (PlayerTest, HoldsAMoviesSoundLosslesslyAndTheAnalysisFindsTheSameStretch)
{
    // Recorded speech twice over a steady pink noise, with a stretch of noise alone between, in movies whose
    // sound is AAC (decoded to floats) and 16-bit PCM.
    const auto speech = juce::File ("/usr/share/sounds/alsa/Front_Center.wav");
    // This recorded speech file comes from the system, and the test stops if it is absent.
    ASSERT_TRUE (speech.existsAsFile()) << "alsa-utils provides the recorded speech";

    struct Case
    {
        const char* name;
        const char* soundCodec;
        const char* held; // what the extraction holds: codec and sample format
        float step; // the held word length's step
    };

    // The AAC case is held as 32-bit ALAC and compared within 2^-23. The 16-bit PCM case is held
    // as 16-bit ALAC and compared within 2^-15.
    const Case cases[] = { { "aac.mov", "-c:a aac -b:a 192k", "alac,s32p", 1.0f / (float) (1 << 23) },
                           { "pcm.mov", "-c:a pcm_s16le", "alac,s16p", 1.0f / (float) (1 << 15) } };

    // One session and view serve both cases, so the second movie is opened over the first.
    FakeSession session (host);
    MediaContainerComponent view (session, host.processor, host);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto movie = scratch.file (c.name);
        // ffmpeg makes a 9-second movie. Pink noise at amplitude 0.03 and 48 kHz is mixed without
        // normalisation with the speech twice: once at the start and once delayed by 6.5 s. The
        // mix is made stereo and encoded with the case's sound codec.
        ASSERT_TRUE (tavlin::test::runFfmpeg (
            "-f lavfi -i testsrc=size=160x120:rate=25:duration=9 -f lavfi -i "
            "anoisesrc=color=pink:amplitude=0.03:seed=29:duration=9:sample_rate=48000 -i "
            + speech.getFullPathName().quoted() + " -filter_complex "
            + juce::String ("[2]aresample=48000,asplit[s1][s2];[s2]adelay=6500|6500[late];"
                            "[1][s1][late]amix=inputs=3:normalize=0,aformat=channel_layouts=stereo[a]")
                  .quoted()
            + " -map 0:v -map [a] -c:v mpeg4 -q:v 5 " + c.soundCodec + " -t 9 " + movie.getFullPathName().quoted()));

        // Opening extracts the movie's sound into the held m4a file the checks read.
        ASSERT_TRUE (openAndSetUp (view, movie));
        // getLast is used because analysed files accumulate over both cases in this test.
        const auto held = host.analyzed.getLast();
        ASSERT_TRUE (held.getFileName().endsWith ("TempCleanAudio.m4a"));
        // The held file's codec and sample format must be exactly as the case says.
        EXPECT_EQ (probeFirstAudio (held), c.held);

        // The sound as it plays, sample for sample to the held word length.
        juce::AudioBuffer<float> decoded, kept;
        // The movie's sound and the held file are decoded through the same readers, so both sides
        // use one decoder path.
        ASSERT_TRUE (tavlin::test::readAll (host.formats, movie, decoded));
        ASSERT_TRUE (tavlin::test::readAll (host.formats, held, kept));
        ASSERT_EQ (kept.getNumChannels(), decoded.getNumChannels());
        // Equal channel and sample counts are asserted first, because the loop below indexes both
        // buffers by the same range.
        ASSERT_EQ (kept.getNumSamples(), decoded.getNumSamples());
        float worst = 0.0f;

        // The worst absolute sample difference over all channels is found.
        for (int ch = 0; ch < kept.getNumChannels(); ++ch)
            for (int i = 0; i < kept.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (kept.getSample (ch, i) - decoded.getSample (ch, i)));

        // The worst difference must not exceed one step of the held word length.
        EXPECT_LE (worst, c.step) << "held losslessly";

        // The stretch of noise alone: the very one the movie's own sound gives. A copy encoded again as AAC,
        // as the sound used to be held, moves its edges (by up to half a second here) but finds the same gap.
        const auto again = scratch.file (juce::String ("again-") + c.name + ".m4a");
        // The movie's sound is re-encoded as 256 kbit/s AAC without video, as a lossy copy.
        ASSERT_TRUE (tavlin::test::runFfmpeg ("-i " + movie.getFullPathName().quoted() + " -vn -c:a aac -b:a 256k "
                                              + again.getFullPathName().quoted()));

        // The analysis pass writes its result into the processor chain's learn region. That shared
        // state is why each run below clears it first.
        AnalysisPass pass (host.processor.getChain(), host);
        // The lambda clears earlier results, finds the noise in one file, and returns the learn
        // region as a pair of start and length in samples.
        const auto stretchOf = [&] (const juce::File& f)
        {
            pass.clearResults();
            EXPECT_TRUE (pass.findNoise (f)) << f.getFileName();
            const auto region = host.processor.getChain().getLearnRegion();
            return std::pair<int64_t, int64_t> { region.startSample, region.lengthSamples };
        };

        // The held file and the movie must give the identical region.
        const auto fromHeld = stretchOf (held);
        EXPECT_EQ (fromHeld, stretchOf (movie));
        // The lossy copy's region is only compared for overlap below, not for equality.
        const auto fromLossy = stretchOf (again);

        // Both lie between the two sayings (the first ends at 1.43 s, the second starts at 6.5 s), and
        // share most of their length.
        for (const auto& [start, length] : { fromHeld, fromLossy })
        {
            // Each region must be longer than 1 s (48000 samples), start after 1.3 s (62400), and
            // end before 6.6 s (316800).
            EXPECT_GT (length, 48000);
            EXPECT_GT (start, 48000 * 13 / 10);
            EXPECT_LT (start + length, 48000 * 66 / 10);
        }

        // The overlap is the earlier end minus the later start. For example, [70000, 200000) and
        // [80000, 190000) share 110000 samples.
        const auto shared = std::min (fromHeld.first + fromHeld.second, fromLossy.first + fromLossy.second)
                            - std::max (fromHeld.first, fromLossy.first);
        // The overlap must exceed three quarters of the shorter length. In the example that is 3/4
        // of 110000, or 82500, which 110000 passes.
        EXPECT_GT (shared, std::min (fromHeld.second, fromLossy.second) * 3 / 4);
    }

    // The one view is emptied after both cases.
    view.removeMedia();
}

// Set-ups for an opening that was replaced or removed before it finished must never be applied.
TEST_F (PlayerTest, IgnoresTheCompletionOfMediaSinceReplacedOrRemoved)
{
    // The two files differ in rate, 44100 and 48000 Hz, so the processor's rate shows which one
    // was set up.
    const auto first = scratch.file ("first.wav");
    const auto second = scratch.file ("second.wav");
    ASSERT_TRUE (writeJuce (juce::WavAudioFormat(), first, 44100, 2, 1.0, 16));
    ASSERT_TRUE (writeJuce (juce::WavAudioFormat(), second, 48000, 2, 1.0, 16));

    FakeSession session (host);

    MediaContainerComponent view (session, host.processor, host);
    // The second opening follows the first before the first's background set-up could finish.
    ASSERT_TRUE (view.loadMedia (first.getFullPathName(), nullptr, true));
    ASSERT_TRUE (view.loadMedia (second.getFullPathName(), nullptr, true));
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return host.analyzed.size() == 1 && host.isIdle(); }));
    // An extra 100 ms of message loop would let a late completion of the first file add a second
    // analysed file.
    tavlin::test::runMessageLoopFor (100);
    EXPECT_EQ (host.analyzed.size(), 1) << "only the second file is set up";
    EXPECT_EQ (composition (view).getFirstTrack (MediaType::audio)->sourceFile, second);
    // The processor was prepared at the second file's 48000 Hz.
    EXPECT_EQ (host.processor.getSampleRate(), 48000.0);

    // The first file is opened again and removed at once, before its set-up can finish.
    ASSERT_TRUE (view.loadMedia (first.getFullPathName(), nullptr, true));
    view.removeMedia();
    // The loop runs for 300 ms so any completion still posted for the removed opening has time to
    // arrive.
    tavlin::test::runMessageLoopFor (300);
    // Still one analysed file from before; the removed opening added none.
    EXPECT_EQ (host.analyzed.size(), 1) << "a removed opening is never set up";
    EXPECT_EQ (session.getPlayer().getPlayer(), nullptr);
    EXPECT_TRUE (host.listTemporaryFolder().isEmpty());
}

// While another operation shows progress, the opening's set-up waits. It runs only after that
// operation's display is hidden.
TEST_F (PlayerTest, SetsUpOnlyOnceALongOperationHasEnded)
{
    const auto wav = scratch.file ("tone.wav");
    ASSERT_TRUE (writeJuce (juce::WavAudioFormat(), wav, 44100, 2, 1.0, 16));

    FakeSession session (host);

    MediaContainerComponent view (session, host.processor, host);
    // loadMedia accepts the file and queues its set-up, which has not run yet.
    ASSERT_TRUE (view.loadMedia (wav.getFullPathName(), nullptr, true));
    // "Saving..." stands for a running operation, which makes the host not idle.
    host.showProgress ("Saving...");
    // 300 ms of message loop would be enough for the set-up to run if nothing held it back.
    tavlin::test::runMessageLoopFor (300);
    // No item exists yet: the set-up has not run during the operation.
    EXPECT_EQ (avPlayer (view).getCurrentItem(), nullptr) << "the extraction would end the running operation's display";
    EXPECT_TRUE (host.analyzed.isEmpty());
    EXPECT_FALSE (host.isIdle());

    // Hiding the progress ends the operation, after which the held set-up runs and produces its
    // one analysed file.
    host.hideProgress();
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return host.analyzed.size() == 1 && host.isIdle(); }));
    EXPECT_NE (avPlayer (view).getCurrentItem(), nullptr);
}

// Each source is decoded by the readers into a WAV target. The target must hold the source's exact
// samples, channels, length and rate, or it must not exist at all.
TEST_F (PlayerTest, ImportsThroughTheReadersExactlyOrNotAtAll)
{
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        bool succeeds;
    };

    // The cases are mono and stereo (24-bit) FLAC, Ogg, text under a .flac name, a path never
    // created, and a WAV with zero samples.
    const Case cases[] = {
        { "mono.flac", [] (auto& f) { return writeJuce (juce::FlacAudioFormat(), f, 48000, 1, 1.3, 16); }, true },
        { "stereo.flac", [] (auto& f) { return writeJuce (juce::FlacAudioFormat(), f, 44100, 2, 0.7, 24); }, true },
        { "tone.ogg", [] (auto& f) { return writeJuce (juce::OggVorbisAudioFormat(), f, 44100, 2, 1.0, 16, 4); },
          true },
        { "words.flac", [] (auto& f) { return f.replaceWithText ("words"); }, false },
        { "missing.flac", [] (auto&) { return true; }, false },
        { "empty.wav", [] (auto& f) { return writeJuce (juce::WavAudioFormat(), f, 44100, 2, 0.0, 16); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = scratch.file (c.name);
        ASSERT_TRUE (c.make (source));
        // The target is only named here; the import is what creates it.
        const auto target = ProcessingAVPlayer::makeTemporaryFile (host, ProcessingAVPlayer::importEnding);
        // The target must not exist yet. The import, not the naming, makes the file.
        ASSERT_FALSE (target.exists()) << "the maker names the file, the writer makes it";

        // The import's return value says whether the target was written.
        EXPECT_EQ (ProcessingAVPlayer::importWithAudioFormatReader (host, source, target), c.succeeds);
        // The import shows a progress display and must hide it again, whether it succeeded or not.
        EXPECT_TRUE (host.isIdle()) << "the progress display is hidden again";

        if (!c.succeeds)
        {
            // A failed import must leave no file at the target.
            EXPECT_FALSE (target.exists()) << "nothing half-written is left";
            continue;
        }

        juce::AudioBuffer<float> original, decoded;
        double originalRate = 0, decodedRate = 0;
        // The source is decoded through the host's readers to have the reference samples and rate.
        ASSERT_TRUE (tavlin::test::readAll (host.formats, source, original, &originalRate));
        // The target is opened with the WAV format alone, so a target in any other format gives no
        // reader.
        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::WavAudioFormat().createReaderFor (target.createInputStream().release(), true));
        // A null reader here means the import wrote something other than a WAV file.
        ASSERT_NE (reader, nullptr) << "a WAV file";
        ASSERT_TRUE (tavlin::test::readAll (host.formats, target, decoded, &decodedRate));
        // The channel count, length and rate must match the source exactly.
        EXPECT_EQ (decoded.getNumChannels(), original.getNumChannels()) << "a mono source stays mono";
        EXPECT_EQ (decoded.getNumSamples(), original.getNumSamples()) << "exactly the source's length";
        EXPECT_EQ (decodedRate, originalRate);

        // The worst absolute sample difference over all channels is found.
        float worst = 0.0f;

        for (int ch = 0; ch < original.getNumChannels(); ++ch)
            for (int i = 0; i < original.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (original.getSample (ch, i) - decoded.getSample (ch, i)));

        // The tolerance is one step of 16-bit audio, 1/32768, with a small margin.
        EXPECT_LE (worst, 1.0001f / 32768.0f) << "the same samples, to the last bit of 16";
        // Each target is deleted after it is checked.
        target.deleteFile();
    }

    // An unwritable target.
    const auto flac = scratch.file ("mono.flac");
    // The target's folder does not exist, so the import must fail.
    EXPECT_FALSE (ProcessingAVPlayer::importWithAudioFormatReader (
        host, flac, scratch.file ("no such folder").getChildFile ("x.TempCleanAudioP.wav")));

    // The asset is re-opened on the decoded file.
    MediaAsset asset (flac);
    // A temporary session's player re-points the asset at a decoded file in the host's temporary
    // folder.
    ASSERT_TRUE (FakeSession (host).getPlayer().juceImportWithAVAsset (asset));
    EXPECT_TRUE (asset.getFile().getFileName().endsWith (".TempCleanAudioP.wav"));
    EXPECT_EQ (asset.getFile().getParentDirectory(), host.temp);
    EXPECT_TRUE (asset.hasTracksWithMediaType (MediaType::audio));
    // The asset now reads as one channel at 48000 Hz, as mono.flac was written.
    EXPECT_EQ (ProcessingAVPlayer::assetChannels (asset), 1);
    EXPECT_EQ (ProcessingAVPlayer::assetSampleRate (asset), 48000.0);
    // No player owns this decoded file, so the test deletes it itself.
    asset.getFile().deleteFile();
}

// This drives the engine directly, without a device. The first loud sample must come out a
// processor latency after the beep's place, and the flash must show at that clock time too.
TEST_F (PlayerTest, BeepAndFlashMeetThroughTheProcessor)
{
    // The beep and flash are at 1.2 s in a 44100 Hz movie at 25 frames per second, and one frame,
    // 40 ms, is the tolerance.
    constexpr int rate = 44100;
    constexpr double flashAt = 1.2;
    constexpr double frame = 1.0 / 25.0;
    const auto movie = scratch.file ("flash-and-beep.mov");
    ASSERT_TRUE (player_test::makeFlashAndBeepMovie (movie, flashAt, rate));

    FakeSession session (host);

    MediaContainerComponent view (session, host.processor, host);
    ASSERT_TRUE (openAndSetUp (view, movie));
    // This is the processor's latency after the set-up prepared it for this movie.
    const auto latency = host.processor.getLatencySamples();
    // Over 4096 samples is over 93 ms at 44100 Hz, more than two 40 ms frames. A picture left
    // undelayed would miss by more than the tolerance.
    ASSERT_GT (latency, 4096);

    // Playback starts from the start, so the clock counts from frame 0.
    view.rewindToStart();
    view.togglePlayPause();
    auto& engine = avPlayer (view).getEngine();
    // The blocks are small, 128 frames, so the beep and flash are found to within about 3 ms.
    juce::AudioBuffer<float> block (2, 128);
    int64_t beepAt = -1, flashShownAt = -1;

    // The loop runs until both events are seen, the clock passes 2.8 s (123480 frames), or 200000
    // reads are made.
    for (int i = 0; i < 200000 && (beepAt < 0 || flashShownAt < 0) && engine.getPosition() < 2.8 * rate; ++i)
    {
        // got is how far the clock moved during the read. It is 0 when the render thread had
        // nothing queued.
        const auto before = engine.getPosition();
        engine.readOutput (block.getArrayOfWritePointers(), 2, block.getNumSamples());
        const auto got = (int) (engine.getPosition() - before);

        // Only the frames the clock moved over are searched. The first frame louder than 0.05
        // gives the beep's clock time.
        for (int n = 0; n < got && beepAt < 0; ++n)
            if (std::abs (block.getSample (0, n)) > 0.05f)
                beepAt = before + n;

        // The picture the player shows at this moment of the clock.
        if (flashShownAt < 0 && got > 0 && isWhite (avPlayer (view).getCurrentVideoFrame()))
            flashShownAt = engine.getPosition();

        // An empty read sleeps for 1 ms to let the render thread catch up. Otherwise the message
        // loop runs once so the picture can update.
        if (got == 0)
            juce::Thread::sleep (1);
        else
            tavlin::test::runMessageLoopFor (0);
    }

    ASSERT_GE (beepAt, 0) << "the processed beep came out";
    ASSERT_GE (flashShownAt, 0) << "the flash was shown";

    // The sound comes out late by the latency; so does the picture, by the composition.
    EXPECT_NEAR ((double) beepAt / rate, flashAt + (double) latency / rate, frame);
    // The flash must show within one frame of the beep's clock time. For example, with a latency
    // of 5000 the beep is expected near 1.2 + 0.113 = 1.313 s.
    EXPECT_NEAR ((double) flashShownAt / rate, (double) beepAt / rate, frame)
        << "beep at " << beepAt << ", flash at " << flashShownAt;
}

namespace
{
/** The amplitude of a tone of freq Hz in samples, by one bin of a Fourier transform over them. */
double toneAmplitude (const juce::AudioBuffer<float>& sound, int from, int count, double freq, double rate)
{
    // The sums correlate the first channel with a cosine and a sine at freq. Twice their magnitude
    // over count is the tone's peak amplitude when the window holds whole cycles. For example,
    // 2205 samples at 44100 Hz hold exactly 22 cycles of 440 Hz.
    double re = 0.0, im = 0.0;

    for (int n = from; n < from + count; ++n)
    {
        // The phase is taken from the absolute sample index, which does not change the magnitude.
        const double phase = juce::MathConstants<double>::twoPi * freq * (double) n / rate;
        re += sound.getSample (0, n) * std::cos (phase);
        im += sound.getSample (0, n) * std::sin (phase);
    }

    // For a 0.3 sine filling the window, this gives about 0.3. A tone at another frequency with
    // whole cycles in the window gives about 0.
    return 2.0 * std::sqrt (re * re + im * im) / (double) count;
}
} // namespace

// After a seek made while playing, the drained sound must be the target's own tone, with silence
// only before the media's start. Nothing of the second tone played before the seek may remain.
TEST_F (PlayerTest, AfterASeekTheSoundIsTheTargetsWithNothingFromBeforeTheSeek)
{
    // 440 Hz for two seconds, then 1000 Hz: played in the second half, then sought back into the first.
    constexpr int rate = 44100;
    // The file is four seconds of 24-bit stereo: 440 Hz up to 88200 samples, then 1000 Hz, at
    // amplitude 0.3.
    const auto wav = scratch.file ("two-tones.wav");
    ASSERT_TRUE (tavlin::test::writeWav (
        wav, rate, 2, 4 * rate, 24,
        [] (int64_t n, int)
        {
            const double f = n < 2 * rate ? 440.0 : 1000.0;
            return (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * f * (double) n / rate));
        }));
    FakeSession session (host);
    MediaContainerComponent view (session, host.processor, host);
    ASSERT_TRUE (openAndSetUp (view, wav));
    auto& player = avPlayer (view);
    // This latency is predicted for 44100 Hz, the value the silence ahead of an early target is
    // reckoned from.
    const auto latency = host.processor.getLatencyFor (rate, PlayerRenderEngine::maxTapFrames);

    // Playback is started once; both seeks below are made while playing.
    view.togglePlayPause();

    // Each time the second tone plays first, then a seek goes back into the first, while playing. Heard at the
    // target is what the picture shows, the sound of a latency earlier: the first tone, or before the start
    // (nearer to it than the latency) silence.
    for (const int64_t target : { (int64_t) rate * 3 / 2, (int64_t) rate / 10 })
    {
        // The targets are 66150 (1.5 s) and 4410 (0.1 s), both in the first tone.
        SCOPED_TRACE ("sought to " + juce::String (target));
        // Each round first seeks to 3 s, in the second tone, so that second tone is what plays
        // before the seek back.
        player.seekToTime (MediaTime::make (3 * rate, rate));
        // Draining up to 3.5 s must give exactly half a second, 22050 samples.
        const auto before = tavlin::test::drain (player, 3 * rate + rate / 2);
        ASSERT_EQ (before.getNumSamples(), rate / 2);
        // The first quarter second after the seek to 3 s already carries the 1000 Hz tone at above
        // 0.25.
        EXPECT_GT (toneAmplitude (before, 0, rate / 4, 1000.0, rate), 0.25) << "the second tone at once";

        // The seek back into the first tone is made here.
        player.seekToTime (MediaTime::make (target, rate));
        // Silence lasts for the part of the latency before the start. For example, a latency of
        // 20000 with target 4410 gives 15590 samples of silence, and target 66150 gives 0.
        const auto silent = (int) std::max<int64_t> (0, latency - target);
        // The drain runs to a quarter second past the silence, so the drained length is the
        // silence plus 11025 samples.
        const auto after = tavlin::test::drain (player, target + silent + rate / 4);
        ASSERT_EQ (after.getNumSamples(), silent + rate / 4);
        // The magnitude is taken over the silent part of the first channel only.
        EXPECT_LT (after.getMagnitude (0, silent), 0.001f) << "what lies before the start is silence";

        // The windows are 0 to 50 ms, 50 to 100 ms and 100 to 250 ms after the silence. Each holds
        // whole cycles of both 440 Hz and 1000 Hz, so each tone's measure ignores the other.
        for (const auto& [from, count] : { std::pair<int, int> { 0, 2205 }, { 2205, 2205 }, { 4410, 6615 } })
        {
            SCOPED_TRACE ("from " + juce::String (from) + " for " + juce::String (count));
            const auto first = toneAmplitude (after, silent + from, count, 440.0, rate);
            const auto second = toneAmplitude (after, silent + from, count, 1000.0, rate);
            std::cout << "sought to " << target << ", from " << silent + from << ": 440 Hz "
                      << juce::Decibels::gainToDecibels (first) << " dB, 1000 Hz "
                      << juce::Decibels::gainToDecibels (second) << " dB" << std::endl;
            // The 440 Hz amplitude must be within 0.5 dB of 0.3, about -10.5 dB, in every window.
            EXPECT_NEAR (juce::Decibels::gainToDecibels (first), juce::Decibels::gainToDecibels (0.3), 0.5)
                << "the target's own sound at once, not silence";
            // Any 1000 Hz amplitude must be under a thousandth of the 440 Hz one, 60 dB down.
            EXPECT_LT (second, first * 0.001) << "sound from before the seek";
        }
    }

    // The latency must exceed a quarter second, 11025 samples.
    EXPECT_GT (latency, rate / 4) << "the processor's latency spans what was looked at";
    view.removeMedia();
}

// Each user action on a large movie must return quickly while decoding goes on. Once decoding
// ends, the frame shown must equal the frame a separate decoder finds at the clock's time in the
// picture.
TEST_F (PlayerTest, SeeksNeverHoldUpTheInterfaceAndShowTheRightFrameOnceDecoded)
{
    // A 4K movie with a key frame every two seconds: a seek decodes up to 2 s of frames before it can show one.
    const auto movie = scratch.file ("uhd.mp4");
    // The movie is 3840x2160 at 25 frames per second. -g 50 puts a key frame every 50 frames, two
    // seconds, and the sound is AAC at 48000 Hz.
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=3840x2160:rate=25:duration=3 -f lavfi -i "
                                          "sine=frequency=440:sample_rate=48000:duration=3 -c:v libx264 -preset "
                                          "ultrafast -g 50 -pix_fmt yuv420p -c:a aac -shortest "
                                          + movie.getFullPathName().quoted()));

    FakeSession session (host);

    MediaContainerComponent view (session, host.processor, host);
    ASSERT_TRUE (openAndSetUp (view, movie));
    // The video track's insert time in seconds is subtracted from the view's time to get the time
    // in the picture.
    const double offset = composition (view).getFirstTrack (MediaType::video)->insertTime.seconds();

    juce::String error;
    // A decoder of the movie's own, separate from the player, gives the reference frames.
    auto reference = VideoFrameDecoder::open (movie, -1, error);
    ASSERT_NE (reference, nullptr) << error;

    // What the user does: the slider (or a click on the waveform), frame steps, the skip buttons, rewind. A
    // drag seeks again before the picture of the last seek has come.
    struct Action
    {
        juce::String name;
        std::function<void()> run;
        // Only actions that wait for their picture have their frame compared. The others are left
        // superseded by the next seek.
        bool waitForPicture = true;
    };

    std::vector<Action> actions = {
        { "slider to 90 %", [&] { view.seekToFraction (0.9); } },
        { "slider to 35 %", [&] { view.seekToFraction (0.35); } },
        { "a frame forward", [&] { view.skipForward(); } },
        { "another frame forward", [&] { view.skipForward(); } },
        { "a frame back", [&] { view.skipBackward(); } },
    };

    // The drag makes eight seeks, 10 % to 80 %. Only the last one waits for its picture.
    for (int i = 1; i <= 8; ++i)
        actions.push_back ({ "slider dragged to " + juce::String (i * 10) + " %",
                             [&, i] { view.seekToFraction (i / 10.0); }, i == 8 });

    // This seeks to 10 %, plays, skips forward and pauses, so the skip is made while playing.
    actions.push_back ({ "3 s forward while playing", [&]
                         {
                             view.seekToFraction (0.1);
                             view.togglePlayPause();
                             view.skipForward();
                             view.togglePlayPause();
                         } });
    // This plays, skips back and pauses, starting from where the previous action left the clock.
    actions.push_back ({ "3 s back while playing", [&]
                         {
                             view.togglePlayPause();
                             view.skipBackward();
                             view.togglePlayPause();
                         } });
    actions.push_back ({ "rewind", [&] { view.rewindToStart(); } });

    // How long the message loop stood still is a figure of the machine's speed and load: it is printed, and
    // bench/seek-gaps.sh reports it; the test holds what is exact, the frame each seek shows.
    double longestGap = 0.0;

    for (const auto& action : actions)
    {
        SCOPED_TRACE (action.name);
        // The time the action itself takes on the message thread counts as a gap.
        auto before = juce::Time::getMillisecondCounterHiRes();
        action.run();
        longestGap = std::max (longestGap, juce::Time::getMillisecondCounterHiRes() - before);

        // The loop runs on while the picture is decoded, 1 ms at a time.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + tavlin::test::hangLimitMs;

        // The loop pumps at least twice. Then, for actions that wait, it goes on while the engine
        // is still seeking the picture and the hang limit has not passed.
        for (int pumped = 0; pumped < 2
                             || (action.waitForPicture && avPlayer (view).getEngine().isVideoSeeking()
                                 && juce::Time::getMillisecondCounterHiRes() < deadline);
             ++pumped)
        {
            before = juce::Time::getMillisecondCounterHiRes();
            tavlin::test::runMessageLoopFor (1);
            // The 1 ms the loop was asked to run is subtracted, so only the overrun counts as a
            // gap.
            longestGap = std::max (longestGap, juce::Time::getMillisecondCounterHiRes() - before - 1.0);
        }

        if (!action.waitForPicture)
            continue;

        // If the engine is still seeking here, the deadline passed before the picture came.
        ASSERT_FALSE (avPlayer (view).getEngine().isVideoSeeking()) << "the picture never arrived";

        // The frame shown is the one the decoder finds at the clock's time on its own.
        // Before the delayed picture starts, its first frame shows already (never black).
        const double videoTime = std::max (0.0, view.getCurrentTime() - offset);
        // The shown frame is converted to an image for the pixel comparison.
        const auto shown = toImage (avPlayer (view).getCurrentVideoFrame());

        // The reference decoder seeks to the picture time and takes the next frame, the one the
        // player should show.
        VideoFrameDecoder::Frame expected;
        ASSERT_TRUE (reference->seek (videoTime));
        ASSERT_TRUE (reference->next (expected));
        ASSERT_TRUE (shown.isValid());
        const auto expectedImage = toImage (expected.picture);
        // Both images must have the same size before rows are compared.
        ASSERT_EQ (shown.getBounds(), expectedImage.getBounds());
        const juce::Image::BitmapData a (shown, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (expectedImage, juce::Image::BitmapData::readOnly);
        bool same = true;

        // Rows are compared as raw bytes, 4 per pixel, and the comparison stops at the first row
        // that differs.
        for (int y = 0; y < shown.getHeight() && same; ++y)
            same = std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) shown.getWidth() * 4) == 0;

        EXPECT_TRUE (same) << "not the frame at " << videoTime << " s of the picture";
    }

    // The longest gap is printed, not asserted, because it depends on the machine.
    std::cout << "4K movie: longest message-loop gap " << longestGap << " ms" << std::endl;
}

// Long streams without exact timestamps must still allow seeks and play controls without long
// stalls of the message loop. The clock must then hold the last seek's target once sound is
// queued.
TEST_F (PlayerTest, SeeksInLongRawSoundFilesNeverHoldUpTheInterface)
{
    // Raw MPEG audio, ADTS AAC and AC-3 carry no exact timestamps: the sound is decoded from its start up to
    // every target. 30 s of each, repeated byte for byte to 10 minutes, is one long valid stream.
    struct Case
    {
        const char* name;
        const char* codec;
    };

    // There are three codecs, each as a raw stream without a container.
    for (const auto& c : { Case { "long.mp3", "-c:a libmp3lame -b:a 128k" }, Case { "long.aac", "-c:a aac -b:a 128k" },
                           Case { "long.ac3", "-c:a ac3 -b:a 192k" } })
    {
        SCOPED_TRACE (c.name);
        const auto part = scratch.file (juce::String ("part-") + c.name);
        // ffmpeg encodes 30 s of a 440 Hz sine in stereo at 44100 Hz with the case's codec.
        ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=30 -ac 2 "
                                              + juce::String (c.codec) + " " + part.getFullPathName().quoted()));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (part.loadFileAsData (bytes));
        const auto file = scratch.file (c.name);

        {
            // The output stream is closed at the end of the block, so the file is complete before
            // it is opened.
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());

            // Twenty copies of the 30-second part make 600 s, ten minutes.
            for (int i = 0; i < 20; ++i)
                out.write (bytes.getData(), bytes.getSize());
        }

        FakeSession session (host);

        MediaContainerComponent view (session, host.processor, host);
        ASSERT_TRUE (openAndSetUp (view, file));
        // More than 590 s shows that the whole repeated stream is taken as one medium.
        ASSERT_GT (view.getPlayableDuration(), 590.0);

        // Seeks one after the other, as a drag of the slider makes them, then play and pause. How long the
        // message loop stood still is a speed figure: printed, and reported by bench/seek-gaps.sh.
        double longestGap = 0.0;
        // The action's own time counts as a gap. A 1 ms pump follows, and its overrun beyond 1 ms
        // counts as a gap too.
        const auto timed = [&] (const std::function<void()>& action)
        {
            const auto before = juce::Time::getMillisecondCounterHiRes();
            action();
            longestGap = std::max (longestGap, juce::Time::getMillisecondCounterHiRes() - before);
            const auto pumped = juce::Time::getMillisecondCounterHiRes();
            tavlin::test::runMessageLoopFor (1);
            longestGap = std::max (longestGap, juce::Time::getMillisecondCounterHiRes() - pumped - 1.0);
        };

        // The six fractions are each sought five times in a row, 30 seeks in all.
        for (const auto fraction : { 0.95, 0.9, 0.2, 0.85, 0.5, 0.99 })
            for (int i = 0; i < 5; ++i)
                timed ([&] { view.seekToFraction (fraction); });

        // Play, skip forward while playing, pause, then a last seek to 70 %, whose target the
        // checks below use.
        timed ([&] { view.togglePlayPause(); });
        timed ([&] { view.skipForward(); });
        timed ([&] { view.togglePlayPause(); });
        timed ([&] { view.seekToFraction (0.7); });

        std::cout << c.name << ": longest message-loop gap " << longestGap << " ms" << std::endl;

        // The sound follows: once rendered, the clock stands where the last seek put it.
        const auto target = view.getPlayableDuration() * 0.7;
        // The clock must stand at 70 % of the duration at once, within 10 ms, about 420 s here.
        EXPECT_NEAR (view.getCurrentTime(), target, 0.01);
        // This waits until the engine has queued sound at the target.
        ASSERT_TRUE (tavlin::test::waitUntil ([&] { return avPlayer (view).getEngine().getQueuedFrames() > 0; }))
            << "the sound at the target was never rendered";
        // Once sound is rendered, the clock is still at the target within 10 ms.
        EXPECT_NEAR (view.getCurrentTime(), target, 0.01);
        view.removeMedia();
    }
}

// A landscape picture with rotation metadata must be shown upright, in a window of the upright
// aspect. This opens a real window on the display.
TEST_F (PlayerTest, ShowsTurnedVideoUprightInAWindowOfItsUprightShape)
{
    // Without DISPLAY no window can open, and the test stops with the reason.
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
        << "this test opens a window: run it under xvfb-run";

    // Portrait footage as phones store it: a landscape picture with a display matrix turning it.
    const auto plain = scratch.file ("plain.mp4");
    // plain.mp4 is 160x96 landscape with one second of 440 Hz sound.
    const auto movie = scratch.file ("portrait.mp4");
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=160x96:rate=25:duration=1 -f lavfi -i "
                                          "sine=frequency=440:sample_rate=44100:duration=1 -c:v mpeg4 -c:a aac "
                                          "-shortest "
                                          + plain.getFullPathName().quoted()));
    // The streams are copied without re-encoding, and rotate=270 is set on the video stream. The
    // stored picture stays 160x96.
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-i " + plain.getFullPathName().quoted()
                                          + " -c copy -metadata:s:v:0 rotate=270 " + movie.getFullPathName().quoted()));

    // This initialiser is local to the test, alongside the fixture's own.
    juce::ScopedJuceInitialiser_GUI gui;
    // The window has no title bar buttons.
    juce::DocumentWindow window ("media", juce::Colours::black, 0);
    FakeSession session (host);
    MediaContainerComponent view (session, host.processor, host);
    // The view starts 780x440. The window is then expected to resize it to the upright shape.
    view.setSize (780, 440);
    // The window shows the view without owning it. true makes the window resize to the view's
    // size.
    window.setContentNonOwned (&view, true);
    window.setTopLeftPosition (20, 40);
    window.setVisible (true);

    ASSERT_TRUE (openAndSetUp (view, movie));
    // The fixed aspect ratio is width over height of the upright picture, 96/160 = 0.6.
    EXPECT_DOUBLE_EQ (view.getWindowSizer().getConstrainer().getFixedAspectRatio(), 96.0 / 160.0);
    // As wide as the controls need (420), the picture's height following: a window of the upright shape.
    EXPECT_EQ (window.getWidth(), CustomBoundsConstrainer::minimumWidth);
    // The view's own shape must be the upright one, within 0.01.
    EXPECT_NEAR (view.getWidth() / (double) view.getHeight(), 96.0 / 160.0, 0.01) << view.getBounds().toString();
    // An upright picture makes the window taller than wide.
    EXPECT_GT (window.getHeight(), window.getWidth());

    // This seeks to the middle so a decoded frame is shown.
    view.seekToFraction (0.5);
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return !avPlayer (view).getEngine().isVideoSeeking(); }));
    const auto shown = avPlayer (view).getCurrentVideoFrame();
    // The frame is checked as soon as the engine stops seeking.
    ASSERT_TRUE (shown.isValid());

    // Upright, converted at the size it is shown at: the layer's height or width, in the picture's shape.
    const auto* layer = view.getVideoLayer();
    ASSERT_NE (layer, nullptr);
    // The frame itself is upright: 96/160 wide over high, within 0.02.
    EXPECT_NEAR ((double) shown.getWidth() / shown.getHeight(), 96.0 / 160.0, 0.02);
    // One side of the frame must equal the layer's, as a frame converted at the size it is shown
    // would be.
    EXPECT_TRUE (shown.getWidth() == layer->getWidth() || shown.getHeight() == layer->getHeight())
        << shown.getWidth() << " x " << shown.getHeight() << " in " << layer->getWidth() << " x " << layer->getHeight();

    // The view is destroyed before the window, having been declared after it. The window is
    // therefore cleared of the view it does not own before the test ends.
    view.removeMedia();
    window.clearContentComponent();
}

// This table-drives the sizer's height rule and the constrainer's drag handling. No media is
// opened.
TEST (PlayerWindowRules, HalvesTallVideoAndKeepsTheAspectWhenResized)
{
    // natural is the video's height, top the window's top position, limit the height limit passed
    // in, and expected the resulting window height.
    struct Height
    {
        int natural, top, limit, expected;
    };

    // At top 500 with limit 1128, 240 stays 240, heights from 1080 to 8640 give 540, and 17280
    // gives 1080. 700 at top 600 with limit 1200 gives 350.
    for (auto c : { Height { 240, 500, 1128, 240 }, Height { 1080, 500, 1128, 540 }, Height { 2160, 500, 1128, 540 },
                    Height { 4320, 500, 1128, 540 }, Height { 8640, 500, 1128, 540 }, Height { 17280, 500, 1128, 1080 },
                    Height { 700, 600, 1200, 350 } })
        EXPECT_EQ (MediaWindowSizer::videoWindowHeight (c.natural, c.top, c.limit), c.expected)
            << c.natural << " at " << c.top;

    // aspect 0 means no fixed ratio. top, left, bottom and right say which edges the drag moves.
    struct Drag
    {
        double aspect;
        juce::Rectangle<int> proposed;
        bool top, left, bottom, right;
        juce::Rectangle<int> expected;
    };

    // The expected sizes fit a picture of the given aspect plus 114 rows. For example, 800 wide at
    // 16:9 gives 450 + 114 = 564. A top drag to 450 gives a picture 336 high, so 597 wide. A
    // 180-high window at 6.4 gives 66 × 6.4 ≈ 422 wide.
    const Drag drags[] = {
        { 0.0, { 0, 0, 300, 200 }, false, false, true, true, { 0, 0, 420, 200 } }, // no aspect: only the width floor
        { 16.0 / 9.0, { 0, 0, 800, 300 }, false, false, true, true, { 0, 0, 800, 564 } }, // corner: height follows
        { 16.0 / 9.0, { 0, 0, 800, 300 }, false, true, false, false, { 0, 0, 800, 564 } }, // left edge
        { 16.0 / 9.0, { 0, 0, 800, 450 }, true, false, false, false, { 0, 0, 597, 450 } }, // top: width follows
        { 16.0 / 9.0, { 0, 0, 800, 200 }, false, false, false, true, { 0, 0, 421, 351 } }, // right edge snaps back
        { 6.4, { 0, 0, 640, 120 }, true, false, false, false, { 0, 0, 422, 180 } },
    };

    // Each drag gets a new constrainer, so no ratio or size carries over between rows.
    for (const auto& d : drags)
    {
        CustomBoundsConstrainer constrainer;
        constrainer.setFixedAspectRatio (d.aspect);
        auto bounds = d.proposed;
        // The previous and limit rectangles are empty, so only the ratio, the width floor and the
        // dragged edges decide the result.
        constrainer.checkBounds (bounds, {}, {}, d.top, d.left, d.bottom, d.right);
        EXPECT_EQ (bounds, d.expected) << d.aspect << " " << d.proposed.toString();
    }
}
} // namespace
