// The camera orbit (the digit flip) and the easing curves.

#include <gmock/gmock.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <optional>

#include "lib/engine2d/actions/GxActionCamera.h"
#include "lib/engine2d/actions/GxActionEase.h"
#include "lib/engine2d/actions/GxActionInstant.h"
#include "lib/engine2d/actions/GxActionSplines.h"
#include "lib/engine2d/actions/GxActionTransform.h"
#include "lib/engine2d/actions/GxActionTween.h"
#include "lib/engine2d/nodes/GxCamera.h"
#include "lib/engine2d/sprites/GxAnimation.h"
#include "lib/engine2d/sprites/GxSprite.h"
#include "lib/engine2d/sprites/GxSpriteFrame.h"
#include "lib/engine2d/textures/GxTexture2D.h"
#include "tests/lib/engine2d/actions/ActionsTestSupport.h"
#include "tests/support/engine2d/GLFixture.h"

using namespace engine2d;
using namespace engine2d::testing;

namespace {

using Orbit = ActionsTest;

struct Eye {
    float x, y, z;
};

Eye eyeOf(GxNode& n) {
    Eye e;
    n.camera()->eye(&e.x, &e.y, &e.z);
    return e;
}

void expectEye(GxNode& n, Eye want, const char* where) {
    Eye e = eyeOf(n);
    const float z = GxCamera::getZEye();
    EXPECT_NEAR(e.x / z, want.x, 1e-5) << where;
    EXPECT_NEAR(e.y / z, want.y, 1e-5) << where;
    EXPECT_NEAR(e.z / z, want.z, 1e-5) << where;
}

// The code screen's flip: half one turns the digit edge-on, a callback
// swaps its picture, half two turns it back face-on.
TEST_F(Orbit, TheDigitFlipMovesTheEyeEdgeOnAndBackWithTheSwapInBetween) {
    auto digit = runningNode();
    std::vector<Eye> atSwap;
    static char name[] = "otp_7";
    void* received = nullptr;
    GxNode* receivedNode = nullptr;
    auto swap = GxCallFuncND::actionWithTarget(
        node, "swap:data:",
        [&](GxNode* n, void* data) {
            receivedNode = n;
            received = data;
            atSwap.push_back(eyeOf(*n));
        },
        name);
    digit->runAction(GxSequence::actions({GxOrbitCamera::actionWithDuration(0.5f, 1, 0, 0, 90, 90, 0), swap,
                                          GxOrbitCamera::actionWithDuration(0.5f, 1, 0, -90, 90, 90, 0)}));
    manager->update(0);
    expectEye(*digit, {0, 0, 1}, "start: face-on");
    manager->update(0.25f);
    const float h = std::sqrt(0.5f);
    expectEye(*digit, {0, h, h}, "a quarter: 45 degrees");
    manager->update(0.25f);
    // Half one ended edge-on (what the swap saw); half two starts edge-on
    // from the other side in the same frame.
    expectEye(*digit, {0, -1, 0}, "half way: edge-on, second half begun");
    ASSERT_EQ(atSwap.size(), 1u) << "the swap comes once, at half time";
    EXPECT_NEAR(atSwap[0].y / GxCamera::getZEye(), 1, 1e-5);
    EXPECT_NEAR(atSwap[0].z / GxCamera::getZEye(), 0, 1e-5);
    EXPECT_EQ(receivedNode, digit.get());
    EXPECT_EQ(received, static_cast<void*>(name));
    manager->update(0.25f);
    expectEye(*digit, {0, -h, h}, "three quarters: from the other side");
    manager->update(0.25f);
    expectEye(*digit, {0, 0, 1}, "end: face-on again");
    EXPECT_EQ(digit->numberOfRunningActions(), 0u);
    EXPECT_EQ(atSwap.size(), 1u);
}

TEST_F(Orbit, AFullTurnComesBackAndTheReversePlaysTheSamePathBackwards) {
    auto orbit = GxOrbitCamera::actionWithDuration(1, 2, 1, 30, 360, 0, 0);
    orbit->startWithTarget(node.get());
    orbit->update(0);
    Eye start = eyeOf(*node);
    orbit->update(0.3f);
    Eye mid = eyeOf(*node);
    orbit->update(1);
    Eye end = eyeOf(*node);
    const float z = GxCamera::getZEye();
    EXPECT_NEAR(end.x / z, start.x / z * 1.5f, 1e-4) << "radius 2 grew to 3";
    EXPECT_NEAR(end.z / z, start.z / z * 1.5f, 1e-4);

    auto back = orbit->reverse();
    back->startWithTarget(node.get());
    back->update(0.7f);
    Eye again = eyeOf(*node);
    EXPECT_NEAR(again.x / z, mid.x / z, 1e-4);
    EXPECT_NEAR(again.z / z, mid.z / z, 1e-4);

    auto copy = std::dynamic_pointer_cast<GxOrbitCamera>(orbit->copy());
    copy->startWithTarget(node.get());
    copy->update(0.3f);
    EXPECT_NEAR(eyeOf(*node).x / z, mid.x / z, 1e-4) << "the copy runs like the original";
}

TEST_F(Orbit, SphericalCoordinatesOfTheEye) {
    auto orbit = GxOrbitCamera::actionWithDuration(1, 1, 0, 0, 0, 0, 0);
    orbit->startWithTarget(node.get());
    float r, zenith, azimuth;
    node->camera()->setEye(0, 0, 0);  // on the centre
    orbit->sphericalRadius(&r, &zenith, &azimuth);
    EXPECT_FLOAT_EQ(r, 1) << "epsilon / eye distance";
    EXPECT_FLOAT_EQ(zenith, float(M_PI / 2));
    EXPECT_FLOAT_EQ(azimuth, 0);
    const float z = GxCamera::getZEye();
    node->camera()->setEye(-z, z, 0);
    orbit->sphericalRadius(&r, &zenith, &azimuth);
    EXPECT_NEAR(r, std::sqrt(2.0f), 1e-5);
    EXPECT_NEAR(zenith, M_PI / 2, 1e-5);
    EXPECT_NEAR(azimuth, 3 * M_PI / 4, 1e-5) << "x < 0: pi - asin";
}

// An orbit whose radius or angles are no finite numbers has no place to put
// the eye: it leaves the eye where it was, so the node is still seen the
// way it was after the orbit instead of through a camera of no numbers.
TEST_F(Orbit, AnOrbitWithNoNumbersLeavesTheEyeWhereItWas) {
    const float z = GxCamera::getZEye();
    const struct {
        const char* what;
        float radius, deltaRadius, angleZ, deltaAngleZ, angleX, deltaAngleX;
    } cases[] = {
        {"radius no number", NAN, 0, 0, 90, 90, 0},
        {"delta radius endless", 1, INFINITY, 0, 90, 90, 0},
        {"angle z no number", 1, 0, NAN, 90, 90, 0},
        {"delta angle x endless", 1, 0, 30, 90, 0, INFINITY},
    };
    for (const auto& c : cases) {
        auto n = runningNode();
        n->camera()->setEye(0, z, z);
        n->runAction(GxOrbitCamera::actionWithDuration(1, c.radius, c.deltaRadius, c.angleZ, c.deltaAngleZ, c.angleX,
                                                       c.deltaAngleX));
        manager->update(0);
        manager->update(0.5f);
        manager->update(0.5f);
        EXPECT_EQ(manager->numberOfRunningActionsInTarget(n.get()), 0u) << c.what;
        Eye e = eyeOf(*n);
        EXPECT_EQ(e.x, 0) << c.what;
        EXPECT_EQ(e.y, z) << c.what;
        EXPECT_EQ(e.z, z) << c.what;
    }
}

// An eye on the camera's centre gives it no direction to look in: a node
// seen through it is drawn nowhere. An orbit of radius 0, or one that
// shrinks to it, leaves the eye where it was instead, and the node is
// still seen as it was on the orbit's way there.
class OrbitGL : public testing_gl::GLTest {
protected:
    void SetUp() override {
        REQUIRE_GL();
        GLTest::SetUp();
        target(64, 64);
    }
};

TEST_F(OrbitGL, AnOrbitToRadiusZeroLeavesTheNodeInView) {
    std::vector<testing_gl::Px> px(32 * 32, testing_gl::Px{255, 0, 0, 255});
    auto tex = GxTexture2D::textureWithData(px.data(), kGxTexture2DPixelFormat_RGBA8888, 32, 32, Size{32, 32});
    const struct {
        const char* what;
        float radius, deltaRadius;
    } cases[] = {{"radius 0", 0, 0}, {"radius 1 shrinking to 0", 1, -1}};
    for (const auto& c : cases) {
        auto sprite = GxSprite::spriteWithTexture(tex);
        sprite->setPosition({32, 32});
        auto orbit = GxOrbitCamera::actionWithDuration(1, c.radius, c.deltaRadius, 0, 0, 0, 0);
        orbit->startWithTarget(sprite.get());
        for (float t : {0.0f, 0.5f, 1.0f}) {
            orbit->update(t);
            clear();
            sprite->visit();
            EXPECT_GT(at(32, 32)[0], 200) << c.what << " at " << t;
        }
    }
}

// An inner action that keeps the last progress it was given.
class Last : public GxActionInterval {
public:
    Last() : GxActionInterval(1) {}
    GxActionRef copy() const override { return std::make_shared<Last>(); }
    void update(float t) override { value = t; }
    GxFiniteTimeActionRef reverse() const override { return std::make_shared<Last>(); }
    float value = -99;
};

struct Curve {
    const char* name;
    std::function<std::shared_ptr<GxActionEase>(GxActionIntervalRef)> make;
    float at[5];  // t = 0, 1/4, 1/2, 3/4, 1
    const char* reverseClass;
};

TEST(Ease, EveryCurveAtTheQuartersAndTheClassOfItsReverse) {
    const std::vector<Curve> curves = {
        {"in 2", [](auto a) { return GxEaseIn::actionWithAction(a, 2); }, {0, 0.0625f, 0.25f, 0.5625f, 1}, "GxEaseIn"},
        {"out 2",
         [](auto a) { return GxEaseOut::actionWithAction(a, 2); },
         {0, 0.5f, 0.70711f, 0.86603f, 1},
         "GxEaseOut"},
        {"in-out 3",
         [](auto a) { return GxEaseInOut::actionWithAction(a, 3); },
         {0, 0.0625f, 0.5f, 0.9375f, 1},
         "GxEaseInOut"},
        {"exponential in",
         [](auto a) { return GxEaseExponentialIn::actionWithAction(a); },
         {0, 0.00452f, 0.03025f, 0.17578f, 0.999f},
         "GxEaseExponentialOut"},
        {"exponential out",
         [](auto a) { return GxEaseExponentialOut::actionWithAction(a); },
         {0, 0.82322f, 0.96875f, 0.99448f, 1},
         "GxEaseExponentialIn"},
        {"exponential in-out",
         [](auto a) { return GxEaseExponentialInOut::actionWithAction(a); },
         {0.00049f, 0.01562f, 0.5f, 0.98438f, 0.99951f},
         "GxEaseExponentialInOut"},
        {"sine in",
         [](auto a) { return GxEaseSineIn::actionWithAction(a); },
         {0, 0.07612f, 0.29289f, 0.61732f, 1},
         "GxEaseSineOut"},
        {"sine out",
         [](auto a) { return GxEaseSineOut::actionWithAction(a); },
         {0, 0.38268f, 0.70711f, 0.92388f, 1},
         "GxEaseSineIn"},
        {"sine in-out",
         [](auto a) { return GxEaseSineInOut::actionWithAction(a); },
         {0, 0.14645f, 0.5f, 0.85355f, 1},
         "GxEaseSineInOut"},
        {"elastic in",
         [](auto a) { return GxEaseElasticIn::actionWithAction(a); },
         {0, -0.00552f, -0.01562f, 0.08839f, 1},
         "GxEaseElasticOut"},
        {"elastic out",
         [](auto a) { return GxEaseElasticOut::actionWithAction(a); },
         {0, 0.91161f, 1.01562f, 1.00552f, 1},
         "GxEaseElasticIn"},
        {"elastic in-out",
         [](auto a) { return GxEaseElasticInOut::actionWithAction(a); },
         {0, -0.00781f, 0.5f, 1.00781f, 1},
         "GxEaseElasticInOut"},
        {"bounce in",
         [](auto a) { return GxEaseBounceIn::actionWithAction(a); },
         {0, 0.02734f, 0.23437f, 0.52734f, 1},
         "GxEaseBounceOut"},
        {"bounce out",
         [](auto a) { return GxEaseBounceOut::actionWithAction(a); },
         {0, 0.47266f, 0.76563f, 0.97266f, 1},
         "GxEaseBounceIn"},
        {"bounce in-out",
         [](auto a) { return GxEaseBounceInOut::actionWithAction(a); },
         {0, 0.11719f, 0.5f, 0.88281f, 1},
         "GxEaseBounceInOut"},
        {"back in",
         [](auto a) { return GxEaseBackIn::actionWithAction(a); },
         {0, -0.06414f, -0.0877f, 0.18259f, 1},
         "GxEaseBackOut"},
        {"back out",
         [](auto a) { return GxEaseBackOut::actionWithAction(a); },
         {0, 0.81741f, 1.0877f, 1.06414f, 1},
         "GxEaseBackIn"},
        {"back in-out",
         [](auto a) { return GxEaseBackInOut::actionWithAction(a); },
         {0, -0.09968f, 0.5f, 1.09968f, 1},
         "GxEaseBackInOut"},
        {"plain", [](auto a) { return GxActionEase::actionWithAction(a); }, {0, 0.25f, 0.5f, 0.75f, 1}, "GxActionEase"},
    };
    auto node = GxNode::node();
    for (const Curve& c : curves) {
        auto inner = std::make_shared<Last>();
        auto ease = c.make(inner);
        ease->startWithTarget(node.get());
        for (int i = 0; i < 5; ++i) {
            ease->update(float(i) / 4);
            EXPECT_NEAR(inner->value, c.at[i], 2e-5) << c.name << " at " << i << "/4";
        }
        auto back = ease->reverse();
        ASSERT_NE(back, nullptr) << c.name;
        EXPECT_STREQ(back->className(), c.reverseClass) << c.name;
        // A copy eases the same way.
        auto copy = std::dynamic_pointer_cast<GxActionEase>(ease->copy());
        ASSERT_NE(copy, nullptr) << c.name;
        EXPECT_STREQ(copy->className(), ease->className());
        copy->startWithTarget(node.get());
        copy->update(0.25f);
        EXPECT_NEAR(std::static_pointer_cast<Last>(copy->innerAction())->value, c.at[1], 2e-5) << c.name << " copy";
    }
}

// The rate ease itself (no curve of its own) and its subclasses: a copy is
// of the same class with the same rate, a reverse of the same class with the
// inverse rate (the in-out curve keeps its rate), both over the inner action.
TEST(Ease, CopiesAndReversesOfRateEasesKeepTheirClassAndRate) {
    struct Case {
        std::shared_ptr<GxEaseRateAction> ease;
        float reverseRate;
    };
    auto inner = std::make_shared<Last>();
    const Case cases[] = {
        {std::make_shared<GxEaseRateAction>(inner, 4), 0.25f}, {GxEaseRateAction::actionWithAction(inner, 0.5f), 2},
        {GxEaseIn::actionWithAction(inner, 4), 0.25f},         {GxEaseOut::actionWithAction(inner, 2), 0.5f},
        {GxEaseInOut::actionWithAction(inner, 3), 3},
    };
    auto node = GxNode::node();
    for (const Case& c : cases) {
        const std::string name = c.ease->className();
        const float rate = c.ease->rate();
        auto back = std::dynamic_pointer_cast<GxEaseRateAction>(c.ease->reverse());
        ASSERT_NE(back, nullptr) << name;
        EXPECT_EQ(back->className(), name);
        EXPECT_FLOAT_EQ(back->rate(), c.reverseRate) << name;
        EXPECT_EQ(c.ease->rate(), rate) << name << ": the original keeps its rate";
        auto copy = std::dynamic_pointer_cast<GxEaseRateAction>(c.ease->copy());
        ASSERT_NE(copy, nullptr) << name;
        EXPECT_EQ(copy->className(), name);
        EXPECT_EQ(copy->rate(), rate) << name;
        EXPECT_NE(copy->innerAction(), c.ease->innerAction()) << name << ": the copy has its own inner action";
        // The copy and the original hand the inner action the same progress.
        c.ease->startWithTarget(node.get());
        c.ease->update(0.25f);
        float original = inner->value;
        copy->startWithTarget(node.get());
        copy->update(0.25f);
        EXPECT_FLOAT_EQ(std::static_pointer_cast<Last>(copy->innerAction())->value, original) << name;
    }
    EXPECT_EQ(GxEaseRateAction::actionWithAction(nullptr, 2), nullptr);
}

TEST(Ease, RatesPeriodsAndWhatHasNoReverse) {
    auto inner = std::make_shared<Last>();
    auto in = GxEaseIn::actionWithAction(inner, 2);
    EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<GxEaseIn>(in->reverse())->rate(), 0.5f);
    EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<GxEaseInOut>(GxEaseInOut::actionWithAction(inner, 3)->reverse())->rate(),
                    3);
    EXPECT_FLOAT_EQ(
        std::dynamic_pointer_cast<GxEaseElasticOut>(GxEaseElasticIn::actionWithAction(inner, 0.5f)->reverse())
            ->period(),
        0.5f);
    EXPECT_EQ(GxEaseElastic::actionWithAction(inner)->reverse(), nullptr);
    EXPECT_EQ(GxEaseSineIn::actionWithAction(GxMoveTo::actionWithDuration(1, {}))->reverse(), nullptr)
        << "an inner action without reverse";

    auto node = GxNode::node();
    auto inOut = GxEaseElasticInOut::actionWithAction(inner, 0);
    inOut->startWithTarget(node.get());
    inOut->update(0.25f);
    EXPECT_FLOAT_EQ(inOut->period(), 0.45f);
    // A period of 0 on the in and out curves gives numbers, not NaN.
    for (auto e : {std::shared_ptr<GxActionEase>(GxEaseElasticIn::actionWithAction(inner, 0)),
                   std::shared_ptr<GxActionEase>(GxEaseElasticOut::actionWithAction(inner, 0))}) {
        e->startWithTarget(node.get());
        e->update(0.25f);
        EXPECT_TRUE(std::isfinite(inner->value)) << e->className();
    }
    // Through the manager, an eased move starts and ends where the move does.
    auto manager = std::make_shared<GxActionManager>();
    node->setActionManager(manager);
    node->onEnter();
    node->runAction(GxEaseBackInOut::actionWithAction(GxMoveTo::actionWithDuration(1, {100, 0})));
    manager->update(0);
    manager->update(0.25f);
    EXPECT_NEAR(node->position().x, -9.968f, 1e-2) << "overshoots backwards first";
    manager->update(0.75f);
    EXPECT_FLOAT_EQ(node->position().x, 100);
}

}  // namespace

