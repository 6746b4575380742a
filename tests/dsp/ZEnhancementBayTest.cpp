/*
 * Tests for ZEnhancementBay that feed whole signals through it one block at a time with BayRunner,
 * after makeBay sets it up in the same order as the processor. They check that the dry and
 * processed paths both delay by the reported latency, that each preset's filter is symmetric about
 * that latency, that an amount switch keeps the old path on the output for one block, the band
 * tables of each preset, how the amount maps to thresholds, which settings are refused, and how
 * the bay behaves under concurrent setters. They also check that a pipelined plan, analyse and
 * finish run matches plain processing bit for bit. The saw ramp ties each sample's value to its
 * index, so a repeated, dropped or shifted sample shows up as a wrong value.
 */
#include "ZEnhancementBay.h"
#include "vj_exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
using vesk::ZBuffer;
using vesk::ZEnhancementBay;
using Signals = std::vector<std::vector<float>>;

constexpr double pi = 3.14159265358979323846;
// One ramp step is 1/4096, about 2.44e-4. That is well above the 2e-5 and 1e-4 tolerances used
// below, so a one-sample shift always fails a comparison.
constexpr int sawPeriod = 4096;

// A rising ramp that wraps every sawPeriod samples: each sample names its own index.
float saw (long t)
{
    // Times before zero read as 0. Past each multiple of sawPeriod the value falls back to 0: t =
    // 4097 gives 1/4096.
    return t < 0 ? 0.0f : (float) (t % sawPeriod) / (float) sawPeriod;
}

// The offset shifts the ramp, so the second channel differs from the first and a channel swap
// cannot pass.
std::vector<float> sawSignal (size_t length, long offset = 0)
{
    std::vector<float> x (length);
    for (size_t t = 0; t < length; ++t)
        x[t] = saw ((long) t + offset);
    return x;
}

// Owns one block of buffers per channel and runs whole signals through a bay.
class BayRunner
{
public:
    // channels must be at most two, the size of inPtr and outPtr. For a mono runner the second
    // pointer slots stay null.
    BayRunner (int channels, int blockSize) : n (blockSize)
    {
        for (int c = 0; c < channels; ++c)
        {
            in.push_back (std::make_unique<ZBuffer> (n, "in"));
            out.push_back (std::make_unique<ZBuffer> (n, "out"));
            inPtr[c] = in.back().get();
            outPtr[c] = out.back().get();
        }
    }

    // beforeBlock gets the block index before that block's input is copied, so a setting made
    // there applies from that block on, as it would between blocks.
    Signals run (ZEnhancementBay& bay, const Signals& input, const std::function<void (int)>& beforeBlock = {})
    {
        // Every channel is assumed to be as long as channel 0. Samples past the last whole block
        // keep their initial 0.
        Signals result (input.size(), std::vector<float> (input[0].size()));

        // Only whole blocks run: with n = 512, a 1000-sample input runs one block, and samples 512
        // to 999 stay 0 in the result.
        for (size_t start = 0, block = 0; start + (size_t) n <= input[0].size(); start += (size_t) n, ++block)
        {
            if (beforeBlock)
                beforeBlock ((int) block);

            for (size_t c = 0; c < input.size(); ++c)
                std::copy_n (input[c].begin() + (long) start, n, in[c]->getData());

            // The same pointer arrays go in every time, so the bay sees the same buffers on every
            // call.
            bay.process (inPtr, outPtr, n);

            for (size_t c = 0; c < input.size(); ++c)
                std::copy_n (out[c]->getData(), n, result[c].begin() + (long) start);
        }

        return result;
    }

private:
    int n;
    // These own the buffers, while inPtr and outPtr are the raw arrays that process takes.
    std::vector<std::unique_ptr<ZBuffer>> in, out;
    ZBuffer* inPtr[2] = {};
    ZBuffer* outPtr[2] = {};
};

// Prepared as the audio processor does it: prepare, sample rate, block size, preset and amount.
std::unique_ptr<ZEnhancementBay> makeBay (float sampleRate, int blockSize, int preset, float amount, int channels = 2)
{
    // The channel count must be 1 or 2; the lifecycle test expects a vj_dsp_exception otherwise.
    auto bay = std::make_unique<ZEnhancementBay> ("Enhance", channels);
    bay->prepare();
    bay->setSampleRate (sampleRate);
    bay->setBlockSize (blockSize);
    bay->setAmount (amount);
    bay->setPreset (preset); // settles in the amount's state, no switch pending
    return bay;
}

