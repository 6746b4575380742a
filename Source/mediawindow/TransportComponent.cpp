/*
 * Builds the transport bar under the media view: play, skip, bypass and video buttons, a position
 * slider, a time label, the share button and an idle animation. It forwards their actions to the
 * MediaContainerComponent it owns. The view's "time" messages refresh the label and slider and
 * swap the play/pause glyph. The processor's change broadcasts and the view's "video" message
 * resync the bypass and video toggles. The session's listener calls keep mediaLoaded current and
 * show the animation again whenever media goes.
 */
#include "TransportComponent.h"

#include "AnimationComponent.h"
#include "GradNSVComponent.h"
#include "MediaContainerComponent.h"
#include "MediaSession.h"
#include "ShareNSVComponent.h"
#include "TavAudioProcessor.h"
#include "TavlinResources.h"

#include <cmath>

namespace
{
// Slider positions run from 0 to this value, so a position divided by it is the playback fraction;
// 5.0e7 is halfway.
constexpr double sliderRange = 1.0e8;

juce::Image loadImage (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

std::unique_ptr<juce::ImageButton> makeImageButton (const juce::String& tooltip, const juce::Image& image, float normal,
                                                    float over, float down,
                                                    juce::Colour overlayWhenDown = juce::Colours::transparentBlack)
{
    auto button = std::make_unique<juce::ImageButton> ("new button");
    button->setTooltip (TRANS (tooltip));
    // The down image, with overlayWhenDown, also shows while a toggle is on, so the blue overlay
    // marks bypass and video as on. The threshold of 0 makes the whole button area clickable,
    // transparent pixels included.
    button->setImages (false, true, true, image, normal, juce::Colours::transparentBlack, image, over,
                       juce::Colours::transparentBlack, image, down, overlayWhenDown, 0.0f);
    return button;
}
} // namespace

TransportComponent::TransportComponent (MediaSession& sessionToPlay, TavAudioProcessor& p, MediaViewHost& host)
    : session (sessionToPlay)
{
    const auto selected = juce::Colour (0xff336afc);

    // The play button carries no image; playGlyph, set to the button's bounds, shows play or pause
    // instead.
    playButton = makeImageButton ("Play/Pause the media", {}, 1.0f, 0.7f, 1.0f);
    addAndMakeVisible (*playButton);
    playButton->addListener (this);

    const auto forwardGlyph = loadImage (TavlinResources::forward_glyph_png, TavlinResources::forward_glyph_pngSize);
    forwardButton = makeImageButton ("Fast Forward by 3 seconds", forwardGlyph, 0.85f, 1.0f, 1.0f);
    addAndMakeVisible (*forwardButton);
    forwardButton->addListener (this);

    const auto rewindGlyph = loadImage (TavlinResources::rewind_glyph_png, TavlinResources::rewind_glyph_pngSize);
    rewindButton = makeImageButton ("Rewind by 3 seconds", rewindGlyph, 0.85f, 1.0f, 1.0f);
    addAndMakeVisible (*rewindButton);
    rewindButton->addListener (this);

    positionSlider = std::make_unique<juce::Slider> ("new slider");
    positionSlider->setTooltip (TRANS ("Move this scrollbar to adjust the playback position in your media file."));
    positionSlider->setRange (0.0, sliderRange, 0.0);
    positionSlider->setSliderStyle (juce::Slider::LinearHorizontal);
    positionSlider->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
    positionSlider->setColour (juce::Slider::trackColourId, juce::Colour (0xff3e4245));
    positionSlider->setColour (juce::Slider::thumbColourId, juce::Colour (0xff202020));
    addAndMakeVisible (*positionSlider);
    positionSlider->addListener (this);

    timeLabel = std::make_unique<juce::Label> ("new label", TRANS (initialTimeText));
    timeLabel->setFont (juce::Font (12.0f, juce::Font::plain));
    timeLabel->setJustificationType (juce::Justification::centredLeft);
    timeLabel->setEditable (false, false, false);
    timeLabel->setColour (juce::Label::textColourId, juce::Colour (0xffbebebe));
    timeLabel->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    timeLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    addAndMakeVisible (*timeLabel);

    const auto power = loadImage (TavlinResources::power_symbol_png, TavlinResources::power_symbol_pngSize);
    bypassButton = makeImageButton ("Bypass - this button turns all  processing on or off.  This is useful for "
                                    "before/after comparisons of your settings.",
                                    power, 0.7f, 1.0f, 1.0f, selected);
    addAndMakeVisible (*bypassButton);
    bypassButton->addListener (this);

    const auto film = loadImage (TavlinResources::film_strip_png, TavlinResources::film_strip_pngSize);
    videoButton =
        makeImageButton ("Toggle between video or audio waveform displays.", film, 0.7f, 1.0f, 1.0f, selected);
    addAndMakeVisible (*videoButton);
    videoButton->addListener (this);

    animation = std::make_unique<AnimationComponent>();
    addAndMakeVisible (*animation);
    mediaView = std::make_unique<MediaContainerComponent> (session, p, host);
    addAndMakeVisible (*mediaView);
    mediaView->addActionListener (this);
    playGlyph = std::make_unique<juce::ImageComponent> (juce::String());
    playGlyph->setInterceptsMouseClicks (false, false);
    // Added at the back of the z-order and passing clicks through, so it shows behind the
    // imageless play button without taking its clicks.
    addAndMakeVisible (*playGlyph, 0);
    gradientStrip = std::make_unique<GradNSVComponent>();
    // Also inserted at index 0, so the strip ends up behind every other control, the glyph
    // included.
    addAndMakeVisible (*gradientStrip, 0);
    shareButton = std::make_unique<ShareNSVComponent> (session);
    addAndMakeVisible (*shareButton);

    // These colours replace the ones set when the slider was made.
    positionSlider->setColour (juce::Slider::trackColourId, juce::Colour (0xff303030));
    positionSlider->setColour (juce::Slider::thumbColourId, juce::Colour (0xff202020));

    setSize (420, 200);
    setLookAndFeel (&darkLookAndFeel);

    // -1 matches neither state, so the first update always loads a glyph.
    glyphState = -1;
    updatePlayPauseGlyph();

    processor = &p;
    processor->addChangeListener (this);

    // Clicking these controls does not take keyboard focus.
    for (juce::Component* c : { (juce::Component*) playButton.get(), (juce::Component*) rewindButton.get(),
                                (juce::Component*) forwardButton.get(), (juce::Component*) positionSlider.get(),
                                (juce::Component*) bypassButton.get(), (juce::Component*) videoButton.get() })
        c->setWantsKeyboardFocus (false);

    // Because clicking toggles the state, the new state is already set when buttonClicked reads
    // it.
    bypassButton->setClickingTogglesState (true);
    videoButton->setClickingTogglesState (true);

    // Syncs both toggles with the processor and the view before any broadcast arrives.
    changeListenerCallback (nullptr);
    session.addListener (this);
}

TransportComponent::~TransportComponent()
{
    // The session, timer, processor and view callbacks are all cut off before the children those
    // callbacks use are destroyed.
    session.removeListener (this);
    stopTimer();
    processor->removeChangeListener (this);
    mediaView->removeActionListener (this);

    playButton.reset();
    forwardButton.reset();
    rewindButton.reset();
    positionSlider.reset();
    timeLabel.reset();
    bypassButton.reset();
    videoButton.reset();
    mediaView.reset(); // and with it the player
    playGlyph.reset();
    gradientStrip.reset();
    shareButton.reset();
    animation.reset();

    // Cleared after the children are gone, so nothing here still refers to darkLookAndFeel.
    setLookAndFeel (nullptr);
}

//==============================================================================
void TransportComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void TransportComponent::resized()
{
    const int w = getWidth(), h = getHeight();

    // For example, at 780 x 440 the view is 780 x 390, the strip starts at y 390, the slider spans
    // x 46 to 486 and the share button sits at x 730. At the 420 width set in the constructor the
    // slider is 80 wide.
    mediaView->setBounds (0, 0, w, h - 50);
    animation->setBounds (5, 5, w - 10, h - 60);
    gradientStrip->setBounds (0, h - 50, w, 50);
    bypassButton->setBounds (10, h - 38, 26, 26);
    positionSlider->setBounds (46, h - 38, w - 340, 24);
    timeLabel->setBounds (w - 284, h - 38, 80, 24);
    videoButton->setBounds (w - 200, h - 39, 26, 26);
    rewindButton->setBounds (w - 166, h - 40, 28, 28);
    playButton->setBounds (w - 131, h - 46, 42, 42);
    playGlyph->setBounds (playButton->getBounds());
    forwardButton->setBounds (w - 82, h - 40, 28, 28);
    shareButton->setBounds (w - 50, h - 36, 40, 24);
}

void TransportComponent::visibilityChanged()
{
    // Resets the display whenever the bar is shown or hidden; the next "time" message fills it
    // again.
    timeLabel->setText (initialTimeText, juce::dontSendNotification);
    positionSlider->setValue (0.0, juce::dontSendNotification);
}

//==============================================================================
void TransportComponent::buttonClicked (juce::Button* button)
{
    if (button == playButton.get())
        mediaView->togglePlayPause();
    else if (button == forwardButton.get())
        mediaView->skipForward();
    else if (button == rewindButton.get())
        mediaView->skipBackward();
    else if (button == bypassButton.get())
        // The switch on means the processing is heard.
        processor->setParameterNotifyingHost (TavAudioProcessor::bypassParameter,
                                              bypassButton->getToggleState() ? 0.0f : 1.0f);
    else if (button == videoButton.get())
        mediaView->setVideoVisible (videoButton->getToggleState());
}

void TransportComponent::sliderValueChanged (juce::Slider* slider)
{
    if (slider == positionSlider.get())
        mediaView->seekToFraction (positionSlider->getValue() / sliderRange);
}

void TransportComponent::sliderDragStarted (juce::Slider* slider)
{
    if (slider == positionSlider.get())
        mediaView->pauseForDrag();
}

void TransportComponent::sliderDragEnded (juce::Slider* slider)
{
    if (slider == positionSlider.get())
        mediaView->resumeAfterDrag();
}

void TransportComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // dontSendNotification keeps these updates from reaching buttonClicked and writing the bypass
    // parameter back.
    bypassButton->setToggleState (!processor->isBypassed(), juce::dontSendNotification);
    videoButton->setToggleState (mediaView->isVideoVisible(), juce::dontSendNotification);
}

