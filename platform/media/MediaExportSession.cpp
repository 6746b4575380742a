/*
 * Exports a composition to a file on a worker thread. create() checks the preset against the
 * composition, and exportAsynchronously() starts run(), which builds a Plan, begins the writer,
 * renders and encodes the sound, copies the remaining packets and finishes the file. While the
 * renderer fills chunks, a second thread encodes them and copies the picture up to each chunk's
 * end. Status, progress and cancelRequested are read across threads, and the error text is guarded
 * by errorLock.
 */
#include "MediaExportSession.h"

#include "AudioChunkQueue.h"
#include "CompositionAudioRenderer.h"
#include "MediaFileWriter.h"
#include "MediaInput.h"
#include "PresentationTimeFiller.h"

namespace tavlin::media
{

namespace
{
// The frames rendered per chunk, and the block size the tap is prepared for.
constexpr int chunkFrames = 4096;

bool isLosslessCodec (AVCodecID id)
{
    // An id without a descriptor counts as lossy.
    const auto* descriptor = avcodec_descriptor_get (id);
    return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSLESS) != 0;
}

/** The codec a file type is given when the sound has to be encoded. */
AVCodecID encodedCodecFor (const MediaFileTypeInfo& info, AVCodecID sourceCodec, int bits)
{
    // For example, a WAV file with 24-bit sound gets PCM_S24LE. Any muxer not named here gets ALAC
    // only for an ALAC source, and AAC otherwise.
    const juce::String muxer (info.muxer);

    if (muxer == "wav")
        return bits > 16 ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S16LE;

    if (muxer == "aiff")
        return bits > 16 ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S16BE;

    if (muxer == "caf")
        return AV_CODEC_ID_ALAC;

    return sourceCodec == AV_CODEC_ID_ALAC ? AV_CODEC_ID_ALAC : AV_CODEC_ID_AAC;
}

/** Whether a file type takes a codec's packets unchanged. */
bool takesUnchanged (const MediaFileWriter& writer, AVCodecID codec)
{
    const juce::String muxer (writer.getTypeInfo().muxer);

    if (muxer == "wav")
        return codec == AV_CODEC_ID_PCM_S16LE || codec == AV_CODEC_ID_PCM_S24LE || codec == AV_CODEC_ID_PCM_S32LE
               || codec == AV_CODEC_ID_PCM_F32LE || codec == AV_CODEC_ID_PCM_U8;

    if (muxer == "aiff")
        return codec == AV_CODEC_ID_PCM_S16BE || codec == AV_CODEC_ID_PCM_S24BE || codec == AV_CODEC_ID_PCM_S32BE;

    if (muxer == "caf" && codec == AV_CODEC_ID_AAC)
        return false; // the CAF muxer cannot write AAC

    // Other file types defer to the writer's own test of the codec.
    return writer.canHold (codec);
}

/** Copies one stream's packets from a source, shifted on the timeline and limited to a stretch. */
class PacketCopier
{
public:
    bool open (const MediaComposition::Track& track, MediaFileWriter& writer, juce::String& error)
    {
        input = MediaInput::openFile (track.sourceFile, error);

        if (input == nullptr)
            return false;

        source = input->getStream (track.sourceTrack.streamIndex);

        if (source == nullptr)
        {
            error = "The track to copy is missing from \"" + track.sourceFile.getFileName() + "\".";
            return false;
        }

        // Only the copied stream is left undiscarded. Packets that still come from other streams
        // are unreferenced in writeUntil().
        for (unsigned i = 0; i < input->getFormat()->nb_streams; ++i)
            input->getFormat()->streams[i]->discard = (int) i == source->index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

        output = writer.addCopiedStream (*source, track.rotationDegrees, error);
        rangeStart = track.getClockStart();
        rangeEnd = track.getClockEnd();
        shift = track.getClockShift();

        // The shift in the stream's own units, exactly where the times allow it.
        const auto inStream = [this] (MediaTime t) {
            return av_rescale_q (t.value, { 1, std::max (1, t.timescale) }, source->time_base);
        };
        // The offset that moves source times onto the output timeline. With insertTime 10 s, a
        // source range start of 2 s, clockZero 0 and a time base of 1/1000, the offset is 8000, so
        // a packet at 2000 is written at 10000.
        offset =
            inStream (track.insertTime) - inStream (track.sourceRange.start) - inStream (track.sourceTrack.clockZero);
        packet.reset (av_packet_alloc());
        times = std::make_unique<PresentationTimeFiller> (*source->codecpar);
        return output != nullptr && packet != nullptr;
    }

