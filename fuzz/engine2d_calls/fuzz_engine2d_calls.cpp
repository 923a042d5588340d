// The 2D engine driven by a sequence of calls read from the input, on a
// director with a real GL view (Mesa surfaceless) of 48 x 32 points: nodes
// made, added, removed, moved between parents and reordered; sprites in and
// out of batch nodes at their capacity; particle systems resized, rebatched
// and given other position types; actions run and stopped mid-step, by tag
// and by target, and reversed; actions at their edges (durations and rates
// not numbers, callbacks removing their node, targeted actions given
// another node while they run); scenes and transitions of every kind
// pushed, replaced and popped at any frame, several in one frame and
// mid-transition; the director ended at any frame and run again; a second
// director and its view torn down in either order; tile map cells edited
// (beyond the tileset too);
// progress timers and labels changed; NaN and infinite values set; caches
// purged; frames stepped. Nodes change the tree from inside the engine's
// walks over it (as they enter, leave or are cleaned up, from timers and at
// an action's end), and capacities and textures change while no GL context
// is current.
// Caller's code the engine calls (a node's notifications, draw and update, a
// scene's as the director switches, timers, callback actions, menu item
// blocks, touch receivers) throws, lets go of what called it, or calls
// back in (changes the scene, ends the director, stops its own actions, ticks
// or draws again) at any step; none and empty arguments (no node, action,
// texture, function, scene, grid texture or label atlas) go to every entry
// that takes them.
//
// Encoding: the input is read byte by byte; each call is one byte (the call
// is that byte modulo the number of calls) followed by the bytes it takes as
// arguments (0 where the input has ended). A node argument is an index into
// the nodes made so far (modulo their number; the running scene's first
// layer is node 0). At most kMaxCalls calls and kMaxFrames frames run, and
// every input starts from a fresh director and empty caches. Bytes 0xFB to
// 0xFF as a call are the calls of nodeEdgeCall, 0xF6 to 0xFA those of
// troubleCall.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/support/ByteReader.h"
#include "fuzz/support/FuzzGL.h"
#include "lib/engine2d/actions/GxActionCamera.h"
#include "lib/engine2d/actions/GxActionEase.h"
#include "lib/engine2d/actions/GxActionInstant.h"
#include "lib/engine2d/actions/GxActionInterval.h"
#include "lib/engine2d/actions/GxActionTransform.h"
#include "lib/engine2d/actions/GxActionTween.h"
#include "lib/engine2d/actions/GxActionWrappers.h"
#include "lib/engine2d/director/GxDirector.h"
#include "lib/engine2d/director/GxGLView.h"
#include "lib/engine2d/director/GxLayerColor.h"
#include "lib/engine2d/files/GxFileUtils.h"
#include "lib/engine2d/grid/GxGrid.h"
#include "lib/engine2d/grideffects/GxEffects3D.h"
#include "lib/engine2d/grideffects/GxGridActions.h"
#include "lib/engine2d/grideffects/GxTiledEffects.h"
#include "lib/engine2d/labels/GxAtlasNode.h"
#include "lib/engine2d/labels/GxLabelBMFont.h"
#include "lib/engine2d/menus/GxMenu.h"
#include "lib/engine2d/misc/GxProgressTimer.h"
#include "lib/engine2d/particles/GxParticleBatchNode.h"
#include "lib/engine2d/particles/GxParticleExamples.h"
#include "lib/engine2d/particles/GxParticleSystemQuad.h"
#include "lib/engine2d/sprites/GxSprite.h"
#include "lib/engine2d/sprites/GxSpriteBatchNode.h"
#include "lib/engine2d/textures/GxTextureCache.h"
#include "lib/engine2d/tilemaps/GxTMXLayer.h"
#include "lib/engine2d/transitions/GxTransition.h"
#include "lib/engine2d/transitions/GxTransitionGrid.h"
#include "lib/engine2d/transitions/GxTransitionProgress.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Resetters.h"
#include "platform/gl/Context.h"
#include "platform/shell/Driver.h"
#include "platform/ui/Image.h"

using namespace engine2d;

namespace {

constexpr int kMaxCalls = 48;
constexpr int kMaxFrames = 96;
constexpr size_t kMaxNodes = 24;

class Reader : public fuzzsupport::ByteReader {
public:
    using ByteReader::ByteReader;
    int small() { return int(int8_t(byte())); }
    float real() {
        static const float kValues[] = {0.0f,
                                        1.0f,
                                        0.5f,
                                        10.0f,
                                        -3.0f,
                                        100.0f,
                                        std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        1e30f,
                                        -1e30f,
                                        std::numeric_limits<float>::denorm_min()};
        return pick(kValues);
    }
    // Particle capacities around the limits.
    unsigned capacity() {
        static const unsigned kValues[] = {
            0, 1, 10, 50, 100, 500, GxParticleSystem::kMaxParticles, GxParticleSystem::kMaxParticles + 1};
        return pick(kValues);
    }
};

const char kFont[] =
    "info face=\"F\" size=16\ncommon lineHeight=16 base=12 scaleW=32 scaleH=32 pages=1\n"
    "page id=0 file=\"tiles.png\"\nchar id=65 x=0 y=0 width=8 height=8 xoffset=0 yoffset=0 xadvance=8 page=0\n"
    "char id=66 x=8 y=0 width=8 height=8 xoffset=0 yoffset=0 xadvance=8 page=0\n"
    "char id=32 x=16 y=0 width=4 height=4 xoffset=0 yoffset=0 xadvance=4 page=0\n";
const char kOtherFont[] =
    "common lineHeight=8 base=6 scaleW=32 scaleH=32 pages=1\npage id=0 file=\"sprite.png\"\n"
    "char id=65 x=0 y=0 width=4 height=4 xoffset=0 yoffset=0 xadvance=4 page=0\n";

void writePicture(const std::string& name, int w, int h) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7);
    ui::Image::fromRgba(w, h, rgba.data())->writePNG(fuzzsupport::folder() + "/" + name);
}

