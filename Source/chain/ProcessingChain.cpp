#include "ProcessingChain.h"

#include "ZBuffer.h"
#include "ZClickAndCrackleBay.h"
#include "ZDeclipping.h"
#include "ZDelayBuffer.h"
#include "ZEnhancementBay.h"
#include "ZExpander.h"
#include "ZMaximizer.h"
#include "ZNoiseAnalyzer.h"
#include "ZNoiseReductionBay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

//==============================================================================
ProcessingChain::ProcessingChain() : ProcessingChain (nullptr, nullptr) {}

ProcessingChain::ProcessingChain (juce::ChangeBroadcaster& announcerToUse, Host* hostToUse)
    : ProcessingChain (&announcerToUse, hostToUse)
{
}

// The own broadcaster is named only here, among the members, once the object's bases are made.
ProcessingChain::ProcessingChain (juce::ChangeBroadcaster* announcerToUse, Host* hostToUse)
    : announcer (announcerToUse != nullptr ? *announcerToUse : ownAnnouncer), host (hostToUse)
{
    noiseReductionBay = std::make_unique<vesk::ZNoiseReductionBay> ("Noise Reduction", numChannels);
    noiseReductionBay->prepare();
    noiseReductionBay->addActionListener (this);
    noiseReductionBay->setDisplayActive (false);

    enhancementBay = std::make_unique<vesk::ZEnhancementBay> ("Enhance", numChannels);
    enhancementBay->prepare();

    clickAndCrackleBay = std::make_unique<vesk::ZClickAndCrackleBay> ("Declick", numChannels);
    clickAndCrackleBay->prepare();

    noiseAnalyzer = std::make_unique<vesk::ZNoiseAnalyzer>();

    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        inputQueues[c] = std::make_unique<SampleFifo> (4096, 0);
        outputQueues[c] = std::make_unique<SampleFifo> (4096, 2048);
        blockBuffersA[c] = std::make_unique<vesk::ZBuffer> (chainBlockSize, "ZBuffer");
        blockBuffersB[c] = std::make_unique<vesk::ZBuffer> (chainBlockSize, "ZBuffer");
        blocksA[c] = blockBuffersA[c].get();
        blocksB[c] = blockBuffersB[c].get();

        for (auto& later : laterBlocks)
        {
            later.chain = this;
            later.slot = (unsigned) (&later - laterBlocks.data());
            later.buffersA[c] = std::make_unique<vesk::ZBuffer> (chainBlockSize, "ZBuffer");
            later.buffersB[c] = std::make_unique<vesk::ZBuffer> (chainBlockSize, "ZBuffer");
            later.a[c] = later.buffersA[c].get();
            later.b[c] = later.buffersB[c].get();
        }
        maximizers[c] = std::make_unique<vesk::ZMaximizer> (chainBlockSize);
        maximizers[c]->initialize();
        expanders[c] = std::make_unique<vesk::ZExpander>();
        declippers[c] = std::make_unique<vesk::ZDeclipping> (chainBlockSize, 44100.0f);
        declippers[c]->setDefaults();
    }

    resetToDefaults();

    chainLatency = getChainLatency();

    for (auto& dry : dryDelays)
        dry = vesk::ZDelayBuffer::create ((chainLatency + chainBlockSize) * 2);

    latencySamples = chainLatency + 4096;

    outputMeter = std::make_unique<MeterData>();
}

ProcessingChain::~ProcessingChain()
{
    finishBlockInFlight();
    noiseReductionBay->removeActionListener (this);
}

//==============================================================================
int ProcessingChain::getChainLatency() const
{
    return (int) declippers[0]->getLatency() + noiseReductionBay->getLatency() + enhancementBay->getLatency()
           + clickAndCrackleBay->getLatency() + maximizers[0]->getLatency() + expanders[0]->getLatency();
}

int ProcessingChain::getLatencyFor (double sampleRate, int hostBlockSize) const
{
    // Only the declipper's share depends on the rate; the others are fixed by the 512-sample blocks.
    vesk::ZDeclipping declipperAtRate (chainBlockSize, (float) sampleRate);

    return getChainLatency() - (int) declippers[0]->getLatency() + (int) declipperAtRate.getLatency()
           + std::max (hostBlockSize, chainBlockSize);
}

