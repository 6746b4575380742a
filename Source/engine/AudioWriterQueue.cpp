/*
 * Runs a PCM file export on its own SerialWorkQueue while the calling thread keeps the message
 * loop running until the job's completion callback reports back. Meanwhile, the frames the job has
 * written drive the progress display, and a writer whose frame count does not move for the stall
 * limit is called off. Every started queue goes into one process-wide list under a mutex, so that
 * it outlives write's return. Idle queues are pruned before each new write and after waitForAll
 * has seen every queue go idle.
 */
#include "AudioWriterQueue.h"

#include "desktop/FileNameBytes.h"
#include "media/SerialWorkQueue.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>

using namespace tavlin::media;
using tavlin::desktop::FileNameBytes;

namespace
{
/** The conversions on their writer queues; a queue is let go once it has run its job. */
struct AudioWriters
{
    std::mutex lock;
    std::vector<std::unique_ptr<SerialWorkQueue>> queues;

    void prune()
    {
        const std::lock_guard<std::mutex> hold (lock);
        queues.erase (std::remove_if (queues.begin(), queues.end(), [] (auto& q) { return q->isIdle(); }),
                      queues.end());
    }
};

AudioWriters& audioWriters()
{
    // Function-local static, built on first use and shared by write and waitForAll.
    static AudioWriters writers;
    return writers;
}
} // namespace

juce::Result AudioWriterQueue::write (const Request& wanted, ProgressReporter& progress)
{
    PcmFileExporter::Request request;
    request.source = wanted.processed;
    request.offset = wanted.offset;
    request.destination = wanted.destination;
    request.type = wanted.type;
    request.sampleRate = wanted.sampleRate;
    request.channels = wanted.channels;
    request.bitsPerSample = 24;
    request.openStream = wanted.openStream;
    // The control is shared between the job and the waiting loop below, which reads its frame
    // counts and may call it off.
    request.control = std::make_shared<PcmFileExporter::Control>();

    auto& writers = audioWriters();
    writers.prune();

    // Set on the writer's own thread as its job ends, so no lost message can leave the wait below without
    // an answer.
    struct Outcome
    {
        std::atomic<bool> finished { false };
        bool succeeded = false;
        juce::String error;
    };

    // Shared with the completion lambda so that it stays valid whichever side finishes last; the
    // result is filled in before the atomic flag is stored, so the loop sees both once it sees the
    // flag.
    auto outcome = std::make_shared<Outcome>();
    auto queue = std::make_unique<SerialWorkQueue> ("assetWriterQueue");
    juce::String error;
    const bool started = PcmFileExporter::start (*queue, request, error,
                                                 [outcome] (bool succeeded, const juce::String& failure)
                                                 {
                                                     juce::Logger::writeToLog ("finish");
                                                     outcome->succeeded = succeeded;
                                                     outcome->error = failure;
                                                     outcome->finished.store (true);
                                                 });

    // A queue that never started its job is destroyed here, never entering the list.
    if (!started)
        return juce::Result::fail (
            error.isNotEmpty() ? error : "\"" + wanted.destination.getFileName() + "\" could not be written.");

    juce::Logger::writeToLog ("start");

    {
        const std::lock_guard<std::mutex> hold (writers.lock);
        // The queue goes into the list before the wait, so waitForAll can see it even if this wait
        // returns early.
        writers.queues.push_back (std::move (queue));
    }

    // The copy counts as saved only once its writer says it is complete at the destination; meanwhile the
    // progress display shows how far it has got and the message loop runs. A writer that stops getting
    // anywhere is called off, and then never puts its copy in place.
    const auto& destination = wanted.destination;
    const auto& control = *request.control;
    const auto stallLimit = (double) wanted.stallLimitMs;
    auto* messages = juce::MessageManager::getInstance();
    // -1 matches no frame count, so the first turn always records one and restarts the stall
    // timer.
    juce::int64 written = -1;
    auto movedAt = juce::Time::getMillisecondCounterHiRes();

    while (!outcome->finished.load())
    {
        // Messages run for up to 1 ms per turn, so the interface stays live during the wait.
        messages->runDispatchLoopUntil (1);
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (control.getFramesWritten() != written)
        {
            written = control.getFramesWritten();
            movedAt = now;

            // For example, 48000 of 192000 frames shows 0.25; without a known total, the display
            // is left as it is.
            if (const auto total = control.getTotalFrames(); total > 0)
                progress.setProgress (juce::jlimit (0.0, 1.0, (double) written / (double) total));
        }
        else if (now - movedAt > stallLimit && request.control->callOff())
        {
            // The write fails only when callOff succeeds; otherwise the loop keeps waiting for the
            // job's own outcome. A limit of 30000 ms reads "30 s".
            const auto stalled = "\"" + FileNameBytes::displayNameOf (destination)
                                 + "\" could not be written: nothing more was written for "
                                 + juce::String (juce::roundToInt (stallLimit / 1000.0)) + " s.";
            juce::Logger::writeToLog ("Export failed: " + stalled);
            return juce::Result::fail (stalled);
        }
    }

    // Without a text from the writer, a generic one naming the destination is used.
    if (!outcome->succeeded)
        return juce::Result::fail (outcome->error.isNotEmpty() ? outcome->error
                                                               : "\"" + FileNameBytes::displayNameOf (destination)
                                                                     + "\" could not be written.");

    return juce::Result::ok();
}

bool AudioWriterQueue::waitForAll (int timeoutMs)
{
    auto& writers = audioWriters();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    std::vector<SerialWorkQueue*> running;

    {
        const std::lock_guard<std::mutex> hold (writers.lock);

        // Only the pointers are copied under the lock; the waits happen outside it.
        for (auto& q : writers.queues)
            running.push_back (q.get());
    }

    for (auto* q : running)
    {
        // A negative timeout waits without limit; otherwise each queue gets what is left of the
        // shared deadline, never less than 0.
        const int left =
            timeoutMs < 0 ? -1 : (int) juce::jmax (0.0, deadline - juce::Time::getMillisecondCounterHiRes());

        // The first queue still busy at its limit ends the wait with false, and nothing is pruned.
        if (!q->waitUntilIdle (left))
            return false;
    }

    writers.prune();
    return true;
}
