#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "lib/engine2d/director/GxDirector.h"
#include "lib/engine2d/files/GxContainers.h"
#include "lib/engine2d/files/GxFileUtils.h"
#include "lib/engine2d/gles/GxConfiguration.h"
#include "lib/engine2d/gles/GxGLProgram.h"
#include "lib/engine2d/gles/GxGLStateCache.h"
#include "lib/engine2d/nodes/GxEnvironment.h"
#include "lib/engine2d/textures/GxTexture2D.h"
#include "lib/engine2d/textures/GxTextureCache.h"
#include "lib/engine2d/textures/GxTexturePVR.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gl/Context.h"
#include "platform/gl/GL.h"
#include "platform/ui/Image.h"
#include "tests/support/TestSupport.h"
#include "tests/support/engine2d/GLFixture.h"

using namespace engine2d;
using Px = std::array<uint8_t, 4>;

namespace {

// Writes a PNG of w x h filled with one colour; opaque pictures are written
// without an alpha channel.
void writePng(const std::string& path, int w, int h, double r, double g, double b, double a) {
    cairo_surface_t* s = cairo_image_surface_create(a < 1 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

// A w x h PNG of colour type 6 (RGBA) whose pixels are all opaque: the
// picture has an alpha channel though no pixel is transparent. Written
// here, as the drawing library leaves the channel out of opaque pictures.
void writeOpaqueRgbaPng(const std::string& path, int w, int h) {
    auto be32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    };
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
        be32(png, uint32_t(body.size()));
        const size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), body.begin(), body.end());
        be32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
    };
    std::vector<uint8_t> header;
    be32(header, uint32_t(w));
    be32(header, uint32_t(h));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, no interlace
    std::vector<uint8_t> rows;
    for (int y = 0; y < h; ++y) {
        rows.push_back(0);  // no filter
        for (int x = 0; x < w; ++x) rows.insert(rows.end(), {0, 200, 0, 255});
    }
    uLongf size = compressBound(uLong(rows.size()));
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, rows.data(), uLong(rows.size()));
    packed.resize(size);
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// The texture's pixels, read back.
std::vector<Px> readTexture(const GxTexture2D& t) {
    return testing_gl::readTexture(t.name(), int(t.pixelsWide()), int(t.pixelsHigh()));
}

class Textures : public testing_gl::GLTest {
protected:
    void TearDown() override {
        auto& conf = GxConfiguration::sharedConfiguration();
        conf.setSupportsNPOT(true);
        conf.setOSVersion(GxConfiguration::packVersion("5.0"));
        GxTexture2D::setDefaultAlphaPixelFormat(kGxTexture2DPixelFormat_RGBA8888);
        GLTest::TearDown();
    }

    // The texture the cache's loader answers for `name`, once it answered.
    static std::shared_ptr<GxTexture2D> loadAsync(const std::string& name) {
        std::shared_ptr<GxTexture2D> got;
        bool answered = false;
        GxTextureCache::sharedTextureCache().addImageAsync(name, [&](std::shared_ptr<GxTexture2D> t) {
            got = std::move(t);
            answered = true;
        });
        EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return answered; }, 30));
        return got;
    }
};

TEST_F(Textures, APictureBecomesATextureOfTheRightSizeAndFormat) {
    REQUIRE_GL();
    writePng(dir_ + "/alpha.png", 100, 50, 1, 0, 0, 0.5);
    writePng(dir_ + "/opaque.png", 100, 50, 0, 0, 1, 1);
    writeOpaqueRgbaPng(dir_ + "/solid.png", 100, 50);
    auto& conf = GxConfiguration::sharedConfiguration();
    struct Case {
        const char* file;
        bool npot;
        int defaultFormat;
        unsigned w, h;
        int format;
        bool premultiplied;
    } cases[] = {
        {"alpha.png", true, kGxTexture2DPixelFormat_RGBA8888, 100, 50, kGxTexture2DPixelFormat_RGBA8888, true},
        {"alpha.png", false, kGxTexture2DPixelFormat_RGBA8888, 128, 64, kGxTexture2DPixelFormat_RGBA8888, true},
        // 16-bit formats are always padded on newer systems.
        {"alpha.png", true, kGxTexture2DPixelFormat_RGBA4444, 128, 64, kGxTexture2DPixelFormat_RGBA4444, true},
        {"opaque.png", true, kGxTexture2DPixelFormat_RGBA8888, 100, 50, kGxTexture2DPixelFormat_RGBA8888, false},
        // Opaque pictures take the opaque 16-bit format instead of a 4-bit alpha.
        {"opaque.png", true, kGxTexture2DPixelFormat_RGBA4444, 128, 64, kGxTexture2DPixelFormat_RGB565, false},
        {"opaque.png", true, kGxTexture2DPixelFormat_A8, 128, 64, kGxTexture2DPixelFormat_RGB565, false},
        // A picture with an alpha channel goes up in the alpha format though
        // all its pixels are opaque.
        {"solid.png", true, kGxTexture2DPixelFormat_RGBA4444, 128, 64, kGxTexture2DPixelFormat_RGBA4444, true},
        {"solid.png", true, kGxTexture2DPixelFormat_A8, 100, 50, kGxTexture2DPixelFormat_A8, true},
        {"solid.png", true, kGxTexture2DPixelFormat_RGBA8888, 100, 50, kGxTexture2DPixelFormat_RGBA8888, true},
    };
    for (const auto& c : cases) {
        conf.setSupportsNPOT(c.npot);
        GxTexture2D::setDefaultAlphaPixelFormat(c.defaultFormat);
        auto t = GxTexture2D::textureWithImage(ui::Image::fromFile(dir_ + "/" + c.file).valueOr(nullptr), 1);
        ASSERT_NE(t, nullptr) << c.file;
        EXPECT_EQ(t->pixelsWide(), c.w) << c.file;
        EXPECT_EQ(t->pixelsHigh(), c.h) << c.file;
        EXPECT_EQ(t->pixelFormat(), c.format) << c.file;
        EXPECT_EQ(t->hasPremultipliedAlpha(), c.premultiplied) << c.file;
        EXPECT_EQ(t->contentSizeInPixels(), (Size{100, 50}));
        EXPECT_FLOAT_EQ(t->maxS(), 100.f / float(c.w));
        EXPECT_FLOAT_EQ(t->maxT(), 50.f / float(c.h));
        EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR)) << c.file;
    }
    // The pixels: the picture fills the first rows, the padding is clear,
    // colours are premultiplied.
    conf.setSupportsNPOT(false);
    GxTexture2D::setDefaultAlphaPixelFormat(kGxTexture2DPixelFormat_RGBA8888);
    auto t = GxTexture2D::textureWithImage(ui::Image::fromFile(dir_ + "/alpha.png").valueOr(nullptr), 1);
    auto px = readTexture(*t);
    ASSERT_EQ(px.size(), 128u * 64u);
    EXPECT_NEAR(px[0][0], 128, 1);
    EXPECT_EQ(px[0][3], px[0][0]);
    EXPECT_EQ(px[0][2], 0);
    EXPECT_EQ(px[49 * 128 + 99][3], px[0][3]);
    EXPECT_EQ(px[49 * 128 + 100], (Px{0, 0, 0, 0}));
    EXPECT_EQ(px[50 * 128], (Px{0, 0, 0, 0}));
    // Points divide by the content scale.
    GxEnvironment::shared().contentScaleFactor = 2;
    EXPECT_EQ(t->contentSize(), (Size{50, 25}));
}

