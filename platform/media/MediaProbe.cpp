/*
 * Reads a media file's headers through FFmpeg and fills a MediaProbe with one MediaTrack per audio
 * stream and per moving-picture video stream, in file order. Attached pictures and still images
 * are skipped, and audio streams without channels or a rate are dropped with a reason in
 * noSoundReason. Once the tracks are gathered, the earliest stream start becomes a clock zero
 * shared by all tracks. Each track's startTime is then placed relative to that zero. The probe's
 * duration is the latest track end, or the container's duration when no track gives one.
 */
#include "MediaProbe.h"

#include "MediaInput.h"

#include <cmath>

namespace tavlin::media
{

namespace
{
bool hasEncryption (const AVStream* stream)
{
    size_t size = 0;
    return av_stream_get_side_data (stream, AV_PKT_DATA_ENCRYPTION_INIT_INFO, &size) != nullptr
           || av_stream_get_side_data (stream, AV_PKT_DATA_ENCRYPTION_INFO, &size) != nullptr;
}

// The display matrix's angle rounded to the nearest quarter turn and given as clockwise degrees 0,
// 90, 180 or 270; 0 when the side data is shorter than a full 3×3 matrix or the angle is not
// finite.
int rotationOf (const AVStream* stream)
{
    size_t size = 0;
    const auto* matrix =
        reinterpret_cast<const int32_t*> (av_stream_get_side_data (stream, AV_PKT_DATA_DISPLAYMATRIX, &size));

    if (matrix == nullptr || size < 9 * sizeof (int32_t))
        return 0;

    // av_display_rotation_get gives the counter-clockwise angle.
    const double angle = -av_display_rotation_get (matrix);

    if (!std::isfinite (angle))
        return 0;

    // Example: a counter-clockwise 90 becomes -90, lround(-1) * 90 % 360 stays -90, and the next
    // line turns it into 270.
    int degrees = (int) std::lround (angle / 90.0) * 90 % 360;
    return degrees < 0 ? degrees + 360 : degrees;
}

/** True when the demuxer is one of FFmpeg's single-picture readers. */
bool isPicture (const AVFormatContext& format)
{
    const juce::String name (format.iformat->name);
    return name == "image2" || name.endsWith ("_pipe");
}

/** A timestamp of a stream as a time, exact when the stream counts in whole fractions of a second. */
MediaTime timeOf (int64_t timestamp, AVRational timeBase)
{
    // With a time base of 1/den the timestamp is already a count of den-ths and is kept exactly,
    // e.g. 1024 at 1/44100 gives 1024/44100; any other base is rescaled to microseconds, with
    // rounding.
    if (timeBase.num == 1 && timeBase.den > 0)
        return MediaTime::make (timestamp, timeBase.den);

    return MediaTime::make (av_rescale_q (timestamp, timeBase, { 1, 1000000 }), 1000000);
}

/** Where a stream starts on the file's clock: its first presented timestamp, past any priming. */
bool startOf (const AVStream* stream, MediaTime& start)
{
    // Without a start or with a non-positive time base the stream has no place on the clock, and
    // start is left untouched.
    if (stream->start_time == AV_NOPTS_VALUE || stream->time_base.num <= 0 || stream->time_base.den <= 0)
        return false;

    start = timeOf (stream->start_time, stream->time_base);
    return true;
}

MediaTime durationOf (const AVStream* stream, const AVFormatContext* format)
{
    // Fallback order: the stream's own duration (exact for a 1/den base, else in microseconds),
    // then the container's duration in AV_TIME_BASE units, then zero.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && stream->time_base.num > 0
        && stream->time_base.den > 0 && stream->time_base.num == 1)
        return MediaTime::make (stream->duration, stream->time_base.den);

    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return MediaTime::make (av_rescale_q (stream->duration, stream->time_base, { 1, 1000000 }), 1000000);

    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return MediaTime::make (format->duration, AV_TIME_BASE);

    return MediaTime::zero();
}
} // namespace

