// The processing chain on its own, linked without any GUI module or framework processor: what it tells the
// processor presenting it, what it announces when it stands alone, and the channels it processes.

#include "ProcessingChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
/** What a presenting processor hears of the chain, in order. */
struct RecordingHost : ProcessingChain::Host
{
    struct Config
    {
        int inputs, outputs;
        double rate;
        int block;
    };

    void playConfigChanged (int inputs, int outputs, double rate, int block) override
    {
        configs.push_back ({ inputs, outputs, rate, block });
    }

    void latencyChanged (int samples) override { latencies.push_back (samples); }
    void restateParameter (int index, float value) override { restated.emplace_back (index, value); }

    std::vector<Config> configs;
    std::vector<int> latencies;
    std::vector<std::pair<int, float>> restated;
};

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** White noise at about -20 dBFS, the same for every seed. */
juce::AudioBuffer<float> noise (int channels, int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> sample (-0.17f, 0.17f);
    juce::AudioBuffer<float> buffer (channels, length);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, sample (random));

    return buffer;
}

class ProcessingChainTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI messages;
};
} // namespace

TEST_F (ProcessingChainTest, TellsItsHostTheConfigurationTheLatencyAndTheValuesANewModeBrings)
{
    juce::ChangeBroadcaster announcer;
    RecordingHost host;
    ProcessingChain chain (announcer, &host);

    // The host reads the construction's configuration itself.
    EXPECT_TRUE (host.configs.empty());
    EXPECT_TRUE (host.latencies.empty());
    EXPECT_EQ (chain.getLatencySamples(), chain.getLatencyFor (44100.0, 4096)) << "chain sum plus 4096";
    EXPECT_EQ (chain.getNumInputChannels(), 2);
    EXPECT_EQ (chain.getBlockSize(), 4096);

    chain.prepare (48000.0, 256);
    ASSERT_EQ (host.latencies.size(), 1u);
    EXPECT_EQ (host.latencies[0], chain.getLatencySamples());
    EXPECT_EQ (chain.getLatencySamples(), chain.getLatencyFor (48000.0, 256));

    chain.setPlayConfig (1, 2, 48000.0, 256);
    ASSERT_EQ (host.configs.size(), 1u);
    EXPECT_EQ (host.configs[0].inputs, 1);
    EXPECT_EQ (host.configs[0].outputs, 2);
    EXPECT_EQ (host.configs[0].rate, 48000.0);
    EXPECT_EQ (host.configs[0].block, 256);
    EXPECT_EQ (chain.getNumInputChannels(), 1);
    EXPECT_EQ (chain.getSampleRate(), 48000.0);

    chain.setParameter (ProcessingChain::noiseReductionMode, 0.5f);
    chain.actionListenerCallback ("Mode");
    const std::vector<std::pair<int, float>> expected {
        { ProcessingChain::tunerBroadbandNR, chain.getParameter (ProcessingChain::tunerBroadbandNR) },
        { ProcessingChain::amountBroadbandNR, chain.getParameter (ProcessingChain::amountBroadbandNR) },
        { ProcessingChain::noiseReductionMode, chain.getParameter (ProcessingChain::noiseReductionMode) },
    };
    EXPECT_EQ (host.restated, expected) << "written back through the host, not by the chain";
}

TEST_F (ProcessingChainTest, AloneItAnnouncesEveryAnnouncingParameterOnItsOwnBroadcaster)
{
    ProcessingChain chain;
    ChangeCounter counter;
    chain.getAnnouncer().addChangeListener (&counter);
    chain.getAnnouncer().dispatchPendingMessages();
    counter.count = 0;

    for (int index = 0; index < ProcessingChain::numParameters; ++index)
    {
        SCOPED_TRACE (ProcessorParameter::table[index].name);
        chain.setParameter (index, chain.getParameterDefaultValue (index));
        chain.getAnnouncer().dispatchPendingMessages();
        EXPECT_EQ (counter.count, ProcessorParameter::table[index].announces ? 1 : 0);
        counter.count = 0;
    }

    // A new mode's values are written back by the chain itself: they stay what they were.
    const auto tuner = chain.getParameter (ProcessingChain::tunerBroadbandNR);
    chain.actionListenerCallback ("Mode");
    chain.getAnnouncer().dispatchPendingMessages();
    EXPECT_GE (counter.count, 1);
    EXPECT_EQ (chain.getParameter (ProcessingChain::tunerBroadbandNR), tuner);

    chain.getAnnouncer().removeChangeListener (&counter);
}