namespace {

GxActionIntervalRef seq(std::initializer_list<GxFiniteTimeActionRef> list) {
    return std::dynamic_pointer_cast<GxActionInterval>(GxSequence::actions(list));
}

// A callback inside an eased sequence that takes its own node out of the
// tree with cleanup (which stops the ease while it steps) frees the node
// mid-step when the tree held it last; one that stops and replaces the
// ease it runs in gets the new action running from the next frame.
TEST_F(Orbit, AnEasedCallbackMayEndItsOwnNodeOrReplaceItsOwnEase) {
    auto parent = runningNode();
    std::weak_ptr<GxNode> gone;
    {
        auto child = runningNode();
        parent->addChild(child);
        gone = child;
        auto path = GxPointArray::arrayWithCapacity(3);
        for (Point p : {Point{0, 0}, Point{10, 0}, Point{10, 10}}) path->addControlPoint(p);
        child->runAction(GxEaseSineInOut::actionWithAction(
            seq({GxCatmullRomTo::actionWithDuration(1, path),
                 GxCallBlockN::actionWithBlock([](GxNode* n) { n->removeFromParentAndCleanup(true); }),
                 GxActionTween::actionWithDuration(1, "rotation", 0, 90)})));
    }
    manager->update(0);
    manager->update(0.5f);
    EXPECT_FALSE(gone.expired());
    manager->update(0.6f);  // past the path: the callback ends the node
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(!parent->children() || parent->children()->count() == 0);
    manager->update(1);
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(parent.get()), 0u);

