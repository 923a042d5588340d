// Particle textures, the renderer, the batch node and the star path on real
// GLES (Mesa surfaceless EGL), read back as pixels.

#include <gtest/gtest.h>

#include <cairo.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lib/engine2d/nodes/GxEnvironment.h"
#include "lib/engine2d/particles/GxParticleBatchNode.h"
#include "lib/engine2d/particles/GxParticleExamples.h"
#include "lib/engine2d/particles/GxParticleSystemQuad.h"
#include "lib/engine2d/textures/GxTexture2D.h"
#include "lib/engine2d/textures/GxTextureAtlas.h"
#include "lib/engine2d/textures/GxTextureCache.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"
#include "platform/gl/GL.h"
#include "tests/support/engine2d/GLFixture.h"

using namespace engine2d;
using testing_gl::Px;
using testing_gl::solidTexture;

namespace {

// A w x h PNG drawn with cairo: a solid colour.
std::vector<uint8_t> pngBytes(int w, int h, double r, double g, double b) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, r, g, b, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::vector<uint8_t> out;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* v = static_cast<std::vector<uint8_t>*>(closure);
            v->insert(v->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

// zlib stream, or gzip with windowBits 31.
std::vector<uint8_t> deflate(const std::vector<uint8_t>& in, bool gzip) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, uLong(in.size())) + 32);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The particle files of the app's bundle are read.
class ParticlesGL : public testing_gl::GLTest {
protected:
    ParticlesGL() : GLTest(false) {}
    void SetUp() override {
        GxEnvironment::shared().setScheduler(std::make_shared<GxScheduler>());
        GxEnvironment::shared().winSize = Size{320, 480};
        srandom(11);
        GLTest::SetUp();
    }
    void TearDown() override {
        GxEnvironment::shared().scheduler()->unscheduleAllSelectors();
        GxEnvironment::shared().setScheduler(nullptr);
        GLTest::TearDown();
    }
    // The brightest red, green or blue in a square of radius r around (x, y).
    int brightest(int x, int y, int r) {
        std::vector<Px> px = pixels();
        int best = 0;
        for (int j = std::max(0, y - r); j <= std::min(h_ - 1, y + r); ++j)
            for (int i = std::max(0, x - r); i <= std::min(w_ - 1, x + r); ++i) {
                const Px& p = px[size_t(j) * w_ + i];
                best = std::max({best, int(p[0]), int(p[1]), int(p[2])});
            }
        return best;
    }
};

// A system that emits `n` particles of `size` at its origin in its first
// step and keeps them.
std::shared_ptr<GxParticleSystemQuad> steady(unsigned n, float size, gxColor4F colour) {
    auto s = GxParticleSystem::particleWithTotalParticles<GxParticleSystemQuad>(n);
    s->setEmissionRate(1000);
    s->setLife(100);
    s->setDuration(-1);
    s->setStartSize(size);
    s->setEndSize(-1);
    s->setStartColor(colour);
    s->setEndColor(colour);
    s->setPositionType(kGxPositionTypeGrouped);
    return s;
}

