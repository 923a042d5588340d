#include "lib/reader/ScanReaderViewImpl.h"

#include <cstdio>

#include "platform/foundation/Log.h"
#include "platform/ui/DeviceOrientation.h"

std::shared_ptr<ScanReaderView> ScanReaderView::create(std::shared_ptr<ScanImageScanner> scanner) {
    auto view = std::shared_ptr<ScanReaderViewImpl>(new ScanReaderViewImpl());
    view->initWithImageScanner(scanner ? scanner : std::make_shared<ScanImageScanner>());
    return view;
}

std::shared_ptr<ScanReaderView> ScanReaderView::create() {
    auto view = create(std::make_shared<ScanImageScanner>());
    view->scanner()->setSymbology(0, zbar::ZBAR_CFG_X_DENSITY, 3);
    view->scanner()->setSymbology(0, zbar::ZBAR_CFG_Y_DENSITY, 3);
    return view;
}

namespace {

std::string describe(const foundation::Notification& note) { return "Notification " + note.name; }

}  // namespace

void ScanReaderViewImpl::initWithImageScanner(const std::shared_ptr<ScanImageScanner>& scanner) {
    ScanReaderView::initWithImageScanner(scanner);
    session_ = std::make_unique<media::CaptureSession>();
    auto& center = foundation::NotificationCenter::defaultCenter();
    auto observe = [&](const std::string& name, void (ScanReaderViewImpl::*handler)(const foundation::Notification&)) {
        center.addObserver(
            this, name, [this, handler](const foundation::Notification& n) { (this->*handler)(n); }, session_.get());
    };
    observe(media::kCaptureSessionRuntimeError, &ScanReaderViewImpl::onVideoError);
    observe(media::kCaptureSessionDidStartRunning, &ScanReaderViewImpl::onVideoStart);
    observe(media::kCaptureSessionDidStopRunning, &ScanReaderViewImpl::onVideoDidStop);
    observe(media::kCaptureSessionWasInterrupted, &ScanReaderViewImpl::onVideoStop);
    observe(media::kCaptureSessionInterruptionEnded, &ScanReaderViewImpl::onVideoStart);

    setDevice(media::CaptureDevice::defaultDevice());

    captureReader_ = ScanCaptureReader::createWithImageScanner(scanner);
    captureReader_->setCaptureDelegate(this);
    session_->addOutput(captureReader_->captureOutput());
    if (session_->canSetSessionPreset(media::kCaptureSessionPreset640x480))
        session_->setSessionPreset(media::kCaptureSessionPreset640x480);
    captureReader_->setSizeObserver([this](ui::Size size) { setImageSize(size); });

    // The preview: the camera picture filling the view, then the layers over it.
    auto preview = media::CaptureVideoPreviewLayer::layerWithSession(session_.get());
    ui::Rect b = bounds();
    preview->setBounds({0, 0, b.size.width, b.size.height});
    preview->setPosition({b.size.width / 2, b.size.height / 2});
    preview->setVideoGravity(media::VideoGravity::ResizeAspectFill);
    layer().addSublayer(preview);
    preview_ = preview;
    initSubviews();
}

ScanReaderViewImpl::~ScanReaderViewImpl() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    if (captureReader_) {
        captureReader_->setFramesPerSecondObserver(nullptr);
        captureReader_->setSizeObserver(nullptr);
        captureReader_->setCaptureDelegate(nullptr);
    }
    if (auto* preview = videoPreviewLayer()) preview->detach();
    // The stop report that would give the camera's configuration lock back
    // comes to no one now: the camera is shared with the next reader.
    unlockDevice();
    running_ = false;
    if (session_) session_->stopRunning();
    if (started_) ui::Device::current().endGeneratingDeviceOrientationNotifications();
    started_ = false;
}

void ScanReaderViewImpl::setDevice(std::shared_ptr<media::CaptureDevice> device) {
    std::shared_ptr<media::CaptureDevice> old = device_;
    device_ = device && device->hasMediaTypeVideo() ? std::move(device) : nullptr;
    // The camera switched out is given back; the one switched in while
    // capture runs is set up as a start would.
    if (running_) unlockDevice();
    session_->beginConfiguration();
    if (old) session_->removeInput(old);
    if (device_) session_->addInput(device_);
    session_->commitConfiguration();
    if (running_) lockDevice();
}

void ScanReaderViewImpl::lockDevice() {
    if (lockedDevice_) return;
    foundation::ErrorRef error;
    if (!device_ || !device_->lockForConfiguration(&error)) {
        foundation::logLine("ScanReaderView: failed to lock device: " +
                            (device_ ? (error ? error->message : std::string()) : std::string("no device")));
        return;
    }
    lockedDevice_ = device_;
    if (device_->isFocusModeSupported(media::CaptureFocusMode::ContinuousAutoFocus))
        device_->setFocusMode(media::CaptureFocusMode::ContinuousAutoFocus);
    if (device_->isTorchModeSupported(torchMode_)) device_->setTorchMode(torchMode_);
}

void ScanReaderViewImpl::unlockDevice() {
    if (lockedDevice_) lockedDevice_->unlockForConfiguration();
    lockedDevice_.reset();
}

void ScanReaderViewImpl::setTorchMode(media::CaptureTorchMode mode) {
    ScanReaderView::setTorchMode(mode);
    // While capture runs the camera is locked for configuration.
    if (lockedDevice_ && lockedDevice_->isTorchModeSupported(mode)) lockedDevice_->setTorchMode(mode);
}

