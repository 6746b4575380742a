// Preset files through the framework's document operations, as the preset commands use them: a saved
// preset is exactly one state blob and loads back bit for bit; files that are too large, unreadable or not
// a state blob change nothing and say why; a failed save leaves no file behind.

#include "ProcessorTestSupport.h"

#include "StateBlob.h"
#include "StateBlobRepros.h"
#include "TavlinSettingsDocument.h"
#include "ZBuffer.h"
#include "ZNoiseReductionBay.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using P = TavAudioProcessor;
using namespace processor_test;

// Checks a processor's settings against preset files through TavlinSettingsDocument, with each
// helper building a fresh document around the processor so no document state carries from one call
// to the next. Snapshot captures parameters 0 to 10 and both channel noise profiles, and comparing
// snapshots taken before and after a load shows whether the load changed anything. Files are built
// by hand from a magic number, a length field, the XML text and a zero byte, so header and size
// edge cases can be forced. Each test works inside a temporary folder that SetUp creates and
// TearDown removes with all its contents.
constexpr int numPresetParameters = 11; // parameters 0 to 10 travel in a preset

juce::MemoryBlock stateOf (P& p)
{
    // The block starts as 65536 zeroed bytes; callers compare the result byte for byte with files
    // written by saves.
    juce::MemoryBlock block (65536, true);
    p.getStateInformation (block);
    return block;
}

std::vector<float> profileOf (P& p, int channel)
{
    // Copies the live profile into a vector so a snapshot holds its own values and is unaffected
    // by later processing or loads.
    auto* profile = p.getNoiseReductionBay().getChannelNoiseProfile (channel);
    return { profile->getData(), profile->getData() + profile->getLength() };
}

/** Everything a preset may change: parameters 0 to 10 and both noise profiles. */
struct Snapshot
{
    explicit Snapshot (P& p)
    {
        for (int i = 0; i < numPresetParameters; ++i)
            parameters.push_back (p.getParameter (i));

        profiles[0] = profileOf (p, 0);
        profiles[1] = profileOf (p, 1);
    }

    bool operator== (const Snapshot& other) const
    {
        // Parameters are compared by bit pattern, so a stored NaN matches itself and 0 and -0
        // count as different; both vectors always hold numPresetParameters floats, so the byte
        // count matches. Profiles use float equality.
        return std::memcmp (parameters.data(), other.parameters.data(), sizeof (float) * parameters.size()) == 0
               && profiles[0] == other.profiles[0] && profiles[1] == other.profiles[1];
    }

    std::vector<float> parameters;
    std::vector<float> profiles[2];
};

class TavlinSettingsDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused path in the temp folder; createDirectory turns that
        // path into the test's working folder.
        folder = juce::File::createTempFile ("presets");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    static juce::Result load (P& p, const juce::File& file)
    {
        TavlinSettingsDocument document (p);
        // The two false arguments suppress the failure message box and the wait cursor, so errors
        // come back only in the Result.
        return document.loadFrom (file, false, false);
    }

    static juce::FileBasedDocument::SaveResult save (P& p, const juce::File& file)
    {
        TavlinSettingsDocument document (p);
        // All four false arguments overwrite without asking, never open a file chooser, show no
        // failure message and no wait cursor.
        return document.saveAs (file, false, false, false, false);
    }

    /** A processor whose settings differ from the defaults everywhere a preset reaches. */
    static void makeDistinct (P& p)
    {
        // Learned profiles plus distinct parameters mean a fresh processor differs from this one
        // in every snapshot field.
        learnProfiles (p, 7, 22050);
        setDistinctPresetParameters (p);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder;
};

TEST_F (TavlinSettingsDocumentTest, SavedPresetIsOneStateBlobAndLoadsBackBitForBit)
{
    P source;
    makeDistinct (source);
    // Guards the premise of the test: per the message, -48 in bin 10 of channel 1 would mean
    // learning left the profile untouched.
    ASSERT_NE (profileOf (source, 1)[10], -48.0f) << "the profiles were not learned";

    auto file = folder.getChildFile ("warm voice.tvp");
    ASSERT_EQ (save (source, file), juce::FileBasedDocument::savedOk);

    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (written, stateOf (source)) << "the file is exactly the processor's state blob";
    // findFilesAndDirectories counts folders too, so a leftover temporary file or folder from the
    // save would make the count exceed 1.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "nothing is left beside the preset";

    P target;
    // Without this difference, equality after the load would prove nothing.
    ASSERT_FALSE (Snapshot (target) == Snapshot (source));
    ASSERT_TRUE (load (target, file).wasOk());
    EXPECT_TRUE (Snapshot (target) == Snapshot (source));

    // Saving over an existing preset replaces all of it.
    P fresh;
    // The whole file is compared below, so any leftover tail from the longer earlier preset would
    // make the rewrite differ from the fresh state.
    ASSERT_EQ (save (fresh, file), juce::FileBasedDocument::savedOk);
    juce::MemoryBlock rewritten;
    ASSERT_TRUE (file.loadFileAsData (rewritten));
    EXPECT_EQ (rewritten, stateOf (fresh));
}

