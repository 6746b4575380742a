/*
 * Builds the share menu from helper programs found on the search path and runs the chosen helper
 * as a child process. HelperWatch, a lazily created singleton, keeps each started process and
 * polls every 250 ms while any remain. It drops finished processes and reports any non-zero exit
 * code in an asynchronous warning. Each service captures its program's File, and show keeps the
 * service list alive in a shared pointer until the menu's callback has run.
 */
#include "SharePicker.h"

#include <memory>

namespace
{
/** The helper programs a share started: each is waited for without holding anything up (none is left
    behind as a finished process), and one that ends without success is told to the user. Looks only while
    one runs.
*/
class HelperWatch : public juce::DeletedAtShutdown, private juce::Timer
{
public:
    ~HelperWatch() override
    {
        stopTimer();
        // Lets getInstance create a fresh watch if it is asked again after this one has been
        // deleted at shutdown.
        clearSingletonInstance();
    }

    bool start (const juce::StringArray& arguments, const juce::String& whatFailed)
    {
        auto process = std::make_unique<juce::ChildProcess>();

        // Stream flags of 0 capture none of the helper's output; when the start fails nothing is
        // watched and the service gets false back.
        if (!process->start (arguments, 0))
            return false;

        running.push_back ({ std::move (process), whatFailed });

        // Polling starts with the first helper and timerCallback stops it once none are left.
        if (!isTimerRunning())
            startTimer (checkIntervalMs);

        return true;
    }

    static constexpr int checkIntervalMs = 250;

    JUCE_DECLARE_SINGLETON (HelperWatch, false)

private:
    struct Helper
    {
        std::unique_ptr<juce::ChildProcess> process;
        juce::String whatFailed;
    };

    void timerCallback() override
    {
        for (auto it = running.begin(); it != running.end();)
        {
            if (it->process->isRunning())
            {
                ++it;
                continue;
            }

            // The exit code is read only after isRunning has turned false.
            const auto code = it->process->getExitCode();
            // Copied before erase, which destroys the Helper along with its ChildProcess.
            const auto whatFailed = it->whatFailed;
            it = running.erase (it);

            // xdg-utils: 3 when no program is set up for the task, other codes when it failed.
            if (code != 0)
                juce::AlertWindow::showMessageBoxAsync (
                    juce::MessageBoxIconType::WarningIcon, SharePicker::failureTitle,
                    whatFailed + "\n\n"
                        + (code == 3 ? juce::String ("No program on this computer is set up for it.")
                                     : "The helper program ended with code " + juce::String (code) + "."));
        }

        if (running.empty())
            stopTimer();
    }

    std::vector<Helper> running;
};

JUCE_IMPLEMENT_SINGLETON (HelperWatch)
} // namespace

juce::File SharePicker::findProgram (const juce::String& name)
{
    // When PATH is unset, the three usual program folders are searched instead.
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");

    // Empty entries, as from "::" or a trailing colon, are skipped; the first folder holding a
    // readable file of that name wins.
    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
    {
        if (folder.isEmpty())
            continue;

        auto candidate = juce::File (folder).getChildFile (name);

        if (candidate.existsAsFile() && candidate.hasReadAccess())
            return candidate;
    }

    return {};
}

std::vector<SharePicker::Service> SharePicker::availableServices()
{
    std::vector<Service> services;
    const auto email = findProgram ("xdg-email");
    const auto open = findProgram ("xdg-open");

    // An empty File means findProgram found nothing, so that service is left out of the menu.
    if (email != juce::File())
        services.push_back ({ emailTitle, [email] (const juce::File& file)
                              {
                                  return HelperWatch::getInstance()->start (
                                      { email.getFullPathName(), "--attach", file.getFullPathName() },
                                      "The e-mail with \"" + file.getFileName() + "\" could not be written.");
                              } });

    if (open != juce::File())
        services.push_back ({ showInFolderTitle, [open] (const juce::File& file)
                              {
                                  return HelperWatch::getInstance()->start (
                                      { open.getFullPathName(), file.getParentDirectory().getFullPathName() },
                                      "The folder of \"" + file.getFileName() + "\" could not be shown.");
                              } });

    return services;
}

void SharePicker::show (juce::Component* sender, Chosen chosen)
{
    // Shared so the list outlives this call until the asynchronous menu callback has used it.
    auto services = std::make_shared<std::vector<Service>> (availableServices());
    juce::PopupMenu menu;

    if (services->empty())
        menu.addItem (-1, "No sharing services are available", false, false);

    for (size_t i = 0; i < services->size(); ++i)
        menu.addItem ((int) i + 1, (*services)[i].title);

    auto options = juce::PopupMenu::Options();

    if (sender != nullptr)
        options = options.withTargetComponent (sender);

    menu.showMenuAsync (options,
                        [services, chosen = std::move (chosen)] (int result)
                        {
                            // With no callback the choice is dropped.
                            if (chosen == nullptr)
                                return;

                            if (result >= 1 && result <= (int) services->size())
                                chosen (&(*services)[(size_t) result - 1]);
                            else
                                chosen (nullptr);
                        });
}
