/*
 * Draws the processing panel's controls from embedded pictures and two bold caption fonts that are
 * loaded once in the constructor. Toggles, knobs and the slider thumb are pictures with drawn
 * marks laid over them; the progress bar, popup menu items, combo boxes and labels are drawn with
 * paths, fixed colours and the larger font. Knob drawing picks the large or small picture and the
 * style of its marks from the height it is given.
 */
#include "TavLookAndFeel.h"

#include "FontFallback.h"
#include "TavlinResources.h"

#include <cmath>

namespace
{
// The angle of a complete ring in the pie segments below; progress takes that share of it.
constexpr float fullTurn = 6.28f;
constexpr int toggleFace = 42; // toggle picture drawn into (0, 0, 42, 42)
// A knob 100 high gets the large picture; one of 101 or more also gets the thin arc, the white dot
// and its rim (see drawRotarySlider).
constexpr int largeKnobMin = 100; // from this height the large knob face is used
const juce::Colour captionColour (0x80000000);

// Decodes an embedded picture; the size is passed through as a byte count.
juce::Image loadImage (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}
} // namespace

TavLookAndFeel::TavLookAndFeel()
    : toggleOnImage (loadImage (TavlinResources::toggle_on_png, TavlinResources::toggle_on_pngSize)),
      toggleOffImage (loadImage (TavlinResources::toggle_off_png, TavlinResources::toggle_off_pngSize)),
      largeKnobImage (loadImage (TavlinResources::knob_large_png, TavlinResources::knob_large_pngSize)),
      smallKnobImage (loadImage (TavlinResources::knob_small_png, TavlinResources::knob_small_pngSize)),
      sliderThumbImage (loadImage (TavlinResources::slider_thumb_png, TavlinResources::slider_thumb_pngSize)),
      smallFont (FontFallback::make ("Trebuchet MS", 10.0f, juce::Font::bold)),
      largeFont (FontFallback::make ("Trebuchet MS", 12.0f, juce::Font::bold))
{
}

TavLookAndFeel::~TavLookAndFeel() = default;

void TavLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool buttonDown)
{
    if (!button.isEnabled())
        g.setOpacity (0.5f);

    auto& image = (button.getToggleState() || buttonDown) ? toggleOnImage : toggleOffImage;
    // The whole picture is scaled into the 42 x 42 square, whatever its own size.
    g.drawImage (image, 0, 0, toggleFace, toggleFace, 0, 0, image.getWidth(), image.getHeight());

    // Setting the colour ends the reduced opacity: a disabled toggle keeps its caption colour.
    g.setColour (captionColour);
    g.setFont (smallFont);
    g.drawFittedText (button.getButtonText(), 0, toggleFace, button.getWidth(), button.getHeight() - toggleFace,
                      juce::Justification::centredTop, 10, 0.0f);
}

void TavLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                                      const juce::String& text)
{
    // A progress below 0 or above 1, such as the negative value the framework uses for an unknown
    // progress, draws no disc or ring, only the text.
    if (progress >= 0.0 && progress <= 1.0)
    {
        // The largest circle centred in the bar: for 200 x 120, r = 60, x = 40 and y = 0.
        auto r = (float) juce::jmin (width / 2, height / 2);
        auto x = (float) width * 0.5f - r;
        auto y = (float) height * 0.5f - r;

        juce::Path disc;
        disc.addPieSegment (x, y, 2.0f * r, 2.0f * r, 0.0f, fullTurn, 0.0f);
        g.setColour (bar.findColour (juce::ProgressBar::backgroundColourId));
        g.fillPath (disc);

        juce::Path ring;
        // The ring is the outer 7% of the radius, swept clockwise from the top; progress 0.5 fills
        // half the turn.
        ring.addPieSegment (x, y, 2.0f * r, 2.0f * r, 0.0f, (float) progress * fullTurn, 0.93f);
        g.setColour (bar.findColour (juce::ProgressBar::foregroundColourId));
        g.fillPath (ring);
    }

    if (text.isNotEmpty())
    {
        g.setColour (juce::Colour (0xff808080));
        g.setFont (largeFont);
        // The text goes in a 200 x 32 box centred on the bar, whatever the bar's size.
        g.drawText (text, width / 2 - 100, height / 2 - 16, 200, 32, juce::Justification::centred, false);
    }
}

void TavLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                        bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                        const juce::String& text, const juce::String& shortcutKeyText,
                                        const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    // A separator is a dark line and a light line, one pixel each, just above the middle and inset
    // 5 pixels at the sides.
    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        r.removeFromTop (r.getHeight() / 2 - 1);

        g.setColour (juce::Colour (0x33000000));
        g.fillRect (r.removeFromTop (1));
        g.setColour (juce::Colour (0x66ffffff));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    auto textColour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);
    auto r = area.reduced (1);

    if (isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour);
    }

    // No colour is set after this, so the reduced opacity holds for the icon, the tick, the arrow
    // and the text of an inactive item.
    if (!isActive)
        g.setOpacity (0.3f);

    auto font = largeFont;
    // The font is capped so the item stays about 1.3 text heights tall: an item 13 high shrinks
    // the 12-point font to 10.
    auto maxFontHeight = (float) area.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // The icon column is five quarters of the row height wide, inset by 3: an item 22 high gives a
    // row of 20, a column 25 wide and an icon area of 19 x 14.
    auto iconArea = r.removeFromLeft ((r.getHeight() * 5) / 4).reduced (3).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                          1.0f);
    }
    else if (isTicked)
    {
        auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea, true));
    }

    if (hasSubMenu)
    {
        // The arrow is sized from the popup menu's own font, not from the font drawn here.
        auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        auto x = (float) r.removeFromRight ((int) arrowH).getX();
        auto centreY = (float) r.getCentreY();

        juce::Path arrow;
        arrow.addTriangle (x, centreY - arrowH * 0.5f, x, centreY + arrowH * 0.5f, x + arrowH * 0.6f, centreY);
        g.fillPath (arrow);
    }

    // The text keeps 3 pixels clear of the arrow, or of the right edge when there is no arrow.
    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        // The shortcut shares the text's rectangle, right-aligned, in a font three quarters of the
        // height and slightly narrowed.
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void TavLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                                   int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    // The box gets a translucent grey fill, with a 2-pixel border while it is enabled and holds
    // the keyboard focus and a 1-pixel border otherwise.
    g.fillAll (juce::Colour (0x80d0d0d0));

    if (box.isEnabled() && box.hasKeyboardFocus (false))
    {
        g.setColour (juce::Colour (0x80404040));
        g.drawRect (0, 0, width, height, 2);
    }
    else
    {
        g.setColour (juce::Colour (0x60404040));
        g.drawRect (0, 0, width, height, 1);
    }

    // t both insets the button's lozenge and is passed as its outline thickness: 0.3 when
    // disabled, 1.2 while pressed, 0.5 otherwise; a corner size of -1 and all four sides flat draw
    // it square.
    auto t = !box.isEnabled() ? 0.3f : (isButtonDown ? 1.2f : 0.5f);
    auto bx = (float) buttonX, by = (float) buttonY, bw = (float) buttonW, bh = (float) buttonH;

    drawGlassLozenge (g, bx + t, by + t, bw - 2.0f * t, bh - 2.0f * t, juce::Colour (0xff808080), t, -1.0f, true, true,
                      true, true);

    if (box.isEnabled())
    {
        juce::Path arrows;
        // Two triangles, pointing up and down, that meet near the button's middle; a disabled box
        // shows none.
        arrows.addTriangle (bx + 0.5f * bw, by + 0.25f * bh, bx + 0.7f * bw, by + 0.45f * bh, bx + 0.3f * bw,
                            by + 0.45f * bh);
        arrows.addTriangle (bx + 0.5f * bw, by + 0.75f * bh, bx + 0.7f * bw, by + 0.55f * bh, bx + 0.3f * bw,
                            by + 0.55f * bh);
        g.setColour (juce::Colour (0x80303030));
        g.fillPath (arrows);
    }
}

void TavLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (!label.isBeingEdited())
    {
        auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        // Counts how many lines of the label's own font fit, at least one: a text area 30 high
        // with a 14-point font allows 2, although the text is drawn in largeFont.
        auto lines = juce::jmax (1, (int) ((float) textArea.getHeight() / label.getFont().getHeight()));

        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (largeFont);
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(), lines,
                          label.getMinimumHorizontalScale());

        // The outline then takes the same half alpha as the text of a disabled label.
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

void TavLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int, int y, int, int, float sliderPos, float, float,
                                            const juce::Slider::SliderStyle, juce::Slider&)
{
    g.setColour (juce::Colours::white);
    // The thumb picture is drawn unscaled, its left edge 11 pixels before sliderPos and its top at
    // y.
    g.drawImageAt (sliderThumbImage, (int) (sliderPos - 11.0f), y);
}

void TavLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float startAngle, float endAngle, juce::Slider&)
{
    // Height 100 uses the large picture with the small style's marks; only 101 and more add the
    // thin arc, the white dot and the rim.
    const bool largeFace = height >= largeKnobMin;
    const bool tall = height >= largeKnobMin + 1;

    // The picture is drawn unscaled at the component's origin, whatever x and y are.
    g.drawImageAt (largeFace ? largeKnobImage : smallKnobImage, 0, 0);

    auto r = (float) juce::jmin (width / 2, height / 2);
    auto centreX = (float) x + 0.5f * (float) width;
    auto centreY = (float) y + 0.5f * (float) height;
    auto angle = startAngle + sliderPos * (endAngle - startAngle);

    juce::Path arc;
    arc.addPieSegment (centreX - r, centreY - r, 2.0f * r, 2.0f * r, startAngle, angle, tall ? 0.95f : 0.90f);
    g.setColour (juce::Colour (0x401070d0));
    g.fillPath (arc);

    // The dot's scale follows the radius. A 234-high knob gives r = 117, d = 82 and s = 16.4, so a
    // dot 26 across; a 54-high knob gives r = 27, d = 12, s = 2.4, so a dot under 4 across.
    auto d = largeFace ? r - 35.0f : r - 15.0f;
    auto s = 0.2f * d;

    juce::Path dot;
    // Before rotation the dot is centred at (-2.4s, -2.4s); the rotation by angle + 0.85 turns it
    // around the knob's centre as the value changes.
    dot.addEllipse (-3.2f * s, -3.2f * s, 1.6f * s, 1.6f * s);

    g.setColour (tall ? juce::Colours::white : juce::Colour (0x50101010));
    g.fillPath (dot, juce::AffineTransform::rotation (angle + 0.85f).translated (centreX, centreY));

    if (tall)
    {
        // A darker copy one pixel up and left gives the dot its engraved rim; lighter where the dot faces down.
        auto level = (int) (255.0f - 255.0f * (centreY - std::cos (angle) * (centreY - d)) / (float) height);
        auto grey = (juce::uint8) (level & 0xff);
        g.setColour (juce::Colour (grey, grey, grey, (juce::uint8) 96));
        g.fillPath (dot, juce::AffineTransform::rotation (angle + 0.85f).translated (centreX - 1.0f, centreY - 1.0f));
    }
}

int TavLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    // A fixed thumb radius of 12 for every slider.
    return 12;
}
