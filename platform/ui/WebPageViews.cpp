#include "platform/ui/WebPageViews.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/WebViewImpl.h"

namespace ui::web {

// The page draws straight into the target when the tree is rendered, and
// only what the target's clip shows: a tall page keeps no picture of itself.
class PageLayer : public Layer {
public:
    static std::shared_ptr<PageLayer> create(WebView::Impl* impl) {
        auto l = std::shared_ptr<PageLayer>(new PageLayer());
        l->impl_ = impl;
        return l;
    }
    bool drawsContent() const override { return true; }
    bool drawsDirectly() const override { return true; }
    void drawInContext(GraphicsContext& ctx) override {
        cairo_t* cr = ctx.cairo();
        double x1, y1, x2, y2;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        cairo_save(cr);
        litehtml::position clip(int(std::floor(x1)), int(std::floor(y1)), int(std::ceil(x2 - x1)) + 1,
                                int(std::ceil(y2 - y1)) + 1);
        if (impl_) impl_->draw(cr, clip);
        cairo_restore(cr);
    }
    void forgetPage() { impl_ = nullptr; }

private:
    PageLayer() = default;
    WebView::Impl* impl_ = nullptr;
};

PageView::PageView(WebView::Impl* impl) : pageLayer_(PageLayer::create(impl)) {
    setUserInteractionEnabled(false);
    layer().addSublayer(pageLayer_);
}

void PageView::forgetPage() { pageLayer_->forgetPage(); }

void PageView::layoutSubviews() { pageLayer_->setFrame(bounds()); }

void PageView::pageChanged() {
    pageLayer_->setFrame(bounds());
    pageLayer_->setNeedsDisplay();
}

void WebScrollView::touchesBegan(const TouchSet& touches, const Event& event) {
    if (!touches.empty()) start_ = touches.front()->locationInView(nullptr);
    moved_ = false;
    ScrollView::touchesBegan(touches, event);
}

void WebScrollView::touchesMoved(const TouchSet& touches, const Event& event) {
    if (!touches.empty()) {
        Point p = touches.front()->locationInView(nullptr);
        if (std::hypot(p.x - start_.x, p.y - start_.y) > 6) moved_ = true;
    }
    ScrollView::touchesMoved(touches, event);
}

void WebScrollView::touchesEnded(const TouchSet& touches, const Event& event) {
    ScrollView::touchesEnded(touches, event);
    if (moved_ || touches.empty() || subviews().empty()) return;
    Point p = touches.front()->locationInView(subviews().front().get());
    if (web_) web_->tapAtPagePoint(p);
}

litehtml::position pageRect(const litehtml::element::ptr& el) {
    litehtml::position p = el->get_placement();
    if (el->get_display() == litehtml::display_inline && el->parent()) {
        // Inline boxes are kept relative to the block holding them.
        litehtml::position::vector boxes;
        el->get_inline_boxes(boxes);
        if (boxes.empty()) return {};
        int l = boxes[0].left(), t = boxes[0].top(), r = boxes[0].right(), b = boxes[0].bottom();
        for (const auto& bx : boxes) {
            l = std::min(l, bx.left()), t = std::min(t, bx.top());
            r = std::max(r, bx.right()), b = std::max(b, bx.bottom());
        }
        auto holder = el->parent();
        while (holder->parent() && holder->get_display() == litehtml::display_inline) holder = holder->parent();
        litehtml::position origin = holder->get_placement();
        p = litehtml::position(origin.x + l, origin.y + t, r - l, b - t);
    }
    return p;
}

litehtml::element::ptr deepestAt(const litehtml::element::ptr& el, int x, int y) {
    for (int i = int(el->get_children_count()) - 1; i >= 0; --i) {
        auto child = el->get_child(i);
        if (!child || child->get_display() == litehtml::display_none || child->is_white_space()) continue;
        if (!child->get_attr("data-qid")) continue;  // text runs
        litehtml::position r = pageRect(child);
        if (x >= r.left() && x < r.right() && y >= r.top() && y < r.bottom()) return deepestAt(child, x, y);
    }
    return el;
}

}  // namespace ui::web
