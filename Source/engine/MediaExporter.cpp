#include "MediaExporter.h"

#include "AudioFormatExporter.h"
#include "AudioWriterQueue.h"
#include "ExclusiveExportTap.h"
#include "MediaImporter.h"
#include "PlaybackSetup.h"
#include "SaveFormat.h"
#include "ScopedProgressStep.h"
#include "SoundExtractor.h"

#include "desktop/RegularFile.h"
#include "media/PlayerRenderEngine.h"

#include <juce_events/juce_events.h>

using namespace tavlin::media;

namespace
{
void logSessionEnd (int status, const juce::String& suffix)
{
    if (status == (int) MediaExportSession::Status::completed)
        juce::Logger::writeToLog ("AVAssetExportSessionStatusCompleted" + suffix);
    else if (status == (int) MediaExportSession::Status::failed)
        juce::Logger::writeToLog ("AVAssetExportSessionStatusFailed" + suffix);
    else
        juce::Logger::writeToLog ("Export Session" + (suffix.isEmpty() ? juce::String() : juce::String ("2"))
                                  + " Status: " + juce::String (status));
}

constexpr const char* closedDuringSave = "The media was closed during the save.";

/** A save's failure, logged. */
juce::Result failed (const juce::String& text)
{
    juce::Logger::writeToLog ("Export failed: " + text);
    return juce::Result::fail (text);
}

juce::String notWritten (const juce::File& file)
{
    return "\"" + file.getFileName() + "\" could not be written.";
}

/** Preparing the processor for the export announces a change; it is no change of the settings. */
class KeepDocumentFlag
{
public:
    KeepDocumentFlag (SessionHost& h, SessionProcessor& p) : host (h), processor (p), was (h.isDocumentChanged()) {}

    ~KeepDocumentFlag()
    {
        processor.dispatchPendingMessages();
        host.setDocumentChanged (was);
    }

private:
    SessionHost& host;
    SessionProcessor& processor;
    const bool was;

    JUCE_DECLARE_NON_COPYABLE (KeepDocumentFlag)
};
} // namespace

/** What a save asks after every wait: whether the exporter is still there, and the media it began with
    still open. Once the exporter is gone the save touches none of its members again.
*/
class MediaExporter::Watch
{
public:
    explicit Watch (MediaExporter& exporterToWatch)
        : exporter (&exporterToWatch), opening (exporterToWatch.media.generation)
    {
    }

    bool exporterGone() const { return exporter.get() == nullptr; }

    bool stillHere() const
    {
        const auto* e = exporter.get();
        return e != nullptr && opening == e->media.generation && e->media.player != nullptr;
    }

    /** The failure of a save that the media's closing ended; logged while the exporter is there. */
    juce::Result closed() const
    {
        return exporterGone() ? juce::Result::fail (closedDuringSave) : failed (closedDuringSave);
    }

private:
    juce::WeakReference<MediaExporter> exporter;
    const uint32_t opening;
};

/** The processed sound of a save: the composition it renders, the tap bridge and export session that render
    it, and the temporary file they write, which goes with this.
*/
struct MediaExporter::Intermediate
{
    Intermediate() = default;

    ~Intermediate()
    {
        if (file != juce::File())
            file.deleteFile();
    }

    MediaComposition composition;
    // Made before the session, so that it outlives the session's mix, whose tap calls it as it goes.
    std::unique_ptr<SessionTap> bridge;
    std::unique_ptr<MediaExportSession> session;
    juce::File file;

    JUCE_DECLARE_NON_COPYABLE (Intermediate)
};

/** The progress display as the routes see it: the listeners hear of every value too, while the exporter
    is there.
*/
class MediaExporter::Progress : public ProgressReporter
{
public:
    explicit Progress (MediaExporter& exporterToUse) : host (exporterToUse.host), exporter (&exporterToUse) {}

    void showProgress (const juce::String& text) override { host.showProgress (text); }
    void hideProgress() override { host.hideProgress(); }

    void setProgress (double value) override
    {
        if (auto* e = exporter.get())
            e->reportProgress (value);
        else
            host.setProgress (value);
    }

private:
    SessionHost& host;
    juce::WeakReference<MediaExporter> exporter;
};

