// Material and measures for the quality comparison (quality.sh). It runs no chain of ours.
//
//   QualityTool make MATERIAL RATE out.wav
//       1 s of digital silence, then: speech (recorded speech of alsa-utils), espeak-en, espeak-f3,
//       espeak-de (espeak-ng voices), piano, strings, bass, drums, band (fluidsynth with the General MIDI
//       soundfont, from MIDI written in code), master (the band limited at -0.01 dBFS), bursts (1 kHz tone
//       bursts of 2, 5, 10, 20 and 40 ms at -26 dBFS and a 15 ms noise tick, each after 0.5 s of digital
//       silence). Stereo; programme peaks at -1 dBFS.
//   QualityTool damage KIND VALUE in.wav reference.wav damaged.wav
//       white|pink|brown|fan|hiss VALUE dB below the programme's RMS level; crackle|clicks VALUE a second;
//       hum VALUE dB below the programme's RMS level (50 Hz and 19 harmonics); clip VALUE dB below the
//       programme's peak; fullscale: VALUE dB of gain, then clamped at +-1. Writes the damaged sound and
//       the clean reference to measure against: both are turned down together when the damage would
//       exceed -0.2 dBFS, except for fullscale, whose reference keeps the peaks the clamp cut.
//   QualityTool level in.wav START LENGTH
//       the RMS level (dBFS, both channels) of LENGTH seconds from START
//   QualityTool measure reference.wav damaged.wav processed.wav [speech]
//       prints: SNR of the damaged and of the processed sound against the reference, each after the best
//       single gain (dB, both channels), their STOI (speech only, else -), the samples at or beyond +-1 in
//       each, and the processed sound's lag behind the reference (within +-4096 samples, found first)
//
// Files are 32-bit float WAV; every channel is measured.

#include "ProgrammeSignals.h"
#include "Stoi.h"
#include "WorldMaterial.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
using tavlin::test::world::Stereo;

struct Audio
{
    Stereo sound;
    double rate = 0.0;
};

int usage()
{
    std::fprintf (stderr, "usage: QualityTool make MATERIAL RATE out.wav\n"
                          "       QualityTool damage KIND VALUE in.wav reference.wav damaged.wav\n"
                          "       QualityTool level in.wav START LENGTH\n"
                          "       QualityTool measure reference.wav damaged.wav processed.wav [speech]\n");
    return 2;
}

juce::File fileFor (const char* path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool read (const char* path, Audio& audio)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (fileFor (path)));

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1)
    {
        std::fprintf (stderr, "cannot read %s\n", path);
        return false;
    }

    const auto length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, length);
    reader->read (&buffer, 0, length, 0, true, true);

    for (int c = 0; c < 2; ++c)
    {
        const auto* data = buffer.getReadPointer (std::min (c, buffer.getNumChannels() - 1));
        audio.sound.channel[(size_t) c].assign (data, data + length);
    }

    audio.rate = reader->sampleRate;
    return true;
}

bool write (const char* path, const Audio& audio)
{
    const auto file = fileFor (path);
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), audio.rate, 2, 32, {}, 0));
    const float* channels[] = { audio.sound.channel[0].data(), audio.sound.channel[1].data() };

    if (writer == nullptr || !writer->writeFromFloatArrays (channels, 2, (int) audio.sound.size()))
    {
        std::fprintf (stderr, "cannot write %s\n", path);
        return false;
    }

    return true;
}

double toDb (double v)
{
    return 20.0 * std::log10 (std::max (v, 1e-12));
}

//==============================================================================
/** Recorded human speech: the eight spoken channel names of alsa-utils with pauses between them. */
Stereo recordedSpeech (double rate)
{
    using namespace tavlin::test::world;
    ScratchFolder scratch;
    std::string command = "sox -q";

    for (const char* name : { "Front_Center", "Front_Left", "Front_Right", "Rear_Center", "Rear_Left", "Rear_Right",
                              "Side_Left", "Side_Right" })
        command += std::string (" /usr/share/sounds/alsa/") + name + ".wav";

    const auto joined = scratch.file ("speech.wav");
    // Each name is followed by 0.4 s of silence: the files are joined with a pause after every one.
    command += " '" + joined + "' pad 0 0.4 2>/dev/null";

    if (!scratch.ok() || std::system (command.c_str()) != 0)
        return {};

    auto x = readThroughSox (joined, rate, scratch);
    x.normalise (-1.0);
    return x;
}

