#pragma once

#include "BatchProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MediaSession;
class TavAudioProcessor;
class TavlinDocument;

/** A batch run's host in the running application: the media document opens and saves each file, the
    processor takes the run's settings, the framework gives the message loop, the clock and the Escape key.

    An Escape pressed in any of the program's windows while the host lives is kept, so that one press,
    however short, cancels the run at the next file's step. Copies of an earlier run are replaced without a
    question: an unattended run does not wait for a person.
*/
class ApplicationBatchHost : public BatchProcessor::Host, private juce::KeyListener
{
public:
    /** The document opens and saves in session; settings is a state blob of the processor, kept for the
        whole run. isStopRequested (when given) stops the run after the file at hand, as Escape does.
    */
    ApplicationBatchHost (TavlinDocument& document, MediaSession& session, TavAudioProcessor& processor,
                          const juce::MemoryBlock& settings, std::function<bool()> isStopRequested = {});
    ~ApplicationBatchHost() override;

    bool loadMedia (const juce::File& file) override;
    bool isReadyToExport() override;
    juce::String getPreparationFailure() override;
    void applySettings() override;
    juce::File getSavedFile (const juce::File& destination) override;
    bool saveMedia (const juce::File& destination) override;
    bool isCancelKeyDown() override;
    void runMessageLoop (int ms) override;
    double getMillisecondCounter() override;

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;

    TavlinDocument& document;
    MediaSession& session;
    TavAudioProcessor& processor;
    const juce::MemoryBlock& settings;
    std::function<bool()> isStopRequested;
    juce::Array<juce::Component::SafePointer<juce::Component>> listenedTo;
    bool escapePressed = false;

    JUCE_DECLARE_NON_COPYABLE (ApplicationBatchHost)
};
