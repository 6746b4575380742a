// The media window inside the running application on the virtual display (the suite runs under xvfb-run),
// without a sound card: a later launch names a movie, which opens, plays through the processor, shows its
// picture and its waveform with the noise-selection marker; screenshots of the screen are checked by pixel.

#include "MediaWindow.h"
#include "../platform/MediaFixtures.h"
#include "AnimationComponent.h"
#include "CustomBoundsConstrainer.h"
#include "FakeAudioIODeviceType.h"
#include "GradNSVComponent.h"
#include "MediaContainerComponent.h"
#include "MediaControlsComponent.h"
#include "MediaSession.h"
#include "RecorderComponent.h"
#include "StandaloneTestMain.h"
#include "TavAudioProcessor.h"
#include "TavPreferences.h"
#include "TavlinApplication.h"
#include "TavlinDocument.h"
#include "TemporaryFiles.h"
#include "TransportComponent.h"
#include "WaitUntil.h"

#include "gui/VideoPictureImage.h"

#include <gtest/gtest.h>

#include <cstdlib>

using tavlin::gui::toImage;

namespace
{
const bool standalone = []
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new TavlinApplication(); };
    return true;
}();

juce::File processTemp()
{
    static const juce::File folder = []
    {
        auto f = juce::File::createTempFile ("tmpdir");
        f.createDirectory();
        setenv ("TMPDIR", f.getFullPathName().toRawUTF8(), 1);
        return f;
    }();
    return folder;
}

/** The whole virtual screen as xwd sees it, kept as a PNG beside the test's working folder. */
juce::Image screenshot (const juce::File& png)
{
    png.deleteFile();
    juce::ChildProcess shot;
    const auto command = "xwd -root -silent | convert xwd:- png:" + png.getFullPathName().quoted();

    if (!shot.start (juce::StringArray { "sh", "-c", command })
        || !shot.waitForProcessToFinish (tavlin::test::hangLimitMs) || shot.getExitCode() != 0)
    {
        ADD_FAILURE() << "xwd and convert are needed for the screenshot";
        return {};
    }

    return juce::ImageFileFormat::loadFrom (png);
}

/** Screenshots, with the message loop run in between, until shows() holds for one (a loaded machine paints
    late), or the hang limit passes or no screenshot can be taken; the last one.
*/
juce::Image screenshotShowing (const juce::File& png, const std::function<bool (const juce::Image&)>& shows)
{
    juce::Image shot;
    EXPECT_TRUE (tavlin::test::waitUntil (
        [&]
        {
            tavlin::test::runMessageLoopFor (100);
            shot = screenshot (png);
            return !shot.isValid() || shows (shot);
        }));
    return shot;
}

/** Counts the pixels of an area whose colour passes a test. */
int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += test (image.getPixelAt (x, y)) ? 1 : 0;

    return n;
}

bool nearColour (juce::Colour c, juce::uint32 argb, int tolerance)
{
    const auto want = juce::Colour (argb);
    return std::abs (c.getRed() - want.getRed()) <= tolerance && std::abs (c.getGreen() - want.getGreen()) <= tolerance
           && std::abs (c.getBlue() - want.getBlue()) <= tolerance;
}

class MediaWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standalone);
        ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
            << "these tests open windows: run them under xvfb-run";
        processTemp();
        root = juce::File::createTempFile ("media-window");
        ASSERT_TRUE (root.createDirectory());
        auto config = root.getChildFile ("config");
        auto runtime = root.getChildFile ("runtime");
        ASSERT_TRUE (config.createDirectory());
        ASSERT_TRUE (runtime.createDirectory());
        setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
        TavPreferences (config).setFirstLaunch (false);

        // A picture that moves, with a steady tone.
        movie = root.getChildFile ("interview.mov");
        ASSERT_TRUE (tavlin::test::runFfmpeg ("-f lavfi -i testsrc=size=640x360:rate=25:duration=4 -f lavfi -i "
                                              "sine=frequency=330:sample_rate=48000:duration=4 -af volume=4 -c:v "
                                              "mpeg4 -q:v 3 -c:a aac -shortest "
                                              + movie.getFullPathName().quoted()));

        app = std::make_unique<TavlinApplication>();
        app->initialise ({});
        ASSERT_TRUE (tavlin::test::waitUntil ([&] { return window().getName() == "Media Player"; }));
    }

    void TearDown() override
    {
        if (app != nullptr)
            app->shutdown();

        app.reset();
        root.deleteRecursively();
    }

    MediaWindow& window() { return *app->getMediaWindow(); }
    MediaControlsComponent& controls() { return window().getControls(); }
    TransportComponent& transport() { return *controls().transport; }
    MediaContainerComponent& view() { return transport().getMediaView(); }
    MediaSession& session() { return *app->getSession(); }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File root, movie;
    std::unique_ptr<TavlinApplication> app;
};

