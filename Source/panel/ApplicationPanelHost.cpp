/*
 * Answers the processing pages' requests by forwarding each one to the application's window host;
 * only the learn check combines two command-state flags, and the Option key is read from the
 * keyboard.
 */
#include "ApplicationPanelHost.h"

#include "WindowHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

ApplicationPanelHost::ApplicationPanelHost (WindowHost& application) : app (application) {}

bool ApplicationPanelHost::isPlaying()
{
    return app.isPlaying();
}

void ApplicationPanelHost::togglePlayPause()
{
    app.togglePlayPause();
}

double ApplicationPanelHost::getPlayerPosition()
{
    return app.getPlayerPosition();
}

bool ApplicationPanelHost::canLearnFromPlayback()
{
    const auto state = app.getCommandState();
    // Learning needs both flags, so open media outside player mode gives false.
    return state.mediaOpen && state.playerMode;
}

bool ApplicationPanelHost::isOptionKeyDown()
{
    // The realtime modifiers are used, so the answer does not wait on a mouse or key event.
    return juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown();
}

void ApplicationPanelHost::showUserGuide()
{
    app.showUserGuide (false);
}
