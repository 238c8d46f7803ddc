// The automatic UI pre-pass of squash mode: before the DMA controller walks an ordering table, the
// whole list is read from guest RAM, the 2D elements of its front-most layer are grouped into UI items
// with an anchor each, and while the list executes each element is squashed about its item's anchor.
// The walk checks every node against what was read here and drops everything once the guest changed it.
#include "gpu/widescreen/hud/ui_prepass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bus/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/views/local_viewport.h"
#include "gpu/widescreen/hud/hud.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/sites/tags.h"
#include "gpu/widescreen/ws_json_writer.h"

// Weak: its address is null when no linked code defines it, so it has to be tested before a call.
extern "C" uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr) __attribute__((weak));

namespace {

constexpr int kNodesMax = WS_UI_PREPASS_NODES_MAX, kItemsMax = WS_UI_PREPASS_ITEMS_MAX;
constexpr uint32_t kWalkLimit = WS_UI_PREPASS_WALK_LIMIT;
constexpr uint32_t kEnd = 0xFFFFFFu;
// Largest gaps in pixels for grouping and for finding panels, then the item count from which a
// list is dense.
constexpr int kJoinGap = 24, kRowGap = 4, kPanelGap = 5, kDenseItems = 32;
constexpr uint16_t kNoRank = 0xFFFF;

// What the pre-pass saw of one list node: its key, its header word, its payload length and a guard
// value over the payload. The validators compare these with what the walk meets.
struct Node {
    uint32_t key, header, count;
    uint64_t guard;
};

// One kept UI element. x, y and anchor are screen coordinates once the pre-pass is done, and root
// is the index in s_items of the item that stands for its group. src, words and guard identify the
// drawing command itself, not its node.
struct Item {
    uint32_t key;
    int32_t x, w, y, h, anchor, root;
    uint32_t src;
    uint16_t rank;
    uint8_t command, wide_area, shared, not_axis;
    uint32_t words;
    uint64_t guard;
    int32_t y_anchor;
};

Node s_nodes[kNodesMax];
// Indices into s_nodes sorted by key; s_nodes itself stays in list order. They are 16 bits wide,
// which bounds kNodesMax.
uint16_t s_order[kNodesMax];
// The -1 differs from every real count, so the first look-up sorts.
int s_node_count = 0, s_sorted_count = -1;
uint32_t s_sorted_gen = 0;
Item s_items[kItemsMax];
int s_item_count = 0;
// Goes up whenever the nodes are dropped, which tells find_node that its order is out of date even
// if the new count is the same.
uint32_t s_gen = 0;
uint16_t s_rank = kNoRank;
int s_dense = 0;
uint32_t s_walked = 0;
WsUiPrepassStats s_stats{};

int display_width() { return ws_disp_w(); }

int display_height() {
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    // 0 means the height is unknown; the pre-pass then puts 240 in its place.
    return di.height > 0 ? di.height : 0;
}

// A node address the walk reached: main RAM (mirrored), or the mods' GPU DMA memory.
uint32_t phys(uint32_t a) {
    // Segment bits and the low two bits go first. 0x800000 to 0xFFFFFF is mod memory and is kept;
    // anything else folds into 2 MB, so 0x80200010 becomes 0x10.
    const uint32_t p = a & 0x1FFFFFFCu;
    return p >= 0x800000u && p < 0x1000000u ? p : p & 0x1FFFFCu;
}

// The walk goes where the DMA controller's goes: a mod's resolver may send a link into its memory.
uint32_t resolve(uint32_t a) {
    return psx_mod_gpu_dma_resolve_address ? phys(psx_mod_gpu_dma_resolve_address(a)) : a & 0x1FFFFCu;
}

uint32_t list_word(uint32_t p) {
    if (p < 0x800000u || p >= 0x1000000u) return ws::guest_word(p);
    const uint32_t off = p - 0x800000u;
    // Words past the used part of mod memory read as 0 and never touch the buffer.
    if (!g_mod_gpu_dma_memory || mod_gpu_dma_memory_used > PSX_MOD_GPU_DMA_MEMORY_BYTES || off + 4 > mod_gpu_dma_memory_used)
        return 0;
    uint32_t v;
    std::memcpy(&v, g_mod_gpu_dma_memory + off, 4);
    return v;
}

// Screen x of a vertex word: 11-bit, or 16-bit for host-arena and world-tagged packets.
int32_t vx(uint32_t w) { return int32_t(int16_t(uint16_t(w << 5))) >> 5; }
// Moves bit 10 of the coordinate into the sign bit and back, so 0x7FF in the upper half gives -1.
int32_t vy(uint32_t w) { return int32_t(int16_t(uint16_t((w >> 16) << 5))) >> 5; }

// Starts a new list. The stale counters are carried over because they count over all lists, while
// the other statistics describe just the latest one.
void reset(void) {
    ++s_gen;
    s_item_count = s_node_count = 0;
    s_rank = kNoRank;
    s_dense = 0;
    const uint32_t stale = s_stats.stale, stale_why[5] = {s_stats.stale_why[0], s_stats.stale_why[1], s_stats.stale_why[2],
                                                           s_stats.stale_why[3], s_stats.stale_why[4]};
    const uint32_t stale_addr = s_stats.stale_addr;
    s_stats = WsUiPrepassStats{};
    s_stats.stale = stale;
    for (int i = 0; i < 5; ++i) s_stats.stale_why[i] = stale_why[i];
    s_stats.stale_addr = stale_addr;
}

// Drops everything read from the list; its remaining elements are then drawn without a pre-pass
// anchor. The reasons are 1 for a command's words, 2 for an unknown node, 3 for a header, 4 for a
// payload length and 5 for payload contents.
void invalidate(int why, uint32_t key) {
    if (why >= 1 && why <= 5) ++s_stats.stale_why[why - 1];
    s_stats.stale_addr = key;
    s_item_count = s_node_count = 0;
    ++s_gen;
    s_rank = kNoRank;
    s_dense = 0;
    ++s_stats.stale;
}

const Node* find_node(uint32_t key) {
    // Sorted on the first look-up after a change, so a list whose nodes are never looked up costs
    // no sort.
    if (s_sorted_gen != s_gen || s_sorted_count != s_node_count) {
        for (int i = 0; i < s_node_count; ++i) s_order[i] = uint16_t(i);
        std::sort(s_order, s_order + s_node_count, [](uint16_t a, uint16_t b) { return ws_ui_prepass_order_cmp(a, b) < 0; });
        s_sorted_gen = s_gen;
        s_sorted_count = s_node_count;
    }
    // A lower-bound search: it ends on the first entry whose key is not below the wanted one. Of
    // nodes with equal keys that is the one read first, as the comparison breaks ties by index.
    int lo = 0, hi = s_node_count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (s_nodes[s_order[mid]].key < key) lo = mid + 1;
        else hi = mid;
    }
    return lo < s_node_count && s_nodes[s_order[lo]].key == key ? &s_nodes[s_order[lo]] : nullptr;
}

