#include "lib/engine2d/textures/GxTextureCache.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "lib/engine2d/director/GxDirector.h"
#include "lib/engine2d/director/GxGLView.h"
#include "lib/engine2d/files/GxFileUtils.h"
#include "lib/engine2d/support/GxThreadBlocks.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Resetters.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/gl/Context.h"
#include "platform/gl/GL.h"
#include "platform/ui/Image.h"

namespace engine2d {

namespace {
std::unique_ptr<GxTextureCache>& shared() {
    static std::unique_ptr<GxTextureCache> instance;
    return instance;
}

// Threads that use the cache first at the same time get the one cache.
foundation::Mutex& sharedMutex() {
    static foundation::Mutex m;
    return m;
}

}  // namespace

GxTextureCache& GxTextureCache::sharedTextureCache() {
    foundation::MutexGuard lock(sharedMutex());
    if (!shared()) {
        shared() = std::make_unique<GxTextureCache>();
        GxDirector::registerCachePurge(GxDirector::CachePurge::Textures, [] { purgeSharedTextureCache(); });
        GxDirector::registerCachePurge(GxDirector::CachePurge::UnusedTextures, [] {
            foundation::MutexGuard lock(sharedMutex());
            if (shared()) shared()->removeUnusedTextures();
        });
        foundation::registerResetter("engine2d.textures", foundation::ResetPhase::Cache,
                                     [] { purgeSharedTextureCache(); });
    }
    return *shared();
}

void GxTextureCache::purgeSharedTextureCache() {
    std::unique_ptr<GxTextureCache> gone;
    {
        foundation::MutexGuard lock(sharedMutex());
        gone = std::move(shared());
    }
    // Let go outside the lock: ending waits for the loads still queued.
}

GxTextureCache::GxTextureCache() = default;

GxTextureCache::~GxTextureCache() {
    // Loads still queued are carried out and answered (nil when one fails):
    // whoever asked hears back even when the cache goes first, as it does
    // when the director ends.
    std::unique_ptr<foundation::SerialQueue> loader;
    {
        foundation::MutexGuard lock(loaderMutex_);
        loader = std::move(loader_);
    }
    if (loader) {
        loader->async([] { gl::Context::clearCurrent(); });
        loader.reset();  // runs what is queued, then ends its thread
    }
    foundation::MutexGuard lock(dictMutex_);
    textures_.clear();
}

std::shared_ptr<GxTexture2D> GxTextureCache::textureForKey(const std::string& key) const {
    foundation::MutexGuard lock(dictMutex_);
    auto it = textures_.find(key);
    if (it == textures_.end() || !it->second->belongsToCurrentGroup()) return nullptr;
    return it->second;
}

std::shared_ptr<GxTexture2D> GxTextureCache::store(const std::string& key, std::shared_ptr<GxTexture2D> t) {
    std::shared_ptr<GxTexture2D> old;  // let go after the lock
    foundation::MutexGuard lock(dictMutex_);
    auto& kept = textures_[key];
    // A texture of another group gives way; its holders keep it.
    if (!kept || !kept->belongsToCurrentGroup()) {
        old = std::move(kept);
        kept = std::move(t);
    }
    return kept;
}

std::shared_ptr<GxTexture2D> GxTextureCache::addImage(const std::string& path) {
    std::string key = GxFileUtils::sharedFileUtils().removeSuffixFromFile(path);
    if (auto t = textureForKey(key)) return t;
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (foundation::endsWith(lower, ".pvr") || foundation::endsWith(lower, ".pvr.gz") ||
        foundation::endsWith(lower, ".pvr.ccz"))
        return addPVRImage(key);
    int resolution = 0;
    std::string full = GxFileUtils::sharedFileUtils().fullPathFromRelativePath(key, &resolution);
    // A name that leads to a folder (an empty name in a map file, say) is
    // no picture; the decoder is not handed it.
    if (foundation::isDirectory(full)) {
        foundation::warn("engine2d: GxTextureCache: %s is a folder, not a picture", full.c_str());
        return nullptr;
    }
    auto image = ui::Image::fromFile(full).valueOr(nullptr);
    if (!image) {
        foundation::warn("engine2d: GxTextureCache: cannot decode %s", full.c_str());
        return nullptr;
    }
    auto t = GxTexture2D::textureWithImage(image, resolution);
    if (!t) return nullptr;
    return store(key, std::move(t));
}

std::shared_ptr<GxTexture2D> GxTextureCache::addPVRImage(const std::string& path) {
    std::string key = GxFileUtils::sharedFileUtils().removeSuffixFromFile(path);
    if (auto t = textureForKey(key)) return t;
    auto t = GxTexture2D::textureWithPVRFile(key);
    if (!t) return nullptr;
    return store(key, std::move(t));
}

void GxTextureCache::addImageAsync(const std::string& path, Callback callback) {
    std::string key = GxFileUtils::sharedFileUtils().removeSuffixFromFile(path);
    if (auto t = textureForKey(key)) {
        if (callback) callback(t);
        return;
    }
    foundation::MutexGuard lock(loaderMutex_);
    // The loader's context shares objects with the view's when a view exists.
    std::shared_ptr<gl::Context> share;
    if (auto& view = GxDirector::sharedDirector().openGLView())
        share = view->context();
    else if (gl::Context* c = gl::Context::current())
        share = c->sharegroup();
    const bool sameGroup = !share || (auxContext_ && share->sharegroup() == auxContext_->sharegroup());
    if (!loader_ || !sameGroup) {
        // One thread, so the loader's context stays current on it; a view
        // of another group gets a loader context of its own, the old one
        // let go on the loader once it is no longer current there.
        if (!loader_) loader_ = std::make_unique<foundation::SerialQueue>("texture.load");
        auto previous = std::move(auxContext_);
        auxContext_ = gl::Context::create(share);
        loader_->async([this, aux = auxContext_, previous = std::move(previous)]() mutable {
            auxCurrent_ = aux && aux->makeCurrent();
            if (!auxCurrent_) gl::Context::clearCurrent();
            previous.reset();
        });
    }
    // The director's running thread is taken now, while the director surely
    // lives: the load may be carried out as the process exits, after it.
    foundation::RunLoop* deliverOn = &GxDirector::sharedDirector().runningThread();
    loader_->async([this, key, deliverOn, callback = std::move(callback)] { load(key, *deliverOn, callback); });
}

void GxTextureCache::load(const std::string& key, foundation::RunLoop& deliverOn, const Callback& callback) {
    std::shared_ptr<GxTexture2D> t;
    if (auxCurrent_) {
        t = addImage(key);
        // The upload must be complete before the main thread's context uses it.
        gl::Finish();
    } else {
        // Answered all the same, with nil, so that no caller waits for ever.
        foundation::warn("engine2d: GxTextureCache: no loader context; %s not loaded", key.c_str());
    }
    // Delivered on the engine's running thread, in the order asked.
    performBlock(
        deliverOn,
        [callback](const std::shared_ptr<void>& texture) {
            if (callback) callback(std::static_pointer_cast<GxTexture2D>(texture));
        },
        t, false);
}

std::shared_ptr<GxTexture2D> GxTextureCache::addCGImage(const std::shared_ptr<ui::Image>& image,
                                                        const std::string& key) {
    if (!key.empty())
        if (auto t = textureForKey(key)) return t;
    auto t = GxTexture2D::textureWithImage(image, 0);
    if (t && !key.empty()) return store(key, std::move(t));
    return t;
}

void GxTextureCache::removeAllTextures() {
    foundation::MutexGuard lock(dictMutex_);
    textures_.clear();
}

void GxTextureCache::removeUnusedTextures() {
    foundation::MutexGuard lock(dictMutex_);
    std::erase_if(textures_, [](const auto& kv) { return kv.second.use_count() == 1; });
}

void GxTextureCache::removeTexture(const std::shared_ptr<GxTexture2D>& texture) {
    if (!texture) return;
    foundation::MutexGuard lock(dictMutex_);
    std::erase_if(textures_, [&](const auto& kv) { return kv.second == texture; });
}

void GxTextureCache::removeTextureForKey(const std::string& key) {
    foundation::MutexGuard lock(dictMutex_);
    textures_.erase(key);
}

size_t GxTextureCache::count() const {
    foundation::MutexGuard lock(dictMutex_);
    return textures_.size();
}

std::string GxTextureCache::description() const {
    foundation::MutexGuard lock(dictMutex_);
    char buf[96];
    std::snprintf(buf, sizeof buf, "<GxTextureCache = %p | num of textures =  %zu | keys: (",
                  static_cast<const void*>(this), textures_.size());
    std::string out = buf;
    bool first = true;
    for (const auto& kv : textures_) {
        out += (first ? "" : ", ") + kv.first;
        first = false;
    }
    return out + ")>";
}

void GxTextureCache::dumpCachedTextureInfo() const {
    foundation::MutexGuard lock(dictMutex_);
    unsigned long total = 0;
    for (const auto& [key, t] : textures_) {
        unsigned long bytes = (unsigned long)(t->bitsPerPixelForFormat()) * t->pixelsWide() * t->pixelsHigh() / 8;
        total += bytes;
        foundation::warn("engine2d: \"%s\"\trc=%lu\tid=%u\t%u x %u\t@ %d bpp =>\t%lu KB", key.c_str(),
                         (unsigned long)t.use_count(), t->name(), t->pixelsWide(), t->pixelsHigh(),
                         t->bitsPerPixelForFormat(), bytes / 1024);
    }
    foundation::warn("engine2d: GxTextureCache dumpDebugInfo:\t%zu textures,\tfor %lu KB (%.2f MB)", textures_.size(),
                     total / 1024, double(total) / 1048576.0);
}

}  // namespace engine2d
