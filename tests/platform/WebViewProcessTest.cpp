// What the web view's page process takes from the framework and works around in it, on the virtual display
// (the suite runs under xvfb-run). The page process itself, through the user guide, is UserGuideWindowTest's.

// Before the X headers, whose macros (None, Bool...) its names would clash with.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "gui/QueuedEventsDispatcher.h"
#include "gui/WebViewProcess.h"

#include "StandaloneTestMain.h"
#include "WaitUntil.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>

#include "XDisplayClient.h"

namespace
{
/** A plain window of another program on the display, over a connection of its own, which lasts while it lives. */
class ForeignWindow
{
public:
    ForeignWindow() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 40, 40, 0, 0, 0);
        XSync (display, 0);
    }

    ~ForeignWindow()
    {
        if (display == nullptr)
            return;

        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    ::Display* const display;
    ::Window window = 0;

    JUCE_DECLARE_NON_COPYABLE (ForeignWindow)
};

/** A window on the desktop to embed into. */
struct HostWindow : juce::Component
{
    HostWindow()
    {
        setSize (320, 240);
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
    }

    ~HostWindow() override { removeFromDesktop(); }
};

void syncFrameworkDisplay()
{
    XSync (juce::XWindowSystem::getInstance()->getDisplay(), 0);
}
} // namespace

// The framework's own browser reads its page's window on the message thread while it is made, which
// WebViewProcess leaves to a thread of its own. Once the framework's browser no longer waits, it may have
// changed in the other ways the page process works around too (its reader polling without a timeout and never
// noticing a page process that ended, a page process that outlives the program): time to look again.
TEST (WebViewProcessTest, TheFrameworksOwnBrowserWaitsForItsPageWindowWhileItIsMade)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
        << "this test opens windows: run it under xvfb-run";
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::WebBrowserComponent browser;
    EXPECT_EQ (browser.getNumChildComponents(), 1)
        << "the framework's browser came back without its page's window: it no longer waits for it";
}

// The retired views rely on this: the framework's embedding component answers a move of its client window with
// a call it posts to itself, so deleting the component before that call has run would leave the call to freed
// memory. Once the answer comes at once (or not at all), the retired views are no longer needed (or no longer
// enough).
TEST (WebViewProcessTest, TheEmbeddingComponentAnswersAMoveOfItsWindowWithACallItPostsToItself)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
        << "this test opens windows: run it under xvfb-run";
    juce::ScopedJuceInitialiser_GUI juceInit;
    tavlin::test::XDisplayClient display;
    ASSERT_TRUE (display.isOpen());
    ForeignWindow client;
    ASSERT_NE (client.window, 0u);

    HostWindow host;
    // As the page process's view is made: keyboard focus, and the component's size, not the client's, counts.
    juce::XEmbedComponent view (client.window, true, false);
    host.addAndMakeVisible (view);
    view.setBounds (host.getLocalBounds());

    const auto fitted = [&]
    {
        syncFrameworkDisplay();
        return display.sizeOf (client.window) == (view.getLocalBounds() * view.getPeer()->getPlatformScaleFactor());
    };

    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return view.getPeer() != nullptr && fitted(); }))
        << "the embedded window never took the component's size";
    tavlin::test::runMessageLoopFor (200); // what its embedding set going has been handled

    // Another program resizes the embedded window; the framework reads the news and handles it here, within this
    // turn of the message loop.
    display.resize (client.window, 30, 20);
    syncFrameworkDisplay();
    ASSERT_TRUE (tavlin::gui::QueuedEventsDispatcher::dispatchQueuedEvents()) << "no event came";
    EXPECT_FALSE (fitted()) << "the framework answered the move at once: the retired views may no longer be needed";

    // The answer comes with a later turn.
    EXPECT_TRUE (tavlin::test::waitUntil (fitted)) << "the framework no longer answers the move";
}
