#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tavlin::gui
{

/** Keeps a modal box above the windows it blocks.

    A window raised behind the program's back (a taskbar, a pager, another client) can cover the box that
    blocks it: its menus stay grey and nothing says why. While a modal window is up this marks it as
    transient for the blocked window on top, which window managers keep it above, and looks at the display's
    stacking order several times a second: a blocked window above the box puts the box back on top.

    It wakes only while a modal window is up (a change of keyboard focus starts it). Without a display it
    does nothing. Message thread only.
*/
class ModalWindowKeeper : private juce::Timer, private juce::FocusChangeListener
{
public:
    ModalWindowKeeper();
    ~ModalWindowKeeper() override;

    /** Puts the current modal window back above every window it blocks; true when it had to. */
    bool keepModalOnTop();

    static constexpr int checkIntervalMs = 150;

private:
    void timerCallback() override;
    void globalFocusChanged (juce::Component*) override;

    struct Connection;
    std::unique_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE (ModalWindowKeeper)
};

} // namespace tavlin::gui
