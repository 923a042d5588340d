#include <gtest/gtest.h>

#include "lib/engine2d/director/GxDirector.h"
#include "lib/engine2d/director/GxGLView.h"
#include "lib/engine2d/gles/GxConfiguration.h"
#include "lib/engine2d/gles/GxGLProgram.h"
#include "lib/engine2d/gles/GxGLStateCache.h"
#include "lib/engine2d/mathlib/MatrixStack.h"
#include "lib/engine2d/nodes/GxEnvironment.h"
#include "lib/engine2d/rendertexture/GxRenderTexture.h"
#include "lib/engine2d/sprites/GxSprite.h"
#include "lib/engine2d/textures/GxTexture2D.h"
#include "platform/foundation/Paths.h"
#include "platform/gl/Context.h"
#include "platform/gl/GL.h"
#include "platform/shell/Driver.h"
#include "platform/ui/Image.h"
#include "tests/support/engine2d/GLFixture.h"

using namespace engine2d;
using engine2d::testing_gl::Px;

namespace {

class RenderTexture : public engine2d::testing_gl::GLTest {
protected:
    void TearDown() override {
        GxConfiguration::sharedConfiguration().setSupportsNPOT(true);
        GLTest::TearDown();
    }
};

std::shared_ptr<GxSprite> solidSprite(unsigned w, unsigned h, Px c) {
    std::vector<Px> px(size_t(w) * h, c);
    auto t = GxTexture2D::textureWithData(px.data(), kGxTexture2DPixelFormat_RGBA8888, w, h, Size{float(w), float(h)});
    return GxSprite::spriteWithTexture(t);
}

TEST_F(RenderTexture, SizeFollowsTheContentScaleAndPowerOfTwoRule) {
    REQUIRE_GL();
    GxConfiguration::sharedConfiguration().setSupportsNPOT(false);
    GxEnvironment::shared().contentScaleFactor = 2;
    auto rt = GxRenderTexture::renderTextureWithWidth(100, 100);
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->texture()->pixelsWide(), 256u);
    EXPECT_EQ(rt->texture()->pixelsHigh(), 256u);
    EXPECT_EQ(rt->texture()->contentSizeInPixels().width, 200);
    EXPECT_EQ(rt->texture()->contentSizeInPixels().height, 200);
    EXPECT_EQ(rt->sprite()->scaleY(), -1);
    EXPECT_EQ(GxRenderTexture::renderTextureWithWidth(0, 10), nullptr);
}

