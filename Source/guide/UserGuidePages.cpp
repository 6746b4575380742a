/*
 * Finds the guide's folder from where the running executable lies, preferring a copy beside it
 * over the installed data folder, and turns the start and quick-start pages in it into file URLs.
 */
#include "UserGuidePages.h"

#include "TavlinAddresses.h"

juce::File UserGuidePages::getFolder()
{
    return findFolder (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());
}

juce::File UserGuidePages::findFolder (const juce::File& programFolder)
{
    auto beside = programFolder.getChildFile (TavlinAddresses::guideFolder);

    // Only the start page's presence decides; without it the installed location is returned, even
    // when that is missing too.
    if (beside.getChildFile (TavlinAddresses::guideStartPage).existsAsFile())
        return beside;

    return programFolder.getChildFile (TavlinAddresses::dataFromProgram).getChildFile (TavlinAddresses::guideFolder);
}

juce::URL UserGuidePages::getStartPage()
{
    return juce::URL (getFolder().getChildFile (TavlinAddresses::guideStartPage));
}

juce::URL UserGuidePages::getQuickStartPage()
{
    return juce::URL (getFolder().getChildFile (TavlinAddresses::guideQuickStartPage));
}