TEST_F (MediaWindowTest, OpensAMovieNamedByALaterLaunchAndPlaysItThroughTheProcessor)
{
    // Player mode without media: the waiting animation, "Media Player".
    EXPECT_TRUE (controls().playerMode);
    EXPECT_TRUE (transport().getAnimation().isVisible());
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return transport().getAnimation().getView().isRunning(); }));
    const auto waitingArea = transport().getAnimation().getScreenBounds();
    const auto blueWaves = [&] (const juce::Image& shot)
    {
        return countPixels (shot, waitingArea,
                            [] (juce::Colour c) { return c.getBlue() > 120 && c.getBlue() > c.getRed() + 60; });
    };
    auto waiting =
        screenshotShowing (juce::File::getCurrentWorkingDirectory().getChildFile ("media-window-waiting.png"),
                           [&] (const juce::Image& shot) { return blueWaves (shot) > 200; });
    ASSERT_TRUE (waiting.isValid());
    EXPECT_GT (blueWaves (waiting), 200) << "the waiting animation's blue waves in " << waitingArea.toString();
    const auto before = window().getBounds();

    app->anotherInstanceStarted (movie.getFullPathName().quoted());
    ASSERT_TRUE (tavlin::test::waitUntil (
        [&]
        {
            return app->getDocument()->analysisFile.existsAsFile() && app->isIdle()
                   && session().getMediaPlayer() != nullptr && session().getMediaPlayer()->getCurrentItem() != nullptr;
        }))
        << "the movie opens and its sound is extracted";

    EXPECT_EQ (window().getName(), "interview.mov");
    EXPECT_FALSE (transport().getAnimation().isVisible());
    EXPECT_TRUE (view().isVideoVisible());
    ASSERT_NE (view().getVideoLayer(), nullptr);
    EXPECT_TRUE (view().getVideoLayer()->isVisible());
    EXPECT_FALSE (app->getDocument()->hasChangedSinceSaved()) << "opening is no change of the settings";

    // The picture shows at its size in a window of its shape, which keeps its place and the aspect for resizing.
    EXPECT_EQ (window().getPosition(), before.getPosition());
    EXPECT_EQ (view().getWidth(), 640);
    EXPECT_EQ (view().getHeight(), 360);
    EXPECT_EQ (window().getWidth(), 640);
    auto* constrainer = dynamic_cast<CustomBoundsConstrainer*> (window().getConstrainer());
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 640.0 / 360.0);
    EXPECT_EQ (transport().getBounds(), controls().getLocalBounds());

    // Play without a sound card: the clock advances, the processor hears the tone, the picture moves.
    auto& processor = *app->getProcessor();
    app->togglePlayPause();
    ASSERT_TRUE (app->isPlaying());
    float loudest = 0.0f;
    juce::Image firstFrame;

    ASSERT_TRUE (tavlin::test::waitUntil (
        [&]
        {
            loudest = std::max (loudest, processor.getOutputMeter().level[0].load());

            if (!firstFrame.isValid())
                firstFrame = toImage (session().getMediaPlayer()->getCurrentVideoFrame()).createCopy();

            return view().getCurrentTime() > 2.0 && loudest > 0.05f;
        }))
        << "time " << view().getCurrentTime() << ", loudest output " << loudest;

    EXPECT_EQ (processor.getSampleRate(), 48000.0) << "the tap prepared the processor for the movie's sound";

    // Without a sound card the window says so, once, and where to choose a device; a click puts it away.
    ASSERT_FALSE (window().hasSoundOutput());
    auto& notice = window().getSoundNotice();
    EXPECT_TRUE (notice.isShowing());
    EXPECT_TRUE (notice.getText().startsWith ("No sound output device"));
    EXPECT_TRUE (notice.getText().contains ("Media > Media Recorder")) << "where to choose one";
    EXPECT_TRUE (notice.getText().contains ("closing this media")) << "and that the recorder takes the media's place";
    EXPECT_EQ (notice.getBounds(), controls().getLocalBounds().withHeight (notice.getHeight()));
    static_cast<juce::Component&> (notice).mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                                                      {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &notice,
                                                                      &notice, {}, {}, {}, 1, false));
    EXPECT_FALSE (notice.isVisible());
    const auto laterFrame = toImage (session().getMediaPlayer()->getCurrentVideoFrame());
    ASSERT_TRUE (firstFrame.isValid());
    ASSERT_TRUE (laterFrame.isValid());

    // Converted at the size it is shown at: it fills the picture's area along one side, within it along the other.
    const auto* layer = view().getVideoLayer();
    EXPECT_TRUE (laterFrame.getWidth() == layer->getWidth() || laterFrame.getHeight() == layer->getHeight())
        << laterFrame.getWidth() << " x " << laterFrame.getHeight() << " in " << layer->getWidth() << " x "
        << layer->getHeight();
    EXPECT_LE (laterFrame.getWidth(), layer->getWidth());
    EXPECT_LE (laterFrame.getHeight(), layer->getHeight());
    EXPECT_GT (countPixels (laterFrame, laterFrame.getBounds(), [&] (juce::Colour c) { return c != juce::Colour(); }),
               0);

    int differing = 0;

    for (int y = 0; y < std::min (firstFrame.getHeight(), laterFrame.getHeight()); y += 4)
        for (int x = 0; x < std::min (firstFrame.getWidth(), laterFrame.getWidth()); x += 4)
            differing += firstFrame.getPixelAt (x, y) != laterFrame.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (differing, 20) << "the picture moved";

    // The label and slider follow.
    ASSERT_TRUE (tavlin::test::waitUntil (
        [&]
        {
            return transport().getTimeLabel().getText() != TransportComponent::initialTimeText
                   && transport().getPositionSlider().getValue() > 0.0;
        }));
    EXPECT_NE (transport().getTimeLabel().getText(), TransportComponent::initialTimeText);
    EXPECT_GT (transport().getPositionSlider().getValue(), 0.0);

    app->togglePlayPause();
    EXPECT_FALSE (app->isPlaying());

    // Screenshot with the picture: the picture area holds the test picture's colours, the strip its controls.
    const auto mediaArea = view().getScreenBounds();
    const auto strip = transport().getGradientStrip().getScreenBounds();
    const auto playArea = transport().getPlayButton().getScreenBounds();
    const auto coloured = [&] (const juce::Image& shot)
    {
        return countPixels (shot, mediaArea,
                            [] (juce::Colour c) { return c.getSaturation() > 0.5f && c.getBrightness() > 0.5f; });
    };
    const auto playGlyph = [&] (const juce::Image& shot)
    { return countPixels (shot, playArea, [] (juce::Colour c) { return c.getBrightness() > 0.85f; }); };
    const auto grey = [&] (const juce::Image& shot)
    {
        return countPixels (shot, strip,
                            [] (juce::Colour c) { return c.getBrightness() > 0.05f && c.getSaturation() < 0.1f; });
    };
    auto shot = screenshotShowing (juce::File::getCurrentWorkingDirectory().getChildFile ("media-window-video.png"),
                                   [&] (const juce::Image& s)
                                   {
                                       return coloured (s) > mediaArea.getWidth() * mediaArea.getHeight() / 20
                                              && playGlyph (s) > 40 && grey (s) > strip.getWidth() * 10;
                                   });
    ASSERT_TRUE (shot.isValid());
    EXPECT_GT (coloured (shot), mediaArea.getWidth() * mediaArea.getHeight() / 20)
        << "coloured picture in " << mediaArea.toString();
    EXPECT_GT (playGlyph (shot), 40) << "the white play glyph at " << playArea.toString();
    EXPECT_GT (grey (shot), strip.getWidth() * 10) << "the grey strip";

    // The waveform with the noise-selection marker 1 s in.
    transport().getVideoButton().setToggleState (false, juce::sendNotificationSync);
    ASSERT_FALSE (view().isVideoVisible());
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return view().getThumbnail().isFullyLoaded(); }));
    EXPECT_GT (view().getThumbnail().getTotalLength(), 3.5);
    processor.getLearnRegion() = { 48000, 12288 };
    view().repaint();

    const int markerX =
        mediaArea.getX() + (int) (mediaArea.getWidth() * (48000.0 / 48000.0 / view().getPlayableDuration()));
    const auto waveform = [&] (const juce::Image& s)
    { return countPixels (s, mediaArea, [] (juce::Colour c) { return nearColour (c, 0xff206ee2, 40); }); };
    const auto marker = [&] (const juce::Image& s)
    {
        return countPixels (s, { markerX, mediaArea.getY(), 1, mediaArea.getHeight() },
                            [] (juce::Colour c) { return nearColour (c, 0xffff4500, 40); });
    };
    shot = screenshotShowing (
        juce::File::getCurrentWorkingDirectory().getChildFile ("media-window-waveform.png"), [&] (const juce::Image& s)
        { return waveform (s) > mediaArea.getWidth() * 10 && marker (s) > mediaArea.getHeight() * 3 / 4; });
    ASSERT_TRUE (shot.isValid());
    EXPECT_GT (waveform (shot), mediaArea.getWidth() * 10) << "the blue waveform";
    EXPECT_GT (marker (shot), mediaArea.getHeight() * 3 / 4) << "the orange marker at x " << markerX;

    // Closing: the window keeps its own limits again, the temporary files go, the animation returns.
    ASSERT_TRUE (app->closeMediaDocument().wasOk());
    EXPECT_EQ (dynamic_cast<CustomBoundsConstrainer*> (window().getConstrainer()), nullptr);
    ASSERT_NE (window().getConstrainer(), nullptr) << "the window's own 640 x 280 minimum holds";
    EXPECT_EQ (window().getConstrainer()->getMinimumWidth(), 640);
    EXPECT_EQ (window().getConstrainer()->getMinimumHeight(), 280);
    EXPECT_EQ (session().getMediaPlayer(), nullptr);
    EXPECT_TRUE (TemporaryFiles::getFolder().findChildFiles (juce::File::findFiles, false, "*TempClean*").isEmpty());
    EXPECT_EQ (window().getName(), "Media Player");
    EXPECT_TRUE (transport().getAnimation().isVisible());

    // The recorder face: the transport bar and its animation hidden, "Recorder".
    app->setPlayerMode (false);
    EXPECT_EQ (window().getName(), "Recorder");
    EXPECT_FALSE (transport().isVisible());
    EXPECT_FALSE (transport().getAnimation().getView().isRunning() && transport().isShowing());
    EXPECT_EQ (controls().recorderPanel->getBounds(), controls().getLocalBounds()) << "both faces laid out";
    app->setPlayerMode (true);
    EXPECT_TRUE (transport().isVisible());
}
} // namespace

