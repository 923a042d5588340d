// Timed actions and their composition, instant actions and callbacks,
// and the animate action.

#include <gmock/gmock.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "lib/engine2d/actions/GxActionInstant.h"
#include "lib/engine2d/actions/GxActionTransform.h"
#include "lib/engine2d/actions/GxActionWrappers.h"
#include "lib/engine2d/sprites/GxAnimation.h"
#include "lib/engine2d/sprites/GxSprite.h"
#include "lib/engine2d/sprites/GxSpriteFrame.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/lib/engine2d/actions/ActionsTestSupport.h"

using namespace engine2d;
using namespace engine2d::testing;
using ::testing::ElementsAre;

namespace {

using Composition = ActionsTest;

TEST_F(Composition, AMoveThenACallbackSteppedInQuarterSeconds) {
    int calls = 0;
    node->runAction(GxSequence::actions(
        {GxMoveTo::actionWithDuration(1, {100, 40}), GxCallFunc::actionWithTarget(node, "done", [&] { calls++; })}));
    const float xs[] = {0, 25, 50, 75, 100, 100};
    const int callsAfter[] = {0, 0, 0, 0, 1, 1};
    for (int i = 0; i < 6; ++i) {
        manager->update(0.25f);
        EXPECT_FLOAT_EQ(node->position().x, xs[i]) << "frame " << i;
        EXPECT_FLOAT_EQ(node->position().y, xs[i] * 0.4f) << "frame " << i;
        EXPECT_EQ(calls, callsAfter[i]) << "frame " << i;
    }
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
}

TEST_F(Composition, ZeroDurationLastsEpsilonAndAMoveToOfZeroArrivesOnItsSecondStep) {
    auto delay = GxDelayTime::actionWithDuration(0);
    EXPECT_FLOAT_EQ(delay->duration(), FLT_EPSILON);
    node->runAction(GxMoveTo::actionWithDuration(0, {5, 5}));
    manager->update(0.016f);
    EXPECT_EQ(node->position(), (Point{0, 0}));
    EXPECT_EQ(node->numberOfRunningActions(), 1u);
    manager->update(0.016f);
    EXPECT_EQ(node->position(), (Point{5, 5}));
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
}

// Each row: what a composite hands its children for the progress values
// it is updated with.
TEST_F(Composition, CompositesHandTheirChildrenTheRightProgress) {
    struct Row {
        const char* name;
        std::function<GxFiniteTimeActionRef(std::vector<std::string>*)> make;
        std::vector<float> updates;
        std::vector<std::string> expected;
    };
    auto instant = [](std::vector<std::string>* l) {
        return GxCallBlock::actionWithBlock([l] { l->push_back("call"); });
    };
    const std::vector<Row> rows = {
        {"instant then move: the instant runs whole at the first update",
         [&](auto* l) { return GxSequence::actionOne(instant(l), probe("m", 1, l)); },
         {0},
         {"call", "m start", "m 0"}},
        {"sequence first updated with 1 skips nothing",
         [](auto* l) { return GxSequence::actionOne(probe("a", 1, l), probe("b", 1, l)); },
         {1},
         {"a start", "a 1", "a stop", "b start", "b 1"}},
        {"sequence crossing its split ends the first child",
         [](auto* l) { return GxSequence::actionOne(probe("a", 1, l), probe("b", 3, l)); },
         {0.1f, 0.5f},
         {"a start", "a 0.4", "a 1", "a stop", "b start", "b 0.3333"}},
        // The new run gets its own progress, (0.5 - 1/3) x 3 = 0.5, not the
        // repeat's undivided 0.5 - 1/3, which would set the move back to 1/6
        // only to jump to 0.8 at the next frame.
        {"repeat 3 times: a crossed run ends, restarts and goes on where the time is",
         [](auto* l) { return GxRepeat::actionWithAction(probe("m", 1, l), 3); },
         {0.2f, 0.3f, 0.5f, 0.6f},
         {"m start", "m 0.6", "m 0.9", "m 1", "m stop", "m start", "m 0.5", "m 0.8"}},
        {"spawn: the shorter child ends at its own time and waits",
         [](auto* l) { return GxSpawn::actionOne(probe("long", 2, l), probe("short", 1, l)); },
         {0.25f, 0.5f, 0.75f},
         {"long start", "long 0.25", "short start", "short 0.5", "long 0.5", "short 1", "short stop", "long 0.75"}},
        {"reverse time plays backwards",
         [](auto* l) { return GxReverseTime::actionWithAction(probe("m", 1, l)); },
         {0, 0.25f, 1},
         {"m start", "m 1", "m 0.75", "m 0"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> l;
        auto a = row.make(&l);
        ASSERT_NE(a, nullptr) << row.name;
        a->startWithTarget(node.get());
        for (float t : row.updates) a->update(t);
        EXPECT_EQ(l, row.expected) << row.name;
    }
}

TEST_F(Composition, ListsNestToTheLeftAndOneActionIsItself) {
    auto a = probe("a", 1, &log), b = probe("b", 2, &log), c = probe("c", 3, &log);
    EXPECT_EQ(GxSequence::actions({a}), a);
    EXPECT_EQ(GxSequence::actions({a, nullptr, b}), a) << "null ends the list";
    EXPECT_EQ(GxSequence::actionsWithArray({}), nullptr);
    auto seq = std::dynamic_pointer_cast<GxSequence>(GxSequence::actions({a, b, c}));
    ASSERT_NE(seq, nullptr);
    EXPECT_FLOAT_EQ(seq->duration(), 6);
    EXPECT_EQ(seq->second(), c);
    EXPECT_NE(std::dynamic_pointer_cast<GxSequence>(seq->first()), nullptr);
    auto spawn = GxSpawn::actions({a, b, c});
    EXPECT_FLOAT_EQ(spawn->duration(), 3);
    // Reverses run the children's reverses in the other order; a child
    // without a reverse gives none.
    auto back = std::dynamic_pointer_cast<GxSequence>(GxSequence::actionOne(a, b)->reverse());
    ASSERT_NE(back, nullptr);
    EXPECT_FLOAT_EQ(back->first()->duration(), 2);
    EXPECT_EQ(GxSequence::actionOne(a, GxMoveTo::actionWithDuration(1, {}))->reverse(), nullptr);
}

// Callbacks whose turn comes while no time has passed are each called once,
// also the last of a part that takes no time.
TEST_F(Composition, CallbacksInCompositesAreCalledOnceEach) {
    int a = 0, b = 0, c = 0;
    auto count = [](int& n) { return GxCallBlock::actionWithBlock([&n] { ++n; }); };
    const std::vector<GxFiniteTimeActionRef> lists[] = {
        {count(a), count(b)},
        {count(a), count(b), GxMoveBy::actionWithDuration(0.1f, {1, 0}), count(c)},
        {GxDelayTime::actionWithDuration(0), count(a), count(b), GxDelayTime::actionWithDuration(0.1f), count(c)},
    };
    for (const auto& list : lists) {
        a = b = c = 0;
        node->runAction(GxSequence::actionsWithArray(list));
        for (int i = 0; i < 20; ++i) manager->update(0.016f);
        EXPECT_EQ(node->numberOfRunningActions(), 0u);
        EXPECT_EQ(a, 1) << list.size();
        EXPECT_EQ(b, 1) << list.size();
        EXPECT_EQ(c, list.size() > 2 ? 1 : 0) << list.size();
    }
    // Together, as well.
    a = b = c = 0;
    node->runAction(GxSpawn::actions({count(a), count(b), GxMoveBy::actionWithDuration(0.1f, {1, 0})}));
    node->runAction(GxSpawn::actions({count(c), count(c)}));
    for (int i = 0; i < 20; ++i) manager->update(0.016f);
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    // On another node, or played backwards.
    a = b = 0;
    auto other = runningNode();
    node->runAction(GxTargetedAction::actionWithTarget(other, count(a)));
    node->runAction(GxReverseTime::actionWithAction(count(b)));
    for (int i = 0; i < 5; ++i) manager->update(0.016f);
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
}

TEST_F(Composition, ARepeatOfAnInstantActionActsTheRequestedNumberOfTimes) {
    for (unsigned times : {1u, 3u, 5u}) {
        int calls = 0;
        auto rep = GxRepeat::actionWithAction(GxCallBlock::actionWithBlock([&] { calls++; }), times);
        node->runAction(rep);
        for (int i = 0; i < 4; ++i) manager->update(0.016f);
        EXPECT_EQ(calls, int(times));
        EXPECT_EQ(node->numberOfRunningActions(), 0u);
        // A copy and the reverse count the same.
        EXPECT_EQ(std::dynamic_pointer_cast<GxRepeat>(rep->copy())->times(), times);
        EXPECT_EQ(std::dynamic_pointer_cast<GxRepeat>(rep->reverse())->times(), times);
    }
}

// A repeat of a wait and a callback, stepped at frame times that land on the
// runs' ends (exactly, or a rounding before or past them): the callback runs
// once per run, and the repeat ends. Run ends reached exactly were handed
// their end twice, a last run ending a rounding past 1 never ended, and a
// sum of shares drifted over a long repeat.
TEST_F(Composition, ARepeatEndsEachRunOnceWhateverTheFrameTimes) {
    struct Case {
        float d;
        unsigned times;
        float dt;
    };
    std::vector<Case> cases = {{1, 3, 1}, {1, 3, 0.5f}, {0.5f, 4, 0.25f}, {0.3f, 35, 0.3f}, {1.0f / 60, 6, 1.0f / 60}};
    for (unsigned n = 2; n < 40; ++n)
        for (float d : {0.1f, 0.25f, 1.0f / 60, 0.3f, 1.0f / 3}) cases.push_back({d, n, d});
    for (const Case& c : cases) {
        int calls = 0;
        auto run =
            GxSequence::actionOne(GxDelayTime::actionWithDuration(c.d), GxCallBlock::actionWithBlock([&] { calls++; }));
        node->runAction(GxRepeat::actionWithAction(run, c.times));
        int frames = 0;
        for (; frames < 5000 && node->numberOfRunningActions(); ++frames) manager->update(c.dt);
        EXPECT_EQ(calls, int(c.times)) << c.d << " s x " << c.times << ", frames of " << c.dt << " s";
        EXPECT_LE(frames, int(std::ceil(float(c.times) * c.d / c.dt)) + 2)
            << c.d << " s x " << c.times << ", frames of " << c.dt << " s";
        manager->removeAllActions();
    }
    int calls = 0;
    node->runAction(GxRepeat::actionWithAction(
        GxSequence::actionOne(GxDelayTime::actionWithDuration(0.001f), GxCallBlock::actionWithBlock([&] { calls++; })),
        1000000));
    int frames = 0;
    for (; frames < 20000 && node->numberOfRunningActions(); ++frames) manager->update(0.1f);
    EXPECT_EQ(calls, 1000000);
    EXPECT_LE(frames, 10002);
}

// A duration that is not a positive number counts as 0; an endless one as
// the longest there is. Neither puts not-a-number progress into the
// children of a sequence, and a negative one no longer ends an action short
// of its end (nor starts a sequence's second child half way).
TEST_F(Composition, DurationsThatAreNotPositiveNumbersCountAsZeroAndEndlessOnesAsTheLongest) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_FLOAT_EQ(GxDelayTime::actionWithDuration(nan)->duration(), FLT_EPSILON);
    EXPECT_FLOAT_EQ(GxDelayTime::actionWithDuration(-1)->duration(), FLT_EPSILON);
    EXPECT_EQ(GxDelayTime::actionWithDuration(inf)->duration(), FLT_MAX);
    EXPECT_EQ(
        GxSequence::actionOne(GxDelayTime::actionWithDuration(inf), GxDelayTime::actionWithDuration(inf))->duration(),
        FLT_MAX);

    auto sprite = gxMake<GxSprite>();
    sprite->setActionManager(manager);
    sprite->onEnter();
    for (float d : {nan, -1.0f, inf}) {
        sprite->setOpacity(0);
        sprite->setPosition({0, 0});
        sprite->runAction(GxSequence::actions({GxDelayTime::actionWithDuration(d), GxFadeIn::actionWithDuration(1)}));
        sprite->runAction(
            GxSequence::actions({GxMoveTo::actionWithDuration(d, {10, 10}), GxMoveBy::actionWithDuration(1, {5, 5})}));
        for (int i = 0; i < 12; ++i) manager->update(0.1f);
        if (d == inf) {
            EXPECT_EQ(sprite->opacity(), 0) << "the fade waits for good";
            EXPECT_LT(sprite->position().x, 1e-30f) << "the move has barely begun";
            EXPECT_GE(sprite->position().x, 0);
            EXPECT_EQ(sprite->numberOfRunningActions(), 2u);
        } else {
            EXPECT_EQ(sprite->opacity(), 255) << d;
            EXPECT_EQ(sprite->position(), (Point{15, 15})) << d;
            EXPECT_EQ(sprite->numberOfRunningActions(), 0u) << d;
        }
        manager->removeAllActions();
    }
    node->runAction(GxMoveTo::actionWithDuration(-1, {10, 10}));
    manager->update(0.1f);
    manager->update(0.1f);
    EXPECT_EQ(node->position(), (Point{10, 10}));
    node->runAction(
        GxSequence::actions({GxMoveTo::actionWithDuration(-1, {0, 0}), GxMoveBy::actionWithDuration(1, {10, 0})}));
    manager->update(0.1f);
    manager->update(0.1f);
    EXPECT_NEAR(node->position().x, 1, 1e-3) << "the second child starts at its start";
    manager->removeAllActions();

    // A duration set after the action was made counts the same way.
    for (float d : {nan, -1.0f, 0.0f}) {
        node->setPosition({0, 0});
        auto move = GxMoveTo::actionWithDuration(1, {20, 0});
        move->setDuration(d);
        node->runAction(move);
        manager->update(0.1f);
        manager->update(0.1f);
        EXPECT_EQ(node->position(), (Point{20, 0})) << d;
        EXPECT_EQ(node->numberOfRunningActions(), 0u) << d;
        manager->removeAllActions();
    }
}

// A frame time that is not a number (a speed that is not one) is no time:
// the action stays where it was and goes on with the next good time.
TEST_F(Composition, ATimeThatIsNotANumberIsNoTime) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    node->runAction(GxMoveTo::actionWithDuration(1, {10, 0}));
    manager->update(0.1f);
    manager->update(0.5f);
    manager->update(nan);
    EXPECT_FLOAT_EQ(node->position().x, 5);
    manager->update(0.5f);
    EXPECT_FLOAT_EQ(node->position().x, 10);
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    auto speed = GxSpeed::actionWithAction(GxMoveTo::actionWithDuration(1, {0, 0}), 1);
    node->runAction(speed);
    manager->update(0.1f);
    manager->update(0.5f);
    speed->setSpeed(nan);
    manager->update(0.1f);
    EXPECT_FLOAT_EQ(node->position().x, 5);
    speed->setSpeed(1);
    manager->update(0.5f);
    EXPECT_FLOAT_EQ(node->position().x, 0);
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
}

// The node a targeted action works on lives while it runs, even when another
// forced target takes its place meanwhile (it was freed and then moved);
// without a forced target the action does nothing for its time.
TEST_F(Composition, ATargetedActionKeepsItsNodeWhileItRunsAndWithoutOneDoesNothing) {
    auto b = GxNode::node();
    GxNode* rawB = b.get();
    auto targeted = GxTargetedAction::actionWithTarget(b, GxMoveBy::actionWithDuration(1, {10, 0}));
    b.reset();
    node->runAction(targeted);
    manager->update(0.1f);
    auto c = GxNode::node();
    targeted->setForcedTarget(c);
    manager->update(0.5f);
    EXPECT_FLOAT_EQ(rawB->position().x, 5);
    manager->update(0.6f);
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    EXPECT_FLOAT_EQ(c->position().x, 0) << "the new forced target waits for the next start";

    auto none = GxTargetedAction::actionWithTarget(c, GxMoveBy::actionWithDuration(1, {10, 0}));
    none->setForcedTarget(nullptr);
    node->runAction(none);
    manager->update(0.1f);
    EXPECT_EQ(node->numberOfRunningActions(), 1u);
    manager->update(1);
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    EXPECT_EQ(node->position(), (Point{0, 0}));
}

TEST_F(Composition, TargetedActionWorksOnItsForcedTargetAndItsStopKeepsItsOwnTarget) {
    auto other = runningNode();
    auto targeted = GxTargetedAction::actionWithTarget(other, GxMoveBy::actionWithDuration(1, {10, 0}));
    targeted->startWithTarget(node.get());
    targeted->update(0.5f);
    EXPECT_FLOAT_EQ(other->position().x, 5);
    EXPECT_FLOAT_EQ(node->position().x, 0);
    targeted->stop();
    EXPECT_EQ(targeted->target(), other.get());
}

// Instant actions: effects, reverses and copies.
TEST_F(Composition, InstantActionsActOnEveryUpdateAndReverseToTheirCounterpart) {
    node->setVisible(false);
    GxShow::action()->startWithTarget(node.get());
    auto show = GxShow::action();
    show->startWithTarget(node.get());
    show->update(1);
    EXPECT_TRUE(node->visible());
    EXPECT_STREQ(show->reverse()->className(), "GxHide");
    EXPECT_STREQ(GxHide::action()->reverse()->className(), "GxShow");
    show->setTag(5);
    EXPECT_EQ(show->copy()->tag(), kGxActionTagInvalid) << "a copy carries no tag";

    auto toggle = GxToggleVisibility::action();
    toggle->startWithTarget(node.get());
    toggle->update(1);
    toggle->update(1);
    toggle->update(1);
    EXPECT_FALSE(node->visible()) << "three toggles";

    auto place = GxPlace::actionWithPosition({3, 4});
    place->startWithTarget(node.get());
    place->step(0);
    EXPECT_EQ(node->position(), (Point{3, 4}));
    EXPECT_EQ(std::dynamic_pointer_cast<GxPlace>(place->reverse())->position(), (Point{3, 4}));

    auto sprite = gxMake<GxSprite>();
    auto flip = GxFlipX::actionWithFlipX(true);
    flip->startWithTarget(sprite.get());
    flip->update(1);
    EXPECT_TRUE(sprite->flipX());
    EXPECT_FALSE(std::dynamic_pointer_cast<GxFlipX>(flip->reverse())->flipX());
    auto flipY = GxFlipY::actionWithFlipY(true);
    flipY->startWithTarget(sprite.get());
    flipY->update(1);
    EXPECT_TRUE(sprite->flipY());
    EXPECT_EQ(GxActionInstant().duration(), 0);
}

// The digit flip's swap: the callee gets the node the action runs on (not
// the callback object) and the data pointer unchanged, on every update.
TEST_F(Composition, CallbacksReceiveTheirNodeAndDataAndKeepTheirCalleeAlive) {
    struct Layer {
        std::vector<std::pair<GxNode*, void*>> calls;
    };
    auto layer = std::make_shared<Layer>();
    std::weak_ptr<Layer> weakLayer = layer;
    static char digit[] = "7";
    auto nd = GxCallFuncND::actionWithTarget(
        layer, "swapDigit:data:",
        [l = layer.get()](GxNode* n, void* d) {
            l->calls.push_back({n, d});
        },
        digit);
    layer.reset();
    auto copy = std::dynamic_pointer_cast<GxCallFuncND>(nd->copy());
    node->runAction(GxSequence::actions({GxDelayTime::actionWithDuration(0.5f), nd}));
    ASSERT_FALSE(weakLayer.expired()) << "the action keeps its callee";
    manager->update(0);
    manager->update(0.5f);
    ASSERT_EQ(weakLayer.lock()->calls.size(), 1u);
    EXPECT_EQ(weakLayer.lock()->calls[0].first, node.get());
    EXPECT_EQ(weakLayer.lock()->calls[0].second, static_cast<void*>(digit));
    copy->startWithTarget(node.get());
    copy->update(1);
    copy->update(1);
    EXPECT_EQ(weakLayer.lock()->calls.size(), 3u) << "an instant action does not remember it ran";
    EXPECT_EQ(copy->data(), static_cast<void*>(digit));
    EXPECT_THAT(nd->description(), ::testing::HasSubstr("selector = swapDigit:data:"));

    std::shared_ptr<void> object = std::make_shared<int>(42);
    int got = 0;
    auto o = GxCallFuncO::actionWithTarget(
        nullptr, "take:", [&](const std::shared_ptr<void>& x) { got = *static_cast<int*>(x.get()); }, object);
    GxNode* seen = nullptr;
    auto bn = GxCallBlockN::actionWithBlock([&](GxNode* n) { seen = n; });
    auto bo = GxCallBlockO::actionWithBlock([&](const std::shared_ptr<void>& x) { got += *static_cast<int*>(x.get()); },
                                            object);
    for (GxActionRef a : {GxActionRef(o), GxActionRef(bn), GxActionRef(bo)}) {
        a->startWithTarget(node.get());
        a->step(0);
    }
    EXPECT_EQ(got, 84);
    EXPECT_EQ(seen, node.get());
}

class AnimateTest : public ActionsTest {
protected:
    // Three frames told apart by their rectangles; delay units 1, 1, 2.
    std::shared_ptr<GxAnimation> animation(unsigned loops, bool withInfo) {
        GxAnimation::Frames frames;
        const float units[] = {1, 1, 2};
        for (int i = 0; i < 3; ++i) {
            std::optional<foundation::Dictionary> info;
            if (withInfo && i == 1) {
                foundation::Dictionary d;
                d.set("frame", foundation::Value(i));
                info = d;
            }
            auto f = GxSpriteFrame::frameWithTexture(nullptr, Rect{{float(i) * 10, 0}, {10, 10}});
            frames.push_back(std::make_shared<GxAnimationFrame>(f, units[i], info));
        }
        return GxAnimation::animationWithAnimationFrames(std::move(frames), 0.25f, loops);
    }
};

TEST_F(AnimateTest, SplitTimesFollowTheDelayUnitsAndOneFrameIsShownPerUpdate) {
    auto sprite = gxMake<GxSprite>();
    auto anim = GxAnimate::actionWithAnimation(animation(1, true));
    EXPECT_THAT(anim->splitTimes(), ElementsAre(0.0f, 0.25f, 0.5f));
    EXPECT_FLOAT_EQ(anim->duration(), 1.0f);

    int posted = 0;
    const void* sender = nullptr;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        this, kGxAnimationFrameDisplayedNotification, [&](const foundation::Notification& n) {
            posted++;
            sender = n.object;
        });
    anim->startWithTarget(sprite.get());
    const std::pair<float, float> steps[] = {{0, 0}, {0.3f, 10}, {0.3f, 10}, {0.6f, 20}, {1, 20}};
    for (auto [t, x] : steps) {
        anim->update(t);
        EXPECT_FLOAT_EQ(sprite->textureRect().origin.x, x) << "t = " << t;
    }
    EXPECT_EQ(posted, 1) << "the frame with user info was shown once";
    EXPECT_EQ(sender, static_cast<const void*>(sprite.get()));
    foundation::NotificationCenter::defaultCenter().removeObserver(token);

