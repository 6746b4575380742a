#pragma once

#include <juce_core/juce_core.h>

namespace tavlin::gui
{

/** The scale of the program's windows where the desktop's settings service gives none.

    The framework takes the window scale from the XSETTINGS service ("Gdk/WindowScalingFactor") and, without
    one, from GNOME's settings tools or the screen's size in millimetres. A desktop without that service says
    what it wants through the GDK_SCALE variable or the X resource Xft.dpi, as the desktop's own toolkit
    reads them; those then come first.

    Framework workaround, checked against JUCE 7.0.5. It relies on
    juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp: DisplayHelpers::getDisplayScale() takes the
    XSETTINGS service's "Gdk/WindowScalingFactor", then the desktop's dconf or gsettings scale, then the screen's
    dots per inch over 96, and reads neither GDK_SCALE nor Xft.dpi. It uses XWindowSystem::getXSettings() and
    getWindowScalingFactorSettingName() (juce_linux_XWindowSystem.h, juce_linux_XSettings.h) and the public
    Desktop::setGlobalScaleFactor(). DisplayScaleTest.TheFrameworkAloneTakesNeitherGdkScaleNorXftDpi shows
    whether it is still needed.
*/
class DisplayScale
{
public:
    /** The scale that GDK_SCALE's text gives (a whole number, as the toolkit reads it), else Xft.dpi in the
        resource text (lines "name:<tab>value", as xrdb keeps them) divided by 96; within 1 to 4, and 0 when
        neither gives one.
    */
    static double fromSettings (const juce::String& gdkScale, const juce::String& resources);

    /** The display's resource text (its RESOURCE_MANAGER property, which xrdb sets), read on a connection of
        its own; displayName nullptr for $DISPLAY. Empty without a display or resources.
    */
    static juce::String readResources (const char* displayName = nullptr);

    /** True when the XSETTINGS service gives the framework a window scale. */
    static bool isSetByService();

    /** Makes the primary display's scale this (through the desktop's global scale factor), whatever the
        framework found itself.
    */
    static void apply (double scale);

    /** At start, before the first window: where the service gives no scale and GDK_SCALE or Xft.dpi gives
        one, applies it. Returns the scale applied, 0 when the framework's own was left.
    */
    static double applyFromDesktop();

    static constexpr double dotsPerInchAtScaleOne = 96.0, largestScale = 4.0;
};

} // namespace tavlin::gui
