// The reader view, its capture-session half and the scanning screen in a
// headless window, on a file feed of real QR pictures and the real decoder.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lib/reader/ScanReaderView.h"
#include "lib/reader/ScanReaderViewController.h"
#include "lib/reader/ScanReaderViewImpl.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Capture.h"
#include "platform/shell/Driver.h"
#include "platform/ui/Application.h"
#include "tests/support/TestSupport.h"
#include "tests/support/reader/QrPicture.h"

using readertest::Lines;
using readertest::qrPicture;

namespace {

// A push-only file feed of the pictures (640x480 frames).
std::shared_ptr<media::FileFeedDevice> feedOf(const std::vector<ui::ImageRef>& pictures,
                                              media::CaptureDevice::Traits traits = {}) {
    std::string dir = testsupport::tempDir("feed");
    std::vector<std::string> paths;
    for (size_t i = 0; i < pictures.size(); ++i) {
        paths.push_back(dir + "/" + std::to_string(i) + ".png");
        if (!pictures[i]->writePNG(paths.back())) return nullptr;
    }
    media::FileFeedDevice::Options options;
    options.framesPerSecond = 0;
    auto feed = media::FileFeedDevice::open(paths, options).valueOr(nullptr);
    if (feed) feed->setTraits(traits);
    return feed;
}

struct ViewDelegate : ScanReaderViewDelegate {
    std::vector<std::string> events;
    bool answersStop = true;
    std::vector<std::vector<std::string>> reads;
    ui::ImageRef lastImage;
    void readerViewDidReadSymbols(ScanReaderView&, const std::shared_ptr<ScanSymbolSet>& symbols,
                                  const ui::ImageRef& image) override {
        std::vector<std::string> data;
        for (const auto& s : *symbols) data.push_back(s->data().value_or(""));
        reads.push_back(data);
        lastImage = image;
    }
    bool respondsToReaderViewDidStart() const override { return true; }
    void readerViewDidStart(ScanReaderView&) override { events.push_back("start"); }
    bool respondsToReaderViewDidStop() const override { return answersStop; }
    void readerViewDidStop(ScanReaderView&, const foundation::ErrorRef& error) override {
        if (!error) {
            events.push_back("stop");
            return;
        }
        EXPECT_TRUE(error->is(kScanReaderErrorDomain, kScanCaptureStopped));
        // The session's reason is the capture layer's error under it.
        if (error->underlying) {
            EXPECT_TRUE(error->underlying->is(media::kCaptureErrorDomain, media::kCaptureRuntimeFailure))
                << error->description();
        }
        events.push_back("error:" + (error->underlying ? error->underlying->message : std::string()));
    }
};

class ReaderViewTest : public ::testing::Test {
protected:
    void SetUp() override { driver = std::make_unique<shell::Driver>(); }
    void TearDown() override {
        view.reset();
        foundation::RunLoop::main().drain();
        driver.reset();
    }
    // A view in the window with its own frame.
    ScanReaderViewImpl& makeView(ui::Rect frame = {0, 0, 320, 480}) {
        view = ScanReaderView::create();
        view->setFrame(frame);
        driver->window().addSubview(view);
        driver->settle();
        return static_cast<ScanReaderViewImpl&>(*view);
    }
    void pushFrame(media::FileFeedDevice& feed, ScanReaderView* into = nullptr) {
        ASSERT_TRUE(feed.pushFrame());
        (into ? into : view.get())->captureReader()->captureOutput()->waitUntilIdle();
        driver->settle();
    }
    std::unique_ptr<shell::Driver> driver;
    std::shared_ptr<ScanReaderView> view;
};

void expectRect(const ui::Rect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.origin.x, x, 1e-3);
    EXPECT_NEAR(r.origin.y, y, 1e-3);
    EXPECT_NEAR(r.size.width, w, 1e-3);
    EXPECT_NEAR(r.size.height, h, 1e-3);
}

}  // namespace

