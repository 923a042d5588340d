#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include "lib/engine2d/actions/GxActionTransform.h"
#include "lib/engine2d/actions/GxActionWrappers.h"
#include "lib/engine2d/misc/GxProgressTimer.h"
#include "lib/engine2d/nodes/GxCamera.h"
#include "lib/engine2d/sprites/GxSprite.h"
#include "lib/engine2d/transitions/GxTransition.h"
#include "lib/engine2d/transitions/GxTransitionGrid.h"
#include "lib/engine2d/transitions/GxTransitionProgress.h"
#include "platform/foundation/Assert.h"
#include "tests/lib/engine2d/transitions/TransitionFixture.h"

using namespace engine2d;
using engine2d::testing_transitions::Px;
using engine2d::testing_transitions::TransitionTest;

namespace {

using Maker = std::function<std::shared_ptr<GxTransitionScene>(float, std::shared_ptr<GxScene>)>;

struct Named {
    const char* name;
    Maker make;
};

template <class T>
Named named(const char* name) {
    return {name, [](float d, std::shared_ptr<GxScene> s) { return T::transitionWithDuration(d, std::move(s)); }};
}

// Every transition built here.
std::vector<Named> allTransitions() {
    return {
        named<GxTransitionRotoZoom>("RotoZoom"),
        named<GxTransitionJumpZoom>("JumpZoom"),
        named<GxTransitionMoveInL>("MoveInL"),
        named<GxTransitionMoveInR>("MoveInR"),
        named<GxTransitionMoveInT>("MoveInT"),
        named<GxTransitionMoveInB>("MoveInB"),
        named<GxTransitionSlideInL>("SlideInL"),
        named<GxTransitionSlideInR>("SlideInR"),
        named<GxTransitionSlideInT>("SlideInT"),
        named<GxTransitionSlideInB>("SlideInB"),
        named<GxTransitionShrinkGrow>("ShrinkGrow"),
        named<GxTransitionFlipX>("FlipX"),
        named<GxTransitionFlipY>("FlipY"),
        named<GxTransitionFlipAngular>("FlipAngular"),
        named<GxTransitionZoomFlipX>("ZoomFlipX"),
        named<GxTransitionZoomFlipY>("ZoomFlipY"),
        named<GxTransitionZoomFlipAngular>("ZoomFlipAngular"),
        named<GxTransitionFade>("Fade"),
        named<GxTransitionCrossFade>("CrossFade"),
        named<GxTransitionProgressRadialCCW>("ProgressRadialCCW"),
        named<GxTransitionProgressRadialCW>("ProgressRadialCW"),
        named<GxTransitionProgressHorizontal>("ProgressHorizontal"),
        named<GxTransitionProgressVertical>("ProgressVertical"),
        named<GxTransitionProgressInOut>("ProgressInOut"),
        named<GxTransitionProgressOutIn>("ProgressOutIn"),
        named<GxTransitionTurnOffTiles>("TurnOffTiles"),
        named<GxTransitionSplitCols>("SplitCols"),
        named<GxTransitionSplitRows>("SplitRows"),
        named<GxTransitionFadeTR>("FadeTR"),
        named<GxTransitionFadeBL>("FadeBL"),
        named<GxTransitionFadeUp>("FadeUp"),
        named<GxTransitionFadeDown>("FadeDown"),
        {"PageTurn",
         [](float d, std::shared_ptr<GxScene> s) {
             return GxTransitionPageTurn::transitionWithDuration(d, std::move(s), false);
         }},
        {"PageTurnBackwards",
         [](float d, std::shared_ptr<GxScene> s) {
             return GxTransitionPageTurn::transitionWithDuration(d, std::move(s), true);
         }},
    };
}

bool near(const Px& p, const Px& want, int tolerance) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(p[i]) - int(want[i])) > tolerance) return false;
    return true;
}

using Transitions = TransitionTest;

TEST_F(Transitions, AFadeCallsBothScenesInOrderAndLeavesTheIncomingSceneRunning) {
    REQUIRE_GL();
    auto a = scene("A", kBlue), b = scene("B", kGreen);
    director().runWithScene(a);
    frame(0);
    log_.clear();

    auto t = GxTransitionFade::transitionWithDuration(1, b, gxColor3B{255, 0, 0});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->outScene(), a);
    EXPECT_EQ(t->inScene(), b);
    EXPECT_TRUE(t->inSceneOnTop());
    EXPECT_EQ(t->color(), (gxColor4B{255, 0, 0, 0}));
    EXPECT_FALSE(director().touchDispatcher()->dispatchEvents()) << "touches are off from the start";

    director().replaceScene(t);
    frame(0.1);
    ASSERT_EQ(director().runningScene(), t);
    EXPECT_EQ(log_, (std::vector<std::string>{"A onExitTransitionDidStart", "B onEnter"}));
    auto layer = t->getChildByTag(kGxSceneFadeTag);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->zOrder(), 2);
    EXPECT_FALSE(b->visible());
    EXPECT_EQ(pixel(10, 10), (Px{0, 0, 255, 255})) << "the outgoing scene shows first";

    // Half way the red layer covers everything and the scenes have changed places.
    for (int i = 0; i < 6; ++i) frame(0.1);
    EXPECT_TRUE(near(pixel(10, 10), Px{255, 0, 0, 255}, 30)) << int(pixel(10, 10)[0]) << "," << int(pixel(10, 10)[2]);
    EXPECT_TRUE(b->visible());
    EXPECT_FALSE(a->visible());
    EXPECT_FALSE(director().touchDispatcher()->dispatchEvents());

    ASSERT_TRUE(runUntilRunning(b));
    EXPECT_EQ(log_, (std::vector<std::string>{"A onExitTransitionDidStart", "B onEnter", "A onExit",
                                              "B onEnterTransitionDidFinish", "A cleanup"}));
    EXPECT_EQ(director().sceneCount(), 1u);
    EXPECT_TRUE(a->visible()) << "the outgoing scene is made visible again after the swap";
    EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
    EXPECT_EQ(t->getChildByTag(kGxSceneFadeTag), nullptr) << "the colour layer leaves with the transition";
    frame(0.1);
    EXPECT_EQ(pixel(10, 10), (Px{0, 255, 0, 255}));
}

