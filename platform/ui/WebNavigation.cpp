#include "platform/ui/WebNavigation.h"

#include <cctype>
#include <filesystem>
#include <optional>

#include "platform/foundation/Encoding.h"
#include "platform/foundation/FileRead.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/WebViewImpl.h"

namespace ui {

namespace web {

namespace {

bool hasScheme(const std::string& s) {
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = s[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

void Addresses::setBase(std::string base) {
    if (!base.empty() && base.back() != '/') base += '/';
    baseURL_ = base;
    baseDir_.clear();
    if (base.rfind("file://", 0) == 0) baseDir_ = foundation::percentUnescapeLenient(base.substr(7));
}

std::string Addresses::resolve(const std::string& ref) const {
    if (ref.empty()) return baseURL_;
    if (hasScheme(ref)) return ref;
    if (ref.rfind("//", 0) == 0) return "http:" + ref;
    if (ref[0] == '/') return "file://" + ref;
    if (ref[0] == '#') return baseURL_ + ref;
    return baseURL_.empty() ? ref : baseURL_ + ref;
}

std::string Addresses::localPath(const std::string& ref) const {
    std::string abs = resolve(ref);
    if (abs.rfind("file://", 0) == 0) {
        std::string p = abs.substr(7);
        size_t q = p.find_first_of("?#");
        if (q != std::string::npos) p.resize(q);
        return foundation::percentUnescapeLenient(p);
    }
    if (!hasScheme(abs) && !abs.empty()) return abs[0] == '/' ? abs : baseDir_ + abs;
    return "";
}

}  // namespace web

namespace {

// The largest page file read: a document keeps at most Document::kMaxBytes
// of markup, cutting what is beyond; a file many times that is no page.
constexpr size_t kMaxPageFileBytes = 4 * web::Document::kMaxBytes;

}  // namespace

void WebView::Impl::navigate(const std::string& url, WebNavigationType type, bool fromHistory) {
    if (owner->delegate_ && !owner->delegate_->webViewShouldStartLoad(owner, url, type)) return;
    // An allowed load replaces the page, after the current script or tap ends.
    std::weak_ptr<View> alive = owner->weak_from_this();
    WebView* self = owner;
    foundation::postToMain([alive, self, url, fromHistory] {
        auto keep = alive.lock();  // the delegate told of the load may let the view go
        if (!keep) return;
        Impl& impl = *self->impl_;
        if (url == "about:blank") {
            self->loadHTMLString("", "");
            return;
        }
        std::string path = impl.addresses.localPath(url);
        if (!path.empty() && !self->isInPageFolder(path)) {
            foundation::log("ERROR: WebView: refused to open ", url, ": only pages under ", self->localPageFolder(),
                            " open here");
            if (self->delegate_) self->delegate_->webViewDidFailLoad(self, "cannot load " + url + " here");
            return;
        }
        // Only a regular file is a page: a pipe would hold the main thread,
        // and a folder or a file beyond any page's size is none.
        std::optional<std::string> page = path.empty() ? std::nullopt : foundation::readFile(path, kMaxPageFileBytes);
        if (!page) {
            if (self->delegate_) self->delegate_->webViewDidFailLoad(self, "cannot load " + url + " here");
            return;
        }
        std::string dir = path.substr(0, path.rfind('/') + 1);
        if (!fromHistory && !impl.currentURL.empty()) impl.backList.push_back(impl.currentURL);
        self->loadHTMLString(*page, "file://" + dir);
        impl.currentURL = url;
    });
}

void WebView::loadRequest(const std::string& url) { impl_->navigate(url, WebNavigationType::Other); }

bool WebView::canGoBack() const { return !impl_->backList.empty(); }

void WebView::goBack() {
    if (impl_->backList.empty()) return;
    std::string url = impl_->backList.back();
    impl_->backList.pop_back();
    impl_->navigate(url, WebNavigationType::BackForward, true);
}

const std::string& WebView::currentURL() const { return impl_->currentURL; }

std::string WebView::localPageFolder() const {
    return pageFolder_.empty() ? foundation::joinPath(foundation::bundleDir(), "html") : pageFolder_;
}

bool WebView::isInPageFolder(const std::string& path) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = fs::weakly_canonical(localPageFolder(), ec);
    if (ec || folder.empty()) return false;
    fs::path file = fs::weakly_canonical(path, ec);  // links and ".." resolved
    if (ec) return false;
    auto f = folder.begin(), p = file.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
        if (p == file.end() || *f != *p) return false;
    }
    return p != file.end();
}

}  // namespace ui