TEST_F (ProcessingChainTest, ProcessesThePlayConfigurationsChannelsAndClearsTheOthers)
{
    struct Case
    {
        int inputs, outputs;
    };

    constexpr int block = 512, blocks = 40;

    for (const auto c : { Case { 1, 2 }, Case { 2, 2 }, Case { 2, 1 }, Case { 1, 1 }, Case { 0, 2 } })
    {
        SCOPED_TRACE (juce::String (c.inputs) + " in, " + juce::String (c.outputs) + " out");
        ProcessingChain configured, explicitCounts;

        for (auto* chain : { &configured, &explicitCounts })
        {
            chain->setParameter (ProcessingChain::enhance, 0.5f);
            chain->setParameter (ProcessingChain::declipper, 1.0f);
            chain->prepare (44100.0, block);
        }

        configured.setPlayConfig (c.inputs, c.outputs, 44100.0, block);
        std::vector<float> peaks (2, 0.0f);

        for (int k = 0; k < blocks; ++k)
        {
            auto a = noise (2, block, (unsigned) k);
            auto b = a;
            configured.process (a, block);
            explicitCounts.process (b, block, c.inputs, c.outputs);

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < block; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << k << " channel " << ch;

                peaks[(size_t) ch] = std::max (peaks[(size_t) ch], a.getMagnitude (ch, 0, block));
            }
        }

        // Past the latency the processed channels carry sound; the cleared ones are silent throughout, and
        // channels beyond both counts keep their input.
        ASSERT_LT (configured.getLatencySamples(), block * blocks);

        for (int ch = 0; ch < 2; ++ch)
        {
            if (ch < c.inputs)
                EXPECT_GT (peaks[(size_t) ch], 0.01f) << "channel " << ch << " processed";
            else if (ch < c.outputs)
                EXPECT_EQ (peaks[(size_t) ch], 0.0f) << "channel " << ch << " cleared";
            else
                EXPECT_GT (peaks[(size_t) ch], 0.1f) << "channel " << ch << " left as it came";
        }
    }
}

namespace
{
/** Runs the buffer through the chain in host blocks of 512, in place. */
void runInBlocks (ProcessingChain& chain, juce::AudioBuffer<float>& x,
                  const std::function<void (int)>& beforeBlock = {})
{
    constexpr int block = 512;
    juce::AudioBuffer<float> part (x.getNumChannels(), block);

    for (int start = 0, k = 0; start + block <= x.getNumSamples(); start += block, ++k)
    {
        if (beforeBlock)
            beforeBlock (k);

        for (int c = 0; c < x.getNumChannels(); ++c)
            part.copyFrom (c, 0, x, c, start, block);

        chain.process (part, block);

        for (int c = 0; c < x.getNumChannels(); ++c)
            x.copyFrom (c, start, part, c, 0, block);
    }
}

/** Chords of three sines with slow vibrato, at -6 dBFS: sound the filters let through. */
juce::AudioBuffer<float> chords (int length, double rate)
{
    juce::AudioBuffer<float> x (2, length);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const auto t = (double) i / rate;
            const auto v = std::sin (6.283185307 * 220.0 * t + 0.3 * std::sin (6.283185307 * 5.0 * t))
                           + std::sin (6.283185307 * 330.0 * t) + std::sin (6.283185307 * (55.0 + 10.0 * c) * t);
            x.setSample (c, i, (float) (0.167 * v));
        }

    return x;
}
} // namespace

