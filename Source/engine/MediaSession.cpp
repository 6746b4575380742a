/*
 * Implements the session's file and transport commands by passing them to the owned
 * ProcessingAVPlayer and to the MediaPlayer it holds for the open media. Each transport method
 * first fetches that media player and does nothing, or returns 0 or false, when no media is open.
 * Times read from the player go through finiteOrZero, so an indefinite time or duration becomes 0
 * rather than NaN or infinity. Opening, closing and saving go straight to the player, and an
 * opening's true or false is turned into a Result that carries the player's last load error.
 */
#include "MediaSession.h"

#include <cmath>

using namespace tavlin::media;

namespace
{
// Maps NaN and ±infinity to 0, so an unknown media time never reaches the comparisons and
// arithmetic below.
double finiteOrZero (double value)
{
    return std::isfinite (value) ? value : 0.0;
}
} // namespace

// The player keeps the session's listener list by reference; listeners is declared before player,
// so it already exists when the player is built.
MediaSession::MediaSession (SessionHost& hostToUse, SessionProcessor& processor)
    : host (hostToUse), player (hostToUse, processor, listeners)
{
}

MediaSession::~MediaSession() = default;

//==============================================================================
juce::Result MediaSession::open (const juce::File& file, bool showErrors)
{
    // The file is recorded before the load starts, whether or not the load is then accepted.
    player.setCurrentFile (file);
    return opened (player.loadMovie (file, showErrors));
}

juce::Result MediaSession::open (const tavlin::desktop::RegularFile& file, bool showErrors)
{
    player.setCurrentFile (file.getFile());
    return opened (player.loadMovie (file, showErrors));
}

juce::Result MediaSession::open (const MediaAsset& asset, bool showErrors)
{
    // An asset made in code has no path, so the current file is left as it was.
    return opened (player.loadMovie (asset, showErrors));
}

juce::Result MediaSession::opened (bool started) const
{
    // A false from loadMovie means refused, and the reason comes from the player's last load
    // error.
    return started ? juce::Result::ok() : juce::Result::fail (player.getLastLoadError());
}

void MediaSession::close()
{
    player.removeMovie();
}

juce::Result MediaSession::save (const juce::File& destination, int format, int quality)
{
    return player.exportMedia (destination, format, quality);
}

//==============================================================================
bool MediaSession::isPlaying() const
{
    auto* avPlayer = getMediaPlayer();
    // Any non-zero rate counts as playing, a negative one included.
    return avPlayer != nullptr && avPlayer->getRate() != 0.0f;
}

bool MediaSession::togglePlayPause()
{
    auto* avPlayer = getMediaPlayer();

    if (avPlayer == nullptr)
        return false;

    if (avPlayer->getRate() != 0.0f)
    {
        avPlayer->pause();
        return true;
    }

    // Stopped at the end (the loop off): playing starts again from the start, as there is nothing after it.
    if (isAtEnd())
        avPlayer->seekToTime (MediaTime::zero());

    // Returns false: the player was not playing and has now been asked to play.
    avPlayer->play();
    return false;
}

bool MediaSession::isAtEnd() const
{
    auto* avPlayer = getMediaPlayer();

    if (avPlayer == nullptr || avPlayer->getCurrentItem() == nullptr)
        return false;

    // A non-finite duration counts as 0, and then only the engine's end flag can report the end.
    const double duration = finiteOrZero (avPlayer->getDuration().seconds());
    // The end is reached when the engine says so, or when the current time has caught up with a
    // known positive duration. For example, a duration of 12.0 s and a current time of 12.0 s is
    // at the end even with the flag unset.
    return avPlayer->getEngine().hasReachedEnd() || (duration > 0.0 && getCurrentTime() >= duration);
}

void MediaSession::rewindToStart()
{
    // Zero tolerance before and after, so the seek lands on 0 itself.
    if (auto* avPlayer = getMediaPlayer())
        avPlayer->seekToTime (MediaTime::zero(), MediaTime::zero(), MediaTime::zero());
}

