#include "AudioInputGate.h"

namespace
{
const char* const setupTag = "DEVICESETUP";
const char* const inputName = "audioInputDeviceName";
const char* const outputName = "audioOutputDeviceName";
const char* const sharedName = "audioDeviceName";
} // namespace

AudioInputGate::AudioInputGate (juce::AudioDeviceManager& managerToUse, const juce::String& savedInputToUse)
    : manager (managerToUse), savedInput (savedInputToUse)
{
}

juce::String AudioInputGate::inputOf (const juce::XmlElement* savedState)
{
    if (savedState == nullptr || !savedState->hasTagName (setupTag))
        return {};

    const auto shared = savedState->getStringAttribute (sharedName);
    return shared.isNotEmpty() ? shared : savedState->getStringAttribute (inputName);
}

juce::String AudioInputGate::initialise (juce::AudioDeviceManager& manager, int outputChannels,
                                         const juce::XmlElement* savedState)
{
    // The input's channel count is set from the start (for a later open, and for a device type chosen while
    // the recorder is shown), with no input named.
    juce::String error;

    if (savedState != nullptr && savedState->hasTagName (setupTag))
    {
        juce::XmlElement state (*savedState);

        if (const auto shared = state.getStringAttribute (sharedName); shared.isNotEmpty())
        {
            state.setAttribute (outputName, shared);
            state.removeAttribute (sharedName);
        }

        state.setAttribute (inputName, juce::String());
        error = manager.initialise (defaultInputChannels, outputChannels, &state, false);

        if (error.isEmpty())
            return error;
    }

    // No setup, or one that fails: the default output alone, then the same again with the input's count.
    error = manager.initialise (0, outputChannels, nullptr, true);

    if (error.isNotEmpty())
        return error;

    // Also without any device: a device type chosen later then opens an input while the recorder is shown.
    juce::XmlElement state (setupTag);
    state.setAttribute ("deviceType", manager.getCurrentAudioDeviceType());
    state.setAttribute (outputName, manager.getAudioDeviceSetup().outputDeviceName);
    state.setAttribute (inputName, juce::String());
    return manager.initialise (defaultInputChannels, outputChannels, &state, false);
}

std::unique_ptr<juce::XmlElement> AudioInputGate::stateToKeep (const juce::AudioDeviceManager& manager,
                                                               const juce::XmlElement* previousState)
{
    auto state = manager.createStateXml();

    if (state != nullptr && state->getStringAttribute (inputName).isEmpty()
        && state->getStringAttribute (sharedName).isEmpty())
        if (const auto previous = inputOf (previousState); previous.isNotEmpty())
            state->setAttribute (inputName, previous);

    return state;
}

bool AudioInputGate::hasInputOpen (const juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    return manager.getAudioDeviceSetup().inputDeviceName.isNotEmpty() && device != nullptr
           && !device->getActiveInputChannels().isZero();
}

juce::String AudioInputGate::chosenInput() const
{
    if (lastInput.isNotEmpty())
        return lastInput;

    if (auto state = manager.createStateXml())
        if (auto chosen = inputOf (state.get()); chosen.isNotEmpty())
            return chosen;

    if (savedInput.isNotEmpty())
        return savedInput;

    if (auto* type = manager.getCurrentDeviceTypeObject())
    {
        const auto names = type->getDeviceNames (true);
        return names[juce::jmax (0, type->getDefaultDeviceIndex (true))];
    }

    return {};
}

void AudioInputGate::setOpen (bool shouldBeOpen)
{
    const auto before = manager.getAudioDeviceSetup();

    if (shouldBeOpen == before.inputDeviceName.isNotEmpty())
        return;

    auto setup = before;

    if (shouldBeOpen)
    {
        setup.inputDeviceName = chosenInput();

        if (setup.inputDeviceName.isEmpty())
            return;

        setup.useDefaultInputChannels = lastUsedDefaultChannels || lastChannels.isZero();
        setup.inputChannels = lastChannels;
    }
    else
    {
        lastInput = setup.inputDeviceName;
        lastChannels = setup.inputChannels;
        lastUsedDefaultChannels = setup.useDefaultInputChannels;
        setup.inputDeviceName = {};
    }

    // Not a choice of the user's: the setup kept for the next run stays as it was.
    if (manager.setAudioDeviceSetup (setup, false).isNotEmpty() && shouldBeOpen)
        manager.setAudioDeviceSetup (before, false);
}