/** Tone bursts of 2 to 40 ms and a 15 ms noise tick, each after 0.5 s of digital silence. */
Stereo bursts (double rate)
{
    Stereo x;
    const auto level = std::pow (10.0, -26.0 / 20.0);
    std::mt19937 generator (31);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    auto append = [&x] (float v)
    {
        x.channel[0].push_back (v);
        x.channel[1].push_back (v);
    };
    auto silence = [&] (double seconds)
    {
        for (size_t i = 0; i < (size_t) (seconds * rate); ++i)
            append (0.0f);
    };

    for (double ms : { 2.0, 5.0, 10.0, 20.0, 40.0 })
    {
        silence (0.5);
        for (size_t i = 0; i < (size_t) (ms * 0.001 * rate); ++i)
            append ((float) (level * std::sin (2.0 * M_PI * 1000.0 * (double) i / rate)));
    }

    silence (0.5);
    for (size_t i = 0; i < (size_t) (0.015 * rate); ++i)
        append ((float) (level * std::sqrt (3.0)) * uniform (generator));

    silence (0.5);
    return x;
}

int make (const std::string& material, double rate, const char* out)
{
    using namespace tavlin::test::world;
    Stereo x;

    if (material == "speech")
        x = recordedSpeech (rate);
    else if (material == "espeak-en")
        x = espeakVoice ("en", rate);
    else if (material == "espeak-f3")
        x = espeakVoice ("en-us+f3", rate);
    else if (material == "espeak-de")
        x = espeakVoice ("de", rate);
    else if (material == "piano")
        x = rendered (Instrument::piano, rate);
    else if (material == "strings")
        x = rendered (Instrument::strings, rate);
    else if (material == "bass")
        x = rendered (Instrument::bass, rate);
    else if (material == "drums")
        x = rendered (Instrument::drums, rate);
    else if (material == "band")
        x = rendered (Instrument::band, rate);
    else if (material == "master")
        x = hotMaster (rate);
    else if (material == "bursts")
        x = bursts (rate);
    else
        return usage();

    if (x.empty())
    {
        std::fprintf (stderr, "the tool that makes %s failed\n", material.c_str());
        return 1;
    }

    Audio audio { {}, rate };
    for (size_t c = 0; c < 2; ++c)
    {
        audio.sound.channel[c].assign ((size_t) rate, 0.0f);
        audio.sound.channel[c].insert (audio.sound.channel[c].end(), x.channel[c].begin(), x.channel[c].end());
    }

    return write (out, audio) ? 0 : 1;
}

//==============================================================================
/** The RMS level of the samples above -80 dBFS, both channels. */
double activeRms (const Stereo& x)
{
    double sum = 0.0;
    size_t count = 0;

    for (const auto& c : x.channel)
        for (auto v : c)
            if (std::abs (v) > 1e-4f)
            {
                sum += (double) v * v;
                ++count;
            }

    return std::sqrt (sum / (double) std::max<size_t> (1, count));
}

