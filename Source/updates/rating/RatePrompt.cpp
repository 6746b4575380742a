/*
 * Decides when to ask for a rating and carries the question through to the user's answer.
 * applicationLaunched() keeps launch counts and dates in the defaults store and may call
 * promptIfNetworkAvailable(). checkForConnectivityInBackground() starts a store lookup whose
 * answer, in lookupAnswered(), records the genre and store id and leads to connectionSucceeded()
 * or connectionError(). Two flags say why a lookup's answer is awaited: checkingForPrompt to ask
 * the question, checkingForAppStoreID to open the ratings page; those two methods clear them.
 * promptForRating() shows the question through the desktop service, and alertDidEnd() stores the
 * answer.
 */
#include "RatePrompt.h"

using tavlin::desktop::RequestError;

namespace
{
constexpr double secondsPerDay = 86400.0;
constexpr double secondsPerWeek = 604800.0;
constexpr juce::uint64 gameGenreID = 6014;
} // namespace

// lookup takes services.fetcher after services has been moved in; this works because services is
// declared before lookup, and it leaves services.fetcher null.
RatePrompt::RatePrompt (Services s, const RatePromptAppInfo& info)
    : appStoreCountry (RatePromptLookup::countryForLookup (info.localeCountry)), applicationName (info.applicationName),
      applicationVersion (info.applicationVersion), applicationBundleID (info.applicationBundleID),
      services (std::move (s)),
      lookup (std::make_unique<tavlin::desktop::BackgroundFetch> (std::move (services.fetcher))),
      textFolder (info.textFolder), preferredLanguages (info.preferredLanguages), storeLookup (info.storeLookup),
      storeRatingsPage (info.storeRatingsPage)
{
    // The fetcher is not checked because it has already been moved into lookup.
    jassert (services.clock != nullptr && services.defaults != nullptr && services.desktop != nullptr);
}

RatePrompt::~RatePrompt()
{
    // Ends a lookup that still waits before anything it could answer to goes.
    lookup.reset();
}

bool RatePrompt::load()
{
    // Returns false without a message manager; otherwise it returns whether the call was posted,
    // and the instance is created on the next turn of the loop.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;

    return juce::MessageManager::callAsync ([] { sharedInstance(); });
}

void RatePrompt::launch()
{
    // The weak reference turns the posted call into nothing if the prompt is destroyed before it
    // runs.
    juce::WeakReference<RatePrompt> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (self != nullptr)
                self->applicationLaunched();
        });
}

//==============================================================================
juce::uint64 RatePrompt::getAppStoreID() const
{
    // An id set on the prompt or found by a lookup wins; otherwise the stored one is used, with
    // negative stored values read as 0.
    if (appStoreID != 0)
        return appStoreID;

    return (juce::uint64) juce::jmax ((juce::int64) 0, services.defaults->getInteger (appStoreIDKey));
}

juce::String RatePrompt::localizedStringForKey (const juce::String& key, const juce::String& defaultText)
{
    // The texts are built once, so useAllAvailableLanguages must be set before the first text is
    // asked for; later changes are ignored.
    if (texts == nullptr)
        texts = std::make_unique<RatePromptTexts> (textFolder, preferredLanguages, useAllAvailableLanguages);

    return texts->lookup (key, defaultText);
}

juce::String RatePrompt::getMessageTitle()
{
    const auto text =
        messageTitle.isNotEmpty() ? messageTitle : localizedStringForKey ("RatePromptMessageTitle", "Rate %@");
    return text.replace ("%@", applicationName);
}

juce::String RatePrompt::getMessage()
{
    auto text = message;

    if (text.isEmpty())
    {
        // The texts say "won't" with a typographic apostrophe.
        const juce::String tail (juce::CharPointer_UTF8 (
            ", would you mind taking a moment to rate it? It won\xe2\x80\x99t take more than a minute. "
            "Thanks for your support!"));

        // appStoreGenreID stays 0 until a lookup reports it, so until then the application's
        // message is used.
        text = appStoreGenreID == gameGenreID
                   ? localizedStringForKey ("RatePromptGameMessage", "If you enjoy playing %@" + tail)
                   : localizedStringForKey ("RatePromptAppMessage", "If you enjoy using %@" + tail);
    }

    return text.replace ("%@", applicationName);
}

