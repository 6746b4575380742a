/*
 * Shows a share button that, when pressed, asks the session's player for its service picker, and
 * installs the hook the player's sharing uses to present that picker under this component. The
 * destructor removes the hook, so the player is left with no callback into a destroyed component.
 */
#include "ShareNSVComponent.h"

#include "MediaSession.h"
#include "SharePicker.h"
#include "TavlinResources.h"

ShareNSVComponent::ShareNSVComponent (MediaSession& sessionToShare) : session (sessionToShare), button ("share")
{
    const auto image = juce::ImageFileFormat::loadFrom (TavlinResources::share_glyph_png,
                                                        (size_t) TavlinResources::share_glyph_pngSize);
    const auto recess = juce::Colour (0x30000000);
    button.setImages (false, true, true, image, 1.0f, juce::Colours::transparentBlack, image, 1.0f, recess, image, 1.0f,
                      recess.darker());
    // Acts on mouse-down rather than on release.
    button.setTriggeredOnMouseDown (true);
    button.setWantsKeyboardFocus (false);
    button.onClick = [this] { session.getPlayer().showServicePicker(); };
    session.getPlayer().getSharing().presentSharePicker = [this] (ShareChosen chosen)
    { SharePicker::show (this, std::move (chosen)); };

    setAlpha (0.8f);
    button.setBounds (0, 0, 40, 24);
    addAndMakeVisible (button);
}

ShareNSVComponent::~ShareNSVComponent()
{
    session.getPlayer().getSharing().presentSharePicker = nullptr;
}

void ShareNSVComponent::resized()
{
    button.setBounds (getLocalBounds());
}
