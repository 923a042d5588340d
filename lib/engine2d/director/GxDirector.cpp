#include "lib/engine2d/director/GxDirector.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "lib/engine2d/files/GxFileUtils.h"
#include "lib/engine2d/gles/GxGLProgram.h"
#include "lib/engine2d/gles/GxGLStateCache.h"
#include "lib/engine2d/mathlib/MatrixStack.h"
#include "lib/engine2d/nodes/GxEnvironment.h"
#include "lib/engine2d/support/GxSceneChanges.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/ScopedValue.h"
#include "platform/gl/Context.h"
#include "platform/gl/GL.h"
#include "platform/ui/Screen.h"

namespace engine2d {

namespace {
GxStatsLabelMaker& statsLabelMaker() {
    static GxStatsLabelMaker maker;
    return maker;
}

std::function<void()>& cachePurge(GxDirector::CachePurge which) {
    static std::function<void()> purges[size_t(GxDirector::CachePurge::Count_)];
    return purges[size_t(which)];
}

void runCachePurge(GxDirector::CachePurge which) {
    if (auto& f = cachePurge(which)) f();
}
}  // namespace

namespace {
std::atomic<GxDirector*> madeDirector{nullptr};

// A size or count in floating point as GL and the display link take it:
// whole, at least `low`, at most the largest int; no number gives `low`.
int wholeClamped(double v, int low) {
    if (!(v >= low)) return low;
    if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return int(v);
}

// The director's GL calls go to its view's context, whichever context the
// caller has current (given back after). Without a view's context there is
// nowhere to make them: they are made when a view is given
// (setGLDefaultValues).
class ViewContextScope {
public:
    explicit ViewContextScope(const std::shared_ptr<GxGLView>& view) : previous_(gl::Context::current()) {
        const auto& context = view ? view->context() : nullptr;
        ok_ = context && context->makeCurrent();
        if (ok_ && previous_ != context.get()) restore_ = true;
    }
    ~ViewContextScope() {
        if (!restore_) return;
        if (previous_)
            previous_->makeCurrent();
        else
            gl::Context::clearCurrent();
    }
    ViewContextScope(const ViewContextScope&) = delete;
    ViewContextScope& operator=(const ViewContextScope&) = delete;
    explicit operator bool() const { return ok_; }

private:
    gl::Context* previous_;
    bool ok_ = false, restore_ = false;
};
}  // namespace

foundation::RunLoop& GxDirector::sharedRunningThread() {
    GxDirector* d = madeDirector.load();
    return d ? d->runningThread() : foundation::RunLoop::main();
}

GxDirector& GxDirector::sharedDirector() {
    static std::shared_ptr<GxDirector> director = [] {
        auto made = std::make_shared<GxDirector>();
        madeDirector = made.get();
        // A scene a case left running ends, and the caches go with it.
        foundation::registerResetter("engine2d.director", foundation::ResetPhase::Presentation, [] {
            gl::Context* before = gl::Context::current();
            director->end();  // with the view's context current while it purges
            // Ending may have freed the context that was current before (the
            // view's own), so it is not made current again: no context is.
            if (gl::Context::current() != before) gl::Context::clearCurrent();
            statsLabelMaker() = nullptr;
            director->forgetSettings();
        });
        return made;
    }();
    return *director;
}

GxDirector::GxDirector() {
    touchDispatcher_ = std::make_shared<GxTouchDispatcher>();
    // The nodes take the scheduler, the action manager, the dispatcher and
    // the scale of the shared director: one made besides it (a second
    // engine) keeps its own to itself, and its frames step nothing of theirs.
    if (madeDirector.load()) {
        scheduler_ = std::make_shared<GxScheduler>();
        actionManager_ = std::make_shared<GxActionManager>();
        scheduleActionManager();
        return;
    }
    scheduler_ = GxEnvironment::shared().scheduler();
    actionManager_ = GxEnvironment::shared().actionManager();
    scheduleActionManager();
    GxEnvironment::shared().setTouchDispatcher(touchDispatcher_);
    GxEnvironment::shared().contentScaleFactor = 1;
}

// The actions are stepped first in every frame, and never paused.
void GxDirector::scheduleActionManager() {
    if (!scheduler_ || !actionManager_) return;
    GxActionManager* m = actionManager_.get();
    scheduler_->scheduleUpdateForTarget(
        actionManager_, [m](float dt) { m->update(dt); }, std::numeric_limits<int>::min(), false);
}

GxDirector* GxDirector::existingDirector() { return madeDirector.load(); }

bool GxDirector::isShared() const { return madeDirector.load() == this; }

GxDirector::~GxDirector() {
    // The scenes it still holds go after this: they find no director.
    GxDirector* self = this;
    madeDirector.compare_exchange_strong(self, nullptr);
    if (displayLink_) displayLink_->invalidate();
    // A view that stays in its window after this takes its touches no more.
    if (view_ && view_->touchDelegate() == touchDispatcher_.get()) view_->setTouchDelegate(nullptr);
}

std::string GxDirector::description() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "<GxDirector = %p | Size: %0.f x %0.f, view = %s>", static_cast<const void*>(this),
                  double(winSizeInPoints_.width), double(winSizeInPoints_.height),
                  view_ ? view_->description().c_str() : "(null)");
    return buf;
}

