#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/engine2d/director/GxDirector.h"
#include "lib/engine2d/director/GxGLView.h"
#include "lib/engine2d/director/GxLayerColor.h"
#include "lib/engine2d/files/GxFileUtils.h"
#include "lib/engine2d/gles/GxConfiguration.h"
#include "lib/engine2d/gles/GxGLProgram.h"
#include "lib/engine2d/gles/GxGLStateCache.h"
#include "lib/engine2d/mathlib/MatrixStack.h"
#include "lib/engine2d/nodes/GxEnvironment.h"
#include "lib/engine2d/support/GxThreadBlocks.h"
#include "lib/engine2d/textures/GxTexture2D.h"
#include "lib/engine2d/textures/GxTextureAtlas.h"
#include "lib/engine2d/textures/GxTextureCache.h"
#include "platform/gl/Context.h"
#include "platform/gl/GL.h"
#include "platform/shell/Driver.h"
#include "platform/ui/Accelerometer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "tests/support/RequireGL.h"
#include "tests/support/TestSupport.h"

using namespace engine2d;
using Px = std::array<uint8_t, 4>;

namespace {

// A scene that is one colour over the whole window.
std::shared_ptr<GxScene> solidScene(gxColor4B colour) {
    auto scene = GxScene::node();
    scene->addChild(GxLayerColor::layerWithColor(colour));
    return scene;
}

class Engine : public testing::Test {
protected:
    void TearDown() override {
        // The director stops here, not in the test main's reset: the test
        // main drains the main run loop before it resets, and a running
        // director would draw frames there, stepping what the case scheduled
        // (callbacks holding the case's own locals). Its settings (the
        // projection, the statistics and their label maker) and the content
        // scale are left to the reset.
        GxDirector::sharedDirector().end();
        gl::Context::clearCurrent();
    }

