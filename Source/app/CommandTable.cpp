/*
 * Keeps one static table of rows giving each command's id, texts, default key and the rules for
 * its active and ticked states. getAllCommands, contains and getCommandInfo read it through
 * findRow's linear search. getCommandInfo applies the rules to a State snapshot handed in by the
 * caller, so the result is only as fresh as that snapshot. Fixed id arrays lay out the three
 * menus, with 0 as a separator, and getMenu builds them through the command manager, adding the
 * quit command and the two plain extra items.
 */
#include "CommandTable.h"

namespace
{
// whenIdle needs only state.idle; whenMediaOpenAndIdle also needs state.mediaOpen.
enum class Active
{
    whenIdle,
    whenMediaOpenAndIdle
};

// Says which State flag sets the tick. inRecorderMode is the negation of playerMode, so the two
// mode commands are never ticked together.
enum class Ticked
{
    never,
    whenLooping,
    inPlayerMode,
    inRecorderMode
};

struct Row
{
    juce::CommandID id;
    const char* name;
    const char* description;
    const char* category;
    int keyCode; // 0: no default key
    // ModifierKeys flags for the default key, unused when keyCode is 0.
    int modifiers;
    Active active;
    Ticked ticked;
};

constexpr int cmd = juce::ModifierKeys::commandModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;

// Row order is the order getAllCommands appends. findRow returns the first match, so each id may
// appear only once. Save and Save As share 's' and differ only by shift.
const Row rows[] = {
    { CommandIDs::openMedia, "Open Media...", "Open a video or audio file", "File", 'o', cmd, Active::whenIdle,
      Ticked::never },
    { CommandIDs::closeMedia, "Close", "Close the media file", "File", 'w', cmd, Active::whenMediaOpenAndIdle,
      Ticked::never },
    { CommandIDs::saveMedia, "Save...", "Save the media file", "File", 's', cmd, Active::whenMediaOpenAndIdle,
      Ticked::never },
    { CommandIDs::saveMediaAs, "Save As...", "Save the media file as", "File", 's', cmd | shift,
      Active::whenMediaOpenAndIdle, Ticked::never },
    { CommandIDs::batchProcess, "Batch Processor...", "Batch Process Files", "File", 'b', cmd | shift, Active::whenIdle,
      Ticked::never },
    { CommandIDs::resetSettings, "Reset...", "Reset all Settings", "File", 0, 0, Active::whenIdle, Ticked::never },
    { CommandIDs::loadPreset, "Load Preset...", "Load Tavlin Settings", "File", 0, 0, Active::whenIdle, Ticked::never },
    { CommandIDs::savePreset, "Save Preset...", "Save Tavlin Settings", "File", 0, 0, Active::whenIdle, Ticked::never },
    { CommandIDs::playPause, "Play/Pause", "Play or pause the media", "Media", juce::KeyPress::spaceKey, 0,
      Active::whenIdle, Ticked::never },
    { CommandIDs::rewindToStart, "Rewind to Start", "Rewind to the start of the media", "Media",
      juce::KeyPress::returnKey, 0, Active::whenIdle, Ticked::never },
    { CommandIDs::forward, "Forward", "Move media play time forward", "Media", juce::KeyPress::rightKey, 0,
      Active::whenIdle, Ticked::never },
    { CommandIDs::backward, "Backward", "Move media play time backward", "Media", juce::KeyPress::leftKey, 0,
      Active::whenIdle, Ticked::never },
    { CommandIDs::loop, "Loop", "Loop the media", "Media", 'l', cmd, Active::whenIdle, Ticked::whenLooping },
    { CommandIDs::showMediaPlayer, "Media Player", "Show Media Player", "Media", 'p', cmd, Active::whenIdle,
      Ticked::inPlayerMode },
    { CommandIDs::showMediaRecorder, "Media Recorder", "Show Media Recorder", "Media", 'r', cmd, Active::whenIdle,
      Ticked::inRecorderMode },
    { CommandIDs::showUserGuide, "User Guide/Support/Feedback...", "Tavlin Manual and Support Resources", "File", 'g',
      cmd, Active::whenIdle, Ticked::never },
};

// Returns null for any id outside the table, which is how contains and getCommandInfo reject
// foreign ids.
const Row* findRow (juce::CommandID id)
{
    for (auto& row : rows)
        if (row.id == id)
            return &row;

    return nullptr;
}

// Menu layouts; 0 is a separator.
const juce::CommandID fileMenu[] = { CommandIDs::openMedia,     CommandIDs::closeMedia,   CommandIDs::saveMedia,
                                     CommandIDs::saveMediaAs,   CommandIDs::batchProcess, 0,
                                     CommandIDs::resetSettings, CommandIDs::loadPreset,   CommandIDs::savePreset };

const juce::CommandID mediaMenu[] = { CommandIDs::playPause,
                                      CommandIDs::rewindToStart,
                                      CommandIDs::backward,
                                      CommandIDs::forward,
                                      CommandIDs::loop,
                                      0,
                                      CommandIDs::showMediaPlayer,
                                      CommandIDs::showMediaRecorder };

const juce::CommandID helpMenu[] = { CommandIDs::showUserGuide };

// The array size is a template parameter, so each layout is walked whole. Each item's text, key
// and state come from the manager's registered info for that id, not from this table directly.
template <size_t size>
juce::PopupMenu buildMenu (const juce::CommandID (&ids)[size], juce::ApplicationCommandManager* manager)
{
    juce::PopupMenu menu;

    for (auto id : ids)
    {
        // No command id here is 0, so 0 can mark a separator.
        if (id == 0)
            menu.addSeparator();
        else
            menu.addCommandItem (manager, id);
    }

    return menu;
}
} // namespace

