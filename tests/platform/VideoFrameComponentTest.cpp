// The picture as a player shows it: converted once per frame shown, straight to the size it is shown at, and
// painted again only when it changed. Counts and sizes, never times: the clock is driven by hand, frame by frame.

#include "MediaFixtures.h"
#include "PlayerDrain.h"

#include "gui/VideoFrameComponent.h"
#include "gui/WindowManagerAtoms.h"
#include "media/MediaPlayer.h"
#include "media/VideoFrameDecoder.h"

#include "WaitUntil.h"

using namespace tavlin::media;
using tavlin::gui::toImage;
using tavlin::gui::VideoFrameComponent;
using tavlin::test::ScratchFolder;

namespace
{
constexpr int framesPerSecond = 10;
constexpr int frameCount = 10;

/** A one-second 640 x 360 movie of ten frames, each a flat grey brighter than the one before, with a tone. */
bool makeClip (const juce::File& file)
{
    return tavlin::test::runFfmpeg ("-f lavfi -i color=c=black:s=640x360:r=" + juce::String (framesPerSecond)
                                    + ":d=1,format=yuv420p,geq=lum=N*20+10:cb=128:cr=128"
                                    + " -f lavfi -i sine=frequency=300:sample_rate=44100:duration=1"
                                    + " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "
                                    + file.getFullPathName().quoted());
}

struct Box
{
    const char* name;
    int width, height; // the component's size
    int pictureWidth, pictureHeight; // the picture's, fitted and centred
};

class VideoFrameComponentTest : public ::testing::TestWithParam<Box>
{
protected:
    ScratchFolder scratch;
};

bool sameSize (const VideoPicture& picture, int width, int height)
{
    return picture.getWidth() == width && picture.getHeight() == height;
}
} // namespace

TEST (PictureFit, FillsOneSideAndKeepsTheShape)
{
    struct Case
    {
        int w, h, boxW, boxH, fitW, fitH;
    };

    for (const auto& c :
         { Case { 1920, 1080, 780, 439, 780, 439 }, Case { 1920, 1080, 780, 500, 780, 439 },
           Case { 1920, 1080, 900, 439, 780, 439 }, Case { 640, 360, 1280, 720, 1280, 720 },
           Case { 96, 160, 780, 326, 196, 326 }, Case { 1, 1, 10, 3, 3, 3 }, Case { 4000, 1, 100, 100, 100, 1 } })
    {
        const auto fit = VideoFrameDecoder::fitWithin (c.w, c.h, c.boxW, c.boxH);
        EXPECT_EQ (fit.width, c.fitW) << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH;
        EXPECT_EQ (fit.height, c.fitH) << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH;
    }
}

