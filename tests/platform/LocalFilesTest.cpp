// Files as the file system has them: names that are bytes (not always valid UTF-8), hidden partial files
// within the 255-byte name limit and their removal after a crash, saves over existing files (their mode,
// links written through, devices, pipes, sockets and folders refused), the refusal of paths that are no
// regular file, and sound that no decoder takes.

#include "MediaFixtures.h"

#include "desktop/FileNameBytes.h"
#include "desktop/PartialFile.h"
#include "desktop/RegularFile.h"
#include "media/SoundProbe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

using tavlin::desktop::FileNameBytes;
using tavlin::desktop::PartialFile;
using tavlin::desktop::RegularFile;
using tavlin::test::ScratchFolder;

namespace
{
// Builds a juce::String from raw bytes through FileNameBytes::textOf, so that paths that are not
// valid UTF-8 can be made; bytesOf is expected to give the same bytes back.
juce::String bytes (const char* raw)
{
    return FileNameBytes::textOf (raw);
}

void makeOld (const juce::File& file)
{
    // Sets access and modification to one fixed time far in the past, so that removeStale counts
    // the file as old; files left at their current time are kept.
    const utimbuf times { 1000000000, 1000000000 };
    ASSERT_EQ (::utime (file.getFullPathName().toRawUTF8(), &times), 0);
}

/** Writes text through a partial file for destination and moves it into place; the error, empty when placed. */
juce::String saveThrough (const juce::File& destination, const juce::String& text)
{
    PartialFile partial (destination);

    if (!partial.getFile().replaceWithText (text))
        return "the partial file could not be written";

    juce::String error;

    // A failed move that leaves the error empty is turned into a text of its own, so a silent
    // refusal cannot pass as a success; callers take an empty return to mean the file was placed.
    if (!partial.moveIntoPlace (error) && error.isEmpty())
        return "refused without a text";

    return error;
}

struct stat lstatOf (const juce::File& file)
{
    // Zeroed, so a failed lstat, already reported with its path, hands back zeros rather than
    // garbage.
    struct stat info
    {
    };
    EXPECT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &info), 0) << file.getFullPathName();
    return info;
}

juce::String linkTargetOf (const juce::File& file)
{
    char target[4096] {};
    // readlink writes no terminator, so the length it returns bounds the text; for a path that is
    // no link it gives -1, which ends as an empty string.
    const auto length = ::readlink (file.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
    return length > 0 ? juce::String (target, (size_t) length) : juce::String();
}

/** The partial files left in a folder. */
juce::StringArray partialsIn (const juce::File& folder)
{
    juce::StringArray names;

    // Partial names begin with a dot, so hidden entries must be included in the listing.
    for (const auto& f : FileNameBytes::listFolder (folder, false, true))
        if (PartialFile::isPartialName (FileNameBytes::nameOf (f)))
            names.add (FileNameBytes::nameOf (f));

    return names;
}

/** A socket bound at a path for as long as it lives. */
class BoundSocket
{
public:
    // The socket file appears at the path once bind succeeds. The path is copied into sun_path,
    // cut to its size, and bound stays false if either socket or bind fails.
    explicit BoundSocket (const juce::File& file) : descriptor (::socket (AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        file.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
        bound = descriptor >= 0 && ::bind (descriptor, (const sockaddr*) &address, sizeof (address)) == 0;
    }

    ~BoundSocket()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    bool bound = false;

private:
    int descriptor;
};
} // namespace

// For paths that are valid UTF-8, including a hidden name, several dots, a dot in a folder's name
// and a trailing dot, each FileNameBytes function must match its framework counterpart.
TEST (FileNameBytesTest, AgreesWithTheFrameworkOnValidNames)
{
    for (auto* path : { "/a/b/clip.wav", "/a/b/clip", "/a/.hidden", "/a/b/archive.tar.gz", "/a/b.d/name",
                        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): split to end the hex escapes
                        "/a/b/\xc3\xbc"
                        "n\xc3\xaf"
                        "c\xc3\xb6"
                        "d\xc3\xa9.flac",
                        "/x", "/a/b/trailing." })
    {
        SCOPED_TRACE (path);
        const juce::File file (bytes (path));
        EXPECT_EQ (FileNameBytes::nameOf (file), file.getFileName());
        EXPECT_EQ (FileNameBytes::extensionOf (file), file.getFileExtension());
        EXPECT_EQ (FileNameBytes::stemOf (file), file.getFileNameWithoutExtension());
        EXPECT_EQ (FileNameBytes::parentOf (file), file.getParentDirectory());
        // withExtension takes the extension with or without its dot, and an empty one drops it,
        // just as withFileExtension does.
        EXPECT_EQ (FileNameBytes::withExtension (file, ".mov"), file.withFileExtension (".mov"));
        EXPECT_EQ (FileNameBytes::withExtension (file, "mp3"), file.withFileExtension ("mp3"));
        EXPECT_EQ (FileNameBytes::withExtension (file, {}), file.withFileExtension ({}));
        EXPECT_EQ (FileNameBytes::siblingOf (file, "other.aif"), file.getSiblingFile ("other.aif"));
        EXPECT_TRUE (FileNameBytes::isValidUtf8 (file.getFullPathName()));
        EXPECT_EQ (FileNameBytes::forDisplay (file.getFullPathName()), file.getFullPathName());
    }
}

