/*
 * Builds the processing window around the processor's editor, places it on the primary display,
 * and sends its close button to the application's quit request.
 */
#include "TavEditorWindow.h"

#include "TavAudioProcessor.h"
#include "TavUIEditor.h"
#include "WindowHost.h"
#include "WindowPlacement.h"

TavEditorWindow::TavEditorWindow (TavAudioProcessor& processor, juce::ApplicationCommandManager& commandManager,
                                  WindowHost& host, PanelHost& panelHost)
    : TavDocumentWindow (commandManager, host)
{
    setUsingNativeTitleBar (true);

    // setContentOwned sizes the window to the editor, so the placement below reads the content's
    // size rather than the window's default.
    auto* editor = dynamic_cast<TavUIEditor*> (processor.createEditor());
    jassert (editor != nullptr);
    setContentOwned (editor, true);

    if (editor != nullptr)
    {
        editor->setHost (&panelHost);
        editor->showPage (0);
    }

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (WindowPlacement::placeEditorWindow (display->userArea, getWidth(), getHeight()));

    setVisible (true);
}

TavEditorWindow::~TavEditorWindow()
{
    // Deletes the owned editor here, before the base window is torn down.
    clearContentComponent();
}

void TavEditorWindow::closeButtonPressed()
{
    getHost().requestQuit();
}
