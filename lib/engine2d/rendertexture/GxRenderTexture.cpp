#include "lib/engine2d/rendertexture/GxRenderTexture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "lib/engine2d/director/GxDirector.h"
#include "lib/engine2d/gles/GxConfiguration.h"
#include "lib/engine2d/mathlib/Mat4.h"
#include "lib/engine2d/mathlib/MatrixStack.h"
#include "lib/engine2d/nodes/GxEnvironment.h"
#include "lib/engine2d/sprites/GxSprite.h"
#include "lib/engine2d/support/GxSceneChanges.h"
#include "lib/engine2d/textures/GxTexture2D.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/gl/Context.h"
#include "platform/gl/GL.h"
#include "platform/ui/Image.h"

namespace engine2d {

namespace {
// The formats a framebuffer can draw into. An alpha-only or luminance
// texture, or a compressed one, would make a render texture that never holds
// anything.
bool drawableFormat(int format) {
    switch (format) {
        case kGxTexture2DPixelFormat_RGBA8888:
        case kGxTexture2DPixelFormat_RGB565:
        case kGxTexture2DPixelFormat_RGB888:
        case kGxTexture2DPixelFormat_RGBA4444:
        case kGxTexture2DPixelFormat_RGB5A1:
            return true;
        default:
            return false;
    }
}

// A begin under way: the matrix as it would be outside every begin, and the
// one the begin set (that one times the mapping onto its texture).
struct Begun {
    unsigned mode;
    mxMat4 window, set;
};
// The begins under way, of every render texture, innermost last.
std::vector<Begun>& begun() {
    static std::vector<Begun> list;
    return list;
}

// in^-1 by Gauss-Jordan elimination; false for a singular matrix.
bool invert(const mxMat4& in, mxMat4* out) {
    float a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = in.mat[c * 4 + r];
            a[r][c + 4] = r == c ? 1.0f : 0.0f;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        if (std::fabs(a[pivot][c]) < 1e-12f) return false;
        std::swap(a[c], a[pivot]);
        const float d = a[c][c];
        for (float& v : a[c]) v /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const float f = a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->mat[c * 4 + r] = a[r][c + 4];
    return true;
}
}  // namespace

std::shared_ptr<GxRenderTexture> GxRenderTexture::renderTextureWithWidth(int w, int h, int pixelFormat) {
    return gxMake<GxRenderTexture>(w, h, pixelFormat);
}

GxRenderTexture::~GxRenderTexture() {
    // Let go of between begin and end: what it began is ended, so the
    // window gets its framebuffer, viewport and matrix back.
    while (!outside_.empty()) end();
    // A framebuffer is its own context's alone (not its share group's): it
    // is deleted there, not under the same name in whatever context is
    // current. One outliving its context went with it.
    auto owner = fboContext_.lock();
    if (!fbo_ || !owner) return;
    gl::Context* previous = gl::Context::current();
    if (previous != owner.get() && !owner->makeCurrent()) return;
    gl::DeleteFramebuffers(1, &fbo_);
    if (previous == owner.get()) return;
    if (previous)
        previous->makeCurrent();
    else
        gl::Context::clearCurrent();
}

bool GxRenderTexture::init(int w, int h, int pixelFormat) {
    if (!GxNode::init()) return false;
    if (w <= 0 || h <= 0) {
        foundation::warn("engine2d: GxRenderTexture: no texture of %d x %d points", w, h);
        return false;
    }
    if (!gl::Context::current()) return false;
    const int bpp = GxTexture2D::bitsPerPixelForFormat(pixelFormat);
    if (bpp <= 0 || !drawableFormat(pixelFormat)) {
        foundation::warn("engine2d: GxRenderTexture: invalid pixel format %d", pixelFormat);
        return false;
    }
    const float scale = GxEnvironment::shared().contentScaleFactor;
    const float cw = float(w) * scale, ch = float(h) * scale;
    // The size is checked before anything is allocated or asked of the GL
    // (a side beyond the GL's maximum is refused in floating point, before
    // it could overflow an integer).
    const float side = float(GxTexture2D::maxTextureSide());
    if (!(cw <= side && ch <= side)) {
        GxTexture2D::checkTextureSize(uint64_t(std::min(cw, 1e12f)), uint64_t(std::min(ch, 1e12f)), bpp,
                                      "GxRenderTexture");
        return false;
    }
    unsigned pw = unsigned(cw), ph = unsigned(ch);
    if (!GxConfiguration::sharedConfiguration().supportsNPOT()) {
        pw = gxNextPowerOfTwo(pw);
        ph = gxNextPowerOfTwo(ph);
    }
    // The zeros below are 4 bytes a pixel whatever the format.
    if (!GxTexture2D::checkTextureSize(pw, ph, std::max(bpp, 32), "GxRenderTexture")) return false;
    GLint oldFBO = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFBO);
    std::vector<uint8_t> zeros;
    try {
        zeros.assign(size_t(pw) * ph * 4, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    texture_ = GxTexture2D::textureWithData(zeros.data(), pixelFormat, pw, ph, Size{std::floor(cw), std::floor(ch)});
    if (!texture_) return false;
    pixelFormat_ = pixelFormat;
    gl::GenFramebuffers(1, &fbo_);
    fboContext_ = gl::Context::current()->shared_from_this();
    gl::BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_->name(), 0);
    texture_->setAliasTexParameters();
    if (gl::CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        foundation::warn("engine2d: GxRenderTexture: the GL cannot draw into a texture of pixel format %d",
                         pixelFormat);
        gl::BindFramebuffer(GL_FRAMEBUFFER, GLuint(oldFBO));
        gl::DeleteFramebuffers(1, &fbo_);
        fbo_ = 0;
        fboContext_.reset();
        texture_.reset();
        return false;
    }
    sprite_ = GxSprite::spriteWithTexture(texture_);
    if (sprite_) {
        addChild(sprite_);
        sprite_->setScaleY(-1);
        sprite_->setBlendFunc(gxBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
    }
    gl::BindFramebuffer(GL_FRAMEBUFFER, GLuint(oldFBO));
    return true;
}

bool GxRenderTexture::ownContextCurrent() const {
    const gl::Context* current = gl::Context::current();
    return current && current == fboContext_.lock().get();
}

void GxRenderTexture::begin() {
    Outside& saved = outside_.emplace_back();
    // Its framebuffer's name means another framebuffer, or none, elsewhere.
    if (!ownContextCurrent()) return;
    saved.bound = true;
    mxGLPushMatrix();
    glGetIntegerv(GL_VIEWPORT, saved.viewport);
    Size px = texture_->contentSizeInPixels();
    gl::Viewport(0, 0, GLsizei(px.width), GLsizei(px.height));
    // The window's coordinates map onto the texture. Without a window yet
    // (nothing to map from) the texture keeps its own coordinates.
    Size win = GxDirector::sharedDirector().winSizeInPixels();
    float rx = win.width > 0 && px.width > 0 ? win.width / px.width : 1;
    float ry = win.height > 0 && px.height > 0 ? win.height / px.height : 1;
    mxMat4 ortho;
    mxMat4Ortho(&ortho, -1.0f / rx, 1.0f / rx, -1.0f / ry, 1.0f / ry, -1, 1);
    // Inside another begin the top carries that begin's mapping onto its own
    // texture: it is taken out, so this texture gets the window's
    // coordinates mapped once, at its own scale.
    const unsigned mode = mxGLCurrentMode();
    Begun now{mode, {}, {}};
    mxGLCopyTop(mode, &now.window);
    auto& list = begun();
    mxMat4 undo;
    if (!list.empty() && list.back().mode == mode && invert(list.back().set, &undo)) {
        mxMat4 within;
        mxMat4Product(&within, &undo, &now.window);
        mxMat4Product(&now.window, &list.back().window, &within);
    }
    mxMat4Product(&now.set, &now.window, &ortho);
    mxGLSetIdentity();
    mxGLMultiplyTop(&now.set);
    list.push_back(now);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved.fbo);
    gl::BindFramebuffer(GL_FRAMEBUFFER, fbo_);
}

void GxRenderTexture::beginWithClear(float r, float g, float b, float a) {
    begin();
    if (!outside_.back().bound) return;
    float old[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, old);
    gl::ClearColor(r, g, b, a);
    gl::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl::ClearColor(old[0], old[1], old[2], old[3]);
}

void GxRenderTexture::end() {
    if (outside_.empty()) return;  // no begin to end
    const Outside saved = outside_.back();
    outside_.pop_back();
    if (!saved.bound) return;
    mxGLPopMatrix();
    if (!begun().empty()) begun().pop_back();
    // Ended under another context, what was bound in its own is not there.
    if (!ownContextCurrent()) return;
    gxNoteSceneChange();
    gl::BindFramebuffer(GL_FRAMEBUFFER, GLuint(saved.fbo));
    auto& director = GxDirector::sharedDirector();
    Size win = director.winSizeInPixels();
    // Inside another begin (of this render texture or another one) the
    // viewport is that texture's again, not the window's.
    if (win.width > 0 && win.height > 0 && begun().empty())
        director.setProjection(director.projection());
    else
        gl::Viewport(saved.viewport[0], saved.viewport[1], saved.viewport[2], saved.viewport[3]);
}

void GxRenderTexture::clear(float r, float g, float b, float a) {
    gxNoteSceneChange();
    beginWithClear(r, g, b, a);
    end();
}

std::shared_ptr<ui::Image> GxRenderTexture::newImage() {
    if (!texture_ || !ownContextCurrent()) return nullptr;
    Size s = texture_->contentSizeInPixels();
    const int w = int(s.width), h = int(s.height);
    if (w <= 0 || h <= 0) return nullptr;
    std::vector<uint8_t> pixels, flipped;
    try {
        pixels.assign(size_t(w) * 4 * size_t(h), 0);
        flipped.assign(pixels.size(), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    begin();
    gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl::ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    end();
    // GL rows run bottom-up; pictures run top-down.
    const size_t row = size_t(w) * 4;
    for (int y = 0; y < h; ++y) std::memcpy(&flipped[size_t(y) * row], &pixels[size_t(h - 1 - y) * row], row);
    // The pixels are premultiplied already; the picture takes straight RGBA.
    for (size_t i = 0; i < flipped.size(); i += 4) {
        unsigned a = flipped[i + 3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c) flipped[i + c] = uint8_t(std::min(255u, (flipped[i + c] * 255u + a / 2) / a));
    }
    return ui::Image::fromRgba(w, h, flipped.data());
}

std::shared_ptr<ui::Image> GxRenderTexture::getUIImage() {
    auto img = newImage();
    return img ? img->withScale(GxEnvironment::shared().contentScaleFactor) : nullptr;
}

bool GxRenderTexture::saveToFile(const std::string& name, int format) {
    std::string path = foundation::joinPath(foundation::documentsDir(), name);
    auto img = getUIImage();
    if (!img) return false;
    std::vector<uint8_t> data;
    if (format == kGxImageFormatPNG)
        data = img->encodePNG();
    else if (format == kGxImageFormatJPEG)
        data = img->encodeJPEG(0.9);
    if (data.empty()) return false;
    foundation::createDirectories(foundation::documentsDir());
    return foundation::writeFileAtomically(path, std::string(data.begin(), data.end()));
}

}  // namespace engine2d
