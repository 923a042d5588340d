#include <gtest/gtest.h>

#include <cairo.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "lib/engine2d/files/GxFileUtils.h"
#include "lib/engine2d/gles/GxGLProgram.h"
#include "lib/engine2d/nodes/GxEnvironment.h"
#include "lib/engine2d/sprites/GxSprite.h"
#include "lib/engine2d/sprites/GxSpriteBatchNode.h"
#include "lib/engine2d/sprites/GxSpriteFrame.h"
#include "lib/engine2d/textures/GxTexture2D.h"
#include "lib/engine2d/textures/GxTextureAtlas.h"
#include "lib/engine2d/textures/GxTextureCache.h"
#include "platform/gl/GL.h"
#include "platform/ui/Image.h"
#include "tests/support/TestSupport.h"
#include "tests/support/engine2d/GLFixture.h"

using namespace engine2d;
using testing_gl::Px;
using testing_gl::solidTexture;

namespace {

class Sprites : public testing_gl::GLTest {
protected:
    Sprites() : GLTest(false) {}
};

void expectVertex(const gxV3F_C4B_T2F& v, float x, float y, float u, float t, const char* corner) {
    EXPECT_FLOAT_EQ(v.vertices.x, x) << corner;
    EXPECT_FLOAT_EQ(v.vertices.y, y) << corner;
    EXPECT_FLOAT_EQ(v.texCoords.u, u) << corner;
    EXPECT_FLOAT_EQ(v.texCoords.v, t) << corner;
}

TEST_F(Sprites, QuadPositionsTextureCoordinatesAndFlips) {
    REQUIRE_GL();
    auto tex = solidTexture(64, 32, {255, 0, 0, 255});
    auto s = GxSprite::spriteWithTexture(tex);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->contentSize(), (Size{64, 32}));
    EXPECT_EQ(s->anchorPoint(), (Point{0.5f, 0.5f}));
    const auto& q = s->quad();
    expectVertex(q.bl, 0, 0, 0, 1, "bl");
    expectVertex(q.tr, 64, 32, 1, 0, "tr");
    s->setFlipX(true);
    expectVertex(q.bl, 0, 0, 1, 1, "bl flipped x");
    expectVertex(q.br, 64, 0, 0, 1, "br flipped x");
    s->setFlipY(true);
    expectVertex(q.bl, 0, 0, 1, 0, "bl flipped both");
    s->setFlipX(false);
    s->setFlipY(false);
    // A sub-rectangle: coordinates in texture space, positions from the origin.
    s->setTextureRect(Rect{{16, 8}, {32, 16}});
    expectVertex(q.bl, 0, 0, 0.25f, 0.75f, "bl sub");
    expectVertex(q.tr, 32, 16, 0.75f, 0.25f, "tr sub");
    // Rotated: the width runs along v, the height along u.
    s->setTextureRect(Rect{{0, 0}, {16, 32}}, true, Size{16, 32});
    expectVertex(q.bl, 0, 0, 0, 0, "bl rotated");
    expectVertex(q.br, 16, 0, 0, 0.5f, "br rotated");
    expectVertex(q.tl, 0, 32, 0.5f, 0, "tl rotated");
    // Content scale 2: the rectangle in points covers twice the pixels.
    GxEnvironment::shared().contentScaleFactor = 2;
    auto hd = GxSprite::spriteWithTexture(tex, Rect{{0, 0}, {16, 8}});
    expectVertex(hd->quad().tr, 16, 8, 0.5f, 0, "tr at scale 2");
}

// A sprite of a whole picture, its texture kept by the texture cache under
// the key: the key's first picture is the one shown.
TEST_F(Sprites, ASpriteFromAPictureWithAKeyShowsTheKeysTexture) {
    REQUIRE_GL();
    auto picture = [](Px left, Px right) {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                rgba.insert(rgba.end(), (x < 4 ? left : right).begin(), (x < 4 ? left : right).end());
        return ui::Image::fromRgba(8, 4, rgba.data());
    };
    const Px red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    auto& cache = GxTextureCache::sharedTextureCache();
    target(16, 8);
    auto shows = [&](const std::shared_ptr<GxSprite>& s, Px left, Px right) {
        clear();
        s->setAnchorPoint({0, 0});
        s->visit();
        EXPECT_EQ(at(1, 1), left);
        EXPECT_EQ(at(6, 2), right);
        EXPECT_EQ(at(10, 2), (Px{0, 0, 0, 255})) << "eight pixels wide";
    };

    auto first = GxSprite::spriteWithCGImage(picture(red, green), "二维码");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->texture(), nullptr);
    EXPECT_EQ(first->textureRect(), (Rect{{0, 0}, {8, 4}}));
    EXPECT_EQ(first->contentSize(), (Size{8, 4}));
    EXPECT_EQ(cache.textureForKey("二维码"), first->texture());
    shows(first, red, green);

    auto again = std::make_shared<GxSprite>();
    ASSERT_TRUE(again->initWithCGImage(picture(blue, blue), "二维码"));
    EXPECT_EQ(again->texture(), first->texture()) << "the key's texture, not the new picture";
    shows(again, red, green);

    auto unkeyed = GxSprite::spriteWithCGImage(picture(blue, green), "");
    ASSERT_NE(unkeyed, nullptr);
    ASSERT_NE(unkeyed->texture(), nullptr);
    EXPECT_NE(unkeyed->texture(), first->texture());
    EXPECT_EQ(cache.textureForKey(""), nullptr) << "an empty key keeps nothing";
    shows(unkeyed, blue, green);

    auto none = GxSprite::spriteWithCGImage(nullptr, "空");
    ASSERT_NE(none, nullptr) << "no picture: a sprite without texture";
    EXPECT_EQ(none->texture(), nullptr);
    EXPECT_EQ(none->textureRect(), Rect{});
    EXPECT_EQ(cache.textureForKey("空"), nullptr);
    auto keyed = GxSprite::spriteWithCGImage(nullptr, "二维码");
    ASSERT_NE(keyed, nullptr);
    EXPECT_EQ(keyed->texture(), first->texture()) << "no picture, but the key has a texture";
}

TEST_F(Sprites, ColourOpacityBlendAndTextureSwaps) {
    REQUIRE_GL();
    auto straight = solidTexture(8, 8, {10, 20, 30, 255});
    auto s = GxSprite::spriteWithTexture(straight);
    // Raw data is not premultiplied: straight blending, colour left alone.
    EXPECT_EQ(s->blendFunc(), (gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    s->setOpacity(128);
    EXPECT_EQ(s->quad().bl.colors, (gxColor4B{255, 255, 255, 128}));
    EXPECT_EQ(s->color(), (gxColor3B{255, 255, 255}));

    // A premultiplied picture multiplies opacity into the colour.
    std::string dir = testsupport::tempDir("engine2d_sprites");
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* cr = cairo_create(surf);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surf, (dir + "/p.png").c_str());
    cairo_surface_destroy(surf);
    auto pm = GxTextureCache::sharedTextureCache().addImage(dir + "/p.png");
    ASSERT_NE(pm, nullptr);
    auto p = GxSprite::spriteWithTexture(pm);
    EXPECT_EQ(p->blendFunc(), (gxBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}));
    p->setOpacity(128);
    EXPECT_EQ(p->quad().bl.colors, (gxColor4B{128, 128, 128, 128}));
    EXPECT_EQ(p->color(), (gxColor3B{255, 255, 255}));

    // A texture of another size shows through the old rectangle.
    auto big = solidTexture(128, 128, {0, 0, 0, 255});
    auto before = s->quad();
    s->setTexture(big);
    EXPECT_EQ(s->texture(), big);
    EXPECT_EQ(s->textureRect(), (Rect{{0, 0}, {8, 8}}));
    EXPECT_FLOAT_EQ(s->quad().tr.texCoords.u, before.tr.texCoords.u);
    EXPECT_EQ(GxSprite::spriteWithFile("no-such-file.png"), nullptr);
}

