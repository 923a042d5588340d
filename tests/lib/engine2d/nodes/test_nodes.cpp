#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/engine2d/director/GxDirector.h"
#include "lib/engine2d/director/GxLayerColor.h"
#include "lib/engine2d/mathlib/MatrixStack.h"
#include "lib/engine2d/nodes/GxCamera.h"
#include "lib/engine2d/nodes/GxEnvironment.h"
#include "lib/engine2d/nodes/GxScene.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Accelerometer.h"

using namespace engine2d;

namespace {

std::vector<std::string>* journal = nullptr;

// A node that writes what happens to it into the journal.
template <class Base>
class Recorder : public Base {
public:
    std::string name;
    bool init() override { return Base::init(); }
    void draw() override { note("draw"); }
    void onEnter() override {
        note("enter");
        Base::onEnter();
    }
    void onEnterTransitionDidFinish() override {
        note("enterDone");
        Base::onEnterTransitionDidFinish();
    }
    void onExit() override {
        note("exit");
        Base::onExit();
    }
    void cleanup() override {
        note("cleanup");
        Base::cleanup();
    }
    void visit() override {
        if (journal && this->visible()) note("visit");
        Base::visit();
    }

private:
    void note(const char* what) {
        if (journal) journal->push_back(name + ":" + what);
    }
};

template <class Base = GxNode>
std::shared_ptr<Recorder<Base>> recorder(std::string name) {
    auto n = gxMake<Recorder<Base>>();
    n->name = std::move(name);
    return n;
}

class Nodes : public testing::Test {
protected:
    void SetUp() override {
        journal = &log;
        GxEnvironment::shared().winSize = {320, 480};
    }
    void TearDown() override {
        journal = nullptr;
        GxDirector::sharedDirector().end();
        mxGLReleaseStacks();
    }
    std::vector<std::string> log;
};

TEST_F(Nodes, ChildrenDrawByZOrderThenArrivalAroundTheParent) {
    auto parent = recorder("p");
    auto first = recorder("m1"), zero = recorder("z0"), second = recorder("m2");
    parent->addChild(first, -1);
    parent->addChild(zero, 0);
    parent->addChild(second, -1);
    parent->visit();
    EXPECT_EQ(log, (std::vector<std::string>{"p:visit", "m1:visit", "m1:draw", "m2:visit", "m2:draw", "p:draw",
                                             "z0:visit", "z0:draw"}));
    // Reordering with the same z puts the child after its equals.
    log.clear();
    parent->reorderChild(first.get(), -1);
    parent->visit();
    EXPECT_EQ(log[1], "m2:visit");
    EXPECT_EQ(log[3], "m1:visit");
    // An invisible node skips its whole subtree.
    log.clear();
    second->setVisible(false);
    parent->visit();
    EXPECT_EQ(std::count(log.begin(), log.end(), "m2:draw"), 0);
}

// A recorder that runs a hook after it drew.
class DrawHook : public Recorder<GxNode> {
public:
    std::function<void()> hook;
    void draw() override {
        Recorder<GxNode>::draw();
        if (auto h = std::move(hook)) h();  // once
    }
};

// A draw may take siblings away or add some: the visit goes on with every
// child still there when its turn comes, once each, and never with one that
// went (the parent holds the only reference to each child).
TEST_F(Nodes, AVisitDrawsEveryChildStillThereOnceWhateverADrawTakesAwayOrAdds) {
    using Kids = std::vector<GxNode*>;
    struct Case {
        const char* name;
        int z;                                                       // of every child: below or above the parent
        std::function<void(GxNode& parent, const Kids& kids)> hook;  // run by "b"
        std::vector<std::string> drawn;
    };
    auto newcomer = [](GxNode& p, const Kids&) {
        auto n = gxMake<DrawHook>();
        n->name = "n";
        p.addChild(n, 0);
    };
    const std::vector<Case> cases = {
        {"itself", 0, [](GxNode& p, const Kids& k) { p.removeChild(k[1], true); }, {"a", "b", "c", "d"}},
        {"an earlier one", 0, [](GxNode& p, const Kids& k) { p.removeChild(k[0], true); }, {"a", "b", "c", "d"}},
        {"a later one", 0, [](GxNode& p, const Kids& k) { p.removeChild(k[2], true); }, {"a", "b", "d"}},
        {"all", 0, [](GxNode& p, const Kids&) { p.removeAllChildrenWithCleanup(true); }, {"a", "b"}},
        {"itself below", -1, [](GxNode& p, const Kids& k) { p.removeChild(k[1], true); }, {"a", "b", "c", "d"}},
        {"an earlier one below", -1, [](GxNode& p, const Kids& k) { p.removeChild(k[0], true); }, {"a", "b", "c", "d"}},
        {"a newcomer", 0, newcomer, {"a", "b", "c", "d", "n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = gxMake<GxNode>();
        Kids kids;
        DrawHook* hooked = nullptr;
        for (const char* n : {"a", "b", "c", "d"}) {
            auto k = gxMake<DrawHook>();
            k->name = n;
            parent->addChild(k, c.z);
            kids.push_back(k.get());
            if (!hooked) hooked = kids.size() == 2 ? k.get() : nullptr;
        }
        hooked->hook = [&] { c.hook(*parent, kids); };
        log.clear();
        parent->visit();
        std::vector<std::string> drawn;
        for (auto& e : log)
            if (e.size() > 5 && e.substr(e.size() - 5) == ":draw") drawn.push_back(e.substr(0, e.size() - 5));
        EXPECT_EQ(drawn, c.drawn);
    }
}

TEST_F(Nodes, ReorderingANodeThatIsNotAChildIsRefused) {
    auto parent = GxNode::node(), stranger = GxNode::node();
    auto a = GxNode::node(), b = GxNode::node(), own = GxNode::node();
    parent->addChild(a, 0);
    parent->addChild(b, 1);
    stranger->addChild(own, 0);
#ifdef NDEBUG
    std::vector<std::string> reported;
    auto old = foundation::setAssertionHandler(
        [&](const foundation::AssertionFailure& failure) { reported.push_back(failure.message); });
#endif
    // Another parent's child, and a node with no parent at all.
    EXPECT_DEBUG_DEATH(stranger->reorderChild(a.get(), 5), "not a child");
    EXPECT_DEBUG_DEATH(stranger->reorderChild(GxNode::node().get(), 5), "not a child");
#ifdef NDEBUG
    foundation::setAssertionHandler(old);
    EXPECT_EQ(reported.size(), 2u);
#endif
    EXPECT_EQ(a->zOrder(), 0);
    // The stranger's own child is reordered as before, and so is a through
    // its own parent.
    stranger->reorderChild(own.get(), 3);
    EXPECT_EQ(own->zOrder(), 3);
    a->setZOrder(5);
    parent->sortAllChildren();
    ASSERT_EQ(parent->childrenCount(), 2u);
    EXPECT_EQ(parent->children()->objectAtIndex(1), a);
}

TEST_F(Nodes, AddingNullOrAChildWithAParentIsRefused) {
    auto a = GxNode::node(), b = GxNode::node(), child = GxNode::node();
    a->addChild(child);
#ifdef NDEBUG
    // A release build reports each assertion and goes on, refusing the child.
    std::vector<std::string> reported;
    auto old = foundation::setAssertionHandler(
        [&](const foundation::AssertionFailure& failure) { reported.push_back(failure.message); });
#endif
    EXPECT_DEBUG_DEATH(b->addChild(child), "already added");
    EXPECT_DEBUG_DEATH(b->addChild(nullptr), "non-nil");
    // Under itself or its own descendant: a loop no visit would leave.
    auto grandchild = GxNode::node();
    child->addChild(grandchild);
    EXPECT_DEBUG_DEATH(grandchild->addChild(a), "under itself");
    auto lone = GxNode::node();
    EXPECT_DEBUG_DEATH(lone->addChild(lone), "under itself");
#ifdef NDEBUG
    b->addChild(child);
    foundation::setAssertionHandler(old);
    EXPECT_EQ(b->childrenCount(), 0u);
    EXPECT_EQ(reported.size(), 5u);
    EXPECT_EQ(grandchild->childrenCount(), 0u);
    EXPECT_EQ(a->parent(), nullptr);
#endif
    EXPECT_EQ(child->parent(), a);
    EXPECT_EQ(a->childrenCount(), 1u);
    // Once removed it may be added elsewhere; the parent link is weak.
    a->removeChild(child.get(), true);
    EXPECT_EQ(child->parent(), nullptr);
    b->addChild(child, 0, 7);
    EXPECT_EQ(b->getChildByTag(7), child);
    std::weak_ptr<GxNode> weakParent = b;
    b.reset();
    EXPECT_TRUE(weakParent.expired()) << "a child does not keep its parent alive";
    EXPECT_EQ(child->parent(), nullptr);
}

TEST_F(Nodes, GeometryAnchorsRotationAndConversions) {
    auto n = GxNode::node();
    n->setAnchorPoint({0.5f, 0.5f});
    n->setContentSize({100, 50});
    EXPECT_EQ(n->anchorPointInPoints(), (Point{50, 25}));
    n->setContentSize({200, 50});
    EXPECT_EQ(n->anchorPointInPoints(), (Point{100, 25}));
    n->setPosition({10, 20});
    // The anchor sits on the position.
    Point p = n->convertToWorldSpace(n->anchorPointInPoints());
    EXPECT_NEAR(p.x, 10, 1e-4);
    EXPECT_NEAR(p.y, 20, 1e-4);
    n->setIgnoreAnchorPointForPosition(true);
    p = n->convertToWorldSpace({0, 0});
    EXPECT_NEAR(p.x, 10, 1e-4) << "with the anchor ignored the origin sits on the position";
    EXPECT_NEAR(p.y, 20, 1e-4);

    auto r = GxNode::node();
    r->setPosition({5, 5});
    r->setRotation(90);
    Point q = r->convertToWorldSpace({1, 0});
    EXPECT_NEAR(q.x - 5, 0, 1e-5);
    EXPECT_NEAR(q.y - 5, -1, 1e-5) << "positive rotation turns clockwise";
    Point back = r->convertToNodeSpace(q);
    EXPECT_NEAR(back.x, 1, 1e-5);
    EXPECT_NEAR(back.y, 0, 1e-5);

    // The node's own transform goes first, then its ancestors'.
    auto parent = GxNode::node();
    parent->setScale(2);
    parent->setPosition({100, 0});
    auto child = GxNode::node();
    child->setPosition({10, 0});
    parent->addChild(child);
    EXPECT_EQ(child->convertToWorldSpace({1, 0}), (Point{122, 0}));
    EXPECT_EQ(child->convertToWindowSpace({1, 0.5f}), (Point{122, 479}));
}

// A touch is taken from its own view (here 20 points below the window's
// top), turned to GL coordinates and then into a node that is moved, scaled
// twice and turned a quarter clockwise inside a moved parent; the AR form
// measures from the anchor point.
TEST_F(Nodes, TouchesConvertIntoAMovedScaledAndTurnedNode) {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 500});
    auto glView = std::make_shared<ui::View>(ui::Rect{0, 20, 320, 480});
    root->addSubview(glView);
    struct Row {
        ui::Point window;
        Point local, fromAnchor;
    };
    struct Case {
        Point anchor;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {{0.5f, 0.5f},
         {{{90, 240}, {0, 0}, {-20, -10}}, {{130, 320}, {40, 20}, {20, 10}}, {{110, 280}, {20, 10}, {0, 0}}}},
        {{0, 0}, {{{110, 280}, {0, 0}, {0, 0}}, {{150, 360}, {40, 20}, {40, 20}}}},
    };
    for (const Case& c : cases) {
        auto parent = GxNode::node();
        parent->setPosition({10, 20});
        auto n = GxNode::node();
        n->setContentSize({40, 20});
        n->setAnchorPoint(c.anchor);
        n->setPosition({100, 200});
        n->setScale(2);
        n->setRotation(90);
        parent->addChild(n);
        for (const Row& r : c.rows) {
            SCOPED_TRACE(testing::Message()
                         << "anchor " << c.anchor.x << ", touch " << r.window.x << "," << r.window.y);
            ui::Touch touch(glView, r.window, 0);
            Point local = n->convertTouchToNodeSpace(touch);
            EXPECT_NEAR(local.x, r.local.x, 1e-3);
            EXPECT_NEAR(local.y, r.local.y, 1e-3);
            Point ar = n->convertTouchToNodeSpaceAR(touch);
            EXPECT_NEAR(ar.x, r.fromAnchor.x, 1e-3);
            EXPECT_NEAR(ar.y, r.fromAnchor.y, 1e-3);
        }
    }
}

TEST_F(Nodes, RunWithSceneAndReplaceSceneEnterExitAndCleanUpInOrder) {
    auto& director = GxDirector::sharedDirector();
    auto first = recorder<GxScene>("s1");
    auto layer = recorder<GxLayer>("l1");
    first->addChild(layer);
    director.runWithScene(first);
    EXPECT_TRUE(log.empty()) << "nothing happens before the next frame";
    director.drawScene();
    EXPECT_EQ(log, (std::vector<std::string>{"s1:enter", "l1:enter", "s1:enterDone", "l1:enterDone", "s1:visit",
                                             "s1:draw", "l1:visit", "l1:draw"}));
    log.clear();
    auto second = recorder<GxScene>("s2");
    director.replaceScene(second);
    director.drawScene();
    EXPECT_EQ(log, (std::vector<std::string>{"s1:exit", "l1:exit", "s1:cleanup", "l1:cleanup", "s2:enter",
                                             "s2:enterDone", "s2:visit", "s2:draw"}));
    EXPECT_EQ(director.runningScene(), second);
    // A pushed scene covers the running one without cleaning it up.
    log.clear();
    auto third = recorder<GxScene>("s3");
    director.pushScene(third);
    director.drawScene();
    EXPECT_EQ(log[0], "s2:exit");
    EXPECT_EQ(std::count(log.begin(), log.end(), "s2:cleanup"), 0);
    director.popScene();
    director.popScene();
    EXPECT_EQ(director.runningScene(), nullptr) << "popping the last scene ends the director";
    EXPECT_FALSE(director.isAnimating());
}

TEST_F(Nodes, ReplaceOnAnEmptyStackPushesAndPopOnAnEmptyStackDoesNothing) {
    auto& director = GxDirector::sharedDirector();
    director.popScene();
    EXPECT_EQ(director.sceneCount(), 0u);
    auto s = recorder<GxScene>("s");
    director.replaceScene(s);
    EXPECT_EQ(director.sceneCount(), 1u);
    director.drawScene();
    EXPECT_EQ(director.runningScene(), s);
    EXPECT_EQ(log.front(), "s:enter");
}

// A scene that, as it enters, pops itself: the last scene of the stack, so
// the director ends in the middle of switching to it.
class LeavingAtOnce : public Recorder<GxScene> {
public:
    void onEnter() override {
        Recorder<GxScene>::onEnter();
        GxDirector::sharedDirector().popScene();
    }
};

// A scene that, as it is cleaned up, pops the scene replacing it: the
// director ends before it switches.
class PopsAsItGoes : public Recorder<GxScene> {
public:
    void cleanup() override {
        Recorder<GxScene>::cleanup();
        GxDirector::sharedDirector().popScene();
    }
};

TEST_F(Nodes, ASceneThatEndsTheDirectorAsItEntersOrLeavesLeavesNothingRunning) {
    auto& director = GxDirector::sharedDirector();
    auto scene = gxMake<LeavingAtOnce>();
    scene->name = "s";
    auto child = recorder<GxNode>("c");
    scene->addChild(child);
    director.runWithScene(scene);
    director.drawScene();
    EXPECT_EQ(director.runningScene(), nullptr);
    EXPECT_EQ(director.sceneCount(), 0u);
    EXPECT_FALSE(scene->isRunning());
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(std::count(log.begin(), log.end(), "s:enterDone"), 0) << "an ended scene does not finish entering";
    EXPECT_EQ(std::count(log.begin(), log.end(), "c:cleanup"), 1);
    // The director starts again from where ending left it.
    auto next = recorder<GxScene>("n");
    director.runWithScene(next);
    director.drawScene();
    EXPECT_EQ(director.runningScene(), next);
    director.end();

    auto first = gxMake<PopsAsItGoes>();
    first->name = "p";
    director.runWithScene(first);
    director.drawScene();
    auto second = recorder<GxScene>("r");
    director.replaceScene(second);
    log.clear();
    director.drawScene();
    EXPECT_EQ(director.runningScene(), nullptr);
    EXPECT_FALSE(second->isRunning());
    EXPECT_EQ(std::count(log.begin(), log.end(), "r:enter"), 0)
        << "a replacing scene the director dropped never enters";
}

// A scene's own scheduled selector that ends the director, or replaces the
// scene with itself, mid-tick: the frame goes on over what is left.
TEST_F(Nodes, ASceneSelectorThatEndsTheDirectorOrReplacesItsSceneMidTick) {
    auto& director = GxDirector::sharedDirector();
    auto scene = recorder<GxScene>("s");
    int ticks = 0;
    scene->schedule("end:", [&](float) {
        ++ticks;
        GxDirector::sharedDirector().end();
    });
    director.runWithScene(scene);
    director.drawScene();
    director.drawScene();
    director.drawScene();
    EXPECT_EQ(ticks, 1) << "ending cleaned the scene up: its selector is gone";
    EXPECT_EQ(director.runningScene(), nullptr);
    EXPECT_FALSE(director.isAnimating());
    EXPECT_EQ(std::count(log.begin(), log.end(), "s:cleanup"), 1);

    auto again = recorder<GxScene>("a");
    int replaced = 0;
    again->schedule("replace:", [&](float) {
        if (replaced++ == 0) GxDirector::sharedDirector().replaceScene(again);
    });
    director.runWithScene(again);
    director.drawScene();
    log.clear();
    for (int i = 0; i < 4; ++i) director.drawScene();
    EXPECT_EQ(director.runningScene(), again);
    EXPECT_TRUE(again->isRunning());
    EXPECT_EQ(replaced, 1) << "replaced by itself it was cleaned up: its selector went with that";
    EXPECT_EQ(std::count(log.begin(), log.end(), "a:exit"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "a:enter"), 1);
}

TEST_F(Nodes, ASchedulerReplacedDuringItsOwnTickLivesUntilTheTickEnds) {
    auto& director = GxDirector::sharedDirector();
    auto replacement = std::make_shared<GxScheduler>();
    auto target = std::make_shared<int>(0);
    std::weak_ptr<GxScheduler> old = director.scheduler();
    int calls = 0;
    director.scheduler()->scheduleUpdateForTarget(
        target,
        [&](float) {
            ++calls;
            GxDirector::sharedDirector().setScheduler(replacement);
        },
        0, false);
    director.drawScene();
    director.drawScene();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(director.scheduler(), replacement);
    EXPECT_EQ(GxEnvironment::shared().scheduler(), replacement);
    EXPECT_TRUE(old.expired()) << "the old scheduler goes once its tick is over";
    EXPECT_EQ(target.use_count(), 1);
}

TEST_F(Nodes, ScheduledSelectorsPauseOutsideTheRunningTreeAndStopAtCleanup) {
    auto& director = GxDirector::sharedDirector();
    auto scene = GxScene::node();
    auto n = GxNode::node();
    int calls = 0;
    n->schedule("tick:", [&](float) { ++calls; });
    auto tick = [&] { director.scheduler()->update(0.1f); };
    tick(), tick();
    EXPECT_EQ(calls, 0) << "a node that is not running has its timers paused";
    scene->addChild(n);
    director.runWithScene(scene);
    director.drawScene();  // enters
    tick(), tick();
    EXPECT_GT(calls, 0);
    int before = calls;
    scene->removeChild(n.get(), true);
    tick(), tick();
    EXPECT_EQ(calls, before);
    EXPECT_EQ(director.scheduler()->timerCountFor(n.get()), 0u);
}

// A node that runs a given step as it leaves the running tree.
class StepOnExit : public GxNode {
public:
    std::function<void()> step;
    void onExit() override {
        GxNode::onExit();
        if (auto s = std::move(step)) s();
    }
};

// A leaving child's calls may move a node, itself or a sibling, under
// another parent, or add a newcomer: the removal that is going on lets go
// only of what is still its own and leaves the moved node whole in its new
// home (running, its timers kept, its parent link right).
TEST_F(Nodes, ANodeMovedElsewhereByALeavingChildStaysWholeInItsNewHome) {
    auto& director = GxDirector::sharedDirector();
    auto scene = GxScene::node();
    auto holder = GxNode::node();
    auto home = GxNode::node();
    scene->addChild(holder);
    scene->addChild(home);
    director.runWithScene(scene);
    director.drawScene();
    auto moved = [&](const std::shared_ptr<GxNode>& n) {
        EXPECT_EQ(n->parent(), home);
        EXPECT_TRUE(n->isRunning());
        EXPECT_EQ(director.scheduler()->timerCountFor(n.get()), 1u);
        EXPECT_EQ(home->getChildByTag(n->tag()), n);
    };
    int tag = 0;
    auto child = [&] {
        auto n = gxMake<StepOnExit>();
        n->setTag(++tag);
        n->schedule("tick:", [](float) {});
        holder->addChild(n);
        return n;
    };
    auto moveUnderHome = [&](const std::shared_ptr<GxNode>& n) {
        n->removeFromParentAndCleanup(false);
        home->addChild(n);
    };

    // Removing one child that moves itself as it leaves.
    auto self = child();
    self->step = [&] { moveUnderHome(self); };
    holder->removeChild(self.get(), true);
    moved(self);

    // Removing all: the first moves the second and adds a newcomer.
    auto first = child();
    auto second = child();
    auto newcomer = GxNode::node();
    first->step = [&] {
        moveUnderHome(second);
        holder->addChild(newcomer);
    };
    holder->removeAllChildrenWithCleanup(true);
    moved(second);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(director.scheduler()->timerCountFor(first.get()), 0u);
    EXPECT_EQ(newcomer->parent(), holder);
    ASSERT_EQ(holder->childrenCount(), 1u);
    EXPECT_EQ(holder->children()->slots()[0], newcomer);
    EXPECT_TRUE(newcomer->isRunning());
}

// A node that runs a given step at one of its lifecycle calls, once.
class Meddler : public GxNode {
public:
    std::function<void()> atEnter, atExit, atCleanup;
    void onEnter() override {
        GxNode::onEnter();
        if (auto s = std::move(atEnter)) s();
    }
    void onExit() override {
        GxNode::onExit();
        if (auto s = std::move(atExit)) s();
    }
    void cleanup() override {
        GxNode::cleanup();
        if (auto s = std::move(atCleanup)) s();
    }
};

// A node whose every-frame timer counts its calls.
struct Ticking {
    std::shared_ptr<Recorder<GxNode>> node;
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    explicit Ticking(std::string name) : node(recorder(std::move(name))) {
        node->schedule("tick:", [c = calls](float) { ++*c; });
    }
};

// While a parent enters, one child's onEnter adds a sibling, and takes away
// one sibling that has entered already and one that has not: only the
// nodes in the tree run, each entering before it hears the transition
// finished.
TEST_F(Nodes, SiblingsAddedOrTakenAwayWhileTheParentEntersRunOnlyInTheTree) {
    auto& director = GxDirector::sharedDirector();
    auto scene = GxScene::node();
    Ticking entered("entered"), waiting("waiting"), newcomer("newcomer");
    auto meddler = gxMake<Meddler>();
    scene->addChild(entered.node);
    scene->addChild(meddler);
    scene->addChild(waiting.node);
    meddler->atEnter = [&] {
        scene->removeChild(entered.node.get(), false);
        scene->removeChild(waiting.node.get(), false);
        scene->addChild(newcomer.node);
    };
    director.runWithScene(scene);
    director.drawScene();
    for (int i = 0; i < 3; ++i) director.scheduler()->update(0.1f);

    EXPECT_TRUE(newcomer.node->isRunning());
    EXPECT_EQ(newcomer.node->parent(), scene);
    EXPECT_GT(*newcomer.calls, 0);
    auto heard = [&](const std::string& what) { return std::count(log.begin(), log.end(), what); };
    EXPECT_EQ(heard("newcomer:enter"), 1);
    EXPECT_EQ(heard("newcomer:enterDone"), 1);
    auto at = [&](const std::string& what) { return std::find(log.begin(), log.end(), what) - log.begin(); };
    EXPECT_LT(at("newcomer:enter"), at("newcomer:enterDone"));
    for (auto* gone : {&entered, &waiting}) {
        SCOPED_TRACE(gone->node->name);
        EXPECT_FALSE(gone->node->isRunning());
        EXPECT_EQ(gone->node->parent(), nullptr);
        EXPECT_EQ(*gone->calls, 0) << "its timer fires outside the tree";
        EXPECT_EQ(heard(gone->node->name + ":enterDone"), 0);
    }
}

// A leaving node's onExit or cleanup moves a sibling under a node of the
// running tree: the walk that goes on over the leaving subtree leaves the
// moved node alone, running, with its timers.
TEST_F(Nodes, ASiblingMovedIntoTheRunningTreeByALeavingNodeKeepsRunningThere) {
    auto& director = GxDirector::sharedDirector();
    auto scene = GxScene::node();
    auto home = GxNode::node();
    scene->addChild(home);
    director.runWithScene(scene);
    director.drawScene();
    for (const char* when : {"exit", "cleanup"}) {
        SCOPED_TRACE(when);
        auto holder = GxNode::node();
        auto meddler = gxMake<Meddler>();
        Ticking moved("moved");
        holder->addChild(meddler);
        holder->addChild(moved.node);
        scene->addChild(holder);
        auto move = [&] {
            moved.node->removeFromParentAndCleanup(false);
            home->addChild(moved.node);
        };
        (std::string(when) == "exit" ? meddler->atExit : meddler->atCleanup) = move;
        scene->removeChild(holder.get(), true);
        ASSERT_EQ(moved.node->parent(), home);
        EXPECT_TRUE(moved.node->isRunning());
        int before = *moved.calls;
        director.scheduler()->update(0.1f);
        director.scheduler()->update(0.1f);
        EXPECT_GT(*moved.calls, before) << "its timer is paused or gone";
        home->removeAllChildrenWithCleanup(true);
    }
}

// A node that runs a step as it leaves, before its own exit or after it.
class StepAroundExit : public GxNode {
public:
    std::function<void()> before, after;
    void onExit() override {
        if (auto s = std::move(before)) s();
        GxNode::onExit();
        if (auto s = std::move(after)) s();
    }
};

// A child's onExit moves its leaving parent back under a node of the running
// tree (its own exit before or after the move): the parent runs there with
// every child running, each timer ticking.
TEST_F(Nodes, ALeavingNodeMovedBackIntoTheRunningTreeByItsOwnChildRunsWhole) {
    auto& director = GxDirector::sharedDirector();
    auto scene = GxScene::node();
    auto home = GxNode::node();
    scene->addChild(home);
    director.runWithScene(scene);
    director.drawScene();
    for (bool moveFirst : {true, false}) {
        SCOPED_TRACE(moveFirst ? "moved before the child's own exit" : "moved after it");
        auto parent = recorder("parent");
        parent->schedule("tick:", [](float) {});
        Ticking before("before"), after("after");
        auto mover = gxMake<StepAroundExit>();
        parent->addChild(before.node);
        parent->addChild(mover);
        parent->addChild(after.node);
        scene->addChild(parent);
        auto moveBack = [&] {
            parent->removeFromParentAndCleanup(false);
            home->addChild(parent);
        };
        if (moveFirst)
            mover->before = moveBack;
        else
            mover->after = moveBack;
        scene->removeChild(parent.get(), false);
        ASSERT_EQ(parent->parent(), home);
        EXPECT_TRUE(parent->isRunning());
        for (auto* n : {&before, &after}) {
            SCOPED_TRACE(n->node->name);
            EXPECT_TRUE(n->node->isRunning());
            int was = *n->calls;
            director.scheduler()->update(0.1f);
            director.scheduler()->update(0.1f);
            EXPECT_GT(*n->calls, was) << "its timer froze";
        }
        EXPECT_TRUE(mover->isRunning());
        home->removeAllChildrenWithCleanup(true);
        EXPECT_FALSE(after.node->isRunning());
    }
}

// A child that throws as it leaves (or enters): its siblings still leave
// (or enter), the node taken away is let go, the director ends whole, and
// the exception reaches the caller once that is done.
TEST_F(Nodes, AChildThatThrowsAsItLeavesOrEntersLeavesTheTreeWhole) {
    auto& director = GxDirector::sharedDirector();
    auto makeScene = [](std::shared_ptr<Meddler>& thrower, Ticking& after) {
        auto scene = recorder<GxScene>("s");
        auto holder = GxNode::node();
        thrower = gxMake<Meddler>();
        holder->addChild(thrower);
        holder->addChild(after.node);
        scene->addChild(holder);
        return std::make_pair(scene, holder);
    };
    // Removing the node that holds the child.
    {
        std::shared_ptr<Meddler> thrower;
        Ticking after("after");
        auto [scene, holder] = makeScene(thrower, after);
        director.runWithScene(scene);
        director.drawScene();
        thrower->atExit = [] { throw std::runtime_error("exit refused"); };
        EXPECT_THROW(scene->removeChild(holder.get(), true), std::runtime_error);
        EXPECT_EQ(holder->parent(), nullptr) << "the node is let go all the same";
        EXPECT_FALSE(holder->isRunning());
        EXPECT_FALSE(after.node->isRunning()) << "the sibling after the thrower left too";
        EXPECT_EQ(director.scheduler()->timerCountFor(after.node.get()), 0u) << "and was cleaned up";
        // Added again, a child that throws as it enters: the rest enters.
        thrower->atEnter = [] { throw std::runtime_error("enter refused"); };
        after.node->schedule("tick:", [c = after.calls](float) { ++*c; });
        EXPECT_THROW(scene->addChild(holder), std::runtime_error);
        EXPECT_TRUE(holder->isRunning());
        EXPECT_TRUE(after.node->isRunning());
        const int was = *after.calls;
        director.scheduler()->update(0.1f);
        director.scheduler()->update(0.1f);
        EXPECT_GT(*after.calls, was);
        director.end();
    }
    // Ending the director.
    {
        std::shared_ptr<Meddler> thrower;
        Ticking after("after");
        auto [scene, holder] = makeScene(thrower, after);
        director.runWithScene(scene);
        director.drawScene();
        thrower->atExit = [] { throw std::runtime_error("exit refused"); };
        log.clear();
        EXPECT_THROW(director.end(), std::runtime_error);
        EXPECT_EQ(director.runningScene(), nullptr);
        EXPECT_EQ(director.sceneCount(), 0u);
        EXPECT_FALSE(after.node->isRunning());
        EXPECT_EQ(std::count(log.begin(), log.end(), "s:cleanup"), 1);
        auto next = recorder<GxScene>("n");
        director.runWithScene(next);
        director.drawScene();
        EXPECT_EQ(director.runningScene(), next);
        EXPECT_TRUE(next->isRunning());
    }
}

// An action that makes one call at its first step and is done.
class CallOnce : public GxAction {
public:
    explicit CallOnce(std::function<void()> fn) : fn_(std::move(fn)) {}
    void step(float) override {
        if (auto fn = std::move(fn_)) fn();
    }
    bool isDone() const override { return !fn_; }

private:
    std::function<void()> fn_;
};

// An action that counts its steps and never ends.
class CountSteps : public GxAction {
public:
    explicit CountSteps(int& steps) : steps_(steps) {}
    void step(float) override { ++steps_; }
    bool isDone() const override { return false; }

private:
    int& steps_;
};

// A node's first timer, or first action, takes the node out of the running
// tree. The frame's time went by while it was in the tree: its other timers
// and actions still take their turn in that frame, in step with the first.
// From the next frame on, nothing of it runs until it is back.
TEST_F(Nodes, ANodeTakenOutByItsOwnTimerOrActionEndsItsTurnThenRunsNothingOutsideTheTree) {
    auto& director = GxDirector::sharedDirector();
    auto scene = GxScene::node();
    director.runWithScene(scene);
    director.drawScene();
    for (bool byAction : {false, true}) {
        SCOPED_TRACE(byAction ? "action" : "timer");
        auto n = GxNode::node();
        scene->addChild(n);
        auto leave = [s = scene.get(), n = n.get()] { s->removeChild(n, false); };
        int later = 0;
        auto frame = [&] {
            if (byAction)
                director.actionManager()->update(0.1f);
            else
                director.scheduler()->update(0.1f);
        };
        if (byAction) {
            n->runAction(std::make_shared<CallOnce>(leave));
            n->runAction(std::make_shared<CountSteps>(later));
        } else {
            n->scheduleOnce(
                "leave:", [leave](float) { leave(); }, 0);
            n->schedule("later:", [&later](float) { ++later; });
            frame();  // arms the timers
        }
        frame();
        EXPECT_EQ(n->parent(), nullptr);
        EXPECT_EQ(later, 1) << "the turn it left in runs whole";
        frame();
        EXPECT_EQ(later, 1) << "outside the tree nothing runs";
        scene->addChild(n);
        frame();
        EXPECT_EQ(later, 2) << "back in the tree, it runs";
        n->removeFromParentAndCleanup(true);
    }
}

TEST_F(Nodes, DirectorConversionsAndFrameIntervals) {
    auto& director = GxDirector::sharedDirector();
    GxEnvironment::shared().winSize = {320, 480};
    // Without a view the window is empty: y -0.5 truncates toward zero.
    EXPECT_EQ(director.convertToUI({3, 0.5f}).y, 0);
    EXPECT_EQ(director.convertToGL({3, 0.5f}), (Point{3, -0.5f}));
    director.setAnimationInterval(1.0 / 60);
    director.startAnimation();
    EXPECT_EQ(director.displayLink()->frameInterval(), 1);
    director.pause();
    EXPECT_EQ(director.displayLink()->frameInterval(), 15);
    director.resume();
    EXPECT_EQ(director.displayLink()->frameInterval(), 1);
    director.setAnimationInterval(1.0 / 30);
    EXPECT_EQ(director.displayLink()->frameInterval(), 2);
    director.setAnimationInterval(1.0 / 60);
    EXPECT_FALSE(director.enableRetinaDisplay(true)) << "no view: no high-resolution display";
    director.stopAnimation();
}

// Intervals and scales that are no number, or no finite one, reach GL and
// the display link only as sensible whole numbers.
TEST_F(Nodes, FrameIntervalsAndScalesThatAreNoFiniteNumberChangeNothingHarmful) {
    auto& director = GxDirector::sharedDirector();
    const double inf = std::numeric_limits<double>::infinity();
    director.startAnimation();
    struct Case {
        double interval;
        int frameInterval;
    } cases[] = {{std::nan(""), 1}, {inf, std::numeric_limits<int>::max()},
                 {-inf, 1},         {1e300, std::numeric_limits<int>::max()},
                 {-5, 1},           {0, 1}};
    for (const auto& c : cases) {
        director.setAnimationInterval(c.interval);
        ASSERT_TRUE(director.displayLink()) << c.interval;
        EXPECT_EQ(director.displayLink()->frameInterval(), c.frameInterval) << c.interval;
    }
    director.setAnimationInterval(1.0 / 60);
    EXPECT_EQ(director.displayLink()->frameInterval(), 1);
    director.stopAnimation();

    // A scale must be a positive finite number; anything else keeps the one there.
    director.setContentScaleFactor(2);
    for (float bad : {std::nanf(""), float(inf), 0.f, -2.f}) {
        director.setContentScaleFactor(bad);
        EXPECT_EQ(director.contentScaleFactor(), 2) << bad;
    }
    // A finite scale too large for any window still sets up a projection.
    director.setContentScaleFactor(1e30f);
    EXPECT_EQ(director.contentScaleFactor(), 1e30f);
    director.setContentScaleFactor(1);
}

// Directors made besides the shared one (a second engine) leave the shared
// one's touch dispatcher and scale to the nodes.
TEST_F(Nodes, ASecondDirectorLeavesTheSharedOnesDispatcherAndScaleToTheNodes) {
    auto& shared = GxDirector::sharedDirector();
    shared.setContentScaleFactor(2);
    {
        auto second = std::make_shared<GxDirector>();
        EXPECT_NE(second->touchDispatcher(), shared.touchDispatcher());
    }
    EXPECT_EQ(&GxEnvironment::shared().touchDispatcher(), shared.touchDispatcher().get())
        << "a layer entering now must register where the view's touches go";
    EXPECT_EQ(shared.contentScaleFactor(), 2);
    shared.setContentScaleFactor(1);
}

TEST_F(Nodes, GradientColoursFollowTheVector) {
    struct Case {
        Point vector;
        bool compressed;
        float t[4];  // share of the start colour per corner (0,0), (w,0), (0,h), (w,h)
    };
    const float mid = 0.5f;
    const Case cases[] = {
        {{0, -1}, true, {0, 0, 1, 1}},
        {{1, 1}, true, {1, mid, mid, 0}},
        {{1, 1}, false, {1, mid, mid, 0}},
        // A direction whose length overflows a float is still that direction.
        {{1e30f, 1e30f}, true, {1, mid, mid, 0}},
        {{0, -3e38f}, true, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        auto g = GxLayerGradient::layerWithColor({255, 0, 0, 255}, {0, 0, 255, 255}, c.vector);
        g->setCompressedInterpolation(c.compressed);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(g->squareColors()[i].r, c.t[i], 1e-5) << i;
            EXPECT_NEAR(g->squareColors()[i].b, 1 - c.t[i], 1e-5) << i;
        }
    }
    auto flat = GxLayerGradient::layerWithColor({255, 0, 0, 128}, {0, 0, 255, 255}, {0, 0});
    for (int i = 0; i < 4; ++i) EXPECT_EQ(flat->squareColors()[i], (gxColor4F{1, 0, 0, 1})) << "zero vector: flat";
    // No direction at all (no number, or infinite): flat as for a zero vector.
    const float inf = std::numeric_limits<float>::infinity();
    for (Point v : {Point{std::nanf(""), 1}, Point{inf, 0}, Point{inf, -inf}}) {
        auto none = GxLayerGradient::layerWithColor({255, 0, 0, 128}, {0, 0, 255, 255}, v);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(none->squareColors()[i], (gxColor4F{1, 0, 0, 1})) << v.x << "," << v.y << " corner " << i;
    }
    auto faded = GxLayerGradient::layerWithColor({255, 0, 0, 255}, {0, 0, 255, 255}, {0, -1});
    faded->setOpacity(51);
    EXPECT_NEAR(faded->squareColors()[0].a, 0.2f, 1e-5);
    EXPECT_NEAR(faded->squareColors()[3].a, 0.2f, 1e-5);
}

TEST_F(Nodes, ACameraRebuildsItsLookAtOnlyAfterAChange) {
    GxCamera camera;
    mxGLReleaseStacks();
    mxGLMatrixMode(MX_GL_MODELVIEW);
    camera.locate();
    mxMat4 top, identity;
    mxGLCopyTop(MX_GL_MODELVIEW, &top);
    mxMat4SetIdentity(&identity);
    EXPECT_TRUE(mxMat4AreEqual(&top, &identity)) << "a fresh camera multiplies by the identity";
    camera.setEye(0, 0, 10);
    EXPECT_TRUE(camera.dirty());
    camera.locate();
    EXPECT_FALSE(camera.dirty());
    EXPECT_FLOAT_EQ(camera.lookupMatrix().mat[14], -10);
    mxGLCopyTop(MX_GL_MODELVIEW, &top);
    EXPECT_FLOAT_EQ(top.mat[14], -10);
}

TEST_F(Nodes, MultiplexIgnoresIndicesItCannotShow) {
    auto a = recorder<GxLayer>("a"), b = recorder<GxLayer>("b");
    auto m = GxLayerMultiplex::layerWithLayers({a, b});
    EXPECT_EQ(a->parent(), m);
    m->switchTo(5);
    EXPECT_EQ(m->enabledLayer(), 0u);
    EXPECT_EQ(a->parent(), m);
    m->switchToAndReleaseMe(1);
    EXPECT_EQ(b->parent(), m);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(a.use_count(), 1) << "the multiplex let go of the layer it left";
    m->switchTo(0);  // the emptied slot
    EXPECT_EQ(m->enabledLayer(), 1u);
    EXPECT_EQ(b->parent(), m);
    // Releasing the shown layer in favour of its own slot: it goes, and
    // nothing is left to show.
    std::weak_ptr<GxLayer> gone = b;
    b.reset();
    m->switchToAndReleaseMe(1);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(m->children() ? m->children()->count() : 0u, 0u);
    EXPECT_EQ(m->enabledLayer(), 1u);
}

// The shown layer's own selector switches the multiplex away from it and
// lets it go (or switches back to itself), mid-tick: the layer lives until
// its call returns.
TEST_F(Nodes, AShownLayerThatSwitchesTheMultiplexAwayFromItselfMidTick) {
    auto& director = GxDirector::sharedDirector();
    auto a = recorder<GxLayer>("a"), b = recorder<GxLayer>("b");
    auto m = GxLayerMultiplex::layerWithLayers({a, b});
    auto scene = GxScene::node();
    scene->addChild(m);
    std::weak_ptr<GxLayer> gone = a;
    GxLayer* self = a.get();
    int calls = 0;
    a->schedule("leave:", [m = m.get(), self, &calls](float) {
        ++calls;
        m->switchToAndReleaseMe(1);
        self->setTag(7);  // the layer is still there while its call runs
    });
    int back = 0;
    b->schedule("again:", [m = m.get(), &back](float) {
        if (back++ == 0) m->switchTo(1);
    });
    a.reset();
    director.runWithScene(scene);
    for (int i = 0; i < 4; ++i) director.drawScene();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(gone.expired()) << "let go once its call returned";
    EXPECT_EQ(back, 1) << "switched to itself, it was cleaned up: its selector went";
    EXPECT_EQ(b->parent(), m);
    EXPECT_TRUE(b->isRunning());
}

}  // namespace