MediaProbe MediaProbe::probe (const juce::File& file)
{
    MediaProbe probe;
    juce::String error;
    auto input = MediaInput::openFile (file, error);

    if (input == nullptr)
    {
        probe.result = juce::Result::fail (error);
        return probe;
    }

    const auto* format = input->getFormat();
    int trackNumber = 0;

    for (unsigned i = 0; i < format->nb_streams; ++i)
    {
        const auto* stream = format->streams[i];
        const auto* par = stream->codecpar;
        const bool still = (stream->disposition & (AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_STILL_IMAGE)) != 0;

        // Only audio and moving video become tracks; skipped streams take no track number.
        if (par->codec_type != AVMEDIA_TYPE_AUDIO && (par->codec_type != AVMEDIA_TYPE_VIDEO || still))
            continue;

        MediaTrack track;
        track.mediaType = par->codec_type == AVMEDIA_TYPE_AUDIO ? MediaType::audio : MediaType::video;
        track.streamIndex = (int) i;
        // The number is taken before the audio check below, so a dropped audio stream leaves a gap
        // in the IDs.
        track.trackID = ++trackNumber;
        track.codecName = avcodec_get_name (par->codec_id);
        track.duration = durationOf (stream, format);

        if (track.isAudio())
        {
            track.channels = par->ch_layout.nb_channels;
            track.sampleRate = par->sample_rate;
            // The raw sample depth is preferred; the coded depth is used when the raw one is
            // unknown.
            track.bitsPerSample = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : par->bits_per_coded_sample;

            if (track.channels <= 0 || track.sampleRate <= 0)
            {
                // A stream without a usable description is not a track we can offer.
                probe.noSoundReason = "The sound claims " + juce::String (track.channels) + " channels at "
                                      + juce::String (track.sampleRate) + " Hz, which cannot be handled.";
                continue;
            }
        }
        else
        {
            track.naturalWidth = par->width;
            track.naturalHeight = par->height;
            track.rotationDegrees = rotationOf (stream);
            // The average frame rate is preferred and r_frame_rate is used when it is unknown; a
            // zero denominator gives a frameRate of 0.
            const auto rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
            track.frameRate = rate.den > 0 ? av_q2d (rate) : 0.0;
        }

        // The probe counts as playable as soon as any kept track has a decoder.
        if (avcodec_find_decoder (par->codec_id) != nullptr)
            probe.playable = true;

        if (hasEncryption (stream))
            probe.protectedContent = true;

        probe.tracks.add (track);
    }

    bool anyAudio = false;

    for (const auto& track : probe.tracks)
        anyAudio = anyAudio || track.isAudio();

    // A surviving audio track clears any reason left by a dropped one; the picture reason is only
    // used when no other reason was set.
    if (anyAudio)
        probe.noSoundReason.clear();
    else if (probe.noSoundReason.isEmpty() && isPicture (*format))
        probe.noSoundReason = "The file is a picture ("
                              + juce::String (format->iformat->name).upToFirstOccurrenceOf ("_", false, false)
                              + "), not sound.";

    // The asset's timeline starts with its earliest track; each track keeps its place on it, so a file whose
    // streams start late (or one after the other) keeps its picture and sound in their relation.
    bool anyStart = false;
    MediaTime zero = MediaTime::zero();

    for (const auto& track : probe.tracks)
    {
        MediaTime start;

        // Only tracks with a known start compete for the zero; when none has one, the zero stays
        // at 0.
        if (startOf (format->streams[track.streamIndex], start) && (!anyStart || start.seconds() < zero.seconds()))
        {
            zero = start;
            anyStart = true;
        }
    }

    probe.duration = MediaTime::zero();

    for (auto& track : probe.tracks)
    {
        const auto* stream = format->streams[track.streamIndex];
        MediaTime start;
        track.clockZero = zero;

        if (startOf (stream, start))
        {
            const auto tb = stream->time_base;
            // The zero is expressed in the same units that timeOf gave start, so the values can be
            // subtracted. Example: zero 0.5 s and a 1/48000 stream starting at 48000 give 24000,
            // so startTime is 24000/48000, i.e. 0.5 s.
            const auto zeroInStream = tb.num == 1 && tb.den > 0
                                          ? MediaTime::make (zero.toSamples ((double) tb.den), tb.den)
                                          : MediaTime::make (zero.toSamples (1000000.0), 1000000);
            track.startTime = MediaTime::make (start.value - zeroInStream.value, start.timescale);
        }

        const auto end = track.startTime.seconds() + track.duration.seconds();

        // A track that starts at 0 lends its exact duration; a later start gives its end in
        // seconds, rescaled to a timescale of 48000 * 25.
        if (end > probe.duration.seconds())
            probe.duration = track.startTime.value == 0 ? track.duration : MediaTime::fromSeconds (end, 48000 * 25);
    }

    // When no track gives a positive end, the container's own duration is used.
    if (probe.duration.seconds() <= 0.0 && input->getDurationSeconds() > 0.0)
        probe.duration = MediaTime::make (format->duration, AV_TIME_BASE);

    probe.result = juce::Result::ok();
    return probe;
}

} // namespace tavlin::media