    // A GL view of the size in points inside the driver's window, attached
    // to the director, showing a scene built by `fill`.
    std::shared_ptr<GxGLView> show(shell::Driver& driver, ui::Rect frame, int projection = kGxDirectorProjection2D) {
        auto view = GxGLView::viewWithFrame(frame, kGxColorFormatRGBA8);
        EXPECT_NE(view, nullptr);
        if (!view) return nullptr;
        driver.window().addSubview(view);
        auto& d = GxDirector::sharedDirector();
        d.setView(view);
        d.setProjection(projection);
        gl::ClearColor(0, 0, 0, 0);
        return view;
    }
};

TEST_F(Engine, EveryBuiltInProgramLinksWithTheFixedAttributeSlots) {
    REQUIRE_GL();
    auto ctx = gl::Context::create();
    ASSERT_TRUE(ctx && ctx->makeCurrent());
    GxShaderCache cache;
    cache.loadDefaultShaders();
    struct Slots {
        const char* key;
        int position, color, texCoord;
    };
    const Slots all[] = {
        {kGxShaderPositionTextureColor, 0, 1, 2},    {kGxShaderPositionTextureColorAlphaTest, 0, 1, 2},
        {kGxShaderPositionColor, 0, 1, -1},          {kGxShaderPositionTexture, 0, -1, 2},
        {kGxShaderPositionTexture_uColor, 0, -1, 2}, {kGxShaderPositionTextureA8Color, 0, 1, 2},
        {kGxShaderPosition_uColor, 0, -1, -1},
    };
    for (const Slots& s : all) {
        auto p = cache.programForKey(s.key);
        ASSERT_NE(p, nullptr) << s.key;
        GLint linked = 0;
        gl::GetProgramiv(p->program(), GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, 1) << s.key << ": " << p->programLog();
        EXPECT_TRUE(p->vertexCompiled() && p->fragmentCompiled())
            << s.key << p->vertexShaderLog() << p->fragmentShaderLog();
        EXPECT_EQ(gl::GetAttribLocation(p->program(), "a_position"), s.position) << s.key;
        EXPECT_EQ(gl::GetAttribLocation(p->program(), "a_color"), s.color) << s.key;
        EXPECT_EQ(gl::GetAttribLocation(p->program(), "a_texCoord"), s.texCoord) << s.key;
        EXPECT_GE(p->uniformMVPMatrix(), 0) << s.key;
    }
    EXPECT_EQ(cache.programForKey("NoSuchProgram"), nullptr);
    // A program that does not compile says so instead of linking silently.
    GxGLProgram broken("void main() { this is not glsl }", nullptr);
    EXPECT_FALSE(broken.vertexCompiled());
    EXPECT_FALSE(broken.vertexShaderLog().empty());
    EXPECT_FALSE(broken.link());
}

// A program let go while its own context is not current is deleted there
// and leaves the thread's current context as it was (none included); when
// its context is current on another thread it cannot be deleted from here,
// and the current context's program of the same name stays.
TEST_F(Engine, AProgramLetGoElsewhereLeavesTheCurrentContextAndItsPrograms) {
    REQUIRE_GL();
    const char* vert = "void main() { gl_Position = vec4(0.0); }";
    const char* frag = "void main() { gl_FragColor = vec4(1.0); }";
    auto a = gl::Context::create();
    ASSERT_TRUE(a && a->makeCurrent());
    auto gone = std::make_shared<GxGLProgram>(vert, frag);
    const unsigned goneName = gone->program();
    gl::Context::clearCurrent();
    gone.reset();
    EXPECT_EQ(gl::Context::current(), nullptr) << "the program's context was left current";
    ASSERT_TRUE(a->makeCurrent());
    EXPECT_FALSE(glIsProgram(goneName)) << "deleted in its own context";

    // Two contexts that share nothing number their programs alike.
    auto ownerOfHeld = gl::Context::create();
    ASSERT_TRUE(ownerOfHeld && ownerOfHeld->makeCurrent());
    auto held = std::make_shared<GxGLProgram>(vert, frag);
    auto heldToo = std::make_shared<GxGLProgram>(vert, frag);
    auto mine = gl::Context::create();
    ASSERT_TRUE(mine && mine->makeCurrent());
    auto kept = std::make_shared<GxGLProgram>(vert, frag);
    ASSERT_EQ(kept->program(), held->program()) << "the two contexts number their programs apart";
    std::promise<void> isHeld, letGo;
    std::thread holder([&] {
        ownerOfHeld->makeCurrent();
        isHeld.set_value();
        letGo.get_future().wait();
        gl::Context::clearCurrent();
    });
    isHeld.get_future().wait();
    held.reset();
    EXPECT_EQ(gl::Context::current(), mine.get());
    EXPECT_TRUE(glIsProgram(kept->program())) << "the current context's namesake was deleted";
    // With a context of its own group current it is deleted there.
    auto ofHeldsGroup = gl::Context::create(ownerOfHeld);
    ASSERT_TRUE(ofHeldsGroup && ofHeldsGroup->makeCurrent());
    const unsigned heldTooName = heldToo->program();
    ASSERT_TRUE(glIsProgram(heldTooName));
    heldToo.reset();
    EXPECT_EQ(gl::Context::current(), ofHeldsGroup.get());
    EXPECT_FALSE(glIsProgram(heldTooName)) << "left undeleted in its group";
    letGo.set_value();
    holder.join();
}

// Shader files are named as every file the engine opens: relative to the
// bundle, the device's variant first.
TEST_F(Engine, ProgramsFromFilesAreFoundInTheBundle) {
    REQUIRE_GL();
    auto ctx = gl::Context::create();
    ASSERT_TRUE(ctx && ctx->makeCurrent());
    const std::string dir = testsupport::tempDir("shaders");
    std::ofstream(dir + "/flat.vsh") << "attribute vec4 a_position; void main() { gl_Position = a_position; }";
    std::ofstream(dir + "/flat.fsh") << "void main() { gl_FragColor = vec4(1.0); }";
    std::ofstream(dir + "/flat-hd.fsh") << "this is not glsl";
    auto& files = GxFileUtils::sharedFileUtils();
    files.setBundleDir(dir);
    auto p = GxGLProgram::fromFiles("flat.vsh", "flat.fsh");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->vertexCompiled() && p->fragmentCompiled()) << p->vertexShaderLog() << p->fragmentShaderLog();
    p->addAttribute("a_position", kGxVertexAttribPosition);
    EXPECT_TRUE(p->link()) << p->programLog();
    // The retina phone's variant is taken where there is one.
    GxEnvironment::shared().contentScaleFactor = 2;
    files.purgeCachedEntries();
    auto variant = GxGLProgram::fromFiles("flat.vsh", "flat.fsh");
    ASSERT_NE(variant, nullptr);
    EXPECT_TRUE(variant->vertexCompiled());
    EXPECT_FALSE(variant->fragmentCompiled());
    EXPECT_EQ(GxGLProgram::fromFiles("flat.vsh", "none.fsh"), nullptr);
    // A pipe under a shader's name is no source: refused without waiting
    // for a writer (the second name is missing, so no GL call follows).
    ASSERT_EQ(mkfifo((dir + "/pipe.vsh").c_str(), 0600), 0);
    auto made = std::async(std::launch::async, [] { return GxGLProgram::fromFiles("pipe.vsh", "none.fsh"); });
    const bool prompt = made.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    for (int i = 0; !prompt && i < 2 && made.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i)
        if (int fd = open((dir + "/pipe.vsh").c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) close(fd);
    EXPECT_TRUE(prompt) << "waited for a writer";
    EXPECT_EQ(made.get(), nullptr);
}

TEST_F(Engine, TheUniformCacheSkipsARepeatedMatrixAndTheStateCacheSkipsRepeatedState) {
    REQUIRE_GL();
    auto ctx = gl::Context::create();
    ASSERT_TRUE(ctx && ctx->makeCurrent());
    gxGLCacheReset();
    GxShaderCache cache;
    cache.loadDefaultShaders();
    auto p = cache.programForKey(kGxShaderPositionColor);
    p->use();
    mxMat4 m;
    mxMat4SetIdentity(&m);
    uint64_t sent = gl::callCount(gl::Call::UniformMatrix4fv);
    p->setUniformLocationMatrix4fv(p->uniformMVPMatrix(), m.mat, 1);
    p->setUniformLocationMatrix4fv(p->uniformMVPMatrix(), m.mat, 1);
    EXPECT_EQ(gl::callCount(gl::Call::UniformMatrix4fv) - sent, 1u);
    m.mat[13] = 0.5f;
    p->setUniformLocationMatrix4fv(p->uniformMVPMatrix(), m.mat, 1);
    EXPECT_EQ(gl::callCount(gl::Call::UniformMatrix4fv) - sent, 2u);
    // Linked again, the program's uniforms are the GL's defaults: the same
    // matrix is sent again and is what the program holds.
    ASSERT_TRUE(p->link());
    p->updateUniforms();
    p->setUniformLocationMatrix4fv(p->uniformMVPMatrix(), m.mat, 1);
    std::array<float, 16> held{};
    glGetUniformfv(p->program(), p->uniformMVPMatrix(), held.data());
    EXPECT_EQ(held[13], 0.5f) << "the matrix sent before the link reaches the relinked program";
    EXPECT_EQ(held[0], 1.0f);

    struct Step {
        const char* what;
        std::function<void()> call;
        gl::Call counted;
        uint64_t calls;
    };
    GLuint tex = 0;
    gl::GenTextures(1, &tex);
    const Step steps[] = {
        {"same program again", [&] { p->use(); }, gl::Call::UseProgram, 0},
        {"first bind", [&] { gxGLCacheBindTexture(tex); }, gl::Call::BindTexture, 1},
        {"same bind", [&] { gxGLCacheBindTexture(tex); }, gl::Call::BindTexture, 0},
        {"delete", [&] { gxGLCacheDeleteTexture(tex); }, gl::Call::DeleteTextures, 1},
        {"bind after delete", [&] { gxGLCacheBindTexture(tex); }, gl::Call::BindTexture, 1},
        {"blend on", [] { gxGLCacheEnable(kGxGLServerStateBlend); }, gl::Call::Enable, 1},
        {"blend off", [] { gxGLCacheEnable(0); }, gl::Call::Disable, 1},
        {"blend off again", [] { gxGLCacheEnable(0); }, gl::Call::Disable, 0},
        {"three attributes", [] { gxGLCacheEnableAttribs(1 | 2 | 4); }, gl::Call::EnableVertexAttribArray, 3},
        {"drop colour", [] { gxGLCacheEnableAttribs(1 | 4); }, gl::Call::DisableVertexAttribArray, 1},
        {"same blend func",
         [] {
             gxGLCacheBlendFunc(GL_ONE, GL_ZERO);
             gxGLCacheBlendFunc(GL_ONE, GL_ZERO);
         },
         gl::Call::BlendFuncSeparate, 1},
    };
    for (const Step& s : steps) {
        uint64_t before = gl::callCount(s.counted);
        s.call();
        EXPECT_EQ(gl::callCount(s.counted) - before, s.calls) << s.what;
    }
    // Another context has its own cache: the same program name is not "already in use" there.
    auto other = gl::Context::create(ctx);
    ASSERT_TRUE(other && other->makeCurrent());
    uint64_t before = gl::callCount(gl::Call::UseProgram);
    gxGLCacheUseProgram(p->program());
    EXPECT_EQ(gl::callCount(gl::Call::UseProgram) - before, 1u);
    ctx->makeCurrent();
}

// Buffer binds skipped by the state cache never leave the GL bound to
// something other than what the engine asked for: after each step, the GL's
// own bindings are the ones asked, with vertex array objects switching the
// element binding and deletes unbinding.
TEST_F(Engine, TheStateCacheSkipsRepeatedBufferBindsAndFollowsVertexArraysAndDeletes) {
    REQUIRE_GL();
    auto ctx = gl::Context::create();
    ASSERT_TRUE(ctx && ctx->makeCurrent());
    gxGLCacheReset();
    GLuint a = 0, e = 0, e2 = 0, vao = 0, again = 0;
    gl::GenBuffers(1, &a);
    gl::GenBuffers(1, &e);
    gl::GenBuffers(1, &e2);
    const bool arrays = gl::hasVertexArrays();
    if (arrays) gl::GenVertexArrays(1, &vao);
    // Which object is bound is not known after a reset: the default one, said.
    if (arrays) gxGLCacheBindVertexArray(0);
    auto bound = [](GLenum which) {
        GLint b = -1;
        glGetIntegerv(which, &b);
        return b;
    };
    struct Step {
        const char* what;
        std::function<void()> call;
        gl::Call counted;
        uint64_t calls;
        GLint array, element;  // the GL's bindings afterwards
    };
    std::vector<Step> steps = {
        {"first array bind", [&] { gxGLCacheBindBuffer(GL_ARRAY_BUFFER, a); }, gl::Call::BindBuffer, 1, GLint(a), 0},
        {"same array bind", [&] { gxGLCacheBindBuffer(GL_ARRAY_BUFFER, a); }, gl::Call::BindBuffer, 0, GLint(a), 0},
        {"element bind", [&] { gxGLCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e); }, gl::Call::BindBuffer, 1, GLint(a),
         GLint(e)},
        {"same element bind", [&] { gxGLCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e); }, gl::Call::BindBuffer, 0,
         GLint(a), GLint(e)},
    };
    if (arrays) {
        const std::vector<Step> objects = {
            {"a vertex array object has no element buffer yet", [&] { gxGLCacheBindVertexArray(vao); },
             gl::Call::BindVertexArray, 1, GLint(a), 0},
            {"its own element buffer", [&] { gxGLCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e2); }, gl::Call::BindBuffer,
             1, GLint(a), GLint(e2)},
            {"back to the default object and its element buffer", [&] { gxGLCacheBindVertexArray(0); },
             gl::Call::BindVertexArray, 1, GLint(a), GLint(e)},
            {"the default object's element buffer is known", [&] { gxGLCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e); },
             gl::Call::BindBuffer, 0, GLint(a), GLint(e)},
            {"the object again keeps its element buffer", [&] { gxGLCacheBindVertexArray(vao); },
             gl::Call::BindVertexArray, 1, GLint(a), GLint(e2)},
            {"deleting the bound object binds the default one",
             [&] {
                 gxGLCacheDeleteVertexArrays(1, &vao);
                 gxGLCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e);
             },
             gl::Call::BindBuffer, 0, GLint(a), GLint(e)},
        };
        steps.insert(steps.end(), objects.begin(), objects.end());
    }
    const std::vector<Step> deletes = {
        {"deleting the bound array buffer unbinds it",
         [&] {
             gxGLCacheDeleteBuffers(1, &a);
             gxGLCacheBindBuffer(GL_ARRAY_BUFFER, 0);
         },
         gl::Call::BindBuffer, 0, 0, GLint(e)},
        {"a new buffer, maybe under the old name, is bound",
         [&] {
             gl::GenBuffers(1, &again);
             gxGLCacheBindBuffer(GL_ARRAY_BUFFER, again);
         },
         gl::Call::BindBuffer, 1, -2, GLint(e)},
        {"after a reset nothing is taken as bound",
         [&] {
             gxGLCacheReset();
             gxGLCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, e);
         },
         gl::Call::BindBuffer, 1, -2, GLint(e)},
    };
    steps.insert(steps.end(), deletes.begin(), deletes.end());
    for (const Step& s : steps) {
        const uint64_t before = gl::callCount(s.counted);
        s.call();
        EXPECT_EQ(gl::callCount(s.counted) - before, s.calls) << s.what;
        EXPECT_EQ(bound(GL_ARRAY_BUFFER_BINDING), s.array == -2 ? GLint(again) : s.array) << s.what;
        EXPECT_EQ(bound(GL_ELEMENT_ARRAY_BUFFER_BINDING), s.element) << s.what;
    }
    gxGLCacheBindBuffer(GL_ARRAY_BUFFER, 0);
    gxGLCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    for (GLuint b : {e, e2, again}) gxGLCacheDeleteBuffers(1, &b);
}

TEST_F(Engine, AFrameClearedToAColourIsPresentedAsThoseExactPixels) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto view = show(driver, {0, 0, 32, 32});
    ASSERT_TRUE(view);
    driver.settle();  // layout: storage, then a first frame
    ASSERT_EQ(view->surfaceSize(), (ui::Size{32, 32}));
    gl::ClearColor(1, 0.5f, 0, 1);
    GxDirector::sharedDirector().drawScene();
    EXPECT_EQ(view->presentedPixel(0, 0), (Px{255, 128, 0, 255}));
    EXPECT_EQ(view->presentedPixel(31, 31), (Px{255, 128, 0, 255}));
    EXPECT_FALSE(GxDirector::sharedDirector().enableRetinaDisplay(true)) << "a scale-1 screen has no scale 2";
    EXPECT_EQ(GxDirector::sharedDirector().contentScaleFactor(), 1);
    EXPECT_EQ(view->surfaceSize(), (ui::Size{32, 32}));
    auto contents = view->layer().contents();
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->pixelWidth(), 32);
    EXPECT_EQ(contents->pixel(16, 16), (ui::Rgba{255, 128, 0, 255}));
}