void ProcessingChain::resizeQueues (int hostBlockSize)
{
    auto n = std::max (hostBlockSize, chainBlockSize);

    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        inputQueues[c]->resize (2 * n, 0);
        outputQueues[c]->resize (2 * n, n);
    }
}

void ProcessingChain::prepare (double sampleRate, int blockSize)
{
    finishBlockInFlight();
    const auto rate = (float) sampleRate;

    noiseReductionBay->prepare();
    noiseReductionBay->setSampleRate (rate);
    noiseReductionBay->setBlockSize (chainBlockSize);

    enhancementBay->prepare();
    enhancementBay->setSampleRate (rate);
    enhancementBay->setBlockSize (chainBlockSize);

    clickAndCrackleBay->prepare();
    clickAndCrackleBay->setSampleRate (rate);
    clickAndCrackleBay->setBlockSize (chainBlockSize);

    resizeQueues (blockSize);

    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        blockBuffersA[c]->clear();
        blockBuffersB[c]->clear();
        maximizers[c]->reset();
        expanders[c]->reset();
        expanders[c]->setSampleRate (rate);
        declippers[c]->reset();
        declippers[c]->setSampleRate (rate);
        declippers[c]->setBlockSize (chainBlockSize);
    }

    chainLatency = getChainLatency();

    for (auto& dry : dryDelays)
        if (dry->getCapacity() < (unsigned) (chainLatency + chainBlockSize))
            dry = vesk::ZDelayBuffer::create ((chainLatency + chainBlockSize) * 2);

    latencySamples = chainLatency + std::max (blockSize, chainBlockSize);

    if (host != nullptr)
        host->latencyChanged (latencySamples);

    // The bays' block-size change leaves their converters and delay lines unprimed; a reset brings every
    // stage to the state in which the chain delays by exactly the latency just reported.
    reset();

    announcer.sendChangeMessage();
}

void ProcessingChain::setPlayConfig (int inputChannels, int outputChannels, double sampleRate, int blockSize)
{
    numInputChannels = inputChannels;
    numOutputChannels = outputChannels;
    playSampleRate = sampleRate;
    playBlockSize = blockSize;

    if (host != nullptr)
        host->playConfigChanged (inputChannels, outputChannels, sampleRate, blockSize);
}

void ProcessingChain::reset()
{
    finishBlockInFlight();
    chainSatOut = false;

    noiseReductionBay->reset();
    enhancementBay->reset();
    clickAndCrackleBay->reset();

    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        inputQueues[c]->clear (true);
        outputQueues[c]->clear (true);
        blockBuffersA[c]->clear();
        blockBuffersB[c]->clear();
        dryDelays[c]->reset();
        maximizers[c]->reset();
        expanders[c]->reset();
        declippers[c]->reset();
    }
}

//==============================================================================
void ProcessingChain::process (juce::AudioBuffer<float>& buffer, int count)
{
    process (buffer, count, numInputChannels, numOutputChannels);
}

void ProcessingChain::process (juce::AudioBuffer<float>& buffer, int count, int inputChannels, int outputChannels)
{
    const auto length = buffer.getNumSamples();
    const auto n = std::clamp (count, 0, length);
    const auto channels = std::min ({ inputChannels, numChannels, buffer.getNumChannels() });

    if (channels > 0)
    {
        // The output queue holds twice its prefill, so no call may hand it more than the prefill at once.
        const auto chunk = outputQueues[0]->getPrefill();

        for (int offset = 0; offset < n; offset += chunk)
            processChunk (buffer, offset, std::min (chunk, n - offset), channels);

        for (int c = 0; c < channels; ++c)
        {
            auto peak = buffer.getMagnitude (c, 0, n);
            auto& level = outputMeter->level[c];

            if (peak > level.load (std::memory_order_relaxed))
                level.store (peak, std::memory_order_relaxed);
        }
    }

    for (int c = std::max (channels, 0); c < std::min (outputChannels, buffer.getNumChannels()); ++c)
        buffer.clear (c, 0, length);
}