// Covers the payload that follows the header word. A header's count is one byte, at most 255, so
// the buffer holds the whole payload of any node read in the pre-pass.
uint64_t node_guard(uint32_t address, uint32_t count) {
    uint32_t words[256];
    for (uint32_t i = 0; i < count && i < 256; ++i) words[i] = list_word(address + 4 + 4 * i);
    return ws_command_guard(words, count < 256 ? count : 256);
}

bool squash_widened() { return ws_mode == 1 && ws_xnum != ws_xden && !gpu_ws_present_native_43(); }

struct Candidate {
    int32_t x0, y0, x1, y1;
    bool not_axis, textured;
    uint16_t page, clut;
};

// The bounds of one drawing command (x, y at their word positions); false for a non-drawing command.
bool candidate_of(const uint32_t* w, int n, Candidate* c) {
    const uint8_t op = uint8_t(w[0] >> 24);
    *c = Candidate{};
    if (op >= 0x20 && op < 0x40) {
        const bool quad = op & 8, shaded = op & 0x10, textured = op & 4;
        // Words from one vertex to the next: a texture word and a colour word each add one. A
        // textured flat quad has its vertices at words 1, 3, 5 and 7.
        const int stride = 1 + (textured ? 1 : 0) + (shaded ? 1 : 0);
        const int verts = quad ? 4 : 3;
        // The last vertex must lie inside the command: a flat triangle needs 1 + 2 * 1 + 1 = 4
        // words.
        if (n < 1 + (verts - 1) * stride + 1) return false;
        int32_t xs[4], ys[4];
        for (int i = 0; i < verts; ++i) {
            const uint32_t word = w[1 + i * stride];
            xs[i] = vx(word);
            ys[i] = vy(word);
        }
        c->x0 = *std::min_element(xs, xs + verts);
        c->x1 = *std::max_element(xs, xs + verts);
        c->y0 = *std::min_element(ys, ys + verts);
        c->y1 = *std::max_element(ys, ys + verts);
        c->not_axis = !quad || !ws_axis_aligned_quad(xs, ys);
        c->textured = textured;
        if (textured && n > 4) {
            // The first texture word carries the palette in its upper half, the second one the
            // texture page.
            c->clut = uint16_t(w[2] >> 16);
            c->page = uint16_t(w[2 + stride] >> 16);
        }
        return true;
    }
    if (op >= 0x60 && op < 0x80) {
        const int size_kind = (op >> 3) & 3;
        const bool textured = op & 4;
        const int32_t x = vx(w[1]), y = vy(w[1]);
        int32_t sw = 0, sh = 0;
        if (size_kind == 0) {
            // The size word follows the texture word when there is one.
            const uint32_t sz = w[textured ? 3 : 2];
            sw = int32_t(sz & 0x3FF);
            sh = int32_t((sz >> 16) & 0x1FF);
        } else {
            // Fixed sizes are 1, 8 or 16 pixels square.
            sw = sh = size_kind == 1 ? 1 : size_kind == 2 ? 8 : 16;
        }
        c->x0 = x;
        c->y0 = y;
        c->x1 = x + sw;
        c->y1 = y + sh;
        // not_axis stays false, as a rectangle is always aligned, and page stays 0, as the command
        // holds none.
        c->textured = textured;
        if (textured) c->clut = uint16_t(w[2] >> 16);
        return true;
    }
    return false;
}

