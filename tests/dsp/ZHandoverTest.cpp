/*
 * Tests ZHandover, where post offers a value and take copies out the newest posted value at most
 * once. A single-threaded test checks that the newest value wins and that each value is taken
 * once. A threaded test posts 200000 rising stamps from a writer while the main thread takes them,
 * counting copies that are torn or that go backwards.
 */
#include "ZHandover.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace
{
using vesk::ZHandover;

// A value whose parts all carry the same number, so a torn copy shows.
struct Stamp
{
    std::array<int, 16> parts {};

    Stamp() = default;
    explicit Stamp (int value) { parts.fill (value); }
    bool isWhole() const
    {
        for (auto p : parts)
            if (p != parts[0])
                return false;
        return true;
    }
};

TEST (Handover, TakeSeesOnlyTheNewestValueOnce)
{
    ZHandover<Stamp> handover;
    Stamp taken (-1);

    // With nothing posted, take returns false and leaves its argument untouched.
    EXPECT_FALSE (handover.take (taken));
    EXPECT_EQ (taken.parts[0], -1) << "nothing posted, nothing copied";

    handover.post (Stamp (1));
    // Two posts before a take: only 2 is seen and 1 is dropped.
    handover.post (Stamp (2));
    EXPECT_TRUE (handover.hasPending());
    ASSERT_TRUE (handover.take (taken));
    EXPECT_EQ (taken.parts[0], 2);
    EXPECT_FALSE (handover.take (taken));
    EXPECT_FALSE (handover.hasPending());

    // Many rounds rotate every slot through both sides.
    for (int i = 3; i < 20; ++i)
    {
        handover.post (Stamp (i));
        ASSERT_TRUE (handover.take (taken));
        EXPECT_EQ (taken.parts[0], i);
    }
}

TEST (Handover, ReaderNeverSeesATornOrOlderValueWhileTheWriterRuns)
{
    ZHandover<Stamp> handover;
    constexpr int lastValue = 200000;
    std::atomic<bool> started { false }, finished { false };

    std::thread writer (
        [&]
        {
            // The reader waits on this flag so that it starts only once the writer is running.
            started = true;
            for (int i = 1; i <= lastValue; ++i)
                handover.post (Stamp (i));
            finished = true;
        });

    while (!started)
        std::this_thread::yield();

    int previous = 0, torn = 0, backwards = 0;
    Stamp taken;

    for (;;)
    {
        // finished is read before take: once it is true, an empty take means every post has been
        // taken, so the loop can end with the last value seen; reading it after take would race.
        const auto writerDone = finished.load();

        if (!handover.take (taken))
        {
            if (writerDone)
                break;
            continue;
        }

        torn += taken.isWhole() ? 0 : 1;
        // Values must rise strictly, so taking the same value twice also counts as going
        // backwards.
        backwards += taken.parts[0] <= previous ? 1 : 0;
        previous = taken.parts[0];
    }

    writer.join();
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (previous, lastValue) << "the last value posted arrives";
}

} // namespace