TEST_F (TavlinSettingsDocumentTest, BypassTravelsWithNeitherSaveNorLoad)
{
    struct Case
    {
        bool bypassWhenSaving, bypassWhenLoading;
    };

    // One case has bypass on only in the source, the other only in the target; in both the target
    // must keep its own bypass after the load.
    for (auto c : { Case { true, false }, Case { false, true } })
    {
        P source, target;
        source.setParameter (P::bypassParameter, c.bypassWhenSaving ? 1.0f : 0.0f);
        target.setParameter (P::bypassParameter, c.bypassWhenLoading ? 1.0f : 0.0f);

        auto file = folder.getChildFile ("bypass.tvp");
        ASSERT_EQ (save (source, file), juce::FileBasedDocument::savedOk);
        ASSERT_TRUE (load (target, file).wasOk());
        EXPECT_EQ (target.isBypassed(), c.bypassWhenLoading);
    }
}

TEST_F (TavlinSettingsDocumentTest, FilesUpTo65535BytesLoadAndLargerOnesAreRefused)
{
    // A real state blob whose text is padded with trailing blanks to the wanted file size.
    P source;
    makeDistinct (source);
    auto root = StateBlob::read (stateOf (source).getData(), stateOf (source).getSize());
    ASSERT_NE (root, nullptr);
    const auto text = StateBlob::toText (*root);

    // The four sizes lie on both sides of maxPresetBytes, which the test name gives as 65535: two
    // just under or at the limit, one just over, one far over.
    for (juce::int64 size : { (juce::int64) 65534, (juce::int64) 65535, (juce::int64) 65536, (juce::int64) 200000 })
    {
        SCOPED_TRACE (size);
        // The 9 bytes are the 4-byte magic, the 4-byte length field and the final zero byte; for
        // size 65535 the text gets 65526 minus its own UTF-8 length in blanks.
        const auto padding = (int) size - 9 - (int) text.getNumBytesAsUTF8();
        auto padded = text + juce::String::repeatedString (" ", padding);

        juce::MemoryOutputStream out;
        out.writeInt ((int) StateBlob::magic);
        // The length field counts only the padded text, not the trailing zero byte.
        out.writeInt ((int) padded.getNumBytesAsUTF8());
        out << padded;
        out.writeByte (0);
        ASSERT_EQ ((juce::int64) out.getDataSize(), size);

        auto file = folder.getChildFile ("padded.tvp");
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));

        P target;
        const Snapshot before (target);
        auto result = load (target, file);

        // Loads at or under the limit must also accept trailing blanks after the XML and still
        // reproduce the source exactly.
        if (size <= TavlinSettingsDocument::maxPresetBytes)
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_TRUE (Snapshot (target) == Snapshot (source));
        }
        else
        {
            EXPECT_TRUE (result.failed());
            EXPECT_TRUE (result.getErrorMessage().contains ("too large")) << result.getErrorMessage();
            // A refused file must leave every parameter and profile as they were.
            EXPECT_TRUE (Snapshot (target) == before);
        }
    }
}

