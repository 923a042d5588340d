// The still-picture reader and the picture picker under it: pictures from
// the library folder and stills from a file-feed camera, scanned by the real
// decoder.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/reader/ScanReaderController.h"
#include "platform/media/ImagePicker.h"
#include "platform/shell/Driver.h"
#include "platform/ui/AlertView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/reader/QrPicture.h"

using readertest::Canvas;
using readertest::greyPicture;
using readertest::Lines;
using readertest::qrPicture;

namespace {

struct Client : ScanReaderDelegate {
    std::vector<std::vector<std::string>> reads;
    std::vector<ui::Size> sizes;
    std::vector<bool> failures;
    int cancels = 0;
    void imagePickerControllerDidFinishPickingMediaWithInfo(ui::ViewController&, const ScanPickerInfo& info) override {
        std::vector<std::string> data;
        for (const auto& s : info.results) data.push_back(s->data().value_or(""));
        reads.push_back(data);
        EXPECT_NE(info.originalImage, nullptr);
        if (info.originalImage) sizes.push_back(info.originalImage->size());
    }
    bool respondsToImagePickerControllerDidCancel() const override { return true; }
    void imagePickerControllerDidCancel(ui::ViewController&) override { ++cancels; }
    bool respondsToReaderControllerDidFailToRead() const override { return true; }
    void readerControllerDidFailToRead(ui::ViewController&, bool retry) override { failures.push_back(retry); }
};

class PictureReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        driver = std::make_unique<shell::Driver>();
        host = std::make_shared<ui::ViewController>();
        host->view()->setFrame({0, 0, 320, 480});
        driver->window().addSubview(host->viewRef());
        pictures = testsupport::tempDir("pictures");
        setenv("QUENTA_PICTURES", pictures.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QUENTA_PICTURES");
        host->viewRef()->removeFromSuperview();
        reader.reset();
        host.reset();
        driver.reset();
    }
    std::string save(const ui::ImageRef& picture, const std::string& name) {
        std::string path = pictures + "/" + name;
        EXPECT_TRUE(picture->writePNG(path));
        return path;
    }
    void presentLibraryReader() {
        reader = std::make_shared<ScanReaderController>();
        reader->setSourceType(media::ImagePickerSourceType::PhotoLibrary);
        reader->setReaderDelegate(&client);
        host->presentModalViewController(reader, false);
        driver->settle();
    }
    // Picked pictures are decoded and scanned on the pool: the main loop
    // turns until the client has heard back.
    bool waitFor(const std::function<bool()>& done) {
        return testsupport::waitFor([&] {
            driver->settle();
            return done();
        });
    }
    std::unique_ptr<shell::Driver> driver;
    std::shared_ptr<ui::ViewController> host;
    std::shared_ptr<ScanReaderController> reader;
    std::string pictures;
    Client client;
};

}  // namespace

TEST_F(PictureReaderTest, ScanSizesFollowThePictureAndTheLimit) {
    ScanReaderController r;
    Lines log;
    // Nothing in a 640x480 picture: one scan only.
    EXPECT_TRUE(r.scanImage(*greyPicture(640, 480, 200)).empty());
    EXPECT_EQ(r.lastScanSize(), (ui::Size{640, 480}));
    EXPECT_EQ(log.matching("read 0 filtered symbols").size(), 1u);
    // 1600x1200: at 640x480 (density 1), then at half that.
    EXPECT_TRUE(r.scanImage(*greyPicture(1600, 1200, 200)).empty());
    EXPECT_EQ(r.lastScanSize(), (ui::Size{320, 240}));
    EXPECT_EQ(r.lastScanDensity(), (std::pair<int, int>{1, 1}));
    // A 2000x1000 crop under a limit of 1600: 1600x800, densities 3 and 2.
    r.setMaxScanDimension(1600);
    r.scanImage(*greyPicture(2000, 1000, 200), 0);
    EXPECT_EQ(r.lastScanSize(), (ui::Size{1600, 800}));
    EXPECT_EQ(r.lastScanDensity(), (std::pair<int, int>{3, 2}));
    // A portrait picture swaps the crop's axes.
    r.setScanCrop({0.1, 0.2, 0.5, 0.6});
    r.scanImage(*greyPicture(480, 640, 200), 0);
    EXPECT_EQ(r.lastScanCrop(), (ui::Rect{0.2 * 480, 0.1 * 640, 0.6 * 480, 0.5 * 640}));
}

