// The update check against a feed that this test serves itself on 127.0.0.1, and without a feed. Every
// connection and name lookup of the program is watched: none may leave the machine.

#include "UpdateChecker.h"
#include "AlertUpdateNotifier.h"
#include "LocalHttpServer.h"
#include "SocketWatch.h"
#include "TavlinAddresses.h"
#include "WaitUntil.h"
#include "desktop/WebHttpFetcher.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using tavlin::test::LocalHttpServer;

// This builds an RSS 2.0 feed with one item per version, in the order given. Each enclosure URL is
// the folder plus "tavlin-", the version and ".tar.xz", so "5.1.0" gives
// ".../tavlin-5.1.0.tar.xz". The version is also written into the namespaced version attribute.
juce::String feedWithVersions (std::initializer_list<const char*> versions,
                               const char* link = "https://127.0.0.1/download/",
                               const char* enclosureFolder = "https://127.0.0.1/download/")
{
    juce::String items;

    for (const auto* version : versions)
        items << "<item><title>Tavlin " << version << "</title><link>" << link << "</link>"
              << "<enclosure url=\"" << enclosureFolder << "tavlin-" << version
              << ".tar.xz\" type=\"application/x-xz\" length=\"1000\" tavlin:version=\"" << version << "\"/></item>";

    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<rss version=\"2.0\" xmlns:tavlin=\"https://www.tavlin.org/xml-namespaces/update\"><channel>"
           "<title>Tavlin</title>"
           + items + "</channel></rss>";
}

// What the checker told the user.
struct Told
{
    // The events are kept in the order the checker called the notifier; tests compare them joined
    // with "; ".
    juce::StringArray events;
    // This stays empty unless an update was offered with a download page.
    juce::String downloadPage;
};

class RecordingNotifier : public UpdateNotifier
{
public:
    // The Told is held by reference, so it must outlive the notifier. The fixture's member does,
    // because checkers are locals of the test body.
    explicit RecordingNotifier (Told& t) : told (t) {}

    void showUpdateAvailable (const UpdateFeedItem& release, const juce::String& installed) override
    {
        // For example, release 5.1.0 over installed 5.0.0 records "update 5.1.0 over 5.0.0".
        told.events.add ("update " + release.version + " over " + installed);
        told.downloadPage = release.downloadPage.toString (false);
    }

    void showUpToDate (const juce::String& installed) override { told.events.add ("up to date " + installed); }
    // The failure text is dropped, so every kind of failure compares as just "failed".
    void showCheckFailed (const juce::String&) override { told.events.add ("failed"); }
    void showNoFeed() override { told.events.add ("no feed"); }

private:
    Told& told;
};

class UpdateCheckerTest : public ::testing::Test
{
protected:
    std::unique_ptr<UpdateChecker> makeChecker (const juce::URL& feed)
    {
        // Every checker believes "5.0.0" is installed and fetches over real HTTP through
        // WebHttpFetcher.
        return std::make_unique<UpdateChecker> (feed, "5.0.0", std::make_unique<tavlin::desktop::WebHttpFetcher>(),
                                                std::make_unique<RecordingNotifier> (told));
    }

    // Runs one check and waits until it has ended.
    void check (UpdateChecker& checker, bool userAsked)
    {
        if (userAsked)
            checker.checkForUpdates();
        else
            checker.checkInBackground();

        // A check must already be running when the call returns. A failed ASSERT here only returns
        // from this helper; gtest still records the failure.
        ASSERT_TRUE (checker.isChecking());
        ASSERT_TRUE (tavlin::test::waitUntil ([&] { return !checker.isChecking(); }));
    }

