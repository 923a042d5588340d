#include "lib/engine2d/nodes/GxNode.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "lib/engine2d/mathlib/MatrixStack.h"
#include "lib/engine2d/nodes/GxCamera.h"
#include "lib/engine2d/nodes/GxEnvironment.h"
#include "lib/engine2d/nodes/GxScene.h"
#include "lib/engine2d/support/GxSceneChanges.h"
#include "platform/foundation/Assert.h"

namespace engine2d {

namespace {

// Runs `fn`, keeping what it throws (the first only) for the caller to throw
// once its own work is done.
template <class Fn>
void keepThrown(std::exception_ptr& thrown, Fn&& fn) {
    try {
        fn();
    } catch (...) {
        if (!thrown) thrown = std::current_exception();
    }
}

// Throws what was kept when the scope ends normally (not while another
// exception is on its way out).
struct OnExit {
    std::exception_ptr& thrown;
    ~OnExit() noexcept(false) {
        if (thrown && !std::uncaught_exceptions()) std::rethrow_exception(thrown);
    }
};

constexpr const char* kModule = "engine2d/GxNode";
}  // namespace

GxNode::GxNode() = default;

GxNode::~GxNode() {
    if (children_)
        for (auto& c : *children_) c->parent_.reset();
}

bool GxNode::init() {
    setActionManager(GxEnvironment::shared().actionManager());
    setScheduler(GxEnvironment::shared().scheduler());
    return true;
}

std::string GxNode::description() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "<%s = %p | Tag = %i>", className(), static_cast<const void*>(this), tag_);
    return buf;
}

void GxNode::setRotation(float d) { rotation_ = d, markTransformDirty(); }
void GxNode::setScale(float s) { scaleX_ = scaleY_ = s, markTransformDirty(); }
void GxNode::setScaleX(float s) { scaleX_ = s, markTransformDirty(); }
void GxNode::setScaleY(float s) { scaleY_ = s, markTransformDirty(); }
void GxNode::setSkewX(float d) { skewX_ = d, markTransformDirty(); }
void GxNode::setSkewY(float d) { skewY_ = d, markTransformDirty(); }
void GxNode::setPosition(Point p) { position_ = p, markTransformDirty(); }

void GxNode::setAnchorPoint(Point p) {
    if (p == anchorPoint_) return;
    anchorPoint_ = p;
    anchorPointInPoints_ = {contentSize_.width * p.x, contentSize_.height * p.y};
    markTransformDirty();
}

void GxNode::setContentSize(Size s) {
    if (s == contentSize_) return;
    contentSize_ = s;
    anchorPointInPoints_ = {s.width * anchorPoint_.x, s.height * anchorPoint_.y};
    markTransformDirty();
}

void GxNode::setIgnoreAnchorPointForPosition(bool v) {
    if (v == ignoreAnchorPointForPosition_) return;
    ignoreAnchorPointForPosition_ = v;
    markTransformDirty();
}

Rect GxNode::boundingBox() { return nodeToParentTransform().apply(Rect{{0, 0}, contentSize_}); }

GxCamera* GxNode::camera() {
    if (!camera_) camera_ = std::make_unique<GxCamera>();
    return camera_.get();
}

void GxNode::setZOrder(int z) {
    gxNoteSceneChange();
    // The parent sees the change before the z is stored: a parent that
    // ignores a z its child already has (a batch) would otherwise never
    // reorder it. Its reorderChild stores the z.
    if (auto p = parent()) p->reorderChild(this, z);
    setZOrderDirect(z);
}

