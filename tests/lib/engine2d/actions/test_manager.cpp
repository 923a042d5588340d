// The action manager and the actions that run without a fixed duration.

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

#include "lib/engine2d/actions/GxActionInstant.h"
#include "lib/engine2d/actions/GxActionTransform.h"
#include "lib/engine2d/actions/GxActionWrappers.h"
#include "lib/engine2d/director/GxDirector.h"
#include "lib/engine2d/nodes/GxEnvironment.h"
#include "tests/lib/engine2d/actions/ActionsTestSupport.h"

using namespace engine2d;
using namespace engine2d::testing;
using ::testing::ElementsAre;

namespace {

using Manager = ActionsTest;

TEST_F(Manager, StepsTargetsInCreationOrderAndEachTargetsActionsInRunOrder) {
    auto other = runningNode();
    node->runAction(probe("a1", 1, &log));
    other->runAction(probe("b1", 1, &log));
    node->runAction(probe("a2", 1, &log));
    log.clear();
    manager->update(0.5f);
    EXPECT_THAT(log, ElementsAre("a1 0", "a2 0", "b1 0"));
    log.clear();
    manager->update(1.0f);  // all three end: each is stopped, then removed
    EXPECT_THAT(log, ElementsAre("a1 1", "a1 stop", "a2 1", "a2 stop", "b1 1", "b1 stop"));
    EXPECT_EQ(manager->targetCount(), 0u);
}

TEST_F(Manager, ANodeNotRunningGetsItsActionsPausedAndAnExistingElementKeepsItsFlag) {
    auto idle = GxNode::node();
    idle->setActionManager(manager);
    idle->runAction(probe("p", 1, &log));
    EXPECT_TRUE(manager->isTargetPaused(idle.get()));
    manager->update(0.1f);
    EXPECT_THAT(log, ElementsAre("p start"));
    idle->onEnter();  // resumes
    idle->runAction(probe("q", 1, &log));
    manager->pauseTarget(idle.get());
    manager->addAction(probe("r", 1, &log), idle, false);  // the element keeps "paused"
    EXPECT_TRUE(manager->isTargetPaused(idle.get()));
    node->runAction(probe("n", 1, &log));
    auto paused = manager->pauseAllRunningActions();
    EXPECT_THAT(paused, ElementsAre(node)) << "only targets not paused yet";
    manager->resumeTargets(paused);
    EXPECT_FALSE(manager->isTargetPaused(node.get()));
}

TEST_F(Manager, TagsFindAndRemoveTheFirstMatchOnly) {
    auto a = probe("a", 1, &log), b = probe("b", 1, &log);
    a->setTag(7), b->setTag(7);
    node->runAction(a);
    node->runAction(b);
    EXPECT_EQ(node->getActionByTag(7), a);
    node->stopActionByTag(7);
    EXPECT_EQ(node->numberOfRunningActions(), 1u);
    EXPECT_EQ(node->getActionByTag(7), b);
    EXPECT_EQ(node->getActionByTag(8), nullptr);
    node->stopAction(b.get());
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    // Removal never stops an action; unknown targets and nil are ignored.
    EXPECT_THAT(log, ElementsAre("a start", "b start"));
    manager->removeAction(nullptr);
    manager->removeAllActionsFromTarget(nullptr);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(nullptr), 0u);
}

TEST_F(Manager, AnActionRunDuringAStepIsSteppedInTheSameFrame) {
    int late = 0;
    node->runAction(
        GxCallBlock::actionWithBlock([&] { node->runAction(GxCallBlock::actionWithBlock([&] { late++; })); }));
    manager->update(0.016f);
    EXPECT_EQ(late, 1);
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
}

