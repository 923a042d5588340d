#pragma once
// The views a web view is made of: the scroller holding the page, where a
// touch that does not move taps the page, and the page itself, drawn straight
// into the target. Also where the laid-out page's elements lie, for taps and
// for reading back.

#include <litehtml/litehtml.h>

#include <memory>

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

namespace ui::web {

class PageLayer;

class PageView : public View {
public:
    explicit PageView(WebView::Impl* impl);
    const char* className() const override { return "WebPageView"; }
    void layoutSubviews() override;
    // The page was laid out anew: it takes the view's size and is drawn again.
    void pageChanged();
    // The web view whose page this shows is going: from now on it draws nothing.
    void forgetPage();

private:
    std::shared_ptr<PageLayer> pageLayer_;
};

// The scroller: drags scroll, a touch that does not move taps the page.
class WebScrollView : public ScrollView {
public:
    WebScrollView(const Rect& frame, WebView* web) : ScrollView(frame), web_(web) {}
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    // The web view is going: a touch that ends later taps nothing.
    void forgetWebView() { web_ = nullptr; }

private:
    WebView* web_;  // the owner; cleared by its destructor
    Point start_;
    bool moved_ = false;
};

// Where an element lies on the page.
litehtml::position pageRect(const litehtml::element::ptr& el);
// The innermost visible element under the point, from el down.
litehtml::element::ptr deepestAt(const litehtml::element::ptr& el, int x, int y);

}  // namespace ui::web
