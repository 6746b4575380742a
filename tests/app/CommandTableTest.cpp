/*
 * Checks CommandTable against a separate copy of the expected table. For every id it compares
 * name, description, category and default key, and checks the enabled and ticked flags in all 16
 * combinations of the four State flags. Rule plus applies() states each enable or tick condition
 * in terms of State, so one loop can check every combination. Other tests confirm that ids outside
 * the table are refused, that perform calls the right handlers in order on a fake application, and
 * that menus built with a juce::ApplicationCommandManager list the commands with their state and
 * shortcuts.
 */
#include "CommandTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using State = CommandTable::State;

// The condition under which a command is enabled or ticked; applies() turns it into a yes or no
// for a given State.
enum class Rule
{
    idle,
    mediaOpenAndIdle,
    never,
    looping,
    playerMode,
    recorderMode
};

struct Expected
{
    juce::CommandID id;
    const char* name;
    const char* description;
    const char* category;
    juce::KeyPress key; // invalid: none
    Rule active;
    Rule ticked;
};

const auto cmd = juce::ModifierKeys::commandModifier;
const auto shift = juce::ModifierKeys::shiftModifier;

// Rows are in ascending id order, matching the order getAllCommands must give. 0x2008 and 0x2009
// are gaps.
const std::vector<Expected> table = {
    { 0x2000, "Open Media...", "Open a video or audio file", "File", { 'o', cmd, 0 }, Rule::idle, Rule::never },
    { 0x2001, "Close", "Close the media file", "File", { 'w', cmd, 0 }, Rule::mediaOpenAndIdle, Rule::never },
    { 0x2002, "Save...", "Save the media file", "File", { 's', cmd, 0 }, Rule::mediaOpenAndIdle, Rule::never },
    { 0x2003,
      "Save As...",
      "Save the media file as",
      "File",
      { 's', cmd | shift, 0 },
      Rule::mediaOpenAndIdle,
      Rule::never },
    { 0x2004, "Batch Processor...", "Batch Process Files", "File", { 'b', cmd | shift, 0 }, Rule::idle, Rule::never },
    { 0x2005, "Reset...", "Reset all Settings", "File", {}, Rule::idle, Rule::never },
    { 0x2006, "Load Preset...", "Load Tavlin Settings", "File", {}, Rule::idle, Rule::never },
    { 0x2007, "Save Preset...", "Save Tavlin Settings", "File", {}, Rule::idle, Rule::never },
    { 0x200a,
      "Play/Pause",
      "Play or pause the media",
      "Media",
      { juce::KeyPress::spaceKey, 0, 0 },
      Rule::idle,
      Rule::never },
    { 0x200b,
      "Rewind to Start",
      "Rewind to the start of the media",
      "Media",
      { juce::KeyPress::returnKey, 0, 0 },
      Rule::idle,
      Rule::never },
    { 0x200c,
      "Forward",
      "Move media play time forward",
      "Media",
      { juce::KeyPress::rightKey, 0, 0 },
      Rule::idle,
      Rule::never },
    { 0x200d,
      "Backward",
      "Move media play time backward",
      "Media",
      { juce::KeyPress::leftKey, 0, 0 },
      Rule::idle,
      Rule::never },
    { 0x200e, "Loop", "Loop the media", "Media", { 'l', cmd, 0 }, Rule::idle, Rule::looping },
    { 0x200f, "Media Player", "Show Media Player", "Media", { 'p', cmd, 0 }, Rule::idle, Rule::playerMode },
    { 0x2010, "Media Recorder", "Show Media Recorder", "Media", { 'r', cmd, 0 }, Rule::idle, Rule::recorderMode },
    { 0x2011,
      "User Guide/Support/Feedback...",
      "Tavlin Manual and Support Resources",
      "File",
      { 'g', cmd, 0 },
      Rule::idle,
      Rule::never },
};

// recorderMode is simply the opposite of playerMode, so exactly one of the two mode commands is
// ticked at any time.
bool applies (Rule rule, const State& s)
{
    switch (rule)
    {
        case Rule::idle:
            return s.idle;
        case Rule::mediaOpenAndIdle:
            return s.idle && s.mediaOpen;
        case Rule::never:
            return false;
        case Rule::looping:
            return s.looping;
        case Rule::playerMode:
            return s.playerMode;
        case Rule::recorderMode:
            return !s.playerMode;
    }

    // Reached only for a value outside the enum.
    return false;
}

