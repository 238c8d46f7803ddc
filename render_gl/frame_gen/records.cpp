/*
 * Keeps a growable array of primitives that is filled by appending, emptied without giving up its
 * memory and freed on request, and folds 32-bit words into a running hash.
 */
#include "render_gl/frame_gen/records.h"

#include <cstdlib>
#include <cstring>

namespace {
int s_fg_alloc_fail_after = -1;

bool alloc_allowed() {
    if (s_fg_alloc_fail_after < 0) return true;
    // The decrement after the test leaves -1 behind, so the failure happens once: set to 2, two
    // growths pass and the third is refused.
    if (s_fg_alloc_fail_after-- == 0) return false;
    return true;
}
}  // namespace

extern "C" {

void fg_prims_inject_alloc_failure(int after) { s_fg_alloc_fail_after = after; }

void fg_prims_reset(FgPrimList* list) {
    if (list) list->count = 0;
}

void fg_prims_free(FgPrimList* list) {
    if (!list) return;
    std::free(list->prims);
    list->prims = nullptr;
    list->count = list->capacity = 0;
}

int fg_prims_add(FgPrimList* list, const FgPrim* prim) {
    if (!list || !prim) return 0;
    if (list->count == list->capacity) {
        if (list->capacity > UINT32_MAX / 2) return 0;
        uint32_t cap = list->capacity ? list->capacity * 2 : (uint32_t)FG_PRIMS_FIRST_CAPACITY;
        if (!alloc_allowed()) return 0;
        void* grown = std::realloc(list->prims, (size_t)cap * sizeof(FgPrim));
        if (!grown) return 0;
        // Capacity changes after the block is in hand, so a refused growth leaves the old array
        // usable.
        list->prims = (FgPrim*)grown;
        list->capacity = cap;
    }
    std::memcpy(&list->prims[list->count++], prim, sizeof(FgPrim));
    return 1;
}

uint32_t fg_hash(uint32_t h, const uint32_t* words, int n) {
    for (int i = 0; i < n; i++) {
        uint32_t w = words[i];
        for (int b = 0; b < 4; b++) {
            h = (h ^ ((w >> (8 * b)) & 0xffu)) * 16777619u;
        }
    }
    return h;
}

}  // extern "C"