// Paths holding bytes that are not valid UTF-8 keep those bytes unchanged, and the name, extension
// and stem are cut on the raw bytes; forDisplay turns them into valid UTF-8.
TEST (FileNameBytesTest, NamesThatAreNotUtf8KeepTheirBytesAndExtension)
{
    struct Case
    {
        const char* path;
        const char *name, *extension, *stem, *asMov;
    };

    const Case cases[] = {
        { "/in/bad_utf8_\xff\xfe.wav", "bad_utf8_\xff\xfe.wav", ".wav", "bad_utf8_\xff\xfe",
          "/in/bad_utf8_\xff\xfe.mov" },
        { "/in/\xe9t\xe9.flac", "\xe9t\xe9.flac", ".flac", "\xe9t\xe9", "/in/\xe9t\xe9.mov" },
        { "/in/x\xc0\x80y.mp3", "x\xc0\x80y.mp3", ".mp3", "x\xc0\x80y", "/in/x\xc0\x80y.mov" },
        { "/\xff/take.wav", "take.wav", ".wav", "take", "/\xff/take.mov" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const juce::File file (bytes (c.path));
        EXPECT_EQ (FileNameBytes::bytesOf (file.getFullPathName()), std::string (c.path)) << "kept as it is";
        EXPECT_FALSE (FileNameBytes::isValidUtf8 (file.getFullPathName()));
        EXPECT_EQ (FileNameBytes::bytesOf (FileNameBytes::nameOf (file)), std::string (c.name));
        EXPECT_EQ (FileNameBytes::bytesOf (FileNameBytes::extensionOf (file)), std::string (c.extension));
        EXPECT_EQ (FileNameBytes::bytesOf (FileNameBytes::stemOf (file)), std::string (c.stem));
        EXPECT_EQ (FileNameBytes::bytesOf (FileNameBytes::withExtension (file, ".mov").getFullPathName()),
                   std::string (c.asMov));
        EXPECT_TRUE (FileNameBytes::isValidUtf8 (FileNameBytes::forDisplay (file.getFullPathName())));
    }

    // What these are for: the framework's own functions miss the extension of such a name.
    EXPECT_NE (juce::File (bytes (cases[0].path)).getFileExtension(), ".wav")
        << "the framework reads such names now: FileNameBytes may no longer be needed";

    // Such a file is listed, reached and named back exactly.
    ScratchFolder scratch;
    // childOf joins the raw-byte name to the folder, and the listing below must give back the same
    // bytes.
    const auto odd = FileNameBytes::childOf (scratch.get(), bytes ("bad_utf8_\xff\xfe.wav"));
    ASSERT_TRUE (odd.replaceWithText ("x"));
    ASSERT_TRUE (scratch.file ("plain.wav").replaceWithText ("x"));
    ASSERT_TRUE (scratch.file (".hidden.wav").replaceWithText ("x"));
    ASSERT_TRUE (scratch.file ("sub").createDirectory());

    // Files only, with hidden ones left out: the odd name and plain.wav, in that order, but not
    // .hidden.wav or sub.
    const auto files = FileNameBytes::listFolder (scratch.get(), false, false);
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (FileNameBytes::bytesOf (files[0].getFullPathName()), FileNameBytes::bytesOf (odd.getFullPathName()));
    EXPECT_TRUE (files[0].existsAsFile());
    EXPECT_EQ (files[1], scratch.file ("plain.wav"));
    // The third argument lets hidden files in, which makes three; the second lists folders
    // instead, which gives only sub.
    EXPECT_EQ (FileNameBytes::listFolder (scratch.get(), false, true).size(), 3);
    EXPECT_EQ (FileNameBytes::listFolder (scratch.get(), true, false), juce::Array<juce::File> (scratch.file ("sub")));
}

TEST (PartialFileTest, NamesStayWithinTheLimitAndKeepTheExtension)
{
    ScratchFolder scratch;

    // Each unit is one, two or three bytes, or a lone byte that is not valid UTF-8, and lengths
    // step by seven up to the limit less the four bytes of .wav. The stem takes whole units only:
    // for a three-byte unit and a length of 8 it grows 0, 3, 6 and stops, since 9 would pass 8. A
    // length of 1 with a wider unit leaves the stem empty, and that case is skipped.
    for (const auto* unit : { "a", "\xc3\xa9", "\xe6\xbc\xa2", "\xff" })
        for (size_t length = 1; length <= FileNameBytes::maxNameBytes - 4; length += 7)
        {
            std::string stem;

            while (stem.size() + strlen (unit) <= length)
                stem += unit;

            if (stem.empty())
                continue;

            const auto name = FileNameBytes::textOf (stem + ".wav");
            SCOPED_TRACE (std::to_string (stem.size()) + " bytes of " + unit);

            // A fixed 64-bit number appears in the name as its sixteen hex digits. However long
            // the stem, the result must stay within maxNameBytes, start with a dot and end in
            // .wav, so long stems are shortened.
            const auto partial = PartialFile::nameFor (name, 0x0123456789abcdefull);
            const auto partialBytes = FileNameBytes::bytesOf (partial);
            EXPECT_LE (partialBytes.size(), FileNameBytes::maxNameBytes);
            EXPECT_EQ (partialBytes.front(), '.');
            EXPECT_EQ (partialBytes.substr (partialBytes.size() - 4), ".wav");
            EXPECT_NE (partialBytes.find (".partial-0123456789abcdef.wav"), std::string::npos);
            EXPECT_TRUE (PartialFile::isPartialName (partial));

            // A stem made of the invalid byte is not valid UTF-8 to begin with, so only the other
            // units are checked for a cut inside a character.
            if (std::string (unit) != "\xff")
            {
                EXPECT_TRUE (FileNameBytes::isValidUtf8 (partial)) << "never cut inside a character";
            }
        }

    // A destination of 255 bytes is written through its partial file.
    const auto longest = FileNameBytes::childOf (scratch.get(), juce::String::repeatedString ("n", 251) + ".wav");
    {
        PartialFile partial (longest);
        {
            juce::FileOutputStream out (partial.getFile());
            ASSERT_TRUE (out.openedOk()) << out.getStatus().getErrorMessage();
            ASSERT_TRUE (out.writeText ("complete", false, false, nullptr));
        }
        juce::String error;
        ASSERT_TRUE (partial.moveIntoPlace (error)) << error;
    }
    EXPECT_EQ (longest.loadFileAsString(), "complete");
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles), 1);

    // Rejected names: no leading dot, no partial marker, an empty or non-hex run, seventeen hex
    // digits, and a further extension after the one that follows the digits.
    for (auto* other : { "clip.wav", ".clip.wav", ".clip.partial-.wav", ".clip.partial-xyz.wav",
                         ".clip.partial-0123456789abcdef0.wav", ".clip.partial-12.wav.bak" })
        EXPECT_FALSE (PartialFile::isPartialName (other)) << other;

    EXPECT_TRUE (PartialFile::isPartialName (".clip.partial-7f3a")) << "no extension";
    EXPECT_TRUE (PartialFile::isPartialName (".clip.partial-7f3a.mov")) << "fewer digits, as earlier versions";
}