struct Raw {
    Item item;
    int family;
};

bool overlaps_x(const Item& a, const Item& b) { return a.x < b.x + b.w && b.x < a.x + a.w; }
// Rows between two items: 0 when they touch, negative when they overlap. One ending at row 10 and
// one starting at 14 give 4.
int gap_y(const Item& a, const Item& b) { return std::max(a.y, b.y) - std::min(a.y + a.h, b.y + b.h); }
bool encloses(const Item& a, const Item& b) {
    return a.x <= b.x && a.y <= b.y && a.x + a.w >= b.x + b.w && a.y + a.h >= b.y + b.h;
}

// Shared items of a vertical split: a small group across the middle of the display, drawn with a
// drawing area as wide as the display (so not one player's half), is both players' and is drawn
// once in each half, centred there.
void mark_shared(const std::vector<int32_t>& top, const std::vector<int32_t>& bottom, int base, int W, int H) {
    const int mid = base + W / 2;
    for (int i = 0; i < s_item_count; ++i) {
        const int32_t root = s_items[i].root;
        // Each group is handled once, when the loop reaches the item that is its own root.
        if (s_items[i].shared || root != i) continue;
        int32_t lo = 1 << 30, hi = -(1 << 30);
        bool wide = true;
        for (int j = 0; j < s_item_count; ++j) {
            if (s_items[j].root != root) continue;
            lo = std::min(lo, s_items[j].x);
            hi = std::max(hi, s_items[j].x + s_items[j].w);
            wide = wide && s_items[j].wide_area;
        }
        const size_t r = size_t(root);
        // The group must truly cross the middle, with every member drawn in a display-wide area.
        // On a 320x240 display at x = 0, a group spanning 130 to 190 qualifies if it is at most 60
        // rows high; one that ends exactly at 160 does not.
        if (!wide || lo >= mid || hi <= mid || hi - lo > W / 2 || bottom[r] - top[r] > H / 4) continue;
        for (int j = 0; j < s_item_count; ++j) {
            if (s_items[j].root != root) continue;
            s_items[j].shared = 1;
            // Replaces the thirds anchor by the display's centre, the point from which
            // shared_delta's quarter-width offsets lead to the centre of each half.
            s_items[j].anchor = mid;
        }
    }
}

