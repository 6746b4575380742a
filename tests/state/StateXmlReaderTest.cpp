/*
 * Checks StateXmlReader::parse, which takes a byte pointer and a size and returns the root
 * XmlElement or null. The cases show what it accepts (both quote kinds, the five predefined
 * entities, character references, UTF-8), what it skips around elements (byte order mark,
 * declaration, comments, instructions before the root, white space) and what it refuses outright,
 * with no partial tree. Its four limits are tried from both sides: a text exactly at maxDepth,
 * maxElements, maxAttributes or maxNameLength is read, one more is refused. Every text goes in
 * with its explicit length, so embedded zero bytes and cut buffers reach the reader as they are.
 */
#include "StateXmlReader.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Passes the length along instead of relying on a terminator, so a text built with an explicit
// size, like those holding a zero byte, is read to its full length.
std::unique_ptr<juce::XmlElement> parse (const std::string& text)
{
    return StateXmlReader::parse (text.data(), text.size());
}

// Concatenates count copies of part; a count of 0 gives an empty string.
std::string repeated (const std::string& part, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += part;
    return s;
}

TEST (StateXmlReader, ReadsElementsAttributesAndReferences)
{
    struct Case
    {
        const char* what;
        std::string text;
        juce::String expectedValue; // of the attribute v on the root
    };

    // The last row is 21 bytes: the 10 of the element, then a zero byte, an instruction, a
    // reference to 0 and a lone 0xff, none of which is accepted inside an element; the reader
    // stops once the root closes. A control character may come as a reference (&#1;) although a
    // literal one is refused further down.
    const Case cases[] = {
        { "double quotes", R"(<r v="0.5"/>)", "0.5" },
        { "single quotes", "<r v='x\"y'/>", "x\"y" },
        { "white space around the parts", " \r\n\t<r \n v \t= \"1\" ></r >", "1" },
        { "predefined entities", R"(<r v="&amp;&lt;&gt;&quot;&apos;"/>)", "&<>\"'" },
        { "decimal and hexadecimal references", R"(<r v="&#65;&#x42;&#x43;"/>)", "ABC" },
        { "references the writer uses for control characters", R"(<r v="a&#9;b&#1;c"/>)", "a\tb\001c" },
        { "largest reference", R"(<r v="&#x10FFFF;"/>)", juce::String::charToString ((juce::juce_wchar) 0x10ffff) },
        { "UTF-8 of every length", "<r v=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\"/>",
          juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5") },
        { "literal tab and line break", "<r v=\"a\tb\nc\"/>", "a\tb\nc" },
        { "empty value", R"(<r v=""/>)", "" },
        { "anything after the element", std::string ("<r v=\"2\"/>\0<?x?>&#0;\xff", 21), "2" },
    };

    for (const auto& c : cases)
    {
        // ASSERT ends the test at the first case that fails to parse, since the checks after it
        // would dereference null.
        auto element = parse (c.text);
        ASSERT_NE (element, nullptr) << c.what;
        EXPECT_EQ (element->getTagName(), "r") << c.what;
        EXPECT_EQ (element->getStringAttribute ("v"), c.expectedValue) << c.what;
    }
}

// What other writers of XML put around and between the elements is skipped: a byte order mark, the XML
// declaration, comments, processing instructions before the element and white space.
TEST (StateXmlReader, SkipsDeclarationCommentsAndWhiteSpace)
{
    struct Case
    {
        const char* what;
        std::string text;
    };

    // Only the root's attribute and its single child c are checked, so a comment that holds <c/>
    // must add no child.
    const Case cases[] = {
        { "XML declaration", R"(<?xml version="1.0" encoding="UTF-8"?><r v="1"><c/></r>)" },
        { "declaration, line break and indentation", "<?xml version=\"1.0\"?>\n<r v=\"1\">\n  <c/>\n</r>\n" },
        { "byte order mark and declaration", "\xef\xbb\xbf<?xml version=\"1.0\"?><r v=\"1\"><c/></r>" },
        { "comment before the element", "<!-- saved by hand --><r v=\"1\"><c/></r>" },
        { "comments between the children", "<r v=\"1\"><!-- a --><c/><!----><!-- <c/> --></r>" },
        { "comment holding markup and UTF-8", "<r v=\"1\"><!-- <x a='&'> \xc3\xa9 --><c/></r>" },
        { "style sheet instruction", R"(<?xml version="1.0"?><?xml-stylesheet href="s.css"?><r v="1"><c/></r>)" },
        { "everything at once", "\xef\xbb\xbf<?xml version=\"1.0\"?>\r\n<!-- a -->\r\n<r v=\"1\">\r\n\t<!-- b -->\r\n"
                                "\t<c/>\r\n</r>\r\n<!-- after -->" },
    };

    for (const auto& c : cases)
    {
        auto element = parse (c.text);
        ASSERT_NE (element, nullptr) << c.what;
        EXPECT_EQ (element->getTagName(), "r") << c.what;
        EXPECT_EQ (element->getStringAttribute ("v"), "1") << c.what;
        ASSERT_EQ (element->getNumChildElements(), 1) << c.what;
        EXPECT_EQ (element->getChildElement (0)->getTagName(), "c") << c.what;
    }
}

TEST (StateXmlReader, CommentsCountAgainstTheTextSizeOnly)
{
    // A long comment is read once through; the element after it is found.
    const auto text = "<!--" + std::string (1 << 20, 'c') + "--><r v=\"1\"/>";
    auto element = parse (text);
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("v"), "1");

    // Comments are no elements: as many as there is room for between the children.
    auto many = parse ("<r v=\"1\">" + repeated ("<!-- c -->", StateXmlReader::maxElements * 4) + "</r>");
    ASSERT_NE (many, nullptr);
    // Zero children: the comments leave nothing in the tree and still do not push the root past
    // maxElements.
    EXPECT_EQ (many->getNumChildElements(), 0);
}

// Attributes and children keep their document order: attribute 1 is b, and track stays between the
// two buffers, with data nested under the first.
TEST (StateXmlReader, KeepsTheTreeInOrder)
{
    auto root = parse (R"(<NoiseProfile a="1" b="2"><buffer name="x"><data values="00"/></buffer>)"
                       R"(<track/><buffer name="y"/></NoiseProfile>)");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getNumAttributes(), 2);
    EXPECT_EQ (root->getAttributeName (1), "b");
    ASSERT_EQ (root->getNumChildElements(), 3);
    EXPECT_EQ (root->getChildElement (0)->getChildByName ("data")->getStringAttribute ("values"), "00");
    EXPECT_EQ (root->getChildElement (1)->getTagName(), "track");
    EXPECT_EQ (root->getChildElement (2)->getStringAttribute ("name"), "y");
}

// Builds count attributes a0 to a(count-1) with empty values, each led by a space and all named
// differently, so that only their number can trip the reader; 2 gives a0="" a1="".
std::string attributesNamedUpTo (int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += " a" + std::to_string (i) + "=\"\"";
    return s;
}

// Each text must come back as null; no case may yield a partial tree.
TEST (StateXmlReader, RefusesWhatAStateBlobCannotHold)
{
    using R = StateXmlReader;

    struct Case
    {
        const char* what;
        std::string text;
    };

    // Among the rows: a byte order mark counts only as the very first byte; &#x is lower case
    // only; &#00000065; is refused for its eight digits although 65 itself is allowed, while
    // &#x10FFFF; is read; UTF-8 must be in shortest form, outside the surrogates and at most
    // U+10FFFF; a literal control character is refused while tab and line break are read.
    const Case cases[] = {
        // Structure
        { "empty", "" },
        { "white space only", "  \n" },
        { "text", "hello" },
        { "unclosed start tag", R"(<r v="1")" },
        { "unclosed element", "<r>" },
        { "unclosed child", "<r><c></r>" },
        { "mismatched end tag", "<r></s>" },
        { "end tag with attributes", R"(<r></r v="1">)" },
        { "text content", "<r>y</r>" },
        { "text between children", "<r><c/>y<c/></r>" },
        { "processing instruction in content, then text", "<a><?x?>y" },
        { "unclosed comment before the element", "<!-- c <r/>" },
        { "unclosed comment inside", "<r><!-- c </r>" },
        { "comment inside a start tag", "<r <!-- c --> v=\"1\"/>" },
        { "unclosed declaration", R"(<?xml version="1.0"<r/>)" },
        { "declaration inside the element", R"(<r><?xml version="1.0"?></r>)" },
        { "DOCTYPE after the declaration", R"(<?xml version="1.0"?><!DOCTYPE r><r/>)" },
        { "byte order mark after white space", " \xef\xbb\xbf<r/>" },
        { "text after a comment", "<r><!-- c -->y</r>" },
        { "control character in a comment", "<r><!-- \x01 --></r>" },
        { "cut UTF-8 in a comment", "<!-- \xe2\x82 --><r/>" },
        { "CDATA", "<r><![CDATA[x]]></r>" },
        { "DOCTYPE", "<!DOCTYPE r><r/>" },
        { "entity declaration", R"(<!DOCTYPE a [<!ENTITY e SYSTEM "e">]><a>&e;</a>)" },
        { "attribute without value", "<r v/>" },
        { "unquoted value", "<r v=1/>" },
        { "unclosed value", R"(<r v="1/>)" },
        { "attributes run together", R"(<r a="1"b="2"/>)" },
        { "duplicate attribute", R"(<r a="1" a="2"/>)" },
        { "'<' in a value", R"(<r v="<"/>)" },
        { "name starting with a digit", "<1r/>" },
        { "non-ASCII name", "<r\xc3\xa9/>" },
        // References
        { "undeclared entity", R"(<r v="&e;"/>)" },
        { "reference without ';'", R"(<r v="&amp"/>)" },
        { "'&' alone", R"(<r v="a & b"/>)" },
        { "'&#' at the end", "<r v=\"&#" },
        { "'&#X' at the end", "<r v=\"&#X" },
        { "upper-case X", R"(<r v="&#X41;"/>)" },
        { "empty reference", R"(<r v="&#;"/>)" },
        { "reference to 0", R"(<r v="&#0;"/>)" },
        { "reference to a surrogate", R"(<r v="&#xD800;"/>)" },
        { "reference beyond Unicode", R"(<r v="&#x110000;"/>)" },
        { "reference with too many digits", R"(<r v="&#00000065;"/>)" },
        { "huge reference", R"(<r v="&#99999999999999999999;"/>)" },
        // UTF-8
        { "unfinished sequence at the end", "<\xba\xfa" },
        { "sequence cut by the end", "<r v=\"\xe2\x82" },
        { "lone continuation byte", "<r v=\"\x80\"/>" },
        { "overlong form", "<r v=\"\xc0\xaf\"/>" },
        { "overlong three-byte form", "<r v=\"\xe0\x80\xaf\"/>" },
        { "surrogate", "<r v=\"\xed\xa0\x80\"/>" },
        { "beyond Unicode", "<r v=\"\xf4\x90\x80\x80\"/>" },
        { "invalid lead byte", "<r v=\"\xff\"/>" },
        { "control character", "<r v=\"\x01\"/>" },
        { "zero byte in a value", std::string ("<r v=\"a\0b\"/>", 12) },
        // Limits
        { "nesting too deep", repeated ("<a>", R::maxDepth) + "<a/>" + repeated ("</a>", R::maxDepth) },
        { "10,000 open tags", repeated ("<a>", 10000) },
        { "too many elements", "<r>" + repeated ("<c/>", R::maxElements) + "</r>" },
        { "too many attributes", "<r" + attributesNamedUpTo (R::maxAttributes + 1) + "/>" },
        { "name too long", "<" + std::string (R::maxNameLength + 1, 'n') + "/>" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parse (c.text), nullptr) << c.what;

    // A null pointer with a nonzero size gives null rather than being read.
    EXPECT_EQ (StateXmlReader::parse (nullptr, 10), nullptr);
}

// The counterpart of the limit rows above: maxDepth levels, counted as maxDepth - 1 open elements
// around one empty one, maxElements elements counting the root, maxAttributes attributes and a
// name of maxNameLength characters are all read.
TEST (StateXmlReader, ReadsUpToEachLimit)
{
    using R = StateXmlReader;

    const std::string cases[] = {
        repeated ("<a>", R::maxDepth - 1) + "<a/>" + repeated ("</a>", R::maxDepth - 1),
        "<r>" + repeated ("<c/>", R::maxElements - 1) + "</r>",
        "<r" + attributesNamedUpTo (R::maxAttributes) + "/>",
        "<" + std::string (R::maxNameLength, 'n') + "/>",
    };

    // Only the first 80 characters are printed, since these texts run to the limits' size.
    for (const auto& text : cases)
        EXPECT_NE (parse (text), nullptr) << text.substr (0, 80);
}

TEST (StateXmlReader, ReadsNoByteBeyondTheGivenSize)
{
    // Every prefix of a whole blob text is read from a buffer of exactly its size (checked by the
    // sanitizer build); none of the cut ones is accepted.
    const std::string text = "<NoiseProfile a=\"&#x41;\xc3\xa9\" b='2'><buffer name=\"n\"><data values=\"c2400000\"/>"
                             "</buffer></NoiseProfile>";

    // n runs from 0 to the full length, so every cut, including those inside a reference, a UTF-8
    // sequence or a tag, is tried.
    for (size_t n = 0; n <= text.size(); ++n)
    {
        // A fresh allocation of exactly n bytes, not a view into text, so there is no byte past
        // the size that a read could land on unnoticed.
        std::vector<char> exact (text.begin(), text.begin() + (long) n);
        auto element = StateXmlReader::parse (exact.data(), exact.size());
        // Only n equal to the full size may parse: even the cut that drops just the final '>' must
        // be refused.
        EXPECT_EQ (element != nullptr, n == text.size()) << n;
    }
}

} // namespace
