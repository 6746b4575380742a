/*
 * Opens one media at a time, sets up its playback through the processor, extracts its sound for
 * the waveform, and gives export and sharing the shared OpenedMedia state. Opening checks the
 * file, lets the readers decode sound that the asset lacks or cannot decode, and refuses more than
 * two channels; only then does it release the earlier media and start loading the asset's keys
 * asynchronously. Once they load, set-up waits for the host to be idle, builds the composition
 * with its video offset, installs the item, observers and tap, and finally extracts the sound.
 * media.generation rises at every opening, closing and failed set-up, and each delayed callback
 * compares it with the value it captured.
 */
#include "ProcessingAVPlayer.h"

#include "AudioWriterQueue.h"
#include "PlaybackSetup.h"

#include "desktop/RegularFile.h"
#include "media/SoundProbe.h"

#include <juce_events/juce_events.h>

using namespace tavlin::media;

namespace
{
// These asset values are loaded before set-up, and setUpPlaybackOfAsset refuses the media if any
// of them failed to load. The array is built once, on first use.
const juce::StringArray& loadedKeys()
{
    static const juce::StringArray keys { MediaAsset::keyPlayable, MediaAsset::keyProtectedContent,
                                          MediaAsset::keyTracks, MediaAsset::keyDuration };
    return keys;
}
} // namespace

ProcessingAVPlayer::ProcessingAVPlayer (SessionHost& hostToUse, SessionProcessor& processorToUse,
                                        juce::ListenerList<SessionListener>& listenersToUse)
    : host (hostToUse), processor (processorToUse), listeners (listenersToUse), extractor (hostToUse),
      exporter (hostToUse, processorToUse, media, listenersToUse),
      sharing (hostToUse, media, [this] (const juce::File& file) { return exportMedia (file, 0, 9); })
{
}

ProcessingAVPlayer::~ProcessingAVPlayer()
{
    // The generation rises first, so any pending load or extraction callback sees the media as
    // gone.
    ++media.generation;
    releasePlayer();
    deleteTemporaryFiles();
}

//==============================================================================
bool ProcessingAVPlayer::loadMovie (const juce::File& file, bool showErrors)
{
    // A named pipe, a device or a folder: refused before anything opens it, which could wait for ever.
    auto regular = juce::Result::ok();

    // checked fills regular with the reason when the file is not a regular one.
    if (const auto checked = tavlin::desktop::RegularFile::checked (file, regular))
        return loadMovie (*checked, showErrors);

    return tellRefusal (cannotOpenTitle, regular.getErrorMessage(), showErrors);
}

bool ProcessingAVPlayer::loadMovie (const tavlin::desktop::RegularFile& file, bool showErrors)
{
    return openChecked (file.getFile(), nullptr, showErrors);
}

bool ProcessingAVPlayer::loadMovie (const MediaAsset& asset, bool showErrors)
{
    // The file is empty here, so refusals and failures report no path for an asset made in code.
    return openChecked ({}, &asset, showErrors);
}

bool ProcessingAVPlayer::tellRefusal (const juce::String& title, const juce::String& message, bool showErrors)
{
    // This is the text MediaSession::opened reports for a false return.
    lastLoadError = message;
    juce::Logger::writeToLog (title + ": " + message);

    if (showErrors)
        host.showWarning (title, message);

    // Listeners hear of every refusal, whether it was shown to the user or not.
    listeners.call ([&] (SessionListener& l) { l.mediaRefused (message); });
    return false;
}

