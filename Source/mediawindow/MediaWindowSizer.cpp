#include "MediaWindowSizer.h"

#include <cmath>

MediaWindowSizer::MediaWindowSizer()
{
    constrainer.setSizeLimits (640, 280, 10000, 10000);
    constrainer.setMinimumOnscreenAmounts (10000, 10000, 10000, 10000);
}

MediaWindowSizer::~MediaWindowSizer()
{
    restore();
}

int MediaWindowSizer::videoWindowHeight (int naturalHeight, int windowTop, int limit)
{
    int height = naturalHeight;

    for (int i = 0; i < 4; ++i)
        if (windowTop + height > limit)
            height /= 2;

    return height;
}

juce::Rectangle<int> MediaWindowSizer::pictureWindowBounds (juce::Point<int> topLeft, double aspect, int pictureHeight,
                                                            int controls, int limit)
{
    const int minimumWidth = CustomBoundsConstrainer::minimumWidth;
    pictureHeight = juce::jmax (1, pictureHeight);
    juce::Rectangle<int> bounds (topLeft.x, topLeft.y, (int) std::lround (aspect * pictureHeight),
                                 pictureHeight + controls);

    if (bounds.getWidth() >= minimumWidth)
        return bounds;

    // Narrower than the controls need: wider, and the height follows, as far as the limit allows.
    const int height = (int) std::ceil (minimumWidth / aspect) + controls;
    const int room = juce::jmax (bounds.getHeight(), limit - topLeft.y);
    return bounds.withWidth (minimumWidth).withHeight (juce::jmin (height, room));
}

void MediaWindowSizer::sizeFor (juce::ResizableWindow* window, juce::Component* pictureArea, bool hasPicture, int width,
                                int height)
{
    auto bounds = window != nullptr ? window->getBounds() : juce::Rectangle<int>();
    constrainer.setFixedAspectRatio (1.66);

    // Everything in the window that is not the picture: the menu bar and the transport controls.
    const int controls = window != nullptr && pictureArea != nullptr
                             ? juce::jmax (0, window->getHeight() - pictureArea->getHeight())
                             : CustomBoundsConstrainer::defaultControlsHeight;
    constrainer.setControlsHeight (controls);

    if (hasPicture)
    {
        if (width > 0 && height > 0)
        {
            const double aspect = (double) width / (double) height;
            constrainer.setFixedAspectRatio (aspect);
            // The window manager hears of these: the rule's own smallest width, any picture height.
            constrainer.setSizeLimits (CustomBoundsConstrainer::minimumWidth, controls + 1, 10000, 10000);

            if (window != nullptr)
            {
                const auto* display =
                    juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getBounds());

                if (display == nullptr)
                    display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();

                const int limit = display != nullptr ? display->userArea.getBottom() - 72 : 100000;
                const int pictureHeight = videoWindowHeight (height, window->getY() + controls, limit);
                bounds = pictureWindowBounds (window->getPosition(), aspect, pictureHeight, controls, limit);
            }
        }
    }
    else
    {
        constrainer.setFixedAspectRatio (6.4);
        constrainer.setSizeLimits (640, 100, 10000, 10000);
        bounds.setHeight (214);
    }

    if (window == nullptr)
        return;

    if (constrainedWindow.getComponent() != window)
    {
        restore();
        windowConstrainer = window->getConstrainer();
        constrainedWindow = window;
        window->addComponentListener (this);
    }

    window->setConstrainer (&constrainer);

    if (window->isFullScreen())
        window->setFullScreen (false);

    applyBounds (*window, bounds);
}

void MediaWindowSizer::applyBounds (juce::ResizableWindow& window, juce::Rectangle<int> bounds)
{
    const juce::ScopedValueSetter<bool> ours (applying, true);
    window.setBounds (bounds);
    lastBounds = window.getBounds();
}

void MediaWindowSizer::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    auto* window = constrainedWindow.getComponent();

    if (applying || window != &component || !wasResized || window->getConstrainer() != &constrainer
        || window->isFullScreen() || window->isMinimised())
        return;

    // A resize from outside (the window manager, a user's drag): the rule, for the edges that moved.
    const auto proposed = window->getBounds();
    const bool top = proposed.getY() != lastBounds.getY() && proposed.getBottom() == lastBounds.getBottom();
    const bool left = proposed.getX() != lastBounds.getX() && proposed.getRight() == lastBounds.getRight();
    const bool bottom = proposed.getBottom() != lastBounds.getBottom() && !top;
    const bool right = proposed.getRight() != lastBounds.getRight() && !left;
    auto bounds = proposed;
    constrainer.checkBounds (bounds, lastBounds, {}, top, left, bottom, right);

    // Edges that were dragged stay where the drag put them; the others keep their place.
    if (top)
        bounds.setPosition (bounds.getX(), proposed.getBottom() - bounds.getHeight());

    if (left)
        bounds.setPosition (proposed.getRight() - bounds.getWidth(), bounds.getY());

    // A window manager that answers the rule's size with its own again (a maximised window, one of its own
    // limits) has the last word: no back and forth.
    if (bounds == proposed || proposed == refused)
    {
        lastBounds = proposed;
        refused = {};
        return;
    }

    refused = proposed;
    applyBounds (*window, bounds);
}

void MediaWindowSizer::restore()
{
    if (auto* window = constrainedWindow.getComponent())
    {
        window->removeComponentListener (this);
        window->setConstrainer (windowConstrainer);
    }

    constrainedWindow = nullptr;
    windowConstrainer = nullptr;
}
