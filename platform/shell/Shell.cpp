#include "platform/shell/Shell.h"

#include <cmath>

#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/App.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ParseText.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedValue.h"
#include "platform/shell/ViewList.h"
#include "platform/ui/Render.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace shell {

ShellOptions ShellOptions::fromArgs(int argc, char** argv) {
    ShellOptions o;
    if (const char* list = std::getenv("QUENTA_VIEW_LIST"); list && *list) o.viewListPath = list;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i] ? argv[i] : "";
        if (a == "--tall") o.tallScreen = true;
        if (a.rfind("--scale=", 0) == 0) {
            double s = foundation::parseReal(std::string_view(a).substr(8)).valueOr(0);
            if (s == 1 || s == 2) o.scale = s;
        }
    }
    return o;
}

bool Shell::hasDisplay() {
    for (const char* var : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(var);
        if (v && *v) return true;
    }
    return false;
}

Shell::Shell(ShellOptions options) : options_(std::move(options)) {}

Shell::~Shell() {
    ui::setDisplayPassObserver(nullptr);
    closeAccelerometer();
    if (ticker_) ticker_->invalidate();
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (sdlWindow_) SDL_DestroyWindow(sdlWindow_);
    // SDL's video layer stays up for the life of the process: it loads the
    // display libraries once, and a later shell reuses them.
}

bool Shell::start() {
    ui::Size size = options_.screenSize();
    double scale = options_.screenScale();
    ui::Screen::main().setSize(size);
    ui::Screen::main().setScale(scale);
    if (!window_) {
        window_ = ui::Window::create({0, 0, size.width, size.height});
        window_->setBackgroundColor(ui::Color::blackColor());
        window_->makeKeyAndVisible();
    }
    ui::setDisplayPassObserver([this] { dirty_ = true; });

    if (!hasDisplay()) {
        foundation::warn("quenta: no display (DISPLAY and SDL_VIDEODRIVER are unset): running headless");
        return false;
    }
    // The window's pixels go up through SDL's plain framebuffer. Left to
    // itself SDL backs the window surface with a GLX context made current on
    // this thread, and the GL dispatcher then refuses every EGL context the
    // engine views make current here: the code screen's digits never drew.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        foundation::warn("quenta: cannot open the display (%s): running headless", SDL_GetError());
        return false;
    }
    sdlStarted_ = true;
    int pw = int(size.width * scale), ph = int(size.height * scale);
    sdlWindow_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, pw, ph,
                                  SDL_WINDOW_SHOWN);
    if (sdlWindow_) renderer_ = SDL_CreateRenderer(sdlWindow_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_)
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pw, ph);
    if (!texture_) {
        foundation::warn("quenta: cannot make the window (%s): running headless", SDL_GetError());
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (sdlWindow_) SDL_DestroyWindow(sdlWindow_);
        renderer_ = nullptr;
        sdlWindow_ = nullptr;
        return false;
    }
    SDL_StartTextInput();
    openAccelerometer();
    dirty_ = true;
    present();
    return true;
}

