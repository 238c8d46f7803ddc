// A ring of GL buffers for data refilled at every batch flush (row tables, vertices), so that a flush
// never re-specifies a buffer that draws still in flight read. Where the context offers buffer storage
// the ring's buffers are mapped once for good and each one's last draws are fenced before it is written
// again; elsewhere each write re-specifies a buffer that was last drawn from a whole ring ago.
#pragma once

#include <cstddef>

#include "render_gl/gl_api.h"

namespace glr {

enum { GL_RING_SLOTS = 4 };

struct GlRingSlot {
    GLuint buffer = 0;
    void* mapped = nullptr;  // persistently mapped storage, or null
    GLsync fence = nullptr;  // after the last draws that read it (mapped storage only)
};

struct GlRing {
    GLenum target = 0;
    size_t capacity = 0;  // bytes a mapped slot holds: the most one write may bring
    GlRingSlot slot[GL_RING_SLOTS];
    int current = 0;       // the slot written last
    bool written = false;  // draws may read the current slot
};

// True where the current context offers buffer storage (GL 4.4 or GL_ARB_buffer_storage).
bool gl_buffer_storage_offered(void);

// Makes the ring's buffers (mapped where `persistent`), each holding 16 zero bytes to start with; the
// target is left unbound.
void gl_ring_create(GlRing& r, GLenum target, size_t capacity, bool persistent);

// Fences the draws issued since the last write (they read the current slot), moves to the next slot and
// writes `bytes` of `data` into it (at most `capacity` on mapped storage). Returns the slot written; the
// target is left unbound.
int gl_ring_write(GlRing& r, const void* data, size_t bytes);

// Forgets the ring's objects (their context is gone).
void gl_ring_forget(GlRing& r);

// One persistently mapped buffer written front to back in segments, for data refilled at every batch
// flush where a fence per write would cost too much (a software driver hands its whole queue to its
// threads at every fence). Only the segment being left is fenced, and a segment is waited for only
// when the writes come round to it again.
enum { GL_STREAM_SEGMENTS = 4 };

struct GlStream {
    GLenum target = 0;
    GLuint buffer = 0;
    unsigned char* mapped = nullptr;
    size_t segment_bytes = 0;  // the most one write may bring
    int segment = 0;           // the segment written last
    size_t head = 0;           // the next byte written
    GLsync fence[GL_STREAM_SEGMENTS] = {};
};

// Makes and maps the stream's buffer (GL_STREAM_SEGMENTS x segment_bytes, zeroed); false, with nothing
// made, where the context offers no buffer storage.
bool gl_stream_create(GlStream& s, GLenum target, size_t segment_bytes);

// Writes `bytes` (at most segment_bytes) of `data` where no draw in flight reads and returns its offset
// in the buffer, a multiple of 16.
size_t gl_stream_write(GlStream& s, const void* data, size_t bytes);

// Forgets the stream's objects (their context is gone).
void gl_stream_forget(GlStream& s);

}  // namespace glr