TEST_F(Sprites, TheSixDigitLayoutDrawsEachDigitAtItsPlace) {
    REQUIRE_GL();
    std::string dir = testsupport::tempDir("engine2d_digits");
    GxFileUtils::sharedFileUtils().setBundleDir(dir);
    GxFileUtils::sharedFileUtils().purgeCachedEntries();
    // Solid digit pictures, each its own colour, 24 x 34 pixels.
    const Px colours[10] = {{255, 0, 0, 255},   {0, 255, 0, 255},    {0, 0, 255, 255}, {255, 255, 0, 255},
                            {0, 255, 255, 255}, {255, 0, 255, 255},  {128, 0, 0, 255}, {0, 128, 0, 255},
                            {0, 0, 128, 255},   {128, 128, 128, 255}};
    for (int d = 0; d < 10; ++d) {
        cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 24, 34);
        cairo_t* cr = cairo_create(surf);
        cairo_set_source_rgb(cr, colours[d][0] / 255.0, colours[d][1] / 255.0, colours[d][2] / 255.0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(surf, (dir + "/otp_" + std::to_string(d) + ".png").c_str());
        cairo_surface_destroy(surf);
    }
    target(320, 300);
    auto layer = GxNode::node();
    const float xs[6] = {40, 87, 134, 181, 229, 277};
    std::vector<std::shared_ptr<GxSprite>> digits;
    for (int i = 0; i < 6; ++i) {
        auto s = GxSprite::spriteWithFile("otp_" + std::to_string(i) + ".png");
        ASSERT_NE(s, nullptr);
        s->setPosition(Point{xs[i], 200});
        s->setScaleX(49 / s->contentSize().width);
        s->setScaleY(68 / s->contentSize().height);
        layer->addChild(s);
        digits.push_back(s);
    }
    // A later code swaps two digits' pictures through the cache.
    digits[1]->setTexture(GxTextureCache::sharedTextureCache().addImage("otp_7.png"));
    digits[4]->setTexture(GxTextureCache::sharedTextureCache().addImage("otp_9.png"));
    layer->visit();
    const int shown[6] = {0, 7, 2, 3, 9, 5};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(at(int(xs[i]), 200), colours[shown[i]]) << "digit " << i;
        // Each fills 49 x 68 points: inside near its edges, clear outside.
        EXPECT_EQ(at(int(xs[i]) - 23, 200 + 32), colours[shown[i]]) << "digit " << i;
        EXPECT_EQ(at(int(xs[i]), 200 + 36), (Px{0, 0, 0, 255})) << "digit " << i;
    }
}

TEST_F(Sprites, AtlasMutatorsKeepOrderAndRefuseOutOfRange) {
    REQUIRE_GL();
    auto atlas = GxTextureAtlas::textureAtlasWithTexture(solidTexture(4, 4, {0, 0, 0, 255}), 10);
    ASSERT_NE(atlas, nullptr);
    auto quad = [](float tag) {
        gxV3F_C4B_T2F_Quad q{};
        q.bl.vertices.x = tag;
        return q;
    };
    auto order = [&] {
        std::string s;
        for (unsigned i = 0; i < atlas->totalQuads(); ++i) s += char('A' + int(atlas->quadAt(i).bl.vertices.x));
        return s;
    };
    for (int i = 0; i < 5; ++i) atlas->updateQuad(quad(float(i)), unsigned(i));
    EXPECT_EQ(order(), "ABCDE");
    EXPECT_TRUE(atlas->moveQuadsFromIndex(2, 2, 0));
    EXPECT_EQ(order(), "CDABE");
    EXPECT_TRUE(atlas->moveQuadsFromIndex(0, 2, 2));
    EXPECT_EQ(order(), "ABCDE");
    EXPECT_TRUE(atlas->insertQuad(quad(5), 0));
    EXPECT_EQ(order(), "FABCDE");
    EXPECT_TRUE(atlas->insertQuadFromIndex(0, 5));
    EXPECT_EQ(order(), "ABCDEF");
    EXPECT_TRUE(atlas->removeQuadsAtIndex(1, 2));
    EXPECT_EQ(order(), "ADEF");
    EXPECT_TRUE(atlas->updateQuad(quad(7), 9));  // beyond the total: the total follows
    EXPECT_EQ(atlas->totalQuads(), 10u);
    // Out of range (the atlas is full now): refused, nothing changes.
    std::string was = order();
    struct Bad {
        const char* what;
        bool result;
    } bad[] = {
        {"update past capacity", atlas->updateQuad(quad(0), 10)},
        {"insert when full", atlas->insertQuad(quad(0), 0)},
        {"insert past the total", atlas->insertQuads(nullptr, 11, 0)},
        {"move past the total", atlas->moveQuadsFromIndex(8, 3, 0)},
        {"move to past the total", atlas->moveQuadsFromIndex(0, 3, 8)},
        {"remove past the total", atlas->removeQuadsAtIndex(9, 2)},
        {"fill past capacity", atlas->fillWithEmptyQuadsFromIndex(8, 3)},
        {"capacity beyond one draw call", atlas->resizeCapacity(GxTextureAtlas::kMaxQuadsPerDraw + 1)},
    };
    for (const auto& b : bad) EXPECT_FALSE(b.result) << b.what;
    EXPECT_EQ(order(), was);
    EXPECT_EQ(atlas->capacity(), 10u);
    EXPECT_TRUE(atlas->resizeCapacity(2));
    EXPECT_EQ(atlas->totalQuads(), 2u);
    const auto& idx = atlas->indices();
    EXPECT_EQ(std::vector<uint16_t>(idx.begin(), idx.end()),
              (std::vector<uint16_t>{0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5}));
}