// The item drawn by the command at source_key with these words. A command at an item's address with
// other words means the guest changed the list after the pre-pass: nothing of it is used any more.
const Item* matching_item(uint32_t source_key, const uint32_t* words, uint32_t count) {
    if (s_item_count == 0 || source_key == 0) return nullptr;
    const uint64_t guard = ws_command_guard(words, count);
    for (int i = 0; i < s_item_count; ++i) {
        const Item& it = s_items[i];
        // The first item at this address decides: it either matches or invalidates the whole list.
        if (it.src != source_key) continue;
        if (it.words == count && it.guard == guard) return &it;
        invalidate(1, source_key);
        return nullptr;
    }
    return nullptr;
}

}  // namespace

extern "C" {

uint32_t ws_auto_ui_transform_count = 0;

// The index breaks ties, so different nodes never compare equal and duplicates of a key always
// sort in the order they were read.
int ws_ui_prepass_order_cmp(int a, int b) {
    const uint32_t ka = s_nodes[a].key, kb = s_nodes[b].key;
    if (ka != kb) return ka < kb ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

// Joins nearby items into groups and gives each member the anchor of the group's full width, so
// that a label and its value squash together. Positions and anchors count from the display's left
// edge; the caller adds the display's x. Group numbers are item indices.
void ws_ui_group_assign(WsUiGroupItem* items, int count, int W, int dense, int in_place) {
    if (count <= 0) return;
    auto anchor_of = [&](int lo, int hi) -> int32_t {
        // In place, a group shrinks about its own centre and not towards an edge.
        if (in_place) return (lo + hi) / 2;
        // Six times the centre, the same rule as ws_ui_anchor_for_bounds: for W = 320, a group
        // from 100 to 110 gives 630 < 640 and goes left.
        const int64_t e = 3 * (int64_t(lo) + hi);
        return e < 2 * int64_t(W) ? 0 : e > 4 * int64_t(W) ? W : W / 2;
    };
    if (dense) {
        // A dense screen is squashed as one picture about the centre, so its columns keep their
        // relative spacing.
        for (int i = 0; i < count; ++i) items[i].anchor = W / 2, items[i].group = i;
        return;
    }
    std::vector<int> parent;
    try {
        parent.resize(size_t(count));
    } catch (...) {
        // If the group table cannot be allocated, each item is anchored by its own bounds.
        for (int i = 0; i < count; ++i)
            items[i].anchor = anchor_of(items[i].x, items[i].x + items[i].width), items[i].group = i;
        return;
    }
    for (int i = 0; i < count; ++i) parent[size_t(i)] = i;
    // Follows the parents to the group's root, shortening the path on the way so that later
    // look-ups are quicker.
    auto root = [&](int i) {
        while (parent[size_t(i)] != i) i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    };
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            const WsUiGroupItem &a = items[i], &b = items[j];
            // Horizontal gap, negative when the two overlap: [0,10) and [14,20) give 14 - 10 = 4.
            const int gx = std::max(a.x, b.x) - std::min(a.x + a.width, b.x + b.width);
            const int gy = std::max(a.y, b.y) - std::min(a.y + a.height, b.y + b.height);
            const bool join = (gx < 0 && gy <= kRowGap) || (a.family == b.family && gx <= kJoinGap) ||
                              (j == i + 1 && gx <= kJoinGap && gy <= kRowGap);
            // Joining is transitive: if A joins B and B joins C, all three share an anchor even
            // when A and C are far apart.
            if (join) parent[size_t(root(j))] = root(i);
        }
    }
    // Starts inverted, so the first member of each group sets both bounds.
    std::vector<int> lo(size_t(count), 1 << 30), hi(size_t(count), -(1 << 30));
    for (int i = 0; i < count; ++i) {
        const int r = root(i);
        lo[size_t(r)] = std::min(lo[size_t(r)], items[i].x);
        hi[size_t(r)] = std::max(hi[size_t(r)], items[i].x + items[i].width);
    }
    for (int i = 0; i < count; ++i) {
        const int r = root(i);
        items[i].group = r;
        items[i].anchor = anchor_of(lo[size_t(r)], hi[size_t(r)]);
    }
}