    /** Writes packets up to a time on the output timeline (all of them with infinity). */
    bool writeUntil (double outputSeconds, MediaFileWriter& writer, juce::String& error)
    {
        for (;;)
        {
            if (!havePacket)
            {
                // Packets pass through the time filler before use. When it has none ready, another
                // frame is read, and at the end of the file finish() lets it release the rest. The
                // loop stops only once reading has finished and the filler is empty.
                if (!times->pop (*packet))
                {
                    if (finished)
                        break;

                    if (av_read_frame (input->getFormat(), packet.get()) < 0)
                    {
                        finished = true;
                        times->finish();
                    }
                    else if (packet->stream_index == source->index)
                        times->push (*packet);
                    else
                        av_packet_unref (packet.get());

                    continue;
                }

                havePacket = true;
            }

            // Decoding time orders the packets against the limit. A packet with neither time
            // counts as 0 s.
            const auto ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            const double at = ts == AV_NOPTS_VALUE ? 0.0 : ts * av_q2d (source->time_base);

            // A packet beyond the limit stays held (havePacket remains true), so the next call
            // starts with it.
            if (at + shift > outputSeconds)
                break;

            havePacket = false;
            const double presented = packet->pts == AV_NOPTS_VALUE ? at : packet->pts * av_q2d (source->time_base);

            // The stretch is judged by presentation time, with a 1e-9 tolerance. With a range of 2
            // to 5 s, a packet at 2.0 is kept and one at 5.0 is dropped.
            if (presented < rangeStart - 1.0e-9 || presented >= rangeEnd - 1.0e-9)
            {
                av_packet_unref (packet.get());
                continue;
            }

            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts += offset;

            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts += offset;

            // The offset is added in source units first, then the packet is rescaled to the output
            // stream's time base.
            av_packet_rescale_ts (packet.get(), source->time_base, output->time_base);
            packet->stream_index = output->index;
            // The source file's byte position means nothing in the output.
            packet->pos = -1;
            const int status = writer.writePacket (*packet);
            av_packet_unref (packet.get());

            if (status < 0)
            {
                error = "The file could not be written (" + ffmpegErrorText (status) + ").";
                return false;
            }
        }

        return true;
    }

    double getProgressSeconds() const { return lastSeconds; }

private:
    std::unique_ptr<MediaInput> input;
    AVStream* source = nullptr;
    AVStream* output = nullptr;
    PacketPtr packet;
    std::unique_ptr<PresentationTimeFiller> times;
    bool havePacket = false, finished = false;
    double rangeStart = 0.0, rangeEnd = 0.0, shift = 0.0, lastSeconds = 0.0;
    int64_t offset = 0;
};

/** The encoding thread of a render: encodes the chunks the queue hands it, and copies the picture up to each
    chunk's end. On the first failure it says why, clears ok and closes the queue; it returns once the queue
    is closed and empty.
*/
void encodeChunks (AudioChunkQueue& queue, int channels, AudioStreamEncoder& encoder, PacketCopier* video,
                   MediaFileWriter& writer, std::atomic<bool>& ok, juce::String& writeFailure)
{
    auto sink = [&writer] (AVPacket& packet) { return writer.writePacket (packet); };
    std::vector<const float*> from ((size_t) channels);

    while (auto* c = queue.next())
    {
        if (ok)
        {
            // A chunk's first start frames are the tap's delay that renderChunks() dropped.
            for (int ch = 0; ch < channels; ++ch)
                from[(size_t) ch] = c->audio.getReadPointer (ch) + c->start;

            ok = encoder.write (from.data(), c->frames, sink, writeFailure);

            // The picture is written up to each chunk's end, so the file receives both streams
            // roughly in time order.
            if (ok && video != nullptr)
                ok = video->writeUntil (c->endSeconds, writer, writeFailure);

            // After a failure, chunks still in the queue are released below without being encoded.
            if (!ok)
                queue.close();
        }

        queue.release (c);
    }
}
} // namespace

