#include "platform/ui/WebScripts.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/ScopedValue.h"
#include "platform/ui/WebViewImpl.h"

namespace ui::web {

namespace {

void fatal(void* udata, const char* msg) {
    (void)udata;
    foundation::log("ERROR: WebView: the page script engine failed: ", msg ? msg : "");
    std::abort();
}

}  // namespace

// ---------------------------------------------------------------------------
// Script bindings: the script side of the DOM calls the natives below with
// element numbers.

namespace {

const char* kDomPrelude = R"JS(
var window = this;
var __cache = {};
var __listeners = {};
function __El(q) {
  this.__q = q;
  var style = {};
  Object.defineProperty(style, 'display', {
    get: function () { return __style_get(q, 'display'); },
    set: function (v) { __style_set(q, 'display', String(v)); }
  });
  this.style = style;
}
function __attrProp(name) {
  Object.defineProperty(__El.prototype, name, {
    get: function () { var v = __attr_get(this.__q, name); return v === null ? '' : v; },
    set: function (v) { __attr_set(this.__q, name, String(v)); }
  });
}
__attrProp('id'); __attrProp('src'); __attrProp('href'); __attrProp('className');
Object.defineProperty(__El.prototype, 'tagName', { get: function () { return __tag(this.__q).toUpperCase(); } });
Object.defineProperty(__El.prototype, 'parentNode', { get: function () { return __el(__parent(this.__q)); } });
Object.defineProperty(__El.prototype, 'innerHTML', {
  get: function () { return __inner_get(this.__q); },
  set: function (v) { __inner_set(this.__q, String(v)); }
});
__El.prototype.getAttribute = function (n) { return __attr_get(this.__q, String(n)); };
__El.prototype.setAttribute = function (n, v) { __attr_set(this.__q, String(n), String(v)); };
__El.prototype.removeAttribute = function (n) { __attr_remove(this.__q, String(n)); };
__El.prototype.addEventListener = function (type, fn) {
  if (typeof fn !== 'function') throw new TypeError('addEventListener: the listener is not a function');
  var k = this.__q + ':' + type;
  (__listeners[k] = __listeners[k] || []).push(fn);
};
function __el(q) {
  if (q < 0) return null;
  return __cache[q] || (__cache[q] = new __El(q));
}
var document = {
  getElementById: function (id) { return __el(__by_id(String(id))); },
  getElementsByTagName: function (n) { return __by_tag(String(n)).map(__el); }
};
Object.defineProperty(document, 'body', { get: function () { return __el(__body()); } });
Object.defineProperty(window, 'location', {
  get: function () { return __location(); },
  set: function (v) { __navigate(String(v)); }
});
function __fire(q, type) {
  var list = __listeners[q + ':' + type];
  if (!list) return false;
  var target = __el(q);
  var event = { type: type, target: target, currentTarget: target, preventDefault: function () {} };
  for (var i = 0; i < list.length; i++) list[i].call(target, event);
  return true;
}
function __has(q, type) { return !!__listeners[q + ':' + type]; }
)JS";

WebView::Impl* implOf(duk_context* ctx) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, "impl");
    auto* impl = static_cast<WebView::Impl*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    return impl;
}

Node* nodeArg(duk_context* ctx, int index) {
    Node* n = implOf(ctx)->document.byQid(duk_require_int(ctx, index));
    if (!n) (void)duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "the element is no longer in the page");
    return n;
}