namespace {
// A layer that keeps the readings it is handed.
class TiltLayer : public GxLayer {
public:
    void accelerometerDidAccelerate(ui::Accelerometer&, const ui::Acceleration& a) override { readings.push_back(a); }
    std::vector<ui::Acceleration> readings;
};

// Moves the manual clock in small steps, running what falls due.
void runFor(double seconds) {
    auto& clock = static_cast<foundation::ManualClock&>(foundation::clock());
    for (double t = 0; t < seconds - 1e-9; t += 0.01) {
        clock.advance(0.01);
        foundation::RunLoop::main().drain();
    }
}
}  // namespace

TEST_F(Nodes, ALayerTakesAccelerometerReadingsOnlyWhileRunning) {
    foundation::ManualClockScope manual;
    auto& accelerometer = ui::Accelerometer::shared();
    accelerometer.setUpdateInterval(0.05);
    accelerometer.inject(0.25, -0.75, 0.5);
    auto& director = GxDirector::sharedDirector();
    auto scene = GxScene::node();
    auto layer = gxMake<TiltLayer>();
    scene->addChild(layer);

    // Not running: the flag is only stored.
    layer->setIsAccelerometerEnabled(true);
    EXPECT_TRUE(layer->isAccelerometerEnabled());
    EXPECT_EQ(accelerometer.delegate(), nullptr);
    runFor(0.2);
    EXPECT_TRUE(layer->readings.empty());

    // Entering makes it the delegate; readings come every interval.
    director.runWithScene(scene);
    director.drawScene();
    EXPECT_EQ(accelerometer.delegate(), layer.get());
    double start = foundation::clock().monotonic();
    runFor(0.5);
    ASSERT_EQ(layer->readings.size(), 10u);
    EXPECT_EQ(layer->readings[0].x, 0.25);
    EXPECT_EQ(layer->readings[0].y, -0.75);
    EXPECT_EQ(layer->readings[0].z, 0.5);
    EXPECT_NEAR(layer->readings[0].timestamp - start, 0.05, 1e-6);
    EXPECT_NEAR(layer->readings[9].timestamp - layer->readings[8].timestamp, 0.05, 1e-6);
    accelerometer.inject(0, 0, -1);
    runFor(0.05);
    EXPECT_EQ(layer->readings.back().z, -1);

    // Switched off and on while running: at once.
    layer->setIsAccelerometerEnabled(false);
    EXPECT_EQ(accelerometer.delegate(), nullptr);
    size_t before = layer->readings.size();
    runFor(0.2);
    EXPECT_EQ(layer->readings.size(), before);
    layer->setIsAccelerometerEnabled(true);
    EXPECT_EQ(accelerometer.delegate(), layer.get());

    // Leaving the screen clears the delegate; nothing more arrives.
    director.replaceScene(GxScene::node());
    director.drawScene();
    EXPECT_EQ(accelerometer.delegate(), nullptr);
    before = layer->readings.size();
    runFor(0.2);
    EXPECT_EQ(layer->readings.size(), before);
    EXPECT_TRUE(layer->isAccelerometerEnabled());
}

