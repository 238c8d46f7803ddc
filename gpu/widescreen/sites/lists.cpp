// The address lists of culling sites: capped, masked to physical addresses, sorted and unique, so
// that the interpreter's per-instruction lookups are binary searches.
#include <algorithm>
#include <cstdio>

#include "gpu/widescreen/sites/sites.h"
#include "gpu/widescreen/ws_state.h"

namespace {

// Stores the guest addresses for each kind of culling site, plus two short lists of compare
// immediates, and answers membership questions about them. Setters hand raw arrays to set_list,
// which normalises them and replaces one AddressList; the psx_ws_is_* lookups then search that
// list through contains. The lists are file-wide state, and each list change ends in
// ws::sites_changed, after which mark_listed_sites can walk the stored addresses through kLists.
// The immediates follow other rules: they stay unsorted, and empty input does not clear them.
constexpr int kListCap = 256;
// Clears the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr int kImmSlots = 8;
constexpr int kDefaultClipEdge = 320;

// The first count entries are masked and ascending, which contains depends on. Entries past count
// may be leftovers from a longer earlier list.
struct AddressList {
    const char* name;  // null: truncated without a message
    uint32_t addr[kListCap];
    int count;

    bool contains(uint32_t address) const {
        const uint32_t a = address & kPhysMask;
        const uint32_t* end = addr + count;
        // An empty list gives it == end, so the end test must come before the dereference; in a
        // full list end lies one past the array.
        const uint32_t* it = std::lower_bound(addr, end, a);
        return it != end && *it == a;
    }
};

AddressList s_bias{"bias_sites", {}, 0}, s_slti{"slti_sites", {}, 0}, s_range{"range_sites", {}, 0},
    s_bias_lower{nullptr, {}, 0}, s_slti_lower{"slti_lower_sites", {}, 0}, s_negsub{"negsub_sites", {}, 0},
    s_vxrange{"vxrange_sites", {}, 0}, s_depth{"depth_sites", {}, 0}, s_plane_nx{"plane_nx_sites", {}, 0},
    s_xclip{"xclip_load_sites", {}, 0}, s_bltz{"bltz_sites", {}, 0}, s_bgez{"bgez_sites", {}, 0},
    s_branch_keep{"branch_keep_sites", {}, 0}, s_clip_edge{"clip_edge_x_load_sites", {}, 0};

// Only the first ws_cull_w_n slots count. The zero-filled rest must not be searched, or an
// immediate of 0 would match.
uint32_t ws_cull_w_imms[kImmSlots] = {320, 321};
int ws_cull_w_n = 2;
uint32_t ws_cull_h_imms[kImmSlots] = {224, 241};
int ws_cull_h_n = 2;
int ws_auto_cull_on_cfg = 0, ws_auto_backdrop_on_cfg = 0;
int ws_clip_edge_width = kDefaultClipEdge;

// Replaces the whole list. A null source or a negative count empties it rather than keeping the
// old one.
void set_list(AddressList& l, const uint32_t* src, int count, bool unique = true) {
    if (!src || count < 0) count = 0;
    // The cap applies before sorting and removing duplicates, so the caller's order decides what
    // survives: of 300 addresses the last 44 go, even if duplicates would have made room.
    if (count > kListCap) {
        if (l.name)
            std::fprintf(stderr,
                         "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay vanilla in "
                         "interpreted code\n",
                         l.name, count, kListCap);
        count = kListCap;
    }
    // Masking has to come before the sort: aliases of one address would otherwise sort apart, and
    // std::unique drops only neighbouring equals.
    for (int i = 0; i < count; ++i) l.addr[i] = src[i] & kPhysMask;
    std::sort(l.addr, l.addr + count);
    // {0x80010000, 0x00010000, 0x00010004} ends with count 2, or 3 when unique is false. Lookups
    // work either way, since lower_bound stops at the first equal entry.
    l.count = unique ? int(std::unique(l.addr, l.addr + count) - l.addr) : count;
    ws::sites_changed();
}

// Each AddressList must appear here. One left out would still answer its lookup, but
// mark_listed_sites would pass over it.
constexpr AddressList* kLists[] = {&s_bias,  &s_slti,  &s_range, &s_bias_lower, &s_slti_lower,
                                   &s_negsub, &s_vxrange, &s_depth, &s_plane_nx, &s_xclip,
                                   &s_bltz,  &s_bgez,  &s_branch_keep, &s_clip_edge};

// Unlike set_list, null or empty input keeps the current values. Of ten values the first eight are
// stored, without a message.
void set_imms(uint32_t* slots, int* n, const uint32_t* src, int count) {
    if (!src || count <= 0) return;
    count = std::min(count, kImmSlots);
    std::copy(src, src + count, slots);
    *n = count;
}

}  // namespace

