// The store lookup's reading of the store's answer and the country of the address it asks.

#include "RatePromptLookup.h"
#include "StoreRecord.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace
{
using tavlin::desktop::HttpResponse;
using tavlin::desktop::RequestError;
using tavlin::test::storeRecord;

// One row of the table: the store's answer, the request's own store id (77 in the rows that know
// it, 0 in those that do not), whether only the latest version may prompt, and the error and store
// id expected back, an empty optional meaning none.
struct LookupCase
{
    const char* name;
    HttpResponse response;
    juce::uint64 ownStoreID;
    bool onlyLatest;
    std::optional<RequestError> error;
    std::optional<juce::String> storeID;
};

} // namespace

// Every request names the bundle org.tavlin.Tavlin installed at 1.9, so a row varies only the
// answer, the own store id and the version check.
TEST (RatePromptLookup, ReadsTheStoresAnswer)
{
    // A 200 answer with the given body and no transport error, the shape of every successful
    // lookup below.
    const auto ok = [] (const juce::String& body) { return HttpResponse { 200, body, std::nullopt }; };
    const RequestError notFound { "RatePromptErrorDomain", 2, "The application could not be found on the App Store." };
    const RequestError notLatest { "RatePromptErrorDomain", 3, "Installed app is not the latest version available" };
    const RequestError notPermitted { "POSIXErrorDomain", 1, "Operation not permitted" };
    const RequestError noSuchFile { "POSIXErrorDomain", 2, "No such file or directory" };

    // Read together, the rows show the rules: versions compare part by part as numbers, so 1.10 is
    // newer than 1.9 and fails only with the check on, while 1.8.5 passes; a store id comes back
    // only while the own one is 0; of several results the last decides, giving 5 here; no results,
    // or no results array, is notFound only when the own id is known; 404 and 503 become errors
    // coded by their status, 302 gives neither error nor id; a transport error passes through
    // unchanged.
    const LookupCase cases[] = {
        { "the same version", ok (storeRecord ("1.9")), 0, true, {}, juce::String ("4242") },
        { "a newer version, 1.10 after 1.9", ok (storeRecord ("1.10")), 0, true, notLatest, juce::String ("4242") },
        { "a newer version, not checked", ok (storeRecord ("1.10")), 0, false, {}, juce::String ("4242") },
        { "an older version", ok (storeRecord ("1.8.5")), 0, true, {}, juce::String ("4242") },
        { "own store id known", ok (storeRecord ("1.9")), 77, true, {}, {} },
        { "another application",
          ok (storeRecord ("1.9", "com.example.other")),
          0,
          true,
          RequestError { "RatePromptErrorDomain", 1,
                         "Application bundle ID does not match expected value of com.example.other" },
          {} },
        { "the last result counts",
          ok ("{\"results\":[{\"bundleId\":\"com.example.other\"},{\"bundleId\":\"org.tavlin.Tavlin\",\"trackId\":5,"
              "\"version\":\"1.9\"}]}"),
          0,
          true,
          {},
          juce::String ("5") },
        { "no results, own id known", ok ("{\"resultCount\":0,\"results\":[]}"), 77, true, notFound, {} },
        { "no results, own id unknown", ok ("{\"resultCount\":0,\"results\":[]}"), 0, true, {}, {} },
        { "results missing", ok ("{\"resultCount\":0}"), 77, true, notFound, {} },
        { "status 404",
          { 404, "gone", std::nullopt },
          0,
          true,
          RequestError { "HTTPResponseErrorDomain", 404, "The server returned a 404 error" },
          {} },
        { "status 503",
          { 503, "", std::nullopt },
          0,
          true,
          RequestError { "HTTPResponseErrorDomain", 503, "The server returned a 503 error" },
          {} },
        { "no connection",
          { 0, "", RequestError { "NetworkErrorDomain", 1, "Could not connect to store.tavlin.org." } },
          0,
          true,
          RequestError { "NetworkErrorDomain", 1, "Could not connect to store.tavlin.org." },
          {} },
        { "a redirect without an error", { 302, "", std::nullopt }, 0, true, {}, {} },
        // A call the system refused (POSIX code 1) is no failure once the store id is known, and only then.
        { "refused by the system, own id known", { 0, "", notPermitted }, 77, true, {}, {} },
        { "refused by the system, own id unknown", { 0, "", notPermitted }, 0, true, notPermitted, {} },
        { "another system error, own id known", { 0, "", noSuchFile }, 77, true, noSuchFile, {} },
        { "code 1 of another domain, own id known",
          { 0, "", RequestError { "NetworkErrorDomain", 1, "Could not connect to store.tavlin.org." } },
          77,
          true,
          RequestError { "NetworkErrorDomain", 1, "Could not connect to store.tavlin.org." },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RatePromptLookup::Request request;
        request.bundleID = "org.tavlin.Tavlin";
        request.installedVersion = "1.9";
        request.ownStoreID = c.ownStoreID;
        request.onlyPromptIfLatestVersion = c.onlyLatest;

        // Both fields are checked for every row, so an outcome with the right error but a stray
        // store id still fails.
        const auto outcome = RatePromptLookup::evaluate (request, c.response);
        EXPECT_EQ (outcome.error, c.error);
        EXPECT_EQ (outcome.storeID, c.storeID);
    }

    // The body is cut inside its first object, so reading it fails; only the error's domain is
    // checked, not its code or message, and the request keeps its other fields at their defaults.
    RatePromptLookup::Request request;
    request.bundleID = "org.tavlin.Tavlin";
    const auto broken = RatePromptLookup::evaluate (request, ok ("{\"results\": [ {\"bundleId\": "));
    ASSERT_TRUE (broken.error.has_value());
    EXPECT_EQ (broken.error->domain, "JSONErrorDomain");
}

// Two-letter codes pass unchanged, case included (DE stays DE, gb stays gb); the region code 150
// maps to eu; anything else, another region such as 419, an empty string, three letters, a digit,
// path characters or a single letter, falls back to us.
TEST (RatePromptLookup, CountryOfTheLookupAddress)
{
    const std::pair<const char*, const char*> cases[] = {
        { "DE", "DE" },  { "gb", "gb" }, { "150", "eu" }, { "419", "us" }, { "", "us" },
        { "USA", "us" }, { "d3", "us" }, { "../", "us" }, { "U", "us" },
    };

    for (const auto& [locale, expected] : cases)
        EXPECT_EQ (RatePromptLookup::countryForLookup (locale), expected) << "locale country " << locale;
}