// A callback that stops every action of its own node from inside the
// sequence that runs it: the sequence lives until its step returns, the
// action after it is never stepped, and the element goes at the end of the
// node's turn. ASan checks that nothing freed is touched.
TEST_F(Manager, ACallbackStoppingAllActionsOfItsNodeStepsNothingTwiceAndFreesNothingInUse) {
    auto next = runningNode();
    int calls = 0;
    std::weak_ptr<GxAction> seqAlive;
    {
        auto seq = GxSequence::actions({probe("move", 0.5f, &log),
                                        GxCallFunc::actionWithTarget(node, "stopAll",
                                                                     [&] {
                                                                         calls++;
                                                                         node->stopAllActions();
                                                                     }),
                                        probe("after", 1, &log)});
        seqAlive = seq;
        node->runAction(seq);
    }
    node->runAction(probe("sibling", 1, &log));
    next->runAction(probe("next", 1, &log));
    manager->update(0);
    manager->update(0.5f);  // the move ends; the callback stops everything
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(seqAlive.expired()) << "released once its step returned";
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "sibling 0"), 1) << "stepped in the first frame only";
    EXPECT_EQ(std::count(log.begin(), log.end(), "next 0.5"), 1) << "the next node still had its turn";
    const size_t afterLines =
        size_t(std::count_if(log.begin(), log.end(), [](auto& l) { return l.rfind("after", 0) == 0; }));
    manager->update(0.5f);
    manager->update(0.5f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(size_t(std::count_if(log.begin(), log.end(), [](auto& l) { return l.rfind("after", 0) == 0; })),
              afterLines)
        << "the stopped sequence is never stepped again";
    EXPECT_EQ(manager->targetCount(), 0u);
}

// Actions run by a callback right after it stopped all its node's actions
// are stepped in the same frame, from their start, and the node keeps them.
TEST_F(Manager, ActionsRunRightAfterAStopAllAreSteppedInTheSameFrame) {
    node->runAction(probe("old", 1, &log));
    node->runAction(GxSequence::actions({probe("move", 0.5f, &log), GxCallFunc::actionWithTarget(node, "restart", [&] {
                                             node->stopAllActions();
                                             node->runAction(probe("fresh", 1, &log));
                                             node->runAction(probe("second", 2, &log));
                                         })}));
    manager->update(0);
    log.clear();
    manager->update(0.5f);
    EXPECT_THAT(log,
                ElementsAre("old 0.5", "move 1", "move stop", "fresh start", "second start", "fresh 0", "second 0"));
    EXPECT_EQ(node->numberOfRunningActions(), 2u);
    log.clear();
    manager->update(0.5f);
    EXPECT_THAT(log, ElementsAre("fresh 0.5", "second 0.25"));
}

TEST_F(Manager, ACallbackThatDropsItsNodeAndEveryActionKeepsThemAliveToTheEndOfTheTurn) {
    auto parent = runningNode();
    std::weak_ptr<GxNode> weakChild;
    int calls = 0;
    {
        auto child = runningNode();
        weakChild = child;
        parent->addChild(child);
        child->runAction(GxSequence::actions({GxCallFuncN::actionWithTarget(nullptr, "drop",
                                                                            [&](GxNode* n) {
                                                                                calls++;
                                                                                n->removeFromParentAndCleanup(
                                                                                    true);  // stops all its actions
                                                                                manager->removeAllActions();
                                                                            }),
                                              GxMoveBy::actionWithDuration(1, {10, 0})}));
        child->runAction(probe("sibling", 1, &log));
    }
    manager->update(0);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(weakChild.expired()) << "released after its turn";
    EXPECT_EQ(manager->targetCount(), 0u);
    EXPECT_THAT(log, ElementsAre("sibling start")) << "never stepped";
}

// A node whose own end stops the actions of another node (one it looked
// after), as a programmer's node may do in its destructor.
struct Warden : GxNode {
    GxNodeRef ward;
    ~Warden() override {
        if (ward) ward->stopAllActions();
    }
};

TEST_F(Manager, ANodeReleasedAtTheEndOfItsTurnMayStopTheNextNodesActions) {
    auto ward = runningNode();
    std::weak_ptr<GxNode> weakWarden;
    {
        auto warden = std::make_shared<Warden>();
        warden->init();
        warden->setActionManager(manager);
        warden->onEnter();
        warden->ward = ward;
        weakWarden = warden;
        // Its only action stops all of its node's actions: the manager then
        // holds the last reference to the node until the end of its turn.
        warden->runAction(GxCallBlockN::actionWithBlock([](GxNode* n) { n->stopAllActions(); }));
    }
    ward->runAction(probe("ward", 1, &log));  // the element after the warden's
    log.clear();
    manager->update(0.25f);
    EXPECT_TRUE(weakWarden.expired());
    EXPECT_EQ(ward->numberOfRunningActions(), 0u);
    EXPECT_EQ(manager->targetCount(), 0u);
    manager->update(0.25f);
    EXPECT_THAT(log, ::testing::Not(::testing::Contains("ward 0.5")));
}