void GxDirector::setScheduler(std::shared_ptr<GxScheduler> s) {
    // Every frame ticks it: there is always one.
    if (!s || s == scheduler_) return;
    if (scheduler_ && actionManager_) scheduler_->unscheduleUpdateForTarget(actionManager_.get());
    scheduler_ = std::move(s);
    if (isShared()) GxEnvironment::shared().setScheduler(scheduler_);
    scheduleActionManager();
}

void GxDirector::setActionManager(std::shared_ptr<GxActionManager> m) {
    if (m == actionManager_ || !m) return;
    if (scheduler_ && actionManager_) scheduler_->unscheduleUpdateForTarget(actionManager_.get());
    actionManager_ = std::move(m);
    if (isShared()) GxEnvironment::shared().setActionManager(actionManager_);
    scheduleActionManager();
}

void GxDirector::setTouchDispatcher(std::shared_ptr<GxTouchDispatcher> d) {
    if (d == touchDispatcher_ || !d) return;
    touchDispatcher_ = std::move(d);
    if (isShared()) GxEnvironment::shared().setTouchDispatcher(touchDispatcher_);
    if (view_) view_->setTouchDelegate(touchDispatcher_);
}

void GxDirector::setView(const std::shared_ptr<GxGLView>& view) {
    if (view == view_) return;
    frameDue_ = true;
    if (view_ && view_->touchDelegate() == touchDispatcher_.get()) view_->setTouchDelegate(nullptr);
    // Programs belong to a share group: leaving the group drops them, with
    // their own context current so the right objects are deleted.
    // A view made without its surface has no context: nothing is drawn into it.
    auto oldContext = view_ ? view_->context() : nullptr;
    auto newContext = view ? view->context() : nullptr;
    if (oldContext && (!newContext || oldContext->sharegroup() != newContext->sharegroup())) {
        oldContext->makeCurrent();
        GxShaderCache::purgeSharedShaderCache();
    } else if (!oldContext && newContext) {
        // Programs made while there was no view's context (for whichever
        // context was current, or none) may belong to another group: they
        // go too, each deleted in its own context.
        GxShaderCache::purgeSharedShaderCache();
    }
    ui::ViewController::setView(view);
    view_ = view;
    ui::Size size = view ? view->bounds().size : ui::Size{};
    winSizeInPoints_ = winSizeInPixels_ = {float(size.width), float(size.height)};
    GxEnvironment::shared().winSize = winSizeInPoints_;
    if (newContext) {
        // One GL state cache per context: a new context starts from nothing.
        newContext->makeCurrent();
        if (newContext->id() != viewContextId_) {
            // Given from inside a frame, whose nodes still push and pop,
            // the reset (matrix stacks included) waits for its end.
            if (framesInProgress_) {
                glResetPending_ = true;
                glResetContext_ = newContext;
            } else {
                gxGLCacheReset();
            }
            viewContextId_ = newContext->id();
        }
    }
    createStatsLabel();
    if (view) {
        view->setTouchDelegate(touchDispatcher_);
        touchDispatcher_->setDispatchEvents(true);
        if (newContext) setGLDefaultValues();
        float scale = contentScaleFactor();
        winSizeInPixels_ = {winSizeInPoints_.width * scale, winSizeInPoints_.height * scale};
        if (scale != 1) updateContentScaleFactor();
    }
}