std::unique_ptr<MediaExportSession> MediaExportSession::create (const MediaComposition& composition,
                                                                const juce::String& preset)
{
    // Only the three presets are accepted. A composition needs sound or picture, and presets other
    // than passthrough need sound.
    if (preset != presetAppleM4A && preset != presetAppleLosslessM4A && preset != presetPassthrough)
        return nullptr;

    if (!composition.hasTracksWithMediaType (MediaType::audio)
        && !composition.hasTracksWithMediaType (MediaType::video))
        return nullptr;

    if (preset != presetPassthrough && !composition.hasTracksWithMediaType (MediaType::audio))
        return nullptr;

    return std::unique_ptr<MediaExportSession> (new MediaExportSession (composition, preset));
}

std::unique_ptr<MediaExportSession> MediaExportSession::create (const MediaAsset& asset, const juce::String& preset)
{
    // An asset that could not be read gives no session.
    if (!asset.getResult().wasOk())
        return nullptr;

    return create (MediaComposition::fromAsset (asset), preset);
}

MediaExportSession::MediaExportSession (const MediaComposition& c, const juce::String& p) : composition (c), preset (p)
{
}

MediaExportSession::~MediaExportSession()
{
    // A running export sees this at its next check for cancelling, and the join waits for it to
    // stop.
    cancelRequested = true;

    if (worker.joinable())
        worker.join();
}

juce::String MediaExportSession::getError() const
{
    std::lock_guard<std::mutex> lock (errorLock);
    return error;
}

void MediaExportSession::exportAsynchronously (std::function<void()> onDone)
{
    Status expected = Status::unknown;

    // Only the first call starts an export; later calls do nothing.
    if (!status.compare_exchange_strong (expected, Status::waiting))
        return;

    completion = std::move (onDone);
    worker = std::thread ([this] { run(); });
}

void MediaExportSession::waitUntilFinished()
{
    // Joining is skipped on the worker itself, such as from within the completion.
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        worker.join();
}

void MediaExportSession::run()
{
    status = Status::exporting;
    juce::String failure;
    const bool ok = exportAll (failure);

    {
        std::lock_guard<std::mutex> lock (errorLock);
        error = ok ? juce::String() : failure;
    }

    if (ok)
        progress = 1.0f;

    // A failure counts as cancelled whenever cancelling was asked for, whatever its text.
    status = ok ? Status::completed : (cancelRequested ? Status::cancelled : Status::failed);

    // The completion runs on the worker thread.
    if (completion != nullptr)
        completion();
}

/** What an export writes and from where: the file, the copied picture, and the sound either copied or rendered
    (through the tap, if any) and encoded.
*/
struct MediaExportSession::Plan
{
    std::unique_ptr<MediaFileWriter> writer;
    std::unique_ptr<PacketCopier> video;
    std::unique_ptr<PacketCopier> audioCopy;
    std::unique_ptr<CompositionAudioRenderer> renderer;
    AudioStreamEncoder* encoder = nullptr;
    std::shared_ptr<AudioProcessingTap> tap;
};

bool MediaExportSession::exportAll (juce::String& failure)
{
    Plan plan;

    if (!makePlan (plan, failure))
        return false;

    // Every stream is added while planning, before the writer begins.
    if (!plan.writer->begin (failure))
        return false;

    // Rendering goes first, and the picture is copied alongside it; copyStreams() then writes
    // whatever remains.
    if (plan.renderer != nullptr && !renderSound (plan, failure))
        return false;

    return copyStreams (plan, failure) && plan.writer->finish (failure);
}

