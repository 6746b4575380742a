/*
 * Tests ZCrackleProcessor in five areas: its static smoother checked against a dense
 * double-precision solve, spike removal on a tone, the absolute detection floor after silence and
 * on rendered instruments, reset and NaN handling, and the rate-dependent step size and block-size
 * bounds. Signals go through runThrough in blocks of 512 at 44.1 kHz. Each result is compared,
 * shifted by getLatency, against the clean or unprocessed input with maxDelayedError. denseSmooth
 * builds the same linear system the smoother must solve, as the normal equations of weighted
 * second-difference smoothing.
 */
#include "ZCrackleProcessor.h"
#include "ZBuffer.h"
#include "vj_exception.h"

#include "ProcessorRuns.h"
#include "ProgrammeSignals.h"
#include "TestSignals.h"
#include "WorldMaterial.h"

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
using tavlin::test::Placement;
using tavlin::test::runThrough;
using tavlin::test::sine;

/** (W + lambda D'D) z = W y solved densely with partial pivoting, in double. */
std::vector<double> denseSmooth (const std::vector<float>& w, const std::vector<float>& y, double lambda)
{
    // The system is held as an m by m+1 augmented matrix: the first m columns hold W + lambda D'D
    // and column m holds the right-hand side W y.
    const auto m = (int) y.size();
    std::vector<std::vector<double>> a ((size_t) m, std::vector<double> ((size_t) m + 1, 0.0));

    // Each window of three consecutive samples adds lambda times the outer product of the
    // second-difference row (1, -2, 1), building lambda D'D. For m = 5, sample 2 lies in windows r
    // = 0, 1 and 2 with coefficients 1, -2 and 1, so its diagonal gets lambda (1 + 4 + 1) = 6
    // lambda, while sample 0 gets only lambda.
    for (int r = 0; r + 2 < m; ++r)
    {
        const int cols[3] = { r, r + 1, r + 2 };
        const double coefficients[3] = { 1.0, -2.0, 1.0 };
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                a[(size_t) cols[i]][(size_t) cols[j]] += lambda * coefficients[i] * coefficients[j];
    }

    // The weights go on the diagonal. D'D alone is singular because it maps every straight line to
    // zero, so the system is solvable only when enough weight is nonzero.
    for (int i = 0; i < m; ++i)
    {
        a[(size_t) i][(size_t) i] += w[(size_t) i];
        a[(size_t) i][(size_t) m] = (double) w[(size_t) i] * y[(size_t) i];
    }

    // Gaussian elimination with partial pivoting: the row with the largest magnitude in the column
    // is swapped up, then subtracted from the rows below. The inner loop runs to j = m so the
    // right-hand side is updated too.
    for (int col = 0; col < m; ++col)
    {
        int best = col;
        for (int r = col + 1; r < m; ++r)
            if (std::abs (a[(size_t) r][(size_t) col]) > std::abs (a[(size_t) best][(size_t) col]))
                best = r;
        std::swap (a[(size_t) col], a[(size_t) best]);

        for (int r = col + 1; r < m; ++r)
        {
            const auto factor = a[(size_t) r][(size_t) col] / a[(size_t) col][(size_t) col];
            for (int j = col; j <= m; ++j)
                a[(size_t) r][(size_t) j] -= factor * a[(size_t) col][(size_t) j];
        }
    }

    // Back substitution from the last row upward, using the already-solved z values to the right
    // of the diagonal.
    std::vector<double> z ((size_t) m);
    for (int r = m - 1; r >= 0; --r)
    {
        auto sum = a[(size_t) r][(size_t) m];
        for (int j = r + 1; j < m; ++j)
            sum -= a[(size_t) r][(size_t) j] * z[(size_t) j];
        z[(size_t) r] = sum / a[(size_t) r][(size_t) r];
    }

    return z;
}

} // namespace