bool ProcessingAVPlayer::openChecked (const juce::File& file, const MediaAsset* asset, bool showErrors)
{
    juce::File decoded;
    // Cleared, so a successful opening leaves no earlier reason behind.
    lastLoadError.clear();

    auto refuse = [&] (const juce::String& title, const juce::String& message)
    {
        // A file the readers decoded during this attempt is deleted before refusing, since it will
        // not become importedFile.
        decoded.deleteFile();
        return tellRefusal (title, message, showErrors);
    };

    auto working = asset != nullptr ? asset->copy() : MediaAsset::create (file);

    // Why the file offers no sound, said after the refusal's own text: the reason of the file as it came, as
    // the readers' copy of it is a temporary file.
    const auto noSoundReason =
        working->getResult().failed() ? working->getResult().getErrorMessage() : working->getNoSoundReason();

    // Sound that no decoder here takes counts as none: the readers get their chance at it.
    juce::String undecodable;

    // Only the first audio track is probed, by its stream index.
    if (const auto* audio = working->getFirstTrack (MediaType::audio))
        if (auto decodes = SoundProbe::check (working->getFile(), audio->streamIndex); decodes.failed())
            undecodable = decodes.getErrorMessage();

    if (!working->hasTracksWithMediaType (MediaType::audio) || undecodable.isNotEmpty())
    {
        // One pass through the readers at most: what they cannot turn into sound is refused.
        if (juceImportWithAVAsset (*working))
        {
            // After an import the working asset's file is the decoded one; it is kept so it can be
            // deleted with the media.
            decoded = working->getFile();
            // A successful import overrides the probe's failure; the audio-track check below still
            // applies.
            undecodable.clear();
        }

        // A file still without sound is refused with the reason from the file as it came, not from
        // the decoded copy.
        if (!working->hasTracksWithMediaType (MediaType::audio))
            return refuse (noAudioTitle, noSoundReason.isEmpty() ? noAudioText : noAudioText + "\n\n" + noSoundReason);

        if (undecodable.isNotEmpty())
            return refuse (noAudioTitle, noAudioText + "\n\n" + undecodable);
    }

    // Mono and stereo pass. For example, a 6-channel file is refused here, before the earlier
    // media is touched.
    if (assetChannels (*working) >= 3)
        return refuse ("Multichannel not supported",
                       "Tavlin does not support media files with more than 2 channels of audio.");

    // The earlier media, if any, goes now: its observers, its tap and its temporary files.
    ++media.generation;
    // The earlier media is released only now, after every refusal check, so a refused file leaves
    // the current one open.
    releasePlayer();
    deleteTemporaryFiles();
    // Set after deleteTemporaryFiles, so the new decoded file is not deleted with the old ones.
    importedFile = decoded;
    media.preparationError.clear();

    media.player = std::make_unique<MediaPlayer> (host.getDeviceManager(), host.getPlayerOutput());
    // origAsset keeps the opened asset for export and naming, while loadingAsset is used up by
    // set-up.
    media.origAsset = working->copy();
    loadingAsset = std::move (working);

    // The callback does nothing if another opening or a close changes the generation before the
    // values load.
    const auto opening = media.generation;
    loadingAsset->loadValuesAsynchronously (loadedKeys(), [this, opening, file] { setUpWhenIdle (opening, file); });
    // Listeners hear of the opening as soon as loading starts; set-up can still fail later through
    // preparationFailed.
    listeners.call ([] (SessionListener& l) { l.mediaOpened(); });
    return true;
}

void ProcessingAVPlayer::preparationFailed (const juce::File& file, const juce::String& reason, bool playable)
{
    // Kept in the shared state, so later readers can tell why the media is not ready.
    media.preparationError = reason;
    juce::Logger::writeToLog ("The media could not be prepared: " + reason);
    listeners.call ([&] (SessionListener& l) { l.preparationFailed (file, reason, playable); });
}

void ProcessingAVPlayer::setUpWhenIdle (uint32_t opening, const juce::File& openedFile)
{
    // Stale: a newer opening or a close raised the generation, or set-up has already used the
    // asset.
    if (opening != media.generation || loadingAsset == nullptr)
        return;

    // The set-up shows its own progress: it waits for a long operation under way to end first.
    if (!host.isIdle())
    {
        // Retries every 20 ms; the weak reference and the generation check drop the retry once the
        // player or the media is gone.
        juce::Timer::callAfterDelay (20,
                                     [self = juce::WeakReference<ProcessingAVPlayer> (this), opening, openedFile]
                                     {
                                         if (auto* player = self.get())
                                             player->setUpWhenIdle (opening, openedFile);
                                     });
        return;
    }

    // The video offset is worked out from the processor, so the composition places the picture
    // against the processed sound.
    setUpPlaybackOfAsset (makePlaybackComposition (*loadingAsset, videoOffsetFor (*loadingAsset)), openedFile,
                          loadedKeys());
}