void ProcessingChain::processChunk (juce::AudioBuffer<float>& buffer, int offset, int count, int channels)
{
    for (int c = 0; c < channels; ++c)
        inputQueues[(size_t) c]->write (count, buffer.getReadPointer (c, offset));

    runChainBlocks (channels);

    // The block on the second thread is needed only once the output queue runs short of samples.
    while (blocksInFlight > 0 && outputQueues[0]->getAvailable() < count)
        finishOldestBlock();

    for (int c = 0; c < channels; ++c)
        outputQueues[(size_t) c]->read (count, true, buffer.getWritePointer (c, offset));
}

void ProcessingChain::runChainBlocks (int channels)
{
    const auto k = (size_t) channels;

    for (;;)
    {
        // The queues normally hold the same count; a block runs only when every channel has one.
        for (size_t c = 0; c < k; ++c)
            if (inputQueues[c]->getAvailable() < chainBlockSize)
                return;

        for (size_t c = 0; c < k; ++c)
            inputQueues[c]->read (chainBlockSize, false, blocksA[c]->getData());

        runChainBlock (channels);

        // A block left on the second thread has its column step when it is finished.
        if (blocksInFlight == 0)
            runColumnStep();
    }
}

void ProcessingChain::runChainBlock (int channels)
{
    const auto bypassed = bypass.load (std::memory_order_relaxed);

    // A bypassed block runs on this thread, and asks whether the noise reduction learns, which a block
    // on the second thread may be ending.
    if (bypassed)
        finishBlockInFlight();

    // Bypassed, with nothing learning and no display to feed, the chain's work would go unused: the
    // block is only the input delayed by the chain's latency.
    if (bypassed && noiseReductionBay->isLearning() == 0 && !noiseReductionBay->isDisplayActive())
    {
        for (size_t c = 0; c < (size_t) channels; ++c)
        {
            dryDelays[c]->writeSamples (blocksA[c], chainBlockSize);
            dryDelays[c]->readSamples (blocksA[c], (unsigned) chainLatency, chainBlockSize);
            outputQueues[c]->write (chainBlockSize, blocksA[c]->getData());
        }

        chainSatOut = true;
        return;
    }

    if (chainSatOut)
    {
        finishBlockInFlight();
        catchUpAfterBypass (channels);
    }

    blockBypassed = bypassed;

    // Two channels, each with its own buffers all the way: a mono block keeps its unused channel's
    // buffers from block to block, and those feed the enhancer's linked levels.
    if (!bypassed && channels == numChannels && decidePipeline())
    {
        runPipelinedSteps (channels);
        return;
    }

    finishBlockInFlight();
    runChainSteps (channels);
}

void ProcessingChain::catchUpAfterBypass (int channels)
{
    // The chain takes in the delayed input it sat out, as far back as its latency and a block reach,
    // with its output thrown away: from the next block on it delivers processed sound in step, as if
    // it had run all along (only its slowest memories, such as levels, start from the older state).
    chainSatOut = false;
    catchingUp = true;
    const auto blocks = chainLatency / chainBlockSize + 2;
    std::array<std::vector<float>, numChannels> current;

    for (size_t c = 0; c < (size_t) channels; ++c)
        current[c].assign (blocksA[c]->getData(), blocksA[c]->getData() + chainBlockSize);

    for (int k = blocks; k >= 1; --k)
    {
        for (size_t c = 0; c < (size_t) channels; ++c)
            dryDelays[c]->readSamples (blocksA[c], (unsigned) ((k - 1) * chainBlockSize), chainBlockSize);

        blockBypassed = false;
        runChainSteps (channels);
    }

    for (size_t c = 0; c < (size_t) channels; ++c)
        std::copy (current[c].begin(), current[c].end(), blocksA[c]->getData());

    catchingUp = false;
}