juce::String RatePrompt::getUpdateMessage()
{
    // The default here is getMessage(), whose "%@" is already replaced, so the second replace
    // changes nothing in it.
    const auto text =
        updateMessage.isNotEmpty() ? updateMessage : localizedStringForKey ("RatePromptUpdateMessage", getMessage());
    return text.replace ("%@", applicationName);
}

juce::String RatePrompt::getCancelButtonLabel()
{
    return cancelButtonLabel.isNotEmpty() ? cancelButtonLabel
                                          : localizedStringForKey ("RatePromptCancelButton", "No, Thanks");
}

juce::String RatePrompt::getRemindButtonLabel()
{
    return remindButtonLabel.isNotEmpty() ? remindButtonLabel
                                          : localizedStringForKey ("RatePromptRemindButton", "Remind Me Later");
}

juce::String RatePrompt::getRateButtonLabel()
{
    return rateButtonLabel.isNotEmpty() ? rateButtonLabel
                                        : localizedStringForKey ("RatePromptRateButton", "Rate It Now");
}

juce::URL RatePrompt::getRatingsURL() const
{
    if (!ratingsURL.isEmpty())
        return ratingsURL;

    if (storeRatingsPage.isEmpty())
        return {};

    // The id is appended to storeRatingsPage as it stands, with no separator added.
    return juce::URL (storeRatingsPage + juce::String (getAppStoreID()));
}

//==============================================================================
double RatePrompt::secondsSince (juce::Time then) const
{
    return (services.clock->now() - then).inSeconds();
}

std::optional<juce::Time> RatePrompt::getFirstUsed() const
{
    return services.defaults->getDate (firstUsedKey);
}

juce::int64 RatePrompt::getUsesCount() const
{
    return services.defaults->getInteger (useCountKey);
}

juce::int64 RatePrompt::getEventCount() const
{
    return services.defaults->getInteger (eventCountKey);
}

std::optional<juce::Time> RatePrompt::getLastReminded() const
{
    return services.defaults->getDate (lastRemindedKey);
}

bool RatePrompt::isDeclinedAnyVersion() const
{
    return services.defaults->getString (declinedVersionKey).isNotEmpty();
}

bool RatePrompt::isRatedThisVersion() const
{
    return services.defaults->getString (ratedVersionKey) == applicationVersion;
}

bool RatePrompt::isRatedAnyVersion() const
{
    return services.defaults->getString (ratedVersionKey).isNotEmpty();
}

float RatePrompt::getUsesPerWeek() const
{
    // Without a first-use date, now is taken as the first use.
    const auto firstUsed = getFirstUsed().value_or (services.clock->now());
    return (float) ((double) getUsesCount() / (secondsSince (firstUsed) / secondsPerWeek));
}

//==============================================================================
void RatePrompt::applicationLaunched()
{
    auto& defaults = *services.defaults;
    const auto now = services.clock->now();
    const auto firstUsed = getFirstUsed();

    // Runs on the first launch and on the first launch of each new version.
    if (!firstUsed.has_value() || defaults.getString (lastVersionUsedKey) != applicationVersion)
    {
        defaults.setString (lastVersionUsedKey, applicationVersion);

        // Counters restart for a first launch and for a user who rated some version, so that user
        // is measured afresh on the new version.
        if (!firstUsed.has_value() || isRatedAnyVersion())
        {
            defaults.setDate (firstUsedKey, now);
            defaults.setInteger (useCountKey, 0);
            defaults.setInteger (eventCountKey, 0);
            defaults.remove (lastRemindedKey);
        }
        else
        {
            // A new version: let at least one more day pass before the question.
            const auto waitSeconds = ((double) daysUntilPrompt - 1.0) * secondsPerDay;

            // Example: with daysUntilPrompt 10 the wait is 9 days; a first use 30 days ago becomes
            // now minus 9 days, so the 10-day test passes one day from now, while a first use 5
            // days ago is left alone.
            if (secondsSince (*firstUsed) > waitSeconds)
                defaults.setDate (firstUsedKey, now - juce::RelativeTime::seconds (waitSeconds));
        }

        defaults.synchronise();
        getDelegate().RatePromptDidDetectAppUpdate();
    }

    // Every launch counts, the first included, so the first launch leaves the count at 1.
    defaults.setInteger (useCountKey, getUsesCount() + 1);
    defaults.synchronise();

    // A lookup starts at every launch, even when no prompt is due, so the genre and store id are
    // learned early. When a prompt is due, the flag set by promptIfNetworkAvailable() is read only
    // when the answer arrives, so the lookup already running carries the question.
    checkForConnectivityInBackground();

    if (promptAtLaunch && shouldPromptForRating())
        promptIfNetworkAvailable();
}

