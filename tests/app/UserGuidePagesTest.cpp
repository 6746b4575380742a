// Where the guide's pages are found: beside the program in the build folder, in the data folder installed
// relative to it, and the running test program's own copy.

#include "UserGuidePages.h"

#include <gtest/gtest.h>

namespace
{
void writePage (const juce::File& folder, const char* name)
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("<html></html>"));
}
} // namespace

TEST (UserGuidePagesTest, FoundBesideTheProgramOrInTheInstalledDataFolder)
{
    const auto root = juce::File::createTempFile ("guide-layout");
    ASSERT_TRUE (root.createDirectory());

    struct Case
    {
        const char* what;
        std::vector<const char*> pages; ///< start pages the layout holds, relative to root
        const char* program; ///< the program's folder, relative to root
        const char* expected; ///< the folder found, relative to root
    };

    const Case cases[] = {
        { "build folder", { "build/Source/guide" }, "build/Source", "build/Source/guide" },
        { "installed in a prefix", { "prefix/share/tavlin/guide" }, "prefix/bin", "prefix/share/tavlin/guide" },
        { "both: the one beside wins", { "both/bin/guide", "both/share/tavlin/guide" }, "both/bin", "both/bin/guide" },
        { "a guide folder without its start page beside",
          { "empty/share/tavlin/guide" },
          "empty/bin",
          "empty/share/tavlin/guide" },
        { "none: the installed place, named in the message", {}, "none/bin", "none/share/tavlin/guide" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (auto* folder : c.pages)
            writePage (root.getChildFile (folder), "index.html");

        if (juce::String (c.what).startsWith ("a guide folder"))
        {
            ASSERT_TRUE (root.getChildFile ("empty/bin/guide").createDirectory());
        }

        const auto found = UserGuidePages::findFolder (root.getChildFile (c.program));
        EXPECT_EQ (found.getFullPathName(), root.getChildFile (c.expected).getFullPathName());
    }

    root.deleteRecursively();
}

TEST (UserGuidePagesTest, TheRunningProgramFindsItsCopy)
{
    const auto start = UserGuidePages::getStartPage().getLocalFile();
    EXPECT_TRUE (start.existsAsFile()) << start.getFullPathName();
    EXPECT_TRUE (UserGuidePages::getQuickStartPage().getLocalFile().existsAsFile());
}
