// Motion blending of guest transforms for title plugins: the objects a plugin names each guest frame
// (matrices, vectors, angles, words) are snapshotted, paired with the previous tracked frame, and
// blended values are written back so the game's render code can be re-run for an in-between time.
#pragma once

#include <cstdint>

extern "C" {

// The guest's transform: rotation 4096 = 1.0, row-major; 32 bytes.
struct PSXMotionMatrix {
    int16_t m[9];
    int16_t pad;
    int32_t t[3];
};

// Kinds: 1 matrix, 2 matrix with the rotation held, 3 three words, 4 three halfwords, 5 three 12-bit
// angles, 6 one word, 7 a rotation alone (nine halfwords).
enum { PSX_MOTION_MATRIX = 1, PSX_MOTION_TRANSLATION, PSX_MOTION_VEC32, PSX_MOTION_VEC16, PSX_MOTION_ANGLES,
       PSX_MOTION_WORD, PSX_MOTION_ROTATION };

struct PSXMotionEntry {
    uint32_t address;
    int32_t tag;
    uint32_t order;
    int32_t kind;
    int32_t v[12];  // nine rotation (or component) slots, three translation slots
};

struct PSXMotionSet {
    uint32_t capacity;
    PSXMotionEntry* frame[2];
    uint32_t count[2];
    int32_t frame_tag[2];
    uint32_t valid[2], sorted[2];
    uint32_t current, has_previous;
    uint32_t (*pairs)[2];  // previous index, current index
    uint32_t pair_count, distance;
};

struct PSXMotionLimits {
    double max_distance_per_frame;  // 0 or less: unlimited
    double max_rotation;            // radians; 0 or less: pi
};

struct PSXMotionStats {
    uint32_t entries, pairs, rejected, unmatched, distance;
};

uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c);
PSXMotionSet* psx_motion_set_create(uint32_t capacity);
void psx_motion_set_destroy(PSXMotionSet* set);
void psx_motion_invalidate(PSXMotionSet* set);
void psx_motion_begin(PSXMotionSet* set, int32_t frame_tag);
int psx_motion_track(PSXMotionSet* set, int kind, uint32_t address, int32_t tag);
void psx_motion_read_matrix(uint32_t address, PSXMotionMatrix* matrix);
void psx_motion_write_matrix(uint32_t address, const PSXMotionMatrix* matrix, int with_rotation);
uint32_t psx_motion_prepare(PSXMotionSet* set, const PSXMotionLimits* limits, PSXMotionStats* stats);
void psx_motion_apply(PSXMotionSet* set, double t);
int psx_motion_blend_at(PSXMotionSet* set, int kind, uint32_t address, double t, void* out);
int psx_motion_blend_matrix(const PSXMotionMatrix* a, const PSXMotionMatrix* b, PSXMotionMatrix* out, double t,
                            double max_rotation);

}  // extern "C"