// Runs one silent block, so that settings chosen between blocks are taken over.
void runSilentBlock (ZEnhancementBay& bay)
{
    // The runner is sized from the bay's own channel count and block size, so exactly one process
    // call runs.
    BayRunner runner (bay.getNumChannels(), bay.getBlockSize());
    runner.run (bay, Signals ((size_t) bay.getNumChannels(), std::vector<float> ((size_t) bay.getBlockSize(), 0.0f)));
}

// Every band flat at the given makeup, following its level at once: the processed path is then a pure
// gain and delay, told apart from the dry path by its gain alone.
void makeFlat (ZEnhancementBay& bay, float makeupDb)
{
    // The second argument is true only for a 0 dB makeup, so makeFlat(0) and makeFlat(6.02) also
    // differ in that flag. A processed gain of 2 gives 20·log10(2), about 6.02 dB.
    for (unsigned b = 0; b < 3; ++b)
        bay.setBand (b, makeupDb == 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, makeupDb, 0.0f, 0.0f);
}

//==============================================================================
struct LatencyCase
{
    float sampleRate;
    int blockSize;
};

// Each parameter pairs a sample rate with the block size that the bay is prepared for.
class EnhancementBayLatency : public testing::TestWithParam<LatencyCase>
{
};

// Amount 0 tests the dry path and amount 1 the processed path. With flat 0 dB bands, both must
// give the input delayed by exactly n samples.
TEST_P (EnhancementBayLatency, BothPathsDelayByTheReportedLatency)
{
    const auto p = GetParam();
    const auto n = p.blockSize;
    BayRunner runner (2, n);

    for (const float amount : { 0.0f, 1.0f })
    {
        auto bay = makeBay (p.sampleRate, n, 0, amount);
        // The latency is expected to equal the block size.
        ASSERT_EQ (bay->getLatency(), n);
        makeFlat (*bay, 0.0f);

        const auto input = sawSignal ((size_t) n * 12);
        const auto out = runner.run (*bay, { input, sawSignal ((size_t) n * 12, 77) });

        // Checking starts at n, because the first n output samples come from the delay's initial
        // content rather than the input.
        for (size_t t = (size_t) n; t < input.size(); ++t)
        {
            ASSERT_NEAR (out[0][t], saw ((long) t - n), 2e-5f) << "amount " << amount << ", t = " << t;
            ASSERT_NEAR (out[1][t], saw ((long) t - n + 77), 2e-5f) << "amount " << amount << ", t = " << t;
        }
    }
}

// With its presets' real gains the processed path is a linear-phase filter: an impulse comes out
// symmetric about the reported latency, and largest there.
TEST_P (EnhancementBayLatency, ImpulseResponseIsCentredOnTheLatency)
{
    const auto p = GetParam();
    const auto n = p.blockSize;
    BayRunner runner (2, n);

    // Every preset is tested at full amount with its real band settings, not flattened.
    for (int preset = 0; preset < ZEnhancementBay::presetCount; ++preset)
    {
        auto bay = makeBay (p.sampleRate, n, preset, 1.0f);
        // With the impulse at 3n and an n-sample latency, the centre falls at 4n. The samples
        // checked from 3n+1 to 5n-1 then lie within the 8n-sample signal.
        const auto impulseAt = (size_t) n * 3;
        std::vector<float> input ((size_t) n * 8, 0.0f);
        input[impulseAt] = 0.5f;

        const auto out = runner.run (*bay, { input, input });
        const auto centre = impulseAt + (size_t) bay->getLatency();
        const auto peak = std::abs (out[0][centre]);
        // The input impulse is 0.5, so a peak below 0.05 means the response is not centred where
        // it is read.
        ASSERT_GT (peak, 0.05f) << "preset " << preset;

        for (size_t d = 1; d < (size_t) n; ++d)
        {
            // The tolerance grows with the peak, so presets with a large gain are held to the same
            // relative symmetry.
            ASSERT_NEAR (out[0][centre + d], out[0][centre - d], 1e-6f + 1e-5f * peak)
                << "preset " << preset << ", offset " << d;
            ASSERT_LE (std::abs (out[0][centre + d]), peak) << "preset " << preset << ", offset " << d;
        }

        // Both channels carry the same impulse, so the outputs must be identical to the bit.
        EXPECT_EQ (out[0], out[1]) << "both channels share one filter";
    }
}

