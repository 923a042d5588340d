#include "lib/engine2d/actions/GxActionTween.h"

#include <cmath>

#include "lib/engine2d/misc/GxProgressTimer.h"
#include "lib/engine2d/nodes/GxNode.h"
#include "lib/engine2d/nodes/GxProtocols.h"
#include "platform/foundation/Assert.h"

namespace engine2d {

bool gxSetValueForKey(GxNode* target, const std::string& key, float value) {
    if (!target) return false;
    if (auto* own = dynamic_cast<GxTweenable*>(target); own && own->setValueForKey(key, value)) return true;
    if (key == "rotation") return target->setRotation(value), true;
    if (key == "scale") return target->setScale(value), true;
    if (key == "scaleX") return target->setScaleX(value), true;
    if (key == "scaleY") return target->setScaleY(value), true;
    if (key == "skewX") return target->setSkewX(value), true;
    if (key == "skewY") return target->setSkewY(value), true;
    if (key == "vertexZ") return target->setVertexZ(value), true;
    if (key == "opacity") {
        auto* c = dynamic_cast<GxRGBAProtocol*>(target);
        if (!c) return false;
        // Opacity is a byte: the truncated value's low 8 bits, taken in
        // floating point (a large value is no int). No number and an endless
        // one have no low bits: the opacity stays.
        if (std::isfinite(value)) {
            const double low = std::fmod(std::trunc(double(value)), 256.0);
            c->setOpacity(uint8_t(low < 0 ? low + 256 : low));
        }
        return true;
    }
    if (key == "percentage") {
        auto* p = dynamic_cast<GxProgressTimer*>(target);
        if (!p) return false;
        p->setPercentage(value);
        return true;
    }
    return false;
}

void GxActionTween::startWithTarget(GxNode* target) {
    GxActionInterval::startWithTarget(target);
    tweenTarget_ = nullptr;
}

void GxActionTween::startWithTarget(GxTweenable* target) {
    GxActionInterval::startWithTarget(nullptr);
    tweenTarget_ = target;
}

void GxActionTween::stop() {
    tweenTarget_ = nullptr;
    GxActionInterval::stop();
}

void GxActionTween::update(float t) {
    // In double: the difference of two far-apart floats may be more than a
    // float holds, which would start the tween at an endless value and end
    // it at no number.
    const float value = float(double(to_) - (double(to_) - double(from_)) * (1 - double(t)));
    const bool set = tweenTarget_ ? tweenTarget_->setValueForKey(key_, value) : gxSetValueForKey(target_, key_, value);
    // A key its target does not have is the caller's mistake, not something
    // to pass over: the tween would run its time and change nothing.
    QUENTA_ASSERT(set || (!tweenTarget_ && !target_), "the tween's target has no numeric property \"" + key_ + "\"");
}

void GxProgressTo::startWithTarget(GxNode* target) {
    GxActionInterval::startWithTarget(target);
    auto* timer = dynamic_cast<GxProgressTimer*>(target);
    from_ = timer ? timer->percentage() : 0;
    // A full timer starts again from empty.
    if (from_ == 100) from_ = 0;
}

void GxProgressTo::update(float t) {
    if (auto* timer = dynamic_cast<GxProgressTimer*>(target())) timer->setPercentage(from_ + (to_ - from_) * t);
}

void GxProgressFromTo::update(float t) {
    if (auto* timer = dynamic_cast<GxProgressTimer*>(target())) timer->setPercentage(from_ + (to_ - from_) * t);
}

}  // namespace engine2d
