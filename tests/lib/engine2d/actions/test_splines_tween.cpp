// Spline paths, tweens and the progress actions.

#include <gmock/gmock.h>

#include <limits>

#include "lib/engine2d/actions/GxActionSplines.h"
#include "lib/engine2d/actions/GxActionTransform.h"
#include "lib/engine2d/actions/GxActionTween.h"
#include "lib/engine2d/actions/GxActionWrappers.h"
#include "lib/engine2d/misc/GxProgressTimer.h"
#include "lib/engine2d/particles/GxParticleSystem.h"
#include "lib/engine2d/sprites/GxSprite.h"
#include "platform/foundation/Assert.h"
#include "tests/lib/engine2d/actions/ActionsTestSupport.h"

using namespace engine2d;
using namespace engine2d::testing;
using ::testing::ElementsAre;

namespace {

using Splines = ActionsTest;

std::shared_ptr<GxPointArray> points(std::initializer_list<Point> list) {
    auto a = GxPointArray::arrayWithCapacity(unsigned(list.size()));
    for (Point p : list) a->addControlPoint(p);
    return a;
}

TEST_F(Splines, CatmullRomPassesThroughEachPointAtItsShareOfTheTime) {
    auto square = points({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const std::pair<float, Point> expected[] = {
        {0, {0, 0}},      {0.125f, {5, -0.3125f}}, {0.25f, {10, 0}},         {0.375f, {10.625f, 5}},
        {0.5f, {10, 10}}, {0.75f, {0, 10}},        {0.875f, {-0.3125f, 10}}, {1, {0, 10}}};
    auto catmull = GxCatmullRomTo::actionWithDuration(2, square);
    auto cardinal = GxCardinalSplineTo::actionWithDuration(2, square, 0.5f);
    auto other = runningNode();
    catmull->startWithTarget(node.get());
    cardinal->startWithTarget(other.get());
    for (auto [t, p] : expected) {
        catmull->update(t);
        cardinal->update(t);
        EXPECT_NEAR(node->position().x, p.x, 1e-4) << "t = " << t;
        EXPECT_NEAR(node->position().y, p.y, 1e-4) << "t = " << t;
        EXPECT_EQ(other->position(), node->position()) << "tension 0.5 is Catmull-Rom";
    }
    // Tension 1 runs straight from point to point.
    auto straight = GxCardinalSplineTo::actionWithDuration(1, square, 1);
    straight->startWithTarget(node.get());
    straight->update(0.125f);
    EXPECT_NEAR(node->position().x, 5, 1e-4);
    EXPECT_NEAR(node->position().y, 0, 1e-4);
}

TEST_F(Splines, ByPathsStartFromTheNodeAndTheirReverseRetracesThem) {
    auto path = points({{0, 0}, {10, 0}, {10, 10}});
    auto by = GxCatmullRomBy::actionWithDuration(1, path);
    auto back = std::dynamic_pointer_cast<GxCardinalSplineTo>(by->reverse());
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->className(), "GxCatmullRomBy");
    EXPECT_THAT(back->points()->controlPoints(), ElementsAre(Point{0, 0}, Point{0, -10}, Point{-10, -10}));

    node->setPosition({100, 100});
    node->runAction(GxSequence::actionOne(by, back));
    manager->update(0);
    manager->update(1);
    EXPECT_EQ(node->position(), (Point{110, 110})) << "the end of the first path";
    manager->update(0.5f);
    manager->update(0.5f);
    EXPECT_EQ(node->position(), (Point{100, 100})) << "back where it began";
}

TEST_F(Splines, PointArraysClampReadsReverseAndAreSharedByCopies) {
    auto a = points({{1, 1}, {2, 2}, {3, 3}});
    EXPECT_EQ(a->getControlPointAtIndex(-1), (Point{1, 1}));
    EXPECT_EQ(a->getControlPointAtIndex(int(a->count()) + 5), (Point{3, 3}));
    a->insertControlPoint({0, 0}, 0);
    a->replaceControlPoint({9, 9}, 3);
    a->removeControlPointAtIndex(1);
    a->removeControlPointAtIndex(40);  // out of range: nothing
    EXPECT_THAT(a->controlPoints(), ElementsAre(Point{0, 0}, Point{2, 2}, Point{9, 9}));
    EXPECT_THAT(a->reverse()->controlPoints(), ElementsAre(Point{9, 9}, Point{2, 2}, Point{0, 0}));
    a->reverseInline();
    EXPECT_EQ(a->getControlPointAtIndex(0), (Point{9, 9}));
    EXPECT_NE(a->copy(), a);
    EXPECT_EQ(a->copy()->controlPoints(), a->controlPoints());

    auto spline = GxCatmullRomTo::actionWithDuration(1, a);
    auto copy = std::dynamic_pointer_cast<GxCardinalSplineTo>(spline->copy());
    EXPECT_EQ(copy->points(), spline->points()) << "one array for both";

    // One point holds the node there; no points leave it alone.
    auto single = GxCatmullRomTo::actionWithDuration(1, points({{4, 5}}));
    single->startWithTarget(node.get());
    for (float t : {0.0f, 0.3f, 1.0f}) {
        single->update(t);
        EXPECT_NEAR(node->position().x, 4, 1e-5);
        EXPECT_NEAR(node->position().y, 5, 1e-5);
    }
    auto empty = GxCatmullRomTo::actionWithDuration(1, std::make_shared<GxPointArray>());
    empty->startWithTarget(node.get());
    node->setPosition({4, 5});
    empty->update(0.5f);
    EXPECT_EQ(node->position(), (Point{4, 5}));
}

// A capacity is a hint: the largest one makes an empty array that grows as
// points come, and a path shortened while it runs (the array is shared)
// reads its last point past its end.
TEST_F(Splines, AnyCapacityIsAHintAndAPathMayShrinkWhileItRuns) {
    auto big = GxPointArray::arrayWithCapacity(std::numeric_limits<unsigned>::max());
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->count(), 0u);
    for (Point p : {Point{0, 0}, Point{10, 0}, Point{20, 0}, Point{30, 0}}) big->addControlPoint(p);
    auto spline = GxCatmullRomTo::actionWithDuration(1, big);
    spline->startWithTarget(node.get());
    spline->update(0.5f);
    EXPECT_EQ(node->position(), (Point{20, 0}));
    big->removeControlPointAtIndex(3);
    big->removeControlPointAtIndex(2);
    spline->update(0.75f);
    EXPECT_EQ(node->position(), (Point{10, 0}));
    EXPECT_EQ(GxPointArray(0).count(), 0u);
}

using Tween = ActionsTest;

TEST_F(Tween, TweensSetTheirKeyFromFromToTo) {
    auto tween = GxActionTween::actionWithDuration(2, "rotation", 0, 90);
    node->runAction(tween);
    manager->update(0);
    EXPECT_FLOAT_EQ(node->rotation(), 0) << "the first update sets the from value";
    manager->update(1);
    EXPECT_FLOAT_EQ(node->rotation(), 45);
    manager->update(1);
    EXPECT_FLOAT_EQ(node->rotation(), 90);
    auto back = tween->reverse();
    back->startWithTarget(node.get());
    back->update(0.25f);
    EXPECT_FLOAT_EQ(node->rotation(), 67.5f);

    auto sprite = gxMake<GxSprite>();
    struct Case {
        const char* key;
        float value;
        std::function<float()> read;
    };
    const Case cases[] = {
        {"scale", 2, [&] { return sprite->scaleX() + sprite->scaleY(); }},
        {"scaleY", 3, [&] { return sprite->scaleY(); }},
        {"skewX", 7, [&] { return sprite->skewX(); }},
        {"vertexZ", -4, [&] { return sprite->vertexZ(); }},
        {"opacity", 128, [&] { return float(sprite->opacity()); }},
    };
    for (const Case& c : cases) {
        auto t = GxActionTween::actionWithDuration(1, c.key, 0, c.value);
        t->startWithTarget(sprite.get());
        t->update(1);
        EXPECT_FLOAT_EQ(c.read(), std::string(c.key) == "scale" ? 4 : c.value) << c.key;
    }
    EXPECT_FALSE(gxSetValueForKey(sprite.get(), "noSuchKey", 1));
    EXPECT_FALSE(gxSetValueForKey(node.get(), "opacity", 1)) << "a plain node has no opacity";
}

// A tween between values whose difference no float holds still starts at
// its from value, ends at its to value and passes through the numbers in
// between (a float difference was endless: no number at the end).
TEST_F(Tween, ATweenAcrossTheWholeFloatRangeEndsAtItsToValue) {
    constexpr float big = std::numeric_limits<float>::max();
    for (auto [from, to] : {std::pair{-big, big}, std::pair{big, -big}}) {
        auto tween = GxActionTween::actionWithDuration(1, "rotation", from, to);
        tween->startWithTarget(node.get());
        tween->update(0);
        EXPECT_EQ(node->rotation(), from);
        tween->update(0.5f);
        EXPECT_EQ(node->rotation(), 0);
        tween->update(1);
        EXPECT_EQ(node->rotation(), to);
    }
}

// Opacity is a byte: a tween towards no number or an endless one leaves the
// opacity as it was rather than converting what cannot be converted; other
// values, those past what an int holds too, give their low eight bits.
TEST_F(Tween, AnOpacityTweenTowardsNoByteLeavesTheOpacity) {
    auto sprite = gxMake<GxSprite>();
    for (float to : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity()}) {
        sprite->setOpacity(77);
        auto t = GxActionTween::actionWithDuration(1, "opacity", 0, to);
        t->startWithTarget(sprite.get());
        t->update(1);
        EXPECT_EQ(sprite->opacity(), 77) << to;
    }
    const struct {
        float to;
        uint8_t opacity;
    } cases[] = {{1e10f, 0}, {-1e10f + 3, 0}, {300, 44}, {-1, 255}, {255.9f, 255}, {-255.5f, 1}};
    for (const auto& c : cases) {
        auto t = GxActionTween::actionWithDuration(1, "opacity", c.to, c.to);
        t->startWithTarget(sprite.get());
        t->update(1);
        EXPECT_EQ(sprite->opacity(), c.opacity) << c.to;
    }
}