// A caller's scaling that gives no size a picture can have (infinite,
// huge, not a number, negative) scans nothing; the reader still reads after.
TEST_F(PictureReaderTest, AScalingThatGivesNoSizeScansNothing) {
    ScanReaderController r;
    auto picture = qrPicture("Q3T7K9").image;
    for (double scaling : {HUGE_VAL, 1e12, std::nan(""), -1.0}) EXPECT_EQ(r.scanImage(*picture, scaling), 0) << scaling;
    EXPECT_EQ(r.scanImage(*picture, 1), 1);
}

TEST_F(PictureReaderTest, AQrCodeOutranksALinearCode) {
    ScanReaderController r;
    Canvas both(1200, 600);
    both.qr("Q3T7K9", 40, 150, 8);
    both.ean13("5901234123457", 520, 200, 200, 6);
    auto best = r.scanImage(*both.image());
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0]->data(), std::optional<std::string>("Q3T7K9"));

    Canvas linear(1200, 600);
    linear.ean13("5901234123457", 300, 200, 200, 6);
    best = r.scanImage(*linear.image());
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0]->data(), std::optional<std::string>("5901234123457"));
}

TEST_F(PictureReaderTest, TheLiveModeIsRefused) {
    ScanReaderController r;
    r.setCameraMode(kScanCameraModeSequence);
    try {
        r.setCameraMode(kScanCameraModeLive);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "ScanReaderController cannot set cameraMode=Sampling when USE_PRIVATE_APIS=0");
    }
    EXPECT_EQ(r.cameraMode(), kScanCameraModeSequence);
}

TEST_F(PictureReaderTest, LibraryPicturesAreReadOrAnsweredWithHelpAndARetry) {
    save(qrPicture("Q3T7K9").image, "a-code.png");
    save(greyPicture(640, 480, 220), "b-blank.png");
    EXPECT_EQ(media::ImagePickerController::libraryPictures().size(), 2u);
    presentLibraryReader();
    // The list shows the pictures by name; a tap on one picks it.
    ASSERT_NE(driver->tapText("a-code.png"), nullptr);
    ASSERT_TRUE(waitFor([&] { return !client.reads.empty(); }));
    driver->advance(0.3);
    ASSERT_EQ(client.reads.size(), 1u);
    EXPECT_EQ(client.reads[0], std::vector<std::string>{"Q3T7K9"});

    ASSERT_NE(driver->tapText("b-blank.png"), nullptr);
    ASSERT_TRUE(waitFor([&] { return !client.failures.empty(); }));
    driver->advance(0.5);
    EXPECT_EQ(client.failures, std::vector<bool>{true});
    ASSERT_NE(reader->helpController(), nullptr);
    EXPECT_EQ(reader->helpController()->reason(), "FAIL");
    EXPECT_EQ(reader->modalViewController(), reader->helpController());

    // A picture that cannot be opened is no pick at all.
    EXPECT_FALSE(reader->choosePicture(pictures + "/missing.png"));
}