void TransportComponent::actionListenerCallback (const juce::String& message)
{
    if (message == "time")
    {
        // The time of the picture on show, not of the sound the processor is still holding back; the tiny
        // addition keeps a length such as 30.023 s from reading a millisecond short after the product.
        const auto milliseconds = (juce::int64) (mediaView->getPictureTime() * 1000.0 + 1.0e-6);
        timeLabel->setText (formatTimeMs (milliseconds), juce::dontSendNotification);
        // dontSendNotification keeps this update from reaching sliderValueChanged and seeking
        // again.
        positionSlider->setValue (mediaView->getPositionFraction() * sliderRange, juce::dontSendNotification);
        updatePlayPauseGlyph();
        mediaView->repaint();
    }
    else if (message == "video")
    {
        // The animation is switched off and the video toggle rereads isVideoVisible.
        animation->setActive (false);
        changeListenerCallback (nullptr);
    }
}

void TransportComponent::timerCallback()
{
    // Stopped at once, so the 50 ms delay from startAnimation fires only once.
    stopTimer();
    animation->startComposition (animationName);
    animation->resized();
}

void TransportComponent::updatePlayPauseGlyph()
{
    // Any non-zero rate counts as playing and shows the pause glyph.
    const bool playing = mediaView->getPlaybackRate() != 0.0;
    const int wanted = playing ? 1 : 0;

    if (glyphState != wanted)
    {
        playGlyph->setImage (playing
                                 ? loadImage (TavlinResources::pause_glyph_png, TavlinResources::pause_glyph_pngSize)
                                 : loadImage (TavlinResources::play_glyph_png, TavlinResources::play_glyph_pngSize));
        // Counts the actual reloads; repeated calls with an unchanged state load nothing.
        ++glyphLoads;
    }

    glyphState = wanted;
}

