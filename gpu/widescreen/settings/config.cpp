// Widescreen configuration: mode, aspect, squash ratio, switches and guards.
#include <algorithm>
#include <cstring>

#include "core/bus/memory.h"
#include "gpu/gpu_diag.h"
#include "gpu/gr_backend.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen_hooks.h"
#include "gte/gte.h"
#include "gte/gte_hooks.h"
#include "gte/pgxp.h"

namespace gpu_core {
// Keeps the widescreen settings as plain globals and the setters that store them, switches as 0 or
// 1. gpu_ws_configure derives the squash ratio ws_xnum/ws_xden from mode and aspect. Switches that
// need PGXP go through rederive_pgxp, which works out one enable from the current state of them
// all, so a setter has to store its value before calling it.
extern bool s_native_wide_projection_correction;  // read by the GPU core's precise triangles
}

extern "C" {

int ws_mode = 0;
int ws_xnum = 1;
int ws_xden = 1;

int ws_cfg_num = 4, ws_cfg_den = 3;
uint32_t ws_anchor_addr = 0;
uint8_t ws_hud_sprt = 0;
int ws_margin_override = -1;
int ws_cull_guard_pixels = 0, ws_activation_guard_pixels = 0;
int ws_local_view_only = 0, ws_local_view_scope = 0;
int ws_full_2d = 0;
int ws_auto_ui_in_place = 0, ws_auto_ui_proportional = 0, ws_auto_ui_squash = 0;
int ws_clear_reveal = 0;
int ws_gte_game_mode_cfg = 0, ws_precise_nclip_cfg = 0;
uint32_t ws_gameplay_state_addr = 0;
uint32_t ws_gameplay_state_values[16];
int ws_gameplay_state_value_count = 0;
uint32_t ws_view_camera_addr = 0, ws_view_min_addr = 0, ws_view_max_addr = 0, ws_view_active_addr = 0;

}  // extern "C"

namespace {

constexpr int kGuardMax = 256;
// Has to match the length of ws_gameplay_state_values, since the gate setter bounds its copy by
// this number.
constexpr int kGateValuesMax = 16;

int s_nw_projection_correction = 0;
uint64_t s_nw_corrected_vertices = 0;

int gcd(int a, int b) {
    while (b != 0) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a < 0 ? -a : a;
}

int flag(int* slot, int on) { return *slot = on != 0 ? 1 : 0; }

}  // namespace

namespace ws {

// The ratio is kept in lowest terms, so 4:3 in mode 1 gives 1/1 and counts as no squash, as does
// every other mode.
bool squash_configured() { return ws_xnum != ws_xden; }
// Compares num/den with 4/3 by cross-multiplying, which stays exact: 16:9 gives 48 > 36, while 4:3
// gives 12 > 12 and is not wider.
bool native_wide_wider() { return ws_mode == 2 && 3 * ws_cfg_num > 4 * ws_cfg_den; }

// PGXP stays on while any one user wants it, so switching one user off must come through here and
// not disable PGXP directly.
void rederive_pgxp() {
    if (gpu_texture_correction_enabled()) {
        pgxp_set_enabled(1);
        return;
    }
    pgxp_set_enabled(gte_geometry_correction_enabled() || ws_precise_nclip_cfg || s_nw_projection_correction ? 1 : 0);
}

uint32_t guest_word(uint32_t address) {
    // Drops the segment bits and aligns to a word: 0x80012346 becomes 0x00012344.
    const uint32_t phys = address & 0x1FFFFFFCu;
    // Addresses below 8 MiB are folded into RAM by g_psx_ram_mask; anything else reads as 0, which
    // a caller cannot tell from a stored 0.
    if (!g_psx_ram || phys >= 0x800000u) return 0;
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (phys & g_psx_ram_mask), 4);
    return v;
}

uint16_t guest_half(uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFEu;
    if (!g_psx_ram || phys >= 0x800000u) return 0;
    uint16_t v;
    std::memcpy(&v, g_psx_ram + (phys & g_psx_ram_mask), 2);
    return v;
}

}  // namespace ws