TEST_F(RenderTexture, DrawsIntoItsTextureAndReadsBackTopRowFirst) {
    REQUIRE_GL();
    target(64, 48);
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    auto rt = GxRenderTexture::renderTextureWithWidth(64, 48);
    ASSERT_NE(rt, nullptr);
    // A red block in the bottom left corner of a blue texture.
    auto red = solidSprite(16, 8, Px{255, 0, 0, 255});
    red->setAnchorPoint(Point{0, 0});
    rt->beginWithClear(0, 0, 1, 1);
    red->visit();
    rt->end();
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.25f);  // the caller's clear colour is kept
    EXPECT_EQ(clear[2], 0.75f);

    auto img = rt->newImage();
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->pixelWidth(), 64);
    ASSERT_EQ(img->pixelHeight(), 48);
    auto rgba = img->rgbaPixels();
    auto px = [&](int x, int y) {
        const uint8_t* p = &rgba[(size_t(y) * 64 + size_t(x)) * 4];
        return Px{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(2, 47), (Px{255, 0, 0, 255}));  // bottom rows come last
    EXPECT_EQ(px(2, 0), (Px{0, 0, 255, 255}));
    EXPECT_EQ(px(20, 47), (Px{0, 0, 255, 255}));

    // The node shows its texture upright in the window.
    rt->setPosition(Point{32, 24});
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glClear(GL_COLOR_BUFFER_BIT);
    rt->visit();
    EXPECT_EQ(at(2, 2), (Px{255, 0, 0, 255}));
    EXPECT_EQ(at(2, 40), (Px{0, 0, 255, 255}));

    // Saved as PNG it decodes to the same pixels; JPEG comes close; other
    // formats write nothing.
    ASSERT_TRUE(rt->saveToFile("shot.png", kGxImageFormatPNG));
    auto png = ui::Image::fromFile(foundation::documentsDir() + "/shot.png").valueOr(nullptr);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->rgbaPixels(), rgba);
    ASSERT_TRUE(rt->saveToFile("shot.jpg"));
    auto jpg = ui::Image::fromFile(foundation::documentsDir() + "/shot.jpg").valueOr(nullptr);
    ASSERT_NE(jpg, nullptr);
    EXPECT_EQ(jpg->pixelWidth(), 64);
    auto j = jpg->pixel(2, 47);
    EXPECT_GT(j.r, 230);
    EXPECT_LT(j.b, 30);
    EXPECT_FALSE(rt->saveToFile("shot.bmp", 2));
    EXPECT_FALSE(foundation::fileExists(foundation::documentsDir() + "/shot.bmp"));
    // A write the folder refuses is no success: a folder in the way, or none
    // to write into.
    ASSERT_TRUE(foundation::createDirectories(foundation::documentsDir() + "/taken.png/inside"));
    EXPECT_FALSE(rt->saveToFile("taken.png", kGxImageFormatPNG));
    EXPECT_TRUE(foundation::isDirectory(foundation::documentsDir() + "/taken.png"));
    EXPECT_FALSE(rt->saveToFile("no/such/folder.png", kGxImageFormatPNG));
}

}  // namespace

namespace {

// Clearing or reading back between begin and end begins and ends again
// inside: the outer end still gives back the window's framebuffer and
// viewport, so what is drawn next lands in the window.
TEST_F(RenderTexture, ClearingOrReadingBackBetweenBeginAndEndGivesTheWindowBack) {
    REQUIRE_GL();
    target(32, 32);
    auto rt = GxRenderTexture::renderTextureWithWidth(16, 16);
    ASSERT_NE(rt, nullptr);
    rt->begin();
    rt->clear(1, 0, 0, 1);
    auto shot = rt->newImage();
    rt->end();
    GLint bound = 0, viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(GLuint(bound), fbo_);
    EXPECT_EQ(viewport[2], 32);
    EXPECT_EQ(viewport[3], 32);
    auto green = solidSprite(32, 32, Px{0, 255, 0, 255});
    green->setAnchorPoint(Point{0, 0});
    green->visit();
    EXPECT_EQ(at(28, 28), (Px{0, 255, 0, 255}));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->rgbaPixels()[0], 255) << "the read-back saw the clear";
    auto after = rt->newImage();
    ASSERT_NE(after, nullptr);
    const auto rgba = after->rgbaPixels();
    EXPECT_EQ((Px{rgba[0], rgba[1], rgba[2], rgba[3]}), (Px{255, 0, 0, 255})) << "nothing after the end went in";
}

TEST_F(RenderTexture, SizesNoTextureMayHaveAreRefusedBeforeAnythingIsAllocated) {
    REQUIRE_GL();
    const uint64_t calls = gl::callCount(gl::Call::GenTextures) + gl::callCount(gl::Call::GenFramebuffers);
    const struct {
        int w, h;
        float scale;
    } cases[] = {
        {2147483647, 1, 1},  // 8 GiB of zeros before
        {100000, 100000, 1}, {20000, 1, 1},
        {8192, 4096, 1},     // within the GL's sides, but 128 MiB: over what a texture may take
        {10000, 10, 1e30f},  // the scale takes it past every integer
    };
    for (const auto& c : cases) {
        GxEnvironment::shared().contentScaleFactor = c.scale;
        EXPECT_EQ(GxRenderTexture::renderTextureWithWidth(c.w, c.h), nullptr) << c.w << " x " << c.h;
    }
    GxEnvironment::shared().contentScaleFactor = 1;
    EXPECT_EQ(gl::callCount(gl::Call::GenTextures) + gl::callCount(gl::Call::GenFramebuffers), calls);
    auto fits = GxRenderTexture::renderTextureWithWidth(2048, 16);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits->texture()->pixelsWide(), 2048u);
}

}  // namespace