TEST (ZCrackleProcessor, SmootherSolvesTheWeightedSecondDifferenceSystem)
{
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f), signal (-1.0f, 1.0f);

    // Lengths 5 to 286 span the range the smoother solves; the check after these loops shows that
    // 4 and 287 fall outside it.
    for (int m : { 5, 6, 7, 31, 130, 286 })
    {
        for (float lambda : { 1.0f, 0.25f, 8.0f })
        {
            for (bool burstPattern : { false, true })
            {
                SCOPED_TRACE (testing::Message() << "m " << m << ", lambda " << lambda << ", burst " << burstPattern);
                std::vector<float> w ((size_t) m), y ((size_t) m), z ((size_t) m);

                for (int i = 0; i < m; ++i)
                {
                    y[(size_t) i] = signal (random);
                    // The burst pattern keeps weight only near both ends, as the repair does.
                    w[(size_t) i] = burstPattern ? (i < 2 || i >= m - 2 ? unit (random) + 0.1f : 0.0f) : unit (random);
                }

                // The tolerance scales with the largest reference value, with a floor of 1.
                // Solutions smaller than 1 are therefore held to an absolute error of 1e-5.
                const auto reference = denseSmooth (w, y, lambda);
                double scale = 0.0;
                for (auto v : reference)
                    scale = std::max (scale, std::abs (v));

                ZCrackleProcessor::smoothRegion (w.data(), y.data(), z.data(), m, lambda);
                for (int i = 0; i < m; ++i)
                    EXPECT_NEAR (z[(size_t) i], reference[(size_t) i], 1.0e-5 * std::max (scale, 1.0)) << i;

                // In place gives the same.
                auto inPlace = y;
                // Passing the same pointer as input and output must give a bit-identical result,
                // since the vectors are compared exactly.
                ZCrackleProcessor::smoothRegion (w.data(), inPlace.data(), inPlace.data(), m, lambda);
                EXPECT_EQ (inPlace, z);
            }
        }
    }

    // Outside the supported lengths the region is copied unchanged.
    std::vector<float> w (300, 0.5f), y (300, 0.25f), z (300, 9.0f);
    // Setting y[2] = -1 makes the input non-constant, and z is prefilled with 9. So any sample
    // that is smoothed or left unwritten fails the comparison.
    y[2] = -1.0f;
    for (int m : { 4, 287 })
    {
        ZCrackleProcessor::smoothRegion (w.data(), y.data(), z.data(), m, 1.0f);
        EXPECT_TRUE (std::equal (y.begin(), y.begin() + m, z.begin())) << m;
    }
}

TEST (ZCrackleProcessor, SpikesOnAToneAreRedrawnFromTheirNeighbours)
{
    // A settled predictor on a 200 Hz tone of peak 0.3; spikes of 0.2 (-3.5 dB) every 0.1 s.
    const int length = 3 * 44100;
    const auto clean = sine (length, 200.0, 0.3);
    auto x = clean;
    std::vector<int> spikes;
    for (int t = 44100; t < length - 2000; t += 4410)
    {
        // Spikes alternate in sign, one every 4410 samples (0.1 s), starting at 1 s and stopping
        // 2000 samples before the end.
        x[(size_t) t] += (spikes.size() % 2 == 0 ? 0.2f : -0.2f);
        spikes.push_back (t);
    }

    for (float thresholdDb : { 10.0f, 20.0f, 30.0f })
    {
        SCOPED_TRACE (testing::Message() << thresholdDb << " dB");
        ZCrackleProcessor crackle (blockSize, rate);
        crackle.setThresholdDb (thresholdDb);
        const auto out = runThrough (crackle, x, blockSize, Placement::inPlace);
        const auto latency = crackle.getLatency();

        // Each spike is at least 40 dB down, and the tone around it is kept.
        for (int t : spikes)
            EXPECT_LE (maxDelayedError (out, clean, latency, t - 300, t + 300), 0.002f) << "spike at " << t;

        // From sample 30000 to the end, the whole output must match the clean tone, including
        // every sample between spikes.
        EXPECT_LE (maxDelayedError (out, clean, latency, 30000, length - latency), 0.002f);
    }
}