// Without a sound output device the notice is given once in a run: it goes as soon as a device opens, and
// when the device goes again, however often playback starts after that, it does not come back.
TEST_F (MediaWindowTest, TheNoSoundDeviceNoticeIsGivenOnceAndGoesWhenADeviceOpens)
{
    app->anotherInstanceStarted (movie.getFullPathName().quoted());
    ASSERT_TRUE (
        tavlin::test::waitUntil ([&] { return app->getDocument()->analysisFile.existsAsFile() && app->isIdle(); }));
    ASSERT_FALSE (window().hasSoundOutput());

    auto& notice = window().getSoundNotice();

    struct ShownCount : juce::ComponentListener
    {
        int times = 0;
        void componentVisibilityChanged (juce::Component& c) override { times += c.isVisible() ? 1 : 0; }
    } shown;

    notice.addComponentListener (&shown);
    EXPECT_FALSE (notice.isVisible()) << "nothing has played yet";

    const auto playAWhile = [&]
    {
        app->togglePlayPause();
        EXPECT_TRUE (app->isPlaying());
        const auto from = view().getCurrentTime();
        ASSERT_TRUE (tavlin::test::waitUntil ([&] { return view().getCurrentTime() > from + 0.3; }))
            << "playback stopped";
    };

    playAWhile();
    EXPECT_TRUE (notice.isShowing());
    EXPECT_EQ (shown.times, 1);

    // A device opens (here one without hardware): the notice goes at once, playing or not.
    auto& devices = app->getDeviceManager();
    devices.addAudioDeviceType (std::make_unique<FakeAudioIODeviceType>());
    devices.setCurrentAudioDeviceType ("Test", true);
    ASSERT_TRUE (window().hasSoundOutput()) << devices.getCurrentAudioDeviceType();
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return !notice.isVisible(); }))
        << "the notice stayed with a device open";
    app->togglePlayPause();

    // The device goes again: playback runs on the silent clock, and the notice, given once, stays away.
    devices.closeAudioDevice();
    ASSERT_FALSE (window().hasSoundOutput());

    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE (start);
        playAWhile();
        tavlin::test::runMessageLoopFor (300);
        EXPECT_FALSE (notice.isVisible());
        app->togglePlayPause();
    }

    EXPECT_EQ (shown.times, 1);
    notice.removeComponentListener (&shown);
}

