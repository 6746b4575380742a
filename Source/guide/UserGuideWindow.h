#pragma once

#include "TavDocumentWindow.h"
#include "UserGuideComponent.h"

/** The user guide's window, 900 x 740 and centred: the guide's pages in a browser below a "Back" button.

    Closing it only hides it; the application shows it again on the next request. While hidden it has neither
    a browser nor a window on the display: both are made anew when it is shown, so a window lost meanwhile
    (destroyed from outside, a window manager that went away) cannot keep it from showing. A window destroyed
    from outside while shown takes the browser's page process with it; the guide then counts as hidden.
*/
class UserGuideWindow : public TavDocumentWindow, private juce::Timer
{
public:
    UserGuideWindow (juce::ApplicationCommandManager& commandManager, WindowHost& host);
    ~UserGuideWindow() override;

    void closeButtonPressed() override;

    /** Shows the window, on a new native window when it has none, where it was when last hidden. */
    void showGuide();

    /** Hides the window and lets its native window and its browser go; its place and its frame's size are
        kept for the next showing.
    */
    void hideGuide();

    /** Loads the quick-start page. */
    void showQuickStart();

    void visibilityChanged() override;

    UserGuideComponent* getGuide() const noexcept { return content; }

private:
    UserGuideComponent* content = nullptr; // owned as the window's content component

    // Where the inside of the window was when last hidden, and the frame the desktop had put around it.
    juce::Rectangle<int> hiddenBounds;
    juce::BorderSize<int> hiddenFrame;
    int placementChecks = 0;
    static constexpr int placementCheckMs = 50;
    static constexpr int maxPlacementChecks = 100; // 5 s: without a window manager no frame ever comes

    /** Shown again: once the window manager has framed the window, puts it back where it was. */
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserGuideWindow)
};
