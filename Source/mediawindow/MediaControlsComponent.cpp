/*
 * Builds the recorder panel and the transport bar and lays both over the whole component, with one
 * shown at a time. setMode swaps them and shows the waiting animation only in player mode while no
 * media is loaded. The transport starts that animation at construction, and it stays hidden until
 * setMode allows it.
 */
#include "MediaControlsComponent.h"

#include "RecorderComponent.h"
#include "TransportComponent.h"

MediaControlsComponent::MediaControlsComponent (juce::AudioDeviceManager& deviceManager, TavPreferences* preferences,
                                                MediaSession& session, TavAudioProcessor& processor,
                                                MediaViewHost& host,
                                                std::function<void (const juce::File& recording)> onRecordingStopped)
{
    recorderPanel = std::make_unique<RecorderComponent> (deviceManager, preferences, std::move (onRecordingStopped));
    transport = std::make_unique<TransportComponent> (session, processor, host);

    addChildComponent (*recorderPanel); // shown, and so its input opened, only for recording
    addAndMakeVisible (*transport);
    // The name matches CGAnimationView::splashComposition, the one composition that draws
    // anything.
    transport->startAnimation ("Tav-Splash");
}

MediaControlsComponent::~MediaControlsComponent()
{
    recorderPanel.reset();
    transport.reset();
}

void MediaControlsComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffffff00).withAlpha (0.7f));
}

void MediaControlsComponent::resized()
{
    recorderPanel->setBounds (getLocalBounds());
    transport->setBounds (getLocalBounds());
}

void MediaControlsComponent::setMode (bool shouldShowPlayer)
{
    transport->setVisible (shouldShowPlayer);
    recorderPanel->setVisible (!shouldShowPlayer);
    // In recorder mode the animation is hidden together with the transport; in player mode it
    // shows until media is loaded.
    transport->setAnimationVisible (shouldShowPlayer && !transport->mediaLoaded);
    playerMode = shouldShowPlayer;
}