void ProcessingChain::runChainSteps (int channels)
{
    clickBlock = clickAndCrackleBay->beginBlock (blocksA.data());
    noiseBlock = noiseReductionBay->beginBlock (blocksA.data(), blocksB.data(), chainBlockSize);
    enhanceBlock = enhancementBay->beginBlock (blocksA.data(), blocksB.data(), chainBlockSize);

    // Stage by stage, so that the click and crackle bay can take both channels at once.
    for (int c = 0; c < numChannels; ++c)
        runChannelFront (c, c < channels);

    if (clickBlock)
        clickAndCrackleBay->processChannels (blocksB.data(), blocksA.data(), chainBlockSize);

    if (noiseBlock)
        noiseReductionBay->processChannels (blocksA.data(), blocksB.data(), chainBlockSize);

    for (int c = 0; c < numChannels; ++c)
        runChannelBack (c, c < channels, blocksA, blocksB);

    if (noiseBlock)
        noiseReductionBay->endBlock();

    if (enhanceBlock)
        enhancementBay->linkChannels();

    for (int c = 0; c < numChannels; ++c)
        runChannelEnd (c, c < channels, blocksA, blocksB);

    if (enhanceBlock)
        enhancementBay->endBlock();

    if (catchingUp)
        return;

    for (size_t c = 0; c < (size_t) channels; ++c)
    {
        if (blockBypassed)
            dryDelays[c]->readSamples (blocksA[c], (unsigned) chainLatency, chainBlockSize);

        outputQueues[c]->write (chainBlockSize, blocksA[c]->getData());
    }
}

void ProcessingChain::runPipelinedSteps (int channels)
{
    // The first stages of this block here, while the second thread finishes the block before.
    clickBlock = clickAndCrackleBay->beginBlock (blocksA.data());

    for (int c = 0; c < numChannels; ++c)
        runChannelFront (c, c < channels);

    if (clickBlock)
        clickAndCrackleBay->processChannels (blocksB.data(), blocksA.data(), chainBlockSize);

    // The settings of a block must not be read while a block that ends learning, and so changes them,
    // is still on the second thread; and four blocks at most are there.
    auto stopping = false;

    for (int i = 0; i < blocksInFlight; ++i)
        stopping = stopping || laterBlocks[(size_t) ((oldestLater + i) % (int) laterBlocks.size())].noiseSettings.stop;

    if (stopping)
        finishBlockInFlight();
    else if (blocksInFlight == (int) laterBlocks.size())
        finishOldestBlock();

    auto& later = laterBlocks[(size_t) ((oldestLater + blocksInFlight) % (int) laterBlocks.size())];

    for (size_t c = 0; c < (size_t) numChannels; ++c)
        later.a[c]->copyFrom (*blocksA[c]);

    // The noise reduction and the enhancer take their settings now, in the call that brought the block, as
    // on one thread; the enhancer's analysis of the block goes into a slot of its own.
    later.noiseSettings = noiseReductionBay->latchSettings();
    enhancementBay->planBlock (later.a.data(), later.b.data(), chainBlockSize, later.slot, later.enhancerPlan);
    later.channels = channels;
    ++blocksInFlight;
    ++blocksOnTwoThreads;
    later.ticket = channelWorker->post (
        [] (void* block)
        {
            auto& b = *static_cast<LaterBlock*> (block);
            b.chain->runLaterSteps (b);
        },
        &later);
}

void ProcessingChain::runLaterSteps (LaterBlock& later)
{
    timespec began {}, ended {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &began);

    // The noise reduction and the expanders; the enhancer and the maximizers wait for this thread's owner,
    // which has the lighter stages. Only the blocks' samples go between the threads: the enhancer's
    // spectra, four times as large, stay with the thread that makes and uses them.
    const auto noiseBlockHere =
        noiseReductionBay->beginBlock (later.noiseSettings, later.a.data(), later.b.data(), chainBlockSize);

    if (noiseBlockHere)
        noiseReductionBay->processChannels (later.a.data(), later.b.data(), chainBlockSize);

    for (int c = 0; c < later.channels; ++c)
        expanders[(size_t) c]->process (later.b[(size_t) c], later.a[(size_t) c]);

    if (noiseBlockHere)
        noiseReductionBay->endBlock();

    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ended);
    later.workTime =
        std::chrono::seconds (ended.tv_sec - began.tv_sec) + std::chrono::nanoseconds (ended.tv_nsec - began.tv_nsec);
}