bool RatePrompt::shouldPromptForRating() const
{
    if (previewMode)
        return true;

    if (isRatedThisVersion())
        return false;

    if (isRatedAnyVersion() && !promptForNewVersionIfUserRated)
        return false;

    if (isDeclinedAnyVersion())
        return false;

    const auto firstUsed = getFirstUsed();

    // Both the day count and at least one of the use or event thresholds must be met; e.g. 3 uses
    // with 10 events passes.
    if (!firstUsed.has_value() || secondsSince (*firstUsed) < (double) daysUntilPrompt * secondsPerDay)
        return false;

    if (getUsesCount() < (juce::int64) usesUntilPrompt && getEventCount() < (juce::int64) eventsUntilPrompt)
        return false;

    if (getUsesPerWeek() < usesPerWeekForPrompt)
        return false;

    const auto lastReminded = getLastReminded();

    if (!lastReminded.has_value())
        return true;

    // Example: remindPeriod 1 waits 86400 seconds after the last "remind me later".
    return secondsSince (*lastReminded) >= (double) remindPeriod * secondsPerDay;
}

void RatePrompt::promptIfNetworkAvailable()
{
    // If an answer is already awaited for either reason, nothing more is started; while the store
    // id is sought, that lookup opens the page, not the question.
    if (checkingForPrompt || checkingForAppStoreID)
        return;

    checkingForPrompt = true;
    checkForConnectivityInBackground();
}

void RatePrompt::checkForConnectivityInBackground()
{
    JUCE_ASSERT_MESSAGE_THREAD

    RatePromptLookup::Request request;
    request.country = appStoreCountry;
    request.bundleID = applicationBundleID;
    request.installedVersion = applicationVersion;
    request.ownStoreID = appStoreID;
    request.genreKnown = appStoreGenreID != 0;
    request.onlyPromptIfLatestVersion = onlyPromptIfLatestVersion;
    request.previewMode = previewMode;

    const auto address = RatePromptLookup::makeAddress (storeLookup, appStoreCountry, appStoreID, applicationBundleID);

    // The flags are cleared here because otherwise they would stay set and the guard in
    // promptIfNetworkAvailable() would block every later prompt.
    if (address.isEmpty())
    {
        // This build names no store: there is nothing to ask, so no question either.
        checkingForPrompt = false;
        checkingForAppStoreID = false;
        return;
    }

    // The log line is written only when start() reports that a lookup actually began.
    if (lookup->start (address, lookupTimeoutMs,
                       [this, request] (const auto& response) { lookupAnswered (request, response); }))
    {
        if (verboseLogging)
            writeLog ("RatePrompt is checking " + address.toString (true) + " for the latest version");
    }
}

void RatePrompt::lookupAnswered (const RatePromptLookup::Request& request,
                                 const tavlin::desktop::HttpResponse& response)
{
    const auto outcome = RatePromptLookup::evaluate (request, response);

    // A genre or store id already known is kept; a store id found here is also stored in the
    // defaults.
    if (outcome.genreID.has_value() && appStoreGenreID == 0)
        appStoreGenreID = *outcome.genreID;

    if (outcome.storeID.has_value() && appStoreID == 0)
        setAppStoreIDOnMainThread (*outcome.storeID);

    if (outcome.error.has_value())
        connectionError (outcome.error);
    else if (getAppStoreID() != 0 || previewMode)
        connectionSucceeded();
}

void RatePrompt::connectionSucceeded()
{
    // A wanted ratings page takes precedence over the question; both flags are cleared either way.
    if (checkingForAppStoreID)
    {
        checkingForPrompt = false;
        checkingForAppStoreID = false;
        openRatingsPageInAppStore();
    }
    else if (checkingForPrompt)
    {
        checkingForPrompt = false;

        // The delegate can still hold the question back.
        if (getDelegate().RatePromptShouldPromptForRating())
            promptForRating();
    }
}