// A map of w x h cells on a tileset of two 16 x 16 tiles, the cells of its
// first rows (at most 64) tile 1, the others empty.
std::string mapXML(int w, int h) {
    std::vector<uint8_t> gids(size_t(w) * size_t(h) * 4, 0);
    for (size_t i = 0; i < std::min<size_t>(gids.size(), 64 * 4); i += 4) gids[i] = 1;
    return "<?xml version=\"1.0\"?><map version=\"1.0\" orientation=\"orthogonal\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) +
           "\" tilewidth=\"16\" tileheight=\"16\"><tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" "
           "tileheight=\"16\"><image source=\"tiles.png\"/></tileset><layer name=\"a\" width=\"" +
           std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"><data encoding=\"base64\">" +
           foundation::base64Encode(gids) + "</data></layer></map>";
}

struct Stage {
    std::unique_ptr<shell::Driver> driver;
    std::shared_ptr<GxGLView> view;
    std::string smallMap, largeMap;
};

// Made once and kept to the end: the window's teardown at exit would come
// after the process-wide objects it uses are gone.
Stage& stage() {
    static Stage* s = new Stage;
    return *s;
}

GxDirector& director() { return GxDirector::sharedDirector(); }

struct World {
    std::vector<std::shared_ptr<GxNode>> nodes;
    std::vector<GxActionRef> actions;
    double now = 100;
    int frames = 0;
    int secondDirectors = 0;

    std::shared_ptr<GxNode> node(Reader& in) {
        const uint8_t i = in.byte();
        return nodes.empty() ? nullptr : nodes[i % nodes.size()];
    }
    template <class T>
    std::shared_ptr<T> as(Reader& in) {
        return std::dynamic_pointer_cast<T>(node(in));
    }
    void keep(std::shared_ptr<GxNode> n) {
        if (!n) return;
        if (nodes.size() < kMaxNodes)
            nodes.push_back(std::move(n));
        else
            nodes[1 + nodes.size() % (kMaxNodes - 1)] = std::move(n);
    }
};

std::shared_ptr<GxTexture2D> texture(uint8_t which) {
    return GxTextureCache::sharedTextureCache().addImage(which & 1 ? "tiles.png" : "sprite.png");
}

std::shared_ptr<GxScene> newScene(World& w) {
    auto scene = GxScene::node();
    auto layer = GxLayerColor::layerWithColor({0, 0, 255, 255});
    scene->addChild(layer);
    w.keep(layer);
    return scene;
}

std::shared_ptr<GxNode> makeParticles(Reader& in) {
    const unsigned capacity = in.capacity();
    std::shared_ptr<GxParticleSystemQuad> p;
    if (in.byte() & 1)
        p = GxParticleFire::node();
    else
        p = GxParticleSystem::particleWithTotalParticles<GxParticleSystemQuad>(capacity);
    if (!p) return nullptr;
    p->setTexture(texture(0));
    p->setEmissionRate(200);
    p->setLife(0.5f);
    p->setDuration(-1);
    return p;
}

std::shared_ptr<GxNode> makeNode(World& w, Reader& in) {
    const uint8_t kind = in.byte();
    switch (kind % 9) {
        case 0:
            return GxNode::node();
        case 1:
            return GxSprite::spriteWithTexture(texture(kind >> 4), Rect{{0, 0}, {8, 8}});
        case 2:
            return GxSpriteBatchNode::batchNodeWithTexture(texture(kind >> 4), in.byte() % 4);
        case 3:
            return makeParticles(in);
        case 4:
            return GxParticleBatchNode::batchNodeWithTexture(texture(0), in.byte() % 4);
        case 5:
            return GxProgressTimer::progressWithSprite(GxSprite::spriteWithTexture(texture(kind >> 4)));
        case 6:
            return GxLabelBMFont::labelWithString(kind & 0x10 ? "AB A" : "", "font.fnt", kind & 0x20 ? 12 : -1);
        case 7: {
            auto map = GxTMXTiledMap::tiledMapWithXML(kind & 0x10 ? stage().largeMap : stage().smallMap, "");
            if (map) w.keep(map->layerNamed("a"));
            return map;
        }
        default:
            return GxLayerColor::layerWithColor({255, 0, 0, 128}, 20, 10);
    }
}

void treeCall(World& w, uint8_t call, Reader& in) {
    auto a = w.node(in);
    auto b = w.node(in);
    const int z = in.small();
    if (!a || !b) return;
    switch (call % 5) {
        case 0:
            a->addChild(b, z, z);
            break;
        case 1:
            if (auto parent = b->parent()) parent->removeChild(b.get(), z & 1);
            break;
        case 2:
            b->removeFromParentAndCleanup(false);
            a->addChild(b, z);
            break;
        case 3:
            if (auto parent = b->parent()) parent->reorderChild(b.get(), z);
            break;
        default:
            if (z & 1)
                a->removeAllChildrenWithCleanup(z & 2);
            else
                a->removeChildByTag(z / 2, true);
            break;
    }
}