bool ProcessingAVPlayer::juceImportWithAVAsset (MediaAsset& asset)
{
    return MediaImporter::importAsset (host, asset);
}

bool ProcessingAVPlayer::importWithAudioFormatReader (SessionHost& host, const juce::File& source,
                                                      const juce::File& target)
{
    return MediaImporter::importWithAudioFormatReader (host, source, target);
}

juce::File ProcessingAVPlayer::makeTemporaryFile (SessionHost& host, const juce::String& ending)
{
    return MediaImporter::makeTemporaryFile (host, ending);
}

//==============================================================================
MediaTime ProcessingAVPlayer::videoOffsetFor (const MediaAsset& asset) const
{
    return PlaybackSetup::videoOffsetFor (asset, processor);
}

MediaComposition ProcessingAVPlayer::makePlaybackComposition (const MediaAsset& asset, MediaTime videoOffset)
{
    return PlaybackSetup::makePlaybackComposition (asset, videoOffset);
}

void ProcessingAVPlayer::setUpPlaybackOfAsset (const MediaComposition& composition, const juce::File& openedFile,
                                               const juce::StringArray& keys)
{
    if (media.player == nullptr)
        return;

    // Media that cannot play is not left open: whoever waits for it hears why.
    const auto cannotPlay = [&] (const juce::String& reason)
    {
        // The failure names the opened path or, for an asset made in code, the original asset's
        // own file.
        const auto file =
            openedFile != juce::File() || media.origAsset == nullptr ? openedFile : media.origAsset->getFile();
        // A failed set-up closes the media as removeMovie does, but listeners hear
        // preparationFailed with playable false instead of mediaRemoved.
        ++media.generation;
        releasePlayer();
        deleteTemporaryFiles();
        preparationFailed (file, reason, false);
    };

    if (loadingAsset != nullptr)
        for (auto& key : keys)
        {
            juce::String error;

            // The first key that failed gives the reason; without an error text, the key's name is
            // given.
            if (loadingAsset->statusOfValue (key, &error) == MediaAsset::KeyStatus::failed)
                return cannotPlay (error.isNotEmpty() ? error : "Its \"" + key + "\" could not be read.");
        }

    if (!composition.isPlayable())
        return cannotPlay ("It holds nothing that can be played.");

    if (composition.hasProtectedContent())
        return cannotPlay ("Its content is protected.");

    // Whatever shows the media takes its picture's size, and sizes its window to it.
    const auto* video = composition.getFirstTrack (MediaType::video);
    const auto picture = video != nullptr ? PlaybackSetup::uprightSizeOf (*video) : PlaybackSetup::PictureSize();
    listeners.call ([&] (SessionListener& l)
                    { l.preferredPictureSizeChanged (video != nullptr, picture.width, picture.height); });

    // Checked again, because a listener reacting to the size change may have closed the media.
    if (media.player == nullptr)
        return;

    // Preparing the processor for playback announces a change; it is no change of the settings.
    const bool documentChanged = host.isDocumentChanged();

    // The raw pointer is kept for the audio mix below, since the item itself moves into the
    // player.
    auto item = std::make_unique<MediaPlayerItem> (composition);
    auto* playing = item.get();
    media.player->replaceCurrentItem (std::move (item));

    // The tokens are kept so releasePlayer can remove exactly these observers.
    rateObserverToken = media.player->addRateObserver ([this] { rateChanged(); });
    // Listeners hear the playback time every tenth of a second.
    timeObserverToken = media.player->addPeriodicTimeObserver (
        MediaTime::make (1, 10),
        [this] (MediaTime) { listeners.call ([] (SessionListener& l) { l.playbackTimeChanged(); }); });
    // The player itself does nothing at the end; playerItemDidReachEnd chooses between looping and
    // pausing.
    media.player->setActionAtItemEnd (MediaPlayer::ActionAtItemEnd::none);
    endObserverToken = media.player->addItemEndObserver ([this] { playerItemDidReachEnd(); });

    if (const auto* audio = composition.getFirstTrack (MediaType::audio))
    {
        // The tap is made on the composition's first audio track, and its audio mix, when there is
        // one, is put on the playing item.
        media.tap = processor.makeTap (*audio);

        if (auto mix = media.tap->audioMix())
            playing->setAudioMix (mix);
    }

    processor.dispatchPendingMessages();
    // Restores the changed flag read before the processor was prepared, so preparing does not mark
    // the document as changed.
    host.setDocumentChanged (documentChanged);

    // The first position is 360/600 s, that is 0.6 s, not 0.
    media.player->seekToTime (MediaTime::make (360, 600));
    // The stop time counts from set-up until playback first stops, and playedSinceSetUp is cleared
    // for the new media.
    media.lastPlayStopTime = juce::Time::getCurrentTime();
    media.playedSinceSetUp = false;
    loadingAsset.reset();

    // Extraction comes last, once the media is playable.
    analyzeAsset (composition, openedFile);
}