// 32 kHz puts preset 6's 18 kHz crossover above half the rate.
INSTANTIATE_TEST_SUITE_P (Rates, EnhancementBayLatency,
                          testing::Values (LatencyCase { 44100.0f, 512 }, LatencyCase { 48000.0f, 512 },
                                           LatencyCase { 96000.0f, 512 }, LatencyCase { 32000.0f, 512 },
                                           LatencyCase { 22050.0f, 256 }));

//==============================================================================
struct SwitchCase
{
    const char* name;
    // There is one entry per block. Entry 0 also chooses the amount that makeBay starts with, so
    // block 0 does not switch.
    std::vector<bool> onPerBlock;
};

class EnhancementBaySwitching : public testing::TestWithParam<SwitchCase>
{
};

// After every switch the old path stays on the output for exactly one block, then the new path follows
// with the same delay: the counter comes out with no repeated, dropped or shifted sample.
TEST_P (EnhancementBaySwitching, CounterPassesWithoutRepeatDropOrShift)
{
    const auto& schedule = GetParam().onPerBlock;
    const int n = 512;
    const float processedGain = 2.0f;
    // Any amount above 0 switches the processed path on; 0.6 is simply a value that is not 0.
    auto bay = makeBay (44100.0f, n, 0, schedule[0] ? 0.6f : 0.0f);
    // The processed path then doubles every sample, while the dry path passes it at gain 1. The
    // gain alone shows which path is on the output.
    makeFlat (*bay, 20.0f * std::log10 (processedGain));

    const auto blocks = schedule.size();
    const auto input = sawSignal ((size_t) n * blocks);
    BayRunner runner (2, n);
    const auto out = runner.run (*bay, { input, input },
                                 [&] (int block) { bay->setAmount (schedule[(size_t) block] ? 0.6f : 0.0f); });

    // Block 0 is skipped because its output is the delay's initial content.
    for (size_t block = 1; block < blocks; ++block)
    {
        const auto switched = schedule[block] != schedule[block - 1];
        // For OnOffOn at block 3 (on to off), the block is switched, so the previous state (on) is
        // still on the output and the gain is 2. At block 4 it is off with no switch, so the gain
        // is 1.
        const auto processedOnOutput = switched ? schedule[block - 1] : schedule[block];
        const auto gain = processedOnOutput ? processedGain : 1.0f;

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            const auto t = block * (size_t) n + i;
            // The tolerance of 1e-4 is below the doubled ramp step of about 4.9e-4, so a shifted
            // sample still fails.
            ASSERT_NEAR (out[0][t], gain * saw ((long) t - n), 1e-4f) << "block " << block << ", sample " << i;
        }
    }
}

// The last argument makes each case's name part of the test name.
INSTANTIATE_TEST_SUITE_P (
    Schedules, EnhancementBaySwitching,
    testing::Values (SwitchCase { "OnOffOn", { true, true, true, false, false, false, true, true, true } },
                     SwitchCase { "OffOnOff", { false, false, true, true, true, false, false, false } },
                     SwitchCase { "EveryBlock", { true, false, true, false, true, false, true, false, true } },
                     SwitchCase { "ShortPulses", { false, true, false, false, true, true, false, true, true } }),
    [] (const testing::TestParamInfo<SwitchCase>& info) { return std::string (info.param.name); });

//==============================================================================
struct BandExpect
{
    bool bypass;
    float ratio, range, makeup, attack, release;
};

struct PresetExpect
{
    // previousPreset is set in makeBay before the preset under test, to show which values the new
    // preset overwrites and which it inherits.
    int preset, previousPreset;
    float crossovers[2];
    BandExpect bands[3];
};