void GxNode::addChild(const std::shared_ptr<GxNode>& child, int z, int tag) {
    QUENTA_ASSERT(child != nullptr, std::string(kModule) + ": Argument must be non-nil");
    QUENTA_ASSERT(!child || child->parent_.expired(),
                  std::string(kModule) + ": child already added. It can't be added again");
    if (!child || !child->parent_.expired()) return;
    // A node under itself or one of its own descendants would be a loop
    // that a visit never leaves and whose nodes are never let go.
    for (auto n = shared_from_this(); n; n = n->parent())
        if (n == child) {
            QUENTA_ASSERT(false, std::string(kModule) + ": a node can't be added under itself");
            return;
        }
    // A transition draws and runs the scenes it changes between: under one of
    // their nodes it would draw and enter itself without end. It runs only
    // as the director's scene.
    if (const auto* scene = dynamic_cast<const GxScene*>(child.get()); scene && scene->isTransition()) {
        QUENTA_ASSERT(false, std::string(kModule) + ": a transition can't be added under a node");
        return;
    }
    if (!children_) children_ = std::make_unique<GxArray<GxNode>>(4);
    insertChild(child, z);
    child->tag_ = tag;
    child->parent_ = weak_from_this();
    child->orderOfArrival_ = GxEnvironment::shared().orderOfArrival++;
    gxNoteSceneChange();
    if (isRunning_) {
        child->onEnter();
        // Not when its entering took it away again.
        if (owns(*child) && child->isRunning_) child->onEnterTransitionDidFinish();
    }
}

void GxNode::addChild(const std::shared_ptr<GxNode>& child, int z) { addChild(child, z, child ? child->tag_ : 0); }

void GxNode::addChild(const std::shared_ptr<GxNode>& child) {
    addChild(child, child ? child->zOrder_ : 0, child ? child->tag_ : 0);
}

void GxNode::insertChild(const std::shared_ptr<GxNode>& child, int z) {
    isReorderChildDirty_ = true;
    children_->addObject(child);
    child->setZOrderDirect(z);
}

void GxNode::reorderChild(GxNode* child, int z) {
    if (!child) return;
    // Another node's child would take the z while its own parent's order
    // stays as it was: it draws at its old place until that parent re-sorts.
    const bool ours = owns(*child);
    QUENTA_ASSERT(ours, std::string(kModule) + ": reorderChild: the node is not a child of this node");
    if (!ours) return;
    isReorderChildDirty_ = true;
    child->orderOfArrival_ = GxEnvironment::shared().orderOfArrival++;
    child->setZOrderDirect(z);
    gxNoteSceneChange();
}

std::shared_ptr<GxNode> GxNode::getChildByTag(int tag) const {
    if (!children_) return nullptr;
    for (auto& c : *children_)
        if (c->tag_ == tag) return c;
    return nullptr;
}

void GxNode::removeChild(const GxNode* child, bool cleanup) {
    if (!child || !children_) return;
    auto ref = children_->objectAtIndex(children_->indexOfObject(child));
    if (ref) detachChild(ref, cleanup);
}

void GxNode::removeChildByTag(int tag, bool cleanup) {
    if (auto c = getChildByTag(tag)) removeChild(c.get(), cleanup);
}

void GxNode::removeFromParentAndCleanup(bool cleanup) {
    if (auto p = parent()) p->removeChild(this, cleanup);
}

void GxNode::detachChild(const std::shared_ptr<GxNode>& child, bool doCleanup) {
    auto keep = child;  // alive until its exit calls are done
    // A child whose calls throw still leaves: the removal is done, and the
    // first exception goes on at its end.
    std::exception_ptr thrown;
    // The child's own state decides, not this node's: while this node enters
    // or leaves, its children do so one after another, and a child taken
    // away meanwhile may already be running while this node is not yet (or
    // no longer) running.
    if (keep->isRunning_) {
        keepThrown(thrown, [&] { keep->onExitTransitionDidStart(); });
        keepThrown(thrown, [&] { keep->onExit(); });
    }
    // The exit calls may have taken the child away already (moved it under
    // another node): it is then no longer this node's to clean up or let go.
    if (owns(*keep) && doCleanup) keepThrown(thrown, [&] { keep->cleanup(); });
    if (owns(*keep)) {
        keep->parent_.reset();
        children_->removeObject(keep.get());
        gxNoteSceneChange();
    }
    if (thrown) std::rethrow_exception(thrown);
}

