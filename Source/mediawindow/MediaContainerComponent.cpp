/*
 * Presents a media session as a picture area. It paints either the player's video or a waveform
 * thumbnail with the playhead, the learn marker and the progress of long work. A mouse press seeks
 * or moves the marker, and a release on the marker runs a learn pass; a dropped file is opened.
 * Session events arrive through the SessionListener callbacks, which swap the video layer, the
 * waveform source and the window size, and go out as "video" and "time" action messages. The
 * transport methods forward to the session.
 */
#include "MediaContainerComponent.h"

#include "TavAudioProcessor.h"

#include "media/FFmpegAudioFormat.h"

#include <cmath>

using namespace tavlin::media;

namespace
{
// Uses the host's format manager when it has one; otherwise fills own with a new manager carrying
// the FFmpeg formats. ownFormats is declared before thumbnail, so it is destroyed after the
// thumbnail that reads through it.
juce::AudioFormatManager& formatsFor (SessionHost& host, std::unique_ptr<juce::AudioFormatManager>& own)
{
    if (auto* manager = host.getFormatManager())
        return *manager;

    own = std::make_unique<juce::AudioFormatManager>();
    FFmpegAudioFormat::registerFormats (*own);
    return *own;
}

// NaN or infinity becomes 0, so the later casts to a pixel position stay defined.
double finiteOrZero (double value)
{
    return std::isfinite (value) ? value : 0.0;
}
} // namespace

MediaContainerComponent::MediaContainerComponent (MediaSession& sessionToShow, TavAudioProcessor& processorToUse,
                                                  MediaViewHost& hostToUse)
    : session (sessionToShow), processor (processorToUse), host (hostToUse)
{
    setOpaque (false);

    // The thumbnail uses 512 source samples per thumbnail sample, and a one-entry cache.
    thumbnail =
        std::make_unique<juce::AudioThumbnail> (512, formatsFor (session.getHost(), ownFormats), thumbnailCache);
    thumbnail->clear();
    thumbnail->addChangeListener (this);
    session.addListener (this);
}

MediaContainerComponent::~MediaContainerComponent()
{
    // Unhooks both broadcasters before the video layer goes, so no callback reaches a view being
    // destroyed.
    session.removeListener (this);
    thumbnail->removeChangeListener (this);
    playerReleased();
}

MediaPlayer* MediaContainerComponent::getAVPlayer() const
{
    return session.getMediaPlayer();
}

//==============================================================================
void MediaContainerComponent::drawText (juce::Graphics& g, const juce::String& text) const
{
    g.setColour (juce::Colours::white.withAlpha (0.3f));
    g.setFont (juce::Font());
    // The text sits in a 36 px band starting 14 px above the vertical middle.
    g.drawText (text, 0, getHeight() / 2 - 14, getWidth(), 36, juce::Justification::centred, true);
}

