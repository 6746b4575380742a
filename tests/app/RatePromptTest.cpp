// The rating prompt's rules over a fake clock, a fake defaults store, a fake store lookup and a fake desktop.

#include "RatePrompt.h"
#include "RatePromptLauncher.h"
#include "StoreRecord.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace
{
using tavlin::desktop::HttpResponse;
using tavlin::desktop::RequestError;
using tavlin::test::storeRecord;

// Tests RatePrompt's decisions and bookkeeping with fakes that all read and write one World.
// FakeClock returns world.now, FakeDefaults keeps dates, strings and integers in maps, FakeFetcher
// records each URL and blocks on fetchGate before returning world.answer, and FakeDesktop records
// alerts and holds the answer callback. The fixture builds the prompt over these fakes with a
// delegate that logs one word per event. launchAt moves the clock, calls applicationLaunched and
// waits until the background lookup has ended. Further tests cover language files in
// RatePromptTexts, locale parsing from environment variables, and RatePrompt::load waiting for a
// message loop.
const juce::Time start (2024, 0, 15, 12, 0, 0, 0, false);
constexpr double day = 86400.0;

// Fractional days become seconds after start; for example, 0.5 gives start plus 43200 seconds.
juce::Time daysAfterStart (double days)
{
    return start + juce::RelativeTime::seconds (days * day);
}

// Everything the fakes share with the test.
struct World
{
    World() { fetchGate.signal(); } // lookups answer at once unless a test holds them

    juce::Time now = start;

    std::map<juce::String, juce::Time> dates;
    std::map<juce::String, juce::String> strings;
    std::map<juce::String, juce::int64> integers;
    // Counts the calls to synchronise, so launch tests can check that the defaults were flushed.
    int synchronised = 0;

    // Guards requested and answer, which the fetcher touches from the lookup thread while the test
    // reads or replaces them.
    juce::CriticalSection fetchLock;
    // Every lookup gets this reply until a test replaces it: status 200 with a store record for
    // version 5.0.0.
    HttpResponse answer { 200, storeRecord ("5.0.0"), std::nullopt };
    juce::StringArray requested;
    // A manual-reset event (the true argument): one signal releases every waiting lookup until
    // reset is called. The constructor signals it, and StartsOneLookupAtATime resets it to hold a
    // lookup.
    juce::WaitableEvent fetchGate { true };

    bool mainWindow = true;
    std::vector<RatePromptAlert> alerts;
    // The callback of the last alert shown; answer() takes it out before calling it.
    std::function<void (int)> answerAlert;
    juce::StringArray opened;
    juce::StringArray logged;

    juce::StringArray delegateHeard;
    std::optional<RequestError> delegateError;

    // Back to a first launch: nothing stored, nothing asked or heard.
    void forget()
    {
        // Only the clock, stored values, sync count, alerts and delegate record are reset.
        // Requested URLs, opened pages, log lines, the fetcher's reply and the main-window flag
        // carry over between cases.
        now = start;
        dates.clear();
        strings.clear();
        integers.clear();
        synchronised = 0;
        alerts.clear();
        delegateHeard.clear();
        delegateError.reset();
    }
};

// Moving world.now moves the prompt's time, with no real waiting.
class FakeClock : public tavlin::desktop::Clock
{
public:
    explicit FakeClock (World& w) : world (w) {}
    juce::Time now() const override { return world.now; }

private:
    World& world;
};

// Each kind of value has its own map. A missing key reads as no date, an empty string or zero, and
// remove erases the key from all three maps.
class FakeDefaults : public tavlin::desktop::DefaultsStore
{
public:
    explicit FakeDefaults (World& w) : world (w) {}

    std::optional<juce::Time> getDate (const juce::String& key) const override
    {
        const auto found = world.dates.find (key);
        return found != world.dates.end() ? std::optional<juce::Time> (found->second) : std::nullopt;
    }

    // An empty optional erases the date instead of storing one.
    void setDate (const juce::String& key, std::optional<juce::Time> value) override
    {
        if (value.has_value())
            world.dates[key] = *value;
        else
            world.dates.erase (key);
    }

    juce::String getString (const juce::String& key) const override
    {
        const auto found = world.strings.find (key);
        return found != world.strings.end() ? found->second : juce::String();
    }

    void setString (const juce::String& key, const juce::String& value) override { world.strings[key] = value; }

    juce::int64 getInteger (const juce::String& key) const override
    {
        const auto found = world.integers.find (key);
        return found != world.integers.end() ? found->second : 0;
    }

    void setInteger (const juce::String& key, juce::int64 value) override { world.integers[key] = value; }

    void remove (const juce::String& key) override
    {
        world.dates.erase (key);
        world.strings.erase (key);
        world.integers.erase (key);
    }

    void synchronise() override { ++world.synchronised; }

private:
    World& world;
};

class FakeFetcher : public tavlin::desktop::HttpFetcher
{
public:
    explicit FakeFetcher (World& w) : world (w) {}

    // Runs on the prompt's lookup thread. It records the full URL, parameters included, under the
    // lock, then blocks on fetchGate outside the lock so the test can still read requested while
    // the lookup is held. The timeout argument is ignored.
    HttpResponse get (const juce::URL& url, int) override
    {
        {
            const juce::ScopedLock sl (world.fetchLock);
            world.requested.add (url.toString (true));
        }

        // wait(-1) has no time limit, so a reset gate holds the lookup until signal or cancel.
        world.fetchGate.wait (-1);
        const juce::ScopedLock sl (world.fetchLock);
        return world.answer;
    }

    // Cancelling releases the gate, so a held lookup can return.
    void cancel() override { world.fetchGate.signal(); }

private:
    World& world;
};

class FakeDesktop : public RatePromptDesktop
{
public:
    explicit FakeDesktop (World& w) : world (w) {}

    bool hasMainWindow() override { return world.mainWindow; }

    // Records the alert and keeps only the latest callback; nothing is answered until a test calls
    // answer().
    void showAlert (const RatePromptAlert& alert, std::function<void (int)> onAnswer) override
    {
        world.alerts.push_back (alert);
        world.answerAlert = std::move (onAnswer);
    }

    void openURL (const juce::URL& url) override { world.opened.add (url.toString (true)); }
    void log (const juce::String& line) override { world.logged.add (line); }

private:
    World& world;
};

// Turns each delegate call into one word in delegateHeard, so tests can compare the sequence as a
// comma-joined string; a connection error is also kept whole.
class RecordingDelegate : public RatePromptDelegate
{
public:
    explicit RecordingDelegate (World& w) : world (w) {}

    void RatePromptCouldNotConnectToAppStore (const RequestError& error) override
    {
        world.delegateHeard.add ("could not connect");
        world.delegateError = error;
    }

    void RatePromptDidDetectAppUpdate() override { world.delegateHeard.add ("update"); }
    void RatePromptDidPromptForRating() override { world.delegateHeard.add ("prompted"); }
    void RatePromptUserDidAttemptToRateApp() override { world.delegateHeard.add ("rate"); }
    void RatePromptUserDidDeclineToRateApp() override { world.delegateHeard.add ("decline"); }
    void RatePromptUserDidRequestReminderToRateApp() override { world.delegateHeard.add ("remind"); }
    void RatePromptDidOpenAppStore() override { world.delegateHeard.add ("store"); }

private:
    World& world;
};

class RatePromptTest : public ::testing::Test
{
protected:
    // Every test starts with a prompt for version 5.0.0 that has a store configured.
    RatePromptTest() { makePrompt ("5.0.0"); }

    ~RatePromptTest() override
    {
        // The gate is signalled before the prompt is destroyed, so a lookup still blocked in
        // FakeFetcher can return before its prompt goes away.
        world.fetchGate.signal();
        prompt.reset();
    }

    // Replaces the prompt with fresh fakes over the same World, so stored values survive as they
    // would across a restart. Without a store, neither the lookup address nor the ratings page is
    // set. The text folder is never created here, so the default texts are in use.
    void makePrompt (const juce::String& version, bool withStore = true)
    {
        // The old prompt is destroyed first, so two prompts never use the fakes at once.
        prompt.reset();

        RatePrompt::Services services;
        services.clock = std::make_unique<FakeClock> (world);
        services.defaults = std::make_unique<FakeDefaults> (world);
        services.fetcher = std::make_unique<FakeFetcher> (world);
        services.desktop = std::make_unique<FakeDesktop> (world);

        RatePromptAppInfo info;
        info.applicationName = "Tavlin";
        info.applicationVersion = version;
        info.applicationBundleID = "org.tavlin.Tavlin";
        info.localeCountry = "DE";
        info.textFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-folder");

        if (withStore)
        {
            info.storeLookup = "https://store.tavlin.org";
            info.storeRatingsPage = "https://store.tavlin.org/app/id";
        }

        prompt = std::make_unique<RatePrompt> (std::move (services), info);
        prompt->setDelegate (&delegate);
    }

    void waitForLookups()
    {
        // Polls until no lookup is running, and fails the current test if that never happens
        // within the wait.
        ASSERT_TRUE (tavlin::test::waitUntil ([this] { return !prompt->isLookupRunning(); }));
    }

    // One launch of the application at a time after the first use (in days); the lookup is answered.
    void launchAt (double days)
    {
        world.now = daysAfterStart (days);
        prompt->applicationLaunched();
        waitForLookups();
    }

    void answer (int code)
    {
        ASSERT_TRUE (world.answerAlert != nullptr);
        // std::exchange clears the stored callback before calling it, so a second answer without a
        // new alert fails the ASSERT, and a callback that shows a new alert can store its own.
        auto onAnswer = std::exchange (world.answerAlert, nullptr);
        onAnswer (code);
    }

    // Members are built in order (JUCE, World, the delegate that refers to world, then the prompt)
    // and destroyed in reverse, so the prompt goes before the world its fakes point into.
    juce::ScopedJuceInitialiser_GUI juceInit;
    World world;
    RecordingDelegate delegate { world };
    std::unique_ptr<RatePrompt> prompt;
};

//==============================================================================
struct RuleCase
{
    const char* name;
    double daysSinceFirstUse;
    int uses;
    int events;
    // Empty means no reminder date is stored.
    std::optional<double> remindedDaysAgo;
    const char* declinedVersion;
    const char* ratedVersion;
    bool promptForNewVersionIfUserRated;
    float usesPerWeekForPrompt;
    bool previewMode;
    bool expected;
};

TEST_F (RatePromptTest, DecidesByUsesDaysReminderDeclineAndRating)
{
    // Ten days and ten uses are the thresholds: nine uses or 9.99 days fail, and ten significant
    // events stand in for uses. A reminder must be at least a day old. Any declined version, even
    // an older one, stops the question. A rated older version allows the question again only with
    // promptForNewVersionIfUserRated. With two uses a week required, ten uses over 70 days (ten
    // weeks, one a week) fail and twenty pass. Preview mode asks regardless.
    const RuleCase cases[] = {
        { "ten days, ten uses", 10.0, 10, 0, {}, "", "", false, 0.0f, false, true },
        { "nine uses", 10.0, 9, 0, {}, "", "", false, 0.0f, false, false },
        { "a little under ten days", 9.99, 50, 0, {}, "", "", false, 0.0f, false, false },
        { "ten events instead of uses", 10.0, 3, 10, {}, "", "", false, 0.0f, false, true },
        { "reminded half a day ago", 30.0, 30, 0, 0.5, "", "", false, 0.0f, false, false },
        { "reminded a day ago", 30.0, 30, 0, 1.0, "", "", false, 0.0f, false, true },
        { "declined this version", 30.0, 30, 0, {}, "5.0.0", "", false, 0.0f, false, false },
        { "declined an older version", 30.0, 30, 0, {}, "4.0", "", false, 0.0f, false, false },
        { "rated this version", 30.0, 30, 0, {}, "", "5.0.0", true, 0.0f, false, false },
        { "rated an older version", 30.0, 30, 0, {}, "", "4.0", false, 0.0f, false, false },
        { "rated an older version, asked again for new ones", 30.0, 30, 0, {}, "", "4.0", true, 0.0f, false, true },
        { "too few uses per week", 70.0, 10, 0, {}, "", "", false, 2.0f, false, false },
        { "enough uses per week", 70.0, 20, 0, {}, "", "", false, 2.0f, false, true },
        { "preview, although declined", 0.0, 0, 0, {}, "5.0.0", "", false, 0.0f, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The same prompt object serves every case, so besides clearing the stored values, its
        // three settings are set anew below.
        world.forget();
        world.now = daysAfterStart (c.daysSinceFirstUse);
        // Every case dates the first use at start, so daysSinceFirstUse is the whole time since
        // then.
        world.dates[RatePrompt::firstUsedKey] = start;
        world.integers[RatePrompt::useCountKey] = c.uses;
        world.integers[RatePrompt::eventCountKey] = c.events;
        world.strings[RatePrompt::declinedVersionKey] = c.declinedVersion;
        world.strings[RatePrompt::ratedVersionKey] = c.ratedVersion;

        if (c.remindedDaysAgo.has_value())
            world.dates[RatePrompt::lastRemindedKey] =
                world.now - juce::RelativeTime::seconds (*c.remindedDaysAgo * day);

        prompt->promptForNewVersionIfUserRated = c.promptForNewVersionIfUserRated;
        prompt->usesPerWeekForPrompt = c.usesPerWeekForPrompt;
        prompt->previewMode = c.previewMode;

        EXPECT_EQ (prompt->shouldPromptForRating(), c.expected);
    }
}

struct LaunchCase
{
    const char* name;
    std::optional<double> firstUsedDaysAgo;
    const char* lastVersion;
    const char* ratedVersion;
    int usesBefore;
    // Where the first-use date must be after the launch, in days before now.
    std::optional<double> expectedFirstUsedDaysAgo;
    int expectedUses;
    // Whether the reminder stored 0.1 days ago survives the launch.
    bool reminderKept;
    bool updateDetected;
};

TEST_F (RatePromptTest, LaunchBookkeeping)
{
    // All cases launch at day 100. A first launch stores now as the first use and counts one use.
    // The same version adds a use and keeps everything else. A new version keeps the uses and the
    // reminder: a first use 20 days ago becomes 9 days ago, while one 3 days ago stays. A new
    // version after a rating resets the first use to now and the uses to 1, and drops the
    // reminder. The update event is reported for every new or first version.
    const LaunchCase cases[] = {
        { "first launch", {}, "", "", 0, 0.0, 1, false, true },
        { "same version again", 3.0, "5.0.0", "", 4, 3.0, 5, true, false },
        { "new version after twenty days", 20.0, "4.2", "", 30, 9.0, 31, true, true },
        { "new version after three days", 3.0, "4.2", "", 5, 3.0, 6, true, true },
        { "new version after rating", 20.0, "4.2", "4.2", 30, 0.0, 1, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        world.forget();
        world.now = daysAfterStart (100.0);

        if (c.firstUsedDaysAgo.has_value())
            world.dates[RatePrompt::firstUsedKey] = world.now - juce::RelativeTime::seconds (*c.firstUsedDaysAgo * day);

        world.strings[RatePrompt::lastVersionUsedKey] = c.lastVersion;
        world.strings[RatePrompt::ratedVersionKey] = c.ratedVersion;
        world.integers[RatePrompt::useCountKey] = c.usesBefore;
        world.integers[RatePrompt::eventCountKey] = 2;
        world.dates[RatePrompt::lastRemindedKey] = world.now - juce::RelativeTime::seconds (0.1 * day);

        prompt->applicationLaunched();
        waitForLookups();

        ASSERT_TRUE (prompt->getFirstUsed().has_value());
        EXPECT_NEAR ((world.now - *prompt->getFirstUsed()).inSeconds(), *c.expectedFirstUsedDaysAgo * day, 0.001);
        EXPECT_EQ (prompt->getUsesCount(), c.expectedUses);
        EXPECT_EQ (prompt->getLastReminded().has_value(), c.reminderKept);
        EXPECT_EQ (world.strings[RatePrompt::lastVersionUsedKey], "5.0.0");
        EXPECT_EQ (world.delegateHeard.contains ("update"), c.updateDetected);
        // Each launch must have flushed the defaults at least once.
        EXPECT_GT (world.synchronised, 0);
        EXPECT_TRUE (world.alerts.empty());
    }
}

TEST_F (RatePromptTest, AsksOnceTenDaysAndTenLaunchesHavePassedAndFollowsTheAnswers)
{
    // Launches on days 0 to 9 give ten uses but only nine days since the first use, so nothing is
    // asked until the launch at day 10.
    for (int d = 0; d < 10; ++d)
        launchAt (d);

    EXPECT_TRUE (world.alerts.empty()) << "ten launches, but only nine days";

    launchAt (10.0);
    ASSERT_EQ (world.alerts.size(), 1u);
    const auto& alert = world.alerts.front();
    EXPECT_EQ (alert.title, "Rate Tavlin");
    EXPECT_EQ (alert.message, juce::String (juce::CharPointer_UTF8 (
                                  "If you enjoy using Tavlin, would you mind taking a moment to rate "
                                  "it? It won\xe2\x80\x99t take more than a minute. Thanks for "
                                  "your support!")));
    EXPECT_EQ (alert.rateButton, "Rate It Now");
    EXPECT_EQ (alert.cancelButton, "No, Thanks");
    EXPECT_EQ (alert.remindButton, "Remind Me Later");
    EXPECT_TRUE (prompt->isAlertVisible());
    EXPECT_EQ (prompt->getAppStoreID(), 4242u) << "taken from the lookup";

    // Remind me later: not again the same day, again a day later.
    answer (RatePromptAlert::remindLater);
    EXPECT_FALSE (prompt->isAlertVisible());
    // The reminder date is the moment of the answer, day 10.
    EXPECT_EQ (prompt->getLastReminded(), daysAfterStart (10.0));
    // Half a day later is inside the one-day pause; a full day later the question comes back.
    launchAt (10.5);
    EXPECT_EQ (world.alerts.size(), 1u);
    launchAt (11.0);
    ASSERT_EQ (world.alerts.size(), 2u);

    // No thanks: never again, not for a new version either.
    answer (RatePromptAlert::declined);
    EXPECT_EQ (world.strings[RatePrompt::declinedVersionKey], "5.0.0");
    launchAt (12.0);
    launchAt (40.0);
    // A new version built over the same stored values, with the decline still stored, still asks
    // nothing.
    makePrompt ("5.1.0");
    launchAt (60.0);
    launchAt (70.0);
    EXPECT_EQ (world.alerts.size(), 2u);
    EXPECT_TRUE (world.opened.isEmpty());
    // First launches and new versions each add "update", so it is removed; what remains must be
    // exactly the two questions and their answers, in order.
    world.delegateHeard.removeString ("update");
    EXPECT_EQ (world.delegateHeard.joinIntoString (","), "prompted,remind,prompted,decline");
}

TEST_F (RatePromptTest, RatingOpensTheRatingsPageAndEndsThePromptsForLaterVersions)
{
    // Stored as twenty uses since start on the same version, so the launch at day 15 is due for
    // the question.
    world.dates[RatePrompt::firstUsedKey] = start;
    world.strings[RatePrompt::lastVersionUsedKey] = "5.0.0";
    world.integers[RatePrompt::useCountKey] = 20;

    launchAt (15.0);
    ASSERT_EQ (world.alerts.size(), 1u);
    answer (RatePromptAlert::rated);

    EXPECT_EQ (world.strings[RatePrompt::ratedVersionKey], "5.0.0");
    // The opened page is the configured ratings page with the store id from the lookup appended.
    EXPECT_EQ (world.opened, juce::StringArray ("https://store.tavlin.org/app/id4242"));
    EXPECT_TRUE (world.delegateHeard.contains ("rate"));
    EXPECT_TRUE (world.delegateHeard.contains ("store"));

    // A new version with a matching store record and the setting left untouched: twenty-four daily
    // launches bring no second question.
    makePrompt ("5.1.0");
    world.answer.body = storeRecord ("5.1.0");

    for (double d = 16.0; d < 40.0; d += 1.0)
        launchAt (d);

    EXPECT_EQ (world.alerts.size(), 1u);
}

TEST_F (RatePromptTest, LooksUpOverHttpsByCountryAndByStoreIDOnceKnown)
{
    launchAt (0.0);
    // With no store id yet, the lookup asks by bundle id under the country from the app info.
    EXPECT_EQ (world.requested, juce::StringArray ("https://store.tavlin.org/DE/lookup?bundleId=org.tavlin.Tavlin"));

    // Once the id is set, the next lookup asks by id.
    prompt->setAppStoreID (77);
    prompt->checkForConnectivityInBackground();
    waitForLookups();
    EXPECT_EQ (world.requested[1], "https://store.tavlin.org/DE/lookup?id=77");
}

TEST_F (RatePromptTest, ABuildWithoutAStoreAsksNothingAndOpensNothing)
{
    makePrompt ("5.0.0", false);
    world.dates[RatePrompt::firstUsedKey] = start;
    world.strings[RatePrompt::lastVersionUsedKey] = "5.0.0";
    world.integers[RatePrompt::useCountKey] = 20;

    // Due for the question by every rule, yet without a store there is no lookup and so no question.
    for (double d = 15.0; d < 20.0; d += 1.0)
        launchAt (d);

    EXPECT_TRUE (prompt->shouldPromptForRating());
    EXPECT_TRUE (world.requested.isEmpty());
    EXPECT_TRUE (world.alerts.empty());
    EXPECT_FALSE (prompt->isCheckingForPrompt());
    // Twenty stored uses plus five launches on days 15 to 19 make 25.
    EXPECT_EQ (world.integers[RatePrompt::useCountKey], 25) << "the launches are still counted";

    // Asked to rate all the same (its store id known from before): no page to open, nothing looked up.
    prompt->setAppStoreID (4242);
    prompt->rate();
    prompt->openRatingsPageInAppStore();
    EXPECT_TRUE (world.opened.isEmpty());
    EXPECT_TRUE (world.requested.isEmpty());
    EXPECT_FALSE (prompt->isCheckingForAppStoreID());
}

TEST_F (RatePromptTest, StartsOneLookupAtATime)
{
    // Reset holds the next lookup inside FakeFetcher until the gate is signalled.
    world.fetchGate.reset();
    prompt->checkForConnectivityInBackground();
    ASSERT_TRUE (tavlin::test::waitUntil (
        [this]
        {
            const juce::ScopedLock sl (world.fetchLock);
            return world.requested.size() == 1;
        }));

    // While one lookup is held, further requests start none; the prompt request joins the running
    // lookup instead.
    prompt->checkForConnectivityInBackground();
    prompt->promptIfNetworkAvailable();
    EXPECT_TRUE (prompt->isLookupRunning());
    EXPECT_TRUE (prompt->isCheckingForPrompt()) << "the running lookup answers the prompt";

    world.fetchGate.signal();
    waitForLookups();
    // Only the held request reached the fetcher. Once it has ended, a new request starts a second
    // lookup.
    EXPECT_EQ (world.requested.size(), 1);

    prompt->checkForConnectivityInBackground();
    waitForLookups();
    EXPECT_EQ (world.requested.size(), 2);
}

TEST_F (RatePromptTest, AFailedLookupIsLoggedAndReportedAndChangesNothingElse)
{
    world.dates[RatePrompt::firstUsedKey] = start;
    world.strings[RatePrompt::lastVersionUsedKey] = "5.0.0";
    world.integers[RatePrompt::useCountKey] = 20;
    // A 404 reply with no transport error.
    world.answer = { 404, "not here", std::nullopt };

    launchAt (15.0);

    EXPECT_TRUE (world.alerts.empty());
    // The failure becomes one log line and one RequestError in the HTTP response domain, with the
    // status as its code.
    EXPECT_EQ (world.logged,
               juce::StringArray ("RatePrompt rating process failed because: The server returned a 404 error"));
    ASSERT_TRUE (world.delegateError.has_value());
    EXPECT_EQ (*world.delegateError,
               (RequestError { "HTTPResponseErrorDomain", 404, "The server returned a 404 error" }));
    // Nothing is stored as a reminder or a decline, so the failure does not postpone the question.
    EXPECT_FALSE (prompt->isCheckingForPrompt());
    EXPECT_FALSE (prompt->getLastReminded().has_value());
    EXPECT_TRUE (world.strings[RatePrompt::declinedVersionKey].isEmpty());

    // The next launch decides again.
    world.answer = { 200, storeRecord ("5.0.0"), std::nullopt };
    launchAt (16.0);
    EXPECT_EQ (world.alerts.size(), 1u);
}

TEST_F (RatePromptTest, ASystemRefusalCountsAsAnAnswerOnlyOnceTheStoreIDIsKnown)
{
    world.dates[RatePrompt::firstUsedKey] = start;
    world.strings[RatePrompt::lastVersionUsedKey] = "5.0.0";
    world.integers[RatePrompt::useCountKey] = 20;
    const RequestError refused { "POSIXErrorDomain", 1, "Operation not permitted" };
    // Status 0 with a transport error and an empty body.
    world.answer = { 0, "", refused };

    // Without the store id the refusal is a failure like any other.
    launchAt (15.0);
    EXPECT_TRUE (world.alerts.empty());
    EXPECT_EQ (world.logged, juce::StringArray ("RatePrompt rating process failed because: Operation not permitted"));
    ASSERT_TRUE (world.delegateError.has_value());
    EXPECT_EQ (*world.delegateError, refused);

    // With it, the same answer lets the prompt come.
    world.delegateError.reset();
    // With the store id known, the same refusal lets the question through, adds no log line and
    // does not reach the delegate.
    prompt->setAppStoreID (4242);
    launchAt (16.0);
    EXPECT_EQ (world.alerts.size(), 1u);
    EXPECT_EQ (world.logged.size(), 1);
    EXPECT_FALSE (world.delegateError.has_value());
}

TEST_F (RatePromptTest, WaitsForAMainWindowBeforeAsking)
{
    world.dates[RatePrompt::firstUsedKey] = start;
    world.strings[RatePrompt::lastVersionUsedKey] = "5.0.0";
    world.integers[RatePrompt::useCountKey] = 20;
    world.mainWindow = false;

    launchAt (15.0);
    // Three retry periods without a main window pass with no alert. The prompt keeps checking:
    // once the flag turns true, the alert comes without any further call.
    tavlin::test::runMessageLoopFor (3 * RatePrompt::mainWindowRetryMs);
    EXPECT_TRUE (world.alerts.empty());

    world.mainWindow = true;
    ASSERT_TRUE (tavlin::test::waitUntil ([this] { return !world.alerts.empty(); }));
    EXPECT_EQ (world.alerts.size(), 1u);
}

TEST_F (RatePromptTest, FindsTheStoreIDBeforeOpeningTheRatingsPage)
{
    world.answer = { 200, storeRecord ("5.0.0"), std::nullopt };
    prompt->openRatingsPageInAppStore();
    // The id is not known yet, so opening the page starts a lookup first. The page opens once that
    // lookup returns the id, which is also stored under appStoreIDKey.
    EXPECT_TRUE (prompt->isCheckingForAppStoreID());
    waitForLookups();

    EXPECT_EQ (world.opened, juce::StringArray ("https://store.tavlin.org/app/id4242"));
    EXPECT_EQ (world.integers[RatePrompt::appStoreIDKey], 4242);
    EXPECT_FALSE (prompt->isCheckingForAppStoreID());
}

TEST_F (RatePromptTest, TextsFollowTheGenreAndAnEarlierRating)
{
    // A store record with genre id 6014 switches the message to its playing wording.
    world.answer = { 200, storeRecord ("5.0.0", "org.tavlin.Tavlin", 6014), std::nullopt };
    launchAt (0.0);
    EXPECT_EQ (prompt->appStoreGenreID, 6014u);
    EXPECT_TRUE (prompt->getMessage().startsWith ("If you enjoy playing Tavlin,"));

    // %@ in a text is replaced with the application name.
    prompt->messageTitle = "Enjoying %@?";
    EXPECT_EQ (prompt->getMessageTitle(), "Enjoying Tavlin?");

    // After a rating of an older version the question uses the update text (by default the message).
    world.strings[RatePrompt::ratedVersionKey] = "4.0";
    prompt->updateMessage = "%@ got better. Rate the new version?";
    // The alert is shown directly, although a launch at day 0 with one use meets none of the usage
    // rules.
    prompt->promptForRating();
    ASSERT_EQ (world.alerts.size(), 1u);
    EXPECT_EQ (world.alerts.front().message, "Tavlin got better. Rate the new version?");
}

//==============================================================================
TEST (RatePromptTexts, TakesTheFileOfThePreferredLanguage)
{
    // The path of a temporary file serves as a folder: it is created as a directory below and
    // removed at the end.
    const juce::TemporaryFile folderFile;
    const auto& folder = folderFile.getFile();
    ASSERT_TRUE (folder.createDirectory());

    folder.getChildFile ("de.txt").replaceWithText (
        "language: German\n\"RatePromptRateButton\" = \"Jetzt bewerten\"\n");
    folder.getChildFile ("pt-BR.txt")
        .replaceWithText ("language: Portuguese\n\"RatePromptRateButton\" = \"Avaliar\"\n");
    folder.getChildFile ("en.txt").replaceWithText ("language: English\n\"RatePromptRateButton\" = \"Rate now\"\n");

    // Only the first preferred language is tried: de-AT falls back to de, and pt-BR matches its
    // full file. A list that starts with a language without a file gives the built-in text, not a
    // later match. An empty list, or useAll false, uses en.txt, and a path-like name is refused.
    const struct
    {
        juce::StringArray languages;
        bool useAll;
        const char* expected;
    } cases[] = {
        { { "de-AT", "fr" }, true, "Jetzt bewerten" },
        { { "pt-BR" }, true, "Avaliar" },
        { { "fr", "de" }, true, "Rate It Now" },
        { {}, true, "Rate now" },
        { { "de" }, false, "Rate now" },
        { { "../de" }, true, "Rate It Now" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.languages.joinIntoString (","));
        RatePromptTexts texts (folder, c.languages, c.useAll);
        EXPECT_EQ (texts.lookup ("RatePromptRateButton", "Rate It Now"), c.expected);
        // A key missing from the chosen file returns the given default.
        EXPECT_EQ (texts.lookup ("RatePromptCancelButton", "No, Thanks"), "No, Thanks");
    }

    folder.deleteRecursively();
}

TEST (RatePromptTexts, PreferredLanguagesFromTheEnvironment)
{
    // LANGUAGE lists languages separated by colons and wins unless the locale is C, which gives an
    // empty list. Otherwise LC_ALL wins over LC_MESSAGES, which wins over LANG. Encodings after a
    // dot and modifiers after @ are dropped, and underscores become hyphens.
    const struct
    {
        const char *language, *lcAll, *lcMessages, *lang;
        juce::StringArray expected;
    } cases[] = {
        { "", "", "", "de_AT.UTF-8", { "de-AT" } },
        { "fr:de_DE", "", "", "de_DE.UTF-8", { "fr", "de-DE" } },
        { "", "pt_BR.UTF-8", "en_US.UTF-8", "de_DE", { "pt-BR" } },
        { "", "", "sv_SE@euro", "de_DE", { "sv-SE" } },
        { "fr", "", "", "C", {} },
        { "", "", "", "", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RatePromptAppInfo::languagesFromEnvironment (c.language, c.lcAll, c.lcMessages, c.lang), c.expected)
            << c.language << " / " << c.lang;
}

//==============================================================================
TEST (RatePromptLoad, WaitsForTheMessageLoop)
{
    juce::shutdownJuce_GUI(); // as before the application has set the framework up
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    // Without a message manager, load refuses and must not create one.
    EXPECT_FALSE (RatePrompt::load());
    EXPECT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr) << "must not create the loop itself";

    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        EXPECT_TRUE (RatePrompt::load());
        EXPECT_EQ (RatePromptLauncher::getInstanceWithoutCreating(), nullptr) << "created at the next turn of the loop";
        // The loop never turns here, so the prompt is never made and reaches no network.
    }
}
} // namespace