TEST_F(Nodes, ALeavingLayerLeavesAnotherLayersAccelerometerAlone) {
    foundation::ManualClockScope manual;
    auto& accelerometer = ui::Accelerometer::shared();
    accelerometer.inject(1, 0, 0);
    auto& director = GxDirector::sharedDirector();
    auto scene = GxScene::node();
    auto first = gxMake<TiltLayer>();
    auto second = gxMake<TiltLayer>();
    first->setIsAccelerometerEnabled(true);
    scene->addChild(first);
    director.runWithScene(scene);
    director.drawScene();
    EXPECT_EQ(accelerometer.delegate(), first.get());
    // The last to ask holds it; the first leaving does not take it away.
    second->setIsAccelerometerEnabled(true);
    scene->addChild(second);
    EXPECT_EQ(accelerometer.delegate(), second.get());
    scene->removeChild(first.get(), true);
    EXPECT_EQ(accelerometer.delegate(), second.get());
    // A layer that goes away while it holds the accelerometer lets it go.
    scene->removeChild(second.get(), true);
    EXPECT_EQ(accelerometer.delegate(), nullptr);
    auto orphan = gxMake<TiltLayer>();
    accelerometer.setDelegate(orphan.get());
    orphan.reset();
    EXPECT_EQ(accelerometer.delegate(), nullptr);
    runFor(0.3);  // nothing is told
}