/** Noise of one colour, unit RMS, from the seed. */
std::vector<float> noise (const std::string& kind, size_t length, double rate, uint32_t seed)
{
    std::mt19937 generator (seed);
    std::normal_distribution<double> white (0.0, 1.0);
    std::vector<double> y (length);

    if (kind == "white")
    {
        for (auto& v : y)
            v = white (generator);
    }
    else if (kind == "pink" || kind == "fan")
    {
        // Pink: white through the sum of first-order low-passes that approximates -3 dB an octave.
        double b[7] = {};
        for (auto& v : y)
        {
            const auto w = white (generator);
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            v = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
            b[6] = w * 0.115926;
        }

        if (kind == "fan")
        {
            // A fan: the pink rush through a gentle low-pass at 1.5 kHz, the blade rate (87 Hz) and three
            // harmonics whose pitch wanders slowly, and a 0.3 Hz swell of the whole.
            const auto a = std::exp (-2.0 * M_PI * 1500.0 / rate);
            double low = 0.0, phase = 0.0, wander = 0.0;
            std::normal_distribution<double> drift (0.0, 1.0);

            for (size_t i = 0; i < length; ++i)
            {
                low = (1.0 - a) * y[i] + a * low;
                wander = 0.9995 * wander + 0.02 * drift (generator);
                phase += 2.0 * M_PI * (87.0 + wander) / rate;
                const auto tones = 0.6 * std::sin (phase) + 0.35 * std::sin (2.0 * phase + 0.4)
                                   + 0.2 * std::sin (3.0 * phase + 1.1) + 0.1 * std::sin (4.0 * phase + 2.0);
                const auto swell = 1.0 + 0.15 * std::sin (2.0 * M_PI * 0.3 * (double) i / rate);
                y[i] = swell * (3.0 * low + 0.15 * tones);
            }
        }
    }
    else if (kind == "brown")
    {
        // Brown: white integrated (-6 dB an octave), leaking below 10 Hz so that it stays centred.
        const auto leak = std::exp (-2.0 * M_PI * 10.0 / rate);
        double s = 0.0;
        for (auto& v : y)
            v = s = leak * s + white (generator);
    }
    else if (kind == "hiss")
    {
        // Tape hiss: white with the highs lifted (first-order shelf, +10 dB above about 4 kHz) and a slow
        // 0.5 dB flutter of level.
        const auto a = std::exp (-2.0 * M_PI * 4000.0 / rate);
        double low = 0.0;
        for (size_t i = 0; i < length; ++i)
        {
            const auto w = white (generator);
            low = (1.0 - a) * w + a * low;
            const auto flutter = 1.0 + 0.06 * std::sin (2.0 * M_PI * 0.7 * (double) i / rate);
            y[i] = flutter * (low + 3.16 * (w - low));
        }
    }
    else
    {
        return {};
    }

    double sum = 0.0;
    for (auto v : y)
        sum += v * v;
    const auto scale = 1.0 / std::sqrt (sum / (double) std::max<size_t> (1, length));
    std::vector<float> out (length);
    for (size_t i = 0; i < length; ++i)
        out[i] = (float) (y[i] * scale);
    return out;
}

int damage (const std::string& kind, double value, const char* in, const char* referenceOut, const char* damagedOut)
{
    using namespace tavlin::test::programme;
    Audio audio;

    if (!read (in, audio))
        return 1;

    auto reference = audio;
    auto& x = audio.sound;
    const auto rate = audio.rate;
    const auto rms = activeRms (x);

    if (kind == "white" || kind == "pink" || kind == "brown" || kind == "fan" || kind == "hiss")
    {
        for (uint32_t c = 0; c < 2; ++c)
        {
            const auto n = noise (kind, x.size(), rate, 17 + 101 * c);
            const auto gain = (float) (rms * std::pow (10.0, -value / 20.0));
            for (size_t i = 0; i < x.size(); ++i)
                x.channel[c][i] += gain * n[i];
        }
    }
    else if (kind == "hum")
    {
        // Mains hum with many harmonics, odd ones stronger (a rectifier's buzz): harmonic k at 1/k, the even
        // ones at half that, fixed phases.
        std::mt19937 generator (23);
        std::uniform_real_distribution<double> phases (0.0, 2.0 * M_PI);
        std::vector<double> amplitude, phase;
        double power = 0.0;

        for (int k = 1; k <= 20; ++k)
        {
            amplitude.push_back ((k % 2 == 0 ? 0.5 : 1.0) / k);
            phase.push_back (phases (generator));
            power += amplitude.back() * amplitude.back() / 2.0;
        }

        const auto scale = rms * std::pow (10.0, -value / 20.0) / std::sqrt (power);

        for (size_t i = 0; i < x.size(); ++i)
        {
            double h = 0.0;
            for (size_t k = 0; k < amplitude.size(); ++k)
                h += amplitude[k] * std::sin (2.0 * M_PI * 50.0 * (double) (k + 1) * (double) i / rate + phase[k]);
            for (auto& c : x.channel)
                c[i] += (float) (scale * h);
        }
    }
    else if (kind == "crackle" || kind == "clicks")
    {
        for (uint32_t c = 0; c < 2; ++c)
            x.channel[c] = kind == "crackle" ? addCrackle (x.channel[c], rate, value, 7 + 100 * c)
                                             : addClicks (x.channel[c], rate, value, 8 + 100 * c);
    }
    else if (kind == "clip")
    {
        const auto level = (float) (x.peak() * std::pow (10.0, -value / 20.0));
        for (auto& c : x.channel)
            c = clip (c, level);
    }
    else if (kind == "fullscale")
    {
        const auto gain = (float) std::pow (10.0, value / 20.0);
        reference.sound.scale (gain);
        x.scale (gain);
        for (auto& c : x.channel)
            c = clip (c, 1.0f);
    }
    else
    {
        return usage();
    }

    if (kind != "fullscale" && x.peak() > 0.977f)
    {
        const auto down = 0.977f / x.peak();
        x.scale (down);
        reference.sound.scale (down);
    }

    return write (referenceOut, reference) && write (damagedOut, audio) ? 0 : 1;
}