namespace
{
/** Seconds that a time text "HH:MM:SS.mmm" gives; -1 when it is none. */
double secondsOf (const juce::String& text)
{
    const auto parts = juce::StringArray::fromTokens (text, ":", {});

    if (parts.size() != 3)
        return -1.0;

    return parts[0].getIntValue() * 3600.0 + parts[1].getIntValue() * 60.0 + parts[2].getDoubleValue();
}
} // namespace

// Every picture shows upright at its size (a tall one halved to fit the screen) in a window of its shape that
// keeps its top-left corner; a turned phone clip makes a window taller than wide, as wide as the controls need.
TEST_F (MediaWindowTest, ShowsEachPictureUprightAtItsSizeInAWindowOfItsShape)
{
    struct Clip
    {
        const char* what;
        const char* name;
        juce::String make;
        int frameWidth, frameHeight; // the upright picture
        int viewWidth, viewHeight; // 0: checked by shape only
    };

    const Clip clips[] = {
        { "a small clip shows at its size", "small.mov", "-f lavfi -i testsrc=size=426x240:rate=25:duration=1", 426,
          240, 426, 240 },
        { "16:9 at 1280 x 720 is halved to fit", "wide.mov", "-f lavfi -i testsrc=size=1280x720:rate=25:duration=1",
          1280, 720, 640, 360 },
        { "a phone clip stored on its side plays upright", "phone.mp4",
          "-f lavfi -i testsrc=size=320x180:rate=25:duration=1", 180, 320, 0, 0 },
    };

    const auto corner = window().getPosition();

    for (const auto& clip : clips)
    {
        SCOPED_TRACE (clip.what);
        const auto file = root.getChildFile (clip.name);
        const auto plain = root.getChildFile (juce::String ("plain-") + clip.name);
        ASSERT_TRUE (tavlin::test::runFfmpeg (clip.make
                                              + " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -c:v "
                                                "mpeg4 -c:a aac -shortest "
                                              + plain.getFullPathName().quoted()));

        if (juce::String (clip.name).endsWith (".mp4"))
            ASSERT_TRUE (tavlin::test::runFfmpeg ("-i " + plain.getFullPathName().quoted()
                                                  + " -c copy -metadata:s:v:0 rotate=90 "
                                                  + file.getFullPathName().quoted()));
        else
            ASSERT_TRUE (plain.moveFileTo (file));

        app->anotherInstanceStarted (file.getFullPathName().quoted());
        ASSERT_TRUE (tavlin::test::waitUntil (
            [&]
            {
                return app->isIdle() && session().getMediaPlayer() != nullptr
                       && session().getMediaPlayer()->getCurrentItem() != nullptr && window().getName() == clip.name
                       && !session().getMediaPlayer()->getEngine().isVideoSeeking();
            }));

        // The picture is converted to the size it is shown at: upright, of the clip's shape, filling the view
        // along one side.
        ASSERT_TRUE (
            tavlin::test::waitUntil ([&] { return !session().getMediaPlayer()->getEngine().isVideoPending(); }));
        const auto frame = session().getMediaPlayer()->getCurrentVideoFrame();
        ASSERT_TRUE (frame.isValid());
        EXPECT_NEAR ((double) frame.getWidth() * clip.frameHeight, (double) frame.getHeight() * clip.frameWidth,
                     std::max (clip.frameWidth, clip.frameHeight))
            << frame.getWidth() << " x " << frame.getHeight();
        EXPECT_LE (frame.getWidth(), view().getWidth());
        EXPECT_LE (frame.getHeight(), view().getHeight());
        EXPECT_TRUE (frame.getWidth() == view().getWidth() || frame.getHeight() == view().getHeight())
            << frame.getWidth() << " x " << frame.getHeight() << " in " << view().getWidth() << " x "
            << view().getHeight();
        EXPECT_EQ (window().getPosition(), corner) << "the window keeps its place";
        EXPECT_EQ (view().getWidth(), window().getWidth()) << "no bars beside the picture";

        if (clip.viewWidth > 0)
        {
            EXPECT_EQ (view().getWidth(), clip.viewWidth);
            EXPECT_EQ (view().getHeight(), clip.viewHeight);
            EXPECT_EQ (window().getWidth(), clip.viewWidth);
        }
        else
        {
            EXPECT_EQ (window().getWidth(), CustomBoundsConstrainer::minimumWidth) << "as wide as the controls need";
            EXPECT_GT (window().getHeight(), window().getWidth()) << "a window of the upright shape";
            EXPECT_GT (view().getHeight(), view().getWidth());
        }

        auto* constrainer = dynamic_cast<CustomBoundsConstrainer*> (window().getConstrainer());
        ASSERT_NE (constrainer, nullptr);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), clip.frameWidth / (double) clip.frameHeight);
        EXPECT_EQ (constrainer->getControlsHeight(), window().getHeight() - view().getHeight());
    }

    ASSERT_TRUE (app->closeMediaDocument().wasOk());
    EXPECT_EQ (window().getBounds().withZeroOrigin(), juce::Rectangle<int> (780, 490)) << "back to its own size";
    EXPECT_EQ (window().getPosition(), corner);
}

