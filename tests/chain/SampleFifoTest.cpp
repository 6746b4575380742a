/*
 * Checks SampleFifo, a ring queue of float samples, against simple expectations. A fifo built with
 * a capacity and a prefill hands out that many zeros before anything written, and a read of more
 * than is available fails and leaves the output untouched. A read can clamp each sample to ±1 and
 * turn NaN into 0 on the way out. Clearing and resizing prime the queue with its lead-in of zeros
 * again, and a write longer than the ring wraps over itself without refusing.
 */
#include "SampleFifo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <vector>

namespace
{

TEST (SampleFifo, MatchesAQueueWithASilentLeadIn)
{
    struct Case
    {
        int capacity, prefill;
    };

    // The cases include no lead-in at all and lead-ins of half the capacity.
    for (auto c : { Case { 1024, 512 }, Case { 4096, 2048 }, Case { 4096, 0 }, Case { 8192, 4096 } })
    {
        SampleFifo fifo (c.capacity, c.prefill);
        // The model queue starts with the prefill's zeros, standing for the fifo's silent lead-in.
        std::deque<float> model (c.prefill, 0.0f);
        // A fixed seed makes every run take the same steps.
        std::mt19937 rng (7);
        std::uniform_int_distribution<int> size (0, c.capacity / 2);
        std::uniform_real_distribution<float> value (-0.9f, 0.9f);

        for (int step = 0; step < 400; ++step)
        {
            // A write happens only when even the largest block would still fit. With capacity 1024
            // and 600 samples queued, 600 + 512 > 1024, so the step reads instead and the ring is
            // never overfilled.
            if (rng() % 2 == 0 && (int) model.size() + c.capacity / 2 <= c.capacity)
            {
                std::vector<float> block ((size_t) size (rng));
                for (auto& x : block)
                    x = value (rng);
                fifo.write ((int) block.size(), block.data());
                model.insert (model.end(), block.begin(), block.end());
            }
            else
            {
                auto n = size (rng);
                // The value 99 marks untouched slots, so a refused read that wrote anything shows
                // up.
                std::vector<float> out ((size_t) n, 99.0f);
                auto ok = fifo.read (n, false, out.data());
                // A read succeeds exactly when n is no more than what is queued. A read of 0
                // always succeeds.
                ASSERT_EQ (ok, n <= (int) model.size()) << "step " << step;

                if (!ok)
                {
                    EXPECT_EQ (out, std::vector<float> ((size_t) n, 99.0f));
                    continue;
                }

                for (int i = 0; i < n; ++i)
                {
                    ASSERT_EQ (out[(size_t) i], model.front()) << "step " << step << " sample " << i;
                    model.pop_front();
                }
            }

            // After every step the fifo's count must equal the model's length.
            ASSERT_EQ (fifo.getAvailable(), (int) model.size());
        }
    }
}

TEST (SampleFifo, ClampKeepsValuesInRangeAndTurnsNaNToZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> in { 1.5f, -2.0f, 0.25f, nan, inf, -inf, 1.0f, -1.0f };
    // Values beyond full scale and infinities go to the nearest end, NaN goes to 0, and exact ±1
    // stays as it is.
    const std::vector<float> clamped { 1.0f, -1.0f, 0.25f, 0.0f, 1.0f, -1.0f, 1.0f, -1.0f };

    SampleFifo fifo (16, 0);
    fifo.write ((int) in.size(), in.data());
    std::vector<float> out (in.size());
    ASSERT_TRUE (fifo.read ((int) out.size(), true, out.data()));
    EXPECT_EQ (out, clamped);

    // The same samples read without clamping come back unchanged, NaN included.
    fifo.write ((int) in.size(), in.data());
    ASSERT_TRUE (fifo.read ((int) out.size(), false, out.data()));
    EXPECT_EQ (out[0], 1.5f);
    EXPECT_TRUE (std::isnan (out[3]));
}

TEST (SampleFifo, ResizeAndClearPrimeTheQueueAgain)
{
    SampleFifo fifo (8, 4);
    const std::vector<float> ones (6, 1.0f);
    fifo.write (4, ones.data());
    std::vector<float> out (8);
    ASSERT_TRUE (fifo.read (8, false, out.data()));
    // The four prefill zeros come first, then the four written ones.
    EXPECT_EQ (out, (std::vector<float> { 0, 0, 0, 0, 1, 1, 1, 1 }));

    fifo.write (3, ones.data());
    // The three samples just written are dropped and the four zeros of the prefill are queued
    // again.
    fifo.clear (true);
    EXPECT_EQ (fifo.getAvailable(), 4);
    EXPECT_EQ (fifo.getReadIndex(), 4);
    EXPECT_EQ (fifo.getWriteIndex(), 0);
    ASSERT_TRUE (fifo.read (4, false, out.data()));
    EXPECT_EQ (std::vector<float> (out.begin(), out.begin() + 4), std::vector<float> (4, 0.0f));
    // Once the lead-in is read, nothing is left.
    EXPECT_FALSE (fifo.read (1, false, out.data()));

    fifo.write (5, ones.data());
    // Clearing without priming keeps the count of five but the samples read back as zeros.
    fifo.clear (false);
    EXPECT_EQ (fifo.getAvailable(), 5);
    ASSERT_TRUE (fifo.read (5, false, out.data()));
    EXPECT_EQ (std::vector<float> (out.begin(), out.begin() + 5), std::vector<float> (5, 0.0f));

    // The new prefill of 16 is queued and the read position starts just past it.
    fifo.resize (32, 16);
    EXPECT_EQ (fifo.getCapacity(), 32);
    EXPECT_EQ (fifo.getAvailable(), 16);
    EXPECT_EQ (fifo.getReadIndex(), 16);
}

TEST (SampleFifo, OverlongWritesStayInsideTheStorage)
{
    // Writes never refuse; one longer than the ring keeps its newest samples and the count grows past
    // the capacity without touching memory outside the storage.
    SampleFifo fifo (8, 0);
    // The ramp holds 0 to 20, so each value shows where it landed.
    std::vector<float> ramp (21);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;

    fifo.write (21, ramp.data());
    EXPECT_EQ (fifo.getAvailable(), 21);
    // Sample i lands in slot i % 8, so the last sample, 20, sits in slot 4 and writing ends at
    // slot 5.
    EXPECT_EQ (fifo.getWriteIndex(), 21 % 8);

    std::vector<float> out (8);
    ASSERT_TRUE (fifo.read (8, false, out.data()));
    // Reading starts at slot 0, not at the oldest sample. Slots 0 to 4 hold 16 to 20 and slots 5
    // to 7 still hold 13 to 15.
    EXPECT_EQ (out, (std::vector<float> { 16, 17, 18, 19, 20, 13, 14, 15 }));
    // A negative count is refused.
    EXPECT_FALSE (fifo.read (-1, false, out.data()));
}

} // namespace
