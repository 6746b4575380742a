/*
 * Wraps a WebViewProcess in a component. The process's callbacks are routed to the virtual page
 * filters and counters. Its view is placed to fill this component once it is ready.
 */
#include "TavWebBrowserComponent.h"

TavWebBrowserComponent::TavWebBrowserComponent()
{
    // Opaque, because paint covers the whole area in white before the view arrives.
    setOpaque (true);

    tavlin::gui::WebViewProcess::Callbacks callbacks;
    callbacks.pageAboutToLoad = [this] (const juce::String& url) { return pageAboutToLoad (url); };
    callbacks.pageFinishedLoading = [this] (const juce::String& url) { pageFinishedLoading (url); };
    callbacks.processEnded = [this]
    {
        // Calls a copy of the handler, because the handler may delete this component, and with it
        // onPageProcessEnded, while it runs.
        if (auto ended = onPageProcessEnded)
            ended();
    };

    page = std::make_unique<tavlin::gui::WebViewProcess> (std::move (callbacks));
    page->onViewReady = [this] (juce::Component& view)
    {
        addAndMakeVisible (view);
        resized();
    };
}

TavWebBrowserComponent::~TavWebBrowserComponent() = default;

void TavWebBrowserComponent::goToURL (const juce::String& url)
{
    page->goToURL (url);
}

void TavWebBrowserComponent::goBack()
{
    page->goBack();
}

bool TavWebBrowserComponent::pageAboutToLoad (const juce::String& url)
{
    // The guide's own pages only: the blank start page is refused, and so is every address off this machine.
    return url.startsWithIgnoreCase ("file:");
}

void TavWebBrowserComponent::pageFinishedLoading (const juce::String& url)
{
    lastPageLoaded = url;

    // Only real pages add to the count that Back relies on.
    if (url != "about:blank")
        ++pagesLoaded;
}

void TavWebBrowserComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void TavWebBrowserComponent::resized()
{
    if (auto* view = page->getView())
        view->setBounds (getLocalBounds());
}