// Quads that change between draws go to the GL from memory, with no vertex
// buffer written; quads left alone go up to the buffer once, and a change
// after that is drawn at once, not the stale copy in the buffer.
TEST_F(Sprites, ABatchDrawsChangingQuadsFromMemoryAndSettledOnesFromItsBuffer) {
    REQUIRE_GL();
    target(64, 16);
    const Px red{255, 0, 0, 255}, green{0, 255, 0, 255}, black{0, 0, 0, 255};
    auto tex = solidTexture(8, 8, {255, 255, 255, 255});
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex, 4);
    auto sprite = GxSprite::spriteWithTexture(tex);
    batch->addChild(sprite, 0);
    sprite->setColor({255, 0, 0});
    auto uploads = [] { return gl::callCount(gl::Call::BufferSubData) + gl::callCount(gl::Call::BufferData); };
    auto draw = [&] {
        glClear(GL_COLOR_BUFFER_BIT);
        batch->visit();
    };
    auto frame = [&](float x) {
        sprite->setPosition(Point{x, 8});
        draw();
    };
    gl::resetCallCounts();
    for (int x = 4; x < 60; x += 8) {
        frame(float(x));
        EXPECT_EQ(at(x, 8), red) << "moving, at " << x;
        EXPECT_EQ(at(x < 32 ? x + 8 : x - 8, 8), black) << "moving, beside " << x;
    }
    EXPECT_EQ(uploads(), 0u) << "quads that change every frame are not written to a buffer";
    frame(20);
    for (unsigned i = 0; i < GxTextureAtlas::kSettledDraws + 3; ++i) {
        draw();
        EXPECT_EQ(at(20, 8), red) << "still, draw " << i;
        EXPECT_EQ(at(36, 8), black) << "still, draw " << i;
    }
    EXPECT_EQ(uploads(), 1u) << "settled quads go up once";
    sprite->setColor({0, 255, 0});
    frame(36);
    EXPECT_EQ(at(36, 8), green);
    EXPECT_EQ(at(20, 8), black);
    EXPECT_EQ(uploads(), 1u);
}

TEST_F(Sprites, BatchIndicesFollowTheDrawingOrder) {
    REQUIRE_GL();
    target(200, 100);
    auto tex = solidTexture(8, 8, {255, 255, 255, 255});
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex);
    ASSERT_NE(batch, nullptr);
    auto a = GxSprite::spriteWithTexture(tex), b = GxSprite::spriteWithTexture(tex);
    auto c = GxSprite::spriteWithTexture(tex);
    a->setPosition({20, 50});
    b->setPosition({60, 50});
    c->setPosition({100, 50});
    batch->addChild(a, 0);
    batch->addChild(b, 0);
    batch->addChild(c, -1);  // arrives last, drawn first
    EXPECT_EQ(c->atlasIndex(), 2u);
    batch->visit();
    EXPECT_EQ(c->atlasIndex(), 0u);
    EXPECT_EQ(a->atlasIndex(), 1u);
    EXPECT_EQ(b->atlasIndex(), 2u);
    EXPECT_EQ(batch->descendants()[0], c);
    // The quads moved with their sprites.
    EXPECT_FLOAT_EQ(batch->textureAtlas()->quadAt(0).bl.vertices.x, 96);
    EXPECT_FLOAT_EQ(batch->textureAtlas()->quadAt(2).bl.vertices.x, 56);
    EXPECT_EQ(at(100, 50), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(60, 50), (Px{255, 255, 255, 255}));

    // Children of a batched sprite: z -1 before the parent, z 0 after it.
    auto under = GxSprite::spriteWithTexture(tex), over = GxSprite::spriteWithTexture(tex);
    a->addChild(over, 0);
    a->addChild(under, -1);
    batch->visit();
    EXPECT_LT(under->atlasIndex(), a->atlasIndex());
    EXPECT_EQ(over->atlasIndex(), a->atlasIndex() + 1);
    for (unsigned i = 0; i < batch->descendants().size(); ++i) EXPECT_EQ(batch->descendants()[i]->atlasIndex(), i);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 5u);

    // Removing a sprite with two children removes three quads; later indices shift down.
    batch->removeChild(a.get(), true);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 2u);
    EXPECT_EQ(b->atlasIndex(), 1u);
    EXPECT_EQ(a->batchNode(), nullptr);
    EXPECT_EQ(a->atlasIndex(), kGxSpriteIndexNotInitialized);

    // An invisible sprite's quad collapses at the next draw.
    b->setVisible(false);
    batch->visit();
    const auto& q = batch->textureAtlas()->quadAt(b->atlasIndex());
    EXPECT_FLOAT_EQ(q.tr.vertices.x, 0);
    EXPECT_FLOAT_EQ(q.tr.vertices.y, 0);

    // The default capacity grows to 40 with the 30th sprite.
    auto grow = GxSpriteBatchNode::batchNodeWithTexture(tex);
    for (int i = 0; i < 30; ++i) grow->addChild(GxSprite::spriteWithTexture(tex), 0);
    EXPECT_EQ(grow->textureAtlas()->capacity(), 40u);
    // Drawing an empty batch makes no GL call.
    auto empty = GxSpriteBatchNode::batchNodeWithTexture(tex);
    gl::resetCallCounts();
    empty->draw();
    EXPECT_EQ(gl::callCount(gl::Call::DrawElements), 0u);
    EXPECT_EQ(gl::callCount(gl::Call::UseProgram), 0u);
}

// A sprite that adds another to its batch as it leaves.
class AddsOnExit : public GxSprite {
public:
    std::function<void()> step;
    void onExit() override {
        GxSprite::onExit();
        if (auto s = std::move(step)) s();
    }
};

// A sprite added to a running batch by a leaving sprite's calls, while the
// batch lets all its children go, stays in the batch with a quad of its own
// and is drawn.
TEST_F(Sprites, ASpriteAddedWhileTheBatchEmptiesKeepsItsQuad) {
    REQUIRE_GL();
    target(200, 100);
    auto tex = solidTexture(8, 8, {255, 255, 255, 255});
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex, 2);
    ASSERT_NE(batch, nullptr);
    auto leaving = gxMake<AddsOnExit>(tex, Rect{{0, 0}, tex->contentSize()}, false);
    leaving->setPosition({20, 50});
    auto newcomer = GxSprite::spriteWithTexture(tex);
    newcomer->setPosition({100, 50});
    batch->addChild(leaving);
    batch->addChild(GxSprite::spriteWithTexture(tex));
    batch->onEnter();
    leaving->step = [&] { batch->addChild(newcomer); };
    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(leaving->batchNode(), nullptr);
    ASSERT_EQ(newcomer->parent(), batch);
    EXPECT_EQ(newcomer->batchNode(), batch.get());
    ASSERT_EQ(batch->descendants().size(), 1u);
    EXPECT_EQ(batch->descendants()[0], newcomer);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 1u);
    EXPECT_EQ(newcomer->atlasIndex(), 0u);
    batch->visit();
    EXPECT_EQ(at(100, 50), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(20, 50), at(180, 10)) << "the sprite that left is not drawn";
    batch->onExit();
}