void CommandTable::getAllCommands (juce::Array<juce::CommandID>& ids)
{
    for (auto& row : rows)
        ids.add (row.id);
}

bool CommandTable::contains (juce::CommandID id)
{
    return findRow (id) != nullptr;
}

bool CommandTable::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info, const State& state)
{
    auto* row = findRow (id);

    if (row == nullptr)
        return false;

    // The last argument is the info's flags, none here.
    info.setInfo (row->name, row->description, row->category, 0);

    if (row->keyCode != 0)
        info.addDefaultKeypress (row->keyCode, juce::ModifierKeys (row->modifiers));

    // With idle true and mediaOpen false, Close, Save and Save As are greyed while Open Media
    // stays active. While not idle, every command is greyed.
    info.setActive (row->active == Active::whenIdle ? state.idle : (state.idle && state.mediaOpen));

    switch (row->ticked)
    {
        case Ticked::never:
            info.setTicked (false);
            break;
        case Ticked::whenLooping:
            info.setTicked (state.looping);
            break;
        case Ticked::inPlayerMode:
            info.setTicked (state.playerMode);
            break;
        case Ticked::inRecorderMode:
            info.setTicked (!state.playerMode);
            break;
    }

    return true;
}

juce::StringArray CommandTable::getMenuBarNames()
{
    return { "File", "Media", "Help" };
}

// The index follows the order of getMenuBarNames.
juce::PopupMenu CommandTable::getMenu (int index, juce::ApplicationCommandManager* manager, bool idle)
{
    switch (index)
    {
        case 0:
        {
            // The application's own quit command (Ctrl+Q) ends the menu, where a desktop user looks for it.
            auto menu = buildMenu (fileMenu, manager);

            // Quit is added only when the manager has it registered; otherwise the File menu ends
            // with Save Preset and no trailing separator.
            if (manager != nullptr && manager->getCommandForID (juce::StandardApplicationCommandIDs::quit) != nullptr)
            {
                menu.addSeparator();
                menu.addCommandItem (manager, juce::StandardApplicationCommandIDs::quit);
            }

            return menu;
        }
        case 1:
            return buildMenu (mediaMenu, manager);
        case 2:
        {
            auto menu = buildMenu (helpMenu, manager);
            menu.addSeparator();

            // The extras carry plain ids rather than commands, so they are copied item by item and
            // keep their own enabled state.
            auto extras = getExtraMenu (idle);

            for (juce::PopupMenu::MenuItemIterator it (extras); it.next();)
                menu.addItem (it.getItem());

            return menu;
        }
        default:
            return {};
    }
}

juce::PopupMenu CommandTable::getExtraMenu (bool idle)
{
    juce::PopupMenu menu;
    // Enabled only when idle, never ticked.
    menu.addItem (CommandIDs::showAbout, "About Tavlin", idle, false);
    // Enabled whatever the idle state.
    menu.addItem (CommandIDs::checkForUpdates, "Check for Updates...", true, false);
    return menu;
}