TEST_F(Transitions, APushedTransitionKeepsTheOutgoingSceneUncleanedOnTheStack) {
    REQUIRE_GL();
    auto a = scene("A", kBlue), b = scene("B", kGreen);
    director().runWithScene(a);
    frame(0);
    auto t = GxTransitionFade::transitionWithDuration(0.4f, b);
    EXPECT_EQ(t->color(), (gxColor4B{0, 0, 0, 0})) << "black unless a colour is given";
    director().pushScene(t);
    ASSERT_TRUE(runUntilRunning(b));
    EXPECT_EQ(director().sceneCount(), 2u);
    EXPECT_FALSE(t->sendCleanupToScene());
    for (const auto& call : log_) EXPECT_NE(call, "A cleanup");
    director().popScene();
    frame(0.1);
    EXPECT_EQ(director().runningScene(), a);
    EXPECT_EQ(pixel(10, 10), (Px{0, 0, 255, 255}));
}

// Pushed over a scene and popped before it is through: the covered scene
// comes back as it was, with its own actions and none of the transition's.
TEST_F(Transitions, APushedTransitionPoppedHalfWayGivesTheCoveredSceneBackAsItWas) {
    REQUIRE_GL();
    for (const Named& n : allTransitions()) {
        SCOPED_TRACE(n.name);
        auto a = running("A", kBlue), b = scene("B", kGreen);
        a->runAction(GxDelayTime::actionWithDuration(100));
        director().pushScene(n.make(1, b));
        frame(0.1);
        frame(0.4);
        ASSERT_NE(director().runningScene(), b) << "still under way";
        director().popScene();
        frame(0.1);
        ASSERT_EQ(director().runningScene(), a);
        frame(1);  // a transition's action left on it would carry on here
        expectBackAsItWas(*a);
        EXPECT_EQ(pixel(1, 1), (Px{0, 0, 255, 255}));
        restart();
    }
}

// A scene pushed over a transition under way, then popped: the popped scene
// leaves, and the transition carries on to its end and gives the scene it
// covers back as it was.
TEST_F(Transitions, ATransitionCoveredByAPushedSceneCarriesOnWhenUncovered) {
    REQUIRE_GL();
    for (const Named& n : allTransitions()) {
        SCOPED_TRACE(n.name);
        auto a = running("A", kBlue), b = scene("B", kGreen), c = scene("C", gxColor4B{255, 0, 0, 255});
        a->runAction(GxDelayTime::actionWithDuration(100));
        c->runAction(GxDelayTime::actionWithDuration(100));
        auto t = n.make(1, b);
        director().pushScene(t);
        frame(0.1);
        frame(0.4);
        ASSERT_EQ(director().runningScene(), t) << "still under way";
        director().pushScene(c);
        frame(0.1);
        ASSERT_EQ(director().runningScene(), c);
        EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
        EXPECT_EQ(pixel(24, 16), (Px{255, 0, 0, 255}));
        log_.clear();
        director().popScene();
        frame(0.1);
        ASSERT_EQ(director().runningScene(), t);
        EXPECT_FALSE(c->isRunning());
        EXPECT_EQ(c->numberOfRunningActions(), 0u);
        EXPECT_FALSE(director().touchDispatcher()->dispatchEvents());
        ASSERT_TRUE(runUntilRunning(b, 0.1, 30)) << "finished within the duration and a few frames";
        EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
        for (const auto& call : log_) EXPECT_NE(call, "A cleanup");
        frame(0.1);
        EXPECT_EQ(pixel(24, 16), (Px{0, 255, 0, 255}));
        EXPECT_EQ(pixel(1, 1), (Px{0, 255, 0, 255}));

        director().popScene();
        frame(0.1);
        ASSERT_EQ(director().runningScene(), a);
        frame(1);
        expectBackAsItWas(*a);
        restart();
    }
}

// Popped while covered (two pops before a frame): the transition never runs
// again, and the scene it covered comes back as it was.
TEST_F(Transitions, ATransitionPoppedWhileCoveredGivesTheCoveredSceneBack) {
    REQUIRE_GL();
    for (const Named& n : allTransitions()) {
        SCOPED_TRACE(n.name);
        auto a = running("A", kBlue), b = scene("B", kGreen), c = scene("C", gxColor4B{255, 0, 0, 255});
        a->runAction(GxDelayTime::actionWithDuration(100));
        director().pushScene(n.make(1, b));
        frame(0.1);
        frame(0.4);
        director().pushScene(c);
        frame(0.1);
        ASSERT_EQ(director().runningScene(), c);
        log_.clear();
        director().popScene();
        director().popScene();
        frame(0.1);
        ASSERT_EQ(director().runningScene(), a);
        frame(1);  // a transition's action left on it would carry on here
        EXPECT_FALSE(b->isRunning());
        for (const auto& call : log_) EXPECT_NE(call, "A cleanup");
        EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
        expectBackAsItWas(*a);
        restart();
    }
}

// A transition needs an incoming scene other than the one it replaces:
// without one it is not made, and touches stay on.
TEST_F(Transitions, ATransitionWithoutAnotherSceneToShowIsNotMade) {
    REQUIRE_GL();
    auto a = running("A", kBlue);
    for (const Named& n : allTransitions()) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(n.make(1, nullptr), nullptr);
        EXPECT_EQ(n.make(1, a), nullptr);
        EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
    }
    frame(0.1);
    EXPECT_EQ(director().runningScene(), a);
    EXPECT_EQ(pixel(24, 16), (Px{0, 0, 255, 255}));
}

// A transition kept by a caller and put under a node of one of its own
// scenes would draw and enter itself without end: it is refused, and the
// frames go on.
TEST_F(Transitions, ATransitionIsNotTakenUnderANode) {
    REQUIRE_GL();
    for (const Named& n : allTransitions()) {
        SCOPED_TRACE(n.name);
        auto a = running("A", kBlue), b = scene("B", kGreen);
        auto t = n.make(1, b);
        ASSERT_NE(t, nullptr);
        director().replaceScene(t);
        frame(0.1);
        ASSERT_EQ(director().runningScene(), t);
        std::vector<std::string> reported;
        auto old = foundation::setAssertionHandler(
            [&](const foundation::AssertionFailure& failure) { reported.push_back(failure.message); });
        for (GxScene* under : {static_cast<GxScene*>(a.get()), static_cast<GxScene*>(b.get())}) {
            const auto children = under->childrenCount();
            under->addChild(t);
            EXPECT_EQ(t->parent(), nullptr);
            EXPECT_EQ(under->childrenCount(), children);
        }
        foundation::setAssertionHandler(old);
        ASSERT_EQ(reported.size(), 2u);
        EXPECT_NE(reported[0].find("transition"), std::string::npos) << reported[0];
        frame(0.1);
        EXPECT_TRUE(runUntilRunning(b));
        EXPECT_EQ(pixel(24, 16), (Px{0, 255, 0, 255}));
        restart();
    }
}

