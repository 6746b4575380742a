/*
 * Reads one video stream through the demuxer and codec and keeps a short queue of decoded frames
 * that are not yet converted. Only the frames handed out by next() become BGRA pictures, scaled to
 * the box and turned upright. seek() and skipTo() pop frames from that queue without converting
 * them. next() moves the front frame into a shared Source, so convertAgain() can later scale the
 * same decoded frame to a new box. open() must succeed before any other call, because every method
 * uses the stream and codec it sets up. The scaler and, for turned pictures, an intermediate frame
 * are kept in Impl between conversions.
 */
#include "VideoFrameDecoder.h"

#include "CodecPump.h"
#include "MediaInput.h"

#include <atomic>
#include <cmath>
#include <deque>

namespace tavlin::media
{

namespace
{
/** Copies a BGRA picture into a picture of the rotated size, turned clockwise by quarterTurns. */
void copyTurned (const uint8_t* source, int sourceStride, int w, int h, int quarterTurns, VideoPicture& target)
{
    // With no turn, source and target have the same size, so each row is copied whole (w * 4
    // bytes); it goes row by row because the two strides differ.
    if (quarterTurns == 0)
    {
        for (int y = 0; y < h; ++y)
            std::memcpy (target.getLinePointer (y), source + (size_t) y * (size_t) sourceStride, (size_t) w * 4);

        return;
    }

    // Walks the source in tiles, so both sides stay in the cache.
    constexpr int tile = 64;

    // Works in 64 x 64 tiles: reading along a source row writes down a target column, so without
    // tiles each write would land on a different target row.
    for (int ty = 0; ty < h; ty += tile)
        for (int tx = 0; tx < w; tx += tile)
            for (int y = ty; y < std::min (h, ty + tile); ++y)
            {
                // Rows are read as 32-bit pixels, so row + x steps four bytes per pixel.
                const auto* row = reinterpret_cast<const uint32_t*> (source + (size_t) y * (size_t) sourceStride);

                for (int x = tx; x < std::min (w, tx + tile); ++x)
                {
                    int tx2 = x, ty2 = y;

                    // Target place for a clockwise turn of a w x h source. One quarter maps (x, y)
                    // to (h - 1 - y, x): in a 4 x 2 source the top-left pixel (0, 0) lands at (1,
                    // 0), the top right of the 2 x 4 target. Two quarters mirror both axes, and
                    // three map to (y, w - 1 - x).
                    if (quarterTurns == 1)
                        tx2 = h - 1 - y, ty2 = x;
                    else if (quarterTurns == 2)
                        tx2 = w - 1 - x, ty2 = h - 1 - y;
                    else
                        tx2 = y, ty2 = w - 1 - x;

                    std::memcpy (target.getLinePointer (ty2) + (size_t) tx2 * VideoPicture::bytesPerPixel, row + x, 4);
                }
            }
}
} // namespace

// Holds a decoded frame after next() hands it out, shared by copies of a Frame, so convertAgain()
// can scale it again without decoding.
struct VideoFrameDecoder::Source
{
    FramePtr frame;
};

struct VideoFrameDecoder::Impl
{
    bool decode (AVFrame& into);
    bool convert (const AVFrame& source, VideoPicture& picture);
    bool fillAhead (size_t count);
    double secondsOf (const AVFrame& decoded) const;
    Size pictureSize (int frameWidth, int frameHeight) const;

    bool next (Frame& frame);
    bool seek (double seconds, const std::function<bool()>& shouldStop);
    bool skipTo (double seconds, const std::function<bool()>& shouldStop);
    bool peekNextSeconds (double& seconds);

