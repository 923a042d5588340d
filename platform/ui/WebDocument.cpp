#include "platform/ui/WebDocument.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "platform/foundation/Log.h"

namespace ui::web {

const std::string* Node::attr(const std::string& name) const {
    for (const auto& [k, v] : attrs)
        if (k == name) return &v;
    return nullptr;
}

void Node::setAttr(const std::string& name, const std::string& value) {
    for (auto& [k, v] : attrs)
        if (k == name) {
            v = value;
            return;
        }
    attrs.emplace_back(name, value);
}

void Node::removeAttr(const std::string& name) {
    attrs.erase(std::remove_if(attrs.begin(), attrs.end(), [&](const auto& a) { return a.first == name; }),
                attrs.end());
}

std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isVoidTag(const std::string& t) {
    static const char* const tags[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                       "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::any_of(std::begin(tags), std::end(tags), [&](const char* v) { return t == v; });
}

bool isRawTextTag(const std::string& t) { return t == "style" || t == "script"; }

void collectText(const Node& n, std::string& out) {
    if (n.isText) {
        out += n.text;
        return;
    }
    if (isRawTextTag(n.tag)) return;
    for (const auto& c : n.children) collectText(*c, out);
}

namespace {

void escapeText(std::string& out, const std::string& s, bool inAttribute) {
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                if (inAttribute) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            default:
                out += c;
        }
    }
}

// Pages without a doctype read a font size without a unit as pixels; the
// layout engine would drop such a declaration, so the unit is written in.
std::string unitlessFontSizeAsPixels(const std::string& css) {
    std::string out;
    size_t i = 0;
    const std::string key = "font-size";
    for (size_t at; (at = lower(css).find(key, i)) != std::string::npos;) {
        size_t j = at + key.size();
        while (j < css.size() && std::isspace(static_cast<unsigned char>(css[j]))) ++j;
        if (j >= css.size() || css[j] != ':') {
            out.append(css, i, j - i);
            i = j;
            continue;
        }
        ++j;
        while (j < css.size() && std::isspace(static_cast<unsigned char>(css[j]))) ++j;
        size_t n = j;
        while (n < css.size() && (std::isdigit(static_cast<unsigned char>(css[n])) || css[n] == '.')) ++n;
        out.append(css, i, n - i);
        i = n;
        bool hasUnit = n < css.size() && (std::isalpha(static_cast<unsigned char>(css[n])) || css[n] == '%');
        if (n > j && !hasUnit) out += "px";
    }
    out.append(css, i, std::string::npos);
    return out;
}

size_t bytesOf(const Node& n) {
    size_t bytes = sizeof(Node) + n.tag.size() + n.text.size();
    for (const auto& [k, v] : n.attrs) bytes += k.size() + v.size();
    return bytes;
}

int depthOf(const Node* n) {
    int d = 0;
    for (; n && n->parent; n = n->parent) ++d;
    return d;
}

void logDropped(size_t dropped) {
    // (Counted with the start tags the markup scan left out.)
    if (dropped)
        foundation::log("ERROR: WebView: the page nests elements deeper than ", Document::kMaxDepth, "; ", dropped,
                        " deeper elements were dropped");
}

}  // namespace

Node* Document::add(Node* parent, std::unique_ptr<Node> n) {
    n->parent = parent;
    n->qid = nextQid_++;
    Node* raw = n.get();
    byQid_[raw->qid] = raw;
    if (!raw->isText) ++elementCount_;
    liveBytes_ += bytesOf(*raw);
    parent->children.push_back(std::move(n));
    return raw;
}

bool Document::setAttribute(Node* n, const std::string& name, const std::string& value) {
    const std::string* old = n->attr(name);
    const size_t before = old ? name.size() + old->size() : 0;
    const size_t after = name.size() + value.size();
    if (after > before && after - before > kMaxBytes - std::min(liveBytes_, kMaxBytes)) {
        foundation::log("ERROR: WebView: the page would hold more than ", kMaxBytes >> 20, " MB; an attribute of ",
                        value.size(), " bytes was refused");
        return false;
    }
    n->setAttr(name, value);
    liveBytes_ = liveBytes_ - before + after;
    changed_ = true;
    return true;
}

void Document::removeAttribute(Node* n, const std::string& name) {
    if (const std::string* old = n->attr(name)) liveBytes_ -= std::min(liveBytes_, name.size() + old->size());
    n->removeAttr(name);
    changed_ = true;
}

// The markup a page or an element takes, within the page's budget.
BoundedMarkup Document::bound(const std::string& html, int depth) const {
    BoundedMarkup b = boundMarkup(html, depth, kScanDepth, kMaxElements - std::min(elementCount_, kMaxElements),
                                  kMaxBytes - std::min(liveBytes_, kMaxBytes));
    if (b.cut)
        foundation::log("ERROR: WebView: the page would hold more than ", kMaxElements, " elements or ",
                        kMaxBytes >> 20, " MB; the markup after byte ", b.kept.size(), " of ", html.size(),
                        " was left out");
    return b;
}

