#pragma once

#include "CustomBoundsConstrainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Sizes the media window to the media on show and gives it the resize rule that keeps the picture's aspect
    ratio (CustomBoundsConstrainer); the window gets its own rule back when the media goes.

    A picture is shown at its natural size: halved up to four times while the window would reach below 72 px
    above the bottom of its display's user area, and the window then takes the picture's shape, its controls
    below it, its top-left corner where it was. The resize rule's smallest width (420) may widen the window,
    and the height follows; where that would reach below the limit, the window ends at the limit, 420 wide, and
    the picture fits inside it. Sound alone makes the window 214 px high, at an aspect ratio of 6.4 and at
    least 640 x 100 from then on.

    Resizes the window manager makes while media is loaded pass through the rule too: the window is set to
    the size the rule gives for the edges that moved. Message thread only.
*/
class MediaWindowSizer : private juce::ComponentListener
{
public:
    MediaWindowSizer();

    /** Gives the window its own rule back. */
    ~MediaWindowSizer() override;

    /** Sizes window (null: none) for media with a picture of width x height pixels, or for sound alone;
        pictureArea is the part of the window that shows the picture (null: the controls are the rule's 114 px).
    */
    void sizeFor (juce::ResizableWindow* window, juce::Component* pictureArea, bool hasPicture, int width, int height);

    /** The window that was sized gets its own resize rule back. */
    void restore();

    CustomBoundsConstrainer& getConstrainer() noexcept { return constrainer; }

    /** The picture height for a picture of a natural height: halved up to four times while the window,
        whose top is at windowTop, would reach below limit.
    */
    static int videoWindowHeight (int naturalHeight, int windowTop, int limit);

    /** The window bounds for a picture of an aspect ratio and a height (already halved), with controls of a
        height below it, at a top-left corner; the window's bottom stays above limit where it can.
    */
    static juce::Rectangle<int> pictureWindowBounds (juce::Point<int> topLeft, double aspect, int pictureHeight,
                                                     int controls, int limit);

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void applyBounds (juce::ResizableWindow& window, juce::Rectangle<int> bounds);

    CustomBoundsConstrainer constrainer;

    // The window's own resize rule, given back when the media goes.
    juce::Component::SafePointer<juce::ResizableWindow> constrainedWindow;
    juce::ComponentBoundsConstrainer* windowConstrainer = nullptr;
    juce::Rectangle<int> lastBounds; // the window's bounds as the rule left them
    juce::Rectangle<int> refused; // the bounds from outside that the rule last changed
    bool applying = false;

    JUCE_DECLARE_NON_COPYABLE (MediaWindowSizer)
};