// A director handed no scheduler keeps ticking the one it has.
TEST_F(Nodes, ADirectorHandedNoSchedulerKeepsTickingItsOwn) {
    auto& director = GxDirector::sharedDirector();
    auto before = director.scheduler();
    director.setScheduler(nullptr);
    EXPECT_EQ(director.scheduler(), before);
    EXPECT_EQ(GxEnvironment::shared().scheduler(), before);
    auto scene = GxScene::node();
    int ticks = 0;
    scene->schedule("tick:", [&](float) { ++ticks; });
    director.runWithScene(scene);
    for (int i = 0; i < 3; ++i) director.drawScene();
    EXPECT_GT(ticks, 0);
}

// A director made besides the shared one has a scheduler and an action
// manager of its own: its frames step nothing of the shared one's nodes,
// and what it is given does not reach them.
TEST_F(Nodes, ASecondDirectorsFramesStepNothingOfTheSharedOnesNodes) {
    auto& shared = GxDirector::sharedDirector();
    auto scene = GxScene::node();
    int ticks = 0;
    scene->schedule("tick:", [&](float) { ++ticks; });
    shared.runWithScene(scene);
    for (int i = 0; i < 3; ++i) shared.drawScene();
    ASSERT_GT(ticks, 0);
    const int before = ticks;
    {
        auto second = std::make_shared<GxDirector>();
        EXPECT_NE(second->scheduler().get(), shared.scheduler().get());
        EXPECT_NE(second->actionManager().get(), shared.actionManager().get());
        for (int i = 0; i < 3; ++i) second->drawScene();
        EXPECT_EQ(ticks, before) << "the shared scheduler was stepped by the second director";
        second->setScheduler(std::make_shared<GxScheduler>());
        second->setActionManager(std::make_shared<GxActionManager>());
        EXPECT_EQ(GxEnvironment::shared().scheduler().get(), shared.scheduler().get());
        EXPECT_EQ(GxEnvironment::shared().actionManager().get(), shared.actionManager().get());
    }
    shared.drawScene();
    EXPECT_EQ(ticks, before + 1);
}