MediaExporter::MediaExporter (SessionHost& hostToUse, SessionProcessor& processorToUse, OpenedMedia& mediaToUse,
                              juce::ListenerList<SessionListener>& listenersToUse)
    : host (hostToUse), processor (processorToUse), media (mediaToUse), listeners (listenersToUse)
{
}

MediaExporter::~MediaExporter() = default;

void MediaExporter::reportProgress (double value)
{
    host.setProgress (value);
    listeners.call ([value] (SessionListener& l) { l.exportProgressChanged (value); });
}

//==============================================================================
bool MediaExporter::settleAfterPlayback()
{
    // The wait lets the player's own rendering die down after playback. The export takes the tap for
    // itself, so media that never played since it was set up has nothing to settle.
    if (!media.playedSinceSetUp)
        return true;

    juce::WeakReference<MediaExporter> self (this);

    for (;;)
    {
        const auto elapsed = (juce::Time::getCurrentTime() - media.lastPlayStopTime).inMilliseconds();

        // A clock set back would otherwise hold the save for as long.
        if (elapsed >= settleTimeMs || elapsed < 0)
            return true;

        reportProgress ((double) ((float) elapsed / 5000.0f) * 0.02);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        if (self == nullptr)
            return false;
    }
}

bool MediaExporter::runExportSession (MediaExportSession& session, const juce::String& logSuffix)
{
    // The completion only marks the end; it runs whatever the status, so the wait below always ends.
    // Manual reset: once signalled it stays so.
    auto done = std::make_shared<juce::WaitableEvent> (true);
    auto* running = &session;
    session.exportAsynchronously (
        [running, done, logSuffix]
        {
            logSessionEnd (running->getStatusNumber(), logSuffix);
            done->signal();
        });

    juce::WeakReference<MediaExporter> self (this);
    auto* messages = juce::MessageManager::getInstance();
    auto nextPoll = juce::Time::getMillisecondCounter() + 100;

    for (bool finished = false; !finished;)
    {
        // Messages are seen to every few milliseconds; between them this thread sleeps, and leaves the
        // core to the export's own threads, rather than waking every millisecond.
        finished = done->wait (messageIntervalMs);
        messages->runDispatchLoopUntil (0);

        if (self == nullptr)
        {
            session.cancelExport();
            session.waitUntilFinished();
            return false;
        }

        if (juce::Time::getMillisecondCounter() >= nextPoll)
        {
            updateProgress (session);
            nextPoll = juce::Time::getMillisecondCounter() + 500;
        }
    }

    session.waitUntilFinished();
    updateProgress (session);
    return session.getStatus() == MediaExportSession::Status::completed;
}

void MediaExporter::updateProgress (const MediaExportSession& session)
{
    // Only the running session's own step shows or hides the display: a poll never ends it.
    switch (session.getStatus())
    {
        case MediaExportSession::Status::exporting:
            reportProgress (session.getProgress());
            break;
        case MediaExportSession::Status::completed:
            juce::Logger::writeToLog ("Exporting Ended");
            break;
        case MediaExportSession::Status::failed:
            juce::Logger::writeToLog ("Recording Export Failed : " + session.getError());
            break;
        case MediaExportSession::Status::cancelled:
            juce::Logger::writeToLog ("Recording Export Cancelled");
            break;
        case MediaExportSession::Status::unknown:
        case MediaExportSession::Status::waiting:
            break;
    }
}

//==============================================================================
juce::Result MediaExporter::exportMedia (const juce::File& destination, int format, int quality)
{
    juce::WeakReference<MediaExporter> self (this);
    auto result = render (destination, format, quality);

    if (self != nullptr)
        listeners.call ([&] (SessionListener& l) { l.exportFinished (destination, result); });

    return result;
}

