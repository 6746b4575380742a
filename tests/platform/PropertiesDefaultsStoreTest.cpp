/*
 * Checks that a PropertiesDefaultsStore writes dates, texts and integers to its XML file, and that
 * a second store on the same path reads them back, with cleared or removed keys reading as none,
 * empty or zero.
 */
#include "desktop/PropertiesDefaultsStore.h"

#include <gtest/gtest.h>

TEST (PropertiesDefaultsStore, KeepsDatesTextsAndIntegersAcrossInstances)
{
    const juce::TemporaryFile folderFile;
    // The store has to create the config folder itself.
    const auto file = folderFile.getFile().getChildFile ("config").getChildFile ("Tavlin Defaults.xml");
    // The 123 milliseconds show whether the stored date keeps sub-second precision.
    const auto when = juce::Time (2024, 4, 1, 9, 30, 15, 123, false);

    {
        tavlin::desktop::PropertiesDefaultsStore store (file);
        EXPECT_FALSE (store.getDate ("date").has_value());
        EXPECT_EQ (store.getString ("text"), "");
        EXPECT_EQ (store.getInteger ("number"), 0);

        store.setDate ("date", when);
        store.setDate ("gone", when);
        store.setDate ("gone", std::nullopt);
        store.setString ("text", "5.0.0");
        store.setString ("empty", "x");
        store.setString ("empty", "");
        // This value needs more than 32 bits.
        store.setInteger ("number", 1234567890123);
        store.setInteger ("removed", 7);
        store.remove ("removed");
        // Writes the file while this store is open, before the second store reads it.
        store.synchronise();
    }

    ASSERT_TRUE (file.existsAsFile());
    tavlin::desktop::PropertiesDefaultsStore store (file);
    EXPECT_EQ (store.getDate ("date"), std::optional<juce::Time> (when)) << "to the millisecond";
    EXPECT_FALSE (store.getDate ("gone").has_value());
    EXPECT_EQ (store.getString ("text"), "5.0.0");
    EXPECT_EQ (store.getString ("empty"), "");
    EXPECT_EQ (store.getInteger ("number"), 1234567890123);
    EXPECT_EQ (store.getInteger ("removed"), 0);
    EXPECT_FALSE (store.getDate ("text").has_value()) << "text that is no date reads as none";

    // Removes the config folder the store created.
    folderFile.getFile().getChildFile ("config").deleteRecursively();
}
