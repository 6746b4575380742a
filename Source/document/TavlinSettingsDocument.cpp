/*
 * Loads and saves processor presets as single files. Loading refuses any path that is not a
 * regular file, caps the size at maxPresetBytes, reads the file whole and hands the bytes to the
 * processor's restoreState. Saving asks the processor for its state, writes it only if
 * StateBlob::read accepts it and it fits the same cap, and writes it beside the target before
 * moving it into place. No last-opened file is kept, so choosers start with no initial file.
 */
#include "TavlinSettingsDocument.h"

#include "StateBlob.h"
#include "TavAudioProcessor.h"

#include "desktop/FileNameBytes.h"
#include "desktop/PartialFile.h"
#include "desktop/RegularFile.h"

namespace
{
// getStateInformation replaces the whole block; one it leaves alone still holds these zero bytes.
constexpr size_t initialBlockBytes = 65536;
} // namespace

TavlinSettingsDocument::TavlinSettingsDocument (TavAudioProcessor& processorToUse)
    : juce::FileBasedDocument (".tvp", "*", "Select a settings file to open...", "Save settings as..."),
      processor (processorToUse)
{
}

TavlinSettingsDocument::~TavlinSettingsDocument() = default;

juce::Result TavlinSettingsDocument::loadPreset (const juce::File& file, bool showMessageOnFailure)
{
    // The framework would call a folder a file that does not exist; the check says what it is.
    auto regular = tavlin::desktop::RegularFile::check (file);

    // Only a regular file reaches the framework's loadFrom, which in turn calls loadDocument.
    if (regular.wasOk())
        return loadFrom (file, showMessageOnFailure);

    if (showMessageOnFailure)
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::WarningIcon, "Failed to open file...",
            juce::String ("There was an error while trying to load the file: FLNM")
                    .replace ("FLNM", "\n" + tavlin::desktop::FileNameBytes::forDisplay (file.getFullPathName()))
                + "\n\n" + regular.getErrorMessage());

    // The check's own failure is returned, so the caller gets the reason even when no message is
    // shown.
    return regular;
}

void TavlinSettingsDocument::loadPresetInteractive()
{
    juce::FileChooser chooser ("Select a settings file to open...", getLastDocumentOpened(), "*");

    if (chooser.browseForFileToOpen())
        loadPreset (chooser.getResult(), true);
}

juce::String TavlinSettingsDocument::getDocumentTitle()
{
    return getFile().getFileName();
}

juce::Result TavlinSettingsDocument::loadDocument (const juce::File& file)
{
    // Existence is tested first, so a missing file gets its own reason rather than the
    // regular-file check's.
    if (!file.exists())
        return juce::Result::fail ("The preset file could not be found.");

    // A named pipe or a device would hold the read below forever.
    if (auto regular = tavlin::desktop::RegularFile::check (file); regular.failed())
        return regular;

    // The size is checked before reading, so an oversized file is never loaded into memory: a
    // 65536-byte file fails here, while a 65535-byte one is read.
    if (file.getSize() > maxPresetBytes)
        return juce::Result::fail ("The file is too large to be a Tavlin preset (at most "
                                   + juce::String (maxPresetBytes) + " bytes).");

    juce::MemoryBlock data;

    // A read shorter than the reported size fails instead of restoring a truncated blob.
    if (!file.loadFileAsData (data) || (juce::int64) data.getSize() != file.getSize())
        return juce::Result::fail ("The preset file could not be read.");

    if (!processor.restoreState (data.getData(), (int) data.getSize()))
        return juce::Result::fail ("The file does not hold Tavlin settings.");

    return juce::Result::ok();
}

juce::Result TavlinSettingsDocument::saveDocument (const juce::File& file)
{
    juce::MemoryBlock block (initialBlockBytes, true);
    processor.getStateInformation (block);

    // Only a block that parses as a state blob is written, so a save cannot leave a file that
    // loadDocument would reject.
    if (StateBlob::read (block.getData(), block.getSize()) == nullptr)
        return juce::Result::fail ("Tavlin could not produce its settings.");

    // This is the same cap loadDocument enforces, so every preset that saves can load again.
    if ((juce::int64) block.getSize() > maxPresetBytes)
        return juce::Result::fail ("The settings are too large for a preset file.");

    if (file.isDirectory())
        return juce::Result::fail ("A folder of that name is in the way.");

    // Written beside the target first, so a failure leaves the target as it was.
    tavlin::desktop::PartialFile temporary (file);

    {
        // The inner scope closes the stream before the size check and the move below.
        juce::FileOutputStream out (temporary.getFile());

        if (!out.openedOk() || !out.write (block.getData(), block.getSize()))
            return juce::Result::fail ("The preset file could not be written.");

        // Flushing before the status check makes errors from buffered writes show up here.
        out.flush();

        if (out.getStatus().failed())
            return juce::Result::fail ("The preset file could not be written: " + out.getStatus().getErrorMessage());
    }

    juce::String error;

    // A temporary file of the wrong size is never moved over the target, and the move's error text
    // is appended only when there is one.
    if (temporary.getFile().getSize() != (juce::int64) block.getSize() || !temporary.moveIntoPlace (error))
        return juce::Result::fail ("The preset file could not be written." + (error.isEmpty() ? "" : " " + error));

    return juce::Result::ok();
}

juce::File TavlinSettingsDocument::getLastDocumentOpened()
{
    return {};
}

void TavlinSettingsDocument::setLastDocumentOpened (const juce::File&) {}