void MediaContainerComponent::paintOverChildren (juce::Graphics& g)
{
    const auto b = getLocalBounds();

    if (dragHighlight)
    {
        g.setColour (juce::Colour (0xff0000ff).withAlpha (0.7f));
        g.drawRect (b, 5);
    }

    auto* avPlayer = getAVPlayer();

    // Without a player, only the drop hint is drawn, over the drag highlight if there is one.
    if (avPlayer == nullptr)
    {
        drawText (g, dropText);
        return;
    }

    // The video layer covers the view; for audio-only media just the label is drawn over it.
    if (videoVisible)
    {
        if (audioOnly)
            drawText (g, audioOnlyText);

        return;
    }

    g.setColour (juce::Colour (0xff206ee2));
    // The session's playable duration sets the time scale; while it is 0 or less, the thumbnail's
    // own length stands in.
    double d = getPlayableDuration();

    if (d <= 0.0)
        d = thumbnail->getTotalLength();

    // Nothing to draw yet, or nothing to draw against.
    if (!thumbnail->isFullyLoaded() || thumbnail->getNumChannels() == 0 || !(d > 0.0))
    {
        drawText (g, audioText);
        return;
    }

    // While the host is busy, the whole waveform is drawn at half alpha and the finished part is
    // drawn again in full colour further down.
    const bool busy = !host.isIdle();

    if (busy)
        g.setColour (juce::Colour (0x80206ee2));

    thumbnail->drawChannels (g, b, 0.0, d, 1.0f);

    const auto bx = (float) b.getX(), by = (float) b.getY(), bw = (float) b.getWidth(), bh = (float) b.getHeight();
    const double t = finiteOrZero (avPlayer->getCurrentTime().seconds());

    g.setColour (juce::Colour (0x7040ff40));
    // The playhead is two adjacent 1 px lines. Example: width 400, t 15 s and d 60 s put them at x
    // 100 and 101.
    g.drawVerticalLine ((int) (bx + bw * t / d), by, bh);
    g.drawVerticalLine ((int) (bx + bw * t / d + 1.0), by, bh);

    const auto& region = processor.getLearnRegion();
    const auto sampleRate = processor.getSampleRate();

    // The marker is drawn only when both the start and the length are non-zero, so a region
    // starting at sample 0 is not shown. Example: start 441000 at 44100 Hz is 10 s; with d 40 s on
    // width 400 it lands at x 100.
    if (region.startSample != 0 && region.lengthSamples != 0 && sampleRate > 0.0)
    {
        g.setColour (juce::Colour (0xffff4500));
        g.drawVerticalLine ((int) (bx + bw * ((float) region.startSample / (float) sampleRate / d)), by, bh);
    }

    if (busy)
    {
        // Example: progress 0.25 on width 400 redraws the left 100 px with the first quarter of
        // the duration.
        const double p = juce::jlimit (0.0, 1.0, finiteOrZero (processor.getProgress()));
        g.setColour (juce::Colour (0xff206ee2));
        thumbnail->drawChannels (g, b.withWidth ((int) (bw * p)), 0.0, d * p, 1.0f);
    }
}

void MediaContainerComponent::resized()
{
    // The video layer follows the view, as its autoresizing would.
    for (auto* child : getChildren())
        child->setBounds (getLocalBounds());
}

//==============================================================================
void MediaContainerComponent::mouseDown (const juce::MouseEvent& event)
{
    // Presses are ignored while a release is being handled or the host is busy. pressOnWaveform is
    // reset, so a drag after a press on the video does nothing.
    if (releaseRunning || !host.isIdle())
        return;

    pressOnWaveform = false;

    if (!videoVisible)
        scrubOrMoveMarker (event, true);
}

void MediaContainerComponent::mouseDrag (const juce::MouseEvent& event)
{
    // A drag only continues a press that landed on the waveform.
    if (releaseRunning || videoVisible || !pressOnWaveform)
        return;

    scrubOrMoveMarker (event, false);
}

void MediaContainerComponent::scrubOrMoveMarker (const juce::MouseEvent& event, bool press)
{
    const double d = getPlayableDuration();
    const int w = getWidth();

    // These early returns leave pressOnWaveform false, so the drag and the release that follow do
    // no scrubbing or learning.
    if (getAVPlayer() == nullptr || !(d > 0.0) || w <= 0)
        return;

    const double sampleRate = processor.getSampleRate();

    if (!(sampleRate > 0.0))
        return;

    const int x = event.getPosition().x;
    // The fraction is clamped, so a drag past either edge pins it to 0 or 1.
    const double f = juce::jlimit (0.0, 1.0, (double) x / (double) w);
    auto& region = processor.getLearnRegion();

    if (press)
    {
        // Example: d 40 s, 44100 Hz and start 441000 give fraction 0.25, so markerX is 100 on
        // width 400. A press at x 105 grabs the marker; a press at x 110 (10 px away) scrubs. The
        // choice holds through the whole drag.
        const double markerFraction = juce::jlimit (0.0, 1.0, (double) region.startSample / (d * sampleRate));
        const int markerX = (int) (w * markerFraction);
        scrubbing = std::abs (x - markerX) > markerGrabDistance;
        pressOnWaveform = true;
    }

    if (scrubbing)
        seekToFraction (f);
    else
    {
        // The whole selection stays inside the media.
        const auto total = (juce::int64) (d * sampleRate);
        // The start is clamped so that start plus learnLength fits the media. Example: 1 s at
        // 44100 Hz has a total of 44100; f 0.9 asks for 39690, which is clamped to 31812. Media
        // shorter than learnLength starts at 0.
        const auto start = juce::jlimit<juce::int64> (0, juce::jmax<juce::int64> (0, total - learnLength),
                                                      (juce::int64) (f * d * sampleRate));
        region.startSample = start;
        region.lengthSamples = learnLength;
    }

    repaint();
}

