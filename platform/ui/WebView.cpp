#include "platform/ui/WebView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/ParseText.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/WebPageViews.h"
#include "platform/ui/WebViewImpl.h"
#include "platform/ui/WholeNumber.h"

namespace ui {

using web::Node;

// ---------------------------------------------------------------------------
// The laid-out page.

void WebView::Impl::mapElements(const litehtml::element::ptr& el) {
    if (const char* q = el->get_attr("data-qid")) {
        if (auto id = foundation::parseInteger<int>(q)) elementByQid[*id] = el;
    }
    for (size_t i = 0; i < el->get_children_count(); ++i) mapElements(el->get_child(int(i)));
}

void WebView::Impl::rebuild() {
    std::string html;
    if (Node* root = document.root()) document.serialize(*root, html);
    elementByQid.clear();
    page = litehtml::document::createFromUTF8(html.c_str(), &container, &web::sharedContext());
    if (page && page->root()) mapElements(page->root());
    layout();
    document.laidOut();
}

void WebView::Impl::layout() {
    if (page) page->render(std::max(1, container.width()));
}

Node* WebView::Impl::nodeOf(const litehtml::element::ptr& el) const {
    for (auto e = el; e; e = e->parent()) {
        if (const char* q = e->get_attr("data-qid")) {
            auto id = foundation::parseInteger<int>(q);
            if (Node* n = id ? document.byQid(*id) : nullptr) return n;
        }
    }
    return nullptr;
}

void WebView::Impl::draw(cairo_t* cr, const litehtml::position& clip) {
    if (page) container.draw(*page, cr, clip);
}

// ---------------------------------------------------------------------------
// The view.

WebView::WebView(const Rect& frame) : View(frame), impl_(std::make_unique<Impl>(this)) {
    scroll_ = std::make_shared<web::WebScrollView>(Rect{0, 0, frame.size.width, frame.size.height}, this);
    scroll_->setAlwaysBounceVertical(true);
    page_ = std::make_shared<web::PageView>(impl_.get());
    page_->setBackgroundColor(Color::clearColor());
    page_->setOpaque(false);
    scroll_->addSubview(page_);
    addSubview(scroll_);
    impl_->document.parse("<html><body></body></html>");
    impl_->scripts.open();
    relayout();
}

WebView::~WebView() {
    // The scroller and the page view may be held elsewhere (a touch under
    // way, a layer tree being drawn) and outlive this view: they let go of it.
    static_cast<web::WebScrollView*>(scroll_.get())->forgetWebView();
    static_cast<web::PageView*>(page_.get())->forgetPage();
}

std::shared_ptr<WebView> WebView::create(const Rect& frame) { return std::make_shared<WebView>(frame); }

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    impl_->currentURL.clear();
    unsigned g = ++generation_;
    pendingLoad_ = g;
    impl_->pendingHtml = html;
    impl_->pendingBase = baseURL;
    if (delegate_) delegate_->webViewDidStartLoad(this);
    std::weak_ptr<View> alive = weak_from_this();
    if (alive.expired()) {  // not owned by a shared pointer: finish in this turn
        finishLoad(g);
        return;
    }
    foundation::postToMain([alive, this, g] {
        // Held through the load: a delegate or script may let the view go.
        if (auto keep = alive.lock()) finishLoad(g);
    });
}

void WebView::stopLoading() {
    ++generation_;
    pendingLoad_ = 0;
}

void WebView::finishLoad(unsigned generation) {
    if (generation != generation_) return;  // a newer load replaced this one
    pendingLoad_ = 0;
    impl_->addresses.setBase(impl_->pendingBase);
    impl_->container.forgetImages();
    impl_->document.parse(impl_->pendingHtml);
    impl_->pendingHtml.clear();
    impl_->scripts.open();
    // The page's own inline scripts run before the first layout.
    std::vector<Node*> scripts;
    impl_->document.findAll(
        impl_->document.root(), [](Node* n) { return n->tag == "script"; }, scripts);
    for (Node* s : scripts) {
        // The script's own text (collectText skips raw-text elements).
        std::string code;
        for (const auto& c : s->children)
            if (c->isText) code += c->text;
        impl_->scripts.run(code, nullptr, true);
        if (generation != generation_) return;
    }
    relayout();
    if (delegate_) delegate_->webViewDidFinishLoad(this);
}

