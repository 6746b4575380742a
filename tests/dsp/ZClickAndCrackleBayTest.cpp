/*
 * Tests of ZClickAndCrackleBay cover several behaviours: each stage and the whole bay delay the
 * signal by exactly the latency they report; switching the bay on and off mid-stream keeps every
 * sample in place and holds the old path for nine blocks; the amount sets both detector
 * thresholds; and clicks and crackle are removed while clean sines, real programme and short
 * sounds after silence pass. BayRunner owns one input and one output buffer per channel, feeds
 * zero-padded blocks to process and appends each output block to results. Tests drive blocks in
 * order and read results afterwards, removing the latency to compare output with input.
 */
#include "ZClickAndCrackleBay.h"
#include "ZBuffer.h"
#include "ZClickProcessor.h"
#include "ZCrackleProcessor.h"
#include "vj_exception.h"

#include "ProcessorRuns.h"
#include "ProgrammeSignals.h"
#include "WorldMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace vesk;

namespace
{

// Pi is taken as acos(-1), so twoPi is one full cycle in radians for the sine and beep generators
// below.
const double twoPi = 2.0 * std::acos (-1.0);

using Signal = std::vector<float>;
using tavlin::test::maxDelayedError;

Signal sine (int length, double frequency, double amplitude, float rate = 44100.0f)
{
    Signal x ((size_t) length);
    for (int t = 0; t < length; ++t)
        x[(size_t) t] = (float) (amplitude * std::sin (twoPi * frequency * t / rate));
    return x;
}

/** Runs whole blocks of every channel through the bay; the input is zero-padded to whole blocks. */
class BayRunner
{
public:
    // Channel count and block size are read from the bay once, here, so the bay's block size must
    // be set before a runner is built. The buffers are owned by inputs and outputs, while in and
    // out hold their raw pointers in the array form that process takes.
    explicit BayRunner (ZClickAndCrackleBay& bayToRun)
        : bay (bayToRun), channels (bay.getNumChannels()), blockSize (bay.getBlockSize())
    {
        for (int c = 0; c < channels; ++c)
        {
            inputs.push_back (std::make_unique<ZBuffer> (blockSize, "in"));
            outputs.push_back (std::make_unique<ZBuffer> (blockSize, "out"));
            in[c] = inputs.back().get();
            out[c] = outputs.back().get();
        }
    }

    /** Processes block b of the signals and appends it to the outputs. */
    void runBlock (const std::vector<Signal>& x, int b)
    {
        // resize keeps what earlier calls appended, so results grow block by block across calls.
        results.resize ((size_t) channels);

        for (int c = 0; c < channels; ++c)
        {
            inputs[(size_t) c]->clear();
            const auto& source = x[(size_t) c];
            for (int i = 0; i < blockSize; ++i)
            {
                // Block b covers samples b·blockSize up to b·blockSize+blockSize−1 (block 2 of
                // 512: 1024 to 1535). Samples past the end of a channel are fed as zero.
                const auto t = (size_t) (b * blockSize + i);
                inputs[(size_t) c]->getData()[i] = t < source.size() ? source[t] : 0.0f;
            }
        }

        bay.process (in, out, blockSize);

        // Every call appends exactly blockSize samples per channel, so results also hold the
        // output produced from zero padding.
        for (int c = 0; c < channels; ++c)
            results[(size_t) c].insert (results[(size_t) c].end(), out[c]->getData(), out[c]->getData() + blockSize);
    }

    void runAll (const std::vector<Signal>& x)
    {
        // The division rounds up: 1000 samples in blocks of 512 give 2 blocks, the last ending in
        // 24 zeros. Only channel 0's length sets the count; other channels are padded or cut to
        // it.
        const auto blocks = (int) ((x[0].size() + (size_t) blockSize - 1) / (size_t) blockSize);
        for (int b = 0; b < blocks; ++b)
            runBlock (x, b);
    }