// A node's child, as it enters, takes the node out of its parent, or moves
// it under a running node: taken out, nothing of it runs nor hears the
// transition finish, and it runs when added again; moved, it runs there.
// Scenes pushed and popped again before the next frame: the running scene
// stays (or is covered and comes back) whole, its timers going on, and the
// popped scenes, never shown, are let go.
TEST_F(Nodes, ScenesPushedAndPoppedBeforeAFrameLeaveTheRunningOneWhole) {
    auto& director = GxDirector::sharedDirector();
    // 0: one pushed, popped by the running scene as it leaves for it.
    for (int pushes : {1, 2, 0}) {
        SCOPED_TRACE(pushes);
        auto a = recorder<GxScene>("a");
        Ticking ticking("t");
        a->addChild(ticking.node);
        director.runWithScene(a);
        director.drawScene();
        if (pushes == 0) {
            auto popper = gxMake<Meddler>();
            popper->atExit = [&director] { director.popScene(); };
            a->addChild(popper);
        }
        std::weak_ptr<GxScene> b, c;
        {
            auto made = recorder<GxScene>("b");
            made->schedule("b:", [](float) {});
            director.pushScene(made);
            b = made;
            if (pushes == 2) {
                auto more = recorder<GxScene>("c");
                more->schedule("c:", [](float) {});
                director.pushScene(more);
                c = more;
            }
        }
        log.clear();
        if (pushes > 0) director.popScene();
        director.drawScene();
        if (pushes == 2) {
            // Covered by the scene under the popped one, then shown again.
            EXPECT_EQ(director.runningScene(), b.lock());
            EXPECT_EQ(std::count(log.begin(), log.end(), "a:exit"), 1);
            director.popScene();
            director.drawScene();
        }
        EXPECT_EQ(director.runningScene(), a);
        EXPECT_EQ(std::count(log.begin(), log.end(), "a:cleanup"), 0);
        EXPECT_EQ(std::count(log.begin(), log.end(), "t:cleanup"), 0);
        const int before = *ticking.calls;
        director.drawScene();
        EXPECT_EQ(*ticking.calls, before + 1) << "the running scene's timer goes on";
        EXPECT_TRUE(ticking.node->isRunning());
        EXPECT_TRUE(b.expired() && c.expired()) << "a popped scene nobody holds is let go";
        director.end();
    }
}