TEST (PartialFileTest, ThoseACrashLeftGoAtTheNextSaveIntoTheirFolder)
{
    ScratchFolder scratch;
    const auto write = [&] (const char* name, bool old)
    {
        auto f = scratch.file (name);
        f.replaceWithText ("x");

        if (old)
            makeOld (f);

        return f;
    };

    // One this process is still writing is never taken for stale, however old. (Its folder is swept as it
    // is made: the first in this folder in this run.)
    PartialFile writing (scratch.file ("live.wav"));
    ASSERT_TRUE (writing.getFile().replaceWithText ("x"));
    // Made old on purpose: age alone must not get a live partial file removed.
    makeOld (writing.getFile());

    const auto leftByACrash = write (".take.partial-00ff00ff00ff00ff.wav", true);
    const auto justWritten = write (".other.partial-1234.mov", false);
    const auto notOurs = write (".notes.partial-draft.txt", true);
    const auto plain = write ("take.wav", true);
    const auto link = scratch.file (".link.partial-1.wav");
    ASSERT_TRUE (plain.createSymbolicLink (link, false));
    // lutimes sets the link's own times, not those of take.wav, so the link is old and matches the
    // partial pattern, yet it must still stay.
    const timeval oldTimes[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    ASSERT_EQ (::lutimes (link.getFullPathName().toRawUTF8(), oldTimes), 0);

    // Only leftByACrash goes. justWritten is recent, draft is not a hex run, take.wav has no
    // partial name, and the link and the live file are excluded for what they are.
    EXPECT_EQ (PartialFile::removeStale (scratch.get()), 1);

    EXPECT_FALSE (leftByACrash.exists());
    EXPECT_TRUE (justWritten.exists()) << "may belong to a save running elsewhere";
    EXPECT_TRUE (notOurs.exists());
    EXPECT_TRUE (plain.exists());
    EXPECT_TRUE (writing.getFile().exists());
    EXPECT_TRUE (link.isSymbolicLink()) << "links are no partial files";

    // The first save into a folder in this run sweeps it.
    ScratchFolder other;
    // abc is a valid hex run and the file is made old, so the first PartialFile in this new folder
    // removes it.
    const auto stale = other.file (".song.partial-abc.flac");
    ASSERT_TRUE (stale.replaceWithText ("x"));
    makeOld (stale);
    {
        // Constructing it is enough; nothing is written before it goes out of scope.
        PartialFile first (other.file ("song.flac"));
    }
    EXPECT_FALSE (stale.exists());
}

TEST (PartialFileTest, AFileReplacedKeepsItsModeAndLinksAreWrittenThrough)
{
    ScratchFolder scratch;
    const auto real = scratch.file ("real");
    ASSERT_TRUE (real.createDirectory());

    // Modes as users give them: the replaced file keeps its own, whatever the new file was made with.
    for (const int mode : { 0600, 0640, 0604, 0755 })
    {
        SCOPED_TRACE (juce::String::formatted ("mode %o", mode));
        const auto file = scratch.file ("private.wav");
        ASSERT_TRUE (file.replaceWithText ("old"));
        // The mode is set after the file is written, so the saved file must take it from the file
        // it replaces rather than from how the partial file was created.
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), (mode_t) mode), 0);

        EXPECT_EQ (saveThrough (file, "new"), "");
        EXPECT_EQ (file.loadFileAsString(), "new");
        EXPECT_TRUE (S_ISREG (lstatOf (file).st_mode));
        // The 07777 mask takes in the setuid, setgid and sticky bits as well as the permissions.
        EXPECT_EQ (lstatOf (file).st_mode & 07777, (mode_t) mode);
    }

    // Links, relative, absolute, chained, through a linked folder and to nothing yet: each stays the link it
    // was, and the file it leads to gets the new content with its own mode.
    const auto take = real.getChildFile ("take.wav");
    const auto inner = scratch.file ("inner");
    ASSERT_TRUE (inner.createDirectory());
    const auto linkedFolder = scratch.file ("linked");
    // linked is a relative link to inner, so via-folder.wav resolves to linked/up.wav, then to
    // inner/up.wav, then to ../real/take.wav from inner, which is real/take.wav.
    ASSERT_EQ (::symlink ("inner", linkedFolder.getFullPathName().toRawUTF8()), 0);

    struct Case
    {
        juce::File link;
        juce::String pointsTo;
        juce::File target;
    };

    // chained leads to relative.wav and from there to real/take.wav; dangling names real/new.wav,
    // which does not exist until the save creates it.
    const Case cases[] = {
        { scratch.file ("relative.wav"), "real/take.wav", take },
        { scratch.file ("absolute.wav"), take.getFullPathName(), take },
        { scratch.file ("chained.wav"), "relative.wav", take },
        { inner.getChildFile ("up.wav"), "../real/take.wav", take },
        { scratch.file ("via-folder.wav"), "linked/up.wav", take },
        { scratch.file ("dangling.wav"), "real/new.wav", real.getChildFile ("new.wav") },
    };

    for (const auto& c : cases)
        ASSERT_EQ (::symlink (c.pointsTo.toRawUTF8(), c.link.getFullPathName().toRawUTF8()), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.link.getFullPathName());
        // Each case starts without its target, so the content checked below can only come from
        // this save; take.wav is then made again at 0600 for the mode check.
        c.target.deleteFile();

        if (c.target == take)
        {
            ASSERT_TRUE (take.replaceWithText ("old"));
            ASSERT_EQ (::chmod (take.getFullPathName().toRawUTF8(), 0600), 0);
        }

        const auto text = "through " + c.link.getFileName();
        EXPECT_EQ (saveThrough (c.link, text), "");

        // The link keeps its kind and its text; only the final target is replaced, and it is a
        // regular file.
        EXPECT_TRUE (S_ISLNK (lstatOf (c.link).st_mode));
        EXPECT_EQ (linkTargetOf (c.link), c.pointsTo);
        EXPECT_EQ (c.target.loadFileAsString(), text);
        EXPECT_TRUE (S_ISREG (lstatOf (c.target).st_mode));

        if (c.target == take)
        {
            EXPECT_EQ (lstatOf (take).st_mode & 07777, (mode_t) 0600);
        }

        // No partial file may be left in any of the folders the links pass through.
        EXPECT_EQ (partialsIn (scratch.get()).joinIntoString (" "), "");
        EXPECT_EQ (partialsIn (real).joinIntoString (" "), "");
        EXPECT_EQ (partialsIn (inner).joinIntoString (" "), "");
    }
}

