// Frame generation's records of what a frame drew: the GTE sources the emulation thread sends ahead
// of a projected triangle, the triangles kept while a frame is drawn, and the primitives of a finished
// frame that the camera fit and the in-between placement work on. Render thread only.
#pragma once

#include <cstdint>

extern "C" {

// Ring payload sent ahead of each precisely projected triangle. A key of 0: no tracked source.
struct FgSourceRecord {
    uint32_t key[3];
    int32_t screen[6];  // x0, y0, x1, y1, x2, y2 in VRAM pixels, as in the draw that follows
    int32_t view[9];    // view-space x, y, z of vertex 0, 1, 2
    int32_t proj[3];    // projection-plane distance per vertex
};
static_assert(sizeof(FgSourceRecord) == 84, "ring payload layout");

// A triangle as drawn during a frame.
struct FgRawPrim {
    uint32_t op_index;
    uint32_t draw_key;
    uint32_t key[3];
    float sx[3], sy[3];
    float view[9];
    float proj[3];
    int32_t area[4];  // drawing area x1, y1, x2, y2 in force at the draw
};
static_assert(sizeof(FgRawPrim) == 108, "raw primitive layout");

// A primitive of a finished frame, positions relative to its display rectangle.
struct FgPrim {
    uint32_t op_index;
    uint32_t prim_key;  // draw key continued over the relative area
    uint32_t view_key;  // the relative area alone: primitives of one view share it
    float area[4];
    uint32_t key[3];
    float sx[3], sy[3];
    float view[9];
    float proj[3];
};
static_assert(sizeof(FgPrim) == 112, "primitive layout");

struct FgPrimList {
    FgPrim* prims;
    uint32_t count;
    uint32_t capacity;
};

enum { FG_HASH_BASIS = 0x811c9dc5u, FG_PRIMS_FIRST_CAPACITY = 1024 };

void fg_prims_reset(FgPrimList* list);
void fg_prims_free(FgPrimList* list);
// 0 when the list cannot grow; it is then unchanged.
int fg_prims_add(FgPrimList* list, const FgPrim* prim);

// FNV-1a over the bytes of n words, lowest byte first.
uint32_t fg_hash(uint32_t h, const uint32_t* words, int n);

// Test hook: the next `after` growths succeed, the one after fails once (-1: never fail).
void fg_prims_inject_alloc_failure(int after);

}  // extern "C"
