#pragma once
// Many textured quads sharing one texture, drawn a run at a time with one
// indexed draw call per 16384 quads; fixed indices turn each quad into two
// triangles. The quads live in a client array. While they change between
// draws they are drawn straight from it: writing a vertex buffer between
// draws costs a software renderer more than the draws themselves. Quads
// that stay as they are through kSettledDraws draws go up to a vertex buffer
// once and are drawn from there until they change again, through a vertex
// array object that holds the buffers' layout. Every mutator checks its
// indices against the quads in use and the capacity: a call out of range is
// refused (false) and changes nothing.
//
// The buffers and the vertex array object are made on the director's
// running thread: an atlas made on another thread (a loader's) sends their
// set-up there and waits for it, unless vertex array objects can be shared
// between contexts. Where no context is current for the set-up (no view
// yet), the first draw makes them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/engine2d/mathlib/Types.h"
#include "lib/engine2d/support/GxSceneChanges.h"

namespace gl {
class Context;
}

namespace engine2d {

class GxTexture2D;

class GxTextureAtlas {
public:
    // 16-bit indices reach 65536 vertices: 16384 quads a draw call. An atlas
    // holds that many unless its owner raises its limit (setMaxCapacity, up
    // to kMaxCapacity: 24 MiB of quads); more quads are drawn in runs of
    // 16384, each from its own place in the vertex buffer.
    static constexpr unsigned kMaxQuadsPerDraw = 16384;
    static constexpr unsigned kMaxCapacity = 16 * kMaxQuadsPerDraw;
    static constexpr unsigned kSettledDraws = 3;

    static std::shared_ptr<GxTextureAtlas> textureAtlasWithFile(const std::string& file, unsigned capacity);
    static std::shared_ptr<GxTextureAtlas> textureAtlasWithTexture(std::shared_ptr<GxTexture2D> texture,
                                                                   unsigned capacity);
    ~GxTextureAtlas();
    GxTextureAtlas(const GxTextureAtlas&) = delete;
    GxTextureAtlas& operator=(const GxTextureAtlas&) = delete;

    unsigned totalQuads() const { return unsigned(totalQuads_); }
    unsigned capacity() const { return capacity_; }
    unsigned maxCapacity() const { return maxCapacity_; }
    void setMaxCapacity(unsigned n) { maxCapacity_ = n < kMaxCapacity ? n : kMaxCapacity; }
    const std::shared_ptr<GxTexture2D>& texture() const { return texture_; }
    void setTexture(std::shared_ptr<GxTexture2D> t) {
        texture_ = std::move(t);
        gxNoteSceneChange();
    }
    // Writable access marks the atlas dirty.
    gxV3F_C4B_T2F_Quad* quads() {
        markChanged();
        return quads_.data();
    }
    const gxV3F_C4B_T2F_Quad& quadAt(unsigned i) const { return quads_[i]; }
    const std::vector<uint16_t>& indices() const { return indices_; }

    // Written here: the batches' sprites write their quads one by one.
    bool updateQuad(const gxV3F_C4B_T2F_Quad& quad, unsigned index) {
        if (index >= capacity_) return refuseUpdate();
        quads_[index] = quad;
        if (index >= totalQuads_) totalQuads_ = size_t(index) + 1;
        markChanged();
        return true;
    }
    bool insertQuad(const gxV3F_C4B_T2F_Quad& quad, unsigned index);
    bool insertQuads(const gxV3F_C4B_T2F_Quad* quads, unsigned index, unsigned amount);
    bool insertQuadFromIndex(unsigned oldIndex, unsigned newIndex);
    bool moveQuadsFromIndex(unsigned oldIndex, unsigned amount, unsigned newIndex);
    bool moveQuadsFromIndex(unsigned oldIndex, unsigned newIndex);
    bool removeQuadAtIndex(unsigned index);
    bool removeQuadsAtIndex(unsigned index, unsigned amount);
    void removeAllQuads() {
        totalQuads_ = 0;
        gxNoteSceneChange();
    }
    bool fillWithEmptyQuadsFromIndex(unsigned index, unsigned amount);
    bool increaseTotalQuadsWith(unsigned amount);
    // False (and the atlas as it was) when the memory cannot be had or the
    // capacity is beyond maxCapacity().
    bool resizeCapacity(unsigned newCapacity);

    void drawQuads() { drawNumberOfQuads(unsigned(totalQuads_), 0); }
    void drawNumberOfQuads(unsigned n) { drawNumberOfQuads(n, 0); }
    void drawNumberOfQuads(unsigned n, unsigned start);

    std::string description() const;

    // The vertex array object (0 while there is none) and its context.
    unsigned VAOName() const { return VAOname_; }
    const gl::Context* VAOContext() const { return VAOcontext_.lock().get(); }

private:
    GxTextureAtlas() = default;
    bool init(std::shared_ptr<GxTexture2D> texture, unsigned capacity);
    void setupIndices();
    // The buffers and the vertex array object, on the running thread.
    void setupVBOandVAO();
    // Makes what is missing of them in the current context.
    void makeBuffersHere();
    void mapBuffers();
    // Whether the buffers are made and belong to the current context's share group.
    bool buffersInCurrentGroup() const;
    // Forgets buffers whose share group is gone (its last context took them).
    void forgetBuffersOfAGoneGroup();
    // Says why updateQuad changes nothing; false.
    bool refuseUpdate() const;
    // The quads changed: drawn from memory until they settle again.
    void markChanged() {
        dirty_ = true;
        gxNoteSceneChange();
    }

    size_t totalQuads_ = 0;
    unsigned capacity_ = 0;
    unsigned maxCapacity_ = kMaxQuadsPerDraw;
    std::vector<gxV3F_C4B_T2F_Quad> quads_;
    std::vector<uint16_t> indices_;
    std::shared_ptr<GxTexture2D> texture_;
    unsigned buffersVBO_[2] = {0, 0};
    unsigned VAOname_ = 0;
    std::weak_ptr<gl::Context> VAOcontext_;
    // The share group the buffers belong to.
    std::weak_ptr<gl::Context> buffersGroup_;
    // The buffers missed a change of capacity (no context was current).
    bool buffersStale_ = false;
    bool dirty_ = false;
    // The vertex buffer holds the quads as they are, and unchanged draws so far.
    bool inBuffer_ = false;
    unsigned unchangedDraws_ = 0;
};

}  // namespace engine2d
