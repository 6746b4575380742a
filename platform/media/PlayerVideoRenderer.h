#pragma once

#include "VideoFrameDecoder.h"

#include <deque>
#include <functional>
#include <vector>

namespace tavlin::media
{

/**
    A player's picture, decoded on a thread of its own a few frames ahead of the clock.

    Seeks never make the caller wait: the picture shown before a seek stays until the frame at the new time
    is ready, and a newer seek abandons an older one. Only frames that will be shown are converted to
    pictures: a seek decodes its way from the key frame without converting, and frames the clock has already
    passed are dropped without being converted.

    Frames carry the times of the source file's own clock: one starting at s shows from s + shift on the
    composition's timeline, and only frames starting in [sourceStart, sourceEnd) are shown (either bound
    may be infinite). Before the first of them starts, it shows already, so the picture is never black.
*/
class PlayerVideoRenderer : private juce::Thread
{
public:
    /** clockSeconds gives the timeline time being heard; it is called on the renderer's thread. */
    PlayerVideoRenderer (std::unique_ptr<VideoFrameDecoder> decoder, double shiftSeconds, double sourceStartSeconds,
                         double sourceEndSeconds, std::function<double()> clockSeconds);
    ~PlayerVideoRenderer() override;

    /** Asks for the picture at a timeline time; returns at once. */
    void seek (double timelineSeconds);

    /** The picture showing at a timeline time, as far as it is decoded; null until the first seek is served. */
    VideoPicture getFrame (double timelineSeconds);

    /** True until the picture of the latest seek is ready. */
    bool isSeeking() const;

    /** True once the picture for a timeline time is decoded (a later frame is queued, or the source ended). */
    bool isDecodedUpTo (double timelineSeconds) const;

    /** Pictures are converted to fit within width x height pixels (0 x 0: their own size); the picture shown and
        those queued are converted again to the new size, the one shown first. Returns at once.
    */
    void setPictureBox (int width, int height);

    /** True until the picture of the latest seek is ready and every picture has the size of the latest box. */
    bool isPicturePending() const;

    /** True once the thread has nothing to do until the clock moves on, a seek or a new box: the latest seek is
        served, every picture fitted, and the frames ahead decoded (or the source ended). */
    bool isResting() const;

    /** Frames converted into pictures so far. */
    int getConversionCount() const { return decoder->getConversionCount(); }

private:
    void run() override;
    void serveSeek (uint32_t generation, double target);
    bool decodeAhead (uint32_t generation);
    bool refitOne (uint32_t generation, uint32_t box);
    bool isStale (uint32_t generation) const { return requested.load() != generation || threadShouldExit(); }
    VideoPicture makePicture (int width, int height);

    std::unique_ptr<VideoFrameDecoder> decoder; // used by the thread only
    const double shift, sourceStart, sourceEnd;
    const std::function<double()> clock;
    size_t maxAhead = 2;

    // Frames are written into pictures nobody else holds any more: large ones are neither allocated nor
    // freed per frame, and letting go of one (on any thread) only drops a reference.
    std::vector<VideoPicture> pool; // used by the thread only

    juce::CriticalSection lock;
    std::atomic<uint32_t> requested { 0 };
    double requestedTime = 0.0; // with lock
    uint32_t served = 0; // with lock
    std::deque<VideoFrameDecoder::Frame> queue; // with lock; frames after the one shown, on the timeline
    VideoFrameDecoder::Frame shown; // with lock
    bool ended = false; // with lock
    int boxWidth = 0, boxHeight = 0; // with lock
    uint32_t boxRequested = 0, boxFitted = 0; // with lock: the latest box, and the one every picture has

    JUCE_DECLARE_NON_COPYABLE (PlayerVideoRenderer)
};

} // namespace tavlin::media
