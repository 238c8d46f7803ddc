// Culling sites named by the game description, and the hooks that widen the guest's culling at
// them (the interpreter and native overlay libraries call these). Every hook leaves the guest's
// value alone while the margin is 0.
#pragma once

#include <cstdint>

extern "C" {

// ---- setters (start-up; the NCLIP sites by title plugins) ----
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_count, const uint32_t* slti, int slti_count,
                                    const uint32_t* range, int range_count);
void gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_count, const uint32_t* bgez, int bgez_count,
                                  const uint32_t* keep, int keep_count);
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* addresses, int count);
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* addresses, int count);
void gpu_ws_set_negsub_cull_sites(const uint32_t* addresses, int count);
void gpu_ws_set_vxrange_cull_sites(const uint32_t* addresses, int count);
void gpu_ws_set_depth_cull_sites(const uint32_t* addresses, int count);
void gpu_ws_set_plane_nx_sites(const uint32_t* addresses, int count);
void gpu_ws_set_xclip_load_sites(const uint32_t* addresses, int count);
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* addresses, int count, int width);
// 1 when stored; more than 256 records are refused with a message and the old list stays.
int gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* masks, int count);
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* results, int count);
void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* operands,
                                 const int32_t* half_extents, int count);
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int count);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int count);
void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected, const int32_t* cosine_thresholds,
                            const int32_t* object_regs, const int32_t* x_regs, const int32_t* z_regs, const int32_t* y_regs,
                            const uint8_t* queue_guards, int count, uint32_t forward_addr, uint32_t object_type_offset,
                            int hysteresis_pixels, int queue_reserve, const uint32_t* queue_count_addrs,
                            const int32_t* queue_capacities, const uint32_t* queue_type_masks);
// 1 when stored; malformed lists and unknown sites are refused and change nothing.
int psx_mod_set_native_wide_nclip_sites(const uint32_t* addresses, const uint32_t* words, int count);
int psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word);
uint64_t gpu_ws_native_wide_nclip_rescues(void);
void gpu_ws_set_cull_imms(const uint32_t* widths, int width_count, const uint32_t* heights, int height_count);
void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop);

// ---- lookups ----
int psx_ws_is_cull_bias_site(uint32_t address);
int psx_ws_is_cull_bias_lower_site(uint32_t address);
int psx_ws_is_cull_slti_site(uint32_t address);
int psx_ws_is_cull_slti_lower_site(uint32_t address);
int psx_ws_is_cull_range_site(uint32_t address);
int psx_ws_is_cull_negsub_site(uint32_t address);
int psx_ws_is_cull_vxrange_site(uint32_t address);
int psx_ws_is_cull_depth_site(uint32_t address);
int psx_ws_is_cull_plane_nx_site(uint32_t address);
int psx_ws_is_cull_xclip_load_site(uint32_t address);
int psx_ws_is_cull_bltz_site(uint32_t address);
int psx_ws_is_cull_bgez_site(uint32_t address);
int psx_ws_is_cull_branch_keep_site(uint32_t address);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t address);
int psx_ws_is_signed_x_bound_site(uint32_t address, uint32_t word);
int psx_ws_is_cull_w_imm(uint32_t imm);
int psx_ws_auto_cull_on(void);
int psx_ws_auto_backdrop_on(void);
int psx_ws_clip_edge_width(void);

// ---- value hooks ----
int psx_ws_cull_slti(int32_t v, int32_t imm);
int psx_ws_cull_slti_lower(int32_t v, int32_t imm);
int psx_ws_cull_sltiu(int32_t v, uint32_t bound);
int psx_ws_cull_vxrange(int32_t v, uint32_t word);
int psx_ws_cull_bltz(int32_t v);
int psx_ws_cull_bgez(int32_t v);
int32_t psx_ws_screen_x_bound(int32_t v);
int32_t psx_ws_player_x_bound(int32_t v);
int32_t psx_ws_xclip_bound(int32_t v);
int32_t psx_ws_clip_edge_x(int32_t v, int32_t width);
int32_t psx_ws_depth_bound(int32_t v);
int32_t psx_ws_plane_nx(int32_t v);
int psx_ws_cull_keep_result(int v, int forced);
int psx_ws_masked_reject(uint32_t flags, uint32_t mask);
int32_t psx_ws_cull_scale(int32_t v, int32_t half);
int32_t psx_ws_angle_widen(int32_t a);
int32_t psx_ws_widen_angle_q12(int32_t a, int32_t m);
uint32_t psx_ws_cull_lui_hi(int32_t imm);
int psx_ws_cull_bltz_hi(int32_t v);

// ---- site hooks: 1 when pc is such a site, with the result through the out-parameter ----
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, int vanilla, int* out);
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, int* out);
int psx_ws_angle_site(uint32_t pc, uint32_t word, int32_t* out);
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t rs, int taken);
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, int32_t rs, int taken);
int psx_ws_aspect_cone_site(const uint32_t* registers, uint32_t pc, uint32_t word, int vanilla, int* out);
int psx_ws_aspect_cone_result(uint32_t pc, int vanilla, uint32_t object, int32_t x, int32_t z, int32_t y);
int psx_ws_aspect_cone_contains(double x, double z, double y, double f0, double f1, double f2, int cos_q10, double m);

// One aspect-cone site's counters; 1 when the address (masked to 29 bits) is a site.
struct WsAspectConeSiteDebug {
    uint32_t address;
    uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject, queue_reject;
};
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, WsAspectConeSiteDebug* out);

// ---- automatic detection ----
int psx_ws_func_has_screen_cull(const uint32_t* words, int count);
int psx_ws_cull_bltz_at(const uint32_t* words, int count, int i);
// The interpreter's cached detection at one instruction: a BLTZ that is a screen-edge test, and an
// instruction inside code that tests both screen edges.
int ws_cull_bltz_site(uint32_t pc);
int ws_cull_site(uint32_t pc);

}  // extern "C"
