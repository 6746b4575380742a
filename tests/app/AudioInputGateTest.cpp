// The device manager's input opened only when asked for, on the test's own devices: the output alone from the
// start (with and without a saved setup), the chosen input opened and closed again, the choice kept for the
// next run while closed, and an input that is gone leaving the output as it was.

#include "AudioInputGate.h"

#include "FakeAudioIODeviceType.h"

#include <gtest/gtest.h>

namespace
{
/** The manager's device as the system would list it: the input and output and their open channels. */
juce::String describe (juce::AudioDeviceManager& manager)
{
    const auto setup = manager.getAudioDeviceSetup();
    auto* device = manager.getCurrentAudioDevice();

    if (device == nullptr)
        return "no device";

    return "input \"" + setup.inputDeviceName + "\" ("
           + juce::String (device->getActiveInputChannels().countNumberOfSetBits()) + "), output \""
           + setup.outputDeviceName + "\" (" + juce::String (device->getActiveOutputChannels().countNumberOfSetBits())
           + ")";
}

std::unique_ptr<juce::XmlElement> savedSetup (const juce::String& input)
{
    auto state = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    state->setAttribute ("deviceType", "Test");
    state->setAttribute ("audioOutputDeviceName", "Test Output");
    state->setAttribute ("audioInputDeviceName", input);
    return state;
}
} // namespace

class AudioInputGateTest : public ::testing::Test
{
protected:
    void SetUp() override { manager.addAudioDeviceType (std::make_unique<FakeAudioIODeviceType>()); }
    void TearDown() override { manager.closeAudioDevice(); }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioDeviceManager manager;
};

TEST_F (AudioInputGateTest, WithoutASavedSetupTheDefaultInputOpensOnlyWhenAsked)
{
    ASSERT_EQ (AudioInputGate::initialise (manager, 2, nullptr), juce::String());
    EXPECT_EQ (describe (manager), "input \"\" (0), output \"Test Output\" (2)");
    EXPECT_FALSE (AudioInputGate::hasInputOpen (manager));

    AudioInputGate gate (manager, {});

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        gate.setOpen (true);
        EXPECT_EQ (describe (manager), "input \"Test Mic\" (1), output \"Test Output\" (2)");
        EXPECT_TRUE (AudioInputGate::hasInputOpen (manager));

        gate.setOpen (false);
        EXPECT_EQ (describe (manager), "input \"\" (0), output \"Test Output\" (2)");
        EXPECT_FALSE (AudioInputGate::hasInputOpen (manager));
    }

    // Nothing was chosen: the setup kept names no input.
    auto kept = AudioInputGate::stateToKeep (manager, nullptr);
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (AudioInputGate::inputOf (kept.get()), "");
    EXPECT_EQ (kept->getStringAttribute ("audioOutputDeviceName"), "Test Output");
}

TEST_F (AudioInputGateTest, TheSavedInputStaysClosedUntilAskedAndIsKeptForTheNextRun)
{
    const auto saved = savedSetup ("Test Line");
    ASSERT_EQ (AudioInputGate::initialise (manager, 2, saved.get()), juce::String());
    EXPECT_EQ (describe (manager), "input \"\" (0), output \"Test Output\" (2)");

    // Never opened in this run, it is still the input of the setup kept.
    auto kept = AudioInputGate::stateToKeep (manager, saved.get());
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (AudioInputGate::inputOf (kept.get()), "Test Line");

    AudioInputGate gate (manager, AudioInputGate::inputOf (saved.get()));
    gate.setOpen (true);
    EXPECT_EQ (describe (manager), "input \"Test Line\" (2), output \"Test Output\" (2)");
    gate.setOpen (false);
    EXPECT_EQ (describe (manager), "input \"\" (0), output \"Test Output\" (2)");

    // A choice of this run wins over the saved one, and is kept.
    auto setup = manager.getAudioDeviceSetup();
    setup.inputDeviceName = "Test Mic";
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
    gate.setOpen (false);
    EXPECT_EQ (describe (manager), "input \"\" (0), output \"Test Output\" (2)");
    gate.setOpen (true);
    EXPECT_EQ (describe (manager), "input \"Test Mic\" (1), output \"Test Output\" (2)");
    kept = AudioInputGate::stateToKeep (manager, saved.get());
    EXPECT_EQ (AudioInputGate::inputOf (kept.get()), "Test Mic");
}

TEST_F (AudioInputGateTest, AnInputThatIsGoneLeavesTheOutputAsItWas)
{
    const auto saved = savedSetup ("Unplugged Mic");
    ASSERT_EQ (AudioInputGate::initialise (manager, 2, saved.get()), juce::String());
    EXPECT_EQ (describe (manager), "input \"\" (0), output \"Test Output\" (2)");

    AudioInputGate gate (manager, AudioInputGate::inputOf (saved.get()));
    gate.setOpen (true);
    EXPECT_EQ (describe (manager), "input \"\" (0), output \"Test Output\" (2)");
    EXPECT_FALSE (AudioInputGate::hasInputOpen (manager));
}

TEST_F (AudioInputGateTest, ASavedSetupThatFailsFallsBackOnTheDefaultOutputWithoutAnInput)
{
    auto saved = savedSetup ("Test Mic");
    saved->setAttribute ("audioOutputDeviceName", "Gone Output");
    ASSERT_EQ (AudioInputGate::initialise (manager, 2, saved.get()), juce::String());
    EXPECT_EQ (describe (manager), "input \"\" (0), output \"Test Output\" (2)");

    AudioInputGate gate (manager, AudioInputGate::inputOf (saved.get()));
    gate.setOpen (true);
    EXPECT_EQ (describe (manager), "input \"Test Mic\" (1), output \"Test Output\" (2)");
}