void GxDirector::runWithScene(const std::shared_ptr<GxScene>& scene) {
    if (!scene) return;
    pushScene(scene);
    startAnimation();
}

bool GxDirector::deferredPastSwitch(std::function<void()> change) {
    if (!deferChanges_ || !switchingTo_) return false;
    changesAfterSwitch_.push_back(std::move(change));
    return true;
}

void GxDirector::finishEntrance(GxScene& scene) {
    const foundation::ScopedValue defer(deferChanges_, true);
    scene.onEnterTransitionDidFinish();
}

void GxDirector::pushScene(const std::shared_ptr<GxScene>& scene) {
    if (!scene) return;
    if (deferredPastSwitch([this, scene] { pushScene(scene); })) return;
    sendCleanupToScene_ = false;
    scenesStack_.push_back(scene);
    nextScene_ = scene;
}

void GxDirector::replaceScene(const std::shared_ptr<GxScene>& scene) {
    if (!scene) return;
    if (deferredPastSwitch([this, scene] { replaceScene(scene); })) return;
    if (scenesStack_.empty()) {
        pushScene(scene);
        return;
    }
    sendCleanupToScene_ = true;
    scenesStack_.back() = scene;
    nextScene_ = scene;
}

void GxDirector::popScene() {
    if (deferredPastSwitch([this] { popScene(); })) return;
    if (scenesStack_.empty()) return;
    auto popped = std::move(scenesStack_.back());
    scenesStack_.pop_back();
    // A transition popped while it waits on the stack (covered by a scene
    // popped just before) never runs again: it is cut short here, and gives
    // back the scene it covered.
    if (popped != runningScene_ && popped->isTransition()) {
        if (nextScene_ == popped) nextScene_.reset();
        popped->cleanup();
    } else if (popped != runningScene_ && !holdsScene(popped.get())) {
        // Popped before it was shown (or while covered): it leaves for good
        // as a popped scene does, and what it scheduled lets it go.
        if (nextScene_ == popped) nextScene_.reset();
        popped->cleanup();
    }
    if (scenesStack_.empty()) {
        end();
        return;
    }
    // The scene shown goes for good only when it is off the stack: one that
    // a scene pushed and popped before the next frame covered stays whole,
    // and is not switched away from and back to (one that is leaving as this
    // is popped enters again).
    sendCleanupToScene_ = !holdsScene(runningScene_.get());
    nextScene_ = scenesStack_.back();
    if (nextScene_ == runningScene_ && runningScene_->isRunning()) nextScene_.reset();
}

void GxDirector::setNextScene() {
    bool runningIsTransition = runningScene_ && runningScene_->isTransition();
    {
        // The scene switched to, for the scene changes finishEntrance holds
        // until the switch is done.
        const foundation::ScopedValue switching(switchingTo_, nextScene_);
        if (runningScene_ && !nextScene_->keepsRunning(*runningScene_)) {
            auto leaving = runningScene_;
            leaving->onExit();
            // Off the stack it goes for good, also when a scene pushed after
            // the one that replaced it asked for no cleanup.
            if (sendCleanupToScene_ || !holdsScene(leaving.get())) leaving->cleanup();
            // The leaving scene may have ended the director: nothing to switch to.
            if (!nextScene_) return;
        }
        runningScene_ = std::move(nextScene_);
        nextScene_.reset();
    }
    // A transition has already entered its incoming scene; any other scene
    // (one that cut the transition short) still has to enter. A scene that
    // ends the director as it enters (pops the last scene) is gone by the
    // time it would finish entering, and does not.
    auto entering = runningScene_;
    // Touches are off while a transition runs; any other scene takes them
    // (also one pushed before a transition made for later had entered).
    if (!entering->isTransition()) touchDispatcher_->setDispatchEvents(true);
    if (!runningIsTransition || !entering->isRunning()) {
        entering->onEnter();
        if (runningScene_ == entering) entering->onEnterTransitionDidFinish();
    }
    auto changes = std::exchange(changesAfterSwitch_, {});
    for (auto& change : changes) change();
    // A transition asked for meanwhile holds touches off until it runs.
    if (nextScene_ && nextScene_->isTransition()) touchDispatcher_->setDispatchEvents(false);
}

bool GxDirector::holdsScene(const GxScene* scene) const {
    return std::any_of(scenesStack_.begin(), scenesStack_.end(), [&](const auto& s) { return s.get() == scene; });
}

