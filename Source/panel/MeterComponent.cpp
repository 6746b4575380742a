/*
 * Draws one bar per channel from the shared meter record and keeps the meter's ballistics in that
 * record. Paint takes each channel's raw level and clears it. getSmoothedLevel turns that level
 * into a value that rises at once and falls smoothly. A per-channel peak mark is held against a
 * clock that can be swapped. isAtRest lets callers skip repaints once every value has decayed to
 * zero.
 */
#include "MeterComponent.h"

#include <algorithm>
#include <cmath>

namespace
{
// How long a peak mark stays after its last rise.
constexpr juce::int64 peakHoldMs = 1000;
// Smoothed levels below this snap to zero, so the decay ends instead of nearing 0 forever.
constexpr float silenceLevel = 0.0001f;

const juce::Colour scaleColour (0xffb0b0b0);

// A horizontal gradient over the full width with a middle stop at 60 %, so the colour at a point
// depends on its x position, not on the bar's length.
juce::ColourGradient barGradient (float width)
{
    juce::ColourGradient gradient (juce::Colour (0x401070d0), 0.0f, 0.0f, juce::Colour (0x40f00000), width, 0.0f,
                                   false);
    gradient.addColour (0.6, juce::Colour (0x40504040));
    return gradient;
}
} // namespace

MeterComponent::MeterComponent (MeterData* dataToUse) : data (dataToUse), clock (&juce::Time::currentTimeMillis) {}

MeterComponent::~MeterComponent() = default;

void MeterComponent::setClock (std::function<juce::int64()> clockToUse)
{
    // A null function restores the wall clock, so clock() can always be called.
    clock =
        clockToUse != nullptr ? std::move (clockToUse) : std::function<juce::int64()> (&juce::Time::currentTimeMillis);
}

float MeterComponent::getSmoothedLevel (int channel)
{
    if (data == nullptr || !juce::isPositiveAndBelow (channel, MeterData::maxChannels))
        return 0.0f;

    const auto c = (size_t) channel;
    const auto a = data->level[c].load (std::memory_order_relaxed);
    auto s = data->smoothed[c];

    // Rises are immediate: a level above the smoothed value replaces it.
    if (a > s)
    {
        data->smoothed[c] = a;
        return a;
    }

    // A fall mixes 30 % of the new level with 70 % of the old one. From 1.0 with silence this
    // gives 0.7, then 0.49, then 0.343.
    s = 0.3f * a + 0.7f * s;
    data->smoothed[c] = s;

    // A NaN, and an infinity that could never fall again, clear the whole record.
    if (!std::isfinite (s))
    {
        for (int i = 0; i < MeterData::maxChannels; ++i)
        {
            data->level[i].store (0.0f, std::memory_order_relaxed);
            data->peak[i] = 0.0f;
            data->holdUntilMs[i] = 0;
            data->smoothed[i] = 0.0f;
        }

        return 0.0f;
    }

    // Starting from 1.0 with silence, the level passes below 0.0001 after 26 paints (0.7^26 ≈
    // 0.000094) and then reads exactly 0.
    if (s < silenceLevel)
    {
        data->smoothed[c] = 0.0f;
        return 0.0f;
    }

    return s;
}

bool MeterComponent::isAtRest() const
{
    if (data == nullptr)
        return true;

    // Any nonzero raw level, smoothed level or peak in any slot of the record, even past
    // channelCount, means a repaint would change something.
    for (int c = 0; c < MeterData::maxChannels; ++c)
        if (data->level[c].load (std::memory_order_relaxed) != 0.0f || data->smoothed[c] != 0.0f
            || data->peak[c] != 0.0f)
            return false;

    return true;
}

void MeterComponent::paint (juce::Graphics& g)
{
    if (data == nullptr)
        return;

    const auto w = getWidth();
    // Each channel row is half the height, with a one-pixel gap below it. For example, a height of
    // 20 gives rows at y 0 and y 10, each 9 pixels tall.
    const auto r = getHeight() / 2;
    const auto rowHeight = r - 1;
    // The count is clamped so that it can never index past the record's arrays.
    const auto channels = std::clamp ((int) data->channelCount, 0, MeterData::maxChannels);
    const auto gradient = barGradient ((float) w);

    for (int c = 0; c < channels; ++c)
    {
        const auto y0 = r * c;

        g.setColour (juce::Colours::white);
        g.fillRect (0, y0, w, rowHeight);

        if (w >= 2)
        {
            g.setColour (scaleColour);

            // Scale ticks run every 3 px from x = 1 and are drawn 2 px wide.
            for (int x = 1; x < w; x += 3)
                g.drawLine ((float) x, (float) (y0 + 1), (float) x, (float) (y0 + r - 2), 2.0f);
        }

        g.setGradientFill (gradient);

        // Levels above full scale draw a full bar, so the peak also stays within 0..1.
        const auto level = std::min (1.0f, getSmoothedLevel (c));
        g.fillRect (0, y0, (int) ((float) w * level), rowHeight);

        auto& peak = data->peak[(size_t) c];
        auto& holdUntil = data->holdUntilMs[(size_t) c];

        // A new peak restarts the 1000 ms hold.
        if (level > peak)
        {
            peak = level;
            holdUntil = clock() + peakHoldMs;
        }

        // Once the hold has passed, the mark drops straight to 0 instead of falling.
        if (clock() > holdUntil)
            peak = 0.0f;

        // At full scale the mark takes the last column instead of falling outside the component.
        const auto markX = std::clamp ((int) ((float) w * peak), 0, std::max (0, w - 1));
        g.fillRect (markX, y0, 1, rowHeight);

        // The raw level is used up here. If no new level arrives before the next paint, the bar
        // starts to fall.
        data->level[(size_t) c].store (0.0f, std::memory_order_relaxed);
    }
}