    ZClickAndCrackleBay& bay;
    int channels, blockSize;
    std::vector<std::unique_ptr<ZBuffer>> inputs, outputs;
    // Zero-initialised pointer arrays sized for the bay's largest channel count; only the first
    // channels entries are filled by the constructor.
    ZBuffer* in[ZClickAndCrackleBay::maxChannels] {};
    ZBuffer* out[ZClickAndCrackleBay::maxChannels] {};
    std::vector<Signal> results;
};

// Largest magnitude in [from, to); an empty range gives 0.
float peakOf (const Signal& x, int from, int to)
{
    float peak = 0.0f;
    for (int t = from; t < to; ++t)
        peak = std::max (peak, std::abs (x[(size_t) t]));
    return peak;
}

// The bay is prepared first and then given its rate and block size, the order every test below
// relies on.
std::unique_ptr<ZClickAndCrackleBay> preparedBay (int channels, float rate = 44100.0f, int blockSize = 512)
{
    auto bay = std::make_unique<ZClickAndCrackleBay> ("Declick", channels);
    bay->prepare();
    bay->setSampleRate (rate);
    bay->setBlockSize (blockSize);
    return bay;
}

} // namespace

// The table shows the click stage's latency depends on block size but not on rate, as
// 6·blockSize+776: 3848 at 512, 2312 at 256, 6920 at 1024. The crackle stage holds 291 at every
// block size and rate, and the bay reports their sum: 3848+291 = 4139 and 2312+291 = 2603.
TEST (ZClickAndCrackleBay, EveryStageDelaysByItsReportedLatency)
{
    enum Stage
    {
        click,
        crackle,
        bay
    };

    struct Case
    {
        Stage stage;
        int blockSize;
        float rate;
        int latency;
    };

    const Case cases[] = { { click, 512, 44100.0f, 3848 },   { click, 512, 96000.0f, 3848 },
                           { click, 512, 22050.0f, 3848 },   { click, 256, 44100.0f, 2312 },
                           { click, 1024, 48000.0f, 6920 },  { crackle, 512, 44100.0f, 291 },
                           { crackle, 512, 192000.0f, 291 }, { crackle, 64, 44100.0f, 291 },
                           { bay, 512, 44100.0f, 4139 },     { bay, 512, 96000.0f, 4139 },
                           { bay, 512, 192000.0f, 4139 },    { bay, 256, 44100.0f, 2603 } };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (testing::Message() << "stage " << (int) tc.stage << ", block " << tc.blockSize << ", rate "
                                         << tc.rate);

        // A counter of tiny steps: each output sample names the input sample it came from.
        const int length = (tc.latency / tc.blockSize + 20) * tc.blockSize;
        Signal x ((size_t) length), y;
        // Each sample is (t+1)/2^30, a distinct value scaled by a power of two and so exact in
        // float. The exact equality check below can therefore tell which input sample each output
        // came from.
        for (int t = 0; t < length; ++t)
            x[(size_t) t] = (float) (t + 1) * (1.0f / 1073741824.0f);

        int reported = 0;
        ZBuffer in (tc.blockSize, "in"), out (tc.blockSize, "out");
        // The single stages take buffers by reference, unlike the bay's pointer arrays, and this
        // generic lambda serves both stage types. The latency is read only after the whole signal
        // has run.
        auto runStage = [&] (auto& processor)
        {
            for (int start = 0; start < length; start += tc.blockSize)
            {
                std::copy_n (x.begin() + start, tc.blockSize, in.getData());
                processor.process (in, out, tc.blockSize);
                y.insert (y.end(), out.getData(), out.getData() + tc.blockSize);
            }
            reported = processor.getLatency();
        };

        if (tc.stage == click)
        {
            ZClickProcessor processor (tc.blockSize, tc.rate);
            // Both stages get 30 dB, the threshold that amount 0 gives the bay for clicks and
            // crackle alike (see AmountSetsBothThresholds).
            processor.setThresholdDb (30.0f);
            runStage (processor);
        }
        else if (tc.stage == crackle)
        {
            ZCrackleProcessor processor (tc.blockSize, tc.rate);
            processor.setThresholdDb (30.0f);
            runStage (processor);
        }
        else
        {
            auto processor = preparedBay (1, tc.rate, tc.blockSize);
            BayRunner runner (*processor);
            runner.runAll ({ x });
            y = runner.results[0];
            reported = processor->getLatency();
        }

        EXPECT_EQ (reported, tc.latency);

        // The first latency samples must be exactly zero and every later one the input from
        // exactly latency samples earlier, so any dropped, repeated or reordered sample fails
        // here.
        for (int t = 0; t < length; ++t)
            ASSERT_EQ (y[(size_t) t], t < tc.latency ? 0.0f : x[(size_t) (t - tc.latency)]) << "sample " << t;
    }
}