void GxDirector::end() {
    touchDispatcher_->removeAllDelegates();
    // The running scene leaves a director that holds no scenes any more.
    nextScene_.reset();
    changesAfterSwitch_.clear();
    auto stacked = std::move(scenesStack_);
    scenesStack_.clear();
    // A scene that throws as it leaves does not keep the director from
    // ending: the rest is done, and the first exception goes on at the end.
    std::exception_ptr thrown;
    const auto call = [&thrown](const std::function<void()>& fn) {
        try {
            fn();
        } catch (...) {
            if (!thrown) thrown = std::current_exception();
        }
    };
    if (runningScene_) {
        auto leaving = runningScene_;
        call([&] { leaving->onExit(); });
        call([&] { leaving->cleanup(); });
    }
    // A transition covered by a scene pushed over it never runs again: it is
    // cut short as when popped, and gives back the scene it covered (which
    // may be run again, as it was before the transition).
    for (auto it = stacked.rbegin(); it != stacked.rend(); ++it)
        if (*it != runningScene_ && (*it)->isTransition()) call([&] { (*it)->cleanup(); });
    stacked.clear();
    runningScene_.reset();
    nextScene_.reset();
    scenesStack_.clear();
    stopAnimation();
    FPSLabel_.reset();
    SPFLabel_.reset();
    drawsLabel_.reset();
    delegate_ = nullptr;
    const std::shared_ptr<gl::Context> context = view_ ? view_->context() : nullptr;
    bool hadContext = context && context->makeCurrent();
    setView(nullptr);  // drops the shader programs with the view's context current
    // Detaching the view made the statistics labels again, in the view's
    // context: an ended director keeps none, and their picture goes with
    // the textures below while that context is current (later, another
    // context would be current to delete it).
    FPSLabel_.reset();
    SPFLabel_.reset();
    drawsLabel_.reset();
    // The caches go too, textures deleted while their context is current.
    runCachePurge(CachePurge::BitmapFonts);
    runCachePurge(CachePurge::Animations);
    runCachePurge(CachePurge::SpriteFrames);
    runCachePurge(CachePurge::Textures);
    if (hadContext) GxShaderCache::purgeSharedShaderCache();
    GxFileUtils::sharedFileUtils().purgeCachedEntries();
    // Ended from inside a frame (by a node as it enters or draws), the GL
    // state and the matrix stacks go when the frame is over: its nodes still
    // push and pop.
    if (framesInProgress_) {
        glResetPending_ = true;
        glResetContext_ = hadContext ? context : nullptr;
    } else {
        resetGLState(hadContext ? context.get() : nullptr);
    }
    viewContextId_ = 0;
    if (thrown) std::rethrow_exception(thrown);
}

void GxDirector::resetGLState(gl::Context* context) {
    if (context) {
        gl::Context* previous = gl::Context::current();
        if (previous != context) context->makeCurrent();
        gxGLCacheReset();
        GLenum e = gl::GetError();
        if (e != GL_NO_ERROR) foundation::warn("OpenGL error 0x%04X in %s %d", unsigned(e), "-[GxDirector end]", 456);
        if (previous && previous != context) previous->makeCurrent();
    } else {
        mxGLReleaseStacks();
    }
}

void GxDirector::forgetSettings() {
    frameDue_ = true;
    // What end() keeps because the app expects it to outlast a scene.
    animationInterval_ = oldAnimationInterval_ = 1.0 / 60;
    isPaused_ = false;
    pausedObservers_.clear();
    displayStats_ = false;
    frames_ = 0;
    accumDt_ = frameRate_ = secondsPerFrame_ = 0;
    projection_ = kGxDirectorProjection3D;
    notificationNode_.reset();
    nextDeltaTimeZero_ = false;
    lastDisplayTime_ = 0;
    dt_ = 0;
    if (touchDispatcher_) touchDispatcher_->setDispatchEvents(true);
}

void GxDirector::startAnimation() {
    if (isAnimating_) return;
    lastUpdate_ = foundation::clock().monotonic();
    int frameInterval = wholeClamped(std::floor(animationInterval_ * 60.0), 1);
    displayLink_ = foundation::DisplayLink::create([this](foundation::DisplayLink&) { mainLoop(); });
    displayLink_->setFrameInterval(frameInterval);
    displayLink_->addToRunLoop(foundation::RunLoop::current(), foundation::kDefaultMode);
    isAnimating_ = true;
    frameDue_ = true;
}