void MediaContainerComponent::mouseUp (const juce::MouseEvent&)
{
    if (releaseRunning)
        return;

    // The learn pass runs only when the press grabbed the marker.
    const bool learn = pressOnWaveform && !scrubbing;
    pressOnWaveform = false;

    // The pause and the learn pass run the message loop: nothing else may take a mouse action meanwhile.
    releaseRunning = true;
    // The dispatch loop and the learn pass may delete this view; the SafePointer lets the code
    // return without touching members once it is gone.
    juce::Component::SafePointer<MediaContainerComponent> self (this);
    // Modal state is entered only if the view was not already modal, and only that entry is undone
    // later.
    const bool wasModal = isCurrentlyModal (false);

    if (!wasModal)
        enterModalState (false);

    const bool wasPlaying = isPlaying();

    if (wasPlaying)
    {
        togglePlayPause();
        // Gives up to 500 ms of message handling to the pause before the learn pass.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    }

    if (self != nullptr && learn)
        host.analyzeSelection();

    if (self == nullptr)
        return;

    // Playback resumes only if it was running before the release.
    if (wasPlaying)
        togglePlayPause();

    if (!wasModal)
        exitModalState (0);

    releaseRunning = false;
}

//==============================================================================
bool MediaContainerComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    // Every drag is accepted; the checks happen on drop.
    return true;
}

void MediaContainerComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHighlight = true;
    repaint();
}

void MediaContainerComponent::fileDragExit (const juce::StringArray&)
{
    dragHighlight = false;
    repaint();
}

void MediaContainerComponent::filesDropped (const juce::StringArray& files, int, int)
{
    dragHighlight = false;
    repaint();

    if (releaseRunning || !host.isIdle() || files.isEmpty())
        return;

    // Only the first file is opened, and only when closing the current document reports no error.
    // Relative names resolve against the working directory.
    if (host.closeMediaDocument().getErrorMessage().isEmpty())
        host.openMediaFile (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]), true);
}

void MediaContainerComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Repaints only once the thumbnail is fully loaded; until then paint shows the "Audio" text.
    if (source == thumbnail.get() && thumbnail->isFullyLoaded())
        repaint();
}

//==============================================================================
void MediaContainerComponent::setVideoVisible (bool shouldShowVideo)
{
    videoVisible = shouldShowVideo;

    if (videoLayer != nullptr)
        videoLayer->setVisible (shouldShowVideo);

    repaint();
}

bool MediaContainerComponent::isPlaying() const
{
    return session.isPlaying();
}

bool MediaContainerComponent::togglePlayPause()
{
    return session.togglePlayPause();
}

void MediaContainerComponent::rewindToStart()
{
    session.rewindToStart();
}

void MediaContainerComponent::removeMedia()
{
    session.close();
    clearWaveform();
}

