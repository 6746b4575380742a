/*
 * Builds the store lookup address and reads the store's JSON answer into an Outcome. readAnswer
 * takes the last "results" entry of a 200 answer as the record, checks its bundle id, and copies
 * the genre and store id that the request lacks; other answers become HTTP or transport errors.
 * evaluate then drops a POSIX code 1 error once the own store id is known.
 */
#include "RatePromptLookup.h"

#include "StrictJsonReader.h"
#include "VersionComparator.h"

using tavlin::desktop::RequestError;

namespace
{
/** A whole number from the record, 0 when the value is none, negative or out of range. */
juce::uint64 wholeNumber (const juce::var& value)
{
    if (value.isDouble())
    {
        // Converting a double beyond the integer's range is undefined.
        const auto number = (double) value;
        // Doubles from 1.0 up to 9e18 are truncated, so 6002.7 gives 6002 and 0.5 gives 0; the
        // bound stays under both integer maxima.
        return number >= 1.0 && number < 9.0e18 ? (juce::uint64) number : 0;
    }

    return (juce::uint64) juce::jmax ((juce::int64) 0, (juce::int64) value);
}
} // namespace

juce::String RatePromptLookup::countryForLookup (const juce::String& localeCountry)
{
    if (localeCountry == "150")
        return "eu";

    const auto isAsciiLetter = [] (juce::juce_wchar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };

    // Example: "DE" and "de" pass unchanged, while "USA", "1" or an empty code give "us".
    if (localeCountry.length() != 2 || !isAsciiLetter (localeCountry[0]) || !isAsciiLetter (localeCountry[1]))
        return "us";

    return localeCountry;
}

juce::URL RatePromptLookup::makeAddress (const juce::String& service, const juce::String& country,
                                         juce::uint64 ownStoreID, const juce::String& bundleID)
{
    if (service.isEmpty())
        return {};

    const juce::URL lookup (service + "/" + country + "/lookup");

    // With a known id the query is ?id=<id>, for example service + "/de/lookup?id=123"; otherwise
    // it is ?bundleId=<bundle id>.
    if (ownStoreID != 0)
        return lookup.withParameter ("id", juce::String (ownStoreID));

    return lookup.withParameter ("bundleId", bundleID);
}

juce::var RatePromptLookup::valueForKey (const juce::String& key, const juce::var& json)
{
    if (auto* object = json.getDynamicObject())
        return object->getProperty (key);

    return {};
}

RatePromptLookup::Outcome RatePromptLookup::evaluate (const Request& request,
                                                      const tavlin::desktop::HttpResponse& response)
{
    auto outcome = readAnswer (request, response);

    // Once the prompt knows its own store id, a refused operation of the system counts as an answer.
    if (outcome.error.has_value() && outcome.error->domain == posixErrorDomain && outcome.error->code == 1
        && request.ownStoreID != 0)
        outcome.error.reset();

    return outcome;
}

RatePromptLookup::Outcome RatePromptLookup::readAnswer (const Request& request,
                                                        const tavlin::desktop::HttpResponse& response)
{
    Outcome outcome;

    if (!response.error.has_value() && response.statusCode == 200)
    {
        juce::var json;
        const auto parsed = StrictJsonReader::parse (response.body, json);

        if (parsed.failed())
        {
            outcome.error = RequestError { jsonErrorDomain, 1, parsed.getErrorMessage() };
            return outcome;
        }

        juce::var record;

        // A missing or empty results array leaves record void, which the bundleId check below
        // treats as not found.
        if (const auto* results = valueForKey ("results", json).getArray(); results != nullptr && !results->isEmpty())
            record = results->getLast();

        const auto bundleID = valueForKey ("bundleId", record);

        if (!bundleID.isVoid())
        {
            // A different bundle id ends the lookup with code 1 before any value is taken.
            if (bundleID.toString() != request.bundleID)
            {
                outcome.error =
                    RequestError { errorDomain, 1,
                                   "Application bundle ID does not match expected value of " + bundleID.toString() };
                return outcome;
            }

            if (!request.genreKnown)
                outcome.genreID = wholeNumber (valueForKey ("primaryGenreId", record));

            if (request.ownStoreID == 0)
                outcome.storeID = valueForKey ("trackId", record).toString();

            // The version check runs after the genre and store id are set, so a code 3 error still
            // carries them.
            if (request.onlyPromptIfLatestVersion && !request.previewMode
                && VersionComparator::isNewer (valueForKey ("version", record).toString(), request.installedVersion))
            {
                outcome.error = RequestError { errorDomain, 3, "Installed app is not the latest version available" };
            }
        }
        else if (request.ownStoreID != 0 && !request.previewMode)
        {
            // Not found is only an error when the own store id was asked for outside preview;
            // otherwise the outcome is empty.
            outcome.error = RequestError { errorDomain, 2, "The application could not be found on the App Store." };
        }

        return outcome;
    }

    // An HTTP status of 400 or more takes precedence over a transport error; for example, 404
    // gives code 404 in the HTTP domain.
    if (response.statusCode >= 400)
    {
        outcome.error = RequestError { httpErrorDomain, response.statusCode,
                                       "The server returned a " + juce::String (response.statusCode) + " error" };
        return outcome;
    }

    // Anything else passes the transport error through; a non-error status such as 304 with no
    // transport error yields an empty outcome.
    outcome.error = response.error;
    return outcome;
}