TEST_F(Sprites, ABatchThatCannotGrowStaysAsItWas) {
    REQUIRE_GL();
    auto tex = solidTexture(2, 2, {255, 255, 255, 255});
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex, GxTextureAtlas::kMaxQuadsPerDraw - 1);
    for (unsigned i = 0; i + 1 < GxTextureAtlas::kMaxQuadsPerDraw; ++i)
        batch->addChild(GxSprite::spriteWithTexture(tex), 0);
    // One more fits (the atlas grows to its cap); a sprite with a child no longer does.
    batch->addChild(GxSprite::spriteWithTexture(tex), 0);
    EXPECT_EQ(batch->textureAtlas()->capacity(), GxTextureAtlas::kMaxQuadsPerDraw);
    auto parent = GxSprite::spriteWithTexture(tex);
    parent->addChild(GxSprite::spriteWithTexture(tex), 0);
    auto more = GxSprite::spriteWithTexture(tex);
    batch->addChild(more, 0);
    EXPECT_EQ(more->parent(), nullptr);
    EXPECT_EQ(more->batchNode(), nullptr);
    EXPECT_EQ(batch->childrenCount(), GxTextureAtlas::kMaxQuadsPerDraw);
    EXPECT_EQ(batch->descendants().size(), size_t(GxTextureAtlas::kMaxQuadsPerDraw));
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), GxTextureAtlas::kMaxQuadsPerDraw);
    batch->addChild(parent, 0);
    EXPECT_EQ(parent->parent(), nullptr);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), GxTextureAtlas::kMaxQuadsPerDraw);
}

// Every descendant's index is its place in the batch's list.
void expectIndexed(const GxSpriteBatchNode& batch) {
    const auto& all = batch.descendants();
    EXPECT_EQ(all.size(), size_t(batch.textureAtlas()->totalQuads()));
    for (unsigned i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->atlasIndex(), i) << i;
}

// A new z moves a batched sprite in the drawing order; a child the batch
// cannot take stays out of the tree; removing what is not a child leaves
// the batch as it was.
TEST_F(Sprites, TheBatchFollowsZChangesAndKeepsOutWhatItCannotHold) {
    REQUIRE_GL();
    target(40, 40);
    auto tex = solidTexture(8, 8, {255, 255, 255, 255});
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex, 3);
    auto red = GxSprite::spriteWithTexture(tex), green = GxSprite::spriteWithTexture(tex);
    red->setColor({255, 0, 0});
    green->setColor({0, 255, 0});
    for (auto& s : {red, green}) {
        s->setPosition({20, 20});
        batch->addChild(s, 0);
    }
    batch->visit();
    EXPECT_EQ(at(20, 20), (Px{0, 255, 0, 255}));
    red->setZOrder(1);
    clear();
    batch->visit();
    EXPECT_EQ(batch->descendants().back(), red);
    EXPECT_EQ(at(20, 20), (Px{255, 0, 0, 255}));
    // A batched sprite's child moves across its parent the same way.
    auto child = GxSprite::spriteWithTexture(tex);
    child->setColor({0, 0, 255});
    child->setPosition({4, 4});  // the middle of its parent
    green->addChild(child, -1);
    batch->visit();
    EXPECT_LT(child->atlasIndex(), green->atlasIndex());
    child->setZOrder(1);
    batch->visit();
    EXPECT_EQ(child->atlasIndex(), green->atlasIndex() + 1);
    expectIndexed(*batch);

    // Full at its largest: a new child of a batched sprite, or a child that
    // is no sprite, is not taken; the next sort keeps every quad in place.
    batch->textureAtlas()->setMaxCapacity(3);
    auto refused = GxSprite::spriteWithTexture(tex);
    red->addChild(refused, 0);
    red->addChild(GxNode::node(), 0);
    EXPECT_EQ(refused->parent(), nullptr);
    EXPECT_EQ(refused->batchNode(), nullptr);
    EXPECT_EQ(red->childrenCount(), 0u);
    red->setZOrder(-1);
    batch->visit();
    expectIndexed(*batch);
    EXPECT_EQ(batch->descendants().front(), red);

    // Removing a grandchild through the batch, or another batch's sprite:
    // nothing happens to either batch.
    auto other = GxSpriteBatchNode::batchNodeWithTexture(tex);
    auto stranger = GxSprite::spriteWithTexture(tex);
    other->addChild(stranger, 0);
    batch->removeChild(child.get(), true);
    batch->removeChild(stranger.get(), true);
    red->removeChild(stranger.get(), true);
    EXPECT_EQ(child->parent(), green);
    EXPECT_EQ(child->batchNode(), batch.get());
    EXPECT_EQ(stranger->batchNode(), other.get());
    EXPECT_EQ(other->textureAtlas()->totalQuads(), 1u);
    expectIndexed(*batch);
    clear();
    batch->visit();
    EXPECT_EQ(at(20, 20), (Px{0, 0, 255, 255}));
}

// A batch's own ancestor is refused as its child (its subtree holds the
// batch, no sprite): the batch takes no quad for it and the sprite stays
// out of the batch.
TEST_F(Sprites, ABatchRefusesItsOwnAncestorWhole) {
    REQUIRE_GL();
    auto tex = solidTexture(2, 2, {255, 255, 255, 255});
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex);
    auto holder = GxSprite::spriteWithTexture(tex);
    holder->addChild(batch);
    batch->addChild(holder, 0);
    EXPECT_EQ(batch->childrenCount(), 0u);
    EXPECT_TRUE(batch->descendants().empty());
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u);
    EXPECT_EQ(holder->batchNode(), nullptr);
}

bool sameQuad(const gxV3F_C4B_T2F_Quad& a, const gxV3F_C4B_T2F_Quad& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A batch walks its sprites only when one of them changed since its last
// draw: each kind of change made after a draw reaches the atlas as it does
// when made before the first one.
TEST_F(Sprites, EveryChangeAfterADrawReachesTheBatchsAtlas) {
    REQUIRE_GL();
    target(64, 64);
    auto tex = solidTexture(16, 16, {255, 255, 255, 255});
    struct Change {
        const char* what;
        std::function<void(GxSprite& sprite, GxSprite& child)> apply;
    };
    const std::vector<Change> changes = {
        {"moved",
         [](GxSprite& s, GxSprite&) {
             s.setPosition({30, 12});
         }},
        {"turned", [](GxSprite& s, GxSprite&) { s.setRotation(30); }},
        {"scaled", [](GxSprite& s, GxSprite&) { s.setScale(1.5f); }},
        {"hidden", [](GxSprite& s, GxSprite&) { s.setVisible(false); }},
        {"another rectangle",
         [](GxSprite& s, GxSprite&) {
             s.setTextureRect(Rect{{4, 4}, {8, 6}});
         }},
        {"shown another rectangle elsewhere",
         [](GxSprite& s, GxSprite&) {
             s.showRectAt(Rect{{2, 2}, {6, 6}}, {9, 40});
         }},
        {"recoloured",
         [](GxSprite& s, GxSprite&) {
             s.setColor({10, 200, 30});
         }},
        {"flipped", [](GxSprite& s, GxSprite&) { s.setFlipX(true); }},
        {"its child moved",
         [](GxSprite&, GxSprite& c) {
             c.setPosition({3, 5});
         }},
    };
    for (const auto& change : changes) {
        // The same tree twice: one changed after a draw, one before any.
        auto tree = [&] {
            auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex, 8);
            auto sprite = GxSprite::spriteWithTexture(tex), child = GxSprite::spriteWithTexture(tex);
            sprite->setPosition({20, 20});
            batch->addChild(sprite, 0);
            sprite->addChild(child, 0);
            return std::tuple{batch, sprite, child};
        };
        auto [late, lateSprite, lateChild] = tree();
        auto [early, earlySprite, earlyChild] = tree();
        late->visit();
        change.apply(*lateSprite, *lateChild);
        late->visit();
        change.apply(*earlySprite, *earlyChild);
        early->visit();
        ASSERT_EQ(late->textureAtlas()->totalQuads(), 2u) << change.what;
        for (unsigned i = 0; i < 2; ++i)
            EXPECT_TRUE(sameQuad(late->textureAtlas()->quadAt(i), early->textureAtlas()->quadAt(i)))
                << change.what << ", quad " << i;
    }
}