void GxNode::removeAllChildrenWithCleanup(bool doCleanup) {
    if (!children_) return;
    auto all = children_->slots();  // copies: the calls may touch the array
    // The calls of one child may take another away (move it under another
    // node) or add a newcomer: only what is still this node's is let go.
    // One whose calls throw keeps none from leaving; the first exception
    // goes on at the end.
    std::exception_ptr thrown;
    for (auto& c : all) {
        if (!owns(*c)) continue;
        if (c->isRunning_) {
            keepThrown(thrown, [&] { c->onExitTransitionDidStart(); });
            keepThrown(thrown, [&] { c->onExit(); });
        }
        if (!owns(*c)) continue;
        if (doCleanup) keepThrown(thrown, [&] { c->cleanup(); });
        if (!owns(*c)) continue;
        c->parent_.reset();
    }
    auto& slots = children_->slots();
    std::erase_if(slots, [&](const std::shared_ptr<GxNode>& c) { return !owns(*c); });
    gxNoteSceneChange();
}

void GxNode::sortAllChildren() {
    if (!isReorderChildDirty_ || !children_) return;
    auto& s = children_->slots();
    for (size_t i = 1; i < s.size(); ++i) {
        auto taken = s[i];
        size_t j = i;
        while (j > 0 && (taken->zOrder_ < s[j - 1]->zOrder_ ||
                         (taken->zOrder_ == s[j - 1]->zOrder_ && taken->orderOfArrival_ < s[j - 1]->orderOfArrival_))) {
            s[j] = s[j - 1];
            --j;
        }
        s[j] = std::move(taken);
    }
    isReorderChildDirty_ = false;
}

void GxNode::forEachChild(const std::function<void(GxNode&)>& call, bool newcomersToo) {
    if (!children_) return;
    // A child whose call throws keeps none of the others from theirs: the
    // first exception goes on once the walk is over.
    std::exception_ptr thrown;
    // A copy, and each child checked again when its turn comes: the calls
    // may add, remove or move children, this node's included.
    auto all = children_->slots();
    if (!newcomersToo) {
        for (auto& c : all)
            if (owns(*c)) keepThrown(thrown, [&] { call(*c); });
        if (thrown) std::rethrow_exception(thrown);
        return;
    }
    // Children added during the walk get their call too, after the others,
    // in the order they are found; nobody gets it twice.
    std::unordered_set<const GxNode*> called;
    std::vector<std::shared_ptr<GxNode>> keep;  // no address is reused meanwhile
    for (;;) {
        for (auto& c : all) {
            if (!owns(*c) || !called.insert(c.get()).second) continue;
            keep.push_back(c);
            keepThrown(thrown, [&] { call(*c); });
        }
        if (children_->slots() == all) break;
        all = children_->slots();
    }
    if (thrown) std::rethrow_exception(thrown);
}

void GxNode::onEnter() {
    const auto parentBefore = parent();
    // A child that throws as it enters: this node still enters, and the
    // exception goes on after.
    std::exception_ptr thrown;
    keepThrown(thrown, [&] {
        forEachChild(
            [](GxNode& c) {
                if (!c.isRunning_) c.onEnter();
            },
            true);
    });
    const OnExit rethrow{thrown};
    // A child that took this node away from its parent as it entered left it
    // outside the running tree (unless it entered again where it went): what
    // entered goes out again, and nothing of it runs.
    if (parentBefore && parent() != parentBefore && !isRunning_) {
        forEachChild(
            [](GxNode& c) {
                if (c.isRunning_) c.onExit();
            },
            false);
        return;
    }
    resumeSchedulerAndActions();
    isRunning_ = true;
}

void GxNode::onEnterTransitionDidFinish() {
    forEachChild([](GxNode& c) { c.onEnterTransitionDidFinish(); }, false);
}

void GxNode::onExitTransitionDidStart() {
    forEachChild([](GxNode& c) { c.onExitTransitionDidStart(); }, false);
}

void GxNode::onExit() {
    pauseSchedulerAndActions();
    isRunning_ = false;
    std::exception_ptr thrown;  // a child's, thrown again once this node is whole
    const OnExit rethrow{thrown};
    keepThrown(thrown, [&] {
        forEachChild(
            [](GxNode& c) {
                if (c.isRunning_) c.onExit();
            },
            false);
    });
    // A child that moved this node back into the running tree as it left
    // had it enter there while the walk went on: what left since enters
    // again, as a child added to a running node does, and all of it runs.
    if (isRunning_)
        keepThrown(thrown, [&] {
            forEachChild(
                [](GxNode& c) {
                    if (c.isRunning_) return;
                    c.onEnter();
                    c.onEnterTransitionDidFinish();
                },
                false);
        });
}

