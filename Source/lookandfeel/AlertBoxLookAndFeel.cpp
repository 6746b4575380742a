/*
 * Draws alert boxes with their icon inside the box. iconAreaFor fits a square into the left
 * column, and drawAlertBox paints the outline, the background, the icon shape with its sign cut
 * out, and then the text, moved right by the column only when an icon was drawn.
 */
#include "AlertBoxLookAndFeel.h"

namespace
{
constexpr int iconMargin = 12; // from the box's left edge, and the least from its top and bottom
constexpr int iconTop = 20;
constexpr float cornerSize = 4.0f;
} // namespace

juce::Rectangle<int> AlertBoxLookAndFeel::iconAreaFor (juce::Rectangle<int> boxBounds)
{
    // The side is limited by the column and by the box height, each less two margins, and never
    // goes below 0. A box 150 high gives side min(56, 126) = 56 and top min(20, 47) = 20; a box 60
    // high gives side 36 and top min(20, 12) = 12, which centres it.
    const auto side =
        juce::jmax (0, juce::jmin (iconColumnWidth - 2 * iconMargin, boxBounds.getHeight() - 2 * iconMargin));
    const auto top = juce::jmin (iconTop, (boxBounds.getHeight() - side) / 2);
    return { boxBounds.getX() + iconMargin, boxBounds.getY() + top, side, side };
}

void AlertBoxLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                        const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    juce::ignoreUnused (textArea);

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    // Inset by one pixel so that the background, and everything clipped after it, stays inside the
    // outline stroked just before.
    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    auto iconSpaceUsed = 0;

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const auto area = iconAreaFor (bounds).toFloat();
        juce::Path icon;
        juce::Colour colour;
        char character;

        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            character = '!';
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(),
                              area.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
            colour = juce::Colour (0xffff2a00).withAlpha (0.4f);
        }
        else
        {
            // Any icon type other than warning and info gets '?' on the same circle as info.
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse (area);
            colour = juce::Colour (0xff00b0b9).withAlpha (0.4f);
        }

        // The sign is cut out of the shape; a warning's sits low, in the triangle's wide part.
        auto signArea = area;

        // Only a warning's sign area loses its top quarter, which moves the '!' down into the wide
        // part of the triangle.
        if (character == '!')
            signArea = signArea.withTrimmedTop (area.getHeight() * 0.25f);

        juce::GlyphArrangement glyphs;
        // The char goes through uint8 before widening, so a char that is signed still gives its
        // byte value.
        glyphs.addFittedText ({ signArea.getHeight() * 0.8f, juce::Font::bold },
                              juce::String::charToString ((juce::juce_wchar) (juce::uint8) character), signArea.getX(),
                              signArea.getY(), signArea.getWidth(), signArea.getHeight(), juce::Justification::centred,
                              false);
        glyphs.createPath (icon);
        // Even-odd filling turns the glyph outline laid over the shape into a hole, so the sign
        // shows the background through the icon.
        icon.setUsingNonZeroWinding (false);

        g.setColour (colour);
        g.fillPath (icon);
        iconSpaceUsed = iconColumnWidth;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text starts right of the icon column when there is an icon and 30 pixels from the top,
    // and ends 20 pixels above the button height; the caller's textArea plays no part.
    const juce::Rectangle<int> textBounds (bounds.getX() + iconSpaceUsed, 30, bounds.getWidth(),
                                           bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, textBounds.toFloat());
}
