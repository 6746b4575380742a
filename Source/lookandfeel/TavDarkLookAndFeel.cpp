/*
 * Loads the lit and unlit toggle pictures from embedded resources and a small bold label font
 * once, then draws each toggle as one of those pictures in a 24 x 24 square at the top left, with
 * its caption fitted beneath.
 */
#include "TavDarkLookAndFeel.h"

#include "FontFallback.h"
#include "TavlinResources.h"

TavDarkLookAndFeel::TavDarkLookAndFeel()
    : toggleOnImage (juce::ImageFileFormat::loadFrom (TavlinResources::dark_toggle_on_png,
                                                      (size_t) TavlinResources::dark_toggle_on_pngSize)),
      toggleOffImage (juce::ImageFileFormat::loadFrom (TavlinResources::dark_toggle_off_png,
                                                       (size_t) TavlinResources::dark_toggle_off_pngSize)),
      labelFont (FontFallback::make ("Myriad Pro", 10.0f, juce::Font::bold))
{
}

TavDarkLookAndFeel::~TavDarkLookAndFeel() = default;

void TavDarkLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool,
                                           bool shouldDrawButtonAsDown)
{
    if (!button.isEnabled())
        g.setOpacity (0.5f);

    // A toggle held down shows the lit picture before its state changes.
    const auto& image = button.getToggleState() || shouldDrawButtonAsDown ? toggleOnImage : toggleOffImage;
    // The picture's own top-left 24 x 24 pixels are drawn unscaled; the caption takes the rest of
    // the height below, in up to 10 lines, centred at the top.
    g.drawImage (image, 0, 0, 24, 24, 0, 0, 24, 24);

    g.setFont (labelFont);
    g.setColour (juce::Colour (0x80000000));
    g.drawFittedText (button.getButtonText(), 0, 24, button.getWidth(), button.getHeight() - 24,
                      juce::Justification::centredTop, 10, 0.0f);
}
