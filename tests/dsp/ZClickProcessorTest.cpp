#include "ZClickProcessor.h"
#include "ZBuffer.h"
#include "vj_exception.h"

#include "ProcessorRuns.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace vesk;

namespace
{

constexpr int blockSize = 512;
constexpr float rate = 44100.0f;

using tavlin::test::maxDelayedError;
using tavlin::test::runThrough;
using tavlin::test::sine;

/** The repair applied to the whole signal at once: every run of flagged samples is replaced by the
    waveform mirrored in time about c - 65.5 (c the last clean sample), faded over 132 samples.
*/
std::vector<float> referenceRepair (std::vector<float> h, std::vector<float> f)
{
    for (int c = 1000; c + 700 < (int) h.size();)
    {
        if (!(f[(size_t) c] == 0.0f && f[(size_t) c + 1] == 1.0f))
        {
            ++c;
            continue;
        }

        int e = c + 512;
        for (int j = c + 1; j <= c + 512; ++j)
            if (f[(size_t) j] == 1.0f && f[(size_t) j + 1] == 0.0f)
            {
                e = j;
                break;
            }
        if (e == c + 512)
            f[(size_t) e] = 0.0f;

        for (int l = 0; l < 132; ++l)
        {
            const auto x = (size_t) (c - 131 + l);
            const auto w = (float) l / 132.0f;
            h[x] = (1.0f - w) * h[x] + w * h[(size_t) (c - l)];
        }
        for (int x = c + 1; x <= e; ++x)
            h[(size_t) x] = h[(size_t) (2 * c - 131 - x)];
        for (int p = 0; p < 132; ++p)
        {
            const auto x = e + 1 + p;
            const auto w = (float) (132 - p) / 132.0f;
            h[(size_t) x] = (1.0f - w) * h[(size_t) x] + w * h[(size_t) (2 * c - 131 - x)];
        }
        c = e;
    }

    return h;
}

} // namespace

TEST (ZClickProcessor, ClicksAreReplacedByTheMirroredFadedWaveform)
{
    // A quiet two-tone programme (peak below 0.09) with one run of flagged samples per case. A run is
    // repaired only once the detector sees where it ends: one that still goes on past the newest flags
    // when its start is scanned is longer than any click and left as a sound.
    struct Case
    {
        int start, length;
        float value;
        bool repaired;
    };

    const Case cases[] = {
        { 5001, 2, 2.0f, true }, // two samples after the clean sample 5000
        { 7003, 1, -1.5f, true }, // a single sample
        { 9000, 512, 1.2f, true }, // the longest single click
        { 9000, 700, 1.5f, true }, // longer: two consecutive clicks, the second from the 512th sample on
        { 12160, 1100, -1.1f, true }, // three pieces, the end in sight when the start is scanned
        { 12000, 1100, -1.1f, false } // its end not yet in sight
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (testing::Message() << "click at " << tc.start << ", " << tc.length << " samples");
        const int length = 40 * blockSize;
        auto x = sine (length, 441.0, 0.05);
        const auto other = sine (length, 1234.5, 0.035, 0.3);
        std::vector<float> f ((size_t) length, 0.0f);

        for (int t = 0; t < length; ++t)
            x[(size_t) t] += other[(size_t) t];
        for (int t = tc.start; t < tc.start + tc.length; ++t)
        {
            x[(size_t) t] = tc.value;
            f[(size_t) t] = 1.0f;
        }

        ZClickProcessor click (blockSize, rate);
        click.setThresholdDb (12.0f);
        auto padded = x;
        padded.resize ((size_t) (length + click.getLatency()), 0.0f);
        const auto out = runThrough (click, padded, blockSize);
        const auto expected = tc.repaired ? referenceRepair (x, f) : x;

        EXPECT_LE (maxDelayedError (out, expected, click.getLatency(), 0, length - 1000), 1.0e-6f);

        // A repaired click is gone: nothing is left above the programme's peak.
        float peak = 0.0f;
        for (auto v : out)
            peak = std::max (peak, std::abs (v));
        EXPECT_EQ (peak < 0.09f, tc.repaired);
    }
}

