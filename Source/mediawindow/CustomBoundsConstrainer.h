#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The media window's resize rule while media is loaded: the picture above the controls keeps the media's
    aspect ratio.

    Dragging the bottom edge or the left edge sets the width and the height follows; any other drag sets the
    height and the width follows. The width never goes below 420. The inherited size limits and on-screen
    amounts are not consulted here (the window manager hears of the size limits).
*/
class CustomBoundsConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    /** Height of the transport controls under the picture, in pixels, until the window measures its own. */
    static constexpr int defaultControlsHeight = 114;
    static constexpr int minimumWidth = 420;

    ~CustomBoundsConstrainer() override = default;

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

    /** The height of everything in the window that is not the picture, in pixels. */
    void setControlsHeight (int height) noexcept { controlsHeight = height; }
    int getControlsHeight() const noexcept { return controlsHeight; }

private:
    int controlsHeight = defaultControlsHeight;
};