juce::String TransportComponent::formatTimeMs (juce::int64 milliseconds)
{
    // For example, 3723456 ms gives 1 h, 2 min, 3 s and 456 ms, "01:02:03.456". Hours do not wrap,
    // so 90000000 ms reads "25:00:00.000".
    const double m = (double) milliseconds;
    const auto hours = (long) std::floor (m / 3600000.0);
    const auto minutes = (long) std::floor ((m - hours * 3600000.0) / 60000.0);
    const auto seconds = (long) std::floor ((m - hours * 3600000.0 - minutes * 60000.0) / 1000.0);
    const auto rest = (long) (m - seconds * 1000.0 - minutes * 60000.0 - hours * 3600000.0);
    return juce::String::formatted ("%02ld:%02ld:%02ld.%03ld", hours, minutes, seconds, rest);
}

//==============================================================================
bool TransportComponent::loadMedia (const juce::String& path, const tavlin::media::MediaAsset* asset, bool showErrors)
{
    // An empty path means no media: the view drops what it had, mediaLoaded turns false and the
    // animation returns.
    if (path.isNotEmpty())
        mediaLoaded = mediaView->loadMedia (path, asset, showErrors);
    else
    {
        mediaLoaded = false;
        mediaView->removeMedia();
        animation->setActive (true);
    }

    return mediaLoaded;
}

bool TransportComponent::exportMedia (const juce::String& path, int formatIndex, int qualityIndex)
{
    return mediaView->exportMedia (path, formatIndex, qualityIndex);
}

bool TransportComponent::togglePlayPause()
{
    return mediaView->togglePlayPause();
}

void TransportComponent::rewindToStart()
{
    mediaView->rewindToStart();
}

void TransportComponent::stepForward()
{
    mediaView->skipForward();
}

void TransportComponent::stepBackward()
{
    mediaView->skipBackward();
}

bool TransportComponent::isPlaying() const
{
    return mediaView->isPlaying();
}

double TransportComponent::getCurrentTime() const
{
    return mediaView->getCurrentTime();
}

void TransportComponent::setLooping (bool) {}

void TransportComponent::startAnimation (const juce::String& name)
{
    animationName = name;
    // A second call within 50 ms restarts the delay, and the newer name is the one composed.
    startTimer (50);
}

void TransportComponent::setAnimationVisible (bool shouldShow)
{
    animation->setActive (shouldShow);
}

//==============================================================================
void TransportComponent::mediaOpened()
{
    // These session callbacks keep mediaLoaded true only between a successful open and a refusal
    // or removal.
    mediaLoaded = true;
}

void TransportComponent::mediaRefused (const juce::String&)
{
    mediaLoaded = false;
}

void TransportComponent::mediaRemoved()
{
    mediaLoaded = false;
    // As with loadMedia given an empty path, the animation comes back into view.
    animation->setActive (true);
}
