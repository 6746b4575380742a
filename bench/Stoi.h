#pragma once

// Short-time objective intelligibility of a processed speech signal against its clean original, as
// Taal, Hendriks, Heusdens and Jensen published it (IEEE Trans. Audio, Speech and Language Processing
// 19(7), 2011): both signals resampled to 10 kHz; 256-sample Hann frames at 50 % overlap; frames more
// than 40 dB below the clean signal's loudest frame removed from both; 512-point spectra grouped into 15
// one-third octave bands from 150 Hz; envelopes of 30 frames (384 ms) per band, the processed one scaled
// to the clean one's energy and clipped at beta = -15 dB signal-to-distortion; the mean correlation of
// all of them. 1 is the clean signal itself; the measure ignores overall gain.

#include "ZBuffer.h"
#include "ZFourierTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace tavlin::bench
{

class Stoi
{
public:
    static constexpr double analysisRate = 10000.0;
    static constexpr int frameLength = 256, hop = 128, fftOrder = 9, fftSize = 1 << fftOrder;
    static constexpr int bands = 15, segmentFrames = 30;
    static constexpr double lowestCentre = 150.0, dynamicRangeDb = 40.0, betaDb = -15.0;

    /** The measure of processed against clean, both at rate (Hz) and of equal length. Returns 1e-5 when
        fewer than 30 frames of speech remain, as the published code does.
    */
    static double measure (const std::vector<float>& clean, const std::vector<float>& processed, double rate)
    {
        auto x = resample (clean, rate);
        auto y = resample (processed, rate);
        const auto n = std::min (x.size(), y.size());
        x.resize (n);
        y.resize (n);
        removeSilentFrames (x, y);

        const auto xBands = bandEnvelopes (x);
        const auto yBands = bandEnvelopes (y);
        const auto frames = xBands.empty() ? 0 : (int) xBands[0].size();

        if (frames < segmentFrames)
            return 1e-5;

        constexpr double eps = 2.220446049250313e-16;
        const auto clipFactor = 1.0 + std::pow (10.0, -betaDb / 20.0);
        double sum = 0.0;
        long count = 0;

        for (int m = segmentFrames; m <= frames; ++m)
            for (int j = 0; j < bands; ++j)
            {
                double xs[segmentFrames], ys[segmentFrames];
                double xNorm = 0.0, yNorm = 0.0;

                for (int k = 0; k < segmentFrames; ++k)
                {
                    xs[k] = xBands[(size_t) j][(size_t) (m - segmentFrames + k)];
                    ys[k] = yBands[(size_t) j][(size_t) (m - segmentFrames + k)];
                    xNorm += xs[k] * xs[k];
                    yNorm += ys[k] * ys[k];
                }

                const auto scale = std::sqrt (xNorm) / (std::sqrt (yNorm) + eps);
                double xMean = 0.0, yMean = 0.0;

                for (int k = 0; k < segmentFrames; ++k)
                {
                    ys[k] = std::min (ys[k] * scale, xs[k] * clipFactor);
                    xMean += xs[k];
                    yMean += ys[k];
                }

                xMean /= segmentFrames;
                yMean /= segmentFrames;
                double xx = 0.0, yy = 0.0, xy = 0.0;

                for (int k = 0; k < segmentFrames; ++k)
                {
                    const auto a = xs[k] - xMean, b = ys[k] - yMean;
                    xx += a * a;
                    yy += b * b;
                    xy += a * b;
                }

                sum += xy / ((std::sqrt (xx) + eps) * (std::sqrt (yy) + eps));
                ++count;
            }

        return sum / (double) count;
    }

    /** x at rate resampled to 10 kHz: a Kaiser-windowed (beta 5) sinc low-pass at 5 kHz spanning 10 of its
        zero crossings on either side, evaluated at every output instant (no delay).
    */
    static std::vector<double> resample (const std::vector<float>& x, double rate)
    {
        const auto inRate = (long) std::lround (rate), outRate = (long) analysisRate;
        const auto common = std::gcd (inRate, outRate);
        const auto phases = outRate / common; // output instants repeat their fraction every phases samples
        const auto cutoff = std::min (0.5 * analysisRate, 0.5 * rate) / rate; // cycles per input sample
        const auto half = (int) std::ceil (10.0 / (2.0 * cutoff));
        const auto taps = 2 * half + 1;
        std::vector<double> table ((size_t) (phases * taps));

        for (long p = 0; p < phases; ++p)
        {
            const auto fraction = (double) ((p * inRate) % outRate) / (double) outRate;

            for (int k = -half; k <= half; ++k)
            {
                const auto t = (double) k - fraction;
                const auto u = t / (half + 1.0);
                const auto window =
                    std::abs (u) < 1.0 ? besselI0 (5.0 * std::sqrt (1.0 - u * u)) / besselI0 (5.0) : 0.0;
                const auto a = 2.0 * cutoff * t;
                const auto sinc = std::abs (a) < 1e-12 ? 1.0 : std::sin (M_PI * a) / (M_PI * a);
                table[(size_t) (p * taps + k + half)] = 2.0 * cutoff * sinc * window;
            }
        }

        const auto length = (size_t) ((double) x.size() * analysisRate / rate);
        std::vector<double> y (length);

        for (size_t n = 0; n < length; ++n)
        {
            const auto base = (long) (((int64_t) n * inRate) / outRate);
            const auto* h = &table[(size_t) (((long) n % phases) * taps)];
            double sum = 0.0;

            for (int k = -half; k <= half; ++k)
            {
                const auto i = base + k;

                if (i >= 0 && i < (long) x.size())
                    sum += h[k + half] * (double) x[(size_t) i];
            }

            y[n] = sum;
        }

        return y;
    }

private:
    static double besselI0 (double v)
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 50; ++k)
        {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }

        return sum;
    }

    /** The Hann window of the published code: 0.5 - 0.5 cos (2 pi k / (n + 1)), k = 1 .. n. */
    static const std::vector<double>& window()
    {
        static const auto w = []
        {
            std::vector<double> v (frameLength);
            for (int k = 0; k < frameLength; ++k)
                v[(size_t) k] = 0.5 - 0.5 * std::cos (2.0 * M_PI * (k + 1) / (frameLength + 1));
            return v;
        }();
        return w;
    }

    /** Drops the frames of both signals where the clean one is more than 40 dB below its loudest frame and
        puts the rest together again by overlap-add.
    */
    static void removeSilentFrames (std::vector<double>& x, std::vector<double>& y)
    {
        const auto& w = window();
        std::vector<size_t> starts;
        std::vector<double> energies;

        for (size_t s = 0; s + frameLength < x.size(); s += hop)
        {
            double e = 0.0;
            for (int k = 0; k < frameLength; ++k)
                e += (w[(size_t) k] * x[s + (size_t) k]) * (w[(size_t) k] * x[s + (size_t) k]);
            starts.push_back (s);
            energies.push_back (20.0 * std::log10 (std::sqrt (e) + 2.220446049250313e-16));
        }

        if (starts.empty())
        {
            x.clear();
            y.clear();
            return;
        }

        const auto loudest = *std::max_element (energies.begin(), energies.end());
        std::vector<double> xs, ys;
        size_t kept = 0;

        for (size_t f = 0; f < starts.size(); ++f)
        {
            if (loudest - dynamicRangeDb - energies[f] >= 0.0)
                continue;

            const auto at = kept * hop;
            xs.resize (at + frameLength, 0.0);
            ys.resize (at + frameLength, 0.0);

            for (int k = 0; k < frameLength; ++k)
            {
                xs[at + (size_t) k] += w[(size_t) k] * x[starts[f] + (size_t) k];
                ys[at + (size_t) k] += w[(size_t) k] * y[starts[f] + (size_t) k];
            }

            ++kept;
        }

        x.swap (xs);
        y.swap (ys);
    }

    /** The one-third octave band envelopes [band][frame] of the 512-point spectra of 256-sample Hann frames. */
    static std::vector<std::vector<double>> bandEnvelopes (const std::vector<double>& x)
    {
        const auto& w = window();
        const auto transform = vesk::ZFourierTransform::create (fftOrder, vesk::ZFourierTransform::forward, 1);
        vesk::ZBuffer time (fftSize, "ZBuffer"), re (fftSize / 2 + 1, "ZBuffer"), im (fftSize / 2 + 1, "ZBuffer");

        // Band edges at the bins nearest 150 * 2^((2k -+ 1) / 6) Hz; the upper edge bin is not in the band.
        int low[bands], high[bands];

        for (int k = 0; k < bands; ++k)
        {
            const auto nearest = [] (double f)
            { return (int) std::lround (std::clamp (f * fftSize / analysisRate, 0.0, fftSize / 2.0)); };
            low[k] = nearest (lowestCentre * std::pow (2.0, (2.0 * k - 1.0) / 6.0));
            high[k] = nearest (lowestCentre * std::pow (2.0, (2.0 * k + 1.0) / 6.0));
        }

        std::vector<std::vector<double>> envelopes ((size_t) bands);

        for (size_t s = 0; s + frameLength < x.size(); s += hop)
        {
            auto* t = time.getData();
            std::fill (t, t + fftSize, 0.0f);
            for (int k = 0; k < frameLength; ++k)
                t[k] = (float) (w[(size_t) k] * x[s + (size_t) k]);

            transform->transformReal (&time, &re, &im);

            for (int b = 0; b < bands; ++b)
            {
                double power = 0.0;
                for (int k = low[b]; k < high[b]; ++k)
                    power += (double) re.getData()[k] * re.getData()[k] + (double) im.getData()[k] * im.getData()[k];
                envelopes[(size_t) b].push_back (std::sqrt (power));
            }
        }

        return envelopes;
    }
};

} // namespace tavlin::bench
