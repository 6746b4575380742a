// The chain's parameters: names, defaults and texts from the table, values read back from and handed to the
// DSP objects that hold them, and the noise-reduction bay's own changes stated again.

#include "ProcessingChain.h"

#include "ZClickAndCrackleBay.h"
#include "ZDeclipping.h"
#include "ZEnhancementBay.h"
#include "ZExpander.h"
#include "ZMaximizer.h"
#include "ZNoiseReductionBay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Maps NaN to 0 and clamps everything else into 0..1, so 1.7 becomes 1 and -0.2 becomes 0.
float normalised (float value)
{
    return std::isnan (value) ? 0.0f : std::clamp (value, 0.0f, 1.0f);
}
} // namespace

const juce::String ProcessingChain::getParameterName (int index) const
{
    // An index outside 0..numParameters-1 gives an empty name rather than reading past the table.
    return juce::isPositiveAndBelow (index, numParameters) ? ProcessorParameter::table[index].name : "";
}

float ProcessingChain::getParameterDefaultValue (int index) const
{
    return juce::isPositiveAndBelow (index, numParameters) ? ProcessorParameter::table[index].getDefaultNormalised()
                                                           : 0.0f;
}

float ProcessingChain::getParameter (int index)
{
    // The raw value held by the DSP objects goes through the table's toNormalised, the inverse of
    // the toValue that setParameter applies.
    return juce::isPositiveAndBelow (index, numParameters)
               ? ProcessorParameter::table[index].toNormalised (getParameterValue (index))
               : 0.0f;
}

// Per-channel objects are read from channel 0 only; setParameter writes the same value to every
// channel's object. Switches come back as 1 or 0, modes as whole-number floats.
float ProcessingChain::getParameterValue (int index)
{
    auto& nr = *noiseReductionBay;

    switch (index)
    {
        case clickCrackleDetection:
            return clickAndCrackleBay->getAmount();
        case enhance:
            return enhancementBay->getAmount();
        case tunerBroadbandNR:
            return nr.getTuner();
        case amountBroadbandNR:
            return nr.getReduction();
        case preserveVoice:
            return nr.getPreserveVoice() ? 1.0f : 0.0f;
        case removeRumble:
            return nr.getRemoveRumble() ? 1.0f : 0.0f;
        case humRemoval:
            return (float) nr.getHumMode();
        case noiseReductionMode:
            return (float) nr.getMode();
        case boostVolume:
            // The threshold is stored here, while getParameterText shows the maximizer's makeup
            // gain for this parameter.
            return maximizers[0]->getThresholdDb();
        case declipper:
            return declippers[0]->enabled.load() ? 1.0f : 0.0f;
        case track:
            return nr.getTrack() ? 1.0f : 0.0f;
        case bypassParameter:
            return bypass.load() ? 1.0f : 0.0f;
        case numHumHarmonics:
            return (float) nr.getNumHumHarmonics();
        case rumbleFreq:
            return nr.getRumbleFrequency();
        case lowPassFreq:
            return nr.getLowPassFrequency();
        case broadbandLimitLow:
            return nr.getBroadbandLimitLow();
        case broadbandLimitHigh:
            return nr.getBroadbandLimitHigh();
        case enhancePreset:
            return (float) enhancementBay->getPreset();
        case dexpThreshold:
            return expanders[0]->getThreshold();
        case dexpAmount:
            return expanders[0]->getRatioBelow();
        default:
            return 0.0f;
    }
}

