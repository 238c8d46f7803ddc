// Netplay local viewport: when both halves of a vertical split were drawn in the last frames, the
// local half (plus revealed strips) is what this machine shows. And the draw-distance clamp sites.
#include "gpu/widescreen/views/local_viewport.h"

#include <algorithm>
#include <cstdio>

#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/widescreen/ws_state.h"

extern "C" {

// Decides whether the picture is a vertical split and, if so, where the local half lies and how
// wide it grows; it also keeps the table of draw-distance clamp sites. Setters fill file-level
// state, and the queries combine it with the GPU's split ages and an optional gate on a guest
// memory word. Mode 1 gets a corrected width from psx_ws_local_viewport_width, mode 2 a layout
// from ws_local_viewport_layout. Changing either site table calls ws::sites_changed, and
// mark_clamp_sites reports the addresses of both.
int ws_local_viewport_cfg = 0;
// The first flag is the requested switch; the live one is set only while clamp records exist as
// well, so rederive_live must run after either input changes.
int g_psx_draw_distance_clamp = 0, g_psx_draw_distance_clamp_live = 0;

}  // extern "C"

namespace {

constexpr int kGateValuesMax = 16, kWidthSitesMax = 16, kClampSitesMax = 256;
// Greatest age at which a half still counts as seen: 8 passes, 9 does not.
constexpr uint8_t kSplitAge = 8;

int s_slot = 0, s_native = 0;
uint32_t s_gate_addr = 0;
uint32_t s_gate_values[kGateValuesMax];
int s_gate_count = 0;
uint32_t s_width_sites[kWidthSitesMax];
int ws_local_width_count = 0;
PsxDrawDistanceClampSite s_sites[kClampSitesMax];
int s_site_count = 0;

// An unset gate counts as a match, leaving the decision to the split ages alone. Otherwise the
// whole guest word must equal one of the listed values.
bool gate_matches() {
    if (s_gate_addr == 0 || s_gate_count == 0) return true;
    const uint32_t v = ws::guest_word(s_gate_addr);
    return std::find(s_gate_values, s_gate_values + s_gate_count, v) != s_gate_values + s_gate_count;
}

// Both ages start at 255, far above the limit, so a half with no age reported reads as not seen.
// One recent half alone is no split.
bool split_seen(uint8_t* left, uint8_t* right) {
    uint8_t l = 255, r = 255;
    gpu_get_split_screen(&l, &r, nullptr, nullptr);
    if (left) *left = l;
    if (right) *right = r;
    return l <= kSplitAge && r <= kSplitAge;
}

void rederive_live() { g_psx_draw_distance_clamp_live = g_psx_draw_distance_clamp && s_site_count > 0 ? 1 : 0; }

}  // namespace