// The "lift" band is ratio 3, range 9, makeup 9 and 5 ms times; the neutral band is ratio 1 with
// everything else 0. The On and Off versions differ only in bypass.
constexpr BandExpect liftOn { false, 3.0f, 9.0f, 9.0f, 5.0f, 5.0f };
constexpr BandExpect liftOff { true, 3.0f, 9.0f, 9.0f, 5.0f, 5.0f };
constexpr BandExpect neutralOn { false, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
constexpr BandExpect neutralOff { true, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };

TEST (EnhancementBayPresets, EachPresetSetsItsBands)
{
    // The two preset 6 rows show that it sets only the upper crossover (18000). The lower one
    // stays 500 after preset 2 and 200 after preset 0.
    const PresetExpect cases[] = {
        { 0, 3, { 200.0f, 6000.0f }, { liftOn, neutralOff, liftOn } },
        { 1, 0, { 250.0f, 6000.0f }, { neutralOn, liftOn, { true, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f } } },
        { 2, 0, { 500.0f, 6000.0f }, { neutralOff, liftOn, liftOn } },
        { 3, 0, { 250.0f, 6000.0f }, { liftOn, neutralOff, neutralOff } },
        { 4, 0, { 500.0f, 6000.0f }, { liftOff, liftOn, neutralOff } },
        { 5, 0, { 500.0f, 6000.0f }, { liftOff, neutralOff, liftOn } },
        { 6, 2, { 500.0f, 18000.0f }, { { false, 0.1f, 18.0f, 0.0f, 5.0f, 5.0f }, neutralOff, liftOff } },
        { 6, 0, { 200.0f, 18000.0f }, { { false, 0.1f, 18.0f, 0.0f, 5.0f, 5.0f }, neutralOff, liftOff } },
    };

    BayRunner runner (2, 512);
    const Signals silence (2, std::vector<float> (512, 0.0f));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "preset " << c.preset << " after " << c.previousPreset);
        auto bay = makeBay (44100.0f, 512, c.previousPreset, 0.0f);
        bay->setPreset (c.preset);
        EXPECT_EQ (bay->getPreset(), c.preset);
        // One silent block is needed because a preset chosen between blocks only reaches the
        // compressor at the next block.
        runner.run (*bay, silence);

        const auto& comp = *bay->getCompressor();
        EXPECT_EQ (comp.crossovers[0], c.crossovers[0]);
        EXPECT_EQ (comp.crossovers[1], c.crossovers[1]);

        for (unsigned b = 0; b < 3; ++b)
        {
            const auto& e = c.bands[b];
            EXPECT_EQ (comp.bypass[b], e.bypass) << "band " << b;
            EXPECT_EQ (comp.ratio[b], e.ratio) << "band " << b;
            EXPECT_EQ (comp.range[b], e.range) << "band " << b;
            EXPECT_EQ (comp.makeup[b], e.makeup) << "band " << b;
            EXPECT_EQ (comp.attack[b], e.attack) << "band " << b;
            EXPECT_EQ (comp.release[b], e.release) << "band " << b;
            // A 5 ms time is expected to give 0.99743 at 44.1 kHz, and a zero time a coefficient
            // of 0.
            EXPECT_NEAR (comp.attackCoefficient[b], e.attack == 5.0f ? 0.99743f : 0.0f, 1e-5f) << "band " << b;
            EXPECT_NEAR (comp.releaseCoefficient[b], e.release == 5.0f ? 0.99743f : 0.0f, 1e-5f) << "band " << b;
            EXPECT_EQ (comp.knee[b], 2.0f) << "band " << b;
            EXPECT_EQ (comp.threshold[b], -20.0f) << "switched off, the thresholds stay";
        }
    }
}

TEST (EnhancementBayPresets, PresetSurvivesPrepareAndSixStartsFromTheDefaultCrossover)
{
    auto bay = makeBay (44100.0f, 512, 4, 0.0f);
    // Changing the block size after setup keeps the preset and moves the latency to the new size,
    // 256.
    bay->setBlockSize (256);
    EXPECT_EQ (bay->getPreset(), 4);
    EXPECT_EQ (bay->getLatency(), 256);
    EXPECT_TRUE (bay->getCompressor()->bypass[0]);
    EXPECT_FALSE (bay->getCompressor()->bypass[1]);
    EXPECT_EQ (bay->getCompressor()->crossovers[0], 500.0f);

    // Preset 6 leaves the lower crossover alone, so after prepare it is the default 1000 rather
    // than preset 4's 500.
    bay->setPreset (6);
    bay->prepare();
    EXPECT_EQ (bay->getCompressor()->crossovers[0], 1000.0f);
    EXPECT_EQ (bay->getCompressor()->crossovers[1], 18000.0f);
}

