/*
 * Prepares share copies of the open media and hands them to a chosen service. showServicePicker
 * reserves an empty, numbered file in the host's temporary folder, registers it as a share copy,
 * and asks presentSharePicker to show the services. The chosen service comes back through a
 * weak-referenced callback to sharingServicePickerDidChooseSharingService, which exports the
 * processed media into that file and passes the file to the service. The running number only
 * grows, so successive shares in one run never repeat a name.
 */
#include "MediaSharing.h"

#include "TemporaryFiles.h"

#include "desktop/FileNameBytes.h"

using tavlin::desktop::FileNameBytes;

MediaSharing::MediaSharing (SessionHost& hostToUse, const OpenedMedia& mediaToUse,
                            std::function<juce::Result (const juce::File&)> exportCopyToUse)
    : host (hostToUse), media (mediaToUse), exportCopy (std::move (exportCopyToUse))
{
}

void MediaSharing::showServicePicker()
{
    // No share without a media file opened by path.
    if (media.currentFile == juce::File())
        return;

    const auto folder = host.getTemporaryFolder();

    if (folder == juce::File() || !folder.isDirectory())
        return;

    // Named after the media; the content is always a QuickTime movie, and so is the ending. The name is
    // cut where needed to stay within the file system's limit, and the copy goes at quit.
    const auto n = shareCount++;
    const auto ending = "-" + juce::String (n) + ".mov";
    // The stem is cut so that stem plus ending fits maxNameBytes. For example, the third share's
    // ending "-3.mov" takes 6 bytes of the limit.
    const auto name = FileNameBytes::truncated (FileNameBytes::stemOf (media.currentFile),
                                                FileNameBytes::maxNameBytes - (size_t) ending.length());
    shareFile = FileNameBytes::childOf (folder, name + ending);
    // The empty file is made and registered at once, so it goes at quit even if no service is ever
    // chosen.
    shareFile.create();
    TemporaryFiles::addShareCopy (shareFile);

    if (presentSharePicker == nullptr)
        return;

    // The picker may answer after this object is gone; the weak reference turns such a late choice
    // into nothing.
    juce::WeakReference<MediaSharing> self (this);
    presentSharePicker (
        [self] (const ShareService* service)
        {
            if (auto* sharing = self.get())
                sharing->sharingServicePickerDidChooseSharingService (service);
        });
}

void MediaSharing::sharingServicePickerDidChooseSharingService (const ShareService* service)
{
    // A null service means the picker was dismissed, and the share file stays empty.
    if (service == nullptr || shareFile == juce::File())
        return;

    // A copy of the path is taken, so the export and the service use the same file even if
    // shareFile changes while the export runs.
    const auto file = shareFile;
    file.deleteFile();

    if (const auto saved = exportCopy (file); saved.failed())
    {
        host.showWarning ("Error writing to file...",
                          "The media could not be prepared for sharing.\n\n" + saved.getErrorMessage());
        return;
    }

    // A service without a perform action counts as handled; a warning appears only when perform
    // returns false.
    if (service->perform != nullptr && !service->perform (file))
        host.showWarning ("Sharing failed", "\"" + service->title + "\" could not be started.");
}