TEST_F(ReaderViewTest, LayoutMapsTheCropThroughZoomAndTheVisiblePartOfTheImage) {
    auto& v = makeView();
    EXPECT_EQ(v.zoom(), 1.25);
    v.setImageSize({640, 480});
    driver->settle();
    // 640x480 camera pictures on a 320x480 portrait view at zoom 1.25.
    EXPECT_NEAR(v.imageScale(), 1.0 / 0.9375, 1e-9);
    expectRect(v.previewLayer()->bounds(), 0, 0, 450, 600);
    EXPECT_EQ(v.previewLayer()->position(), (ui::Point{160, 240}));
    expectRect(v.effectiveCrop(), 0.1, 0.1444444, 0.8, 0.7111111);
    expectRect(v.cropLayer()->frame(), 64, 480 * 0.1444444, 512, 480 * 0.7111111);
    // The capture reader scans the effective crop.
    EXPECT_EQ(v.captureReader()->scanCrop(), v.effectiveCrop());

    // A crop wholly off screen: the zoomed crop itself is scanned.
    v.setScanCrop({0, 0, 1, 0.05});
    driver->settle();
    expectRect(v.effectiveCrop(), 0.1, 0.1, 0.8, 0.04);

    // Without an image size the view's own size stands in.
    auto& fresh = makeView();
    expectRect(fresh.effectiveCrop(), 0.1, 0.1, 0.8, 0.8);
    EXPECT_NEAR(fresh.imageScale(), 0.8, 1e-9);
}

TEST_F(ReaderViewTest, ZoomIsClampedAndOnlyChangesLayOutAgain) {
    auto& v = makeView();
    int passes = v.layoutPasses();
    v.setZoom(0.5);
    driver->settle();
    EXPECT_EQ(v.zoom(), 1);
    EXPECT_EQ(v.layoutPasses(), passes + 1);
    v.setZoom(1);
    v.setScanCrop({0, 0, 1, 1});  // the crop it has
    driver->settle();
    EXPECT_EQ(v.layoutPasses(), passes + 1);
    v.setZoom(3);
    driver->settle();
    EXPECT_EQ(v.zoom(), 2);
    v.setMaxZoom(4);  // the zoom is not clamped again
    EXPECT_EQ(v.zoom(), 2);

    // A pinch multiplies the zoom it began with.
    v.setZoom(1.5);
    driver->settle();
    ASSERT_TRUE(ui::sendPinch(driver->window(), ui::GestureRecognizerState::Began, {160, 240}, 1.0));
    ASSERT_TRUE(ui::sendPinch(driver->window(), ui::GestureRecognizerState::Changed, {160, 240}, 2.0));
    EXPECT_EQ(v.zoom(), 3);
    v.setAllowsPinchZoom(false);
    EXPECT_FALSE(ui::sendPinch(driver->window(), ui::GestureRecognizerState::Began, {160, 240}, 0.5));
    EXPECT_EQ(v.zoom(), 3);
}

// The zoom stays within 1 and the largest zoom whatever it is asked for: a
// zoom that is not a number, or endless with no largest zoom to hold it, is
// refused, and a largest zoom below 1 (or not a number) lets the zoom go no
// lower than 1.
TEST_F(ReaderViewTest, TheZoomStaysInItsRangeForAnyRequest) {
    auto& v = makeView();
    v.setImageSize({640, 480});
    struct Case {
        double maxZoom, request, zoom;
    };
    const Case cases[] = {
        {2, std::nan(""), 1.25}, {2, INFINITY, 2}, {2, -INFINITY, 1},          {0.5, 1.5, 1},
        {std::nan(""), 1.5, 1},  {2, 1.5, 1.5},    {INFINITY, INFINITY, 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxZoom << " " << c.request);
        v.setMaxZoom(2);
        v.setZoom(1.25);
        v.setMaxZoom(c.maxZoom);
        v.setZoom(c.request);
        driver->settle();
        EXPECT_EQ(v.zoom(), c.zoom);
        const ui::Rect crop = v.captureReader()->scanCrop();
        EXPECT_TRUE(crop.origin.x >= 0 && crop.origin.y >= 0 && crop.size.width > 0 && crop.size.height > 0 &&
                    crop.maxX() <= 1 && crop.maxY() <= 1)
            << crop.origin.x << "," << crop.origin.y << " " << crop.size.width << "x" << crop.size.height;
    }
}

// A crop with a side that is not a number would leave nothing to scan: it
// is refused and the crop before it stays, laid out as it was.
TEST_F(ReaderViewTest, ACropThatIsNotANumberIsRefused) {
    auto& v = makeView();
    v.setImageSize({640, 480});
    v.setScanCrop({0.1, 0.1, 0.8, 0.8});
    driver->settle();
    const ui::Rect scanned = v.captureReader()->scanCrop();
    const int passes = v.layoutPasses();
    const double nan = std::nan("");
    for (const ui::Rect& crop :
         {ui::Rect{nan, 0, 1, 1}, ui::Rect{0, nan, 1, 1}, ui::Rect{0, 0, nan, 1}, ui::Rect{0, 0, 1, nan}}) {
        v.setScanCrop(crop);
        driver->settle();
        EXPECT_EQ(v.scanCrop(), (ui::Rect{0.1, 0.1, 0.8, 0.8}));
        EXPECT_EQ(v.captureReader()->scanCrop(), scanned);
    }
    EXPECT_EQ(v.layoutPasses(), passes);
}

