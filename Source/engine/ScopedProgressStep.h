#pragma once

#include "ProgressReporter.h"

/** Shows the progress display for its lifetime: from construction until it goes, however the step ends. */
class ScopedProgressStep
{
public:
    ScopedProgressStep (ProgressReporter& reporterToUse, const juce::String& text) : reporter (reporterToUse)
    {
        reporter.showProgress (text);
    }

    ~ScopedProgressStep() { reporter.hideProgress(); }

private:
    ProgressReporter& reporter;

    JUCE_DECLARE_NON_COPYABLE (ScopedProgressStep)
};
