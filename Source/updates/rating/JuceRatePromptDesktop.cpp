/*
 * Shows the rating question as a framework alert window and turns the window's result into a
 * RatePromptAlert answer. showAlert() keeps the window in visibleAlert and runs it modally without
 * blocking. When the window closes, the modal callback moves it out of visibleAlert, so it is
 * deleted once the callback returns, and then passes on the mapped answer. A weak reference to the
 * desktop lets that callback do nothing if the desktop was destroyed first.
 */
#include "JuceRatePromptDesktop.h"

JuceRatePromptDesktop::~JuceRatePromptDesktop()
{
    // Deleting the window ends its modal state; the weak reference drops the answer that follows.
    visibleAlert.reset();
}

// Prefers the active top-level window and otherwise takes the first showing one in the framework's
// list; alert windows are skipped, so the question is never placed on another alert.
juce::Component* JuceRatePromptDesktop::findMainWindow()
{
    if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow();
        active != nullptr && active->isShowing() && dynamic_cast<juce::AlertWindow*> (active) == nullptr)
        return active;

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
    {
        auto* window = juce::TopLevelWindow::getTopLevelWindow (i);

        if (window->isShowing() && dynamic_cast<juce::AlertWindow*> (window) == nullptr)
            return window;
    }

    return nullptr;
}

bool JuceRatePromptDesktop::hasMainWindow()
{
    return findMainWindow() != nullptr;
}

// Example: Escape gives 0 (dismissed), which falls to the default, as does the remind button's 3,
// so both mean remind later.
int JuceRatePromptDesktop::answerForResult (int windowResult)
{
    switch (windowResult)
    {
        case rateResult:
            return RatePromptAlert::rated;
        case cancelResult:
            return RatePromptAlert::declined;
        default:
            return RatePromptAlert::remindLater;
    }
}

void JuceRatePromptDesktop::showAlert (const RatePromptAlert& alert, std::function<void (int)> onAnswer)
{
    auto* mainWindow = findMainWindow();

    visibleAlert = std::make_unique<juce::AlertWindow> (alert.title, alert.message,
                                                        juce::MessageBoxIconType::QuestionIcon, mainWindow);
    // Return presses the rate button.
    visibleAlert->addButton (alert.rateButton, rateResult, juce::KeyPress (juce::KeyPress::returnKey));
    visibleAlert->addButton (alert.cancelButton, cancelResult);

    if (alert.remindButton.isNotEmpty())
        visibleAlert->addButton (alert.remindButton, remindResult);

    // Without a main window the alert stays where its constructor placed it.
    if (mainWindow != nullptr)
        visibleAlert->centreAroundComponent (mainWindow, visibleAlert->getWidth(), visibleAlert->getHeight());

    juce::WeakReference<JuceRatePromptDesktop> self (this);

    // The last argument, false, keeps the modal manager from deleting the window, so it stays
    // owned by visibleAlert.
    visibleAlert->enterModalState (true,
                                   juce::ModalCallbackFunction::create (
                                       [self, onAnswer = std::move (onAnswer)] (int result)
                                       {
                                           if (self == nullptr)
                                               return;

                                           // The window goes once this callback has returned.
                                           std::unique_ptr<juce::AlertWindow> closing = std::move (self->visibleAlert);
                                           juce::ignoreUnused (closing);
                                           onAnswer (answerForResult (result));
                                       }),
                                   false);
}

void JuceRatePromptDesktop::openURL (const juce::URL& url)
{
    url.launchInDefaultBrowser();
}

void JuceRatePromptDesktop::log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