duk_ret_t jsById(duk_context* ctx) {
    Node* n = implOf(ctx)->document.byId(duk_require_string(ctx, 0));
    duk_push_int(ctx, n ? n->qid : -1);
    return 1;
}
duk_ret_t jsByTag(duk_context* ctx) {
    auto* impl = implOf(ctx);
    std::string tag = lower(duk_require_string(ctx, 0));
    std::vector<Node*> found;
    if (Node* root = impl->document.root())
        impl->document.findAll(
            root, [&](Node* n) { return tag == "*" || n->tag == tag; }, found);
    duk_idx_t arr = duk_push_array(ctx);
    for (size_t i = 0; i < found.size(); ++i) {
        duk_push_int(ctx, found[i]->qid);
        duk_put_prop_index(ctx, arr, duk_uarridx_t(i));
    }
    return 1;
}
duk_ret_t jsBody(duk_context* ctx) {
    Node* b = implOf(ctx)->document.body();
    duk_push_int(ctx, b ? b->qid : -1);
    return 1;
}
duk_ret_t jsParent(duk_context* ctx) {
    Node* n = nodeArg(ctx, 0);
    Node* p = n->parent;
    duk_push_int(ctx, p && p->tag != "#document" ? p->qid : -1);
    return 1;
}
duk_ret_t jsTag(duk_context* ctx) {
    duk_push_string(ctx, nodeArg(ctx, 0)->tag.c_str());
    return 1;
}
duk_ret_t jsAttrGet(duk_context* ctx) {
    Node* n = nodeArg(ctx, 0);
    std::string name = lower(duk_require_string(ctx, 1));
    if (name == "classname") name = "class";
    const std::string* v = n->attr(name);
    if (v)
        duk_push_lstring(ctx, v->data(), v->size());
    else
        duk_push_null(ctx);
    return 1;
}
duk_ret_t jsAttrSet(duk_context* ctx) {
    Node* n = nodeArg(ctx, 0);
    std::string name = lower(duk_require_string(ctx, 1));
    if (name == "classname") name = "class";
    if (name == "data-qid") return 0;
    if (!implOf(ctx)->document.setAttribute(n, name, duk_require_string(ctx, 2)))
        return duk_error(ctx, DUK_ERR_RANGE_ERROR, "the page is full");
    return 0;
}
duk_ret_t jsAttrRemove(duk_context* ctx) {
    Node* n = nodeArg(ctx, 0);
    implOf(ctx)->document.removeAttribute(n, lower(duk_require_string(ctx, 1)));
    return 0;
}

// The inline style attribute as (property, value) pairs.
std::vector<std::pair<std::string, std::string>> parseStyle(const std::string& s) {
    std::vector<std::pair<std::string, std::string>> out;
    std::stringstream ss(s);
    std::string decl;
    auto trim = [](std::string v) {
        size_t a = v.find_first_not_of(" \t\n\r"), b = v.find_last_not_of(" \t\n\r");
        return a == std::string::npos ? std::string() : v.substr(a, b - a + 1);
    };
    while (std::getline(ss, decl, ';')) {
        size_t colon = decl.find(':');
        if (colon == std::string::npos) continue;
        std::string k = lower(trim(decl.substr(0, colon))), v = trim(decl.substr(colon + 1));
        if (!k.empty()) out.emplace_back(k, v);
    }
    return out;
}
duk_ret_t jsStyleGet(duk_context* ctx) {
    Node* n = nodeArg(ctx, 0);
    std::string prop = duk_require_string(ctx, 1), value;
    if (const std::string* s = n->attr("style"))
        for (const auto& [k, v] : parseStyle(*s))
            if (k == prop) value = v;
    duk_push_string(ctx, value.c_str());
    return 1;
}
duk_ret_t jsStyleSet(duk_context* ctx) {
    Node* n = nodeArg(ctx, 0);
    std::string prop = duk_require_string(ctx, 1), value = duk_require_string(ctx, 2);
    if (value.find_first_of(";{}") != std::string::npos)
        return duk_error(ctx, DUK_ERR_TYPE_ERROR, "invalid style value");
    auto decls = parseStyle(n->attr("style") ? *n->attr("style") : std::string());
    decls.erase(std::remove_if(decls.begin(), decls.end(), [&](const auto& d) { return d.first == prop; }),
                decls.end());
    if (!value.empty()) decls.emplace_back(prop, value);
    std::string text;
    for (const auto& [k, v] : decls) text += k + ":" + v + ";";
    if (text.empty())
        implOf(ctx)->document.removeAttribute(n, "style");
    else if (!implOf(ctx)->document.setAttribute(n, "style", text))
        return duk_error(ctx, DUK_ERR_RANGE_ERROR, "the page is full");
    return 0;
}
duk_ret_t jsInnerGet(duk_context* ctx) {
    const std::string html = implOf(ctx)->document.innerHtml(*nodeArg(ctx, 0));
    duk_push_lstring(ctx, html.data(), html.size());
    return 1;
}
duk_ret_t jsInnerSet(duk_context* ctx) {
    Node* n = nodeArg(ctx, 0);
    implOf(ctx)->document.setInnerHtml(n, duk_require_string(ctx, 1));
    return 0;
}
duk_ret_t jsLocation(duk_context* ctx) {
    duk_push_string(ctx, implOf(ctx)->addresses.baseURL().c_str());
    return 1;
}
duk_ret_t jsNavigate(duk_context* ctx) {
    auto* impl = implOf(ctx);
    impl->navigate(impl->addresses.resolve(duk_require_string(ctx, 0)), WebNavigationType::Other);
    return 0;
}

}  // namespace

