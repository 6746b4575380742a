// Finds the window scale that a desktop without an XSETTINGS service asks for, and applies it
// through the global scale factor. applyFromDesktop() runs the chain: isSetByService() stops it
// when the framework already has a scale, fromSettings() reads GDK_SCALE and then Xft.dpi from the
// text that readResources() fetches over a connection of its own, and apply() turns the chosen
// scale into a global factor.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "DisplayScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace tavlin::gui
{

namespace
{
double withinRange (double scale)
{
    return juce::jlimit (1.0, DisplayScale::largestScale, scale);
}
} // namespace

double DisplayScale::fromSettings (const juce::String& gdkScale, const juce::String& resources)
{
    const auto whole = gdkScale.trim();

    // Only a positive whole number counts, as the toolkit reads it: "2" gives 2, while "1.5" or
    // "0" fall through to Xft.dpi.
    if (whole.isNotEmpty() && whole.containsOnly ("0123456789") && whole.getIntValue() > 0)
        return withinRange (whole.getIntValue());

    for (const auto& line : juce::StringArray::fromLines (resources))
    {
        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();

        if (name != "Xft.dpi" || !line.containsChar (':'))
            continue;

        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();

        if (value.isNotEmpty() && value.containsOnly ("0123456789.") && value.getDoubleValue() > 0.0)
            return withinRange (value.getDoubleValue() / dotsPerInchAtScaleOne);
    }

    return 0.0;
}

juce::String DisplayScale::readResources (const char* displayName)
{
    auto* display = XOpenDisplay (displayName);

    if (display == nullptr)
        return {};

    juce::String text;

    if (const auto* resources = XResourceManagerString (display))
        text = juce::String::fromUTF8 (resources);

    XCloseDisplay (display);
    return text;
}

bool DisplayScale::isSetByService()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* settings = windowSystem != nullptr ? windowSystem->getXSettings() : nullptr;

    if (settings == nullptr)
        return false;

    const auto scale = settings->getSetting (juce::XWindowSystem::getWindowScalingFactorSettingName());
    return scale.isValid() && scale.integerValue > 0;
}

void DisplayScale::apply (double scale)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto* primary = desktop.getDisplays().getPrimaryDisplay();

    if (primary == nullptr || scale <= 0.0 || desktop.getGlobalScaleFactor() <= 0.0f)
        return;

    // The displays' scale is the framework's own times the global factor.
    const auto own = primary->scale / (double) desktop.getGlobalScaleFactor();

    if (own > 0.0)
        desktop.setGlobalScaleFactor ((float) (scale / own));
}

double DisplayScale::applyFromDesktop()
{
    if (isSetByService())
        return 0.0;

    const auto scale = fromSettings (juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}), readResources());

    if (scale > 0.0)
        apply (scale);

    return scale;
}

} // namespace tavlin::gui