void valueCall(World& w, Reader& in) {
    auto n = w.node(in);
    const uint8_t what = in.byte();
    const float x = in.real(), y = in.real();
    if (!n) return;
    switch (what % 6) {
        case 0:
            n->setPosition({x, y});
            break;
        case 1:
            n->setRotation(x);
            break;
        case 2:
            n->setScaleX(x);
            n->setScaleY(y);
            break;
        case 3:
            n->setAnchorPoint({x, y});
            break;
        case 4:
            n->setContentSize({x, y});
            break;
        default:
            n->setVertexZ(x);
            n->setVisible(what & 0x10);
            break;
    }
}

void particleCall(World& w, Reader& in) {
    auto p = w.as<GxParticleSystem>(in);
    const uint8_t what = in.byte();
    const unsigned capacity = in.capacity();
    const float x = in.real();
    if (!p) return;
    switch (what % 6) {
        case 0:
            p->setTotalParticles(capacity);
            break;
        case 1:
            p->setPositionType(int(what >> 3) % 4);
            break;
        case 2:
            p->setSourcePosition({x, x});
            break;
        case 3:
            if (what & 0x10)
                p->stopSystem();
            else
                p->resetSystem();
            break;
        case 4:
            p->setEmissionRate(x);
            p->setLife(what & 0x10 ? x : 0.5f);
            break;
        default:
            p->update(std::isfinite(x) ? x : 1 / 60.0f);
            break;
    }
}

GxFiniteTimeActionRef makeAction(Reader& in) {
    const uint8_t kind = in.byte();
    const float d = float(in.byte() % 8) / 4;
    const float x = in.real();
    switch (kind % 9) {
        case 0:
            return GxMoveBy::actionWithDuration(d, {x, 3});
        case 1:
            return GxRotateBy::actionWithDuration(d, x);
        case 2:
            return GxScaleTo::actionWithDuration(d, x);
        case 3:
            return GxSequence::actions({GxMoveBy::actionWithDuration(d, {4, 4}), GxDelayTime::actionWithDuration(d)});
        case 4:
            return GxRepeat::actionWithAction(GxRotateBy::actionWithDuration(d, 90), 1 + kind / 9 % 4);
        case 5:
            return GxWaves::actionWithWaves(2, x, true, true, {4, 4}, d);
        case 6: {
            auto a =
                GxAccelDeccelAmplitude::actionWithAction(GxWaves::actionWithWaves(2, 10, true, true, {4, 4}, d), d);
            if (a) a->setRate(kind & 0x80 ? 0.5f : x);
            return a;
        }
        case 7:
            return GxShuffleTiles::actionWithSeed(kind, {3, 3}, d);
        default:
            return GxProgressTo::actionWithDuration(d, x);
    }
}

// Actions at their edges: durations and rates that are not numbers, endless
// or negative; repeats whose runs end on frame times, with a callback that
// removes its node, stops its actions or runs another; a targeted action on
// a node only it holds (another may take its place while it runs).
GxFiniteTimeActionRef makeEdgeAction(Reader& in) {
    const uint8_t kind = in.byte();
    static const float kDurations[] = {1 / 60.0f, 0.1f, 0.5f, 0.3f};
    const float d = kDurations[kind / 8 % 4];
    const float x = in.real();
    switch (kind % 6) {
        case 0: {
            const uint8_t how = in.byte();
            auto call = GxCallFuncN::actionWithTarget(nullptr, "edge", [how](GxNode* n) {
                if (!n) return;
                if (how % 3 == 0)
                    n->removeFromParentAndCleanup(true);
                else if (how % 3 == 1)
                    n->stopAllActions();
                else
                    n->runAction(GxMoveBy::actionWithDuration(0.1f, {1, 1}));
            });
            return GxRepeat::actionWithAction(GxSequence::actionOne(GxDelayTime::actionWithDuration(d), call),
                                              1 + how / 3 % 8);
        }
        case 1:
            return GxSequence::actions({GxDelayTime::actionWithDuration(x),
                                        kind & 0x80 ? GxFiniteTimeActionRef(GxFadeIn::actionWithDuration(d))
                                                    : GxTintBy::actionWithDuration(d, 300, -300, 9)});
        case 2:
            return GxEaseInOut::actionWithAction(GxFadeTo::actionWithDuration(d, 9), x);
        case 3:
            return GxTargetedAction::actionWithTarget(GxNode::node(), GxMoveBy::actionWithDuration(d, {x, 1}));
        case 4:
            return GxSequence::actions(
                {GxMoveTo::actionWithDuration(x, {x, 2}), GxMoveBy::actionWithDuration(d, {1, 1})});
        default:
            return GxOrbitCamera::actionWithDuration(d, 1, x, 0, 90, x, 0);
    }
}

void actionCall(World& w, Reader& in) {
    const uint8_t what = in.byte();
    auto n = w.node(in);
    const int tag = in.byte() % 4;
    if (!n) return;
    switch (what % 6) {
        case 0:
        case 1: {
            GxFiniteTimeActionRef a = what & 0x20 ? makeEdgeAction(in) : makeAction(in);
            if (a && (what & 0x10)) a = a->reverse();
            if (!a) return;
            a->setTag(tag);
            n->runAction(GxActionRef(a));
            if (w.actions.size() < 16) w.actions.push_back(a);
            break;
        }
        case 2:
            n->stopActionByTag(tag);
            break;
        case 3:
            n->stopAllActions();
            break;
        case 4:
            if (!w.actions.empty()) n->stopAction(w.actions[tag % w.actions.size()].get());
            break;
        default:
            if (w.actions.empty()) break;
            if (auto t = std::dynamic_pointer_cast<GxTargetedAction>(w.actions[tag % w.actions.size()]);
                t && (what & 0x20))
                t->setForcedTarget(what & 0x40 ? n : nullptr);
            else
                director().actionManager()->removeAction(w.actions[tag % w.actions.size()].get());
            break;
    }
}

