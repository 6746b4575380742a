/*
 * Holds the process's single rating prompt. The constructor gives it a system clock, a
 * properties-backed defaults store, a web fetcher and the framework desktop, then launches it at
 * once. sharedInstance creates this holder on first use.
 */
#include "RatePromptLauncher.h"

#include "JuceRatePromptDesktop.h"
#include "RatePrompt.h"
#include "desktop/PropertiesDefaultsStore.h"
#include "desktop/SystemClock.h"
#include "desktop/WebHttpFetcher.h"

JUCE_IMPLEMENT_SINGLETON (RatePromptLauncher)

RatePromptLauncher::RatePromptLauncher()
{
    RatePrompt::Services services;
    services.clock = std::make_unique<tavlin::desktop::SystemClock>();
    services.defaults = std::make_unique<tavlin::desktop::PropertiesDefaultsStore>();
    services.fetcher = std::make_unique<tavlin::desktop::WebHttpFetcher>();
    services.desktop = std::make_unique<JuceRatePromptDesktop>();

    prompt = std::make_unique<RatePrompt> (std::move (services), RatePromptAppInfo::fromSystem());
    prompt->launch();
}

RatePromptLauncher::~RatePromptLauncher()
{
    // The prompt goes first, while the singleton still names this holder.
    prompt.reset();
    clearSingletonInstance();
}

// The one instance lives here, with its holder.
RatePrompt& RatePrompt::sharedInstance()
{
    return RatePromptLauncher::getInstance()->getPrompt();
}