TEST_F(ParticlesGL, TextureRectanglesBecomeTextureCoordinatesOfEveryQuad) {
    REQUIRE_GL();
    auto s = GxParticleSystem::particleWithTotalParticles<GxParticleSystemQuad>(3);
    auto tex = solidTexture(64, 32, {255, 255, 255, 255});
    s->setTextureWithRect(tex, Rect{{16, 8}, {32, 16}});
    for (const auto& q : s->quads()) {
        EXPECT_FLOAT_EQ(q.tl.texCoords.u, 0.25f);
        EXPECT_FLOAT_EQ(q.tl.texCoords.v, 0.25f);
        EXPECT_FLOAT_EQ(q.br.texCoords.u, 0.75f);
        EXPECT_FLOAT_EQ(q.br.texCoords.v, 0.75f);
        EXPECT_FLOAT_EQ(q.bl.texCoords.u, 0.25f);
        EXPECT_FLOAT_EQ(q.bl.texCoords.v, 0.75f);
    }
    // A capacity grown past the records keeps the rectangle on every quad.
    ASSERT_TRUE(s->setTotalParticles(5));
    ASSERT_EQ(s->quads().size(), 5u);
    for (const auto& q : s->quads()) {
        EXPECT_FLOAT_EQ(q.tl.texCoords.u, 0.25f);
        EXPECT_FLOAT_EQ(q.br.texCoords.v, 0.75f);
    }
    // Raw data is not premultiplied: straight blending.
    EXPECT_EQ(s->blendFunc(), (gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    // The whole texture at content scale 2: the rectangle in points covers
    // twice its pixels.
    GxEnvironment::shared().contentScaleFactor = 2;
    s->initTexCoordsWithRect(Rect{{0, 0}, {16, 8}});
    EXPECT_FLOAT_EQ(s->quads()[2].tr.texCoords.u, 0.5f);
    EXPECT_FLOAT_EQ(s->quads()[2].bl.texCoords.v, 0.5f);
}

TEST_F(ParticlesGL, EmbeddedTexturesAreDecodedAndBadOnesLeaveTheSystemWithout) {
    REQUIRE_GL();
    const auto png = pngBytes(8, 4, 0, 1, 0);
    auto file = [](std::string name, std::string data) {
        foundation::Dictionary d;
        d.set("maxParticles", 4);
        d.set("particleLifespan", 1.0);
        d.set("textureFileName", name);
        if (!data.empty()) d.set("textureImageData", data);
        return d;
    };
    // gzip and zlib streams both decode; the name becomes the cache key. A
    // name the bundle lacks is the ordinary road for an embedded picture:
    // no warning, at most a debug line that says it was not found.
    for (bool gzip : {true, false}) {
        std::string key = gzip ? "embedded-gz.png" : "embedded-z.png";
        std::vector<std::string> lines;
        auto old = foundation::setLogSink([&](const std::string& line) { lines.push_back(line); });
        auto s = GxParticleSystem::particleWithDictionary<GxParticleSystemQuad>(
            file(key, foundation::base64Encode(deflate(png, gzip))));
        foundation::setLogSink(old);
        for (const auto& line : lines) EXPECT_NE(line.find("not found"), std::string::npos) << line;
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->texture(), nullptr) << key;
        EXPECT_EQ(s->texture()->contentSizeInPixels(), (Size{8, 4})) << key;
        EXPECT_EQ(GxTextureCache::sharedTextureCache().textureForKey(key), s->texture()) << key;
        EXPECT_FLOAT_EQ(s->quads()[0].tr.texCoords.u, 1.0f) << key;
    }
    // A name that loads wins: the data is not looked at.
    auto named = GxParticleSystem::particleWithDictionary<GxParticleSystemQuad>(file("fire.png", "%%%garbage"));
    ASSERT_NE(named, nullptr);
    ASSERT_NE(named->texture(), nullptr);
    EXPECT_EQ(named->texture()->contentSizeInPixels(), (Size{32, 32}));

    // Nothing usable: a system without texture, never a crash.
    const std::string cases[] = {
        "",                                                          // no data
        "not base64 at all!",                                        // not base64
        foundation::base64Encode(png),                               // not compressed
        foundation::base64Encode(deflate({1, 2, 3, 4}, true)),       // not a picture
        foundation::base64Encode(deflate(png, true)).substr(0, 40),  // cut short
    };
    for (const auto& data : cases) {
        auto s = GxParticleSystem::particleWithDictionary<GxParticleSystemQuad>(file("no-such-file.png", data));
        ASSERT_NE(s, nullptr) << data;
        EXPECT_EQ(s->texture(), nullptr) << data;
        s->update(0.5f);
        target(8, 8);
        s->visit();
    }
}

TEST_F(ParticlesGL, ASystemDrawsItsParticlesWithOneDrawCall) {
    REQUIRE_GL();
    target(64, 64);
    auto s = steady(2, 8, {1, 0, 0, 1});
    s->setTexture(solidTexture(4, 4, {255, 255, 255, 255}));
    s->setPosition(Point{20, 20});
    s->update(0.0025f);  // births come at a rate of 1000 a second
    ASSERT_EQ(s->particleCount(), 2u);
    unsigned before = GxEnvironment::shared().drawCounter;
    s->visit();
    EXPECT_EQ(GxEnvironment::shared().drawCounter, before + 1);
    EXPECT_EQ(at(20, 20), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(20, 40), (Px{0, 0, 0, 255}));

    // After a step without live particles it draws nothing.
    s->resetSystem();
    s->stopSystem();
    s->update(0.1f);
    EXPECT_EQ(s->particleCount(), 0u);
    clear();
    s->visit();
    EXPECT_EQ(at(20, 20), (Px{0, 0, 0, 255}));
}

TEST_F(ParticlesGL, BatchBlocksFollowZOrderAndMoveOnReorderAndRemoval) {
    REQUIRE_GL();
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    auto batch = GxParticleBatchNode::batchNodeWithTexture(tex);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->textureAtlas()->capacity(), 500u);
    auto a = steady(100, 2, {1, 0, 0, 1}), b = steady(50, 2, {0, 1, 0, 1}), c = steady(200, 2, {0, 0, 1, 1});
    for (auto& s : {a, b, c}) s->setTexture(tex);
    batch->addChild(a, 0, 1);
    batch->addChild(b, 0, 2);
    batch->addChild(c, -1, 3);
    ASSERT_EQ(batch->childrenCount(), 3u);
    EXPECT_EQ(batch->children()->objectAtIndex(0), c);
    EXPECT_EQ(batch->children()->objectAtIndex(1), a);
    EXPECT_EQ(batch->children()->objectAtIndex(2), b);
    EXPECT_EQ(c->atlasIndex(), 0u);
    EXPECT_EQ(a->atlasIndex(), 200u);
    EXPECT_EQ(b->atlasIndex(), 300u);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 350u);
    // In the batch the systems keep no storage of their own.
    EXPECT_TRUE(a->quads().empty());
    EXPECT_EQ(a->vertexBuffer(), 0u);

    // Each writes its particles into its own block.
    for (auto& s : {a, b, c}) s->update(0.0015f);
    auto colourAt = [&](unsigned i) { return batch->textureAtlas()->quadAt(i).tl.colors; };
    EXPECT_EQ(colourAt(0), (gxColor4B{0, 0, 255, 255}));
    EXPECT_EQ(colourAt(200), (gxColor4B{255, 0, 0, 255}));
    EXPECT_EQ(colourAt(300), (gxColor4B{0, 255, 0, 255}));

    // A block's size is fixed while its system is in the batch: a new
    // capacity is refused and the next block keeps its particles.
    EXPECT_FALSE(a->setTotalParticles(20));
    EXPECT_FALSE(a->setTotalParticles(150));
    EXPECT_EQ(a->totalParticles(), 100u);
    a->update(0.0015f);
    EXPECT_EQ(colourAt(300), (gxColor4B{0, 255, 0, 255}));

    // The last child to the front: its block moves, the others follow.
    batch->reorderChild(b.get(), -2);
    EXPECT_EQ(batch->children()->objectAtIndex(0), b);
    EXPECT_EQ(b->atlasIndex(), 0u);
    EXPECT_EQ(c->atlasIndex(), 50u);
    EXPECT_EQ(a->atlasIndex(), 250u);
    EXPECT_EQ(colourAt(0), (gxColor4B{0, 255, 0, 255}));
    EXPECT_EQ(colourAt(50), (gxColor4B{0, 0, 255, 255}));
    EXPECT_EQ(colourAt(250), (gxColor4B{255, 0, 0, 255}));
    // A z set on the system itself moves its block too, there and back.
    a->setZOrder(-3);
    EXPECT_EQ(a->atlasIndex(), 0u);
    EXPECT_EQ(b->atlasIndex(), 100u);
    EXPECT_EQ(colourAt(0), (gxColor4B{255, 0, 0, 255}));
    EXPECT_EQ(colourAt(100), (gxColor4B{0, 255, 0, 255}));
    a->setZOrder(0);
    EXPECT_EQ(a->atlasIndex(), 250u);
    EXPECT_EQ(colourAt(250), (gxColor4B{255, 0, 0, 255}));

    // Removing the middle one closes the gap and clears the freed tail; it
    // draws itself again.
    batch->removeChild(c.get(), true);
    EXPECT_EQ(a->atlasIndex(), 50u);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 150u);
    EXPECT_EQ(colourAt(50), (gxColor4B{255, 0, 0, 255}));
    EXPECT_EQ(batch->textureAtlas()->quadAt(150).tl.colors, (gxColor4B{}));
    EXPECT_EQ(c->batchNode(), nullptr);
    EXPECT_EQ(c->quads().size(), 200u);
    EXPECT_FLOAT_EQ(c->quads()[0].tr.texCoords.u, 1.0f);

    // A dying particle leaves a quad that draws nothing.
    batch->disableParticle(50);
    const auto& q = batch->textureAtlas()->quadAt(50);
    EXPECT_EQ(q.tl.vertices.x + q.tl.vertices.y + q.br.vertices.x + q.br.vertices.y, 0.0f);

    // Removing all: every child draws itself again, the atlas is empty.
    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u);
    for (auto& s : {a, b}) {
        EXPECT_EQ(s->batchNode(), nullptr);
        EXPECT_EQ(s->quads().size(), s->totalParticles());
        EXPECT_EQ(s->indices().size(), s->totalParticles() * 6);
    }
    target(32, 32);
    a->setPosition(Point{10, 10});
    a->update(0.01f);
    a->visit();
    EXPECT_EQ(at(10, 10), (Px{255, 0, 0, 255}));
    // An empty batch node draws nothing.
    unsigned before = GxEnvironment::shared().drawCounter;
    batch->visit();
    EXPECT_EQ(GxEnvironment::shared().drawCounter, before);
}