juce::Result MediaExporter::render (const juce::File& destination, int format, int quality)
{
    const auto* saveFormat = SaveFormat::find (format);

    if (auto refused = checkRequest (saveFormat, format, destination); refused.failed())
        return refused;

    const Watch watch (*this);
    const KeepDocumentFlag keepDocumentFlag (host, processor);
    Progress progress (*this);
    const ScopedProgressStep working (host, "Working...");

    if (media.player->getRate() != 0.0f)
    {
        media.player->pause();
        media.lastPlayStopTime = juce::Time::getCurrentTime();
    }

    media.tap->reset();

    if (!settleAfterPlayback() || !watch.stillHere())
        return watch.closed();

    Intermediate processed;

    if (auto prepared = prepareIntermediate (*saveFormat, processed); prepared.failed())
        return prepared;

    auto result = juce::Result::ok();

    {
        const ExclusiveExportTap exclusive (processed.bridge->getTap());

        if (auto rendered = renderIntermediate (processed, watch); rendered.failed())
            return rendered;

        if (saveFormat->isWrittenOnWriterQueue())
            result = writeOnWriterQueue (*saveFormat, processed.file, destination, progress);
        else if (saveFormat->isConverted())
            result = convertWithAudioFormat (processed.file, destination, quality, progress);
        else
            result = remux (*saveFormat, processed, destination, watch);

        // The player may have gone meanwhile; the copy is whatever its route made of it.
        if (watch.exporterGone())
            return result;

        if (media.tap != nullptr)
            media.tap->reset();
    }

    // The player's own queued sound may have been rendered while the export held the processor: it is
    // rendered again from where it stands.
    if (watch.stillHere())
        media.player->seekToTime (media.player->getCurrentTime());

    return result;
}

juce::Result MediaExporter::checkRequest (const SaveFormat* saveFormat, int format, const juce::File& destination) const
{
    if (saveFormat == nullptr)
        return failed ("There is no save format " + juce::String (format) + ".");

    if (media.player == nullptr || media.player->getCurrentItem() == nullptr || media.origAsset == nullptr
        || media.tap == nullptr)
        return failed (media.preparationError.isNotEmpty() ? media.preparationError
                                                           : juce::String ("No media is open."));

    // Only a regular file is saved over: a device, pipe, socket or folder stays as it is.
    if (auto writable = tavlin::desktop::RegularFile::checkDestination (destination); writable.failed())
        return failed (writable.getErrorMessage());

    return juce::Result::ok();
}

juce::Result MediaExporter::prepareIntermediate (const SaveFormat& saveFormat, Intermediate& processed)
{
    // The playback composition, rendered through a tap of its own on the one processor; while it renders,
    // every other tap stands aside. Lossless targets get a lossless intermediate.
    processed.composition = media.player->getCurrentItem()->getAsset();
    const auto* audioTrack = processed.composition.getFirstTrack (MediaType::audio);

    if (audioTrack == nullptr)
        return failed ("The media holds no sound.");

    processed.bridge = processor.makeTap (*audioTrack);
    processed.session = MediaExportSession::create (
        processed.composition, saveFormat.losslessIntermediate ? MediaExportSession::presetAppleLosslessM4A
                                                               : MediaExportSession::presetAppleM4A);
    const auto file = MediaImporter::makeTemporaryFile (host, SoundExtractor::videoEnding);

    if (processed.session == nullptr || file == juce::File())
        return failed ("The sound could not be prepared for saving.");

    // The processed sound lives only as long as this save: every route has read it by the time it returns
    // (a writer called off keeps its open file until it stops).
    processed.file = file;

    auto mix = processed.bridge->audioMix();

    if (mix == nullptr)
        return failed ("The sound could not be prepared for saving.");

    auto& session = *processed.session;
    session.setOutputFile (processed.file);
    session.setOutputFileType (MediaFileType::appleM4A);
    session.setAudioMix (mix);

    // A processed file that is only converted and read once is written as fast as PCM; one whose packets a
    // remux copies into the copy stays compressed.
    session.setLosslessSpeedFirst (!saveFormat.isRemuxed());

    // The processor delays the sound: the session leaves its delay out at the start and renders on past the
    // end by as much, so the processed file is in step with the source and every route copies or converts
    // it whole, with no second encode.
    session.setTapLatency (
        processor.getLatencyFor (PlaybackSetup::assetSampleRate (*media.origAsset), PlayerRenderEngine::maxTapFrames));

    // Sound that starts after the picture is kept as long as the source's: the processed file begins with
    // the sound's first sample, and a movie copy places it where it started against the picture.
    session.setStartAtSound (true);
    return juce::Result::ok();
}

