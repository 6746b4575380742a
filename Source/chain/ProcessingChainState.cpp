// The chain's state: factory settings, and the state blob of parameters and noise profiles written and
// restored.

#include "ProcessingChain.h"

#include "StateBlob.h"

#include "ZBuffer.h"
#include "ZClickAndCrackleBay.h"
#include "ZDeclipping.h"
#include "ZEnhancementBay.h"
#include "ZExpander.h"
#include "ZMaximizer.h"
#include "ZNoiseReductionBay.h"
#include "ZNumberText.h"

#include <charconv>

namespace
{
const char* const stateTag = "NoiseProfile";

/** The general notation with up to 20 significant digits, independent of the C locale. */
juce::String formatStateValue (double value)
{
    char text[64];
    auto result = std::to_chars (text, text + sizeof (text) - 1, value, std::chars_format::general, 20);
    *result.ptr = 0;
    return text;
}

/** A restore sets every parameter the state holds but bypass, which stays as the transport bar left it. */
bool isRestored (int index)
{
    return ProcessorParameter::table[index].stateKey != nullptr && index != ProcessingChain::bypassParameter;
}
} // namespace

void ProcessingChain::resetToDefaults()
{
    auto& nr = *noiseReductionBay;

    nr.clearNoiseProfiles();
    nr.resetToDefaults();
    nr.setTrack (false);
    nr.setLevelFloorDb (-36.0f);
    nr.setLevelRangeDb (18.0f);
    nr.setLevelAttack (0.001f);
    nr.setLevelRelease (0.01f);

    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        maximizers[c]->enabled = false;
        maximizers[c]->setCeilingDb (-0.3f);
        maximizers[c]->setThresholdDb (0.0f);
        expanders[c]->enabled = false;
        expanders[c]->setThreshold (0.15f);
        expanders[c]->setMaxGainDb (0.0f);
        expanders[c]->setReleaseMs (30.0f);
        declippers[c]->enabled = false;
    }

    learnRegion = {};

    enhancementBay->setPreset (0);
    enhancementBay->setAmount (0.0f);

    clickAndCrackleBay->setAmount (0.0f);

    nr.setNumHumHarmonics (3);
    nr.setHumMode (2);

    announcer.sendChangeMessage();
}

//==============================================================================
void ProcessingChain::getState (juce::MemoryBlock& destData)
{
    auto* profile0 = noiseReductionBay->getChannelNoiseProfile (0);
    auto* profile1 = noiseReductionBay->getChannelNoiseProfile (1);

    if (profile0 == nullptr || profile1 == nullptr)
        return;

    auto xml0 = profile0->createXml();
    auto xml1 = profile1->createXml();

    if (xml0 == nullptr || xml1 == nullptr)
        return;

    juce::XmlElement root (stateTag);

    for (int i = 0; i < numParameters; ++i)
        if (const auto* key = ProcessorParameter::table[i].stateKey)
            root.setAttribute (key, formatStateValue ((double) getParameter (i)));

    root.addChildElement (xml0.release());
    root.addChildElement (xml1.release());

    StateBlob::write (root, destData);
}

bool ProcessingChain::restoreState (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return false;

    // The root's tag is not checked: a renamed root still holds the settings.
    auto root = StateBlob::read (data, (size_t) sizeInBytes);

    if (root == nullptr)
        return false;

    // A missing or unreadable value (empty, not a number, not finite, beyond the float range) counts as 0.
    std::array<float, numParameters> values {};

    for (int i = 0; i < numParameters; ++i)
        if (isRestored (i))
            values[(size_t) i] =
                vesk::readFiniteFloat (root->getStringAttribute (ProcessorParameter::table[i].stateKey))
                    .value_or (0.0f);

    // The profiles come from the first two child elements, whatever their tags, and only when both read
    // whole at the bay's profile length; otherwise the current profiles stay, as with fewer children.
    auto* profile0 = noiseReductionBay->getChannelNoiseProfile (0);
    auto* profile1 = noiseReductionBay->getChannelNoiseProfile (1);
    auto restoreProfiles = root->getNumChildElements() >= 2 && profile0 != nullptr && profile1 != nullptr;

    for (int c = 0; c < 2 && restoreProfiles; ++c)
    {
        auto* profile = c == 0 ? profile0 : profile1;
        vesk::ZBuffer scratch (profile->getLength(), "ZBuffer");
        restoreProfiles =
            scratch.restoreFromXml (*root->getChildElement (c)) && scratch.getLength() == profile->getLength();
    }

    for (int i = 0; i < numParameters; ++i)
        if (isRestored (i))
            setParameter (i, values[(size_t) i]);

    if (restoreProfiles)
    {
        profile0->restoreFromXml (*root->getChildElement (0));
        profile1->restoreFromXml (*root->getChildElement (1));
        noiseReductionBay->applyNoiseProfiles();
    }

    return true;
}