void Scripts::close() {
    if (duk_) duk_destroy_heap(duk_);
    duk_ = nullptr;
}

void Scripts::open() {
    close();
    pageScriptSecondsLeft_ = kPageScriptSeconds;
    pageScriptsSkipped_ = 0;
    heap_.used = 0;
    heap_.running = heap_.timedOut = heap_.outOfMemory = false;
    duk_ = heap_.createEngine(&fatal);
    if (!duk_) {
        foundation::log("ERROR: WebView: page scripting could not start");
        return;
    }
    duk_push_global_stash(duk_);
    duk_push_pointer(duk_, host_);
    duk_put_prop_string(duk_, -2, "impl");
    duk_pop(duk_);
    const struct {
        const char* name;
        duk_c_function fn;
        duk_idx_t nargs;
    } natives[] = {{"__by_id", jsById, 1},
                   {"__by_tag", jsByTag, 1},
                   {"__body", jsBody, 0},
                   {"__parent", jsParent, 1},
                   {"__tag", jsTag, 1},
                   {"__attr_get", jsAttrGet, 2},
                   {"__attr_set", jsAttrSet, 3},
                   {"__attr_remove", jsAttrRemove, 2},
                   {"__style_get", jsStyleGet, 2},
                   {"__style_set", jsStyleSet, 3},
                   {"__inner_get", jsInnerGet, 1},
                   {"__inner_set", jsInnerSet, 2},
                   {"__location", jsLocation, 0},
                   {"__navigate", jsNavigate, 1}};
    for (const auto& n : natives) {
        duk_push_c_function(duk_, n.fn, n.nargs);
        duk_put_global_string(duk_, n.name);
    }
    if (duk_peval_string(duk_, kDomPrelude) != 0)
        foundation::log("WebView: page scripting failed to start: ", duk_safe_to_string(duk_, -1));
    duk_pop(duk_);
}

bool Scripts::run(const std::string& script, std::string* result, bool page) {
    if (!duk_) open();
    if (!duk_) return false;
    // Scripts run on the main thread: each run gets a time budget, the page's
    // own scripts share one more, and the heap has a size limit, so that no
    // page can freeze or exhaust the app.
    bool outer = !heap_.running;  // a run may start a nested one (a listener)
    if (outer && page && pageScriptSecondsLeft_ <= 0) {
        if (pageScriptsSkipped_++ == 0)
            foundation::log("ERROR: WebView: the page's scripts have used their ", kPageScriptSeconds,
                            " s; its further scripts do not run");
        return false;
    }
    // Budgets are of the main thread's processor time (ScriptHeap).
    const double started = ScriptHeap::threadSeconds();
    if (outer) {
        const double budget =
            page ? std::min(ScriptHeap::kTimeBudgetSeconds, pageScriptSecondsLeft_) : ScriptHeap::kTimeBudgetSeconds;
        heap_.threadDeadline = started + budget;
        heap_.timedOut = heap_.outOfMemory = false;
    }
    bool ok;
    {
        const foundation::ScopedValue running(heap_.running, true);  // true already in a nested run
        ok = duk_peval_lstring(duk_, script.data(), script.size()) == 0;
    }
    if (outer && page) pageScriptSecondsLeft_ -= ScriptHeap::threadSeconds() - started;
    if (!ok && outer && heap_.timedOut) {
        foundation::log("ERROR: WebView: a page script ran longer than ", ScriptHeap::kTimeBudgetSeconds,
                        " s and was stopped");
    } else if (!ok && outer && heap_.outOfMemory) {
        foundation::log("ERROR: WebView: a page script needed more than ", ScriptHeap::kMemoryLimitBytes >> 20,
                        " MB and was stopped");
    } else if (!ok) {
        foundation::log("WebView: script failed: ", duk_safe_to_string(duk_, -1));
    } else if (result) {
        if (duk_is_undefined(duk_, -1) || duk_is_null(duk_, -1))
            result->clear();
        else
            *result = duk_safe_to_string(duk_, -1);
    }
    duk_pop(duk_);
    if (outer) {
        heap_.timedOut = false;
        if (heap_.outOfMemory) duk_gc(duk_, 0);  // what the stopped script left unreachable
    }
    return ok;
}

}  // namespace ui::web