void Shell::openAccelerometer() {
    if (SDL_InitSubSystem(SDL_INIT_SENSOR | SDL_INIT_GAMECONTROLLER) != 0) return;
    // SDL reports the force holding the device up in m/s2; the phone's
    // convention is acceleration in g, at rest -1 along the axis pointing up.
    auto toReading = [](const float v[3]) {
        return ui::AccelerationReading{-v[0] / SDL_STANDARD_GRAVITY, -v[1] / SDL_STANDARD_GRAVITY,
                                       -v[2] / SDL_STANDARD_GRAVITY};
    };
    for (int i = 0; i < SDL_NumSensors() && !sensor_; ++i)
        if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) sensor_ = SDL_SensorOpen(i);
    if (sensor_) {
        SDL_Sensor* sensor = sensor_;
        ui::Accelerometer::shared().setSource([sensor, toReading]() -> std::optional<ui::AccelerationReading> {
            float v[3];
            if (SDL_SensorGetData(sensor, v, 3) != 0) return std::nullopt;
            return toReading(v);
        });
        return;
    }
    for (int i = 0; i < SDL_NumJoysticks() && !controller_; ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* c = SDL_GameControllerOpen(i);
        if (!c) continue;
        if (SDL_GameControllerHasSensor(c, SDL_SENSOR_ACCEL) &&
            SDL_GameControllerSetSensorEnabled(c, SDL_SENSOR_ACCEL, SDL_TRUE) == 0)
            controller_ = c;
        else
            SDL_GameControllerClose(c);
    }
    if (controller_) {
        SDL_GameController* c = controller_;
        ui::Accelerometer::shared().setSource([c, toReading]() -> std::optional<ui::AccelerationReading> {
            float v[3];
            if (SDL_GameControllerGetSensorData(c, SDL_SENSOR_ACCEL, v, 3) != 0) return std::nullopt;
            return toReading(v);
        });
        return;
    }
    // Nothing to read: the devices are not looked for at every turn of events.
    SDL_QuitSubSystem(SDL_INIT_SENSOR | SDL_INIT_GAMECONTROLLER);
}

void Shell::closeAccelerometer() {
    if (!sensor_ && !controller_) return;
    ui::Accelerometer::shared().setSource(nullptr);
    if (sensor_) SDL_SensorClose(sensor_);
    if (controller_) SDL_GameControllerClose(controller_);
    sensor_ = nullptr;
    controller_ = nullptr;
}

void Shell::run() {
    const foundation::ScopedValue running(running_, true);
    auto& loop = foundation::RunLoop::main();
    auto timer = loop.addTimer(
        1.0 / 60, 1.0 / 60, [this](foundation::Timer&) { refresh(); }, foundation::kCommonModes);
    ticker_ = timer;
    bool external = !isHeadless();
    if (external) frameClock().setExternallyDriven(true);
    // However the loop ends (a task that throws ends it), the shell stops:
    // the frame clock runs on its own again and the frame timer goes.
    const foundation::OnScopeExit stopped([this, external, timer] {
        if (external) frameClock().setExternallyDriven(false);
        timer->invalidate();
    });
    loop.run();
}

void Shell::stop() {
    running_ = false;
    foundation::RunLoop::main().stop();
}

void Shell::refresh() {
    // Before the events: whatever the driver sent before it asked is in
    // the queue by now and handled below.
    readAsked();
    pumpEvents();
    // One refresh of the window: display links draw before the picture is shown.
    if (frameClock().isExternallyDriven()) frameClock().tick(foundation::clock().monotonic());
    // An animation moves the picture only while its layer is in the window:
    // those of a screen that left (a hub under the code screen) draw nothing.
    const bool animating = ui::activeAnimationCount() > 0 && window_->layer().animatesVisibly();
    if (dirty_ || ui::takeLayerTreeChanged() || (animating && animationStepDue()))
        present();
    else
        writeViewList(false);  // a screen move can end after the last picture it changed
}

bool Shell::animationStepDue() {
    const double now = foundation::clock().monotonic();
    const double change = window_->layer().visibleChangeBetween(lastPresentAt_, now, options_.screenScale());
    // A moving screen (not ambient) shows every refresh.
    if (std::isinf(change)) return true;
    return change >= kAmbientStep && now - lastPresentAt_ >= kAmbientInterval - 1e-6;
}

ui::Point Shell::toPoints(int x, int y) const {
    double s = options_.screenScale();
    return {x / s, y / s};
}

int Shell::pumpEvents() {
    if (!sdlStarted_) return 0;
    int n = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        handleEvent(e);
        ++n;
    }
    return n;
}

