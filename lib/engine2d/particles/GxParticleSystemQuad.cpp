#include "lib/engine2d/particles/GxParticleSystemQuad.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <new>

#include "lib/engine2d/director/GxDirector.h"
#include "lib/engine2d/gles/GxGLProgram.h"
#include "lib/engine2d/gles/GxGLStateCache.h"
#include "lib/engine2d/nodes/GxEnvironment.h"
#include "lib/engine2d/particles/GxParticleBatchNode.h"
#include "lib/engine2d/sprites/GxSpriteFrame.h"
#include "lib/engine2d/support/GxThreadBlocks.h"
#include "lib/engine2d/textures/GxTexture2D.h"
#include "lib/engine2d/textures/GxTextureAtlas.h"
#include "platform/foundation/Log.h"
#include "platform/gl/Context.h"
#include "platform/gl/GL.h"

namespace engine2d {

GxParticleSystemQuad::GxParticleSystemQuad() = default;

GxParticleSystemQuad::~GxParticleSystemQuad() { deleteBuffers(); }

bool GxParticleSystemQuad::initWithTotalParticles(unsigned n) {
    if (!GxParticleSystem::initWithTotalParticles(n)) return false;
    if (!allocMemory()) return false;
    initIndices();
    initVAO();
    if (gl::Context::current())
        shaderProgram_ = GxShaderCache::sharedShaderCache().programForKey(kGxShaderPositionTextureColor);
    return true;
}

bool GxParticleSystemQuad::allocMemory() {
    try {
        quads_.assign(totalParticles_, gxV3F_C4B_T2F_Quad{});
        indices_.assign(size_t(totalParticles_) * 6, 0);
    } catch (const std::bad_alloc&) {
        quads_.clear();
        quads_.shrink_to_fit();
        indices_.clear();
        indices_.shrink_to_fit();
        return false;
    }
    return true;
}

void GxParticleSystemQuad::initIndices() {
    for (unsigned i = 0; i < totalParticles_ && size_t(i) * 6 + 5 < indices_.size(); ++i) {
        const uint16_t b = uint16_t(i * 4);
        uint16_t* p = &indices_[size_t(i) * 6];
        p[0] = b;
        p[1] = uint16_t(b + 1);
        p[2] = uint16_t(b + 2);
        p[3] = uint16_t(b + 3);
        p[4] = uint16_t(b + 2);
        p[5] = uint16_t(b + 1);
    }
}

namespace {
// The share group of the calling thread's current context; none without one.
std::shared_ptr<gl::Context> currentGroup() {
    gl::Context* c = gl::Context::current();
    return c ? c->sharegroup() : nullptr;
}
}  // namespace

// The vertex and index buffers of the current capacity, in the group of the
// current context. GLES 2 here has no vertex array objects: draw() sets the
// attribute layout each time. Without a context the buffers there are let
// go, and the next upload or draw makes them.
void GxParticleSystemQuad::initVAO() {
    deleteBuffers();
    auto group = currentGroup();
    if (!group || quads_.empty()) return;
    gl::GenBuffers(2, buffersVBO_);
    buffersGroup_ = group;
    buffersQuads_ = quads_.size();
    gxGLCacheBindBuffer(GL_ARRAY_BUFFER, buffersVBO_[0]);
    gl::BufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(gxV3F_C4B_T2F_Quad) * quads_.size()), quads_.data(),
                   GL_DYNAMIC_DRAW);
    gxGLCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffersVBO_[1]);
    gl::BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(sizeof(uint16_t) * indices_.size()), indices_.data(),
                   GL_STATIC_DRAW);
    gxGLCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gxGLCacheBindBuffer(GL_ARRAY_BUFFER, 0);
}

bool GxParticleSystemQuad::buffersFit() const {
    if (!buffersVBO_[0] || buffersQuads_ != quads_.size()) return false;
    auto group = buffersGroup_.lock();
    return group && group == currentGroup();
}

