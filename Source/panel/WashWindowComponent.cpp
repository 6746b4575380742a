/*
 * Keeps a ring of 196 spectrum columns that the rendering thread fills and the message thread
 * draws as the round spectrogram. pushSpectrumColumn stores the bay's spectrum and profile into
 * the column that writeColumn names, using relaxed atomics; renderImage draws that column at the
 * left edge and then advances writeColumn, so later pushes fill a fresh column. columnArrived and
 * resting pass news between the threads: after idle ticks the timer stops, and the next push
 * restarts it through an async update. Columns only arrive once attachToProcessor has taken the
 * bay's buffers and registered the window.
 */
#include "WashWindowComponent.h"

#include "FontFallback.h"
#include "TavAudioProcessor.h"
#include "TavlinResources.h"

#include "ZBuffer.h"
#include "ZNoiseReductionBay.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int cells = WashWindowComponent::size * WashWindowComponent::size;
constexpr float initialProfileDb = -48.0f;

/** Copies one display buffer into 196 rows: bins 0 to 97, then every s-th bin from 97 on. */
template <typename Store>
void copyRows (const vesk::ZBuffer& buffer, Store&& store)
{
    const auto* values = buffer.getData();
    const auto n = buffer.getLength();
    constexpr int half = WashWindowComponent::halfRows;

    for (int j = 0; j < half; ++j)
        store (j, values[j]);

    // For the bay's 513 values, step = (513 - 98) / 98 = 4, so rows 98..195 take bins 101, 105,
    // ..., 489; isUsable guarantees n >= 196, so step is at least 1.
    const auto step = (n - half) / half;

    for (int k = 1; k <= half && (half - 1) + k * step < n; ++k)
        store ((half - 1) + k, values[(half - 1) + k * step]);
}

bool isUsable (const vesk::ZBuffer* buffer)
{
    // Shorter buffers are refused so that step in copyRows is at least 1.
    return buffer != nullptr && buffer->getData() != nullptr && buffer->getLength() >= WashWindowComponent::size;
}
} // namespace

WashWindowComponent::WashWindowComponent (TavAudioProcessor* processorToUse)
    : processor (processorToUse), clock (&juce::Time::currentTimeMillis)
{
    image = juce::Image (juce::Image::ARGB, size, size, true);
    // Allocated before setSize, because setSize calls resized(), which fills both arrays with
    // their starting values.
    history = std::make_unique<std::atomic<float>[]> ((size_t) cells);
    profileColumn = std::make_unique<std::atomic<float>[]> ((size_t) size);

    gradient =
        juce::ColourGradient (juce::Colour (0xff000000), 0.0f, 0.0f, juce::Colour (0xffffff00), 1.0f, 0.0f, false);
    gradient.addColour (0.25, juce::Colour (0xffff4500));

    setSize (size, size);

    attachToProcessor (4096);
    renderIntervalMs = 300;
    startTimer ((int) renderIntervalMs);

    caption = juce::String();

    overlay = std::make_unique<juce::ImageComponent> (juce::String());
    overlay->setBounds (0, 0, size, size);
    overlay->setInterceptsMouseClicks (false, true);
    overlay->setImage (
        juce::ImageFileFormat::loadFrom (TavlinResources::wash_mask_png, (size_t) TavlinResources::wash_mask_pngSize));
    addAndMakeVisible (*overlay);
}

WashWindowComponent::~WashWindowComponent()
{
    // Returns only once no column step of this window is running any more.
    if (processor != nullptr)
        processor->setWashWindow (nullptr);

    stopTimer();
    cancelPendingUpdate();
}

void WashWindowComponent::setClock (std::function<juce::int64()> clockToUse)
{
    clock =
        clockToUse != nullptr ? std::move (clockToUse) : std::function<juce::int64()> (&juce::Time::currentTimeMillis);
}

void WashWindowComponent::attachToProcessor (juce::int64 blockSize)
{
    if (processor == nullptr)
        return;

    auto& bay = processor->getNoiseReductionBay();

    // A changed reduction or mode forces one redraw on the next tick even if no column arrives.
    if (reductionDb != bay.getReduction() || mode != bay.getMode())
        renderPending = true;

    reductionDb = bay.getReduction();
    mode = bay.getMode();

    spectrum.store (bay.getSpectrumBuffer(), std::memory_order_relaxed);
    noiseProfile.store (bay.getNoiseProfileBuffer(), std::memory_order_relaxed);
    processor->setWashWindow (this);

    stopTimer();
    renderIntervalMs = blockSize < 8192 ? 100 : 300;
    idleTicks = 0;
    resting = false;
    startTimer ((int) renderIntervalMs);
}

void WashWindowComponent::pushSpectrumColumn()
{
    const auto* profile = noiseProfile.load (std::memory_order_relaxed);
    const auto* values = spectrum.load (std::memory_order_relaxed);

    if (!isUsable (profile) || !isUsable (values))
        return;

    const auto column = juce::jlimit (0, size - 1, (int) writeColumn.load (std::memory_order_relaxed));
    auto* ring = history.get() + column * size;
    auto* rows = profileColumn.get();

    // Profile values are floored at -96 dB; with o also at least -96, the test t > o then keeps t
    // + 96 above zero in renderImage's division.
    copyRows (*profile, [rows] (int j, float v) { rows[j].store (std::max (v, floorDb), std::memory_order_relaxed); });
    copyRows (*values, [ring] (int j, float v) { ring[j].store (v, std::memory_order_relaxed); });

    // A sequentially consistent store, so the timer's exchange sees it; the resting exchange below
    // lets only the first column after a stop post a message.
    columnArrived.store (true);

    if (resting.exchange (false))
        triggerAsyncUpdate();
}