// A preset chosen while blocks run is taken over whole at the start of the next block, which starts
// afresh: no switch in progress, even one the amount had just asked for.
TEST (EnhancementBayPresets, PresetIsTakenOverAtTheNextBlockAndEndsAnySwitch)
{
    BayRunner runner (2, 512);
    const Signals silence (2, std::vector<float> (512, 0.0f));

    // Preset 3 is valid. Preset 9 is out of range: getPreset reports it, but the bands keep preset
    // 0's 200 Hz crossover.
    for (const int preset : { 3, 9 })
    {
        auto bay = makeBay (44100.0f, 512, 0, 0.0f);
        runner.run (*bay, silence);

        // Raising the amount from 0 would start a switch on the next block. The preset set in the
        // same gap is expected to cancel it.
        bay->setAmount (0.5f);
        bay->setPreset (preset);
        EXPECT_EQ (bay->getCompressor()->crossovers[0], 200.0f) << "nothing changes before the block";

        runner.run (*bay, silence);
        // Only a valid preset changes the crossover; for 9, preset 0's 200 Hz stays.
        EXPECT_EQ (bay->getCompressor()->crossovers[0], preset == 3 ? 250.0f : 200.0f);
        EXPECT_FALSE (bay->getSwitch().isInTransition()) << "preset " << preset;
        EXPECT_EQ (bay->getSwitch().getPreviousEnabled(), 1);
        EXPECT_EQ (bay->getPreset(), preset);
    }
}

//==============================================================================
TEST (EnhancementBayAmount, AmountSetsTheThresholdsAndSwitches)
{
    BayRunner runner (2, 512);
    const Signals silence (2, std::vector<float> (512, 0.0f));
    auto bay = makeBay (44100.0f, 512, 0, 0.0f);

    struct
    {
        // In these cases the threshold follows -100 + 83.5·amount dB: 1 gives -16.5 and 0.5 gives
        // -58.25. 1e-6 lies within 1e-4 of -100, yet it still switches the bay on. Only exactly 0
        // switches it off.
        float amount, thresholdDb;
        int enabled;
    } const cases[] = { { 1.0f, -16.5f, 1 }, { 0.5f, -58.25f, 1 }, { 1e-6f, -100.0f, 1 }, { 0.0f, -100.0f, 0 } };

    for (const auto& c : cases)
    {
        bay->setAmount (c.amount);
        EXPECT_EQ (bay->getAmount(), c.amount);
        // The amount reaches the switch and the thresholds only when a block runs.
        runner.run (*bay, silence);

        EXPECT_EQ (bay->getSwitch().getPreviousEnabled(), c.enabled) << "amount " << c.amount;
        for (unsigned b = 0; b < 3; ++b)
            EXPECT_NEAR (bay->getCompressor()->threshold[b], c.thresholdDb, 1e-4f) << "amount " << c.amount;
    }
}

// Preset 0 at full amount: quiet programme in the outer bands is lifted by the full 9 dB makeup, the
// bypassed middle band passes unchanged. Tones sit on bins of the analysis grid.
TEST (EnhancementBayAmount, QuietOuterBandsAreLiftedByTheMakeup)
{
    const int n = 512;
    struct
    {
        // The tone cos(pi·bin·t/n) has a period of 2n/bin samples. Bin 0 is DC, in the low band.
        // Bin 72 is about 3101 Hz, inside the 200 to 6000 Hz middle band. Bin 400 is about 17227
        // Hz, in the high band.
        int bin;
        float expectedGainDb;
    } const cases[] = { { 0, 9.0f }, { 72, 0.0f }, { 400, 9.0f } };

    BayRunner runner (2, n);

    for (const auto& c : cases)
    {
        auto bay = makeBay (44100.0f, n, 0, 1.0f);
        std::vector<float> tone ((size_t) n * 8);
        // An amplitude of 0.01 keeps the tone quiet, so the outer bands get their full makeup. 9
        // dB is a linear gain of about 2.818.
        for (size_t t = 0; t < tone.size(); ++t)
            tone[t] = 0.01f * (float) std::cos (pi * c.bin * (double) t / n + 0.4);

        const auto out = runner.run (*bay, { tone, tone });
        const auto gain = std::pow (10.0f, c.expectedGainDb / 20.0f);

        // Checking starts at block 4 so that the envelopes have settled; the output is the scaled
        // tone delayed by n.
        for (size_t t = (size_t) n * 4; t < tone.size(); ++t)
            ASSERT_NEAR (out[0][t], gain * tone[t - (size_t) n], 1e-6f) << "bin " << c.bin << ", t = " << t;
    }
}

