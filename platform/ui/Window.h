#pragma once
// The window: the root of a view tree on the screen. It turns touches at
// window points into touch events for the view found by hit testing, hands
// typed keys to the first responder, and renders its tree to a picture.
// While a modal view shows (View::isModal), the views behind it get neither
// touches nor keys.

#include <functional>
#include <memory>

#include "platform/ui/View.h"

namespace ui {

class Window : public View {
public:
    explicit Window(const Rect& frame = {});
    ~Window() override;
    static std::shared_ptr<Window> create(const Rect& frame) { return std::make_shared<Window>(frame); }
    const char* className() const override { return "Window"; }

    Window* window() const override { return const_cast<Window*>(this); }
    void makeKeyAndVisible();
    bool isKeyWindow() const { return keyWindow() == this; }
    static Window* keyWindow();

    // One finger: Began hit-tests and keeps the view until Ended/Cancelled.
    // Returns the view that received the touch (nullptr when none, and when
    // the view hit lies behind the frontmost modal view).
    View* sendTouch(TouchPhase phase, Point windowPoint, double timestamp);
    bool isTouching() const { return touch_ != nullptr; }

    // Sees every touch the window delivers, just before the touched view
    // does (gesture recognizers watch touches through it).
    static void setTouchObserver(std::function<void(const Touch& touch, View* view)> observer);

    // Typed text and backspace go to the first responder, unless it lies
    // behind the frontmost modal view.
    void sendText(const std::string& text);
    void sendBackspace();
    // Return goes to that first responder as a line break; otherwise, and
    // for Escape, the frontmost modal view is offered the key (handleKey).
    void sendKey(Key key);

    // The modal view in force nearest the front (View::isModal); nullptr when none.
    View* frontmostModal() const;
    // Whether input may reach the view: no modal view is in force, or the
    // view lies inside the frontmost one or in front of it.
    bool takesInput(const View* view) const;

    // The whole tree, at the clock's now, as a picture of the window's size.
    ImageRef render(double scale = 0);

private:
    // The first responder when keys may reach it (takesInput), else nullptr.
    Responder* keyResponder() const;
    std::shared_ptr<Touch> touch_;
};

}  // namespace ui
