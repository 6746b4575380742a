/*
 * Writes a composition's sound into a new temporary file through an export session and pumps the
 * message loop until the session ends, updating the host's progress display. The caller is told
 * the file's path before anything is written to it. Once the session ends, the caller can still
 * disown the result. A failed session falls back to decoding the source file into the same path.
 */
#include "SoundExtractor.h"

#include "MediaImporter.h"

#include "media/MediaExportSession.h"

#include <atomic>

using namespace tavlin::media;

SoundExtractor::SoundExtractor (SessionHost& hostToUse) : host (hostToUse) {}

SoundExtractor::~SoundExtractor() = default;

SoundExtractor::Outcome SoundExtractor::extract (const MediaComposition& composition, const juce::File& source,
                                                 const std::function<void (const juce::File&)>& writingTo,
                                                 const std::function<bool()>& stillWanted)
{
    Outcome outcome;
    const bool hasVideo = composition.hasTracksWithMediaType (MediaType::video);
    host.showProgress ("Loading...");

    // A movie's sound is held losslessly and at the cost of plain PCM: the waveform and the analysis see
    // the sound as it plays, and no encoder holds the opening up.
    auto session = MediaExportSession::create (composition, hasVideo ? MediaExportSession::presetAppleLosslessM4A
                                                                     : MediaExportSession::presetPassthrough);
    const auto out = MediaImporter::makeTemporaryFile (host, hasVideo ? videoEnding : audioEnding);

    // Both early exits keep the default failed status; when neither the file nor the session could
    // be made, the temporary-file message wins.
    if (session == nullptr || out == juce::File())
    {
        host.hideProgress();
        outcome.error = out == juce::File() ? "No temporary file can be made for its sound."
                                            : juce::String ("Its sound cannot be extracted.");
        return outcome;
    }

    session->setOutputFile (out);
    session->setOutputFileType (hasVideo ? MediaFileType::appleM4A : MediaFileType::wave);
    session->setLosslessSpeedFirst (true);
    outcome.file = out;

    // Called before the export starts, so the caller knows the path while it is still being
    // written.
    if (writingTo != nullptr)
        writingTo (out);

    // The flag is shared so that the completion callback's copy and this loop read the same value,
    // whichever of them lets go of it last.
    auto done = std::make_shared<std::atomic<bool>> (false);
    auto* running = session.get();
    session->exportAsynchronously (
        [running, done]
        {
            const auto status = running->getStatusNumber();

            if (status == (int) MediaExportSession::Status::completed)
                juce::Logger::writeToLog ("AVAssetExportSessionStatusCompleted");
            else if (status == (int) MediaExportSession::Status::failed)
                juce::Logger::writeToLog ("AVAssetExportSessionStatusFailed");
            else
                juce::Logger::writeToLog ("Export Session Status: " + juce::String (status));

            done->store (true);
        });

    juce::WeakReference<SoundExtractor> self (this);
    auto* messages = juce::MessageManager::getInstance();
    // The first turn of the loop lasts 100 ms, and each later one lasts 1 ms. Progress is read at
    // most every 100 ms: with the last report at counter 1000, nothing is reported at 1099 and the
    // next report comes at 1100.
    messages->runDispatchLoopUntil (100);
    auto lastProgress = juce::Time::getMillisecondCounter();

    while (!done->load())
    {
        messages->runDispatchLoopUntil (1);

        // The message loop may delete this extractor; pumping then stops, the session is still
        // waited for, and no member is used after that.
        if (self == nullptr)
            break;

        if (juce::Time::getMillisecondCounter() - lastProgress >= 100)
        {
            lastProgress = juce::Time::getMillisecondCounter();
            host.setProgress (running->getProgress());
        }
    }

    session->waitUntilFinished();

    if (self == nullptr)
    {
        out.deleteFile();
        outcome.status = Outcome::Status::abandoned;
        return outcome;
    }

    host.hideProgress();

    // The media went while the sound was written: what was written is nobody's now.
    if (stillWanted != nullptr && !stillWanted())
    {
        out.deleteFile();
        outcome.status = Outcome::Status::abandoned;
        return outcome;
    }

    // A session that did not fail counts as extracted. A failed one counts as extracted only if
    // decoding source into out succeeds.
    if (session->getStatus() == MediaExportSession::Status::failed
        && !MediaImporter::importWithAudioFormatReader (host, source, out))
    {
        // Nothing stands at out: the waveform, the analysis and a batch waiting for them learn why.
        outcome.error = "Its sound could not be extracted: " + session->getError();
        return outcome;
    }

    outcome.status = Outcome::Status::extracted;
    return outcome;
}