void GxNode::cleanup() {
    stopAllActions();
    unscheduleAllSelectors();
    forEachChild([](GxNode& c) { c.cleanup(); }, true);
}

void GxNode::setScheduler(std::shared_ptr<GxScheduler> s) {
    if (s == scheduler_) return;
    unscheduleAllSelectors();
    scheduler_ = std::move(s);
}

void GxNode::scheduleUpdateWithPriority(int priority) {
    if (!scheduler_) return;
    scheduler_->scheduleUpdateForTarget(
        shared_from_this(), [this](float dt) { update(dt); }, priority, !isRunning_);
}

void GxNode::unscheduleUpdate() {
    if (scheduler_) scheduler_->unscheduleUpdateForTarget(this);
}

void GxNode::schedule(const std::string& selector, GxTickFunction fn, float interval, unsigned repeat, float delay) {
    if (!scheduler_ || selector.empty() || !fn) return;
    scheduler_->scheduleSelector(selector, shared_from_this(), std::move(fn), interval, !isRunning_, repeat, delay);
}

void GxNode::unschedule(const std::string& selector) {
    if (scheduler_ && !selector.empty()) scheduler_->unscheduleSelector(selector, this);
}

void GxNode::unscheduleAllSelectors() {
    if (scheduler_) scheduler_->unscheduleAllSelectorsForTarget(this);
}

void GxNode::resumeSchedulerAndActions() {
    if (scheduler_) scheduler_->resumeTarget(this);
    if (actionManager_) actionManager_->resumeTarget(this);
}

void GxNode::pauseSchedulerAndActions() {
    if (scheduler_) scheduler_->pauseTarget(this);
    if (actionManager_) actionManager_->pauseTarget(this);
}

void GxNode::setActionManager(std::shared_ptr<GxActionManager> m) {
    if (m == actionManager_) return;
    stopAllActions();
    actionManager_ = std::move(m);
}

GxActionRef GxNode::runAction(const GxActionRef& action) {
    QUENTA_ASSERT(action != nullptr, std::string(kModule) + ": Argument must be non-nil");
    if (action && actionManager_) actionManager_->addAction(action, shared_from_this(), !isRunning_);
    return action;
}

void GxNode::stopAllActions() {
    if (actionManager_) actionManager_->removeAllActionsFromTarget(this);
}

void GxNode::stopAction(const GxAction* action) {
    if (actionManager_) actionManager_->removeAction(action, this);
}

void GxNode::stopActionByTag(int tag) {
    if (actionManager_) actionManager_->removeActionByTag(tag, this);
}

GxActionRef GxNode::getActionByTag(int tag) const {
    return actionManager_ ? actionManager_->getActionByTag(tag, this) : nullptr;
}

unsigned GxNode::numberOfRunningActions() const {
    return actionManager_ ? actionManager_->numberOfRunningActionsInTarget(this) : 0;
}

std::shared_ptr<GxNodeGrid> GxNode::gridBeforeDraw() {
    if (!hasActiveGrid()) return nullptr;
    auto g = grid_;
    g->beforeDraw();
    return g;
}

void GxNode::gridAfterDraw(const std::shared_ptr<GxNodeGrid>& began) {
    if (began) began->afterDraw(this);
}

void GxNode::visit() {
    if (!visible_) return;
    mxGLPushMatrix();
    const auto gridBegan = gridBeforeDraw();
    transform();
    if (children_ && children_->count()) {
        sortAllChildren();
        static unsigned walks = 0;
        const unsigned walk = ++walks;
        visitChildren(walk, true);
        draw();
        visitChildren(walk, false);
    } else {
        draw();
    }
    orderOfArrival_ = 0;
    gridAfterDraw(gridBegan);
    mxGLPopMatrix();
}

void GxNode::visitChildren(unsigned walk, bool belowOnly) {
    // A visit or a draw may take children away, add some or move them: each
    // turn goes on after the child visited last while that one still sits
    // where it was, and otherwise looks again from the first child for one
    // this walk has not visited yet. The list is never copied.
    const auto& s = children_->slots();
    size_t i = 0;
    for (;;) {
        while (i < s.size() && s[i]->visitWalk_ == walk) ++i;
        if (i == s.size() || (belowOnly && s[i]->zOrder_ >= 0)) return;
        auto c = s[i];  // alive through its own visit
        c->visitWalk_ = walk;
        c->visit();
        i = i < s.size() && s[i] == c ? i + 1 : 0;
    }
}

