#pragma once

#include "VideoPictureImage.h"

#include "media/MediaPlayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavlin::gui
{

/** Shows a player's picture, fitted and centred on black.

    The player converts each picture once, on its own thread, straight to the size it shows at here (in the
    display's pixels), so painting only copies it. The component looks for a new picture at each vertical blank
    of its window's display, and only while one can come (the player plays, or the picture of a seek or of a
    new size is on its way) and while it is showing; the rest of the time it does nothing, and it repaints only
    when the picture changed. The player tells it of every play, pause, seek and step.
*/
class VideoFrameComponent : public juce::Component, private juce::AsyncUpdater
{
public:
    explicit VideoFrameComponent (media::MediaPlayer& playerToShow);
    ~VideoFrameComponent() override;

    /** Takes the current frame now (the vertical blanks do this on their own). */
    void refresh();

    /** True while it looks for new pictures. */
    bool isFollowing() const noexcept { return following; }

    const media::VideoPicture& getShownPicture() const noexcept { return shownPicture; }

    /** How many times it asked to be painted again (for a new picture, or a new size). */
    int getRepaintCount() const noexcept { return repaints; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    /** The picture's place in the component: centred, in logical units, for a scale of display pixels. */
    juce::Rectangle<float> placeOf (const media::VideoPicture& picture, float scale) const;
    bool fitsBox (const media::VideoPicture& picture, float scale) const;

    void wake();
    void follow (bool shouldFollow);
    void onVBlank();
    void handleAsyncUpdate() override;
    void updateBox();

    /** Wakes the component when it is shown again (its window restored, or a parent made visible). */
    struct ShowingWatcher : juce::ComponentMovementWatcher
    {
        explicit ShowingWatcher (VideoFrameComponent& c) : juce::ComponentMovementWatcher (&c), owner (c) {}
        void componentMovedOrResized (bool, bool) override {}
        void componentPeerChanged() override
        {
            owner.updateBox();
            owner.wake();
        }
        void componentVisibilityChanged() override { owner.wake(); }
        VideoFrameComponent& owner;
    };

    media::MediaPlayer& player;
    ShowingWatcher watcher;
    juce::VBlankAttachment vBlank;
    bool following = false;
    int moves = 0;
    int repaints = 0;
    media::VideoPicture shownPicture;
    juce::Image shown; // shares shownPicture's pixels

    JUCE_DECLARE_NON_COPYABLE (VideoFrameComponent)
};

} // namespace tavlin::gui
