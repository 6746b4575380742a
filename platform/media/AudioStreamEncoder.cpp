/*
 * Encodes planar float sound into one output stream. create() opens the encoder, picks its sample
 * format, and sets up a converter from planar float to that format, plus a FIFO that gathers input
 * into whole encoder frames. write() queues samples and encodes each full frame through
 * encodeFrame(), which converts via the staging buffers, stamps pts from a running sample count
 * and passes packets to drain(). finish() must come last: it completes the final frame, flushes
 * the encoder and trims the last packet to the real sample count.
 */
#include "AudioStreamEncoder.h"

namespace tavlin::media
{

namespace
{
// Prefers integer samples at the asked depth, planar before interleaved, then float; e.g.
// bitsPerSample 24 tries S32P, S32, FLTP, FLT in that order.
AVSampleFormat sampleFormatFor (const AVCodec& encoder, int bitsPerSample)
{
    auto supports = [&] (AVSampleFormat format)
    {
        // An encoder that lists no formats is taken to accept any, so the first wanted format
        // wins.
        if (encoder.sample_fmts == nullptr)
            return true;

        for (auto* f = encoder.sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == format)
                return true;

        return false;
    };

    const AVSampleFormat wanted[] = { bitsPerSample <= 16 ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S32P,
                                      bitsPerSample <= 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_FLTP,
                                      AV_SAMPLE_FMT_FLT };

    for (auto format : wanted)
        if (supports (format))
            return format;

    // Reached only when the encoder lists formats and none of the four is among them.
    return encoder.sample_fmts[0];
}
} // namespace

AudioStreamEncoder::~AudioStreamEncoder() = default;

std::unique_ptr<AudioStreamEncoder> AudioStreamEncoder::create (AVFormatContext& output, AVCodecID codecID,
                                                                double sampleRate, int channels, int bitsPerSample,
                                                                juce::String& error, int compressionLevel)
{
    const auto* encoder = avcodec_find_encoder (codecID);

    if (encoder == nullptr)
    {
        error = "No encoder for " + juce::String (avcodec_get_name (codecID)) + " is available.";
        return nullptr;
    }

    std::unique_ptr<AudioStreamEncoder> result (new AudioStreamEncoder());
    auto& e = *result;
    e.codec.reset (avcodec_alloc_context3 (encoder));
    e.frame.reset (av_frame_alloc());
    e.packet.reset (av_packet_alloc());
    e.stream = avformat_new_stream (&output, nullptr);

    if (e.codec == nullptr || e.frame == nullptr || e.packet == nullptr || e.stream == nullptr)
    {
        error = "Out of memory.";
        return nullptr;
    }

    e.numChannels = channels;
    e.codec->sample_rate = (int) sampleRate;
    av_channel_layout_default (&e.codec->ch_layout, channels);
    e.codec->sample_fmt = sampleFormatFor (*encoder, bitsPerSample);
    // A time base of one sample makes every pts below a plain sample count.
    e.codec->time_base = { 1, (int) sampleRate };

    // AAC gets 128 kbit/s per channel, capped at 320 kbit/s: stereo gives 256000, six channels
    // give 320000. Other codecs fed 32-bit samples are told that 24 bits are meaningful.
    if (codecID == AV_CODEC_ID_AAC)
        e.codec->bit_rate = std::min (320000, 128000 * channels);
    else if (e.codec->sample_fmt == AV_SAMPLE_FMT_S32P || e.codec->sample_fmt == AV_SAMPLE_FMT_S32)
        e.codec->bits_per_raw_sample = 24;

    e.codec->compression_level = compressionLevel;

    // Containers that want global headers need the encoder to put its header in extradata rather
    // than in the packets.
    if ((output.oformat->flags & AVFMT_GLOBALHEADER) != 0)
        e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    int status = avcodec_open2 (e.codec.get(), encoder, nullptr);

    if (status >= 0)
        status = avcodec_parameters_from_context (e.stream->codecpar, e.codec.get());

    if (status < 0)
    {
        error = "The sound cannot be encoded as " + juce::String (avcodec_get_name (codecID)) + " ("
                + ffmpegErrorText (status) + ").";
        return nullptr;
    }

    e.stream->time_base = e.codec->time_base;
    // Encoders that take any frame size report 0; they are fed frames of 4096 samples.
    e.frameSize = e.codec->frame_size > 0 ? e.codec->frame_size : 4096;

    SwrContext* created = nullptr;
    AVChannelLayout layout;
    av_channel_layout_default (&layout, channels);
    // Only the sample format changes: the layout and rate are the same on both sides, so the
    // counts in and out match.
    status = swr_alloc_set_opts2 (&created, &layout, e.codec->sample_fmt, (int) sampleRate, &layout, AV_SAMPLE_FMT_FLTP,
                                  (int) sampleRate, 0, nullptr);
    e.converter.reset (created);

    if (status < 0 || swr_init (e.converter.get()) < 0)
    {
        error = "The sound's sample format cannot be converted for the encoder.";
        return nullptr;
    }

    e.fifo.reset (av_audio_fifo_alloc (AV_SAMPLE_FMT_FLTP, channels, e.frameSize * 2));
    e.frame->format = e.codec->sample_fmt;
    e.frame->sample_rate = e.codec->sample_rate;
    av_channel_layout_copy (&e.frame->ch_layout, &e.codec->ch_layout);
    e.frame->nb_samples = e.frameSize;

    if (e.fifo == nullptr || av_frame_get_buffer (e.frame.get(), 0) < 0)
    {
        error = "Out of memory.";
        return nullptr;
    }

    // One frame of planar float, laid out channel after channel; stagingChannels points at each
    // channel's block of frameSize samples.
    e.staging.allocate ((size_t) (e.frameSize * channels), true);
    e.stagingChannels.allocate ((size_t) channels, false);

    for (int ch = 0; ch < channels; ++ch)
        e.stagingChannels[ch] = e.staging.get() + ch * e.frameSize;

    return result;
}

bool AudioStreamEncoder::write (const float* const* channels, int numFrames, const PacketSink& sink,
                                juce::String& error)
{
    if (numFrames <= 0)
        return true;

    // Samples below one frame stay queued until the next write() or finish().
    if (av_audio_fifo_write (fifo.get(), (void**) const_cast<float* const*> (channels), numFrames) < numFrames)
    {
        error = "Out of memory.";
        return false;
    }

    samplesIn += numFrames;

    while (av_audio_fifo_size (fifo.get()) >= frameSize)
        if (!encodeFrame (frameSize, sink, error))
            return false;

    return true;
}

bool AudioStreamEncoder::encodeFrame (int numFrames, const PacketSink& sink, juce::String& error)
{
    // numFrames never exceeds what is queued: write() asks for a frame only when one is there, and
    // finish() pads first or asks for the rest.
    av_audio_fifo_read (fifo.get(), (void**) stagingChannels.get(), numFrames);

    // The encoder may still hold the previous frame's buffers; this gives fresh ones in that case.
    if (av_frame_make_writable (frame.get()) < 0)
    {
        error = "Out of memory.";
        return false;
    }

    frame->nb_samples = numFrames;
    const int converted = swr_convert (converter.get(), frame->extended_data, numFrames,
                                       (const uint8_t**) stagingChannels.get(), numFrames);

    if (converted != numFrames)
    {
        error = "The sound could not be converted for the encoder.";
        return false;
    }

    // pts counts every sample sent, padding included, so frames follow one another without gaps.
    frame->pts = samplesSent;
    samplesSent += numFrames;

    const int status = avcodec_send_frame (codec.get(), frame.get());

    if (status < 0)
    {
        error = "The sound could not be encoded (" + ffmpegErrorText (status) + ").";
        return false;
    }

    return drain (sink, error, false);
}

bool AudioStreamEncoder::drain (const PacketSink& sink, juce::String& error, bool flushing)
{
    for (;;)
    {
        int status = avcodec_receive_packet (codec.get(), packet.get());

        // EAGAIN means the encoder wants more input; EOF comes only after the flush in finish().
        if (status == AVERROR (EAGAIN) || status == AVERROR_EOF)
            return true;

        if (status < 0)
        {
            error = "The sound could not be encoded (" + ffmpegErrorText (status) + ").";
            return false;
        }

        // The stream ends after the last real sample: trim the final packet's padding.
        if (flushing && packet->pts != AV_NOPTS_VALUE && packet->pts + packet->duration > samplesIn)
            packet->duration = std::max<int64_t> (0, samplesIn - packet->pts);

        // The muxer may have given the stream another time base than the codec's sample count.
        av_packet_rescale_ts (packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        status = sink (*packet);
        // Unreferenced before the status check so that the packet is empty for the next receive,
        // whatever the sink returned.
        av_packet_unref (packet.get());

        if (status < 0)
        {
            error = "The file could not be written (" + ffmpegErrorText (status) + ").";
            return false;
        }
    }
}

bool AudioStreamEncoder::finish (const PacketSink& sink, juce::String& error)
{
    const int rest = av_audio_fifo_size (fifo.get());
    // Codecs that accept a short last frame, or any frame size, get the remainder as it is.
    const bool smallLastFrame =
        (codec->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;

    if (rest > 0)
    {
        // E.g. frameSize 1024 with 300 samples left adds 724 zeros per channel; drain() then cuts
        // the final packet's duration back to samplesIn.
        if (!smallLastFrame)
        {
            // Pad to a whole frame; the padding is trimmed from the packet durations.
            std::vector<float> silence ((size_t) (frameSize - rest), 0.0f);
            // Each channel's pointer shares the one block of zeros, which is only read.
            std::vector<float*> pointers ((size_t) numChannels, silence.data());
            av_audio_fifo_write (fifo.get(), (void**) pointers.data(), frameSize - rest);
        }

        if (!encodeFrame (smallLastFrame ? rest : frameSize, sink, error))
            return false;
    }

    // A null frame switches the encoder to draining, so drain() collects every packet it still
    // holds.
    avcodec_send_frame (codec.get(), nullptr);
    return drain (sink, error, true);
}

} // namespace tavlin::media
