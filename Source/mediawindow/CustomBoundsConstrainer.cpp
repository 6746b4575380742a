/*
 * Floors the width at minimumWidth; then, when a fixed aspect ratio is set, derives the other side
 * so the picture area above controlsHeight keeps that ratio.
 */
#include "CustomBoundsConstrainer.h"

void CustomBoundsConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&,
                                           const juce::Rectangle<int>&, bool, bool isStretchingLeft,
                                           bool isStretchingBottom, bool)
{
    if (bounds.getWidth() < minimumWidth)
        bounds.setWidth (minimumWidth);

    const double aspect = getFixedAspectRatio();

    if (aspect <= 0.0)
        return;

    if (isStretchingBottom || isStretchingLeft)
    {
        bounds.setHeight ((int) (bounds.getWidth() / aspect + controlsHeight));
        return;
    }

    bounds.setWidth ((int) (aspect * (bounds.getHeight() - controlsHeight)));

    // Example: aspect 16/9, controls 114 and height 300 give width 330, so the height grows one
    // pixel at a time to 351 and the width to 421.
    while (bounds.getWidth() < minimumWidth)
    {
        bounds.setHeight (bounds.getHeight() + 1);
        bounds.setWidth ((int) (aspect * (bounds.getHeight() - controlsHeight)));
    }
}