// Capacity lowered, a trip through a batch node (which leaves the system
// own quads for the lowered capacity only), then raised again within the
// records it still has: it draws every particle as a system that never made
// the trip does.
TEST_F(ParticlesGL, ACapacityRaisedAfterABatchTripDrawsEveryParticle) {
    REQUIRE_GL();
    target(64, 32);
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    auto batch = GxParticleBatchNode::batchNodeWithTexture(tex);
    ASSERT_NE(batch, nullptr);
    for (bool trip : {false, true}) {
        SCOPED_TRACE(trip ? "through a batch node" : "never batched");
        auto s = steady(100, 6, {1, 0, 0, 1});
        s->setTexture(tex);
        ASSERT_TRUE(s->setTotalParticles(10));
        if (trip) {
            batch->addChild(s, 0, 1);
            ASSERT_EQ(s->batchNode(), batch.get());
            batch->removeChild(s.get(), true);
            ASSERT_EQ(s->batchNode(), nullptr);
        }
        ASSERT_TRUE(s->setTotalParticles(50));
        EXPECT_GE(s->quads().size(), 50u);
        EXPECT_GE(s->indices().size(), 300u);
        // The particles spread along x: each lands in a quad of its own.
        s->setPosition(Point{32, 16});
        s->setPosVar(Point{28, 0});
        while (gl::GetError() != GL_NO_ERROR) {}
        s->update(0.05f);
        ASSERT_EQ(s->particleCount(), 50u);
        clear();
        s->visit();
        EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
        EXPECT_FLOAT_EQ(s->quads()[49].tr.texCoords.u, 1.0f);
        // Every particle's centre is red.
        for (unsigned i = 0; i < 50; ++i) {
            const auto& q = s->quads()[i];
            const float x = (q.bl.vertices.x + q.tr.vertices.x) / 2 + 32;
            EXPECT_EQ(at(int(x), 16)[0], 255) << "particle " << i << " at x " << x;
        }
    }
}