void ProcessingChain::finishOldestBlock()
{
    if (blocksInFlight == 0)
        return;

    auto& later = laterBlocks[(size_t) oldestLater];
    const auto started = std::chrono::steady_clock::now();
    channelWorker->waitFor (later.ticket);
    waitTime += std::chrono::steady_clock::now() - started;
    laterWorkTime += later.workTime;
    oldestLater = (oldestLater + 1) % (int) laterBlocks.size();
    --blocksInFlight;

    // The enhancer and the maximizers are this thread's share of the block.
    const auto& plan = later.enhancerPlan;

    for (int c = 0; c < numChannels; ++c)
        enhancementBay->analyseChannel (c, later.a[(size_t) c], plan);

    if (plan.block.runs)
        enhancementBay->linkChannels (plan);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto i = (size_t) c;

        if (plan.block.runs)
            enhancementBay->finishChannel (c, later.a[i], later.b[i], plan);

        if (c < later.channels)
        {
            maximizers[i]->process (later.b[i], later.a[i]);
            outputQueues[i]->write (chainBlockSize, later.a[i]->getData());
        }
    }

    runColumnStep();
}

void ProcessingChain::finishBlockInFlight()
{
    while (blocksInFlight > 0)
        finishOldestBlock();
}

void ProcessingChain::runChannelFront (int channel, bool active)
{
    const auto c = (size_t) channel;

    if (!active)
        return;

    if (!catchingUp)
        dryDelays[c]->writeSamples (blocksA[c], chainBlockSize);

    declippers[c]->process (blocksA[c], blocksB[c], chainBlockSize);
}

void ProcessingChain::runChannelBack (int channel, bool active, const BufferSet& as, const BufferSet& bs)
{
    const auto c = (size_t) channel;
    auto* a = as[c];
    auto* b = bs[c];

    if (active)
        expanders[c]->process (b, a);

    if (enhanceBlock)
        enhancementBay->analyseChannel (channel, a);
}

void ProcessingChain::runChannelEnd (int channel, bool active, const BufferSet& as, const BufferSet& bs, bool limit)
{
    const auto c = (size_t) channel;
    auto* a = as[c];
    auto* b = bs[c];

    if (enhanceBlock)
        enhancementBay->finishChannel (channel, a, b);

    if (active && limit)
        maximizers[c]->process (b, a);
}

bool ProcessingChain::decidePipeline()
{
    if (offlinePasses == 0)
        return false;

    if (soloBlocksLeft > 0)
    {
        if (--soloBlocksLeft > 0)
            return false;

        channelWorker->start();
        workerRunning = true;
    }

    if (!workerRunning)
        return false;

    // Every 64 blocks: when this thread waited longer for the second one than that one worked, its core
    // is busy with something else, and the pass goes on alone for a while rather than wait on it.
    if (++blocksMeasured == 64)
    {
        const auto starved = waitTime > laterWorkTime;
        blocksMeasured = 0;
        waitTime = laterWorkTime = {};

        if (starved)
        {
            finishBlockInFlight();
            channelWorker->stop();
            workerRunning = false;
            soloBlocksLeft = 1024;
            return false;
        }
    }

    return true;
}

void ProcessingChain::beginOfflinePass()
{
    soloBlocksLeft = 0;
    blocksMeasured = 0;
    waitTime = laterWorkTime = {};

    // With one core allowed the second thread would only take turns with this one: it stays asleep.
    if (!ChannelWorker::callerHasTwoCores())
        return;

    if (channelWorker == nullptr)
        channelWorker = std::make_unique<ChannelWorker>();

    channelWorker->start();
    workerRunning = true;
}

void ProcessingChain::endOfflinePass()
{
    finishBlockInFlight();

    if (workerRunning)
        channelWorker->stop();

    workerRunning = false;
    soloBlocksLeft = 0;
}

ProcessingChain::OfflineProcessing::OfflineProcessing (ProcessingChain& chainToUse) : chain (chainToUse)
{
    if (chain.offlinePasses++ == 0)
        chain.beginOfflinePass();
}

ProcessingChain::OfflineProcessing::~OfflineProcessing()
{
    if (--chain.offlinePasses == 0)
        chain.endOfflinePass();
}

//==============================================================================
void ProcessingChain::feedNoiseAnalyzer (const juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() > 0 && buffer.getNumSamples() >= noiseAnalyzer->getHopSize())
        noiseAnalyzer->process (buffer.getReadPointer (0));
}

void ProcessingChain::finishNoiseAnalysis()
{
    noiseAnalyzer->finish();
}