    void TearDown() override
    {
        // This runs after every test: across the whole test, no connection or name lookup may go
        // off the machine. An empty join means none did.
        EXPECT_EQ (tavlin::test::SocketWatch::join (tavlin::test::SocketWatch::offMachineConnections()), "");
        EXPECT_EQ (tavlin::test::SocketWatch::join (tavlin::test::SocketWatch::offMachineLookups()), "");
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    LocalHttpServer server;
    Told told;
};

struct FeedCase
{
    const char* name;
    int status;
    juce::String body;
    bool unreachable;
    // An empty expectation means the notifier must not be called at all.
    const char* toldInBackground; // empty: nothing
    const char* toldOnDemand;
};

TEST_F (UpdateCheckerTest, AnswersTheUserOnlyWhenAskedUnlessANewerVersionExists)
{
    ASSERT_TRUE (server.isListening());

    // A background check speaks only when a newer version exists; an asked check always answers.
    // "5.0" compares equal to "5.0.0". Version parts compare as numbers, so 5.10.0 beats 5.2,
    // although "5.2" sorts after "5.10" as text. A body one byte over maxBodyBytes fails.
    const FeedCase cases[] = {
        { "newer", 200, feedWithVersions ({ "5.1.0" }), false, "update 5.1.0 over 5.0.0", "update 5.1.0 over 5.0.0" },
        { "same", 200, feedWithVersions ({ "5.0.0" }), false, "", "up to date 5.0.0" },
        { "same, fewer parts", 200, feedWithVersions ({ "5.0" }), false, "", "up to date 5.0.0" },
        { "older", 200, feedWithVersions ({ "4.9.9" }), false, "", "up to date 5.0.0" },
        { "newest of several, numerically", 200, feedWithVersions ({ "5.0.1", "5.10.0", "5.2" }), false,
          "update 5.10.0 over 5.0.0", "update 5.10.0 over 5.0.0" },
        { "malformed", 200, "<rss><channel><item>", false, "", "failed" },
        { "not a feed", 200, "{\"version\": \"9.0\"}", false, "", "failed" },
        { "no version in the items", 200, "<rss version=\"2.0\"><channel><item><title>x</title></item></channel></rss>",
          false, "", "failed" },
        { "server error", 500, feedWithVersions ({ "9.0" }), false, "", "failed" },
        { "not found", 404, "missing", false, "", "failed" },
        { "too large", 200, juce::String::repeatedString ("x", (int) tavlin::desktop::WebHttpFetcher::maxBodyBytes + 1),
          false, "", "failed" },
        { "unreachable", 0, {}, true, "", "failed" },
    };

    // Nothing listens on this local port, so an unreachable feed fails without leaving the
    // machine.
    const auto closedPort = LocalHttpServer::closedPort();

    for (const auto& c : cases)
    {
        for (const bool userAsked : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (userAsked ? ", asked" : ", in the background"));
            server.setReply ({ c.status, c.body });
            // Each run uses a fresh checker and cleared events, so one run's answers cannot leak
            // into the next.
            told = {};

            const auto feed = c.unreachable ? juce::URL ("http://127.0.0.1:" + juce::String (closedPort) + "/feed.rss")
                                            : server.getURL ("/feed.rss");
            auto checker = makeChecker (feed);
            check (*checker, userAsked);

            const juce::String expected = userAsked ? c.toldOnDemand : c.toldInBackground;
            EXPECT_EQ (told.events.joinIntoString ("; "), expected);
        }
    }

    // The checker must send a plain GET for the feed's own path.
    EXPECT_EQ (server.getLastRequestLine(), "GET /feed.rss HTTP/1.1");

    // The watch saw the checks go to this test's server, and nowhere else (checked as the test ends).
    const auto feedServer = "inet 127.0.0.1:" + std::to_string (server.getURL ("/").getPort());
    const auto seen = tavlin::test::SocketWatch::connections();
    // SocketWatch reports connections as "inet address:port" strings, so the server's port is
    // formatted the same way.
    EXPECT_NE (std::find (seen.begin(), seen.end(), feedServer), seen.end()) << tavlin::test::SocketWatch::join (seen);
}