// The time display tells the time of the picture on show, not of the sound the processor still holds back:
// after the opening, a pause and a seek it matches the frame shown (a movie whose grey level counts its
// frames); a rewind shows the first picture at 00:00:00.000; the end reads the file's length, and with the
// loop off, play there starts again from the start.
TEST_F (MediaWindowTest, TheTimeShownIsThatOfThePictureShown)
{
    const auto counted = root.getChildFile ("counted.mov");
    constexpr double fps = 25.0;
    ASSERT_TRUE (tavlin::test::runFfmpeg (
        "-f lavfi -i \"nullsrc=size=160x120:rate=25:duration=4,format=yuv420p,geq=lum='16+2*N':cb=128:cr=128\" -f "
        "lavfi -i sine=frequency=330:sample_rate=48000:duration=4 -c:v mpeg4 -q:v 1 -c:a aac -shortest "
        + counted.getFullPathName().quoted()));

    app->anotherInstanceStarted (counted.getFullPathName().quoted());
    ASSERT_TRUE (tavlin::test::waitUntil (
        [&]
        {
            return app->isIdle() && session().getMediaPlayer() != nullptr
                   && session().getMediaPlayer()->getCurrentItem() != nullptr;
        }));
    auto& player = *session().getMediaPlayer();
    const auto* video = player.getCurrentItem()->getAsset().getFirstTrack (tavlin::media::MediaType::video);
    ASSERT_NE (video, nullptr);
    ASSERT_GT (video->insertTime.seconds(), 1.5 / fps) << "the picture runs late by the processor's delay";

    // The frame on show, by its grey level; -1 without one.
    const auto shownFrame = [&]
    {
        const auto image = toImage (player.getCurrentVideoFrame());

        if (!image.isValid())
            return -1.0;

        const auto grey = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2).getGreen();
        return grey * 219.0 / 255.0 / 2.0;
    };

    // Once the picture and the label have followed the last move, the label's time is the picture's frame's.
    const auto labelMatchesPicture = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        ASSERT_TRUE (tavlin::test::waitUntil ([&] { return !player.getEngine().isVideoSeeking(); }));
        transport().actionListenerCallback ("time");
        const auto label = secondsOf (transport().getTimeLabel().getText());
        const auto frame = shownFrame();
        ASSERT_GE (frame, 0.0) << "no picture";
        EXPECT_NEAR (label, frame / fps, 1.5 / fps) << transport().getTimeLabel().getText() << " for frame " << frame
                                                    << " (clock " << player.getCurrentTime().seconds() << " s)";
    };

    labelMatchesPicture ("after the opening");

    app->togglePlayPause();
    const auto from = view().getCurrentTime();
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return view().getCurrentTime() > from + 0.5; }));
    app->togglePlayPause();
    ASSERT_FALSE (app->isPlaying());
    labelMatchesPicture ("after a pause");

    view().seekToFraction (0.5);
    labelMatchesPicture ("after a seek");

    app->rewindToStart();
    labelMatchesPicture ("after a rewind");
    EXPECT_EQ (transport().getTimeLabel().getText(), "00:00:00.000");
    EXPECT_NEAR (shownFrame(), 0.0, 0.6) << "the first picture, not black";

    // The end reads the file's length; with the loop off, play there starts from the start.
    if (app->isLooping())
        app->setLooping (false);

    ASSERT_FALSE (app->isLooping());
    view().seekToFraction (1.0);
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return !player.getEngine().isVideoSeeking(); }));
    transport().actionListenerCallback ("time");
    const auto* asset = session().getPlayer().getOrigAsset();
    ASSERT_NE (asset, nullptr);
    const auto length =
        asset->getFirstTrack (tavlin::media::MediaType::video) != nullptr ? asset->getDuration().seconds() : 0.0;
    EXPECT_EQ (transport().getTimeLabel().getText(),
               TransportComponent::formatTimeMs ((juce::int64) (length * 1000.0 + 1.0e-6)));

    app->togglePlayPause();
    EXPECT_TRUE (app->isPlaying());
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return view().getPictureTime() > 0.3; })) << "nothing played";
    EXPECT_LT (view().getPictureTime(), 3.0) << "it played from the start";
    app->togglePlayPause();
}
