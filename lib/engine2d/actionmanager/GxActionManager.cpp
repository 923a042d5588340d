#include "lib/engine2d/actionmanager/GxActionManager.h"

#include <cstdio>

#include "platform/foundation/ScopedValue.h"

namespace engine2d {

GxActionManager::~GxActionManager() { removeAllActions(); }

std::string GxActionManager::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "<GxActionManager = %p>", static_cast<const void*>(this));
    return buf;
}

GxActionManager::Element* GxActionManager::find(const GxNode* target) {
    auto it = index_.find(target);
    return it == index_.end() ? nullptr : &*it->second;
}

const GxActionManager::Element* GxActionManager::find(const GxNode* target) const {
    auto it = index_.find(target);
    return it == index_.end() ? nullptr : &*it->second;
}

void GxActionManager::addAction(const GxActionRef& action, const std::shared_ptr<GxNode>& target, bool paused) {
    if (!action || !target) return;
    Element* e = find(target.get());
    if (!e) {
        elements_.emplace_back();
        auto it = std::prev(elements_.end());
        it->paused = paused;
        it->target = target;
        index_.emplace(target.get(), it);
        e = &*it;
    }
    if (e->actions.capacity() == 0) e->actions.reserve(4);
    e->actions.push_back(action);
    try {
        action->startWithTarget(target.get());
    } catch (...) {
        // Refused as it starts: it is not run.
        removeActionFrom(action.get(), find(target.get()));
        throw;
    }
}

void GxActionManager::removeActionAtIndex(size_t index, Element& e) {
    // The caller of the action's step holds it until the step returns.
    if (e.actions[index].get() == e.currentAction && !e.currentActionSalvaged) e.currentActionSalvaged = true;
    GxActionRef gone = std::move(e.actions[index]);
    e.actions.erase(e.actions.begin() + long(index));
    // The update loop goes on with the action that followed.
    if (e.actionIndex >= int(index)) e.actionIndex--;
    if (e.actions.empty()) {
        if (&e == currentTarget_)
            currentTargetSalvaged_ = true;
        else
            deleteElement(e.target.get());
    }
}

void GxActionManager::deleteElement(const GxNode* target) {
    auto it = index_.find(target);
    if (it == index_.end()) return;
    // Actions and the target are released after the element left the table,
    // so whatever their destructors do sees a consistent manager.
    Element gone = std::move(*it->second);
    elements_.erase(it->second);
    index_.erase(it);
    if (walks_ > 0) released_.push_back(std::move(gone.target));
}

void GxActionManager::removeAllActions() {
    ++walks_;
    const foundation::OnScopeExit endWalk([this] { releaseAfterWalk(); });
    for (auto it = elements_.begin(); it != elements_.end();) {
        auto next = std::next(it);
        // The current element is only marked; it stays in the list.
        removeAllActionsFromTarget(it->target.get());
        it = next;
    }
}

void GxActionManager::releaseAfterWalk() {
    if (--walks_ > 0) return;
    // After the walk, what their destructors stop goes at once.
    auto released = std::move(released_);
    released_.clear();
    released.clear();
}

void GxActionManager::removeAllActionsFromTarget(const GxNode* target) {
    if (!target) return;
    Element* e = find(target);
    if (!e) return;
    if (e->currentAction && !e->currentActionSalvaged) {
        for (auto& a : e->actions)
            if (a.get() == e->currentAction) e->currentActionSalvaged = true;
    }
    std::vector<GxActionRef> gone;
    gone.swap(e->actions);
    if (e == currentTarget_) {
        currentTargetSalvaged_ = true;
        // The loop goes on from the start of the (now empty) array: it ends
        // there, unless actions were run on the target after the removal
        // during the same step; those are stepped in this frame, as any
        // action run during a target's turn is.
        e->actionIndex = -1;
    } else {
        deleteElement(target);
    }
    // `gone` releases the actions last to first.
    while (!gone.empty()) gone.pop_back();
}

void GxActionManager::removeAction(const GxAction* action) {
    if (!action) return;
    if (removeActionFrom(action, find(action->originalTarget()))) return;
    // An action that works on another node than the one it was run on (a
    // targeted action names that node as its original target) is found in
    // the list of the node it was run on.
    for (auto& e : elements_)
        if (removeActionFrom(action, &e)) return;
}

void GxActionManager::removeAction(const GxAction* action, const GxNode* target) {
    if (!action || !target) return;
    removeActionFrom(action, find(target));
}