// Adds the parsed nodes under parent, without recursion. Returns the number of
// elements dropped for lying deeper than kMaxDepth.
size_t Document::convert(GumboNode* top, Node* parent) {
    size_t dropped = 0;
    struct Pending {
        GumboNode* g;
        Node* parent;
        int depth;  // of the node to make
    };
    std::vector<Pending> work{{top, parent, depthOf(parent) + 1}};
    while (!work.empty()) {
        Pending item = work.back();
        work.pop_back();
        GumboNode* g = item.g;
        if (g->type == GUMBO_NODE_TEXT || g->type == GUMBO_NODE_WHITESPACE || g->type == GUMBO_NODE_CDATA) {
            auto n = std::make_unique<Node>();
            n->isText = true;
            n->text = g->v.text.text;
            add(item.parent, std::move(n));
            continue;
        }
        if (g->type != GUMBO_NODE_ELEMENT && g->type != GUMBO_NODE_TEMPLATE) continue;
        const GumboElement& e = g->v.element;
        if (item.depth > kMaxDepth) {
            ++dropped;
            for (unsigned i = 0; i < e.children.length; ++i) {
                auto* k = static_cast<GumboNode*>(e.children.data[i]);
                if (k->type == GUMBO_NODE_ELEMENT || k->type == GUMBO_NODE_TEMPLATE)
                    work.push_back({k, nullptr, item.depth + 1});
            }
            continue;
        }
        auto n = std::make_unique<Node>();
        if (e.tag == GUMBO_TAG_UNKNOWN) {
            GumboStringPiece piece = e.original_tag;
            gumbo_tag_from_original_text(&piece);
            n->tag = lower(std::string(piece.data, piece.length));
        } else {
            n->tag = gumbo_normalized_tagname(e.tag);
        }
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            auto* a = static_cast<GumboAttribute*>(e.attributes.data[i]);
            n->attrs.emplace_back(lower(a->name), a->value);
        }
        Node* raw = add(item.parent, std::move(n));
        for (unsigned i = e.children.length; i-- > 0;)
            work.push_back({static_cast<GumboNode*>(e.children.data[i]), raw, item.depth + 1});
    }
    return dropped;
}

void Document::forget(Node* n) {
    byQid_.erase(n->qid);
    if (!n->isText) --elementCount_;
    liveBytes_ -= std::min(liveBytes_, bytesOf(*n));
    for (auto& c : n->children) forget(c.get());
}

void Document::parse(const std::string& html) {
    byQid_.clear();
    elementCount_ = 0;
    liveBytes_ = 0;
    root_ = std::make_unique<Node>();
    root_->tag = "#document";
    const BoundedMarkup b = bound(html, 0);
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, b.kept.data(), b.kept.size());
    logDropped(b.stripped + convert(out->root, root_.get()));
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    changed_ = true;
}

void Document::setInnerHtml(Node* n, const std::string& html) {
    for (auto& c : n->children) forget(c.get());
    n->children.clear();
    if (!html.empty()) {
        // The wrapper's html and body add no level.
        const BoundedMarkup b = bound(html, depthOf(n));
        std::string wrapped = "<html><body>" + b.kept + "</body></html>";
        GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, wrapped.data(), wrapped.size());
        GumboNode* body = nullptr;
        const GumboVector& kids = out->root->v.element.children;
        for (unsigned i = 0; i < kids.length; ++i) {
            auto* k = static_cast<GumboNode*>(kids.data[i]);
            if (k->type == GUMBO_NODE_ELEMENT && k->v.element.tag == GUMBO_TAG_BODY) body = k;
        }
        size_t dropped = b.stripped;
        if (body)
            for (unsigned i = 0; i < body->v.element.children.length; ++i)
                dropped += convert(static_cast<GumboNode*>(body->v.element.children.data[i]), n);
        logDropped(dropped);
        gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
    changed_ = true;
}

std::string Document::innerHtml(const Node& n) const {
    std::string html;
    for (const auto& c : n.children) serialize(*c, html);
    // The element numbers are the view's own business.
    std::string clean;
    for (size_t i = 0; i < html.size();) {
        size_t at = html.find(" data-qid=\"", i);
        if (at == std::string::npos) {
            clean += html.substr(i);
            break;
        }
        clean += html.substr(i, at - i);
        size_t end = html.find('"', at + 11);
        i = end == std::string::npos ? html.size() : end + 1;
    }
    return clean;
}

Node* Document::find(Node* n, const std::function<bool(Node*)>& pred) const {
    if (!n->isText && pred(n)) return n;
    for (auto& c : n->children)
        if (Node* f = find(c.get(), pred)) return f;
    return nullptr;
}

void Document::findAll(Node* n, const std::function<bool(Node*)>& pred, std::vector<Node*>& out) const {
    if (!n->isText && pred(n)) out.push_back(n);
    for (auto& c : n->children) findAll(c.get(), pred, out);
}

Node* Document::body() const {
    return root_ ? find(root_.get(), [](Node* n) { return n->tag == "body"; }) : nullptr;
}

Node* Document::byId(const std::string& id) const {
    if (!root_) return nullptr;
    return find(root_.get(), [&](Node* n) {
        const std::string* v = n->attr("id");
        return v && *v == id;
    });
}

Node* Document::byQid(int qid) const {
    auto it = byQid_.find(qid);
    return it == byQid_.end() ? nullptr : it->second;
}

void Document::serialize(const Node& n, std::string& out) const {
    if (n.isText) {
        if (n.parent && n.parent->tag == "style")
            out += unitlessFontSizeAsPixels(n.text);
        else if (n.parent && isRawTextTag(n.parent->tag))
            out += n.text;
        else
            escapeText(out, n.text, false);
        return;
    }
    if (n.tag == "#document") {
        for (const auto& c : n.children) serialize(*c, out);
        return;
    }
    if (n.tag == "script") return;  // scripts have run; the layout ignores them
    out += '<';
    out += n.tag;
    for (const auto& [k, v] : n.attrs) {
        if (k == "data-qid") continue;
        out += ' ';
        out += k;
        out += "=\"";
        escapeText(out, k == "style" ? unitlessFontSizeAsPixels(v) : v, true);
        out += '"';
    }
    out += " data-qid=\"" + std::to_string(n.qid) + "\"";
    out += '>';
    if (isVoidTag(n.tag)) return;
    for (const auto& c : n.children) serialize(*c, out);
    out += "</" + n.tag + ">";
}

}  // namespace ui::web
