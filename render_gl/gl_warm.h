// The table of draw states the renderer compiles ahead of their first use (gl_warm.cpp).
#pragma once

#include <cstdint>

namespace glr {

// WARM_SAMPLER_RESET: the draw that gives the batches' row-table slot its one sampler state (gl_warm.cpp).
// WARM_PACK: the surface's read back into the 1x VRAM texture before a draw samples what was drawn.
// WARM_UPLOAD: the CPU copy's upload into the surface (the first frames of any game make one).
// WARM_SURFACE_READ: the present's read of the surface, into a small target of its own with pixels covered.
// WARM_TEX_COLOUR: the colour pass alone of an opaque textured batch under the mask check (its second
// pass compiles apart, in the WARM_TEX_PLAIN state that follows it).
enum WarmKind : uint8_t {
    WARM_NONE,
    WARM_PRESENT,
    WARM_FILL,
    WARM_FLAT,
    WARM_TEX_PLAIN,
    WARM_TEX_FULL,
    WARM_SURFACE_READ,
    WARM_TEX_COLOUR,
    WARM_SAMPLER_RESET,
    WARM_PACK,
    WARM_UPLOAD
};

// One state: what draws it, the semi-transparency (-1 opaque, 0-3 the mode, 4 the textured mixed class),
// and the mask bits set and checked.
struct WarmState {
    WarmKind kind;
    int8_t semi;
    uint8_t mask, check;
};

int warm_state_count(void);
WarmState warm_state_at(int i);  // WARM_NONE outside the table
// A new context has compiled nothing: the warm-up starts again from the table's first state.
void warm_forget(void);
// How far through the table the warm-up is (states drawn or passed over).
int warm_states_done(void);
// After each swap: gives the batches' row-table slot the sampler state the table was warmed under, once the
// warm-up has compiled the draw that does it (before that, nothing).
void warm_sampler_reset(void);
// Whether that draw is compiled, so that swaps and warm draws make it.
bool warm_sampler_reset_ready(void);

}  // namespace glr