void Shell::handleEvent(const SDL_Event& e) {
    double now = foundation::clock().monotonic();
    switch (e.type) {
        case SDL_QUIT:
            foundation::exitApp(0);
            stop();
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                foundation::exitApp(0);
                stop();
            } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                dirty_ = exposed_ = true;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                mouseDown_ = true;
                window_->sendTouch(ui::TouchPhase::Began, toPoints(e.button.x, e.button.y), now);
            }
            break;
        case SDL_MOUSEMOTION:
            if (mouseDown_) window_->sendTouch(ui::TouchPhase::Moved, toPoints(e.motion.x, e.motion.y), now);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && mouseDown_) {
                mouseDown_ = false;
                window_->sendTouch(ui::TouchPhase::Ended, toPoints(e.button.x, e.button.y), now);
            }
            break;
        case SDL_TEXTINPUT:
            window_->sendText(e.text.text);
            break;
        case SDL_KEYDOWN:
            if (e.key.keysym.sym == SDLK_BACKSPACE) window_->sendBackspace();
            if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) window_->sendKey(ui::Key::Return);
            if (e.key.keysym.sym == SDLK_ESCAPE) window_->sendKey(ui::Key::Escape);
            break;
        default:
            break;
    }
    // Work the events started (taps, text) is shown on the next tick.
    foundation::RunLoop::main().drain();
}

void Shell::present() {
    // This picture shows every change made so far: a display pass and the
    // tree change its new backings made are one frame, not two alike.
    bool exposed = exposed_;
    dirty_ = exposed_ = false;
    ui::takeLayerTreeChanged();
    const double now = foundation::clock().monotonic();
    lastPresentAt_ = now;
    if (!texture_) {
        ui::takeLayerDamage();
        return;
    }
    const double scale = options_.screenScale();
    window_->layoutIfNeeded();
    const ui::LayerDamage damage = ui::takeLayerDamage();
    // Where only some views drew themselves again (a bar's stripes, a
    // label's text) and nothing moves, only their places are drawn again
    // over the last picture; anything else draws the whole window, into the
    // same picture while the window keeps its size.
    const bool moving = ui::activeAnimationCount() > 0 && window_->layer().animatesVisibly();
    const ui::Rect bounds = window_->layer().modelState().bounds;
    const int w = int(std::ceil(bounds.width() * scale)), h = int(std::ceil(bounds.height() * scale));
    if (!frame_ || frame_->pixelWidth() != w || frame_->pixelHeight() != h) {
        frame_ = ui::Image::create(std::max(1, w), std::max(1, h), scale);
        if (!frame_) return;
        exposed = true;
    }
    const bool whole = exposed || moving || damage.whole;
    const ui::PixelRect place = whole ? ui::PixelRect{0, 0, frame_->pixelWidth(), frame_->pixelHeight()}
                                      : damagedPixels(damage, *frame_, scale);
    ui::renderLayerOver(*frame_, window_->layer(), place, scale, now);
    cairo_surface_t* s = frame_->surface();
    const int stride = cairo_image_surface_get_stride(s);
    const SDL_Rect r{place.x, place.y, place.width, place.height};
    if (r.w > 0)
        SDL_UpdateTexture(texture_, &r,
                          cairo_image_surface_get_data(s) + size_t(r.y) * size_t(stride) + size_t(r.x) * 4, stride);
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    if (exposed || outW != frame_->pixelWidth() || outH != frame_->pixelHeight()) {
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    } else if (r.w > 0) {
        // The software renderer draws into the window's surface, which keeps
        // its pixels: the changed place alone is copied and sent up.
        SDL_RenderCopy(renderer_, texture_, &r, &r);
        SDL_RenderFlush(renderer_);
        SDL_UpdateWindowSurfaceRects(sdlWindow_, &r, 1);
    }
    ++frames_;
    // The texts and their frames follow the model: a change of the tree or
    // a view with text drawn again can have changed them; an animation's
    // frame or a picture without text (a bar's stripes, the engine's
    // picture) cannot.
    bool texts = damage.whole;
    for (const auto& layer : damage.layers)
        if (const auto* v = dynamic_cast<const ui::View*>(layer->delegate()))
            texts = texts || !v->displayedText().empty() || !v->accessibilityLabel().empty();
    writeViewList(texts);
}