extern "C" {

int gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode) {
    // One bad number discards both; with both positive, gcd cannot return 0 for the divisions
    // below.
    if (num <= 0 || den <= 0) num = 4, den = 3;
    ws_cfg_num = num;
    ws_cfg_den = den;
    ws_mode = mode;
    ws_anchor_addr = anchor_addr;
    ws_hud_sprt = hud_sprt != 0 ? 1 : 0;
    if (mode == 1) {
        // 4:3 over the configured aspect: 16:9 gives 36 and 48, which divide by 12 to 3/4.
        const int a = 4 * den, b = 3 * num, g = gcd(a, b);
        ws_xnum = a / g;
        ws_xden = b / g;
    } else {
        ws_xnum = ws_xden = 1;
    }
    ws_nw_sync_target();
    return ws_mode;
}

int gpu_ws_set_full_2d(int on) { return flag(&ws_full_2d, on); }
int gpu_ws_set_auto_ui_in_place(int on) { return flag(&ws_auto_ui_in_place, on); }
int gpu_ws_set_auto_ui_proportional(int on) { return flag(&ws_auto_ui_proportional, on); }
int gpu_ws_set_clear_reveal(int on) { return flag(&ws_clear_reveal, on); }
int gpu_ws_set_gte_game_mode(int on) {
    ws_gte_note_settings_changed();
    return flag(&ws_gte_game_mode_cfg, on);
}
int gpu_ws_set_local_view_only(int on) { return flag(&ws_local_view_only, on); }
int gpu_ws_set_local_view_scope(int on) { return flag(&ws_local_view_scope, on); }
int gpu_ws_local_view_only(void) { return ws_local_view_only; }
int ws_clear_reveal_configured(void) { return ws_clear_reveal; }

int gpu_ws_set_auto_ui_squash(int on) { return flag(&ws_auto_ui_squash, on); }

int gpu_ws_set_precise_nclip(int on) {
    flag(&ws_precise_nclip_cfg, on);
    ws::rederive_pgxp();
    return ws_precise_nclip_cfg;
}

int gpu_pgxp_rederive_enable(void) {
    ws::rederive_pgxp();
    return pgxp_active();
}

int psx_mod_set_native_wide_projection_correction(int on) {
    // Stored first because rederive_pgxp reads it; the GPU core gets its own bool copy, and the
    // vertex count restarts even when the setting does not change.
    s_nw_projection_correction = on != 0 ? 1 : 0;
    gpu_core::s_native_wide_projection_correction = s_nw_projection_correction != 0;
    s_nw_corrected_vertices = 0;
    pgxp_set_projection_tracking(s_nw_projection_correction);
    ws::rederive_pgxp();
    return s_nw_projection_correction;
}

int gpu_ws_native_wide_projection_correction(uint64_t* corrected_out) {
    if (corrected_out) *corrected_out = s_nw_corrected_vertices;
    return s_nw_projection_correction;
}

void psx_mod_set_native_wide_near_clip(int) {}

int gpu_ws_set_margin_override(int px) { return ws_margin_override = px; }

int gpu_ws_set_cull_guard_pixels(int px) {
    // The stored guard lies in 0..256, but the return value is only floored at 0: a request of 300
    // stores 256 and returns 300.
    ws_cull_guard_pixels = std::clamp(px, 0, kGuardMax);
    return std::max(px, 0);
}

int gpu_ws_set_activation_guard_pixels(int px) {
    ws_activation_guard_pixels = std::clamp(px, 0, kGuardMax);
    return std::max(px, 0);
}

int gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count) {
    ws_gameplay_state_addr = addr;
    count = values ? std::clamp(count, 0, kGateValuesMax) : 0;
    // With null values the count is already 0, and the array stands in as source because memcpy
    // needs a valid pointer even for zero bytes.
    std::memcpy(ws_gameplay_state_values, values ? values : ws_gameplay_state_values, sizeof(uint32_t) * count);
    ws_gameplay_state_value_count = count;
    return count;
}


}  // extern "C"