TEST_F(Textures, RawDataOfNarrowRowsUploadsEveryRowWhereItBelongs) {
    REQUIRE_GL();
    // 3 pixels of RGB888 are 9 bytes a row: a 4-byte alignment would read the
    // second row one byte too far.
    const uint8_t rgb[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 11, 21, 31, 41, 51, 61, 71, 81, 91};
    auto t = GxTexture2D::textureWithData(rgb, kGxTexture2DPixelFormat_RGB888, 3, 2, Size{3, 2});
    ASSERT_NE(t, nullptr);
    auto px = readTexture(*t);
    if (px.empty()) GTEST_SKIP() << "RGB textures are not colour-renderable here";
    EXPECT_EQ(px[3], (Px{11, 21, 31, 255}));
    EXPECT_EQ(px[5], (Px{71, 81, 91, 255}));
}

// With A8 as the default alpha format a coloured picture goes up as its
// alpha alone, one byte a pixel, drawn back where it stood.
TEST_F(Textures, APictureGoingUpAsA8KeepsItsAlpha) {
    REQUIRE_GL();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 2);
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 1, 0, 0, 0.25);
    cairo_rectangle(cr, 0, 0, 2, 2);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 1, 1);
    cairo_rectangle(cr, 2, 0, 2, 2);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, (dir_ + "/half.png").c_str());
    cairo_surface_destroy(s);

    GxTexture2D::setDefaultAlphaPixelFormat(kGxTexture2DPixelFormat_A8);
    auto t = GxTexture2D::textureWithImage(ui::Image::fromFile(dir_ + "/half.png").valueOr(nullptr), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pixelFormat(), kGxTexture2DPixelFormat_A8);
    EXPECT_EQ(t->pixelsWide(), 4u);
    t->setAliasTexParameters();
    target(4, 2);
    glDisable(GL_BLEND);
    t->drawAtPoint(Point{0, 0});
    for (int y = 0; y < 2; ++y) {
        EXPECT_NEAR(at(0, y)[3], 64, 1) << y;
        EXPECT_NEAR(at(1, y)[3], 64, 1) << y;
        EXPECT_EQ(at(2, y)[3], 255) << y;
        EXPECT_EQ(at(3, y)[3], 255) << y;
    }
}