TEST (PartialFileTest, ADeviceAPipeASocketOrAFolderIsNeverReplaced)
{
    ScratchFolder scratch;

    // A device node of the test's own, with the numbers of the null device: nothing the system uses.
    const auto device = scratch.file ("null.wav");
    // Creating a character device needs privileges, so a failure reports errno's text.
    ASSERT_EQ (::mknod (device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)), 0)
        << "making a device node needs the right to: " << std::strerror (errno);
    const auto pipe = scratch.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto socketFile = scratch.file ("socket.wav");
    // Stays bound for the whole test, so the socket file exists while the cases run.
    const BoundSocket socket (socketFile);
    ASSERT_TRUE (socket.bound);
    const auto folder = scratch.file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    const auto deviceLink = scratch.file ("to-null.wav");
    ASSERT_TRUE (device.createSymbolicLink (deviceLink, false));

    struct Case
    {
        juce::File file;
        juce::String kind;
    };

    const Case cases[] = {
        { device, "a device" }, { pipe, "a named pipe" },   { socketFile, "a socket" },
        { folder, "a folder" }, { deviceLink, "a device" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        // Mode, device number and inode are compared before and after: a refusal must leave the
        // very same entry, not a replacement of the same kind.
        const auto before = lstatOf (c.file);
        const auto expected =
            "\"" + c.file.getFileName() + "\" cannot be saved over: it is " + c.kind + ", not a regular file.";

        EXPECT_EQ (RegularFile::checkDestination (c.file).getErrorMessage(), expected);
        // Saving through a partial file gives the same message as the check, and the unchanged
        // inode shows that the refusal comes before anything replaces the destination.
        EXPECT_EQ (saveThrough (c.file, "not here"), expected);

        const auto after = lstatOf (c.file);
        EXPECT_EQ (after.st_mode, before.st_mode) << "the kind and mode stay";
        EXPECT_EQ (after.st_rdev, before.st_rdev);
        EXPECT_EQ (after.st_ino, before.st_ino) << "the same entry, not a new one";
        EXPECT_EQ (partialsIn (scratch.get()).joinIntoString (" "), "");
    }

    EXPECT_TRUE (S_ISCHR (lstatOf (device).st_mode)) << "the node is still a device";
    EXPECT_EQ (major (lstatOf (device).st_rdev), 1u);
    EXPECT_EQ (minor (lstatOf (device).st_rdev), 3u);

    // Nothing there, a regular file and a link to nothing may all be saved to.
    const auto regular = scratch.file ("take.wav");
    ASSERT_TRUE (regular.replaceWithText ("x"));
    const auto dangling = scratch.file ("dangling.wav");
    ASSERT_EQ (::symlink ("nowhere.wav", dangling.getFullPathName().toRawUTF8()), 0);

    // As a destination, a missing file and a link to nothing both pass, whereas check refuses a
    // missing file as one that cannot be opened.
    for (const auto& fine : { regular, dangling, scratch.file ("missing.wav") })
        EXPECT_TRUE (RegularFile::checkDestination (fine).wasOk()) << fine.getFullPathName();

    // A default File, with no path, is refused with a message of its own.
    EXPECT_EQ (RegularFile::checkDestination (juce::File()).getErrorMessage(), "No file was given.");
}

