// The device closed while nothing uses it and opened again when something is about to play, on the test's
// own devices; a device closed by someone else stays closed.

#include "AudioDeviceIdler.h"
#include "AudioInputGate.h"

#include "FakeAudioIODeviceType.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

class AudioDeviceIdlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager.addAudioDeviceType (std::make_unique<FakeAudioIODeviceType>());
        ASSERT_EQ (AudioInputGate::initialise (manager, 2, nullptr), juce::String());
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    }

    void TearDown() override { manager.closeAudioDevice(); }

    bool isOpen() const { return manager.getCurrentAudioDevice() != nullptr; }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioDeviceManager manager;
    bool playing = false;
    AudioDeviceIdler idler { manager, [this] { return playing; } };
};

TEST_F (AudioDeviceIdlerTest, ClosesWhenUnusedAndOpensTheSameOutputBeforePlaying)
{
    idler.mayBeIdle (0);
    EXPECT_FALSE (isOpen());
    EXPECT_TRUE (idler.isClosedHere());

    idler.aboutToPlay();
    ASSERT_TRUE (isOpen());
    EXPECT_EQ (manager.getAudioDeviceSetup().outputDeviceName, "Test Output");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_FALSE (AudioInputGate::hasInputOpen (manager));

    // Playing, or with the input open, it stays.
    playing = true;
    idler.mayBeIdle (0);
    EXPECT_TRUE (isOpen());
    playing = false;

    AudioInputGate inputs (manager, {});
    inputs.setOpen (true);
    idler.mayBeIdle (0);
    EXPECT_TRUE (isOpen());
    inputs.setOpen (false);

    // After a pause it goes once the delay has passed without a play.
    idler.mayBeIdle();
    EXPECT_TRUE (isOpen()) << "closed before its delay";
    ASSERT_TRUE (tavlin::test::waitUntil ([this] { return !isOpen(); }));

    // A play within the delay keeps it.
    idler.aboutToPlay();
    ASSERT_TRUE (isOpen());
    idler.mayBeIdle();
    idler.aboutToPlay();
    playing = true;
    tavlin::test::runMessageLoopFor (AudioDeviceIdler::idleMs + 500);
    EXPECT_TRUE (isOpen());
}

TEST_F (AudioDeviceIdlerTest, ADeviceClosedBySomeoneElseStaysClosed)
{
    manager.closeAudioDevice();
    idler.aboutToPlay();
    EXPECT_FALSE (isOpen()) << "playback runs on its silent clock, as without a device";
}