std::vector<State> allStates()
{
    std::vector<State> states;
    states.reserve (16);

    // Bit 0 is idle, 1 mediaOpen, 2 playerMode and 3 looping, in State's member order. bits = 5,
    // for example, is idle with player mode on.
    for (int bits = 0; bits < 16; ++bits)
        states.push_back ({ (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0 });

    return states;
}

std::string describe (const State& s)
{
    return std::string ("idle=") + (s.idle ? "1" : "0") + " mediaOpen=" + (s.mediaOpen ? "1" : "0")
           + " playerMode=" + (s.playerMode ? "1" : "0") + " looping=" + (s.looping ? "1" : "0");
}
} // namespace

TEST (CommandTableTest, EveryCommandUnderEveryState)
{
    juce::Array<juce::CommandID> ids;
    CommandTable::getAllCommands (ids);
    ASSERT_EQ (ids.size(), (int) table.size());

    for (size_t i = 0; i < table.size(); ++i)
    {
        auto& row = table[i];
        SCOPED_TRACE (row.name);
        EXPECT_EQ (ids[(int) i], row.id) << "ids are listed in ascending order";

        for (auto& state : allStates())
        {
            SCOPED_TRACE (describe (state));
            juce::ApplicationCommandInfo info (row.id);
            ASSERT_TRUE (CommandTable::getCommandInfo (row.id, info, state));

            EXPECT_EQ (info.shortName, row.name);
            EXPECT_EQ (info.description, row.description);
            EXPECT_EQ (info.categoryName, row.category);
            // No flags other than disabled and ticked may be set.
            EXPECT_EQ (
                (info.flags & ~(juce::ApplicationCommandInfo::isDisabled | juce::ApplicationCommandInfo::isTicked)), 0);

            if (row.key.isValid())
            {
                ASSERT_EQ (info.defaultKeypresses.size(), 1);
                EXPECT_EQ (info.defaultKeypresses[0], row.key) << info.defaultKeypresses[0].getTextDescription();
            }
            else
            {
                EXPECT_TRUE (info.defaultKeypresses.isEmpty());
            }

            // A command is enabled exactly when its active rule holds, and ticked exactly when its
            // ticked rule holds.
            EXPECT_EQ ((info.flags & juce::ApplicationCommandInfo::isDisabled) == 0, applies (row.active, state));
            EXPECT_EQ ((info.flags & juce::ApplicationCommandInfo::isTicked) != 0, applies (row.ticked, state));
        }
    }
}

TEST (CommandTableTest, IdsOutsideTheTableAreNotCommands)
{
    // 0x2100 and 0x2101 are Help-menu items, not table commands.
    for (juce::CommandID id : { 0, 0x1fff, 0x2008, 0x2009, 0x2012, 0x2100, 0x2101 })
    {
        SCOPED_TRACE (id);
        EXPECT_FALSE (CommandTable::contains (id));

        juce::ApplicationCommandInfo info (id);
        // The marker text shows that getCommandInfo leaves info untouched for an unknown id.
        info.shortName = "untouched";
        EXPECT_FALSE (CommandTable::getCommandInfo (id, info, {}));
        EXPECT_EQ (info.shortName, "untouched");
        EXPECT_EQ (info.flags, 0);
    }
}

namespace
{
// Records the handler calls a command makes.
struct FakeApplication
{
    // Controls what closeMediaDocument returns; false stands for the user cancelling the close.
    bool gateOk = true;
    bool looping = true;
    std::vector<std::string> calls;

    juce::Result closeMediaDocument()
    {
        calls.push_back ("closeMediaDocument");
        return gateOk ? juce::Result::ok() : juce::Result::fail ("User Cancelled.");
    }

    void openMediaInteractive() { calls.push_back ("openMediaInteractive"); }
    void saveMedia (bool asNew) { calls.push_back (asNew ? "saveMedia(true)" : "saveMedia(false)"); }
    void runBatchProcessor() { calls.push_back ("runBatchProcessor"); }
    void resetSettings() { calls.push_back ("resetSettings"); }
    void loadPreset() { calls.push_back ("loadPreset"); }
    void savePreset() { calls.push_back ("savePreset"); }
    void togglePlayPause() { calls.push_back ("togglePlayPause"); }
    void rewindToStart() { calls.push_back ("rewindToStart"); }
    void stepForward() { calls.push_back ("stepForward"); }
    void stepBackward() { calls.push_back ("stepBackward"); }
    // perform reads this to pick the opposite value for setLooping.
    bool isLooping() const { return looping; }
    void setLooping (bool on) { calls.push_back (on ? "setLooping(true)" : "setLooping(false)"); }
    void setPlayerMode (bool player) { calls.push_back (player ? "setPlayerMode(true)" : "setPlayerMode(false)"); }
    void showUserGuide (bool quickStart)
    {
        calls.push_back (quickStart ? "showUserGuide(true)" : "showUserGuide(false)");
    }
};

struct Route
{
    juce::CommandID id;
    bool gateOk;
    bool looping;
    std::vector<std::string> calls;
};
} // namespace