// Reads the whole list before it executes: records every node, collects the 2D elements, keeps the
// front layer and what belongs to it, then groups and anchors them. Each early return leaves no
// items, which also switches off the validators and the matching.
void gpu_ws_prepass_linked_list(uint32_t start) {
    reset();
    s_walked = 0;
    if (!ws_auto_ui_squash || !squash_widened() || !g_psx_ram) return;
    const int W = display_width(), H0 = display_height(), H = H0 > 0 ? H0 : 240, big_h = H0 > 0 ? H0 / 4 : 60;
    const int base = ws_disp_x();
    std::vector<Raw> raw;
    // Ranks count the empty nodes before an element, as the walk's own rank does from its first one.
    int rank = 0, ui_rank = -1;
    // Starts from the GPU's current drawing area and follows the list's own changes, so each
    // element is judged by the area in force when it is drawn.
    int32_t area_left = gpu_core::g.draw_area_left, area_right = gpu_core::g.draw_area_right;
    uint32_t address = resolve(start);
    for (;;) {
        if (++s_walked > kWalkLimit) {
            // A list that loops or runs on: nothing of it is kept.
            s_item_count = s_node_count = 0;
            s_rank = kNoRank;
            return;
        }
        const uint32_t header = list_word(address);
        const uint32_t count = header >> 24, next = header & 0xFFFFFFu;
        const uint32_t key = ws_packet_key(address);
        // Nodes past the limit are not recorded. If items were kept, the validators drop the list
        // with reason 2 on reaching such a node.
        if (s_node_count < kNodesMax) {
            s_nodes[s_node_count++] = Node{key, header, count, node_guard(address, count)};
        } else {
            ++s_stats.cap;
        }
        // Empty nodes are the ordering table's slots, so the count is a depth: a higher rank is
        // drawn later, nearer the front.
        if (count == 0) ++rank;
        uint32_t at = 0;
        while (at < count) {
            uint32_t w[16];
            const uint32_t cmd_addr = address + 4 + 4 * at;
            w[0] = list_word(cmd_addr);
            const uint8_t op = uint8_t(w[0] >> 24);
            const int n = gp0_command_word_count(op);
            // Leaves the rest of this node unread at an image transfer, whose length is not given
            // by its opcode, and at a command that would overrun the node or w. The walk goes on
            // with the next node.
            if ((op >= 0xA0 && op < 0xC0) || n <= 0 || at + uint32_t(n) > count || n > 16) break;
            for (int i = 1; i < n; ++i) w[i] = list_word(cmd_addr + 4 * uint32_t(i));
            at += uint32_t(n);
            if (op == 0xE3) area_left = int32_t(w[0] & 0x3FF);
            if (op == 0xE4) area_right = int32_t(w[0] & 0x3FF);
            if (op < 0x20) continue;
            if (op >= 0x80) {
                if (op < 0xE0) ++s_stats.opcode;
                continue;
            }
            // Raised before any of the tests below, so a line or an oversized element also sets
            // the front layer although it never becomes an item.
            ui_rank = std::max(ui_rank, rank);
            Candidate c;
            if (!candidate_of(w, n, &c)) {
                ++s_stats.opcode;
                continue;
            }
            if (c.x1 <= c.x0 || c.y1 <= c.y0) {
                ++s_stats.degenerate;
                continue;
            }
            // Positions from the display's left edge, with a tolerance of 5 pixels at a width of
            // 320.
            const int32_t lx = c.x0 - base, rx = c.x1 - base, slack = W / 64;
            const bool full = lx <= slack && lx >= -slack && rx >= W - slack;
            // Spanning the full width is enough to reject an element at any height; otherwise it
            // must be both wider than half the display and taller than a quarter of it.
            if (full || (c.x1 - c.x0 > W / 2 && c.y1 - c.y0 > big_h)) {
                ++s_stats.too_big;
                continue;
            }
            if (raw.size() >= size_t(kItemsMax)) {
                ++s_stats.cap;
                continue;
            }
            if (c.not_axis) ++s_stats.not_axis;
            const int family = (op < 0x40) ? 1 : 2;
            // The 24-row band holding the element's centre: y0 = 20 and a height of 10 give 25 /
            // 24 = 1.
            const int32_t band = (c.y0 + (c.y1 - c.y0) / 2) / 24;
            uint32_t ikey = (c.textured ? (uint32_t(c.page) << 16 | c.clut) * 0x9E3779B1u : 0u) ^ uint32_t(8 * band) ^
                            uint32_t(family);
            if (ikey == 0) ikey = 1;
            Item it{};
            it.key = ikey;
            it.x = c.x0;
            it.w = c.x1 - c.x0;
            it.y = c.y0;
            it.h = c.y1 - c.y0;
            // The key of the command's own word, not of the node, so several commands packed in
            // one node stay distinct.
            it.src = ws_packet_key(cmd_addr);
            it.rank = uint16_t(rank < 0 ? 0 : rank);
            it.command = op;
            // The right edge is inclusive: 0 to 319 is 320 wide.
            it.wide_area = area_right - area_left + 1 >= W ? 1 : 0;
            it.not_axis = c.not_axis ? 1 : 0;
            it.words = uint32_t(n);
            it.guard = ws_command_guard(w, uint32_t(n));
            raw.push_back(Raw{it, family});
        }
        if (next == kEnd) break;
        address = resolve(next);
    }
    if (ui_rank < 0) {
        s_stats.rank += uint32_t(raw.size());
        return;
    }
    // The front layer's axis-aligned elements, the panels behind them and the parts inside them.
    std::vector<char> keep(raw.size(), 0);
    // Aligned elements of the front layer seed the set; the two passes below can only add to it.
    for (size_t i = 0; i < raw.size(); ++i) keep[i] = raw[i].item.rank == ui_rank && !raw[i].item.not_axis;
    int lower = -1;
    for (const Raw& r : raw)
        if (r.item.rank < ui_rank && !r.item.not_axis) lower = std::max(lower, int(r.item.rank));
    // Looks only at the nearest lower rank with an aligned element. It repeats because a panel
    // just kept can bring in another one, and ends because each further pass needs a new addition.
    for (bool changed = true; changed && lower >= 0;) {
        changed = false;
        for (size_t i = 0; i < raw.size(); ++i) {
            const Item& p = raw[i].item;
            if (keep[i] || p.rank != lower || p.not_axis) continue;
            const bool large = p.w > W / 4 || p.h > H / 4;
            // Untextured, and for rectangles also of free size.
            const bool flat = p.command < 0x40 ? !(p.command & 4) : !(p.command & 4) && ((p.command >> 3) & 3) == 0;
            for (size_t j = 0; j < raw.size() && !keep[i]; ++j) {
                if (!keep[j] || j == i) continue;
                const Item& k = raw[j].item;
                // A panel around a kept element counts unless it is both large and textured, which
                // is more likely scenery. One merely beside it must be small, share columns with
                // it and lie less than 5 rows away.
                if (encloses(p, k) ? (!large || flat) : (!large && overlaps_x(p, k) && gap_y(p, k) < kPanelGap)) {
                    keep[i] = 1;
                    changed = true;
                    ++s_stats.backing_panels;
                }
            }
        }
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        const Item& p = raw[i].item;
        if (keep[i] || p.rank != ui_rank || !p.not_axis) continue;
        // With no overlapping element the box stays inverted and the containment test fails.
        int32_t ux0 = 1 << 30, uy0 = 1 << 30, ux1 = -(1 << 30), uy1 = -(1 << 30);
        for (size_t j = 0; j < raw.size(); ++j) {
            // Only aligned elements build the box, so slanted parts kept earlier in this loop
            // cannot affect later ones.
            if (!keep[j] || raw[j].item.not_axis) continue;
            const Item& k = raw[j].item;
            if (!(overlaps_x(p, k) && gap_y(p, k) < 0)) continue;
            ux0 = std::min(ux0, k.x), uy0 = std::min(uy0, k.y);
            ux1 = std::max(ux1, k.x + k.w), uy1 = std::max(uy1, k.y + k.h);
        }
        // A slanted piece is kept when the combined box of the kept elements it overlaps contains
        // it, like a needle inside its gauge.
        if (p.x >= ux0 && p.y >= uy0 && p.x + p.w <= ux1 && p.y + p.h <= uy1) {
            keep[i] = 1;
            ++s_stats.enclosed_parts;
        }
    }
    std::vector<WsUiGroupItem> group;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (!keep[i]) {
            // Details of the first eight dropped elements are kept for the report; the rest are
            // only counted.
            if (s_stats.rank_dropped_n < 8) {
                const Item& p = raw[i].item;
                s_stats.rank_dropped[s_stats.rank_dropped_n++] = WsUiDropped{p.command, p.rank, p.x, p.w, p.y, p.h};
            }
            ++s_stats.rank;
            continue;
        }
        // Items and group entries are appended together, so one index serves both. raw was capped
        // at kItemsMax, so s_items cannot overflow.
        s_items[s_item_count++] = raw[i].item;
        const Item& p = raw[i].item;
        group.push_back(WsUiGroupItem{raw[i].family, p.x - base, p.w, p.y, p.h, 0, 0});
    }
    s_rank = uint16_t(ui_rank);
    s_dense = s_item_count >= kDenseItems && !ws_gte_game_mode_cfg ? 1 : 0;
    // A split rendered native-wide shows each player's own HUD where the game put it: many items are
    // dense only outside the split's gameplay state.
    if (s_dense && ws_local_viewport_cfg && ws_local_viewport_native() && ws_vertical_split_seen())
        s_dense = ws_local_viewport_gate_set() && !ws_local_viewport_gate_matches() ? 1 : 0;
    ws_ui_group_assign(group.data(), s_item_count, W, s_dense, ws_auto_ui_in_place);
    std::vector<int32_t> top(size_t(s_item_count), 1 << 30), bottom(size_t(s_item_count), -(1 << 30));
    for (int i = 0; i < s_item_count; ++i) {
        // Back from display-relative to screen coordinates.
        s_items[i].anchor = group[size_t(i)].anchor + base;
        s_items[i].root = group[size_t(i)].group;
        const size_t r = size_t(s_items[i].root);
        top[r] = std::min(top[r], s_items[i].y);
        bottom[r] = std::max(bottom[r], s_items[i].y + s_items[i].h);
    }
    for (int i = 0; i < s_item_count; ++i) {
        const size_t r = size_t(s_items[i].root);
        // top + bottom < H means the group's centre is in the upper half. Rows 10 to 30 of 240
        // give 40 < 240, so the group is tied to its top, 10.
        s_items[i].y_anchor = top[r] + bottom[r] < H ? top[r] : bottom[r];
    }
    // Has to come after the anchors are set, as it overwrites those of shared groups.
    if (ws_local_viewport_cfg && ws_vertical_split_active()) mark_shared(top, bottom, base, W, H);
}