// The alias and anti-alias switches change the filters alone: a texture set
// to repeat keeps repeating.
TEST_F(Textures, FilterSwitchesKeepTheWraps) {
    REQUIRE_GL();
    struct Case {
        bool alias, mipmaps;
        GLint minFilter, magFilter;
    } cases[] = {
        {true, false, GL_NEAREST, GL_NEAREST},
        {false, false, GL_LINEAR, GL_LINEAR},
        {true, true, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
        {false, true, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    };
    for (const Case& c : cases) {
        auto t = testing_gl::solidTexture(8, 8, Px{10, 20, 30, 255});
        ASSERT_NE(t, nullptr);
        t->setTexParameters({GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_MIRRORED_REPEAT});
        if (c.mipmaps) t->generateMipmap();
        if (c.alias)
            t->setAliasTexParameters();
        else
            t->setAntiAliasTexParameters();
        GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
        glBindTexture(GL_TEXTURE_2D, t->name());
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        gxGLCacheReset();
        EXPECT_EQ(minFilter, c.minFilter) << c.alias << c.mipmaps;
        EXPECT_EQ(magFilter, c.magFilter) << c.alias << c.mipmaps;
        EXPECT_EQ(wrapS, GL_REPEAT) << c.alias << c.mipmaps;
        EXPECT_EQ(wrapT, GL_MIRRORED_REPEAT) << c.alias << c.mipmaps;
    }
}

// A pixel format a texture cannot be made in is a programming error: an
// assertion (its message empty but for the module on raw data, "Invalid
// pixel format" for a picture), then nothing made. The recorder stands in
// for the debug build's stop.
TEST_F(Textures, AnUnsupportedPixelFormatIsAProgrammingError) {
    REQUIRE_GL();
    std::vector<std::string> reported;
    auto old =
        foundation::setAssertionHandler([&](const foundation::AssertionFailure& f) { reported.push_back(f.message); });
    writePng(dir_ + "/alpha.png", 4, 4, 1, 0, 0, 0.5);
    writePng(dir_ + "/opaque.png", 4, 4, 0, 0, 1, 1);
    const uint8_t raw[64] = {};
    struct Case {
        const char* what;
        int format;
        const char* picture;  // nullptr: raw data
        const char* message;  // nullptr: no assertion, a texture
    } cases[] = {
        {"raw I8", kGxTexture2DPixelFormat_I8, nullptr, "engine2d/GxTexture2D"},
        {"raw PVRTC4", kGxTexture2DPixelFormat_PVRTC4, nullptr, "engine2d/GxTexture2D"},
        {"raw automatic", kGxTexture2DPixelFormat_Automatic, nullptr, "engine2d/GxTexture2D"},
        {"raw out of range", 42, nullptr, "engine2d/GxTexture2D"},
        {"raw A8", kGxTexture2DPixelFormat_A8, nullptr, nullptr},
        {"picture with alpha, default AI88", kGxTexture2DPixelFormat_AI88, "alpha.png",
         "engine2d/GxTexture2D: Invalid pixel format"},
        {"picture with alpha, default PVRTC2", kGxTexture2DPixelFormat_PVRTC2, "alpha.png",
         "engine2d/GxTexture2D: Invalid pixel format"},
        {"picture with alpha, default automatic", kGxTexture2DPixelFormat_Automatic, "alpha.png",
         "engine2d/GxTexture2D: Invalid pixel format"},
        // An opaque picture never takes the default alpha format.
        {"opaque picture, default AI88", kGxTexture2DPixelFormat_AI88, "opaque.png", nullptr},
    };
    for (const auto& c : cases) {
        reported.clear();
        std::shared_ptr<GxTexture2D> t;
        if (c.picture) {
            GxTexture2D::setDefaultAlphaPixelFormat(c.format);
            t = GxTexture2D::textureWithImage(ui::Image::fromFile(dir_ + "/" + c.picture).valueOr(nullptr), 1);
        } else {
            t = GxTexture2D::textureWithData(raw, c.format, 4, 4, Size{4, 4});
        }
        if (c.message) {
            EXPECT_EQ(t, nullptr) << c.what;
            EXPECT_EQ(reported, std::vector<std::string>{c.message}) << c.what;
        } else {
            EXPECT_NE(t, nullptr) << c.what;
            EXPECT_TRUE(reported.empty()) << c.what;
        }
        EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR)) << c.what;
    }
    foundation::setAssertionHandler(old);
}

TEST_F(Textures, TheCacheSharesOneTextureAndPurgesOnlyUnusedOnes) {
    REQUIRE_GL();
    writePng(dir_ + "/digit.png", 8, 8, 1, 1, 1, 1);
    writePng(dir_ + "/digit-hd.png", 16, 16, 1, 1, 1, 1);
    writePng(dir_ + "/other.png", 8, 8, 0, 1, 0, 1);
    auto& cache = GxTextureCache::sharedTextureCache();
    GxEnvironment::shared().contentScaleFactor = 2;
    auto a = cache.addImage("digit.png");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pixelsWide(), 16u);
    EXPECT_EQ(a->resolutionType(), kGxResolutionPhoneRetina);
    EXPECT_EQ(cache.addImage("digit-hd.png"), a);  // same key once the suffix is off
    EXPECT_EQ(cache.textureForKey("digit.png"), a);
    cache.addImage("other.png");
    EXPECT_EQ(cache.count(), 2u);
    cache.removeUnusedTextures();
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.textureForKey("digit.png"), a);
    EXPECT_EQ(cache.addImage("missing.png"), nullptr);
    // Without a key a picture makes a new texture every time and is not kept.
    auto img = ui::Image::fromFile(dir_ + "/other.png").valueOr(nullptr);
    auto x = cache.addCGImage(img, "");
    EXPECT_NE(x, cache.addCGImage(img, ""));
    EXPECT_EQ(cache.count(), 1u);
    cache.removeTexture(a);
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_NE(a->name(), 0u);  // still valid for its holder
}