TEST (ZCrackleProcessor, DigitalSilenceDoesNotTurnAQuietSoundIntoBursts)
{
    // After digital silence the error envelope is 0: only the absolute floor keeps the threshold
    // above the prediction errors of a quiet sound. Optionally a loud passage comes first, so that
    // the predictor has adapted to something else.
    struct Case
    {
        const char* name;
        bool loudBefore;
        bool isTone;
    };

    const Case cases[] = { { "tone from reset", false, true },
                           { "noise from reset", false, false },
                           { "tone after loud noise and silence", true, true },
                           { "noise after loud noise and silence", true, false } };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        std::mt19937 random (99);
        std::uniform_real_distribution<float> loud (-0.5f, 0.5f), quiet (-0.0003f, 0.0003f);
        // Loud noise fills the first 0.5 s, silence follows until 1.5 s, and the quiet sound runs
        // to 2.5 s. The tone peaks at 0.0006 (about -64 dBFS) and the noise at 0.0003, both under
        // 0.001 (-60 dBFS).
        const int loudEnd = 22050, soundStart = 66150, length = 110250;
        std::vector<float> x ((size_t) length, 0.0f);
        // The tone is generated over the whole length and indexed by t, so the part used from
        // soundStart keeps its own phase.
        const auto tone = sine (length, 330.0, 0.0006, 0.4);

        for (int t = 0; t < length; ++t)
        {
            if (tc.loudBefore && t < loudEnd)
                x[(size_t) t] = loud (random);
            else if (t >= soundStart)
                x[(size_t) t] = tc.isTone ? tone[(size_t) t] : quiet (random);
        }

        for (float thresholdDb : { 30.0f, 10.0f })
        {
            ZCrackleProcessor crackle (blockSize, rate);
            crackle.setThresholdDb (thresholdDb);
            const auto out = runThrough (crackle, x, blockSize, Placement::inPlace);
            const auto latency = crackle.getLatency();
            // The check starts 1000 samples after the loud passage, so any change made to the loud
            // noise is not counted. The quiet sound must pass bit-identical.
            EXPECT_EQ (maxDelayedError (out, x, latency, loudEnd + 1000, length - latency), 0.0f) << thresholdDb;
        }
    }
}

TEST (ZCrackleProcessor, ThresholdFloorKeepsRingOutsUntouchedAndQuietCrackleIsRemoved)
{
    // The detection level never falls below -60 dBFS of prediction error. Measured with a floor at -90
    // dBFS instead: the ring-outs of rendered instruments have bursts redrawn far below -60 dBFS (92 to
    // 113 dB SNR at amount 0.5 instead of bit-identical output), while damaged programme gains the same
    // to 0.05 dB. So the floor stays: clean instruments pass bit-identical, and crackle of -34 dBFS on a
    // passage at -60 dBFS, whose errors stand above the floor, is still removed.
    for (auto instrument : { tavlin::test::world::Instrument::piano, tavlin::test::world::Instrument::strings })
    {
        const auto x = tavlin::test::world::rendered (instrument, rate).channel[0];
        ASSERT_GT (x.size(), (size_t) rate) << "fluidsynth renders the piece";
        ZCrackleProcessor crackle (blockSize, rate);
        crackle.setThresholdDb (20.0f);
        // Zeros are appended so the delayed output reaches the end of the piece, and every sample
        // of x can be compared.
        auto padded = x;
        padded.resize (x.size() + 1024, 0.0f);
        EXPECT_EQ (maxDelayedError (runThrough (crackle, padded, blockSize, Placement::inPlace), x,
                                    crackle.getLatency(), 0, (int) x.size()),
                   0.0f)
            << tavlin::test::world::nameOf (instrument);
    }

    const int length = 4 * 44100;
    const auto clean = sine (length, 330.0, 0.001);
    const auto damaged = tavlin::test::programme::addCrackle (clean, rate, 20.0, 11);
    std::vector<float> crackly (damaged.size());

    // The crackle made 15 times quieter: 0.0033 to 0.02 (-50 to -34 dBFS).
    for (size_t i = 0; i < damaged.size(); ++i)
        crackly[i] = clean[i] + (damaged[i] - clean[i]) / 15.0f;

    ZCrackleProcessor crackle (blockSize, rate);
    crackle.setThresholdDb (20.0f);
    const auto out = runThrough (crackle, crackly, blockSize, Placement::inPlace);
    const auto latency = crackle.getLatency();
    double before = 0.0, after = 0.0;

    // The first half second is skipped. The score is the reduction in squared error against the
    // clean tone, in dB, and must be at least 10.
    for (int t = 22050; t < length - latency; ++t)
    {
        before += std::pow ((double) crackly[(size_t) t] - (double) clean[(size_t) t], 2.0);
        after += std::pow ((double) out[(size_t) (t + latency)] - (double) clean[(size_t) t], 2.0);
    }

    RecordProperty ("quiet crackle removed (dB)", std::to_string (10.0 * std::log10 (before / after)));
    EXPECT_GE (10.0 * std::log10 (before / after), 10.0);
}