TEST_F(Engine, TheDisplayLinkDrawsAFrameOnlyWhenTheSceneMayHaveChanged) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto view = show(driver, {0, 0, 32, 32});
    ASSERT_TRUE(view);
    driver.settle();
    auto& d = GxDirector::sharedDirector();
    auto scene = GxScene::node();
    auto square = GxLayerColor::layerWithColor({255, 0, 0, 255}, 8, 8);
    auto other = GxLayerColor::layerWithColor({0, 0, 255, 255}, 4, 4);
    other->setPosition({20, 20});
    scene->addChild(square);
    d.runWithScene(scene);
    double t = 100;
    auto tick = [&] { d.displayLink()->tick(t += 1.0 / 60); };
    tick();
    ASSERT_EQ(view->presentedPixel(0, 31), (Px{255, 0, 0, 255}));

    // Nothing changes: the frames run (the scheduler ticks) but none is drawn.
    const int drawn = view->framesPresented();
    const unsigned run = d.totalFrames();
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_EQ(view->framesPresented(), drawn);
    EXPECT_EQ(d.totalFrames(), run + 5);

    // Each change is drawn in the next frame, and only there.
    struct Change {
        const char* what;
        std::function<void()> make;
        int x, y;  // a pixel from the top left that shows the change
        Px seen;
    };
    const Change changes[] = {
        {"a move",
         [&] {
             square->setPosition({10, 0});
         },
         12,
         28,
         {255, 0, 0, 255}},
        {"a colour",
         [&] {
             square->setColor({0, 255, 0});
         },
         12,
         28,
         {0, 255, 0, 255}},
        {"an opacity", [&] { square->setOpacity(0); }, 12, 28, {0, 0, 0, 0}},
        {"a child added", [&] { scene->addChild(other); }, 21, 10, {0, 0, 255, 255}},
        {"hidden", [&] { other->setVisible(false); }, 21, 10, {0, 0, 0, 0}},
        {"shown", [&] { other->setVisible(true); }, 21, 10, {0, 0, 255, 255}},
        {"a child removed", [&] { scene->removeChild(other.get(), true); }, 21, 10, {0, 0, 0, 0}},
        {"a size",
         [&] {
             square->setOpacity(255), square->setContentSize({16, 16});
         },
         24,
         20,
         {0, 255, 0, 255}},
    };
    for (const Change& c : changes) {
        const int before = view->framesPresented();
        c.make();
        tick();
        EXPECT_EQ(view->framesPresented(), before + 1) << c.what;
        EXPECT_EQ(view->presentedPixel(c.x, c.y), c.seen) << c.what;
        tick();
        EXPECT_EQ(view->framesPresented(), before + 1) << c.what << ": drawn once";
    }

    // A scheduled update that moves a node draws every frame it moves.
    float x = 0;
    square->schedule("slide", [&](float) { square->setPosition({x += 1, 0}); });
    tick();  // the timer arms on its first frame
    const int sliding = view->framesPresented();
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(view->framesPresented(), sliding + 3);
    square->unschedule("slide");
    tick();
    const int still = view->framesPresented();
    tick();
    EXPECT_EQ(view->framesPresented(), still);

    // A frame asked for directly is drawn whatever changed; so is the first
    // frame of a new start.
    d.drawScene();
    EXPECT_EQ(view->framesPresented(), still + 1);
    d.stopAnimation();
    d.startAnimation();
    tick();
    EXPECT_EQ(view->framesPresented(), still + 2);
}

TEST_F(Engine, AFrameEqualToTheShownOneLeavesTheLayerAndTheWindowAlone) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto view = show(driver, {0, 0, 32, 32});
    ASSERT_TRUE(view);
    driver.settle();
    auto& d = GxDirector::sharedDirector();
    auto scene = GxScene::node();
    auto square = GxLayerColor::layerWithColor({255, 0, 0, 255}, 8, 8);
    scene->addChild(square);
    d.runWithScene(scene);
    d.drawScene();
    const int presented = view->framesPresented(), handed = view->framesHandedOver();
    const ui::ImageRef first = view->layer().contents();
    ASSERT_NE(first, nullptr);
    ui::takeLayerTreeChanged();

    // The same picture again: the layer keeps its contents and nothing in
    // the window asks to be drawn.
    d.drawScene();
    EXPECT_EQ(view->framesPresented(), presented + 1);
    EXPECT_EQ(view->framesHandedOver(), handed);
    EXPECT_EQ(view->layer().contents(), first);
    EXPECT_FALSE(ui::takeLayerTreeChanged());

    // One pixel moved is a new picture, shown.
    square->setPosition({1, 0});
    d.drawScene();
    EXPECT_EQ(view->framesHandedOver(), handed + 1);
    EXPECT_TRUE(ui::takeLayerTreeChanged());
    const ui::ImageRef second = view->layer().contents();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pixel(8, 31), (ui::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(second->pixel(0, 31), (ui::Rgba{0, 0, 0, 0}));
    EXPECT_EQ(view->presentedPixel(8, 31), (Px{255, 0, 0, 255}));

    // And back where it was: the picture before this one, shown again.
    square->setPosition({0, 0});
    d.drawScene();
    EXPECT_EQ(view->framesHandedOver(), handed + 2);
    EXPECT_EQ(view->layer().contents()->pixel(0, 31), (ui::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(view->layer().contents()->pixel(8, 31), (ui::Rgba{0, 0, 0, 0}));
}

TEST_F(Engine, AColourLayerFillsItsViewExactlyInBothProjections) {
    REQUIRE_GL();
    for (int projection : {kGxDirectorProjection2D, kGxDirectorProjection3D}) {
        shell::Driver driver({320, 480}, 1);
        auto view = show(driver, {0, 0, 32, 32}, projection);
        ASSERT_TRUE(view);
        driver.settle();
        auto scene = solidScene({255, 0, 0, 255});
        auto half = GxLayerColor::layerWithColor({0, 0, 255, 255}, 16, 32);
        scene->addChild(half);
        auto& d = GxDirector::sharedDirector();
        d.runWithScene(scene);
        unsigned draws = GxEnvironment::shared().drawCounter;
        d.drawScene();
        int red = 0, blue = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                Px p = view->presentedPixel(x, y);
                if (p == Px{255, 0, 0, 255} && x >= 16) ++red;
                if (p == Px{0, 0, 255, 255} && x < 16) ++blue;
            }
        EXPECT_EQ(red, 16 * 32) << "projection " << projection;
        EXPECT_EQ(blue, 16 * 32) << "projection " << projection;
        EXPECT_EQ(GxEnvironment::shared().drawCounter - draws, 2u) << "one draw call per layer";
        d.end();
    }
}

TEST_F(Engine, AtScaleTwoTheRenderbufferHasTwiceThePointsAfterLayout) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 2);
    auto view = show(driver, {0, 0, 32, 48});
    ASSERT_TRUE(view);
    driver.settle();
    EXPECT_EQ(view->surfaceSize(), (ui::Size{32, 48}));
    auto& d = GxDirector::sharedDirector();
    EXPECT_TRUE(d.enableRetinaDisplay(true));
    EXPECT_TRUE(d.enableRetinaDisplay(true)) << "the second request holds at once";
    EXPECT_TRUE(view->needsLayout()) << "a new scale asks for new storage";
    driver.settle();
    EXPECT_EQ(view->surfaceSize(), (ui::Size{64, 96}));
    EXPECT_EQ(view->renderer()->backingWidth(), 64);
    EXPECT_EQ(view->renderer()->backingHeight(), 96);
    EXPECT_EQ(d.winSizeInPixels(), (Size{64, 96}));
    EXPECT_EQ(d.winSize(), (Size{32, 48}));
    auto scene = GxScene::node();
    scene->addChild(GxLayerColor::layerWithColor({0, 255, 0, 255}, 16, 24));
    d.runWithScene(scene);
    d.drawScene();
    EXPECT_EQ(view->presentedPixel(31, 95), (Px{0, 255, 0, 255})) << "16 points are 32 pixels";
    EXPECT_EQ(view->presentedPixel(32, 95), (Px{0, 0, 0, 0}));
    EXPECT_EQ(view->presentedPixel(0, 47), (Px{0, 0, 0, 0})) << "24 points up from the bottom";
    EXPECT_EQ(view->presentedPixel(0, 48), (Px{0, 255, 0, 255}));
    EXPECT_NEAR(d.convertToUI({0, 0.5f}).y, 47, 0);
}