// With no context current, a system that has drawn before has its capacity
// raised: past the records it has, or within them after a trip through a
// batch node left it own quads for a lower capacity. Once a context is
// current again it uploads and draws every particle without a GL error.
TEST_F(ParticlesGL, ACapacityRaisedWithNoContextCurrentDrawsEveryParticle) {
    REQUIRE_GL();
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    auto batch = GxParticleBatchNode::batchNodeWithTexture(tex);
    ASSERT_NE(batch, nullptr);
    struct Case {
        const char* name;
        unsigned made, lowered;
        bool trip;
    } cases[] = {{"past its records", 10, 10, false}, {"within its records after a batch trip", 100, 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target(64, 32);
        auto s = steady(c.made, 6, {1, 0, 0, 1});
        ASSERT_TRUE(s->setTotalParticles(c.lowered));
        s->setTexture(tex);
        s->setPosition(Point{32, 16});
        s->setPosVar(Point{28, 0});
        if (c.trip) {
            batch->addChild(s, 0, 1);
            batch->removeChild(s.get(), true);
            ASSERT_EQ(s->batchNode(), nullptr);
        }
        s->update(0.01f);
        s->visit();
        ASSERT_NE(s->vertexBuffer(), 0u);
        gl::Context::clearCurrent();
        ASSERT_TRUE(s->setTotalParticles(50));
        ASSERT_TRUE(ctx_->makeCurrent());
        target(64, 32);
        while (gl::GetError() != GL_NO_ERROR) {}
        s->update(0.05f);  // retires the particles the raise wiped
        s->update(0.05f);
        ASSERT_EQ(s->particleCount(), 50u);
        s->visit();
        EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
        std::vector<unsigned> missing;
        for (unsigned i = 0; i < 50; ++i) {
            const auto& q = s->quads()[i];
            if (at(int((q.bl.vertices.x + q.tr.vertices.x) / 2 + 32), 16)[0] != 255) missing.push_back(i);
        }
        EXPECT_EQ(missing, std::vector<unsigned>{}) << "particles not drawn";
    }
}

// A system kept by its owner after its batch node is gone draws itself.
TEST_F(ParticlesGL, ASystemOutlivingItsBatchNodeDrawsItself) {
    REQUIRE_GL();
    target(32, 32);
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    auto s = steady(10, 6, {0, 1, 0, 1});
    s->setTexture(tex);
    {
        auto batch = GxParticleBatchNode::batchNodeWithTexture(tex);
        ASSERT_NE(batch, nullptr);
        batch->addChild(s, 0, 1);
        ASSERT_EQ(s->batchNode(), batch.get());
        s->update(0.005f);
    }
    EXPECT_EQ(s->batchNode(), nullptr);
    EXPECT_EQ(s->quads().size(), 10u);
    EXPECT_TRUE(s->setTotalParticles(20)) << "its capacity is its own again";
    s->setPosition(Point{16, 16});
    s->update(0.02f);
    s->visit();
    EXPECT_EQ(at(16, 16), (Px{0, 255, 0, 255}));
}

// A system that ran alone brings only its live particles into a batch: the
// quads its dead ones left behind are not drawn there.
TEST_F(ParticlesGL, ASystemJoiningABatchBringsNoQuadOfADeadParticle) {
    REQUIRE_GL();
    target(32, 32);
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    auto s = steady(10, 6, {1, 0, 0, 1});
    s->setLife(0.05f);
    s->setTexture(tex);
    s->update(0.01f);
    ASSERT_GT(s->particleCount(), 0u);
    s->stopSystem();
    s->update(0.1f);
    s->update(0.1f);
    ASSERT_EQ(s->particleCount(), 0u);
    auto batch = GxParticleBatchNode::batchNodeWithTexture(tex);
    batch->setPosition(Point{16, 16});
    batch->addChild(s, 0, 1);
    clear();
    batch->visit();
    EXPECT_EQ(brightest(16, 16, 6), 0) << "a dead particle's quad is drawn";
}

// A batched system made invisible leaves the picture, and comes back with
// its particles once visible again.
TEST_F(ParticlesGL, ABatchedSystemMadeInvisibleIsNotDrawn) {
    REQUIRE_GL();
    target(32, 32);
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    auto batch = GxParticleBatchNode::batchNodeWithTexture(tex);
    auto s = steady(10, 6, {0, 1, 0, 1});
    s->setTexture(tex);
    s->setPosition(Point{16, 16});
    batch->addChild(s, 0, 1);
    s->update(0.01f);
    clear();
    batch->visit();
    ASSERT_EQ(at(16, 16), (Px{0, 255, 0, 255}));
    s->setVisible(false);
    clear();
    batch->visit();
    EXPECT_EQ(brightest(16, 16, 6), 0) << "drawn while invisible";
    s->update(0.01f);
    clear();
    batch->visit();
    EXPECT_EQ(brightest(16, 16, 6), 0) << "drawn while invisible, after a step";
    s->setVisible(true);
    s->update(0.01f);
    clear();
    batch->visit();
    EXPECT_EQ(at(16, 16), (Px{0, 255, 0, 255}));
}

// A batch node's own ancestor is refused as its child: no block in the
// atlas, and the system keeps drawing itself.
TEST_F(ParticlesGL, ABatchRefusesItsOwnAncestorWhole) {
    REQUIRE_GL();
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    auto batch = GxParticleBatchNode::batchNodeWithTexture(tex);
    auto holder = steady(10, 2, {1, 1, 1, 1});
    holder->addChild(batch);
    std::vector<std::string> refused;
    auto old = foundation::setAssertionHandler(
        [&](const foundation::AssertionFailure& failure) { refused.push_back(failure.message); });
    batch->addChild(holder, 0, 0);
    foundation::setAssertionHandler(old);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(batch->childrenCount(), 0u);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u);
    EXPECT_EQ(holder->batchNode(), nullptr);
    EXPECT_EQ(holder->quads().size(), 10u);
}