TEST_F(Transitions, WithoutARunningSceneEveryTransitionCompletesOnTheIncomingSceneAlone) {
    REQUIRE_GL();
    for (const Named& n : allTransitions()) {
        SCOPED_TRACE(n.name);
        log_.clear();
        auto b = scene("B", kGreen);
        auto t = n.make(1, b);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->outScene(), nullptr);
        director().runWithScene(t);
        ASSERT_TRUE(runUntilRunning(b, 0.1, 30)) << "finished within the duration and a few frames";
        EXPECT_EQ(log_, (std::vector<std::string>{"B onEnter", "B onEnterTransitionDidFinish"}));
        EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
        frame(0.1);
        EXPECT_EQ(pixel(24, 16), (Px{0, 255, 0, 255}));
        restart();
    }
}

TEST_F(Transitions, EveryTransitionEndsWithTheIncomingSceneShownAndTheOutgoingSceneReset) {
    REQUIRE_GL();
    for (const Named& n : allTransitions()) {
        SCOPED_TRACE(n.name);
        auto a = scene("A", kBlue), b = scene("B", kGreen);
        director().runWithScene(a);
        frame(0);
        log_.clear();
        auto t = n.make(1, b);
        director().replaceScene(t);
        frame(0.1);
        ASSERT_EQ(director().runningScene(), t);
        frame(0.5);  // somewhere in the middle: something of both may show
        ASSERT_TRUE(runUntilRunning(b, 0.1, 30));
        EXPECT_TRUE(a->visible());
        EXPECT_EQ(a->position(), (Point{0, 0}));
        EXPECT_EQ(a->scale(), 1.0f);
        EXPECT_EQ(a->rotation(), 0.0f);
        EXPECT_TRUE(b->visible());
        EXPECT_EQ(b->position(), (Point{0, 0}));
        EXPECT_EQ(b->scale(), 1.0f);
        EXPECT_EQ(log_.back(), "A cleanup");
        EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
        frame(0.1);
        EXPECT_EQ(pixel(24, 16), (Px{0, 255, 0, 255}));
        EXPECT_EQ(pixel(1, 1), (Px{0, 255, 0, 255}));
        restart();
    }
}

TEST_F(Transitions, MovesAndSlidesStartTheIncomingSceneOffTheWindow) {
    REQUIRE_GL();
    const float w = kW, h = kH;
    struct Case {
        Named transition;
        Point inStart;
        bool inOnTop;
    };
    const Case cases[] = {
        {named<GxTransitionMoveInL>("MoveInL"), {-w, 0}, true},
        {named<GxTransitionMoveInR>("MoveInR"), {w, 0}, true},
        {named<GxTransitionMoveInT>("MoveInT"), {0, h}, true},
        {named<GxTransitionMoveInB>("MoveInB"), {0, -h}, true},
        // Half a point short of the window.
        {named<GxTransitionSlideInL>("SlideInL"), {-(w - 0.5f), 0}, false},
        {named<GxTransitionSlideInR>("SlideInR"), {w - 0.5f, 0}, true},
        {named<GxTransitionSlideInT>("SlideInT"), {0, h - 0.5f}, false},
        {named<GxTransitionSlideInB>("SlideInB"), {0, -(h - 0.5f)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transition.name);
        auto a = scene("A", kBlue), b = scene("B", kGreen);
        director().runWithScene(a);
        frame(0);
        auto t = c.transition.make(1, b);
        EXPECT_EQ(t->inSceneOnTop(), c.inOnTop);
        director().replaceScene(t);
        frame(0.1);
        EXPECT_EQ(b->position(), c.inStart);
        // Slides push the outgoing scene by the same amount; moves leave it.
        frame(0.1);
        frame(0.2);
        bool slides = c.inStart.x != 0 ? std::abs(c.inStart.x) < w : std::abs(c.inStart.y) < h;
        Point inMoved{b->position().x - c.inStart.x, b->position().y - c.inStart.y};
        EXPECT_TRUE(inMoved.x != 0 || inMoved.y != 0);
        if (slides) {
            EXPECT_NEAR(a->position().x, inMoved.x, 1e-4);
            EXPECT_NEAR(a->position().y, inMoved.y, 1e-4);
        } else
            EXPECT_EQ(a->position(), (Point{0, 0}));
        ASSERT_TRUE(runUntilRunning(b, 0.1, 30));
        restart();
    }
}

using OrientedMaker = std::function<std::shared_ptr<GxTransitionScene>(std::shared_ptr<GxScene>, int)>;

template <class T>
OrientedMaker oriented() {
    return [](std::shared_ptr<GxScene> s, int o) { return T::transitionWithDuration(2, std::move(s), o); };
}

// The flips turn the scenes with camera orbits; the orientation decides the
// side the camera goes round.
TEST_F(Transitions, FlipsTurnTheCameraToTheSideTheOrientationGives) {
    REQUIRE_GL();
    struct Case {
        const char* name;
        OrientedMaker make;
        int orientation;
        char axis;     // the eye coordinate the orbit moves
        float inSign;  // its sign on the incoming scene half way through its turn
        bool zoom;
    };
    const Case cases[] = {
        {"FlipX 1", oriented<GxTransitionFlipX>(), 1, 'x', -1, false},
        {"FlipX 0", oriented<GxTransitionFlipX>(), 0, 'x', +1, false},
        {"FlipY 0", oriented<GxTransitionFlipY>(), 0, 'y', -1, false},
        {"FlipY 1", oriented<GxTransitionFlipY>(), 1, 'y', +1, false},
        {"FlipAngular 1", oriented<GxTransitionFlipAngular>(), 1, 'x', -1, false},
        {"ZoomFlipX 1", oriented<GxTransitionZoomFlipX>(), 1, 'x', -1, true},
        {"ZoomFlipY 1", oriented<GxTransitionZoomFlipY>(), 1, 'y', +1, true},
        {"ZoomFlipAngular 0", oriented<GxTransitionZoomFlipAngular>(), 0, 'x', +1, true},
    };
    auto eye = [](GxScene& s, char axis) {
        float x, y, z;
        s.camera()->eye(&x, &y, &z);
        return axis == 'x' ? x : y;
    };
    {
        // The oriented base only stores the orientation.
        auto t = GxTransitionSceneOriented::transitionWithDuration(1, GxScene::node(), 1);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->orientation(), 1);
        director().touchDispatcher()->setDispatchEvents(true);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = scene("A", kBlue), b = scene("B", kGreen);
        director().runWithScene(a);
        frame(0);
        auto t = c.make(b, c.orientation);
        EXPECT_EQ(static_cast<GxTransitionSceneOriented&>(*t).orientation(), c.orientation);
        director().replaceScene(t);
        frame(0.1);
        EXPECT_FALSE(b->visible());
        EXPECT_EQ(b->scale(), c.zoom ? 0.5f : 1.0f);
        for (int i = 0; i < 5; ++i) frame(0.1);  // the outgoing scene's turn is under way
        // The camera's eye lies a tiny distance off the centre: only its side counts.
        EXPECT_GT(eye(*a, c.axis) * -c.inSign, 0.0f) << "the outgoing scene turns the other way";
        EXPECT_FALSE(b->visible());
        for (int i = 0; i < 10; ++i) frame(0.1);  // the incoming scene's turn is under way
        EXPECT_TRUE(b->visible());
        EXPECT_FALSE(a->visible());
        EXPECT_GT(eye(*b, c.axis) * c.inSign, 0.0f);
        if (c.zoom) {
            EXPECT_GT(b->scale(), 0.5f);
            EXPECT_LT(b->scale(), 1.0f);
        }
        ASSERT_TRUE(runUntilRunning(b, 0.1, 30));
        float x, y, z;
        b->camera()->eye(&x, &y, &z);
        EXPECT_EQ(x, 0.0f) << "finish restores the camera";
        EXPECT_EQ(y, 0.0f);
        restart();
    }
}