// Laid out to no size, the view has no storage: it reports a surface of no
// size and reads no frames back, until it is given a size again.
TEST_F(Engine, AViewLaidOutToNoSizeHasNoSurfaceUntilItHasASizeAgain) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto view = show(driver, {0, 0, 32, 32});
    ASSERT_TRUE(view);
    auto scene = solidScene({0, 255, 0, 255});
    auto& d = GxDirector::sharedDirector();
    d.runWithScene(scene);
    driver.settle();
    ASSERT_EQ(view->surfaceSize(), (ui::Size{32, 32}));
    for (ui::Rect frame : {ui::Rect{0, 0, 0, 0}, ui::Rect{0, 0, 32, 0}}) {
        SCOPED_TRACE(frame.width());
        view->setFrame(frame);
        driver.settle();
        EXPECT_EQ(view->surfaceSize(), (ui::Size{0, 0}));
        EXPECT_EQ(view->renderer()->backingWidth(), 0);
        EXPECT_FALSE(view->renderer()->isComplete());
        const int presented = view->framesPresented();
        d.drawScene();
        EXPECT_EQ(view->framesPresented(), presented) << "nothing read back";
        EXPECT_EQ(d.winSizeInPixels(), (Size{float(frame.width()), 0}));
    }
    view->setFrame({0, 0, 16, 8});
    driver.settle();
    EXPECT_EQ(view->surfaceSize(), (ui::Size{16, 8}));
    EXPECT_TRUE(view->renderer()->isComplete());
    d.drawScene();
    EXPECT_EQ(view->presentedPixel(15, 7), (Px{0, 255, 0, 255}));
}

// A second director dropped while its view stays in the window: a tap on
// the view reaches nothing that is gone. A delegate that is gone is not
// asked either.
TEST_F(Engine, AViewOrADelegateOutlivingItsDirectorIsNotCalledThroughIt) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto view = GxGLView::viewWithFrame({0, 0, 32, 32}, kGxColorFormatRGBA8);
    ASSERT_TRUE(view);
    driver.window().addSubview(view);
    {
        auto second = std::make_shared<GxDirector>();
        second->setView(view);
        EXPECT_EQ(view->touchDelegate(), second->touchDispatcher().get());
    }
    EXPECT_EQ(view->touchDelegate(), nullptr);
    EXPECT_EQ(driver.tap(ui::Point{10, 10}), view.get());

    struct Counting : GxDirectorDelegate {
        int* calls;
        explicit Counting(int* c) : calls(c) {}
        void updateProjection() override { ++*calls; }
        bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return false; }
    };
    int calls = 0;
    auto& d = GxDirector::sharedDirector();
    auto delegate = std::make_unique<Counting>(&calls);
    d.setDelegate(delegate.get());
    d.setProjection(kGxDirectorProjectionCustom);
    EXPECT_EQ(calls, 1);
    delegate.reset();
    EXPECT_EQ(d.delegate(), nullptr);
    d.setProjection(kGxDirectorProjectionCustom);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(d.shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
    d.setProjection(kGxDirectorProjection2D);
}

// The director's GL settings go to its view's context, not to whichever
// context the caller has current, which is left as it was.
TEST_F(Engine, TheDirectorsGLSettingsGoToItsViewsContextWhateverIsCurrent) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto view = show(driver, {0, 0, 32, 16});
    ASSERT_TRUE(view);
    driver.settle();
    auto& d = GxDirector::sharedDirector();
    auto other = gl::Context::create();
    ASSERT_TRUE(other && other->makeCurrent());
    const auto depthTest = [] {
        GLint on = 0;
        gl::GetIntegerv(GL_DEPTH_TEST, &on);
        return on != 0;
    };
    std::array<GLint, 4> viewport{};
    gl::GetIntegerv(GL_VIEWPORT, viewport.data());
    d.setDepthTest(true);
    d.setProjection(kGxDirectorProjection3D);
    EXPECT_EQ(gl::Context::current(), other.get());
    std::array<GLint, 4> after{};
    gl::GetIntegerv(GL_VIEWPORT, after.data());
    EXPECT_EQ(after, viewport) << "the other context is not touched";
    EXPECT_FALSE(depthTest());
    ASSERT_TRUE(view->context()->makeCurrent());
    EXPECT_TRUE(depthTest());
    gl::GetIntegerv(GL_VIEWPORT, after.data());
    EXPECT_EQ(after, (std::array<GLint, 4>{0, 0, 32, 16}));
    d.setDepthTest(false);
    EXPECT_FALSE(depthTest());
    // Blending turned off goes through the state cache, so turning it on
    // again reaches the GL.
    d.setAlphaBlending(false);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    d.setAlphaBlending(true);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    other.reset();
}

TEST_F(Engine, TheGLViewIsCompositedOverWhatLiesBeneathInASnapshot) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto below = ui::View::create({0, 0, 100, 100});
    below->setBackgroundColor(ui::Color::rgba(0, 0, 1));
    driver.window().addSubview(below);
    auto view = show(driver, {10, 10, 40, 40});
    ASSERT_TRUE(view);
    driver.settle();
    auto scene = GxScene::node();
    auto red = GxLayerColor::layerWithColor({255, 0, 0, 255}, 20, 40);
    scene->addChild(red);
    auto& d = GxDirector::sharedDirector();
    d.runWithScene(scene);
    driver.advance(3.0 / 60);  // the display link draws on the manual clock
    EXPECT_GE(d.totalFrames(), 3u);
    auto shot = driver.snapshot();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixel(20, 30), (ui::Rgba{255, 0, 0, 255})) << "the engine's red half";
    EXPECT_EQ(shot->pixel(40, 30), (ui::Rgba{0, 0, 255, 255})) << "transparent: the blue view shows through";
    EXPECT_EQ(shot->pixel(5, 5), (ui::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(shot->pixel(200, 200), (ui::Rgba{255, 255, 255, 255}));
}

TEST_F(Engine, FramesFollowTheDisplayLinkTimestampsAndPauseStopsTheScheduler) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto view = show(driver, {0, 0, 16, 16});
    ASSERT_TRUE(view);
    driver.settle();
    auto scene = GxScene::node();
    float total = 0;
    scene->schedule("tick:", [&](float dt) { total += dt; });
    auto& d = GxDirector::sharedDirector();
    d.runWithScene(scene);
    auto link = d.displayLink();
    ASSERT_TRUE(link);
    link->tick(10.0);
    EXPECT_EQ(d.dt(), 0) << "no previous frame here: dt 0";
    link->tick(10.5);
    EXPECT_FLOAT_EQ(d.dt(), 0.5f);
    link->tick(10.25);
    EXPECT_EQ(d.dt(), 0) << "time going back gives 0, never less";
    link->tick(10.75);
    EXPECT_FLOAT_EQ(total, 0.5f) << "the timer armed on its first tick";
    d.pause();
    float before = total;
    int presented = view->framesPresented();
    // Paused, the link asks for every 15th refresh: 2 frames in 30.
    for (int i = 1; i <= 30; ++i) d.displayLink()->tick(11 + i * 0.1);
    EXPECT_EQ(view->framesPresented(), presented + 2) << "paused: frames still draw";
    EXPECT_EQ(total, before) << "paused: the scheduler stands";
    d.resume();
    d.displayLink()->tick(14.2);
    EXPECT_NEAR(d.dt(), 0.2f, 1e-5) << "after resume: the time since the last paused frame";
    EXPECT_GT(total, before);
}

// A view made without its surface (a subclass's maker that never set it
// up) has no context: the director takes it and draws nothing into it, and
// a real view after it draws as ever.
TEST_F(Engine, AViewWithoutASurfaceIsTakenAndDrawsNothing) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto& d = GxDirector::sharedDirector();
    auto bare = std::make_shared<GxGLView>(ui::Rect{0, 0, 16, 16});
    driver.window().addSubview(bare);
    d.setView(bare);
    EXPECT_EQ(d.winSize(), (Size{16, 16}));
    auto scene = solidScene({0, 255, 0, 255});
    d.runWithScene(scene);
    d.drawScene();
    driver.settle();
    EXPECT_EQ(bare->framesPresented(), 0);
    auto view = show(driver, {0, 0, 16, 16});
    ASSERT_TRUE(view);
    driver.settle();
    d.drawScene();
    EXPECT_EQ(view->presentedPixel(8, 8), (Px{0, 255, 0, 255}));
    // A scale too large for any window: the viewport is the largest GL takes.
    d.setContentScaleFactor(1e30f);
    d.setProjection(kGxDirectorProjection2D);
    d.setContentScaleFactor(1);
    driver.settle();
    d.drawScene();
    EXPECT_EQ(view->presentedPixel(8, 8), (Px{0, 255, 0, 255}));
    d.setView(bare);
    d.setView(nullptr);
}

