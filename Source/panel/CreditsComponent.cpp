/*
 * Builds the credits page's widgets, draws its background image and routes clicks: "Done" shows
 * page 0 again, the two switches write their preferences, and the guide button asks the host. The
 * switches are refreshed from the preferences with dontSendNotification in broughtToFront, so a
 * refresh never runs buttonClicked and never writes the preferences back.
 */
#include "CreditsComponent.h"

#include "EditorPages.h"
#include "PanelHost.h"
#include "TavPreferences.h"
#include "TavlinResources.h"

namespace
{
// The face colour of both text buttons on the page.
const juce::Colour buttonGrey (0xff808080);

// Dark on the page's light-grey metal: the default look draws its toggles for a dark background.
const juce::Colour toggleInk (0xff000000);

// Gives a toggle black text and a black tick; the disabled tick is the same ink at 60 % alpha.
void setUpToggle (juce::ToggleButton& toggle)
{
    toggle.setColour (juce::ToggleButton::textColourId, toggleInk);
    toggle.setColour (juce::ToggleButton::tickColourId, toggleInk);
    toggle.setColour (juce::ToggleButton::tickDisabledColourId, toggleInk.withAlpha (0.6f));
}
} // namespace

CreditsComponent::CreditsComponent (EditorPages* editorToUse, TavPreferences* preferencesToUse)
    : preferences (preferencesToUse), editor (editorToUse)
{
    // JUCE_APPLICATION_VERSION_STRING is a string literal, so it joins the "Version " prefix at
    // compile time.
    versionLabel = std::make_unique<juce::Label> ("new label", "Version " JUCE_APPLICATION_VERSION_STRING);
    versionLabel->setFont (juce::Font (15.0f, juce::Font::plain));
    versionLabel->setJustificationType (juce::Justification::centred);
    versionLabel->setEditable (false, false, false);
    versionLabel->setColour (juce::Label::textColourId, juce::Colours::black);
    versionLabel->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (*versionLabel);

    doneButton = std::make_unique<juce::TextButton> ("new button");
    doneButton->setButtonText (TRANS ("Done"));
    doneButton->setColour (juce::TextButton::buttonColourId, buttonGrey);
    doneButton->addListener (this);
    addAndMakeVisible (*doneButton);

    hideHelpTipsToggle = std::make_unique<juce::ToggleButton> ("new toggle button");
    hideHelpTipsToggle->setButtonText (TRANS ("Hide help tips"));
    setUpToggle (*hideHelpTipsToggle);
    hideHelpTipsToggle->addListener (this);
    addAndMakeVisible (*hideHelpTipsToggle);

    userGuideButton = std::make_unique<juce::TextButton> ("new button");
    userGuideButton->setButtonText (TRANS ("User Guide..."));
    userGuideButton->setColour (juce::TextButton::buttonColourId, buttonGrey);
    userGuideButton->addListener (this);
    addAndMakeVisible (*userGuideButton);

    analyzeToggle = std::make_unique<juce::ToggleButton> ("new toggle button");
    analyzeToggle->setButtonText (TRANS ("Analyze Media"));
    setUpToggle (*analyzeToggle);
    analyzeToggle->addListener (this);
    addAndMakeVisible (*analyzeToggle);

    // Decoded once here from embedded data. Paint draws it unscaled from the top-left corner, so
    // any part of the 780 x 400 page it does not cover shows the white fill.
    background = juce::ImageFileFormat::loadFrom (TavlinResources::credits_background_png,
                                                  (size_t) TavlinResources::credits_background_pngSize);

    // Called directly so that the switches show the stored preferences before the page first comes
    // to the front. With null preferences both stay off.
    broughtToFront();
    setSize (780, 400);
}

CreditsComponent::~CreditsComponent() = default;

void CreditsComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
    g.drawImage (background, 0, 0, background.getWidth(), background.getHeight(), 0, 0, background.getWidth(),
                 background.getHeight());
}

void CreditsComponent::resized()
{
    doneButton->setBounds (592, 352, 150, 24);
    versionLabel->setBounds (219, 344, 364, 36);
    hideHelpTipsToggle->setBounds (608, 312, 150, 24);
    userGuideButton->setBounds (32, 352, 150, 24);
    analyzeToggle->setBounds (608, 288, 150, 24);
}

void CreditsComponent::broughtToFront()
{
    if (preferences == nullptr)
        return;

    // The switch says "hide" and the preference says "show", so the value is inverted: help tips
    // on leaves the box unticked.
    hideHelpTipsToggle->setToggleState (!preferences->getHelpTips(), juce::dontSendNotification);
    analyzeToggle->setToggleState (preferences->getAnalyze(), juce::dontSendNotification);
}

void CreditsComponent::buttonClicked (juce::Button* button)
{
    if (button == doneButton.get())
    {
        // Page 0 is the processing panel.
        if (editor != nullptr)
            editor->showPage (0);
    }
    else if (button == hideHelpTipsToggle.get())
    {
        // The toggle has already flipped by the time the listener runs. Its new state is inverted
        // and written to the preferences and also to the editor, so the tips change at once.
        const auto hide = hideHelpTipsToggle->getToggleState();

        if (preferences != nullptr)
            preferences->setHelpTips (!hide);

        if (editor != nullptr)
            editor->setHelpTips (!hide);
    }
    else if (button == userGuideButton.get())
    {
        // Without a host, as in tests, the button does nothing.
        if (host != nullptr)
            host->showUserGuide();
    }
    else if (button == analyzeToggle.get())
    {
        if (preferences != nullptr)
            preferences->setAnalyze (analyzeToggle->getToggleState());
    }
}
