#include "VideoFrameComponent.h"

namespace tavlin::gui
{

using namespace tavlin::media;

VideoFrameComponent::VideoFrameComponent (MediaPlayer& playerToShow) : player (playerToShow), watcher (*this)
{
    setOpaque (true);

    // A time observer hears of every change of rate, seek and step (and, while playing, each second).
    moves = player.addPeriodicTimeObserver (MediaTime::fromSeconds (1.0, 600), [this] (MediaTime) { wake(); });
    wake();
}

VideoFrameComponent::~VideoFrameComponent()
{
    cancelPendingUpdate();
    player.removeTimeObserver (moves);
    player.getEngine().setVideoPictureBox (0, 0);
}

void VideoFrameComponent::refresh()
{
    auto picture = player.getCurrentVideoFrame();

    if (picture == shownPicture)
        return;

    // A picture of the same size covers what the one before covered: the bars beside it stay as they are.
    const float scale = juce::Component::getApproximateScaleFactorForComponent (this);
    const bool sameArea = shownPicture.isValid() && picture.isValid() && fitsBox (shownPicture, scale)
                          && picture.getWidth() == shownPicture.getWidth()
                          && picture.getHeight() == shownPicture.getHeight();

    shownPicture = std::move (picture);
    shown = toImage (shownPicture);
    ++repaints;

    if (sameArea)
        repaint (placeOf (shownPicture, scale).getSmallestIntegerContainer());
    else
        repaint();
}

juce::Rectangle<float> VideoFrameComponent::placeOf (const VideoPicture& picture, float scale) const
{
    // Whole display pixels from the top left, so that the picture lands on the pixels it was made for.
    const int x = (juce::roundToInt ((float) getWidth() * scale) - picture.getWidth()) / 2;
    const int y = (juce::roundToInt ((float) getHeight() * scale) - picture.getHeight()) / 2;
    return juce::Rectangle<float> ((float) x, (float) y, (float) picture.getWidth(), (float) picture.getHeight())
           / scale;
}

bool VideoFrameComponent::fitsBox (const VideoPicture& picture, float scale) const
{
    // Made for this size: it fills the box along one side and lies within it along the other.
    const int w = juce::roundToInt ((float) getWidth() * scale), h = juce::roundToInt ((float) getHeight() * scale);
    const int pw = picture.getWidth(), ph = picture.getHeight();
    return (pw == w && ph <= h) || (ph == h && pw <= w);
}

void VideoFrameComponent::paint (juce::Graphics& g)
{
    if (!shown.isValid())
    {
        g.fillAll (juce::Colours::black);
        return;
    }

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (!fitsBox (shownPicture, scale))
    {
        // A picture made for another size (the component was just resized): scaled until its own comes.
        g.fillAll (juce::Colours::black);
        g.drawImageWithin (shown, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred);
        return;
    }

    const auto place = placeOf (shownPicture, scale);
    juce::RectangleList<float> bars (getLocalBounds().toFloat());
    bars.subtract (place);

    if (!bars.isEmpty())
    {
        g.setColour (juce::Colours::black);
        g.fillRectList (bars);
    }

    // One display pixel for each of the picture's: a plain copy.
    g.drawImageTransformed (shown, juce::AffineTransform::scale (1.0f / scale).translated (place.getPosition()));
}

void VideoFrameComponent::resized()
{
    updateBox();
    wake();
}

void VideoFrameComponent::updateBox()
{
    const float scale = juce::Component::getApproximateScaleFactorForComponent (this);
    player.getEngine().setVideoPictureBox (juce::roundToInt ((float) getWidth() * scale),
                                           juce::roundToInt ((float) getHeight() * scale));
}

void VideoFrameComponent::wake()
{
    if (isShowing())
        follow (true);
}

void VideoFrameComponent::follow (bool shouldFollow)
{
    if (shouldFollow == following)
        return;

    following = shouldFollow;

    if (following)
    {
        cancelPendingUpdate();

        if (vBlank.isEmpty())
            vBlank = juce::VBlankAttachment (this, [this] { onVBlank(); });
    }
    else
    {
        // Let go of the attachment outside its own call.
        triggerAsyncUpdate();
    }
}

void VideoFrameComponent::onVBlank()
{
    if (!following)
        return;

    // Asked before the picture is taken, so that the blank which finds a seek done still takes its picture.
    const bool moving = player.getRate() > 0.0f || player.getEngine().isVideoPending();
    refresh();

    if (!moving || !isShowing())
        follow (false);
}

void VideoFrameComponent::handleAsyncUpdate()
{
    if (!following)
        vBlank = juce::VBlankAttachment();
}

} // namespace tavlin::gui
