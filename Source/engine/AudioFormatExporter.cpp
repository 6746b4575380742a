/*
 * Converts a readable sound file into another audio format, writing into a partial file that is
 * moved onto the destination only once the whole sound is in it. exportWithAudioFormat picks the
 * writer first: for an MP3 destination, a LAME encoder from the request's locations; otherwise,
 * the host format manager's format for the extension. It then copies the source in blocks from a
 * clamped start sample, with progress shown. It checks that the file is not empty and, for the
 * encoder, reads the result back to confirm its length. Every failure leaves a text in error and
 * returns false; the helpers above add why a write stopped short.
 */
#include "AudioFormatExporter.h"

#include "ProgressLoop.h"

#include "desktop/FileNameBytes.h"
#include "desktop/PartialFile.h"

#include <cerrno>
#include <cstring>

using tavlin::desktop::FileNameBytes;

namespace
{
// Samples per block read and written; four blocks' worth, 32768, is also the count of free bytes
// below which a volume counts as full.
constexpr int blockSize = 8192;

/** ": No space left on device" when the folder's volume is full (what a separate encoder does not tell),
    else nothing.
*/
juce::String spaceLeftNote (const juce::File& folder)
{
    // For example, 20000 free bytes is under 32768 and gives the no-space note; 1 MB free gives an
    // empty string.
    return folder.getBytesFreeOnVolume() < blockSize * 4 ? ": " + juce::String (std::strerror (ENOSPC))
                                                         : juce::String();
}

/** Why more could not be written to a file: the system's answer to one more byte at its end (a short write
    leaves no error behind), or the note on the volume's space.
*/
juce::String reasonNotWritten (const juce::File& file)
{
    {
        // The probe is scoped so that it closes before the volume is asked about its space.
        juce::FileOutputStream probe (file, 16);

        if (probe.failedToOpen())
            return ": " + probe.getStatus().getErrorMessage();

        // One zero byte is appended, so that the system reports the error that the short write
        // left unreported.
        const char byte = 0;
        probe.write (&byte, 1);
        probe.flush();

        if (probe.getStatus().failed())
            return ": " + probe.getStatus().getErrorMessage();
    }

    // Reached only when the probe opened and its byte was written without an error.
    return spaceLeftNote (file.getParentDirectory());
}
} // namespace

juce::File AudioFormatExporter::findEncoder (const juce::StringArray& locations)
{
    // Locations are tried in order and the first existing, readable file wins; an empty File means
    // none was found.
    for (const auto& location : locations)
    {
        juce::File candidate (location);

        if (candidate.existsAsFile() && candidate.hasReadAccess())
            return candidate;
    }

    return {};
}

