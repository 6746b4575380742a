#pragma once

#include <juce_core/juce_core.h>

/** The user guide's pages, which ship with the program and open as local files, so the guide works offline:
    in the folder "guide" beside the executable (the build folder), or in the installed data folder.
*/
struct UserGuidePages
{
    /** The guide's folder for the running program. */
    static juce::File getFolder();

    /** The guide's folder for a program in programFolder: "guide" beside it when that holds the start page,
        else "guide" in the data folder installed relative to it (share/tavlin beside bin). The installed
        one when neither holds it, so a message names where the guide should be.
    */
    static juce::File findFolder (const juce::File& programFolder);

    static juce::URL getStartPage();
    static juce::URL getQuickStartPage();
};
