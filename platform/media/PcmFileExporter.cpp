/*
 * Converts the sound of a media file into a WAVE or AIFF file with the requested channel count,
 * sample rate and sample depth. start checks the request and that the source opens, then queues
 * convert and reports through the completion; convert can also be called directly. convert decodes
 * from the request's offset in blocks, resamples with libswresample when the rates differ, and
 * maps channels through ChannelMapper. The output goes through a TrackedStream into a PartialFile,
 * which replaces the destination only once the writer has closed without a failure and the request
 * was not called off. The optional control receives totalFrames once, gains framesWritten with
 * each block and is polled for calling off.
 */
#include "PcmFileExporter.h"

#include "AudioTrackDecoder.h"
#include "FFmpegHandles.h"

#include "desktop/FileNameBytes.h"
#include "desktop/PartialFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <unistd.h>

namespace tavlin::media
{

namespace
{
// Frames read from the decoder per step, and the starting size of every block buffer.
constexpr int blockFrames = 8192;

juce::Result checkRequest (const PcmFileExporter::Request& request)
{
    if (request.type != MediaFileType::wave && request.type != MediaFileType::aiff)
        return juce::Result::fail ("Only WAVE and AIFF files are written as PCM.");

    if (request.channels < 1 || request.channels > 8 || request.sampleRate < MediaLimits::minSampleRate
        || request.sampleRate > MediaLimits::maxSampleRate)
        return juce::Result::fail ("The requested channel count or sample rate cannot be written.");

    const auto folder = desktop::FileNameBytes::parentOf (request.destination);

    // The destination needs a name and must not be a folder; its folder must exist and be writable
    // and searchable by this process.
    if (desktop::FileNameBytes::nameOf (request.destination).isEmpty() || !folder.isDirectory()
        || request.destination.isDirectory() || ::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        return juce::Result::fail ("\"" + desktop::FileNameBytes::forDisplay (request.destination.getFullPathName())
                                   + "\" cannot be written.");

    return juce::Result::ok();
}

/** The stream a conversion writes through: remembers whether any write, seek or flush failed, including
    the last ones, which the writer makes while it closes the file.
*/
class TrackedStream : public juce::OutputStream
{
public:
    TrackedStream (std::unique_ptr<juce::OutputStream> target, bool& failedFlag)
        : inner (std::move (target)), failed (failedFlag)
    {
    }

    // The writer deletes this stream when it closes, so this last flush lets a failure at the very
    // end still set the flag.
    ~TrackedStream() override { flush(); }

    void flush() override
    {
        inner->flush();

        // flush returns nothing, so a failure is read from the stream's status, which only a
        // FileOutputStream offers here.
        if (auto* file = dynamic_cast<juce::FileOutputStream*> (inner.get());
            file != nullptr && file->getStatus().failed())
            failed = true;
    }

    bool setPosition (juce::int64 position) override { return note (inner->setPosition (position)); }
    juce::int64 getPosition() override { return inner->getPosition(); }
    bool write (const void* data, size_t bytes) override { return note (inner->write (data, bytes)); }

private:
    bool note (bool ok)
    {
        // Once set, the flag stays true for the rest of the conversion.
        failed = failed || !ok;
        return ok;
    }

    std::unique_ptr<juce::OutputStream> inner;
    bool& failed;
};

/** Sample-rate conversion of planar float, keeping the channel count. */
class RateConverter
{
public:
    bool open (int channels, double from, double to)
    {
        SwrContext* created = nullptr;
        AVChannelLayout layout;
        av_channel_layout_default (&layout, channels);

        // Input and output share the same default layout and planar float format; only the rate
        // changes.
        if (swr_alloc_set_opts2 (&created, &layout, AV_SAMPLE_FMT_FLTP, (int) to, &layout, AV_SAMPLE_FMT_FLTP,
                                 (int) from, 0, nullptr)
            < 0)
            return false;

        context.reset (created);
        ratio = to / from;
        return swr_init (context.get()) >= 0;
    }

    /** Converts frames (null input flushes); the result lands in output, resized as needed. */
    int process (const float* const* input, int frames, juce::AudioBuffer<float>& output)
    {
        // Room for the scaled frames plus 256 spare frames for what the resampler holds back.
        // Example: 8192 frames from 44100 to 48000 give ceil(8916.2) + 256 = 9173.
        const int capacity = (int) std::ceil (frames * ratio) + 256;
        output.setSize (output.getNumChannels(), capacity, false, false, true);
        return swr_convert (context.get(), (uint8_t**) const_cast<float**> (output.getArrayOfWritePointers()), capacity,
                            (const uint8_t**) input, frames);
    }

private:
    ResamplerPtr context;
    double ratio = 1.0;
};

/** Opens the source and goes to the request's offset; null with the error when either fails. */
std::unique_ptr<AudioTrackDecoder> openSource (const PcmFileExporter::Request& request, int64_t& start,
                                               juce::String& error)
{
    auto decoder = AudioTrackDecoder::open (request.source, -1, error);

    if (decoder == nullptr)
        return nullptr;

    // The offset, in samples at the source rate, is clamped to the source's length, e.g. 2.5 s at
    // 44100 Hz gives 110250.
    start =
        juce::jlimit<int64_t> (0, decoder->getLengthInSamples(), request.offset.toSamples (decoder->getSampleRate()));

    if (!decoder->seek (start))
    {
        error = decoder->getLastError();
        return nullptr;
    }

    return decoder;
}

/** The writer of the WAVE or AIFF file, into the stream the request opens (or the file itself); null with the
    error when either cannot be made. streamFailed is set once any write to the stream fails.
*/
std::unique_ptr<juce::AudioFormatWriter> openWriter (const PcmFileExporter::Request& request,
                                                     const juce::File& partialFile, const juce::String& name,
                                                     bool& streamFailed, juce::String& error)
{
    std::unique_ptr<juce::AudioFormat> format;

    if (request.type == MediaFileType::wave)
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    std::unique_ptr<juce::OutputStream> target;

    // A request's own stream opener takes precedence; otherwise the partial file is opened with a
    // 32 KiB buffer.
    if (request.openStream != nullptr)
        target = request.openStream (partialFile);
    else if (auto file = std::make_unique<juce::FileOutputStream> (partialFile, 32768); file->openedOk())
        target = std::move (file);
    else
        error = file->getStatus().getErrorMessage();

    if (target == nullptr)
    {
        error = "\"" + name + "\" cannot be written" + (error.isEmpty() ? "." : ": " + error);
        return nullptr;
    }

    // Every write, seek and flush the writer makes passes through here, including those made while
    // it closes.
    auto stream = std::make_unique<TrackedStream> (std::move (target), streamFailed);

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), request.sampleRate, (unsigned int) request.channels, request.bitsPerSample, {}, 0));