TEST_F(ReaderViewTest, RotationDurationAnimatesExactlyOneLayout) {
    auto& v = makeView();
    Lines log;
    v.willRotateToInterfaceOrientation(kScanOrientationLandscapeLeft, 0.3);
    v.setNeedsLayout();
    driver->settle();
    EXPECT_EQ(log.matching("ScanReaderView: orient=4 #0.3").size(), 1u);
    // Landscape: the preview turns a quarter the other way round.
    EXPECT_NE(v.previewLayer()->animationForKey("transform"), nullptr);
    v.previewLayer()->removeAllAnimations();
    v.setZoom(1.6);
    driver->settle();
    EXPECT_EQ(v.previewLayer()->animationForKey("bounds"), nullptr) << "the next layout is immediate";
}

// A rotation duration that is no number, endless or negative turns the
// preview at once: it does not stay at the old orientation.
TEST_F(ReaderViewTest, ARotationDurationThatIsNoTimeTurnsThePreviewAtOnce) {
    auto& v = makeView();
    int orientation = kScanOrientationPortrait;
    for (double duration : {std::nan(""), -1.0, std::numeric_limits<double>::infinity()}) {
        orientation = orientation == kScanOrientationLandscapeLeft ? kScanOrientationLandscapeRight
                                                                   : kScanOrientationLandscapeLeft;
        v.willRotateToInterfaceOrientation(orientation, duration);
        v.setNeedsLayout();
        driver->settle();
        driver->advance(5);
        const ui::Layer& preview = *v.previewLayer();
        EXPECT_EQ(preview.presentationState().transform, preview.transform()) << duration;
    }
}

TEST_F(ReaderViewTest, TrackingBoxFollowsAQrCodeAndFpsBadgeShowsItsText) {
    auto& v = makeView();
    auto feed = feedOf({qrPicture("Q3T7K9").image});
    ASSERT_TRUE(feed);
    v.setDevice(feed);
    v.setShowsFPS(true);
    EXPECT_FALSE(v.fpsView()->isHidden());
    v.start();
    EXPECT_EQ(v.fpsLabel()->text(), "--- fps ");
    driver->settle();
    pushFrame(*feed);
    // The first frame reports the size; the box moves towards the code.
    EXPECT_EQ(v.imageSize(), (ui::Size{640, 480}));
    pushFrame(*feed);
    EXPECT_NE(v.trackingLayer()->animationForKey("tracking"), nullptr);
    driver->advance(0.3);
    EXPECT_GT(v.trackingLayer()->presentationState().opacity, 0.9);
    driver->advance(1.0);
    EXPECT_EQ(v.trackingLayer()->animationForKey("tracking"), nullptr) << "faded out without frames";
    v.setTracksSymbols(false);
    pushFrame(*feed);
    EXPECT_EQ(v.trackingLayer()->animationForKey("tracking"), nullptr);
    v.setShowsFPS(false);
    EXPECT_TRUE(v.fpsView()->isHidden());
}

TEST_F(ReaderViewTest, StartInterruptionAndErrorReports) {
    auto& v = makeView();
    media::CaptureDevice::Traits traits;
    traits.torch = true;
    traits.focus = true;
    auto feed = feedOf({qrPicture("Q3T7K9").image}, traits);
    ASSERT_TRUE(feed);
    v.setDevice(feed);
    ViewDelegate delegate;
    v.setReaderDelegate(&delegate);
    v.setTorchMode(media::CaptureTorchMode::On);

    v.start();
    driver->settle();
    EXPECT_TRUE(v.isRunning());
    EXPECT_TRUE(feed->isLockedForConfiguration());
    EXPECT_EQ(feed->focusMode(), media::CaptureFocusMode::ContinuousAutoFocus);
    EXPECT_EQ(feed->torchMode(), media::CaptureTorchMode::On);

    // An incoming call: a stop report, then a start report again.
    v.session()->interrupt();
    driver->settle();
    EXPECT_FALSE(v.isRunning());
    EXPECT_FALSE(feed->isLockedForConfiguration());
    v.session()->endInterruption();
    driver->settle();
    EXPECT_TRUE(v.isRunning());
    EXPECT_TRUE(feed->isLockedForConfiguration());
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"start", "stop", "start"}));

    // A failure: the delegate hears it with its reason; start runs again.
    v.session()->reportRuntimeError("the camera was unplugged");
    driver->settle();
    EXPECT_FALSE(v.isStarted());
    EXPECT_EQ(delegate.events.back(), "error:the camera was unplugged");
    // Without the delegate's stop method, the error is logged.
    delegate.answersStop = false;
    Lines log;
    v.session()->reportRuntimeError("again");
    driver->settle();
    EXPECT_EQ(log.matching("ScanReaderView: ERROR during capture: ").size(), 1u);

    // A stop report while not running does nothing.
    size_t events = delegate.events.size();
    v.session()->interrupt();
    driver->settle();
    EXPECT_EQ(delegate.events.size(), events);
    v.session()->endInterruption();
    driver->settle();
}