void MediaSession::seekToFraction (double fraction)
{
    if (auto* avPlayer = getMediaPlayer())
    {
        // A NaN fraction becomes 0 and the rest is clamped, so 1.7 seeks to the end and -0.2 to
        // the start.
        const double f = juce::jlimit (0.0, 1.0, finiteOrZero (fraction));
        // The target is on a 600-per-second timescale. For example, fraction 0.5 of a 10 s
        // playable duration gives 5 s, which is 3000/600.
        avPlayer->seekToTime (MediaTime::fromSeconds (getPlayableDuration() * f, 600), MediaTime::zero(),
                              MediaTime::zero());
    }
}

void MediaSession::skipForward()
{
    auto* avPlayer = getMediaPlayer();

    if (avPlayer == nullptr)
        return;

    if (isPlaying())
    {
        // The target is taken before pausing and is not clamped to the duration.
        const auto t = MediaTime::fromSeconds (getCurrentTime() + 3.0, 600);
        avPlayer->pause();
        avPlayer->seekToTime (t, MediaTime::zero(), MediaTime::zero());
        avPlayer->play();
    }
    else
        avPlayer->stepByCount (1);
}

void MediaSession::skipBackward()
{
    auto* avPlayer = getMediaPlayer();

    if (avPlayer == nullptr)
        return;

    if (isPlaying())
    {
        // Clamped at 0, so a skip back within the first 3 s lands on the start. For example, from
        // 1.2 s it seeks to 0.
        const auto t = MediaTime::fromSeconds (juce::jmax (0.0, getCurrentTime() - 3.0), 600);
        avPlayer->pause();
        avPlayer->seekToTime (t, MediaTime::zero(), MediaTime::zero());
        avPlayer->play();
    }
    else
        avPlayer->stepByCount (-1);
}

double MediaSession::getCurrentTime() const
{
    auto* avPlayer = getMediaPlayer();
    return avPlayer != nullptr ? finiteOrZero (avPlayer->getCurrentTime().seconds()) : 0.0;
}

double MediaSession::getPictureTime() const
{
    auto* avPlayer = getMediaPlayer();
    const double t = getCurrentTime();

    if (avPlayer == nullptr || avPlayer->getCurrentItem() == nullptr)
        return t;

    // Only the first video track decides the picture's timing.
    const auto* video = avPlayer->getCurrentItem()->getAsset().getFirstTrack (MediaType::video);

    if (video == nullptr)
        return t;

    // The picture runs late by the processor's delay; before it starts its first frame shows, and at the end
    // its last one.
    const double length = finiteOrZero (video->sourceRange.duration.seconds());

    // At the end, the picture time is the video's whole length, whatever the current time.
    if (isAtEnd())
        return length;

    // The video's insert time is its delay behind the sound. For example, with a current time of
    // 2.0 s, an insert of 0.6 s and a length of 10 s this gives 1.4 s, while a current time of 0.3
    // s is clamped to 0.
    return juce::jlimit (0.0, juce::jmax (0.0, length), t - finiteOrZero (video->insertTime.seconds()));
}

double MediaSession::getPlayableDuration() const
{
    return player.playableDuration();
}

double MediaSession::getPositionFraction() const
{
    const double d = getPlayableDuration();
    // This guards against dividing by a zero duration. The result is not clamped, so a current
    // time past the loaded range gives more than 1.
    return getMediaPlayer() != nullptr && d > 0.0 ? getCurrentTime() / d : 0.0;
}

double MediaSession::getPlaybackRate() const
{
    auto* avPlayer = getMediaPlayer();
    return avPlayer != nullptr ? avPlayer->getRate() : 0.0;
}

void MediaSession::setPlaybackRate (float rate)
{
    if (auto* avPlayer = getMediaPlayer())
    {
        // The host is told only when the player goes from stopped to a positive rate. A change
        // between two non-zero rates, or to a negative rate, does not call it.
        if (rate > 0.0f && avPlayer->getRate() == 0.0f)
            host.aboutToPlay();

        avPlayer->setRate (rate);
    }
}