void GxDirector::stopAnimation() {
    if (!isAnimating_) return;
    displayLink_->invalidate();
    displayLink_.reset();
    isAnimating_ = false;
}

void GxDirector::setAnimationInterval(double interval) {
    animationInterval_ = interval;
    if (displayLink_) {
        stopAnimation();
        startAnimation();
    }
}

void GxDirector::pause() {
    if (isPaused_) return;
    oldAnimationInterval_ = animationInterval_;
    setAnimationInterval(0.25);
    setPaused(true);
}

void GxDirector::resume() {
    if (!isPaused_) return;
    setAnimationInterval(oldAnimationInterval_);
    lastUpdate_ = foundation::clock().monotonic();
    setPaused(false);
    dt_ = 0;
}

void GxDirector::setPaused(bool paused) {
    isPaused_ = paused;
    const uint64_t change = ++pausedChanges_;
    // A copy: an observer may add or remove observers. One removed by an
    // earlier one is not called; one added is called from the next change.
    auto observers = pausedObservers_;
    for (auto& [token, observer] : observers) {
        // An observer changed it again: every observer has been told that
        // newer value, which is the one that holds.
        if (pausedChanges_ != change) return;
        const uint64_t t = token;
        if (std::none_of(pausedObservers_.begin(), pausedObservers_.end(), [t](const auto& o) { return o.first == t; }))
            continue;
        observer(paused);
    }
}

uint64_t GxDirector::addIsPausedObserver(PausedObserver observer) {
    if (!observer) return 0;
    uint64_t token = nextPausedObserver_++;
    pausedObservers_.emplace_back(token, std::move(observer));
    return token;
}

void GxDirector::removeIsPausedObserver(uint64_t token) {
    std::erase_if(pausedObservers_, [token](const auto& o) { return o.first == token; });
}

void GxDirector::calculateDeltaTime() {
    double now = displayLink_ ? displayLink_->timestamp() : lastDisplayTime_;
    if (nextDeltaTimeZero_ || lastDisplayTime_ == 0) {
        dt_ = 0;
        nextDeltaTimeZero_ = false;
    } else {
        dt_ = float(now - lastDisplayTime_);
        if (dt_ < 0) dt_ = 0;
    }
    lastDisplayTime_ = now;
    if (displayStats_) lastUpdate_ = foundation::clock().monotonic();
}

void GxDirector::drawScene() { runFrame(true); }

void GxDirector::mainLoop() { runFrame(false); }

bool GxDirector::needsFrame() const {
    return frameDue_ || nextScene_ || displayStats_ || isPaused_ || gxSceneChanges() != drawnChanges_ ||
           (actionManager_ && actionManager_->targetCount() > 0);
}

void GxDirector::runFrame(bool draw) {
    {
        // Over however it ends: a frame a callback ends by throwing leaves a
        // reset asked for meanwhile to the end of the next frame.
        const foundation::ScopedCount inFrame(framesInProgress_);
        runFrameSteps(draw);
    }
    if (framesInProgress_ || !glResetPending_) return;
    glResetPending_ = false;
    const auto context = std::move(glResetContext_);
    resetGLState(context.get());
    // A view given meanwhile has its settings (its projection among them)
    // made again on the fresh state.
    if (view_ && view_->context()) setGLDefaultValues();
}