// A scene replaced and then covered by a pushed one before the next frame
// is off the stack: it is cleaned up as it leaves, and let go.
TEST_F(Nodes, ASceneReplacedThenCoveredBeforeAFrameIsCleanedUpAsItLeaves) {
    auto& director = GxDirector::sharedDirector();
    std::weak_ptr<GxScene> gone;
    {
        auto a = recorder<GxScene>("a");
        a->schedule("a:", [](float) {});
        director.runWithScene(a);
        director.drawScene();
        gone = a;
    }
    auto b = recorder<GxScene>("b"), c = recorder<GxScene>("c");
    director.replaceScene(b);
    director.pushScene(c);
    director.drawScene();
    EXPECT_EQ(director.runningScene(), c);
    EXPECT_EQ(std::count(log.begin(), log.end(), "a:cleanup"), 1);
    EXPECT_TRUE(gone.expired()) << "what it scheduled does not hold it";
    director.popScene();
    director.drawScene();
    EXPECT_EQ(director.runningScene(), b);
    EXPECT_EQ(std::count(log.begin(), log.end(), "c:cleanup"), 1);
}

TEST_F(Nodes, ANodeTakenAwayByItsEnteringChildRunsOnlyInTheTree) {
    auto& director = GxDirector::sharedDirector();
    auto scene = GxScene::node();
    auto home = GxNode::node();
    scene->addChild(home);
    director.runWithScene(scene);
    director.drawScene();
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved" : "taken out");
        log.clear();
        Ticking holder("holder");
        auto meddler = gxMake<Meddler>();
        holder.node->addChild(meddler);
        meddler->atEnter = [&] {
            holder.node->removeFromParentAndCleanup(false);
            if (moved) home->addChild(holder.node);
        };
        scene->addChild(holder.node);
        // A layer that takes touches, taken away the same way, takes none.
        auto layer = GxLayer::node();
        layer->setIsTouchEnabled(true);
        auto layerMeddler = gxMake<Meddler>();
        layer->addChild(layerMeddler);
        layerMeddler->atEnter = [&] {
            layer->removeFromParentAndCleanup(false);
            if (moved) home->addChild(layer);
        };
        scene->addChild(layer);
        EXPECT_EQ(director.touchDispatcher()->findHandler(layer.get()) != nullptr, moved);
        EXPECT_EQ(layer->isRunning(), moved);
        layer->removeFromParentAndCleanup(true);
        for (int i = 0; i < 3; ++i) director.scheduler()->update(0.1f);
        EXPECT_EQ(holder.node->parent(), moved ? home : nullptr);
        EXPECT_EQ(holder.node->isRunning(), moved);
        EXPECT_EQ(meddler->isRunning(), moved);
        EXPECT_EQ(*holder.calls > 0, moved) << "its timer fires outside the tree";
        EXPECT_EQ(std::count(log.begin(), log.end(), "holder:enterDone"), moved ? 1 : 0);
        if (!moved) {
            scene->addChild(holder.node);
            for (int i = 0; i < 3; ++i) director.scheduler()->update(0.1f);
            EXPECT_TRUE(meddler->isRunning());
            EXPECT_GT(*holder.calls, 0);
        }
        holder.node->removeFromParentAndCleanup(true);
    }
}

