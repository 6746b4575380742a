/*
 * Shared base for the application's document windows. Menu names, menus, the command list, command
 * info and performing all defer to CommandTable, with WindowHost supplying the idle state, the
 * command state and the actions. The command manager's key mappings are attached at construction.
 * keyPressed adds keyboard access to the menu bar before falling back to DocumentWindow, and the
 * icon is set once the window has a peer.
 */
#include "TavDocumentWindow.h"

#include "CommandTable.h"
#include "WindowHost.h"

#include <TavlinResources.h>

TavDocumentWindow::TavDocumentWindow (juce::ApplicationCommandManager& commands, WindowHost& hostToUse)
    : juce::DocumentWindow ("Tavlin", juce::Colour (0xffd3d3d3), juce::DocumentWindow::allButtons, true),
      commandManager (commands), host (hostToUse)
{
    addKeyListener (commandManager.getKeyMappings());
}

TavDocumentWindow::~TavDocumentWindow() = default;

juce::StringArray TavDocumentWindow::getMenuBarNames()
{
    return CommandTable::getMenuBarNames();
}

juce::PopupMenu TavDocumentWindow::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    // The host's idle state is read on every call, so each menu built follows it.
    return CommandTable::getMenu (topLevelMenuIndex, &commandManager, host.isIdle());
}

void TavDocumentWindow::menuItemSelected (int menuItemID, int)
{
    if (menuItemID == CommandIDs::checkForUpdates)
        host.checkForUpdates();
    else if (menuItemID == CommandIDs::showAbout && host.isIdle())
        host.showEditorPage (1);
}

juce::ApplicationCommandTarget* TavDocumentWindow::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void TavDocumentWindow::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    CommandTable::getAllCommands (commands);
}

void TavDocumentWindow::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    CommandTable::getCommandInfo (commandID, result, host.getCommandState());
}

bool TavDocumentWindow::perform (const InvocationInfo& info)
{
    // contains is checked first, so an id outside the table returns false without reaching
    // CommandTable::perform.
    return CommandTable::contains (info.commandID) && CommandTable::perform (info.commandID, host);
}

bool TavDocumentWindow::keyPressed (const juce::KeyPress& key)
{
    if (auto* bar = dynamic_cast<juce::MenuBarComponent*> (getMenuBarComponent()))
    {
        if (key == juce::KeyPress (juce::KeyPress::F10Key))
        {
            bar->showMenu (0);
            return true;
        }

        // Only Alt alone counts. With Ctrl or Shift also held, or with no menu bar, the key goes
        // on to DocumentWindow.
        if (key.getModifiers().withoutMouseButtons() == juce::ModifierKeys (juce::ModifierKeys::altModifier))
        {
            // The lowered key code is compared with each name's lowered first letter. Alt+M meets
            // "Media" at index 1 and opens it, and the first match wins.
            const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
            const auto names = getMenuBarNames();

            for (int i = 0; i < names.size(); ++i)
            {
                if (juce::CharacterFunctions::toLowerCase (names[i][0]) == letter)
                {
                    bar->showMenu (i);
                    return true;
                }
            }
        }
    }

    return juce::DocumentWindow::keyPressed (key);
}

void TavDocumentWindow::parentHierarchyChanged()
{
    juce::DocumentWindow::parentHierarchyChanged();

    // Without a peer there is no native window to carry the icon, so nothing is set.
    if (auto* peer = getPeer())
        peer->setIcon (
            juce::ImageCache::getFromMemory (TavlinResources::app_icon_png, TavlinResources::app_icon_pngSize));
}