TEST_F(ParticlesGL, ABatchDrawsAllItsChildrenInRunsAndRefusesWhatItCannotHold) {
    REQUIRE_GL();
    target(64, 64);
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    auto batch = GxParticleBatchNode::batchNodeWithTexture(tex, 2);
    auto left = steady(3, 6, {1, 0, 0, 1}), right = steady(3, 6, {0, 1, 0, 1});
    left->setPosition(Point{10, 30});
    right->setPosition(Point{50, 30});
    batch->addChild(left, 0, 0);
    batch->addChild(right, 1, 0);
    EXPECT_EQ(batch->textureAtlas()->capacity(), 6u);  // grew to fit
    for (auto& s : {left, right}) s->update(0.0035f);
    unsigned before = GxEnvironment::shared().drawCounter;
    batch->visit();
    EXPECT_EQ(GxEnvironment::shared().drawCounter, before + 1);
    EXPECT_EQ(at(10, 30), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(50, 30), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(30, 30), (Px{0, 0, 0, 255}));

    // More than one draw call reaches: the batch holds it and draws its
    // quads in runs. The big system goes first, so the two small ones lie in
    // the second run and their pixels show that it is drawn.
    auto huge = steady(GxParticleSystem::kMaxParticles, 2, {1, 1, 1, 1});
    huge->setPosition(Point{30, 50});
    batch->addChild(huge, -1, 0);
    EXPECT_EQ(huge->batchNode(), batch.get());
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 6u + GxParticleSystem::kMaxParticles);
    EXPECT_EQ(left->atlasIndex(), GxParticleSystem::kMaxParticles);
    huge->update(0.0015f);
    clear();
    const uint64_t draws = gl::callCount(gl::Call::DrawElements);
    batch->visit();
    EXPECT_EQ(gl::callCount(gl::Call::DrawElements) - draws, 2u) << "runs of 16384 quads";
    EXPECT_EQ(at(10, 30), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(50, 30), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(30, 50), (Px{255, 255, 255, 255}));

    // Past the largest atlas: not added, it keeps drawing itself.
    std::vector<std::shared_ptr<GxParticleSystemQuad>> more;
    while (batch->textureAtlas()->totalQuads() + GxParticleSystem::kMaxParticles <= GxTextureAtlas::kMaxCapacity) {
        more.push_back(steady(GxParticleSystem::kMaxParticles, 2, {1, 1, 1, 1}));
        batch->addChild(more.back(), 0, 0);
        ASSERT_EQ(more.back()->batchNode(), batch.get());
    }
    const unsigned held = batch->textureAtlas()->totalQuads();
    auto tooMany = steady(GxParticleSystem::kMaxParticles, 2, {1, 1, 1, 1});
    batch->addChild(tooMany, 0, 0);
    EXPECT_EQ(tooMany->parent(), nullptr);
    EXPECT_EQ(tooMany->batchNode(), nullptr);
    EXPECT_EQ(tooMany->quads().size(), size_t(GxParticleSystem::kMaxParticles));
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), held);
    more.clear();

    // A batch node that goes away while its children live on: their steps
    // no longer write anywhere.
    batch.reset();
    EXPECT_EQ(left->batchNode(), nullptr);
    EXPECT_EQ(left->parent(), nullptr);
    left->update(0.1f);
    EXPECT_EQ(left->particleCount(), 3u);
}

// The nine-star screen's path 0 -> 4 -> 8: the emitter of "point.plist"
// travels 0.4 s per leg with a 0.3 s pause at each star, where a burst of
// "start2.plist" goes off, and stops emitting at the end.
TEST_F(ParticlesGL, TheStarPathLeavesATrailAndBurstsAtTheStars) {
    REQUIRE_GL();
    const Point stars[9] = {{65, 227},  {161, 227}, {256, 227}, {65, 131}, {161, 131},
                            {256, 131}, {65, 35},   {161, 35},  {256, 35}};
    const int path[3] = {0, 4, 8};
    target(320, 260);
    auto layer = GxNode::node();
    auto emitter = GxParticleSystem::particleWithFile<GxParticleSystemQuad>("point.plist");
    ASSERT_NE(emitter, nullptr);
    ASSERT_NE(emitter->texture(), nullptr);
    emitter->setPosition(stars[path[0]]);
    layer->addChild(emitter, 99, 1);
    layer->onEnter();

    auto scheduler = GxEnvironment::shared().scheduler();
    const float dt = 1 / 60.0f;
    int bursts = 0;
    for (int frame = 1; frame <= 84; ++frame) {
        const float t = frame * dt;
        const int leg = std::min(1, int(t / 0.7f));
        const float into = std::min(1.0f, (t - leg * 0.7f) / 0.4f);
        const Point from = stars[path[leg]], to = stars[path[leg + 1]];
        emitter->setPosition(gxPointLerp(from, to, into));
        if (into >= 1 && bursts == leg) {
            auto burst = GxParticleSystem::particleWithFile<GxParticleSystemQuad>("start2.plist");
            ASSERT_NE(burst, nullptr);
            ASSERT_NE(burst->texture(), nullptr);  // the embedded spark
            layer->addChild(burst, 0, 1);
            burst->setPosition(to);
            ++bursts;
        }
        scheduler->update(dt);
        clear();
        layer->visit();
    }
    emitter->stopSystem();
    EXPECT_EQ(bursts, 2);
    EXPECT_EQ(layer->childrenCount(), 3u);

    const int y = 0;                                                      // the target's rows are the layer's points
    EXPECT_GT(brightest(int(stars[8].x), int(stars[8].y) + y, 12), 200);  // emitter and burst at the end
    EXPECT_GT(brightest(int(stars[4].x), int(stars[4].y) + y, 30), 40);   // the first burst and trail
    EXPECT_LT(brightest(int(stars[0].x), int(stars[0].y) + y, 8), 10);    // faded where it began
    EXPECT_LT(brightest(int(stars[2].x), int(stars[2].y) + y, 8), 10);    // never went there
    layer->onExit();
    layer->cleanup();
}

}  // namespace