// ---- scenes, transitions, the director and its views ----

template <class T>
std::shared_ptr<GxScene> made(float d, std::shared_ptr<GxScene> scene) {
    return T::transitionWithDuration(d, std::move(scene));
}

// A transition of every kind (the oriented ones and the page turn both ways).
std::shared_ptr<GxScene> transition(uint8_t kind, float d, std::shared_ptr<GxScene> scene) {
    using Maker = std::shared_ptr<GxScene> (*)(float, std::shared_ptr<GxScene>);
    static const Maker kMakers[] = {
        made<GxTransitionRotoZoom>,
        made<GxTransitionJumpZoom>,
        made<GxTransitionMoveInL>,
        made<GxTransitionMoveInR>,
        made<GxTransitionMoveInT>,
        made<GxTransitionMoveInB>,
        made<GxTransitionSlideInL>,
        made<GxTransitionSlideInR>,
        made<GxTransitionSlideInT>,
        made<GxTransitionSlideInB>,
        made<GxTransitionShrinkGrow>,
        made<GxTransitionFlipX>,
        made<GxTransitionFlipY>,
        made<GxTransitionFlipAngular>,
        made<GxTransitionZoomFlipX>,
        made<GxTransitionZoomFlipY>,
        made<GxTransitionZoomFlipAngular>,
        made<GxTransitionFade>,
        made<GxTransitionCrossFade>,
        made<GxTransitionProgressRadialCCW>,
        made<GxTransitionProgressRadialCW>,
        made<GxTransitionProgressHorizontal>,
        made<GxTransitionProgressVertical>,
        made<GxTransitionProgressInOut>,
        made<GxTransitionProgressOutIn>,
        made<GxTransitionTurnOffTiles>,
        made<GxTransitionSplitCols>,
        made<GxTransitionSplitRows>,
        made<GxTransitionFadeTR>,
        made<GxTransitionFadeBL>,
        made<GxTransitionFadeUp>,
        made<GxTransitionFadeDown>,
    };
    constexpr unsigned kCount = sizeof kMakers / sizeof kMakers[0];
    const unsigned k = kind % (kCount + 2);
    if (k < kCount) return kMakers[k](d, std::move(scene));
    return GxTransitionPageTurn::transitionWithDuration(d, std::move(scene), k == kCount);
}

// One change of the scene stack: a push, replace or pop of a new scene or
// of a transition to one.
void stackCall(World& w, uint8_t what, uint8_t kind, float d) {
    std::shared_ptr<GxScene> next = newScene(w);
    if (what & 0x10) next = transition(kind, d, next);
    if (!next) return;
    switch (what % 3) {
        case 0:
            director().pushScene(next);
            break;
        case 1:
            director().replaceScene(next);
            break;
        default:
            director().popScene();
            break;
    }
}

// The director ended (at whatever frame the input has reached), and run
// again on the stage's view unless told otherwise.
void endAndRunAgain(World& w, uint8_t how) {
    director().end();
    if (how & 0x20) return;
    director().setView(stage().view);
    director().runWithScene(newScene(w));
    if (auto& link = director().displayLink()) link->tick(w.now += 0.1);
}

// A second director with a view of its own in the window, torn down in
// either order, and the view tapped between.
void secondDirector(uint8_t how) {
    auto view = GxGLView::viewWithFrame({0, 0, 16, 16}, kGxColorFormatRGBA8);
    if (!view) return;
    stage().driver->window().addSubview(view);
    auto second = std::make_shared<GxDirector>();
    second->setView(view);
    if (how & 0x20) {
        second.reset();
        stage().driver->tap(ui::Point{4, 4});
        view->removeFromSuperview();
        view.reset();
    } else {
        view->removeFromSuperview();
        stage().driver->tap(ui::Point{4, 4});
        view.reset();
        second.reset();
    }
    // The shared director's view is where the engine's work goes on.
    if (auto& c = stage().view->context()) c->makeCurrent();
}

// Calls on scenes: one stack change, or several in one frame; the running
// scene kept as a node; the director ended and run again; a second
// director and view torn down; a tap on the stage's view.
void sceneCall(World& w, Reader& in) {
    const uint8_t what = in.byte();
    const uint8_t kind = in.byte();
    const float d = float(in.byte() % 8) / 4;
    switch (what % 8) {
        case 0:
        case 1:
        case 2:
            stackCall(w, what, kind, d);
            break;
        case 3:
            if (auto running = director().runningScene()) w.keep(running);
            break;
        case 4:
            for (int n = 2 + kind % 3; n > 0; --n) stackCall(w, in.byte(), in.byte(), d);
            break;
        case 5:
            endAndRunAgain(w, what);
            break;
        case 6:
            if (w.secondDirectors++ < 2) secondDirector(what);
            break;
        default:
            if (director().openGLView()) stage().driver->tap(ui::Point{10, 10});
            break;
    }
}

void tileCall(World& w, Reader& in) {
    auto layer = w.as<GxTMXLayer>(in);
    const uint8_t what = in.byte();
    // Cells near both ends of a 520 x 520 map, and outside it.
    const auto coordinate = [&] {
        const int v = in.small();
        return float(v >= 0 ? v : 520 + v);
    };
    const Point at{coordinate(), coordinate()};
    const uint32_t gid = in.byte() % 8;
    if (!layer) return;
    switch (what % 4) {
        case 0:
            layer->setTileGID(gid, at, what & 0x10 ? 0x80000000u : 0);
            break;
        case 1:
            layer->removeTileAt(at);
            break;
        case 2:
            if (auto tile = layer->tileAt(at)) w.keep(tile);
            break;
        default:
            (void)layer->tileGIDAt(at);
            break;
    }
}