ui::PixelRect Shell::damagedPixels(const ui::LayerDamage& damage, const ui::Image& frame, double scale) const {
    const ui::Rect bounds = window_->layer().modelState().bounds;
    const int w = frame.pixelWidth(), h = frame.pixelHeight();
    if (damage.places.empty()) return ui::PixelRect{};
    ui::Rect u = damage.places.front();
    for (const auto& r : damage.places) u = u.unionWith(r);
    const int x0 = std::max(0, int(std::floor((u.minX() - bounds.x()) * scale)));
    const int y0 = std::max(0, int(std::floor((u.minY() - bounds.y()) * scale)));
    const int x1 = std::min(w, int(std::ceil((u.maxX() - bounds.x()) * scale)));
    const int y1 = std::min(h, int(std::ceil((u.maxY() - bounds.y()) * scale)));
    if (x1 <= x0 || y1 <= y0) return ui::PixelRect{};
    return ui::PixelRect{x0, y0, x1 - x0, y1 - y0};
}

void Shell::readAsked() {
    if (options_.viewListPath.empty()) return;
    const std::string path = options_.viewListPath + kViewListAskSuffix;
    // Read only when the file is another or was written again: asking the
    // file system is one call, reading it four, sixty times a second.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    const AskedStamp stamp{uint64_t(st.st_ino), int64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
                           int64_t(st.st_mtim.tv_nsec)};
    if (askedStamp_ && *askedStamp_ == stamp) return;
    askedStamp_ = stamp;
    // One word is asked for: a larger file is none the driver wrote.
    if (auto asked = foundation::readFile(path, 4096)) {
        // One word on one line, as the driver writes it.
        std::string word = asked->substr(0, asked->find_first_of(" \t\r\n"));
        if (!word.empty()) asked_ = std::move(word);
    }
}

void Shell::writeViewList(bool textsShown) {
    if (options_.viewListPath.empty()) return;
    std::string motion = ui::screenMotion();
    // The texts change with a new picture of them; what changes without one
    // (an accessibility label, a view that stops taking touches and so no
    // longer covers another) is caught at the latest kViewListAge later.
    const double now = foundation::clock().monotonic();
    if (!textsShown && lastViewList_ && motion == lastMotion_ && asked_ == lastAsked_ &&
        now - lastViewListAt_ < kViewListAge && now >= lastViewListAt_)
        return;
    lastViewListAt_ = now;
    std::string list;
    if (!motion.empty()) list += std::string(kViewListMovingLine) + " " + motion + "\n";
    if (!asked_.empty()) list += std::string(kViewListSeenLine) + " " + asked_ + "\n";
    list += describeVisibleTexts(*window_);
    if (lastViewList_ && list == *lastViewList_) {
        lastMotion_ = std::move(motion);
        lastAsked_ = asked_;
        return;
    }
    noteShownTexts(list, !motion.empty());
    // Written whole and then renamed, so a reader never sees half a list;
    // it is read at once, and nothing needs it after a crash.
    if (foundation::writeFileAtomically(options_.viewListPath, list, 0644, foundation::Durability::Unsynced)) {
        lastViewList_ = std::move(list);
        lastMotion_ = std::move(motion);
        lastAsked_ = asked_;
    }
}

void Shell::noteShownTexts(const std::string& list, bool moving) {
    std::set<std::string> texts;
    std::string added;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        const std::string line = list.substr(at, end - at);
        at = end + 1;
        const size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        // A text is known by what it says and whether it is a label, not by
        // where it is: one that slides is one appearance.
        const bool label = line.find(" label") < tab;
        std::string text = (label ? "L" : "T") + line.substr(tab + 1);
        if (!lastTexts_.count(text) && !texts.count(text))
            added += moving ? line.substr(0, tab) + " moving" + line.substr(tab) + "\n" : line + "\n";
        texts.insert(std::move(text));
    }
    lastTexts_ = std::move(texts);
    if (added.empty()) return;
    // Appended as one write: a reader sees whole lines or none of them.
    const std::string path = options_.viewListPath + kViewListShownSuffix;
    if (FILE* f = foundation::createFileStream(path, foundation::WriteMode::Append)) {
        std::fwrite(added.data(), 1, added.size(), f);
        std::fclose(f);
    }
}

}  // namespace shell