void WashWindowComponent::handleAsyncUpdate()
{
    idleTicks = 0;

    if (!isTimerRunning())
        startTimer ((int) renderIntervalMs);
}

void WashWindowComponent::renderImage()
{
    const auto now = clock();

    // Throttle: with a 100 ms period, ticks at 1000 and 1050 ms render only once.
    if (now - lastRenderMs < renderIntervalMs)
        return;

    lastRenderMs = now;

    // f scales the mode 1 dimming: a reduction of 12 dB gives 1 + 12 / -30 = 0.6, and 30 dB gives
    // 0.
    const auto f = (float) (1.0 + (double) reductionDb / -30.0);
    const auto newest = (int) writeColumn.load (std::memory_order_relaxed);
    // newest is the column the column step has been filling; moving writeColumn on leaves it whole
    // in the ring while the next block starts a new one.
    writeColumn.store ((newest + 1) % size, std::memory_order_relaxed);

    const auto divider = juce::Colours::white.withAlpha ((juce::uint8) 128);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int x = 0; x < size; ++x)
    {
        // Maps screen x back through the ring: newest 3 and x 5 give column 194.
        const auto column = ((newest - x) % size + size) % size;
        const auto* ring = history.get() + column * size;

        for (int j = 0; j < size; ++j)
        {
            auto o = ring[j].load (std::memory_order_relaxed);
            o = std::isnan (o) ? floorDb : juce::jlimit (floorDb, 0.0f, o);
            const auto t = profileColumn[(size_t) j].load (std::memory_order_relaxed);

            auto colour = gradient.getColourAtPosition ((double) ((o + 96.0f) / 96.0f)).withAlpha ((juce::uint8) 255);

            if (x >= halfRows)
            {
                if (mode == 1)
                {
                    if (t > o && j >= 1)
                    {
                        // Example: o = -60, t = -48 and f = 0.6 give w = 0.75, a = 0.45 and an
                        // alpha of about 0.2; bin 0 is left untouched.
                        const auto w = (o + 96.0f) / (t + 96.0f);
                        const auto a = w * f;
                        colour = colour.withAlpha (a * a);
                    }
                }
                else if (mode == 2)
                {
                    colour = colour.withAlpha (t > o ? 1.0f : 0.0f);
                }
            }

            // Rows are flipped so bin 0 sits at the bottom; column 98 is drawn as the divider.
            pixels.setPixelColour (x, size - 1 - j, x == halfRows ? divider : colour);
        }
    }
}

void WashWindowComponent::setDisplayText (const juce::String& text)
{
    caption = text;
}

void WashWindowComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.fillRect (1, 1, size - 2, size - 2);

    g.drawImage (image, 1, 1, size - 2, size - 2, 1, 1, size - 2, size - 2);

    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.setFont (FontFallback::make ("Trebuchet MS", 22.0f, juce::Font::bold));
    g.drawText (caption, 0, 82, 200, 32, juce::Justification::centredTop, true);
}

void WashWindowComponent::resized()
{
    // Refills the ring with -96 dB and the profile with -48 dB; this also runs once from setSize
    // in the constructor.
    for (int i = 0; i < cells; ++i)
        history[(size_t) i].store (floorDb, std::memory_order_relaxed);

    for (int j = 0; j < size; ++j)
        profileColumn[(size_t) j].store (initialProfileDb, std::memory_order_relaxed);
}

void WashWindowComponent::timerCallback()
{
    // Only new sound moves the picture; off the screen it waits, and the columns keep arriving in place.
    if (isShowing() && (renderPending || columnArrived.exchange (false)))
    {
        renderPending = false;
        idleTicks = 0;
        renderImage();
        repaint();
        return;
    }

    // Five quiet ticks in a row lead to rest; a pending column, such as one kept while hidden,
    // keeps the timer running.
    if (++idleTicks < idleTicksBeforeRest || columnArrived.load())
        return;

    // resting is set before the timer stops so that any column step from now on posts the wake-up
    // message.
    resting = true;
    stopTimer();

    // A column that came in meanwhile found the timer still running: start again at once.
    if (columnArrived.load() && resting.exchange (false))
        startTimer ((int) renderIntervalMs);
}

float WashWindowComponent::getHistoryValue (int column, int row) const
{
    if (!juce::isPositiveAndBelow (column, size) || !juce::isPositiveAndBelow (row, size))
        return 0.0f;

    return history[(size_t) (column * size + row)].load (std::memory_order_relaxed);
}

float WashWindowComponent::getProfileValue (int row) const
{
    return juce::isPositiveAndBelow (row, size) ? profileColumn[(size_t) row].load (std::memory_order_relaxed) : 0.0f;
}