TEST (ZCrackleProcessor, ResetKeepsTheEnvelopeAndANaNDoesNotDisableDetection)
{
    const int length = 4 * 44100;
    const auto clean = sine (length, 200.0, 0.3);
    auto x = clean;
    const int nanAt = 30000, spikeAt = 120000;
    x[(size_t) nanAt] = std::numeric_limits<float>::quiet_NaN();
    x[(size_t) spikeAt] += 0.2f;

    ZCrackleProcessor crackle (blockSize, rate);
    crackle.setThresholdDb (20.0f);
    const auto out = runThrough (crackle, x, blockSize, Placement::inPlace);
    const auto latency = crackle.getLatency();

    // Every output after the NaN must be finite, so the NaN cannot remain in the processor's
    // history and spoil later blocks.
    for (int t = nanAt + 1; t < length - latency; ++t)
        ASSERT_TRUE (std::isfinite (out[(size_t) (t + latency)])) << t;

    // The spike at 120000 comes long after the NaN and must still be removed, so detection keeps
    // working past it.
    EXPECT_LE (maxDelayedError (out, clean, latency, spikeAt - 300, spikeAt + 300), 0.002f);

    const auto envelope = crackle.getErrorEnvelope();
    EXPECT_GT (envelope, 0.0f);
    crackle.reset();
    // reset leaves the error envelope exactly as it was.
    EXPECT_EQ (crackle.getErrorEnvelope(), envelope);

    // Reset empties the history: silence in gives silence out, with nothing of the tone left.
    ZBuffer block (blockSize, "block");
    // The block is processed in place, with the same buffer as input and output.
    crackle.process (block, block, blockSize);
    for (int i = 0; i < blockSize; ++i)
        EXPECT_EQ (block.getData()[i], 0.0f) << i;
}

TEST (ZCrackleProcessor, StepSizeAndRatesStayInBounds)
{
    struct Case
    {
        float rate, step;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    // Rates of 22050 and 44100 both give 0.005, and higher rates give smaller steps. NaN and
    // negative rates also give 0.005, and infinity gives 0. The tolerance is relative, so the zero
    // case must match exactly.
    const Case cases[] = { { 22050.0f, 0.005f },      { 44100.0f, 0.005f }, { 48000.0f, 0.00332736f },
                           { 96000.0f, 2.21426e-5f }, { nan, 0.005f },      { -1.0f, 0.005f },
                           { infinity, 0.0f } };

    std::mt19937 random (5);
    std::uniform_real_distribution<float> loud (-1.0f, 1.0f);
    std::vector<float> x (20 * blockSize);
    for (auto& v : x)
        v = loud (random);

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << tc.rate);
        EXPECT_NEAR (ZCrackleProcessor::stepSize (tc.rate), tc.step, tc.step * 1.0e-4f);

        // Every rate in the table, including NaN and infinity, must still turn loud noise into
        // finite output.
        ZCrackleProcessor crackle (blockSize, tc.rate);
        crackle.setThresholdDb (10.0f);
        for (auto v : runThrough (crackle, x, blockSize, Placement::inPlace))
            ASSERT_TRUE (std::isfinite (v));
    }

    // A block size of zero, a negative one, or one past maxBlockSize makes the constructor throw
    // vj_dsp_exception.
    for (int size : { 0, -1, ZCrackleProcessor::maxBlockSize + 1 })
        EXPECT_THROW (ZCrackleProcessor (size, rate), vesk_juce::vj_dsp_exception) << size;

    // A processor made by create reports a null name.
    EXPECT_EQ (ZCrackleProcessor::create (blockSize, rate)->getName(), nullptr);
}