TEST_F (UpdateCheckerTest, OffersOnlyHttpsAddressesOnTheFeedsOwnHostAsTheDownloadPage)
{
    // The feed is served from 127.0.0.1; a release's page must be an https address there.
    const struct
    {
        const char* link;
        const char* enclosureFolder;
        const char* expected; // empty: no download page is offered
    } cases[] = {
        { "https://127.0.0.1/download/", "https://127.0.0.1/download/", "https://127.0.0.1/download/" },
        { "https://127.0.0.1:8443/download/", "https://127.0.0.1/download/", "https://127.0.0.1:8443/download/" },
        { "javascript:alert(1)", "https://127.0.0.1/download/", "https://127.0.0.1/download/tavlin-5.1.0.tar.xz" },
        { "file:///etc/passwd", "https://127.0.0.1/download/", "https://127.0.0.1/download/tavlin-5.1.0.tar.xz" },
        { "http://127.0.0.1/download/", "http://127.0.0.1/download/", "" },
        { "https://www.tavlin.org/download/", "https://www.tavlin.org/download/", "" },
        { "https://127.0.0.1@elsewhere.example/", "https://127.0.0.1.elsewhere.example/", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.link);
        server.setReply ({ 200, feedWithVersions ({ "5.1.0" }, c.link, c.enclosureFolder) });
        told = {};
        auto checker = makeChecker (server.getURL ("/feed.rss"));
        check (*checker, true);
        EXPECT_EQ (told.downloadPage, c.expected);
    }
}

TEST_F (UpdateCheckerTest, WithoutAFeedNothingIsFetchedAndAskingSaysSo)
{
    EXPECT_STREQ (TavlinAddresses::updateFeed, "") << "a default build names no feed";
    // Clearing the watch leaves only this test's connections to check below.
    tavlin::test::SocketWatch::clear();

    auto checker = makeChecker ({});
    checker->checkInBackground();
    // With no feed, a background check never starts and stays silent.
    EXPECT_FALSE (checker->isChecking());
    tavlin::test::runMessageLoopFor (200);
    EXPECT_TRUE (told.events.isEmpty()) << "the background check is silent";

    checker->checkForUpdates();
    EXPECT_FALSE (checker->isChecking());
    // Asking without a feed answers at once, without starting a check.
    EXPECT_EQ (told.events.joinIntoString ("; "), "no feed");
    EXPECT_TRUE (AlertUpdateNotifier::noFeedMessage.contains ("checks no update feed"));

    // The program's own checker, on this build's settings, likewise opens no connection at all.
    startBackgroundUpdateCheck();
    EXPECT_FALSE (UpdateChecker::getShared().isChecking());
    tavlin::test::runMessageLoopFor (200);
    EXPECT_EQ (server.getRequestCount(), 0);
    EXPECT_EQ (tavlin::test::SocketWatch::join (tavlin::test::SocketWatch::connections()), "");
    EXPECT_EQ (tavlin::test::SocketWatch::join (tavlin::test::SocketWatch::lookups()), "");
}

TEST_F (UpdateCheckerTest, AskingDuringABackgroundCheckAnswersWhenThatCheckEnds)
{
    server.setReply ({ 200, feedWithVersions ({ "5.0.0" }) });
    // Held replies keep the background request in flight until release.
    server.holdReplies();
    auto checker = makeChecker (server.getURL ("/feed.rss"));

    checker->checkInBackground();
    ASSERT_TRUE (server.waitForRequest());
    // Asking while that request waits joins it: only one request is sent, yet it is answered as an
    // asked check.
    checker->checkForUpdates();
    server.release();

    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return !checker->isChecking(); }));
    EXPECT_EQ (server.getRequestCount(), 1);
    EXPECT_EQ (told.events.joinIntoString ("; "), "up to date 5.0.0");

    // The next background check is silent again.
    check (*checker, false);
    // The next background check is silent again, so the events are unchanged.
    EXPECT_EQ (told.events.joinIntoString ("; "), "up to date 5.0.0");
}

TEST_F (UpdateCheckerTest, DestroyingTheCheckerEndsAWaitingCheckAndDropsItsAnswer)
{
    server.setReply ({ 200, feedWithVersions ({ "6.0" }) });
    server.holdReplies();
    auto checker = makeChecker (server.getURL ("/feed.rss"));

    checker->checkForUpdates();
    ASSERT_TRUE (server.waitForRequest());
    // Resetting the checker must not wait for the held reply. After release, the answer reaches no
    // notifier.
    checker.reset(); // returns although the server has not answered

    server.release();
    tavlin::test::runMessageLoopFor (200);
    EXPECT_TRUE (told.events.isEmpty());
}
} // namespace