// A particle system's settings are numeric properties a tween drives, the
// ones of its emitter mode included.
TEST_F(Tween, TweensDriveAParticleSystemsSettings) {
    auto system = GxParticleSystem::particleWithTotalParticles(20);
    ASSERT_NE(system, nullptr);
    system->setActionManager(manager);
    system->onEnter();
    struct Case {
        const char* key;
        int mode;
        std::function<float()> read;
    };
    const Case cases[] = {
        {"emissionRate", kGxParticleModeGravity, [&] { return system->emissionRate(); }},
        {"startSize", kGxParticleModeGravity, [&] { return system->startSize(); }},
        {"endSizeVar", kGxParticleModeGravity, [&] { return system->endSizeVar(); }},
        {"life", kGxParticleModeGravity, [&] { return system->life(); }},
        {"angle", kGxParticleModeGravity, [&] { return system->angle(); }},
        {"duration", kGxParticleModeGravity, [&] { return system->duration(); }},
        {"startSpin", kGxParticleModeGravity, [&] { return system->startSpin(); }},
        {"speed", kGxParticleModeGravity, [&] { return system->speed(); }},
        {"radialAccelVar", kGxParticleModeGravity, [&] { return system->radialAccelVar(); }},
        {"startRadius", kGxParticleModeRadius, [&] { return system->startRadius(); }},
        {"rotatePerSecond", kGxParticleModeRadius, [&] { return system->rotatePerSecond(); }},
        {"rotation", kGxParticleModeRadius, [&] { return system->rotation(); }},  // a node's own
    };
    for (const Case& c : cases) {
        system->setEmitterMode(c.mode);
        system->runAction(GxActionTween::actionWithDuration(2, c.key, 10, 30));
        manager->update(0);
        EXPECT_FLOAT_EQ(c.read(), 10) << c.key;
        manager->update(1);
        EXPECT_FLOAT_EQ(c.read(), 20) << c.key;
        manager->update(1);
        EXPECT_FLOAT_EQ(c.read(), 30) << c.key;
        EXPECT_EQ(system->numberOfRunningActions(), 0u) << c.key;
    }
}