// A sprite kept after its batch is gone draws itself: moving, recolouring
// or turning it touches nothing of the batch (its atlas went with it).
TEST_F(Sprites, ASpriteThatOutlivesItsBatchLeavesIt) {
    REQUIRE_GL();
    target(64, 64);
    auto tex = solidTexture(16, 16, {255, 255, 255, 255});
    std::shared_ptr<GxSprite> kept = GxSprite::spriteWithTexture(tex), child = GxSprite::spriteWithTexture(tex);
    {
        auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex, 4);
        batch->addChild(kept, 0);
        kept->addChild(child, 0);
        batch->visit();
        ASSERT_EQ(kept->batchNode(), batch.get());
    }
    EXPECT_EQ(kept->batchNode(), nullptr);
    EXPECT_EQ(kept->textureAtlas(), nullptr);
    EXPECT_EQ(child->batchNode(), nullptr);
    kept->setPosition({30, 30});
    kept->setColor({0, 255, 0});
    kept->setRotation(10);
    kept->showRectAt(Rect{{0, 0}, {8, 8}}, {20, 20});
    // Drawn by itself, its quad is in its own space again.
    EXPECT_EQ(kept->quad().bl.vertices.x, 0);
    EXPECT_EQ(kept->quad().tr.vertices.x, 8);
}

// A batch given a new texture hands it to its sprites, child sprites too:
// none of them keeps the old one alive, so purging the cache frees it.
TEST_F(Sprites, ABatchsNewTextureReachesItsSpritesAndTheOldOneCanBePurged) {
    REQUIRE_GL();
    std::string dir = testsupport::tempDir("engine2d_sprites");
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_surface_write_to_png(surf, (dir + "/old.png").c_str());
    cairo_surface_destroy(surf);
    auto& cache = GxTextureCache::sharedTextureCache();
    auto old = cache.addImage(dir + "/old.png");
    ASSERT_NE(old, nullptr);
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(old, 4);
    auto sprite = GxSprite::spriteWithTexture(old), child = GxSprite::spriteWithTexture(old);
    batch->addChild(sprite, 0);
    sprite->addChild(child, 0);
    std::weak_ptr<GxTexture2D> gone = old;
    old.reset();

    auto fresh = solidTexture(8, 8, {255, 255, 255, 255});
    batch->setTexture(fresh);
    for (auto& s : {sprite, child}) {
        EXPECT_EQ(s->texture().get(), fresh.get());
        EXPECT_EQ(s->blendFunc(), (gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    }
    cache.removeUnusedTextures();
    EXPECT_TRUE(gone.expired()) << "a sprite of the batch still holds the old texture";
}

// A sprite and a batch node made while no context is current draw once one
// is: each takes its program then.
TEST_F(Sprites, SpritesMadeWithNoContextCurrentDrawOnceOneIs) {
    REQUIRE_GL();
    auto tex = solidTexture(8, 8, {0, 255, 0, 255});
    gl::Context::clearCurrent();
    auto alone = GxSprite::spriteWithTexture(tex);
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex, 4);
    auto batched = GxSprite::spriteWithTexture(tex);
    batch->addChild(batched, 0);
    ASSERT_TRUE(ctx_->makeCurrent());
    target(32, 16);
    alone->setPosition({8, 8});
    batched->setPosition({24, 8});
    alone->visit();
    batch->visit();
    EXPECT_EQ(at(8, 8), (Px{0, 255, 0, 255})) << "the sprite on its own";
    EXPECT_EQ(at(24, 8), (Px{0, 255, 0, 255})) << "the batched sprite";
}

// A sprite drawn while no context is current draws nothing, and takes no
// program that is no context's: once a context is current it draws, and so
// does everything drawn after it.
TEST_F(Sprites, ASpriteDrawnWithNoContextCurrentDrawsOnceOneIs) {
    REQUIRE_GL();
    auto tex = solidTexture(8, 8, {0, 255, 0, 255});
    GxShaderCache::purgeSharedShaderCache();
    gl::Context::clearCurrent();
    auto early = GxSprite::spriteWithTexture(tex);
    early->visit();
    ASSERT_TRUE(ctx_->makeCurrent());
    target(32, 16);
    early->setPosition({8, 8});
    early->visit();
    EXPECT_EQ(at(8, 8), (Px{0, 255, 0, 255})) << "the sprite drawn with no context before";
    auto later = GxSprite::spriteWithTexture(tex);
    later->setPosition({24, 8});
    later->visit();
    EXPECT_EQ(at(24, 8), (Px{0, 255, 0, 255})) << "a sprite made with the context current";
}

// The initialiser run again on a sprite in use (as the old batch-node
// initialiser does) leaves what it leaves on a new sprite, also with the
// same texture: a straight-alpha texture blends straight, and opacity is
// not multiplied into the colour.
TEST_F(Sprites, AnInitialiserRunAgainChoosesTheBlendAsForANewSprite) {
    REQUIRE_GL();
    auto straight = solidTexture(8, 8, {10, 20, 30, 255});
    const Rect rect{{0, 0}, {4, 4}};
    auto fresh = gxMake<GxSprite>(straight, rect, false);
    auto used = GxSprite::spriteWithTexture(straight);
    used->setColor({1, 2, 3});
    ASSERT_TRUE(used->init(straight, rect, false));
    for (const auto& s : {fresh, used}) {
        EXPECT_EQ(s->blendFunc(), (gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
        EXPECT_FALSE(s->doesOpacityModifyRGB());
        s->setOpacity(128);
        EXPECT_EQ(s->quad().bl.colors, (gxColor4B{255, 255, 255, 128}));
    }
}

// A reorder mark goes up to the batch node through every sprite, also above
// one marked already, and the batch's next sort clears them all.
TEST_F(Sprites, AReorderMarkReachesEverySpriteUpToTheBatch) {
    REQUIRE_GL();
    auto tex = solidTexture(8, 8, {255, 255, 255, 255});
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex);
    auto top = GxSprite::spriteWithTexture(tex), middle = GxSprite::spriteWithTexture(tex);
    auto low = GxSprite::spriteWithTexture(tex);
    batch->addChild(top, 0);
    top->addChild(middle, 0);
    middle->addChild(low, 0);
    batch->visit();
    ASSERT_FALSE(top->isReorderChildDirty());
    ASSERT_FALSE(low->isReorderChildDirty());
    middle->setReorderChildDirty(true);
    low->setReorderChildDirtyRecursively();
    EXPECT_TRUE(low->isReorderChildDirty());
    EXPECT_TRUE(top->isReorderChildDirty()) << "marked past the sprite marked already";
    batch->reorderBatch(true);  // as a batched sprite's reorderChild does
    batch->sortAllChildren();
    for (const auto& s : {top, middle, low}) EXPECT_FALSE(s->isReorderChildDirty()) << "the sort reached it";
}

// Sprites two levels under a batched sprite are drawn in their z order, at
// their first draw and after a later z change.
TEST_F(Sprites, ChildrenTwoLevelsUnderTheBatchFollowTheirZOrder) {
    REQUIRE_GL();
    auto tex = solidTexture(8, 8, {255, 255, 255, 255});
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex);
    auto top = GxSprite::spriteWithTexture(tex), middle = GxSprite::spriteWithTexture(tex);
    batch->addChild(top, 0);
    top->addChild(middle, 0);
    batch->visit();
    auto over = GxSprite::spriteWithTexture(tex), under = GxSprite::spriteWithTexture(tex);
    middle->addChild(over, 1);
    middle->addChild(under, -1);  // arrives last, drawn before its parent
    batch->visit();
    EXPECT_LT(under->atlasIndex(), middle->atlasIndex());
    EXPECT_LT(middle->atlasIndex(), over->atlasIndex());
    for (const auto& s : {top, middle}) EXPECT_FALSE(s->isReorderChildDirty()) << "the sort reached it";

    middle->reorderChild(over.get(), -2);
    batch->visit();
    EXPECT_LT(over->atlasIndex(), under->atlasIndex());
    EXPECT_LT(under->atlasIndex(), middle->atlasIndex());
    for (unsigned i = 0; i < batch->descendants().size(); ++i) EXPECT_EQ(batch->descendants()[i]->atlasIndex(), i);
}

// A batch made while a context of another share group was current draws in
// the context it is drawn in, at every draw: the buffers it made belong to
// the other group, and their names here are no buffers of its own.
TEST_F(Sprites, ABatchMadeUnderAnotherShareGroupDrawsInThisOne) {
    REQUIRE_GL();
    target(32, 32);
    auto tex = solidTexture(8, 8, {255, 255, 255, 255});
    ASSERT_TRUE(GxShaderCache::sharedShaderCache().programForKey(kGxShaderPositionTextureColor));
    auto elsewhere = gl::Context::create();
    ASSERT_TRUE(elsewhere && elsewhere->makeCurrent());
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex, 4);
    ASSERT_NE(batch, nullptr);
    ASSERT_TRUE(ctx_->makeCurrent());
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    auto sprite = GxSprite::spriteWithTexture(tex);
    sprite->setPosition({16, 16});
    batch->addChild(sprite, 0);
    for (unsigned i = 0; i <= GxTextureAtlas::kSettledDraws + 2; ++i) {
        clear();
        batch->visit();
        EXPECT_EQ(at(16, 16), (Px{255, 255, 255, 255})) << "draw " << i;
    }
}

