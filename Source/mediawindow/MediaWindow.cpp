/*
 * Holds the media controls as the window's owned content and lays a hidden notice line over their
 * top edge. The media view's "time" messages and the device manager's change broadcasts drive the
 * notice. It is shown once, when playback runs with no active output channel, and hidden by a
 * click, by its one-shot timer or by an output device opening. placeAt and moved share the
 * optional placement: placeAt records the wanted bounds when the window is shown anew, and the
 * first move after the window manager has framed it uses them up.
 */
#include "MediaWindow.h"

#include "MediaContainerComponent.h"
#include "MediaControlsComponent.h"
#include "TransportComponent.h"
#include "WindowHost.h"

namespace
{
// Height in pixels of the notice strip, cut from the top of the controls both when it is shown and
// on each resize.
constexpr int noticeHeight = 26;
} // namespace

MediaWindow::MediaWindow (juce::AudioDeviceManager& deviceManager, TavPreferences* preferences, MediaSession& session,
                          TavAudioProcessor& processor, juce::ApplicationCommandManager& commandManager,
                          WindowHost& host)
    : TavDocumentWindow (commandManager, host), devices (deviceManager)
{
    // A recording that stops is opened through the host after it switches to player mode, so the
    // file lands in the player rather than the recorder.
    auto content = std::make_unique<MediaControlsComponent> (deviceManager, preferences, session, processor, host,
                                                             [&host] (const juce::File& recording)
                                                             {
                                                                 host.setPlayerMode (true);
                                                                 host.openMediaFile (recording, true);
                                                             });
    // The raw pointer stays valid while the window owns the content; clearContentComponent in the
    // destructor ends that.
    controls = content.get();
    controls->setBounds (0, 0, 100, 100);
    setContentOwned (content.release(), true);

    setBounds (360, 500, 780, 490);
    setVisible (true);
    setUsingNativeTitleBar (true);

    // The notice is added below with addChildComponent, so it starts hidden and only
    // actionListenerCallback shows it.
    soundNotice.setText (noSoundDeviceText, juce::dontSendNotification);
    soundNotice.setJustificationType (juce::Justification::centred);
    soundNotice.setMinimumHorizontalScale (0.7f);
    soundNotice.setColour (juce::Label::backgroundColourId, juce::Colour (0xe0202020));
    soundNotice.setColour (juce::Label::textColourId, juce::Colour (0xffdcdcdc));
    soundNotice.setColour (juce::Label::outlineColourId, juce::Colour (0xff0050d0));
    soundNotice.setTooltip ("Click to hide this notice");
    soundNotice.onClick = [this] { hideSoundNotice(); };
    controls->addChildComponent (soundNotice);

    controls->transport->getMediaView().addActionListener (this);
    devices.addChangeListener (this);
}

MediaWindow::~MediaWindow()
{
    // The timer and both listeners are stopped first, so no callback reaches a window whose parts
    // are being torn down.
    stopTimer();
    devices.removeChangeListener (this);
    controls->transport->getMediaView().removeActionListener (this);
    // The notice is a member of the window, not of the content, so it is detached before
    // clearContentComponent deletes the controls.
    controls->removeChildComponent (&soundNotice);
    setMenuBar (nullptr);
    clearContentComponent();
}

void MediaWindow::resized()
{
    TavDocumentWindow::resized();

    // controls is null until the constructor has set it, and a resize can arrive before then.
    if (controls != nullptr)
        soundNotice.setBounds (controls->getLocalBounds().removeFromTop (noticeHeight));
}

void MediaWindow::placeAt (juce::Rectangle<int> bounds)
{
    auto* peer = getPeer();
    const auto frame = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize {};
    const bool framed = frame && frame->getTopAndBottom() + frame->getLeftAndRight() > 0;
    // A new placement replaces any earlier one that was still waiting for a frame.
    placement.reset();

    // A framed window only moves: a window manager would place a window shown anew by rules of its own.
    if (framed && isVisible())
    {
        setBounds (bounds);
        return;
    }

    // Until the manager has framed the window the frame's size is unknown, and the manager may put the frame
    // where the inside was meant to go.
    setVisible (false);
    setBounds (bounds);
    setVisible (true);
    // moved compares the window's position with this once the frame is known.
    placement = bounds;
}

void MediaWindow::moved()
{
    TavDocumentWindow::moved();

    // Only a window shown anew by placeAt and not yet checked against its frame goes on.
    if (!placement)
        return;

    auto* peer = getPeer();
    const auto frame = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize {};

    if (!frame || frame->getTopAndBottom() + frame->getLeftAndRight() == 0)
        return;

    // Once the window manager has framed the window: where it put the window elsewhere (the frame where the
    // inside was meant to go, for one), the window moves back. The move waits until the manager has finished
    // taking the window in, as a request made meanwhile is lost.
    const auto wanted = *placement;
    placement.reset();

    // For example, wanted at (360, 500) but the manager put the frame's corner there, leaving the
    // inside at (365, 528): the queued call sets the window back to (360, 500).
    if (getPosition() != wanted.getPosition())
        juce::MessageManager::callAsync (
            [self = juce::Component::SafePointer<MediaWindow> (this), wanted]
            {
                // The SafePointer turns null if the window is deleted before the queued call runs.
                if (self != nullptr)
                    self->setBounds (wanted);
            });
}

bool MediaWindow::hasSoundOutput() const
{
    auto* device = devices.getCurrentAudioDevice();
    return device != nullptr && device->getActiveOutputChannels().countNumberOfSetBits() > 0;
}

void MediaWindow::actionListenerCallback (const juce::String& message)
{
    // The notice is given at most once in the window's life, since soundNoticeGiven is never
    // cleared here.
    if (soundNoticeGiven || message != "time" || !controls->transport->isPlaying() || hasSoundOutput())
        return;

    soundNoticeGiven = true;
    soundNotice.setBounds (controls->getLocalBounds().removeFromTop (noticeHeight));
    soundNotice.setVisible (true);
    soundNotice.toFront (false);
    // With noticeSeconds at 20 this is 20000 ms; timerCallback hides the notice and
    // hideSoundNotice stops the timer, so it fires once.
    startTimer (noticeSeconds * 1000);
}

void MediaWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (soundNotice.isVisible() && hasSoundOutput())
        hideSoundNotice();
}

void MediaWindow::timerCallback()
{
    hideSoundNotice();
}

void MediaWindow::hideSoundNotice()
{
    // Stopping the timer here also ends the countdown early when a click or an opening device
    // hides the notice.
    stopTimer();
    soundNotice.setVisible (false);
}

void MediaWindow::closeButtonPressed()
{
    // The window stays open; the host decides through its close gate.
    getHost().requestCloseMedia();
}

void MediaWindow::setMode (bool playerMode, bool useGivenTitle, const juce::String& title)
{
    controls->setMode (playerMode);
    // Player with useGivenTitle gives title, player without it gives "Media Player", recorder
    // gives "Recorder"; title is ignored outside player mode.
    setName (playerMode ? (useGivenTitle ? title : juce::String ("Media Player")) : juce::String ("Recorder"));
}