TEST_F(Transitions, ATransitionCutShortLetsGoOfBothScenesAndGivesTouchesBack) {
    REQUIRE_GL();
    auto& touches = *director().touchDispatcher();
    auto a = scene("A", kBlue), b = scene("B", kGreen), c = scene("C", kBlue);
    director().runWithScene(a);
    frame(0);
    std::weak_ptr<GxScene> weakA = a, weakB = b;

    // Cut short by a plain scene: both scenes leave, nothing keeps stepping
    // their actions, and touches come back with the new scene.
    {
        auto t1 = GxTransitionShrinkGrow::transitionWithDuration(1, b);
        director().replaceScene(t1);
        frame(0.1);
        frame(0.1);
        EXPECT_FALSE(touches.dispatchEvents());
        EXPECT_EQ(b->numberOfRunningActions(), 1u);
        log_.clear();
        director().replaceScene(c);
        frame(0.1);
        EXPECT_EQ(director().runningScene(), c);
        EXPECT_TRUE(touches.dispatchEvents());
        EXPECT_EQ(log_, (std::vector<std::string>{"A onExit", "B onExit", "B cleanup", "A cleanup", "C onEnter",
                                                  "C onEnterTransitionDidFinish"}))
            << "the scene that cut the transition short enters like any other";
        EXPECT_EQ(b->numberOfRunningActions(), 0u);
        EXPECT_EQ(a->numberOfRunningActions(), 0u);
    }
    a.reset();
    b.reset();
    EXPECT_TRUE(weakA.expired());
    EXPECT_TRUE(weakB.expired()) << "no action holds the incoming scene";

    // Cut short by another transition: still off while that one runs.
    auto t2 = GxTransitionMoveInR::transitionWithDuration(1, scene("D", kGreen));
    director().replaceScene(t2);
    frame(0.1);
    auto t3 = GxTransitionSlideInB::transitionWithDuration(1, scene("E", kBlue));
    director().replaceScene(t3);
    frame(0.1);
    EXPECT_EQ(director().runningScene(), t3);
    EXPECT_FALSE(touches.dispatchEvents());
    auto f = scene("F", kGreen);
    director().replaceScene(f);
    frame(0.1);
    EXPECT_EQ(director().runningScene(), f);
    EXPECT_TRUE(touches.dispatchEvents());
}

// The scenes of a transition cut short half-way are shown later on their
// own: each shows whole, not as the transition left it (hidden, moved,
// shrunk or curled through a grid).
TEST_F(Transitions, TheScenesOfATransitionCutShortShowWholeLater) {
    REQUIRE_GL();
    for (const Named& n : allTransitions()) {
        SCOPED_TRACE(n.name);
        auto a = scene("A", kBlue), b = scene("B", kGreen), c = scene("C", gxColor4B{255, 0, 0, 255});
        director().runWithScene(a);
        frame(0);
        auto t = n.make(1, b);
        ASSERT_NE(t, nullptr);
        director().replaceScene(t);
        frame(0.1);
        frame(0.3);
        director().replaceScene(c);
        frame(0.1);
        ASSERT_EQ(director().runningScene(), c);
        director().replaceScene(b);
        frame(0.1);
        frame(0.1);
        ASSERT_EQ(director().runningScene(), b);
        EXPECT_TRUE(b->visible());
        EXPECT_EQ(b->position(), (Point{0, 0}));
        EXPECT_EQ(b->scale(), 1.0f);
        EXPECT_EQ(b->rotation(), 0.0f);
        EXPECT_TRUE(!b->grid() || !b->grid()->active());
        EXPECT_EQ(pixel(24, 16), (Px{0, 255, 0, 255}));
        EXPECT_EQ(pixel(1, 1), (Px{0, 255, 0, 255}));
        EXPECT_EQ(pixel(kW - 2, kH - 2), (Px{0, 255, 0, 255}));
        director().replaceScene(a);
        frame(0.1);
        frame(0.1);
        ASSERT_EQ(director().runningScene(), a);
        EXPECT_TRUE(a->visible());
        EXPECT_EQ(a->position(), (Point{0, 0}));
        EXPECT_EQ(a->scale(), 1.0f);
        EXPECT_EQ(a->rotation(), 0.0f);
        EXPECT_TRUE(!a->grid() || !a->grid()->active());
        EXPECT_EQ(pixel(24, 16), (Px{0, 0, 255, 255}));
        EXPECT_EQ(pixel(1, 1), (Px{0, 0, 255, 255}));
        EXPECT_EQ(pixel(kW - 2, kH - 2), (Px{0, 0, 255, 255}));
        restart();
    }
}