namespace {

// Framebuffers belong to the context that made them, and textures to its
// share group, not to whichever context is current. A render texture let go
// of while a second view's context is current leaves that context's
// framebuffers and textures alone: the names it would delete there are the
// newcomer's own.
TEST_F(RenderTexture, ARenderTextureLetGoUnderAnotherContextLeavesThatOnesObjectsAlone) {
    REQUIRE_GL();
    target(16, 16);
    auto first = GxRenderTexture::renderTextureWithWidth(8, 8);
    ASSERT_NE(first, nullptr);
    // The first view ends (its programs go with it) and a second one starts.
    GxShaderCache::purgeSharedShaderCache();
    auto other = gl::Context::create();
    ASSERT_TRUE(other && other->makeCurrent());
    gxGLCacheReset();
    // The second context hands out the same names in the same order: its
    // window takes the first of each, as the test's own did.
    GLuint window = 0, windowTexture = 0;
    glGenTextures(1, &windowTexture);
    glBindTexture(GL_TEXTURE_2D, windowTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &window);
    glBindFramebuffer(GL_FRAMEBUFFER, window);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, windowTexture, 0);
    gxGLCacheReset();
    auto second = GxRenderTexture::renderTextureWithWidth(8, 8);
    ASSERT_NE(second, nullptr);

    first.reset();
    second->clear(1, 0, 0, 1);
    auto shot = second->newImage();
    ASSERT_NE(shot, nullptr);
    const auto rgba = shot->rgbaPixels();
    EXPECT_EQ((Px{rgba[0], rgba[1], rgba[2], rgba[3]}), (Px{255, 0, 0, 255})) << "its framebuffer is there";
    // The node shows its texture in the second window (its sprite centred on
    // the window's corner).
    glBindFramebuffer(GL_FRAMEBUFFER, window);
    glViewport(0, 0, 16, 16);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    second->visit();
    EXPECT_EQ(at(1, 1), (Px{255, 0, 0, 255})) << "its texture is there";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    second.reset();
    glDeleteFramebuffers(1, &window);
    glDeleteTextures(1, &windowTexture);
    GxShaderCache::purgeSharedShaderCache();
    ASSERT_TRUE(ctx_->makeCurrent());
    gxGLCacheReset();

    // One that outlives its context (a view gone without teardown) has
    // nothing left to delete: the window's framebuffer here, of the same
    // name, stays.
    auto gone = gl::Context::create();
    ASSERT_TRUE(gone && gone->makeCurrent());
    gxGLCacheReset();
    auto orphan = GxRenderTexture::renderTextureWithWidth(8, 8);
    ASSERT_NE(orphan, nullptr);
    gl::Context::clearCurrent();
    gone.reset();
    ASSERT_TRUE(ctx_->makeCurrent());
    gxGLCacheReset();
    orphan.reset();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, 16, 16);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(at(3, 3), (Px{0, 255, 0, 255})) << "the window's framebuffer is there";
}

}  // namespace