bool MediaContainerComponent::loadMedia (const juce::String& path, const MediaAsset* asset, bool showErrors)
{
    // A given asset takes precedence over the path.
    if (asset != nullptr)
        return session.open (*asset, showErrors).wasOk();

    return session.open (juce::File::getCurrentWorkingDirectory().getChildFile (path), showErrors).wasOk();
}

bool MediaContainerComponent::exportMedia (const juce::String& path, int format, int quality)
{
    return session.save (juce::File::getCurrentWorkingDirectory().getChildFile (path), format, quality).wasOk();
}

double MediaContainerComponent::getPlayableDuration() const
{
    return session.getPlayableDuration();
}

void MediaContainerComponent::seekToFraction (double fraction)
{
    session.seekToFraction (fraction);
}

void MediaContainerComponent::skipForward()
{
    session.skipForward();
}

void MediaContainerComponent::skipBackward()
{
    session.skipBackward();
}

double MediaContainerComponent::getCurrentTime() const
{
    return session.getCurrentTime();
}

double MediaContainerComponent::getPictureTime() const
{
    return session.getPictureTime();
}

double MediaContainerComponent::getPositionFraction() const
{
    return session.getPositionFraction();
}

double MediaContainerComponent::getPlaybackRate() const
{
    return session.getPlaybackRate();
}

void MediaContainerComponent::pauseForDrag()
{
    if (getAVPlayer() != nullptr)
    {
        // Saves the rate and stops playback, only when a player exists. resumeAfterDrag restores
        // the last saved rate, which is 0 before any pause.
        savedRate = (float) session.getPlaybackRate();
        session.setPlaybackRate (0.0f);
    }
}

void MediaContainerComponent::resumeAfterDrag()
{
    session.setPlaybackRate (savedRate);
}

//==============================================================================
void MediaContainerComponent::mediaOpened()
{
    sendActionMessage ("video");
}

void MediaContainerComponent::preferredPictureSizeChanged (bool hasPicture, int width, int height)
{
    setAudioOnly (!hasPicture);

    if (hasPicture)
    {
        if (auto* player = getAVPlayer())
        {
            // A new layer is built on the current player for each picture-size report.
            videoLayer = std::make_unique<tavlin::gui::VideoFrameComponent> (*player);
            videoLayer->setInterceptsMouseClicks (false, false);
            addVideoLayer (*videoLayer);
        }

        setVideoVisible (true);
    }
    else
    {
        setVideoVisible (false);
    }

    // The sizer receives nullptr when the top-level component is not a ResizableWindow.
    windowSizer.sizeFor (dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()), this, hasPicture, width,
                         height);
}

void MediaContainerComponent::playbackTimeChanged()
{
    sendActionMessage ("time");
}

void MediaContainerComponent::playbackRateChanged()
{
    sendActionMessage ("time");
}

void MediaContainerComponent::waveformReady (const juce::File& file)
{
    setWaveformSource (file);
}

void MediaContainerComponent::waveformReleased()
{
    clearWaveform();
}

void MediaContainerComponent::playerReleased()
{
    if (videoLayer != nullptr)
    {
        removeChildComponent (videoLayer.get());
        videoLayer.reset();
    }
}

void MediaContainerComponent::mediaRemoved()
{
    windowSizer.restore();
}

//==============================================================================
void MediaContainerComponent::addVideoLayer (juce::Component& layer)
{
    // Z-order 0 puts the layer behind the other children; paintOverChildren still draws over it.
    addAndMakeVisible (layer, 0);
    layer.setBounds (getLocalBounds());
}

void MediaContainerComponent::setWaveformSource (const juce::File& file)
{
    // The source is built with the file time left out of its hash, so the one-entry cache is
    // cleared first to keep earlier data from being reused. The thumbnail takes ownership of the
    // released source.
    thumbnailCache.clear();
    thumbnail->setSource (std::make_unique<juce::FileInputSource> (file, false).release());
    repaint();
}

void MediaContainerComponent::clearWaveform()
{
    thumbnail->clear();
    thumbnailCache.clear();
    repaint();
}