// A transition under way (A to B) is replaced by a change to one of its own
// scenes: a transition to B, B itself, or a transition back to A. The scene
// changed to ends up running once, with its own action and none of the
// first transition's, and shows whole.
TEST_F(Transitions, AChangeToASceneOfATransitionUnderWayLeavesThatSceneRunning) {
    REQUIRE_GL();
    struct Case {
        const char* name;
        bool toA, plain;
    };
    for (const Case& c : {Case{"to B by transition", false, false}, Case{"to B itself", false, true},
                          Case{"back to A by transition", true, false}}) {
        SCOPED_TRACE(c.name);
        auto a = scene("A", kBlue), b = scene("B", kGreen);
        for (const auto& s : {a, b})
            s->runAction(GxRepeatForever::actionWithAction(GxRotateBy::actionWithDuration(1, 0)));
        director().runWithScene(a);
        frame(0);
        auto t1 = GxTransitionShrinkGrow::transitionWithDuration(1, b);
        director().replaceScene(t1);
        frame(0.1);
        frame(0.3);
        const auto& target = c.toA ? a : b;
        std::shared_ptr<GxScene> change = target;
        if (!c.plain) change = GxTransitionMoveInR::transitionWithDuration(0.5f, target);
        ASSERT_NE(change, nullptr);
        log_.clear();
        director().replaceScene(change);
        t1.reset();
        change.reset();
        ASSERT_TRUE(runUntilRunning(target, 0.1, 40));
        frame(0.1);
        frame(0.1);
        EXPECT_TRUE(target->isRunning());
        EXPECT_EQ(target->numberOfRunningActions(), 1u);
        EXPECT_EQ(target->scale(), 1.0f);
        EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
        EXPECT_EQ(pixel(24, 16), (c.toA ? Px{0, 0, 255, 255} : Px{0, 255, 0, 255}));
        EXPECT_EQ(pixel(1, 1), (c.toA ? Px{0, 0, 255, 255} : Px{0, 255, 0, 255}));
        // Told once that its entrance is over, whichever way it came to run.
        const std::string finished = std::string(c.toA ? "A" : "B") + " onEnterTransitionDidFinish";
        EXPECT_EQ(std::count(log_.begin(), log_.end(), finished), 1) << testing::PrintToString(log_);
        restart();
    }
}

// The incoming scene is told its entrance is over from inside the director's
// switch away from the transition. A scene change it asks for there is made
// once the switch is done, from the incoming scene: it leaves (or is covered)
// as any running scene does, its timers stop, and nothing is entered twice.
TEST_F(Transitions, AnIncomingSceneThatMovesOnAsItsEntranceEndsLeavesTheStageWhole) {
    REQUIRE_GL();
    constexpr gxColor4B kRed{255, 0, 0, 255};
    for (bool push : {false, true}) {
        SCOPED_TRACE(push ? "pushes" : "replaces");
        auto a = scene("A", kBlue), b = scene("B", kGreen), c = scene("C", kRed);
        int ticks = 0;
        b->schedule(
            "count:", [&](float) { ++ticks; }, 0);
        director().runWithScene(a);
        frame(0);
        b->whenEntranceEnds = [&, c, push] {
            if (push)
                director().pushScene(c);
            else
                director().replaceScene(c);
        };
        director().replaceScene(GxTransitionMoveInR::transitionWithDuration(0.5f, b));
        log_.clear();
        ASSERT_TRUE(runUntilRunning(c, 0.1, 30));
        frame(0.1);
        EXPECT_FALSE(b->isRunning()) << testing::PrintToString(log_);
        const int ticksThen = ticks;
        frame(0.1);
        frame(0.1);
        EXPECT_EQ(ticks, ticksThen) << "the incoming scene's timers stopped with it";
        EXPECT_EQ(std::count(log_.begin(), log_.end(), "B onEnter"), 1);
        EXPECT_EQ(std::count(log_.begin(), log_.end(), "B onExit"), 1);
        EXPECT_EQ(director().sceneCount(), push ? 2u : 1u);
        EXPECT_EQ(pixel(24, 16), (Px{255, 0, 0, 255}));
        EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
        if (push) {
            director().popScene();
            ASSERT_TRUE(runUntilRunning(b, 0.1, 10));
            frame(0.1);
            EXPECT_GT(ticks, ticksThen) << "uncovered, it runs again";
            EXPECT_EQ(pixel(24, 16), (Px{0, 255, 0, 255}));
        }
        restart();
    }
}

TEST_F(Transitions, AnIncomingSceneThatStartsAnotherTransitionAsItsEntranceEndsIsItsOutgoingScene) {
    REQUIRE_GL();
    constexpr gxColor4B kRed{255, 0, 0, 255};
    auto a = scene("A", kBlue), b = scene("B", kGreen), c = scene("C", kRed);
    director().runWithScene(a);
    frame(0);
    auto first = GxTransitionMoveInR::transitionWithDuration(0.5f, b);
    std::shared_ptr<GxTransitionScene> second;
    b->whenEntranceEnds = [&] {
        second = GxTransitionFade::transitionWithDuration(0.5f, c);
        director().replaceScene(second);
    };
    director().replaceScene(first);
    log_.clear();
    ASSERT_TRUE(runUntilRunning(c, 0.1, 40));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->outScene(), b) << "the first transition had left the stage";
    frame(0.1);
    EXPECT_FALSE(first->isRunning());
    EXPECT_FALSE(b->isRunning());
    EXPECT_TRUE(c->isRunning());
    for (const char* call : {"B onEnter", "B onExit", "B onExitTransitionDidStart", "C onEnter"})
        EXPECT_EQ(std::count(log_.begin(), log_.end(), call), 1) << call << " " << testing::PrintToString(log_);
    EXPECT_EQ(director().sceneCount(), 1u);
    EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
    EXPECT_EQ(pixel(24, 16), (Px{255, 0, 0, 255}));
}