TEST (ZClickAndCrackleBay, CounterThroughSwitchesRepeatsDropsOrShiftsNoSample)
{
    // A loud counter per channel; the enabled value is switched at random blocks, also back again
    // before a transition has ended. Rounding tolerates the smoother's last-bit changes, not a shift.
    for (float amount : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (testing::Message() << "amount " << amount);
        auto bay = preparedBay (2);
        bay->setAmount (amount);
        BayRunner runner (*bay);

        // 400 blocks of 512 samples.
        const int blocks = 400, length = blocks * 512;
        std::vector<Signal> x (2, Signal ((size_t) length));
        for (int t = 0; t < length; ++t)
        {
            // Counters around a million stay exact integers in float (below 2^24). One rises and
            // one falls, so a channel swap or a one-sample shift changes the rounded value.
            x[0][(size_t) t] = (float) (1000000 + t);
            x[1][(size_t) t] = (float) (1500000 - t);
        }

        // A fixed seed gives the same switching pattern on every run.
        std::mt19937 random (4139);
        std::uniform_int_distribution<int> runLength (1, 14);
        // untilSwitch at 20 puts the first switch in block 19, and runs of 1 to 14 blocks follow.
        // sinceSwitch starts at 100 so that the first switch is never counted as quick.
        int enabled = 1, untilSwitch = 20, switches = 0, quickReversals = 0, sinceSwitch = 100;

        for (int b = 0; b < blocks; ++b)
        {
            if (--untilSwitch == 0)
            {
                enabled = 1 - enabled;
                bay->getEnabledValue() = enabled;
                ++switches;
                // A switch fewer than nine blocks after the previous one lands inside the
                // nine-block hold checked by the next test, so it reverses a transition still
                // running. More than five such reversals are required.
                quickReversals += sinceSwitch < 9 ? 1 : 0;
                sinceSwitch = 0;
                untilSwitch = runLength (random);
            }
            ++sinceSwitch;
            runner.runBlock (x, b);
        }

        EXPECT_GT (switches, 30);
        EXPECT_GT (quickReversals, 5);

        const int latency = bay->getLatency();
        for (int c = 0; c < 2; ++c)
        {
            const auto& y = runner.results[(size_t) c];
            // Checking starts 4096 samples after the latency, past the start-up of the stream.
            for (int t = latency + 4096; t < length; ++t)
            {
                const auto expected = x[(size_t) c][(size_t) (t - latency)];
                ASSERT_EQ (std::lround (y[(size_t) t]), std::lround (expected)) << "channel " << c << ", sample " << t;
                ASSERT_NEAR (y[(size_t) t], expected, 0.05f) << "channel " << c << ", sample " << t;
            }
        }
    }
}