//==============================================================================
TEST (EnhancementBayLifecycle, ChannelCountsOutsideOneToTwoAreRefused)
{
    // Each of these counts makes the constructor throw a vj_dsp_exception.
    for (const int channels : { -1, 0, 3, 8 })
        EXPECT_THROW (ZEnhancementBay ("Enhance", channels), vesk_juce::vj_dsp_exception) << channels;

    // A mono bay runs a mono compressor: no second channel is touched on either path.
    auto bay = makeBay (44100.0f, 256, 0, 0.0f, 1);
    makeFlat (*bay, 0.0f);
    EXPECT_EQ (bay->getCompressor()->getNumChannels(), 1u);

    BayRunner runner (1, 256);
    const auto input = sawSignal (256 * 10);
    // Switching from amount 0 to 1 at block 5 must not disturb the ramp. With 0 dB flat bands,
    // both paths are a pure n-sample delay.
    const auto out = runner.run (*bay, { input }, [&] (int block) { bay->setAmount (block < 5 ? 0.0f : 1.0f); });

    for (size_t t = 256; t < input.size(); ++t)
        ASSERT_NEAR (out[0][t], saw ((long) t - 256), 2e-5f) << "t = " << t;
}

TEST (EnhancementBayLifecycle, SampleRateBeforePrepareIsKeptAndUnusableValuesAreIgnored)
{
    ZEnhancementBay bay ("Enhance", 2);
    // A rate set before prepare is kept for it. The later 0 and NaN are expected to leave 48000 in
    // place.
    bay.setSampleRate (48000.0f);
    bay.reset();
    bay.setSampleRate (0.0f);
    bay.setSampleRate (std::nanf (""));
    EXPECT_EQ (bay.getCompressor(), nullptr);

    ZBuffer in0 (512, "in"), in1 (512, "in"), out0 (512, "out"), out1 (512, "out");
    // The sentinel 3.0 shows whether process wrote anything.
    std::fill_n (out0.getData(), 512, 3.0f);
    ZBuffer* in[] = { &in0, &in1 };
    ZBuffer* out[] = { &out0, &out1 };
    bay.process (in, out, 512);
    EXPECT_EQ (out0.getData()[0], 3.0f) << "nothing runs before prepare";

    bay.prepare();
    EXPECT_EQ (bay.getCompressor()->getSampleRate(), 48000.0f);
    // Without setBlockSize the latency is expected to be 512.
    EXPECT_EQ (bay.getLatency(), 512);

    // A count of 513 is larger than the 512-sample block, so process is expected to refuse it and
    // leave the sentinel.
    bay.process (in, out, 513);
    EXPECT_EQ (out0.getData()[0], 3.0f) << "a count above the block size is refused";
}

TEST (EnhancementBayLifecycle, SampleRateKeepsBandsAndRefusedBlockSizeKeepsTheBay)
{
    auto bay = makeBay (44100.0f, 512, 2, 1.0f);
    runSilentBlock (*bay);
    const auto coefficient = bay->getCompressor()->attackCoefficient[1];
    // A new rate reaches the compressor but keeps the already computed band coefficients, the
    // crossovers and the latency.
    bay->setSampleRate (96000.0f);
    EXPECT_EQ (bay->getCompressor()->getSampleRate(), 96000.0f);
    EXPECT_EQ (bay->getCompressor()->attackCoefficient[1], coefficient);
    EXPECT_EQ (bay->getCompressor()->crossovers[0], 500.0f);
    EXPECT_EQ (bay->getLatency(), 512);

    // The block size 300 is refused with an exception, and block size, latency and compressor stay
    // at 512.
    EXPECT_THROW (bay->setBlockSize (300), vesk_juce::vj_dsp_exception);
    EXPECT_EQ (bay->getBlockSize(), 512);
    EXPECT_EQ (bay->getLatency(), 512);
    EXPECT_EQ (bay->getCompressor()->getBlockSize(), 512);
}

//==============================================================================
// Runs audioWork on a thread of its own while this thread repeats messageStep, from before the first block
// until after the last.
void whileBlocksRun (const std::function<void()>& audioWork, const std::function<void (int)>& messageStep)
{
    // started is set only after the first messageStep, so the message thread always acts before
    // the first block. The loop then keeps it running until done, so the setters overlap the whole
    // audio run.
    std::atomic<bool> started { false }, done { false };
    std::thread audio (
        [&]
        {
            while (!started)
                std::this_thread::yield();

            audioWork();
            done = true;
        });

    for (int i = 0; !done; ++i)
    {
        messageStep (i);
        started = true;
    }

    // The join has to come before return, because the thread captures the two atomics and the
    // std::function objects by reference.
    audio.join();
}