namespace {

// A framebuffer is reachable only in the context that made it. With none
// current, or another view's, a read-back gives no picture (not a blank one
// saved as if it were the content), and a clear leaves that context's own
// framebuffer alone.
TEST_F(RenderTexture, OutsideItsOwnContextItIsNeitherReadNorDrawnInto) {
    REQUIRE_GL();
    target(16, 16);
    auto rt = GxRenderTexture::renderTextureWithWidth(8, 8);
    ASSERT_NE(rt, nullptr);
    rt->clear(1, 0, 0, 1);
    const std::string docs = foundation::documentsDir();

    gl::Context::clearCurrent();
    EXPECT_EQ(rt->newImage(), nullptr);
    EXPECT_FALSE(rt->saveToFile("none.png", kGxImageFormatPNG));
    EXPECT_FALSE(foundation::fileExists(docs + "/none.png"));
    rt->begin();
    rt->end();

    auto other = gl::Context::create();
    ASSERT_TRUE(other && other->makeCurrent());
    gxGLCacheReset();
    // The other view's framebuffers, all onto its window's picture, take
    // the first names, the render texture's among them.
    GLuint windowTexture = 0, windows[4] = {0, 0, 0, 0};
    glGenTextures(1, &windowTexture);
    glBindTexture(GL_TEXTURE_2D, windowTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(4, windows);
    for (GLuint w : windows) {
        glBindFramebuffer(GL_FRAMEBUFFER, w);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, windowTexture, 0);
    }
    glViewport(0, 0, 16, 16);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    rt->clear(0, 1, 0, 1);
    EXPECT_EQ(at(4, 4), (Px{0, 0, 255, 255})) << "the other view's picture was cleared";
    EXPECT_EQ(rt->newImage(), nullptr);
    EXPECT_FALSE(rt->saveToFile("other.jpg"));
    EXPECT_FALSE(foundation::fileExists(docs + "/other.jpg"));
    glDeleteFramebuffers(4, windows);
    glDeleteTextures(1, &windowTexture);
    GxShaderCache::purgeSharedShaderCache();

    // Back in its own context it holds what it held, and an end left over
    // from the begins above ends nothing.
    ASSERT_TRUE(ctx_->makeCurrent());
    gxGLCacheReset();
    rt->end();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    auto shot = rt->newImage();
    ASSERT_NE(shot, nullptr);
    const auto rgba = shot->rgbaPixels();
    EXPECT_EQ((Px{rgba[0], rgba[1], rgba[2], rgba[3]}), (Px{255, 0, 0, 255}));
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), fbo_);
}

}  // namespace

namespace {

// Let go of between begin and end (the last hold on it dropped by what was
// drawn into it), it ends what it began: the window's framebuffer, viewport
// and matrix are back for what is drawn next.
TEST_F(RenderTexture, ARenderTextureLetGoBetweenBeginAndEndGivesTheWindowBack) {
    REQUIRE_GL();
    target(16, 16);
    const int depth = mxGLStackDepth(MX_GL_MODELVIEW);
    auto rt = GxRenderTexture::renderTextureWithWidth(8, 8);
    ASSERT_NE(rt, nullptr);
    rt->begin();
    rt->begin();
    rt.reset();
    EXPECT_EQ(mxGLStackDepth(MX_GL_MODELVIEW), depth);
    GLint bound = 0, viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(GLuint(bound), fbo_);
    EXPECT_EQ(viewport[2], 16);
    EXPECT_EQ(viewport[3], 16);
    auto green = solidSprite(16, 16, Px{0, 255, 0, 255});
    green->setAnchorPoint(Point{0, 0});
    green->visit();
    EXPECT_EQ(at(12, 12), (Px{0, 255, 0, 255}));
}

}  // namespace