TEST_F (TavlinSettingsDocumentTest, BadPresetFilesChangeNothingAndSayWhy)
{
    P source;
    makeDistinct (source);
    const auto good = stateOf (source);
    const auto* goodBytes = static_cast<const char*> (good.getData());

    // Overwrites only the first four bytes, where the magic sits.
    auto withMagic = [] (const char* magic, const juce::MemoryBlock& blob)
    {
        juce::MemoryBlock b (blob);
        std::memcpy (b.getData(), magic, 4);
        return b;
    };

    // Writes the length field at bytes 4 to 7, least significant byte first, matching the
    // little-endian writeInt used to build files elsewhere.
    auto withLength = [] (uint32_t length, const juce::MemoryBlock& blob)
    {
        juce::MemoryBlock b (blob);
        auto* bytes = static_cast<uint8_t*> (b.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (uint8_t) (length >> (8 * i));
        return b;
    };

    // A fixed seed makes the 4000 random bytes the same on every run.
    juce::MemoryBlock noise (4000);
    std::mt19937 rng (3);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) (rng() & 0xff);

    // Valid XML but with no magic or length header in front.
    const juce::String xmlOnly = "<NoiseProfile clickcrackleParam=\"1\"/>";

    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
        const char* expectedText;
    };

    // Every case expects the error message to mention Tavlin settings, whatever the fault in the
    // file.
    const std::vector<Case> cases = {
        { "empty", {}, "Tavlin settings" },
        { "eight header bytes", juce::MemoryBlock (goodBytes, 8), "Tavlin settings" },
        { "cut in the middle", juce::MemoryBlock (goodBytes, good.getSize() / 2), "Tavlin settings" },
        { "wrong magic", withMagic ("VC3!", good), "Tavlin settings" },
        { "length field 0", withLength (0, good), "Tavlin settings" },
        { "random bytes", noise, "Tavlin settings" },
        { "plain XML", juce::MemoryBlock (xmlOnly.toRawUTF8(), xmlOnly.getNumBytesAsUTF8()), "Tavlin settings" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto file = folder.getChildFile ("bad.tvp");
        ASSERT_TRUE (file.deleteFile() && file.create().wasOk()); // an empty one stays on disk too
        // Writing is skipped for empty content because replaceWithData with zero bytes deletes the
        // file, which would turn the empty case into a missing-file case.
        ASSERT_TRUE (c.content.isEmpty() || file.replaceWithData (c.content.getData(), c.content.getSize()));

        P target;
        const Snapshot before (target);
        auto result = load (target, file);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.expectedText)) << result.getErrorMessage();
        EXPECT_TRUE (Snapshot (target) == before);
    }

    // Neither a missing file nor a folder is read.
    for (const auto& file : { folder.getChildFile ("missing.tvp"), folder })
    {
        P target;
        const Snapshot before (target);
        TavlinSettingsDocument document (target);
        // Both the framework's loadFrom and the document's own loadDocument must refuse, so
        // neither path touches the processor.
        EXPECT_TRUE (document.loadFrom (file, false, false).failed());
        EXPECT_TRUE (document.loadDocument (file).failed());
        EXPECT_TRUE (Snapshot (target) == before);
    }
}

TEST_F (TavlinSettingsDocumentTest, PresetsWrittenAsOrdinaryXmlLoad)
{
    // A real state blob whose text another tool has rewritten: a byte order mark, a declaration, comments and
    // one element per line, indented.
    P source;
    makeDistinct (source);
    auto root = StateBlob::read (stateOf (source).getData(), stateOf (source).getSize());
    ASSERT_NE (root, nullptr);
    auto text = StateBlob::toText (*root);

    // The first prolog is a declaration with encoding and LF, the second uses CRLF and adds a
    // comment, the third starts with a byte order mark and adds a comment and a blank line.
    const juce::String prologs[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
        "<?xml version=\"1.0\"?>\r\n<!-- Tavlin preset, edited by hand -->\r\n",
        juce::String::fromUTF8 ("\xef\xbb\xbf") + "<?xml version=\"1.0\"?>\n<!-- a -->\n\n",
    };

    for (const auto& prolog : prologs)
    {
        SCOPED_TRACE (prolog.toStdString());
        // Puts a comment and line break before each buffer element and line breaks around the
        // closing NoiseProfile tag.
        auto spread = prolog
                      + text.replace ("><buffer", ">\n  <!-- profile -->\n  <buffer")
                            .replace ("</NoiseProfile>", "\n</NoiseProfile>\n");
        // Fails if neither replacement matched, which would leave only the prolog under test.
        ASSERT_NE (spread, prolog + text);

        juce::MemoryOutputStream out;
        out.writeInt ((int) StateBlob::magic);
        // The length field is recomputed for the rewritten text, which is longer than the
        // original.
        out.writeInt ((int) spread.getNumBytesAsUTF8());
        out << spread;
        out.writeByte (0);

        auto file = folder.getChildFile ("ordinary.tvp");
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));

        P target;
        const auto result = load (target, file);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_TRUE (Snapshot (target) == Snapshot (source));
    }
}

