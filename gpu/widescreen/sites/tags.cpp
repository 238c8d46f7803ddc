// GP0 packet tag tables: fixed open-addressed tables keyed by the packet's physical address,
// entries that age out after two frames, and guards that catch a refilled packet.
#include "gpu/widescreen/sites/tags.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/cpu_state.h"
#include "core/bus/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/gr_backend.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "gpu/widescreen/ws_state.h"

// Remembers facts about GP0 packets from the moment they are tagged until the GPU path executes
// them. Taggers turn the packet address into a key, take a slot through slot_for and store the
// frame, often with a hash of the command words; lookups rebuild the key from the executing
// command's source address and check age and, where one is kept, the hash. Two keys are in use:
// sprite and role tags are stored under the packet header, the other tables under the first
// command word, four bytes later. psx_ws_prim_in_backdrop combines these tags with the frame's
// drawing phase into one decision.
extern "C" uint32_t psx_gpu_packet_key(uint32_t addr) __attribute__((weak));

namespace {

constexpr uint64_t kGuardStart = 0x14650FB0739D0383ull;
constexpr uint64_t kGuardPrime = 0x100000001B3ull;
constexpr uint32_t kFreshFrames = 2;  // a tag counts in its frame and the two after it
constexpr uint32_t kReuseAge = 3;     // a slot this old may be taken by another key
constexpr int kBigSlots = 4096, kSmallSlots = 256, kProbe = 8, kRoleProbe = 4;
// Sizes the local word buffers. A longer command yields no words, so it gets no guarded side,
// repeat or radial tag.
constexpr int kMaxCommandWords = 12;
constexpr uint32_t kRamBytes = 0x200000u;

// Zero means "no key" and also marks an empty slot, so callers must not store under it. The
// built-in rule turns 0x80012346 into 0x00012344 and gives 0 for 0x80200000, just past RAM.
uint32_t packet_key(uint32_t address) {
    // A weak function that nothing defines has a null address, so it must be tested before the
    // call.
    if (psx_gpu_packet_key) return psx_gpu_packet_key(address);
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys < kRamBytes ? phys & ~3u : 0;
}

// A tag entry of the side-carrying tables (HUD anchor, background, reveal clear, screen mask).
struct SideTag {
    uint32_t key, frame;
    int32_t side;
    uint8_t used;
    uint32_t guard_count;
    uint64_t guard;
};

// The tiled fields and the stretch fields belong to different taggers; those a tagger does not set
// stay zero.
struct SpriteTag {
    uint32_t key, frame;
    int32_t anchor, span, tile;
    uint32_t kind;  // 0 sprite tag, 1 screen tag
    uint32_t guard_count;
    uint64_t guard;
    int32_t stretch_x0, stretch_x1, stretch_target, stretch_value;
};

struct RepeatTag {
    uint32_t key, frame;
    int32_t value;
    uint8_t used;
    uint32_t guard_count;
    uint64_t guard;
};

struct RadialTag {
    uint32_t key, frame;
    uint8_t used;
    uint32_t guard_count;
    uint64_t guard;
    float scale;
};

// Has no guard: key and age alone decide. HUD side and world flag can both be set for one packet
// in the same frame.
struct RoleEntry {
    uint32_t key, frame;
    int8_t hud_side;
    uint8_t world;
};

// Static storage starts zeroed, so each slot begins with key 0, which slot_for reads as empty.
SpriteTag ws_tags[kBigSlots];
SideTag ws_side_tables[4][kBigSlots];  // indexed by WS_TAGS_*
RepeatTag ws_repeat_rect_tags[kSmallSlots];
RadialTag ws_radial_screen_mask_tags[kSmallSlots];
RoleEntry ws_primitive_roles[kBigSlots];
WsTagStats ws_hud_tag_stats, ws_background_tag_stats;
// Goes to 1 with the first stored background tag and is not reset; ws_background_tag_frame tells
// whether tagging is recent.
int ws_background_tags_used = 0;
uint32_t ws_background_tag_frame = 0;
bool s_bg_phase_done = false;
uint32_t s_bg_phase_frame = 0;

// Unsigned subtraction survives counter wrap: a tag from frame 0xFFFFFFFF read in frame 1 has age
// 2 and is still fresh. A tag from a later frame is refused.
bool fresh(uint32_t tag_frame, uint32_t now) { return int32_t(now - tag_frame) >= 0 && now - tag_frame <= kFreshFrames; }

// The slot for key: the first free one (empty or the same key) among `probe`, else the last of them
// old enough to reuse, else the home slot.
template <typename T>
T& slot_for(T* table, int slots, int probe, uint32_t key) {
    // Keys are normally word-aligned, so the shift drops two constant bits. In a table of 4096,
    // keys 0x12344 and 0x16344 share home slot 2257 and are separated by probing.
    const uint32_t home = (key >> 2) % uint32_t(slots), now = ws::frame();
    T* reusable = nullptr;
    for (int i = 0; i < probe; ++i) {
        T& e = table[(home + i) % slots];
        // Reuse is decided only after the whole window is searched, so a key stored further along
        // gets its own slot back instead of a second copy.
        if (e.key == 0 || e.key == key) return e;
        if (now - e.frame >= kReuseAge) reusable = &e;
    }
    // When all probed slots hold other keys that are still recent, the home entry is overwritten,
    // though its tag may still be live.
    return reusable ? *reusable : table[home];
}

// Searches the same window as slot_for, so table, slot count and probe length must agree between
// the two. It does not stop at empty slots, and the key != 0 test keeps them from matching.
template <typename T>
T* find(T* table, int slots, int probe, uint32_t key) {
    const uint32_t home = (key >> 2) % uint32_t(slots);
    for (int i = 0; i < probe; ++i) {
        T& e = table[(home + i) % slots];
        if (e.key == key && key != 0) return &e;
    }
    return nullptr;
}

int sign(int v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

bool active_widescreen() { return ws::native_wide_wider() || (ws_mode == 1 && ws_xnum != ws_xden); }

// Command words of the packet whose header is at a: its count, 0 when they cannot be read.
int packet_words(uint32_t a, uint32_t* words) {
    // The upper limit keeps a + 4 from wrapping round to address 0.
    if (a & 3u || a >= 0xFFFFFFFCu) return 0;
    return ws_hud_command_words(a + 4, words, kMaxCommandWords);
}

// words and count must describe the packet as it will execute, because the lookup compares both
// the count and the hash.
void insert_side(int table, uint32_t key, int side, const uint32_t* words, int count) {
    SideTag& e = slot_for(ws_side_tables[table], kBigSlots, kProbe, key);
    e = SideTag{key, ws::frame(), side, 1, uint32_t(count), ws_command_guard(words, uint32_t(count))};
}

// The words the GP0 path is executing.
const uint32_t* executing_words() { return gpu_core::g.gp0_cmd_buf; }
int executing_count() { return gpu_core::g.gp0_words_needed; }
uint32_t executing_source() { return gpu_core::g.gp0_cmd_source_addr; }

// 0xFFFFFFFF means the command has no source address. The 1 to 12 word range mirrors the limit on
// the tagging side.
bool executing_source_ok() {
    const uint32_t src = executing_source();
    const int n = executing_count();
    return src != 0xFFFFFFFFu && n >= 1 && n <= kMaxCommandWords && (src & 3u) == 0 && packet_key(src) != 0;
}

// Keys on the header at a but hashes the words from a + 4. The key, frame and guard members of
// fields are ignored and filled in here.
void insert_sprite(uint32_t a, const SpriteTag& fields, bool guard_words) {
    const uint32_t key = packet_key(a);
    if (!key) return;
    uint32_t words[kMaxCommandWords];
    // With n at 0 the guard is the hash of no words, and screen_guard_matches then accepts the
    // entry without looking at the command.
    const int n = guard_words ? ws_hud_command_words(a + 4, words, kMaxCommandWords) : 0;
    SpriteTag& e = slot_for(ws_tags, kBigSlots, kProbe, key);
    e = fields;
    e.key = key;
    e.frame = ws::frame();
    e.guard_count = uint32_t(n);
    e.guard = ws_command_guard(words, uint32_t(n));
}

}  // namespace

extern "C" {

// Hashes each word from its low byte up and mixes the count in last, so word order matters.
// Tagging and lookup must both go through this function for guards to compare equal.
uint64_t ws_command_guard(const uint32_t* words, uint32_t count) {
    uint64_t h = kGuardStart;
    for (uint32_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) h = (h ^ ((words[i] >> (8 * b)) & 0xFFu)) * kGuardPrime;
    return (uint64_t(count) ^ h) * kGuardPrime;
}

uint32_t ws_packet_key(uint32_t address) { return packet_key(address); }

int ws_hud_command_words(uint32_t address, uint32_t* words, int capacity) {
    if (address & 3u) return 0;
    const uint32_t key = packet_key(address);
    if (!key || !g_psx_ram) return 0;
    const uint32_t first = ws::guest_word(address);
    // GP0 opcodes below 0x20 are not drawing primitives, so they have no words worth tagging.
    if ((first >> 24) < 0x20) return 0;
    const int n = gp0_command_word_count(uint8_t(first >> 24));
    // The whole command must lie in RAM: four words at key 0x1FFFF8 would end at 0x200008 and are
    // refused. The key is compared because it is already a RAM offset.
    if (n <= 0 || n > capacity || key + 4u * uint32_t(n) > kRamBytes) return 0;
    for (int i = 0; i < n; ++i) words[i] = ws::guest_word(address + 4u * uint32_t(i));
    return n;
}

void psx_ws_sprite_tag(CPUState* cpu) {
    if (!cpu || ws_mode == 0 || ws_anchor_addr == 0 || !cpu->read_half) return;
    SpriteTag t{};
    // The guest halfword is read as signed, so 0xFFF0 is an anchor of -16.
    t.anchor = int16_t(cpu->read_half(ws_anchor_addr));
    // Register 4 is the first argument in the MIPS calling convention, here the packet address. No
    // guard is taken, so the packet's words may still change after this call.
    insert_sprite(cpu->gpr[4], t, false);
    ws_last_tag_stamp = ws::frame();
}

void gpu_ws_tag_hud_prim(uint32_t a, int side) {
    // Counted before any check, so tag_calls includes the rejected ones.
    ++ws_hud_tag_stats.tag_calls;
    uint32_t words[kMaxCommandWords];
    const int n = active_widescreen() ? packet_words(a, words) : 0;
    if (n == 0) {
        ++ws_hud_tag_stats.tag_rejected;
        return;
    }
    // packet_words succeeded, which already proves that a + 4 has a nonzero key.
    insert_side(WS_TAGS_HUD_ANCHOR, packet_key(a + 4), sign(side), words, n);
    ws_hud_tag_stats.last_tag_frame = ws::frame();
}

void gpu_ws_tag_background_prim(uint32_t a) {
    ++ws_background_tag_stats.tag_calls;
    uint32_t words[kMaxCommandWords];
    const int n = ws::native_wide_wider() ? packet_words(a, words) : 0;
    const uint32_t c = n ? words[0] >> 24 : 0;
    // Bit 1 of a polygon opcode means semi-transparent, so 0x2C passes and 0x2E does not. 0x64 and
    // 0x65 are the opaque textured rectangles of variable size.
    const bool opaque_polygon = c >= 0x20 && c <= 0x3F && !(c & 0x02);
    if (!n || !(opaque_polygon || c == 0x64 || c == 0x65)) {
        ++ws_background_tag_stats.tag_rejected;
        return;
    }
    insert_side(WS_TAGS_BACKGROUND, packet_key(a + 4), 0, words, n);
    ws_background_tags_used = 1;
    ws_background_tag_frame = ws::frame();
    ws_background_tag_stats.last_tag_frame = ws::frame();
}

void gpu_ws_tag_black_reveal_rect(uint32_t a) {
    uint32_t words[kMaxCommandWords];
    const int n = ws::native_wide_wider() ? packet_words(a, words) : 0;
    if (n && ((words[0] >> 24) == 0x64 || (words[0] >> 24) == 0x65))
        insert_side(WS_TAGS_REVEAL_CLEAR, packet_key(a + 4), 0, words, n);
}

void gpu_ws_tag_repeat_rect(uint32_t a, int value) {
    if (value < 1 || value > 4096 || !ws::native_wide_wider()) return;
    uint32_t words[kMaxCommandWords];
    const int n = packet_words(a, words);
    if (!n || ((words[0] >> 24) != 0x64 && (words[0] >> 24) != 0x65) || n < 4) return;
    const int w = int(words[3] & 0xFFFF), h = int(words[3] >> 16), u = int(words[2] & 0xFF);
    // The source must stay within one 256-texel row: u 200 with width 64 reaches 264 and is
    // refused.
    if (w < 1 || w > 256 || h < 1 || h > 511 || u + w > 256) return;
    const uint32_t key = packet_key(a + 4);
    RepeatTag& e = slot_for(ws_repeat_rect_tags, kSmallSlots, kProbe, key);
    e = RepeatTag{key, ws::frame(), value, 1, uint32_t(n), ws_command_guard(words, uint32_t(n))};
}

void gpu_ws_tag_screen_mask_quad(uint32_t a) {
    uint32_t words[kMaxCommandWords];
    const int n = ws::native_wide_wider() ? packet_words(a, words) : 0;
    // 0x28 and 0x2A are the flat untextured quads: one colour word and four vertices, hence five
    // words.
    if (n == 5 && ((words[0] >> 24) == 0x28 || (words[0] >> 24) == 0x2A))
        insert_side(WS_TAGS_SCREEN_MASK, packet_key(a + 4), 0, words, n);
}

void gpu_ws_tag_radial_screen_mask_quad(uint32_t a, float scale) {
    // The isfinite test is needed for NaN, which would pass both range comparisons because each is
    // false for it.
    if (!ws::native_wide_wider() || !std::isfinite(scale) || scale < 1.0f || scale > 64.0f) return;
    uint32_t words[kMaxCommandWords];
    const int n = packet_words(a, words);
    const uint32_t c = n ? words[0] >> 24 : 0;
    // The eight-word forms 0x38 and 0x3A are shaded quads, with a colour for each vertex.
    if (!((n == 5 && (c == 0x28 || c == 0x2A)) || (n == 8 && (c == 0x38 || c == 0x3A)))) return;
    const uint32_t key = packet_key(a + 4);
    RadialTag& e = slot_for(ws_radial_screen_mask_tags, kSmallSlots, kProbe, key);
    e = RadialTag{key, ws::frame(), 1, uint32_t(n), ws_command_guard(words, uint32_t(n)), scale};
}

void gpu_ws_tag_screen_prim(uint32_t a, int anchor) {
    if (ws_mode == 0) return;
    SpriteTag t{};
    t.kind = 1;
    t.anchor = anchor;
    // The guard is taken now, so the packet's words must already be final; a later change makes
    // screen_guard_matches fail.
    insert_sprite(a, t, true);
}

void gpu_ws_tag_tiled_strip(uint32_t a, int anchor, int span, int tile) {
    // Requiring span >= tile leaves room for at least one whole tile.
    if (ws_mode == 0 || tile < 1 || tile > 256 || span < tile || span > 4096) return;
    SpriteTag t{};
    t.kind = 1;
    t.anchor = anchor;
    t.span = span;
    t.tile = tile;
    insert_sprite(a, t, true);
}

void gpu_ws_tag_stretched_prim(uint32_t a, int x0, int x1, int anchor, int value) {
    if (ws_mode == 0 || x0 >= x1) return;
    SpriteTag t{};
    t.kind = 1;
    t.stretch_x0 = x0;
    t.stretch_x1 = x1;
    // The anchor argument goes into stretch_target, so ws_tag_anchor_lookup reports 0 for such a
    // packet. The slot is replaced whole, so a stretch tag also discards an earlier strip tag on
    // the same packet.
    t.stretch_target = anchor;
    t.stretch_value = value;
    insert_sprite(a, t, true);
}

void gpu_ws_tag_hud_primitive(uint32_t a, int side) {
    const uint32_t key = packet_key(a);
    if (!key) return;
    RoleEntry& e = slot_for(ws_primitive_roles, kBigSlots, kRoleProbe, key);
    // The world flag survives only if this packet got it in this frame; otherwise it may belong to
    // another packet or an older use. gpu_ws_tag_world_primitive treats hud_side the same way, so
    // the two calls may come in either order.
    if (e.key != key || e.frame != ws::frame()) e.world = 0;
    e.key = key;
    e.frame = ws::frame();
    e.hud_side = int8_t(sign(side));
}

void gpu_ws_tag_world_primitive(uint32_t a, int flag) {
    const uint32_t key = packet_key(a);
    if (!key) return;
    RoleEntry& e = slot_for(ws_primitive_roles, kBigSlots, kRoleProbe, key);
    if (e.key != key || e.frame != ws::frame()) e.hud_side = 0;
    e.key = key;
    e.frame = ws::frame();
    e.world = flag != 0 ? 1 : 0;
}

// Returns 1 for a match, 0 for no entry, -1 for one that is too old and -2 when the command
// differs from the tagged one. side_out is written only on 1.
int ws_hud_anchor_lookup_result(int table, uint32_t key, uint32_t count, uint32_t frame, int* side_out) {
    if (table < 0 || table > WS_TAGS_SCREEN_MASK) return 0;
    const SideTag* e = find(ws_side_tables[table], kBigSlots, kProbe, key);
    if (!e) return 0;
    if (!fresh(e->frame, frame)) return -1;
    // The count is compared before hashing, so at most 12 words of the command buffer are read.
    if (e->guard_count != count || count > uint32_t(kMaxCommandWords) ||
        e->guard != ws_command_guard(executing_words(), count))
        return -2;
    if (side_out) *side_out = e->side;
    return 1;
}

void ws_nw_reveal_clear_rect(int32_t top, int32_t height) {
    if (!ws::native_wide_wider() || !executing_source_ok()) return;
    if (ws_hud_anchor_lookup_result(WS_TAGS_REVEAL_CLEAR, packet_key(executing_source()), uint32_t(executing_count()),
                                    ws::frame(), nullptr) != 1)
        return;
    const gpu_core::GpuRegs& g = gpu_core::g;
    const int32_t y0 = top > g.draw_area_top ? top : g.draw_area_top;
    // Rows are inclusive: top 10 and height 20 end at row 29, or at the drawing area's bottom if
    // that comes first.
    const int32_t y1 = top + height - 1 < g.draw_area_bottom ? top + height - 1 : g.draw_area_bottom;
    // Catches a height of zero or less as well as a rectangle wholly outside the drawing area.
    if (y1 < y0) return;
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    gr_wide_clear_margins(di.x, y0, y1 - y0 + 1, 0, 3);
}

int ws_explicit_hud_anchor(int* side_out) {
    if (!executing_source_ok()) return 0;
    const int r = ws_hud_anchor_lookup_result(WS_TAGS_HUD_ANCHOR, packet_key(executing_source()),
                                              uint32_t(executing_count()), ws::frame(), side_out);
    if (r == 1) {
        ++ws_hud_tag_stats.hits;
        ws_hud_tag_stats.last_hit_frame = ws::frame();
    } else if (r == -1) {
        ++ws_hud_tag_stats.stale;
    } else if (r == -2) {
        ++ws_hud_tag_stats.guard_mismatches;
    }
    // Stale and mismatched tags are counted above but look like no tag to the caller.
    return r == 1;
}

namespace {

bool screen_guard_matches(const SpriteTag& e) {
    const int n = executing_count();
    return e.guard_count == 0 ? e.guard == ws_command_guard(nullptr, 0)
                              : e.guard_count == uint32_t(n) && n <= kMaxCommandWords &&
                                    e.guard == ws_command_guard(executing_words(), e.guard_count);
}

// The tag that makes the executing packet tagged; `screen_from_source` also accepts a matching
// screen tag under the source key.
const SpriteTag* tagged_entry(bool screen_from_source) {
    const uint32_t src = executing_source();
    if (src == 0xFFFFFFFFu) return nullptr;
    const uint32_t now = ws::frame();
    // True only for the first key, the header. A sprite tag counts under either key; a screen tag
    // counts under the source key only if the caller asked for it.
    bool header = true;
    for (uint32_t key : {packet_key(src - 4), packet_key(src)}) {
        const SpriteTag* e = find(ws_tags, kBigSlots, kProbe, key);
        const bool screens = header || screen_from_source;
        header = false;
        // Moves on instead of returning, so a stale entry under the header key does not hide a
        // fresh one under the source key.
        if (!e || !fresh(e->frame, now)) continue;
        if (e->kind == 0) return e;
        if (ws_mode == 1 && screens && screen_guard_matches(*e)) return e;
    }
    return nullptr;
}

}  // namespace

int psx_ws_prim_is_tagged(void) { return tagged_entry(true) ? 1 : 0; }

int ws_tag_anchor_lookup(int32_t* anchor_out) {
    // Passes false, so a screen tag supplies an anchor only when found under the header key.
    const SpriteTag* e = tagged_entry(false);
    if (!e) return 0;
    if (anchor_out) *anchor_out = e->anchor;
    return 1;
}

// Accepts only screen tags under the header key and, unlike tagged_entry, does not depend on
// ws_mode.
int ws_screen_tag_lookup(WsScreenTagView* out) {
    const uint32_t src = executing_source();
    if (src == 0xFFFFFFFFu) return 0;
    const SpriteTag* e = find(ws_tags, kBigSlots, kProbe, packet_key(src - 4));
    if (!e || e->kind != 1 || !fresh(e->frame, ws::frame()) || !screen_guard_matches(*e)) return 0;
    if (out)
        *out = WsScreenTagView{e->anchor, e->span, e->tile, e->stretch_x0, e->stretch_x1, e->stretch_target, e->stretch_value};
    return 1;
}

int ws_role_hud_side(int* side_out) {
    const uint32_t src = executing_source();
    if (src == 0xFFFFFFFFu) return 0;
    const RoleEntry* e = find(ws_primitive_roles, kBigSlots, kRoleProbe, packet_key(src - 4));
    // A side of 0 is reported as no role. It is also what a world tag leaves behind when it takes
    // over the slot.
    if (!e || !fresh(e->frame, ws::frame()) || e->hud_side == 0) return 0;
    if (side_out) *side_out = e->hud_side;
    return 1;
}

int ws_tagged_world_primitive(void) {
    const uint32_t src = executing_source();
    if (src == 0xFFFFFFFFu) return 0;
    const RoleEntry* e = find(ws_primitive_roles, kBigSlots, kRoleProbe, packet_key(src - 4));
    return e && fresh(e->frame, ws::frame()) && e->world ? 1 : 0;
}

// Needs a background tag stored in this frame or the two before it, so the effect ends by itself
// once tagging stops.
int gpu_ws_background_stretch_active(void) {
    return ws_background_tags_used && ws_mode == 2 && !gpu_ws_present_native_43() &&
                   fresh(ws_background_tag_frame, ws::frame())
               ? 1
               : 0;
}

int ws_radial_mask_lookup(float* scale_out) {
    if (!executing_source_ok()) return 0;
    const RadialTag* e = find(ws_radial_screen_mask_tags, kSmallSlots, kProbe, packet_key(executing_source()));
    const uint32_t n = uint32_t(executing_count());
    if (!e || !fresh(e->frame, ws::frame()) || e->guard_count != n || e->guard != ws_command_guard(executing_words(), n))
        return 0;
    if (scale_out) *scale_out = e->scale;
    return 1;
}

int ws_nw_repeat_rect_offsets(int32_t x, int32_t w, int32_t* offsets, int cap) {
    if (!offsets || cap <= 0 || w < 1 || w > 256 || !ws::native_wide_wider() || gpu_ws_present_native_43() ||
        !executing_source_ok())
        return 0;
    const int32_t o = ws_nw_configured_offset();
    const gpu_core::GpuRegs& g = gpu_core::g;
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    // Copies are made only when the drawing area is exactly as wide as the display: edges 0 and
    // 319 match a width of 320.
    if (o <= 0 || di.width <= 0 || g.draw_area_right - g.draw_area_left + 1 != di.width) return 0;
    const RepeatTag* e = find(ws_repeat_rect_tags, kSmallSlots, kProbe, packet_key(executing_source()));
    const uint32_t n = uint32_t(executing_count());
    if (!e || !fresh(e->frame, ws::frame()) || e->guard_count != n || e->guard != ws_command_guard(executing_words(), n))
        return 0;
    const int32_t step = e->value;
    if (step < 1 || step > 4096) return 0;
    // Copies on both sides, nearest first, while any part of one still lies in the revealed width.
    const int32_t lo = g.draw_area_left - o, hi = g.draw_area_left + di.width + o;
    int count = 0;
    for (int32_t d = step; d <= 2048 && count < cap; d += step) {
        const bool left = x - d + w > lo, right = x + d < hi;
        if (left) offsets[count++] = -d;
        // The first store may have used the last free place, so the cap is tested again.
        if (right && count < cap) offsets[count++] = d;
        if (!left && !right) break;
    }
    return count;
}

// Has no age test: after the first background tag it stays 1 for as long as native-wide output is
// wider.
int gpu_ws_background_requires_full_composite(void) { return ws_background_tags_used && ws::native_wide_wider() ? 1 : 0; }

void ws_bg_phase_note(uint32_t command) {
    const uint32_t now = ws::frame();
    // The first call in a frame reopens the backdrop phase. psx_ws_prim_in_backdrop repeats this
    // reset because it may run first.
    if (s_bg_phase_frame != now) {
        s_bg_phase_frame = now;
        s_bg_phase_done = false;
    }
    // 48 to 63 is 0x30 to 0x3F, the shaded polygons. The first one ends the backdrop phase for the
    // rest of the frame.
    if (command >= 48 && command <= 63) {
        s_bg_phase_done = true;
        ws_last_3d_stamp = now;
    }
}

// Debug matcher of the backdrop decision (debug server) and the source range seen this frame.
int g_dbg_mode = 0;
uint32_t g_dbg_lo = 0, g_dbg_hi = 0;
uint16_t g_dbg_clut = 0;
int g_dbg_match_n = 0, g_dbg_match_tagged = 0, g_dbg_match_last_n = 0, g_dbg_match_last_tagged = 0;
uint32_t g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;
int g_ws_bd_phase_thresh = 0, g_ws_bd_phase_mode = 1;

// Publishes the counts gathered since the previous call and starts again from zero.
void psx_ws_dbg_gate_frame_snapshot(void) {
    g_dbg_match_last_n = g_dbg_match_n;
    g_dbg_match_last_tagged = g_dbg_match_tagged;
    g_dbg_match_n = g_dbg_match_tagged = 0;
}

namespace {

uint32_t s_range_frame = 0xFFFFFFFFu;

void note_source_range() {
    const uint32_t src = executing_source();
    if (src == 0xFFFFFFFFu) return;
    const uint32_t phys = src & 0x1FFFFFFFu;
    if (s_range_frame != ws::frame()) {
        s_range_frame = ws::frame();
        // The first sourced packet of a frame sets both ends; later ones can only widen the range.
        g_ws_backdrop_lo = g_ws_backdrop_hi = phys;
        return;
    }
    g_ws_backdrop_lo = phys < g_ws_backdrop_lo ? phys : g_ws_backdrop_lo;
    g_ws_backdrop_hi = phys > g_ws_backdrop_hi ? phys : g_ws_backdrop_hi;
}

// 1 or 0 for the debug matcher's mode, -1 when no mode is set.
int debug_match() {
    if (g_dbg_mode <= 0 || g_dbg_mode > 8) return -1;
    const uint32_t* w = executing_words();
    const uint32_t c = w[0] >> 24;
    const bool textured_poly = c >= 0x20 && c < 0x40 && (c & 0x04);
    const bool textured = textured_poly || (c >= 0x64 && c <= 0x67);
    const uint16_t clut = uint16_t(w[2] >> 16);
    const uint32_t page = textured_poly ? (w[4] >> 16) & 0x1FFu : 0;
    const bool tagged = psx_ws_prim_is_tagged() != 0;
    const uint32_t src = executing_source() & 0x1FFFFFFFu;
    bool m = false;
    switch (g_dbg_mode) {
        case 1: m = executing_source() != 0xFFFFFFFFu && src >= g_dbg_lo && src <= g_dbg_hi; break;
        case 2: m = textured && clut == g_dbg_clut; break;
        // Mode 3 takes its texture page from the low nine bits of g_dbg_clut, so that variable has
        // two meanings.
        case 3: m = textured_poly && page == (g_dbg_clut & 0x1FFu); break;
        case 4: m = tagged; break;
        case 5: m = textured && !tagged; break;
        case 6: m = textured; break;
        case 7: m = true; break;
        default: m = !textured; break;
    }
    if (m) {
        ++g_dbg_match_n;
        if (tagged) ++g_dbg_match_tagged;
    }
    return m ? 1 : 0;
}

}  // namespace

// The first rule that applies decides: background tag, debug matcher, world role, textured-edge
// setting, then phase. Reordering them changes results; for example, a world-tagged packet would
// otherwise count as backdrop early in the frame.
int psx_ws_prim_in_backdrop(void) {
    if (gpu_ws_background_stretch_active() && executing_source_ok()) {
        const uint32_t phys = executing_source() & 0x1FFFFFFFu;
        if (phys < kRamBytes) {
            const int r = ws_hud_anchor_lookup_result(WS_TAGS_BACKGROUND, packet_key(executing_source()),
                                                      uint32_t(executing_count()), ws::frame(), nullptr);
            // A stale or mismatched background tag is only counted; the packet then goes on to the
            // remaining rules.
            if (r == -2) ++ws_background_tag_stats.guard_mismatches;
            if (r == -1) ++ws_background_tag_stats.stale;
            if (r == 1) {
                ++ws_background_tag_stats.hits;
                ws_background_tag_stats.last_hit_frame = ws::frame();
                return 1;
            }
        }
    }
    // Reached only by packets that no background tag settled, so those with a matching tag do not
    // widen the reported range.
    note_source_range();
    const int matched = debug_match();
    if (matched >= 0) return matched;
    if (ws_tagged_world_primitive()) return 0;
    const uint32_t c = executing_words()[0] >> 24;
    // Returns 2 rather than 1, so callers can tell a textured polygon under ws_nw_textured_edges
    // from plain backdrop.
    if (ws_nw_textured_edges && c >= 0x20 && c < 0x40 && (c & 0x04)) return 2;
    const uint32_t now = ws::frame();
    if (s_bg_phase_frame != now) {
        s_bg_phase_frame = now;
        s_bg_phase_done = false;
    }
    if (s_bg_phase_done) return 0;
    // Before the first shaded polygon of the frame, either everything left counts as backdrop or
    // only tagged packets do, depending on ws_nw_phase_backdrop.
    return ws_nw_phase_backdrop ? 1 : psx_ws_prim_is_tagged();
}

void gpu_ws_get_tag_stats(WsTagStats* hud_out, WsTagStats* background_out) {
    if (hud_out) *hud_out = ws_hud_tag_stats;
    if (background_out) *background_out = ws_background_tag_stats;
}

}  // extern "C"