// A transition made to B is installed only after B itself has come to run:
// B runs on with its own action and shows.
TEST_F(Transitions, ATransitionInstalledOverItsOwnIncomingSceneLeavesItRunning) {
    REQUIRE_GL();
    for (const Named& n : allTransitions()) {
        SCOPED_TRACE(n.name);
        auto a = scene("A", kBlue), b = scene("B", kGreen);
        b->runAction(GxRepeatForever::actionWithAction(GxRotateBy::actionWithDuration(1, 0)));
        director().runWithScene(a);
        frame(0);
        auto t = n.make(0.5f, b);
        ASSERT_NE(t, nullptr);
        director().replaceScene(b);
        frame(0.1);
        ASSERT_EQ(director().runningScene(), b);
        director().replaceScene(t);
        t.reset();
        frame(0.1);
        ASSERT_TRUE(runUntilRunning(b, 0.1, 30));
        frame(0.1);
        EXPECT_TRUE(b->isRunning());
        EXPECT_EQ(b->numberOfRunningActions(), 1u);
        EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
        EXPECT_EQ(pixel(24, 16), (Px{0, 255, 0, 255}));
        restart();
    }
}

TEST_F(Transitions, ProgressTransitionsWipeAPictureWithTheirOwnTimer) {
    REQUIRE_GL();
    struct Case {
        Named transition;
        int type;
        bool reverse;
        Point midpoint, rate;
        float from, to;
        bool picturesIncoming;
    };
    const Case cases[] = {
        {named<GxTransitionProgressRadialCCW>("RadialCCW"),
         kGxProgressTimerTypeRadial,
         false,
         {0.5f, 0.5f},
         {1, 1},
         100,
         0,
         false},
        {named<GxTransitionProgressRadialCW>("RadialCW"),
         kGxProgressTimerTypeRadial,
         true,
         {0.5f, 0.5f},
         {1, 1},
         100,
         0,
         false},
        {named<GxTransitionProgressHorizontal>("Horizontal"),
         kGxProgressTimerTypeBar,
         false,
         {1, 0},
         {1, 0},
         100,
         0,
         false},
        {named<GxTransitionProgressVertical>("Vertical"),
         kGxProgressTimerTypeBar,
         false,
         {0, 0},
         {0, 1},
         100,
         0,
         false},
        {named<GxTransitionProgressInOut>("InOut"), kGxProgressTimerTypeBar, false, {0.5f, 0.5f}, {1, 1}, 0, 100, true},
        {named<GxTransitionProgressOutIn>("OutIn"),
         kGxProgressTimerTypeBar,
         false,
         {0.5f, 0.5f},
         {1, 1},
         100,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transition.name);
        auto a = scene("A", kBlue), b = scene("B", kGreen);
        director().runWithScene(a);
        frame(0);
        auto t = std::static_pointer_cast<GxTransitionProgress>(c.transition.make(1, b));
        EXPECT_FALSE(t->inSceneOnTop());
        director().replaceScene(t);
        frame(0.1);
        ASSERT_EQ(director().runningScene(), t);
        EXPECT_EQ(t->from(), c.from);
        EXPECT_EQ(t->to(), c.to);
        EXPECT_EQ(t->sceneToBeModified(), c.picturesIncoming ? static_cast<GxScene*>(b.get()) : a.get());
        EXPECT_EQ(a->visible(), c.picturesIncoming) << "a pictured outgoing scene hides behind its picture";
        EXPECT_TRUE(b->visible());
        for (int f = 0; f < 2; ++f) {
            EXPECT_EQ(pixel(2, 2), (Px{0, 0, 255, 255})) << "frame " << f << " shows the outgoing scene whole";
            EXPECT_EQ(pixel(kW - 3, kH - 3), (Px{0, 0, 255, 255})) << "frame " << f;
            if (f == 0) frame(0.1);
        }

        auto node = std::dynamic_pointer_cast<GxProgressTimer>(t->getChildByTag(kGxSceneProgressTag));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->zOrder(), 2);
        EXPECT_EQ(node->type(), c.type);
        if (c.type == kGxProgressTimerTypeRadial) {
            EXPECT_EQ(node->reverseDirection(), c.reverse);
        }
        if (c.type == kGxProgressTimerTypeBar) {
            EXPECT_EQ(node->midpoint(), c.midpoint);
            EXPECT_EQ(node->barChangeRate(), c.rate);
        }
        EXPECT_EQ(node->percentage(), c.from) << "the first frame shows the start";
        EXPECT_TRUE(node->sprite()->flipY());
        EXPECT_EQ(node->position(), (Point{kW / 2.0f, kH / 2.0f}));
        EXPECT_EQ(node->anchorPoint(), (Point{0.5f, 0.5f}));

        for (int i = 0; i < 5; ++i) frame(0.1);
        EXPECT_GT(node->percentage(), 20);
        EXPECT_LT(node->percentage(), 80);
        ASSERT_TRUE(runUntilRunning(b, 0.1, 30));
        EXPECT_EQ(node->percentage(), c.to);
        EXPECT_EQ(t->getChildByTag(kGxSceneProgressTag), nullptr);
        restart();
    }
}

TEST_F(Transitions, HalfWayTheHorizontalWipeShowsThePictureOnOneSideAndTheIncomingSceneOnTheOther) {
    REQUIRE_GL();
    // The outgoing scene: blue with a red top half, to see the picture upright.
    auto a = scene("A", kBlue), b = scene("B", kGreen);
    auto top = GxLayerColor::layerWithColor(gxColor4B{255, 0, 0, 255}, kW, kH / 2.0f);
    top->setPosition(Point{0, kH / 2.0f});
    a->addChild(top);
    director().runWithScene(a);
    frame(0);
    auto t = GxTransitionProgressHorizontal::transitionWithDuration(1, b);
    director().replaceScene(t);
    frame(0.1);
    frame(0.1);
    EXPECT_EQ(pixel(2, 2), (Px{0, 0, 255, 255})) << "at the start the picture covers the window";
    EXPECT_EQ(pixel(2, kH - 3), (Px{255, 0, 0, 255})) << "upright";
    for (int i = 0; i < 5; ++i) frame(0.1);  // about half way
    EXPECT_EQ(pixel(2, 2), (Px{0, 255, 0, 255})) << "the wiped side shows the incoming scene";
    EXPECT_EQ(pixel(kW - 3, 2), (Px{0, 0, 255, 255})) << "the rest is still the picture";
    EXPECT_EQ(pixel(kW - 3, kH - 3), (Px{255, 0, 0, 255}));
}