// The description names the class of the sprite, a subclass's own.
TEST_F(Sprites, TheDescriptionNamesTheClassRectangleTagAndIndex) {
    struct Badge : GxSprite {
        const char* className() const override { return "Badge"; }
    };
    const std::shared_ptr<GxSprite> sprites[] = {gxMake<GxSprite>(nullptr, Rect{{1, 2}, {30, 4.5f}}, false),
                                                 gxMake<Badge>(nullptr, Rect{{1, 2}, {30, 4.5f}}, false)};
    for (const auto& s : sprites) {
        s->setTag(7);
        char address[32];
        std::snprintf(address, sizeof address, "%p", static_cast<const void*>(s.get()));
        EXPECT_EQ(s->description(), "<" + std::string(s->className()) + " = " + address +
                                        " | Rect = (1.00,2.00,30.00,4.50) | tag = 7 | atlasIndex = -1>");
    }
}

// showRectAt writes a plain sprite's quad straight into the atlas and leaves
// any other to the batch's update: either way the quad, and the sprite's
// own transform, are what setTextureRect and setPosition give.
TEST_F(Sprites, ShowingARectangleAtAPlaceGivesTheQuadOfSettingBoth) {
    REQUIRE_GL();
    target(64, 64);
    auto tex = solidTexture(32, 32, {255, 255, 255, 255});
    const Rect rect{{8, 4}, {12, 20}};
    const Point place{17.5f, 9.25f};
    struct Case {
        const char* what;
        std::function<void(GxSprite&)> before;
        // Where the quad's lower left corner lands, worked out by hand, for
        // the sprites that are only moved (the upper right is 12 x 20 on).
        std::optional<gxVertex3F> corner;
    };
    const std::vector<Case> cases = {
        {"plain", [](GxSprite&) {}, gxVertex3F{11.5f, -0.75f, 0}},
        {"anchored at its corner",
         [](GxSprite& s) {
             s.setAnchorPoint({0, 0});
         },
         gxVertex3F{17.5f, 9.25f, 0}},
        {"ignoring its anchor", [](GxSprite& s) { s.setIgnoreAnchorPointForPosition(true); },
         gxVertex3F{17.5f, 9.25f, 0}},
        {"at a depth", [](GxSprite& s) { s.setVertexZ(3); }, gxVertex3F{11.5f, -0.75f, 3}},
        {"turned", [](GxSprite& s) { s.setRotation(45); }, std::nullopt},
        {"scaled", [](GxSprite& s) { s.setScaleX(2); }, std::nullopt},
        {"skewed", [](GxSprite& s) { s.setSkewY(10); }, std::nullopt},
        {"flipped", [](GxSprite& s) { s.setFlipY(true); }, gxVertex3F{11.5f, -0.75f, 0}},
        {"hidden", [](GxSprite& s) { s.setVisible(false); }, std::nullopt},
        {"with a child", [&](GxSprite& s) { s.addChild(GxSprite::spriteWithTexture(tex), 0); },
         gxVertex3F{11.5f, -0.75f, 0}},
    };
    for (const auto& c : cases) {
        auto shown = GxSpriteBatchNode::batchNodeWithTexture(tex, 4),
             set = GxSpriteBatchNode::batchNodeWithTexture(tex, 4);
        auto a = GxSprite::spriteWithTexture(tex), b = GxSprite::spriteWithTexture(tex);
        shown->addChild(a, 0);
        set->addChild(b, 0);
        c.before(*a);
        c.before(*b);
        shown->visit();
        set->visit();
        a->showRectAt(rect, place);
        b->setTextureRect(rect);
        b->setPosition(place);
        shown->visit();
        set->visit();
        const auto& q = shown->textureAtlas()->quadAt(0);
        EXPECT_TRUE(sameQuad(q, set->textureAtlas()->quadAt(0))) << c.what;
        EXPECT_TRUE(sameQuad(a->quad(), b->quad())) << c.what;
        if (c.corner) {
            const auto [x, y, z] = *c.corner;
            EXPECT_TRUE(q.bl.vertices.x == x && q.bl.vertices.y == y && q.bl.vertices.z == z) << c.what;
            EXPECT_TRUE(q.tr.vertices.x == x + 12 && q.tr.vertices.y == y + 20 && q.tr.vertices.z == z) << c.what;
        }
        EXPECT_EQ(a->position(), place) << c.what;
        EXPECT_EQ(a->textureRect(), rect) << c.what;
        const auto ta = a->nodeToParentTransform(), tb = b->nodeToParentTransform();
        EXPECT_TRUE(ta.a == tb.a && ta.b == tb.b && ta.c == tb.c && ta.d == tb.d && ta.tx == tb.tx && ta.ty == tb.ty)
            << c.what;
    }
}

}  // namespace