// A view let go of while its camera runs (its screen closed and went in one
// turn, before the stop report came) gives the camera's configuration lock
// back: the next view on the same camera locks it and sets its torch.
TEST_F(ReaderViewTest, AViewGoneWhileRunningGivesTheCameraBack) {
    media::CaptureDevice::Traits traits;
    traits.torch = true;
    auto feed = feedOf({qrPicture("Q3T7K9").image}, traits);
    ASSERT_TRUE(feed);
    auto& first = makeView();
    first.setDevice(feed);
    first.start();
    driver->settle();
    ASSERT_TRUE(feed->isLockedForConfiguration());
    first.stop();
    view->removeFromSuperview();
    view.reset();
    driver->settle();
    EXPECT_FALSE(feed->isLockedForConfiguration());

    auto& next = makeView();
    next.setDevice(feed);
    next.setTorchMode(media::CaptureTorchMode::On);
    next.start();
    driver->settle();
    EXPECT_TRUE(next.isRunning());
    EXPECT_TRUE(feed->isLockedForConfiguration());
    EXPECT_EQ(feed->torchMode(), media::CaptureTorchMode::On);
}

// After a start that failed (no camera yet) or a failure while running, a
// later start runs the camera again: the start report comes, the camera is
// locked and frames are read. A failure stops the reading as a stop does.
TEST_F(ReaderViewTest, AStartAfterAFailureRunsTheCameraAgain) {
    auto& v = makeView();
    ViewDelegate delegate;
    v.setReaderDelegate(&delegate);
    ASSERT_EQ(v.device(), nullptr);
    v.start();
    driver->settle();
    EXPECT_FALSE(v.isStarted());
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"error:the session has no camera"}));

    auto feed = feedOf({qrPicture("Q3T7K9").image});
    ASSERT_TRUE(feed);
    v.setDevice(feed);
    v.start();
    driver->settle();
    ASSERT_TRUE(v.isRunning());
    EXPECT_EQ(delegate.events.back(), "start");
    pushFrame(*feed);
    ASSERT_EQ(delegate.reads.size(), 1u);
    v.session()->reportRuntimeError("the camera was unplugged");
    driver->settle();
    ASSERT_FALSE(v.isStarted());
    EXPECT_FALSE(v.captureReader()->enableReader());

    // Started again as after a plain stop: the code still in view is read
    // anew (the decoder's cache starts empty).
    v.start();
    driver->settle();
    EXPECT_TRUE(v.isRunning());
    EXPECT_TRUE(feed->isLockedForConfiguration());
    ASSERT_FALSE(delegate.events.empty());
    EXPECT_EQ(delegate.events.back(), "start");
    pushFrame(*feed);
    EXPECT_EQ(delegate.reads.size(), 2u);
    v.setReaderDelegate(nullptr);
}

// A camera error of a run still on its way when the view is stopped and
// started again in the same turn ends that run, not the new one: the
// delegate hears the error, then the new start, and the new run reads.
// Stopped only, the error is that run's end as before.
TEST_F(ReaderViewTest, AnEarlierRunsErrorLeavesTheNewRunRunning) {
    auto& v = makeView();
    auto feed = feedOf({qrPicture("Q3T7K9").image});
    ASSERT_TRUE(feed);
    v.setDevice(feed);
    ViewDelegate delegate;
    v.setReaderDelegate(&delegate);
    v.start();
    driver->settle();
    ASSERT_TRUE(v.isRunning());

    v.session()->reportRuntimeError("the camera was unplugged");
    v.stop();
    v.start();
    driver->settle();
    EXPECT_TRUE(v.isStarted());
    EXPECT_TRUE(v.isRunning());
    EXPECT_TRUE(v.session()->isRunning());
    EXPECT_TRUE(v.captureReader()->enableReader());
    EXPECT_TRUE(feed->isLockedForConfiguration());
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"start", "error:the camera was unplugged", "start"}));
    pushFrame(*feed);
    EXPECT_EQ(delegate.reads.size(), 1u);

    v.session()->reportRuntimeError("lost again");
    v.stop();
    driver->settle();
    EXPECT_FALSE(v.isStarted());
    EXPECT_FALSE(v.isRunning());
    EXPECT_FALSE(v.session()->isRunning());
    EXPECT_FALSE(feed->isLockedForConfiguration());
    EXPECT_EQ(delegate.events.back(), "error:lost again");
    EXPECT_EQ(delegate.events.size(), 4u);

    // And a later start still runs.
    v.start();
    driver->settle();
    EXPECT_TRUE(v.isRunning());
    EXPECT_EQ(delegate.events.back(), "start");
    v.setReaderDelegate(nullptr);
}

