#pragma once

#include "StrictXmlReader.h"

/** Reads the XML text of a state blob: one element with attributes and child elements.

    The strict reader without character data: no text content or CDATA, within the limits below. A byte order
    mark, an XML declaration, comments and processing instructions before the element and comments between
    its children are skipped, as other writers of XML put them there.
*/
class StateXmlReader
{
public:
    static constexpr int maxDepth = 16;
    static constexpr int maxElements = 64;
    static constexpr int maxAttributes = 32;
    static constexpr size_t maxNameLength = 128;
    static constexpr size_t maxTextSize = 16 * 1024 * 1024;

    /** The element the text holds, or null when the text is refused. */
    static std::unique_ptr<juce::XmlElement> parse (const char* text, size_t size)
    {
        static constexpr StrictXmlReader::Rules rules { maxDepth,    maxElements, maxAttributes, maxNameLength,
                                                        maxTextSize, false,       true };
        return StrictXmlReader::parse (text, size, rules);
    }
};