// Systems in a batch node that remove themselves when their last particle
// dies, two of them in the same frame: the batch keeps drawing the system
// that stays, from the start of its atlas.
TEST_F(ParticlesGL, BatchedSystemsRemovingThemselvesOnFinishLeaveTheOthersDrawing) {
    REQUIRE_GL();
    target(32, 32);
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    auto root = GxNode::node();
    auto batch = GxParticleBatchNode::batchNodeWithTexture(tex);
    ASSERT_NE(batch, nullptr);
    root->addChild(batch);
    std::weak_ptr<GxParticleSystem> first, second;
    {
        auto a = steady(5, 8, {1, 0, 0, 1}), b = steady(5, 8, {1, 0, 0, 1});
        for (auto& s : {a, b}) {
            s->setTexture(tex);
            s->setLife(0.3f);
            s->setDuration(0.05f);
            s->setAutoRemoveOnFinish(true);
            s->setPosition(Point{8, 16});
        }
        batch->addChild(a, 0, 1);
        batch->addChild(b, 1, 2);
        first = a;
        second = b;
    }
    auto stays = steady(5, 8, {0, 1, 0, 1});
    stays->setTexture(tex);
    stays->setPosition(Point{24, 16});
    batch->addChild(stays, 2, 3);
    root->onEnter();
    auto scheduler = GxEnvironment::shared().scheduler();
    int frames = 0;
    while ((!first.expired() || !second.expired()) && frames < 50) {
        scheduler->update(0.1f);
        ++frames;
    }
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(second.expired());
    ASSERT_EQ(batch->childrenCount(), 1u);
    EXPECT_EQ(stays->atlasIndex(), 0u);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 5u);
    scheduler->update(0.1f);
    root->visit();
    EXPECT_EQ(at(24, 16), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(8, 16)[0], 0) << "nothing of the removed systems is left";
    root->onExit();
}

// A batched system told to finish on removal, whose particles are all
// retired by the rewrite that follows a move of its block, leaves the batch
// in the middle of the move: the batch ends whole, the system gone, and the
// caller's plain pointer to it is not used again.
TEST_F(ParticlesGL, ASystemFinishingAsItsBlockMovesLeavesTheBatchWhole) {
    REQUIRE_GL();
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    auto batch = GxParticleBatchNode::batchNodeWithTexture(tex);
    ASSERT_NE(batch, nullptr);
    auto stays = steady(5, 2, {0, 1, 0, 1});
    stays->setTexture(tex);
    batch->addChild(stays, 0, 1);
    std::weak_ptr<GxParticleSystem> weak;
    GxParticleSystem* raw = nullptr;
    {
        auto s = steady(5, 2, {1, 0, 0, 1});
        s->setTexture(tex);
        s->setAutoRemoveOnFinish(true);
        batch->addChild(s, 1, 2);
        s->update(0.01f);
        ASSERT_EQ(s->particleCount(), 5u);
        s->stopSystem();
        s->resetSystem();  // every live particle is retired by the next step
        s->stopSystem();
        weak = s;
        raw = s.get();
    }
    std::vector<std::string> failures;
    auto old =
        foundation::setAssertionHandler([&](const foundation::AssertionFailure& f) { failures.push_back(f.text()); });
    batch->reorderChild(raw, -1);
    foundation::setAssertionHandler(old);
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_TRUE(weak.expired());
    ASSERT_EQ(batch->childrenCount(), 1u);
    EXPECT_EQ(stays->atlasIndex(), 0u);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 5u);
    stays->update(0.01f);
    EXPECT_EQ(batch->textureAtlas()->quadAt(0).tl.colors, (gxColor4B{0, 255, 0, 255}));
}

// A system that leaves its parent by itself when it is taken off the
// screen, and a system that brings a newcomer into its batch then.
class LeavesOnExit : public GxParticleSystemQuad {
public:
    std::function<void(LeavesOnExit&)> onExitDo;
    void onExit() override {
        GxParticleSystemQuad::onExit();
        if (auto f = std::exchange(onExitDo, nullptr)) f(*this);
    }
};

std::shared_ptr<LeavesOnExit> leaving(unsigned n, gxColor4F colour, const std::shared_ptr<GxTexture2D>& tex) {
    auto s = GxParticleSystem::particleWithTotalParticles<LeavesOnExit>(n);
    s->setEmissionRate(1000);
    s->setLife(100);
    s->setDuration(-1);
    s->setStartSize(2);
    s->setEndSize(-1);
    s->setStartColor(colour);
    s->setEndColor(colour);
    s->setTexture(tex);
    return s;
}

