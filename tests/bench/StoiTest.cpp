// The quality benchmark's intelligibility measure against the properties of the published algorithm, on
// recorded speech (alsa-utils) with noise from fixed seeds.

#include "Stoi.h"

#include "WorldMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using tavlin::bench::Stoi;

constexpr double rate = 48000.0;

std::vector<float> speech()
{
    static const auto x = tavlin::test::world::recordedSpeech (rate).channel[0];
    return x;
}

/** x with white noise snrDb below its RMS level over the samples above -80 dBFS. */
std::vector<float> withNoise (const std::vector<float>& x, double snrDb, uint32_t seed)
{
    double sum = 0.0;
    size_t count = 0;
    for (auto v : x)
        if (std::abs (v) > 1e-4f)
        {
            sum += (double) v * v;
            ++count;
        }

    std::mt19937 generator (seed);
    std::normal_distribution<double> white (0.0, std::sqrt (sum / (double) count) * std::pow (10.0, -snrDb / 20.0));
    auto y = x;
    for (auto& v : y)
        v += (float) white (generator);
    return y;
}

double levelDb (const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) (to - from));
}
} // namespace

TEST (StoiTest, CleanSpeechScoresOneAtAnyGain)
{
    const auto x = speech();
    ASSERT_GT (x.size(), (size_t) (5 * rate)) << "sox or the alsa-utils speech is missing";

    for (auto gain : { 1.0f, 0.3f, 2.5f })
    {
        auto y = x;
        for (auto& v : y)
            v *= gain;
        EXPECT_NEAR (Stoi::measure (x, y, rate), 1.0, 1e-6) << "gain " << gain;
    }
}

TEST (StoiTest, FallsAsWhiteNoiseRises)
{
    const auto x = speech();
    ASSERT_GT (x.size(), (size_t) (5 * rate)) << "sox or the alsa-utils speech is missing";

    // Published curves for speech in white noise: near 1 at 20 dB, about 0.8 at 0 dB, about 0.6 at -10 dB.
    const struct
    {
        double snrDb, low, high;
    } cases[] = { { 20.0, 0.97, 1.0 }, { 10.0, 0.90, 0.99 }, { 0.0, 0.70, 0.90 }, { -10.0, 0.45, 0.72 } };
    auto previous = 1.0;

    for (const auto& c : cases)
    {
        const auto score = Stoi::measure (x, withNoise (x, c.snrDb, 5), rate);
        RecordProperty ("stoi at " + std::to_string ((int) c.snrDb) + " dB", std::to_string (score));
        EXPECT_GT (score, c.low) << c.snrDb << " dB";
        EXPECT_LT (score, c.high) << c.snrDb << " dB";
        EXPECT_LT (score, previous) << c.snrDb << " dB";
        previous = score;
    }
}

TEST (StoiTest, DigitalSilenceAroundSpeechIsLeftOut)
{
    const auto x = speech();
    ASSERT_GT (x.size(), (size_t) (5 * rate)) << "sox or the alsa-utils speech is missing";
    const auto y = withNoise (x, 0.0, 9);

    // 1.28 s is 100 frame steps at 10 kHz: the padded frames line up with the unpadded ones.
    const auto pad = (size_t) (1.28 * rate);
    std::vector<float> xPadded (pad, 0.0f), yPadded (pad, 0.0f);
    xPadded.insert (xPadded.end(), x.begin(), x.end());
    yPadded.insert (yPadded.end(), y.begin(), y.end());
    xPadded.resize (xPadded.size() + pad, 0.0f);
    yPadded.resize (yPadded.size() + pad, 0.0f);

    EXPECT_NEAR (Stoi::measure (xPadded, yPadded, rate), Stoi::measure (x, y, rate), 0.002);
}

TEST (StoiTest, TooShortForOneSegmentScoresTheFloor)
{
    // 30 frames need 0.3968 s at 10 kHz; 0.3 s of a tone is too short.
    std::vector<float> x ((size_t) (0.3 * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (2.0 * M_PI * 500.0 * (double) i / rate);
    EXPECT_EQ (Stoi::measure (x, x, rate), 1e-5);
}

TEST (StoiTest, ResamplingKeepsTheBandAndRemovesWhatLiesAbove)
{
    // Rates of the benchmark's material: a 1 kHz tone keeps its level, a 7 kHz one (above 5 kHz) goes.
    for (auto inRate : { 44100.0, 48000.0, 96000.0 })
        for (auto [frequency, lowest, highest] : { std::tuple { 1000.0, -3.06, -2.96 }, { 7000.0, -200.0, -60.0 } })
        {
            std::vector<float> x ((size_t) inRate);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = (float) std::sin (2.0 * M_PI * frequency * (double) i / inRate);

            const auto y = Stoi::resample (x, inRate);
            ASSERT_EQ (y.size(), (size_t) Stoi::analysisRate);
            const auto level = levelDb (y, 1000, 9000);
            EXPECT_GT (level, lowest) << frequency << " Hz from " << inRate << " Hz";
            EXPECT_LT (level, highest) << frequency << " Hz from " << inRate << " Hz";
        }
}