// The message thread sets an amount of 0 again and again while blocks run: the audio thread must never
// see the bay switched on in between, so the dry path stays on the output throughout.
TEST (EnhancementBayThreads, RepeatedZeroAmountNeverSwitchesOn)
{
    // Small blocks and many of them give many chances for a setter call to interleave with a
    // block.
    const int n = 64;
    const int blocks = 3000;
    auto bay = makeBay (44100.0f, n, 0, 0.0f);
    // With 6 dB flat bands, any block on the processed path would show nearly double values, so
    // ASSERT_EQ on the dry delay catches even one.
    makeFlat (*bay, 6.0f);
    BayRunner runner (2, n);
    const auto input = sawSignal ((size_t) n * blocks);

    Signals out;
    whileBlocksRun ([&] { out = runner.run (*bay, { input, input }); }, [&] (int) { bay->setAmount (0.0f); });

    for (size_t t = (size_t) n; t < input.size(); ++t)
        ASSERT_EQ (out[0][t], saw ((long) t - n)) << "t = " << t;
}

// Presets chosen on the message thread while blocks run reach the compressor whole: after every block,
// its bands are exactly those of one preset, never a mix of two.
TEST (EnhancementBayThreads, PresetsArriveWhole)
{
    const int n = 64;
    auto bay = makeBay (44100.0f, n, 0, 1.0f);
    BayRunner runner (2, n);

    struct Bands
    {
        // The arrays are sized to match the compressor's members that they are copied from.
        // release and knee are not compared.
        std::array<float, 8> ratio, range, makeup, attackCoefficient;
        std::array<bool, 8> bypass;
        float crossover0, crossover1;

        explicit Bands (const vesk::ZLinPhMultibandCompressor& c)
            : ratio (c.ratio), range (c.range), makeup (c.makeup), attackCoefficient (c.attackCoefficient),
              bypass (c.bypass), crossover0 (c.crossovers[0]), crossover1 (c.crossovers[1])
        {
        }

        bool operator== (const Bands& o) const
        {
            return ratio == o.ratio && range == o.range && makeup == o.makeup
                   && attackCoefficient == o.attackCoefficient && bypass == o.bypass && crossover0 == o.crossover0
                   && crossover1 == o.crossover1;
        }
    };

    std::vector<Bands> presets;
    // Only presets 0 to 5 are used, since preset 6 inherits the lower crossover of whichever
    // preset came before it.
    for (int p = 0; p < 6; ++p)
    {
        auto probe = makeBay (44100.0f, n, p, 1.0f);
        runSilentBlock (*probe);
        presets.emplace_back (*probe->getCompressor());
    }

    int mixed = 0;
    const Signals block (2, sawSignal ((size_t) n));
    whileBlocksRun (
        [&]
        {
            // The bay is sampled after every block; a band set that matches none of the six
            // presets counts as mixed.
            for (int i = 0; i < 2000; ++i)
            {
                runner.run (*bay, block);
                const Bands now (*bay->getCompressor());
                if (std::find (presets.begin(), presets.end(), now) == presets.end())
                    ++mixed;
            }
        },
        [&] (int i) { bay->setPreset (i % 6); });

    EXPECT_EQ (mixed, 0);
}

} // namespace