// A removal that the removed system's own exit repeats takes its block out
// once: the systems after it keep theirs.
TEST_F(ParticlesGL, ASystemLeavingAgainAsItIsRemovedTakesOnlyItsOwnBlock) {
    REQUIRE_GL();
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    auto batch = GxParticleBatchNode::batchNodeWithTexture(tex);
    ASSERT_NE(batch, nullptr);
    auto a = steady(10, 2, {1, 0, 0, 1}), c = steady(30, 2, {0, 0, 1, 1});
    auto x = leaving(20, {0, 1, 0, 1}, tex);
    x->onExitDo = [](LeavesOnExit& self) { self.removeFromParentAndCleanup(true); };
    a->setTexture(tex);
    c->setTexture(tex);
    batch->addChild(a, 0, 1);
    batch->addChild(x, 1, 2);
    batch->addChild(c, 2, 3);
    batch->onEnter();
    batch->removeChild(x.get(), true);
    EXPECT_EQ(x->batchNode(), nullptr);
    ASSERT_EQ(batch->childrenCount(), 2u);
    EXPECT_EQ(c->atlasIndex(), 10u);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 40u);
    c->update(0.05f);
    EXPECT_EQ(batch->textureAtlas()->quadAt(10).tl.colors, (gxColor4B{0, 0, 255, 255}));
    EXPECT_EQ(batch->textureAtlas()->quadAt(39).tl.colors, (gxColor4B{0, 0, 255, 255}));
    batch->onExit();
}

// A newcomer that a leaving system brings in while all are removed stays,
// and its block is the atlas's whole content: it draws.
TEST_F(ParticlesGL, ANewcomerBroughtInWhileAllLeaveKeepsItsQuads) {
    REQUIRE_GL();
    target(16, 16);
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    auto batch = GxParticleBatchNode::batchNodeWithTexture(tex);
    ASSERT_NE(batch, nullptr);
    auto a = steady(10, 2, {1, 0, 0, 1});
    a->setTexture(tex);
    auto x = leaving(20, {0, 1, 0, 1}, tex);
    auto newcomer = steady(15, 6, {0, 0, 1, 1});
    newcomer->setTexture(tex);
    newcomer->setPosition(Point{8, 8});
    x->onExitDo = [&](LeavesOnExit&) { batch->addChild(newcomer, 5, 9); };
    batch->addChild(a, 0, 1);
    batch->addChild(x, 1, 2);
    for (auto& s : {a, std::static_pointer_cast<GxParticleSystemQuad>(x)}) s->update(0.05f);
    batch->onEnter();
    batch->removeAllChildrenWithCleanup(true);
    ASSERT_EQ(batch->childrenCount(), 1u);
    EXPECT_EQ(newcomer->batchNode(), batch.get());
    EXPECT_EQ(newcomer->atlasIndex(), 0u);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 15u);
    newcomer->update(0.05f);
    batch->visit();
    EXPECT_EQ(at(8, 8), (Px{0, 0, 255, 255}));
    batch->onExit();
}

// A step taken while no context is current is what the next draw shows.
TEST_F(ParticlesGL, AStepWithNoContextCurrentIsDrawnByTheNextDraw) {
    REQUIRE_GL();
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    target(64, 32);
    auto s = steady(1, 4, {1, 0, 0, 1});
    s->setTexture(tex);
    s->setPosition(Point{10, 16});
    s->setSpeed(200);
    s->setAngle(0);
    s->update(0.01f);
    s->visit();
    ASSERT_EQ(at(12, 16), (Px{255, 0, 0, 255}));
    gl::Context::clearCurrent();
    s->update(0.2f);  // 40 points to the right
    ASSERT_TRUE(ctx_->makeCurrent());
    target(64, 32);
    s->visit();
    EXPECT_EQ(at(12, 16), (Px{0, 0, 0, 255}));
    EXPECT_EQ(at(52, 16), (Px{255, 0, 0, 255}));
}

// A system moved from one batch node to another, reset and stopped twice on
// the way, draws through the second only, with that one's texture.
TEST_F(ParticlesGL, ASystemMovedToAnotherBatchDrawsThereOnly) {
    REQUIRE_GL();
    target(32, 32);
    auto white = solidTexture(4, 4, {255, 255, 255, 255});
    auto grey = solidTexture(4, 4, {128, 128, 128, 255});
    auto a = GxParticleBatchNode::batchNodeWithTexture(white);
    auto b = GxParticleBatchNode::batchNodeWithTexture(grey);
    auto other = steady(7, 4, {0, 1, 0, 1});
    other->setTexture(grey);
    b->addChild(other, 5, 1);
    auto s = steady(5, 6, {1, 0, 0, 1});
    s->setTexture(white);
    s->setPosition(Point{16, 16});
    a->addChild(s, 0, 1);
    s->update(0.01f);
    a->removeChild(s.get(), true);
    b->addChild(s, 0, 2);
    EXPECT_EQ(s->atlasIndex(), 0u);
    EXPECT_EQ(other->atlasIndex(), 5u);
    EXPECT_EQ(a->textureAtlas()->totalQuads(), 0u);
    EXPECT_EQ(b->textureAtlas()->totalQuads(), 12u);
    s->update(0.01f);
    s->resetSystem();
    s->resetSystem();
    s->stopSystem();
    s->stopSystem();
    s->update(0.01f);
    EXPECT_EQ(s->particleCount(), 0u);
    s->resetSystem();
    s->update(0.01f);
    s->update(0.01f);
    a->visit();
    EXPECT_EQ(at(16, 16), (Px{0, 0, 0, 255}));
    b->visit();
    EXPECT_EQ(at(16, 16), (Px{128, 0, 0, 255}));
}

