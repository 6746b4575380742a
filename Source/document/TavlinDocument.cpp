/*
 * Ties the framework's file-based document to a MediaSession: opening checks the file and hands it
 * to the session, saving picks a format and destination and has the session export, closing asks
 * about unsaved changes. loadDocument sets openedFile and formatIndex. saveTo wraps
 * FileBasedDocument::saveAs and reads lastOutcome and lastFailure, set by saveDocument, to tell a
 * cancel, a message already shown and a failure apart. showLoadErrors, set for each opening,
 * decides whether load failures and later preparation failures are shown or only returned. Dialogs
 * and player mode go through the DocumentHost.
 */
#include "TavlinDocument.h"

#include "MediaWindow.h"
#include "TavAudioProcessor.h"

#include "desktop/FileNameBytes.h"
#include "desktop/RegularFile.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

using tavlin::desktop::FileNameBytes;

namespace
{
/** The path with every link in its folder resolved (the file itself need not exist). */
juce::String resolvedPath (const juce::File& file)
{
    // Tries the whole path, then the parent with the file name appended, else keeps the path
    // unchanged: "/link/new.wav" with no "new.wav" resolves "/link" and appends "new.wav".
    char resolved[PATH_MAX];

    if (::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr)
        return juce::String::fromUTF8 (resolved);

    if (::realpath (file.getParentDirectory().getFullPathName().toRawUTF8(), resolved) != nullptr)
        return juce::File (juce::String::fromUTF8 (resolved)).getChildFile (file.getFileName()).getFullPathName();

    return file.getFullPathName();
}
} // namespace

TavlinDocument::TavlinDocument (MediaSession& sessionToUse, TavAudioProcessor& processor, DocumentHost& hostToUse)
    : juce::FileBasedDocument ({}, "*", openTitle, saveTitle), session (sessionToUse), host (hostToUse),
      analysis (processor.getChain(), sessionToUse.getHost())
{
}

TavlinDocument::~TavlinDocument() = default;

void TavlinDocument::setMainWindow (MediaWindow* window)
{
    mainWindow = window;
}

juce::String TavlinDocument::getDocumentTitle()
{
    return FileNameBytes::displayNameOf (getFile());
}

// Nothing is remembered between openings: the getter gives an empty file and the setter ignores
// its argument.
juce::File TavlinDocument::getLastDocumentOpened()
{
    return {};
}

void TavlinDocument::setLastDocumentOpened (const juce::File&) {}

//==============================================================================
juce::String TavlinDocument::getExtensionForFormat (int index)
{
    const auto* format = SaveFormat::find (index);
    return format != nullptr ? juce::String (format->extension) : juce::String();
}

int TavlinDocument::getFormatForExtension (const juce::String& extension)
{
    // An extension not in the table gives format 0, the table's first.
    for (int i = 0; i < numFormats; ++i)
        if (extension.equalsIgnoreCase (SaveFormat::table[i].extension))
            return i;

    return 0;
}