void GxDirector::runFrameSteps(bool draw) {
    calculateDeltaTime();
    if (view_ && view_->context()) view_->context()->makeCurrent();
    if (!isPaused_) {
        // Held for the tick: a callback may hand the director another
        // scheduler, and this one must outlive its own update.
        const std::shared_ptr<GxScheduler> ticking = scheduler_;
        ticking->update(dt_);
    }
    if (!draw && !needsFrame()) {
        totalFrames_ += 1;
        return;
    }
    // The view, the scene and the notification node are held for the frame:
    // what they call may end the director or hand it another view.
    const std::shared_ptr<GxGLView> view = view_;
    bool canDraw = view && view->renderer() && view->renderer()->isComplete();
    if (canDraw) {
        gl::BindFramebuffer(GL_FRAMEBUFFER, view->renderer()->drawFramebuffer());
        gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (nextScene_) setNextScene();
    mxGLPushMatrix();
    if (const auto scene = runningScene_) scene->visit();
    if (const auto node = notificationNode_) node->visit();
    if (displayStats_) showStats();
    mxGLPopMatrix();
    totalFrames_ += 1;
    // A view the director let go of meanwhile is not handed a frame.
    if (canDraw && view == view_) view->swapBuffers();
    if (displayStats_) calculateMPF();
    // What the visit itself wrote (quads brought up to date) is in this frame.
    drawnChanges_ = gxSceneChanges();
    frameDue_ = false;
}

void GxDirector::setProjection(int projection) {
    Size px = winSizeInPixels_;
    Size pt = winSizeInPoints_;
    float scale = contentScaleFactor();
    if (ViewContextScope scope{view_}) gl::Viewport(0, 0, wholeClamped(px.width, 0), wholeClamped(px.height, 0));
    switch (projection) {
        case kGxDirectorProjection2D: {
            mxGLMatrixMode(MX_GL_PROJECTION);
            mxGLSetIdentity();
            mxMat4 ortho;
            mxMat4Ortho(&ortho, 0, px.width / scale, 0, px.height / scale, -1024, 1024);
            mxGLMultiplyTop(&ortho);
            mxGLMatrixMode(MX_GL_MODELVIEW);
            mxGLSetIdentity();
            break;
        }
        case kGxDirectorProjection3D: {
            float zeye = getZEye();
            mxGLMatrixMode(MX_GL_PROJECTION);
            mxGLSetIdentity();
            mxMat4 perspective;
            if (px.height > 0 && mxMat4Perspective(&perspective, 60, px.width / px.height, 0.1f, zeye * 2))
                mxGLMultiplyTop(&perspective);
            mxGLMatrixMode(MX_GL_MODELVIEW);
            mxGLSetIdentity();
            mxVector3 eye{pt.width / 2, pt.height / 2, zeye}, center{pt.width / 2, pt.height / 2, 0}, up{0, 1, 0};
            mxMat4 lookAt;
            mxMat4FromLookAt(&lookAt, &eye, &center, &up);
            mxGLMultiplyTop(&lookAt);
            break;
        }
        case kGxDirectorProjectionCustom:
            if (auto* d = delegate_.get()) d->updateProjection();
            break;
        default:
            break;
    }
    projection_ = projection;
    gxGLCacheProjectionChanged();
    frameDue_ = true;
}

float GxDirector::getZEye() const { return winSizeInPixels_.height / 1.1566f / contentScaleFactor(); }

void GxDirector::reshapeProjection(ui::Size) {
    ui::Size b = view_ ? view_->bounds().size : ui::Size{};
    float scale = contentScaleFactor();
    winSizeInPoints_ = {float(b.width), float(b.height)};
    winSizeInPixels_ = {winSizeInPoints_.width * scale, winSizeInPoints_.height * scale};
    GxEnvironment::shared().winSize = winSizeInPoints_;
    setProjection(projection_);
}

void GxDirector::setAlphaBlending(bool on) {
    frameDue_ = true;
    ViewContextScope scope{view_};
    if (!scope) return;
    if (on) {
        gxGLCacheEnable(kGxGLServerStateBlend);
        gxGLCacheBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        // Through the state cache too: it would go on thinking blending is
        // on and skip the next call that turns it on.
        gxGLCacheEnable(0);
    }
}

void GxDirector::setDepthTest(bool on) {
    frameDue_ = true;
    ViewContextScope scope{view_};
    if (!scope) return;
    if (on) {
        gl::ClearDepthf(1.0f);
        gl::Enable(GL_DEPTH_TEST);
        gl::DepthFunc(GL_LEQUAL);
    } else {
        gl::Disable(GL_DEPTH_TEST);
    }
}

void GxDirector::setGLDefaultValues() {
    setAlphaBlending(true);
    setDepthTest(view_ && view_->depthFormat() != 0);
    setProjection(projection_);
    if (ViewContextScope scope{view_}) gl::ClearColor(0, 0, 0, 1);
}

Point GxDirector::convertToGL(Point p) const { return {p.x, winSizeInPoints_.height - p.y}; }

Point GxDirector::convertToUI(Point p) const { return {p.x, std::trunc(winSizeInPoints_.height - p.y)}; }

float GxDirector::contentScaleFactor() const { return GxEnvironment::shared().contentScaleFactor; }

void GxDirector::setContentScaleFactor(float scale) {
    // Pixels per point: a positive finite number, or nothing changes.
    if (!(scale > 0) || !std::isfinite(scale) || scale == contentScaleFactor()) return;
    GxEnvironment::shared().contentScaleFactor = scale;
    winSizeInPixels_ = {winSizeInPoints_.width * scale, winSizeInPoints_.height * scale};
    if (view_) updateContentScaleFactor();
    setProjection(projection_);
}

void GxDirector::updateContentScaleFactor() {
    if (view_) view_->setContentScaleFactor(contentScaleFactor());
    isContentScaleSupported_ = true;
}

bool GxDirector::enableRetinaDisplay(bool enable) {
    float current = contentScaleFactor();
    if ((enable && current == 2) || (!enable && current == 1)) return true;
    if (!view_ || ui::Screen::main().scale() == 1.0) return false;
    setContentScaleFactor(enable ? 2 : 1);
    createStatsLabel();
    return true;
}

void GxDirector::setStatsLabelMaker(GxStatsLabelMaker maker) { statsLabelMaker() = std::move(maker); }

void GxDirector::registerCachePurge(CachePurge which, std::function<void()> purge) {
    if (which < CachePurge::Count_) cachePurge(which) = std::move(purge);
}

void GxDirector::purgeCachedData() {
    // Textures are deleted in the view's share group.
    if (view_ && view_->context()) view_->context()->makeCurrent();
    runCachePurge(CachePurge::BitmapFonts);
    runCachePurge(CachePurge::UnusedTextures);
    GxFileUtils::sharedFileUtils().purgeCachedEntries();
}

void GxDirector::didReceiveMemoryWarning() {
    purgeCachedData();
    ui::ViewController::didReceiveMemoryWarning();
}

std::string GxDirector::statsImagePath() {
    auto p = foundation::bundlePath("fps_images.png");
    return p ? *p : std::string();
}

void GxDirector::createStatsLabel() {
    if (FPSLabel_) {
        // Made again (a new view or scale): the picture is loaded anew.
        auto drop = FPSLabel_->dropPicture;
        FPSLabel_.reset();
        SPFLabel_.reset();
        drawsLabel_.reset();
        if (drop) drop();
        GxFileUtils::sharedFileUtils().purgeCachedEntries();
    }
    GxStatsLabelMaker maker = statsLabelMaker() ? statsLabelMaker() : gxMakeStatsLabel;
    std::string image = statsImagePath();
    // Without the picture the statistics are left out.
    if (image.empty()) return;
    auto fps = maker("00.0", image, 12, 32, '.');
    auto spf = maker("0.000", image, 12, 32, '.');
    auto draws = maker("000", image, 12, 32, '.');
    if (!fps || !spf || !draws || !fps->node || !spf->node || !draws->node) return;
    draws->node->setPosition({0, 34});
    spf->node->setPosition({0, 17});
    fps->node->setPosition({0, 0});
    FPSLabel_ = std::move(fps);
    SPFLabel_ = std::move(spf);
    drawsLabel_ = std::move(draws);
}

void GxDirector::showStats() {
    frames_ += 1;
    accumDt_ += dt_;
    if (displayStats_ && FPSLabel_) {
        if (accumDt_ > 0.1f) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.3f", double(secondsPerFrame_));
            SPFLabel_->setString(buf);
            frameRate_ = float(frames_) / accumDt_;
            frames_ = 0;
            accumDt_ = 0;
            std::snprintf(buf, sizeof buf, "%.1f", double(frameRate_));
            FPSLabel_->setString(buf);
            std::snprintf(buf, sizeof buf, "%4d", int(GxEnvironment::shared().drawCounter));
            drawsLabel_->setString(buf);
        }
        drawsLabel_->node->visit();
        FPSLabel_->node->visit();
        SPFLabel_->node->visit();
    }
    GxEnvironment::shared().drawCounter = 0;
}

void GxDirector::calculateMPF() { secondsPerFrame_ = float(foundation::clock().monotonic() - lastUpdate_); }

void GxDirector::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    startAnimation();
}

void GxDirector::viewDidDisappear(bool animated) {
    stopAnimation();
    ui::ViewController::viewDidDisappear(animated);
}

bool GxDirector::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
    auto* d = delegate_.get();
    return d ? d->shouldAutorotateToInterfaceOrientation(o) : true;
}

}  // namespace engine2d