// A key the target does not have is a programming error, told as one, and
// nothing is set: a node's unknown key, a key of the particle system's other
// emitter mode (the slot means something else there), a node key on an
// object that is no node.
TEST_F(Tween, ATweenOfAKeyItsTargetLacksIsAnError) {
    std::vector<std::string> failures;
    auto old =
        foundation::setAssertionHandler([&](const foundation::AssertionFailure& f) { failures.push_back(f.message); });
    auto system = GxParticleSystem::particleWithTotalParticles(20);
    ASSERT_NE(system, nullptr);
    system->setEmitterMode(kGxParticleModeRadius);
    system->setEndRadius(40);
    auto speed = GxSpeed::actionWithAction(GxMoveBy::actionWithDuration(1, Point{10, 0}), 1);
    auto onNode = GxActionTween::actionWithDuration(1, "noSuchKey", 0, 1);
    onNode->startWithTarget(node.get());
    onNode->update(1);
    auto otherMode = GxActionTween::actionWithDuration(1, "speed", 0, 1);
    otherMode->startWithTarget(static_cast<GxNode*>(system.get()));
    otherMode->update(1);
    auto onSpeed = GxActionTween::actionWithDuration(1, "rotation", 0, 90);
    onSpeed->startWithTarget(speed.get());
    onSpeed->update(1);
    foundation::setAssertionHandler(old);
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_NE(failures[0].find("\"noSuchKey\""), std::string::npos) << failures[0];
    EXPECT_NE(failures[1].find("\"speed\""), std::string::npos) << failures[1];
    EXPECT_NE(failures[2].find("\"rotation\""), std::string::npos) << failures[2];
    EXPECT_FLOAT_EQ(system->endRadius(), 40);
    EXPECT_FLOAT_EQ(speed->speed(), 1);
}