TEST (ZClickAndCrackleBay, AfterASwitchTheOldPathStaysForNineBlocks)
{
    // Clicks sit in the output blocks around each takeover, so that the processed path (clicks
    // removed) and the dry path (clicks kept) differ exactly there.
    const int latency = 4139, blocks = 90, length = blocks * 512;
    const int switchOff = 30, switchOn = 55;
    const float amplitude = 0.03f;
    const auto clean = sine (length, 1000.0, amplitude);
    auto x = clean;

    for (int outputBlock : { switchOff + 8, switchOff + 9, switchOn + 8, switchOn + 9 })
    {
        // The click is placed so it leaves the bay in the middle of the given output block. For
        // block 38: 38·512+256−4139 = 15573.
        const auto at = outputBlock * 512 + 256 - latency;
        for (int i = 0; i < 4; ++i)
            x[(size_t) (at + i)] = 1.0f;
    }

    // The reference bay is never switched, so its output is the processed path that the held
    // blocks must match.
    auto bay = preparedBay (1), reference = preparedBay (1);
    bay->setAmount (0.5f);
    reference->setAmount (0.5f);
    BayRunner runner (*bay), referenceRunner (*reference);
    const std::vector<Signal> input { x };

    for (int b = 0; b < blocks; ++b)
    {
        if (b == switchOff)
            bay->getEnabledValue() = 0;
        if (b == switchOn)
            bay->getEnabledValue() = 1;

        runner.runBlock (input, b);
        referenceRunner.runBlock (input, b);
    }

    const auto& y = runner.results[0];
    const auto& processed = referenceRunner.results[0];
    auto blockEquals = [&] (int b, auto&& expectedAt)
    {
        for (int i = 0; i < 512; ++i)
        {
            const auto t = b * 512 + i;
            if (y[(size_t) t] != expectedAt (t))
                return false;
        }
        return true;
    };
    // Dry output is the input delayed by the latency, zero before the first delayed sample
    // arrives.
    auto dryAt = [&] (int t) { return t < latency ? 0.0f : x[(size_t) (t - latency)]; };
    auto processedAt = [&] (int t) { return processed[(size_t) t]; };

    // Nine blocks of 512 are 4608 samples, more than the 4139-sample latency. Blocks 30 to 38 must
    // match the never-switched bay bit for bit, 39 to 54 must be the delayed input, and 55 to 63
    // stay dry after switching on.
    for (int b = switchOff; b < switchOff + 9; ++b)
        EXPECT_TRUE (blockEquals (b, processedAt)) << "block " << b << " should still be processed";
    for (int b = switchOff + 9; b < switchOn; ++b)
        EXPECT_TRUE (blockEquals (b, dryAt)) << "block " << b << " should be dry";
    for (int b = switchOn; b < switchOn + 9; ++b)
        EXPECT_TRUE (blockEquals (b, dryAt)) << "block " << b << " should still be dry";

    // Both paths differ where the clicks are, and the processed path is back after nine blocks.
    EXPECT_GT (peakOf (y, (switchOff + 9) * 512, (switchOff + 10) * 512), 0.9f);
    // Block 39 is dry and keeps its click above 0.9, while block 38 is still processed and its
    // click is gone. The pair around switching on is blocks 63 (click kept) and 64 (click
    // removed).
    EXPECT_LT (peakOf (y, (switchOff + 8) * 512, (switchOff + 9) * 512), 1.5f * amplitude);
    EXPECT_GT (peakOf (y, (switchOn + 8) * 512, (switchOn + 9) * 512), 0.9f);
    EXPECT_LT (peakOf (y, (switchOn + 9) * 512, (switchOn + 10) * 512), 1.5f * amplitude);
    // After the last takeover the transition has run out.
    EXPECT_FALSE (bay->getSwitch (0).isInTransition());
}