extern "C" {

// Any slot other than 1 selects the left half. The target is synced last, once the new setting is
// stored.
void gpu_ws_set_netplay_local_viewport(int on, int slot) {
    ws_local_viewport_cfg = on != 0 ? 1 : 0;
    s_slot = slot == 1 ? 1 : 0;
    ws_nw_sync_target();
}

void gpu_ws_set_local_viewport_native_wide(int on) { s_native = on != 0 ? 1 : 0; }

// A null or empty list removes the gate; values past the sixteenth are dropped.
void gpu_ws_set_local_viewport_state_gate(uint32_t address, const uint32_t* values, int count) {
    if (!values || count <= 0) {
        s_gate_addr = 0;
        s_gate_count = 0;
        return;
    }
    s_gate_addr = address;
    s_gate_count = std::min(count, kGateValuesMax);
    std::copy(values, values + s_gate_count, s_gate_values);
}

// Addresses are cut to 29 bits here and in the lookup, so 0x80012340 and 0xA0012340 name the same
// site.
void gpu_ws_set_local_viewport_width_sites(const uint32_t* addresses, int count) {
    ws_local_width_count = addresses ? std::clamp(count, 0, kWidthSitesMax) : 0;
    for (int i = 0; i < ws_local_width_count; ++i) s_width_sites[i] = addresses[i] & 0x1FFFFFFFu;
    ws::sites_changed();
}

int psx_ws_is_local_viewport_width_site(uint32_t pc) {
    pc &= 0x1FFFFFFFu;
    return std::find(s_width_sites, s_width_sites + ws_local_width_count, pc) != s_width_sites + ws_local_width_count;
}

int ws_vertical_split_active(void) { return split_seen(nullptr, nullptr) && gate_matches() ? 1 : 0; }
int gpu_last_frame_vertical_split_screen(void) { return ws_vertical_split_active(); }
int ws_vertical_split_seen(void) { return split_seen(nullptr, nullptr) ? 1 : 0; }
int ws_local_viewport_gate_set(void) { return s_gate_addr != 0 && s_gate_count > 0 ? 1 : 0; }
int ws_local_viewport_gate_matches(void) { return gate_matches() ? 1 : 0; }
int ws_local_viewport_native(void) { return s_native; }

// The ages are filled in even when the gate does not match, which lets a caller tell a closed gate
// from a stale half.
int gpu_vertical_split_debug(int* active_out, int* left_age_out, int* right_age_out) {
    uint8_t l = 255, r = 255;
    const int active = split_seen(&l, &r) && gate_matches() ? 1 : 0;
    if (active_out) *active_out = active;
    if (left_age_out) *left_age_out = l;
    if (right_age_out) *right_age_out = r;
    return active;
}

int32_t psx_ws_local_viewport_width(int32_t width) {
    if (ws_mode != 1 || !ws_local_viewport_cfg || !ws_vertical_split_active() || ws_xnum <= 0) return width;
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    // Only a width of exactly half the display is taken for a split view's width; anything else
    // passes through unchanged.
    if (width <= 0 || di.width <= 0 || width * 2 != di.width) return width;
    // Rounds up, with a 64-bit product: for ws_xnum 3 and ws_xden 4, a width of 160 becomes (640 +
    // 2) / 3 = 214.
    return int32_t((int64_t(width) * ws_xden + ws_xnum - 1) / ws_xnum);
}

int ws_local_viewport_layout(int* base_x_out, int* half_width_out, int* wide_width_out, int* offset_out) {
    // An aspect of 4:3 or narrower leaves no extra width to reveal. On every return of 0 the
    // outputs stay untouched.
    if (!ws_local_viewport_cfg || ws_mode != 2 || 3 * ws_cfg_num <= 4 * ws_cfg_den || !ws_vertical_split_active())
        return 0;
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    if (di.disabled || di.depth24 || di.width < 2 || (di.width & 1) || di.height <= 0) return 0;
    const int64_t W = di.width, half = W / 2;
    // Full picture width at the configured aspect, rounded to nearest. For a 320 display at 16:9
    // this is 15378 / 36 = 427, so extra is 427 - 160 = 267, the wide width 426 after clearing the
    // low bit, and the offset 133.
    const int64_t target = (W * ws_cfg_num * 3 + 2 * ws_cfg_den) / (4 * int64_t(ws_cfg_den));
    const int64_t extra = std::max(target, half) - half;
    if (extra < 2) return 0;
    if (base_x_out) *base_x_out = di.x + (s_slot ? int(half) : 0);
    if (half_width_out) *half_width_out = int(half);
    if (wide_width_out) *wide_width_out = int((half + extra) & ~int64_t(1));
    if (offset_out) *offset_out = int(extra / 2);
    return 1;
}

// Zero can also be a real left edge, so use the width query, which is zero only without a layout,
// to tell whether one is in force.
int gpu_ws_netplay_local_viewport_base_x(void) {
    int base = 0;
    return ws_local_viewport_layout(&base, nullptr, nullptr, nullptr) ? base : 0;
}

int gpu_ws_netplay_local_viewport_width(void) {
    int wide = 0;
    return ws_local_viewport_layout(nullptr, nullptr, &wide, nullptr) ? wide : 0;
}

int psx_draw_distance_set_clamp_sites(const PsxDrawDistanceClampSite* records, int count) {
    if (!records || count <= 0) {
        s_site_count = 0;
        rederive_live();
        ws::sites_changed();
        return 0;
    }
    if (count > kClampSitesMax) {
        std::fprintf(stderr, "quenvar: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n", count, kClampSitesMax);
        count = kClampSitesMax;
    }
    for (int i = 0; i < count; ++i) {
        s_sites[i] = records[i];
        s_sites[i].address &= 0x1FFFFFFFu;
    }
    // psx_draw_distance_clamp_find needs ascending addresses for its binary search. The stable
    // sort keeps records that share an address in the caller's order, so the earlier one wins if
    // their words match too.
    std::stable_sort(s_sites, s_sites + count, [](const auto& a, const auto& b) { return a.address < b.address; });
    s_site_count = count;
    rederive_live();
    ws::sites_changed();
    return s_site_count;
}

int psx_draw_distance_clamp_site_count(void) { return s_site_count; }

}  // extern "C"

namespace ws {

void mark_clamp_sites(void (*mark)(uint32_t)) {
    for (int i = 0; i < s_site_count; ++i) mark(s_sites[i].address);
    for (int i = 0; i < ws_local_width_count; ++i) mark(s_width_sites[i]);
}

}  // namespace ws

extern "C" {

// Several records may share an address and differ in the expected word, so the scan walks the
// whole run of equal addresses before giving up.
const PsxDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word) {
    pc &= 0x1FFFFFFFu;
    const PsxDrawDistanceClampSite* end = s_sites + s_site_count;
    const PsxDrawDistanceClampSite* it = std::lower_bound(static_cast<const PsxDrawDistanceClampSite*>(s_sites), end, pc, [](const auto& s, uint32_t a) { return s.address < a; });
    for (; it != end && it->address == pc; ++it)
        if (it->expected == word) return it;
    return nullptr;
}

// Returns whether any records exist, not the new switch state. The switch is remembered without
// records and takes effect once some are set.
int psx_mod_set_draw_distance_clamp(int on) {
    g_psx_draw_distance_clamp = on != 0 ? 1 : 0;
    rederive_live();
    return s_site_count > 0 ? 1 : 0;
}

int psx_mod_draw_distance_clamp_enabled(void) { return g_psx_draw_distance_clamp; }

}  // extern "C"