// Loads still queued when the cache is purged (the director's end does) are
// answered all the same, in order, nil for a file that fails.
TEST_F(Textures, AsyncLoadsQueuedWhenTheCacheGoesAreAnswered) {
    REQUIRE_GL();
    constexpr int kFiles = 12;
    for (int i = 0; i < kFiles; ++i) writePng(dir_ + "/star_" + std::to_string(i) + ".png", 8, 8, 0, 1, 0, 1);
    std::vector<std::string> answers;
    std::vector<std::shared_ptr<GxTexture2D>> got;
    auto& cache = GxTextureCache::sharedTextureCache();
    for (int i = 0; i < kFiles; ++i)
        cache.addImageAsync("star_" + std::to_string(i) + ".png", [&, i](std::shared_ptr<GxTexture2D> t) {
            answers.push_back(std::to_string(i) + (t ? "" : " nil"));
            got.push_back(t);
        });
    cache.addImageAsync("missing.png", [&](std::shared_ptr<GxTexture2D> t) { answers.push_back(t ? "?" : "nil"); });
    GxTextureCache::purgeSharedTextureCache();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return answers.size() == kFiles + 1; }, 60))
        << answers.size() << " answered";
    std::vector<std::string> expected;
    for (int i = 0; i < kFiles; ++i) expected.push_back(std::to_string(i));
    expected.push_back("nil");
    EXPECT_EQ(answers, expected);
    // The last one loaded after the purge is a whole texture.
    auto px = readTexture(*got.back());
    ASSERT_EQ(px.size(), 64u);
    EXPECT_EQ(px[0], (Px{0, 255, 0, 255}));
    EXPECT_EQ(GxTextureCache::sharedTextureCache().count(), 0u);
}

// A process that exits with loads still queued (the director ended first,
// or never) carries them out and ends cleanly: the sanitizers fail the child
// otherwise. A process of its own, so the child starts without GL threads.
TEST(TextureCacheExit, ExitWithLoadsStillQueuedEndsCleanly) {
    const std::string dir = testsupport::tempDir("exit_loads");
    for (int i = 0; i < 8; ++i) writePng(dir + "/p" + std::to_string(i) + ".png", 32, 32, 0, 0, 1, 1);
    for (const bool endFirst : {false, true}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            GxFileUtils::sharedFileUtils().setBundleDir(dir);
            static std::shared_ptr<gl::Context> context = gl::Context::create();
            if (!context || !context->makeCurrent()) std::_Exit(0);  // no GL here: nothing to check
            auto& cache = GxTextureCache::sharedTextureCache();
            for (int i = 0; i < 8; ++i) cache.addImageAsync("p" + std::to_string(i) + ".png", [](auto) {});
            if (endFirst) GxDirector::sharedDirector().end();
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "director ended first: " << endFirst;
    }
}

TEST_F(Textures, AsyncLoadsArriveOnTheMainThreadInRequestOrder) {
    REQUIRE_GL();
    for (int i = 0; i < 6; ++i) writePng(dir_ + "/otp_" + std::to_string(i) + ".png", 16, 24, i / 6.0, 0.5, 0, 1);
    auto& cache = GxTextureCache::sharedTextureCache();
    auto cached = cache.addImage("otp_5.png");
    std::vector<std::string> order;
    std::vector<std::shared_ptr<GxTexture2D>> got;
    const auto mainThread = std::this_thread::get_id();
    bool offMain = false;
    for (int i : {3, 1, 4, 0, 2}) {
        cache.addImageAsync("otp_" + std::to_string(i) + ".png", [&, i](std::shared_ptr<GxTexture2D> t) {
            offMain |= std::this_thread::get_id() != mainThread;
            order.push_back(std::to_string(i));
            got.push_back(t);
        });
    }
    cache.addImageAsync("missing.png", [&](std::shared_ptr<GxTexture2D> t) { order.push_back(t ? "?" : "nil"); });
    // A cached picture answers before the call returns.
    bool immediate = false;
    cache.addImageAsync("otp_5.png", [&](std::shared_ptr<GxTexture2D> t) { immediate = t == cached; });
    EXPECT_TRUE(immediate);
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return order.size() == 6; }, 30));
    EXPECT_EQ(order, (std::vector<std::string>{"3", "1", "4", "0", "2", "nil"}));
    EXPECT_FALSE(offMain);
    // Loaded in the loader's context, usable in ours: the pixels are there.
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(cache.textureForKey("otp_3.png"), got[0]);
    auto px = readTexture(*got[0]);
    ASSERT_FALSE(px.empty());
    EXPECT_NEAR(px[0][0], 128, 1);
    EXPECT_NEAR(px[0][1], 128, 1);
    // Our context's state cache still describes our bindings: binding the
    // texture through it reaches GL.
    GLint bound = -1;
    gxGLCacheBindTexture(got[1]->name());
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), got[1]->name());
}

// A texture loaded in the loader's context and then dropped on the main
// thread frees its name; the next load may be given the same name and must
// still fill its own texture, not the one the loader's context last bound.
TEST_F(Textures, ALoadAfterAnAsyncTextureWasDroppedFillsItsOwnTexture) {
    REQUIRE_GL();
    writePng(dir_ + "/first.png", 8, 8, 1, 0, 0, 1);
    writePng(dir_ + "/second.png", 8, 8, 0, 1, 0, 1);
    auto& cache = GxTextureCache::sharedTextureCache();
    auto first = loadAsync("first.png");
    ASSERT_NE(first, nullptr);
    const GLuint firstName = first->name();
    cache.removeTexture(first);
    first.reset();  // deleted here, in the main thread's context
    auto second = loadAsync("second.png");
    ASSERT_NE(second, nullptr);
    auto px = readTexture(*second);
    ASSERT_EQ(px.size(), 64u) << "name " << second->name() << " (the dropped one was " << firstName << ")";
    EXPECT_EQ(px[0], (Px{0, 255, 0, 255})) << "name " << second->name() << " (the dropped one was " << firstName << ")";
}