TEST_F(Transitions, HalfWayTheCrossFadeBlendsBothPictures) {
    REQUIRE_GL();
    auto a = scene("A", kBlue), b = scene("B", kGreen);
    director().runWithScene(a);
    frame(0);
    auto t = GxTransitionCrossFade::transitionWithDuration(1, b);
    director().replaceScene(t);
    frame(0.1);
    ASSERT_EQ(director().runningScene(), t);
    ASSERT_NE(t->getChildByTag(kGxSceneFadeTag), nullptr);
    EXPECT_EQ(t->getChildByTag(kGxSceneFadeTag)->zOrder(), 2);
    frame(0.1);
    EXPECT_TRUE(near(pixel(24, 16), Px{0, 0, 255, 255}, 16));
    for (int i = 0; i < 5; ++i) frame(0.1);
    Px mid = pixel(24, 16);
    EXPECT_GT(mid[1], 60) << "green comes through";
    EXPECT_GT(mid[2], 60) << "blue is still there";
    EXPECT_EQ(mid[0], 0);
    ASSERT_TRUE(runUntilRunning(b));
    EXPECT_EQ(t->getChildByTag(kGxSceneFadeTag), nullptr);
}

}  // namespace

namespace {

// What lies behind the GL view must not show through an opaque scene at any
// moment of a transition: every frame's alpha stays 255.
TEST_F(Transitions, FadesLeaveTheFrameOpaqueWhereTheScenesAreOpaque) {
    REQUIRE_GL();
    const struct {
        const char* name;
        std::function<std::shared_ptr<GxScene>(std::shared_ptr<GxScene>)> make;
    } kinds[] = {
        {"fade",
         [](auto in) {
             return GxTransitionFade::transitionWithDuration(1, in, gxColor3B{255, 255, 255});
         }},
        {"cross-fade", [](auto in) { return GxTransitionCrossFade::transitionWithDuration(1, in); }},
    };
    for (const auto& k : kinds) {
        auto a = scene("A", kBlue), b = scene("B", kGreen);
        director().runWithScene(a);
        frame(0);
        auto t = k.make(b);
        ASSERT_NE(t, nullptr) << k.name;
        director().replaceScene(t);
        int frames = 0;
        uint8_t lowest = 255;
        for (; frames < 30 && director().runningScene() != b; ++frames) {
            frame(0.05);
            for (Px p : {pixel(2, 2), pixel(24, 16), pixel(kW - 3, kH - 3)}) lowest = std::min(lowest, p[3]);
        }
        EXPECT_GT(frames, 10) << k.name;
        EXPECT_EQ(lowest, 255) << k.name;
        restart();
    }
}

}  // namespace

// A duration that is no number of seconds, or below zero, must not leave the
// stage stuck on the transition with touches off: it ends at once, like a
// duration of 0.
TEST_F(Transitions, ATransitionGivenNoNumberOfSecondsStillHandsOverAndGivesTouchesBack) {
    REQUIRE_GL();
    for (float d : {std::numeric_limits<float>::quiet_NaN(), -1.0f, std::numeric_limits<float>::infinity()})
        for (const Named& n : allTransitions()) {
            SCOPED_TRACE(std::string(n.name) + " " + std::to_string(d));
            auto a = scene("A", kBlue), b = scene("B", kGreen);
            director().runWithScene(a);
            frame(0);
            auto t = n.make(d, b);
            ASSERT_NE(t, nullptr);
            EXPECT_FALSE(std::isnan(t->duration()));
            director().replaceScene(t);
            ASSERT_TRUE(runUntilRunning(b, 0.1, 10));
            EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
            frame(0.1);
            EXPECT_EQ(pixel(24, 16), (Px{0, 255, 0, 255}));
            restart();
        }
}

// The caller changes the scene after the transition has finished its
// actions but before it hands over on the next tick: the caller's scene is
// the one that shows, replaced or pushed.
TEST_F(Transitions, ASceneChangeBetweenTheEndOfTheActionsAndTheHandOverIsKept) {
    REQUIRE_GL();
    constexpr gxColor4B kRed{255, 0, 0, 255};
    for (bool push : {false, true}) {
        SCOPED_TRACE(push ? "pushed" : "replaced");
        auto a = scene("A", kBlue), b = scene("B", kGreen), c = scene("C", kRed);
        director().runWithScene(a);
        frame(0);
        auto t = GxTransitionMoveInR::transitionWithDuration(0.5f, b);
        director().replaceScene(t);
        // Until the actions are over: the outgoing scene is hidden, the
        // transition still runs.
        for (int i = 0; i < 20 && a->visible(); ++i) frame(0.1);
        ASSERT_FALSE(a->visible());
        ASSERT_EQ(director().runningScene(), t);
        if (push)
            director().pushScene(c);
        else
            director().replaceScene(c);
        frame(0.1);
        frame(0.1);
        EXPECT_EQ(director().runningScene(), c);
        EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
        EXPECT_EQ(pixel(24, 16), (Px{255, 0, 0, 255}));
        if (push) {
            // Uncovered, the transition hands over to its incoming scene.
            director().popScene();
            ASSERT_TRUE(runUntilRunning(b, 0.1, 10));
            frame(0.1);
            EXPECT_EQ(pixel(24, 16), (Px{0, 255, 0, 255}));
        }
        restart();
    }
}

// The director ended half-way through a transition, or after its actions
// but before the hand-over: both scenes let go, touches on, and nothing of
// the transition reaches the next scene the director runs.
TEST_F(Transitions, TheDirectorEndedMidTransitionLetsGoOfEverything) {
    REQUIRE_GL();
    for (const Named& n : allTransitions())
        for (double at : {0.3, 1.05}) {
            SCOPED_TRACE(std::string(n.name) + (at < 1 ? " half-way" : " before the hand-over"));
            std::weak_ptr<GxScene> weakA, weakB, weakT;
            {
                auto a = scene("A", kBlue), b = scene("B", kGreen);
                director().runWithScene(a);
                frame(0);
                auto t = n.make(1, b);
                director().replaceScene(t);
                frame(0.1);
                frame(at - 0.1);
                ASSERT_EQ(director().runningScene(), t);
                weakA = a;
                weakB = b;
                weakT = t;
            }
            restart();
            EXPECT_TRUE(weakA.expired());
            EXPECT_TRUE(weakB.expired());
            EXPECT_TRUE(weakT.expired());
            EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
            auto c = running("C", kBlue);
            frame(0.1);
            frame(0.1);
            EXPECT_EQ(director().runningScene(), c);
            EXPECT_EQ(pixel(24, 16), (Px{0, 0, 255, 255}));
            restart();
        }
}