bool MediaExportSession::makePlan (Plan& plan, juce::String& failure)
{
    const bool audioOnlyPreset = preset != presetPassthrough;

    if (preset == presetAppleM4A && outputFileType != MediaFileType::appleM4A)
    {
        failure = "This preset writes M4A files only.";
        return false;
    }

    if (preset == presetAppleLosslessM4A && outputFileType != MediaFileType::appleM4A
        && outputFileType != MediaFileType::coreAudioFormat)
    {
        failure = "This preset writes M4A and CAF files only.";
        return false;
    }

    plan.writer = MediaFileWriter::create (outputFile, outputFileType, failure);

    if (plan.writer == nullptr)
        return false;

    auto& writer = *plan.writer;
    const auto* videoTrack = composition.getFirstTrack (MediaType::video);
    const auto* audioTrack = composition.getFirstTrack (MediaType::audio);

    // The picture is copied only by the passthrough preset, and only into a file type that holds
    // video.
    if (videoTrack != nullptr && !audioOnlyPreset && writer.getTypeInfo().holdsVideo)
    {
        plan.video = std::make_unique<PacketCopier>();

        if (!plan.video->open (*videoTrack, writer, failure))
            return false;
    }

    if (audioTrack != nullptr && !planSound (*audioTrack, plan, failure))
        return false;

    if (plan.video == nullptr && plan.renderer == nullptr && plan.audioCopy == nullptr)
    {
        failure = "There is nothing that this file type can hold.";
        return false;
    }

    return true;
}

bool MediaExportSession::planSound (const MediaComposition::Track& audioTrack, Plan& plan, juce::String& failure)
{
    const bool audioOnlyPreset = preset != presetPassthrough;
    auto& writer = *plan.writer;

    if (audioMix != nullptr)
        plan.tap = audioMix->getTapForTrack (audioTrack.trackID);

    const auto sourceCodec = avcodec_descriptor_get_by_name (audioTrack.sourceTrack.codecName.toRawUTF8());
    const auto sourceID = sourceCodec != nullptr ? sourceCodec->id : AV_CODEC_ID_NONE;
    const bool whole = audioTrack.fromSourceStart && audioTrack.toSourceEnd;

    // Sound is copied unchanged only for passthrough, with no tap, over the whole source, into a
    // file type that takes its codec. Otherwise it is rendered and encoded.
    if (!audioOnlyPreset && plan.tap == nullptr && whole && takesUnchanged (writer, sourceID))
    {
        plan.audioCopy = std::make_unique<PacketCopier>();
        return plan.audioCopy->open (audioTrack, writer, failure);
    }

    plan.renderer = CompositionAudioRenderer::create (audioTrack, failure);

    if (plan.renderer == nullptr)
        return false;

    // 16-bit lossless sound stays 16-bit; everything else is kept in 24 bits.
    const bool sixteenBit = isLosslessCodec (sourceID) && audioTrack.sourceTrack.bitsPerSample <= 16;
    const int bits = sixteenBit ? 16 : 24;
    const auto codec = preset == presetAppleM4A           ? AV_CODEC_ID_AAC
                       : preset == presetAppleLosslessM4A ? AV_CODEC_ID_ALAC
                                                          : encodedCodecFor (writer.getTypeInfo(), sourceID, bits);
    const bool speedFirst = losslessSpeedFirst && preset == presetAppleLosslessM4A;
    // ALAC drops to 16 bits only when speed comes first, no tap alters the sound, and the source
    // is 16-bit lossless.
    const int alacBits = speedFirst && plan.tap == nullptr && sixteenBit ? 16 : 24;
    plan.encoder = writer.addAudioEncoder (codec, plan.renderer->getSampleRate(), plan.renderer->getNumChannels(),
                                           codec == AV_CODEC_ID_ALAC ? alacBits : bits, failure,
                                           speedFirst ? 0 : AudioStreamEncoder::defaultCompression);

    if (plan.encoder == nullptr)
        return false;

    // The renderer runs tapLatency frames past the end, and renderChunks() drops as many from the
    // start, so the tap's delayed output lines up with the source.
    if (plan.tap != nullptr)
        plan.renderer->setTailFrames (tapLatency);

    return true;
}