// A tween drives any object that takes the key, a running speed action's
// "speed" among them: the action it wraps goes faster as the tween goes on.
TEST_F(Tween, ATweenDrivesTheSpeedOfASpeedAction) {
    auto speed = GxSpeed::actionWithAction(GxMoveBy::actionWithDuration(10, Point{100, 0}), 1);
    node->runAction(speed);
    auto tween = GxActionTween::actionWithDuration(2, "speed", 1, 3);
    tween->startWithTarget(speed.get());
    // One frame: the tween first, then the node's actions.
    auto frame = [&](float dt) {
        tween->step(dt);
        manager->update(dt);
    };
    frame(0);
    EXPECT_FLOAT_EQ(speed->speed(), 1) << "the first update sets the from value";
    EXPECT_FLOAT_EQ(node->position().x, 0);
    frame(1);
    EXPECT_FLOAT_EQ(speed->speed(), 2);
    EXPECT_FLOAT_EQ(node->position().x, 20) << "2 s of the move in 1 s";
    frame(1);
    EXPECT_FLOAT_EQ(speed->speed(), 3);
    EXPECT_TRUE(tween->isDone());
    EXPECT_FLOAT_EQ(node->position().x, 50) << "3 s more of it";

    // Its reverse brings the speed back.
    auto back = std::dynamic_pointer_cast<GxActionTween>(tween->reverse());
    ASSERT_NE(back, nullptr);
    back->startWithTarget(speed.get());
    back->step(0);
    back->step(1);
    EXPECT_FLOAT_EQ(speed->speed(), 2);
}