void GxParticleSystemQuad::deleteBuffers() {
    if (!buffersVBO_[0] && !buffersVBO_[1]) return;
    const std::array<unsigned, 2> names = {buffersVBO_[0], buffersVBO_[1]};
    std::weak_ptr<gl::Context> owner = buffersGroup_;
    buffersVBO_[0] = buffersVBO_[1] = 0;
    buffersQuads_ = 0;
    buffersGroup_.reset();
    // Only a context of their own group may delete them: another one's
    // buffers of the same names are other buffers.
    auto release = [names, owner] {
        auto group = owner.lock();
        if (group && group == currentGroup()) gxGLCacheDeleteBuffers(2, names.data());
    };
    auto group = owner.lock();
    if (!group) return;  // they went with their contexts
    if (group == currentGroup())
        release();
    else
        performBlock(GxDirector::sharedRunningThread(), release, false);
}

bool GxParticleSystemQuad::setTotalParticles(unsigned n) {
    if (!capacityMayChange()) return false;
    if (n <= allocatedParticles_) {
        // Storage of its own made back outside a batch node holds only the
        // capacity of that moment; a raise within the records regrows it.
        if (!batchNodeSet_ && quads_.size() < n) return growOwnStorage(n);
        setTotalWithinAllocated(n);
        return true;
    }
    if (n > kMaxParticles) {
        foundation::warn("engine2d: GxParticleSystemQuad: %u particles is more than %u", n, kMaxParticles);
        return false;
    }
    try {
        std::vector<sGxParticle> particles(n);
        std::vector<gxV3F_C4B_T2F_Quad> quads(n);
        std::vector<uint16_t> indices(size_t(n) * 6);
        particles_.swap(particles);
        quads_.swap(quads);
        indices_.swap(indices);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The live particles are wiped; the next step retires them.
    allocatedParticles_ = totalParticles_ = n;
    initIndices();
    initVAO();
    if (texture_) initTexCoordsWithRect(textureRect_);
    return true;
}

bool GxParticleSystemQuad::growOwnStorage(unsigned n) {
    const size_t had = quads_.size();
    try {
        quads_.resize(n);
        indices_.resize(size_t(n) * 6);
    } catch (const std::bad_alloc&) {
        quads_.resize(had);
        indices_.resize(had * 6);
        return false;
    }
    // The new quads take the texture rectangle the others have.
    if (had > 0)
        for (size_t i = had; i < n; ++i) {
            quads_[i].bl.texCoords = quads_[0].bl.texCoords;
            quads_[i].br.texCoords = quads_[0].br.texCoords;
            quads_[i].tl.texCoords = quads_[0].tl.texCoords;
            quads_[i].tr.texCoords = quads_[0].tr.texCoords;
        }
    setTotalWithinAllocated(n);
    initIndices();
    initVAO();
    if (had == 0 && texture_) initTexCoordsWithRect(textureRect_);
    return true;
}

void GxParticleSystemQuad::setTexture(std::shared_ptr<GxTexture2D> texture) {
    Rect r;
    if (texture) r.size = texture->contentSize();
    setTextureWithRect(std::move(texture), r);
}

void GxParticleSystemQuad::setTextureWithRect(std::shared_ptr<GxTexture2D> texture, Rect rect) {
    unsigned oldName = texture_ ? texture_->name() : 0, newName = texture ? texture->name() : 0;
    if (!texture_ || !texture || oldName != newName) GxParticleSystem::setTexture(std::move(texture));
    initTexCoordsWithRect(rect);
}

void GxParticleSystemQuad::initTexCoordsWithRect(Rect r) {
    textureRect_ = r;
    const float scale = GxEnvironment::shared().contentScaleFactor;
    r = Rect{{r.origin.x * scale, r.origin.y * scale}, {r.size.width * scale, r.size.height * scale}};
    float wide = texture_ ? float(texture_->pixelsWide()) : r.size.width;
    float high = texture_ ? float(texture_->pixelsHigh()) : r.size.height;
    if (wide <= 0) wide = 1;
    if (high <= 0) high = 1;
    const float left = r.origin.x / wide, bottom = r.origin.y / high + r.size.height / high;
    const float right = left + r.size.width / wide, top = r.origin.y / high;

    gxV3F_C4B_T2F_Quad* quads = nullptr;
    unsigned count = totalParticles_;
    if (batchNodeSet_) {
        auto batch = batchNode_.lock();
        if (!batch) return;
        auto& atlas = batch->textureAtlas();
        if (size_t(atlasIndex_) + count > atlas->capacity()) return;
        quads = atlas->quads() + atlasIndex_;
    } else {
        if (quads_.size() < count) return;
        quads = quads_.data();
    }
    for (unsigned i = 0; i < count; ++i) {
        quads[i].bl.texCoords = {left, bottom};
        quads[i].br.texCoords = {right, bottom};
        quads[i].tl.texCoords = {left, top};
        quads[i].tr.texCoords = {right, top};
    }
}

void GxParticleSystemQuad::setDisplayFrame(const std::shared_ptr<GxSpriteFrame>& frame) {
    if (!frame) return;
    auto t = frame->texture();
    if (!t) return;
    if (!texture_ || t->name() != texture_->name()) setTexture(std::move(t));
}

void GxParticleSystemQuad::updateQuadWithParticle(sGxParticle& p, Point pos) {
    gxV3F_C4B_T2F_Quad* quad = nullptr;
    if (batchNodeSet_) {
        auto batch = batchNode_.lock();
        if (!batch) return;
        auto& atlas = batch->textureAtlas();
        const size_t i = size_t(atlasIndex_) + p.quadIndex;
        if (i >= atlas->capacity()) return;
        quad = atlas->quads() + i;
    } else {
        if (particleIdx_ >= quads_.size()) return;
        quad = &quads_[particleIdx_];
    }

    // Truncated to a byte. Colours are not clamped while they change, so a
    // channel past 1 (or below 0) saturates instead of wrapping around.
    auto byte = [](float c) {
        float v = c * 255;
        return uint8_t(v >= 255 ? 255 : v > 0 ? int(v) : 0);
    };
    gxColor4B color{byte(p.color.r), byte(p.color.g), byte(p.color.b), byte(p.color.a)};
    quad->bl.colors = quad->br.colors = quad->tl.colors = quad->tr.colors = color;

    const float h = p.size / 2;
    if (p.rotation != 0) {
        const float x1 = -h, y1 = -h, x2 = h, y2 = h;
        const float r = -gxDegreesToRadians(p.rotation);
        const float cr = std::cos(r), sr = std::sin(r);
        const float ax = x1 * cr - y1 * sr + pos.x, ay = x1 * sr + y1 * cr + pos.y;
        const float bx = x2 * cr - y1 * sr + pos.x, by = x2 * sr + y1 * cr + pos.y;
        const float cx = x2 * cr - y2 * sr + pos.x, cy = x2 * sr + y2 * cr + pos.y;
        const float dx = x1 * cr - y2 * sr + pos.x, dy = x1 * sr + y2 * cr + pos.y;
        quad->bl.vertices.x = ax, quad->bl.vertices.y = ay;
        quad->br.vertices.x = bx, quad->br.vertices.y = by;
        quad->tl.vertices.x = dx, quad->tl.vertices.y = dy;
        quad->tr.vertices.x = cx, quad->tr.vertices.y = cy;
    } else {
        quad->bl.vertices.x = pos.x - h, quad->bl.vertices.y = pos.y - h;
        quad->br.vertices.x = pos.x + h, quad->br.vertices.y = pos.y - h;
        quad->tl.vertices.x = pos.x - h, quad->tl.vertices.y = pos.y + h;
        quad->tr.vertices.x = pos.x + h, quad->tr.vertices.y = pos.y + h;
    }
}

// Without a context current the step's quads wait for the next draw.
void GxParticleSystemQuad::postStep() {
    uploadPending_ = true;
    if (gl::Context::current()) uploadQuads();
}

void GxParticleSystemQuad::uploadQuads() {
    if (!buffersFit()) initVAO();
    if (!buffersVBO_[0]) return;
    if (particleCount_ > 0) {
        gxGLCacheBindBuffer(GL_ARRAY_BUFFER, buffersVBO_[0]);
        gl::BufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(sizeof(gxV3F_C4B_T2F_Quad) * particleCount_), quads_.data());
        gxGLCacheBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    uploadPending_ = false;
}

void GxParticleSystemQuad::draw() {
    if (batchNodeSet_ || !gl::Context::current()) return;
    if (uploadPending_ || !buffersFit()) uploadQuads();
    if (!buffersVBO_[0]) return;
    if (!shaderProgram_)
        shaderProgram_ = GxShaderCache::sharedShaderCache().programForKey(kGxShaderPositionTextureColor);
    if (!shaderProgram_) return;
    gxGLCacheEnable(glServerState_);
    shaderProgram_->use();
    shaderProgram_->setUniformForModelViewProjectionMatrix();
    gxGLCacheBindTexture(texture_ ? texture_->name() : 0);
    gxGLCacheBlendFunc(blendFunc_.src, blendFunc_.dst);

    gxGLCacheBindBuffer(GL_ARRAY_BUFFER, buffersVBO_[0]);
    gxGLCacheEnableAttribs(kGxVertexAttribFlagPosition | kGxVertexAttribFlagColor | kGxVertexAttribFlagTexCoords);
    const GLsizei stride = sizeof(gxV3F_C4B_T2F);
    // Only x and y of each vertex are read; z stays 0.
    gl::VertexAttribPointer(kGxVertexAttribPosition, 2, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<const void*>(offsetof(gxV3F_C4B_T2F, vertices)));
    gl::VertexAttribPointer(kGxVertexAttribColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                            reinterpret_cast<const void*>(offsetof(gxV3F_C4B_T2F, colors)));
    gl::VertexAttribPointer(kGxVertexAttribTexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<const void*>(offsetof(gxV3F_C4B_T2F, texCoords)));
    gxGLCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffersVBO_[1]);
    gl::DrawElements(GL_TRIANGLES, GLsizei(particleIdx_ * 6), GL_UNSIGNED_SHORT, nullptr);
    gxGLCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gxGLCacheBindBuffer(GL_ARRAY_BUFFER, 0);
    ++GxEnvironment::shared().drawCounter;
}

void GxParticleSystemQuad::setBatchNode(const std::shared_ptr<GxParticleBatchNode>& batchNode) {
    const bool wasInBatch = batchNodeSet_;
    auto old = batchNode_.lock();
    if (batchNode.get() == old.get() && wasInBatch == (batchNode != nullptr)) return;
    GxParticleSystem::setBatchNode(batchNode);

    if (!batchNode) {
        // Back to drawing on its own: storage of its own again.
        if (!allocMemory()) return;
        initIndices();
        setTexture(old ? old->texture() : texture_);
        initVAO();
    } else if (!wasInBatch) {
        // Its block shows its live particles only: the quads past them are
        // what particles that died left behind, and an invisible system
        // shows none.
        auto& atlas = batchNode->textureAtlas();
        hideQuadsInBatch();
        const unsigned live = visible_ ? std::min(particleCount_, totalParticles_) : 0;
        if (size_t(atlasIndex_) + live <= atlas->capacity() && quads_.size() >= live)
            std::copy_n(quads_.begin(), live, atlas->quads() + atlasIndex_);
        quads_.clear();
        quads_.shrink_to_fit();
        indices_.clear();
        indices_.shrink_to_fit();
        deleteBuffers();
    }
}

}  // namespace engine2d