void timerCall(World& w, Reader& in) {
    auto timer = w.as<GxProgressTimer>(in);
    const uint8_t what = in.byte();
    const float x = in.real(), y = in.real();
    if (!timer) return;
    switch (what % 5) {
        case 0:
            timer->setPercentage(x);
            break;
        case 1:
            timer->setType(what & 0x10 ? kGxProgressTimerTypeBar : kGxProgressTimerTypeRadial);
            break;
        case 2:
            timer->setMidpoint({x, y});
            timer->setBarChangeRate({y, x});
            break;
        case 3:
            timer->setReverseProgress(what & 0x10);
            break;
        default:
            timer->setSprite(what & 0x10 ? nullptr : GxSprite::spriteWithTexture(texture(what >> 5)));
            break;
    }
}

void labelCall(World& w, Reader& in) {
    auto label = w.as<GxLabelBMFont>(in);
    const uint8_t what = in.byte();
    const float x = in.real();
    if (!label) return;
    static const char* const kTexts[] = {"", "A", "AB BA AB", "\n\nA", "ABC\xff\xfe", "A B A B A B A B"};
    static const char* const kFonts[] = {"font.fnt", "other.fnt", "missing.fnt", ""};
    switch (what % 4) {
        case 0:
            label->setString(kTexts[(what >> 2) % 6]);
            break;
        case 1:
            label->setFntFile(kFonts[(what >> 2) % 4]);
            break;
        case 2:
            label->setWidth(x);
            break;
        default:
            label->setAlignment(int(what >> 2) % 4);
            break;
    }
}

void purgeCall(Reader& in) {
    switch (in.byte() % 4) {
        case 0:
            GxTextureCache::sharedTextureCache().removeAllTextures();
            break;
        case 1:
            GxTextureCache::sharedTextureCache().removeUnusedTextures();
            break;
        case 2:
            director().purgeCachedData();
            break;
        default:
            GxLabelBMFont::purgeCachedData();
            break;
    }
}

// What a caller's code throws (troubleCall's callbacks).
struct Thrown {};

// After a frame, a scene other than a transition runs with touches on.
void checkTouches() {
    const auto& running = director().runningScene();
    if (running && !running->isTransition() && !director().nextScene() &&
        !director().touchDispatcher()->dispatchEvents()) {
        std::fprintf(stderr, "a plain scene runs with touches off\n");
        std::abort();
    }
}

void frames(World& w, Reader& in) {
    static const double kSteps[] = {0, 1 / 60.0, 0.1, 0.5, 3};
    const uint8_t what = in.byte();
    for (int n = 1 + what % 8; n > 0 && w.frames < kMaxFrames; --n, ++w.frames) {
        w.now += kSteps[(what >> 3) % 5];
        // None once the last scene is popped (the director ends).
        try {
            if (auto& link = director().displayLink()) link->tick(w.now);
        } catch (const Thrown&) {
            // A callback threw out of the frame: the next frames run on.
        }
    }
    checkTouches();
}

// --- Nodes that change the tree from inside the engine's walks over it, and
// calls made while no GL context is current.

World* gWorld = nullptr;  // the running input's; none while the engine is reset

// One change to the tree made from inside a call of the engine's (enter,
// exit, cleanup, a timer, an action's end): a node of the world added beside
// `self`, a sibling taken away, a sibling moved under another node, or
// `self` taken away.
void meddle(GxNode* self, uint8_t how) {
    static int depth = 0;
    if (!gWorld || gWorld->nodes.empty() || depth > 3) return;
    ++depth;
    const auto parent = self->parent();
    const auto pick = [&](unsigned i) {
        const auto& n = gWorld->nodes[i % gWorld->nodes.size()];
        return n ? n : GxNode::node();
    };
    GxNodeRef sibling;
    if (parent && parent->childrenCount()) sibling = parent->children()->slots()[(how >> 2) % parent->childrenCount()];
    switch (how % 4) {
        case 0:
            if (auto n = pick(how >> 2); parent && !n->parent()) parent->addChild(n, int(how >> 4) - 8);
            break;
        case 1:
            if (sibling) sibling->removeFromParentAndCleanup(how & 0x40);
            break;
        case 2:
            if (sibling) {
                sibling->removeFromParentAndCleanup(false);
                pick(how >> 3)->addChild(sibling);  // refused under itself
            }
            break;
        default:
            self->removeFromParentAndCleanup(how & 0x40);
            break;
    }
    --depth;
}

// A node that meddles as it enters, leaves and is cleaned up (0: not then),
// and from a timer of its own.
class FuzzMeddler : public GxNode {
public:
    uint8_t atEnter = 0, atExit = 0, atCleanup = 0;
    void onEnter() override {
        GxNode::onEnter();
        if (atEnter) meddle(this, atEnter);
    }
    void onExit() override {
        GxNode::onExit();
        if (atExit) meddle(this, atExit);
    }
    void cleanup() override {
        GxNode::cleanup();
        if (atCleanup) meddle(this, atCleanup);
    }
};