// Two engines with contexts that share nothing (a second director's view,
// say) number their textures alike: a texture let go while the other's
// context is current goes in its own context, not as the other's namesake.
TEST_F(Textures, ATextureLetGoUnderAnotherContextLeavesThatContextsTextures) {
    REQUIRE_GL();
    auto mine = testing_gl::solidTexture(4, 4, Px{255, 0, 0, 255});
    ASSERT_NE(mine, nullptr);
    auto other = gl::Context::create();
    ASSERT_TRUE(other && other->makeCurrent());
    auto theirs = testing_gl::solidTexture(4, 4, Px{0, 0, 255, 255});
    ASSERT_NE(theirs, nullptr);
    ASSERT_EQ(theirs->name(), mine->name()) << "the two contexts number their textures apart";
    mine.reset();
    auto px = readTexture(*theirs);
    ASSERT_EQ(px.size(), 16u) << "the other context's texture was deleted";
    EXPECT_EQ(px[0], (Px{0, 0, 255, 255}));
    theirs.reset();
    ASSERT_TRUE(ctx_->makeCurrent());
}

// The cache outlives a view: once an engine draws in a context of another
// share group (a new view that shares nothing), a picture asked for again
// is loaded into that group, at once or through the loader, not handed
// out as the old group's texture that names nothing there.
TEST_F(Textures, TheCacheLoadsAPictureAgainForAContextOfAnotherGroup) {
    REQUIRE_GL();
    writePng(dir_ + "/digit.png", 4, 4, 0, 0, 1, 1);
    writePng(dir_ + "/star.png", 4, 4, 0, 1, 0, 1);
    auto& cache = GxTextureCache::sharedTextureCache();
    auto first = cache.addImage("digit.png");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(loadAsync("star.png"), nullptr);
    auto other = gl::Context::create();
    ASSERT_TRUE(other && other->makeCurrent());
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "through the loader" : "at once");
        const std::string name = async ? "star.png" : "digit.png";
        auto again = async ? loadAsync(name) : cache.addImage(name);
        ASSERT_NE(again, nullptr);
        auto px = readTexture(*again);
        ASSERT_EQ(px.size(), 16u) << "a texture of the old group";
        EXPECT_EQ(px[0], async ? (Px{0, 255, 0, 255}) : (Px{0, 0, 255, 255}));
        EXPECT_EQ(cache.addImage(name), again) << "kept for the new group";
    }
    // The old group's holder keeps a whole texture.
    ASSERT_TRUE(ctx_->makeCurrent());
    auto px = readTexture(*first);
    ASSERT_EQ(px.size(), 16u);
    EXPECT_EQ(px[0], (Px{0, 0, 255, 255}));
    GxTextureCache::purgeSharedTextureCache();
}

// A PVR version 2 header followed by `dataLength` bytes (or `fileData` bytes when given).
std::vector<uint8_t> pvr(uint32_t w, uint32_t h, uint32_t type, uint32_t dataLength, long fileData = -1) {
    // Made at its full length at once (growing it afterwards trips a false
    // -Warray-bounds in GCC 12's optimised builds).
    std::vector<uint8_t> f(52 + size_t(fileData < 0 ? dataLength : uint32_t(fileData)), 0x5a);
    std::fill(f.begin(), f.begin() + 52, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, 52);
    put(4, h);
    put(8, w);
    put(16, type);
    put(20, dataLength);
    put(40, 0xff);
    std::memcpy(&f[44], "PVR!", 4);
    return f;
}

TEST(PVR, LevelsAreDerivedFromTheDataAndCheckedAgainstTheFile) {
    // 1024x1024 PVRTC 4 bits with a full chain: 11 levels, the small ones 32 bytes.
    uint32_t total = 0;
    std::vector<uint32_t> sizes;
    for (uint32_t s = 1024; s; s /= 2) {
        uint32_t blocks = std::max(s / 4, 2u);
        sizes.push_back(blocks * blocks * 8);
        total += sizes.back();
    }
    auto f = pvr(1024, 1024, 0x19, total);
    GxTexturePVR p;
    ASSERT_TRUE(p.unpackPVRData(f.data(), f.size()));
    ASSERT_EQ(p.numberOfMipmaps(), 11u);
    for (unsigned i = 0; i < 11; ++i) EXPECT_EQ(p.mipmap(i).len, sizes[i]) << i;
    EXPECT_EQ(sizes[0], 524288u);
    EXPECT_EQ(sizes[7], 32u);
    EXPECT_EQ(p.format(), kGxTexture2DPixelFormat_PVRTC4);
    EXPECT_TRUE(p.hasAlpha());

    struct Bad {
        const char* why;
        std::vector<uint8_t> file;
    } bad[] = {
        {"data length beyond the file", pvr(8, 8, 0x12, 256, 100)},
        {"unknown pixel type", pvr(8, 8, 0x14, 256)},
        {"short header", std::vector<uint8_t>(f.begin(), f.begin() + 40)},
        {"zero size", pvr(0, 8, 0x12, 0)},
    };
    for (const auto& b : bad) {
        GxTexturePVR q;
        EXPECT_FALSE(q.unpackPVRData(b.file.data(), b.file.size())) << b.why;
    }
    // Not a power of two: only where the device takes such sizes.
    auto npot = pvr(6, 4, 0x12, 96);
    GxTexturePVR q;
    q.setSupport(false, true);
    EXPECT_FALSE(q.unpackPVRData(npot.data(), npot.size()));
    q.setSupport(true, true);
    EXPECT_TRUE(q.unpackPVRData(npot.data(), npot.size()));
    // Data for more than 16 levels stops at 16.
    auto many = pvr(1, 1, 0x12, 20 * 16);
    EXPECT_TRUE(q.unpackPVRData(many.data(), many.size()));
    EXPECT_EQ(q.numberOfMipmaps(), 16u);
}

