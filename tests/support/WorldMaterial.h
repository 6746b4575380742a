#pragma once

// Sound from the world, made at run time: recorded speech shipped with alsa-utils, espeak-ng voices,
// instruments rendered by fluidsynth with the General MIDI soundfont from MIDI written here, and a hot
// master limited just under full scale. Every maker returns stereo at the asked rate, or an empty
// sound when its tool fails, which the caller reports as a failure.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace tavlin::test::world
{

/** Two channels of equal length. */
struct Stereo
{
    std::array<std::vector<float>, 2> channel;

    size_t size() const { return channel[0].size(); }
    bool empty() const { return channel[0].empty(); }

    float peak() const
    {
        float p = 0.0f;
        for (const auto& c : channel)
            for (auto v : c)
                p = std::max (p, std::abs (v));
        return p;
    }

    void scale (float gain)
    {
        for (auto& c : channel)
            for (auto& v : c)
                v *= gain;
    }

    /** Scales so that the largest magnitude is peakDb dBFS. */
    void normalise (double peakDb)
    {
        const auto p = peak();
        if (p > 0.0f)
            scale ((float) (std::pow (10.0, peakDb / 20.0) / (double) p));
    }
};

/** A scratch folder removed with everything in it when the object goes. */
class ScratchFolder
{
public:
    ScratchFolder()
    {
        char name[] = "/tmp/world-material-XXXXXX";
        if (mkdtemp (name) != nullptr)
            path = name;
    }

    ~ScratchFolder()
    {
        if (!path.empty())
            std::system (("rm -rf '" + path + "'").c_str());
    }

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    std::string file (const std::string& name) const { return path + "/" + name; }
    bool ok() const { return !path.empty(); }

private:
    std::string path;
};

/** Converts any sound file sox reads to stereo float at the rate and reads it; empty on failure. */
inline Stereo readThroughSox (const std::string& input, double rate, const ScratchFolder& scratch,
                              const std::string& effects = {})
{
    const auto raw = scratch.file ("read.f32");
    const auto command = "sox -q '" + input + "' -t f32 -c 2 -r " + std::to_string ((int) rate) + " '" + raw + "' "
                         + effects + " 2>/dev/null";
    Stereo x;

    if (std::system (command.c_str()) != 0)
        return x;

    if (auto* file = std::fopen (raw.c_str(), "rb"))
    {
        float frame[2];

        while (std::fread (frame, sizeof (float), 2, file) == 2)
        {
            x.channel[0].push_back (frame[0]);
            x.channel[1].push_back (frame[1]);
        }

        std::fclose (file);
    }

    std::remove (raw.c_str());
    return x;
}

/** Recorded human speech: the spoken channel names alsa-utils ships, one after another with short
    pauses, at peakDb dBFS.
*/
inline Stereo recordedSpeech (double rate, double peakDb = -1.0)
{
    ScratchFolder scratch;
    const std::string folder = "/usr/share/sounds/alsa/";
    const auto joined = scratch.file ("speech.wav");
    const auto command = "sox -q " + folder + "Front_Center.wav " + folder + "Front_Left.wav " + folder
                         + "Rear_Right.wav " + folder + "Side_Left.wav '" + joined + "' pad 0.2 0.3 2>/dev/null";

    if (!scratch.ok() || std::system (command.c_str()) != 0)
        return {};

    auto x = readThroughSox (joined, rate, scratch);
    x.normalise (peakDb);
    return x;
}

/** A sentence in one espeak-ng voice ("en", "en-us+f3", "de", ...), at peakDb dBFS. */
inline Stereo espeakVoice (const std::string& voice, double rate, double peakDb = -1.0)
{
    ScratchFolder scratch;
    const auto wav = scratch.file ("voice.wav");
    const auto command = "espeak-ng -v '" + voice + "' -w '" + wav
                         + "' 'Seven bright kites drift over the harbour, then vanish behind the old tower.'";

    if (!scratch.ok() || std::system (command.c_str()) != 0)
        return {};

    auto x = readThroughSox (wav, rate, scratch);
    x.normalise (peakDb);
    return x;
}

//==============================================================================
/** The parts a piece of General MIDI is written for. */
enum class Instrument
{
    piano,
    strings,
    bass,
    drums,
    band
};

inline const char* nameOf (Instrument i)
{
    switch (i)
    {
        case Instrument::piano:
            return "piano";
        case Instrument::strings:
            return "strings";
        case Instrument::bass:
            return "bass";
        case Instrument::drums:
            return "drums";
        case Instrument::band:
            return "band";
    }
    return "";
}

/** A type-0 standard MIDI file at 120 beats per minute, 480 ticks a beat, built note by note. */
class MidiWriter
{
public:
    void program (int channel, int number) { add (0, { (uint8_t) (0xc0 | channel), (uint8_t) number }); }

    void note (long startTick, long lengthTicks, int channel, int key, int velocity)
    {
        add (startTick, { (uint8_t) (0x90 | channel), (uint8_t) key, (uint8_t) velocity });
        add (startTick + lengthTicks, { (uint8_t) (0x80 | channel), (uint8_t) key, 0 });
    }

    bool write (const std::string& path) const
    {
        auto sorted = events;
        std::stable_sort (sorted.begin(), sorted.end(),
                          [] (const Event& a, const Event& b) { return a.tick < b.tick; });
        std::vector<uint8_t> track;
        long last = 0;

        for (const auto& e : sorted)
        {
            putVariable (track, (uint32_t) (e.tick - last));
            track.insert (track.end(), e.bytes.begin(), e.bytes.end());
            last = e.tick;
        }

        // A second of ring-out, then the end of the track.
        putVariable (track, 960);
        track.insert (track.end(), { 0xff, 0x2f, 0x00 });

        std::vector<uint8_t> file { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 'M', 'T', 'r', 'k' };
        const auto n = (uint32_t) track.size();
        file.insert (file.end(), { (uint8_t) (n >> 24), (uint8_t) (n >> 16), (uint8_t) (n >> 8), (uint8_t) n });
        file.insert (file.end(), track.begin(), track.end());

        auto* out = std::fopen (path.c_str(), "wb");
        if (out == nullptr)
            return false;
        const auto written = std::fwrite (file.data(), 1, file.size(), out) == file.size();
        return std::fclose (out) == 0 && written;
    }

private:
    struct Event
    {
        long tick;
        std::vector<uint8_t> bytes;
    };

    void add (long tick, std::vector<uint8_t> bytes) { events.push_back ({ tick, std::move (bytes) }); }

    static void putVariable (std::vector<uint8_t>& out, uint32_t value)
    {
        uint8_t bytes[5];
        int n = 0;
        bytes[n++] = (uint8_t) (value & 0x7f);
        while ((value >>= 7) != 0)
            bytes[n++] = (uint8_t) (0x80 | (value & 0x7f));
        while (n > 0)
            out.push_back (bytes[--n]);
    }

    std::vector<Event> events;
};

/** Bars of 2 s of a piece for the instrument; the band plays every part. */
inline MidiWriter writePiece (Instrument instrument, int bars)
{
    constexpr long beat = 480;
    MidiWriter midi;
    const auto plays = [instrument] (Instrument part) { return instrument == part || instrument == Instrument::band; };
    // C, A minor, F, G: one chord a bar.
    const int roots[] = { 48, 45, 41, 43 };
    const int thirds[] = { 4, 3, 4, 4 };

    midi.program (0, 0); // acoustic grand piano
    midi.program (1, 48); // string ensemble
    midi.program (2, 33); // fingered electric bass

    for (int bar = 0; bar < bars; ++bar)
    {
        const auto start = bar * 4 * beat;
        const auto root = roots[bar % 4];
        const auto third = thirds[bar % 4];

        if (plays (Instrument::piano))
        {
            // A struck chord, then a broken one with a louder accent.
            for (int k : { 12, 12 + third, 19 })
                midi.note (start, 2 * beat, 0, root + k, 96);
            for (int i = 0; i < 4; ++i)
                midi.note (start + 2 * beat + i * beat / 2, beat / 2, 0,
                           root + 24 + (i % 2 == 0 ? 0 : third + 3 * (i / 2)), i == 2 ? 118 : 84);
        }

        if (plays (Instrument::strings))
            for (int k : { 12, 12 + third, 19, 24 })
                midi.note (start, 4 * beat - 20, 1, root + k, 90);

        if (plays (Instrument::bass))
            for (int i = 0; i < 4; ++i)
                midi.note (start + i * beat, beat - 60, 2, root - 12 + (i == 3 ? 7 : 0), i == 0 ? 120 : 100);

        if (plays (Instrument::drums))
            for (int i = 0; i < 8; ++i)
            {
                const auto t = start + i * beat / 2;
                midi.note (t, beat / 4, 9, 42, i % 2 == 0 ? 100 : 70); // closed hi-hat
                if (i == 0 || i == 4 || i == 5)
                    midi.note (t, beat / 4, 9, 36, 120); // kick
                if (i == 2 || i == 6)
                    midi.note (t, beat / 4, 9, 38, 115); // snare
            }
    }

    return midi;
}

/** The instrument's piece of some bars rendered by fluidsynth at the rate, at peakDb dBFS. */
inline Stereo rendered (Instrument instrument, double rate, double peakDb = -1.0, int bars = 4)
{
    ScratchFolder scratch;
    const auto mid = scratch.file ("piece.mid"), wav = scratch.file ("piece.wav");

    if (!scratch.ok() || !writePiece (instrument, bars).write (mid))
        return {};

    const auto command = "fluidsynth -ni -q -g 0.5 -r " + std::to_string ((int) rate) + " -T wav -F '" + wav
                         + "' /usr/share/sounds/sf2/FluidR3_GM.sf2 '" + mid + "' >/dev/null 2>&1";

    if (std::system (command.c_str()) != 0)
        return {};

    auto x = readThroughSox (wav, rate, scratch);
    x.normalise (peakDb);
    return x;
}

/** The band mastered hot: 12 dB of gain into a fast peak limiter whose ceiling is -0.01 dBFS. */
inline Stereo hotMaster (double rate, int bars = 4)
{
    auto x = rendered (Instrument::band, rate, -1.0, bars);

    if (x.empty())
        return x;

    x.scale (std::pow (10.0f, 12.0f / 20.0f));

    // The gain follows the louder channel's peak over a 2 ms look-ahead at once and recovers over 80 ms.
    const auto ceiling = (float) std::pow (10.0, -0.01 / 20.0);
    const auto lookAhead = (size_t) (0.002 * rate);
    const auto recovery = (float) std::exp (-1.0 / (0.08 * rate));
    std::vector<float> need (x.size(), 1.0f);

    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto p = std::max (std::abs (x.channel[0][i]), std::abs (x.channel[1][i]));
        need[i] = p > ceiling ? ceiling / p : 1.0f;
    }

    auto gain = 1.0f;

    for (size_t i = 0; i < x.size(); ++i)
    {
        auto lowest = 1.0f;
        for (size_t j = i; j < std::min (x.size(), i + lookAhead); ++j)
            lowest = std::min (lowest, need[j]);
        gain = std::min (lowest, 1.0f - (1.0f - gain) * recovery);

        for (auto& c : x.channel)
            c[i] = std::clamp (c[i] * gain, -ceiling, ceiling);
    }

    return x;
}

} // namespace tavlin::test::world