TEST_F(Engine, NothingIsReadFromAnIncompleteFramebuffer) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto view = show(driver, {0, 0, 0, 0});
    ASSERT_TRUE(view);
    driver.settle();
    EXPECT_FALSE(view->renderer()->isComplete());
    auto& d = GxDirector::sharedDirector();
    d.runWithScene(GxScene::node());
    d.drawScene();
    EXPECT_EQ(view->framesPresented(), 0);
    EXPECT_EQ(view->layer().contents(), nullptr);
    EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Engine, StatisticsLabelsNeedTheirPictureAndAMissingOneLeavesThemOut) {
    REQUIRE_GL();
    ASSERT_FALSE(GxDirector::statsImagePath().empty()) << "the bundle has fps_images.png";
    // The maker outlives the case's body (the fixture's end makes labels
    // again before the resetter forgets it): it holds its own count.
    auto madeCount = std::make_shared<int>(0);
    GxDirector::setStatsLabelMaker([madeCount](const std::string& text, const std::string& image, int w, int h,
                                               char first) -> std::optional<GxStatsLabel> {
        EXPECT_EQ(w, 12);
        EXPECT_EQ(h, 32);
        EXPECT_EQ(first, '.');
        EXPECT_NE(image.find("fps_images.png"), std::string::npos);
        ++*madeCount;
        auto node = GxNode::node();
        return GxStatsLabel{node, [text](const std::string&) {}, {}};
    });
    shell::Driver driver({320, 480}, 1);
    auto view = show(driver, {0, 0, 16, 16});
    ASSERT_TRUE(view);
    EXPECT_TRUE(GxDirector::sharedDirector().hasStatsLabels());
    EXPECT_EQ(*madeCount, 3);
    GxDirector::sharedDirector().setView(nullptr);

    std::string empty = testsupport::tempDir("bundle");
    const char* old = std::getenv("QUENTA_BUNDLE");
    std::string saved = old ? old : "";
    setenv("QUENTA_BUNDLE", empty.c_str(), 1);
    auto other = GxGLView::viewWithFrame({0, 0, 16, 16}, kGxColorFormatRGBA8);
    ASSERT_TRUE(other);
    GxDirector::sharedDirector().setView(other);
    EXPECT_FALSE(GxDirector::sharedDirector().hasStatsLabels());
    GxDirector::sharedDirector().setDisplayStats(true);
    GxDirector::sharedDirector().drawScene();  // no labels: nothing to draw, nothing breaks
    GxDirector::sharedDirector().setDisplayStats(false);
    setenv("QUENTA_BUNDLE", saved.c_str(), 1);
}

// The statistics as the director draws them with no maker set: the FPS,
// SPF and draws labels cut from the character map's 12 x 32 cells, first
// character '.', at (0, 0), (0, 17) and (0, 34). Each view pixel that one
// label alone covers is compared with the map: white inside a character,
// untouched where the map is clear.
TEST_F(Engine, StatisticsAreDrawnFromTheCharacterMapWithoutAnyMakerSet) {
    REQUIRE_GL();
    auto map = ui::Image::fromFile(GxDirector::statsImagePath()).valueOr(nullptr);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->pixelWidth(), 144);
    const int W = 80, H = 80;
    shell::Driver driver({320, 480}, 1);
    auto view = show(driver, {0, 0, float(W), float(H)});
    ASSERT_TRUE(view);
    driver.settle();
    auto& d = GxDirector::sharedDirector();
    ASSERT_TRUE(d.hasStatsLabels());
    auto scene = GxScene::node();
    auto corner = GxLayerColor::layerWithColor({0, 0, 255, 255}, 4, 4);  // one draw call a frame
    corner->setPosition({float(W - 4), float(H - 4)});
    scene->addChild(corner);
    d.runWithScene(scene);
    d.setDisplayStats(true);
    auto link = d.displayLink();
    ASSERT_TRUE(link);
    // Frames 0.03 s apart: the fifth (0.12 s after the first) shows 5 frames
    // in 0.12 s, no time spent drawing (the clock stands) and one draw.
    for (int i = 0; i < 5; ++i) link->tick(10 + i * 0.03);

    struct Label {
        const char* text;
        int y;  // bottom, points from the bottom
    };
    const Label labels[] = {{"   1", 34}, {"41.7", 0}, {"0.000", 17}};
    // The map's pixel a label puts at view pixel (x, y from the bottom);
    // nullopt where the label does not reach or shows a space.
    auto mapPixel = [&](const Label& l, int x, int y) -> std::optional<ui::Rgba> {
        int cell = x / 12, row = 31 - (y - l.y);
        if (cell >= int(std::strlen(l.text)) || row < 0 || row > 31) return std::nullopt;
        if (l.text[cell] == ' ') return ui::Rgba{};
        return map->pixel((l.text[cell] - '.') * 12 + x % 12, row);
    };
    // Whether the label puts any of the map's ink at (x, y) or next to it
    // (filtering may carry a little of it one pixel over).
    auto inkNear = [&](const Label& l, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                auto p = mapPixel(l, x + dx, y + dy);
                if (p && p->a > 0) return true;
            }
        return false;
    };
    int white = 0, clear = 0;
    for (int y = 0; y < 66; ++y) {
        for (int x = 0; x < 60; ++x) {
            std::optional<ui::Rgba> only;
            int near = 0;
            for (const Label& l : labels) {
                if (inkNear(l, x, y)) ++near, only = mapPixel(l, x, y);
            }
            Px seen = view->presentedPixel(x, H - 1 - y);
            if (near == 0) {
                EXPECT_EQ(seen, (Px{0, 0, 0, 0})) << "nothing drawn at " << x << "," << y;
                ++clear;
            } else if (near == 1 && only && only->a == 255 && only->r == 255) {
                EXPECT_GE(seen[0], 200) << "white of a character at " << x << "," << y;
                ++white;
            }
        }
    }
    EXPECT_GT(white, 40) << "the characters' insides were compared";
    EXPECT_GT(clear, 1000);

    // The picture is kept at 16 bits a pixel, the default format left as it
    // was; labels made again let the old picture go and load it anew.
    auto& cache = GxTextureCache::sharedTextureCache();
    std::weak_ptr<GxTexture2D> picture = cache.textureForKey(GxDirector::statsImagePath());
    ASSERT_FALSE(picture.expired());
    EXPECT_EQ(picture.lock()->pixelFormat(), kGxTexture2DPixelFormat_RGBA4444);
    EXPECT_EQ(GxTexture2D::defaultAlphaPixelFormat(), kGxTexture2DPixelFormat_RGBA8888);
    d.createStatsLabel();
    EXPECT_TRUE(picture.expired()) << "nothing holds the old picture";
    EXPECT_NE(cache.textureForKey(GxDirector::statsImagePath()), nullptr);

    // Turned off: the next frame of the display link takes the overlay away,
    // though nothing in the scene changed.
    link->tick(10 + 5 * 0.03);
    d.setDisplayStats(false);
    link->tick(10 + 6 * 0.03);
    for (int y = 0; y < 66; ++y)
        for (int x = 0; x < 60; ++x) ASSERT_EQ(view->presentedPixel(x, H - 1 - y), (Px{0, 0, 0, 0})) << x << "," << y;
}

// An ended director keeps no statistics labels, and their picture is let go
// with the other textures while the view's context is still current.
TEST_F(Engine, AnEndedDirectorKeepsNoStatisticsLabels) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto view = show(driver, {0, 0, 16, 16});
    ASSERT_TRUE(view);
    auto& d = GxDirector::sharedDirector();
    ASSERT_TRUE(d.hasStatsLabels());
    std::weak_ptr<GxTexture2D> picture =
        GxTextureCache::sharedTextureCache().textureForKey(GxDirector::statsImagePath());
    ASSERT_FALSE(picture.expired());
    d.end();
    EXPECT_EQ(d.openGLView(), nullptr);
    EXPECT_FALSE(d.hasStatsLabels());
    EXPECT_TRUE(picture.expired()) << "nothing holds the picture after the end";
    d.setView(view);
    EXPECT_TRUE(d.hasStatsLabels()) << "a view given again brings them back";
}

// pause and resume tell whoever observes isPaused, once per change, with
// the new value; a removed observer hears nothing more.
TEST_F(Engine, PauseAndResumeTellTheObserversOfIsPaused) {
    auto& d = GxDirector::sharedDirector();
    d.setAnimationInterval(1.0 / 30);
    std::vector<std::string> heard;
    auto first = d.addIsPausedObserver([&](bool paused) {
        heard.push_back(std::string("first ") + (paused ? "paused" : "running"));
        EXPECT_EQ(d.isPaused(), paused) << "told after the change";
    });
    auto second =
        d.addIsPausedObserver([&](bool paused) { heard.push_back(paused ? "second paused" : "second running"); });
    EXPECT_EQ(d.addIsPausedObserver(nullptr), 0u);
    struct Step {
        const char* call;
        std::function<void()> run;
        std::vector<std::string> told;
        double interval;
    };
    const Step steps[] = {
        {"pause", [&] { d.pause(); }, {"first paused", "second paused"}, 0.25},
        {"pause again", [&] { d.pause(); }, {}, 0.25},
        {"resume", [&] { d.resume(); }, {"first running", "second running"}, 1.0 / 30},
        {"resume again", [&] { d.resume(); }, {}, 1.0 / 30},
        {"pause without the first",
         [&] {
             d.removeIsPausedObserver(first);
             d.pause();
         },
         {"second paused"},
         0.25},
        {"resume without either",
         [&] {
             d.removeIsPausedObserver(second);
             d.resume();
         },
         {},
         1.0 / 30},
    };
    for (const Step& s : steps) {
        heard.clear();
        s.run();
        EXPECT_EQ(heard, s.told) << s.call;
        EXPECT_DOUBLE_EQ(d.animationInterval(), s.interval) << s.call;
    }
    // One removed by an observer told before it is not told any more.
    heard.clear();
    uint64_t later = 0;
    d.addIsPausedObserver([&](bool) {
        heard.push_back("remover");
        d.removeIsPausedObserver(later);
    });
    later = d.addIsPausedObserver([&](bool) { heard.push_back("removed"); });
    d.pause();
    EXPECT_EQ(heard, (std::vector<std::string>{"remover"}));
}