TEST_F(Textures, APVRFileUploadsItsLevelsThroughEachContainer) {
    REQUIRE_GL();
    // 4x4 RGBA8888 with two levels: 64 + 16 bytes... level sizes raise to 2x2, so 64 + 16.
    auto f = pvr(4, 4, 0x12, 64 + 16);
    for (size_t i = 52; i < 52 + 64; i += 4) {
        f[i] = 200;
        f[i + 1] = 100;
        f[i + 2] = 50;
        f[i + 3] = 255;
    }
    std::ofstream(dir_ + "/t.pvr", std::ios::binary).write(reinterpret_cast<const char*>(f.data()), long(f.size()));
    auto upper = dir_ + "/T2.PVR.GZ";
    {
        gzFile g = gzopen(upper.c_str(), "wb");
        gzwrite(g, f.data(), unsigned(f.size()));
        gzclose(g);
    }
    for (const std::string name : {"t.pvr", "T2.PVR.GZ"}) {
        auto t = GxTexture2D::textureWithPVRFile(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_EQ(t->pixelsWide(), 4u);
        EXPECT_TRUE(t->hasMipmaps());
        EXPECT_EQ(t->pixelFormat(), kGxTexture2DPixelFormat_RGBA8888);
        auto px = readTexture(*t);
        ASSERT_EQ(px.size(), 16u);
        EXPECT_EQ(px[5], (Px{200, 100, 50, 255})) << name;
    }
    // Through the cache, a name in upper case ending in .PVR.CCZ is read as
    // a PVR in its compressed container.
    {
        uLongf packed = compressBound(uLong(f.size()));
        std::vector<uint8_t> ccz(16 + packed, 0);
        std::memcpy(ccz.data(), "CCZ!", 4);
        ccz[7] = 2;  // version 2, compression type 0
        for (int i = 0; i < 4; ++i) ccz[size_t(12 + i)] = uint8_t(f.size() >> (8 * (3 - i)));
        ASSERT_EQ(compress(ccz.data() + 16, &packed, f.data(), uLong(f.size())), Z_OK);
        ccz.resize(16 + packed);
        std::ofstream(dir_ + "/T3.PVR.CCZ", std::ios::binary)
            .write(reinterpret_cast<const char*>(ccz.data()), long(ccz.size()));
        auto t = GxTextureCache::sharedTextureCache().addImage("T3.PVR.CCZ");
        ASSERT_NE(t, nullptr);
        auto px = readTexture(*t);
        ASSERT_EQ(px.size(), 16u);
        EXPECT_EQ(px[5], (Px{200, 100, 50, 255}));
    }
    // Drawn on its own, it shows its picture whatever program was in use.
    {
        auto t = GxTexture2D::textureWithPVRFile("t.pvr");
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t->shaderProgram(), nullptr);
        // Its two levels are not a full chain: sampled from level 0 alone.
        t->setTexParameters(GxTexParams{GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE});
        target(4, 4);
        glDisable(GL_BLEND);
        gxGLCacheUseProgram(0);
        t->drawAtPoint(Point{0, 0});
        EXPECT_EQ(at(1, 1), (Px{200, 100, 50, 255}));
    }
    // The cache sends .pvr names (any case) down the same path.
    EXPECT_NE(GxTextureCache::sharedTextureCache().addImage("T2.PVR.GZ"), nullptr);
    // Compressed data needs the extension Mesa does not have: a failed load.
    auto c = pvr(8, 8, 0x19, 32);
    std::ofstream(dir_ + "/c.pvr", std::ios::binary).write(reinterpret_cast<const char*>(c.data()), long(c.size()));
    if (!GxConfiguration::sharedConfiguration().supportsPVRTC()) {
        EXPECT_EQ(GxTexture2D::textureWithPVRFile("c.pvr"), nullptr);
    }
}

}  // namespace