// Frames are removed by the texture they show: their own when they hold one,
// else the cached picture of the file they name, which is not loaded for it.
TEST_F(Sprites, FramesOfATextureAreThoseShowingIt) {
    REQUIRE_GL();
    auto& textures = GxTextureCache::sharedTextureCache();
    const uint8_t px[4] = {255, 255, 255, 255};
    auto cached = textures.addCGImage(ui::Image::fromRgba(1, 1, px), "sheet.png");
    ASSERT_NE(cached, nullptr);
    auto other = solidTexture(2, 2, {0, 255, 0, 255});
    const Rect r{{0, 0}, {1, 1}};
    auto named = GxSpriteFrame::frameWithTextureFilename("sheet.png", r);
    auto namedButGiven = GxSpriteFrame::frameWithTextureFilename("sheet.png", r);
    namedButGiven->setTexture(other);
    auto given = GxSpriteFrame::frameWithTexture(other, r);
    auto notLoaded = GxSpriteFrame::frameWithTextureFilename("absent.png", r);
    auto& frames = GxSpriteFrameCache::sharedSpriteFrameCache();
    frames.addSpriteFrame(named, "named");
    frames.addSpriteFrame(namedButGiven, "namedButGiven");
    frames.addSpriteFrame(given, "given");
    frames.addSpriteFrame(notLoaded, "notLoaded");

    frames.removeSpriteFramesFromTexture(cached);
    EXPECT_EQ(frames.spriteFrameByName("named"), nullptr);
    EXPECT_EQ(frames.spriteFrameByName("namedButGiven"), namedButGiven) << "shows the other texture";
    EXPECT_EQ(frames.spriteFrameByName("notLoaded"), notLoaded);
    EXPECT_EQ(textures.textureForKey("absent.png"), nullptr);

    frames.removeSpriteFramesFromTexture(other);
    EXPECT_EQ(frames.spriteFrameByName("namedButGiven"), nullptr);
    EXPECT_EQ(frames.spriteFrameByName("given"), nullptr);
    EXPECT_EQ(frames.spriteFrameByName("notLoaded"), notLoaded);
    frames.removeSpriteFramesFromTexture(nullptr);
    EXPECT_EQ(frames.count(), 1u);
}

namespace {

// A sprite with a child moves from one batch to another, then out of
// batches: each time it and its child draw through their new parent alone,
// and the batch they left draws nothing of them.
TEST_F(Sprites, ASpriteAndItsChildMoveBetweenBatchesAndOut) {
    REQUIRE_GL();
    target(64, 64);
    auto red = solidTexture(8, 8, {255, 0, 0, 255}), green = solidTexture(8, 8, {0, 255, 0, 255});
    auto a = GxSpriteBatchNode::batchNodeWithTexture(red, 1), b = GxSpriteBatchNode::batchNodeWithTexture(green, 1);
    auto parent = GxSprite::spriteWithTexture(red), child = GxSprite::spriteWithTexture(red);
    parent->setAnchorPoint({0, 0});
    child->setAnchorPoint({0, 0});
    child->setPosition({16, 0});  // at (16, 0) in its parent
    a->addChild(parent, 0);
    parent->addChild(child, 0);
    parent->setPosition({8, 8});
    auto frame = [&] {
        clear();
        a->visit();
        b->visit();
    };
    frame();
    EXPECT_EQ(at(10, 10), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(26, 10), (Px{255, 0, 0, 255}));

    parent->removeFromParentAndCleanup(true);
    b->addChild(parent, 0);
    parent->setPosition({8, 40});
    EXPECT_EQ(parent->batchNode(), b.get());
    EXPECT_EQ(child->batchNode(), b.get());
    EXPECT_EQ(a->textureAtlas()->totalQuads(), 0u);
    EXPECT_EQ(b->textureAtlas()->totalQuads(), 2u);
    frame();
    EXPECT_EQ(at(10, 10), (Px{0, 0, 0, 255})) << "the old batch still draws the sprite";
    EXPECT_EQ(at(10, 42), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(26, 42), (Px{0, 255, 0, 255}));

    // The child alone goes back to the first batch; the parent leaves batches.
    child->removeFromParentAndCleanup(true);
    a->addChild(child, 0);
    child->setPosition({40, 8});
    parent->removeFromParentAndCleanup(true);
    EXPECT_EQ(parent->batchNode(), nullptr);
    EXPECT_EQ(b->textureAtlas()->totalQuads(), 0u);
    frame();
    parent->setTexture(green);
    parent->visit();
    EXPECT_EQ(at(42, 10), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(10, 42), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(26, 42), (Px{0, 0, 0, 255})) << "the child left with nothing of it drawn";
}

}  // namespace

namespace {

// A sheet's numbers that are not finite (as its strings may spell them) make
// frames that sprites show, self-rendered and batched, without a fault.
TEST_F(Sprites, FramesOfNumbersThatAreNotFiniteAreShownWithoutFault) {
    REQUIRE_GL();
    target(32, 32);
    auto tex = solidTexture(16, 16, {255, 255, 255, 255});
    const char* frames[][3] = {
        {"{{nan,0},{8,nan}}", "{nan,inf}", "{inf,-inf}"},
        {"{{1e39,-1e39},{inf,8}}", "{0,0}", "{nan,nan}"},
        {"{{0,0},{-inf,-8}}", "{-1e39,1}", "{8,8}"},
    };
    auto& cache = GxSpriteFrameCache::sharedSpriteFrameCache();
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex, 1);
    std::vector<std::shared_ptr<GxSprite>> shown;
    for (size_t i = 0; i < std::size(frames); ++i) {
        foundation::Dictionary entry{
            {"frame", frames[i][0]}, {"offset", frames[i][1]}, {"sourceSize", frames[i][2]}, {"rotated", i == 1}};
        foundation::Dictionary sheet{{"metadata", foundation::Dictionary{{"format", 2}}},
                                     {"frames", foundation::Dictionary{{"f" + std::to_string(i), entry}}}};
        ASSERT_TRUE(cache.addSpriteFramesWithDictionary(sheet, tex));
        auto alone = GxSprite::spriteWithSpriteFrameName("f" + std::to_string(i));
        auto batched = GxSprite::spriteWithSpriteFrameName("f" + std::to_string(i));
        ASSERT_TRUE(alone && batched);
        batch->addChild(batched, 0);
        batched->setPosition({4, 4});
        batched->setFlipX(true);
        alone->setFlipY(true);
        alone->setPosition({8, 8});
        alone->visit();
        shown.push_back(alone);
    }
    batch->visit();
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 3u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // A finite frame shown afterwards draws where it should.
    auto plain = GxSprite::spriteWithTexture(tex);
    plain->setAnchorPoint({0, 0});
    plain->setPosition({16, 16});
    clear();
    plain->visit();
    EXPECT_EQ(at(20, 20), (Px{255, 255, 255, 255}));
}

}  // namespace