    // Stopped and replaced from inside.
    GxNode* self = node.get();
    node->runAction(
        GxEaseIn::actionWithAction(seq({GxMoveTo::actionWithDuration(1, {10, 0}), GxCallBlock::actionWithBlock([self] {
                                            self->stopAllActions();
                                            self->runAction(GxEaseOut::actionWithAction(
                                                GxActionTween::actionWithDuration(1, "rotation", 0, 90), 2));
                                        }),
                                        GxMoveTo::actionWithDuration(1, {99, 99})}),
                                   2));
    manager->update(0);
    manager->update(1.2f);  // eased progress 0.36: still moving
    EXPECT_NEAR(node->position().x, 7.2f, 1e-4);
    manager->update(0.4f);  // 0.64: past the callback, which replaced the ease
    EXPECT_EQ(manager->numberOfRunningActionsInTarget(self), 1u);
    manager->update(0);
    manager->update(0.25f);
    EXPECT_FLOAT_EQ(node->rotation(), 45);
    EXPECT_NE(node->position(), (Point{99, 99}));
}

}  // namespace

namespace {

// Eases hand their inner action progress outside 0 ... 1 (the back and
// elastic curves overshoot) and, with a rate or period that is no number,
// no number at all: colour, opacity and frame actions under them take it
// without converting what no byte or count holds.
TEST(Ease, InnerActionsTakeOvershootAndNoNumber) {
    using Make = std::function<std::shared_ptr<GxActionEase>(GxActionIntervalRef)>;
    const Make eases[] = {
        [](auto a) { return GxEaseIn::actionWithAction(a, NAN); },
        [](auto a) { return GxEaseInOut::actionWithAction(a, INFINITY); },
        [](auto a) { return GxEaseOut::actionWithAction(a, -INFINITY); },
        [](auto a) { return GxEaseElasticIn::actionWithAction(a, NAN); },
        [](auto a) { return GxEaseElasticInOut::actionWithAction(a, 0.05f); },
        [](auto a) { return GxEaseBackIn::actionWithAction(a); },
        [](auto a) { return GxEaseBackInOut::actionWithAction(a); },
    };
    GxAnimation::Frames frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(std::make_shared<GxAnimationFrame>(
            GxSpriteFrame::frameWithTexture(nullptr, Rect{{float(i) * 10, 0}, {10, 10}}), 1, std::nullopt));
    const auto animation = GxAnimation::animationWithAnimationFrames(std::move(frames), 0.25f, 40);
    for (const Make& ease : eases) {
        auto sprite = gxMake<GxSprite>();
        sprite->setOpacity(200);
        sprite->setColor({1, 2, 3});
        const struct {
            GxActionIntervalRef inner;
            std::function<bool()> endedWhereItEnds;
        } inners[] = {
            {GxFadeIn::actionWithDuration(1), [&] { return sprite->opacity() == 255; }},
            {GxFadeTo::actionWithDuration(1, 10), [&] { return sprite->opacity() == 10; }},
            {GxTintTo::actionWithDuration(1, 255, 0, 255),
             [&] {
                 return sprite->color() == gxColor3B{255, 0, 255};
             }},
            {GxTintBy::actionWithDuration(1, -200, 0, -55),
             [&] {
                 return sprite->color() == gxColor3B{55, 0, 200};
             }},
            // A frame a step (the last update shows the next frame due).
            {GxAnimate::actionWithAnimation(animation),
             [&] { return sprite->displayFrame()->rect().size.width == 10; }},
        };
        for (const auto& c : inners) {
            auto e = ease(c.inner);
            e->startWithTarget(sprite.get());
            for (int i = 0; i <= 100; ++i) e->update(float(i) / 100);
            e->stop();
            EXPECT_TRUE(c.endedWhereItEnds()) << e->className() << " over " << c.inner->className();
        }
    }
    auto sprite = gxMake<GxSprite>();
    auto tint = GxTintTo::actionWithDuration(1, 255, 0, 0);
    sprite->setColor({0, 0, 0});
    tint->startWithTarget(sprite.get());
    tint->update(NAN);
    EXPECT_EQ(sprite->color(), (gxColor3B{0, 0, 0})) << "no number: the colour stays";
    tint->update(1.5f);
    EXPECT_EQ(sprite->color().r, uint8_t(382 & 0xFF)) << "overshoot: the low eight bits";
}

}  // namespace