TEST (CommandTableTest, PerformRunsEachCommandsHandlers)
{
    // Open Media and Media Recorder go through closeMediaDocument first and stop if it fails,
    // while Close calls only that. Loop flips the current state, and the user-guide command passes
    // false.
    const std::vector<Route> routes = {
        { 0x2000, true, true, { "closeMediaDocument", "openMediaInteractive" } },
        { 0x2000, false, true, { "closeMediaDocument" } },
        { 0x2001, true, true, { "closeMediaDocument" } },
        { 0x2001, false, true, { "closeMediaDocument" } },
        { 0x2002, true, true, { "saveMedia(false)" } },
        { 0x2003, true, true, { "saveMedia(true)" } },
        { 0x2004, true, true, { "runBatchProcessor" } },
        { 0x2005, true, true, { "resetSettings" } },
        { 0x2006, true, true, { "loadPreset" } },
        { 0x2007, true, true, { "savePreset" } },
        { 0x200a, true, true, { "togglePlayPause" } },
        { 0x200b, true, true, { "rewindToStart" } },
        { 0x200c, true, true, { "stepForward" } },
        { 0x200d, true, true, { "stepBackward" } },
        { 0x200e, true, true, { "setLooping(false)" } },
        { 0x200e, true, false, { "setLooping(true)" } },
        { 0x200f, false, true, { "setPlayerMode(true)" } }, // no close gate on the way to the player
        { 0x2010, true, true, { "closeMediaDocument", "setPlayerMode(false)" } },
        { 0x2010, false, true, { "closeMediaDocument" } },
        { 0x2011, true, true, { "showUserGuide(false)" } },
    };

    for (auto& route : routes)
    {
        SCOPED_TRACE (::testing::Message() << std::hex << route.id << " gate " << route.gateOk);
        FakeApplication app;
        app.gateOk = route.gateOk;
        app.looping = route.looping;
        EXPECT_TRUE (CommandTable::perform (route.id, app));
        EXPECT_EQ (app.calls, route.calls);
    }

    // For an unknown id, perform returns false and calls no handler.
    for (juce::CommandID id : { 0x1fff, 0x2008, 0x2009, 0x2012, 0x2100, 0x2101 })
    {
        FakeApplication app;
        EXPECT_FALSE (CommandTable::perform (id, app)) << std::hex << id;
        EXPECT_TRUE (app.calls.empty());
    }
}

namespace
{
// A command target answering from the table under a given state, as the windows do.
class TableTarget : public juce::ApplicationCommandTarget
{
public:
    // Read on every getCommandInfo call, so changing it changes the next menu built from the
    // manager.
    State state;

    ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& ids) override { CommandTable::getAllCommands (ids); }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        CommandTable::getCommandInfo (id, info, state);
    }
    bool perform (const InvocationInfo&) override { return false; }
};

// Answers the quit command as the framework's application does (the real one is typed in AppLaunchTest).
class QuitTarget : public juce::ApplicationCommandTarget
{
public:
    ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& ids) override
    {
        ids.add (juce::StandardApplicationCommandIDs::quit);
    }
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo& info) override
    {
        info.setInfo ("Quit", "Quits the application", "Application", 0);
        info.addDefaultKeypress ('q', juce::ModifierKeys::commandModifier);
    }
    bool perform (const InvocationInfo&) override { return false; }
};

struct MenuEntry
{
    int id; // 0: separator
    std::string text;
};

// Flattens a menu's items into id and text pairs, with separators as id 0 and empty text.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        entries.push_back ({ item.isSeparator ? 0 : item.itemID, item.isSeparator ? "" : item.text.toStdString() });
    }

    return entries;
}
} // namespace