void ProcessingChain::setParameter (int index, float value)
{
    if (!juce::isPositiveAndBelow (index, numParameters))
    {
        // An invalid index still announces a change, so listeners read the parameters again.
        announcer.sendChangeMessage();
        return;
    }

    // Out-of-range and NaN values are brought into 0..1 first, so no mode or index can go astray.
    const auto v = normalised (value);
    const auto& parameter = ProcessorParameter::table[index];
    // x is in the parameter's own units; on means any nonzero value, so the 0 dB default threshold
    // counts as off.
    const auto x = parameter.toValue (v);
    const auto on = x != 0.0f;
    auto& nr = *noiseReductionBay;

    switch (index)
    {
        case clickCrackleDetection:
            clickAndCrackleBay->setAmount (x);
            break;
        case enhance:
            enhancementBay->setAmount (x);
            break;
        case tunerBroadbandNR:
            nr.setTuner (x);
            break;
        case amountBroadbandNR:
            nr.setReduction (x);
            break;
        case preserveVoice:
            nr.setPreserveVoice (on);
            break;
        case removeRumble:
            nr.setRemoveRumble (on);
            break;
        case humRemoval:
            // The cast truncates toward zero, so a value of 1.9 selects hum mode 1.
            nr.setHumMode ((int) x);
            break;
        case noiseReductionMode:
            nr.setMode ((int) x);
            break;
        case boostVolume:
            for (auto& m : maximizers)
            {
                // Both channels' maximizers switch together, enabled by any nonzero threshold.
                m->enabled = on;
                m->setThresholdDb (x);
            }
            break;
        case declipper:
            for (auto& d : declippers)
                d->enabled = on;
            break;
        case track:
            nr.setTrack (on);
            break;
        case bypassParameter:
            bypass = on;
            break;
        case numHumHarmonics:
            nr.setNumHumHarmonics ((int) x);
            break;
        case rumbleFreq:
            nr.setRumbleFrequency (x);
            break;
        case lowPassFreq:
            nr.setLowPassFrequency (x);
            break;
        case broadbandLimitLow:
            nr.setBroadbandLimitLow (x);
            break;
        case broadbandLimitHigh:
            nr.setBroadbandLimitHigh (x);
            break;
        case enhancePreset:
            enhancementBay->setPreset ((int) x);
            break;
        case dexpThreshold:
            for (auto& e : expanders)
                e->setThreshold (x);
            break;
        case dexpAmount:
            for (auto& e : expanders)
            {
                e->setRatioBelow (x);
                // The expanders are switched off only when the ratio is exactly 1.
                e->enabled = x != 1.0f;
            }
            break;
        default:
            break;
    }

    // Only parameters the table marks as announcing send a change message.
    if (parameter.announces)
        announcer.sendChangeMessage();
}

const juce::String ProcessingChain::getParameterText (int index)
{
    char text[32];

    if (index == boostVolume)
    {
        // Boost volume shows the signed makeup gain, as in "+3.00", not its normalised value.
        std::snprintf (text, sizeof (text), "%+2.2f", (double) maximizers[0]->getMakeupGain());
        return text;
    }

    // Two decimals, halves rounded away from zero.
    auto hundredths = std::round ((double) getParameter (index) * 100.0) + 0.0;
    // Adding 0.0 turns -0.0 into +0.0, so tiny negative values print "0.00" rather than "-0.00";
    // for example, 0.125 gives 12.5 hundredths, rounds to 13 and prints "0.13".
    std::snprintf (text, sizeof (text), "%.2f", hundredths / 100.0);
    return text;
}

void ProcessingChain::actionListenerCallback (const juce::String& message)
{
    // Every message from the noise-reduction bay announces a change, whatever its text.
    announcer.sendChangeMessage();

    // A new mode brings its own tuner and amount: they are stated again, as if written from outside.
    if (message == "Mode")
        for (auto index : { tunerBroadbandNR, amountBroadbandNR, noiseReductionMode })
        {
            // Each value is read back from the bay, which the mode change has already updated, and
            // is then restated in the order tuner, amount, mode.
            const auto value = getParameter (index);

            // With a host, the host receives the value as an outside write; without one, it is
            // applied directly through setParameter.
            if (host != nullptr)
                host->restateParameter (index, value);
            else
                setParameter (index, value);
        }
}