TEST_F(ReaderViewTest, SymbolsReachTheDelegateWithAnUprightPicture) {
    auto& v = makeView();
    auto feed = feedOf({qrPicture("Q3T7K9").image});
    ASSERT_TRUE(feed);
    v.setDevice(feed);
    ViewDelegate delegate;
    v.setReaderDelegate(&delegate);
    v.start();
    driver->settle();
    // The decoder's cache keeps time by the wall clock and takes a code seen
    // again after a long enough pause for a new one: only two frames scanned
    // within a second of each other must give one read. (A slowed build or a
    // busy machine can put seconds between them.)
    const auto first = std::chrono::steady_clock::now();
    pushFrame(*feed);
    pushFrame(*feed);
    const bool close = std::chrono::steady_clock::now() - first < std::chrono::seconds(1);
    ASSERT_GE(delegate.reads.size(), 1u);
    if (close) {
        EXPECT_EQ(delegate.reads.size(), 1u) << "the cache lets a code through once";
    }
    EXPECT_EQ(delegate.reads[0], std::vector<std::string>{"Q3T7K9"});
    // Unknown device orientation in a portrait interface: turned right.
    ASSERT_NE(delegate.lastImage, nullptr);
    EXPECT_EQ(delegate.lastImage->size(), (ui::Size{480, 640}));
}

TEST_F(ReaderViewTest, SwitchingCamerasIsOneConfigurationChange) {
    auto& v = makeView();
    auto first = feedOf({qrPicture("A").image});
    auto second = feedOf({qrPicture("B").image});
    v.setDevice(first);
    int commits = v.session()->configurationCommits();
    v.setDevice(second);
    EXPECT_EQ(v.session()->configurationCommits(), commits + 1);
    EXPECT_EQ(v.session()->input(), second);
    v.setDevice(nullptr);
    EXPECT_EQ(v.session()->input(), nullptr);
    EXPECT_EQ(v.device(), nullptr);
}

// A camera switched in while capture runs is locked and gets the focus and
// torch asked for; the camera switched out is given back at once. The view
// gives back only a lock it took: a camera locked by another holder stays
// theirs.
TEST_F(ReaderViewTest, SwitchingCamerasWhileCapturingMovesTheLockAndTheSettings) {
    media::CaptureDevice::Traits traits;
    traits.torch = true;
    traits.focus = true;
    auto first = feedOf({qrPicture("A").image}, traits);
    auto second = feedOf({qrPicture("B").image}, traits);
    auto held = feedOf({qrPicture("C").image}, traits);
    ASSERT_TRUE(first && second && held);
    auto& v = makeView();
    v.setDevice(first);
    v.setTorchMode(media::CaptureTorchMode::On);
    v.start();
    driver->settle();
    ASSERT_TRUE(first->isLockedForConfiguration());

    v.setDevice(second);
    driver->settle();
    EXPECT_FALSE(first->isLockedForConfiguration());
    EXPECT_TRUE(second->isLockedForConfiguration());
    EXPECT_EQ(second->torchMode(), media::CaptureTorchMode::On);
    EXPECT_EQ(second->focusMode(), media::CaptureFocusMode::ContinuousAutoFocus);
    v.setTorchMode(media::CaptureTorchMode::Off);
    EXPECT_EQ(second->torchMode(), media::CaptureTorchMode::Off);

    ASSERT_TRUE(held->lockForConfiguration());
    v.setDevice(held);
    v.stop();
    driver->settle();
    EXPECT_FALSE(second->isLockedForConfiguration());
    EXPECT_TRUE(held->isLockedForConfiguration()) << "its holder's lock stays";
    // A later reader can set the torch of the camera switched out.
    ASSERT_TRUE(first->lockForConfiguration());
    EXPECT_TRUE(first->setTorchMode(media::CaptureTorchMode::Off));
    first->unlockForConfiguration();
    held->unlockForConfiguration();
}

// ---- the scanning screen ----

