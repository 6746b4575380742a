#pragma once

#include <juce_core/juce_core.h>

namespace tavlin::test
{

/** The store's answer to a lookup that found one application: its bundle id, store id 4242, genre and
    version, as JSON.
*/
inline juce::String storeRecord (const juce::String& version, const juce::String& bundleID = "org.tavlin.Tavlin",
                                 int genre = 6016)
{
    return "{\"resultCount\":1,\"results\":[{\"bundleId\":\"" + bundleID
           + "\",\"trackId\":4242,\"primaryGenreId\":" + juce::String (genre) + ",\"version\":\"" + version + "\"}]}";
}

} // namespace tavlin::test
