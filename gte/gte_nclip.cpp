// NCLIP: the signed area of the three screen FIFO entries, with the precise culling check and the
// precise-sign history that the widescreen engine and native overlay code query.
#include <cstdlib>

#include "gte/gte_arith.h"
#include "gte/gte_controls_state.h"
#include "gte/gte_hooks.h"
#include "gte/gte_state.h"

namespace Quenvar::GTE {
namespace {

// Computes the signed area of the last three screen points into MAC0, whose sign tells which way a
// triangle winds. The integer area is formed first and settles the overflow check; a precise area
// may then replace it when the signs differ and culling is on. The value that ends in MAC0 also
// becomes the newest history record, next to a sign worked out from precise coordinates, so that
// later queries can match a MAC0 against it.
inline int32_t sign_of(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The projection clamps to -1024 and 1023, so a point at these limits may really lie further out.
bool edge_vertex(uint32_t w) {
    const int32_t x = sxy_x(w), y = sxy_y(w);
    return x == -1024 || x == 1023 || y == -1024 || y == 1023;
}

}  // namespace

void gte_nclip(GTEState& s, uint32_t) {
    s.flag = 0;
    const int64_t x0 = sxy_x(s.sxy0), y0 = sxy_y(s.sxy0);
    const int64_t x1 = sxy_x(s.sxy1), y1 = sxy_y(s.sxy1);
    const int64_t x2 = sxy_x(s.sxy2), y2 = sxy_y(s.sxy2);
    const int64_t area = x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1;
    mac0_check(s, area);
    int32_t native = static_cast<int32_t>(area);

    const bool quiet = s_replay_sandbox || s_speculative_depth != 0;
    if (s_geom_enabled && !quiet && !psx_overlay_shadow_diff_active()) {
        const uint32_t words[3] = {s.sxy0, s.sxy1, s.sxy2};
        int64_t precise = 0;
        if (pgxp_gte_nclip_precise(words, &precise) && precise != 0 && sign_of(precise) != sign_of(native)) {
            const int culling = pgxp_culling();
            pgxp_note_nclip(1, culling);
            if (culling) {
                // Takes the precise sign and divides the magnitude by 2^32 with rounding: -3 x
                // 2^32 becomes -3. Magnitudes below 2^31 become 1 instead of 0, so the sign
                // survives.
                const uint64_t mag = static_cast<uint64_t>(precise < 0 ? -precise : precise);
                int64_t m = 1;
                if (mag >= (1ull << 31)) {
                    const uint64_t r = (mag + (1ull << 31)) >> 32;
                    m = r > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int64_t>(r);
                }
                native = static_cast<int32_t>(precise < 0 ? -m : m);
            }
        }
    }

    s_nclip_prev = s_nclip_last;
    // A replayed or speculative run still shifts the history, but the record it pushes back loses
    // its precise sign.
    s_nclip_prev.precise_valid = s_nclip_last.precise_valid && !quiet;
    s_nclip_last = NclipRecord{native, 0, false, false, s_nclip_last.generation};

    if (!quiet && gpu_ws_precise_nclip_enabled()) {
        const uint32_t words[3] = {s.sxy0, s.sxy1, s.sxy2};
        int32_t px[3], py[3];
        bool all = true;
        for (int i = 0; i < 3 && all; ++i) all = pgxp_get_gte_sxy_checked(i, words[i], 1, &px[i], &py[i]);
        if (all) {
            ++s_nclip_hits;
            const int64_t a = (static_cast<int64_t>(py[1]) - py[0]) * (static_cast<int64_t>(px[0]) - px[2]) +
                              (static_cast<int64_t>(py[2]) - py[0]) * (static_cast<int64_t>(px[1]) - px[0]);
            s_nclip_last.precise_sign = sign_of(a);
            s_nclip_last.precise_valid = true;
            s_nclip_last.generation = s_geom_generation;

            const uint32_t h_eff = gte_h_scaled(s);
            // The depth FIFO is one entry longer than the screen FIFO, so point i pairs with
            // SZ(i+1).
            const uint32_t depths[3] = {s.sz1, s.sz2, s.sz3};
            bool consistent = true, any_saturated = false;
            for (int i = 0; i < 3; ++i) {
                const int32_t sx = sxy_x(words[i]), sy = sxy_y(words[i]);
                // A precise x of 1200.0 behind a stored 1023 counts as saturated. Its y must still
                // match the stored word; unsaturated points must match in both coordinates.
                const bool sat = (sx == 0x3FF && px[i] > 0x3FFFFFF) || (sx == -0x400 && px[i] < -0x4000000);
                const int32_t pxi = px[i] >> 16;
                bool ok = depths[i] != 0 && depths[i] >= h_eff / 2 && (py[i] >> 16) == sy && pxi >= -4095 &&
                          pxi <= 4095;
                if (!sat) ok = ok && pxi == sx;
                consistent = consistent && ok;
                any_saturated = any_saturated || sat;
            }
            s_nclip_last.horizontal_saturated = consistent && any_saturated;

            // A native area of 0 disagrees with a nonzero precise one of either sign.
            const bool disagree = (native >= 0 && a < 0) || (native <= 0 && a > 0);
            if (disagree) ++s_nclip_disagreements;
            const uint32_t store_pc = g_debug_last_store_pc;
            const uint32_t key = store_pc != 0 ? store_pc : 1;
            nclip_note_function(key, disagree,
                                edge_vertex(words[0]) || edge_vertex(words[1]) || edge_vertex(words[2]));
        } else {
            ++s_nclip_fallbacks;
        }
    }

    s.mac0 = s_nclip_last.native;
    finish_flag(s);
}

}  // namespace Quenvar::GTE