TEST_F (ProcessingChainTest, AfterProgrammeStopsTheRumbleAndVoiceFiltersDecayToZeroNotThroughSubnormals)
{
    struct Case
    {
        const char* name;
        bool rumble, voice;
    };

    const Case cases[] = { { "rumble", true, false }, { "voice", false, true }, { "both", true, true } };

    for (auto rate : { 44100.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.name) + " at " + std::to_string ((int) rate));
            ProcessingChain chain;
            chain.prepare (rate, 512);
            chain.setPlayConfig (2, 2, rate, 512);
            chain.setParameter (ProcessingChain::removeRumble, c.rumble ? 1.0f : 0.0f);
            chain.setParameter (ProcessingChain::preserveVoice, c.voice ? 1.0f : 0.0f);

            // One second of programme, then two of digital silence.
            const auto programme = (int) rate;
            auto x = chords (3 * programme, rate);
            x.clear (programme, 2 * programme);
            runInBlocks (chain, x);

            const auto stop = programme + chain.getLatencySamples();
            int subnormal = 0, firstSubnormal = -1;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = stop; i < x.getNumSamples(); ++i)
                    if (std::fpclassify (x.getSample (ch, i)) == FP_SUBNORMAL)
                    {
                        firstSubnormal = firstSubnormal < 0 ? i - stop : std::min (firstSubnormal, i - stop);
                        ++subnormal;
                    }

            EXPECT_EQ (subnormal, 0) << "the first " << firstSubnormal << " samples after the programme stopped";
            EXPECT_GT (x.getMagnitude (0, programme / 2, programme / 2), 0.1f) << "the programme came through";
            EXPECT_EQ (x.getMagnitude (0, stop + (int) (0.5 * rate), (int) (0.5 * rate)), 0.0f)
                << "the decay ends in digital silence";
        }
}

TEST_F (ProcessingChainTest, ParametersAreBroughtIntoZeroToOneAndNaNCountsAsZero)
{
    // Out-of-range writes read back as the nearest end, NaN as 0, for every parameter.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> writes[] = {
        { nan, 0.0f }, { -3.0f, 0.0f }, { 7.0f, 1.0f }, { std::numeric_limits<float>::infinity(), 1.0f }
    };

    for (int index = 0; index < ProcessingChain::numParameters; ++index)
        for (const auto& [value, inRange] : writes)
        {
            SCOPED_TRACE (std::string (ProcessorParameter::table[index].name) + " " + std::to_string (value));
            ProcessingChain written, expected;
            written.setParameter (index, value);
            expected.setParameter (index, inRange);
            EXPECT_EQ (written.getParameter (index), expected.getParameter (index));
            EXPECT_FALSE (std::isnan (written.getParameter (index)));
        }
}

TEST_F (ProcessingChainTest, NonFiniteSamplesLeaveTheOutputQueueAsNumbersInRange)
{
    // A NaN or infinite input sample reaches no output sample: the output queue turns NaN into 0 and
    // holds everything within full scale, whatever the stages made of it.
    ProcessingChain chain;
    chain.prepare (44100.0, 512);
    chain.setPlayConfig (2, 2, 44100.0, 512);
    chain.setParameter (ProcessingChain::enhance, 1.0f);
    auto x = chords (44100, 44100.0);
    x.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    x.setSample (1, 2000, std::numeric_limits<float>::infinity());
    x.setSample (0, 3000, -std::numeric_limits<float>::infinity());
    runInBlocks (chain, x);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < x.getNumSamples(); ++i)
        {
            const auto v = x.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (v)) << ch << " " << i;
            ASSERT_LE (std::abs (v), 1.0f) << ch << " " << i;
        }
}

TEST_F (ProcessingChainTest, BypassDelaysByTheLatencyAndTheChainCatchesUpAfterTheStretchItSkipped)
{
    // Bypassed, the output is the input delayed by the reported latency, to the bit. When bypass ends
    // the chain first takes in the delayed input it skipped, so its processed output continues in step
    // with the input, without a gap or a repeat.
    const auto rate = 44100.0;
    ProcessingChain chain;
    chain.prepare (rate, 512);
    chain.setPlayConfig (2, 2, rate, 512);
    const auto latency = chain.getLatencySamples();
    const auto input = chords (200 * 512, rate);
    auto x = input;
    const int bypassFrom = 60, bypassTo = 120;
    runInBlocks (
        chain, x,
        [&] (int k)
        { chain.setParameter (ProcessingChain::bypassParameter, k >= bypassFrom && k < bypassTo ? 1.0f : 0.0f); });

    // Bypassed blocks, which leave one prefill of the output queue (a block) after they ran: the delayed
    // input to the bit.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = (bypassFrom + 1) * 512; i < (bypassTo + 1) * 512; ++i)
            ASSERT_EQ (x.getSample (ch, i), input.getSample (ch, i - latency)) << ch << " " << i;

    // Processed again at once: the factory settings leave the chords as they were, in step.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = bypassTo * 512; i < x.getNumSamples(); ++i)
            ASSERT_NEAR (x.getSample (ch, i), input.getSample (ch, i - latency), 2.0e-3f) << ch << " " << i;
}
