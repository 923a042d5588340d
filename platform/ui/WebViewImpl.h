#pragma once
// The parts of a web view and what joins them: the document scripts change,
// the addresses of the page, the layout engine's page over the container
// that measures and draws it, and the page scripts. Each part lives in a
// file of its own (WebDocument, WebNavigation, WebPageContainer, WebScripts,
// WebPageViews); WebView.cpp holds the view's loads and layout.
//
// A page's budget, whatever its scripts do, is kept by the parts: the time of
// all its own scripts together (Scripts::kPageScriptSeconds), the script heap
// (ScriptHeap::kMemoryLimitBytes), and the elements and bytes its document
// holds however they got there (Document::kMaxElements, Document::kMaxBytes).

#include <litehtml/litehtml.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/WebDocument.h"
#include "platform/ui/WebNavigation.h"
#include "platform/ui/WebPageContainer.h"
#include "platform/ui/WebScripts.h"
#include "platform/ui/WebView.h"

namespace ui {

struct WebView::Impl {
    explicit Impl(WebView* view) : owner(view) {}
    ~Impl() { scripts.close(); }

    // --- the laid-out page (WebView.cpp) ---------------------------------------
    // Lays the document out anew from its markup.
    void rebuild();
    // Lays the page out again at the container's width.
    void layout();
    int pageHeight() const { return page ? page->height() : 0; }
    // The document's node an element of the laid-out page shows (or its
    // nearest ancestor's).
    web::Node* nodeOf(const litehtml::element::ptr& el) const;
    void draw(cairo_t* cr, const litehtml::position& clip);

    // --- navigation (WebNavigation.cpp) ------------------------------------------
    void navigate(const std::string& url, WebNavigationType type, bool fromHistory = false);

    WebView* owner;
    web::Document document;
    web::Addresses addresses;
    web::PageContainer container{addresses};
    std::shared_ptr<litehtml::document> page;
    std::unordered_map<int, litehtml::element::ptr> elementByQid;
    std::string pendingHtml;
    std::string pendingBase;
    std::string currentURL;             // the page loaded by address, if any
    std::vector<std::string> backList;  // pages before it, oldest first
    web::Scripts scripts{this};

private:
    void mapElements(const litehtml::element::ptr& el);
};

}  // namespace ui