// Compares the whole header, so a changed link is caught as well as a changed length.
void gpu_ws_validate_linked_list_header(uint32_t node_address, uint32_t header) {
    if (s_item_count == 0) return;
    const uint32_t key = ws_packet_key(node_address);
    const Node* n = find_node(key);
    if (!n) return invalidate(2, key);
    if (n->header != header) invalidate(3, key);
}

void gpu_ws_validate_linked_list_node(uint32_t node_address, uint32_t word_count) {
    if (s_item_count == 0) return;
    const uint32_t key = ws_packet_key(node_address);
    const Node* n = find_node(key);
    if (!n) return invalidate(2, key);
    if (n->count != word_count) return invalidate(4, key);
    // Reads the payload again from guest memory, so a packet rewritten in place is noticed even
    // with its header unchanged. The address has already been resolved and is only normalised
    // here.
    if (n->guard != node_guard(phys(node_address), word_count)) invalidate(5, key);
}

int ws_ui_prepass_anchor(uint32_t source_key, const uint32_t* words, uint32_t count, int32_t* anchor_out) {
    const Item* it = matching_item(source_key, words, count);
    if (!it) return 0;
    *anchor_out = it->anchor;
    // Counts successful look-ups, not elements: a command that asks twice counts twice.
    ++ws_auto_ui_transform_count;
    return 1;
}

