// The JACK library's messages on the standard error, written at every scan of the device types while no JACK
// server runs, are turned off.

#include "media/JackMessages.h"

#include "MediaFixtures.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using tavlin::test::ScratchFolder;

namespace
{
/** What a scan of the JACK device type writes to the standard error. */
juce::String errorsOfAScan (const juce::File& capture)
{
    std::fflush (stderr);
    const int saved = dup (2);
    const int file = open (capture.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    if (saved < 0 || file < 0)
        return "the standard error could not be captured";

    dup2 (file, 2);
    close (file);

    if (std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK()); jack)
        jack->scanForDevices();

    std::fflush (stderr);
    dup2 (saved, 2);
    close (saved);
    auto text = capture.loadFileAsString();

#if JUCE_DEBUG
    // A debug build of the framework logs the server's absence itself (checked against JUCE 7.0.5).
    text = text.replace ("Unable to connect to JACK server\n", {});
#endif

    return text;
}
} // namespace

TEST (JackMessagesTest, AScanWithoutAServerWritesNothing)
{
    // The library comes with the program's packages; no JACK server runs here (a running one would say
    // nothing anyway).
    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    ASSERT_NE (jack, nullptr) << "the program is built without JACK";

    ScratchFolder scratch;
    ASSERT_TRUE (tavlin::media::JackMessages::silence()) << "libjack.so.0 (libjack-jackd2-0) is needed";
    EXPECT_EQ (errorsOfAScan (scratch.file ("stderr.txt")), "");
}
