// The game description's [widescreen] tables into the engine, in the order start-up applies them.
#include "gpu/widescreen/settings/game_description.h"

#include <vector>

#include "config/game_config.h"
#include "gpu/widescreen/views/local_viewport.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "gpu/widescreen/sites/sites.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/views/views.h"
#include "gte/gte.h"

namespace QuenvarV4 {
namespace {

// Feeds one GameConfig into the engine's widescreen setters, in a single pass with no result and
// no error path. Plain lists go over as a pointer and a count, while lists of site records are
// first split by column into parallel arrays, one per field. registers does the same for the
// cone's register fields and fills in the table's defaults. Most of the work is keeping arguments
// in the order each setter expects.
int n(size_t size) { return static_cast<int>(size); }

// Gathers one field from every site in list order, so entry i of any two columns built from the
// same list belongs to the same site. The result is a new vector: a pointer taken from a temporary
// one is valid only until the end of the statement that made it.
template <typename Site, typename Field>
std::vector<Field> column(const std::vector<Site>& sites, Field Site::*field) {
    std::vector<Field> out;
    out.reserve(sites.size());
    for (const Site& s : sites) out.push_back(s.*field);
    return out;
}

// A site's register of -1 means the table's register of the same name.
std::vector<int32_t> registers(const std::vector<WidescreenAspectConeSite>& sites, int32_t WidescreenAspectConeSite::*field,
                               int32_t table_value) {
    // Works on a copy, so the configuration keeps its -1 entries. With a table value of 4, site
    // registers {-1, 7} come out as {4, 7}.
    std::vector<int32_t> out = column(sites, field);
    for (int32_t& r : out)
        if (r == -1) r = table_value;
    return out;
}

}  // namespace

// Almost every setter is called even when its list is empty or its switch is off, so the
// configuration's value replaces whatever stood before. The exceptions are the local viewport
// settings and the screen-size immediates, which are left untouched when the configuration does
// not ask for them.
void apply_widescreen_tables(const GameConfig& cfg) {
    // This and the HUD-sprite switch go into g_ws_ variables; the ws_anchor_addr and ws_hud_sprt
    // that config.cpp holds are written by gpu_ws_configure, together with mode and aspect.
    g_ws_anchor_addr = cfg.sprite_anchor_addr;
    g_ws_hud_sprt = cfg.hud_sprt_squash ? 1 : 0;
    gpu_ws_set_auto_ui_squash(cfg.auto_ui_squash);
    // The option is a number here and a switch in the engine: 1 turns it on and any other value
    // turns it off. The size option below works the same way.
    gpu_ws_set_auto_ui_in_place(cfg.auto_ui_anchor == 1);
    gpu_ws_set_auto_ui_proportional(cfg.auto_ui_size == 1);
    gpu_ws_set_full_2d(cfg.full_2d);
    gpu_ws_set_gte_game_mode(cfg.gte_game_mode);
    // Also recomputes the PGXP enable, so the geometry and texture correction settings count as
    // they stand at this moment.
    gpu_ws_set_precise_nclip(cfg.precise_nclip);
    // The setter keeps at most 16 values and drops the rest; an empty list leaves a count of 0.
    gpu_ws_set_gameplay_state_gate(cfg.gameplay_state_addr, cfg.gameplay_state_values.data(),
                                   n(cfg.gameplay_state_values.size()));
    g_ws_native_wide = cfg.native_wide ? 1 : 0;
    // The column vectors are temporaries that live until this call returns, so the pointers must
    // not be kept by the setter. The same holds for the other calls that pass column(...).data().
    gpu_ws_set_signed_x_bound_sites(column(cfg.signed_x_bound_sites, &WidescreenSignedBoundSite::address).data(),
                                    column(cfg.signed_x_bound_sites, &WidescreenSignedBoundSite::expected).data(),
                                    n(cfg.signed_x_bound_sites.size()));
    gpu_ws_set_clear_reveal(cfg.clear_reveal);
    // The setters clamp both guards to 0..256, so a larger configured value is cut there and not
    // here.
    gpu_ws_set_cull_guard_pixels(static_cast<int>(cfg.guard_pixels));
    gpu_ws_set_activation_guard_pixels(static_cast<int>(cfg.activation_guard_pixels));
    gpu_ws_set_explicit_cull_sites(cfg.bias_sites.data(), n(cfg.bias_sites.size()), cfg.slti_sites.data(),
                                   n(cfg.slti_sites.size()), cfg.range_sites.data(), n(cfg.range_sites.size()));
    gpu_ws_set_slti_lower_cull_sites(cfg.slti_lower_sites.data(), n(cfg.slti_lower_sites.size()));
    gpu_ws_set_bias_lower_cull_sites(cfg.bias_lower_sites.data(), n(cfg.bias_lower_sites.size()));
    gpu_ws_set_negsub_cull_sites(cfg.negsub_sites.data(), n(cfg.negsub_sites.size()));
    gpu_ws_set_vxrange_cull_sites(cfg.vxrange_sites.data(), n(cfg.vxrange_sites.size()));
    gpu_ws_set_depth_cull_sites(cfg.depth_sites.data(), n(cfg.depth_sites.size()));
    gpu_ws_set_plane_nx_sites(cfg.plane_nx_sites.data(), n(cfg.plane_nx_sites.size()));
    gpu_ws_set_xclip_load_sites(cfg.xclip_load_sites.data(), n(cfg.xclip_load_sites.size()));
    gpu_ws_set_branch_cull_sites(cfg.bltz_sites.data(), n(cfg.bltz_sites.size()), cfg.bgez_sites.data(),
                                 n(cfg.bgez_sites.size()), cfg.branch_keep_sites.data(), n(cfg.branch_keep_sites.size()));
    // The right edge comes from the first source that has one: an explicit non-zero width, then
    // the first screen-width immediate, then 320. With no explicit width and immediates {384, 320}
    // it is 384. The value matters because psx_ws_clip_edge_x moves a loaded edge only when it
    // equals the width exactly.
    const int clip_width = cfg.clip_edge_width != 0     ? static_cast<int>(cfg.clip_edge_width)
                           : !cfg.screen_w_imms.empty() ? static_cast<int>(cfg.screen_w_imms.front())
                                                        : 320;
    gpu_ws_set_clip_edge_x_load_sites(cfg.clip_edge_x_load_sites.data(), n(cfg.clip_edge_x_load_sites.size()), clip_width);
    const auto& keep = cfg.cull_keep_sites;
    // Three parallel arrays share one count, which holds because all of them are built from the
    // same list.
    gpu_ws_set_cull_keep_sites(column(keep, &WidescreenCullKeepSite::address).data(),
                               column(keep, &WidescreenCullKeepSite::expected).data(),
                               column(keep, &WidescreenCullKeepSite::result).data(), n(keep.size()));
    const auto& masked = cfg.masked_reject_sites;
    gpu_ws_set_masked_reject_sites(column(masked, &WidescreenMaskedRejectSite::address).data(),
                                   column(masked, &WidescreenMaskedRejectSite::expected).data(),
                                   column(masked, &WidescreenMaskedRejectSite::reject_mask).data(), n(masked.size()));
    const auto& scale = cfg.cull_scale_sites;
    gpu_ws_set_cull_scale_sites(column(scale, &WidescreenCullScaleSite::address).data(),
                                column(scale, &WidescreenCullScaleSite::expected).data(),
                                column(scale, &WidescreenCullScaleSite::operand).data(),
                                column(scale, &WidescreenCullScaleSite::half_extent).data(), n(scale.size()));
    const auto& angle = cfg.cull_angle_sites;
    gpu_ws_set_angle_sites(column(angle, &WidescreenAngleSite::address).data(),
                           column(angle, &WidescreenAngleSite::expected).data(), n(angle.size()));
    const auto& cone = cfg.aspect_cone_sites;
    using Cone = WidescreenAspectConeSite;
    // The register columns go in the order object, x, z, y, with z before y. All four are int32_t
    // arrays, so a swapped pair would still compile and make the test read the wrong registers.
    // The queue addresses, capacities and type masks at the end travel without a count, so their
    // lengths have to agree with what the setter reads.
    gpu_ws_set_aspect_cone(column(cone, &Cone::address).data(), column(cone, &Cone::expected).data(),
                           column(cone, &Cone::cosine_threshold).data(),
                           registers(cone, &Cone::object_reg, cfg.aspect_cone_object_reg).data(),
                           registers(cone, &Cone::x_reg, cfg.aspect_cone_x_reg).data(),
                           registers(cone, &Cone::z_reg, cfg.aspect_cone_z_reg).data(),
                           registers(cone, &Cone::y_reg, cfg.aspect_cone_y_reg).data(),
                           column(cone, &Cone::queue_guard).data(), n(cone.size()), cfg.aspect_cone_forward_addr,
                           cfg.aspect_cone_object_type_offset, cfg.aspect_cone_hysteresis_pixels,
                           cfg.aspect_cone_queue_reserve, cfg.aspect_cone_queue_count_addrs.data(),
                           cfg.aspect_cone_queue_capacities.data(), cfg.aspect_cone_queue_type_masks.data());
    gte_ws_configure_dome_sites(cfg.dome_call_sites.data(), n(cfg.dome_call_sites.size()));
    gpu_ws_set_auto_hooks(cfg.auto_screen_x, cfg.auto_backdrop);
    gpu_ws_set_nw_hud_corners(cfg.nw_hud_corners);
    gpu_ws_set_nw_left_hud_packet_range(cfg.nw_left_hud_packet_lo, cfg.nw_left_hud_packet_hi);
    gpu_ws_set_nw_backdrop(cfg.nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(cfg.nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(cfg.nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(cfg.nw_textured_edges, cfg.nw_textured_edge_scale);
    psx_ws_set_backdrop_sites(cfg.backdrop_x_sites.data(), n(cfg.backdrop_x_sites.size()));
    gpu_ws_bg2d_configure(cfg.bg2d_layer_base, cfg.bg2d_ring_base, cfg.bg2d_map_size_addr, cfg.bg2d_layer_stride_addr,
                          cfg.bg2d_ring_cols, cfg.bg2d_layer_count, cfg.bg2d_layer_struct_stride, cfg.bg2d_packet_cap);
    // Any other value skips all three setters, so it does not clear a split that was configured
    // earlier.
    if (cfg.local_viewport == "vertical_split") {
        gpu_ws_set_local_viewport_width_sites(cfg.local_viewport_width_sites.data(), n(cfg.local_viewport_width_sites.size()));
        gpu_ws_set_local_viewport_state_gate(cfg.local_viewport_state_addr, cfg.local_viewport_state_values.data(),
                                             n(cfg.local_viewport_state_values.size()));
        // Only the exact word "projection" turns this off; every other renderer value selects
        // native wide.
        gpu_ws_set_local_viewport_native_wide(cfg.local_viewport_renderer != "projection");
    }
    std::vector<PsxDrawDistanceClampSite> clamps;
    // The braces fill PsxDrawDistanceClampSite by position, so this order has to follow its
    // fields. The last one becomes the ceiling that the interpreter applies to the register before
    // the instruction reads it.
    for (const DrawDistanceClampSite& c : cfg.draw_distance_clamps) clamps.push_back({c.address, c.expected, c.reg, c.max});
    psx_draw_distance_set_clamp_sites(clamps.data(), n(clamps.size()));
    // When just one list is given, both are still passed, the other with a count of 0; when
    // neither is, the engine keeps the immediates it has.
    if (!cfg.screen_w_imms.empty() || !cfg.screen_h_imms.empty())
        gpu_ws_set_cull_imms(cfg.screen_w_imms.data(), n(cfg.screen_w_imms.size()), cfg.screen_h_imms.data(),
                             n(cfg.screen_h_imms.size()));
}

}  // namespace QuenvarV4
