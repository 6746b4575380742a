#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** Keeps a device manager's input (the microphone) closed until something asks for it: the recorder while it
    is shown, with its live input strips. The output is left as it is.

    The input chosen is opened again: the one last open in this run, else the one the user chose in this run,
    else the one of the saved setup, else the default. The setup kept for the next run names it too, also
    when it was never opened.
*/
class AudioInputGate
{
public:
    /** savedInput: the input of the setup saved by an earlier run (inputOf), empty for none. */
    AudioInputGate (juce::AudioDeviceManager& manager, const juce::String& savedInput);

    /** Opens manager as savedState (may be null) says, or on the default output, with no input open; the
        input opens later on defaultInputChannels channels. Returns the framework's error text, empty when all
        went well.
    */
    static juce::String initialise (juce::AudioDeviceManager& manager, int outputChannels,
                                    const juce::XmlElement* savedState);

    /** The input a saved setup names; empty for none. */
    static juce::String inputOf (const juce::XmlElement* savedState);

    /** The manager's setup to keep, with the input of the previous one when none was chosen in this run; null
        when there is none.
    */
    static std::unique_ptr<juce::XmlElement> stateToKeep (const juce::AudioDeviceManager& manager,
                                                          const juce::XmlElement* previousState);

    /** True when the manager's device has an input open. */
    static bool hasInputOpen (const juce::AudioDeviceManager& manager);

    /** Opens the chosen input, or closes it. A failure to open leaves the output as it was. */
    void setOpen (bool shouldBeOpen);

    static constexpr int defaultInputChannels = 2;

private:
    juce::String chosenInput() const;

    juce::AudioDeviceManager& manager;
    const juce::String savedInput;
    juce::String lastInput;
    juce::BigInteger lastChannels;
    bool lastUsedDefaultChannels = true;

    JUCE_DECLARE_NON_COPYABLE (AudioInputGate)
};