TEST (ZClickProcessor, ThresholdIsRelativeToTheMedianBlockPeak)
{
    // A 1 kHz sine of peak 0.1 gives every block the same peak; one spike replaces one sample.
    struct Case
    {
        float thresholdDb, spikeOverThreshold;
        bool removed;
    };

    const Case cases[] = { { 30.0f, 1.05f, true },  { 30.0f, 0.95f, false }, { 12.0f, 1.05f, true },
                           { 12.0f, 0.95f, false }, { 3.0f, 1.05f, true },   { 3.0f, 0.95f, false } };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (testing::Message() << tc.thresholdDb << " dB, spike x" << tc.spikeOverThreshold);
        const float amplitude = 0.1f;
        const int length = 30 * blockSize, spikeAt = 8000;
        auto x = sine (length, 1000.0, amplitude);
        const auto clean = x;
        const auto ratio = std::pow (10.0f, tc.thresholdDb / 20.0f);
        x[spikeAt] = tc.spikeOverThreshold * ratio * amplitude;

        ZClickProcessor click (blockSize, rate);
        click.setThresholdDb (tc.thresholdDb);
        EXPECT_NEAR (click.getThresholdRatio(), ratio, ratio * 1.0e-6f);

        const auto out = runThrough (click, x, blockSize);
        const auto latency = click.getLatency();
        const auto errorAgainstClean = maxDelayedError (out, clean, latency, spikeAt - 2, spikeAt + 2);
        const auto errorAgainstInput = maxDelayedError (out, x, latency, 0, length - latency);

        if (tc.removed)
        {
            EXPECT_LE (errorAgainstClean, 2.0f * amplitude);
        }
        else
        {
            EXPECT_EQ (errorAgainstInput, 0.0f);
        }
    }
}

TEST (ZClickProcessor, DigitalSilenceDoesNotTurnAQuietSoundIntoClicks)
{
    // With digital silence around, the median of the block peaks is 0 and counts as -90 dBFS: a quiet
    // sound there is flagged, but a run after silence that lasts longer than 1 ms is a sound. A loud
    // click of 3 samples in the silence is still removed.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.008f, 0.008f);

    struct Case
    {
        const char* name;
        int start, length;
        bool isTone;
        float level;
        bool removed;
    };

    const Case cases[] = { { "quiet tone", 50000, 1024, true, 0.006f, false },
                           { "quiet noise", 50000, 2048, false, 0.0f, false },
                           { "loud click", 50000, 3, true, 0.5f, true } };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        std::vector<float> x (80000, 0.0f);
        const auto tone = sine (tc.length, 700.0, tc.level, 0.5);

        for (int t = 0; t < tc.length; ++t)
            x[(size_t) (tc.start + t)] = tc.isTone ? tone[(size_t) t] : noise (random);

        for (float thresholdDb : { 30.0f, 3.0f })
        {
            ZClickProcessor click (blockSize, rate);
            click.setThresholdDb (thresholdDb);
            const auto out = runThrough (click, x, blockSize);
            const auto latency = click.getLatency();

            if (tc.removed)
            {
                float peak = 0.0f;
                for (auto v : out)
                    peak = std::max (peak, std::abs (v));
                EXPECT_LT (peak, 0.01f) << thresholdDb << " dB";
            }
            else
            {
                EXPECT_EQ (maxDelayedError (out, x, latency, 0, (int) x.size() - latency), 0.0f)
                    << thresholdDb << " dB";
            }
        }
    }
}