// Calls 0xFB-0xFF: 0 a meddling node, 1 an action whose end meddles, 2 the GL
// context dropped until the next frame, 3 a texture changed, 4 a particle
// capacity changed with no context current.
void nodeEdgeCall(World& w, uint8_t c, Reader& in) {
    const uint8_t a = in.byte(), b = in.byte(), d = in.byte();
    switch (c % 5) {
        case 0: {
            auto m = gxMake<FuzzMeddler>();
            m->atEnter = a, m->atExit = b, m->atCleanup = d;
            if (const uint8_t tick = in.byte(); tick & 1)
                m->schedule(
                    "meddle:", [self = m.get(), tick](float) { meddle(self, tick >> 1); }, 0.1f);
            if (auto parent = w.node(in)) parent->addChild(m);
            w.keep(m);
            break;
        }
        case 1: {
            auto n = w.node(in);
            if (!n) break;
            n->runAction(GxSequence::actionOne(GxDelayTime::actionWithDuration(float(a % 4) / 8),
                                               GxCallFuncN::actionWithTarget(nullptr, "meddle", [b](GxNode* self) {
                                                   if (self) meddle(self, b);
                                               })));
            break;
        }
        case 2:
            gl::Context::clearCurrent();
            break;
        case 3: {
            auto n = w.node(in);
            if (a & 1) gl::Context::clearCurrent();
            if (auto batch = std::dynamic_pointer_cast<GxSpriteBatchNode>(n))
                batch->setTexture(texture(b));
            else if (auto pbatch = std::dynamic_pointer_cast<GxParticleBatchNode>(n))
                pbatch->setTexture(texture(b));
            else if (auto particles = std::dynamic_pointer_cast<GxParticleSystemQuad>(n))
                particles->setTexture(texture(b));
            else if (auto sprite = std::dynamic_pointer_cast<GxSprite>(n))
                sprite->setTexture(texture(b));
            break;
        }
        default: {
            auto p = w.as<GxParticleSystem>(in);
            const unsigned capacity = in.capacity();
            gl::Context::clearCurrent();
            if (p) p->setTotalParticles(capacity);
            break;
        }
    }
}

// --- Caller's code that throws, lets go of its caller, or calls back in.

// One misdeed of a callback the engine made on `self` (0: none): throw; let go
// of `self` (out of the tree and of the world's list, so the engine's own
// hold is all that keeps it); end the director; call back into the engine
// (the node's actions and timers, the scene stack, a frame drawn or a tick
// asked for from inside one); or change the tree (meddle).
void trouble(GxNode* self, uint8_t how) {
    static int depth = 0;
    if (!how || !gWorld || depth > 2) return;
    ++depth;
    struct Out {
        ~Out() { --depth; }
    } out;
    switch (how % 8) {
        case 0:
            throw Thrown{};
        case 1: {
            const std::shared_ptr<GxNode> held = self->shared_from_this();
            self->removeFromParentAndCleanup(how & 0x10);
            std::erase(gWorld->nodes, held);
            break;  // `held` goes here: the engine's hold is the last
        }
        case 2:
            if (how & 0x10)
                director().end();
            else
                director().popScene();
            break;
        case 3:
            self->stopAllActions();
            self->unscheduleAllSelectors();
            self->runAction(GxMoveBy::actionWithDuration(0.1f, {1, 1}));
            break;
        case 4: {
            std::shared_ptr<GxScene> next = newScene(*gWorld);
            if (how & 0x10) next = transition(how >> 5, 0.25f, next);
            if (!next) break;
            if (how & 0x08)
                director().pushScene(next);
            else
                director().replaceScene(next);
            break;
        }
        case 5:
            if (auto& link = director().displayLink()) link->tick(gWorld->now += 1 / 60.0);
            break;
        case 6:
            if (director().openGLView()) director().drawScene();
            break;
        default:
            meddle(self, uint8_t(how >> 3));
            break;
    }
}

// A node, layer or scene whose every notification, draw and update may
// misbehave (a byte each; 0: not then). The misdeed comes last: `this` may
// be gone after it.
template <class Base>
class Troublesome : public Base {
public:
    uint8_t atEnter = 0, atEntered = 0, atExitStart = 0, atExit = 0, atCleanup = 0, atDraw = 0, atUpdate = 0,
            atTouch = 0;
    void onEnter() override {
        Base::onEnter();
        trouble(this, atEnter);
    }
    void onEnterTransitionDidFinish() override {
        Base::onEnterTransitionDidFinish();
        trouble(this, atEntered);
    }
    void onExitTransitionDidStart() override {
        Base::onExitTransitionDidStart();
        trouble(this, atExitStart);
    }
    void onExit() override {
        Base::onExit();
        trouble(this, atExit);
    }
    void cleanup() override {
        Base::cleanup();
        trouble(this, atCleanup);
    }
    void draw() override {
        Base::draw();
        trouble(this, std::exchange(atDraw, uint8_t(0)));  // once: a frame inside a frame draws it again
    }
    void update(float dt) override {
        Base::update(dt);
        trouble(this, atUpdate);
    }
};

class TroublesomeLayer : public Troublesome<GxLayer> {
public:
    bool gxTouchBegan(const GxTouch&, const ui::Event&) override {
        trouble(this, atTouch);
        return true;
    }
    void gxTouchEnded(const GxTouch&, const ui::Event&) override { trouble(this, atTouch); }
};

template <class T>
void setMisdeeds(T& n, Reader& in) {
    n.atEnter = in.byte(), n.atEntered = in.byte(), n.atExitStart = in.byte(), n.atExit = in.byte();
    n.atCleanup = in.byte(), n.atDraw = in.byte(), n.atUpdate = in.byte(), n.atTouch = in.byte();
}