struct ScreenDelegate : ScanReaderDelegate {
    int calls = 0;
    ScanPickerInfo info;
    bool answersCancel = true;
    int cancels = 0;
    void imagePickerControllerDidFinishPickingMediaWithInfo(ui::ViewController&, const ScanPickerInfo& i) override {
        ++calls;
        info = i;
    }
    bool respondsToImagePickerControllerDidCancel() const override { return answersCancel; }
    void imagePickerControllerDidCancel(ui::ViewController&) override { ++cancels; }
};

class ReaderScreenTest : public ReaderViewTest {
protected:
    void present(const std::shared_ptr<ScanReaderViewController>& screen) {
        host = std::make_shared<ui::ViewController>();
        host->view()->setFrame({0, 0, 320, 480});
        driver->window().addSubview(host->viewRef());
        host->presentModalViewController(screen, false);
        driver->settle();
    }
    void TearDown() override {
        if (host) host->viewRef()->removeFromSuperview();
        host.reset();
        ReaderViewTest::TearDown();
    }
    std::shared_ptr<ui::ViewController> host;
};

TEST_F(ReaderScreenTest, ScanningAFeedCallsTheDelegateOnceWithResultsAndPicture) {
    auto screen = std::make_shared<ScanReaderViewController>();
    auto overlay = ui::View::create({0, 0, 320, 480});
    screen->setCameraOverlayView(overlay);
    screen->setScanCrop({0.1, 0.1, 0.8, 0.8});
    ScreenDelegate delegate;
    screen->setReaderDelegate(&delegate);
    ScanReaderView* readerView = screen->readerView();
    ASSERT_NE(readerView, nullptr);
    EXPECT_EQ(readerView->scanCrop(), (ui::Rect{0.1, 0.1, 0.8, 0.8}));
    // Bottom to top: the reader view, the shutter, the overlay, the bar.
    const auto& subviews = screen->view()->subviews();
    ASSERT_EQ(subviews.size(), 4u);
    EXPECT_EQ(subviews[0].get(), readerView);
    EXPECT_EQ(subviews[1].get(), screen->shutter());
    EXPECT_EQ(subviews[2], overlay);
    EXPECT_EQ(subviews[3].get(), screen->controls());
    EXPECT_EQ(readerView->frame().size.height, 480 - 54);

    auto feed = feedOf({qrPicture("Q3T7K9").image});
    ASSERT_TRUE(feed);
    readerView->setDevice(feed);
    screen->setShowsScanControls(false);
    present(screen);
    EXPECT_EQ(screen->controls(), nullptr) << "the bar goes at the next appearance";
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    driver->advance(0.01);  // the camera starts just after the appearance
    EXPECT_TRUE(readerView->isRunning());
    driver->advance(0.3);
    EXPECT_TRUE(screen->shutter()->isHidden()) << "the shutter opened";

    pushFrame(*feed, readerView);
    pushFrame(*feed, readerView);
    EXPECT_EQ(delegate.calls, 1);
    ASSERT_EQ(delegate.info.results.size(), 1u);
    EXPECT_EQ(delegate.info.results[0]->data(), std::optional<std::string>("Q3T7K9"));
    EXPECT_NE(delegate.info.originalImage, nullptr);

    // Leaving: the reader is off at once, no result follows.
    screen->dismissModalViewControllerAnimated(false);
    driver->settle();
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
    readerView->captureReader()->flushCache();
    EXPECT_FALSE(readerView->captureReader()->enableReader());
    EXPECT_FALSE(readerView->isStarted());
}

TEST_F(ReaderScreenTest, FixedPickerSettingsRefuseOtherValues) {
    std::vector<std::string> failures;
    auto previous =
        foundation::setAssertionHandler([&](const foundation::AssertionFailure& f) { failures.push_back(f.message); });
    ScanReaderViewController screen;
    screen.setCameraMode(kScanCameraModeSampling);
    screen.setCameraMode(0);
    screen.setSourceType(kScanSourcePhotoLibrary);
    screen.setShowsHelpOnFail(true);
    screen.setMaxScanDimension(1024);
    foundation::setAssertionHandler(previous);
    EXPECT_EQ(failures, (std::vector<std::string>{"attempt to set unsupported value (0) for cameraMode property",
                                                  "attempt to set unsupported value (0) for sourceType property"}));
    EXPECT_EQ(screen.cameraMode(), kScanCameraModeSampling);
    EXPECT_EQ(screen.maxScanDimension(), 640);
}

