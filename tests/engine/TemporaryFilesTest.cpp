/*
 * Checks TemporaryFiles against a scratch folder that the fixture makes in SetUp and removes, with
 * everything in it, in TearDown. makePrivateFolder must create or reuse the named folder at mode
 * 0700. When that name is already held by a link or a file, it must pick a fresh folder whose name
 * starts with the name and a dash, and leave the link's target alone. deleteStaleAudioFiles must
 * remove only the .m4a files and links lying directly in the folder it is given, and getFolder
 * must resolve inside TMPDIR, named with the effective user id.
 */
#include "TemporaryFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// lstat reports a link's own mode rather than its target's, and only the permission bits are kept;
// a missing path gives -1, which never equals an expected mode.
int modeOf (const juce::File& f)
{
    struct stat info;
    return lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}

// A scratch folder standing in for the shared /tmp.
class TemporaryFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only names an unused path; the directory itself is made on the next line.
        shared = juce::File::createTempFile ("shared-tmp");
        ASSERT_TRUE (shared.createDirectory());
    }

    void TearDown() override { shared.deleteRecursively(); }

    juce::File write (const juce::File& folder, const juce::String& name)
    {
        auto f = folder.getChildFile (name);
        // Parents are made first, so a name such as sub/inner.m4a lands in a subfolder.
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("x");
        return f;
    }

    juce::File shared;
};
} // namespace

TEST_F (TemporaryFilesTest, PrivateFolderIsOwnedAndClosedToOthers)
{
    auto folder = TemporaryFiles::makePrivateFolder (shared, "tavlin-test");
    EXPECT_EQ (folder, shared.getChildFile ("tavlin-test"));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (modeOf (folder), 0700);

    // An existing folder of ours is used again, and narrowed to 0700.
    write (folder, "kept.wav");
    // Widened here so that the second call must narrow it again while leaving kept.wav in place.
    chmod (folder.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (TemporaryFiles::makePrivateFolder (shared, "tavlin-test"), folder);
    EXPECT_EQ (modeOf (folder), 0700);
    EXPECT_TRUE (folder.getChildFile ("kept.wav").existsAsFile());
}

TEST_F (TemporaryFilesTest, NameTakenByALinkOrAFileGivesAFreshFolder)
{
    auto elsewhere = shared.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    chmod (elsewhere.getFullPathName().toRawUTF8(), 0755);
    // The link leads to a folder at 0755, so following it and narrowing it would show up in the
    // final check on elsewhere.
    ASSERT_TRUE (elsewhere.createSymbolicLink (shared.getChildFile ("tavlin-link"), false));
    write (shared, "tavlin-file");

    for (auto name : { "tavlin-link", "tavlin-file" })
    {
        SCOPED_TRACE (name);
        auto folder = TemporaryFiles::makePrivateFolder (shared, name);
        ASSERT_NE (folder, juce::File());
        EXPECT_NE (folder, shared.getChildFile (name));
        EXPECT_EQ (folder.getParentDirectory(), shared);
        EXPECT_TRUE (folder.getFileName().startsWith (juce::String (name) + "-"));
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_FALSE (folder.isSymbolicLink());
        EXPECT_EQ (modeOf (folder), 0700);
    }

    EXPECT_EQ (modeOf (elsewhere), 0755) << "the link's target is left alone";
}

TEST_F (TemporaryFilesTest, StaleRemovalTouchesOnlyThePrivateFolder)
{
    auto folder = TemporaryFiles::makePrivateFolder (shared, "tavlin-test");
    auto stale1 = write (folder, "temp_1a2b.TempCleanAudio.m4a");
    auto stale2 = write (folder, "other.m4a");
    auto wav = write (folder, "temp_3c.TempCleanAudio.wav");
    auto decoded = write (folder, "temp_4d.TempCleanAudioP.wav");
    auto nested = write (folder, "sub/inner.m4a");
    auto folderNamedM4a = folder.getChildFile ("looks.m4a");
    ASSERT_TRUE (folderNamedM4a.createDirectory());
    auto foreign = write (shared, "someone-elses.m4a");
    auto foreignTarget = write (shared, "target.m4a");
    ASSERT_TRUE (foreignTarget.createSymbolicLink (folder.getChildFile ("link.m4a"), false));

    // Three go: the two .m4a files and link.m4a. The .wav files, the nested file, the folder named
    // .m4a and the file outside the folder all stay.
    EXPECT_EQ (TemporaryFiles::deleteStaleAudioFiles (folder), 3);

    EXPECT_FALSE (stale1.exists());
    EXPECT_FALSE (stale2.exists());
    EXPECT_FALSE (folder.getChildFile ("link.m4a").existsAsFile());
    EXPECT_TRUE (foreignTarget.existsAsFile()) << "a link is removed, not what it points at";
    EXPECT_TRUE (wav.existsAsFile());
    EXPECT_TRUE (decoded.existsAsFile());
    EXPECT_TRUE (nested.existsAsFile());
    EXPECT_TRUE (folderNamedM4a.isDirectory());
    EXPECT_TRUE (foreign.existsAsFile());

    EXPECT_EQ (TemporaryFiles::deleteStaleAudioFiles (shared.getChildFile ("missing")), 0);
}

TEST_F (TemporaryFilesTest, TheProgramsFolderLiesInTheSystemTemporaryDirectory)
{
    // TMPDIR points the system temporary directory at the scratch folder, and a second getFolder
    // call must give the same path.
    setenv ("TMPDIR", shared.getFullPathName().toRawUTF8(), 1);
    auto folder = TemporaryFiles::getFolder();

    EXPECT_EQ (folder, shared.getChildFile ("tavlin-" + juce::String ((int) geteuid())));
    EXPECT_EQ (modeOf (folder), 0700);
    EXPECT_EQ (TemporaryFiles::getFolder(), folder);
}