    // A low frame rate shows frames late, one per update.
    auto late = GxAnimate::actionWithAnimation(animation(1, false));
    late->startWithTarget(sprite.get());
    late->update(0.9f);
    EXPECT_FLOAT_EQ(sprite->textureRect().origin.x, 0);
    late->update(0.95f);
    EXPECT_FLOAT_EQ(sprite->textureRect().origin.x, 10);
}

TEST_F(AnimateTest, LoopsStartOverAndTheOriginalFrameComesBack) {
    auto sprite = gxMake<GxSprite>();
    sprite->setTextureRect(Rect{{99, 0}, {10, 10}});
    auto a = animation(2, false);
    a->setRestoreOriginalFrame(true);
    auto anim = GxAnimate::actionWithAnimation(a);
    EXPECT_FLOAT_EQ(anim->duration(), 2.0f);
    anim->startWithTarget(sprite.get());
    anim->update(0);
    anim->update(0.2f);
    anim->update(0.3f);
    EXPECT_FLOAT_EQ(sprite->textureRect().origin.x, 20);
    anim->update(0.5f);  // the second loop begins
    EXPECT_FLOAT_EQ(sprite->textureRect().origin.x, 0);
    anim->stop();
    EXPECT_FLOAT_EQ(sprite->textureRect().origin.x, 99);

    auto back = std::dynamic_pointer_cast<GxAnimate>(anim->reverse());
    ASSERT_NE(back, nullptr);
    back->startWithTarget(sprite.get());
    back->update(0);
    EXPECT_FLOAT_EQ(sprite->textureRect().origin.x, 20) << "the last frame first";
    EXPECT_THAT(back->splitTimes(), ElementsAre(0.0f, 0.5f, 0.75f));
}

// Progress outside 0..1 (an easing curve's, at a rate that is not a
// number, negative or endless) begins no loop and shows no frame out of
// range.
TEST_F(AnimateTest, ProgressOutsideZeroToOneBeginsNoLoop) {
    auto sprite = gxMake<GxSprite>();
    sprite->setTextureRect(Rect{{99, 0}, {10, 10}});
    auto anim = GxAnimate::actionWithAnimation(animation(2, false));
    anim->startWithTarget(sprite.get());
    for (float t : {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), -2.0f, 0.0f})
        anim->update(t);
    EXPECT_FLOAT_EQ(sprite->textureRect().origin.x, 0);
    anim->update(0.3f);
    EXPECT_FLOAT_EQ(sprite->textureRect().origin.x, 10) << "still in the first loop";
}

}  // namespace
