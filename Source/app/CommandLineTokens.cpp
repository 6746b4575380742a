/*
 * Splits a forwarded command line into tokens on its raw bytes and picks the first token that
 * names a local file. tokenise walks the bytes once, flipping a quoted flag at each double quote
 * so that whitespace inside quotes stays in the token. Its finish lambda strips one quote from
 * each end and turns the bytes back into text. firstAbsolutePath tries the tokens in order.
 */
#include "CommandLineTokens.h"

#include "LaunchArguments.h"
#include "desktop/FileNameBytes.h"

#include <string>

using tavlin::desktop::FileNameBytes;

namespace
{
bool isQuote (char c)
{
    return c == '"' || c == '\'';
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

juce::StringArray CommandLineTokens::tokenise (const juce::String& commandLine)
{
    // On the bytes: a file name in the line need not be UTF-8, and only ASCII separates the tokens.
    const auto line = FileNameBytes::bytesOf (commandLine);
    juce::StringArray tokens;
    std::string token;
    bool quoted = false;

    auto finish = [&]
    {
        if (token.empty())
            return;

        auto text = token;

        // For the bytes "my file" (quotes included), the token arrives with both quotes and leaves
        // as my file.
        if (isQuote (text.front()))
            text.erase (0, 1);

        if (!text.empty() && isQuote (text.back()))
            text.pop_back();

        tokens.add (FileNameBytes::textOf (text));
        token.clear();
    };

    for (auto c : line)
    {
        // Only a double quote groups. The quote byte itself is still added to the token, and a
        // single quote is only stripped at the ends.
        if (c == '"')
            quoted = !quoted;

        if (isSpace (c) && !quoted)
            finish();
        else
            token += c;
    }

    finish();
    return tokens;
}

juce::String CommandLineTokens::firstAbsolutePath (const juce::String& commandLine)
{
    for (auto& token : tokenise (commandLine))
    {
        if (token.startsWithChar ('/') || token.startsWithChar ('~'))
            return token;

        // A token that is not a plain absolute path is tried as a file address; an empty result
        // means it is not one.
        if (auto path = LaunchArguments::pathOfFileUri (FileNameBytes::bytesOf (token)); !path.empty())
            return FileNameBytes::textOf (path);
    }

    return {};
}