int level (const char* in, double start, double length)
{
    Audio audio;

    if (!read (in, audio))
        return 1;

    const auto from = std::min (audio.sound.size(), (size_t) (start * audio.rate));
    const auto to = std::min (audio.sound.size(), from + (size_t) (length * audio.rate));
    double sum = 0.0;

    for (const auto& c : audio.sound.channel)
        for (auto i = from; i < to; ++i)
            sum += (double) c[i] * c[i];

    std::printf ("%.1f\n", toDb (std::sqrt (sum / (double) std::max<size_t> (1, 2 * (to - from)))));
    return 0;
}

//==============================================================================
/** The lag (samples) of test behind reference within +-4096 (some peers delay their output), by
    cross-correlation of the two channels' sum over the reference's loudest 65536 samples, through the
    DSP library's transform.
*/
int findLag (const Stereo& reference, const Stereo& test)
{
    constexpr int range = 4096, order = 17, size = 1 << order, span = size / 2;
    const auto length = std::min (reference.size(), test.size());
    size_t from = 0;
    double loudest = -1.0;

    for (size_t start = 0; start < length; start += span / 8)
    {
        double energy = 0.0;
        for (const auto& c : reference.channel)
            for (auto i = start; i < std::min (length, start + span); ++i)
                energy += (double) c[i] * c[i];
        if (energy > loudest)
        {
            loudest = energy;
            from = start;
        }
    }

    const auto forward = vesk::ZFourierTransform::create (order, vesk::ZFourierTransform::forward, 1);
    const auto inverse = vesk::ZFourierTransform::create (order, vesk::ZFourierTransform::inverse, 1);
    vesk::ZBuffer x (size, "ZBuffer"), y (size, "ZBuffer"), xr (size / 2 + 1, "ZBuffer"), xi (size / 2 + 1, "ZBuffer"),
        yr (size / 2 + 1, "ZBuffer"), yi (size / 2 + 1, "ZBuffer");
    std::fill (x.getData(), x.getData() + size, 0.0f);
    std::fill (y.getData(), y.getData() + size, 0.0f);

    for (int i = 0; i < span && from + (size_t) i < length; ++i)
    {
        x.getData()[i] = reference.channel[0][from + (size_t) i] + reference.channel[1][from + (size_t) i];
        y.getData()[i] = test.channel[0][from + (size_t) i] + test.channel[1][from + (size_t) i];
    }

    forward->transformReal (&x, &xr, &xi);
    forward->transformReal (&y, &yr, &yi);

    // The spectrum of the correlation sum x[i] y[i + lag]: conj (X) Y.
    for (int k = 0; k <= size / 2; ++k)
    {
        const auto re = xr.getData()[k] * yr.getData()[k] + xi.getData()[k] * yi.getData()[k];
        const auto im = xr.getData()[k] * yi.getData()[k] - xi.getData()[k] * yr.getData()[k];
        xr.getData()[k] = re;
        xi.getData()[k] = im;
    }

    inverse->transformReal (&x, &xr, &xi);
    auto best = 0;
    auto bestScore = -1e300;

    for (int lag = -range; lag <= range; ++lag)
    {
        const auto score = (double) x.getData()[(lag + size) % size];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }

    return best;
}

