/*
 * Adapts the processing chain to the JUCE AudioProcessor interface. Audio, parameter, program-free
 * state and latency queries are forwarded to the chain. playConfigChanged, latencyChanged and
 * restateParameter pass their values on to the base class and the host. The public
 * setPlayConfigDetails goes the other way, to the chain, so the base-class version is named
 * explicitly wherever the processor's own bus details must change. The rest is fixed metadata: one
 * program, no MIDI, channels paired as stereo and no tail.
 */
#include "TavAudioProcessor.h"

TavAudioProcessor::TavAudioProcessor()
{
    // The call is qualified because the plain name resolves to this class's function, which only
    // configures the chain. Here the base class needs the chain's starting configuration.
    juce::AudioProcessor::setPlayConfigDetails (chain.getNumInputChannels(), chain.getNumOutputChannels(),
                                                chain.getSampleRate(), chain.getBlockSize());
    setLatencySamples (chain.getLatencySamples());
}

TavAudioProcessor::~TavAudioProcessor() = default;

//==============================================================================
void TavAudioProcessor::playConfigChanged (int inputChannels, int outputChannels, double sampleRate, int blockSize)
{
    // This call is also qualified, so the new details reach the base class instead of going back
    // into the chain.
    juce::AudioProcessor::setPlayConfigDetails (inputChannels, outputChannels, sampleRate, blockSize);
}

void TavAudioProcessor::latencyChanged (int samples)
{
    setLatencySamples (samples);
}

void TavAudioProcessor::restateParameter (int index, float value)
{
    // Goes through this class's setParameterNotifyingHost, which calls the base-class version, so
    // the host hears of the change.
    setParameterNotifyingHost (index, value);
}

void TavAudioProcessor::setPlayConfigDetails (int numIns, int numOuts, double sampleRate, int blockSize)
{
    // Using this name on the processor configures the chain. The processor's own details change
    // only through the qualified base call.
    chain.setPlayConfig (numIns, numOuts, sampleRate, blockSize);
}

//==============================================================================
const juce::String TavAudioProcessor::getName() const
{
    return "Tavlin";
}

int TavAudioProcessor::getLatencyFor (double sampleRate, int hostBlockSize) const
{
    // The latency for a given sample rate and host block size, as the chain computes it.
    return chain.getLatencyFor (sampleRate, hostBlockSize);
}

void TavAudioProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    chain.prepare (sampleRate, blockSize);
}

// Empty: the chain stays as prepareToPlay left it.
void TavAudioProcessor::releaseResources() {}

void TavAudioProcessor::reset()
{
    chain.reset();
}

// Lets a caller process fewer samples than the buffer holds. The channel counts come from the base
// class's bus layout.
void TavAudioProcessor::processBlockWithSize (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&, int count)
{
    // A count of 0 stands for the buffer's own length.
    chain.process (buffer, count != 0 ? count : buffer.getNumSamples(), getTotalNumInputChannels(),
                   getTotalNumOutputChannels());
}

void TavAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Always processes the whole buffer.
    chain.process (buffer, buffer.getNumSamples(), getTotalNumInputChannels(), getTotalNumOutputChannels());
}

void TavAudioProcessor::setWashWindow (SpectrumColumnSink* washWindow)
{
    chain.setWashWindow (washWindow);
}

void TavAudioProcessor::feedNoiseAnalyzer (const juce::AudioBuffer<float>& buffer)
{
    chain.feedNoiseAnalyzer (buffer);
}

void TavAudioProcessor::finishNoiseAnalysis()
{
    chain.finishNoiseAnalysis();
}

//==============================================================================
const juce::String TavAudioProcessor::getInputChannelName (int channelIndex) const
{
    // Channels are named by their 1-based number, so index 0 is "1".
    return juce::String (channelIndex + 1);
}

const juce::String TavAudioProcessor::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

// Every channel is reported as part of a stereo pair.
bool TavAudioProcessor::isInputChannelStereoPair (int) const
{
    return true;
}

bool TavAudioProcessor::isOutputChannelStereoPair (int) const
{
    return true;
}

bool TavAudioProcessor::silenceInProducesSilenceOut() const
{
    // False, so a host should not skip calling the processor on silent input.
    return false;
}

double TavAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool TavAudioProcessor::acceptsMidi() const
{
    return false;
}

bool TavAudioProcessor::producesMidi() const
{
    return false;
}

bool TavAudioProcessor::hasEditor() const
{
    return true;
}

// A single fixed program; selecting or renaming programs changes nothing.
int TavAudioProcessor::getNumPrograms()
{
    return 1;
}

int TavAudioProcessor::getCurrentProgram()
{
    return 0;
}

void TavAudioProcessor::setCurrentProgram (int) {}

const juce::String TavAudioProcessor::getProgramName (int)
{
    return "Default";
}

void TavAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
int TavAudioProcessor::getNumParameters()
{
    // A fixed count from this class; each index is passed to the chain as given.
    return numParameters;
}

const juce::String TavAudioProcessor::getParameterName (int index)
{
    return chain.getParameterName (index);
}

float TavAudioProcessor::getParameterDefaultValue (int index)
{
    return chain.getParameterDefaultValue (index);
}

float TavAudioProcessor::getParameter (int index)
{
    return chain.getParameter (index);
}

void TavAudioProcessor::setParameter (int index, float value)
{
    chain.setParameter (index, value);
}

const juce::String TavAudioProcessor::getParameterText (int index)
{
    return chain.getParameterText (index);
}

void TavAudioProcessor::setParameterNotifyingHost (int index, float value)
{
    // The base-class call is deprecated in JUCE, so the warning is silenced only around this one
    // line.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    juce::AudioProcessor::setParameterNotifyingHost (index, value);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

void TavAudioProcessor::resetToDefaults()
{
    chain.resetToDefaults();
}

void TavAudioProcessor::actionListenerCallback (const juce::String& message)
{
    chain.actionListenerCallback (message);
}

//==============================================================================
void TavAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The chain serializes the state. setStateInformation drops the chain's success result, while
    // restoreState returns it.
    chain.getState (destData);
}

void TavAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    chain.restoreState (data, sizeInBytes);
}

bool TavAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    return chain.restoreState (data, sizeInBytes);
}
