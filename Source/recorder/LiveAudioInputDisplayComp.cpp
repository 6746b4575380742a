/*
 * Draws a scrolling level strip from one input channel. The audio callback folds samples into
 * points in a lock-free ring of atomics. A 20 ms timer on the message thread repaints only when
 * the write index has moved. writeIndex is published once per block, so paint sees whole blocks of
 * points; the timer stops while the strip is hidden, and the next paint restarts it.
 */
#include "LiveAudioInputDisplayComp.h"

// Masking with historySize - 1 wraps an index, a negative one included, only when historySize is a
// power of two.
static_assert ((LiveAudioInputDisplayComp::historySize & (LiveAudioInputDisplayComp::historySize - 1)) == 0,
               "the ring index wraps by masking");

namespace
{
constexpr int ringMask = LiveAudioInputDisplayComp::historySize - 1;
constexpr int repaintIntervalMs = 20;
const juce::Colour barColour (0xff1070d0);
const juce::Colour frameColour (0x801070d0);
} // namespace

LiveAudioInputDisplayComp::LiveAudioInputDisplayComp (bool shouldUseFirstInput) : useFirstInput (shouldUseFirstInput)
{
    // Before C++20, std::atomic's default constructor leaves the ring unset, so every point is
    // zeroed before the first paint.
    clearHistory();
    startTimer (repaintIntervalMs);
}

LiveAudioInputDisplayComp::~LiveAudioInputDisplayComp()
{
    stopTimer();
}

void LiveAudioInputDisplayComp::paint (juce::Graphics& g)
{
    if (!isTimerRunning())
        startTimer (repaintIntervalMs);

    const auto w = getWidth();
    const auto h = getHeight();
    // A strip wider than the ring leaves its left part empty; each pixel column shows one point.
    const auto n = juce::jmin (w, historySize);
    const auto mid = (float) h * 0.5f;
    const auto scale = mid - 20.0f;

    juce::RectangleList<float> bars;

    for (int x = n - 1; x >= 0; --x)
    {
        // Example: at a height of 240, mid is 120 and scale is 100, so a point of 0.25 gives v =
        // 50 and a bar from 70 to 170.
        const auto v = getPoint (n - 1 - x) * scale * displayGain;

        if (2.0f * v > 0.0f)
            bars.addWithoutMerging ({ (float) x, mid - v, 1.0f, 2.0f * v });
    }

    g.fillAll (juce::Colours::black);
    g.setColour (barColour);
    g.fillRectList (bars);
    g.setColour (frameColour);
    g.drawRect (getLocalBounds(), 1);
    g.drawLine (0.0f, (float) (h / 2), (float) w, (float) (h / 2));
}

void LiveAudioInputDisplayComp::timerCallback()
{
    // Off the screen the strip rests; its next paint, once it shows again, starts the timer again.
    if (!isShowing())
    {
        stopTimer();
        return;
    }

    // Only a new point moves the picture.
    const auto newest = writeIndex.load (std::memory_order_relaxed);

    // Comparing with the last painted index skips repaints while no samples arrive.
    if (newest == paintedIndex)
        return;

    paintedIndex = newest;
    repaint();
}

void LiveAudioInputDisplayComp::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    clearHistory();
}

void LiveAudioInputDisplayComp::audioDeviceStopped()
{
    clearHistory();
}

void LiveAudioInputDisplayComp::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                                  float* const* outputs, int numOutputs, int numSamples,
                                                                  const juce::AudioIODeviceCallbackContext&)
{
    // Only a channel the device delivered is read.
    const float* source = nullptr;

    if (useFirstInput && numInputs > 0)
        source = inputs[0];
    else if (!useFirstInput && numInputs >= 2)
        source = inputs[1];

    // The index is advanced locally and published once after the block.
    auto index = writeIndex.load (std::memory_order_relaxed);

    for (int i = 0; i < numSamples; ++i)
    {
        // Without a source channel nothing is added, but points still close, so the strip scrolls
        // on with zeros.
        if (source != nullptr)
            accumulator += std::abs (source[i]);

        // The sample that meets a zero countdown is added before its point closes, so a point sums
        // 101 magnitudes and divides by 100.
        if (countdown != 0)
        {
            --countdown;
            continue;
        }

        history[(size_t) index].store (accumulator / (float) samplesPerPoint, std::memory_order_relaxed);
        index = (index + 1) & ringMask;
        countdown = samplesPerPoint;
        accumulator = 0.0f;
    }

    writeIndex.store (index, std::memory_order_relaxed);

    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);
}

float LiveAudioInputDisplayComp::getPoint (int pointsBack) const noexcept
{
    // Example: with writeIndex 0 and pointsBack 0, (0 - 1) & 8191 = 8191, the last slot of the
    // ring.
    const auto index = (getWriteIndex() - 1 - pointsBack) & ringMask;
    return history[(size_t) index].load (std::memory_order_relaxed);
}

void LiveAudioInputDisplayComp::clearHistory() noexcept
{
    for (auto& point : history)
        point.store (0.0f, std::memory_order_relaxed);
}
