// What the program does while nothing happens: our own timers at rest and our threads asleep, counted by state
// and by the kernel's count of each thread's sleeps, which a loaded machine does not move. The share of a core
// that costs is a speed figure and is measured by bench/idle-cpu.sh beside the framework's floor.

#include "AnimationComponent.h"
#include "ApplicationTestSupport.h"
#include "MediaContainerComponent.h"
#include "MediaControlsComponent.h"
#include "MediaSession.h"
#include "MediaWindow.h"
#include "StandaloneTestMain.h"
#include "TavEditor.h"
#include "TavEditorWindow.h"
#include "TavUIEditor.h"
#include "ThreadWakeups.h"
#include "TransportComponent.h"
#include "UserGuideWindow.h"
#include "WashWindowComponent.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <iostream>

namespace juce
{
// The framework's own step of its message loop: waits for the next event and dispatches it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace tavlin::test;

constexpr int restMs = 3000;

/** How often each of the process's threads went to sleep (by thread name) while its message loop ran for
    restMs with nothing to do.

    The loop runs as the program's does, sleeping until the next event; the framework's runDispatchLoopUntil(),
    which the other tests use, looks for messages every millisecond.
*/
std::map<juce::String, long long> restMessageLoop (const char* what)
{
    struct Clock : juce::Timer
    {
        Clock() { startTimer (500); } // so that the loop looks at the time now and then
        void timerCallback() override {}
    } clock;

    const auto before = ThreadWakeups::take();
    const auto end = juce::Time::getMillisecondCounterHiRes() + restMs;

    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);

    auto sleeps = ThreadWakeups::since (before);
    std::cout << what << ": sleeps over " << restMs / 1000 << " s: " << ThreadWakeups::describe (sleeps) << std::endl;
    return sleeps;
}

/** The player's threads, which sleep until there is something to play or show. */
constexpr const char* playerThreads[] = { "Media render", "Media picture" };

/** Each of the player's threads that runs slept at most twice: one that looked in a loop would have slept
    hundreds of times. */
void expectPlayerThreadsAsleep (const std::map<juce::String, long long>& sleeps)
{
    for (auto* thread : playerThreads)
    {
        if (const auto found = sleeps.find (thread); found != sleeps.end())
        {
            EXPECT_LE (found->second, 2) << thread << " kept waking while nothing played";
        }
    }
}

bool processGone (int pid)
{
    return ::kill (pid, 0) != 0 && errno == ESRCH;
}

class IdleTest : public ApplicationTest
{
};
} // namespace

TEST_F (IdleTest, IdleIsIdleAlsoAfterTheGuideWasShown)
{
    start();

    // No media, both windows shown; the waiting animation plays once and comes to rest.
    auto& animation = app->getMediaWindow()->getControls().transport->getAnimation().getView();
    auto& wash = app->getEditor()->getMainPanel().getWashWindow();
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return animation.isRunning(); }));
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return !animation.isMoving(); })) << "the animation never came to rest";
    EXPECT_TRUE (app->getEditorWindow()->isShowing());
    EXPECT_TRUE (app->getMediaWindow()->isShowing());

    const auto idle = restMessageLoop ("idle, no media, windows shown");
    expectPlayerThreadsAsleep (idle);
    EXPECT_FALSE (animation.isMoving());
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return wash.isResting(); })) << "the wash window's timer ran on";

    // The user guide opened, read and closed: its window, its web view and the view's page process go.
    app->showUserGuide (false);
    auto* guide = app->getUserGuideWindow();
    ASSERT_NE (guide, nullptr);
    ASSERT_TRUE (tavlin::test::waitUntil (
        [&]
        {
            auto* browser = guide->getGuide()->getBrowser();
            return browser != nullptr && browser->pagesLoaded > 0;
        }))
        << "the guide's page never loaded";
    const auto pageProcess = guide->getGuide()->getBrowser()->getPageProcessID();
    ASSERT_GT (pageProcess, 0);
    guide->closeButtonPressed();
    EXPECT_EQ (guide->getGuide()->getBrowser(), nullptr) << "no web view is left behind";
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return processGone (pageProcess); })) << "the page process stayed";

    const auto afterGuide = restMessageLoop ("after the guide was closed");
    expectPlayerThreadsAsleep (afterGuide);
    EXPECT_FALSE (animation.isMoving());
    EXPECT_TRUE (wash.isResting());
}