Stereo aligned (const Stereo& test, int lag, size_t length)
{
    Stereo y;

    for (size_t c = 0; c < 2; ++c)
    {
        y.channel[c].assign (length, 0.0f);
        for (size_t i = 0; i < length; ++i)
        {
            const auto j = (long) i + lag;
            if (j >= 0 && (size_t) j < test.size())
                y.channel[c][i] = test.channel[c][(size_t) j];
        }
    }

    return y;
}

/** SNR (dB) of test against reference after the single gain that fits test best to it, both channels;
    200 for a perfect fit.
*/
double snrAfterBestGain (const Stereo& reference, const Stereo& test)
{
    double xy = 0.0, yy = 0.0, xx = 0.0;

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < reference.size(); ++i)
        {
            xy += (double) reference.channel[c][i] * test.channel[c][i];
            yy += (double) test.channel[c][i] * test.channel[c][i];
            xx += (double) reference.channel[c][i] * reference.channel[c][i];
        }

    const auto gain = yy > 0.0 ? xy / yy : 0.0;
    double error = 0.0;

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < reference.size(); ++i)
        {
            const auto d = (double) reference.channel[c][i] - gain * test.channel[c][i];
            error += d * d;
        }

    return error > 0.0 ? std::min (200.0, 10.0 * std::log10 (xx / error)) : 200.0;
}

int clamped (const Stereo& x)
{
    int count = 0;
    for (const auto& c : x.channel)
        for (auto v : c)
            count += std::abs (v) >= 1.0f ? 1 : 0;
    return count;
}

double stoi (const Stereo& reference, const Stereo& test, double rate)
{
    return 0.5
           * (tavlin::bench::Stoi::measure (reference.channel[0], test.channel[0], rate)
              + tavlin::bench::Stoi::measure (reference.channel[1], test.channel[1], rate));
}

int measure (const char* referencePath, const char* damagedPath, const char* processedPath, bool speech)
{
    Audio reference, damaged, processed;

    if (!read (referencePath, reference) || !read (damagedPath, damaged) || !read (processedPath, processed))
        return 1;

    const auto length = reference.sound.size();
    const auto lag = findLag (reference.sound, processed.sound);
    const auto before = aligned (damaged.sound, 0, length);
    const auto after = aligned (processed.sound, lag, length);

    if (speech)
        std::printf ("%.2f %.2f %.3f %.3f %d %d %d\n", snrAfterBestGain (reference.sound, before),
                     snrAfterBestGain (reference.sound, after), stoi (reference.sound, before, reference.rate),
                     stoi (reference.sound, after, reference.rate), clamped (damaged.sound), clamped (processed.sound),
                     lag);
    else
        std::printf ("%.2f %.2f - - %d %d %d\n", snrAfterBestGain (reference.sound, before),
                     snrAfterBestGain (reference.sound, after), clamped (damaged.sound), clamped (processed.sound),
                     lag);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const std::string command = argc > 1 ? argv[1] : "";

    if (command == "make" && argc == 5)
        return make (argv[2], std::atof (argv[3]), argv[4]);

    if (command == "damage" && argc == 7)
        return damage (argv[2], std::atof (argv[3]), argv[4], argv[5], argv[6]);

    if (command == "level" && argc == 5)
        return level (argv[2], std::atof (argv[3]), std::atof (argv[4]));

    if (command == "measure" && (argc == 5 || argc == 6))
        return measure (argv[2], argv[3], argv[4], argc == 6 && std::string (argv[5]) == "speech");

    return usage();
}