// An observer that changes the value back as it is told: the observers after
// it are not told the value that no longer holds after the one that does.
TEST_F(Engine, AnObserverThatUndoesTheChangeLeavesEveryObserverWithTheValueThatHolds) {
    auto& d = GxDirector::sharedDirector();
    for (bool startPaused : {false, true}) {
        SCOPED_TRACE(startPaused ? "resumed and paused again" : "paused and resumed again");
        if (startPaused) d.pause();
        std::vector<bool> first, second;
        const auto undo = d.addIsPausedObserver([&](bool paused) {
            first.push_back(paused);
            if (paused != startPaused) startPaused ? d.pause() : d.resume();
        });
        const auto last = d.addIsPausedObserver([&](bool paused) { second.push_back(paused); });
        startPaused ? d.resume() : d.pause();
        EXPECT_EQ(d.isPaused(), startPaused);
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(second.empty());
        EXPECT_EQ(first.back(), d.isPaused());
        EXPECT_EQ(second.back(), d.isPaused()) << "the last thing it heard is what holds";
        d.removeIsPausedObserver(undo);
        d.removeIsPausedObserver(last);
        d.resume();
    }
}

TEST_F(Engine, ContextsOfOneGroupShareObjectsAndTheConfigurationReadsExtensions) {
    REQUIRE_GL();
    auto a = gl::Context::create();
    ASSERT_TRUE(a);
    auto b = gl::Context::create(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->sharegroup(), a);
    ASSERT_TRUE(b->makeCurrent());
    GLuint tex = 0;
    gl::GenTextures(1, &tex);
    gl::BindTexture(GL_TEXTURE_2D, tex);
    gl::Flush();
    ASSERT_TRUE(a->makeCurrent());
    EXPECT_TRUE(glIsTexture(tex)) << "a texture made in one context of the group is seen in the other";
    auto& conf = GxConfiguration::sharedConfiguration();
    EXPECT_GE(conf.maxTextureSize(), 2048);
    EXPECT_TRUE(conf.supportsNPOT());
    EXPECT_FALSE(conf.checkForGLExtension("GL_OES_vertex_array")) << "a prefix of a name is not the name";
    EXPECT_EQ(GxConfiguration::packVersion("5.0"), 0x05000000u);
    EXPECT_EQ(GxConfiguration::packVersion("4.3.5"), 0x04030500u);
    EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
}

}  // namespace

namespace {
// The presented frame of a white square turned 30 degrees on black, drawn
// by a view with or without samples: how many of its pixels are grey (the
// edge smoothed), and how many are exactly black or white.
struct EdgeCount {
    int grey = 0, pure = 0;
};
EdgeCount drawTurnedSquare(shell::Driver& driver, bool multiSampling, unsigned samples,
                           std::shared_ptr<GxGLView>* out = nullptr) {
    auto view = GxGLView::viewWithFrame({0, 0, 64, 64}, kGxColorFormatRGBA8, 0, false, nullptr, multiSampling, samples);
    EXPECT_NE(view, nullptr);
    if (!view) return {};
    driver.window().addSubview(view);
    auto& d = GxDirector::sharedDirector();
    d.setView(view);
    d.setProjection(kGxDirectorProjection2D);
    driver.settle();
    auto scene = solidScene({0, 0, 0, 255});
    auto square = GxLayerColor::layerWithColor({255, 255, 255, 255}, 30, 30);
    square->setIgnoreAnchorPointForPosition(false);
    square->setPosition({32, 32});
    square->setRotation(30);
    scene->addChild(square);
    d.runWithScene(scene);
    d.drawScene();
    EdgeCount c;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            Px p = view->presentedPixel(x, y);
            EXPECT_EQ(p[3], 255);
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
            if (p[0] == 0 || p[0] == 255)
                ++c.pure;
            else
                ++c.grey;
        }
    if (out) *out = view;
    return c;
}
}  // namespace

TEST_F(Engine, MultisamplingSmoothsATurnedEdgeAndNoSamplesKeepPixelsExact) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    std::shared_ptr<GxGLView> view;
    EdgeCount plain = drawTurnedSquare(driver, false, 0, &view);
    EXPECT_EQ(plain.grey, 0) << "without samples every pixel is in or out";
    EXPECT_FALSE(view->multiSampling());
    EXPECT_EQ(view->maxSamplesAllowed(), 0);
    EXPECT_EQ(view->renderer()->msaaFramebuffer(), 0u);
    GxDirector::sharedDirector().end();

    // Far more samples than any GL allows: the maximum is used.
    EdgeCount smooth = drawTurnedSquare(driver, true, 64, &view);
    if (!view->multiSampling()) GTEST_SKIP() << "no ES 3 context here: no samples, maximum 0";
    ASSERT_GT(view->maxSamplesAllowed(), 1);
    EXPECT_EQ(view->samplesToUse(), unsigned(view->maxSamplesAllowed()));
    EXPECT_EQ(view->requestedSamples(), 64u);
    // Every pixel the edge crosses is grey: a 30-point square turned has an
    // edge of 120 points, so a good hundred of them.
    EXPECT_GT(smooth.grey, 80);
    EXPECT_EQ(smooth.grey + smooth.pure, 64 * 64);
    // A second frame resolves again into the same picture.
    GxDirector::sharedDirector().drawScene();
    int grey = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            Px p = view->presentedPixel(x, y);
            if (p[0] != 0 && p[0] != 255) ++grey;
        }
    EXPECT_EQ(grey, smooth.grey);
    GxDirector::sharedDirector().end();

    // A request below the maximum is kept.
    drawTurnedSquare(driver, true, 2, &view);
    EXPECT_EQ(view->samplesToUse(), 2u);
}

// Presenting discards, after the resolve, what the next frame does not start
// from: the depth, and with samples the multisampled colour unless the back
// buffer is preserved. (Mesa's software renderer keeps a discarded
// attachment's pixels, so the discards are seen in the call count; what the
// pixels show is that none of them comes before the picture is read.)
TEST_F(Engine, PresentingDiscardsWhatTheNextFrameDoesNotStartFrom) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    struct Case {
        bool multiSampling;
        unsigned depth;
        bool preserve;
        uint64_t discards;  // per frame
    };
    const Case cases[] = {
        {false, 0, false, 0},
        {false, GL_DEPTH_COMPONENT16, false, 1},
        {false, GL_DEPTH_COMPONENT16, true, 1},
        {true, 0, false, 1},
        {true, GL_DEPTH_COMPONENT16, false, 1},
        {true, 0, true, 0},
        {true, GL_DEPTH_COMPONENT16, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "samples " << c.multiSampling << ", depth " << c.depth << ", preserve "
                                        << c.preserve);
        auto view = GxGLView::viewWithFrame({0, 0, 64, 64}, kGxColorFormatRGBA8, c.depth, c.preserve, nullptr,
                                            c.multiSampling, 4);
        ASSERT_NE(view, nullptr);
        if (c.multiSampling && !view->multiSampling()) GTEST_SKIP() << "no ES 3 context here: no samples";
        ASSERT_TRUE(view->discardFramebufferSupported()) << "Mesa offers GL_EXT_discard_framebuffer";
        EXPECT_EQ(view->preserveBackbuffer(), c.preserve);
        driver.window().addSubview(view);
        auto& d = GxDirector::sharedDirector();
        d.setView(view);
        d.setProjection(kGxDirectorProjection2D);
        driver.settle();
        auto scene = solidScene({0, 0, 255, 255});
        auto square = GxLayerColor::layerWithColor({255, 0, 0, 255}, 20, 20);
        square->setPosition({10, 30});
        scene->addChild(square);
        d.runWithScene(scene);
        d.drawScene();
        std::vector<Px> first;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) first.push_back(view->presentedPixel(x, y));
        const uint64_t before = gl::callCount(gl::Call::DiscardFramebuffer);
        d.drawScene();
        d.drawScene();
        EXPECT_EQ(gl::callCount(gl::Call::DiscardFramebuffer) - before, 2 * c.discards);
        // Each frame is whole: the same picture, its squares exact.
        std::vector<Px> third;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) third.push_back(view->presentedPixel(x, y));
        EXPECT_EQ(third, first);
        EXPECT_EQ(view->presentedPixel(20, 24), (Px{255, 0, 0, 255}));  // 14 from the top: inside the square
        EXPECT_EQ(view->presentedPixel(50, 50), (Px{0, 0, 255, 255}));
        d.end();
        view->removeFromSuperview();
    }
}

// A preserved back buffer is where the next frame starts: what a frame adds
// without clearing goes over the last one's pixels, with samples too.
TEST_F(Engine, APreservedBackBufferIsWhereTheNextFrameStarts) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    for (bool multiSampling : {false, true}) {
        SCOPED_TRACE(multiSampling ? "with samples" : "without samples");
        auto view = GxGLView::viewWithFrame({0, 0, 32, 32}, kGxColorFormatRGBA8, GL_DEPTH_COMPONENT16, true, nullptr,
                                            multiSampling, 4);
        ASSERT_NE(view, nullptr);
        driver.window().addSubview(view);
        driver.settle();
        ASSERT_TRUE(view->renderer()->isComplete());
        view->context()->makeCurrent();
        gl::BindFramebuffer(GL_FRAMEBUFFER, view->renderer()->drawFramebuffer());
        gl::Viewport(0, 0, 32, 32);
        glDisable(GL_SCISSOR_TEST);
        gl::ClearColor(1, 0, 0, 1);
        gl::Clear(GL_COLOR_BUFFER_BIT);
        view->swapBuffers();
        // The next frame draws only a green corner.
        gl::BindFramebuffer(GL_FRAMEBUFFER, view->renderer()->drawFramebuffer());
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 8, 8);
        gl::ClearColor(0, 1, 0, 1);
        gl::Clear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        view->swapBuffers();
        EXPECT_EQ(view->presentedPixel(2, 29), (Px{0, 255, 0, 255})) << "the new corner (bottom left)";
        EXPECT_EQ(view->presentedPixel(20, 10), (Px{255, 0, 0, 255})) << "the last frame's pixels";
        view->removeFromSuperview();
    }
}