void RatePrompt::connectionError (const std::optional<RequestError>& error)
{
    // Errors from lookups that nobody waits on, such as the one started at each launch, are
    // ignored and not logged.
    if (!checkingForPrompt && !checkingForAppStoreID)
        return;

    checkingForPrompt = false;
    checkingForAppStoreID = false;

    if (error.has_value())
        writeLog ("RatePrompt rating process failed because: " + error->description);
    else
        writeLog ("RatePrompt rating process failed because an unknown error occured");

    // A default RequestError stands in when no error was given.
    getDelegate().RatePromptCouldNotConnectToAppStore (error.value_or (RequestError {}));
}

void RatePrompt::promptForRating()
{
    if (alertVisible)
        return;

    // Users who rated an earlier version get the update message.
    const auto text = isRatedAnyVersion() ? getUpdateMessage() : getMessage();

    // This retries every mainWindowRetryMs with no limit until a main window exists; the weak
    // reference ends the retries if the prompt goes.
    if (onlyPromptIfMainWindowIsAvailable && !services.desktop->hasMainWindow())
    {
        juce::WeakReference<RatePrompt> self (this);
        juce::Timer::callAfterDelay (mainWindowRetryMs,
                                     [self]
                                     {
                                         if (self != nullptr)
                                             self->promptForRating();
                                     });
        return;
    }

    RatePromptAlert alert;
    alert.title = getMessageTitle();
    alert.message = text;
    alert.rateButton = getRateButtonLabel();
    alert.cancelButton = getCancelButtonLabel();
    alert.remindButton = getRemindButtonLabel();

    // The flag is set before showAlert() so that an answer arriving at any point clears it in
    // alertDidEnd().
    alertVisible = true;
    // Capturing this relies on the desktop being owned by services and going with the prompt; the
    // framework desktop drops answers once it is destroyed.
    services.desktop->showAlert (alert, [this] (int answer) { alertDidEnd (answer); });
    getDelegate().RatePromptDidPromptForRating();
}

void RatePrompt::alertDidEnd (int returnCode)
{
    if (returnCode == RatePromptAlert::rated)
        rate();
    else if (returnCode == RatePromptAlert::declined)
        declineThisVersion();
    else
        remindLater();

    // The flag is cleared only after the answer is handled, so promptForRating() called from the
    // delegate meanwhile shows nothing.
    alertVisible = false;
}

void RatePrompt::rate()
{
    // Storing the version makes isRatedThisVersion() true, which stops further prompts for it.
    services.defaults->setString (ratedVersionKey, applicationVersion);
    services.defaults->synchronise();
    getDelegate().RatePromptUserDidAttemptToRateApp();

    if (getDelegate().RatePromptShouldOpenAppStore())
        openRatingsPageInAppStore();
}

void RatePrompt::declineThisVersion()
{
    // Any non-empty declined version stops all prompts, for every later version too.
    services.defaults->setString (declinedVersionKey, applicationVersion);
    services.defaults->synchronise();
    getDelegate().RatePromptUserDidDeclineToRateApp();
}

void RatePrompt::remindLater()
{
    // shouldPromptForRating() waits remindPeriod days from this date.
    services.defaults->setDate (lastRemindedKey, services.clock->now());
    services.defaults->synchronise();
    getDelegate().RatePromptUserDidRequestReminderToRateApp();
}

void RatePrompt::openRatingsPageInAppStore()
{
    // Without a URL or an id, a lookup must find the id first. A lookup already awaited for the
    // question serves this too, since connectionSucceeded() checks checkingForAppStoreID first.
    if (ratingsURL.isEmpty() && getAppStoreID() == 0)
    {
        checkingForAppStoreID = true;

        if (!checkingForPrompt)
            checkForConnectivityInBackground();

        return;
    }

    const auto page = getRatingsURL();

    // With no storeRatingsPage nothing opens and the delegate is not told.
    if (page.isEmpty())
        return;

    services.desktop->openURL (page);
    getDelegate().RatePromptDidOpenAppStore();
}

void RatePrompt::setAppStoreIDOnMainThread (const juce::String& storeID)
{
    // A non-numeric or negative id is stored as 0.
    appStoreID = (juce::uint64) juce::jmax ((juce::int64) 0, storeID.getLargeIntValue());
    services.defaults->setInteger (appStoreIDKey, (juce::int64) appStoreID);
    services.defaults->synchronise();
}

void RatePrompt::writeLog (const juce::String& line)
{
    services.desktop->log (line);
}
