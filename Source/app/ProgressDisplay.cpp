/*
 * Drives the busy state through nullable pointers given by the caller, so a short-lived instance
 * can be built for each call. show and set turn the editor's busy ring on and block clicks on both
 * windows. hide undoes both. set also stores the value and repaints the media window.
 */
#include "ProgressDisplay.h"

#include "BusyDisplay.h"

namespace
{
constexpr double reshowBelow = 0.95;
} // namespace

ProgressDisplay::ProgressDisplay (BusyDisplay* editorToUse, juce::Component* editorWindowToUse,
                                  juce::Component* mediaWindowToUse, double* progressToUse)
    : editor (editorToUse), editorWindow (editorWindowToUse), mediaWindow (mediaWindowToUse), progress (progressToUse)
{
}

bool ProgressDisplay::isBusy() const
{
    return editor != nullptr && editor->isBusy();
}

void ProgressDisplay::show (const juce::String& text, int paintMs)
{
    if (editor != nullptr)
    {
        editor->setBusy (true);
        editor->setBusyText (text);
    }

    blockClicks (true);

    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating())
        messages->runDispatchLoopUntil (paintMs);
}

void ProgressDisplay::set (double value)
{
    // A value below 0.95 brings back a ring that hide took down. Values from 0.95 up leave it
    // hidden.
    if (value < reshowBelow && editor != nullptr && !editor->isBusy())
    {
        blockClicks (true);
        editor->setBusy (true);
    }

    if (progress != nullptr)
        *progress = value;

    if (mediaWindow != nullptr)
        mediaWindow->repaint();
}

void ProgressDisplay::hide()
{
    if (editor != nullptr)
        editor->setBusy (false);

    blockClicks (false);
}

void ProgressDisplay::blockClicks (bool block)
{
    for (auto* window : { editorWindow, mediaWindow })
        if (window != nullptr)
            window->setInterceptsMouseClicks (!block, !block);
}
