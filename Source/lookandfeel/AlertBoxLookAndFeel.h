#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application's default look: the framework's own, with the alert box's icon drawn whole inside the
    box, in the column left of the text, instead of hanging over the box's top-left corner.

    Framework workaround, checked against JUCE 7.0.5: LookAndFeel_V4::drawAlertBox()
    (juce_gui_basics/lookandfeel/juce_LookAndFeel_V4.cpp) starts the icon a tenth of its size above and left of
    the box. Only the public drawAlertBox() is overridden. AlertBoxLookAndFeelTest shows whether it is still
    needed: it fails once the framework's own icon stays inside the box.
*/
class AlertBoxLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Width of the column left of the text that the icon takes, in pixels. */
    static constexpr int iconColumnWidth = 80;

    /** Where the icon of a box of this size goes: a square inside the icon column, clear of the edges. */
    static juce::Rectangle<int> iconAreaFor (juce::Rectangle<int> boxBounds);

    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;
};