namespace {

// A render texture is made only in a pixel format the GL can draw into: one
// of an alpha-only, luminance or compressed format would never hold what is
// drawn, and its blank read-back would be saved as if it were the picture.
TEST_F(RenderTexture, OnlyFormatsTheGLCanDrawIntoMakeARenderTexture) {
    REQUIRE_GL();
    target(16, 16);
    for (int format : std::initializer_list<int>{kGxTexture2DPixelFormat_RGBA8888, kGxTexture2DPixelFormat_RGB565,
                                                 kGxTexture2DPixelFormat_RGB888, kGxTexture2DPixelFormat_RGBA4444,
                                                 kGxTexture2DPixelFormat_RGB5A1}) {
        auto rt = GxRenderTexture::renderTextureWithWidth(8, 8, format);
        ASSERT_NE(rt, nullptr) << format;
        rt->clear(1, 0, 0, 1);
        auto shot = rt->newImage();
        ASSERT_NE(shot, nullptr) << format;
        const auto rgba = shot->rgbaPixels();
        EXPECT_EQ((Px{rgba[0], rgba[1], rgba[2], rgba[3]}), (Px{255, 0, 0, 255})) << format;
    }
    for (int format : std::initializer_list<int>{kGxTexture2DPixelFormat_Automatic, kGxTexture2DPixelFormat_A8,
                                                 kGxTexture2DPixelFormat_I8, kGxTexture2DPixelFormat_AI88,
                                                 kGxTexture2DPixelFormat_PVRTC4, kGxTexture2DPixelFormat_PVRTC2, 99})
        EXPECT_EQ(GxRenderTexture::renderTextureWithWidth(8, 8, format), nullptr) << format;
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), fbo_);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace

namespace {

// With a director window of another size than the textures, a render
// texture begun inside another one (or inside itself) maps the window's
// coordinates onto its own texture once, at its own scale; the outer one
// draws at its scale again after the inner one ends.
TEST_F(RenderTexture, NestedBeginsEachDrawAtTheirOwnScaleUnderADirectorWindow) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto view = GxGLView::viewWithFrame({0, 0, 48, 32}, kGxColorFormatRGBA8);
    ASSERT_NE(view, nullptr);
    driver.window().addSubview(view);
    auto& director = GxDirector::sharedDirector();
    director.setView(view);
    driver.settle();
    ASSERT_EQ(director.winSizeInPixels(), (Size{48, 32}));
    // Drawn in the view's context, with the director's projection of the window.
    ASSERT_TRUE(view->context() && view->context()->makeCurrent());
    auto outer = GxRenderTexture::renderTextureWithWidth(24, 16);
    auto inner = GxRenderTexture::renderTextureWithWidth(12, 8);
    ASSERT_TRUE(outer && inner);
    auto square = [](Px c, float x) {
        auto s = solidSprite(4, 4, c);
        s->setAnchorPoint(Point{0, 0});
        s->setPosition(Point{x, 0});
        return s;
    };
    const Px red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255};
    outer->beginWithClear(0, 0, 1, 1);
    inner->beginWithClear(0, 0, 0, 1);
    square(red, 0)->visit();
    outer->begin();  // the same texture begun again inside
    square(green, 4)->visit();
    outer->end();
    inner->end();
    square(green, 8)->visit();
    outer->end();
    const auto in = testing_gl::readTexture(inner->texture()->name(), 12, 8);
    const auto out = testing_gl::readTexture(outer->texture()->name(), 24, 16);
    ASSERT_EQ(in.size(), 12u * 8);
    ASSERT_EQ(out.size(), 24u * 16);
    auto px = [](const std::vector<Px>& p, int w, int x, int y) { return p[size_t(y) * size_t(w) + size_t(x)]; };
    EXPECT_EQ(px(in, 12, 3, 3), red);
    EXPECT_EQ(px(in, 12, 5, 5), black) << "the inner square is 4 pixels, not scaled twice";
    EXPECT_EQ(px(in, 12, 9, 1), black);
    EXPECT_EQ(px(out, 24, 5, 1), green) << "the outer texture begun again inside draws at its scale";
    EXPECT_EQ(px(out, 24, 7, 3), green);
    EXPECT_EQ(px(out, 24, 3, 3), blue) << "nothing of the inner texture went into the outer one";
    EXPECT_EQ(px(out, 24, 9, 1), green) << "after the inner end the outer one draws at its own scale";
    EXPECT_EQ(px(out, 24, 11, 3), green);
    EXPECT_EQ(px(out, 24, 13, 1), blue);
    EXPECT_EQ(px(out, 24, 9, 5), blue);
    director.end();
}

}  // namespace