namespace {

// A curve with no finite value for a progress (a rate or period that is no
// number, a negative rate at 0, a power of an outer back curve's overshoot
// below 0 or past 1) hands the inner action the plain progress: an eased
// move stays at finite places and ends at its end, and a callback at the
// end of an eased sequence that does not overshoot runs once.
TEST_F(Orbit, ACurveWithNoValueHandsOnThePlainProgress) {
    using Make = std::function<GxActionIntervalRef(GxActionIntervalRef)>;
    const struct {
        const char* what;
        Make ease;
        bool overshoots;
    } cases[] = {
        {"in-out, rate no number", [](auto a) { return GxEaseInOut::actionWithAction(a, NAN); }, false},
        {"out, rate no number", [](auto a) { return GxEaseOut::actionWithAction(a, NAN); }, false},
        {"in, rate -1", [](auto a) { return GxEaseIn::actionWithAction(a, -1); }, true},
        {"elastic out, period no number", [](auto a) { return GxEaseElasticOut::actionWithAction(a, NAN); }, false},
        {"elastic in-out, period 1e-40", [](auto a) { return GxEaseElasticInOut::actionWithAction(a, 1e-40f); }, false},
        {"back in over in 2.5",
         [](auto a) { return GxEaseBackIn::actionWithAction(GxEaseIn::actionWithAction(a, 2.5f)); }, false},
        {"back in-out over in-out 2.5",
         [](auto a) { return GxEaseBackInOut::actionWithAction(GxEaseInOut::actionWithAction(a, 2.5f)); }, true},
    };
    for (const auto& c : cases) {
        auto moved = runningNode(), called = runningNode();
        int calls = 0;
        moved->runAction(c.ease(GxMoveTo::actionWithDuration(1, {100, 0})));
        called->runAction(c.ease(
            seq({GxMoveTo::actionWithDuration(1, {100, 0}), GxCallBlock::actionWithBlock([&calls] { ++calls; })})));
        manager->update(0);
        for (int frame = 0; frame < 20; ++frame) {
            ASSERT_TRUE(std::isfinite(moved->position().x)) << c.what << " frame " << frame;
            manager->update(0.05f);
        }
        manager->update(0.05f);
        EXPECT_EQ(moved->position(), (Point{100, 0})) << c.what;
        EXPECT_EQ(called->position(), (Point{100, 0})) << c.what;
        if (!c.overshoots) EXPECT_EQ(calls, 1) << c.what;
        EXPECT_EQ(manager->numberOfRunningActionsInTarget(moved.get()), 0u) << c.what;
    }
}

}  // namespace
