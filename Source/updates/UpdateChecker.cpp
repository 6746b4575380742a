/*
 * Checks for a newer version in two steps. start() hands the feed address to a BackgroundFetch,
 * and the fetch's callback, feedArrived(), checks the response, parses it with UpdateFeed,
 * compares versions with VersionComparator and reports through the UpdateNotifier. The answerUser
 * flag links the two: start() sets it when the user asked, and feedArrived() reads and clears it,
 * so a request made while a fetch is pending is answered by the next response.
 */
#include "UpdateChecker.h"

#include "UpdateFeed.h"
#include "VersionComparator.h"

UpdateChecker::UpdateChecker (const juce::URL& f, const juce::String& version,
                              std::unique_ptr<tavlin::desktop::HttpFetcher> fetcher, std::unique_ptr<UpdateNotifier> n)
    : feed (f), installedVersion (version), notifier (std::move (n)),
      fetch (std::make_unique<tavlin::desktop::BackgroundFetch> (std::move (fetcher)))
{
    jassert (notifier != nullptr);
}

UpdateChecker::~UpdateChecker()
{
    // The fetch's callback captures this, so the fetch is dropped here, in the body, while every
    // member that callback touches still exists.
    fetch.reset();
}

void UpdateChecker::checkInBackground()
{
    start (false);
}

void UpdateChecker::checkForUpdates()
{
    start (true);
}

void UpdateChecker::start (bool userAsked)
{
    // With an empty feed nothing is fetched, and answerUser keeps its value.
    if (feed.isEmpty())
    {
        if (userAsked)
            notifier->showNoFeed();

        return;
    }

    // Or-ing keeps a pending user request when a background check starts after it.
    answerUser = answerUser || userAsked;
    fetch->start (feed, timeoutMs, [this] (const auto& response) { feedArrived (response); });
}

void UpdateChecker::feedArrived (const tavlin::desktop::HttpResponse& response)
{
    const auto tellUser = std::exchange (answerUser, false);

    const auto failed = [&] (const juce::String& reason)
    {
        if (tellUser)
            notifier->showCheckFailed (reason);
    };

    if (response.error.has_value())
        return failed (response.error->description);

    if (response.statusCode != 200)
        return failed ("The update server answered with status " + juce::String (response.statusCode) + ".");

    const auto parsed = UpdateFeed::parse (response.body);

    if (!parsed.newest.has_value())
        return failed (parsed.error);

    if (VersionComparator::isNewer (parsed.newest->version, installedVersion))
    {
        auto release = *parsed.newest;

        // A refused page is cleared rather than dropping the release, so the user still hears of
        // the new version, only without a link.
        if (!isAllowedDownloadPage (release.downloadPage, feed))
            release.downloadPage = {};

        notifier->showUpdateAvailable (release, installedVersion);
    }
    else if (tellUser)
        notifier->showUpToDate (installedVersion);
}

bool UpdateChecker::isAllowedDownloadPage (const juce::URL& page, const juce::URL& feed)
{
    const auto address = page.toString (true);
    const auto host = page.getDomain();

    // The hosts must be equal apart from case, so a subdomain of the feed's host is refused.
    return address.startsWithIgnoreCase ("https://") && host.isNotEmpty() && !host.containsAnyOf ("@\\")
           && host.equalsIgnoreCase (feed.getDomain());
}
