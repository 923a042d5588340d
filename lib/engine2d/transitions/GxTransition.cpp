#include "lib/engine2d/transitions/GxTransition.h"

#include <cmath>

#include "lib/engine2d/actions/GxActionCamera.h"
#include "lib/engine2d/actions/GxActionEase.h"
#include "lib/engine2d/actions/GxActionInstant.h"
#include "lib/engine2d/actions/GxActionTransform.h"
#include "lib/engine2d/director/GxDirector.h"
#include "lib/engine2d/director/GxLayerColor.h"
#include "lib/engine2d/nodes/GxCamera.h"
#include "lib/engine2d/rendertexture/GxRenderTexture.h"
#include "lib/engine2d/sprites/GxSprite.h"
#include "platform/foundation/Log.h"
#include "platform/gl/GL.h"

namespace engine2d {

namespace {

GxDirector& director() { return GxDirector::sharedDirector(); }

void resetScene(GxScene& s) {
    s.setPosition(Point{0, 0});
    s.setScale(1.0f);
    s.setRotation(0);
    s.camera()->restore();
}

}  // namespace

// ---- the base ----

std::shared_ptr<GxTransitionScene> GxTransitionScene::transitionWithDuration(float duration,
                                                                             std::shared_ptr<GxScene> scene) {
    return gxMake<GxTransitionScene>(duration, std::move(scene));
}

bool GxTransitionScene::init(float duration, std::shared_ptr<GxScene> scene) {
    // Every transition moves and shows its incoming scene, and hands the
    // stage to it at the end: without one, or with the scene it replaces,
    // there is nothing to change to.
    // Made while the director switches scenes (by the scene coming in, told
    // its entrance is over), it changes from that scene.
    const std::shared_ptr<GxScene>& onStage = director().sceneOnStage();
    if (!scene || scene == onStage) {
        foundation::warn("engine2d: GxTransitionScene: %s; no transition made",
                         scene ? "the incoming scene is the running scene" : "no incoming scene");
        return false;
    }
    if (!GxScene::init()) return false;
    // A duration that is no number, or an endless one, would never run out:
    // the actions would step on without end and touches would stay off. It
    // changes at once.
    const bool finite = std::isfinite(duration);
    if (!finite) foundation::warn("engine2d: GxTransitionScene: the duration is not a finite number; taken as 0");
    duration_ = finite ? duration : 0.0f;
    inScene_ = std::move(scene);
    outScene_ = onStage;
    director().touchDispatcher()->setDispatchEvents(false);
    holdsTouches_ = true;
    sceneOrder();
    return true;
}

GxTransitionScene::~GxTransitionScene() {
    if (!holdsTouches_ || entered_) return;
    GxDirector* d = GxDirector::existingDirector();
    if (!d) return;
    auto isTransition = [](const std::shared_ptr<GxScene>& s) { return s && s->isTransition(); };
    if (isTransition(d->runningScene()) || isTransition(d->nextScene())) return;
    d->touchDispatcher()->setDispatchEvents(true);
}

void GxTransitionScene::draw() {
    GxScene::draw();
    GxScene* first = inSceneOnTop_ ? outScene_.get() : inScene_.get();
    GxScene* second = inSceneOnTop_ ? inScene_.get() : outScene_.get();
    if (first) first->visit();
    if (second) second->visit();
}

void GxTransitionScene::onEnter() {
    GxScene::onEnter();
    // Off while it runs (a scene shown before it entered may have had them).
    director().touchDispatcher()->setDispatchEvents(false);
    if (entered_ && !swapped_) {
        // Uncovered (the scene pushed over it was popped): both scenes run
        // again and the transition carries on where it stopped.
        resuming_ = true;
        if (outScene_) outScene_->onEnter();
        if (inScene_) inScene_->onEnter();
        return;
    }
    entered_ = true;
    resuming_ = false;
    // Whether the director leaves the outgoing scene for good (replaced) or
    // keeps it below (pushed over): whatever call came last, the stack says.
    replacesOutScene_ = outScene_ && !director().holdsScene(outScene_.get());
    // Left before the transition entered (a scene pushed with it in one
    // frame covered it): it runs again while it is drawn, and leaves with
    // the transition.
    if (outScene_ && !outScene_->isRunning()) outScene_->onEnter();
    if (outScene_) {
        outSceneBefore_ = stateOf(*outScene_);
        outScene_->onExitTransitionDidStart();
    }
    if (inScene_) {
        inSceneBefore_ = stateOf(*inScene_);
        // Already running, it is the scene a transition this one replaced
        // was bringing in.
        if (!inScene_->isRunning()) inScene_->onEnter();
    }
}

// Also the incoming scene, when it came to run after the transition was made
// and before it was installed: it runs on into the transition, with its own
// actions and timers.
bool GxTransitionScene::keepsRunning(const GxScene& scene) const {
    return !entered_ && (&scene == outScene_.get() || &scene == inScene_.get());
}

bool GxTransitionScene::covered() const { return !swapped_ && director().holdsScene(this); }

void GxTransitionScene::onExit() {
    GxScene::onExit();
    if (outScene_ && !takenOver(outScene_.get())) outScene_->onExit();
    if (swapped_) {
        if (inScene_) director().finishEntrance(*inScene_);
        return;
    }
    // Covered by a pushed scene, the incoming scene leaves until it is
    // uncovered. Cut short (replaced, popped, or the director ended): the
    // incoming scene never runs, so it leaves too. Touches come back unless
    // the next scene is a transition of its own. An incoming scene the
    // director changes to straight from this transition runs on: its
    // entrance is over now, and nothing else will tell it so (left as the
    // outgoing scene of another transition, that one tells it).
    if (inScene_ && takenOver(inScene_.get())) {
        if (entered_ && director().runningScene().get() == this) director().finishEntrance(*inScene_);
    } else if (inScene_) {
        inScene_->onExit();
    }
    const auto& next = director().nextScene();
    if (!next || !next->isTransition()) director().touchDispatcher()->setDispatchEvents(true);
}

void GxTransitionScene::cleanup() {
    GxScene::cleanup();
    if (swapped_) {
        if (sendCleanupToScene_ && outScene_) outScene_->cleanup();
        return;
    }
    // Cut short: nothing will run the scenes' actions and timers to their
    // end; the outgoing scene keeps them when it still waits on the stack.
    // A scene the director is changing to keeps its own actions and timers
    // and loses only the transition's.
    if (inScene_ && takenOver(inScene_.get()))
        stopActions(*inScene_, inSceneActions_);
    else if (inScene_)
        inScene_->cleanup();
    // Its actions stopped, the incoming scene is left as it was found, not
    // hidden, moved or drawn through a grid half-way.
    if (inScene_ && entered_) restoreScene(*inScene_, inSceneBefore_);
    // So is the outgoing scene it replaced, for whoever shows it later.
    if (outScene_ && replacesOutScene_) {
        if (takenOver(outScene_.get()))
            stopActions(*outScene_, outSceneActions_);
        else
            outScene_->cleanup();
        if (entered_) restoreScene(*outScene_, outSceneBefore_);
    }
    // What it gives back was recorded when it entered.
    if (outScene_ && !replacesOutScene_ && entered_) giveBackOutScene();
}

GxTransitionScene::SceneState GxTransitionScene::stateOf(const GxScene& s) {
    return {s.position(), s.anchorPoint(), s.scaleX(), s.scaleY(), s.rotation(), s.visible(), s.grid()};
}

void GxTransitionScene::restoreScene(GxScene& scene, const SceneState& s) {
    scene.setGrid(s.grid);
    scene.setPosition(s.position);
    scene.setAnchorPoint(s.anchorPoint);
    scene.setScaleX(s.scaleX);
    scene.setScaleY(s.scaleY);
    scene.setRotation(s.rotation);
    scene.setVisible(s.visible);
    scene.camera()->restore();
}

bool GxTransitionScene::takenOver(const GxScene* scene) { return scene && director().nextScene().get() == scene; }

void GxTransitionScene::stopActions(GxScene& scene, std::vector<GxFiniteTimeActionRef>& actions) {
    const auto stopping = std::move(actions);
    actions.clear();
    for (const auto& action : stopping) scene.stopAction(action.get());
}

void GxTransitionScene::giveBackOutScene() {
    stopActions(*outScene_, outSceneActions_);
    restoreScene(*outScene_, outSceneBefore_);
}

void GxTransitionScene::finish() {
    if (inScene_) {
        inScene_->setVisible(true);
        resetScene(*inScene_);
    }
    if (outScene_) {
        outScene_->setVisible(false);
        resetScene(*outScene_);
    }
    // Swapped on the next tick, not inside the action that called finish.
    std::weak_ptr<GxNode> weak = shared_from_this();
    schedule(
        "setNewScene:",
        [weak](float dt) {
            if (auto self = std::static_pointer_cast<GxTransitionScene>(weak.lock())) self->setNewScene(dt);
        },
        0);
}

void GxTransitionScene::setNewScene(float) {
    // A scene the caller set since the actions ended goes first: replaced,
    // this transition is cut short; covered, it hands over once uncovered.
    // Under a transition pushed over it, it hands over once uncovered: the
    // stage is not its own to change until it runs again.
    const auto& next = director().nextScene();
    if (next && next.get() != this) return;
    if (director().runningScene().get() != this) return;
    auto self = shared_from_this();  // the director lets go of it below
    unschedule("setNewScene:");
    sendCleanupToScene_ = replacesOutScene_;
    swapped_ = true;
    director().replaceScene(inScene_);
    director().touchDispatcher()->setDispatchEvents(true);
    if (outScene_) outScene_->setVisible(true);
}

void GxTransitionScene::hideOutShowIn() {
    if (inScene_) inScene_->setVisible(true);
    if (outScene_) outScene_->setVisible(false);
}

GxFiniteTimeActionRef GxTransitionScene::finishAction() {
    std::weak_ptr<GxNode> weak = shared_from_this();
    return GxCallFunc::actionWithTarget(nullptr, "finish", [weak] {
        if (auto self = std::static_pointer_cast<GxTransitionScene>(weak.lock())) self->finish();
    });
}

void GxTransitionScene::runOnInScene(const GxFiniteTimeActionRef& action) {
    if (!action || !inScene_) return;
    inSceneActions_.push_back(action);
    inScene_->runAction(action);
}

void GxTransitionScene::runOnOutScene(const GxFiniteTimeActionRef& action, bool endsWithFinish) {
    if (!action) return;
    if (outScene_) {
        outSceneActions_.push_back(action);
        outScene_->runAction(action);
    } else if (endsWithFinish) {
        runAction(GxSequence::actions({GxDelayTime::actionWithDuration(action->duration()), finishAction()}));
    }
}

bool GxTransitionSceneOriented::init(float duration, std::shared_ptr<GxScene> scene, int orientation) {
    if (!GxTransitionScene::init(duration, std::move(scene))) return false;
    orientation_ = orientation;
    return true;
}

// ---- rotate and zoom, jump and zoom ----

void GxTransitionRotoZoom::onEnter() {
    GxTransitionScene::onEnter();
    if (resuming()) return;
    inScene_->setScale(0.001f);
    inScene_->setAnchorPoint(Point{0.5f, 0.5f});
    if (outScene_) {
        outScene_->setScale(1.0f);
        outScene_->setAnchorPoint(Point{0.5f, 0.5f});
    }
    const float d = duration_;
    auto rotoZoom = GxSequence::actions({GxSpawn::actions({GxScaleBy::actionWithDuration(d / 2, 0.001f),
                                                           GxRotateBy::actionWithDuration(d / 2, 360 * 2)}),
                                         GxDelayTime::actionWithDuration(d / 2)});
    runOnInScene(GxSequence::actions({rotoZoom->reverse(), finishAction()}));
    runOnOutScene(rotoZoom, false);
}

void GxTransitionJumpZoom::onEnter() {
    GxTransitionScene::onEnter();
    if (resuming()) return;
    const Size s = director().winSize();
    const float d = duration_;
    inScene_->setScale(0.5f);
    inScene_->setPosition(Point{s.width, 0});
    inScene_->setAnchorPoint(Point{0.5f, 0.5f});
    if (outScene_) outScene_->setAnchorPoint(Point{0.5f, 0.5f});
    auto jump = GxJumpBy::actionWithDuration(d / 4, Point{-s.width, 0}, s.width / 4, 2);
    auto scaleIn = GxScaleTo::actionWithDuration(d / 4, 1.0f);
    auto scaleOut = GxScaleTo::actionWithDuration(d / 4, 0.5f);
    // Each scene gets its own jump: one frame may end the first and start
    // the second, and a shared action would then move the wrong scene.
    auto jumpOut = std::static_pointer_cast<GxFiniteTimeAction>(jump->copy());
    runOnInScene(GxSequence::actions({GxDelayTime::actionWithDuration(d / 2), jump, scaleIn, finishAction()}));
    runOnOutScene(GxSequence::actions({scaleOut, jumpOut}), false);
}

// ---- move in ----

void GxTransitionMoveInL::onEnter() {
    GxTransitionScene::onEnter();
    if (resuming()) return;
    initScenes();
    runOnInScene(GxSequence::actions({easeActionWithAction(action()), finishAction()}));
}

void GxTransitionMoveInL::initScenes() { inScene_->setPosition(Point{-director().winSize().width, 0}); }

GxActionIntervalRef GxTransitionMoveInL::action() { return GxMoveTo::actionWithDuration(duration_, Point{0, 0}); }

GxActionIntervalRef GxTransitionMoveInL::easeActionWithAction(GxActionIntervalRef action) {
    return GxEaseOut::actionWithAction(std::move(action), 2.0f);
}

void GxTransitionMoveInR::initScenes() { inScene_->setPosition(Point{director().winSize().width, 0}); }
void GxTransitionMoveInT::initScenes() { inScene_->setPosition(Point{0, director().winSize().height}); }
void GxTransitionMoveInB::initScenes() { inScene_->setPosition(Point{0, -director().winSize().height}); }

// ---- slide in ----

namespace {
// Half a point short of the window, so no gap opens between the scenes.
constexpr float kSlideShort = 0.5f;
}  // namespace

void GxTransitionSlideInL::onEnter() {
    GxTransitionScene::onEnter();
    if (resuming()) return;
    initScenes();
    runOnInScene(easeActionWithAction(action()));
    runOnOutScene(GxSequence::actions({easeActionWithAction(action()), finishAction()}), true);
}

void GxTransitionSlideInL::initScenes() {
    inScene_->setPosition(Point{-(director().winSize().width - kSlideShort), 0});
}

GxActionIntervalRef GxTransitionSlideInL::action() {
    return GxMoveBy::actionWithDuration(duration_, Point{director().winSize().width - kSlideShort, 0});
}

GxActionIntervalRef GxTransitionSlideInL::easeActionWithAction(GxActionIntervalRef action) {
    return GxEaseOut::actionWithAction(std::move(action), 2.0f);
}

void GxTransitionSlideInR::initScenes() { inScene_->setPosition(Point{director().winSize().width - kSlideShort, 0}); }

GxActionIntervalRef GxTransitionSlideInR::action() {
    return GxMoveBy::actionWithDuration(duration_, Point{-(director().winSize().width - kSlideShort), 0});
}

void GxTransitionSlideInT::initScenes() { inScene_->setPosition(Point{0, director().winSize().height - kSlideShort}); }

GxActionIntervalRef GxTransitionSlideInT::action() {
    return GxMoveBy::actionWithDuration(duration_, Point{0, -(director().winSize().height - kSlideShort)});
}

void GxTransitionSlideInB::initScenes() {
    inScene_->setPosition(Point{0, -(director().winSize().height - kSlideShort)});
}

GxActionIntervalRef GxTransitionSlideInB::action() {
    return GxMoveBy::actionWithDuration(duration_, Point{0, director().winSize().height - kSlideShort});
}

// ---- shrink and grow ----

void GxTransitionShrinkGrow::onEnter() {
    GxTransitionScene::onEnter();
    if (resuming()) return;
    inScene_->setScale(0.001f);
    inScene_->setAnchorPoint(Point{2 / 3.0f, 0.5f});
    if (outScene_) {
        outScene_->setScale(1.0f);
        outScene_->setAnchorPoint(Point{1 / 3.0f, 0.5f});
    }
    runOnInScene(easeActionWithAction(GxScaleTo::actionWithDuration(duration_, 1.0f)));
    runOnOutScene(
        GxSequence::actions({easeActionWithAction(GxScaleTo::actionWithDuration(duration_, 0.01f)), finishAction()}),
        true);
}

GxActionIntervalRef GxTransitionShrinkGrow::easeActionWithAction(GxActionIntervalRef action) {
    return GxEaseOut::actionWithAction(std::move(action), 2.0f);
}

// ---- flips ----

void GxTransitionFlipBase::onEnter() {
    GxTransitionSceneOriented::onEnter();
    if (resuming()) return;
    inScene_->setVisible(false);
    const float d = duration_;
    const bool from270 = orientation_ == orientationFor270();
    const float inAngleZ = from270 ? 270 : 90;
    const float inDeltaZ = from270 ? 90 : -90;
    const float outAngleZ = 0;
    auto inOrbit = GxOrbitCamera::actionWithDuration(d / 2, 1, 0, inAngleZ, inDeltaZ, inAngleX(), 0);
    auto outOrbit = GxOrbitCamera::actionWithDuration(d / 2, 1, 0, outAngleZ, inDeltaZ, outAngleX(), 0);
    GxFiniteTimeActionRef inAction, outAction;
    if (zooms()) {
        inScene_->setScale(0.5f);
        inAction = GxSequence::actions(
            {GxDelayTime::actionWithDuration(d / 2),
             GxSpawn::actions({inOrbit, GxScaleTo::actionWithDuration(d / 2, 1.0f), GxShow::action()}),
             finishAction()});
        outAction = GxSequence::actions({GxSpawn::actions({outOrbit, GxScaleTo::actionWithDuration(d / 2, 0.5f)}),
                                         GxHide::action(), GxDelayTime::actionWithDuration(d / 2)});
    } else {
        inAction =
            GxSequence::actions({GxDelayTime::actionWithDuration(d / 2), GxShow::action(), inOrbit, finishAction()});
        outAction = GxSequence::actions({outOrbit, GxHide::action(), GxDelayTime::actionWithDuration(d / 2)});
    }
    runOnInScene(inAction);
    runOnOutScene(outAction, false);
}

// ---- fades ----

bool GxTransitionFade::init(float duration, std::shared_ptr<GxScene> scene, gxColor3B color) {
    if (!GxTransitionScene::init(duration, std::move(scene))) return false;
    color_ = gxColor4B{color.r, color.g, color.b, 0};
    return true;
}

void GxTransitionFade::onEnter() {
    GxTransitionScene::onEnter();
    if (resuming()) return;
    auto layer = GxLayerColor::layerWithColor(color_);
    inScene_->setVisible(false);
    addChild(layer, 2, kGxSceneFadeTag);
    std::weak_ptr<GxNode> weak = shared_from_this();
    auto hideOutShowIn = GxCallFunc::actionWithTarget(nullptr, "hideOutShowIn", [weak] {
        if (auto self = std::static_pointer_cast<GxTransitionScene>(weak.lock())) self->hideOutShowIn();
    });
    const float d = duration_;
    layer->runAction(GxSequence::actions(
        {GxFadeIn::actionWithDuration(d / 2), hideOutShowIn, GxFadeOut::actionWithDuration(d / 2), finishAction()}));
}

void GxTransitionFade::onExit() {
    const bool keep = covered();
    GxTransitionScene::onExit();
    if (!keep) removeChildByTag(kGxSceneFadeTag, false);
}

void GxTransitionCrossFade::onEnter() {
    GxTransitionScene::onEnter();
    if (resuming()) return;
    const Size s = director().winSize();
    auto layer = GxLayerColor::layerWithColor(gxColor4B{0, 0, 0, 0});
    auto inTexture = GxRenderTexture::renderTextureWithWidth(int(s.width), int(s.height));
    auto outTexture = GxRenderTexture::renderTextureWithWidth(int(s.width), int(s.height));
    if (!layer || !inTexture || !outTexture) {
        // No pictures to fade between (no GL context, or a window of no size).
        hideOutShowIn();
        finish();
        return;
    }
    for (const auto& rt : {inTexture, outTexture}) {
        rt->sprite()->setAnchorPoint(Point{0.5f, 0.5f});
        rt->setPosition(Point{s.width / 2, s.height / 2});
        rt->setAnchorPoint(Point{0.5f, 0.5f});
    }
    inTexture->begin();
    inScene_->visit();
    inTexture->end();
    outTexture->begin();
    if (outScene_) outScene_->visit();
    outTexture->end();
    inTexture->sprite()->setBlendFunc(gxBlendFunc{GL_ONE, GL_ONE});
    outTexture->sprite()->setBlendFunc(gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
    // The outgoing picture lies on top.
    layer->addChild(inTexture);
    layer->addChild(outTexture);
    inTexture->sprite()->setOpacity(255);
    outTexture->sprite()->setOpacity(255);

    std::weak_ptr<GxNode> weak = shared_from_this();
    auto hideOutShowIn = GxCallFunc::actionWithTarget(nullptr, "hideOutShowIn", [weak] {
        if (auto self = std::static_pointer_cast<GxTransitionScene>(weak.lock())) self->hideOutShowIn();
    });
    outTexture->sprite()->runAction(
        GxSequence::actions({GxFadeTo::actionWithDuration(duration_, 0), hideOutShowIn, finishAction()}));
    addChild(layer, 2, kGxSceneFadeTag);
}

void GxTransitionCrossFade::onExit() {
    if (!covered()) removeChildByTag(kGxSceneFadeTag, false);
    GxTransitionScene::onExit();
}

}  // namespace engine2d