TEST_F(ReaderScreenTest, SettingsMapToTheReaderView) {
    Lines log;
    auto screen = std::make_shared<ScanReaderViewController>();
    screen->setCameraFlashMode(kScanCameraFlashOff);
    screen->setVideoQuality(4);
    ScanReaderView* v = screen->readerView();
    EXPECT_EQ(v->torchMode(), media::CaptureTorchMode::Off);
    EXPECT_EQ(log.matching("ScanReaderViewController: unable to set session preset=(null)").size(), 1u);
    EXPECT_EQ(v->session()->sessionPreset(), media::kCaptureSessionPreset640x480);
    screen->setCameraFlashMode(kScanCameraFlashAuto);
    EXPECT_EQ(v->torchMode(), media::CaptureTorchMode::Auto);
    screen->setVideoQuality(kScanVideoQualityLow);
    EXPECT_EQ(v->session()->sessionPreset(), media::kCaptureSessionPresetLow);
    screen->setTracksSymbols(false);
    EXPECT_FALSE(v->tracksSymbols());
}

TEST_F(ReaderScreenTest, CancelGoesToTheDelegateOrClosesTheScreen) {
    auto screen = std::make_shared<ScanReaderViewController>();
    screen->cancel();  // nobody to tell: nothing happens
    ScreenDelegate delegate;
    screen->setReaderDelegate(&delegate);
    present(screen);
    screen->cancel();
    EXPECT_EQ(delegate.cancels, 1);
    EXPECT_EQ(host->modalViewController(), screen.get());
    delegate.answersCancel = false;
    screen->cancel();
    driver->advance(1);
    EXPECT_EQ(host->modalViewController(), nullptr);
}

// A screen that goes while shown (its host let go of it without closing
// it) gives back the status bar it hid.
TEST_F(ReaderScreenTest, AScreenGoneWhileShownGivesTheStatusBarBack) {
    auto screen = std::make_shared<ScanReaderViewController>();
    present(screen);
    ASSERT_TRUE(ui::Application::shared().isStatusBarHidden());
    host->viewRef()->removeFromSuperview();
    host.reset();
    std::weak_ptr<ScanReaderViewController> gone = screen;
    screen.reset();
    driver->settle();
    ASSERT_TRUE(gone.expired());
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
}

TEST_F(ReaderScreenTest, InfoShowsOneHelpPageAndDoneRemovesIt) {
    auto screen = std::make_shared<ScanReaderViewController>();
    present(screen);
    screen->info();
    ScanHelpController* help = screen->helpController();
    ASSERT_NE(help, nullptr);
    screen->showHelpWithReason("FAIL");
    EXPECT_EQ(screen->helpController(), help) << "one help page at a time";
    EXPECT_EQ(help->reason(), "INFO");
    driver->advance(0.5);
    help->dismiss();
    driver->advance(0.5);
    EXPECT_EQ(screen->helpController(), nullptr);
}

// Done tapped twice: the second ends the page at once, and the first's fade,
// ending later, must not take away the page the user opened again meanwhile.
TEST_F(ReaderScreenTest, ADoneTappedTwiceRemovesOnlyItsOwnHelpPage) {
    auto screen = std::make_shared<ScanReaderViewController>();
    present(screen);
    screen->info();
    driver->advance(0.5);
    ScanHelpController* help = screen->helpController();
    ASSERT_NE(help, nullptr);
    help->dismiss();
    driver->advance(0.05);
    help->dismiss();
    driver->advance(0.05);
    EXPECT_EQ(screen->helpController(), nullptr);

    screen->showHelpWithReason("FAIL");
    ScanHelpController* again = screen->helpController();
    ASSERT_NE(again, nullptr);
    driver->advance(0.5);  // past the end of the first page's fade
    EXPECT_EQ(screen->helpController(), again);
    EXPECT_EQ(again->view()->superview(), screen->view());
    EXPECT_EQ(again->view()->alpha(), 1);
}

// Shown and closed before the main loop turns: the camera start posted at
// the appearance finds the screen gone and leaves the camera off, so no
// frame reaches the delegate. Shown again, it starts as usual.
TEST_F(ReaderScreenTest, AScreenClosedBeforeItsCameraStartsLeavesTheCameraOff) {
    auto screen = std::make_shared<ScanReaderViewController>();
    ScreenDelegate delegate;
    screen->setReaderDelegate(&delegate);
    ScanReaderView* readerView = screen->readerView();
    auto feed = feedOf({qrPicture("Q3T7K9").image});
    ASSERT_TRUE(feed);
    readerView->setDevice(feed);
    host = std::make_shared<ui::ViewController>();
    host->view()->setFrame({0, 0, 320, 480});
    driver->window().addSubview(host->viewRef());

    host->presentModalViewController(screen, false);
    screen->dismissModalViewControllerAnimated(false);
    driver->advance(0.5);
    EXPECT_FALSE(readerView->isStarted());
    EXPECT_FALSE(readerView->session()->isRunning());
    EXPECT_FALSE(readerView->captureReader()->enableReader());
    // With the camera off the feed has nowhere to send a frame; one that
    // goes all the same must not reach the delegate.
    if (feed->pushFrame()) {
        readerView->captureReader()->captureOutput()->waitUntilIdle();
        driver->settle();
    }
    EXPECT_EQ(delegate.calls, 0) << "a frame reached a screen that had left";

    // Shown for good: the camera runs and the code is read.
    host->presentModalViewController(screen, false);
    driver->advance(0.5);
    EXPECT_TRUE(readerView->isRunning());
    pushFrame(*feed, readerView);
    EXPECT_EQ(delegate.calls, 1);
}