bool GxActionManager::removeActionFrom(const GxAction* action, Element* e) {
    if (!e) return false;
    for (size_t i = 0; i < e->actions.size(); ++i)
        if (e->actions[i].get() == action) {
            removeActionAtIndex(i, *e);
            return true;
        }
    return false;
}

void GxActionManager::removeActionByTag(int tag, const GxNode* target) {
    Element* e = find(target);
    if (!e) return;
    // The element is the target's own list, so every action in it was run on
    // the target, also one that works on another node (a targeted action,
    // whose original target is that node): the first with the tag goes, the
    // one getActionByTag finds.
    for (size_t i = 0; i < e->actions.size(); ++i) {
        if (e->actions[i]->tag() == tag) {
            removeActionAtIndex(i, *e);
            return;
        }
    }
}

GxActionRef GxActionManager::getActionByTag(int tag, const GxNode* target) const {
    const Element* e = find(target);
    if (!e) return nullptr;
    for (auto& a : e->actions)
        if (a->tag() == tag) return a;
    return nullptr;
}

unsigned GxActionManager::numberOfRunningActionsInTarget(const GxNode* target) const {
    const Element* e = find(target);
    return e ? unsigned(e->actions.size()) : 0;
}

void GxActionManager::pauseTarget(const GxNode* target) {
    if (Element* e = find(target)) e->paused = true;
}

void GxActionManager::resumeTarget(const GxNode* target) {
    if (Element* e = find(target)) e->paused = false;
}

bool GxActionManager::isTargetPaused(const GxNode* target) const {
    const Element* e = find(target);
    return e && e->paused;
}

std::vector<std::shared_ptr<GxNode>> GxActionManager::pauseAllRunningActions() {
    std::vector<std::shared_ptr<GxNode>> paused;
    paused.reserve(50);
    for (auto& e : elements_)
        if (!e.paused) {
            e.paused = true;
            paused.push_back(e.target);
        }
    return paused;
}

void GxActionManager::resumeTargets(const std::vector<std::shared_ptr<GxNode>>& targets) {
    for (auto& t : targets) resumeTarget(t.get());
}

void GxActionManager::update(float dt) {
    // An update asked for from inside the update (by a step) is refused: it
    // would step the action that asked inside its own step, and the element
    // the outer update holds on to could go under it.
    if (updating_) return;
    updating_ = true;
    ++walks_;
    // Also when a step raises (an engine exception out of an action's start
    // or update): the walk ends, and nothing is left marked as being stepped.
    const foundation::OnScopeExit leave([this] {
        if (Element* e = currentTarget_) {
            e->currentAction = nullptr;
            if (currentTargetSalvaged_ && e->actions.empty()) deleteElement(e->target.get());
        }
        currentTarget_ = nullptr;
        updating_ = false;  // by hand: in the walk's end, which runs on every exit
        releaseAfterWalk();
    });
    for (auto it = elements_.begin(); it != elements_.end();) {
        Element& e = *it;
        currentTarget_ = &e;
        currentTargetSalvaged_ = false;
        // The node stays alive through its turn whatever its actions do: its
        // element is deleted at the end of the turn at the earliest, and the
        // target is released after the walk.
        if (!e.paused) {
            // The count is re-read every round: actions may be added or
            // removed during a step. A target's turn runs whole: an action
            // that pauses its own target (takes its node out of the running
            // tree) leaves the target's other actions their step in this
            // frame, as the timers; from the next frame on none is stepped.
            for (e.actionIndex = 0; e.actionIndex < int(e.actions.size()); e.actionIndex++) {
                GxActionRef action = e.actions[size_t(e.actionIndex)];
                e.currentAction = action.get();
                e.currentActionSalvaged = false;
                try {
                    action->step(dt);
                } catch (...) {
                    // An action that raises is not stepped again: it leaves
                    // before the exception goes on.
                    if (!e.currentActionSalvaged) removeActionFrom(action.get(), &e);
                    throw;
                }
                if (!e.currentActionSalvaged && action->isDone()) {
                    action->stop();
                    e.currentAction = nullptr;
                    // By identity in this element: an action may work on a
                    // node other than the one it was run on.
                    for (size_t i = 0; i < e.actions.size(); ++i)
                        if (e.actions[i] == action) {
                            removeActionAtIndex(i, e);
                            break;
                        }
                }
                e.currentAction = nullptr;
            }
        }
        auto next = std::next(it);
        if (currentTargetSalvaged_ && e.actions.empty()) deleteElement(e.target.get());
        currentTarget_ = nullptr;
        it = next;
    }
}

}  // namespace engine2d