extern "C" {

void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_count, const uint32_t* slti, int slti_count,
                                    const uint32_t* range, int range_count) {
    set_list(s_bias, bias, bias_count);
    set_list(s_slti, slti, slti_count);
    set_list(s_range, range, range_count);
}

void gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_count, const uint32_t* bgez, int bgez_count,
                                  const uint32_t* keep, int keep_count) {
    set_list(s_bltz, bltz, bltz_count);
    set_list(s_bgez, bgez, bgez_count);
    set_list(s_branch_keep, keep, keep_count);
}

// The one list that keeps duplicates, so its count can exceed its number of distinct addresses.
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* addresses, int count) { set_list(s_bias_lower, addresses, count, false); }
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* addresses, int count) { set_list(s_slti_lower, addresses, count); }
void gpu_ws_set_negsub_cull_sites(const uint32_t* addresses, int count) { set_list(s_negsub, addresses, count); }
void gpu_ws_set_vxrange_cull_sites(const uint32_t* addresses, int count) { set_list(s_vxrange, addresses, count); }
void gpu_ws_set_depth_cull_sites(const uint32_t* addresses, int count) { set_list(s_depth, addresses, count); }
void gpu_ws_set_plane_nx_sites(const uint32_t* addresses, int count) { set_list(s_plane_nx, addresses, count); }
void gpu_ws_set_xclip_load_sites(const uint32_t* addresses, int count) { set_list(s_xclip, addresses, count); }

void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* addresses, int count, int width) {
    set_list(s_clip_edge, addresses, count);
    // Zero selects 320; other widths, negative ones included, are stored as given.
    ws_clip_edge_width = width == 0 ? kDefaultClipEdge : width;
}

void gpu_ws_set_cull_imms(const uint32_t* widths, int width_count, const uint32_t* heights, int height_count) {
    set_imms(ws_cull_w_imms, &ws_cull_w_n, widths, width_count);
    set_imms(ws_cull_h_imms, &ws_cull_h_n, heights, height_count);
    // Runs after both lists are in place, and also when set_imms left them as they were.
    ws::cull_site_cache_clear();
}

void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop) {
    ws_auto_cull_on_cfg = auto_cull != 0 ? 1 : 0;
    ws_auto_backdrop_on_cfg = auto_backdrop != 0 ? 1 : 0;
    ws::sites_changed();
}

int psx_ws_is_cull_bias_site(uint32_t a) { return s_bias.contains(a); }
int psx_ws_is_cull_bias_lower_site(uint32_t a) { return s_bias_lower.contains(a); }
int psx_ws_is_cull_slti_site(uint32_t a) { return s_slti.contains(a); }
int psx_ws_is_cull_slti_lower_site(uint32_t a) { return s_slti_lower.contains(a); }
int psx_ws_is_cull_range_site(uint32_t a) { return s_range.contains(a); }
int psx_ws_is_cull_negsub_site(uint32_t a) { return s_negsub.contains(a); }
int psx_ws_is_cull_vxrange_site(uint32_t a) { return s_vxrange.contains(a); }
int psx_ws_is_cull_depth_site(uint32_t a) { return s_depth.contains(a); }
int psx_ws_is_cull_plane_nx_site(uint32_t a) { return s_plane_nx.contains(a); }
int psx_ws_is_cull_xclip_load_site(uint32_t a) { return s_xclip.contains(a); }
int psx_ws_is_cull_bltz_site(uint32_t a) { return s_bltz.contains(a); }
int psx_ws_is_cull_bgez_site(uint32_t a) { return s_bgez.contains(a); }
int psx_ws_is_cull_branch_keep_site(uint32_t a) { return s_branch_keep.contains(a); }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t a) { return s_clip_edge.contains(a); }

// A linear search, because the values keep the caller's order. With the initial list 320 and 321
// match and 322 does not.
int psx_ws_is_cull_w_imm(uint32_t imm) {
    return std::find(ws_cull_w_imms, ws_cull_w_imms + ws_cull_w_n, imm) != ws_cull_w_imms + ws_cull_w_n;
}

int psx_ws_auto_cull_on(void) { return ws_auto_cull_on_cfg; }
int psx_ws_auto_backdrop_on(void) { return ws_auto_backdrop_on_cfg; }
int psx_ws_clip_edge_width(void) { return ws_clip_edge_width; }

}  // extern "C"

namespace ws {

// Passes masked addresses. One that is in two lists, or twice in s_bias_lower, is passed more than
// once, so mark must accept repeats.
void mark_listed_sites(void (*mark)(uint32_t)) {
    for (const AddressList* l : kLists)
        for (int i = 0; i < l->count; ++i) mark(l->addr[i]);
}

}  // namespace ws

extern "C" {

// Detection helpers read the height list too.
int ws_is_cull_h_imm(uint32_t imm) {
    return std::find(ws_cull_h_imms, ws_cull_h_imms + ws_cull_h_n, imm) != ws_cull_h_imms + ws_cull_h_n;
}

}  // extern "C"