bool MediaExportSession::renderSound (Plan& plan, juce::String& failure)
{
    auto& renderer = *plan.renderer;
    auto& writer = *plan.writer;
    auto* tap = plan.tap.get();
    const int channels = renderer.getNumChannels();

    // With startAtSound, rendering begins where the sound starts, and soundStart records the
    // position actually reached.
    if (startAtSound && !renderer.seek (renderer.getSoundStart()))
    {
        failure = renderer.getLastError();
        return false;
    }

    soundStart = renderer.getPosition();
    std::atomic<bool> ok { true };

    // Unprepares the tap on every return once it has been prepared; it is declared only after
    // prepare() for that reason.
    struct Unprepare
    {
        AudioProcessingTap* tap;
        ~Unprepare()
        {
            if (tap != nullptr)
                tap->unprepare();
        }
    };

    if (tap != nullptr)
        tap->prepare (chunkFrames, AudioStreamFormat::planarFloat (renderer.getSampleRate(), channels));

    const Unprepare unprepare { tap };

    // The encoder (and the copied picture, which shares the file with it) runs on a thread of its own,
    // a few chunks behind the rendering, so encoding and processing overlap.
    AudioChunkQueue queue (channels, chunkFrames, 8);
    juce::String writeFailure;
    std::thread writing (
        [&] { encodeChunks (queue, channels, *plan.encoder, plan.video.get(), writer, ok, writeFailure); });

    // Closes the queue and joins the writing thread on every exit, including a failed render.
    // Without this, the thread could outlive the queue, ok and writeFailure it refers to.
    struct JoinWriting
    {
        AudioChunkQueue& queue;
        std::thread& thread;
        ~JoinWriting()
        {
            queue.close();
            thread.join();
        }
    };

    {
        const JoinWriting join { queue, writing };

        if (!renderChunks (plan, queue, failure))
            return false;
    }

    // writeFailure is read only after the join, so the encoding thread has finished with it.
    if (!ok)
    {
        failure = writeFailure;
        return false;
    }

    auto sink = [&writer] (AVPacket& packet) { return writer.writePacket (packet); };
    // Flushes the packets the encoder still holds once every chunk has been written.
    return plan.encoder->finish (sink, failure);
}

bool MediaExportSession::renderChunks (Plan& plan, AudioChunkQueue& queue, juce::String& failure)
{
    auto& renderer = *plan.renderer;
    auto* tap = plan.tap.get();
    const auto first = renderer.getPosition();
    // At least 1, so the progress division never divides by zero.
    const auto total = std::max<int64_t> (1, renderer.getRenderLength() - first);
    int64_t toDrop = tap != nullptr ? tapLatency : 0;

    while (auto* c = queue.acquire())
    {
        if (cancelRequested)
        {
            failure = "The export was cancelled.";
            return false;
        }

        const auto frames = renderer.render (c->audio.getArrayOfWritePointers(), chunkFrames, tap);

        // No more frames means the render is done. The unused chunk goes back without being
        // submitted.
        if (frames <= 0)
        {
            queue.release (c);
            break;
        }

        // The tap's delay comes off before the encoder sees anything.
        const auto dropped = std::min (toDrop, frames);
        toDrop -= dropped;
        // With tapLatency 5000, the first 4096-frame chunk is dropped whole (frames 0). The second
        // starts at 904 and carries 3192 frames.
        c->start = (int) dropped;
        c->frames = (int) (frames - dropped);
        c->endSeconds = (double) renderer.getPosition() / renderer.getSampleRate();
        queue.submit (c);
        // Rendering moves progress to at most 0.99; run() sets 1 on success.
        progress = 0.99f * (float) (renderer.getPosition() - first) / (float) total;
    }

    return true;
}

bool MediaExportSession::copyStreams (Plan& plan, juce::String& failure)
{
    const auto totalSeconds = std::max (1.0e-6, composition.getDuration().seconds());

    // Copied streams: in slices of a second, so progress moves and cancelling is heard.
    for (double t = 0.0;; t += 1.0)
    {
        if (cancelRequested)
        {
            failure = "The export was cancelled.";
            return false;
        }

        // Once t passes the duration plus a second, a final pass without a limit writes every
        // remaining packet. For a 2.5 s composition, the limits are 0, 1, 2 and 3 s, then infinity
        // at t = 4.
        const bool last = t > totalSeconds + 1.0;
        const double until = last ? std::numeric_limits<double>::infinity() : t;

        if (plan.audioCopy != nullptr && !plan.audioCopy->writeUntil (until, *plan.writer, failure))
            return false;

        if (plan.video != nullptr && !plan.video->writeUntil (until, *plan.writer, failure))
            return false;

        // Progress moves here only when no renderer has already moved it.
        if (plan.renderer == nullptr)
            progress = 0.99f * (float) std::min (1.0, t / totalSeconds);

        if (last)
            return true;
    }
}

} // namespace tavlin::media
