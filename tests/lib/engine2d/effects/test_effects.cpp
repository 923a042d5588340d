#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <utility>

#include "lib/engine2d/actionmanager/GxActionManager.h"
#include "lib/engine2d/actions/GxActionTransform.h"
#include "lib/engine2d/effects/GxMotionStreak.h"
#include "lib/engine2d/effects/GxParallaxNode.h"
#include "lib/engine2d/nodes/GxEnvironment.h"
#include "lib/engine2d/support/GxSceneChanges.h"
#include "lib/engine2d/textures/GxTexture2D.h"
#include "platform/foundation/Assert.h"
#include "platform/gl/Context.h"
#include "platform/gl/GL.h"
#include "tests/support/engine2d/GLFixture.h"

using namespace engine2d;

namespace {

class Effects : public testing::Test {
protected:
    void SetUp() override { GxEnvironment::shared().setScheduler(std::make_shared<GxScheduler>()); }
    void TearDown() override {
        GxEnvironment::shared().scheduler()->unscheduleAllSelectors();
        GxEnvironment::shared().setScheduler(nullptr);
    }
};

TEST_F(Effects, AStreakIsSizedByItsFadeAndRefusesANonPositiveOne) {
    auto s = GxMotionStreak::streakWithFade(2, -1, 10, {255, 0, 0}, std::shared_ptr<GxTexture2D>());
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->fadeDelta(), 0.5f);
    EXPECT_EQ(s->maxPoints(), 122u);
    EXPECT_FLOAT_EQ(s->minSeg(), 4);  // width / 5, squared
    EXPECT_EQ(s->position(), (Point{0, 0}));
    EXPECT_EQ(s->anchorPoint(), (Point{0, 0}));
    EXPECT_TRUE(s->ignoreAnchorPointForPosition());
    EXPECT_TRUE(s->isFastMode());
    EXPECT_EQ(s->blendFunc(), (gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    s->setOpacity(9);
    EXPECT_EQ(s->opacity(), 0);
    for (float fade : {0.0f, -1.0f, NAN, INFINITY})
        EXPECT_EQ(GxMotionStreak::streakWithFade(fade, 1, 10, {}, std::shared_ptr<GxTexture2D>()), nullptr) << fade;
    // A width that is no finite number gives a strip of no numbers: nothing
    // would ever be drawn.
    for (float width : {NAN, INFINITY, -INFINITY})
        EXPECT_EQ(GxMotionStreak::streakWithFade(1, -1, width, {}, std::shared_ptr<GxTexture2D>()), nullptr) << width;
}

TEST_F(Effects, StreakPointsAppendAgeFadeAndDrop) {
    auto s = GxMotionStreak::streakWithFade(2, -1, 10, {10, 20, 30}, std::shared_ptr<GxTexture2D>());
    // Nothing before the first head position.
    s->update(0.1f);
    EXPECT_EQ(s->nuPoints(), 0u);
    s->setPosition(Point{0, 0});
    EXPECT_EQ(s->position(), (Point{0, 0}));  // the node stays; the head moves
    EXPECT_EQ(s->head(), (Point{0, 0}));
    s->update(0);
    ASSERT_EQ(s->nuPoints(), 1u);
    // Closer than the minimum distance (2): nothing appended, it only fades.
    s->setPosition(Point{1, 1});
    s->update(0);
    EXPECT_EQ(s->nuPoints(), 1u);
    // The second point: the strip of both points, 10 wide, across the line.
    s->setPosition(Point{0, 20});
    s->update(0);
    ASSERT_EQ(s->nuPoints(), 2u);
    const gxVertex2F* v = s->vertices();
    EXPECT_NEAR(std::fabs(v[0].x - v[1].x), 10, 1e-4);
    EXPECT_NEAR(v[0].y, 0, 1e-4);
    EXPECT_NEAR(std::fabs(v[2].x - v[3].x), 10, 1e-4);
    EXPECT_NEAR(v[2].y, 20, 1e-4);
    // With no GL context current a ribbon draws nothing and calls no GL.
    ASSERT_EQ(gl::Context::current(), nullptr);
    const unsigned draws = GxEnvironment::shared().drawCounter;
    s->visit();
    EXPECT_EQ(GxEnvironment::shared().drawCounter, draws);
    // Texture coordinates run along the ribbon.
    EXPECT_FLOAT_EQ(s->texCoords()[2].v, 0.5f);
    EXPECT_FLOAT_EQ(s->texCoords()[3].u, 1.0f);
    // Colours: the streak's, full alpha at birth.
    EXPECT_EQ(s->colors()[4 * 2 + 0], 10);
    EXPECT_EQ(s->colors()[4 * 2 + 3], 255);

    // After 1 s of a 2 s fade the first point is half gone.
    s->update(1);
    EXPECT_EQ(s->colors()[3], 127);
    EXPECT_EQ(s->colors()[7], 127);
    // Recolouring keeps each point's alpha.
    s->tintWithColor({200, 100, 50});
    EXPECT_EQ(s->colors()[0], 200);
    EXPECT_EQ(s->colors()[3], 127);
    EXPECT_EQ(s->colors()[8 + 2], 50);
    // A third point, then the first two run out on the frame their life
    // reaches 0 and the survivor moves down.
    s->setPosition(Point{0, 40});
    s->update(0);
    ASSERT_EQ(s->nuPoints(), 3u);
    s->update(1);
    ASSERT_EQ(s->nuPoints(), 1u);
    EXPECT_EQ(s->points()[0], (Point{0, 40}));
    EXPECT_FLOAT_EQ(s->pointStates()[0], 0.5f);

    // reset, and a move starts a new ribbon at the new head.
    s->reset();
    EXPECT_EQ(s->nuPoints(), 0u);
    s->setPosition(Point{50, 50});
    s->update(0);
    EXPECT_EQ(s->nuPoints(), 1u);
    EXPECT_EQ(s->points()[0], (Point{50, 50}));
    EXPECT_FLOAT_EQ(s->texCoords()[0].v, 0);
}

TEST_F(Effects, AFullStreakStopsAppendingUntilPointsFade) {
    auto s = GxMotionStreak::streakWithFade(0.05f, 1, 4, {255, 255, 255}, std::shared_ptr<GxTexture2D>());
    EXPECT_EQ(s->maxPoints(), 5u);  // whole part of 3, plus 2
    for (int i = 0; i < 8; ++i) {
        s->setPosition(Point{float(i * 10), 0});
        s->update(0);
    }
    EXPECT_EQ(s->nuPoints(), 5u);
    EXPECT_EQ(s->points()[4], (Point{40, 0}));
    s->update(0.06f);              // all fade
    EXPECT_EQ(s->nuPoints(), 1u);  // and the head is appended anew
    EXPECT_EQ(s->points()[0], (Point{70, 0}));
}

// A streak tells the director of a change only when what it draws may have
// changed: not before its head is set, nor while a head that stays put holds
// a single point (which draws nothing); a ribbon of two points or more ages
// every frame.
TEST_F(Effects, AnIdleStreakLeavesTheScreenStill) {
    auto s = GxMotionStreak::streakWithFade(0.5f, -1, 10, {255, 0, 0}, std::shared_ptr<GxTexture2D>());
    uint64_t seen = gxSceneChanges();
    s->update(0.1f);
    EXPECT_EQ(gxSceneChanges(), seen) << "no head yet";
    s->setPosition(Point{5, 5});
    for (int frame = 0; frame < 40; ++frame) {
        seen = gxSceneChanges();
        s->update(1 / 60.0f);
        EXPECT_EQ(s->nuPoints(), 1u);
        EXPECT_EQ(gxSceneChanges(), seen) << "a lone point, frame " << frame;
    }
    s->setPosition(Point{50, 5});
    seen = gxSceneChanges();
    s->update(1 / 60.0f);
    EXPECT_GT(gxSceneChanges(), seen) << "the ribbon appears";
    seen = gxSceneChanges();
    s->update(1 / 60.0f);
    EXPECT_GT(gxSceneChanges(), seen) << "and fades";
    for (int frame = 0; frame < 40; ++frame) s->update(1 / 60.0f);
    EXPECT_EQ(s->nuPoints(), 1u);
    seen = gxSceneChanges();
    s->update(1 / 60.0f);
    EXPECT_EQ(gxSceneChanges(), seen) << "faded back to the lone head";
    s->setPosition(Point{5, 5});
    s->update(1 / 60.0f);
    seen = gxSceneChanges();
    s->reset();
    EXPECT_GT(gxSceneChanges(), seen) << "a ribbon reset goes at once";
}

// The effects' drawing, on a context of its own.
class EffectsGL : public testing_gl::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        GxEnvironment::shared().setScheduler(std::make_shared<GxScheduler>());
    }
    void TearDown() override {
        GxEnvironment::shared().scheduler()->unscheduleAllSelectors();
        GxEnvironment::shared().setScheduler(nullptr);
        GLTest::TearDown();
    }
};