namespace {
class TiltLayer : public GxLayer {
public:
    void accelerometerDidAccelerate(ui::Accelerometer&, const ui::Acceleration& a) override { readings.push_back(a); }
    std::vector<ui::Acceleration> readings;
};
}  // namespace

// The headless driver stands in for the sensor: what it injects reaches the
// running layer of the shown scene at the accelerometer's interval.
TEST_F(Engine, TheHeadlessDriverFeedsInjectedReadingsToTheRunningLayer) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto view = show(driver, {0, 0, 32, 32});
    ASSERT_TRUE(view);
    driver.settle();
    auto scene = GxScene::node();
    auto layer = gxMake<TiltLayer>();
    layer->setIsAccelerometerEnabled(true);
    scene->addChild(layer);
    auto& d = GxDirector::sharedDirector();
    d.runWithScene(scene);
    driver.injectAcceleration(0.5, -1, 0);
    ui::Accelerometer::shared().setUpdateInterval(0.25);
    // The first frame enters the scene; readings follow every quarter second.
    for (int i = 0; i < 65; ++i) driver.advance(1.0 / 60);
    ASSERT_EQ(layer->readings.size(), 4u);
    EXPECT_EQ(layer->readings.back().x, 0.5);
    EXPECT_EQ(layer->readings.back().y, -1);
    d.end();
    EXPECT_EQ(ui::Accelerometer::shared().delegate(), nullptr);
}

namespace {
// A node that draws its atlas's quads with the engine's textured program.
class AtlasDrawing : public GxNode {
public:
    std::shared_ptr<GxTextureAtlas> atlas;
    void draw() override {
        auto program = GxShaderCache::sharedShaderCache().programForKey(kGxShaderPositionTextureColor);
        program->use();
        program->setUniformForModelViewProjectionMatrix();
        gxGLCacheBlendFunc(GL_ONE, GL_ZERO);
        atlas->drawQuads();
    }
};

gxV3F_C4B_T2F_Quad squareAt(float x, float y, float side) {
    const gxColor4B white{255, 255, 255, 255};
    gxV3F_C4B_T2F_Quad q{};
    q.bl = {{x, y, 0}, white, {0, 1}};
    q.br = {{x + side, y, 0}, white, {1, 1}};
    q.tl = {{x, y + side, 0}, white, {0, 0}};
    q.tr = {{x + side, y + side, 0}, white, {1, 0}};
    return q;
}

std::shared_ptr<GxTexture2D> opaqueTexture(uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t px[16] = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
    return GxTexture2D::textureWithData(px, kGxTexture2DPixelFormat_RGBA8888, 2, 2, Size{2, 2});
}
}  // namespace

TEST_F(Engine, AnAtlasMadeOnAnotherThreadIsSetUpOnTheRunningThreadAndDraws) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto& d = GxDirector::sharedDirector();
    // The maker waits while the running thread (this one, turning its loop)
    // makes the buffers and the vertex array object.
    auto madeElsewhere = [] {
        std::shared_ptr<GxTextureAtlas> made;
        std::atomic<bool> done{false};
        std::thread maker([&] {
            made = GxTextureAtlas::textureAtlasWithTexture(nullptr, 4);
            done = true;
        });
        const bool ended = foundation::RunLoop::main().runUntil([&] { return done.load(); });
        maker.join();
        EXPECT_TRUE(ended);
        return made;
    };
    // Before the view: no context on the running thread, the first draw sets it up.
    auto before = madeElsewhere();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->VAOName(), 0u);

    auto view = show(driver, {0, 0, 32, 32});
    ASSERT_TRUE(view);
    driver.settle();
    auto after = madeElsewhere();
    ASSERT_TRUE(after);
    if (gl::hasVertexArrays()) {
        EXPECT_NE(after->VAOName(), 0u);
        EXPECT_EQ(after->VAOContext(), view->context().get()) << "made in the view's context, on its thread";
        EXPECT_TRUE(gl::IsVertexArray(after->VAOName()));
    }

    // Red on the left, green on the right, each through its own atlas.
    before->setTexture(opaqueTexture(255, 0, 0));
    after->setTexture(opaqueTexture(0, 255, 0));
    before->updateQuad(squareAt(0, 0, 16), 0);
    after->updateQuad(squareAt(16, 0, 16), 0);
    auto scene = GxScene::node();
    for (const auto& a : {before, after}) {
        auto node = std::make_shared<AtlasDrawing>();
        node->atlas = a;
        scene->addChild(node);
    }
    d.runWithScene(scene);
    // The first frames draw the quads from memory; once settled they are
    // drawn from the buffers, through the vertex array objects.
    const uint64_t bound = gl::callCount(gl::Call::BindVertexArray);
    for (unsigned i = 0; i <= GxTextureAtlas::kSettledDraws + 1; ++i) {
        d.drawScene();
        // Rows from the top: the quads fill the lower half.
        EXPECT_EQ(view->presentedPixel(8, 24), (Px{255, 0, 0, 255})) << "frame " << i;
        EXPECT_EQ(view->presentedPixel(24, 24), (Px{0, 255, 0, 255})) << "frame " << i;
        EXPECT_EQ(view->presentedPixel(8, 8), (Px{0, 0, 0, 0})) << "frame " << i;
    }
    if (gl::hasVertexArrays()) {
        EXPECT_NE(before->VAOName(), 0u) << "set up at its first draw";
        EXPECT_GT(gl::callCount(gl::Call::BindVertexArray), bound);
    }
}

// An atlas let go on another thread has its buffers deleted on the running
// thread, in their own share group: a context of another group current
// there by then keeps its buffers of the same names.
TEST_F(Engine, AnAtlasLetGoElsewhereLeavesAnotherGroupsBuffers) {
    REQUIRE_GL();
    auto mine = gl::Context::create();
    ASSERT_TRUE(mine && mine->makeCurrent());
    auto atlas = GxTextureAtlas::textureAtlasWithTexture(nullptr, 4);
    ASSERT_TRUE(atlas);
    auto other = gl::Context::create();
    ASSERT_TRUE(other && other->makeCurrent());
    GLuint theirs[2] = {0, 0};
    gl::GenBuffers(2, theirs);
    gxGLCacheBindBuffer(GL_ARRAY_BUFFER, theirs[0]);
    gxGLCacheBindBuffer(GL_ARRAY_BUFFER, theirs[1]);
    gxGLCacheBindBuffer(GL_ARRAY_BUFFER, 0);
    bool released = false;
    std::thread([&, gone = std::move(atlas)]() mutable {
        gone.reset();
        performBlock(foundation::RunLoop::main(), [&] { released = true; });
    }).join();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return released; }));
    EXPECT_TRUE(glIsBuffer(theirs[0]) && glIsBuffer(theirs[1])) << "the other group's buffers were deleted";
    gl::DeleteBuffers(2, theirs);
    // With a context of their own group current they are deleted.
    ASSERT_TRUE(mine->makeCurrent());
    atlas = GxTextureAtlas::textureAtlasWithTexture(nullptr, 4);
    ASSERT_TRUE(atlas);
    const uint64_t deletes = gl::callCount(gl::Call::DeleteBuffers);
    released = false;
    std::thread([&, gone = std::move(atlas)]() mutable {
        gone.reset();
        performBlock(foundation::RunLoop::main(), [&] { released = true; });
    }).join();
    ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return released; }));
    EXPECT_EQ(gl::callCount(gl::Call::DeleteBuffers), deletes + 1);
}

// A program that exits with the director drawing (a view, a running scene
// with a touch-enabled layer and a scheduled selector, the display link
// going) and never ends it, ends normally: nothing the process tears down
// last reaches what went before it.
TEST(EngineDeathTest, ExitingWithTheDirectorRunningEndsNormally) {
    REQUIRE_GL();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            shell::Driver driver({320, 480}, 1);
            auto view = GxGLView::viewWithFrame({0, 0, 16, 16}, kGxColorFormatRGBA8);
            if (!view) std::exit(3);
            driver.window().addSubview(view);
            auto& d = GxDirector::sharedDirector();
            d.setView(view);
            d.setDisplayStats(true);
            auto scene = GxScene::node();
            auto layer = GxLayerColor::layerWithColor({0, 0, 255, 255});
            layer->setIsTouchEnabled(true);
            scene->addChild(layer);
            scene->schedule("tick:", [](float) {});
            d.runWithScene(scene);
            driver.settle();
            d.drawScene();
            d.displayLink()->tick(1.0);
            d.displayLink()->tick(1.5);
            std::exit(view->framesPresented() > 0 ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

// What the configuration tells against what GL itself answers: 0 when they
// agree, else the number of the first that differs.
static int configurationDiffersFromGL() {
    GLint size = 0, units = 0;
    gl::GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    gl::GetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    const auto* ext = reinterpret_cast<const char*>(gl::GetString(GL_EXTENSIONS));
    const std::string all = ext ? ext : "";
    const std::string first = all.substr(0, all.find(' '));
    auto& conf = GxConfiguration::sharedConfiguration();
    if (conf.maxTextureSize() != size) return 4;
    if (conf.maxTextureUnits() != units) return 5;
    if (!first.empty() && !conf.checkForGLExtension(first)) return 6;
    return 0;
}

// The configuration first asked for with no context current (a picture
// loaded before the view exists) still tells what GL offers once a context
// is current: what it answered with nothing to ask is not kept.
TEST(EngineDeathTest, TheConfigurationFirstAskedForWithNoContextReadsGLOnceOneIsCurrent) {
    REQUIRE_GL();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            gl::Context::clearCurrent();
            (void)GxConfiguration::sharedConfiguration().maxTextureSize();
            auto ctx = gl::Context::create();
            if (!ctx || !ctx->makeCurrent()) std::exit(3);
            std::exit(configurationDiffersFromGL());
        },
        testing::ExitedWithCode(0), "");
}

