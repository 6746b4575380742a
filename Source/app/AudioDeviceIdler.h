#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <functional>

/** Closes the device manager's device once nothing uses it (nothing plays and no input is open, the recorder
    hidden) and opens it again when something is about to play, so the output stream exists only while it is
    needed. A device closed by anyone else (the system, the user) stays closed: playback then runs on its
    silent clock, as without a device. Message thread only.
*/
class AudioDeviceIdler : private juce::Timer
{
public:
    /** isPlaying: true while the player plays. */
    AudioDeviceIdler (juce::AudioDeviceManager& manager, std::function<bool()> isPlaying);
    ~AudioDeviceIdler() override;

    /** Something may have stopped using the device: it closes after delayMs unless used again meanwhile. */
    void mayBeIdle (int delayMs = idleMs);

    /** Playback is about to start: the device closed here opens again first. */
    void aboutToPlay();

    /** True while the device is closed here. */
    bool isClosedHere() const noexcept { return closedHere; }

    /** How long the device stays open after its last use. */
    static constexpr int idleMs = 3000;

private:
    void timerCallback() override;

    juce::AudioDeviceManager& manager;
    std::function<bool()> isPlaying;
    bool closedHere = false;

    JUCE_DECLARE_NON_COPYABLE (AudioDeviceIdler)
};