TEST (ZClickAndCrackleBay, ClicksAreRemovedAndACleanSinePassesAtEveryAmount)
{
    // Two channels of sine at -30 dBFS; clicks of 1 to 20 samples, 30 dB above the programme peak
    // (36 dB at amount 0, whose click threshold is 30 dB), one every 3000 samples.
    struct Case
    {
        float amount, clickDb;
    };

    const Case cases[] = { { 0.0f, 36.0f }, { 0.25f, 30.0f }, { 0.5f, 30.0f }, { 0.75f, 30.0f }, { 1.0f, 30.0f } };
    const float amplitude = 0.03f;
    const int length = 2 * 44100, settled = 11025;
    const std::vector<Signal> clean { sine (length, 1000.0, amplitude), sine (length, 700.0, amplitude) };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (testing::Message() << "amount " << tc.amount);
        // Reseeded for each amount, so every amount sees the same click widths and signs. The
        // generator runs on from channel 0 into channel 1, so the two channels get different
        // clicks.
        std::mt19937 random (30);
        std::uniform_int_distribution<int> width (1, 20), sign (0, 1);
        // 30 dB above the 0.03 sine gives 0.03·31.6 ≈ 0.95 and 36 dB gives ≈ 1.89.
        const auto clickLevel = amplitude * std::pow (10.0f, tc.clickDb / 20.0f);
        auto clicky = clean;

        // Clicks start at 12525 and repeat every 3000 samples while a 20-sample click still fits
        // before the end.
        for (auto& channel : clicky)
            for (int at = settled + 1500; at + 20 < length; at += 3000)
            {
                const auto value = sign (random) == 0 ? clickLevel : -clickLevel;
                for (int i = 0, w = width (random); i < w; ++i)
                    channel[(size_t) (at + i)] += value;
            }

        for (bool withClicks : { false, true })
        {
            SCOPED_TRACE (withClicks ? "with clicks" : "clean");
            auto bay = preparedBay (2);
            bay->setAmount (tc.amount);
            BayRunner runner (*bay);
            const auto& x = withClicks ? clicky : clean;
            runner.runAll (x);
            const auto latency = bay->getLatency();

            for (int c = 0; c < 2; ++c)
            {
                const auto& y = runner.results[(size_t) c];
                // The error is measured against the clean sine even for the clicky input, so a
                // click left in place shows up as error.
                const auto error = maxDelayedError (y, clean[(size_t) c], latency, settled, length - latency);

                if (withClicks)
                {
                    // Confirms the input really carries clicks above 0.9, 30 times the sine
                    // amplitude.
                    EXPECT_GT (peakOf (x[(size_t) c], settled, length), 30.0f * amplitude);
                    EXPECT_LT (peakOf (y, settled + latency, length), 1.5f * amplitude) << "channel " << c;
                    EXPECT_LT (error, 2.0f * amplitude) << "channel " << c;
                }
                else
                {
                    // Without clicks, the output must equal the delayed sine exactly at every
                    // amount.
                    EXPECT_EQ (error, 0.0f) << "channel " << c;
                }
            }
        }
    }
}

TEST (ZClickAndCrackleBay, AmountSetsBothThresholds)
{
    struct Case
    {
        float amount;
        double clickDb, crackleDb;
    };

    // The click threshold falls linearly as 30−27·amount (0.5 gives 16.5 dB) and the crackle
    // threshold as 30−20·amount (0.25 gives 25 dB).
    const Case cases[] = { { 0.0f, 30.0, 30.0 }, { 1.0f, 3.0, 10.0 }, { 0.5f, 16.5, 20.0 }, { 0.25f, 23.25, 25.0 } };
    ZClickAndCrackleBay bay ("Declick", 2);

    for (const auto& tc : cases)
    {
        bay.setAmount (tc.amount);
        EXPECT_EQ (bay.getAmount(), tc.amount);
        // The threshold is held as a double value, not an integer.
        EXPECT_TRUE (bay.getClickThresholdValue().getValue().isDouble());
        EXPECT_NEAR ((double) bay.getClickThresholdValue().getValue(), tc.clickDb, 1.0e-5) << tc.amount;
        EXPECT_NEAR ((double) bay.getCrackleThresholdValue().getValue(), tc.crackleDb, 1.0e-5) << tc.amount;
    }
}

TEST (ZClickAndCrackleBay, ChannelCountsBeyondTheSwitchingStateAreRefused)
{
    // Zero, negative and counts above two are refused with vj_dsp_exception at construction.
    for (int channels : { 0, -1, 3, 8 })
        EXPECT_THROW (ZClickAndCrackleBay ("Declick", channels), vesk_juce::vj_dsp_exception) << channels;

    for (int channels : { 1, 2 })
        EXPECT_EQ (ZClickAndCrackleBay ("Declick", channels).getNumChannels(), channels);
}