TEST_F (IdleTest, AMoviePausedCostsNothingAndItsPictureIsFollowedOnlyWhileItMovesAndShows)
{
    const auto movie = root.getChildFile ("paused.mov");
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=320x240:rate=25:duration=4 -f lavfi -i "
                                          "sine=frequency=330:sample_rate=48000:duration=4 -c:v mpeg4 -q:v 3 -c:a aac "
                                          "-shortest "
                                          + movie.getFullPathName().quoted()));
    start();
    ASSERT_TRUE (app->openMediaFile (movie, false).wasOk());
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return app->isIdle() && document().analysisFile.existsAsFile(); }));

    auto* session = app->getSession();
    ASSERT_NE (session, nullptr);
    auto* picture = app->getMediaWindow()->getControls().transport->getMediaView().getVideoLayer();
    ASSERT_NE (picture, nullptr);
    ASSERT_TRUE (picture->isShowing());
    auto& view = app->getMediaWindow()->getControls().transport->getMediaView();

    // Playing, the picture is followed; hidden, it is not, and shown again it is.
    app->togglePlayPause();
    ASSERT_TRUE (app->isPlaying());
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return view.getCurrentTime() > 0.5; }));
    EXPECT_TRUE (picture->isFollowing());
    app->getMediaWindow()->setVisible (false);
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return !picture->isFollowing(); }))
        << "hidden, and still looking for pictures";
    app->getMediaWindow()->setVisible (true);
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return picture->isFollowing(); })) << "shown again, and not looking";

    // Paused, nothing is followed; a seek is, until its picture is there.
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return view.getCurrentTime() > 1.0; }));
    app->togglePlayPause();
    ASSERT_FALSE (app->isPlaying());
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return !picture->isFollowing(); })) << "paused, and still looking";
    const auto before = picture->getShownPicture();
    ASSERT_TRUE (before.isValid());
    view.seekToFraction (0.75);
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return !picture->isFollowing(); })) << "the seek's picture never came";
    EXPECT_NE (picture->getShownPicture(), before) << "the picture of the new time is shown";
    EXPECT_EQ (picture->getShownPicture(), session->getMediaPlayer()->getCurrentVideoFrame());
    // The frames after it are decoded ahead on the picture thread (and the decoder's own threads): counted from
    // when that is done, a loaded machine cannot spread it into the rest.
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return session->getMediaPlayer()->getEngine().isVideoResting(); }))
        << "the picture thread never came to rest";

    // Paused, the player's threads sleep and, with no sound going through the processor, the wash window's
    // timer rests.
    const auto paused = restMessageLoop ("idle, a movie loaded and paused");

    for (auto* thread : playerThreads)
        ASSERT_EQ (paused.count (thread), 1u) << thread << " is not running";

    expectPlayerThreadsAsleep (paused);
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return app->getEditor()->getMainPanel().getWashWindow().isResting(); }))
        << "the wash window's timer ran on with nothing to show";

    // Played again, both wake at once: the sound's clock and the picture move on.
    const auto restingPicture = picture->getShownPicture();
    const auto pausedAt = view.getCurrentTime();
    app->togglePlayPause();
    ASSERT_TRUE (app->isPlaying());
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return view.getCurrentTime() > pausedAt + 0.3; }))
        << "the sound never came";
    EXPECT_NE (picture->getShownPicture(), restingPicture) << "the picture stayed";
    EXPECT_FALSE (app->getEditor()->getMainPanel().getWashWindow().isResting()) << "the columns did not wake it";
    app->togglePlayPause();
}