bool TavlinDocument::isSameFile (const juce::File& a, const juce::File& b)
{
    // An empty file is never the same as another, not even another empty one.
    if (a == juce::File() || b == juce::File())
        return false;

    struct stat sa, sb;

    // Device and inode identify one file across links and hard links; when either file is missing,
    // the resolved paths are compared instead.
    if (::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;

    return resolvedPath (a) == resolvedPath (b);
}

juce::File TavlinDocument::getSuggestedSaveAsFile (const juce::File& defaultFile)
{
    auto suggested = FileNameBytes::withExtension (defaultFile, getExtensionForFormat (formatIndex));

    // With "take.ext" taken, "take (2).ext", "take (3).ext" and so on are tried up to 99999; if
    // every one exists, the taken name is returned.
    for (int n = 2; suggested.exists() && n < 100000; ++n)
    {
        auto sibling = FileNameBytes::siblingOf (suggested, FileNameBytes::stemOf (suggested) + " (" + juce::String (n)
                                                                + ")" + FileNameBytes::extensionOf (suggested));

        if (!sibling.exists())
            return sibling;
    }

    return suggested;
}

//==============================================================================
juce::Result TavlinDocument::openMedia (const juce::File& file, bool showErrors)
{
    // Kept for the opened media: a failure to prepare it, told later, is told as its opening's were.
    showLoadErrors = showErrors;

    // The framework refuses a folder or a missing file itself, without asking loadDocument and without
    // saying why: the check says it here. Any other file loadDocument checks.
    if (!file.existsAsFile())
        if (auto regular = tavlin::desktop::RegularFile::check (file); regular.failed())
            return refuseToLoad (file, regular.getErrorMessage());

    // false keeps the framework from showing its own failure message; refuseToLoad and the session
    // report instead.
    return loadFrom (file, false);
}

void TavlinDocument::chooseAndOpenMedia()
{
    juce::FileChooser chooser (openTitle, getLastDocumentOpened(), "*");

    if (chooser.browseForFileToOpen())
        openMedia (chooser.getResult(), true);
}

juce::Result TavlinDocument::refuseToLoad (const juce::File& file, const juce::String& reason)
{
    // FLNM in the text is replaced by the path on a new line; the result fails with the reason
    // whether or not it was shown.
    if (showLoadErrors)
        showFailure (loadFailureTitle,
                     loadFailureText.replace ("FLNM", "\n" + FileNameBytes::forDisplay (file.getFullPathName()))
                         + "\n\n" + reason);

    return juce::Result::fail (loadFailure + " " + reason);
}

juce::Result TavlinDocument::loadDocument (const juce::File& file)
{
    // The opening's one check: a named pipe or a device would hold whatever opens it. The session takes the
    // checked file on.
    auto regular = juce::Result::ok();
    // checked comes back empty on refusal, and regular then holds the reason.
    const auto checked = tavlin::desktop::RegularFile::checked (file, regular);

    if (!checked)
        return refuseToLoad (file, regular.getErrorMessage());

    // A refusal has told why already (when showLoadErrors is set): the session's own message.
    if (session.open (*checked, showLoadErrors).failed())
        return juce::Result::fail (loadFailure);

    // formatIndex follows the opened file's extension, so a save proposes the format it was opened
    // in.
    enterPlayerMode();
    openedFile = file;
    formatIndex = getFormatForExtension (FileNameBytes::extensionOf (file));
    return juce::Result::ok();
}

juce::FileBasedDocument::SaveResult TavlinDocument::saveMedia (bool saveAs)
{
    // Saving over the opened file would be refused in saveDocument, so that case becomes a save-as
    // with a format choice first.
    if (getFile() == openedFile || saveAs)
    {
        if (chooseSaveFormat() == 0)
            return userCancelledSave;

        const auto chosen = chooseSaveFile();

        if (chosen == juce::File())
            return userCancelledSave;

        return saveTo (chosen);
    }

    // A document already saved under another name is saved there again without asking.
    return saveTo (getFile());
}

juce::FileBasedDocument::SaveResult TavlinDocument::saveTo (const juce::File& file)
{
    // These defaults stand when saveAs fails without reaching saveDocument.
    lastOutcome = SaveOutcome::failed;
    lastFailure = saveFailure;

    // The framework's own failure message would follow a question or message the user has answered.
    const auto result = saveAs (file, false, false, false);

    if (result == savedOk)
        return savedOk;

    if (lastOutcome == SaveOutcome::cancelled)
        return userCancelledSave;

    // A "told" outcome has shown its own message, so nothing more is shown, and the result is
    // still a failure.
    if (lastOutcome == SaveOutcome::failed)
        showFailure (saveFailureTitle,
                     saveFailureText.replace ("DCNM", getDocumentTitle())
                             .replace ("FLNM", "\n" + FileNameBytes::forDisplay (file.getFullPathName()))
                         + "\n\n" + lastFailure);

    return failedToWriteToFile;
}

juce::File TavlinDocument::chooseSaveFile()
{
    // The name proposed is the document's, beside the document when it exists, else in Documents.
    auto name = juce::File::createLegalFileName (getDocumentTitle());

    // createLegalFileName can leave nothing of the title.
    if (name.isEmpty())
        name = "unnamed";

    const auto current = getFile();
    // getSuggestedSaveAsFile gives the proposal the format's extension and a name not yet taken.
    const auto proposed = getSuggestedSaveAsFile (
        current.existsAsFile() || current.getParentDirectory().isDirectory()
            ? current.getSiblingFile (name)
            : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (name));

    juce::FileChooser chooser (saveTitle, proposed, "*", true);
    // No overwrite warning here: replacing is confirmed in saveDocument, against the name with the
    // format's extension.
    return chooser.browseForFileToSave (false) ? chooser.getResult() : juce::File();
}

juce::Result TavlinDocument::saveDocument (const juce::File& file)
{
    // The format's extension is forced, so the checks below test the name that will be written.
    const auto out = FileNameBytes::withExtension (file, getExtensionForFormat (formatIndex));

    if (isSameFile (out, openedFile))
    {
        showNoOverwrite();
        lastOutcome = SaveOutcome::told;
        return juce::Result::fail (noOverwriteFailure);
    }

    // A device, pipe, socket or folder at the name is refused before anything is asked.
    if (auto destination = tavlin::desktop::RegularFile::checkDestination (out); destination.failed())
    {
        lastOutcome = SaveOutcome::failed;
        lastFailure = saveFailure + " " + destination.getErrorMessage();
        return juce::Result::fail (lastFailure);
    }

    // With askBeforeReplacing false an existing file is replaced without a question.
    if (out.exists() && askBeforeReplacing && !confirmReplace (out))
    {
        lastOutcome = SaveOutcome::cancelled;
        return juce::Result::fail (userCancelledFailure);
    }

    // An existing copy stays until the new one is complete: the export moves it into place only then, and
    // returns only after that.
    if (const auto saved = session.save (out, formatIndex, qualityIndex); saved.failed())
    {
        lastOutcome = SaveOutcome::failed;
        lastFailure = saveFailure + " " + saved.getErrorMessage();
        return juce::Result::fail (lastFailure);
    }

    lastOutcome = SaveOutcome::written;
    return juce::Result::ok();
}

void TavlinDocument::mediaPreparationFailed (const juce::File& media, const juce::String& reason, bool playable)
{
    // A failure for a file that is no longer the opened one is ignored.
    if (openedFile == juce::File() || media != openedFile)
        return;

    const auto name = FileNameBytes::displayNameOf (media);

    // Unplayable media is unloaded even when no message is shown.
    if (!playable)
        unloadMedia();

    if (!showLoadErrors)
        return;

    if (playable)
        showFailure (preparationFailureTitle,
                     "The sound of \"" + name + "\" could not be prepared for its waveform and analysis.\n\n" + reason);
    else
        showFailure (loadFailureTitle,
                     loadFailureText.replace ("FLNM", "\n" + FileNameBytes::forDisplay (media.getFullPathName()))
                         + "\n\n" + reason);
}

juce::Result TavlinDocument::closeMedia()
{
    auto answer = savedOk;

    // Only a changed document that has a file is asked about.
    if (hasChangedSinceSaved() && getFile() != juce::File())
    {
        const auto choice = askApplyBeforeClosing();
        // 1 ("Yes") saves in place, 2 ("No") closes without saving, anything else (Cancel, 0)
        // cancels the close.
        answer = choice == 1 ? saveMedia (false) : (choice == 2 ? savedOk : userCancelledSave);
    }

    // A failed or cancelled save leaves the media open.
    if (answer == failedToWriteToFile)
        return juce::Result::fail (saveFailure);

    if (answer == userCancelledSave)
        return juce::Result::fail (closeCancelledFailure);

    unloadMedia();
    return juce::Result::ok();
}

void TavlinDocument::unloadMedia()
{
    session.close();

    if (mainWindow != nullptr)
        mainWindow->setName ({});

    setFile ({});
    openedFile = juce::File();

    // The file kept for analysis is deleted from disk when the media is unloaded.
    if (analysisFile.existsAsFile())
        analysisFile.deleteFile();

    analysisFile = juce::File();
    setChangedFlag (false);
}

//==============================================================================
void TavlinDocument::analyzeMedia (const juce::File& file)
{
    analysisFile = file;
    // Earlier results are cleared even when analysis is turned off.
    analysis.clearResults();

    // Learning runs only when findNoise reports a noise-only stretch.
    if (isAnalyzeEnabled() && analysis.findNoise (file))
        learnFromRegion();
}

void TavlinDocument::learnFromRegion()
{
    analysis.learnFromRegion (analysisFile);
}

//==============================================================================
double TavlinDocument::getPlayerPosition()
{
    return session.getCurrentTime();
}

int TavlinDocument::chooseSaveFormat()
{
    return host.chooseSaveFormat();
}

void TavlinDocument::showNoOverwrite()
{
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, noOverwriteTitle, noOverwriteText, "OK");
}