// Blocks in flight as the processor's pipeline runs them: a block is planned and analysed before the
// one before it gets its gains and synthesis, in the compressor's other slot. Amount switches (with
// their transitions), band settings and a preset change between blocks give the output of block by
// block, to the bit.
TEST (EnhancementBayThreads, PlannedBlocksInFlightGiveTheOutputOfBlockByBlock)
{
    const int n = 512;
    const int blocks = 120;
    std::vector<float> left ((size_t) (n * blocks)), right (left.size());

    for (size_t t = 0; t < left.size(); ++t)
    {
        // The left level alternates every 6000 samples between 0.5 and 0.05, so the envelopes keep
        // moving. The right channel is a 3100 Hz tone scaled by the ramp.
        const auto loud = (t / 6000) % 2 == 0 ? 0.5 : 0.05;
        left[t] =
            (float) (loud * std::sin (2.0 * pi * 220.0 * (double) t / 44100.0) + 0.1 * std::sin ((double) t * 0.7));
        right[t] = (float) (0.3 * std::sin (2.0 * pi * 3100.0 * (double) t / 44100.0) * (double) saw ((long) t));
    }

    // These settings switch off at block 10, on at 13 and off again at 14, one block after the
    // previous switch. Then come a band change and two preset changes.
    const auto settings = [] (ZEnhancementBay& bay, int block)
    {
        if (block == 10)
            bay.setAmount (0.0f);
        if (block == 13)
            bay.setAmount (0.8f);
        if (block == 14)
            bay.setAmount (0.0f);
        if (block == 30)
            bay.setAmount (0.6f);
        if (block == 50)
            bay.setBand (1, false, 900.0f, 0.0f, 2.0f, 12.0f, 3.0f, 0.01f, 0.1f);
        if (block == 70)
            bay.setPreset (3);
        if (block == 90)
            bay.setPreset (5);
    };

    // The reference runs plain process calls with the same settings before each block, giving the
    // expected output.
    auto reference = makeBay (44100.0f, n, 0, 0.5f);
    BayRunner runner (2, n);
    const auto expected = runner.run (*reference, { left, right }, [&] (int block) { settings (*reference, block); });

    auto bay = makeBay (44100.0f, n, 0, 0.5f);
    // There are two slots, picked by block parity. The same parity goes to planBlock as the
    // compressor slot, so block b is analysed while block b-1 still holds the other slot.
    struct InFlight
    {
        std::array<std::unique_ptr<ZBuffer>, 2> in, out;
        ZBuffer* inPtr[2];
        ZBuffer* outPtr[2];
        ZEnhancementBay::BlockPlan plan;
        // runs holds planBlock's result. When it is false, the block's output buffers are copied
        // as they stand, with no link or finish step.
        bool runs = false;
    };

    std::array<InFlight, 2> flight;

    for (auto& f : flight)
        for (size_t c = 0; c < 2; ++c)
        {
            f.in[c] = std::make_unique<ZBuffer> (n, "in");
            f.out[c] = std::make_unique<ZBuffer> (n, "out");
            f.inPtr[c] = f.in[c].get();
            f.outPtr[c] = f.out[c].get();
        }

    Signals actual (2, std::vector<float> (left.size()));
    // linkChannels has to run for a block before finishChannel for either of its channels.
    const auto finish = [&] (int block)
    {
        auto& f = flight[(size_t) block % 2];

        if (f.runs)
            bay->linkChannels (f.plan);

        for (int c = 0; c < 2; ++c)
        {
            if (f.runs)
                bay->finishChannel (c, f.inPtr[c], f.outPtr[c], f.plan);

            std::copy_n (f.out[(size_t) c]->getData(), n, actual[(size_t) c].begin() + (long) block * n);
        }
    };

    for (int block = 0; block < blocks; ++block)
    {
        // Settings go in before planBlock, just as the reference applies them before process.
        settings (*bay, block);
        auto& f = flight[(size_t) block % 2];
        std::copy_n (left.begin() + (long) block * n, n, f.in[0]->getData());
        std::copy_n (right.begin() + (long) block * n, n, f.in[1]->getData());
        f.runs = bay->planBlock (f.inPtr, f.outPtr, n, (unsigned) block % 2, f.plan);

        for (int c = 0; c < 2; ++c)
            bay->analyseChannel (c, f.inPtr[c], f.plan);

        // Block b is planned and analysed before block b-1 is finished; that order is what keeps
        // two blocks in flight.
        if (block > 0)
            finish (block - 1);
    }

    // The loop never finishes the last block, so it is finished here.
    finish (blocks - 1);

    // Equality is exact: the pipelined order must reproduce the reference to the bit.
    for (size_t c = 0; c < 2; ++c)
        for (size_t t = 0; t < left.size(); ++t)
            ASSERT_EQ (actual[c][t], expected[c][t]) << "channel " << c << ", t = " << t;

    // The switch went through its transitions and the preset reset the bay, as block by block.
    EXPECT_EQ (bay->getSwitch().getPreviousEnabled(), reference->getSwitch().getPreviousEnabled());
    // The last preset set was 5, at block 90.
    EXPECT_EQ (bay->getPreset(), 5);
}