TEST_F(Manager, RemovingAllActionsSurvivesANodeThatStopsTheNextNodesActionsOnItsEnd) {
    auto ward = runningNode();
    {
        auto warden = std::make_shared<Warden>();
        warden->init();
        warden->setActionManager(manager);
        warden->onEnter();
        warden->ward = ward;
        warden->runAction(probe("warden", 1, &log));
    }
    ward->runAction(probe("ward", 1, &log));
    auto after = runningNode();
    after->runAction(probe("after", 1, &log));
    manager->removeAllActions();
    EXPECT_EQ(manager->targetCount(), 0u);
}

TEST_F(Manager, AnActionStoppingItselfDuringItsStepIsNeitherStoppedNorSteppedAgain) {
    int calls = 0;
    GxAction* raw = nullptr;
    auto self = GxCallBlockN::actionWithBlock([&](GxNode* n) {
        calls++;
        n->stopAction(raw);
    });
    raw = self.get();
    node->runAction(self);
    auto keep = probe("keep", 1, &log);
    node->runAction(keep);
    self.reset();  // the manager holds the only reference
    manager->update(0);
    manager->update(0.25f);
    EXPECT_EQ(calls, 1);
    EXPECT_THAT(log, ElementsAre("keep start", "keep 0", "keep 0.25"));
}

// An action that works on another node than the one it was run on is
// removed from the node it was run on when it ends.
TEST_F(Manager, AFinishedTargetedActionLeavesItsRunnersList) {
    auto other = runningNode();
    node->runAction(GxTargetedAction::actionWithTarget(other, GxMoveTo::actionWithDuration(0.5f, {40, 0})));
    manager->update(0);
    manager->update(0.5f);
    EXPECT_EQ(other->position(), (Point{40, 0}));
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    EXPECT_EQ(manager->targetCount(), 0u);
}

// Found by its tag on the node it was run on, and stopped there by it too,
// or by the manager given the action alone.
TEST_F(Manager, ATargetedActionIsStoppedOnTheNodeItWasRunOn) {
    for (const bool byTag : {true, false}) {
        auto other = runningNode();
        auto targeted = GxTargetedAction::actionWithTarget(other, GxMoveTo::actionWithDuration(1, {40, 0}));
        targeted->setTag(3);
        node->runAction(targeted);
        manager->update(0);
        manager->update(0.5f);
        ASSERT_EQ(node->getActionByTag(3), targeted);
        if (byTag)
            node->stopActionByTag(3);
        else
            manager->removeAction(targeted.get());
        EXPECT_EQ(node->getActionByTag(3), nullptr) << byTag;
        EXPECT_EQ(node->numberOfRunningActions(), 0u) << byTag;
        EXPECT_EQ(manager->targetCount(), 0u) << byTag;
        manager->update(0.5f);
        EXPECT_EQ(other->position(), (Point{20, 0})) << "stepped after it was stopped; by tag " << byTag;
    }
}

TEST_F(Manager, RepeatForeverCarriesTheTimeBeyondARoundIntoTheNext) {
    auto move = GxMoveBy::actionWithDuration(1, {100, 0});
    auto forever = GxRepeatForever::actionWithAction(move);
    node->runAction(forever);
    manager->update(0.016f);  // arms
    manager->update(0.5f);
    EXPECT_FLOAT_EQ(node->position().x, 50);
    manager->update(1.25f);  // ends the round at 100 and goes 0.75 into the next
    EXPECT_FLOAT_EQ(forever->innerAction()->elapsed(), 0.75f);
    EXPECT_FLOAT_EQ(node->position().x, 175);
    EXPECT_FALSE(forever->isDone());
    auto back = forever->reverse();
    ASSERT_NE(back, nullptr);
    back->startWithTarget(node.get());
    back->step(0);
    back->step(0.5f);
    EXPECT_FLOAT_EQ(node->position().x, 125);
}

