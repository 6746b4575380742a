/*
 * Keeps the current modal window above the program's windows that it blocks, using an Xlib
 * connection of its own, apart from the framework's. A focus change starts a timer while a modal
 * component exists, each tick calls keepModalOnTop(), and the timer stops once no modal is left.
 * keepModalOnTop() reads the root's children as the stacking order and maps each window to its
 * top-level frame. It sets the transient hint whenever the box window changes, and raises the box
 * when a blocked window's frame stands above it.
 */
#include "ModalWindowKeeper.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace tavlin::gui
{

// Owns the connection and closes it on destruction; it also remembers which box window last got
// the transient hint.
struct ModalWindowKeeper::Connection
{
    explicit Connection (Display* d) : display (d) {}
    ~Connection() { XCloseDisplay (display); }

    /** The child of the root that holds window (its frame under a window manager that reparents). */
    ::Window frameOf (::Window window) const
    {
        const auto root = DefaultRootWindow (display);

        for (;;)
        {
            ::Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (display, window, &rootReturn, &parent, &children, &count) == 0)
                return window;

            if (children != nullptr)
                XFree (children);

            // A parent of 0 or of the root ends the climb, so a window that is already a child of
            // the root is its own frame.
            if (parent == root || parent == 0)
                return window;

            window = parent;
        }
    }

    /** The position of window's frame in the stacking order, bottom first; -1 when not found. */
    static int stackIndex (const std::vector<::Window>& order, ::Window frame)
    {
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == frame)
                return (int) i;

        return -1;
    }

    std::vector<::Window> stackingOrder() const
    {
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::vector<::Window> order;

        // XQueryTree lists the root's children bottom to top, so a larger index is higher in the
        // stack; on failure the order stays empty and every lookup gives -1.
        if (XQueryTree (display, DefaultRootWindow (display), &rootReturn, &parent, &children, &count) != 0)
        {
            order.assign (children, children + count);

            if (children != nullptr)
                XFree (children);
        }

        return order;
    }

    Display* const display;
    ::Window transientSetOn = 0;
};

ModalWindowKeeper::ModalWindowKeeper()
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        connection = std::make_unique<Connection> (display);
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }
}

ModalWindowKeeper::~ModalWindowKeeper()
{
    stopTimer();

    if (connection != nullptr)
        juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void ModalWindowKeeper::globalFocusChanged (juce::Component*)
{
    if (juce::Component::getCurrentlyModalComponent() != nullptr && !isTimerRunning())
        startTimer (checkIntervalMs);
}

void ModalWindowKeeper::timerCallback()
{
    if (juce::Component::getCurrentlyModalComponent() == nullptr)
    {
        stopTimer();
        return;
    }

    keepModalOnTop();
}

bool ModalWindowKeeper::keepModalOnTop()
{
    auto* modal = juce::Component::getCurrentlyModalComponent();

    if (connection == nullptr || modal == nullptr)
        return false;

    auto* box = modal->getTopLevelComponent();
    auto* boxPeer = box->getPeer();

    if (boxPeer == nullptr || !box->isShowing())
        return false;

    auto* display = connection->display;
    const auto boxWindow = (::Window) boxPeer->getNativeHandle();
    // Syncs first so that the order read next reflects the requests already sent, an earlier raise
    // included.
    XSync (display, False);
    const auto order = connection->stackingOrder();
    const auto boxIndex = Connection::stackIndex (order, connection->frameOf (boxWindow));

    if (boxIndex < 0)
        return false;

    ::Window topBlocked = 0;
    int topBlockedIndex = -1;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent (i);

        if (window == box || window->getPeer() == nullptr || !window->isShowing()
            || !window->isCurrentlyBlockedByAnotherModalComponent())
            continue;

        const auto handle = (::Window) window->getPeer()->getNativeHandle();
        const auto index = Connection::stackIndex (order, connection->frameOf (handle));

        // Only the highest blocked frame matters; a frame that is not found has index -1 and never
        // wins over the starting -1.
        if (index > topBlockedIndex)
        {
            topBlockedIndex = index;
            topBlocked = handle;
        }
    }

    if (topBlocked == 0)
        return false;

    // A window manager keeps a transient window above the one it belongs to.
    if (connection->transientSetOn != boxWindow)
    {
        XSetTransientForHint (display, boxWindow, topBlocked);
        connection->transientSetOn = boxWindow;
    }

    // Example: with the box at index 5 and the top blocked window at 3, the box is already above,
    // so only the hint is flushed and false is returned.
    if (topBlockedIndex < boxIndex)
    {
        XFlush (display);
        return false;
    }

    XRaiseWindow (display, boxWindow);
    XSync (display, False);
    return true;
}

} // namespace tavlin::gui