int ws_ui_prepass_shared(uint32_t source_key, const uint32_t* words, uint32_t count) {
    // Shares the matching with ws_ui_prepass_anchor, so this query too can drop the list when the
    // words differ.
    const Item* it = matching_item(source_key, words, count);
    return it && it->shared ? 1 : 0;
}

int ws_ui_prepass_item_count(void) { return s_item_count; }
uint32_t ws_ui_prepass_walk_length(void) { return s_walked; }
int ws_ui_prepass_rank(void) { return s_rank == kNoRank ? -1 : int(s_rank); }
int ws_ui_prepass_dense(void) { return s_dense; }
void ws_ui_prepass_stats(WsUiPrepassStats* out) {
    if (out) *out = s_stats;
}
int ws_ui_prepass_item(int i, WsUiItemView* out) {
    if (i < 0 || i >= s_item_count || !out) return 0;
    const Item& it = s_items[i];
    *out = WsUiItemView{it.x, it.w, it.y, it.h, it.anchor, it.y_anchor, it.root, it.src, it.command, it.shared};
    return 1;
}

// Writes the members of a JSON object without the enclosing braces, which are left to the caller,
// and returns the length written.
int psx_ws_ui_groups_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    WsJsonWriter out{buffer, size};
    int& len = out.len;
    auto add = [&](const char* fmt, auto... args) { return out.add(fmt, args...); };
    const WsUiPrepassStats& s = s_stats;
    if (!add("\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
             "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
             "\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,"
             "\"enclosed_parts\":%u,\"n\":%u,",
             s_item_count > 0 ? 1 : 0, ws_auto_ui_squash, s_dense, ws_ui_prepass_rank(), ws_disp_x(), ws_disp_w(),
             kJoinGap, s.opcode, s.not_axis, s.degenerate, s.too_big, s.cap, s.rank, s.stale, s.stale_why[0],
             s.stale_why[1], s.stale_why[2], s.stale_why[3], s.stale_why[4], s.stale_addr, s.backing_panels,
             s.enclosed_parts, unsigned(s_item_count)))
        return len;
    if (!add("\"rank_dropped\":[")) return len;
    // Ends the array while there is still room, so that it can be closed after a whole entry.
    for (uint32_t i = 0; i < s.rank_dropped_n && size - len >= 120; ++i) {
        const WsUiDropped& d = s.rank_dropped[i];
        add("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", unsigned(d.command),
            unsigned(d.rank), d.x, d.w, d.y, d.h);
    }
    if (!add("],\"items\":[")) return len;
    // The list may stop early in a small buffer; "n" above still gives the full item count.
    for (int i = 0; i < s_item_count && size - len >= 220; ++i) {
        const Item& it = s_items[i];
        const int mid = it.y + it.h / 2;
        // Folded into 0 to 31, with centres above the screen as 0; the band mixed into the key is
        // not folded.
        const unsigned band = mid < 0 ? 0u : unsigned(mid / 24) % 32u;
        add("%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,\"band\":%u,"
            "\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
            i ? "," : "", unsigned(i), unsigned(it.command), it.key, unsigned(it.root), it.x, it.w, it.y, it.h, band,
            it.command < 0x40 ? 1u : 2u, it.anchor, it.src);
    }
    add("]");
    return len;
}

}  // extern "C"