TEST_F(Tween, ProgressActionsDriveATimersPercentage) {
    auto sprite = gxMake<GxSprite>();
    sprite->setTextureRect(Rect{{0, 0}, {100, 50}});
    auto timer = GxProgressTimer::progressWithSprite(sprite);
    struct Case {
        float start, to, half;
    };
    // A full timer runs from empty again; one at 40 runs from 40.
    for (Case c : {Case{100, 100, 50}, Case{40, 100, 70}, Case{100, 0, 0}}) {
        timer->setPercentage(c.start);
        auto p = GxProgressTo::actionWithDuration(1, c.to);
        p->startWithTarget(timer.get());
        p->update(0.5f);
        EXPECT_FLOAT_EQ(timer->percentage(), c.half) << c.start << " to " << c.to;
        EXPECT_EQ(p->reverse(), nullptr);
    }
    auto fromTo = GxProgressFromTo::actionWithDuration(1, 0, 100);
    auto back = std::dynamic_pointer_cast<GxProgressFromTo>(fromTo->reverse());
    EXPECT_FLOAT_EQ(back->from(), 100);
    EXPECT_FLOAT_EQ(back->to(), 0);
    back->startWithTarget(timer.get());
    back->update(0.25f);
    EXPECT_FLOAT_EQ(timer->percentage(), 75);
    EXPECT_EQ(timer->vertexDataCount(), 6) << "radial: three corners passed";
    auto tween = GxActionTween::actionWithDuration(1, "percentage", 0, 50);
    tween->startWithTarget(timer.get());
    tween->update(1);
    EXPECT_FLOAT_EQ(timer->percentage(), 50);
}

}  // namespace

namespace {

TEST_F(Splines, ATimeNoPartOfThePathAnswersLeavesTheNodeWhereItIs) {
    // An ease or a caller may hand over a time that is not a number or far
    // beyond the path: the node stays put instead of going nowhere.
    auto path = points({{0, 0}, {10, 0}, {10, 10}});
    for (float t : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e12f, 1e12f}) {
        auto to = GxCatmullRomTo::actionWithDuration(1, path);
        node->setPosition({3, 4});
        to->startWithTarget(node.get());
        to->update(t);
        EXPECT_EQ(node->position(), (Point{3, 4})) << "t = " << t;
    }
}

// A tension or a control point that is no finite number gives no place on
// the stretch it touches: the node stays where it was there, instead of
// going nowhere, and goes on along the stretches that have places.
TEST_F(Splines, AStretchWithNoNumbersLeavesTheNodeWhereItWas) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        GxActionRef path;
        Point end;
    } cases[] = {
        {"to, tension no number", GxCardinalSplineTo::actionWithDuration(1, points({{0, 0}, {10, 0}, {10, 10}}), nan),
         Point{3, 4}},
        {"by, tension endless", GxCardinalSplineBy::actionWithDuration(1, points({{0, 0}, {10, 0}, {10, 10}}), -inf),
         Point{3, 4}},
        {"a point no number",
         GxCatmullRomTo::actionWithDuration(1, points({{0, 0}, {10, 0}, {nan, 5}, {20, 0}, {30, 0}})), Point{30, 0}},
        {"a point endless",
         GxCatmullRomBy::actionWithDuration(1, points({{0, 0}, {10, inf}, {10, 0}, {20, 0}, {30, 0}})), Point{33, 4}},
    };
    for (const auto& c : cases) {
        auto n = runningNode();
        n->setPosition({3, 4});
        n->runAction(c.path);
        manager->update(0);
        for (int frame = 0; frame < 10; ++frame) {
            manager->update(0.1f);
            ASSERT_TRUE(std::isfinite(n->position().x) && std::isfinite(n->position().y))
                << c.what << " frame " << frame;
        }
        EXPECT_EQ(n->position(), c.end) << c.what;
    }
}

}  // namespace
