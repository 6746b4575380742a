// The alert box as the application draws it: every icon stands whole inside the box, clear of its edges,
// where the framework's own look lets the icon run over the box's top-left corner.

#include "AlertBoxLookAndFeel.h"
#include "StandaloneTestMain.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** The bounds of what the box paints in its icon column other than its background and outline. */
juce::Rectangle<int> iconPixels (juce::AlertWindow& box)
{
    const auto picture = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);
    const auto background = box.findColour (juce::AlertWindow::backgroundColourId);
    int left = picture.getWidth(), top = picture.getHeight(), right = -1, bottom = -1;

    for (int y = 2; y < juce::jmin (picture.getHeight() - 2, 100); ++y)
        for (int x = 2; x < AlertBoxLookAndFeel::iconColumnWidth; ++x)
        {
            const auto c = picture.getPixelAt (x, y);
            const auto differs = std::abs (c.getRed() - background.getRed())
                                     + std::abs (c.getGreen() - background.getGreen())
                                     + std::abs (c.getBlue() - background.getBlue())
                                 > 12;

            if (differs)
            {
                left = juce::jmin (left, x);
                top = juce::jmin (top, y);
                right = juce::jmax (right, x + 1);
                bottom = juce::jmax (bottom, y + 1);
            }
        }

    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left, bottom - top);
}

struct BoxCase
{
    const char* name;
    juce::MessageBoxIconType icon;
    int buttons;
};
} // namespace

TEST (AlertBoxLookAndFeel, TheIconStandsWholeInsideTheBox)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    AlertBoxLookAndFeel look;
    juce::LookAndFeel_V4 framework;

    const BoxCase cases[] = {
        { "a warning with one button", juce::MessageBoxIconType::WarningIcon, 1 },
        { "a question with three buttons", juce::MessageBoxIconType::QuestionIcon, 3 },
        { "an information with two buttons", juce::MessageBoxIconType::InfoIcon, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AlertWindow box ("Replace file?", "\"clip.mov\" already exists. Do you want to replace it?", c.icon);

        for (int i = 0; i < c.buttons; ++i)
            box.addButton ("Button " + juce::String (i), i);

        ASSERT_GT (box.getHeight(), 60);

        // The framework's look: the icon begins above and left of the box, so the box cuts it.
        box.setLookAndFeel (&framework);
        const auto cut = iconPixels (box);
        ASSERT_FALSE (cut.isEmpty());
        EXPECT_LE (cut.getY(), 3) << cut.toString();

        // Ours: a square sign of fair size, at least 8 px inside the box on every side.
        box.setLookAndFeel (&look);
        const auto whole = iconPixels (box);
        ASSERT_FALSE (whole.isEmpty());
        EXPECT_GE (whole.getX(), 8) << whole.toString();
        EXPECT_GE (whole.getY(), 8) << whole.toString();
        EXPECT_LE (whole.getRight(), AlertBoxLookAndFeel::iconColumnWidth - 8) << whole.toString();
        EXPECT_LE (whole.getBottom(), box.getHeight() - 8) << whole.toString();
        EXPECT_GE (whole.getWidth(), 40) << whole.toString();
        EXPECT_GE (whole.getHeight(), 40) << whole.toString();
        const auto area = AlertBoxLookAndFeel::iconAreaFor (box.getLocalBounds().reduced (1));
        EXPECT_TRUE (area.expanded (1).contains (whole)) << whole.toString() << " in " << area.toString();

        box.setLookAndFeel (nullptr);
    }
}
