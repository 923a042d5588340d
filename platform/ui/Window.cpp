#include "platform/ui/Window.h"

#include <exception>

#include "platform/foundation/Assert.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Resetters.h"
#include "platform/ui/Render.h"
#include "platform/ui/Screen.h"

namespace ui {

namespace {
Window* g_keyWindow = nullptr;
std::function<void(const Touch&, View*)>& touchObserver() {
    static std::function<void(const Touch&, View*)> observer;
    return observer;
}
// The touch observer goes with the case that set it (the gesture recognizers
// put theirs back when a recognizer is next attached).
[[maybe_unused]] const bool g_touchObserverRegistered =
    (foundation::registerResetter("ui.touchObserver", foundation::ResetPhase::SharedObject,
                                  [] { touchObserver() = nullptr; }),
     true);

// Front to back: a view's subviews lie in front of it, later ones in front
// of earlier ones.
View* frontmostModalIn(const View& view) {
    if (view.isHidden() || view.alpha() < 0.01) return nullptr;
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (View* modal = frontmostModalIn(**it)) return modal;
    return view.isModal() ? const_cast<View*>(&view) : nullptr;
}

// Tells the touch observer of a touch; what it throws is handed back, to go
// on once the touch reached its view.
std::exception_ptr tellTouchObserver(const Touch& touch, View* view) {
    if (!touchObserver()) return nullptr;
    const auto observer = touchObserver();  // it may replace itself
    try {
        observer(touch, view);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}
}  // namespace

void Window::setTouchObserver(std::function<void(const Touch&, View*)> observer) {
    touchObserver() = std::move(observer);
}

Window::Window(const Rect& frame) : View(frame) {}

Window::~Window() {
    if (g_keyWindow == this) g_keyWindow = nullptr;
}

void Window::makeKeyAndVisible() {
    QUENTA_ASSERT_MAIN_THREAD();
    g_keyWindow = this;
    setHidden(false);
    setNeedsLayout();
}

Window* Window::keyWindow() { return g_keyWindow; }

View* Window::sendTouch(TouchPhase phase, Point p, double timestamp) {
    Event event;
    event.timestamp = timestamp;
    if (phase == TouchPhase::Began) {
        if (touch_) {
            // A new finger while one is down: end the old one as cancelled.
            sendTouch(TouchPhase::Cancelled, p, timestamp);
        }
        View* hit = hitTest(convertPointFromView(p, nullptr), &event);
        if (!hit || !takesInput(hit)) return nullptr;
        touch_ = std::make_shared<Touch>(hit->shared_from_this(), p, timestamp);
        event.allTouches = {touch_};
        const std::exception_ptr observerThrew = tellTouchObserver(*touch_, hit);
        hit->touchesBegan(event.allTouches, event);
        if (observerThrew) std::rethrow_exception(observerThrew);
        return hit;
    }
    if (!touch_) return nullptr;
    auto touch = touch_;
    touch->update(phase, p, timestamp);
    event.allTouches = {touch};
    View* target = touch->view();
    // What the observer (the gesture recognizers' actions) throws goes on
    // once the touch reached its view and the window is done with it.
    const std::exception_ptr observerThrew = tellTouchObserver(*touch, target);
    switch (phase) {
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            target->touchesMoved(event.allTouches, event);
            break;
        case TouchPhase::Ended:
            touch_.reset();
            target->touchesEnded(event.allTouches, event);
            break;
        case TouchPhase::Cancelled:
            touch_.reset();
            target->touchesCancelled(event.allTouches, event);
            break;
        case TouchPhase::Began:
            break;
    }
    if (observerThrew) std::rethrow_exception(observerThrew);
    return target;
}

View* Window::frontmostModal() const { return frontmostModalIn(*this); }

bool Window::takesInput(const View* view) const {
    const View* modal = frontmostModal();
    return !modal || (view && (view->isDescendantOfView(modal) || isDrawnInFront(view, modal)));
}

Responder* Window::keyResponder() const {
    Responder* r = Responder::firstResponder();
    if (!r || !frontmostModal()) return r;
    return takesInput(dynamic_cast<const View*>(r)) ? r : nullptr;
}

void Window::sendText(const std::string& text) {
    if (auto* r = keyResponder()) r->insertText(text);
}

void Window::sendBackspace() {
    if (auto* r = keyResponder()) r->deleteBackward();
}

void Window::sendKey(Key key) {
    if (key == Key::Return) {
        if (auto* r = keyResponder()) {
            r->insertText("\n");
            return;
        }
    }
    if (View* modal = frontmostModal()) modal->handleKey(key);
}

ImageRef Window::render(double scale) {
    if (scale <= 0) scale = Screen::main().scale();
    layoutIfNeeded();
    return renderLayerToImage(layer(), scale, foundation::clock().monotonic());
}

}  // namespace ui