// Laid out larger than GL gives storage for, or to a size that is no
// number, the view has no surface, as at no size: the old storage is not
// shown under the new size.
TEST_F(Engine, AViewLaidOutBeyondWhatGLStoresHasNoSurfaceUntilASizeFits) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto view = show(driver, {0, 0, 32, 32});
    ASSERT_TRUE(view);
    auto scene = solidScene({0, 255, 0, 255});
    auto& d = GxDirector::sharedDirector();
    d.runWithScene(scene);
    driver.settle();
    ASSERT_EQ(view->surfaceSize(), (ui::Size{32, 32}));
    GLint maxSide = 0;
    gl::GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSide);
    ASSERT_GT(maxSide, 0);
    // 2^32 + 16 pixels is not 16 pixels.
    for (double side : {double(maxSide) + 1, 4294967312.0, 1e300, std::nan("")}) {
        SCOPED_TRACE(side);
        view->setFrame({0, 0, side, 16});
        driver.settle();
        EXPECT_EQ(view->surfaceSize(), (ui::Size{0, 0}));
        EXPECT_FALSE(view->renderer()->isComplete());
        EXPECT_EQ(view->layer().contents(), nullptr) << "the last frame is not shown stretched";
        const int presented = view->framesPresented();
        d.drawScene();
        EXPECT_EQ(view->framesPresented(), presented) << "nothing read back";
    }
    view->setFrame({0, 0, 16, 8});
    driver.settle();
    EXPECT_EQ(view->surfaceSize(), (ui::Size{16, 8}));
    EXPECT_TRUE(view->renderer()->isComplete());
    d.drawScene();
    EXPECT_EQ(view->presentedPixel(15, 7), (Px{0, 255, 0, 255}));
}

namespace {
// A node that makes a call as it enters or as it draws.
class Hook : public GxNode {
public:
    std::function<void()> atEnter, atDraw;
    void onEnter() override {
        GxNode::onEnter();
        if (auto s = std::move(atEnter)) s();
    }
    void draw() override {
        if (auto s = std::move(atDraw)) s();
    }
};
}  // namespace

// A node that ends the director, or takes its view away, as it enters or
// draws: the frame is finished without the view (it is handed nothing), and
// the director runs a scene again when given a view.
TEST_F(Engine, ADirectorEndedOrLeftWithoutAViewInsideAFrameFinishesItAndRunsAgain) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto& d = GxDirector::sharedDirector();
    for (bool inDraw : {false, true})
        for (bool ends : {true, false}) {
            SCOPED_TRACE(std::string(inDraw ? "draw" : "enter") + (ends ? " ends" : " drops the view"));
            auto view = show(driver, {0, 0, 16, 16});
            ASSERT_TRUE(view);
            driver.settle();
            const int presented = view->framesPresented();
            {
                // Only the director holds the scene.
                auto scene = GxScene::node();
                auto hook = gxMake<Hook>();
                scene->addChild(hook);
                scene->addChild(GxLayerColor::layerWithColor({255, 0, 0, 255}));
                auto act = [&d, ends] { ends ? d.end() : d.setView(nullptr); };
                (inDraw ? hook->atDraw : hook->atEnter) = act;
                d.runWithScene(scene);
            }
            d.drawScene();
            EXPECT_EQ(d.openGLView(), nullptr);
            EXPECT_EQ(view->framesPresented(), presented);
            EXPECT_EQ(d.runningScene() == nullptr, ends);
            d.end();
            auto again = show(driver, {0, 0, 16, 16});
            ASSERT_TRUE(again);
            auto scene = solidScene({0, 255, 0, 255});
            d.runWithScene(scene);
            driver.settle();
            d.drawScene();
            EXPECT_EQ(again->presentedPixel(8, 8), (Px{0, 255, 0, 255}));
            d.end();
        }
}

// A scheduled update that throws ends its frame, and the frame is over all
// the same: the director ended after it lets its GL state go at once, not
// at the end of a frame that never comes, and draws its next scene in a
// new view.
TEST_F(Engine, AFrameEndedByAnUpdateThatThrowsLetsTheDirectorDrawInANewView) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto& d = GxDirector::sharedDirector();
    auto view = show(driver, {0, 0, 16, 16});
    ASSERT_TRUE(view);
    driver.settle();
    {
        auto scene = solidScene({255, 0, 0, 255});
        d.runWithScene(scene);
    }
    const auto thrower = std::make_shared<int>(0);
    d.scheduler()->scheduleUpdateForTarget(
        thrower, [](float) { throw std::runtime_error("update failed"); }, 0, false);
    EXPECT_THROW(d.drawScene(), std::runtime_error);
    d.scheduler()->unscheduleUpdateForTarget(thrower.get());
    d.end();
    EXPECT_EQ(mxGLStackDepth(MX_GL_MODELVIEW), 0) << "the ended director's GL state goes at once";
    auto again = show(driver, {0, 0, 16, 16});
    ASSERT_TRUE(again);
    auto scene = solidScene({0, 255, 0, 255});
    d.runWithScene(scene);
    driver.settle();
    d.drawScene();
    EXPECT_EQ(again->presentedPixel(8, 8), (Px{0, 255, 0, 255}));
    EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
    d.end();
}

// A view taken away and another given later (ended in between or not): the
// new view's scene draws with programs of its own context, not with ones
// made meanwhile for the context that was current then.
TEST_F(Engine, AViewGivenAfterTheDirectorWasLeftWithoutOneDrawsWithItsOwnPrograms) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto& d = GxDirector::sharedDirector();
    for (bool endBetween : {false, true}) {
        SCOPED_TRACE(endBetween ? "ended in between" : "not ended");
        auto view = show(driver, {0, 0, 16, 16});
        ASSERT_TRUE(view);
        driver.settle();
        {
            auto scene = solidScene({255, 0, 0, 255});
            d.runWithScene(scene);
        }
        d.drawScene();
        d.setView(nullptr);
        if (endBetween) d.end();
        auto again = show(driver, {0, 0, 16, 16});
        ASSERT_TRUE(again);
        auto scene = solidScene({0, 255, 0, 255});
        if (endBetween)
            d.runWithScene(scene);
        else
            d.replaceScene(scene);
        driver.settle();
        d.drawScene();
        EXPECT_EQ(again->presentedPixel(8, 8), (Px{0, 255, 0, 255}));
        EXPECT_EQ(gl::GetError(), GLenum(GL_NO_ERROR));
        d.end();
    }
}

// A view handed to the director by a node as it enters or draws: the frame
// under way finishes, and the next one shows the scene in the new view,
// with its projection.
TEST_F(Engine, AViewHandedOverInsideAFrameShowsTheSceneFromTheNextFrame) {
    REQUIRE_GL();
    shell::Driver driver({320, 480}, 1);
    auto& d = GxDirector::sharedDirector();
    for (bool inDraw : {false, true}) {
        SCOPED_TRACE(inDraw ? "draw" : "enter");
        auto view = show(driver, {0, 0, 16, 16});
        ASSERT_TRUE(view);
        // In the first view's group: the scene's programs serve both.
        auto other = GxGLView::viewWithFrame({0, 0, 16, 16}, kGxColorFormatRGBA8, 0, false, view->context());
        ASSERT_TRUE(other);
        driver.window().addSubview(other);
        driver.settle();
        const int presented = view->framesPresented();
        {
            auto scene = GxScene::node();
            auto hook = gxMake<Hook>();
            scene->addChild(hook);
            scene->addChild(GxLayerColor::layerWithColor({0, 255, 0, 255}, 4, 4));
            (inDraw ? hook->atDraw : hook->atEnter) = [&d, &other] { d.setView(other); };
            d.runWithScene(scene);
        }
        d.drawScene();
        EXPECT_EQ(d.openGLView(), other);
        EXPECT_EQ(view->framesPresented(), presented);
        d.drawScene();
        // Rows counted from the top: the 4 x 4 layer is in the bottom left.
        EXPECT_EQ(other->presentedPixel(2, 13), (Px{0, 255, 0, 255}));
        EXPECT_EQ(other->presentedPixel(6, 13)[1], 0) << "the layer is 4 points wide";
        EXPECT_EQ(other->presentedPixel(2, 9)[1], 0) << "and 4 points high";
        d.end();
    }
}
