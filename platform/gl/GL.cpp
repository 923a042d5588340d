#include "platform/gl/GL.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <array>
#include <atomic>
#include <string_view>

namespace gl {

namespace {
std::array<std::atomic<uint64_t>, size_t(Call::Count_)> counts;
}

void countCall(Call c) { counts[size_t(c)].fetch_add(1, std::memory_order_relaxed); }
uint64_t callCount(Call c) { return counts[size_t(c)].load(std::memory_order_relaxed); }
void resetCallCounts() {
    for (auto& c : counts) c.store(0, std::memory_order_relaxed);
}

static_assert(kReadFramebuffer == GL_READ_FRAMEBUFFER && kDrawFramebuffer == GL_DRAW_FRAMEBUFFER &&
              kMaxSamples == GL_MAX_SAMPLES);

void RenderbufferStorageMultisample(GLenum t, GLsizei samples, GLenum f, GLsizei w, GLsizei h) {
    countCall(Call::RenderbufferStorageMultisample);
    ::glRenderbufferStorageMultisample(t, samples, f, w, h);
}

void BlitFramebuffer(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1, GLint dy1,
                     GLbitfield mask, GLenum filter) {
    countCall(Call::BlitFramebuffer);
    ::glBlitFramebuffer(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
}

void DiscardFramebuffer(GLenum target, GLsizei count, const GLenum* attachments) {
    static const auto discard =
        reinterpret_cast<PFNGLDISCARDFRAMEBUFFEREXTPROC>(eglGetProcAddress("glDiscardFramebufferEXT"));
    if (!discard) return;
    countCall(Call::DiscardFramebuffer);
    discard(target, count, attachments);
}

namespace {
struct VertexArrayCalls {
    PFNGLGENVERTEXARRAYSOESPROC gen = nullptr;
    PFNGLBINDVERTEXARRAYOESPROC bind = nullptr;
    PFNGLDELETEVERTEXARRAYSOESPROC remove = nullptr;
    PFNGLISVERTEXARRAYOESPROC is = nullptr;
};
const VertexArrayCalls& vertexArrayCalls() {
    static const VertexArrayCalls calls{
        reinterpret_cast<PFNGLGENVERTEXARRAYSOESPROC>(eglGetProcAddress("glGenVertexArraysOES")),
        reinterpret_cast<PFNGLBINDVERTEXARRAYOESPROC>(eglGetProcAddress("glBindVertexArrayOES")),
        reinterpret_cast<PFNGLDELETEVERTEXARRAYSOESPROC>(eglGetProcAddress("glDeleteVertexArraysOES")),
        reinterpret_cast<PFNGLISVERTEXARRAYOESPROC>(eglGetProcAddress("glIsVertexArrayOES"))};
    return calls;
}
}  // namespace

bool hasVertexArrays() {
    const VertexArrayCalls& c = vertexArrayCalls();
    if (!c.gen || !c.bind || !c.remove || !c.is) return false;
    const auto* ext = reinterpret_cast<const char*>(::glGetString(GL_EXTENSIONS));
    if (!ext) return false;
    const std::string_view all(ext), name("GL_OES_vertex_array_object");
    for (size_t at = all.find(name); at != std::string_view::npos; at = all.find(name, at + 1)) {
        const size_t end = at + name.size();
        if ((at == 0 || all[at - 1] == ' ') && (end == all.size() || all[end] == ' ')) return true;
    }
    return false;
}

void GenVertexArrays(GLsizei n, GLuint* arrays) {
    if (!vertexArrayCalls().gen) return;
    countCall(Call::GenVertexArrays);
    vertexArrayCalls().gen(n, arrays);
}

void BindVertexArray(GLuint array) {
    if (!vertexArrayCalls().bind) return;
    countCall(Call::BindVertexArray);
    vertexArrayCalls().bind(array);
}

void DeleteVertexArrays(GLsizei n, const GLuint* arrays) {
    if (!vertexArrayCalls().remove) return;
    countCall(Call::DeleteVertexArrays);
    vertexArrayCalls().remove(n, arrays);
}

GLboolean IsVertexArray(GLuint array) { return vertexArrayCalls().is ? vertexArrayCalls().is(array) : GL_FALSE; }

}  // namespace gl
