#include "lib/engine2d/actions/GxActionWrappers.h"

#include <cmath>

#include "lib/engine2d/nodes/GxEnvironment.h"
#include "lib/engine2d/nodes/GxNode.h"

namespace engine2d {

// --- repeat forever ---------------------------------------------------------

std::shared_ptr<GxRepeatForever> GxRepeatForever::actionWithAction(GxActionIntervalRef action) {
    if (!action) return nullptr;
    return std::make_shared<GxRepeatForever>(std::move(action));
}

GxActionRef GxRepeatForever::copy() const {
    auto a = std::make_shared<GxRepeatForever>(gxCopy(innerAction_));
    return a;
}

void GxRepeatForever::startWithTarget(GxNode* target) {
    GxAction::startWithTarget(target);
    innerAction_->startWithTarget(target);
}

void GxRepeatForever::step(float dt) {
    GxActionIntervalRef inner = innerAction_;
    inner->step(dt);
    if (inner->isDone() && target_) {
        float excess = inner->elapsed() - inner->duration();
        inner->startWithTarget(target_);
        // The first step after a start only arms the action.
        inner->step(0);
        inner->step(excess);
    }
}

std::shared_ptr<GxRepeatForever> GxRepeatForever::reverse() const {
    auto r = std::dynamic_pointer_cast<GxActionInterval>(innerAction_->reverse());
    return r ? std::make_shared<GxRepeatForever>(std::move(r)) : nullptr;
}

// --- speed ------------------------------------------------------------------

std::shared_ptr<GxSpeed> GxSpeed::actionWithAction(GxActionIntervalRef action, float speed) {
    if (!action) return nullptr;
    return std::make_shared<GxSpeed>(std::move(action), speed);
}

GxActionRef GxSpeed::copy() const { return std::make_shared<GxSpeed>(gxCopy(innerAction_), speed_); }

void GxSpeed::startWithTarget(GxNode* target) {
    GxAction::startWithTarget(target);
    innerAction_->startWithTarget(target);
}

void GxSpeed::stop() {
    innerAction_->stop();
    GxAction::stop();
}

bool GxSpeed::setValueForKey(const std::string& key, float value) {
    if (key != "speed") return false;
    speed_ = value;
    return true;
}

void GxSpeed::step(float dt) {
    GxActionIntervalRef inner = innerAction_;
    inner->step(dt * speed_);
}

std::shared_ptr<GxSpeed> GxSpeed::reverse() const {
    auto r = std::dynamic_pointer_cast<GxActionInterval>(innerAction_->reverse());
    return r ? std::make_shared<GxSpeed>(std::move(r), speed_) : nullptr;
}

// --- follow -----------------------------------------------------------------

std::shared_ptr<GxFollow> GxFollow::actionWithTarget(std::shared_ptr<GxNode> followed) {
    if (!followed) return nullptr;
    return std::make_shared<GxFollow>(std::move(followed));
}

std::shared_ptr<GxFollow> GxFollow::actionWithTarget(std::shared_ptr<GxNode> followed, Rect worldBoundary) {
    if (!followed) return nullptr;
    return std::make_shared<GxFollow>(std::move(followed), worldBoundary);
}

GxFollow::GxFollow(std::shared_ptr<GxNode> followed) : followedNode_(std::move(followed)) {
    Size win = GxEnvironment::shared().winSize;
    fullScreenSize_ = {win.width, win.height};
    halfScreenSize_ = fullScreenSize_ * 0.5f;
}

GxFollow::GxFollow(std::shared_ptr<GxNode> followed, Rect r) : GxFollow(std::move(followed)) {
    const float left = -((r.origin.x + r.size.width) - fullScreenSize_.x), right = -r.origin.x;
    const float top = -r.origin.y, bottom = -((r.origin.y + r.size.height) - fullScreenSize_.y);
    // A world without finite edges (no number, endless, or beyond the range
    // of a float) bounds nothing: the target follows freely.
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) return;
    boundarySet_ = true;
    leftBoundary_ = left, rightBoundary_ = right, topBoundary_ = top, bottomBoundary_ = bottom;
    // A world narrower (lower) than the screen is centred on that axis.
    if (rightBoundary_ < leftBoundary_) rightBoundary_ = leftBoundary_ = (leftBoundary_ + rightBoundary_) / 2;
    if (topBoundary_ < bottomBoundary_) topBoundary_ = bottomBoundary_ = (topBoundary_ + bottomBoundary_) / 2;
    if (topBoundary_ == bottomBoundary_ && leftBoundary_ == rightBoundary_) boundaryFullyCovered_ = true;
}

GxActionRef GxFollow::copy() const {
    auto a = std::shared_ptr<GxFollow>(new GxFollow());
    a->tag_ = tag_;
    a->followedNode_ = followedNode_;
    a->boundarySet_ = boundarySet_;
    a->boundaryFullyCovered_ = boundaryFullyCovered_;
    a->halfScreenSize_ = halfScreenSize_;
    a->fullScreenSize_ = fullScreenSize_;
    a->leftBoundary_ = leftBoundary_, a->rightBoundary_ = rightBoundary_;
    a->topBoundary_ = topBoundary_, a->bottomBoundary_ = bottomBoundary_;
    return a;
}

void GxFollow::step(float) {
    GxNode* target = target_;
    if (!target || !followedNode_) return;
    if (boundarySet_ && boundaryFullyCovered_) return;
    Point p = halfScreenSize_ - followedNode_->position();
    if (boundarySet_)
        p = {gxClampFloat(p.x, leftBoundary_, rightBoundary_), gxClampFloat(p.y, bottomBoundary_, topBoundary_)};
    // A followed node (or a screen) at no finite place leaves the target where it is.
    if (std::isfinite(p.x) && std::isfinite(p.y)) target->setPosition(p);
}

bool GxFollow::isDone() const { return !followedNode_ || !followedNode_->isRunning(); }

void GxFollow::stop() {
    target_ = nullptr;
    GxAction::stop();
}

}  // namespace engine2d
