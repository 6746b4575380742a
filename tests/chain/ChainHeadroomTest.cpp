// The chain never clips what it did not receive clipped: with boost off, the enhancer at any amount and
// in any preset raises programme from the world (recorded and synthetic speech, instruments rendered
// from MIDI, a hot master) at 44.1, 48 and 96 kHz without a single sample reaching the output clamp.

#include "ProcessingChain.h"

#include "WorldMaterial.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace tavlin::test::world;

// The chain is prepared for this block size and fed in blocks of exactly this length, with the
// last one padded with silence.
constexpr int hostBlock = 512;

// The name labels failures and recorded properties, and make builds the material at a given sample
// rate.
struct Material
{
    std::string name;
    std::function<Stereo (double)> make;
};

const std::vector<Material>& materials()
{
    // The list is built once and shared by both tests. The preset test picks four entries by these
    // names, so renaming one drops it from that test silently.
    static const std::vector<Material> all {
        { "recorded speech", [] (double rate) { return recordedSpeech (rate); } },
        { "espeak en", [] (double rate) { return espeakVoice ("en", rate); } },
        { "espeak en-us+f3", [] (double rate) { return espeakVoice ("en-us+f3", rate); } },
        { "piano", [] (double rate) { return rendered (Instrument::piano, rate); } },
        { "bass", [] (double rate) { return rendered (Instrument::bass, rate); } },
        { "drums", [] (double rate) { return rendered (Instrument::drums, rate); } },
        { "band", [] (double rate) { return rendered (Instrument::band, rate); } },
        { "hot master", [] (double rate) { return hotMaster (rate); } },
    };
    return all;
}

/** Runs the sound through a chain set by configure, in host blocks, with the latency trimmed off. */
Stereo runChain (const Stereo& x, double rate, const std::function<void (ProcessingChain&)>& configure)
{
    ProcessingChain chain;
    chain.prepare (rate, hostBlock);
    chain.setPlayConfig (2, 2, rate, hostBlock);

    // Every parameter is set to its default first, so only what configure sets differs from the
    // factory settings.
    for (int index = 0; index < ProcessingChain::numParameters; ++index)
        chain.setParameter (index, chain.getParameterDefaultValue (index));

    configure (chain);

    // The output lags the input by the latency, so that many extra samples are run to get the
    // whole of x out. For 48000 samples and a latency of 1000, total is 49000 and the loop runs 96
    // blocks.
    const auto latency = (size_t) chain.getLatencySamples();
    const auto total = x.size() + latency;
    juce::AudioBuffer<float> block (2, hostBlock);
    Stereo y;

    for (size_t done = 0; done < total; done += hostBlock)
    {
        // Clearing keeps the last output from going back in and makes the padding past x's end
        // silence.
        block.clear();

        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < (size_t) hostBlock && done + i < x.size(); ++i)
                block.setSample (c, (int) i, x.channel[(size_t) c][done + i]);

        chain.process (block, hostBlock);

        for (int c = 0; c < 2; ++c)
            y.channel[(size_t) c].insert (y.channel[(size_t) c].end(), block.getReadPointer (c),
                                          block.getReadPointer (c) + hostBlock);
    }

    for (auto& c : y.channel)
    {
        // Dropping the first latency samples lines y[i] up with x[i], and the resize cuts the
        // padding. In the example, 49152 − 1000 = 48152 samples are cut to 48000.
        c.erase (c.begin(), c.begin() + (long) latency);
        c.resize (x.size());
    }

    return y;
}

/** Samples at full scale or beyond, in both channels. */
int clampedSamples (const Stereo& x)
{
    // Exactly ±1.0 counts as clamped as well as anything beyond it.
    int count = 0;
    for (const auto& c : x.channel)
        for (auto v : c)
            count += std::abs (v) >= 1.0f ? 1 : 0;
    return count;
}

// The preset index is spread evenly over 0 to 1. With five presets, preset 2 gives 2 / 4 = 0.5.
float presetValue (int preset)
{
    return (float) preset / (float) (vesk::ZEnhancementBay::presetCount - 1);
}
} // namespace

TEST (ChainHeadroomTest, EnhancerAtEveryAmountLeavesNoSampleAtTheClamp)
{
    // JUCE stays initialised for the whole test while the chains are built and run.
    juce::ScopedJuceInitialiser_GUI framework;

    for (auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& material : materials())
        {
            SCOPED_TRACE (material.name + " at " + std::to_string ((int) rate) + " Hz");
            const auto x = material.make (rate);
            // Anything no longer than one second of samples means the generator failed.
            ASSERT_GT (x.size(), (size_t) rate) << "the tool that makes it failed";
            // The input holds no clamped sample, so any in the output was made by the chain.
            ASSERT_EQ (clampedSamples (x), 0) << "the material comes in unclipped";

            for (auto amount : { 0.25f, 0.5f, 1.0f })
            {
                const auto y = runChain (x, rate,
                                         [amount] (ProcessingChain& chain)
                                         { chain.setParameter (ProcessingChain::enhance, amount); });
                const auto clamped = clampedSamples (y);
                // Each clamp count is recorded in the test report, zero included.
                RecordProperty (material.name + " " + std::to_string ((int) rate) + " enhance "
                                    + std::to_string (amount) + " clamped",
                                clamped);
                EXPECT_EQ (clamped, 0) << "enhance " << amount << ", output peak " << y.peak();
                // The output must keep more than half the input's peak, so the test cannot pass by
                // making the sound quiet.
                EXPECT_GT (y.peak(), 0.5f * x.peak()) << "enhance " << amount;
            }
        }
}

TEST (ChainHeadroomTest, EveryEnhancerPresetLeavesNoSampleAtTheClamp)
{
    juce::ScopedJuceInitialiser_GUI framework;

    for (auto rate : { 44100.0, 96000.0 })
        for (const auto& material : materials())
        {
            // Only four materials go through the preset sweep.
            if (material.name != "recorded speech" && material.name != "band" && material.name != "hot master"
                && material.name != "espeak en")
                continue;

            SCOPED_TRACE (material.name + " at " + std::to_string ((int) rate) + " Hz");
            const auto x = material.make (rate);
            ASSERT_GT (x.size(), (size_t) rate) << "the tool that makes it failed";

            for (int preset = 0; preset < vesk::ZEnhancementBay::presetCount; ++preset)
                for (auto amount : { 0.5f, 1.0f })
                {
                    const auto y =
                        runChain (x, rate,
                                  [preset, amount] (ProcessingChain& chain)
                                  {
                                      // The preset is set before the amount in every case.
                                      chain.setParameter (ProcessingChain::enhancePreset, presetValue (preset));
                                      chain.setParameter (ProcessingChain::enhance, amount);
                                  });
                    EXPECT_EQ (clampedSamples (y), 0)
                        << "preset " << preset << ", enhance " << amount << ", output peak " << y.peak();
                }
        }
}
