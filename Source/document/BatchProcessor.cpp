/*
 * Walks an input folder tree and, through the Host, opens each regular file as media, waits until
 * it is ready, applies the run's settings and saves a processed copy at the matching place of an
 * output tree, counting every outcome in summary. processDirectory resets summary and visited,
 * refuses a bad pair of folders through checkFolders, records the resolved roots, then starts
 * walk. walk handles a folder's files through processFile before it goes down into its subfolders.
 * processFile takes a free name from chooseDestination and waits in waitUntilReady, which runs the
 * message loop in waitSliceMs slices. Any false return ends the whole walk, and describe turns the
 * summary into the closing message.
 */
#include "BatchProcessor.h"

#include "desktop/FileNameBytes.h"
#include "desktop/RegularFile.h"

#include <cstdlib>

using tavlin::desktop::FileNameBytes;

juce::String BatchProcessor::Summary::describe() const
{
    // Caps both listed skipped files and listed problems: with 11 problems, 8 are listed and "(3
    // more)" follows.
    constexpr int maxLines = 8;

    // What else the run did: copies written over an earlier run's, and the files it left aside.
    juce::String details;

    // The details are appended to the cancel and completion messages, and to the incomplete one,
    // but never to a refusal, which shows only its reason.
    if (replaced > 0)
        details << "\n\n" << replaced << (replaced == 1 ? " earlier copy was" : " earlier copies were") << " replaced.";

    if (skipped > 0)
    {
        details << "\n\n"
                << skipped << (skipped == 1 ? " file was" : " files were")
                << " skipped (not media that Tavlin can open):";

        for (int i = 0; i < juce::jmin (maxLines, skippedFiles.size()); ++i)
            details << "\n" << skippedFiles[i];

        if (skippedFiles.size() > maxLines)
            details << "\n(" << (skippedFiles.size() - maxLines) << " more)";
    }

    // The order of these checks decides the message: a cancel is reported as a cancel even when
    // problems were recorded before it.
    if (cancelled)
        return "Batch File Processing was canceled." + details;

    if (refused)
        return problems.joinIntoString ("\n");

    if (completed())
        return "Batch File Processing has completed." + details;

    juce::String text = "Batch File Processing did not complete: ";

    // With 5 saved and 2 not saved this reads "2 of 7 files could not be saved."; with none
    // unsaved, the problems can only come from output folders.
    if (notSaved > 0)
        text << notSaved << " of " << (saved + notSaved) << " files could not be saved.";
    else
        text << "part of the output could not be written.";

    for (int i = 0; i < juce::jmin (maxLines, problems.size()); ++i)
        text << "\n" << problems[i];

    if (problems.size() > maxLines)
        text << "\n(" << (problems.size() - maxLines) << " more)";

    return text + details;
}

BatchProcessor::BatchProcessor (Host& hostToUse, double timeLimitMs) : host (hostToUse), readyTimeLimitMs (timeLimitMs)
{
}

bool BatchProcessor::processDirectory (const juce::File& input, const juce::File& output)
{
    // Both are reset, so one BatchProcessor can run again; without this, folders visited by an
    // earlier run would be passed over.
    summary = {};
    visited.clear();

    // A refused pair is recorded before any output folder is created or any file is opened.
    auto refusal = checkFolders (input, output);

    if (refusal.isNotEmpty())
    {
        summary.refused = true;
        summary.problems.add (refusal);
        return false;
    }

    // inputFolder is kept for the relative paths of skipped files; the resolved roots are compared
    // against every folder the walk meets.
    inputFolder = input;
    inputRoot = resolvedPath (input);
    outputRoot = resolvedPath (output);
    return walk (input, output);
}

juce::String BatchProcessor::checkFolders (const juce::File& input, const juce::File& output)
{
    if (!input.isDirectory())
        return "The input folder \"" + input.getFullPathName() + "\" does not exist.";

    if (isWithin (resolvedPath (output), resolvedPath (input)))
        return "The output folder cannot be the input folder or lie inside it. Please choose an output folder "
               "outside \""
               + input.getFullPathName() + "\".";

    return {};
}

juce::String BatchProcessor::resolvedPath (const juce::File& file)
{
    // The nearest part of the path that exists is resolved; the rest is appended as it stands.
    juce::StringArray rest;
    // Climbs to the nearest existing ancestor, collecting the missing names: for "/a/link/new/out"
    // with only "/a/link" existing, rest becomes "new", "out", and "/a/link" is resolved to its
    // target. The loop also stops at the root, whose parent is itself.
    auto existing = file;

    while (!existing.exists() && FileNameBytes::parentOf (existing) != existing)
    {
        rest.insert (0, FileNameBytes::nameOf (existing));
        existing = FileNameBytes::parentOf (existing);
    }

    juce::String path = existing.getFullPathName();

    // realpath given nullptr allocates the result, hence the free; when it fails the unresolved
    // path stands.
    if (auto* real = ::realpath (existing.getFullPathName().toRawUTF8(), nullptr))
    {
        path = FileNameBytes::textOf (real);
        std::free (real);
    }

    for (auto& part : rest)
        path = FileNameBytes::childOf (juce::File (path), part).getFullPathName();

    return path;
}

bool BatchProcessor::isWithin (const juce::String& path, const juce::String& folder)
{
    // The separator keeps "/music2" from counting as inside "/music"; the test is textual and
    // case-sensitive, so both paths must be resolved first.
    const auto withSeparator = folder.endsWithChar ('/') ? folder : folder + "/";
    return path == folder || path.startsWith (withSeparator);
}

