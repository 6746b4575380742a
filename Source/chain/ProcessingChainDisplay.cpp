// The chain's display sink: the wash window's column step after every chain block.

#include "ProcessingChain.h"

#include "ZNoiseReductionBay.h"

#include <thread>

void ProcessingChain::runColumnStep()
{
    columnStepsRunning.fetch_add (1);

    if (auto* target = washWindow.load())
        target->pushSpectrumColumn();

    columnStepsRunning.fetch_sub (1);
}

void ProcessingChain::setWashWindow (SpectrumColumnSink* newWashWindow)
{
    // Without a wash window nobody looks at the display spectrum, and the bay leaves it be.
    noiseReductionBay->setDisplayActive (newWashWindow != nullptr);
    auto* previous = washWindow.exchange (newWashWindow);

    // A column step that loaded the previous pointer is counted until it returns.
    if (previous != nullptr && previous != newWashWindow)
        while (columnStepsRunning.load() != 0)
            std::this_thread::yield();
}