// A batch node made, filled and stepped while no context is current, and a
// system leaving it then, draw what they hold once one is.
TEST_F(ParticlesGL, ABatchFilledWithNoContextCurrentDrawsOnceOneIs) {
    REQUIRE_GL();
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    gl::Context::clearCurrent();
    auto batch = GxParticleBatchNode::batchNodeWithTexture(tex);
    ASSERT_NE(batch, nullptr);
    auto s = steady(5, 6, {1, 0, 0, 1});
    s->setTexture(tex);
    s->setPosition(Point{16, 16});
    batch->addChild(s, 0, 1);
    s->update(0.01f);
    batch->visit();
    auto t = steady(5, 6, {0, 1, 0, 1});
    t->setTexture(tex);
    t->setPosition(Point{8, 8});
    batch->addChild(t, 1, 2);
    t->update(0.01f);
    ASSERT_TRUE(ctx_->makeCurrent());
    target(32, 32);
    batch->visit();
    EXPECT_EQ(at(16, 16), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(8, 8), (Px{0, 255, 0, 255}));
    gl::Context::clearCurrent();
    batch->removeChild(s.get(), true);
    s->update(0.01f);
    ASSERT_TRUE(ctx_->makeCurrent());
    target(32, 32);
    batch->visit();
    s->visit();
    EXPECT_EQ(at(16, 16), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(8, 8), (Px{0, 255, 0, 255}));
}

// Settings that are not numbers, endless or out of range (a caller's or a
// file's) make particles that draw nothing or are clipped, never more than
// the capacity, never a GL error; the system draws its next sane particles.
TEST_F(ParticlesGL, SettingsThatAreNotNumbersOrEndlessDrawNoHarm) {
    REQUIRE_GL();
    target(16, 16);
    auto tex = solidTexture(4, 4, {255, 255, 255, 255});
    const float nan = std::nanf(""), inf = INFINITY;
    using Set = std::function<void(GxParticleSystemQuad&)>;
    const std::vector<std::pair<const char*, Set>> cases = {
        {"life nan", [&](auto& s) { s.setLife(nan); }},
        {"life inf", [&](auto& s) { s.setLife(inf); }},
        {"life negative", [&](auto& s) { s.setLife(-3); }},
        {"lifeVar inf", [&](auto& s) { s.setLifeVar(inf); }},
        {"rate nan", [&](auto& s) { s.setEmissionRate(nan); }},
        {"rate inf", [&](auto& s) { s.setEmissionRate(inf); }},
        {"rate negative", [&](auto& s) { s.setEmissionRate(-50); }},
        {"duration nan", [&](auto& s) { s.setDuration(nan); }},
        {"size nan", [&](auto& s) { s.setStartSize(nan); }},
        {"size inf", [&](auto& s) { s.setStartSize(inf); }},
        {"size huge", [&](auto& s) { s.setStartSize(1e30f); }},
        {"size negative", [&](auto& s) { s.setStartSize(-8); }},
        {"end size nan", [&](auto& s) { s.setEndSize(nan); }},
        {"angle inf", [&](auto& s) { s.setAngle(inf); }},
        {"speed nan", [&](auto& s) { s.setSpeed(nan); }},
        {"gravity inf",
         [&](auto& s) {
             s.setGravity(Point{inf, -inf});
         }},
        {"posVar nan",
         [&](auto& s) {
             s.setPosVar(Point{nan, nan});
         }},
        {"spin inf", [&](auto& s) { s.setEndSpin(inf); }},
        {"colour nan",
         [&](auto& s) {
             s.setStartColor({nan, nan, nan, nan});
         }},
        {"colour var inf",
         [&](auto& s) {
             s.setEndColorVar({inf, inf, inf, inf});
         }},
        {"radius mode inf",
         [&](auto& s) {
             s.setEmitterMode(kGxParticleModeRadius);
             s.setStartRadius(inf);
             s.setRotatePerSecond(nan);
         }},
    };
    for (const auto& [name, set] : cases) {
        auto s = steady(6, 4, {1, 1, 1, 1});
        s->setTexture(tex);
        s->setPosition(Point{8, 8});
        set(*s);
        for (int i = 0; i < 2; ++i) {
            s->update(0.1f);
            EXPECT_LE(s->particleCount(), s->totalParticles()) << name;
            clear();
            s->visit();
            EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR)) << name;
        }
    }
}

namespace {

// The presets draw the bundle's "fire.png" where the window puts them: the
// sun adds its glow to what lies under it (the blue stays whole), the smoke
// covers it with its grey.
TEST_F(ParticlesGL, PresetsDrawTheirFireTextureAddingOrCovering) {
    REQUIRE_GL();
    target(64, 64);
    GxEnvironment::shared().winSize = Size{64, 64};
    ASSERT_NE(GxTextureCache::sharedTextureCache().addImage("fire.png"), nullptr);
    const auto drawnOverBlue = [&](const std::shared_ptr<GxParticleSystemQuad>& s) {
        for (int i = 0; i < 12; ++i) s->update(1 / 60.0f);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        s->visit();
        glClearColor(0, 0, 0, 1);
    };
    auto sun = GxParticleSun::node();
    ASSERT_NE(sun, nullptr);
    ASSERT_NE(sun->texture(), nullptr);
    EXPECT_EQ(sun->position(), (Point{32, 32}));
    drawnOverBlue(sun);
    const Px glow = at(32, 32);
    EXPECT_GT(glow[0], 150) << "red glow added";
    EXPECT_EQ(glow[2], 255) << "the blue under it stays";
    EXPECT_EQ(at(2, 62), (Px{0, 0, 255, 255})) << "far from the sun";

    auto smoke = GxParticleSmoke::node();
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->position(), (Point{32, 0}));
    drawnOverBlue(smoke);
    const Px grey = at(32, 4);
    EXPECT_GT(grey[0], 60) << "grey smoke";
    EXPECT_LT(grey[2], 250) << "covering the blue";
    EXPECT_EQ(at(2, 62), (Px{0, 0, 255, 255}));
}

}  // namespace
