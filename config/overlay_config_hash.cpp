/*
 * Feeds lists of code addresses, patch records and scalar settings from a game configuration into
 * one running 32-bit state, which becomes the returned value. Plain address lists go through a
 * sorting, duplicate-dropping step, while lists of records go through a template that sorts a copy
 * and then feeds chosen fields. Both leave the configuration untouched. Since each step builds on
 * the state before it, renaming, moving or adding an unconditional step changes the result, and
 * entries stored under the old value no longer match.
 */
#include "config/overlay_config_hash.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace QuenvarV4 {

// Works on its own copy, so the caller's list keeps its order. The count is taken after duplicates
// are dropped: {5, 3, 5} feeds the name, then 2, 3, 5, the same as {3, 5}.
void ConfigHash::words(std::string_view list_name, std::vector<uint32_t> values) {
    name(list_name);
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    word(uint32_t(values.size()));
    for (uint32_t v : values) word(v);
}

namespace {

// Clears the top three address bits, so 0x80012340 and 0xA0012340 both become 0x00012340 and hash
// alike.
constexpr uint32_t kSegmentFree = 0x1FFFFFFFu;

// Name, count, then each element's fields after sorting a copy by `key`.
template <class T, class Key, class Fields>
void structured(ConfigHash& h, std::string_view list_name, std::vector<T> list, Key key, Fields fields) {
    h.name(list_name);
    h.word(uint32_t(list.size()));
    // Duplicates stay in and are counted, unlike in words(). The sort is stable, so elements with
    // equal keys are fed in the order the configuration lists them.
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    for (const T& e : list) fields(e);
}

}  // namespace