TEST (ZClickAndCrackleBay, LifecycleEdges)
{
    ZClickAndCrackleBay bay ("Declick", 2);
    // A new bay is enabled and reports no latency until prepared.
    EXPECT_EQ ((int) bay.getEnabledValue().getValue(), 1);
    EXPECT_EQ (bay.getLatency(), 0);

    // Before prepare: a rate is only stored and a block comes out silent.
    bay.setSampleRate (48000.0f);
    BayRunner runner (bay);
    // Before prepare, a block of constant 0.5 comes out as silence on both channels.
    runner.runBlock ({ Signal (512, 0.5f), Signal (512, 0.5f) }, 0);
    EXPECT_EQ (peakOf (runner.results[0], 0, 512), 0.0f);
    EXPECT_EQ (peakOf (runner.results[1], 0, 512), 0.0f);

    EXPECT_TRUE (bay.prepare());
    EXPECT_EQ (bay.getLatency(), 4139);
    // After prepare, the switch counts 4139 samples since its last switch, equal to the latency.
    EXPECT_EQ (bay.getSwitch (0).getSamplesSinceSwitch(), 4139u);

    // Reset after a switch leaves the transition where it was.
    bay.getEnabledValue() = 0;
    runner.runBlock ({ Signal (512, 0.5f), Signal (512, 0.5f) }, 0);
    runner.runBlock ({ Signal (512, 0.5f), Signal (512, 0.5f) }, 0);
    bay.reset();
    // Two blocks after switching off, the switch has counted 1024 = 2·512 samples; reset keeps
    // that count on both channels.
    EXPECT_EQ (bay.getSwitch (0).getSamplesSinceSwitch(), 1024u);
    EXPECT_EQ (bay.getSwitch (1).getSamplesSinceSwitch(), 1024u);
    EXPECT_EQ (bay.getSwitch (0).getPreviousEnabled(), 0);

    // A refused block size keeps the bay as it was.
    EXPECT_THROW (bay.setBlockSize (0), vesk_juce::vj_dsp_exception);
    EXPECT_EQ (bay.getBlockSize(), 512);
    EXPECT_EQ (bay.getLatency(), 4139);
    // A block still runs at the kept size after the refused one.
    runner.runBlock ({ Signal (512, 0.5f), Signal (512, 0.5f) }, 0);
}

//==============================================================================
namespace
{
namespace world = tavlin::test::world;
namespace programme = tavlin::test::programme;

/** One channel through a prepared one-channel bay at the amount, aligned with the input. */
Signal runAligned (const Signal& x, float amount, float rate)
{
    // Pads the input with latency zeros so its tail comes out, then drops the first latency
    // samples and trims to the input length. For 44100 samples with latency 4139, 95 blocks (48640
    // samples) run, 44501 remain after the cut, and 44100 are kept.
    auto bay = preparedBay (1, rate);
    bay->setAmount (amount);
    BayRunner runner (*bay);
    auto padded = x;
    padded.resize (x.size() + (size_t) bay->getLatency(), 0.0f);
    runner.runAll ({ padded });
    auto y = runner.results[0];
    y.erase (y.begin(), y.begin() + bay->getLatency());
    y.resize (x.size());
    return y;
}

double levelChangeDb (const Signal& x, const Signal& y)
{
    // Energy ratio of output to input in dB over the length of x; y must be at least as long. An
    // output at half the amplitude gives 10·log10(0.25) ≈ −6.02 dB.
    double in = 0.0, out = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        in += (double) x[i] * (double) x[i];
        out += (double) y[i] * (double) y[i];
    }
    return 10.0 * std::log10 (out / in);
}
} // namespace