// A layer whose touches a child turns on or off as it enters, or that a
// child moves elsewhere in the running tree, is registered exactly while it
// runs with touches on: once, and not at all after it leaves.
TEST_F(Nodes, ALayersTouchesChangedByAnEnteringChildHoldWhileItRunsAndGoWhenItLeaves) {
    auto& director = GxDirector::sharedDirector();
    auto scene = GxScene::node();
    auto home = GxNode::node();
    scene->addChild(home);
    director.runWithScene(scene);
    director.drawScene();
    const auto& dispatcher = *director.touchDispatcher();
    struct Case {
        const char* name;
        bool enabledBefore;
        std::function<void(GxLayer&)> atEnter;
        bool enabledAfter;
    };
    const Case cases[] = {
        {"turned off", true, [](GxLayer& l) { l.setIsTouchEnabled(false); }, false},
        {"turned on", false, [](GxLayer& l) { l.setIsTouchEnabled(true); }, true},
        {"moved", true,
         [&home](GxLayer& l) {
             l.removeFromParentAndCleanup(false);
             home->addChild(l.shared_from_this());
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = GxLayer::node();
        layer->setIsTouchEnabled(c.enabledBefore);
        auto meddler = gxMake<Meddler>();
        layer->addChild(meddler);
        meddler->atEnter = [&c, l = layer.get()] { c.atEnter(*l); };
        scene->addChild(layer);
        ASSERT_TRUE(layer->isRunning());
        EXPECT_EQ(layer->isTouchEnabled(), c.enabledAfter);
        auto handlers = [&] {
            return std::count_if(dispatcher.standardHandlers().begin(), dispatcher.standardHandlers().end(),
                                 [&](const auto& h) { return h->delegate().get() == layer.get(); });
        };
        EXPECT_EQ(handlers(), c.enabledAfter ? 1 : 0);
        std::weak_ptr<GxLayer> gone = layer;
        layer->removeFromParentAndCleanup(true);
        EXPECT_EQ(handlers(), 0) << "left, it takes no touches";
        layer.reset();
        EXPECT_TRUE(gone.expired()) << "the dispatcher holds no layer that left";
    }
}
