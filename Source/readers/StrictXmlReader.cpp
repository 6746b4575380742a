/*
 * Parses XML in one forward pass over the bytes, with an explicit stack of open elements instead
 * of recursion. StrictXmlReader::parse refuses oversized text and then hands the bytes to Parser.
 * Parser skips the prolog, reads the root's start tag and then loops. At each '<' that is not a
 * skipped comment or a CDATA section, it turns the text collected since the last tag into a text
 * element, then opens a child or closes the innermost element. The tree is built as reading goes:
 * the root is owned through a unique_ptr and open elements are held as raw pointers, so a refusal
 * returns null and the partial tree is freed with the Parser. The loop ends when the root's end
 * tag empties the stack, so bytes after it are never looked at.
 */
#include "StrictXmlReader.h"

#include "ByteCursor.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Only these four bytes count as white space; no other Unicode space does.
bool isSpace (uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Names are ASCII only, so a byte of 0x80 or above can neither start nor continue a name, and a
// non-ASCII tag is refused.
bool isNameStart (uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameCharacter (uint8_t c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// This is true for an empty string too, so an empty run of text adds no element.
bool isOnlySpace (const std::string& text)
{
    for (const auto c : text)
        if (!isSpace ((uint8_t) c))
            return false;

    return true;
}

/** One pass over the text; every read is checked against its end. */
class Parser : private ByteCursor
{
public:
    // Reserving maxDepth entries keeps the stack from reallocating, since readStartTag never lets
    // it grow past maxDepth; jmax keeps a negative limit from becoming a huge size_t.
    Parser (const char* text, size_t size, const StrictXmlReader::Rules& r) : ByteCursor (text, size), rules (r)
    {
        open.reserve ((size_t) juce::jmax (0, rules.maxDepth));
    }

    // Example: "<a/>" reads a self-closing root that is never pushed, so the loop is skipped and
    // the root is returned at once; "<a><b/></a>" goes round twice, once for the child and once
    // for the end tag.
    std::unique_ptr<juce::XmlElement> parse()
    {
        if (!skipProlog() || !consume ("<") || !readStartTag())
            return {};

        while (!open.empty())
        {
            // When text is read, white space must reach text so that a run such as "a b" stays
            // whole; otherwise it is skipped before looking for the next '<'.
            if (!rules.readsCharacterData)
                skipSpace();

            // Text that ends while an element is still open refuses the whole input.
            if (atEnd())
                return {};

            if (peek() != '<')
            {
                // Outside markup only white space, unless text is read.
                if (!rules.readsCharacterData || !readTextCharacter())
                    return {};
            }
            else if (skipsMarkup() && consume ("<!--"))
            {
                // A comment does not flush the text, so with text read, "x<!--c-->y" becomes the
                // single text element "xy".
                if (!skipUntil ("-->"))
                    return {};
            }
            else if (rules.readsCharacterData && consume ("<![CDATA["))
            {
                // CDATA joins the same run as the text around it, unchanged and with no references
                // decoded.
                if (!readCData())
                    return {};
            }
            else
            {
                // Only child elements and the end tag remain; no instructions, declarations or CDATA.
                ++position;

                // The text is flushed before the tag is read, so it becomes a child of the element
                // that is still innermost, placed before whatever this tag opens.
                if (!addText())
                    return {};

                // After '<', a '/' means an end tag; anything else, "<!" and "<?" included, must
                // start a name or readStartTag refuses it.
                if (consume ("/") ? !readEndTag() : !readStartTag())
                    return {};
            }
        }

        return std::move (root);
    }

private:
    struct Name
    {
        size_t start = 0, length = 0;
    };

    struct OpenElement
    {
        juce::XmlElement* element;
        Name tag;
    };

    // Reports whether anything was skipped, because readStartTag requires white space before each
    // attribute.
    bool skipSpace()
    {
        const auto start = position;

        while (!atEnd() && isSpace (peek()))
            ++position;

        return position != start;
    }

    // Reading text implies skipping markup, so either flag enables comments in the prolog and
    // between elements.
    bool skipsMarkup() const { return rules.readsCharacterData || rules.skipsMarkup; }

    /** White space and, when markup is skipped, a byte order mark, comments and processing instructions. */
    bool skipProlog()
    {
        // Only the explicit skipsMarkup flag accepts the three-byte UTF-8 byte order mark, and
        // only once, before any white space.
        if (rules.skipsMarkup)
            consume ("\xef\xbb\xbf");

        // White space, comments and instructions may alternate any number of times; the loop
        // returns at the first byte that starts none of them, which parse then requires to be '<'.
        for (;;)
        {
            skipSpace();

            if (!skipsMarkup())
                return true;

            if (consume ("<!--"))
            {
                if (!skipUntil ("-->"))
                    return false;
            }
            else if (consume ("<?"))
            {
                // An XML declaration is read as a processing instruction, so its contents are
                // checked only by the character rules.
                if (!skipUntil ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    /** Steps over characters up to and past the terminator; false when the text ends first or holds a
        character that is not allowed.
    */
    bool skipUntil (const char* terminator)
    {
        // The terminator is tried before each character, so the first "-->" ends the comment;
        // skipped characters still pass readCharacter, so control bytes or bad UTF-8 inside a
        // comment refuse the text.
        while (!consume (terminator))
            if (!readCharacter (nullptr))
                return false;

        return true;
    }

    /** One character other than a reference, appended to out when given. */
    bool readCharacter (std::string* out)
    {
        if (atEnd())
            return false;

        const auto c = peek();

        // Control bytes below 0x20 other than tab, CR and LF are refused; everything else goes on
        // to the UTF-8 check.
        if (c < 0x20 && !isSpace (c))
            return false;

        // A length of 0 refuses the character; otherwise the whole sequence is copied and stepped
        // over at once.
        const auto length = utf8SequenceLength();

        if (length == 0)
            return false;

        if (out != nullptr)
            out->append (reinterpret_cast<const char*> (bytes + position), length);

        position += length;
        return true;
    }

    /** A character of text content, or a reference in it. */
    bool readTextCharacter() { return peek() == '&' ? readReference (text) : readCharacter (&text); }

    /** After "<![CDATA[": its characters, unchanged, up to and past "]]>". */
    bool readCData()
    {
        // The first "]]>" ends the section, and nothing inside is markup, so '<' and '&' are kept
        // as they are.
        while (!consume ("]]>"))
            if (!readCharacter (&text))
                return false;

        return true;
    }

    /** The text read since the last tag, as a text element of the innermost open element. */
    bool addText()
    {
        // A run of only white space, whitespace-only CDATA included, is dropped and does not count
        // against maxElements.
        if (isOnlySpace (text))
        {
            text.clear();
            return true;
        }

        // Each kept text element counts as an element, so text alone can reach the element limit.
        if (++elements > rules.maxElements)
            return false;

        open.back().element->addTextElement (juce::String::fromUTF8 (text.data(), (int) text.size()));
        text.clear();
        return true;
    }

    bool readName (Name& name)
    {
        if (atEnd() || !isNameStart (peek()))
            return false;

        // A name is kept as an offset and length into the input, so the tag on the open stack
        // costs no allocation and readEndTag can compare raw bytes.
        name.start = position;

        while (!atEnd() && isNameCharacter (peek()))
            ++position;

        name.length = position - name.start;
        // The whole name is scanned before its length is checked, so an overlong name is refused
        // after one pass over it.
        return name.length <= rules.maxNameLength;
    }

    juce::String textOf (const Name& name) const
    {
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + name.start), (int) name.length);
    }

    /** After "<": the tag, the attributes and either "/>" or ">", which opens the element. */
    bool readStartTag()
    {
        Name tag;

        // The element limit counts this element before it exists, and the depth test uses the
        // stack size before any push. Example: with maxDepth 2, the root sees size 0 and a child
        // size 1, but a grandchild sees size 2 and is refused, even if it is self-closing.
        if (!readName (tag) || ++elements > rules.maxElements || (int) open.size() >= rules.maxDepth)
            return false;

        juce::XmlElement* element = nullptr;

        // The first start tag makes the root, owned by the Parser; later ones become children
        // owned by their parent.
        if (open.empty())
        {
            root = std::make_unique<juce::XmlElement> (textOf (tag));
            element = root.get();
        }
        else
        {
            element = open.back().element->createNewChildElement (textOf (tag));
        }

        for (int attributes = 0;;)
        {
            // spaced records whether white space came first; "/>" and ">" may follow a name or
            // value directly, but an attribute may not.
            const auto spaced = skipSpace();

            // A self-closing element is never pushed, so it can receive no children or text.
            if (consume ("/>"))
                return true;

            if (consume (">"))
            {
                open.push_back ({ element, tag });
                return true;
            }

            Name name;

            // Example: in <a x='1'y='2'> the second attribute has no space before it and is
            // refused; the attribute limit applies per element.
            if (!spaced || !readName (name) || ++attributes > rules.maxAttributes)
                return false;

            skipSpace();

            if (!consume ("="))
                return false;

            skipSpace();

            if (!readQuotedValue())
                return false;

            const auto attributeName = textOf (name);

            // setAttribute would overwrite an existing attribute of the same name, so a repeat is
            // refused instead.
            if (element->hasAttribute (attributeName))
                return false;

            element->setAttribute (juce::Identifier (attributeName),
                                   juce::String::fromUTF8 (value.data(), (int) value.size()));
        }
    }

    /** After "</": the name of the innermost open element, then ">". */
    bool readEndTag()
    {
        Name name;

        if (!readName (name))
            return false;

        // The loop runs only while open holds an element, so back() is valid here.
        const auto& tag = open.back().tag;

        // Names are compared byte for byte with the start tag's bytes in the input, so the match
        // is exact and case-sensitive.
        if (name.length != tag.length || std::memcmp (bytes + name.start, bytes + tag.start, tag.length) != 0)
            return false;

        // White space is allowed before '>', but not between "</" and the name.
        skipSpace();

        if (!consume (">"))
            return false;

        open.pop_back();
        return true;
    }

    /** A value in double or single quotes, decoded into value. */
    bool readQuotedValue()
    {
        if (atEnd() || (peek() != '"' && peek() != '\''))
            return false;

        // Only the quote that opened the value closes it, so "it's" can sit inside double quotes.
        const auto quote = bytes[position++];
        value.clear();

        while (!atEnd())
        {
            const auto c = peek();

            if (c == quote)
            {
                ++position;
                return true;
            }

            // A literal '<' is refused inside a value; '>' and white space are kept unchanged.
            if (c == '<')
                return false;

            if (!(c == '&' ? readReference (value) : readCharacter (&value)))
                return false;
        }

        return false;
    }

    /** At "&": one of the five predefined entities or a character reference, appended to out. */
    bool readReference (std::string& out)
    {
        ++position;

        struct Entity
        {
            const char* name;
            char c;
        };

        // Entity names are matched together with their semicolon, so "&amp" without one, or any
        // other named entity, falls through to the '#' test and is refused.
        for (auto entity : { Entity { "amp;", '&' }, Entity { "lt;", '<' }, Entity { "gt;", '>' },
                             Entity { "quot;", '"' }, Entity { "apos;", '\'' } })
        {
            if (consume (entity.name))
            {
                out += entity.c;
                return true;
            }
        }

        if (!consume ("#"))
            return false;

        // Only a lower-case 'x' starts a hex reference; in "&#X41;" the 'X' is no decimal digit,
        // so no digits are read and the reference is refused.
        const auto hex = consume ("x");
        const auto base = hex ? 16u : 10u;
        // Six hex or seven decimal digits are enough for 0x10ffff, which is 1114111.
        const size_t maxDigits = hex ? 6 : 7;
        uint32_t c = 0;
        size_t digits = 0;

        for (; !atEnd() && digits <= maxDigits; ++digits, ++position)
        {
            const auto d = peek();
            uint32_t v = 0;

            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10u;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10u;
            else
                break;

            // Example: for "&#x41;", c becomes 4 and then 4 * 16 + 1 = 65.
            c = c * base + v;
        }

        // Reading stops one digit past the limit, which keeps c below 2^32: it cannot wrap.
        if (digits == 0 || digits > maxDigits || !consume (";"))
            return false;

        // Zero, values past the Unicode range and UTF-16 surrogate halves are refused.
        if (c == 0 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;

        Utf8Sequence::append (c, out);
        return true;
    }

    // The caller's Rules must outlive the Parser; parse meets this by using a temporary Parser.
    const StrictXmlReader::Rules& rules;

    std::unique_ptr<juce::XmlElement> root;
    std::vector<OpenElement> open;
    int elements = 0;
    // These buffers are reused: value holds the attribute value being decoded, and text holds the
    // run collected since the last tag.
    std::string value, text;
};

} // namespace

// Refuses before reading a byte when there is no text, the text is over its limit, or the depth
// limit allows not even the root.
std::unique_ptr<juce::XmlElement> StrictXmlReader::parse (const char* text, size_t size, const Rules& rules)
{
    if (text == nullptr || size > rules.maxTextSize || rules.maxDepth < 1)
        return {};

    return Parser (text, size, rules).parse();
}