//==============================================================================
void ProcessingAVPlayer::rateChanged()
{
    // Listeners hear every rate change, even once the media is gone.
    listeners.call ([] (SessionListener& l) { l.playbackRateChanged(); });

    if (media.player == nullptr)
        return;

    // Each stop restamps lastPlayStopTime, and any non-zero rate marks the media as played.
    if (media.player->getRate() == 0.0f)
        media.lastPlayStopTime = juce::Time::getCurrentTime();
    else
        media.playedSinceSetUp = true;
}

void ProcessingAVPlayer::playerItemDidReachEnd()
{
    if (media.player == nullptr)
        return;

    // With looping on, the player seeks back to 0 and keeps its rate; without it, the player
    // pauses.
    if (host.isLooping())
        media.player->seekToTime (MediaTime::zero());
    else
        media.player->pause(); // stopped at the end, so it no longer counts as playing
}

double ProcessingAVPlayer::playableDuration() const
{
    const auto* player = media.player.get();

    // Only a ready item's loaded range is used; otherwise the duration is 0.
    if (player == nullptr || player->getCurrentItem() == nullptr
        || player->getCurrentItem()->getStatus() != MediaPlayerItem::Status::readyToPlay)
        return 0.0;

    const auto range = player->getCurrentItem()->getLoadedTimeRange();
    // The end of the loaded range. For example, a start of 0 and a duration of 42.5 give 42.5 s.
    const auto seconds = range.start.seconds() + range.duration.seconds();
    return std::isfinite (seconds) ? seconds : 0.0;
}

int ProcessingAVPlayer::assetChannels (const MediaAsset& asset)
{
    return PlaybackSetup::assetChannels (asset);
}

double ProcessingAVPlayer::assetSampleRate (const MediaAsset& asset)
{
    return PlaybackSetup::assetSampleRate (asset);
}

//==============================================================================
void ProcessingAVPlayer::releasePlayer()
{
    // A pending load is dropped too, so a late setUpWhenIdle finds no asset.
    loadingAsset.reset();

    if (media.player == nullptr)
        return;

    // The order matters: pause, remove the observers, tell the listeners, detach the audio mix
    // from the item, and only then destroy the player and the tap.
    media.player->pause();
    media.player->removeTimeObserver (timeObserverToken);
    media.player->removeRateObserver (rateObserverToken);
    media.player->removeItemEndObserver (endObserverToken);
    timeObserverToken = rateObserverToken = endObserverToken = 0;

    listeners.call ([] (SessionListener& l) { l.playerReleased(); });

    if (auto* item = media.player->getCurrentItem())
        item->setAudioMix (nullptr);

    media.player.reset();
    // The tap goes after the player, once no item holds its mix.
    media.tap.reset();
}

void ProcessingAVPlayer::removeMovie()
{
    ++media.generation;
    releasePlayer();
    deleteTemporaryFiles();
    listeners.call ([] (SessionListener& l) { l.mediaRemoved(); });
}