    if (writer == nullptr)
    {
        error = "No writer for this format, rate and channel count.";
        return nullptr;
    }

    juce::ignoreUnused (stream.release()); // the writer owns it now
    return writer;
}

/** Writes blocks of the source's channels as the file's: copied, repeated, or folded onto fewer. */
class ChannelMapper
{
public:
    ChannelMapper (juce::AudioFormatWriter& writerToUse, int sourceChannelCount, int channelCount,
                   std::function<void (int)> framesWritten)
        : writer (writerToUse), sourceChannels (sourceChannelCount), channels (channelCount),
          mapped (channelCount, blockFrames), written (std::move (framesWritten))
    {
    }

    /** False when the writer fails. */
    bool write (const juce::AudioBuffer<float>& from, int frames)
    {
        if (frames <= 0)
            return true;

        mapped.setSize (channels, frames, false, false, true);

        for (int ch = 0; ch < channels; ++ch)
        {
            // Equal counts copy; more output channels cycle through the source, so mono gives the
            // same sound on both stereo channels. Fewer output channels fold: 6 source channels
            // onto 2 make channel 0 the mean of 0, 2 and 4, and channel 1 the mean of 1, 3 and 5.
            if (sourceChannels == channels)
                mapped.copyFrom (ch, 0, from, ch, 0, frames);
            else if (channels > sourceChannels)
                mapped.copyFrom (ch, 0, from, ch % sourceChannels, 0, frames);
            else
            {
                // Fewer channels: each output channel is the mean of the source channels that fold onto it.
                mapped.clear (ch, 0, frames);
                int count = 0;

                for (int s = ch; s < sourceChannels; s += channels, ++count)
                    mapped.addFrom (ch, 0, from, s, 0, frames);

                mapped.applyGain (ch, 0, frames, 1.0f / (float) juce::jmax (1, count));
            }
        }

        if (!writer.writeFromAudioSampleBuffer (mapped, 0, frames))
            return false;

        // Progress counts only frames the writer has accepted.
        written (frames);
        return true;
    }

private:
    juce::AudioFormatWriter& writer;
    const int sourceChannels, channels;
    juce::AudioBuffer<float> mapped;
    std::function<void (int)> written;
};

