#include "lib/engine2d/actionmanager/GxAction.h"

#include <cstdio>

#include "lib/engine2d/nodes/GxNode.h"

namespace engine2d {

GxActionTarget& GxActionTarget::operator=(GxNode* node) {
    node_ = node;
    watch_ = node ? node->weak_from_this() : std::weak_ptr<GxNode>();
    watched_ = !watch_.expired();
    return *this;
}

std::string GxAction::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "<%s = %p | Tag = %i>", className(), static_cast<const void*>(this), tag_);
    return buf;
}

GxActionRef GxAction::copy() const {
    auto a = std::make_shared<GxAction>();
    a->tag_ = tag_;
    return a;
}

void GxAction::startWithTarget(GxNode* target) {
    target_ = target;
    originalTarget_ = target_;
}

void GxAction::stop() { target_ = nullptr; }

GxActionRef GxFiniteTimeAction::copy() const {
    auto a = std::make_shared<GxFiniteTimeAction>();
    a->tag_ = tag_;
    a->duration_ = duration_;
    return a;
}

}  // namespace engine2d
