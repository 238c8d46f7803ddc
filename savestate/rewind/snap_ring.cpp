// The snapshot ring: linear scans over at most 512 entries; snapshots move in by pointer.
#include "savestate/rewind/snap_ring.h"

#include <cstdlib>

namespace {

// Keeps snapshots in a fixed array of slots, and looks them up by tick rather than by position.
// Storing takes over the caller's buffer, and from then on that buffer is freed when its entry is
// replaced, dropped or cleared, or when the ring is destroyed. The count has to match the number
// of used slots, because storing relies on it to choose between filling a gap and evicting. Save
// and load wrap the same storage in callbacks, so the bytes are produced and consumed elsewhere.
RbeSnapEntry* find(const RbeSnapRing* ring, uint32_t tick) {
    if (!ring) return nullptr;
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->entries[i].used && ring->entries[i].tick == tick) return &ring->entries[i];
    return nullptr;
}

// Zeroes the whole entry after freeing it, so a cleared slot holds no dangling pointer and a
// second release only frees null. Callers adjust the count themselves.
void release(RbeSnapEntry& e) {
    std::free(e.data);
    e = RbeSnapEntry{0, 0, nullptr, 0};
}

}  // namespace

extern "C" {

RbeSnapRing* rbe_snap_ring_create(uint32_t depth) {
    if (depth == 0) depth = RBE_SNAP_RING_DEFAULT_DEPTH;
    if (depth > RBE_SNAP_RING_MAX_DEPTH) depth = RBE_SNAP_RING_MAX_DEPTH;
    auto* ring = static_cast<RbeSnapRing*>(std::calloc(1, sizeof(RbeSnapRing)));
    if (!ring) return nullptr;
    ring->entries = static_cast<RbeSnapEntry*>(std::calloc(depth, sizeof(RbeSnapEntry)));
    if (!ring->entries) {
        std::free(ring);
        return nullptr;
    }
    ring->depth = depth;
    return ring;
}

void rbe_snap_ring_destroy(RbeSnapRing* ring) {
    if (!ring) return;
    rbe_snap_ring_clear(ring);
    std::free(ring->entries);
    std::free(ring);
}

void rbe_snap_ring_clear(RbeSnapRing* ring) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->depth; ++i) release(ring->entries[i]);
    ring->count = 0;
}

uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring) { return ring ? ring->depth : 0; }
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring) { return ring ? ring->count : 0; }
int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick) { return find(ring, tick) ? 1 : 0; }

int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* data, uint64_t length) {
    if (!ring || !data || length == 0) return 0;
    // A tick occurs at most once in the ring. Storing it again swaps the buffer in place and
    // leaves count and cursor alone, so no other snapshot is evicted.
    if (RbeSnapEntry* same = find(ring, tick)) {
        std::free(same->data);
        same->data = data;
        same->length = length;
        return 1;
    }
    uint32_t slot = ring->depth;
    if (ring->count < ring->depth) {
        for (uint32_t k = 0; k < ring->depth; ++k) {
            // Drops can leave gaps anywhere, so the search starts at the cursor and wraps: with
            // depth 4 and cursor 3 it tries slots 3, 0, 1, 2.
            const uint32_t i = (ring->cursor + k) % ring->depth;
            if (!ring->entries[i].used) {
                slot = i;
                break;
            }
        }
        if (slot == ring->depth) {
            std::free(data);
            return 0;
        }
        ring->count++;
    } else {
        // When full, the lowest tick goes, wherever it sits. With ticks 30, 10, 20 held at depth
        // 3, storing 40 replaces slot 1 and moves the cursor to 2.
        slot = 0;
        for (uint32_t i = 1; i < ring->depth; ++i)
            if (ring->entries[i].tick < ring->entries[slot].tick) slot = i;
        std::free(ring->entries[slot].data);
    }
    ring->entries[slot] = RbeSnapEntry{1, tick, data, length};
    ring->cursor = (slot + 1) % ring->depth;
    return 1;
}

// The pointer still belongs to the ring and is valid only until that entry is replaced, dropped or
// cleared. A missing tick gives null and length 0.
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, uint64_t* out_length) {
    const RbeSnapEntry* e = find(ring, tick);
    if (out_length) *out_length = e ? e->length : 0;
    return e ? e->data : nullptr;
}

int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick) {
    RbeSnapEntry* e = find(ring, tick);
    if (!e) return 0;
    release(*e);
    ring->count--;
    return 1;
}

// The given tick itself stays: dropping after 20 from 10, 20, 30 removes only 30.
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick) {
    if (!ring) return 0;
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->entries[i].used && ring->entries[i].tick > tick) {
            release(ring->entries[i]);
            ring->count--;
            dropped++;
        }
    return dropped;
}

uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring) {
    bool any = false;
    uint32_t best = 0;
    // The flag lets the first used entry replace the initial 0, which no tick could be below. An
    // empty ring also returns 0, so check the count to tell it from a real tick 0.
    for (uint32_t i = 0; ring && i < ring->depth; ++i)
        if (ring->entries[i].used && (!any || ring->entries[i].tick < best)) {
            best = ring->entries[i].tick;
            any = true;
        }
    return best;
}

uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring) {
    uint32_t best = 0;
    for (uint32_t i = 0; ring && i < ring->depth; ++i)
        if (ring->entries[i].used && ring->entries[i].tick > best) best = ring->entries[i].tick;
    return best;
}

int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* callbacks) {
    if (!ring || !callbacks || !callbacks->save) return 0;
    uint8_t* data = nullptr;
    uint64_t length = 0;
    // A callback may have allocated a buffer and still failed, so whatever it left is freed here;
    // freeing null does nothing.
    if (!callbacks->save(callbacks->context, tick, &data, &length) || !data || length == 0) {
        std::free(data);
        return 0;
    }
    return rbe_snap_ring_store(ring, tick, data, length);
}

int rbe_snap_ring_load(RbeSnapRing* ring, uint32_t tick, const RbeSnapCallbacks* callbacks) {
    const RbeSnapEntry* e = find(ring, tick);
    if (!e || !callbacks || !callbacks->load) return 0;
    return callbacks->load(callbacks->context, tick, e->data, e->length);
}

}  // extern "C"