void GxNode::transform() {
    mxMat4 m;
    gxAffineToMatrix(nodeToParentTransform(), &m);
    m.mat[14] = vertexZ_;
    mxGLMultiplyTop(&m);
    // Under an active grid the grid applies the camera to the mesh instead.
    if (camera_ && !hasActiveGrid()) {
        if (anchorPointInPoints_ != Point{}) {
            mxGLTranslateTop(anchorPointInPoints_.x, anchorPointInPoints_.y, 0);
            camera_->locate();
            mxGLTranslateTop(-anchorPointInPoints_.x, -anchorPointInPoints_.y, 0);
        } else {
            camera_->locate();
        }
    }
}

void GxNode::transformAncestors() {
    if (auto p = parent()) {
        p->transformAncestors();
        p->transform();
    }
}

AffineTransform GxNode::nodeToParentTransform() {
    if (!isTransformDirty_) return transform_;
    float x = position_.x, y = position_.y;
    if (ignoreAnchorPointForPosition_) x += anchorPointInPoints_.x, y += anchorPointInPoints_.y;
    float c = 1, s = 0;
    if (rotation_ != 0) {
        float r = gxDegreesToRadians(rotation_);
        c = std::cos(r);
        s = std::sin(-r);
    }
    bool needsSkew = skewX_ != 0 || skewY_ != 0;
    float ax = anchorPointInPoints_.x, ay = anchorPointInPoints_.y;
    if (!needsSkew && anchorPointInPoints_ != Point{}) {
        x += s * ay * scaleY_ - c * ax * scaleX_;
        y += -s * ax * scaleX_ - c * ay * scaleY_;
    }
    transform_ = {c * scaleX_, s * scaleX_, -s * scaleY_, c * scaleY_, x, y};
    if (needsSkew) {
        AffineTransform skew{1, std::tan(gxDegreesToRadians(skewY_)), std::tan(gxDegreesToRadians(skewX_)), 1, 0, 0};
        transform_ = AffineTransform::concat(skew, transform_);
        if (anchorPointInPoints_ != Point{}) transform_ = transform_.translated(-ax, -ay);
    }
    isTransformDirty_ = false;
    return transform_;
}

AffineTransform GxNode::parentToNodeTransform() {
    if (isInverseDirty_) {
        inverse_ = nodeToParentTransform().inverted();
        isInverseDirty_ = false;
    }
    return inverse_;
}

AffineTransform GxNode::nodeToWorldTransform() {
    AffineTransform t = nodeToParentTransform();
    for (auto p = parent(); p; p = p->parent()) t = AffineTransform::concat(t, p->nodeToParentTransform());
    return t;
}

AffineTransform GxNode::worldToNodeTransform() { return nodeToWorldTransform().inverted(); }

Point GxNode::convertToNodeSpace(Point w) { return worldToNodeTransform().apply(w); }
Point GxNode::convertToWorldSpace(Point l) { return nodeToWorldTransform().apply(l); }
Point GxNode::convertToNodeSpaceAR(Point w) { return convertToNodeSpace(w) - anchorPointInPoints_; }
Point GxNode::convertToWorldSpaceAR(Point l) { return convertToWorldSpace(l + anchorPointInPoints_); }

Point GxNode::convertTouchToNodeSpace(const ui::Touch& touch) {
    ui::Point p = touch.locationInView(touch.view());
    return convertToNodeSpace(GxEnvironment::shared().convertToGL({float(p.x), float(p.y)}));
}

Point GxNode::convertTouchToNodeSpaceAR(const ui::Touch& touch) {
    ui::Point p = touch.locationInView(touch.view());
    return convertToNodeSpaceAR(GxEnvironment::shared().convertToGL({float(p.x), float(p.y)}));
}

Point GxNode::convertToWindowSpace(Point l) {
    Point w = convertToWorldSpace(l);
    return {w.x, std::trunc(GxEnvironment::shared().winSize.height - w.y)};
}

}  // namespace engine2d
