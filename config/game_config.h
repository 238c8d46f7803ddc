// The game description (game.toml) read whole into one value record.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_config.h"
#include "config/site_records.h"

namespace QuenvarV4 {

// One instruction site with a register number and a signed limit. The loader keeps these rules:
// address is a multiple of 4, no two sites share an address once the segment bits are cleared, reg
// is 1..31, and expected is an ALU instruction word that reads reg.
struct DrawDistanceClampSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reg = 0;
    int32_t max = 0;
    bool operator==(const DrawDistanceClampSite&) const = default;
};

// config is a complete runtime configuration, parsed from the whole document with this preset's
// values laid over [video], not a difference against GameConfig::runtime. keys names the [video]
// keys the preset set itself, which config alone cannot tell.
struct QualityPreset {
    std::string name;
    RuntimeConfig config;
    std::vector<std::string> keys;
};

inline constexpr size_t kMaxLocalViewportWidthSites = 16;

// The defaults here are what a field holds when its key is absent. Flags in the widescreen tables
// are written even then, from a second default in the reader (native_wide and offer are true in
// both places), so change such a default in both.
struct GameConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;

    // [game] (or [program])
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe_path;
    // With neither exe nor rom: the BOOT file of the first disc's SYSTEM.CNF and its bytes
    // (exe_path then stays empty).
    std::string exe_on_disc;
    std::vector<uint8_t> exe_on_disc_bytes;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    // Zero is a possible checksum, so presence has its own flag.
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;

    // [netplay]
    bool require_cue = false;
    int32_t required_tracks = 0;
    // As with the disc checksum, 0 cannot stand for an absent value.
    bool has_required_leadout_lba = false;
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;
    std::vector<std::string> required_disc_fps;
    std::string local_viewport;
    std::string local_viewport_aspect;
    std::string local_viewport_renderer;
    std::vector<uint32_t> local_viewport_width_sites;
    uint32_t local_viewport_state_addr = 0;
    std::vector<uint32_t> local_viewport_state_values;
    bool content_negotiation = false;

    // [recompiler] (first part)
    std::filesystem::path seeds;
    std::filesystem::path bios_thunks;
    std::filesystem::path bios_config;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<RecompilerPatch> patches;

    RuntimeConfig runtime;

    // [widescreen] (first part), code-shaping lists and the VSync-query table
    std::vector<uint32_t> sprite_tag_funcs;
    // Must be non-zero whenever sprite_tag_funcs has entries; the loader rejects the list without
    // it.
    uint32_t sprite_anchor_addr = 0;
    bool hud_sprt_squash = false;
    bool auto_ui_squash = false;
    uint8_t auto_ui_anchor = 0;  // 0 "edges", 1 "in_place"
    uint8_t auto_ui_size = 0;    // 0 "original", 1 "proportional"
    std::vector<uint32_t> data_shard_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> mod_instruction_sites;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;
    uint32_t vsync_query_func = 0;
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> event_horizon_sites;
    std::vector<uint32_t> event_horizon_extra_sites;
    bool event_horizon_any = false;

    // [widescreen.cull] site lists
    std::vector<uint32_t> bias_sites, bias_lower_sites, range_sites, a1_sites, screen_x_sites, slti_sites,
        slti_lower_sites, bltz_sites, negsub_sites, vxrange_sites, depth_sites, plane_nx_sites, xclip_load_sites,
        nclip_keep_sites, nclip_exact_sites, branch_keep_sites;
    std::vector<WidescreenCullKeepSite> cull_keep_sites;
    std::vector<WidescreenCullScaleSite> cull_scale_sites;
    std::vector<WidescreenAngleSite> cull_angle_sites;
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    uint32_t aspect_cone_forward_addr = 0;
    uint32_t aspect_cone_object_type_offset = 0;
    // These registers are defaults: a site that omits one takes a copy at load, so
    // aspect_cone_sites holds resolved numbers in 0..31.
    int32_t aspect_cone_object_reg = 0, aspect_cone_x_reg = 0, aspect_cone_z_reg = 0, aspect_cone_y_reg = 0;
    int32_t aspect_cone_hysteresis_pixels = 0, aspect_cone_queue_reserve = 0;
    // Index q names the same queue in the three arrays. Type masks share no bit, capacities are
    // 1..32767, and aspect_cone_queue_reserve is below every capacity.
    std::array<uint32_t, 3> aspect_cone_queue_count_addrs{};
    std::array<int32_t, 3> aspect_cone_queue_capacities{};
    std::array<uint32_t, 3> aspect_cone_queue_type_masks{};
    uint32_t guard_pixels = 0;
    uint32_t activation_guard_pixels = 0;
    // Empty here, but the widescreen reader first sets 320 and 321 for width and 224 and 241 for
    // height; a key in the file replaces its list whole.
    std::vector<uint32_t> screen_w_imms;
    std::vector<uint32_t> screen_h_imms;
    std::vector<uint32_t> backdrop_x_sites;
    std::vector<uint32_t> backdrop_unsquash_funcs;
    std::vector<uint32_t> dome_call_sites;
    bool auto_screen_x = false;
    bool auto_backdrop = false;

    // [widescreen] (second part)
    bool full_2d = false;
    bool gte_game_mode = false;
    bool precise_nclip = false;
    // Set together with a non-empty gameplay_state_values, or not at all; a file with just one of
    // the two is rejected.
    uint32_t gameplay_state_addr = 0;
    std::vector<uint32_t> gameplay_state_values;
    bool native_wide = true;
    bool nw_hud_corners = false;
    // Either both stay 0 or lo is below hi.
    uint32_t nw_left_hud_packet_lo = 0, nw_left_hud_packet_hi = 0;
    bool nw_backdrop = false, clear_reveal = false, nw_flat_backdrop = false, nw_phase_backdrop = false,
         nw_textured_edges = false;
    // 0, or a value in 100..400.
    int32_t nw_textured_edge_scale = 0;
    bool nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> signed_x_bound_sites;
    bool offer = true;
    bool offer_vulkan = false;
    bool adaptive_view = false;
    bool offer_ultrawide = false;

    // [widescreen.bg2d]
    uint32_t bg2d_count_site = 0, bg2d_startcol_site = 0, bg2d_startx_site = 0, bg2d_stream_left_site = 0,
             bg2d_stream_right_site = 0, bg2d_bufbase_site = 0, bg2d_cap_site = 0;
    // These addresses are non-zero by default, so a file that omits a key keeps them; a game with
    // another memory layout has to give its own.
    uint32_t bg2d_layer_base = 0x800971F8u, bg2d_ring_base = 0x800A21B8u, bg2d_map_size_addr = 0x800CD338u,
             bg2d_layer_stride_addr = 0x8008EC10u;
    // bg2d_ring_cols must be a power of two, and the reader refuses 0 for all three.
    uint32_t bg2d_ring_cols = 64, bg2d_layer_count = 3, bg2d_layer_struct_stride = 84;
    uint32_t bg2d_init_func = 0;
    uint32_t bg2d_packet_cap = 1000;

    // Last fields
    std::vector<uint32_t> bgez_sites;
    std::vector<uint32_t> clip_edge_x_load_sites;
    uint32_t clip_edge_width = 0;
    std::vector<WidescreenMaskedRejectSite> masked_reject_sites;
    std::vector<DrawDistanceClampSite> draw_distance_clamps;
    // Holds the presets the file defines, in the order low, medium, high, ultra, whatever their
    // order in the file.
    std::vector<QualityPreset> quality_presets;
};

// Reads and checks game.toml; the first invalid value throws, and no partial record escapes.
GameConfig load_game_config(const std::filesystem::path& path);

}  // namespace QuenvarV4