TEST_P (VideoFrameComponentTest, ConvertsEachFrameShownOnceAtItsSizeAndPaintsOnlyWhatChanged)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String())
        << "this test opens a window: run it under xvfb-run";
    // The window manager's atoms exist before the framework's first window, as in the application.
    static const tavlin::gui::WindowManagerAtoms atoms;
    ASSERT_TRUE (atoms.exist());

    const auto box = GetParam();
    const auto clip = scratch.file ("clip.mp4");
    ASSERT_TRUE (makeClip (clip));

    juce::ScopedJuceInitialiser_GUI gui;
    MediaPlayer player (nullptr, MediaPlayer::Output::manual);

    // The view is on the screen, at its size, before the movie comes.
    juce::DocumentWindow window ("picture", juce::Colours::black, 0);
    auto view = std::make_unique<VideoFrameComponent> (player);
    view->setSize (box.width, box.height);
    window.setContentNonOwned (view.get(), true);
    window.setTopLeftPosition (20, 40);
    window.setVisible (true);

    MediaAsset asset (clip);
    player.replaceCurrentItem (std::make_unique<MediaPlayerItem> (MediaComposition::fromAsset (asset)));
    ASSERT_EQ (player.getCurrentItem()->getStatus(), MediaPlayerItem::Status::readyToPlay);
    auto& engine = player.getEngine();

    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return view->getShownPicture().isValid() && !view->isFollowing(); }))
        << "the first picture never came";
    EXPECT_TRUE (sameSize (view->getShownPicture(), box.pictureWidth, box.pictureHeight))
        << view->getShownPicture().getWidth() << " x " << view->getShownPicture().getHeight();

    // Played frame by frame: each frame is shown once, at the size shown, converted once, painted once.
    std::vector<VideoPicture> shown { view->getShownPicture() };
    const int repaintsBefore = view->getRepaintCount();
    player.play();

    for (int k = 1; k < frameCount; ++k)
    {
        SCOPED_TRACE ("frame " + std::to_string (k));
        tavlin::test::drain (player, (int64_t) ((k + 0.5) / framesPerSecond * engine.getMediaSampleRate()));
        ASSERT_TRUE (tavlin::test::waitUntil ([&] { return view->getShownPicture() != shown.back(); }))
            << "the frame never showed";
        shown.push_back (view->getShownPicture());
        EXPECT_TRUE (sameSize (shown.back(), box.pictureWidth, box.pictureHeight));
    }

    EXPECT_EQ (engine.getVideoConversionCount(), frameCount) << "frames converted for the " << frameCount << " shown";
    EXPECT_EQ (view->getRepaintCount() - repaintsBefore, frameCount - 1);

    // The picture lands on its own pixels, with black bars beside it.
    const auto image = toImage (shown.back());
    const auto snapshot = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
    const int x = (box.width - box.pictureWidth) / 2, y = (box.height - box.pictureHeight) / 2;

    for (const auto& at : { juce::Point<int> (0, 0), juce::Point<int> (box.pictureWidth / 2, box.pictureHeight / 2),
                            juce::Point<int> (box.pictureWidth - 1, box.pictureHeight - 1) })
        EXPECT_EQ (snapshot.getPixelAt (x + at.x, y + at.y), image.getPixelAt (at.x, at.y));

    if (x > 0)
    {
        EXPECT_EQ (snapshot.getPixelAt (x - 1, box.height / 2), juce::Colours::black);
    }

    if (y > 0)
    {
        EXPECT_EQ (snapshot.getPixelAt (box.width / 2, y - 1), juce::Colours::black);
    }

    // Paused, nothing changes: it stops looking and paints nothing more.
    player.pause();
    ASSERT_TRUE (tavlin::test::waitUntil ([&] { return !view->isFollowing(); }));
    const int repaints = view->getRepaintCount();
    tavlin::test::runMessageLoopFor (300);
    EXPECT_EQ (view->getRepaintCount(), repaints) << "painted again with the same picture";
    EXPECT_FALSE (view->isFollowing());

    // Resized while paused: the picture shown is converted again, once, at the new size.
    const int before = engine.getVideoConversionCount();
    view->setSize (box.width / 2, box.height / 2);
    const auto fit = VideoFrameDecoder::fitWithin (640, 360, box.width / 2, box.height / 2);
    ASSERT_TRUE (tavlin::test::waitUntil (
        [&] { return sameSize (view->getShownPicture(), fit.width, fit.height) && !view->isFollowing(); }))
        << "the picture of the new size never came";
    EXPECT_EQ (engine.getVideoConversionCount(), before + 1);

    window.clearContentComponent();
}

INSTANTIATE_TEST_SUITE_P (Boxes, VideoFrameComponentTest,
                          ::testing::Values (Box { "sameShape", 320, 180, 320, 180 },
                                             Box { "wider", 400, 180, 320, 180 }, Box { "taller", 320, 300, 320, 180 },
                                             Box { "largerThanTheMovie", 1280, 720, 1280, 720 }),
                          [] (const ::testing::TestParamInfo<Box>& info) { return std::string (info.param.name); });
