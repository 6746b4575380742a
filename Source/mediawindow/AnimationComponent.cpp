/*
 * Wraps a CGAnimationView that ignores the mouse and covers the whole component. A composition is
 * loaded against the top-level window, and the view is then started or stopped together with this
 * component's visibility.
 */
#include "AnimationComponent.h"

AnimationComponent::AnimationComponent()
{
    setInterceptsMouseClicks (false, false);
    // A starting size until resized() lays the view over the component; it is added hidden.
    view.setBounds (0, 0, 400, 400);
    addChildComponent (view);
}

AnimationComponent::~AnimationComponent()
{
    // Stops the view's play and its timer before the member is destroyed.
    view.setEnabled (false);
}

void AnimationComponent::startComposition (const juce::String& name)
{
    view.setup (getTopLevelComponent(), name);
    view.setEnabled (false);
}

void AnimationComponent::setActive (bool shouldBeActive)
{
    setVisible (shouldBeActive);
    view.setEnabled (shouldBeActive);
}

void AnimationComponent::resized()
{
    // The composition covers the whole component.
    view.setLayerSize (getLocalBounds());
}
