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

}  // namespace glr
