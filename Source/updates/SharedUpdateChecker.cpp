/*
 * Creates the process's update checker on first use, through the JUCE singleton. The checker is
 * given the feed address, the application version, a web fetcher and alert windows for the
 * results. The two free functions start a check in the background or right away through that one
 * shared checker.
 */
#include "SharedUpdateChecker.h"

#include "AlertUpdateNotifier.h"
#include "TavlinAddresses.h"
#include "UpdateChecker.h"
#include "desktop/WebHttpFetcher.h"

JUCE_IMPLEMENT_SINGLETON (SharedUpdateChecker)

SharedUpdateChecker::SharedUpdateChecker()
{
    // Without a running application object, the version fixed at build time is used.
    auto* app = juce::JUCEApplicationBase::getInstance();
    const juce::String version =
        app != nullptr ? app->getApplicationVersion() : juce::String (JUCE_APPLICATION_VERSION_STRING);

    checker = std::make_unique<UpdateChecker> (juce::URL (TavlinAddresses::updateFeed), version,
                                               std::make_unique<tavlin::desktop::WebHttpFetcher>(),
                                               std::make_unique<AlertUpdateNotifier>());
}

SharedUpdateChecker::~SharedUpdateChecker()
{
    checker.reset();
    // The singleton pointer is cleared as well, so a later getShared creates a new checker.
    clearSingletonInstance();
}

// The process's one checker and the two checks the program makes live here, with the checker's holder.
UpdateChecker& UpdateChecker::getShared()
{
    return SharedUpdateChecker::getInstance()->getChecker();
}

void startBackgroundUpdateCheck()
{
    UpdateChecker::getShared().checkInBackground();
}

void checkForUpdatesNow()
{
    UpdateChecker::getShared().checkForUpdates();
}