void ProcessingAVPlayer::deleteTemporaryFiles()
{
    if (extractedFile != juce::File())
    {
        // The waveform reads the extracted sound: let go of it first.
        listeners.call ([] (SessionListener& l) { l.waveformReleased(); });
        // The extracted file is deleted only after listeners were told to let it go.
        extractedFile.deleteFile();
        extractedFile = juce::File();
    }

    if (importedFile != juce::File())
    {
        importedFile.deleteFile();
        importedFile = juce::File();
    }
}

//==============================================================================
bool ProcessingAVPlayer::analyzeAsset (const MediaComposition& asset, const juce::File& openedFile)
{
    // The path used to report a failed extraction: the opened file, or the original asset's file
    // for media made in code.
    const auto file =
        openedFile != juce::File() || media.origAsset == nullptr ? openedFile : media.origAsset->getFile();
    const auto source = openedFile != juce::File()
                            ? openedFile
                            : (media.origAsset != nullptr ? media.origAsset->getFile() : juce::File());
    // The generation at the start; the extraction is abandoned once another opening or a close
    // changes it.
    const auto extraction = media.generation;
    juce::WeakReference<ProcessingAVPlayer> self (this);

    const auto outcome = extractor.extract (
        asset, source,
        [this] (const juce::File& out)
        {
            // Recorded when the extractor names its output, so deleteTemporaryFiles can remove it;
            // the tap is reset at the same point.
            extractedFile = out;

            if (media.tap != nullptr)
                media.tap->reset();
        },
        [this, extraction] { return extraction == media.generation; });

    // A null weak reference means this player was destroyed during the extraction, so nothing more
    // is touched.
    if (self == nullptr || outcome.status == SoundExtractor::Outcome::Status::abandoned)
        return false;

    if (outcome.status == SoundExtractor::Outcome::Status::failed)
    {
        // A failed extraction leaves the media open: preparationFailed reports it with playable
        // true.
        extractedFile = juce::File();
        preparationFailed (file, outcome.error, true);
        return false;
    }

    // Listeners get the extracted file for the waveform.
    listeners.call ([&] (SessionListener& l) { l.waveformReady (outcome.file); });
    return true;
}

//==============================================================================
bool ProcessingAVPlayer::exportAsset (const juce::File& destination, bool, bool, int format, int quality)
{
    // The two unnamed flags are ignored, and only whether the Result was ok is returned.
    return exportMedia (destination, format, quality).wasOk();
}

juce::Result ProcessingAVPlayer::exportMedia (const juce::File& destination, int format, int quality)
{
    return exporter.exportMedia (destination, format, quality);
}

bool ProcessingAVPlayer::exportAssetAsAudioFormat (const juce::File& processed, const MediaAsset& opened,
                                                   const juce::File& destination, MediaTime offset,
                                                   MediaFileType fileType)
{
    AudioWriterQueue::Request request;
    request.processed = processed;
    request.offset = offset;
    request.destination = destination;
    request.type = fileType;
    // Rate and channels come from the opened asset, so the copy matches the source, not the
    // intermediate file.
    request.sampleRate = assetSampleRate (opened);
    request.channels = assetChannels (opened);
    // The writer queue uses the exporter's stream opener and stall limit.
    request.openStream = exporter.openAudioWriterStream;
    request.stallLimitMs = exporter.writerStallLimitMs;
    return AudioWriterQueue::write (request, host).wasOk();
}

void ProcessingAVPlayer::updateProgress (const MediaExportSession& session)
{
    exporter.updateProgress (session);
}

bool ProcessingAVPlayer::waitForAudioWriters (int timeoutMs)
{
    return AudioWriterQueue::waitForAll (timeoutMs);
}

void ProcessingAVPlayer::showServicePicker()
{
    sharing.showServicePicker();
}

void ProcessingAVPlayer::sharingServicePickerDidChooseSharingService (const ShareService* service)
{
    sharing.sharingServicePickerDidChooseSharingService (service);
}
