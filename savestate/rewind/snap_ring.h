// A bounded set of in-memory snapshots, each labelled with a tick (for rewind, the frame it was taken
// at). It owns the snapshot buffers (released with free) and knows nothing of what they hold.
#pragma once

#include <cstdint>

extern "C" {

enum : uint32_t { RBE_SNAP_RING_DEFAULT_DEPTH = 40, RBE_SNAP_RING_MAX_DEPTH = 512 };

struct RbeSnapEntry {
    uint32_t used;
    uint32_t tick;
    uint8_t* data;
    uint64_t length;
};

struct RbeSnapRing {
    RbeSnapEntry* entries;
    uint32_t depth;
    uint32_t count;
    uint32_t cursor;
};

struct RbeSnapCallbacks {
    void* context;
    int (*save)(void* context, uint32_t tick, uint8_t** out_data, uint64_t* out_length);
    int (*load)(void* context, uint32_t tick, const uint8_t* data, uint64_t length);
};

RbeSnapRing* rbe_snap_ring_create(uint32_t depth);
void rbe_snap_ring_destroy(RbeSnapRing* ring);
void rbe_snap_ring_clear(RbeSnapRing* ring);
uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring);
int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick);
int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* data, uint64_t length);
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, uint64_t* out_length);
int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick);
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick);
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring);
int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* callbacks);
int rbe_snap_ring_load(RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* callbacks);

}  // extern "C"