bool AudioFormatExporter::exportWithAudioFormat (SessionHost& host, const Request& request, juce::String& error)
{
    auto* manager = host.getFormatManager();

    if (manager == nullptr)
    {
        error = "No audio formats are available.";
        return false;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (manager->createReaderFor (request.source));

    if (reader == nullptr)
    {
        error = "The processed sound could not be read.";
        return false;
    }

    std::unique_ptr<juce::AudioFormat> encoder;
    juce::AudioFormat* format = nullptr;
    // Non-MP3 writers get the request's quality clamped to 0..9; MP3 replaces it with
    // mp3QualityOption below.
    int qualityOption = juce::jlimit (0, 9, request.quality);

    const auto name = FileNameBytes::displayNameOf (request.destination);

    if (isMp3 (request.destination))
    {
        const auto lame = findEncoder (request.encoderLocations);

        if (lame == juce::File())
        {
            // Without a download page the user only gets a warning; with one, the page opens only
            // if the question is accepted. Either way, the export fails.
            if (request.encoderDownloadPage.isEmpty())
                host.showWarning (missingEncoderTitle, installEncoderText);
            else if (request.askQuestion != nullptr && request.askQuestion (missingEncoderTitle, missingEncoderText))
                juce::URL (request.encoderDownloadPage).launchInDefaultBrowser();

            error = "The LAME encoder was not found.";
            return false;
        }

        encoder = std::make_unique<juce::LAMEEncoderAudioFormat> (lame);
        format = encoder.get();
        qualityOption = mp3QualityOption (request.quality);
    }
    else
    {
        format = manager->findFormatForFileExtension (FileNameBytes::extensionOf (request.destination));
    }

    if (format == nullptr)
    {
        error = "There is no writer for \""
                + FileNameBytes::forDisplay (FileNameBytes::extensionOf (request.destination)) + "\" files.";
        return false;
    }

    const auto folder = FileNameBytes::parentOf (request.destination);

    // The parent folder must exist, and the destination itself must not be a folder.
    if (!folder.isDirectory() || request.destination.isDirectory())
    {
        error = "\"" + FileNameBytes::forDisplay (request.destination.getFullPathName()) + "\" cannot be written.";
        return false;
    }

    // All writing goes to the partial file; the destination is touched only by moveIntoPlace at
    // the end.
    tavlin::desktop::PartialFile partial (request.destination);
    auto stream = std::make_unique<juce::FileOutputStream> (partial.getFile(), 32768);

    if (stream->failedToOpen())
    {
        error = "\"" + name + "\" cannot be written: " + stream->getStatus().getErrorMessage();
        return false;
    }

    // At most two channels are written, matching the two-channel buffer, always at 16 bits.
    const auto channels = juce::jlimit (1, 2, (int) reader->numChannels);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), reader->sampleRate, (unsigned int) channels, 16, {}, qualityOption));

    if (writer == nullptr)
    {
        error = "No writer for this format, rate and channel count.";
        return false;
    }

    // The stream is released only after the writer exists; if the writer was null, the unique_ptr
    // still deleted it. The raw pointer stays valid until writer.reset().
    auto* output = stream.release(); // the writer owns it now

    // start is clamped into the source, and total is what remains after it; a start past the end
    // gives a total of 0 and no blocks.
    const auto start = juce::jlimit<juce::int64> (0, reader->lengthInSamples, request.startSample);
    const auto total = reader->lengthInSamples - start;
    const auto sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> buffer (2, blockSize);
    bool complete = true;
    auto writeStatus = juce::Result::ok(); // the system's answer to the last write, kept past the writer

    {
        ProgressLoop progress (request.progress != nullptr ? *request.progress : host, "Exporting...");

        for (juce::int64 pos = 0; pos < total && complete; pos += blockSize)
        {
            progress.update (pos, total);
            // The last block is shorter, e.g. a total of 20000 samples gives blocks of 8192, 8192
            // and 3616.
            const auto n = (int) std::min<juce::int64> (blockSize, total - pos);
            complete = reader->read (&buffer, 0, n, start + pos, true, true)
                       && writer->writeFromAudioSampleBuffer (buffer, 0, n);
        }

        writer->flush();
        output->flush();
        // The status is taken before writer.reset(), which deletes the stream along with the
        // writer.
        writeStatus = output->getStatus();
        complete = complete && writeStatus.wasOk();

        // The encoder's writer completes its file when it goes.
        writer.reset();
        reader.reset();
    }

    // An empty partial file counts as a failure even when every block reported success.
    if (!complete || partial.getFile().getSize() <= 0)
    {
        error = "\"" + name + "\" could not be written completely"
                + (writeStatus.failed() ? ": " + writeStatus.getErrorMessage() : reasonNotWritten (partial.getFile()))
                + ".";
        return false;
    }

    // The encoder runs as a separate program that may be stopped before it is done: what it left must
    // hold the whole sound.
    if (encoder != nullptr)
    {
        std::unique_ptr<juce::AudioFormatReader> written (manager->createReaderFor (partial.getFile()));
        const double expected = (double) total / sampleRate;

        // The read-back must hold the whole sound less 0.05 s, e.g. 441000 samples at 44100 Hz
        // need at least 9.95 s; the rate check keeps the division away from zero.
        if (written == nullptr || !(written->sampleRate > 0.0)
            || (double) written->lengthInSamples / written->sampleRate < expected - 0.05)
        {
            error = "The MP3 encoder did not complete \"" + name + "\"" + spaceLeftNote (folder) + ".";
            return false;
        }
    }

    // Only here does the destination get the file; moveIntoPlace decides the result and sets
    // error.
    return partial.moveIntoPlace (error);
}