TEST_F(EffectsGL, AStreakDrawsAFadingRibbon) {
    REQUIRE_GL();
    target(64, 64);
    {
        std::vector<uint8_t> white(4 * 4 * 4, 255);
        auto t = GxTexture2D::textureWithData(white.data(), kGxTexture2DPixelFormat_RGBA8888, 4, 4, Size{4, 4});
        auto s = GxMotionStreak::streakWithFade(1, -1, 8, {0, 255, 0}, t);
        s->setPosition(Point{10, 32});
        s->update(0);
        s->visit();  // one point draws nothing
        std::array<uint8_t, 4> px{};
        glReadPixels(30, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        EXPECT_EQ(px, (std::array<uint8_t, 4>{0, 0, 0, 255}));
        s->setPosition(Point{54, 32});
        s->update(0);
        unsigned before = GxEnvironment::shared().drawCounter;
        s->visit();
        EXPECT_EQ(GxEnvironment::shared().drawCounter, before + 1);
        glReadPixels(30, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        EXPECT_GT(px[1], 200);
        EXPECT_EQ(px[0], 0);
        glReadPixels(30, 45, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        EXPECT_EQ(px[1], 0);  // outside the 8-point width
        // Half faded: the ribbon is half as bright.
        glClear(GL_COLOR_BUFFER_BIT);
        s->update(0.5f);
        s->visit();
        glReadPixels(30, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        EXPECT_NEAR(px[1], 127, 3);
    }
}

// Tint actions reach the streak through the colour protocol: they colour
// the points to come, the points already there keep theirs.
TEST_F(EffectsGL, TintActionsColourTheStreaksNewPoints) {
    REQUIRE_GL();
    target(64, 64);
    std::vector<uint8_t> white(4 * 4 * 4, 255);
    auto t = GxTexture2D::textureWithData(white.data(), kGxTexture2DPixelFormat_RGBA8888, 4, 4, Size{4, 4});
    struct Case {
        const char* what;
        GxActionRef tint;
    } cases[] = {
        {"tint to", GxTintTo::actionWithDuration(1, 255, 0, 0)},
        {"tint by", GxTintBy::actionWithDuration(1, 255, -255, 0)},
    };
    for (const auto& c : cases) {
        auto s = GxMotionStreak::streakWithFade(1, -1, 8, {0, 255, 0}, t);
        for (float x : {10.f, 32.f}) {
            s->setPosition(Point{x, 32});
            s->update(0);
        }
        auto manager = std::make_shared<GxActionManager>();
        manager->addAction(c.tint, s, false);
        manager->update(0);
        manager->update(1);
        EXPECT_EQ(s->color(), (gxColor3B{255, 0, 0})) << c.what;
        s->setPosition(Point{54, 32});
        s->update(0);
        ASSERT_EQ(s->nuPoints(), 3u) << c.what;
        const uint8_t* colors = s->colors();
        for (unsigned point = 0; point < 3; ++point) {
            const bool tinted = point == 2;
            for (unsigned side = 0; side < 2; ++side) {
                const uint8_t* rgba = colors + point * 8 + side * 4;
                EXPECT_EQ(rgba[0], tinted ? 255 : 0) << c.what << " point " << point;
                EXPECT_EQ(rgba[1], tinted ? 0 : 255) << c.what << " point " << point;
                EXPECT_EQ(rgba[3], 255) << c.what << " point " << point;
            }
        }
        // Drawn: green between the old points, red towards the new one.
        glClear(GL_COLOR_BUFFER_BIT);
        s->visit();
        std::array<uint8_t, 4> px{};
        glReadPixels(20, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        EXPECT_EQ(px[0], 0) << c.what;
        EXPECT_GT(px[1], 200) << c.what;
        glReadPixels(53, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        EXPECT_GT(px[0], 200) << c.what;
        EXPECT_LT(px[1], 50) << c.what;
    }
}

// A frame time that is no number, or runs backwards, ages nothing: the
// ribbon keeps its brightness instead of wrapping its alpha; an endless one
// fades the ribbon at once.
TEST_F(EffectsGL, AFrameTimeThatIsNoTimeAgesNothing) {
    REQUIRE_GL();
    target(64, 64);
    std::vector<uint8_t> white(4 * 4 * 4, 255);
    auto t = GxTexture2D::textureWithData(white.data(), kGxTexture2DPixelFormat_RGBA8888, 4, 4, Size{4, 4});
    auto s = GxMotionStreak::streakWithFade(1, -1, 8, {0, 255, 0}, t);
    for (float x : {10.f, 54.f}) {
        s->setPosition(Point{x, 32});
        s->update(0);
    }
    s->update(0.5f);
    auto scheduler = GxEnvironment::shared().scheduler();
    s->onEnter();  // its update runs on the scheduler's ticks
    for (float scale : {NAN, -1.0f, -INFINITY}) {
        scheduler->setTimeScale(scale);
        scheduler->update(0.25f);
        ASSERT_EQ(s->nuPoints(), 2u) << scale;
        EXPECT_FLOAT_EQ(s->pointStates()[0], 0.5f) << scale;
        EXPECT_EQ(s->colors()[3], 127) << scale;
        glClear(GL_COLOR_BUFFER_BIT);
        s->visit();
        std::array<uint8_t, 4> px{};
        glReadPixels(30, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        EXPECT_NEAR(px[1], 127, 3) << scale;
    }
    scheduler->setTimeScale(INFINITY);
    scheduler->update(0.25f);
    // Every point ran out; the head is appended anew.
    EXPECT_EQ(s->nuPoints(), 1u);
    scheduler->setTimeScale(1);
    s->onExit();
}

// A head that rests on the last point (a minimum distance of 0 lets it
// through) or stands at no finite place has no direction to give a strip
// piece: it appends nothing, and the ribbon runs on unbroken from the last
// point to the next place the head goes.
TEST_F(EffectsGL, AHeadThatRestsOrIsNowhereLeavesNoGapInTheRibbon) {
    REQUIRE_GL();
    target(64, 64);
    std::vector<uint8_t> white(4 * 4 * 4, 255);
    auto t = GxTexture2D::textureWithData(white.data(), kGxTexture2DPixelFormat_RGBA8888, 4, 4, Size{4, 4});
    const struct {
        const char* what;
        float minSeg;
        Point pause;
    } cases[] = {
        {"rest, minimum 0", 0, Point{20, 32}},
        {"rest, minimum no number", NAN, Point{20, 32}},
        {"nowhere", -1, Point{NAN, 32}},
        {"endless", -1, Point{20, INFINITY}},
    };
    for (const auto& c : cases) {
        for (bool fast : {true, false}) {
            auto s = GxMotionStreak::streakWithFade(1, c.minSeg, 8, {0, 255, 0}, t);
            s->setFastMode(fast);
            for (Point head : {Point{10, 32}, Point{20, 32}, c.pause, c.pause, Point{30, 32}, Point{54, 32}}) {
                s->setPosition(head);
                s->update(0);
            }
            EXPECT_EQ(s->nuPoints(), 4u) << c.what << (fast ? ", fast" : "");
            glClear(GL_COLOR_BUFFER_BIT);
            s->visit();
            for (int x : {15, 25, 40}) {
                std::array<uint8_t, 4> px{};
                glReadPixels(x, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
                EXPECT_GT(px[1], 200) << c.what << (fast ? ", fast" : "") << " at x " << x;
            }
        }
    }
}

// A parallax node's ancestor is refused as its child and leaves no record
// behind that would outlive it.
TEST_F(Effects, AParallaxNodeKeepsNoRecordOfAChildItWasRefused) {
    auto p = GxParallaxNode::node();
    auto holder = GxNode::node();
    holder->addChild(p);
    std::vector<std::string> refused;
    auto old = foundation::setAssertionHandler(
        [&](const foundation::AssertionFailure& failure) { refused.push_back(failure.message); });
    p->addChild(holder, 0, Point{1, 1}, Point{0, 0});
    foundation::setAssertionHandler(old);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(p->childrenCount(), 0u);
    EXPECT_EQ(p->parallaxArray()->count(), 0u);
    holder.reset();
    p->setPosition(Point{10, 0});
    p->visit();
}

// A child whose exit, while it is being removed, takes itself away and adds
// itself to the node again: the removal still goes through, and no record is
// left of it to be moved once it is gone.
class ExitHook : public GxNode {
public:
    std::function<void()> hook;
    void onExit() override {
        GxNode::onExit();
        if (auto f = std::exchange(hook, nullptr)) f();
    }
};

TEST_F(Effects, AParallaxChildThatComesBackDuringItsRemovalLeavesNoRecord) {
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "removeAllChildrenWithCleanup" : "removeChild");
        auto p = GxParallaxNode::node();
        p->onEnter();
        auto child = gxMake<ExitHook>();
        auto stays = GxNode::node();
        p->addChild(child, 0, Point{0.5f, 0.5f}, Point{1, 1});
        p->addChild(stays, 1, Point{0, 0}, Point{7, 7});
        GxNode* raw = child.get();
        child->hook = [&p, raw] {
            raw->removeFromParentAndCleanup(false);
            p->addChild(raw->shared_from_this(), 0, Point{0.5f, 0.5f}, Point{1, 1});
        };
        if (all)
            p->removeAllChildrenWithCleanup(true);
        else
            p->removeChild(child.get(), true);
        EXPECT_EQ(child->parent(), nullptr);
        EXPECT_EQ(p->parallaxArray()->count(), all ? 0u : 1u);
        child.reset();
        p->setPosition(Point{10, 0});
        p->visit();
        if (!all) EXPECT_EQ(stays->position(), (Point{-3, 7}));
        p->onExit();
    }
}

// A child that leaves once it is scrolled past a bound (bringing another
// in its place) while the node places its children: every child in the
// node when the walk ends is placed.
class LeavesPastBound : public GxNode {
public:
    std::function<void()> bring;
    void setPosition(Point p) override {
        GxNode::setPosition(p);
        if (p.x >= -50) return;
        if (auto f = std::exchange(bring, nullptr)) f();
        removeFromParentAndCleanup(true);
    }
};

TEST_F(Effects, ParallaxChildrenLeavingAsTheyArePlacedLeaveTheOthersPlaced) {
    auto p = GxParallaxNode::node();
    auto first = gxMake<LeavesPastBound>(), second = gxMake<LeavesPastBound>();
    auto stays = GxNode::node();
    p->addChild(first, 0, Point{0, 0}, Point{0, 0});
    p->addChild(second, 0, Point{0, 0}, Point{1, 0});
    p->addChild(stays, 0, Point{0.5f, 0}, Point{0, 2});
    auto newcomer = GxNode::node();
    second->bring = [&] { p->addChild(newcomer, 0, Point{1, 0}, Point{3, 0}); };
    first.reset();  // the node holds it alone: it goes as it leaves
    p->setPosition(Point{100, 0});
    p->visit();
    EXPECT_EQ(p->childrenCount(), 2u);
    EXPECT_EQ(p->parallaxArray()->count(), 2u);
    EXPECT_EQ(second->parent(), nullptr);
    EXPECT_EQ(stays->position(), (Point{-50, 2}));
    EXPECT_EQ(newcomer->position(), (Point{3, 0}));
}

// A child joining a running parallax node is at its place and on the
// node's list when it enters; one that leaves again as it enters leaves no
// record; a child refused keeps the place it had.
class EnterHook : public GxNode {
public:
    std::function<void(EnterHook&)> hook;
    void onEnter() override {
        GxNode::onEnter();
        if (hook) hook(*this);
    }
};

TEST_F(Effects, AParallaxChildIsPlacedBeforeItEnters) {
    auto p = GxParallaxNode::node();
    p->setPosition(Point{100, 0});
    p->onEnter();
    auto child = gxMake<EnterHook>();
    Point seen{-1, -1};
    unsigned records = 0;
    child->hook = [&](EnterHook& self) {
        seen = self.position();
        records = p->parallaxArray()->count();
    };
    p->addChild(child, 0, Point{0.5f, 1}, Point{10, 20});
    EXPECT_EQ(seen, (Point{60, 20}));
    EXPECT_EQ(records, 1u);
    EXPECT_EQ(child->position(), (Point{60, 20}));

    auto leaves = gxMake<EnterHook>();
    leaves->hook = [](EnterHook& self) { self.removeFromParentAndCleanup(false); };
    p->addChild(leaves, 0, Point{0, 0}, Point{3, 3});
    EXPECT_EQ(leaves->parent(), nullptr);
    EXPECT_EQ(p->parallaxArray()->count(), 1u);
    EXPECT_EQ(p->parallaxArray()->objectAtIndex(0)->child(), child.get());

    // This node's own parent is refused: it stays where it was.
    auto holder = GxNode::node();
    holder->setPosition(Point{7, 7});
    holder->addChild(p);
    auto old = foundation::setAssertionHandler([](const foundation::AssertionFailure&) {});
    p->addChild(holder, 0, Point{0, 0}, Point{1, 1});
    foundation::setAssertionHandler(old);
    EXPECT_EQ(holder->position(), (Point{7, 7}));
    EXPECT_EQ(p->parallaxArray()->count(), 1u);
    p->onExit();
}

TEST_F(Effects, ParallaxChildrenFollowTheirShareOfTheAbsolutePosition) {
    auto root = GxNode::node();
    auto p = GxParallaxNode::node();
    root->setPosition(Point{50, 0});
    p->setPosition(Point{100, 0});
    root->addChild(p);
    auto half = GxNode::node(), fixed = GxNode::node(), plain = GxNode::node();
    half->setTag(7);
    p->addChild(half, 1, Point{0.5f, 1}, Point{10, 20});
    EXPECT_EQ(half->position(), (Point{60, 20}));  // the node's own position x ratio + offset
    EXPECT_EQ(half->tag(), 7);
    EXPECT_EQ(half->zOrder(), 1);
    p->addChild(fixed, 0, Point{0, 0}, Point{5, 5});
    // The plain forms add nothing.
    p->addChild(plain);
    p->addChild(plain, 3);
    p->addChild(plain, 3, 4);
    EXPECT_EQ(p->childrenCount(), 2u);
    EXPECT_EQ(plain->parent(), nullptr);

    p->visit();
    EXPECT_EQ(p->absolutePosition(), (Point{150, 0}));
    EXPECT_EQ(half->position(), (Point{-65, 20}));
    EXPECT_EQ(fixed->position(), (Point{-145, 5}));  // cancels the scrolling

    // Unchanged absolute position: children moved by others stay put.
    half->setPosition(Point{1, 1});
    p->visit();
    EXPECT_EQ(half->position(), (Point{1, 1}));
    root->setPosition(Point{0, 10});
    p->visit();
    EXPECT_EQ(half->position(), (Point{-40, 20}));

    // Removal drops the record; an inherited child only goes the inherited way.
    p->removeChild(half.get(), true);
    EXPECT_EQ(p->parallaxArray()->count(), 1u);
    EXPECT_EQ(p->childrenCount(), 1u);
    p->removeChild(plain.get(), true);
    EXPECT_EQ(p->parallaxArray()->count(), 1u);
    p->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(p->parallaxArray()->count(), 0u);
    EXPECT_EQ(p->childrenCount(), 0u);

    // At exactly (-100, -100) the first visit repositions nothing.
    auto q = GxParallaxNode::node();
    q->setPosition(Point{-100, -100});
    auto c = GxNode::node();
    q->addChild(c, 0, Point{0.5f, 0.5f}, Point{0, 0});
    c->setPosition(Point{3, 3});
    q->visit();
    EXPECT_EQ(c->position(), (Point{3, 3}));
    q->setPosition(Point{-100, 0});
    q->visit();
    EXPECT_EQ(c->position(), (Point{50, 0}));
}

}  // namespace