TEST (CommandTableTest, MenusListTheCommandsInOrderWithTheirStates)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::ApplicationCommandManager manager;
    TableTarget target;
    // Busy, so every table command is disabled in the menus below.
    target.state = { false, true, false, true }; // busy, media open, recorder mode, looping
    manager.registerAllCommandsForTarget (&target);
    manager.setFirstCommandTarget (&target);

    EXPECT_EQ (CommandTable::getMenuBarNames(), juce::StringArray ({ "File", "Media", "Help" }));

    const std::vector<std::vector<MenuEntry>> expected = {
        { { 0x2000, "Open Media..." },
          { 0x2001, "Close" },
          { 0x2002, "Save..." },
          { 0x2003, "Save As..." },
          { 0x2004, "Batch Processor..." },
          { 0, "" },
          { 0x2005, "Reset..." },
          { 0x2006, "Load Preset..." },
          { 0x2007, "Save Preset..." } },
        { { 0x200a, "Play/Pause" },
          { 0x200b, "Rewind to Start" },
          { 0x200d, "Backward" },
          { 0x200c, "Forward" },
          { 0x200e, "Loop" },
          { 0, "" },
          { 0x200f, "Media Player" },
          { 0x2010, "Media Recorder" } },
        { { 0x2011, "User Guide/Support/Feedback..." },
          { 0, "" },
          { 0x2100, "About Tavlin" },
          { 0x2101, "Check for Updates..." } },
    };

    for (int index = 0; index < 3; ++index)
    {
        SCOPED_TRACE (index);
        auto menu = CommandTable::getMenu (index, &manager);
        auto entries = entriesOf (menu);
        ASSERT_EQ (entries.size(), expected[(size_t) index].size());

        for (size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ (entries[i].id, expected[(size_t) index][i].id);
            EXPECT_EQ (entries[i].text, expected[(size_t) index][i].text);
        }
    }

    // Only indices 0 to 2 have menus; any other index gives an empty one.
    EXPECT_EQ (CommandTable::getMenu (3, &manager).getNumItems(), 0);

    // With the application's quit command known (the application registers it), "File" ends with it.
    {
        // A separate manager with both targets registered, so that the quit command is known only
        // here.
        juce::ApplicationCommandManager withQuit;
        QuitTarget quitter;
        withQuit.registerAllCommandsForTarget (&target);
        withQuit.registerAllCommandsForTarget (&quitter);
        auto entries = entriesOf (CommandTable::getMenu (0, &withQuit));
        ASSERT_EQ (entries.size(), expected[0].size() + 2);
        EXPECT_EQ (entries[expected[0].size()].id, 0);
        EXPECT_EQ (entries.back().id, juce::StandardApplicationCommandIDs::quit);
        EXPECT_EQ (entries.back().text, "Quit");
        auto quitKeys =
            withQuit.getKeyMappings()->getKeyPressesAssignedToCommand (juce::StandardApplicationCommandIDs::quit);
        ASSERT_EQ (quitKeys.size(), 1);
        EXPECT_EQ (quitKeys[0], juce::KeyPress ('q', cmd, 0)) << quitKeys[0].getTextDescription();
    }

    auto keys = manager.getKeyMappings()->getKeyPressesAssignedToCommand (0x2003);
    ASSERT_EQ (keys.size(), 1);
    // Shift makes the manager report the letter in upper case; the comparison passes because
    // KeyPress equality ignores the case of character keys.
    EXPECT_EQ (keys[0], juce::KeyPress ('S', cmd | shift, 0)) << keys[0].getTextDescription();
    EXPECT_EQ (manager.getKeyMappings()->findCommandForKeyPress (juce::KeyPress (juce::KeyPress::spaceKey)), 0x200a);

    // Command items follow the table's states; the two extra items stay enabled while busy.
    for (int index = 0; index < 3; ++index)
    {
        auto menu = CommandTable::getMenu (index, &manager);

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();

            if (item.isSeparator)
                continue;

            SCOPED_TRACE (item.text);
            bool isCommand = CommandTable::contains (item.itemID);
            // Command items are disabled while busy, and the two Help extras, which are not
            // commands, stay enabled.
            EXPECT_EQ (item.isEnabled, !isCommand);
            EXPECT_EQ (item.isTicked, item.itemID == 0x200e || item.itemID == 0x2010);

            EXPECT_EQ (item.commandManager, isCommand ? &manager : nullptr)
                << "a command's shortcut is shown from the manager's key mappings";
        }
    }

    // Idle with no media open: in File only Close, Save and Save As (0x2001 to 0x2003) should be
    // disabled.
    target.state.idle = true;
    target.state.mediaOpen = false;

    auto fileMenu = CommandTable::getMenu (0, &manager);

    for (juce::PopupMenu::MenuItemIterator it (fileMenu); it.next();)
        if (!it.getItem().isSeparator)
        {
            EXPECT_EQ (it.getItem().isEnabled, it.getItem().itemID < 0x2001 || it.getItem().itemID > 0x2003)
                << it.getItem().text;
        }
}