/** Reads the source from where it stands to its end and writes it, converted to the file's rate when that
    differs; false with the error once anything fails or the conversion is called off.
*/
bool copySound (AudioTrackDecoder& decoder, double sampleRate, ChannelMapper& out,
                const std::function<bool()>& calledOff, const juce::String& name, juce::String& error)
{
    const int sourceChannels = decoder.getNumChannels();
    // Rates are compared exactly; any difference goes through the converter.
    const bool resample = decoder.getSampleRate() != sampleRate;
    RateConverter converter;

    if (resample && !converter.open (sourceChannels, decoder.getSampleRate(), sampleRate))
    {
        error = "The sound cannot be converted to " + juce::String (sampleRate) + " Hz.";
        return false;
    }

    juce::AudioBuffer<float> block (sourceChannels, blockFrames), converted (sourceChannels, blockFrames);
    const auto diskFull = "\"" + name + "\" could not be written (is the disk full?).";

    for (;;)
    {
        if (calledOff())
            return false;

        const int got = decoder.read (block.getArrayOfWritePointers(), sourceChannels, blockFrames);

        // A short or failed read ends the loop; the position check below tells the end of the
        // source from a read error.
        if (got <= 0)
            break;

        bool ok;

        if (resample)
            ok = out.write (converted, converter.process (block.getArrayOfReadPointers(), got, converted));
        else
            ok = out.write (block, got);

        if (!ok)
        {
            error = diskFull;
            return false;
        }
    }

    // Stopping before the source's length means decoding failed partway, so the file would be
    // incomplete.
    if (decoder.getPosition() < decoder.getLengthInSamples())
    {
        error = "The sound could not be read to its end: " + decoder.getLastError();
        return false;
    }

    // With null input the converter drains the samples it still holds, so the end of the sound is
    // written.
    if (resample && !out.write (converted, converter.process (nullptr, 0, converted)))
    {
        error = diskFull;
        return false;
    }

    return true;
}
} // namespace

// Checks here give the caller an immediate error; convert repeats them in the job, because the
// source or the folder may change before the job runs.
bool PcmFileExporter::start (SerialWorkQueue& queue, const Request& request, juce::String& error, Completion completion)
{
    auto check = checkRequest (request);

    if (check.failed())
    {
        error = check.getErrorMessage();
        return false;
    }

    // The decoder is opened only to prove the source can be read, and is released at once.
    if (AudioTrackDecoder::open (request.source, -1, error) == nullptr)
        return false;

    queue.addJob (
        [request, completion = std::move (completion)]
        {
            juce::String failure;
            const bool ok = convert (request, failure);

            if (completion != nullptr)
                completion (ok, failure);
        });

    return true;
}

bool PcmFileExporter::convert (const Request& request, juce::String& error)
{
    auto check = checkRequest (request);

    if (check.failed())
    {
        error = check.getErrorMessage();
        return false;
    }

    int64_t start = 0;
    auto decoder = openSource (request, start, error);

    if (decoder == nullptr)
        return false;

    desktop::PartialFile partial (request.destination);
    const auto name = desktop::FileNameBytes::displayNameOf (request.destination);
    bool streamFailed = false;
    auto writer = openWriter (request, partial.getFile(), name, streamFailed, error);

    if (writer == nullptr)
        return false;

    auto* control = request.control.get();

    if (control != nullptr)
        control->totalFrames = (juce::int64) std::ceil ((double) (decoder->getLengthInSamples() - start)
                                                        * request.sampleRate / decoder->getSampleRate());

    // Besides answering, this sets the error text once the control is called off.
    const auto calledOff = [&]
    {
        if (control == nullptr || !control->isCalledOff())
            return false;

        error = "The writing of \"" + name + "\" was called off.";
        return true;
    };

    ChannelMapper out (*writer, decoder->getNumChannels(), request.channels,
                       [control] (int frames)
                       {
                           if (control != nullptr)
                               control->framesWritten += frames;
                       });

    if (!copySound (*decoder, request.sampleRate, out, calledOff, name, error))
        return false;

    // The writer completes the header when it goes, and closes the stream: only then is all written.
    writer.reset();

    // A failure in the final header writes or the final flush shows only now, after the writer has
    // closed the stream.
    if (streamFailed || !partial.getFile().existsAsFile())
    {
        error = "\"" + name + "\" could not be completed (is the disk full?).";
        return false;
    }

    // Once called off, the copy never replaces what is at the destination, however late the writing ends.
    if (control != nullptr && !control->beginPlacing())
    {
        calledOff(); // says why
        return false;
    }

    // Only this step puts the finished file over the destination.
    return partial.moveIntoPlace (error);
}

} // namespace tavlin::media