    std::unique_ptr<MediaInput> input;
    AVStream* stream = nullptr;
    CodecContextPtr codec;
    std::unique_ptr<CodecPump> pump;
    ScalerPtr scaler;
    FramePtr scaled; // the scaler's output before it is turned
    // Empty until setPictureMaker(); convert() asks it for each picture and falls back to a new
    // one when it gives a null or wrongly sized picture.
    std::function<VideoPicture (int, int)> pictureMaker;
    // 0 to 3, set once by open().
    int quarterTurns = 0;
    // 0 in either means no box: pictures keep the frame's upright size.
    int boxWidth = 0, boxHeight = 0;
    // Atomic because getConversionCount() may be read on other threads while convert() runs.
    std::atomic<int> conversions { 0 };
    // The front is the frame next() hands out next; seek() clears it, since its frames belong to
    // the old position.
    std::deque<FramePtr> ahead; // decoded, not yet converted
};

VideoFrameDecoder::VideoFrameDecoder() : impl (std::make_unique<Impl>()) {}

VideoFrameDecoder::~VideoFrameDecoder() = default;

std::unique_ptr<VideoFrameDecoder> VideoFrameDecoder::open (const juce::File& file, int streamIndex,
                                                            juce::String& error, int rotationDegrees)
{
    // The constructor is private, so make_unique cannot be used here.
    std::unique_ptr<VideoFrameDecoder> d (new VideoFrameDecoder());
    auto& v = *d->impl;
    v.input = MediaInput::openFile (file, error);

    if (v.input == nullptr)
        return nullptr;

    // A negative index picks the first video stream; an explicit index is still checked below for
    // being video.
    v.stream = v.input->getStream (streamIndex < 0 ? v.input->findFirstStream (AVMEDIA_TYPE_VIDEO) : streamIndex);

    if (v.stream == nullptr || v.stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
    {
        error = "The file contains no picture.";
        return nullptr;
    }

    // Every other stream is set to be discarded, so the demuxer drops their packets instead of
    // passing them on.
    for (unsigned i = 0; i < v.input->getFormat()->nb_streams; ++i)
        v.input->getFormat()->streams[i]->discard = (int) i == v.stream->index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const auto* decoder = avcodec_find_decoder (v.stream->codecpar->codec_id);
    // With no decoder for the codec, codec stays null, which the check below turns into an error.
    v.codec.reset (decoder != nullptr ? avcodec_alloc_context3 (decoder) : nullptr);
    v.pump = std::make_unique<CodecPump> (*v.input->getFormat(), v.stream->index);

    if (v.codec == nullptr || !v.pump->isValid()
        || avcodec_parameters_to_context (v.codec.get(), v.stream->codecpar) < 0)
    {
        error = "The picture cannot be decoded.";
        return nullptr;
    }

    // Gives the decoder the stream's time base, the unit secondsOf() converts timestamps from.
    v.codec->pkt_timebase = v.stream->time_base;
    v.codec->thread_count = 2;

    // Frames without a size are refused: getWidth(), getHeight() and every picture size derive
    // from these.
    if (avcodec_open2 (v.codec.get(), decoder, nullptr) < 0 || v.codec->width <= 0 || v.codec->height <= 0)
    {
        error = "The picture cannot be decoded.";
        return nullptr;
    }

    // Brings any multiple of 90 into 0..3, negatives included: -90 gives (-1 % 4 + 4) % 4 = 3, and
    // 450 gives 1. Values between multiples are truncated, so 45 gives 0.
    v.quarterTurns = ((rotationDegrees / 90) % 4 + 4) % 4;
    return d;
}

bool VideoFrameDecoder::Impl::decode (AVFrame& into)
{
    // Only a result of 0 yields a frame; end of stream and errors both give false.
    return pump->receiveFrame (*codec, into) == 0;
}

bool VideoFrameDecoder::Impl::fillAhead (size_t count)
{
    // Decodes until count frames wait. On failure it returns false and keeps the frames already
    // queued.
    while (ahead.size() < count)
    {
        FramePtr frame (av_frame_alloc());

        if (frame == nullptr || !decode (*frame))
            return false;

        ahead.push_back (std::move (frame));
    }

    return true;
}

double VideoFrameDecoder::Impl::secondsOf (const AVFrame& decoded) const
{
    // Prefers the best-effort timestamp, falls back to pts, and uses 0 when neither is set. For
    // example, 3003 in a time base of 1/30000 gives 0.1001 s.
    const auto ts = decoded.best_effort_timestamp != AV_NOPTS_VALUE ? decoded.best_effort_timestamp : decoded.pts;
    return ts == AV_NOPTS_VALUE ? 0.0 : (double) ts * av_q2d (stream->time_base);
}

VideoFrameDecoder::Size VideoFrameDecoder::Impl::pictureSize (int frameWidth, int frameHeight) const
{
    const bool turned = quarterTurns % 2 != 0;
    const int w = turned ? frameHeight : frameWidth, h = turned ? frameWidth : frameHeight;
    // The box is applied after the swap for odd turns, so it limits the upright picture: a 1920 x
    // 1080 frame turned once, in a 540 x 960 box, gives 540 x 960.
    return boxWidth > 0 && boxHeight > 0 ? fitWithin (w, h, boxWidth, boxHeight) : Size { w, h };
}

bool VideoFrameDecoder::Impl::convert (const AVFrame& source, VideoPicture& picture)
{
    const int w = source.width, h = source.height;

    // A frame with no size cannot be scaled; returning false here leaves picture untouched.
    if (w <= 0 || h <= 0)
        return false;

    // The picture's size, upright, fitted to the box; the scaler makes it before it is turned.
    const bool turned = quarterTurns % 2 != 0;
    const auto size = pictureSize (w, h);
    // The scaler's output is still unturned, so for odd turns its width and height are the
    // picture's, swapped.
    const int scaledWidth = turned ? size.height : size.width, scaledHeight = turned ? size.width : size.height;

    // The cached context is reused when source size, format and output match, and otherwise
    // replaced. release() hands the old one to the call, and reset() takes whichever it returns.
    scaler.reset (sws_getCachedContext (scaler.release(), w, h, (AVPixelFormat) source.format, scaledWidth,
                                        scaledHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));

    if (scaler == nullptr)
        return false;

    // picture is reassigned on every conversion, so anyone still holding the previous picture
    // keeps its pixels.
    picture = pictureMaker != nullptr ? pictureMaker (size.width, size.height) : VideoPicture();

    // A null or wrongly sized picture is replaced by a new one of the fitted size, so the writes
    // below stay inside its rows.
    if (!picture.isValid() || picture.getWidth() != size.width || picture.getHeight() != size.height)
        picture = VideoPicture (size.width, size.height);

    if (quarterTurns == 0)
    {
        // Straight into the picture: its rows are aligned and padded for the scaler's whole blocks.
        uint8_t* const planes[4] = { picture.getLinePointer (0), nullptr, nullptr, nullptr };
        const int strides[4] = { picture.getStride(), 0, 0, 0 };

        // sws_scale returns the number of rows it wrote; a short count is a failure and is not
        // counted as a conversion.
        if (sws_scale (scaler.get(), source.data, source.linesize, 0, h, planes, strides) != scaledHeight)
            return false;

        ++conversions;
        return true;
    }

    // The scaler writes whole blocks of pixels past the end of a row: it gets a frame padded and aligned by
    // the library's own allocator, which is then turned into the picture.
    if (scaled == nullptr || scaled->width != scaledWidth || scaled->height != scaledHeight)
    {
        // The intermediate frame is kept between calls and reallocated only when the scaled size
        // changes.
        scaled.reset (av_frame_alloc());

        if (scaled == nullptr)
            return false;

        scaled->format = AV_PIX_FMT_BGRA;
        scaled->width = scaledWidth;
        scaled->height = scaledHeight;

        // On failure, scaled is reset so the next call tries to allocate again.
        if (av_frame_get_buffer (scaled.get(), 64) < 0)
        {
            scaled.reset();
            return false;
        }
    }

    if (sws_scale (scaler.get(), source.data, source.linesize, 0, h, scaled->data, scaled->linesize) != scaledHeight)
        return false;

    // The scaled frame is written with its own padded linesize, then turned row by row into the
    // picture.
    copyTurned (scaled->data[0], scaled->linesize[0], scaledWidth, scaledHeight, quarterTurns, picture);
    ++conversions;
    return true;
}

bool VideoFrameDecoder::Impl::next (Frame& frame)
{
    // At the end of the stream there is nothing to hand out.
    if (!fillAhead (1))
        return false;

    // The decoded frame leaves the queue for a new Source shared by the Frame.
    auto source = std::make_shared<Source>();
    source->frame = std::move (ahead.front());
    ahead.pop_front();
    // seconds and source are set before converting, so they are filled in even when convert() then
    // fails.
    frame.seconds = secondsOf (*source->frame);
    frame.source = source;
    return convert (*source->frame, frame.picture);
}

bool VideoFrameDecoder::Impl::peekNextSeconds (double& seconds)
{
    if (!fillAhead (1))
        return false;

    // Only looks: the frame stays at the front for next().
    seconds = secondsOf (*ahead.front());
    return true;
}

bool VideoFrameDecoder::Impl::skipTo (double seconds, const std::function<bool()>& shouldStop)
{
    // Drops the front frame while the frame after it starts at or before the target; 1e-6 absorbs
    // rounding. With frames at 0, 0.04 and 0.08 and a target of 0.05, the frame at 0 is dropped
    // and 0.04 becomes next.
    while (fillAhead (2) && secondsOf (*ahead[1]) <= seconds + 1.0e-6)
    {
        ahead.pop_front();

        // shouldStop is asked after each dropped frame; true leaves the queue part-skipped and
        // returns false.
        if (shouldStop != nullptr && shouldStop())
            return false;
    }

    // End of stream also ends the loop, with true: the last decoded frame stays as the next one.
    return true;
}

bool VideoFrameDecoder::Impl::seek (double seconds, const std::function<bool()>& shouldStop)
{
    // Target time in stream units, rounded down: 2.5 s with a time base of 1/1000 gives 2500.
    const auto ts = (int64_t) std::floor (seconds / av_q2d (stream->time_base));

    // The backward seek lands at or before ts. If the demuxer refuses, a retry with
    // AVSEEK_FLAG_ANY lets it land on positions that are not key frames.
    if (av_seek_frame (input->getFormat(), stream->index, ts, AVSEEK_FLAG_BACKWARD) < 0
        && av_seek_frame (input->getFormat(), stream->index, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;

    // Nothing decoded at the old position may come out after the seek, so the codec's buffers, the
    // pump and the queue are all reset.
    avcodec_flush_buffers (codec.get());
    pump->restart();
    ahead.clear();
    // skipTo() decodes forward from the landing point without converting, and fillAhead(1) makes
    // the seek fail when no frame remains.
    return skipTo (seconds, shouldStop) && fillAhead (1);
}

bool VideoFrameDecoder::next (Frame& frame)
{
    return impl->next (frame);
}

bool VideoFrameDecoder::seek (double seconds, const std::function<bool()>& shouldStop)
{
    return impl->seek (seconds, shouldStop);
}

bool VideoFrameDecoder::skipTo (double seconds, const std::function<bool()>& shouldStop)
{
    return impl->skipTo (seconds, shouldStop);
}

bool VideoFrameDecoder::peekNextSeconds (double& seconds)
{
    return impl->peekNextSeconds (seconds);
}

void VideoFrameDecoder::setPictureMaker (std::function<VideoPicture (int width, int height)> maker)
{
    impl->pictureMaker = std::move (maker);
}

void VideoFrameDecoder::setPictureBox (int width, int height)
{
    // Negative sizes become 0, which pictureSize() treats as no box; only conversions from now on
    // use it.
    impl->boxWidth = juce::jmax (0, width);
    impl->boxHeight = juce::jmax (0, height);
}

bool VideoFrameDecoder::hasPictureSize (const Frame& frame) const
{
    // A frame not filled by next() has no decoded frame behind it, so it counts as already sized.
    if (frame.source == nullptr || frame.source->frame == nullptr)
        return true; // nothing to convert again

    const auto size = impl->pictureSize (frame.source->frame->width, frame.source->frame->height);
    // Compares with the size the current box gives, so frames converted before a setPictureBox()
    // call report false.
    return frame.picture.getWidth() == size.width && frame.picture.getHeight() == size.height;
}

bool VideoFrameDecoder::convertAgain (Frame& frame)
{
    // convert() reassigns frame.picture, so earlier copies of this Frame keep their old picture
    // while sharing the same Source.
    return frame.source != nullptr && frame.source->frame != nullptr
           && impl->convert (*frame.source->frame, frame.picture);
}

int VideoFrameDecoder::getConversionCount() const
{
    // An atomic load, so any thread may call this.
    return impl->conversions.load();
}

VideoFrameDecoder::Size VideoFrameDecoder::fitWithin (int width, int height, int boxWidth, int boxHeight)
{
    // Sizes below 1 are raised to 1, so the divisions below never divide by zero.
    width = juce::jmax (1, width);
    height = juce::jmax (1, height);
    boxWidth = juce::jmax (1, boxWidth);
    boxHeight = juce::jmax (1, boxHeight);

    // The side that limits the scale is filled exactly; the other is rounded, never past the box.
    if ((int64_t) boxWidth * height <= (int64_t) boxHeight * width)
        return { boxWidth, juce::jlimit (1, boxHeight, (int) std::llround ((double) height * boxWidth / width)) };

    // Otherwise height limits the scale: 1080 x 1920 in a 640 x 480 box gives round(1080 * 480 /
    // 1920) = 270 x 480. Had width limited it, 1920 x 1080 in the same box would give 640 x 360.
    return { juce::jlimit (1, boxWidth, (int) std::llround ((double) width * boxHeight / height)), boxHeight };
}

int VideoFrameDecoder::getWidth() const
{
    // Taken from the codec's size, swapped for odd turns; this needs the codec that open() set up.
    return impl->quarterTurns % 2 != 0 ? impl->codec->height : impl->codec->width;
}
int VideoFrameDecoder::getHeight() const
{
    return impl->quarterTurns % 2 != 0 ? impl->codec->width : impl->codec->height;
}

} // namespace tavlin::media
