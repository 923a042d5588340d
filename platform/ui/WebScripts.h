#pragma once
// A web view's page scripts: they run on duktape over the page's document
// (the bindings and the script side of the DOM are in WebScripts.cpp), on the
// main thread, each run within a time budget, the page's own scripts within
// one more, and all of them within one heap limit, so that no page can freeze
// or exhaust the app.

#include <chrono>
#include <cstddef>
#include <string>

#include "cmake/duktape/LimitedHeap.h"
#include "platform/ui/WebView.h"

namespace ui::web {

// The page scripts' engine heap: what it may spend. A run is stopped when its
// time is up (the engine asks now and then while it runs) or when the heap
// would grow past its limit (the allocation fails, the engine throws).
struct ScriptHeap : duk::LimitedHeap {
    static constexpr double kTimeBudgetSeconds = 0.5;
    static constexpr size_t kMemoryLimitBytes = size_t(64) << 20;

    ScriptHeap() : LimitedHeap(kMemoryLimitBytes) { onThreadTime = true; }
};

class Scripts {
public:
    // The time of all the page's own scripts together (the inline ones and its
    // listeners); each run has its own ScriptHeap::kTimeBudgetSeconds too, as
    // the app's calls have.
    static constexpr double kPageScriptSeconds = 1.0;

    // The scripts work on the host's document and ask it to navigate.
    explicit Scripts(WebView::Impl* host) : host_(host) {}
    ~Scripts() { close(); }
    Scripts(const Scripts&) = delete;
    Scripts& operator=(const Scripts&) = delete;

    // A new engine for a newly loaded page, with the page's whole budget.
    void open();
    void close();
    // Runs a script; `page`: the page's own (counted against its budget). The
    // result as text goes to `result` ("" for undefined or null); false when
    // the script failed or was stopped (logged).
    bool run(const std::string& script, std::string* result, bool page = false);

private:
    WebView::Impl* host_;
    duk_context* duk_ = nullptr;
    ScriptHeap heap_;
    double pageScriptSecondsLeft_ = kPageScriptSeconds;
    size_t pageScriptsSkipped_ = 0;
};

}  // namespace ui::web