TEST (RegularFileTest, OnlyRegularFilesPassAndTheRestSayWhatTheyAre)
{
    ScratchFolder scratch;
    const auto regular = scratch.file ("take.wav");
    ASSERT_TRUE (regular.replaceWithText ("x"));
    const auto pipe = scratch.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = scratch.file ("link.wav");
    ASSERT_TRUE (regular.createSymbolicLink (link, false));
    const auto deviceLink = scratch.file ("zero.wav");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (deviceLink, false));

    struct Case
    {
        juce::File file;
        juce::String text; // empty: passes
    };

    // Links are followed: one to a regular file passes, and one to /dev/zero is named a device; a
    // missing file fails with the system's error text.
    const Case cases[] = {
        { regular, {} },
        { link, {} },
        { pipe, "\"pipe.wav\" is not a regular file: it is a named pipe." },
        { deviceLink, "\"zero.wav\" is not a regular file: it is a device." },
        { juce::File ("/dev/null"), "\"null\" is not a regular file: it is a device." },
        { scratch.get(), "\"" + scratch.get().getFileName() + "\" is not a regular file: it is a folder." },
        { scratch.file ("missing.wav"), "\"missing.wav\" cannot be opened: No such file or directory." },
        { juce::File(), "No file was given." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        const auto result = RegularFile::check (c.file);
        EXPECT_EQ (result.getErrorMessage(), c.text);
        EXPECT_EQ (RegularFile::is (c.file), c.text.isEmpty());

        // The checked file, handed on, is the file itself; the failure is the check's own.
        auto why = juce::Result::fail ("not yet checked");
        const auto checked = RegularFile::checked (c.file, why);
        EXPECT_EQ (checked.has_value(), c.text.isEmpty());
        EXPECT_EQ (why.getErrorMessage(), c.text);

        if (checked)
        {
            // The file handed back is the one that was given, not the target of a link.
            EXPECT_EQ (checked->getFile(), c.file);
        }
    }
}