namespace {

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

void writeGzip(const std::string& path, const std::vector<uint8_t>& head, size_t zeros) {
    gzFile g = gzopen(path.c_str(), "wb9");
    gzwrite(g, head.data(), unsigned(head.size()));
    std::vector<uint8_t> block(1 << 20, 0);
    for (size_t left = zeros; left > 0;) {
        size_t n = std::min(left, block.size());
        gzwrite(g, block.data(), unsigned(n));
        left -= n;
    }
    gzclose(g);
}

// GL calls that make or fill textures since `since`.
uint64_t textureCalls() {
    return gl::callCount(gl::Call::GenTextures) + gl::callCount(gl::Call::TexImage2D) +
           gl::callCount(gl::Call::CompressedTexImage2D);
}

TEST_F(Textures, EveryRoadRefusesSizesNoTextureMayHaveBeforeAnyGLCall) {
    REQUIRE_GL();
    const unsigned side = GxTexture2D::maxTextureSide();
    ASSERT_GE(side, 2048u);
    // 116 bytes claiming 2^30 x 2^30 RGBA8888 with 64 bytes of data.
    auto huge = pvr(1u << 30, 1u << 30, 0x12, 64);
    ASSERT_EQ(huge.size(), 116u);
    writeFile(dir_ + "/huge.pvr", huge);
    writeGzip(dir_ + "/huge.pvr.gz", huge, 0);
    auto wide = pvr(side * 2, 1, 0x12, 64);
    writeFile(dir_ + "/wide.pvr", wide);
    // Within the GL's sides, but 1 GiB of pixels (a few KB of gzip).
    auto big = pvr(16384, 16384, 0x12, 64);
    std::fill(big.begin() + 20, big.begin() + 24, 0xff);  // 4 GiB of data declared
    writeGzip(dir_ + "/big.pvr.gz", big, 4 << 20);
    // A TGA road: 8192 x 8192 x 4 bytes of runs in 2.6 MB.
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 10;
    tga[12] = 0x00, tga[13] = 0x20, tga[14] = 0x00, tga[15] = 0x20;
    tga[16] = 32;
    for (size_t i = 0; i < size_t(8192) * 8192 / 128; ++i) tga.insert(tga.end(), {0xff, 1, 2, 3, 4});
    writeFile(dir_ + "/big.tga", tga);

    const uint64_t before = textureCalls();
    for (const char* name : {"huge.pvr", "huge.pvr.gz", "wide.pvr", "big.pvr.gz"}) {
        EXPECT_EQ(GxTexture2D::textureWithPVRFile(name), nullptr) << name;
        EXPECT_EQ(GxTextureCache::sharedTextureCache().addImage(name), nullptr) << name;
    }
    EXPECT_EQ(gxTGALoad(dir_ + "/big.tga").status, kTGAOutOfMemory);
    // A name that leads to a folder is no picture (the decoder threw on it).
    EXPECT_EQ(GxTextureCache::sharedTextureCache().addImage(dir_), nullptr);
    EXPECT_EQ(GxTextureCache::sharedTextureCache().addImage(dir_ + "/"), nullptr);
    struct Raw {
        unsigned w, h;
        int format;
    } raw[] = {
        {100000, 100000, kGxTexture2DPixelFormat_RGBA8888},
        {side + 1, 1, kGxTexture2DPixelFormat_A8},
        {1u << 31, 1u << 31, kGxTexture2DPixelFormat_RGBA8888},  // the byte count overflows 32 bits
        {side, side, kGxTexture2DPixelFormat_RGBA8888},          // over the bytes a texture may take
    };
    for (const auto& r : raw)
        EXPECT_EQ(GxTexture2D::textureWithData(nullptr, r.format, r.w, r.h, Size{1, 1}), nullptr) << r.w;
    EXPECT_EQ(GxTexture2D::textureWithString("x", Size{1e30f, 10}, 0, 0, "Sans", 12), nullptr);
    EXPECT_EQ(textureCalls(), before) << "nothing reached the GL";

    // A size this check lets through but the GL refuses is no texture either.
    auto& conf = GxConfiguration::sharedConfiguration();
    const int real = conf.maxTextureSize();
    conf.setMaxTextureSize(1 << 20);
    std::vector<uint8_t> row(side * 2, 7);
    auto refused = GxTexture2D::textureWithData(row.data(), kGxTexture2DPixelFormat_A8, side * 2, 1, Size{1, 1});
    conf.setMaxTextureSize(real);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "the refusal's error was taken";
    // The largest texture the GL takes still loads.
    std::vector<uint8_t> line(side, 9);
    auto fits = GxTexture2D::textureWithData(line.data(), kGxTexture2DPixelFormat_A8, side, 1, Size{float(side), 1});
    ASSERT_NE(fits, nullptr);
    EXPECT_NE(fits->name(), 0u);
}

TEST_F(Textures, GzipDataIsInflatedOnlyAsFarAsItsReaderCanUse) {
    REQUIRE_GL();
    // A plain gzip file of 65 MiB of zeros (64 KB on disk) is over the
    // ceiling for files; one of 1 MiB is read whole.
    writeGzip(dir_ + "/bomb.gz", {}, kGxMaxInflatedBytes + 1);
    writeGzip(dir_ + "/fine.gz", {1, 2, 3}, 1 << 20);
    std::vector<uint8_t> out;
    EXPECT_EQ(gxReadGzipFile(dir_ + "/bomb.gz", out), -1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(gxReadGzipFile(dir_ + "/fine.gz", out), long(3 + (1 << 20)));
    EXPECT_EQ(gxReadGzipFile(dir_ + "/fine.gz", out, 1000), -1) << "a caller's own limit";
    EXPECT_EQ(gxReadGzipPrefix(dir_ + "/bomb.gz", out, 100), 100);
    // Streams in memory (a particle file's picture) stop at the same ceiling.
    std::vector<uint8_t> zeros(kGxMaxInflatedBytes + 1, 0), z(compressBound(uLong(zeros.size())));
    uLongf zlen = uLongf(z.size());
    ASSERT_EQ(compress2(z.data(), &zlen, zeros.data(), uLong(zeros.size()), 9), Z_OK);
    zeros = {};
    EXPECT_EQ(gxInflateBuffer(z.data(), zlen, out), 0u);
    EXPECT_EQ(gxInflateBuffer(z.data(), zlen, out, kGxMaxInflatedBytes + 1), kGxMaxInflatedBytes + 1);
    // A PVR in gzip followed by 64 MiB of junk loads from the bytes its
    // header declares.
    auto f = pvr(2, 2, 0x12, 16);
    std::fill(f.begin() + 52, f.end(), 0xff);
    writeGzip(dir_ + "/padded.pvr.gz", f, 64 << 20);
    auto t = GxTexture2D::textureWithPVRFile("padded.pvr.gz");
    ASSERT_NE(t, nullptr);
    auto px = readTexture(*t);
    ASSERT_EQ(px.size(), 4u);
    EXPECT_EQ(px[3], (Px{255, 255, 255, 255}));
}

}  // namespace

// Asked for before any context is current (no view yet), a texture is no
// texture: every road gives nil and the cache keeps nothing, so the same
// picture asked for once a context is current is loaded then, whole.
TEST_F(Textures, NoTextureIsMadeOrKeptWithNoContextCurrent) {
    REQUIRE_GL();
    writePng(dir_ + "/early.png", 4, 4, 1, 0, 0, 1);
    auto f = pvr(4, 4, 0x12, 64, -1);
    std::ofstream(dir_ + "/early.pvr", std::ios::binary).write(reinterpret_cast<const char*>(f.data()), long(f.size()));
    auto& cache = GxTextureCache::sharedTextureCache();
    gl::Context::clearCurrent();
    EXPECT_EQ(testing_gl::solidTexture(4, 4, Px{255, 0, 0, 255}), nullptr);
    EXPECT_EQ(GxTexture2D::textureWithString("7", Size{16, 16}, 0, 0, "Helvetica", 12), nullptr);
    for (const std::string name : {"early.png", "early.pvr"}) {
        EXPECT_EQ(cache.addImage(name), nullptr) << name;
        EXPECT_EQ(cache.count(), 0u) << name;
    }
    ASSERT_TRUE(ctx_->makeCurrent());
    for (const std::string name : {"early.png", "early.pvr"}) {
        auto t = cache.addImage(name);
        ASSERT_NE(t, nullptr) << name;
        auto px = readTexture(*t);
        ASSERT_EQ(px.size(), 16u) << name;
        EXPECT_EQ(px[0], name == "early.png" ? (Px{255, 0, 0, 255}) : (Px{0x5a, 0x5a, 0x5a, 0x5a})) << name;
    }
}

// The program cache is the rendering thread's: a picture loaded on the
// loader's thread makes no programs there (it would build and fill the
// cache from that thread while the rendering thread uses it), and the
// texture takes its program when it is drawn.
TEST_F(Textures, ALoadOnTheLoaderLeavesTheProgramCacheToTheRenderingThread) {
    REQUIRE_GL();
    writePng(dir_ + "/late.png", 4, 4, 0, 0, 1, 1);
    GxShaderCache::purgeSharedShaderCache();
    gl::resetCallCounts();
    auto t = loadAsync("late.png");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(gl::callCount(gl::Call::CreateProgram), 0u) << "programs made on the loader's thread";
    target(4, 4);
    glDisable(GL_BLEND);
    t->drawAtPoint(Point{0, 0});
    EXPECT_EQ(at(2, 2), (Px{0, 0, 255, 255}));
    EXPECT_EQ(t->shaderProgram(), GxShaderCache::sharedShaderCache().programForKey(kGxShaderPositionTexture));
}

// Threads that use the shared cache first at the same moment get one cache:
// a second one made beside it would be dropped with what was loaded into it.
TEST(TextureCacheThreads, ThreadsUsingTheCacheFirstTogetherGetOneCache) {
    for (int round = 0; round < 100; ++round) {
        GxTextureCache::purgeSharedTextureCache();
        std::atomic<int> ready{0};
        GxTextureCache* got[2] = {nullptr, nullptr};
        auto use = [&](int i) {
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            got[i] = &GxTextureCache::sharedTextureCache();
        };
        std::thread a(use, 0), b(use, 1);
        a.join();
        b.join();
        ASSERT_EQ(got[0], got[1]) << "round " << round;
        ASSERT_EQ(got[0], &GxTextureCache::sharedTextureCache()) << "round " << round;
    }
    GxTextureCache::purgeSharedTextureCache();
}

// A PVR texture object let go while another group's context is current
// deletes its texture in its own group, not that group's texture of the
// same name; let go with no context current, it is deleted all the same.
TEST_F(Textures, APVRTextureLetGoElsewhereIsDeletedInItsOwnGroup) {
    REQUIRE_GL();
    auto f = pvr(4, 4, 0x12, 64, -1);
    std::ofstream(dir_ + "/a.pvr", std::ios::binary).write(reinterpret_cast<const char*>(f.data()), long(f.size()));
    auto p = std::make_unique<GxTexturePVR>();
    ASSERT_TRUE(p->initWithContentsOfFile(dir_ + "/a.pvr"));
    const unsigned mine = p->name();
    auto other = gl::Context::create();
    ASSERT_TRUE(other && other->makeCurrent());
    auto theirs = testing_gl::solidTexture(4, 4, Px{0, 0, 255, 255});
    ASSERT_NE(theirs, nullptr);
    ASSERT_EQ(theirs->name(), mine) << "the two contexts number their textures apart";
    p.reset();
    EXPECT_EQ(gl::Context::current(), other.get());
    auto px = readTexture(*theirs);
    ASSERT_EQ(px.size(), 16u) << "the other group's texture was deleted";
    EXPECT_EQ(px[0], (Px{0, 0, 255, 255}));
    theirs.reset();
    ASSERT_TRUE(ctx_->makeCurrent());
    EXPECT_FALSE(glIsTexture(mine)) << "left undeleted in its own group";

    p = std::make_unique<GxTexturePVR>();
    ASSERT_TRUE(p->initWithContentsOfFile(dir_ + "/a.pvr"));
    const unsigned again = p->name();
    gl::Context::clearCurrent();
    p.reset();
    EXPECT_EQ(gl::Context::current(), nullptr);
    ASSERT_TRUE(ctx_->makeCurrent());
    EXPECT_FALSE(glIsTexture(again));
}
