/*
 * Tests a lock-and-pipe handoff between launches: the first forwarder to claim a runtime folder
 * receives, on the message thread, each line a later launch passes to send(). Each test gets its
 * own fresh folder from SetUp, which TearDown deletes, and a GUI initialiser so there is a message
 * loop to deliver to. The tests cover lines arriving intact and in order, send failing when no one
 * listens, the lock ending with its owner, and the framework's broadcast going unheard.
 */
#include "InstanceForwarder.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
class InstanceForwarderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; createDirectory makes it the folder, and the
        // assertion stops the test if that fails.
        folder = juce::File::createTempFile ("runtime");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder;
};
} // namespace

TEST_F (InstanceForwarderTest, SecondLaunchHandsItsCommandLineToTheFirst)
{
    juce::StringArray received;
    InstanceForwarder first (folder,
                             [&] (const juce::String& line)
                             {
                                 // Delivery must happen on the message thread, since received is
                                 // read there without a lock.
                                 EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                                 received.add (line);
                             });
    ASSERT_TRUE (first.claim());
    EXPECT_TRUE (first.isFirstInstance());

    // A second forwarder on the same folder plays the later launch; it has no callback because it
    // must never receive.
    InstanceForwarder second (folder, nullptr);
    EXPECT_FALSE (second.claim()) << "the lock is taken";
    EXPECT_FALSE (second.isFirstInstance());

    // A quoted path with a space, an empty line and non-ASCII UTF-8 must each arrive unchanged and
    // in the order sent.
    EXPECT_TRUE (InstanceForwarder::send (folder, "\"/media/my clip.mov\"", tavlin::test::hangLimitMs));
    EXPECT_TRUE (InstanceForwarder::send (folder, "", tavlin::test::hangLimitMs));
    EXPECT_TRUE (InstanceForwarder::send (folder, juce::String::fromUTF8 ("/m\xc3\xbasica/canci\xc3\xb3n.wav"),
                                          tavlin::test::hangLimitMs));
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return received.size() >= 3; }));

    juce::StringArray expected;
    expected.add ("\"/media/my clip.mov\"");
    expected.add ("");
    expected.add (juce::String::fromUTF8 ("/m\xc3\xbasica/canci\xc3\xb3n.wav"));
    EXPECT_EQ (received, expected);
}

TEST_F (InstanceForwarderTest, NothingListeningMeansNotDelivered)
{
    // The short 200 ms limit suffices because, with no listener, send must return false rather
    // than wait.
    EXPECT_FALSE (InstanceForwarder::send (folder, "/x.mov", 200));

    // Pipes left behind by a crashed instance: still not delivered, and a new first instance takes them over.
    for (auto name : { "tavlin.instance_in", "tavlin.instance_out" })
        ASSERT_EQ (mkfifo (folder.getChildFile (name).getFullPathName().toRawUTF8(), 0600), 0);

    EXPECT_FALSE (InstanceForwarder::send (folder, "/x.mov", 200));

    juce::StringArray received;
    InstanceForwarder first (folder, [&] (const juce::String& line) { received.add (line); });
    // Claiming succeeds even with the leftover pipes in the folder.
    ASSERT_TRUE (first.claim());
    EXPECT_TRUE (InstanceForwarder::send (folder, "/y.mov", tavlin::test::hangLimitMs));
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return received.size() >= 1; }));
    EXPECT_EQ (received, juce::StringArray ({ "/y.mov" }));
}

TEST_F (InstanceForwarderTest, LockGoesWithTheInstance)
{
    {
        InstanceForwarder first (folder, nullptr);
        ASSERT_TRUE (first.claim());
        EXPECT_TRUE (first.claim()) << "claiming twice keeps it";
    }

    // The first forwarder is gone with its scope, so a new one can claim the same folder.
    InstanceForwarder next (folder, nullptr);
    EXPECT_TRUE (next.claim());
}

// What the forwarder is for: the framework hands a later launch's command line to the first with a broadcast,
// which on this platform reaches no one. Once one arrives (this fails), the framework's own check may do.
TEST_F (InstanceForwarderTest, TheFrameworksBroadcastReachesNoOne)
{
    struct Listener : juce::ActionListener
    {
        void actionListenerCallback (const juce::String& message) override { received.add (message); }
        juce::StringArray received;
    } listener;

    auto* messages = juce::MessageManager::getInstance();
    messages->registerBroadcastListener (&listener);
    juce::MessageManager::broadcastMessage ("Tavlin/\"/tmp/clip.wav\"");

    // Its own messages arrive meanwhile: the loop ran, and a broadcast had its chance.
    bool ran = false;
    // The async call proves the loop dispatches; the further 200 ms gives a broadcast time to
    // arrive.
    juce::MessageManager::callAsync ([&] { ran = true; });
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return ran; }));
    tavlin::test::runMessageLoopFor (200);
    EXPECT_TRUE (listener.received.isEmpty()) << listener.received.joinIntoString ("\n");

    // Deregistered before the listener, a local, goes out of scope.
    messages->deregisterBroadcastListener (&listener);
}