TEST_F(Manager, SpeedScalesTheTimeOfItsActionAndKeepsItsFactorInTheReverse) {
    auto speed = GxSpeed::actionWithAction(GxMoveBy::actionWithDuration(2, {100, 0}), 4);
    node->runAction(speed);
    manager->update(0);
    manager->update(0.25f);
    EXPECT_FLOAT_EQ(node->position().x, 50);
    manager->update(0.25f);
    EXPECT_EQ(node->numberOfRunningActions(), 0u) << "done with its inner action";
    EXPECT_FLOAT_EQ(speed->reverse()->speed(), 4);
    EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<GxSpeed>(speed->copy())->speed(), 4);
}

TEST_F(Manager, FollowKeepsTheFollowedNodeCentredWithinTheWorldAndItsCopyFollowsTheSameNode) {
    auto saved = GxEnvironment::shared().winSize;
    GxEnvironment::shared().winSize = {480, 320};
    auto hero = runningNode();
    hero->setPosition({300, 100});

    auto free = GxFollow::actionWithTarget(hero);
    node->runAction(free);
    manager->update(0);
    EXPECT_EQ(node->position(), (Point{-60, 60}));

    // A world narrower than the screen is centred and never moves sideways.
    auto narrow = GxFollow::actionWithTarget(hero, Rect{{0, 0}, {320, 1000}});
    EXPECT_FLOAT_EQ(narrow->leftBoundary(), 80);
    EXPECT_FLOAT_EQ(narrow->rightBoundary(), 80);
    EXPECT_FLOAT_EQ(narrow->topBoundary(), 0);
    EXPECT_FLOAT_EQ(narrow->bottomBoundary(), -680);
    // A world smaller than the screen both ways never moves the target.
    EXPECT_TRUE(GxFollow::actionWithTarget(hero, Rect{{0, 0}, {320, 200}})->boundaryFullyCovered());

    auto layer = runningNode();
    auto copy = std::dynamic_pointer_cast<GxFollow>(narrow->copy());
    layer->runAction(copy);
    manager->update(0);
    EXPECT_EQ(layer->position(), (Point{80, 0})) << "x centred; y = 60 clamped to [-680, 0]";

    hero->onExit();  // leaves the scene: the follow actions end
    manager->update(0);
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    EXPECT_EQ(layer->numberOfRunningActions(), 0u);
    GxEnvironment::shared().winSize = saved;
}