// A delegate that closes the screen and lets go of it inside the result
// call, as a client that takes one code does: the call returns safely, the
// camera is off and nothing more arrives.
TEST_F(ReaderScreenTest, ADelegateThatClosesAndDropsTheScreenInItsResultCall) {
    struct Closes : ScreenDelegate {
        std::shared_ptr<ScanReaderViewController> screen;
        void imagePickerControllerDidFinishPickingMediaWithInfo(ui::ViewController& vc,
                                                                const ScanPickerInfo& i) override {
            ScreenDelegate::imagePickerControllerDidFinishPickingMediaWithInfo(vc, i);
            screen->dismissModalViewControllerAnimated(false);
            screen.reset();
        }
    } closes;
    auto screen = std::make_shared<ScanReaderViewController>();
    screen->setReaderDelegate(&closes);
    auto feed = feedOf({qrPicture("Q3T7K9").image, qrPicture("B7").image});
    ASSERT_TRUE(feed);
    screen->readerView()->setDevice(feed);
    present(screen);
    driver->advance(0.5);
    std::shared_ptr<ScanCaptureReader> reader = screen->readerView()->captureReader();
    std::weak_ptr<ui::ViewController> gone = screen;
    closes.screen = std::move(screen);
    ASSERT_TRUE(feed->pushFrame());
    reader->captureOutput()->waitUntilIdle();
    driver->settle();
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(feed->pushFrame()) << "the camera is off";
    driver->settle();
    EXPECT_EQ(closes.calls, 1);
}

// The screen closed with its help page up and its view let go of (memory
// was short): shown again, Info opens the help page anew, and the old page
// finishing late changes nothing.
TEST_F(ReaderScreenTest, HelpLeftOpenWhenTheViewWasUnloadedOpensAgain) {
    auto screen = std::make_shared<ScanReaderViewController>();
    present(screen);
    screen->info();
    std::weak_ptr<ui::ViewController> oldHelp = screen->helpController()->weak_from_this();
    driver->advance(0.5);
    screen->dismissModalViewControllerAnimated(false);
    driver->settle();
    ui::ViewController::sendMemoryWarningToAll();
    ASSERT_FALSE(screen->isViewLoaded());
    present(screen);
    EXPECT_EQ(screen->helpController(), nullptr);
    screen->info();
    ASSERT_NE(screen->helpController(), nullptr);
    EXPECT_EQ(screen->helpController()->view()->superview(), screen->view()) << "the help page is on the screen";
    EXPECT_TRUE(oldHelp.expired());
}

// Starts and stops in one turn, and a stop from inside the start report:
// once the reports have come, the view, its session, its reader and the
// camera's lock agree with the last call.
TEST_F(ReaderViewTest, StartsAndStopsInOneTurnEndAsTheLastCallSays) {
    auto& v = makeView();
    auto feed = feedOf({qrPicture("Q3T7K9").image});
    ASSERT_TRUE(feed);
    v.setDevice(feed);
    auto expectRunning = [&](bool running) {
        EXPECT_EQ(v.isStarted(), running);
        EXPECT_EQ(v.isRunning(), running);
        EXPECT_EQ(v.session()->isRunning(), running);
        EXPECT_EQ(v.captureReader()->enableReader(), running);
        EXPECT_EQ(feed->isLockedForConfiguration(), running);
    };
    v.start();
    v.stop();
    v.start();
    driver->settle();
    expectRunning(true);
    v.stop();
    v.start();
    v.stop();
    driver->settle();
    expectRunning(false);

    struct Stopper : ViewDelegate {
        void readerViewDidStart(ScanReaderView& view) override {
            ViewDelegate::readerViewDidStart(view);
            view.stop();
        }
    } stopper;
    v.setReaderDelegate(&stopper);
    v.start();
    driver->settle();
    expectRunning(false);
    EXPECT_EQ(stopper.events, (std::vector<std::string>{"start", "stop"}));
    v.setReaderDelegate(nullptr);
    v.start();
    driver->settle();
    expectRunning(true);
    pushFrame(*feed);
}