TEST (ZClickAndCrackleBay, ProgrammeFromTheWorldIsSparedAndItsDamageRepaired)
{
    // Channel 0 of recorded and synthetic speech and of instruments rendered from MIDI, clean and with
    // clicks (2 a second, 0.3-0.9) or crackle (100 bursts a second, 0.05-0.3) added. Clean, amount 0.5
    // leaves the instruments bit-identical and speech above the figure measured (recorded speech and
    // espeak's plosives and glottal pulses at 44.1 and 48 kHz still lose a few bursts to the crackle
    // stage: short of 60 dB). Damaged, 0.5 gains at least what it gained when measured, less 0.5 dB,
    // and amount 1.0 never leaves the programme worse than it came in.
    struct Material
    {
        const char* name;
        std::function<world::Stereo (double)> make;
    };

    // Order matters: Case.material indexes this array, from 0 (recorded speech) to 7 (strings).
    const Material materials[] = {
        { "recorded speech", [] (double r) { return world::recordedSpeech (r); } },
        { "espeak en", [] (double r) { return world::espeakVoice ("en", r); } },
        { "espeak en-us+f3", [] (double r) { return world::espeakVoice ("en-us+f3", r); } },
        { "piano", [] (double r) { return world::rendered (world::Instrument::piano, r); } },
        { "bass", [] (double r) { return world::rendered (world::Instrument::bass, r); } },
        { "drums", [] (double r) { return world::rendered (world::Instrument::drums, r); } },
        { "band", [] (double r) { return world::rendered (world::Instrument::band, r); } },
        { "strings", [] (double r) { return world::rendered (world::Instrument::strings, r); } },
    };

    struct Case
    {
        double rate;
        int material;
        double cleanDb; // least SNR of clean programme against itself at 0.5; 200 means bit-identical
        double clicksGainDb, crackleGainDb; // gains measured at 0.5
    };

    // rate, material, clean SNR at 0.5, click and crackle gains at 0.5 (dB)
    const Case cases[] = {
        { 44100.0, 0, 40.0, 5.15, 8.87 },   { 44100.0, 1, 50.0, 0.37, 11.68 },  { 44100.0, 2, 59.0, 0.27, 6.31 },
        { 44100.0, 3, 200.0, 1.71, 12.76 }, { 44100.0, 4, 200.0, 9.91, 17.76 }, { 44100.0, 5, 200.0, 6.43, 8.39 },
        { 44100.0, 6, 200.0, 1.65, 10.59 }, { 44100.0, 7, 200.0, 1.78, 13.30 }, { 48000.0, 0, 40.0, 5.22, 9.43 },
        { 48000.0, 1, 51.0, 0.42, 12.43 },  { 48000.0, 2, 68.0, 0.30, 7.73 },   { 48000.0, 3, 200.0, 1.87, 13.10 },
        { 48000.0, 4, 200.0, 7.87, 18.25 }, { 48000.0, 5, 200.0, 6.93, 9.30 },  { 48000.0, 6, 200.0, 1.69, 11.69 },
        { 48000.0, 7, 200.0, 1.74, 14.57 }, { 96000.0, 0, 200.0, 5.43, 6.18 },  { 96000.0, 1, 62.0, 0.59, 5.19 },
        { 96000.0, 2, 200.0, 0.18, 3.93 },  { 96000.0, 3, 200.0, 2.22, 8.30 },  { 96000.0, 4, 200.0, 4.06, 10.88 },
        { 96000.0, 5, 200.0, 6.00, 8.91 },  { 96000.0, 6, 200.0, 1.72, 6.06 },  { 96000.0, 7, 200.0, 1.68, 5.18 },
    };

    for (const auto& tc : cases)
    {
        const auto& material = materials[tc.material];
        const auto label = std::string (material.name) + " at " + std::to_string ((int) tc.rate) + " Hz";
        SCOPED_TRACE (label);
        const auto x = material.make (tc.rate).channel[0];
        // At least one second of samples must come back from the generator.
        ASSERT_GT (x.size(), (size_t) tc.rate) << "the tool that makes it failed";

        const auto rate = (float) tc.rate;
        const auto clean = runAligned (x, 0.5f, rate);

        // A cleanDb of 200 or more demands output equal to the input sample for sample; below
        // that, an SNR floor applies.
        if (tc.cleanDb >= 200.0)
            EXPECT_EQ (clean, x);
        else
            EXPECT_GE (programme::snrDb (x, clean, 0, 0, x.size()), tc.cleanDb);

        const auto clicks = programme::addClicks (x, tc.rate, 2.0, 8);
        const auto crackle = programme::addCrackle (x, tc.rate, 100.0, 7);

        // Comparing the pointer with the address of clicks tells which of the two damaged copies
        // is running.
        for (const auto* damaged : { &clicks, &crackle })
        {
            const auto isClicks = damaged == &clicks;
            const auto input = programme::snrDb (x, *damaged, 0, 0, x.size());

            for (auto amount : { 0.5f, 1.0f })
            {
                // Gain is output SNR minus damaged-input SNR, both against the clean x. At 0.5 it
                // may fall at most 0.5 dB short of the table; at 1.0 it must not be negative.
                const auto gain = programme::snrDb (x, runAligned (*damaged, amount, rate), 0, 0, x.size()) - input;
                RecordProperty (label + (isClicks ? " clicks" : " crackle") + " amount " + std::to_string (amount),
                                std::to_string (gain));

                if (amount == 0.5f)
                    EXPECT_GE (gain, (isClicks ? tc.clicksGainDb : tc.crackleGainDb) - 0.5)
                        << (isClicks ? "clicks" : "crackle");
                else
                    EXPECT_GE (gain, 0.0) << (isClicks ? "clicks" : "crackle") << " at 1.0";
            }
        }
    }
}