juce::Result MediaExporter::renderIntermediate (Intermediate& processed, const Watch& watch)
{
    processed.bridge->reset();
    media.tap->reset();

    if (!runExportSession (*processed.session, {}))
        return watch.exporterGone() ? juce::Result::fail (closedDuringSave)
                                    : failed ("The sound could not be processed: " + processed.session->getError());

    if (!watch.stillHere())
        return watch.closed();

    return juce::Result::ok();
}

juce::Result MediaExporter::writeOnWriterQueue (const SaveFormat& saveFormat, const juce::File& processedFile,
                                                const juce::File& destination, ProgressReporter& progress)
{
    AudioWriterQueue::Request request;
    request.processed = processedFile;
    request.destination = destination;
    request.type = *saveFormat.fileType;
    request.sampleRate = PlaybackSetup::assetSampleRate (*media.origAsset);
    request.channels = PlaybackSetup::assetChannels (*media.origAsset);
    request.openStream = openAudioWriterStream;
    request.stallLimitMs = writerStallLimitMs;
    return AudioWriterQueue::write (request, progress);
}

juce::Result MediaExporter::convertWithAudioFormat (const juce::File& processedFile, const juce::File& destination,
                                                    int quality, ProgressReporter& progress)
{
    AudioFormatExporter::Request request;
    request.source = processedFile;
    request.destination = destination;
    request.quality = quality;
    request.startSample = 0;
    request.progress = &progress;
    auto& questions = host;
    request.askQuestion = [&questions] (const juce::String& title, const juce::String& message)
    { return questions.askOkCancel (title, message); };

    juce::String error;

    if (!AudioFormatExporter::exportWithAudioFormat (host, request, error))
        return juce::Result::fail (error.isNotEmpty() ? error : notWritten (destination));

    return juce::Result::ok();
}

juce::Result MediaExporter::remux (const SaveFormat& saveFormat, const Intermediate& processedSound,
                                   const juce::File& destination, const Watch& watch)
{
    const MediaAsset opened (media.origAsset->getFile());
    const MediaAsset processed (processedSound.file);
    MediaComposition composition;
    bool withPicture = false;

    if (saveFormat.keepsPicture)
        if (const auto* video = opened.getFirstTrack (MediaType::video))
        {
            withPicture = true;
            const auto id = composition.addTrack (MediaType::video);
            composition.insertTimeRange (id, MediaTimeRange::make (MediaTime::zero(), opened.getDuration()), opened,
                                         *video, MediaTime::zero());
            composition.setPreferredRotation (id, video->rotationDegrees);
        }

    if (const auto* sound = processed.getFirstTrack (MediaType::audio))
    {
        const auto id = composition.addTrack (MediaType::audio);
        const auto soundAt =
            withPicture ? MediaTime::make (processedSound.session->getSoundStart(), (int32_t) sound->sampleRate)
                        : MediaTime::zero();
        composition.insertTimeRange (id, MediaTimeRange::make (MediaTime::zero(), processed.getDuration()), processed,
                                     *sound, soundAt);
    }

    auto passthrough = MediaExportSession::create (composition, MediaExportSession::presetPassthrough);

    if (passthrough == nullptr)
        return juce::Result::fail ("The processed sound could not be read back.");

    passthrough->setOutputFile (destination);
    passthrough->setOutputFileType (*saveFormat.fileType);

    const ScopedProgressStep remuxing (host, "Working...");

    if (!runExportSession (*passthrough, "(2)"))
    {
        if (watch.exporterGone())
            return juce::Result::fail (closedDuringSave);

        return juce::Result::fail ("\"" + destination.getFileName()
                                   + "\" could not be written: " + passthrough->getError());
    }

    return juce::Result::ok();
}
