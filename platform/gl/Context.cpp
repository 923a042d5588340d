#include "platform/gl/Context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <unordered_set>

namespace gl {

namespace {

struct Display {
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    std::string error;
};

std::mutex errorMutex;
std::string lastErrorText;
void setError(std::string e) {
    std::lock_guard<std::mutex> l(errorMutex);
    lastErrorText = std::move(e);
}

std::string eglErrorText(const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04X)", what, unsigned(eglGetError()));
    return buf;
}

// One display for the process, opened on first use and kept.
Display& display() {
    static Display* d = [] {
        auto* out = new Display();
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) {
            out->error = "EGL has no eglGetPlatformDisplayEXT";
            return out;
        }
        EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (dpy == EGL_NO_DISPLAY) {
            out->error = eglErrorText("surfaceless display");
            return out;
        }
        if (!eglInitialize(dpy, nullptr, nullptr)) {
            out->error = eglErrorText("eglInitialize");
            return out;
        }
        if (!eglBindAPI(EGL_OPENGL_ES_API)) {
            out->error = eglErrorText("eglBindAPI");
            return out;
        }
        const EGLint attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
        EGLint n = 0;
        if (!eglChooseConfig(dpy, attrs, &out->config, 1, &n) || n < 1) {
            // Mesa's surfaceless contexts also work without a config.
            out->config = EGL_NO_CONFIG_KHR;
        }
        out->dpy = dpy;
        return out;
    }();
    return *d;
}

// The calling thread's current context, with its number: the number tells
// one destroyed on another thread (its address may name a new context by
// then). Trivially destructible, so that a context let go as the process
// ends (after the thread's own objects went) may still clear it.
struct Current {
    Context* context = nullptr;
    uint64_t id = 0;
};
thread_local Current thisThread;
std::atomic<uint64_t> nextId{1};

// The numbers of the contexts that exist. Never destroyed: contexts held by
// objects of static duration go after it would.
std::mutex liveMutex;
std::unordered_set<uint64_t>& liveContexts() {
    static auto* live = new std::unordered_set<uint64_t>();
    return *live;
}
bool isLive(uint64_t id) {
    std::lock_guard<std::mutex> l(liveMutex);
    return liveContexts().count(id) != 0;
}

}  // namespace

bool Context::available() { return display().dpy != EGL_NO_DISPLAY; }

std::string Context::lastError() {
    if (!display().error.empty()) return display().error;
    std::lock_guard<std::mutex> l(errorMutex);
    return lastErrorText;
}

std::shared_ptr<Context> Context::create(const std::shared_ptr<Context>& shareWith) { return create(shareWith, 2); }

std::shared_ptr<Context> Context::create(const std::shared_ptr<Context>& shareWith, int esVersion) {
    Display& d = display();
    if (d.dpy == EGL_NO_DISPLAY) return nullptr;
    eglBindAPI(EGL_OPENGL_ES_API);
    std::shared_ptr<Context> root = shareWith ? shareWith->sharegroup() : nullptr;
    const EGLint attrs[] = {EGL_CONTEXT_CLIENT_VERSION, esVersion, EGL_NONE};
    EGLContext ctx = eglCreateContext(d.dpy, d.config, root ? EGLContext(root->egl_) : EGL_NO_CONTEXT, attrs);
    if (ctx == EGL_NO_CONTEXT) {
        setError(eglErrorText("eglCreateContext"));
        return nullptr;
    }
    std::shared_ptr<Context> c(new Context());
    c->egl_ = ctx;
    c->root_ = std::move(root);
    c->id_ = nextId.fetch_add(1);
    c->esVersion_ = esVersion;
    {
        std::lock_guard<std::mutex> l(liveMutex);
        liveContexts().insert(c->id_);
    }
    return c;
}

Context::~Context() {
    Display& d = display();
    {
        std::lock_guard<std::mutex> l(liveMutex);
        liveContexts().erase(id_);
    }
    if (thisThread.context == this) clearCurrent();
    userState_.reset();
    if (egl_) eglDestroyContext(d.dpy, EGLContext(egl_));
}

bool Context::makeCurrent() {
    if (isCurrent()) return true;
    if (!eglMakeCurrent(display().dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGLContext(egl_))) {
        setError(eglErrorText("eglMakeCurrent"));
        return false;
    }
    thisThread = Current{this, id_};
    return true;
}

bool Context::isCurrent() const { return Context::current() == this; }

// A context destroyed on another thread is let go here too: EGL frees it
// once no thread has it current.
Context* Context::current() {
    if (thisThread.context && !isLive(thisThread.id)) clearCurrent();
    return thisThread.context;
}

void Context::clearCurrent() {
    Display& d = display();
    if (d.dpy != EGL_NO_DISPLAY) eglMakeCurrent(d.dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    thisThread = Current{};
}

}  // namespace gl
