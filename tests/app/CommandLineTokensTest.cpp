#include "CommandLineTokens.h"
#include "LaunchArguments.h"
#include "desktop/FileNameBytes.h"

#include <gtest/gtest.h>

TEST (CommandLineTokensTest, TokensAndTheFirstAbsolutePath)
{
    struct Case
    {
        const char* commandLine;
        juce::StringArray tokens;
        const char* firstAbsolute;
    };

    // Only one layer of quotes comes off, so the inner single quotes leave "'/both.wav'", which is
    // not absolute. An empty quoted pair still yields one empty token.
    const Case cases[] = {
        { "", {}, "" },
        { "/home/ana/clip.mov", { "/home/ana/clip.mov" }, "/home/ana/clip.mov" },
        { "\"/home/ana/my movies/clip one.mov\"",
          { "/home/ana/my movies/clip one.mov" },
          "/home/ana/my movies/clip one.mov" },
        { "--verbose relative.mov ./song.wav -psn_0_42",
          { "--verbose", "relative.mov", "./song.wav", "-psn_0_42" },
          "" },
        { "/first.mov /second.mov", { "/first.mov", "/second.mov" }, "/first.mov" },
        { "\"/a b.wav\" \"/c d.wav\"", { "/a b.wav", "/c d.wav" }, "/a b.wav" },
        { " \t/tab.mov\r\n", { "/tab.mov" }, "/tab.mov" },
        { "'/single.mov'", { "/single.mov" }, "/single.mov" },
        { "~/Music/song.mp3", { "~/Music/song.mp3" }, "~/Music/song.mp3" },
        { "--open \"/x/y z.aif\" /w.aif", { "--open", "/x/y z.aif", "/w.aif" }, "/x/y z.aif" },
        { "\"'/both.wav'\"", { "'/both.wav'" }, "" }, // one quote off each end, no more
        { "\"\"", { "" }, "" },
        { "file:///home/ana/My%20Music/caf%C3%A9.wav",
          { "file:///home/ana/My%20Music/caf%C3%A9.wav" },
          "/home/ana/My Music/caf\xc3\xa9.wav" },
        { "-x file://localhost/tmp/a.wav", { "-x", "file://localhost/tmp/a.wav" }, "/tmp/a.wav" },
        { "file://otherhost/tmp/a.wav", { "file://otherhost/tmp/a.wav" }, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        EXPECT_EQ (CommandLineTokens::tokenise (c.commandLine), c.tokens)
            << CommandLineTokens::tokenise (c.commandLine).joinIntoString ("|");
        EXPECT_EQ (CommandLineTokens::firstAbsolutePath (c.commandLine), c.firstAbsolute);
    }
}

TEST (CommandLineTokensTest, BytesThatAreNotUtf8StayAsTheyAre)
{
    using tavlin::desktop::FileNameBytes;
    const std::string name = "/tmp/take \xff\xfe latin1 \xe9t\xe9.wav"; // not UTF-8
    // textOf turns raw bytes into text and bytesOf turns it back; the test requires the bytes to
    // come through tokenising exactly.
    const auto line = FileNameBytes::textOf ("--x \"" + name + "\" /second.wav");
    const auto tokens = CommandLineTokens::tokenise (line);
    ASSERT_EQ (tokens.size(), 3);
    EXPECT_EQ (FileNameBytes::bytesOf (tokens[1]), name);
    EXPECT_EQ (FileNameBytes::bytesOf (CommandLineTokens::firstAbsolutePath (line)), name);

    // And through a file:// address, escaped as a file manager writes it.
    EXPECT_EQ (FileNameBytes::bytesOf (CommandLineTokens::firstAbsolutePath ("file:///tmp/take%20%FF%FE.wav")),
               std::string ("/tmp/take \xff\xfe.wav"));
}

TEST (LaunchArgumentsTest, EachArgumentResolvedAgainstTheLaunchingFolder)
{
    struct Case
    {
        std::string argument, folder, expected;
    };

    // Relative arguments are joined to the folder and normalised for "..", "." and doubled
    // slashes, and ".." cannot climb past "/". The URL scheme matches in any case, and an escaped
    // slash becomes a real separator. An empty folder leaves the argument as given.
    const Case cases[] = {
        { "plain.wav", "/home/ana", "/home/ana/plain.wav" },
        { "./sub/plain.wav", "/home/ana", "/home/ana/sub/plain.wav" },
        { "../bob/x.mov", "/home/ana", "/home/bob/x.mov" },
        { "../../../x.mov", "/home/ana", "/x.mov" },
        { "a//b/./c.wav", "/", "/a/b/c.wav" },
        { "caf\xe9.wav", "/home/\xff", "/home/\xff/caf\xe9.wav" },
        { "/abs/x.wav", "/home/ana", "/abs/x.wav" },
        { "~/x.wav", "/home/ana", "~/x.wav" },
        { "--verbose", "/home/ana", "--verbose" },
        { "file:///srv/My%20Clip.mov", "/home/ana", "/srv/My Clip.mov" },
        { "FILE:///srv/a%2fb.mov", "/home/ana", "/srv/a/b.mov" },
        { "file://localhost/srv/x.wav", "/home/ana", "/srv/x.wav" },
        { "file:///srv/x%00y.wav", "/home/ana", "file:///srv/x%00y.wav" }, // a NUL names no file: left as given
        { "rel.wav", "", "rel.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.argument);
        EXPECT_EQ (LaunchArguments::resolve (c.argument, c.folder), c.expected);
    }

    // Every argument is wrapped in double quotes, options included.
    EXPECT_EQ (tavlin::desktop::FileNameBytes::bytesOf (LaunchArguments::joinQuoted ({ "/a b.wav", "-x" })),
               "\"/a b.wav\" \"-x\"");
}
