// The floor of the idle benchmark (idle-cpu.sh): the least a program of this JUCE build costs at rest with
// the same windows as Tavlin and nothing in them. `IdleFloor 1` shows one empty window of the processing
// window's size, `IdleFloor 2` also one of the media window's size below it. Both have the native title
// bar, as Tavlin's windows do. It runs until it is asked to quit (SIGINT or SIGTERM).

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace
{
class EmptyWindow : public juce::DocumentWindow
{
public:
    EmptyWindow (const juce::String& name, int width, int height, int top)
        : DocumentWindow (name, juce::Colours::darkgrey, DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new juce::Component(), false);
        getContentComponent()->setSize (width, height);
        setTopLeftPosition (200, top);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::quit(); }
};

class IdleFloorApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "IdleFloor"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        const auto count = juce::jlimit (1, 2, commandLine.trim().getIntValue());
        windows.push_back (std::make_unique<EmptyWindow> ("Floor", 780, 400, 64));

        if (count == 2)
            windows.push_back (std::make_unique<EmptyWindow> ("Floor 2", 780, 490, 64 + 400 + 32));
    }

    void shutdown() override { windows.clear(); }

private:
    std::vector<std::unique_ptr<EmptyWindow>> windows;
};
} // namespace

START_JUCE_APPLICATION (IdleFloorApplication)