TEST_F(PictureReaderTest, LargeDamagedOrHugePicturesAreHandledOffTheMainThread) {
    // A 2600x2000 photo: decoded at half its size (1300x1000 still covers the
    // 640-pixel scan) and read.
    auto big = qrPicture("Q3T7K9", 2600, 2000, 20).image->encodeJPEG(0.9);
    ASSERT_FALSE(big.empty());
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(pictures + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("big.jpg", big);
    // The same photo cut short, and a picture claiming 20000 x 20000 pixels.
    write("cut.jpg", std::vector<uint8_t>(big.begin(), big.begin() + long(big.size() / 2)));
    auto png = greyPicture(64, 64, 200)->encodePNG();
    for (int i = 0; i < 4; ++i) png[16 + i] = png[20 + i] = uint8_t(20000 >> (24 - 8 * i));
    write("huge.png", png);
    presentLibraryReader();
    EXPECT_EQ(reader->pictureMinimumSide(), 640);

    ASSERT_TRUE(reader->choosePicture(pictures + "/big.jpg"));
    EXPECT_TRUE(client.reads.empty()) << "the picture is decoded and scanned on the pool";
    ASSERT_TRUE(waitFor([&] { return !client.reads.empty(); }));
    EXPECT_EQ(client.reads[0], std::vector<std::string>{"Q3T7K9"});
    EXPECT_EQ(client.sizes[0], (ui::Size{1300, 1000}));

    struct {
        const char* file;
        const char* message;
    } table[] = {{"cut.jpg", "图片已损坏或不是图片文件，无法读取。"}, {"huge.png", "图片太大，无法读取。"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.file);
        Lines lines;
        ASSERT_TRUE(reader->choosePicture(pictures + "/" + row.file));
        ASSERT_TRUE(waitFor([] { return ui::AlertView::frontmost() != nullptr; }));
        EXPECT_EQ(ui::AlertView::frontmost()->title(), "无法打开图片");
        EXPECT_EQ(ui::AlertView::frontmost()->message(), row.message);
        EXPECT_EQ(lines.matching("cannot open the picture").size(), 1u);
        ui::AlertView::frontmost()->clickButtonAtIndex(0);
        driver->advance(1.0);
    }
    // Neither reached the reader: no result, no failure, no help page.
    EXPECT_EQ(client.reads.size(), 1u);
    EXPECT_TRUE(client.failures.empty());
    EXPECT_EQ(reader->helpController(), nullptr);
}

TEST_F(PictureReaderTest, CameraStillsAreUprightAndScanned) {
    media::FileFeedDevice::Options options;
    options.framesPerSecond = 0;
    auto feed = media::FileFeedDevice::open({save(qrPicture("Q3T7K9").image, "qr.png")}, options).valueOr(nullptr);
    ASSERT_TRUE(feed);

    // The picker alone: a still from the camera, turned upright.
    struct Picked : media::ImagePickerControllerDelegate {
        ui::ImageRef picture;
        void imagePickerControllerDidFinishPickingMediaWithInfo(media::ImagePickerController&,
                                                                const media::ImagePickerInfo& info) override {
            picture = info.originalImage;
        }
        void imagePickerControllerDidCancel(media::ImagePickerController&) override {}
    } picked;
    auto picker = std::make_shared<media::ImagePickerController>();
    picker->setSourceType(media::ImagePickerSourceType::Camera);
    picker->setCameraDevice(feed);
    picker->setPickerDelegate(&picked);
    picker->takePicture();
    driver->settle();
    ASSERT_NE(picked.picture, nullptr);
    EXPECT_EQ(picked.picture->size(), (ui::Size{480, 640}));

    // The reader with its own bar on the camera screen: "Scan!" after half a second.
    reader = std::make_shared<ScanReaderController>();
    reader->setSourceType(media::ImagePickerSourceType::Camera);
    reader->setCameraDevice(feed);
    reader->setReaderDelegate(&client);
    host->presentModalViewController(reader, false);
    driver->settle();
    ASSERT_NE(reader->scanButton(), nullptr);
    EXPECT_FALSE(reader->scanButton()->isEnabled());
    EXPECT_FALSE(reader->showsCameraControls());
    driver->advance(0.6);
    EXPECT_TRUE(reader->scanButton()->isEnabled());
    reader->scan();
    ASSERT_TRUE(waitFor([&] { return !client.reads.empty(); }));
    driver->advance(0.3);
    ASSERT_EQ(client.reads.size(), 1u);
    EXPECT_EQ(client.reads[0], std::vector<std::string>{"Q3T7K9"});
    EXPECT_TRUE(reader->scanButton()->isEnabled()) << "enabled again after the result";

    reader->cancel();
    driver->advance(0.2);
    EXPECT_EQ(client.cancels, 1);
}

// "Scan!" holds the bar and the view off until the picture is answered: a
// camera that gives no picture (none there, or one that will not start)
// gives them back, so the user can try again or tap Cancel.
TEST_F(PictureReaderTest, ACameraThatGivesNoPictureGivesTheControlsBack) {
    struct Refusing : media::CaptureDevice {
        std::string uniqueID() const override { return "refusing"; }
        std::string localizedName() const override { return "refusing"; }
        bool start(media::FrameSink, foundation::ErrorRef* error) override {
            if (error)
                *error = foundation::Error::make(media::kCaptureErrorDomain, media::kCaptureDeviceUnavailable, "busy");
            return false;
        }
        void stop() override {}
    };
    const std::shared_ptr<media::CaptureDevice> cameras[] = {nullptr, std::make_shared<Refusing>()};
    int cancels = 0;
    for (const auto& camera : cameras) {
        SCOPED_TRACE(camera ? "a camera that will not start" : "no camera");
        reader = std::make_shared<ScanReaderController>();
        reader->setSourceType(media::ImagePickerSourceType::Camera);
        reader->setCameraDevice(camera);
        reader->setReaderDelegate(&client);
        host->presentModalViewController(reader, false);
        driver->advance(0.6);
        ASSERT_TRUE(reader->scanButton()->isEnabled());
        reader->scan();
        driver->advance(0.3);
        EXPECT_TRUE(reader->scanButton()->isEnabled());
        EXPECT_TRUE(reader->view()->isUserInteractionEnabled());
        EXPECT_TRUE(client.reads.empty());
        ASSERT_NE(driver->tap(reader->toolbar()->viewForItem(reader->scanButton())), nullptr);
        driver->advance(0.3);
        EXPECT_TRUE(reader->scanButton()->isEnabled()) << "a second try is answered too";
        ASSERT_NE(driver->tap(reader->toolbar()->viewForItem(reader->cancelButton())), nullptr);
        driver->advance(0.2);
        EXPECT_EQ(client.cancels, ++cancels);
        host->dismissModalViewControllerAnimated(false);
        driver->settle();

        // The sequence ends when its camera gives no picture.
        reader->setCameraMode(kScanCameraModeSequence);
        host->presentModalViewController(reader, false);
        ASSERT_TRUE(reader->isSampling());
        driver->advance(2.1);
        EXPECT_FALSE(reader->isSampling());
        host->dismissModalViewControllerAnimated(false);
        driver->settle();
    }
}

// The reader's bar and info button kept after the reader went call nothing.
TEST_F(PictureReaderTest, TheBarKeptAfterTheReaderWentCallsNothing) {
    reader = std::make_shared<ScanReaderController>();
    reader->setSourceType(media::ImagePickerSourceType::Camera);
    reader->setReaderDelegate(&client);
    host->presentModalViewController(reader, false);
    driver->advance(0.6);
    auto overlay = reader->overlay()->shared_from_this();
    auto toolbar = std::static_pointer_cast<ui::Toolbar>(reader->toolbar()->shared_from_this());
    host->dismissModalViewControllerAnimated(false);
    driver->settle();
    std::weak_ptr<ScanReaderController> gone = reader;
    reader.reset();
    ASSERT_TRUE(gone.expired());
    for (const auto& item : toolbar->items()) item->press();
    for (const auto& view : overlay->subviews())
        if (auto* button = dynamic_cast<ui::Button*>(view.get()))
            button->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    driver->advance(0.3);
    EXPECT_EQ(client.cancels, 0);
}

// The sequence mode takes its first picture two seconds after the reader
// appears: a reader closed before then, or closed and opened again, never
// turns the camera on for a closed screen nor runs two sequences at once.
TEST_F(PictureReaderTest, TheSequenceTakesNoPictureForAReaderThatClosed) {
    media::FileFeedDevice::Options options;
    options.framesPerSecond = 30;
    auto feed = media::FileFeedDevice::open({save(greyPicture(640, 480, 220), "blank.png")}, options).valueOr(nullptr);
    ASSERT_TRUE(feed);
    struct CountingCamera : media::CaptureDevice {
        std::shared_ptr<media::FileFeedDevice> feed;
        int starts = 0;
        std::function<void()> whileTaking;  // runs once, while a picture is taken
        std::string uniqueID() const override { return "counting"; }
        std::string localizedName() const override { return "counting"; }
        bool start(media::FrameSink sink, foundation::ErrorRef* error) override {
            ++starts;
            if (auto fn = std::exchange(whileTaking, nullptr)) fn();
            return feed->start(std::move(sink), error);
        }
        void stop() override { feed->stop(); }
    };
    auto camera = std::make_shared<CountingCamera>();
    camera->feed = feed;
    reader = std::make_shared<ScanReaderController>();
    reader->setSourceType(media::ImagePickerSourceType::Camera);
    reader->setCameraDevice(camera);
    reader->setCameraMode(kScanCameraModeSequence);
    reader->setReaderDelegate(&client);

    // Opened, closed after a second, opened again half a second later: the
    // first opening's picture (due at 2 s) is not taken, the second's is
    // due at 3.5 s.
    host->presentModalViewController(reader, false);
    driver->advance(1.0);
    host->dismissModalViewControllerAnimated(false);
    driver->advance(0.5);
    host->presentModalViewController(reader, false);
    driver->advance(1.9);
    EXPECT_EQ(camera->starts, 0);
    driver->advance(0.11);
    EXPECT_GE(camera->starts, 1);  // the sequence runs
    // Closed while it runs: the picture due next is not taken.
    host->dismissModalViewControllerAnimated(false);
    const int taken = camera->starts;
    driver->advance(3.0);
    EXPECT_EQ(camera->starts, taken);

    // Closed and opened again while a picture of the sequence waits to be
    // scanned: that picture belongs to the sequence that ended, and the new
    // one takes its first picture two seconds after the opening, alone.
    host->presentModalViewController(reader, false);
    driver->advance(2.0);  // the first picture is taken and waits to be scanned
    const int before = camera->starts;
    ASSERT_GE(before, taken + 1);
    host->dismissModalViewControllerAnimated(false);
    host->presentModalViewController(reader, false);
    driver->advance(0.01);
    ASSERT_EQ(camera->starts, before) << "the ended sequence goes on beside the new one";
    driver->advance(1.98);
    EXPECT_EQ(camera->starts, before);
    driver->advance(0.02);
    EXPECT_GT(camera->starts, before);

    // The same while the picture is being taken: it reaches the reader after
    // the new sequence began, and leads nowhere.
    host->dismissModalViewControllerAnimated(false);
    driver->settle();
    host->presentModalViewController(reader, false);
    camera->whileTaking = [&] {
        host->dismissModalViewControllerAnimated(false);
        host->presentModalViewController(reader, false);
    };
    driver->advance(2.0);
    const int reopened = camera->starts;
    driver->advance(0.01);
    ASSERT_EQ(camera->starts, reopened) << "the ended sequence goes on beside the new one";
    driver->advance(1.98);
    EXPECT_EQ(camera->starts, reopened);
    driver->advance(0.02);
    EXPECT_GT(camera->starts, reopened);
    host->dismissModalViewControllerAnimated(false);
    driver->settle();
}

// Each pick is answered once at most, by the reader that is still open: a
// later pick supersedes one still being scanned, and a cancel, the reader's
// closing or its end drops what is under way.
TEST_F(PictureReaderTest, APickIsAnsweredOnceAndNeverAfterACancelOrTheReadersEnd) {
    auto writeJPEG = [&](const std::string& name, const ui::ImageRef& picture) {
        auto bytes = picture->encodeJPEG(0.9);
        std::ofstream(pictures + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return pictures + "/" + name;
    };
    const std::string big = writeJPEG("big.jpg", qrPicture("AAAAAA", 2600, 2000, 20).image);
    const std::string small = writeJPEG("small.jpg", qrPicture("Q3T7K9").image);
    const std::string blank = writeJPEG("blank.jpg", greyPicture(640, 480, 220));
    presentLibraryReader();
    auto idle = [&] { return waitFor([&] { return reader->scansUnderWay() == 0; }); };

    // Two quick picks: only the later one is answered.
    ASSERT_TRUE(reader->choosePicture(big));
    ASSERT_TRUE(reader->choosePicture(small));
    ASSERT_TRUE(idle());
    driver->advance(0.3);
    EXPECT_EQ(client.reads, (std::vector<std::vector<std::string>>{{"Q3T7K9"}}));

    // Cancelled while the picture is scanned: the cancel and nothing else.
    client.reads.clear();
    ASSERT_TRUE(reader->choosePicture(small));
    reader->cancel();
    ASSERT_TRUE(idle());
    driver->advance(0.3);
    EXPECT_TRUE(client.reads.empty());
    EXPECT_EQ(client.cancels, 1);

    // Closed while a picture that holds nothing is scanned: no failure told
    // and no help page presented from the closed reader.
    ASSERT_TRUE(reader->choosePicture(blank));
    host->dismissModalViewControllerAnimated(false);
    driver->settle();
    ASSERT_TRUE(idle());
    driver->advance(0.5);
    EXPECT_TRUE(client.failures.empty());
    EXPECT_EQ(reader->helpController(), nullptr);

    // Let go while scanning: the reader ends on the main thread once the
    // scan is done, and tells nothing.
    host->presentModalViewController(reader, false);
    driver->settle();
    ASSERT_TRUE(reader->choosePicture(blank));
    host->dismissModalViewControllerAnimated(false);
    std::weak_ptr<ScanReaderController> gone = reader;
    reader.reset();
    ASSERT_TRUE(waitFor([&] { return gone.expired(); }));
    driver->advance(0.5);
    EXPECT_TRUE(client.failures.empty());
    EXPECT_TRUE(client.reads.empty());
}

// The camera's picture is on its way to the main loop when the reader
// closes: it is answered to nobody, neither as a read nor as a failure with
// its help page.
TEST_F(PictureReaderTest, ACameraPictureArrivingAfterTheReaderClosedIsAnsweredToNobody) {
    media::FileFeedDevice::Options options;
    options.framesPerSecond = 0;
    auto feed = media::FileFeedDevice::open(
                    {save(qrPicture("Q3T7K9").image, "qr.png"), save(greyPicture(640, 480, 220), "blank.png")}, options)
                    .valueOr(nullptr);
    ASSERT_TRUE(feed);
    reader = std::make_shared<ScanReaderController>();
    reader->setSourceType(media::ImagePickerSourceType::Camera);
    reader->setCameraDevice(feed);
    reader->setReaderDelegate(&client);
    for (int picture = 0; picture < 2; ++picture) {
        host->presentModalViewController(reader, false);
        driver->advance(0.6);
        ASSERT_TRUE(reader->scanButton()->isEnabled());
        reader->scan();  // the picture is taken; it reaches the reader on a later turn
        host->dismissModalViewControllerAnimated(false);
        driver->settle();
        ASSERT_TRUE(waitFor([&] { return reader->scansUnderWay() == 0; }));
        driver->advance(0.5);
        EXPECT_TRUE(client.reads.empty()) << picture;
        EXPECT_TRUE(client.failures.empty()) << picture;
        EXPECT_EQ(reader->helpController(), nullptr) << picture;
    }
}

// A picture the picker cannot open, superseded before its decode came back
// by a JPEG that the reader reads itself, or by the reader's closing: the
// user has moved on, and no alert about the old pick comes up.
TEST_F(PictureReaderTest, AnUnreadablePickSupersededBeforeItsDecodeEndsRaisesNoAlert) {
    auto png = qrPicture("AAAAAA").image->encodePNG();
    std::ofstream(pictures + "/cut.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size() / 2));
    auto jpeg = qrPicture("Q3T7K9").image->encodeJPEG(0.9);
    std::ofstream(pictures + "/code.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    presentLibraryReader();

    ASSERT_TRUE(reader->choosePicture(pictures + "/cut.png"));
    ASSERT_TRUE(reader->choosePicture(pictures + "/code.jpg"));
    ASSERT_TRUE(waitFor([&] { return !client.reads.empty(); }));
    driver->advance(1.0);
    EXPECT_EQ(client.reads, (std::vector<std::vector<std::string>>{{"Q3T7K9"}}));
    EXPECT_EQ(ui::AlertView::frontmost(), nullptr);

    // Nothing shows when it is right: the wait is for what must not come
    // (the decode of the small damaged file ends in milliseconds).
    ASSERT_TRUE(reader->choosePicture(pictures + "/cut.png"));
    host->dismissModalViewControllerAnimated(false);
    EXPECT_FALSE(testsupport::waitFor(
        [&] {
            driver->settle();
            return ui::AlertView::frontmost() != nullptr;
        },
        3));
}

// The main thread turns the scanner's cache on and off (appearing, closing,
// the help page) while the pool scans with it: every change waits for the
// scan under way. Run under the sanitizers, a change made beside a scan is a
// data race in the decoder.
TEST_F(PictureReaderTest, TheScannerIsChangedOnlyBetweenScans) {
    save(greyPicture(1600, 1200, 200), "blank.png");
    presentLibraryReader();
    std::atomic<bool> locked{false};
    std::thread holder([&] {
        // Holds the scanner as a scan on the pool would.
        std::lock_guard<std::recursive_mutex> lock(reader->scanner()->lock());
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        locked = false;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return locked.load(); }));
    // Closing the reader turns the cache off: it waits for the holder.
    host->dismissModalViewControllerAnimated(false);
    EXPECT_FALSE(locked) << "the cache changed while the scanner was in use";
    holder.join();
}