void ScanReaderViewImpl::setShowsFPS(bool shows) {
    if (shows == showsFPS_) return;
    ScanReaderView::setShowsFPS(shows);
    if (shows) {
        captureReader_->setFramesPerSecondObserver([this](float fps) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2ffps ", fps);
            fpsLabel_->setText(text);
        });
    } else {
        captureReader_->setFramesPerSecondObserver(nullptr);
    }
}

void ScanReaderViewImpl::start() {
    if (started_) return;
    ScanReaderView::start();
    session_->startRunning();
    if (!session_->isRunning()) {
        // Nothing runs (no camera, or it will not start): the error report
        // that follows tells the delegate, and a later start tries again.
        ScanReaderView::stop();
        return;
    }
    captureReader_->setEnableReader(true);
}

void ScanReaderViewImpl::stop() {
    if (!started_) return;
    ScanReaderView::stop();
    captureReader_->setEnableReader(false);
    stopSession();
}

void ScanReaderViewImpl::stopSession() {
    if (session_->isRunning()) ++endedRuns_;
    session_->stopRunning();
}

void ScanReaderViewImpl::updateCrop() { captureReader_->setScanCrop(effectiveCrop()); }

void ScanReaderViewImpl::onVideoStart(const foundation::Notification& note) {
    char head[64];
    std::snprintf(head, sizeof head, "ScanReaderView: onVideoStart: running=%d ", running_ ? 1 : 0);
    foundation::logLine(head + describe(note));
    if (running_) return;
    running_ = true;
    lockDevice();
    if (readerDelegate_ && readerDelegate_->respondsToReaderViewDidStart()) readerDelegate_->readerViewDidStart(*this);
}

void ScanReaderViewImpl::onVideoStop(const foundation::Notification& note) {
    foundation::logLine("ScanReaderView: onVideoStop: " + describe(note));
    if (!running_) return;
    unlockDevice();
    running_ = false;
    if (readerDelegate_ && readerDelegate_->respondsToReaderViewDidStop())
        readerDelegate_->readerViewDidStop(*this, nullptr);
}

void ScanReaderViewImpl::onVideoDidStop(const foundation::Notification& note) {
    if (endedRuns_ > 0) --endedRuns_;
    onVideoStop(note);
}

void ScanReaderViewImpl::onVideoError(const foundation::Notification& note) {
    foundation::logLine("ScanReaderView: onVideoError: " + describe(note));
    // An error belongs to the run that got it. One of a run already stopped
    // (its stop report still on the way) ends that run's report as before,
    // but leaves a run started since, its reader and its session alone.
    const bool ofEndedRun = endedRuns_ > 0;
    if (running_) {
        running_ = false;
        unlockDevice();
        if (started_ && !ofEndedRun) {
            started_ = false;
            // Reading stops as at a stop: nothing more comes of this run,
            // and the next start begins with an empty cache.
            captureReader_->setEnableReader(false);
            ui::Device::current().endGeneratingDeviceOrientationNotifications();
            // A session that failed may still count itself running;
            // stopped, the next start runs it again and its start report
            // comes.
            stopSession();
        }
    }
    std::string failureReason;
    if (const auto* info = note.userInfo.asDictionary())
        if (const foundation::Value* reason = info->find(media::kCaptureSessionErrorKey))
            if (const foundation::String* text = reason->asString()) failureReason = *text;
    const std::string description = "The camera stopped.";
    if (readerDelegate_ && readerDelegate_->respondsToReaderViewDidStop()) {
        foundation::ErrorRef cause;
        if (!failureReason.empty())
            cause = foundation::Error::make(media::kCaptureErrorDomain, media::kCaptureRuntimeFailure, failureReason);
        readerDelegate_->readerViewDidStop(
            *this, foundation::Error::make(kScanReaderErrorDomain, kScanCaptureStopped, description, cause));
    } else {
        foundation::logLine("ScanReaderView: ERROR during capture: " + description + ": " + failureReason);
    }
}

void ScanReaderViewImpl::captureReader(ScanCaptureReader&, const std::shared_ptr<ScanSymbolSet>& symbols) {
    didTrackSymbols(symbols);
}

void ScanReaderViewImpl::captureReader(ScanCaptureReader&, const std::shared_ptr<ScanCVImage>& image) {
    auto symbols = image->symbols();
    char head[64];
    std::snprintf(head, sizeof head, "ScanReaderView: scanned %d symbols: ", symbols ? symbols->count() : 0);
    foundation::logLine(head + std::string("ScanCVImage"));
    if (!readerDelegate_) return;

    // The picture turns the way the phone is held; without a clear reading
    // the interface's orientation stands in (its landscape sides swapped).
    int orientation = int(ui::Device::current().orientation());
    if (orientation < 1 || orientation > 4) {
        orientation = interfaceOrientation_;
        if (orientation == kScanOrientationLandscapeLeft)
            orientation = 3;
        else if (orientation == kScanOrientationLandscapeRight)
            orientation = 4;
    }
    ui::ImageOrientation imageOrientation = ui::ImageOrientation::Right;
    if (orientation == 4)
        imageOrientation = ui::ImageOrientation::Down;
    else if (orientation == 3)
        imageOrientation = ui::ImageOrientation::Up;
    else if (orientation == 2)
        imageOrientation = ui::ImageOrientation::Left;
    readerDelegate_->readerViewDidReadSymbols(*this, symbols, image->UIImageWithOrientation(imageOrientation));
}