juce::File BatchProcessor::chooseDestination (const juce::File& folder, const juce::File& input,
                                              const std::function<juce::File (const juce::File&)>& savedFileFor,
                                              std::set<juce::String>& claimed)
{
    // claimed holds saved-file names, not candidate names, because the host may change the
    // extension: two inputs "clip.mov" and "clip.avi" that save under one format's extension would
    // collide, so the second becomes "clip (2).avi".
    auto candidate = FileNameBytes::childOf (folder, FileNameBytes::nameOf (input));

    for (int number = 2; claimed.count (FileNameBytes::nameOf (savedFileFor (candidate))) != 0; ++number)
        candidate = FileNameBytes::childOf (folder, FileNameBytes::stemOf (input) + " (" + juce::String (number) + ")"
                                                        + FileNameBytes::extensionOf (input));

    claimed.insert (FileNameBytes::nameOf (savedFileFor (candidate)));
    return candidate;
}

bool BatchProcessor::walk (const juce::File& input, const juce::File& output)
{
    // A cancel deep in the tree makes every enclosing walk return false too.
    if (summary.cancelled)
        return false;

    const auto realInput = resolvedPath (input);
    // visited holds resolved paths, so a folder reached again through a link is entered once.
    visited.insert (realInput);

    // An output folder is made for every input folder entered, whether or not it holds media.
    if (!output.createDirectory())
    {
        summary.problems.add ("The folder \"" + output.getFullPathName() + "\" could not be created.");
        return false;
    }

    // Checked at every level, not only at the root: an existing link at this name in the output
    // tree could lead back into the input.
    if (isWithin (resolvedPath (output), inputRoot))
    {
        summary.problems.add ("The folder \"" + output.getFullPathName() + "\" leads into the input folder.");
        return false;
    }

    // Names are claimed per output folder, so they only need to be distinct within one folder.
    std::set<juce::String> claimed;

    // Named pipes, devices and the like are no media: they are never opened.
    for (auto& file : FileNameBytes::listFolder (input, false, false))
        if (tavlin::desktop::RegularFile::is (file) && !processFile (file, output, claimed))
            return false;

    for (auto& folder : FileNameBytes::listFolder (input, true, true))
    {
        // A folder is a link when its resolved path differs from its name appended to this
        // folder's resolved path.
        const auto real = resolvedPath (folder);
        const auto isLink =
            real != FileNameBytes::childOf (juce::File (realInput), FileNameBytes::nameOf (folder)).getFullPathName();

        // A link to a folder of the input tree is left to the folder's own path; a link that leads back
        // to a folder of this run, or into the output tree, is not followed.
        if ((isLink && isWithin (real, inputRoot)) || visited.count (real) != 0 || isWithin (real, outputRoot))
            continue;

        // A false from any subfolder ends the whole run, not only that branch.
        if (!walk (folder, FileNameBytes::childOf (output, FileNameBytes::nameOf (folder))))
            return false;
    }

    return true;
}

bool BatchProcessor::processFile (const juce::File& file, const juce::File& outputFolder,
                                  std::set<juce::String>& claimed)
{
    // An Escape pressed while the file before was saved ends the run here.
    if (host.isCancelKeyDown())
    {
        summary.cancelled = true;
        return false;
    }

    // A file that does not open as media is counted as skipped and the run goes on.
    if (!host.loadMedia (file))
    {
        ++summary.skipped;
        summary.skippedFiles.add (FileNameBytes::forDisplay (file.getRelativePathFrom (inputFolder)));
        return true;
    }

    // The name is chosen once the document knows the file, and so its format.
    auto destination = chooseDestination (
        outputFolder, file, [this] (const juce::File& f) { return host.getSavedFile (f); }, claimed);

    // waitUntilReady has already counted the file as not saved; the run goes on unless the wait
    // ended in a cancel.
    if (!waitUntilReady (file))
        return !summary.cancelled;

    // Settings are applied to each file after it is loaded, just before its save.
    host.applySettings();
    // Taken before the save, since the saved file exists afterwards in any case.
    const auto replacing = host.getSavedFile (destination).exists();

    if (host.saveMedia (destination))
    {
        ++summary.saved;

        if (replacing)
            ++summary.replaced;
    }
    else
    {
        ++summary.notSaved;
        summary.problems.add ("\"" + FileNameBytes::forDisplay (host.getSavedFile (destination).getFullPathName())
                              + "\" could not be saved.");
    }

    return true;
}

bool BatchProcessor::waitUntilReady (const juce::File& file)
{
    // The limit runs from the first check; with the default 600000 ms, a file still not ready
    // after ten minutes is given up.
    const auto start = host.getMillisecondCounter();
    const auto name = "\"" + FileNameBytes::forDisplay (file.getFullPathName()) + "\"";

    for (;;)
    {
        if (host.isCancelKeyDown())
        {
            summary.cancelled = true;
            return false;
        }

        // Readiness is checked before the failure, so a file that is ready in this pass is saved.
        if (host.isReadyToExport())
            return true;

        const auto failure = host.getPreparationFailure();

        if (failure.isNotEmpty() || host.getMillisecondCounter() - start > readyTimeLimitMs)
        {
            ++summary.notSaved;
            summary.problems.add (failure.isNotEmpty() ? name + " could not be prepared: " + failure
                                                       : name + " did not get ready to be saved in time.");
            return false;
        }

        // Running the message loop lets the import, extraction and analysis move on, and lets the
        // host see key presses.
        host.runMessageLoop (waitSliceMs);
    }
}