// None and empty arguments to the entries that take them.
void noneCall(World& w, Reader& in) {
    const uint8_t what = in.byte();
    auto n = w.node(in);
    switch (what % 12) {
        case 0:
            if (n) {
                n->addChild(nullptr);
                n->removeChild(nullptr, true);
                n->reorderChild(nullptr, 1);
                n->runAction(nullptr);
                n->stopAction(nullptr);
            }
            break;
        case 1:
            if (n) {
                n->schedule("none:", GxTickFunction());
                n->scheduleOnce("none:", GxTickFunction(), 0.1f);
            }
            director().scheduler()->scheduleUpdateForTarget(GxNode::node(), GxTickFunction(), 0, false);
            director().scheduler()->scheduleUpdateForTarget(
                nullptr, [](float) {}, 0, false);
            break;
        case 2:
            if (n) {
                n->runAction(GxSequence::actions({nullptr, GxDelayTime::actionWithDuration(0.1f)}));
                n->runAction(GxSequence::actionOne(nullptr, nullptr));
                n->runAction(GxSpawn::actionOne(GxDelayTime::actionWithDuration(0.1f), nullptr));
                n->runAction(GxRepeat::actionWithAction(nullptr, 2));
                n->runAction(GxRepeatForever::actionWithAction(nullptr));
                n->runAction(GxSpeed::actionWithAction(nullptr, 2));
                n->runAction(GxEaseIn::actionWithAction(nullptr, 2));
                n->runAction(GxReverseTime::actionWithAction(nullptr));
                n->runAction(GxTargetedAction::actionWithTarget(nullptr, GxMoveBy::actionWithDuration(0.1f, {1, 1})));
                n->runAction(GxFollow::actionWithTarget(nullptr));
                n->runAction(GxCallFunc::actionWithTarget(nullptr, "none", GxCallFunc::Function()));
                n->runAction(GxCallFuncN::actionWithTarget(nullptr, "none", GxCallFuncN::Function()));
                n->runAction(GxCallBlock::actionWithBlock(GxCallBlock::Block()));
            }
            break;
        case 3:
            if (auto sprite = std::dynamic_pointer_cast<GxSprite>(n)) {
                sprite->setTexture(nullptr);
                sprite->setDisplayFrame(nullptr);
            }
            if (auto batch = std::dynamic_pointer_cast<GxSpriteBatchNode>(n)) batch->setTexture(nullptr);
            if (auto particles = std::dynamic_pointer_cast<GxParticleSystemQuad>(n)) particles->setTexture(nullptr);
            w.keep(GxSprite::spriteWithTexture(nullptr));
            break;
        case 4:
            director().pushScene(nullptr);
            director().replaceScene(nullptr);
            (void)transition(what >> 3, 0.1f, nullptr);
            break;
        case 5:
            if (n) {
                // A grid whose texture was taken away, asked to flip and drawn.
                auto grid = what & 0x10 ? std::shared_ptr<GxGridBase>(GxGrid3D::gridWithSize({2, 2}))
                                        : std::shared_ptr<GxGridBase>(GxTiledGrid3D::gridWithSize({2, 2}));
                if (!grid) grid = std::make_shared<GxGrid3D>();
                grid->setTexture(nullptr);
                grid->setIsTextureFlipped(what & 0x20);
                grid->setActive(what & 0x40);
                n->setGrid(grid);
            }
            break;
        case 6: {
            // A character-map label whose atlas or texture is taken away.
            auto label = GxLabelAtlas::labelWithString("AB", "tiles.png", 8, 8, 'A');
            if (!label) break;
            if (what & 0x10)
                label->setTextureAtlas(nullptr);
            else
                label->setTexture(nullptr);
            label->setString(what & 0x20 ? "" : "ABBA AB");
            label->setColor({1, 2, 3});
            label->setOpacity(9);
            if (n) n->addChild(label);
            w.keep(label);
            break;
        }
        case 7: {
            // Menu items with no block, a menu with none among its items.
            auto item = GxMenuItem::itemWithBlock(nullptr);
            auto menu = GxMenu::menuWithArray({item, nullptr});
            if (item) item->activate();
            if (menu && n) n->addChild(menu);
            if (menu) w.keep(menu);
            break;
        }
        case 8:
            director().touchDispatcher()->addTargetedDelegate(nullptr, 0, true);
            director().touchDispatcher()->addStandardDelegate(nullptr, 0);
            director().touchDispatcher()->removeDelegate(nullptr);
            break;
        case 9:
            if (n) n->setGrid(nullptr);
            director().setNotificationNode(nullptr);
            break;
        case 10:
            if (auto timer = std::dynamic_pointer_cast<GxProgressTimer>(n)) timer->setSprite(nullptr);
            w.keep(GxProgressTimer::progressWithSprite(nullptr));
            break;
        default:
            if (auto label = std::dynamic_pointer_cast<GxLabelBMFont>(n)) label->setFntFile("");
            w.keep(GxLabelBMFont::labelWithString("AB", "", -1));
            break;
    }
}