// An action its caller keeps outlives the node it was started on: once the
// node is gone the action reads no target and touches nothing, whatever is
// asked of it.
TEST(ActionTargets, AnActionKeptAfterItsNodeWentAnswersWithoutTouchingIt) {
    auto hero = GxNode::node();
    GxNode* seen = hero.get();
    auto called = [&seen](GxNode* n) { seen = n; };
    const std::vector<std::pair<const char*, std::function<GxActionRef()>>> cases = {
        {"move",
         [] {
             return GxMoveBy::actionWithDuration(1, {10, 10});
         }},
        {"blink", [] { return GxBlink::actionWithDuration(1, 3); }},
        {"fade", [] { return GxFadeIn::actionWithDuration(1); }},
        {"callN", [&] { return GxCallFuncN::actionWithTarget(nullptr, "called", called); }},
        {"sequence",
         [&] {
             return GxSequence::actions(
                 {GxMoveBy::actionWithDuration(1, {1, 1}), GxCallFuncN::actionWithTarget(nullptr, "called", called)});
         }},
        {"spawn",
         [] {
             return GxSpawn::actions({GxMoveBy::actionWithDuration(1, {1, 1}), GxRotateBy::actionWithDuration(2, 90)});
         }},
        {"repeat",
         [] {
             return GxRepeat::actionWithAction(GxMoveBy::actionWithDuration(0.5f, {1, 1}), 3);
         }},
        {"forever",
         [] {
             return GxRepeatForever::actionWithAction(GxMoveBy::actionWithDuration(0.5f, {1, 1}));
         }},
        {"speed",
         [] {
             return GxSpeed::actionWithAction(GxMoveBy::actionWithDuration(1, {1, 1}), 2);
         }},
        {"follow",
         [&] {
             return GxFollow::actionWithTarget(hero, Rect{{0, 0}, {2000, 2000}});
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        auto node = GxNode::node();
        GxActionRef action = make();
        action->startWithTarget(node.get());
        action->step(0);
        action->step(0.1f);
        ASSERT_EQ(action->target(), node.get());
        const GxNode* freed = node.get();
        node.reset();
        EXPECT_EQ(action->target(), nullptr);
        EXPECT_EQ(action->originalTarget(), nullptr);
        action->step(0.3f);
        action->update(0.9f);
        action->step(5);
        EXPECT_NE(seen, freed) << "a callback is handed no node, not the freed one";
        (void)action->isDone();
        if (auto timed = std::dynamic_pointer_cast<GxFiniteTimeAction>(action)) EXPECT_NE(timed->reverse(), nullptr);
        EXPECT_EQ(action->copy()->target(), nullptr);
        action->stop();
        EXPECT_EQ(action->target(), nullptr);
    }
}

// A tween driving an object that is no node (a speed's factor) changes
// nothing once that object is gone.
TEST(ActionTargets, ATweenWhoseObjectWentChangesNothing) {
    auto speed = GxSpeed::actionWithAction(GxMoveBy::actionWithDuration(1, {1, 1}), 1);
    auto tween = GxActionTween::actionWithDuration(1, "speed", 1, 3);
    tween->startWithTarget(static_cast<GxTweenable*>(speed.get()));
    tween->step(0);
    tween->step(0.5f);
    EXPECT_FLOAT_EQ(speed->speed(), 2);
    speed.reset();
    EXPECT_EQ(tween->tweenTarget(), nullptr);
    tween->step(0.25f);
    tween->update(1);
    tween->stop();
}

// A step that frees the node part-way through a sequence leaves the rest of
// the sequence without a target.
TEST(ActionTargets, ASequenceWhoseCallbackFreesTheNodeStartsItsNextPartOnNothing) {
    auto node = GxNode::node();
    auto move = GxMoveBy::actionWithDuration(1, {10, 10});
    auto seq = GxSequence::actions({GxCallBlock::actionWithBlock([&node] { node.reset(); }), move});
    seq->startWithTarget(node.get());
    seq->step(0);
    seq->step(0.5f);
    seq->step(0.5f);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(move->target(), nullptr);
    EXPECT_EQ(seq->target(), nullptr);
}

// No number and no endless one reaches the following node's position: a
// world without finite edges bounds nothing, and a followed node at no
// finite place leaves the follower where it was.
TEST_F(Manager, FollowKeepsNoNumberOutOfItsTargetsPosition) {
    auto saved = GxEnvironment::shared().winSize;
    GxEnvironment::shared().winSize = {480, 320};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float huge = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        std::optional<Rect> world;
        Point followed;
        Point expected;  // the follower starts at {7, 7}
    };
    const std::vector<Case> cases = {
        {"nan world", Rect{{nan, 0}, {1000, 1000}}, {300, 100}, {-60, 60}},
        {"endless world", Rect{{0, 0}, {inf, 1000}}, {300, 100}, {-60, 60}},
        {"world beyond floats", Rect{{huge, 0}, {huge, 1000}}, {300, 100}, {-60, 60}},
        {"empty world", Rect{{0, 0}, {0, 0}}, {300, 100}, {7, 7}},
        {"nan followed", std::nullopt, {nan, 100}, {7, 7}},
        {"endless followed", std::nullopt, {inf, 100}, {7, 7}},
        {"nan followed in a world", Rect{{0, 0}, {1000, 1000}}, {nan, nan}, {7, 7}},
        {"endless followed in a world", Rect{{0, 0}, {1000, 1000}}, {inf, -inf}, {-520, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto hero = runningNode();
        hero->setPosition(c.followed);
        auto follower = runningNode();
        follower->setPosition({7, 7});
        follower->runAction(c.world ? GxFollow::actionWithTarget(hero, *c.world) : GxFollow::actionWithTarget(hero));
        manager->update(0);
        EXPECT_EQ(follower->position(), c.expected);
        follower->stopAllActions();
    }
    GxEnvironment::shared().winSize = saved;
}

// An action that runs a hook at every step and is never done.
class StepHook : public GxAction {
public:
    explicit StepHook(std::function<void()> hook) : hook_(std::move(hook)) {}
    void step(float) override { hook_(); }
    bool isDone() const override { return false; }

private:
    std::function<void()> hook_;
};

// An update asked for from inside the update (by an action's step) is
// refused: no action is stepped twice a frame or inside its own step, and
// the element the outer update holds stays whole whatever the step removes.
TEST_F(Manager, AnUpdateAskedForDuringTheUpdateIsRefusedAndTheOuterOneStaysWhole) {
    int depth = 0;  // a nested update that ran would step this again: once is enough to show it
    node->runAction(std::make_shared<StepHook>([&] {
        log.push_back("hook");
        if (depth++ == 0) manager->update(0.5f);
        depth--;
        manager->removeAllActionsFromTarget(node.get());
    }));
    node->runAction(probe("p", 1, &log));
    auto other = runningNode();
    other->runAction(probe("q", 1, &log));
    log.clear();
    manager->update(0.25f);
    EXPECT_THAT(log, ElementsAre("hook", "q 0"));
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    EXPECT_EQ(other->numberOfRunningActions(), 1u);
}

TEST_F(Manager, ChangingTheManagerStopsTheNodesActionsOnTheOldOne) {
    node->runAction(probe("p", 1, &log));
    node->setActionManager(std::make_shared<GxActionManager>());
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(node.get()), 0u);
    node->cleanup();
}

// In a frame, the director's scheduler steps the actions before every
// other update, so updates see the nodes where this frame's actions put them.
TEST(ManagerInTheFrame, TheDirectorStepsActionsBeforeEveryOtherUpdate) {
    auto& director = GxDirector::sharedDirector();
    auto scheduler = director.scheduler();
    ASSERT_TRUE(scheduler->hasUpdateFor(director.actionManager().get()));
    ASSERT_EQ(director.actionManager(), GxEnvironment::shared().actionManager());

    class Watcher : public GxNode {
    public:
        std::vector<float> seen;
        void update(float) override { seen.push_back(position().x); }
    };
    auto node = gxMake<Watcher>();
    node->onEnter();
    node->scheduleUpdateWithPriority(-1000);
    node->runAction(GxMoveBy::actionWithDuration(1, {100, 0}));
    scheduler->update(0.5f);  // the action's first step applies progress 0
    scheduler->update(0.5f);
    scheduler->update(0.5f);
    EXPECT_THAT(node->seen, ElementsAre(0.0f, 50.0f, 100.0f));
    node->onExit();
    node->cleanup();
    node->unscheduleUpdate();
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
}

// Another action manager set on the director takes the old one's place in
// the frame, first as before; nodes made afterwards take it, and the old
// one's actions stand.
TEST(ManagerInTheFrame, ANewActionManagerTakesTheOldOnesPlaceInTheFrame) {
    auto& director = GxDirector::sharedDirector();
    auto scheduler = director.scheduler();
    const auto old = director.actionManager();
    auto before = gxMake<GxNode>();
    before->onEnter();
    before->runAction(GxMoveBy::actionWithDuration(1, {100, 0}));

    auto fresh = std::make_shared<GxActionManager>();
    director.setActionManager(fresh);
    director.setActionManager(nullptr);
    EXPECT_EQ(director.actionManager(), fresh) << "nullptr is refused";
    EXPECT_EQ(GxEnvironment::shared().actionManager(), fresh);
    EXPECT_FALSE(scheduler->hasUpdateFor(old.get()));
    auto after = gxMake<GxNode>();
    EXPECT_EQ(after->actionManager(), fresh);
    after->onEnter();
    after->runAction(GxMoveBy::actionWithDuration(1, {100, 0}));
    std::vector<float> seen;
    scheduler->scheduleUpdateForTarget(
        after, [&](float) { seen.push_back(after->position().x); }, -1000, false);
    scheduler->update(0.5f);  // the action's first step applies progress 0
    scheduler->update(0.5f);
    EXPECT_THAT(seen, ElementsAre(0.0f, 50.0f)) << "stepped before every other update";
    EXPECT_EQ(before->position().x, 0) << "the old manager is no longer stepped";

    scheduler->unscheduleUpdateForTarget(after.get());
    director.setActionManager(old);
    EXPECT_TRUE(scheduler->hasUpdateFor(old.get()));
    EXPECT_FALSE(scheduler->hasUpdateFor(fresh.get()));
    for (const auto& n : {before, after}) {
        n->onExit();
        n->cleanup();
    }
}

}  // namespace