TEST (ZClickProcessor, QuietClicksInQuietPassagesAreRemoved)
{
    // Clicks of 5 samples, one every 3000, 24 dB above a quiet two-tone passage. The threshold follows
    // the median block peak however low it is (only digital silence counts as -90 dBFS), so they are
    // removed at amount 0.5 (16.5 dB) by as much as in a loud passage (13.3 dB here, the mirrored repair
    // on two tones); an absolute floor of -40 dBFS used to leave every click below it in place. The
    // passage alone passes untouched.
    struct Case
    {
        float programmeDb, clickDb;
    };

    const Case cases[] = { { -70.0f, -46.0f }, { -60.0f, -36.0f }, { -50.0f, -26.0f }, { -30.0f, -6.0f } };
    const int length = 120 * blockSize;
    std::vector<double> removed;

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (testing::Message() << "programme " << tc.programmeDb << " dBFS, clicks " << tc.clickDb
                                         << " dBFS");
        const auto level = std::pow (10.0f, tc.programmeDb / 20.0f);
        auto clean = sine (length, 441.0, 0.6 * level);
        const auto other = sine (length, 1234.5, 0.4 * level, 0.3);

        for (int t = 0; t < length; ++t)
            clean[(size_t) t] += other[(size_t) t];

        auto clicky = clean;
        const auto clickLevel = std::pow (10.0f, tc.clickDb / 20.0f);

        for (int at = 20000, k = 0; at + 5 < length - 10000; at += 3000, ++k)
            for (int i = 0; i < 5; ++i)
                clicky[(size_t) (at + i)] +=
                    (k % 2 == 0 ? clickLevel : -clickLevel) * std::sin (3.14159f * (float) (i + 1) / 6.0f);

        ZClickProcessor click (blockSize, rate);
        click.setThresholdDb (16.5f);
        const auto latency = click.getLatency();
        const auto out = runThrough (click, clicky, blockSize);
        double before = 0.0, after = 0.0;

        for (int t = 0; t < length - latency; ++t)
        {
            before += std::pow ((double) clicky[(size_t) t] - (double) clean[(size_t) t], 2.0);
            after += std::pow ((double) out[(size_t) (t + latency)] - (double) clean[(size_t) t], 2.0);
        }

        const auto removedDb = 10.0 * std::log10 (before / after);
        RecordProperty ("removed at " + std::to_string ((int) tc.programmeDb) + " dBFS", std::to_string (removedDb));
        EXPECT_GE (removedDb, 12.0);
        removed.push_back (removedDb);

        ZClickProcessor alone (blockSize, rate);
        alone.setThresholdDb (16.5f);
        EXPECT_EQ (maxDelayedError (runThrough (alone, clean, blockSize), clean, latency, 0, length - latency), 0.0f);
    }

    for (auto r : removed)
        EXPECT_NEAR (r, removed.back(), 0.5);
}

TEST (ZClickProcessor, MedianWindowFollowsTheRateWithinItsBounds)
{
    struct Case
    {
        float rate;
        int halfWidth;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    const Case cases[] = { { 8000.0f, 1 },   { 22050.0f, 1 }, { 44100.0f, 3 },  { 48000.0f, 3 },
                           { 88200.0f, 6 },  { 96000.0f, 6 }, { 192000.0f, 6 }, { 0.0f, 1 },
                           { -44100.0f, 1 }, { nan, 1 },      { infinity, 6 },  { 1.0e30f, 6 } };

    std::mt19937 random (11);
    std::uniform_real_distribution<float> loud (-1.0f, 1.0f);
    std::vector<float> x (20 * blockSize);
    for (auto& v : x)
        v = loud (random);

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << tc.rate);
        EXPECT_EQ (ZClickProcessor::medianHalfWidth (tc.rate), tc.halfWidth);

        // Every rate keeps the median window inside the peak store.
        ZClickProcessor click (blockSize, tc.rate);
        click.setThresholdDb (3.0f);
        for (auto v : runThrough (click, x, blockSize))
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (ZClickProcessor, ConstructionAndCountsStayInBounds)
{
    for (int size : { 0, -512, ZClickProcessor::maxBlockSize + 1 })
        EXPECT_THROW (ZClickProcessor (size, rate), vesk_juce::vj_dsp_exception) << size;

    auto small = ZClickProcessor::create (1, rate);
    EXPECT_EQ (small->getLatency(), 782);
    EXPECT_EQ (small->getName(), nullptr);

    // A count beyond the block size or the buffers processes one block, as the exact count does.
    std::mt19937 random (3);
    std::uniform_real_distribution<float> loud (-1.0f, 1.0f);
    ZClickProcessor exact (blockSize, rate), tooLong (blockSize, rate);
    ZBuffer in (blockSize, "in"), outExact (blockSize, "a"), outLong (blockSize, "b");

    for (int b = 0; b < 12; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
            in.getData()[i] = loud (random) * (b % 5 == 0 ? 1.0f : 0.05f);

        exact.process (in, outExact, blockSize);
        tooLong.process (in, outLong, 100000);

        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (outExact.getData()[i], outLong.getData()[i]);
    }
}
