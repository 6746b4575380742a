/*
 * Wraps one ApplicationProperties user-settings file as typed getters and setters. The constructor
 * sets the storage options and takes the PropertiesFile pointer. Every accessor checks that
 * pointer for null: setters then skip writing and getters fall back to defaults. Integer settings
 * go through getChoice, which accepts only listed values, and flags go through getFlag, which
 * reads a missing key as true.
 */
#include "TavPreferences.h"

#include "AudioInputGate.h"

#include <cstdlib>

namespace
{
const char* const recordChannelsKey = "Record Channels";
const char* const recordBitsKey = "Record Bits";
const char* const helpTipsKey = "Help Tips";
const char* const analyzeKey = "Analyze";
const char* const audioConfigurationKey = "Audio Configuration";
const char* const firstLaunchKey = "First Launch";

juce::PropertiesFile::Options storageOptions (const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    // The file name is applicationName plus filenameSuffix: "Tavlin 5.prefs".
    options.applicationName = "Tavlin 5";
    options.filenameSuffix = ".prefs";
    // An absolute folder name places the file there instead of the framework's own choice.
    options.folderName = folder.getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Saves wait 3000 ms after the latest change, so a run of setters makes one write.
    options.millisecondsBeforeSaving = 3000;
    return options;
}

/** True for a decimal integer, optionally negative, with optional surrounding blanks. */
bool isIntegerText (const juce::String& text)
{
    auto t = text.trim();

    if (t.startsWithChar ('-'))
        t = t.substring (1);

    // At most 9 digits keeps the value within int range: 999999999 fits, while 10 digits could
    // overflow.
    return t.isNotEmpty() && t.length() <= 9 && t.containsOnly ("0123456789");
}
} // namespace

TavPreferences::TavPreferences() : TavPreferences (getDefaultFolder()) {}

TavPreferences::TavPreferences (const juce::File& folder) : properties (std::make_unique<juce::ApplicationProperties>())
{
    properties->setStorageParameters (storageOptions (folder));
    // properties owns the file, and this raw pointer is valid only while properties lives.
    settings = properties->getUserSettings();
}

TavPreferences::~TavPreferences()
{
    // Cleared before the reset, so no member points into the destroyed store.
    settings = nullptr;
    properties.reset(); // writes any pending change
}

juce::File TavPreferences::getDefaultFolder()
{
    // A relative XDG_CONFIG_HOME such as "cfg" is ignored, and ~/.config is used instead.
    if (auto* configHome = std::getenv ("XDG_CONFIG_HOME"))
    {
        auto path = juce::String::fromUTF8 (configHome);

        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }

    return juce::File ("~/.config");
}

juce::File TavPreferences::getFile() const
{
    return settings != nullptr ? settings->getFile() : juce::File();
}

void TavPreferences::setRecordChannels (int channels)
{
    if (settings != nullptr)
        settings->setValue (recordChannelsKey, channels);
}

int TavPreferences::getRecordChannels() const
{
    // A stored "2" reads 2, while "3" or "two" reads the fallback 1.
    return getChoice (recordChannelsKey, { 1, 2 }, 1);
}

void TavPreferences::setRecordBits (int bits)
{
    if (settings != nullptr)
        settings->setValue (recordBitsKey, bits);
}

int TavPreferences::getRecordBits() const
{
    return getChoice (recordBitsKey, { 16, 24, 32 }, 16);
}

void TavPreferences::setHelpTips (bool shouldShow)
{
    if (settings != nullptr)
        settings->setValue (helpTipsKey, shouldShow);
}

bool TavPreferences::getHelpTips() const
{
    return getFlag (helpTipsKey);
}

void TavPreferences::setAnalyze (bool shouldAnalyze)
{
    if (settings != nullptr)
        settings->setValue (analyzeKey, shouldAnalyze);
}

bool TavPreferences::getAnalyze() const
{
    return getFlag (analyzeKey);
}

void TavPreferences::setFirstLaunch (bool isFirst)
{
    if (settings != nullptr)
        settings->setValue (firstLaunchKey, isFirst);
}

bool TavPreferences::getFirstLaunch() const
{
    return getFlag (firstLaunchKey);
}

void TavPreferences::setAudioConfiguration (juce::AudioDeviceManager& deviceManager)
{
    if (settings == nullptr)
        return;

    // With the input kept from the last setup when none was opened in this run.
    if (auto state = AudioInputGate::stateToKeep (deviceManager, getAudioConfiguration().get()))
        settings->setValue (audioConfigurationKey, state.get());
}

std::unique_ptr<juce::XmlElement> TavPreferences::getAudioConfiguration() const
{
    if (settings == nullptr || !settings->containsKey (audioConfigurationKey))
        return {};

    return settings->getXmlValue (audioConfigurationKey);
}

int TavPreferences::getChoice (const char* key, std::initializer_list<int> allowed, int fallback) const
{
    if (settings == nullptr || !settings->containsKey (key))
        return fallback;

    auto text = settings->getValue (key);

    if (!isIntegerText (text))
        return fallback;

    // Trimmed because isIntegerText accepts surrounding blanks: " 24 " reads as 24.
    auto value = text.trim().getIntValue();

    for (auto choice : allowed)
        if (value == choice)
            return value;

    return fallback;
}

bool TavPreferences::getFlag (const char* key) const
{
    // A missing key reads true, so help tips, analysis and first launch stay on until stored
    // otherwise.
    if (settings == nullptr || !settings->containsKey (key))
        return true;

    // Any text whose integer value is 0, such as "0" or "no", reads false.
    return settings->getValue (key).getIntValue() != 0;
}