// A transition made and then dropped without being run gives touches back,
// unless another transition holds them off.
TEST_F(Transitions, ATransitionDroppedUnrunGivesTouchesBack) {
    REQUIRE_GL();
    auto& touches = *director().touchDispatcher();
    auto a = running("A", kBlue);
    for (const Named& n : allTransitions()) {
        SCOPED_TRACE(n.name);
        auto t = n.make(1, scene("B", kGreen));
        ASSERT_NE(t, nullptr);
        EXPECT_FALSE(touches.dispatchEvents());
        t.reset();
        EXPECT_TRUE(touches.dispatchEvents());
    }
    // Replaced before it entered: the transition that replaced it holds
    // touches off until its own hand-over.
    auto b = scene("B", kGreen);
    director().replaceScene(GxTransitionFade::transitionWithDuration(0.5f, scene("C", kGreen)));
    director().replaceScene(GxTransitionFade::transitionWithDuration(0.5f, b));
    EXPECT_FALSE(touches.dispatchEvents());
    // Made and dropped while that one runs.
    frame(0.1);
    GxTransitionFade::transitionWithDuration(1, scene("D", kBlue)).reset();
    EXPECT_FALSE(touches.dispatchEvents());
    ASSERT_TRUE(runUntilRunning(b, 0.1, 20));
    EXPECT_TRUE(touches.dispatchEvents());
}

// A scene pushed in the same frame as a pushed transition shows first, with
// touches on; popped, the transition runs from the scene below, hands over,
// and leaves that scene on the stack as it was, with its own action.
TEST_F(Transitions, ASceneShownOverATransitionPushedInTheSameFrameLeavesItWhole) {
    REQUIRE_GL();
    for (const Named& n : allTransitions()) {
        SCOPED_TRACE(n.name);
        auto a = running("A", kBlue), b = scene("B", kGreen), c = scene("C", gxColor4B{255, 0, 0, 255});
        a->runAction(GxDelayTime::actionWithDuration(100));
        director().pushScene(n.make(1, b));
        director().pushScene(c);
        frame(0.1);
        ASSERT_EQ(director().runningScene(), c);
        EXPECT_TRUE(director().touchDispatcher()->dispatchEvents()) << "a plain scene runs with touches";
        EXPECT_EQ(pixel(24, 16), (Px{255, 0, 0, 255}));
        log_.clear();
        director().popScene();
        ASSERT_TRUE(runUntilRunning(b, 0.1, 30)) << "the transition hands over";
        EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
        EXPECT_EQ(director().sceneCount(), 2u);
        for (const auto& call : log_) EXPECT_NE(call, "A cleanup");
        frame(0.1);
        EXPECT_EQ(pixel(24, 16), (Px{0, 255, 0, 255}));

        director().popScene();
        frame(0.1);
        ASSERT_EQ(director().runningScene(), a);
        frame(1);
        expectBackAsItWas(*a);
        restart();
    }
}

// A transition pushed over one under way shows its own scene; popped, the
// first hands over to its scene, and the scene below both comes back as it
// was.
TEST_F(Transitions, ATransitionPushedOverOneUnderWayShowsItsSceneAndTheFirstHandsOverOnceUncovered) {
    REQUIRE_GL();
    constexpr gxColor4B kRed{255, 0, 0, 255};
    for (const Named& n : allTransitions()) {
        SCOPED_TRACE(n.name);
        auto a = running("A", kBlue), b = scene("B", kGreen), c = scene("C", kRed);
        a->runAction(GxDelayTime::actionWithDuration(100));
        auto first = n.make(1, b);
        director().pushScene(first);
        frame(0.1);
        frame(0.4);
        ASSERT_EQ(director().runningScene(), first) << "still under way";
        director().pushScene(n.make(1, c));
        ASSERT_TRUE(runUntilRunning(c, 0.1, 30)) << "the second transition hands over to its own scene";
        EXPECT_EQ(director().sceneCount(), 3u);
        EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
        frame(0.1);
        EXPECT_EQ(pixel(24, 16), (Px{255, 0, 0, 255}));
        EXPECT_EQ(pixel(1, 1), (Px{255, 0, 0, 255}));

        log_.clear();
        director().popScene();
        ASSERT_TRUE(runUntilRunning(b, 0.1, 30)) << "uncovered, the first one hands over";
        EXPECT_TRUE(director().touchDispatcher()->dispatchEvents());
        EXPECT_EQ(director().sceneCount(), 2u);
        for (const auto& call : log_) EXPECT_NE(call, "A cleanup");
        frame(0.1);
        EXPECT_EQ(pixel(24, 16), (Px{0, 255, 0, 255}));
        EXPECT_EQ(pixel(1, 1), (Px{0, 255, 0, 255}));

        director().popScene();
        frame(0.1);
        ASSERT_EQ(director().runningScene(), a);
        frame(1);
        expectBackAsItWas(*a);
        restart();
    }
}

// The director ended while a pushed scene covers a transition under way:
// the transition goes with the end, and the scene it covered, run again,
// is as it was before the transition.
TEST_F(Transitions, EndingTheDirectorUndoesACoveredTransition) {
    REQUIRE_GL();
    for (const Named& n : allTransitions()) {
        SCOPED_TRACE(n.name);
        auto a = running("A", kBlue), b = scene("B", kGreen), c = scene("C", gxColor4B{255, 0, 0, 255});
        a->runAction(GxDelayTime::actionWithDuration(100));
        std::weak_ptr<GxScene> weakT;
        {
            auto t = n.make(1, b);
            weakT = t;
            director().pushScene(t);
        }
        frame(0.1);
        frame(0.4);
        director().pushScene(c);
        frame(0.1);
        ASSERT_EQ(director().runningScene(), c);
        restart();
        EXPECT_TRUE(weakT.expired()) << "nothing keeps the transition after the end";
        EXPECT_FALSE(b->isRunning());
        director().runWithScene(a);
        frame(0);
        ASSERT_EQ(director().runningScene(), a);
        frame(1);  // a transition's action left on it would carry on here
        expectBackAsItWas(*a);
        restart();
    }
}
