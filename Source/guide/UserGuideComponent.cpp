/*
 * Hosts the user guide behind a Back button and builds its browser only after a loadDelayMs timer
 * fires, not in the constructor. The timer callback either creates the browser and loads url, or
 * just loads url into the existing one. Hiding the guide stops any pending load and drops the
 * browser. Before the browser goes, the file page shown last is kept in url, so showing the guide
 * again reopens that page.
 */
#include "UserGuideComponent.h"

#include "UserGuidePages.h"

UserGuideComponent::UserGuideComponent()
{
    setVisible (true);

    backButton = std::make_unique<juce::TextButton> ("new button");
    backButton->setButtonText ("Back");
    backButton->addListener (this);
    backButton->setBounds (4, 4, 70, 28);
    backButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xffffffff));
    backButton->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff000000));
    addAndMakeVisible (*backButton);

    url = UserGuidePages::getStartPage();
    // The browser is made at the first timer tick, so constructing the guide starts no page
    // process.
    startTimer (loadDelayMs);
}

UserGuideComponent::~UserGuideComponent()
{
    stopTimer();
    browser.reset();
    backButton->removeListener (this);
}

void UserGuideComponent::showQuickStart()
{
    url = UserGuidePages::getQuickStartPage();
    startTimer (loadDelayMs);
}

void UserGuideComponent::setShown (bool shown)
{
    if (shown)
    {
        // Both tests are needed: a running browser stays as it is, and a pending load is not
        // pushed back by repeated calls.
        if (browser == nullptr && !isTimerRunning())
            startTimer (loadDelayMs);

        return;
    }

    stopTimer();
    releaseBrowser();
}

void UserGuideComponent::releaseBrowser()
{
    if (browser == nullptr)
        return;

    // Shown again, the guide opens where the reader was.
    const auto& shownLast = browser->getLastPageLoaded();

    // A blank last page, or no page at all, leaves url on the page it held before.
    if (shownLast.startsWith ("file:"))
        url = juce::URL (shownLast);

    browser.reset();
}

void UserGuideComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void UserGuideComponent::resized()
{
    if (browser != nullptr)
        browser->setBounds (0, buttonStripHeight, getWidth(), getHeight() - buttonStripHeight);
}

void UserGuideComponent::timerCallback()
{
    // Stopping first makes each start a single delayed load.
    stopTimer();

    if (browser == nullptr)
    {
        browser = std::make_unique<TavWebBrowserComponent>();
        browser->onPageProcessEnded = [safe = juce::Component::SafePointer<UserGuideComponent> (this)]
        {
            // Not from inside the browser's own callback: the browser goes at the next turn of the loop.
            juce::MessageManager::callAsync (
                [safe]
                {
                    if (safe == nullptr)
                        return;

                    safe->releaseBrowser();

                    if (safe->onBrowserLost != nullptr)
                        safe->onBrowserLost();
                });
        };
        addAndMakeVisible (*browser);
        resized();
    }

    // Runs whether the browser is new or not: showQuickStart only changes url and restarts the
    // timer.
    browser->goToURL (url.toString (false));
}

void UserGuideComponent::buttonClicked (juce::Button* button)
{
    // Back acts only while the browser counts more than 0 loaded pages, taking one off before
    // going back.
    if (button != backButton.get() || browser == nullptr || browser->pagesLoaded <= 0)
        return;

    --browser->pagesLoaded;
    browser->goBack();
}