uint32_t overlay_codegen_config_hash(const GameConfig& c) {
    ConfigHash h;
    h.words("sprite_tag_funcs", c.sprite_tag_funcs);
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
    // An empty list feeds nothing here, not even its name, so a configuration without such sites
    // hashes as if this step did not exist. The other guarded lists below work the same way;
    // dropping a guard would change the hash of configurations that leave the list empty.
    if (!c.masked_reject_sites.empty())
        structured(h, "cull_masked_reject", c.masked_reject_sites,
                   [](const WidescreenMaskedRejectSite& s) { return s.address & kSegmentFree; },
                   [&](const WidescreenMaskedRejectSite& s) {
                       h.word(s.address & kSegmentFree);
                       h.word(s.expected);
                       h.word(s.reject_mask);
                   });
    if (!c.mod_instruction_sites.empty()) h.words("mod_instruction_sites", c.mod_instruction_sites);
    h.words("cull_bias", c.bias_sites);
    if (!c.bias_lower_sites.empty()) h.words("cull_bias_lower", c.bias_lower_sites);
    // These lists are fed even when empty, each then adding its name and a zero count. The row
    // order is part of the hash.
    const std::pair<const char*, const std::vector<uint32_t>*> always[] = {
        {"cull_range", &c.range_sites},         {"cull_a1", &c.a1_sites},
        {"cull_screen_x", &c.screen_x_sites},   {"cull_slti", &c.slti_sites},
        {"cull_slti_lower", &c.slti_lower_sites}, {"cull_bltz", &c.bltz_sites},
        {"cull_negsub", &c.negsub_sites},       {"cull_vxrange", &c.vxrange_sites},
        {"cull_depth", &c.depth_sites},         {"cull_plane_nx", &c.plane_nx_sites},
        {"cull_xclip_load", &c.xclip_load_sites}, {"cull_nclip_keep", &c.nclip_keep_sites},
        {"cull_nclip_exact", &c.nclip_exact_sites}, {"cull_branch_keep", &c.branch_keep_sites},
        {"cull_w_imms", &c.screen_w_imms},      {"cull_h_imms", &c.screen_h_imms},
        {"backdrop_x", &c.backdrop_x_sites},    {"backdrop_unsquash", &c.backdrop_unsquash_funcs}};
    for (const auto& [list_name, list] : always) h.words(list_name, *list);
    if (!c.bgez_sites.empty()) h.words("cull_bgez", c.bgez_sites);
    if (!c.clip_edge_x_load_sites.empty()) {
        h.words("cull_clip_edge_x_load", c.clip_edge_x_load_sites);
        // The width counts only when there are load sites. An explicit nonzero width wins, then
        // the first screen width as configured, then 320. With no explicit width and screen widths
        // {384, 320}, 384 is fed, so reordering that list can change the hash although words()
        // sorts it.
        h.word(c.clip_edge_width ? c.clip_edge_width : !c.screen_w_imms.empty() ? c.screen_w_imms.front() : 320u);
    }
    if (!c.local_viewport_width_sites.empty()) h.words("local_viewport_width", c.local_viewport_width_sites);
    h.name("flags");
    // From here the scalars carry no names of their own; position alone tells them apart.
    h.word(c.auto_screen_x ? 1 : 0);
    h.word(c.auto_backdrop ? 1 : 0);
    h.word(c.bg2d_init_func);
    h.word(c.guard_pixels);
    h.word(c.activation_guard_pixels);
    structured(h, "signed_x_bounds", c.signed_x_bound_sites,
               [](const WidescreenSignedBoundSite& s) { return std::tuple(s.address, s.expected); },
               [&](const WidescreenSignedBoundSite& s) {
                   h.word(s.address);
                   h.word(s.expected);
               });
    structured(h, "cull_keep", c.cull_keep_sites,
               [](const WidescreenCullKeepSite& s) { return std::tuple(s.address, s.expected, s.result); },
               [&](const WidescreenCullKeepSite& s) {
                   h.word(s.address);
                   h.word(s.expected);
                   h.word(s.result);
               });
    if (!c.cull_scale_sites.empty())
        structured(h, "cull_scale", c.cull_scale_sites, [](const WidescreenCullScaleSite& s) { return s.address; },
                   [&](const WidescreenCullScaleSite& s) {
                       // Addresses are hashed whole in this list, so the same site written through
                       // another segment gives another hash.
                       h.word(s.address);
                       h.word(s.expected);
                       h.word(s.operand);
                       h.word(uint32_t(s.half_extent));
                   });
    structured(h, "cull_angle", c.cull_angle_sites,
               [](const WidescreenAngleSite& s) { return std::tuple(s.address, s.expected); },
               [&](const WidescreenAngleSite& s) {
                   h.word(s.address);
                   h.word(s.expected);
               });
    structured(h, "aspect_cone", c.aspect_cone_sites,
               [](const WidescreenAspectConeSite& s) { return std::tuple(s.address, s.expected); },
               [&](const WidescreenAspectConeSite& s) {
                   h.word(s.address);
                   h.word(s.expected);
                   // Signed values are fed as their two's complement bits, so -1 becomes
                   // 0xFFFFFFFF.
                   for (int32_t v : {s.cosine_threshold, s.object_reg, s.x_reg, s.z_reg, s.y_reg}) h.word(uint32_t(v));
                   h.word(s.queue_guard);
               });
    for (uint32_t v : {c.aspect_cone_forward_addr, c.aspect_cone_object_type_offset, uint32_t(c.aspect_cone_object_reg),
                       uint32_t(c.aspect_cone_x_reg), uint32_t(c.aspect_cone_z_reg), uint32_t(c.aspect_cone_y_reg),
                       uint32_t(c.aspect_cone_hysteresis_pixels), uint32_t(c.aspect_cone_queue_reserve)})
        h.word(v);
    for (uint32_t v : c.aspect_cone_queue_count_addrs) h.word(v);
    for (int32_t v : c.aspect_cone_queue_capacities) h.word(uint32_t(v));
    for (uint32_t v : c.aspect_cone_queue_type_masks) h.word(v);
    // The key covers the three fed fields, so the order of patches in the configuration has no
    // effect. Sorting uses the masked address to match what is fed.
    structured(h, "instruction_patches", c.patches,
               [](const RecompilerPatch& p) { return std::tuple(p.address & kSegmentFree, p.expected, p.replacement); },
               [&](const RecompilerPatch& p) {
                   h.word(p.address & kSegmentFree);
                   h.word(p.expected);
                   h.word(p.replacement);
               });
    h.name("load_charge_batch");
    h.word(c.load_charge_batch ? 1 : 0);
    // Sorted like words() but without dropping duplicates: {8, 4, 8} feeds 3, 4, 8, 8.
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    h.word(uint32_t(batch.size()));
    for (uint32_t v : batch) h.word(v);
    return h.state;
}

}  // namespace QuenvarV4
