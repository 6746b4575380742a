// The rating question on real windows (the suite runs under xvfb-run).

#include "JuceRatePromptDesktop.h"
#include "StandaloneTestMain.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

namespace
{
// Drives the rating question through JuceRatePromptDesktop against real JUCE windows. Each test
// builds a desktop, shows the three-button alert through show, acts on the modal window that
// getVisibleAlert returns, and then checks the code passed to the answer callback. The fixture
// keeps a GUI initialiser alive for each test and switches alert windows to the platform's title
// bar before any window opens. The other tests check that only a visible DocumentWindow counts as
// a main window, and that destroying the desktop while the alert is open neither answers nor
// leaves a modal component behind.
class RatePromptAlertTest : public ::testing::Test
{
protected:
    // The body runs after juceInit is built, because members are initialised before the
    // constructor body, so the default look-and-feel exists when the native-alert flag is set on
    // it.
    RatePromptAlertTest()
    {
        // As the application runs: alert windows with the platform's title bar.
        juce::LookAndFeel::getDefaultLookAndFeel().setUsingNativeAlertWindows (true);
    }

    // The callback captures answer by reference, so answer must outlive the alert, or the desktop
    // must drop the callback first, as the last test checks.
    juce::AlertWindow& show (JuceRatePromptDesktop& desktop, std::optional<int>& answer)
    {
        RatePromptAlert alert { "Rate Tavlin", "Would you mind?", "Rate It Now", "No, Thanks", "Remind Me Later" };
        desktop.showAlert (alert, [&answer] (int code) { answer = code; });
        EXPECT_NE (desktop.getVisibleAlert(), nullptr);
        return *desktop.getVisibleAlert();
    }

    // Searches only the alert's direct children and returns the first button whose text matches
    // exactly, or null when none does.
    static juce::Button* findButton (juce::Component& alert, const juce::String& text)
    {
        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child);
                button != nullptr && button->getButtonText() == text)
                return button;

        return nullptr;
    }

    // As the fixture's data member, it sets up JUCE's GUI side before the constructor body runs
    // and tears it down only after the test body's local windows are gone.
    juce::ScopedJuceInitialiser_GUI juceInit;
};

TEST_F (RatePromptAlertTest, OnlyTheFirstTwoButtonsRateOrDecline)
{
    // The main window and the native alert need an X display, so the test fails at once without
    // one.
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
        << "this test opens windows: run it under xvfb-run";

    using Action = std::function<void (juce::AlertWindow&)>;
    // An ASSERT inside the lambda returns only from that lambda, so a missing button records a
    // failure and the wait for an answer further down then times out.
    const auto click = [] (const char* text)
    {
        return Action (
            [text] (juce::AlertWindow& alert)
            {
                auto* button = findButton (alert, text);
                ASSERT_NE (button, nullptr) << text;
                button->triggerClick();
            });
    };

    // Each case pairs a way of ending the alert with the code the callback must get: the first two
    // buttons give rated and declined, and Escape, the third button and a close request all give
    // remindLater.
    const struct
    {
        const char* name;
        Action action;
        int expected;
    } cases[] = {
        { "Rate It Now", click ("Rate It Now"), RatePromptAlert::rated },
        { "No, Thanks", click ("No, Thanks"), RatePromptAlert::declined },
        { "Remind Me Later", click ("Remind Me Later"), RatePromptAlert::remindLater },
        { "Escape",
          [] (juce::AlertWindow& alert)
          {
              // Escape goes through the window's peer, as a real key press would, so the alert
              // must have one.
              ASSERT_NE (alert.getPeer(), nullptr);
              alert.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
          },
          RatePromptAlert::remindLater },
        { "the close button",
          [] (juce::AlertWindow& alert) { static_cast<juce::Component&> (alert).userTriedToCloseWindow(); },
          RatePromptAlert::remindLater },
    };

    // A visible main window, so hasMainWindow holds in every case.
    juce::DocumentWindow mainWindow ("Tavlin", juce::Colours::lightgrey, juce::DocumentWindow::allButtons);
    mainWindow.setUsingNativeTitleBar (true);
    mainWindow.centreWithSize (780, 400);
    mainWindow.setVisible (true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh desktop per case, so no alert or callback carries over from the previous case.
        JuceRatePromptDesktop desktop;
        EXPECT_TRUE (desktop.hasMainWindow());

        std::optional<int> answer;
        auto& alert = show (desktop, answer);
        EXPECT_TRUE (alert.isCurrentlyModal());
        c.action (alert);

        // The answer can arrive later through the message loop, so the test polls for it. After
        // the answer, the desktop must report no visible alert.
        ASSERT_TRUE (tavlin::test::waitUntil ([&] { return answer.has_value(); }));
        EXPECT_EQ (*answer, c.expected);
        EXPECT_EQ (desktop.getVisibleAlert(), nullptr);
    }
}

TEST_F (RatePromptAlertTest, WithoutAWindowThereIsNoMainWindow)
{
    JuceRatePromptDesktop desktop;
    EXPECT_FALSE (desktop.hasMainWindow());

    // A window that exists but is hidden does not count; only after setVisible does the desktop
    // see a main window.
    juce::DocumentWindow window ("Tavlin", juce::Colours::lightgrey, juce::DocumentWindow::allButtons);
    window.setSize (300, 200);
    EXPECT_FALSE (desktop.hasMainWindow()) << "hidden";
    window.setVisible (true);
    EXPECT_TRUE (desktop.hasMainWindow());
}

TEST_F (RatePromptAlertTest, GoingAwayWithTheQuestionOpenDropsTheAnswer)
{
    std::optional<int> answer;
    {
        JuceRatePromptDesktop desktop;
        // The desktop is destroyed with the alert still open. answer still lives outside the
        // block, so it shows whether the callback was dropped.
        show (desktop, answer);
    }

    // Gives any late asynchronous answer time to arrive before the test checks that none did and
    // that no modal component remains.
    tavlin::test::runMessageLoopFor (100);
    EXPECT_FALSE (answer.has_value());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}
} // namespace
