#include "UserGuideWindow.h"

UserGuideWindow::UserGuideWindow (juce::ApplicationCommandManager& commandManager, WindowHost& host)
    : TavDocumentWindow (commandManager, host)
{
    setVisible (true);

    auto guide = std::make_unique<UserGuideComponent>();
    guide->setSize (900, 600);
    content = guide.get();
    setContentOwned (guide.release(), true);

    centreWithSize (900, 740);
    setVisible (true);
    setUsingNativeTitleBar (true);

    setName ("Tavlin User Guide");

    content->onBrowserLost = [this] { hideGuide(); };
}

UserGuideWindow::~UserGuideWindow()
{
    stopTimer();
    content->onBrowserLost = nullptr;
    clearContentComponent();
}

void UserGuideWindow::closeButtonPressed()
{
    hideGuide();
}

void UserGuideWindow::showGuide()
{
    if (!isOnDesktop())
    {
        addToDesktop();

        // A new native window has no frame yet, so its position would be taken as the frame's: the window
        // would come back lower (by its title bar) at every showing. The old frame's place keeps it where it was.
        if (!hiddenBounds.isEmpty())
        {
            const auto target = hiddenBounds.translated (-hiddenFrame.getLeft(), -hiddenFrame.getTop());
            setBounds (target);

            // Told no position (the bounds above may be those it already has), the new native window would
            // be put wherever the window manager likes.
            if (auto* peer = getPeer())
                peer->setBounds ((target.toFloat() * getDesktopScaleFactor()).toNearestInt(), false);

            // A window manager may still place the window as it likes (the request read too late): once the
            // frame is known, the window is put back where it was.
            placementChecks = 0;
            startTimer (placementCheckMs);
        }
    }

    setVisible (true);
    toFront (true);
}

void UserGuideWindow::timerCallback()
{
    auto* peer = getPeer();

    if (peer == nullptr || !isVisible() || ++placementChecks > maxPlacementChecks)
    {
        stopTimer();
        return;
    }

    if (!peer->getFrameSizeIfPresent())
        return;

    stopTimer();

    if (getBounds().getPosition() != hiddenBounds.getPosition())
        setBounds (hiddenBounds);
}

void UserGuideWindow::hideGuide()
{
    stopTimer();

    if (auto* peer = getPeer(); peer != nullptr && isVisible())
    {
        hiddenBounds = getBounds();
        const auto frame = peer->getFrameSizeIfPresent();
        hiddenFrame = frame ? *frame : juce::BorderSize<int>();
    }

    setVisible (false);

    if (isOnDesktop())
        removeFromDesktop();
}

void UserGuideWindow::showQuickStart()
{
    content->showQuickStart();
}

void UserGuideWindow::visibilityChanged()
{
    TavDocumentWindow::visibilityChanged();

    if (content != nullptr)
        content->setShown (isVisible());
}