bool TavlinDocument::confirmReplace (const juce::File& out)
{
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, replaceTitle,
                                               replaceText.replace ("DCNM", FileNameBytes::displayNameOf (out)), "OK",
                                               "Cancel", nullptr, nullptr);
}

juce::String TavlinDocument::getApplyQuestionText() const
{
    return applyText.replace ("DCNM", FileNameBytes::displayNameOf (openedFile));
}

int TavlinDocument::askApplyBeforeClosing()
{
    // The framework's three-button box puts "No" second and gives Escape to the last button.
    juce::AlertWindow box (applyTitle, getApplyQuestionText(), juce::MessageBoxIconType::QuestionIcon);
    // The ids match closeMedia: Yes is 1 (Return or y), Cancel 0 (Escape or c), No 2 (n).
    box.addButton ("Yes", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress ('y'));
    box.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress ('c'));
    box.addButton ("No", 2, juce::KeyPress ('n'));

    // The margins the look gives its own boxes.
    if (dynamic_cast<juce::LookAndFeel_V4*> (&box.getLookAndFeel()) != nullptr)
    {
        constexpr int margin = 50;
        // The box grows by 50 in each direction around its centre, and each button moves 25 right
        // and 40 down.
        box.setBounds (box.getBounds().withSizeKeepingCentre (box.getWidth() + margin, box.getHeight() + margin));

        for (auto* child : box.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                button->setBounds (button->getBounds() + juce::Point<int> (margin / 2, 40));
    }

    return box.runModalLoop();
}

bool TavlinDocument::isAnalyzeEnabled()
{
    return host.isAnalyzeEnabled();
}

void TavlinDocument::showFailure (const juce::String& title, const juce::String& message)
{
    // Logged as well as shown; the box is asynchronous, so the caller goes on without waiting.
    juce::Logger::writeToLog (title + " " + message);
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK");
}

void TavlinDocument::enterPlayerMode()
{
    host.enterPlayerMode();
}
