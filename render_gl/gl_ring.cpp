// Rings of GL buffers refilled at every batch flush (see gl_ring.h).
#include "render_gl/gl_ring.h"

#include <cstring>

namespace glr {

bool gl_buffer_storage_offered(void) {
    // Mapped buffers need fences as well as storage, so one missing entry point rules them out
    // whatever the version says.
    if (!p_glBufferStorage || !p_glMapBufferRange || !p_glFenceSync || !p_glClientWaitSync || !p_glDeleteSync) return false;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major > 4 || (major == 4 && minor >= 4)) return true;
    if (!p_glGetStringi) return false;
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
        const char* e = reinterpret_cast<const char*>(p_glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (e && std::strcmp(e, "GL_ARB_buffer_storage") == 0) return true;
    }
    return false;
}

void gl_ring_create(GlRing& r, GLenum target, size_t capacity, bool persistent) {
    const float zero[4] = {0, 0, 0, 0};
    // The coherent bit lets a plain memcpy reach later draws without an explicit flush of the
    // mapped range.
    const GLbitfield map = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    r.target = target;
    r.capacity = capacity;
    r.current = 0;
    r.written = false;
    for (GlRingSlot& s : r.slot) {
        p_glGenBuffers(1, &s.buffer);
        p_glBindBuffer(target, s.buffer);
        s.mapped = nullptr;
        s.fence = nullptr;
        if (persistent) {
            p_glBufferStorage(target, (GLsizeiptr)capacity, nullptr, map);
            s.mapped = p_glMapBufferRange(target, 0, (GLsizeiptr)capacity, map);
            if (s.mapped) std::memset(s.mapped, 0, sizeof zero);
        }
        // An unmapped slot starts at 16 bytes; gl_ring_write gives it its real size.
        if (!s.mapped) p_glBufferData(target, sizeof zero, zero, GL_STREAM_DRAW);
    }
    p_glBindBuffer(target, 0);
}

int gl_ring_write(GlRing& r, const void* data, size_t bytes) {
    GlRingSlot& last = r.slot[r.current];
    if (r.written && last.mapped) {
        if (last.fence) p_glDeleteSync(last.fence);
        // The fence goes in now, not right after the previous write, because the draws that read
        // this slot were issued between the two writes.
        last.fence = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    r.current = (r.current + 1) % GL_RING_SLOTS;
    GlRingSlot& s = r.slot[r.current];
    if (s.mapped) {
        if (s.fence) {
            // Four writes have passed since this slot was filled, so the wait is usually short.
            // The flush bit submits the fence if it is still queued, since otherwise it might not
            // signal; the wait lasts one second at most.
            p_glClientWaitSync(s.fence, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(1000000000));
            p_glDeleteSync(s.fence);
            s.fence = nullptr;
        }
        std::memcpy(s.mapped, data, bytes < r.capacity ? bytes : r.capacity);
    } else {
        p_glBindBuffer(r.target, s.buffer);
        // Fresh storage for the same name: draws still in flight keep reading the old contents.
        p_glBufferData(r.target, (GLsizeiptr)bytes, data, GL_STREAM_DRAW);
        p_glBindBuffer(r.target, 0);
    }
    r.written = true;
    return r.current;
}

void gl_ring_forget(GlRing& r) {
    // Only the names are dropped, with no GL calls, because the objects went with their context.
    for (GlRingSlot& s : r.slot) s = GlRingSlot{};
    r.current = 0;
    r.written = false;
}

bool gl_stream_create(GlStream& s, GLenum target, size_t segment_bytes) {
    s = GlStream{};
    if (!gl_buffer_storage_offered()) return false;
    const GLbitfield map = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    const size_t total = segment_bytes * GL_STREAM_SEGMENTS;
    p_glGenBuffers(1, &s.buffer);
    p_glBindBuffer(target, s.buffer);
    p_glBufferStorage(target, (GLsizeiptr)total, nullptr, map);
    s.mapped = static_cast<unsigned char*>(p_glMapBufferRange(target, 0, (GLsizeiptr)total, map));
    p_glBindBuffer(target, 0);
    if (!s.mapped) {
        // Back to an all-zero stream, so that callers testing the buffer name, as row_table_bind
        // does, take their fallback.
        p_glDeleteBuffers(1, &s.buffer);
        s = GlStream{};
        return false;
    }
    std::memset(s.mapped, 0, total);
    s.target = target;
    s.segment_bytes = segment_bytes;
    return true;
}

size_t gl_stream_write(GlStream& s, const void* data, size_t bytes) {
    bytes = bytes < s.segment_bytes ? bytes : s.segment_bytes;
    // A write never straddles two segments. With 4096-byte segments and head at 4000, 200 bytes
    // would end at 4200, so they go to offset 4096 and the tail of the first segment stays unused.
    if (s.head + bytes > (size_t)(s.segment + 1) * s.segment_bytes) {
        // Leaving a segment: its draws are fenced, and the next one is reused once its own have finished.
        if (s.fence[s.segment]) p_glDeleteSync(s.fence[s.segment]);
        // One fence covers every draw that has read the segment, as all of them were issued before
        // this write.
        s.fence[s.segment] = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        s.segment = (s.segment + 1) % GL_STREAM_SEGMENTS;
        s.head = (size_t)s.segment * s.segment_bytes;
        if (GLsync f = s.fence[s.segment]) {
            p_glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(1000000000));
            p_glDeleteSync(f);
            s.fence[s.segment] = nullptr;
        }
    }
    const size_t at = s.head;
    std::memcpy(s.mapped + at, data, bytes);
    // Rounds up to 16 bytes, one RGBA32F texel: 20 bytes advance the head by 32. Offsets stay
    // whole texels across segments only if segment_bytes is itself a multiple of 16.
    s.head = at + ((bytes + 15) & ~size_t(15));
    return at;
}

void gl_stream_forget(GlStream& s) { s = GlStream{}; }

}  // namespace glr