namespace {

// A sprite added under a batched sprite by a leaving child's calls, while
// that sprite lets all its children go, is its child afterwards: it follows
// its parent in the batch like any child.
TEST_F(Sprites, ASpriteAddedWhileABatchedSpriteEmptiesFollowsIt) {
    REQUIRE_GL();
    target(100, 100);
    auto tex = solidTexture(8, 8, {255, 255, 255, 255});
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex, 4);
    auto parent = GxSprite::spriteWithTexture(tex);
    parent->setAnchorPoint({0, 0});
    parent->setPosition({10, 10});
    batch->addChild(parent);
    auto leaving = gxMake<AddsOnExit>(tex, Rect{{0, 0}, tex->contentSize()}, false);
    parent->addChild(leaving);
    auto newcomer = GxSprite::spriteWithTexture(tex);
    newcomer->setAnchorPoint({0, 0});
    newcomer->setPosition({40, 0});
    batch->onEnter();
    leaving->step = [&] { parent->addChild(newcomer); };
    parent->removeAllChildrenWithCleanup(true);
    ASSERT_EQ(newcomer->parent(), parent);
    EXPECT_EQ(newcomer->batchNode(), batch.get());
    batch->visit();
    EXPECT_EQ(at(52, 12), (Px{255, 255, 255, 255}));
    // It moves with its parent.
    parent->setPosition({10, 60});
    clear();
    batch->visit();
    EXPECT_EQ(at(52, 62), (Px{255, 255, 255, 255}));
    EXPECT_EQ(at(52, 12), (Px{0, 0, 0, 255}));
    batch->onExit();
}

}  // namespace

namespace {

// A sprite that runs a step as it enters the running scene.
class StepsOnEnter : public GxSprite {
public:
    std::function<void()> step;
    void onEnter() override {
        GxSprite::onEnter();
        if (auto s = std::move(step)) s();
    }
};

// A sprite that leaves its new parent as it enters (its own calls take it
// away again) is in no batch afterwards and leaves no quad behind, whether
// it was added to the batch or under one of its sprites.
TEST_F(Sprites, ASpriteThatLeavesAsItEntersHasNoQuad) {
    REQUIRE_GL();
    target(64, 64);
    auto tex = solidTexture(8, 8, {255, 255, 255, 255});
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex, 4);
    auto holder = GxSprite::spriteWithTexture(tex);
    holder->setPosition({-100, -100});  // out of sight
    batch->addChild(holder);
    batch->onEnter();
    for (GxNode* parent : {static_cast<GxNode*>(batch.get()), static_cast<GxNode*>(holder.get())}) {
        auto leaving = gxMake<StepsOnEnter>(tex, Rect{{0, 0}, tex->contentSize()}, false);
        leaving->setAnchorPoint({0, 0});
        leaving->setPosition({20, 20});
        leaving->step = [&] { leaving->removeFromParentAndCleanup(true); };
        parent->addChild(leaving, 0, 0);
        EXPECT_EQ(leaving->parent(), nullptr);
        EXPECT_EQ(leaving->batchNode(), nullptr);
        EXPECT_EQ(batch->textureAtlas()->totalQuads(), 1u);
        EXPECT_EQ(batch->descendants().size(), 1u);
        clear();
        batch->visit();
        EXPECT_EQ(at(22, 22), (Px{0, 0, 0, 255})) << "a ghost of it is drawn";
        EXPECT_EQ(at(4, 4), (Px{0, 0, 0, 255})) << "a ghost of it is drawn";
    }
    batch->onExit();
}

}  // namespace

namespace {

// A sprite given only a quad (the tile-like path) is not in the batch's tree,
// yet names the batch as its own: when the batch goes first, the sprite
// leaves it and draws itself, instead of marking a batch that is no more.
TEST_F(Sprites, ASpriteGivenOnlyAQuadLeavesTheBatchWhenItGoes) {
    REQUIRE_GL();
    target(32, 32);
    auto tex = solidTexture(8, 8, {0, 255, 0, 255});
    auto kept = GxSprite::spriteWithTexture(tex);
    auto other = GxSpriteBatchNode::batchNodeWithTexture(tex, 4);
    {
        auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex, 4);
        ASSERT_TRUE(batch->addQuadFromSprite(kept.get(), 0));
        ASSERT_TRUE(batch->addQuadFromSprite(kept.get(), 1));  // a tile layer passes one sprite again and again
        ASSERT_EQ(kept->batchNode(), batch.get());
        // Moved on to another batch, the first one's end leaves it there.
        ASSERT_TRUE(other->addQuadFromSprite(kept.get(), 0));
        ASSERT_TRUE(batch->addQuadFromSprite(kept.get(), 2));
    }
    EXPECT_EQ(kept->batchNode(), nullptr);
    EXPECT_EQ(kept->textureAtlas(), nullptr);
    kept->setPosition({16, 16});
    kept->setColor({0, 255, 0});
    kept->visit();
    EXPECT_EQ(at(16, 16), (Px{0, 255, 0, 255}));

    auto second = GxSprite::spriteWithTexture(tex);
    ASSERT_TRUE(other->addQuadFromSprite(second.get(), 1));
    auto third = GxSprite::spriteWithTexture(tex);
    {
        auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex, 4);
        ASSERT_TRUE(batch->addQuadFromSprite(third.get(), 0));
        ASSERT_TRUE(other->addQuadFromSprite(third.get(), 2));
    }
    EXPECT_EQ(third->batchNode(), other.get()) << "the batch it moved to is still its own";
    other.reset();
    EXPECT_EQ(second->batchNode(), nullptr);
    EXPECT_EQ(third->batchNode(), nullptr);
    second->setPosition({4, 4});
}

// A batch that lets all its children go empties its atlas, the quads given
// to sprites outside its tree too: those sprites leave it, and a change to
// one of them puts no quad back into the empty batch.
TEST_F(Sprites, ASpriteGivenOnlyAQuadLeavesTheBatchThatEmpties) {
    REQUIRE_GL();
    target(32, 32);
    auto tex = solidTexture(8, 8, {255, 255, 255, 255});
    auto batch = GxSpriteBatchNode::batchNodeWithTexture(tex, 4);
    auto tile = GxSprite::spriteWithTexture(tex), child = GxSprite::spriteWithTexture(tex);
    ASSERT_TRUE(batch->addQuadFromSprite(tile.get(), 0));
    batch->addChild(child, 0);
    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(tile->batchNode(), nullptr);
    tile->setColor({255, 0, 0});
    tile->setPosition({16, 16});
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u) << "the empty batch has a quad again";
    tile->visit();
    EXPECT_EQ(at(16, 16), (Px{255, 0, 0, 255})) << "it draws itself";
}

}  // namespace