TEST_F (TavlinSettingsDocumentTest, PresetsThatFrozeOrCrashedTheReaderAreRefusedAndLenientOnesLoad)
{
    const auto seeds = tavlin::test::stateBlobSeedsFolder();

    for (const auto& c : tavlin::test::stateBlobRepros)
    {
        SCOPED_TRACE (c.file);
        P target;
        // A distinct target makes refused seeds show any change, and loadable seeds must overwrite
        // every distinct value.
        makeDistinct (target);
        const Snapshot before (target);

        const auto result = load (target, seeds.getChildFile (c.file));
        EXPECT_EQ (result.wasOk(), c.readable) << result.getErrorMessage();

        if (!c.readable)
        {
            EXPECT_TRUE (Snapshot (target) == before);
            continue;
        }

        // Each loadable seed holds the fresh settings but for a value that counts as 0: the profiles are
        // the empty ones and the tuner is back at its default.
        P fresh;
        // Only channel 0's profile is checked against a fresh one.
        EXPECT_TRUE (Snapshot (target).profiles[0] == profileOf (fresh, 0));
        EXPECT_EQ (target.getParameter (P::tunerBroadbandNR), fresh.getParameter (P::tunerBroadbandNR));
        EXPECT_EQ (target.getParameter (P::enhance), 0.0f);
        const juce::String file (c.file);
        // Seeds named starting with non-finite or empty must leave the broadband amount at 0;
        // every other loadable seed must leave it at 0.5.
        const auto reductionCountsAsZero = file.startsWith ("non-finite") || file.startsWith ("empty");
        EXPECT_EQ (target.getParameter (P::amountBroadbandNR), reductionCountsAsZero ? 0.0f : 0.5f);
    }

    // The plain seed is exactly what a fresh processor saves.
    P fresh;
    juce::MemoryBlock seed;
    ASSERT_TRUE (seeds.getChildFile ("default.tvp").loadFileAsData (seed));
    EXPECT_EQ (seed, stateOf (fresh));
}

TEST_F (TavlinSettingsDocumentTest, FailedSaveSaysWhyAndLeavesNoFile)
{
    P p;
    // A plain file standing where a folder is needed, so the first case's parent path cannot be a
    // directory.
    auto blocker = folder.getChildFile ("not a folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    struct Case
    {
        const char* name;
        juce::File target;
    };

    const Case cases[] = {
        { "parent is a file", blocker.getChildFile ("preset.tvp") },
        { "parent is missing", folder.getChildFile ("gone").getChildFile ("preset.tvp") },
        { "target is a folder", folder.getChildFile ("taken.tvp") },
    };
    // The third case's target exists as a folder before any save is tried.
    ASSERT_TRUE (cases[2].target.createDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TavlinSettingsDocument document (p);
        // Both saveDocument and saveAs must fail for each case, and neither may create the target
        // as a file.
        EXPECT_TRUE (document.saveDocument (c.target).failed());
        EXPECT_NE (document.saveAs (c.target, false, false, false, false), juce::FileBasedDocument::savedOk);
        EXPECT_FALSE (c.target.existsAsFile());
        // The document never had a file, so after the failures it must still hold an empty File.
        EXPECT_EQ (document.getFile(), juce::File()) << "the framework keeps the previous document file";
    }

    // findFiles ignores folders, so the one file counted is the blocker; the taken.tvp folder is
    // not counted.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file is left behind";
}

TEST_F (TavlinSettingsDocumentTest, TitleAndNoRememberedFolder)
{
    P p;
    TavlinSettingsDocument document (p);
    // Before any save the document has no file, so the title is empty.
    EXPECT_EQ (document.getDocumentTitle(), juce::String());
    document.setLastDocumentOpened (folder.getChildFile ("a.tvp"));
    // The document does not remember folders: the call is ignored and an empty File comes back.
    EXPECT_EQ (document.getLastDocumentOpened(), juce::File());

    auto file = folder.getChildFile ("a.tvp");
    ASSERT_EQ (document.saveAs (file, false, false, false, false), juce::FileBasedDocument::savedOk);
    // After a successful save the title is the file name including its extension.
    EXPECT_EQ (document.getDocumentTitle(), "a.tvp");
}
} // namespace
