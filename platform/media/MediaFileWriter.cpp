/*
 * Builds one output file through an FFmpeg muxer, writing into a partial file beside the
 * destination that replaces it only after the trailer and the follow-up patches succeed. The calls
 * go in order: create, then addCopiedStream or addAudioEncoder for each stream, then begin to open
 * the partial file and write the header, writePacket for each packet, and finish. writePacket
 * records, per output stream, the first timestamp, the priming from skip side data and the summed
 * durations. finish uses these to patch MPEG-4 edit lists and to state the exact sound length of
 * CAF files. A writer destroyed without a successful finish closes its IO and drops the
 * PartialFile.
 */
#include "MediaFileWriter.h"
#include "CoreAudioFileLength.h"

#include "MovieEditList.h"

extern "C"
{
#include <libavutil/intreadwrite.h>
}

#include "desktop/FileNameBytes.h"

#include <limits>
#include <numeric>

#include <unistd.h>

namespace tavlin::media
{

namespace
{
// Passed to the file protocol as its "blocksize" in begin, so each write call hands over at most
// 32 kB.
constexpr int writeBlockBytes = 32 * 1024;
} // namespace

MediaFileWriter::~MediaFileWriter()
{
    // finished is set only at the very end of a successful finish, so every other path out of a
    // writer ends here.
    if (!finished)
        discard();
}

// Called from the destructor and from each failure path in finish. Clearing opened keeps a second
// call from closing the IO again.
void MediaFileWriter::discard()
{
    if (format != nullptr && opened)
        avio_closep (&format->pb);

    opened = false;
    partial.reset();
}

std::unique_ptr<MediaFileWriter> MediaFileWriter::create (const juce::File& destination, MediaFileType type,
                                                          juce::String& error)
{
    const auto folder = desktop::FileNameBytes::parentOf (destination);
    const auto name = desktop::FileNameBytes::displayNameOf (destination);

    // An empty name means there is nothing to create in the folder. The folder must already exist,
    // because it is never created here.
    if (desktop::FileNameBytes::nameOf (destination).isEmpty() || !folder.isDirectory())
    {
        error = "The folder for \"" + name + "\" does not exist.";
        return nullptr;
    }

    // The folder needs write permission to create the partial file and search permission to reach
    // it. A destination that is itself a folder is refused.
    if (::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0 || destination.isDirectory())
    {
        error = "\"" + name + "\" cannot be written: the folder \""
                + desktop::FileNameBytes::forDisplay (folder.getFullPathName()) + "\" is not writable.";
        return nullptr;
    }

    std::unique_ptr<MediaFileWriter> writer (new MediaFileWriter());
    writer->destination = destination;
    writer->partial = std::make_unique<desktop::PartialFile> (destination);
    writer->info = MediaFileTypeInfo::of (type);

    AVFormatContext* context = nullptr;
    // The muxer is picked by its short name from the type info. On failure the new writer is
    // destroyed before any file has been opened.
    const int status = avformat_alloc_output_context2 (&context, nullptr, writer->info.muxer, nullptr);

    if (status < 0 || context == nullptr)
    {
        error = "Files of this type cannot be written (" + ffmpegErrorText (status) + ").";
        return nullptr;
    }

    writer->format.reset (context);
    return writer;
}

bool MediaFileWriter::canHold (AVCodecID codecID) const
{
    const juce::String muxer (info.muxer);

    // WAV and AIFF are answered from a fixed list of PCM codecs, in both byte orders, rather than
    // asking the muxer.
    if (muxer == "wav" || muxer == "aiff")
        return codecID == AV_CODEC_ID_PCM_S16LE || codecID == AV_CODEC_ID_PCM_S24LE || codecID == AV_CODEC_ID_PCM_S32LE
               || codecID == AV_CODEC_ID_PCM_F32LE || codecID == AV_CODEC_ID_PCM_S16BE
               || codecID == AV_CODEC_ID_PCM_S24BE || codecID == AV_CODEC_ID_PCM_S32BE || codecID == AV_CODEC_ID_PCM_U8;

    // Only a result of 1 counts as holdable. Both 0 (not supported) and a negative result
    // (unknown) count as no.
    return avformat_query_codec (format->oformat, codecID, FF_COMPLIANCE_NORMAL) == 1;
}

AVStream* MediaFileWriter::addCopiedStream (const AVStream& source, int rotationDegrees, juce::String& error)
{
    if (!canHold (source.codecpar->codec_id))
    {
        error = "This file type cannot hold " + juce::String (avcodec_get_name (source.codecpar->codec_id)) + ".";
        return nullptr;
    }

    auto* stream = avformat_new_stream (format.get(), nullptr);

    if (stream == nullptr || avcodec_parameters_copy (stream->codecpar, source.codecpar) < 0)
    {
        error = "Out of memory.";
        return nullptr;
    }

    // A zero tag lets the output muxer pick its own tag for the codec. The source container's tag
    // may have no meaning in the output container.
    stream->codecpar->codec_tag = 0;
    stream->time_base = source.time_base;
    stream->avg_frame_rate = source.avg_frame_rate;
    stream->r_frame_rate = source.r_frame_rate;
    stream->sample_aspect_ratio = source.sample_aspect_ratio;
    stream->disposition = source.disposition;

    // The turn is stored as display-matrix side data. If that allocation fails, the stream is
    // still returned without the turn.
    if (rotationDegrees != 0)
    {
        if (auto* matrix = reinterpret_cast<int32_t*> (
                av_stream_new_side_data (stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof (int32_t) * 9)))
            av_display_rotation_set (matrix, rotationDegrees); // sets a clockwise turn, as rotationDegrees is
    }

    return stream;
}

AudioStreamEncoder* MediaFileWriter::addAudioEncoder (AVCodecID codecID, double sampleRate, int channels,
                                                      int bitsPerSample, juce::String& error, int compressionLevel)
{
    if (!canHold (codecID))
    {
        error = "This file type cannot hold " + juce::String (avcodec_get_name (codecID)) + " sound.";
        return nullptr;
    }

    // The writer owns a single encoder, and the returned pointer is only a view of it. A later
    // call replaces the encoder and ends the earlier one.
    encoder =
        AudioStreamEncoder::create (*format, codecID, sampleRate, channels, bitsPerSample, error, compressionLevel);
    return encoder.get();
}

bool MediaFileWriter::begin (juce::String& error)
{
    // The file protocol gathers 256 kB before it writes; each write call is kept to a few pages, which the
    // page cache fills from small free blocks instead of assembling large ones (several times the
    // processor time for a movie's worth of data on a machine short of free large blocks).
    AVDictionary* ioOptions = nullptr;
    av_dict_set_int (&ioOptions, "blocksize", writeBlockBytes, 0);
    // The "file:" prefix forces the file protocol, so a path containing a colon is never read as
    // another protocol. The partial file is opened, not the destination.
    int status = avio_open2 (&format->pb, ("file:" + partial->getFile().getFullPathName()).toRawUTF8(), AVIO_FLAG_WRITE,
                             nullptr, &ioOptions);
    av_dict_free (&ioOptions);

    if (status < 0)
    {
        error = "\"" + desktop::FileNameBytes::displayNameOf (destination) + "\" cannot be written ("
                + ffmpegErrorText (status) + ").";
        return false;
    }

    // Set before the header is written, so discard also closes the IO when writing the header
    // fails.
    opened = true;
    AVDictionary* options = nullptr;

    if (info.brand != nullptr)
        av_dict_set (&options, "brand", info.brand, 0);

    // The MPEG-4 family states the sound's length and the streams' delays in the movie's timescale (whole
    // milliseconds unless told otherwise), which would cut up to a millisecond off them: count in the sound's
    // own samples, and in the picture's units as well where a common multiple allows it, so that a picture
    // that starts after the sound keeps its exact place.
    const juce::String muxer (info.muxer);

    if (muxer == "mov" || muxer == "mp4" || muxer == "ipod")
    {
        int64_t audioRate = 0, common = 0;

        // Only the first audio stream with a known rate sets the count. With no such stream,
        // common stays 0 and the muxer keeps its default timescale.
        for (unsigned i = 0; i < format->nb_streams && audioRate == 0; ++i)
            if (const auto* parameters = format->streams[i]->codecpar;
                parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->sample_rate > 0)
                audioRate = parameters->sample_rate;

        common = audioRate;

        for (unsigned i = 0; i < format->nb_streams && common > 0; ++i)
            if (const auto* stream = format->streams[i]; stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                                                         && stream->time_base.num == 1 && stream->time_base.den > 0)
            {
                // Example: at 44100 Hz with a 1/600 picture, lcm gives 88200. With a 1/90000
                // picture, lcm gives 4410000. A result above the int32 range falls back to the
                // audio rate alone, which also drops any picture units gathered so far.
                const auto both = std::lcm (common, (int64_t) stream->time_base.den);
                common = both <= std::numeric_limits<int32_t>::max() ? both : audioRate;
            }

        if (common > 0)
            av_dict_set_int (&options, "movie_timescale", common, 0);
    }

    status = avformat_write_header (format.get(), &options);
    av_dict_free (&options);

    if (status < 0)
    {
        error = "The file cannot be started (" + ffmpegErrorText (status) + ").";
        return false;
    }

    return true;
}

int MediaFileWriter::writePacket (AVPacket& packet)
{
    if (packet.stream_index >= 0)
    {
        if ((size_t) packet.stream_index >= starts.size())
            starts.resize ((size_t) packet.stream_index + 1);

        auto& start = starts[(size_t) packet.stream_index];

        // Only the first packet of each stream is examined. It uses pts, or dts when pts is unset.
        // The skip side data starts with a little-endian 32-bit count of samples to drop at the
        // start.
        if (start.firstTimestamp == AV_NOPTS_VALUE)
        {
            start.firstTimestamp = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
            size_t size = 0;

            if (const auto* skip = av_packet_get_side_data (&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                skip != nullptr && size >= 4)
                start.primingSamples = (int64_t) AV_RL32 (skip);
        }

        // Packets without a positive duration add nothing, so the sum can fall short of the
        // stream's real length.
        if (packet.duration > 0)
            start.duration += packet.duration;
    }

    const int status = av_interleaved_write_frame (format.get(), &packet);

    // The interleaver can report success while a buffered write has already failed. That failure
    // sits in pb->error and is returned here, so callers stop early.
    if (status >= 0 && format->pb->error < 0)
        return format->pb->error;

    return status;
}

bool MediaFileWriter::finish (juce::String& error)
{
    int status = av_write_trailer (format.get());

    if (status >= 0)
    {
        // The trailer may still sit in the IO buffer. Flushing first makes a late write failure
        // show up in pb->error before the close.
        avio_flush (format->pb);
        status = format->pb->error;
    }

    const int closeStatus = avio_closep (&format->pb);
    opened = false;

    // The close status counts only when nothing failed earlier, so the first error is the one
    // reported.
    if (status >= 0 && closeStatus < 0)
        status = closeStatus;

    if (status < 0)
    {
        error = "\"" + desktop::FileNameBytes::displayNameOf (destination) + "\" could not be completed ("
                + ffmpegErrorText (status) + ").";
        discard();
        return false;
    }

    // Both patches edit the partial file on disk. They therefore run after it has been closed and
    // before it is moved over the destination.
    if (!hideLatePriming (error) || !stateTrueLength (error))
    {
        discard();
        return false;
    }

    if (!partial->moveIntoPlace (error))
    {
        discard();
        return false;
    }

    // Set only now, so the destructor leaves the finished file in place.
    finished = true;
    return true;
}

bool MediaFileWriter::stateTrueLength (juce::String& error)
{
    if (juce::String (info.muxer) != "caf")
        return true;

    for (size_t i = 0; i < starts.size() && i < format->nb_streams; ++i)
    {
        const auto* stream = format->streams[i];

        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || starts[i].duration <= 0
            || stream->codecpar->sample_rate <= 0)
            continue;

        // Example: a duration of 10000 in a 1/1000 time base at 48000 Hz gives 480000 frames.
        const auto frames = av_rescale_q (starts[i].duration, stream->time_base, { 1, stream->codecpar->sample_rate });

        if (!CoreAudioFileLength::setValidFrames (partial->getFile(), frames, error))
        {
            // The helper's own text stays in the message, behind the file's name.
            error = "\"" + desktop::FileNameBytes::displayNameOf (destination) + "\" could not be completed: " + error;
            return false;
        }
    }

    return true;
}

bool MediaFileWriter::hideLatePriming (juce::String& error)
{
    const juce::String muxer (info.muxer);

    if (muxer != "mov" && muxer != "mp4" && muxer != "ipod")
        return true;

    for (size_t i = 0; i < starts.size() && i < format->nb_streams; ++i)
    {
        const auto* stream = format->streams[i];
        const auto& start = starts[i];

        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || start.primingSamples <= 0
            || start.firstTimestamp == AV_NOPTS_VALUE || stream->codecpar->sample_rate <= 0)
            continue;

        // Priming of a track that starts at 0 is hidden by the muxer itself.
        const auto priming =
            av_rescale_q (start.primingSamples, { 1, stream->codecpar->sample_rate }, stream->time_base);

        // Example: a first timestamp of -1024 with 1024 priming ends at 0 and is skipped. A first
        // timestamp of 0 with the same priming gives 1024 and gets an edit.
        if (start.firstTimestamp + priming <= 0)
            continue;

        if (!MovieEditList::hidePriming (partial->getFile(), (int) i, priming, error))
        {
            error = "\"" + desktop::FileNameBytes::displayNameOf (destination) + "\" could not be completed: " + error;
            return false;
        }
    }

    return true;
}

} // namespace tavlin::media