void WebView::relayout() {
    impl_->container.setViewport(std::max(1, int(std::lround(bounds().size.width))),
                                 std::max(1, int(std::lround(bounds().size.height))));
    if (impl_->document.changed() || !impl_->page)
        impl_->rebuild();
    else
        impl_->layout();
    double h = impl_->pageHeight();
    scroll_->setFrame({0, 0, bounds().size.width, bounds().size.height});
    double w = std::max(bounds().size.width, impl_->page ? double(impl_->page->width()) : 0.0);
    scroll_->setContentSize({w, h});
    page_->setFrame({0, 0, bounds().size.width, std::max(h, 1.0)});
    static_cast<web::PageView*>(page_.get())->pageChanged();
    Point off = scroll_->contentOffset();
    double maxY = std::max(0.0, h - bounds().size.height);
    if (off.y > maxY) scroll_->setContentOffset({off.x, maxY});
}

void WebView::layoutSubviews() {
    if (int(std::lround(bounds().size.width)) != impl_->container.width() ||
        int(std::lround(bounds().size.height)) != impl_->container.viewportHeight())
        relayout();
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    const std::shared_ptr<View> keep = weak_from_this().lock();  // as for a tap
    std::string result;
    impl_->scripts.run(script, &result);
    if (impl_->document.changed()) relayout();
    return result;
}

Size WebView::contentSize() const { return scroll_->contentSize(); }

Rect WebView::rectOfElement(const std::string& id) const {
    Node* n = impl_->document.byId(id);
    if (!n) return {};
    auto it = impl_->elementByQid.find(n->qid);
    if (it == impl_->elementByQid.end()) return {};
    for (auto e = it->second; e; e = e->parent())
        if (e->get_display() == litehtml::display_none) return {};
    litehtml::position p = web::pageRect(it->second);
    return {double(p.x), double(p.y), double(p.width), double(p.height)};
}

std::string WebView::bodyText() const {
    std::string out;
    if (Node* b = impl_->document.body()) web::collectText(*b, out);
    return out;
}

size_t WebView::elementCount() const { return impl_->document.elementCount(); }

void WebView::tapAtPagePoint(Point p) {
    // Held for the tap: the page's listeners and the delegate told of a link
    // may let the view go while the script engine still runs.
    const std::shared_ptr<View> keep = weak_from_this().lock();
    if (!impl_->page || !impl_->page->root()) return;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;  // no place on any page
    int x = clampToInt(std::floor(p.x)), y = clampToInt(std::floor(p.y));
    litehtml::element::ptr hit = impl_->page->root()->get_element_by_point(x, y, x, y);
    if (hit) hit = web::deepestAt(hit, x, y);
    Node* n = hit ? impl_->nodeOf(hit) : nullptr;
    if (!n) return;
    // Click listeners from the innermost element outwards, then the link.
    std::vector<int> chain;
    Node* link = nullptr;
    for (Node* k = n; k && k->tag != "#document"; k = k->parent) {
        chain.push_back(k->qid);
        if (!link && k->tag == "a" && k->attr("href")) link = k;
    }
    std::string linkURL = link ? impl_->addresses.resolve(*link->attr("href")) : std::string();
    for (int q : chain) impl_->scripts.run("__fire(" + std::to_string(q) + ", 'click')", nullptr, true);
    if (impl_->document.changed()) relayout();
    if (link) impl_->navigate(linkURL, WebNavigationType::LinkClicked);
}

}  // namespace ui