// Calls 0xF6-0xFA: 0 a node, layer or scene whose notifications misbehave,
// 1 a timer or callback action that misbehaves, 2 none and empty arguments,
// 3 a menu whose items' blocks misbehave, tapped, 4 a transition to a
// misbehaving scene.
void troubleCall(World& w, uint8_t c, Reader& in) {
    const uint8_t what = in.byte();
    switch (c % 5) {
        case 0: {
            std::shared_ptr<GxNode> made;
            if (what % 3 == 0) {
                auto n = gxMake<Troublesome<GxNode>>();
                setMisdeeds(*n, in);
                made = n;
            } else {
                auto layer = gxMake<TroublesomeLayer>();
                setMisdeeds(*layer, in);
                layer->setIsTouchEnabled(what & 0x10);
                made = layer;
            }
            if (what & 0x20) made->scheduleUpdate();
            if (auto parent = w.node(in)) parent->addChild(made, int(what >> 6) - 1);
            w.keep(made);
            if (what & 0x40 && director().openGLView()) stage().driver->tap(ui::Point{10, 10});
            break;
        }
        case 1: {
            auto n = w.node(in);
            const uint8_t how = in.byte();
            if (!n) break;
            if (what & 1) {
                n->schedule(
                    "trouble:", [self = n.get(), how](float) { trouble(self, how); }, float(what >> 4) / 16);
            } else {
                auto act = GxCallFuncN::actionWithTarget(nullptr, "trouble", [how](GxNode* self) {
                    if (self) trouble(self, how);
                });
                n->runAction(GxSequence::actionOne(GxDelayTime::actionWithDuration(float(what >> 4) / 16), act));
            }
            break;
        }
        case 2:
            noneCall(w, in);
            break;
        case 3: {
            auto host = w.node(in);
            const uint8_t how = in.byte();
            if (!host) break;
            std::weak_ptr<GxNode> weakHost = host;
            auto item = GxMenuItemFont::itemWithString("A", [weakHost, how](GxMenuItem* sender) {
                if (!sender) return;
                // The item's misdeed, or its menu's (let go of the menu under the finger).
                if (how & 0x80) {
                    if (auto menu = sender->parent()) trouble(menu.get(), how);
                } else {
                    trouble(sender, how);
                }
            });
            auto menu = GxMenu::menuWithArray({item});
            if (!menu) break;
            menu->setPosition({0, 0});
            if (item) item->setPosition({10, 22});
            host->addChild(menu);
            w.keep(menu);
            if (director().openGLView()) stage().driver->tap(ui::Point{10, 10});
            break;
        }
        default: {
            auto scene = gxMake<Troublesome<GxScene>>();
            setMisdeeds(*scene, in);
            auto layer = GxLayerColor::layerWithColor({0, 255, 0, 255});
            scene->addChild(layer);
            w.keep(layer);
            std::shared_ptr<GxScene> next = scene;
            if (what & 0x10) next = transition(what >> 5, float(what & 3) / 4, next);
            if (!next) break;
            if (what & 0x08)
                director().pushScene(next);
            else
                director().replaceScene(next);
            break;
        }
    }
}

// Calls: 0 make a node, 1-5 the tree's (treeCall), 6 values, 7 particles,
// 8 actions, 9 scenes, 10 tiles, 11 progress timers, 12 labels, 13 purges,
// 14 frames.
void call(World& w, Reader& in) {
    const uint8_t raw = in.byte();
    if (raw >= 0xFB) return nodeEdgeCall(w, uint8_t(raw - 0xFB), in);
    if (raw >= 0xF6) return troubleCall(w, uint8_t(raw - 0xF6), in);
    const uint8_t c = raw % 15;
    if (c == 0)
        w.keep(makeNode(w, in));
    else if (c <= 5)
        treeCall(w, uint8_t(c - 1), in);
    else if (c == 6)
        valueCall(w, in);
    else if (c == 7)
        particleCall(w, in);
    else if (c == 8)
        actionCall(w, in);
    else if (c == 9)
        sceneCall(w, in);
    else if (c == 10)
        tileCall(w, in);
    else if (c == 11)
        timerCall(w, in);
    else if (c == 12)
        labelCall(w, in);
    else if (c == 13)
        purgeCall(in);
    else
        frames(w, in);
}

// The director, caches and bundle folder as a fresh process has them.
void resetEngine() {
    director().end();
    foundation::resetProcessWideObjects();
    // A failed check of the engine's goes on as it does in a user's build:
    // what follows it must still be safe.
    foundation::setAssertionHandler([](const foundation::AssertionFailure&) {});
    GxFileUtils::sharedFileUtils().setBundleDir(fuzzsupport::folder());
    GxFileUtils::sharedFileUtils().purgeCachedEntries();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    if (!fuzzsupport::startGL()) return 0;
    writePicture("sprite.png", 16, 16);
    writePicture("tiles.png", 32, 16);
    fuzzsupport::writeFile("font.fnt", reinterpret_cast<const uint8_t*>(kFont), sizeof kFont - 1);
    fuzzsupport::writeFile("other.fnt", reinterpret_cast<const uint8_t*>(kOtherFont), sizeof kOtherFont - 1);
    Stage& s = stage();
    s.smallMap = mapXML(6, 4);
    s.largeMap = mapXML(520, 520);
    s.driver = std::make_unique<shell::Driver>(ui::Size{320, 480}, 1);
    s.view = GxGLView::viewWithFrame({0, 0, 48, 32}, kGxColorFormatRGBA8);
    if (s.view) s.driver->window().addSubview(s.view);
    resetEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzsupport::haveGL() || !stage().view) return 0;
    Reader in(data, size);
    World w;
    director().setView(stage().view);
    director().setNextDeltaTimeZero(true);
    director().runWithScene(newScene(w));
    director().displayLink()->tick(w.now);
    gWorld = &w;
    for (int calls = 0; calls < kMaxCalls && in.more(); ++calls) {
        try {
            call(w, in);
        } catch (const Thrown&) {
            // Thrown by a caller's callback out of the call: the engine goes on.
        }
    }
    gWorld = nullptr;
    w.nodes.clear();
    w.actions.clear();
    resetEngine();
    return 0;
}
