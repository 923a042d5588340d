#include "lib/engine2d/effects/GxParallaxNode.h"

#include <algorithm>
#include <vector>

#include "lib/engine2d/nodes/GxScene.h"

namespace engine2d {

bool GxParallaxNode::init() {
    if (!GxNode::init()) return false;
    parallaxArray_ = std::make_unique<GxArray<CGPointObject>>(5);
    lastPosition_ = Point{-100, -100};
    return true;
}

void GxParallaxNode::addChild(const std::shared_ptr<GxNode>&, int, int) {}

void GxParallaxNode::addChild(const std::shared_ptr<GxNode>& child, int z, Point ratio, Point offset) {
    if (!refusesAsChild(child.get())) {
        // Recorded and placed before it joins: a child entering a running
        // node is already at its place and on the list when its entry runs.
        auto record = CGPointObject::pointWithCGPoint(ratio, offset);
        record->setChild(child.get());
        parallaxArray_->addObject(record);
        child->setPosition(Point{position_.x * ratio.x + offset.x, position_.y * ratio.y + offset.y});
    }
    // Refused here as every node refuses it (with the same report).
    GxNode::addChild(child, z, child ? child->tag() : 0);
    // A child that left again as it entered (or that the node refused after
    // all) keeps no record here.
    if (child && !owns(*child))
        for (unsigned i = parallaxArray_->count(); i-- > 0;)
            if (parallaxArray_->objectAtIndex(i)->child() == child.get()) parallaxArray_->removeObjectAtIndex(i);
}

bool GxParallaxNode::refusesAsChild(const GxNode* child) const {
    if (!child || child->parent()) return true;
    // This node or one of its ancestors: it would be a loop. Such a node is
    // not moved either.
    for (std::shared_ptr<const GxNode> n = shared_from_this(); n; n = n->parent())
        if (n.get() == child) return true;
    // A transition runs only as the director's scene.
    const auto* scene = dynamic_cast<const GxScene*>(child);
    return scene && scene->isTransition();
}

// The records are settled after the inherited removal: a child's exit
// calls may move it away and back again, or bring a newcomer, and a record
// must stay exactly as long as its child is this node's (it does not keep
// the child alive).
void GxParallaxNode::removeChild(const GxNode* child, bool cleanup) {
    GxNode::removeChild(child, cleanup);
    dropRecordsOfGoneChildren();
}

void GxParallaxNode::removeAllChildrenWithCleanup(bool cleanup) {
    GxNode::removeAllChildrenWithCleanup(cleanup);
    dropRecordsOfGoneChildren();
}

void GxParallaxNode::dropRecordsOfGoneChildren() {
    for (unsigned i = 0; i < parallaxArray_->count();) {
        const GxNode* child = parallaxArray_->objectAtIndex(i)->child();
        if (children_ && children_->containsObject(child))
            ++i;
        else
            parallaxArray_->removeObjectAtIndex(i);
    }
}

Point GxParallaxNode::absolutePosition() const {
    Point ret = position_;
    for (auto p = parent(); p; p = p->parent()) ret = ret + p->position();
    return ret;
}

void GxParallaxNode::visit() {
    const Point pos = absolutePosition();
    if (pos.x != lastPosition_.x || pos.y != lastPosition_.y) {
        // A child placed may leave, or bring another, as it moves: each
        // record is placed once while its child is still here, newcomers
        // included.
        std::vector<std::shared_ptr<CGPointObject>> placed;
        for (bool more = true; more;) {
            more = false;
            const auto records = parallaxArray_->slots();
            for (const auto& record : records) {
                if (!parallaxArray_->containsObject(record.get())) continue;
                if (std::find(placed.begin(), placed.end(), record) != placed.end()) continue;
                placed.push_back(record);
                more = true;
                const Point r = record->ratio(), o = record->offset();
                record->child()->setPosition(Point{-pos.x + pos.x * r.x + o.x, -pos.y + pos.y * r.y + o.y});
            }
        }
        lastPosition_ = pos;
    }
    GxNode::visit();
}

}  // namespace engine2d