TEST (ZClickAndCrackleBay, ShortSoundsAfterDigitalSilencePassAtEveryAmount)
{
    // A beep of 2 to 40 ms (1 kHz, -26 dBFS) or a 15 ms noise tick (Gaussian, -26 dBFS rms) between
    // stretches of digital silence: a metronome click, a short effect. None is deleted or changed in
    // level by more than 0.1 dB, at any amount and rate.
    struct Sound
    {
        double milliseconds;
        bool noise;
    };

    const Sound sounds[] = { { 2.0, false },  { 5.0, false },  { 10.0, false }, { 20.0, false },
                             { 30.0, false }, { 40.0, false }, { 15.0, true } };
    // −26 dBFS is an amplitude of about 0.0501, used as both the beep peak and the noise standard
    // deviation.
    const double level = std::pow (10.0, -26.0 / 20.0);

    for (auto rate : { 44100.0f, 48000.0f, 96000.0f })
        for (const auto& sound : sounds)
        {
            Signal x ((size_t) (1.5 * rate), 0.0f);
            // The sound starts at 0.7 s in a 1.5 s buffer, so 0.7 s of digital silence precedes
            // it. 2 ms at 44100 Hz is 88 samples.
            const auto start = (size_t) (0.7 * rate);
            const auto length = (size_t) (sound.milliseconds * 0.001 * rate);
            // Reseeded per sound, so the noise tick draws the same random sequence at every rate
            // and is identical for every amount.
            std::mt19937 random (15);
            std::normal_distribution<double> gaussian (0.0, level);

            for (size_t i = 0; i < length; ++i)
                x[start + i] =
                    (float) (sound.noise ? gaussian (random) : level * std::sin (twoPi * 1000.0 * (double) i / rate));

            for (auto amount : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
            {
                const auto y = runAligned (x, amount, rate);
                // The level is compared over the whole buffer, so a deleted or attenuated sound
                // shows as a negative change.
                EXPECT_NEAR (levelChangeDb (x, y), 0.0, 0.1)
                    << (sound.noise ? "noise tick of " : "beep of ") << sound.milliseconds << " ms at " << rate
                    << " Hz, amount " << amount;
            }
        }
}
