/*
 * Wraps a JUCE WAV writer and lets callers always pass float samples. At 32 bits the samples go
 * through unchanged. At 16 or 24 bits each chunk of up to 4096 frames is converted into a scratch
 * buffer of integer samples left-justified in 32 bits, which the inner integer writer then stores.
 * create must be used to make it, because it checks the arguments and owns the stream only when it
 * succeeds.
 */
#include "RecordingWavWriter.h"

#include <cmath>

namespace
{
// Frames converted per pass; the scratch buffer holds this many samples for each channel.
constexpr int chunkSamples = 4096;
} // namespace

std::unique_ptr<RecordingWavWriter> RecordingWavWriter::create (std::unique_ptr<juce::OutputStream>& stream,
                                                                double sampleRate, int numChannels, int bitsPerSample)
{
    // Bit depths other than 16, 24 or 32 are refused before any writer is made.
    if (stream == nullptr || (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32))
        return {};

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

    if (writer == nullptr)
        return {};

    // The stream is released only once the inner writer exists; when creation fails it stays with
    // the caller.
    juce::ignoreUnused (stream.release()); // the WAV writer owns it now
    return std::unique_ptr<RecordingWavWriter> (
        new RecordingWavWriter (std::move (writer), sampleRate, numChannels, bitsPerSample));
}

// The base class gets no stream, so all file output goes through the inner writer.
RecordingWavWriter::RecordingWavWriter (std::unique_ptr<juce::AudioFormatWriter> writer, double rate, int channels,
                                        int bits)
    : juce::AudioFormatWriter (nullptr, "WAV file", rate, (unsigned int) channels, (unsigned int) bits),
      wavWriter (std::move (writer)), scratch ((size_t) (channels * chunkSamples)),
      channelPointers ((size_t) channels + 1, nullptr)
{
    // Marks this writer as taking float data.
    usesFloatingPointData = true;
}

RecordingWavWriter::~RecordingWavWriter() = default;

bool RecordingWavWriter::write (const int** samplesToWrite, int numSamples)
{
    const auto channels = (int) numChannels;
    const auto bits = (int) bitsPerSample;

    if (bits == 32)
        return wavWriter->write (samplesToWrite, numSamples);

    // For example 10000 samples are written as 4096, 4096 and 1808.
    for (int start = 0; start < numSamples; start += chunkSamples)
    {
        const auto count = juce::jmin (chunkSamples, numSamples - start);

        for (int c = 0; c < channels; ++c)
        {
            auto* source = reinterpret_cast<const float*> (samplesToWrite[c]) + start;
            auto* dest = scratch.data() + (size_t) (c * chunkSamples);

            for (int i = 0; i < count; ++i)
                dest[i] = toLeftJustified (source[i], bits);

            // The extra last entry of channelPointers stays null and ends the channel list.
            channelPointers[(size_t) c] = dest;
        }

        if (!wavWriter->write (channelPointers.data(), count))
            return false;
    }

    return true;
}

bool RecordingWavWriter::flush()
{
    return wavWriter->flush();
}

int RecordingWavWriter::toLeftJustified (float sample, int bits) noexcept
{
    // NaN would pass through the clamp unchanged, so it is mapped to silence first.
    if (std::isnan (sample))
        return 0;

    const auto full = (double) (1 << (bits - 1));
    const auto step = std::nearbyint (juce::jlimit (-full, full - 1.0, (double) sample * full));
    // At 16 bits 0.5 becomes 16384 and then 16384 × 65536; 1.0 is clamped to 32767. The
    // multiplication is done in 64 bits.
    return (int) ((juce::int64) step * ((juce::int64) 1 << (32 - bits)));
}
