#include "AudioDeviceIdler.h"

#include "AudioInputGate.h"

AudioDeviceIdler::AudioDeviceIdler (juce::AudioDeviceManager& managerToUse, std::function<bool()> isPlayingToUse)
    : manager (managerToUse), isPlaying (std::move (isPlayingToUse))
{
}

AudioDeviceIdler::~AudioDeviceIdler()
{
    stopTimer();
}

void AudioDeviceIdler::mayBeIdle (int delayMs)
{
    if (delayMs <= 0)
        timerCallback();
    else
        startTimer (delayMs);
}

void AudioDeviceIdler::aboutToPlay()
{
    stopTimer();

    // Opened meanwhile by someone else (the recorder's input), or closed by someone else: left as it is.
    if (!closedHere || manager.getCurrentAudioDevice() != nullptr)
    {
        closedHere = false;
        return;
    }

    closedHere = false;
    manager.restartLastAudioDevice();
}

void AudioDeviceIdler::timerCallback()
{
    stopTimer();

    if (manager.getCurrentAudioDevice() == nullptr || AudioInputGate::hasInputOpen (manager)
        || (isPlaying != nullptr && isPlaying()))
        return;

    // The setup stays with the manager, which opens the same device again.
    manager.closeAudioDevice();
    closedHere = true;
}