// A WAVE tone and an MP4 with AAC sound pass. A WAVE whose format cannot be decoded and a film
// with no audio fail, each with its own message.
TEST (SoundProbeTest, TellsSoundThatDecodesFromSoundThatDoesNot)
{
    ScratchFolder scratch;
    const auto good = scratch.file ("tone.wav");
    ASSERT_TRUE (tavlin::test::writeWav (good, 44100.0, 2, 44100, 16,
                                         [] (int64_t n, int ch) { return tavlin::test::sineSample (n, ch, 44100.0); }));
    const auto movie = scratch.file ("clip.mp4");
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
                                          "sine=frequency=300:duration=1 -c:v mpeg4 -c:a aac -shortest "
                                          + movie.getFullPathName().quoted()));
    const auto undecodable = scratch.file ("unknown-tag.wav");
    ASSERT_TRUE (tavlin::test::writeUndecodableWav (undecodable));
    const auto silentFilm = scratch.file ("silent.mp4");
    ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg4 "
                                          + silentFilm.getFullPathName().quoted()));

    EXPECT_TRUE (tavlin::media::SoundProbe::check (good).wasOk());
    EXPECT_TRUE (tavlin::media::SoundProbe::check (movie).wasOk());
    EXPECT_EQ (tavlin::media::SoundProbe::check (undecodable).getErrorMessage(),
               "The sound is in a format that cannot be decoded (none).");
    EXPECT_EQ (tavlin::media::SoundProbe::check (silentFilm).getErrorMessage(), "The file contains no audio.");
}
