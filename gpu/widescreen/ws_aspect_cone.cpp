// The aspect cone: the game rejects objects outside its 4:3 view cone; at a cone site the engine
// tests the object against a cone widened by the margin instead, with hysteresis per object and a
// guard that keeps the game's object queues from filling up.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/widescreen/ws_debug_record.h"
#include "gpu/widescreen/sites/sites.h"
#include "gpu/widescreen/ws_state.h"

namespace {

// Decides, for objects the game is about to reject at registered code addresses, whether they
// still fall inside the widened view. psx_ws_aspect_cone_site checks the instruction word and
// reads the registers, then psx_ws_aspect_cone_result runs the tests in order: the game's own
// verdict, the cone at growing margins, and the room left in the object queues. A result of 0
// keeps the object and nonzero rejects it. Per-object memory in a small hash table supplies the
// hysteresis, and gpu_ws_set_aspect_cone resets sites, counters and memory together.
constexpr int kConeCap = 256;
constexpr int kStateSlots = 512;
constexpr int kStateProbe = 8;
// An entry not looked up for this many frames may be handed to another object.
constexpr uint32_t kStaleFrames = 121;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr int kQueues = 3;

struct ConeCounters {
    uint64_t calls, identity, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject, queue_reject;
};

struct ConeSite {
    uint32_t address, expected;
    // Cosine of the cone's half angle times 1024; psx_ws_aspect_cone_contains accepts 1 to 1023
    // only.
    int32_t cos_q10;
    uint8_t object_reg, x_reg, z_reg, y_reg, queue_guard;
    ConeCounters counters;
};

// An object of 0 marks a free slot, so clearing the table to zero bytes empties it.
struct ConeState {
    uint32_t site, object, frame;
    uint8_t kept;
};

ConeSite s_sites[kConeCap];
int s_site_n = 0;
uint32_t s_forward_addr = 0, s_type_offset = 0;
int s_hysteresis = 0, s_reserve = 0;
uint32_t s_queue_addr[kQueues], s_queue_mask[kQueues];
int32_t s_queue_cap[kQueues];
ConeCounters s_total;
uint32_t s_queue_high[kQueues];
// Set while calls arrive with a positive margin, so the state table is cleared once on the return
// to no margin rather than on every call.
int ws_aspect_cone_wide_latched = 0;
ConeState ws_aspect_cone_state[kStateSlots];

ConeSite* site_at(uint32_t pc) {
    const uint32_t a = pc & kPhysMask;
    for (int i = 0; i < s_site_n; ++i)
        if (s_sites[i].address == a) return &s_sites[i];
    return nullptr;
}

// Looks through eight slots from the hashed home, wrapping at the table's end. The reference stays
// valid for one object only until a later call reuses its slot.
ConeState& state_for(uint32_t site, uint32_t object) {
    const uint32_t f = ws::frame();
    const uint32_t home = (((object >> 2) * 433u) ^ ((site >> 2) * 119u)) % kStateSlots;
    ConeState* free_slot = nullptr;
    ConeState* oldest = nullptr;
    for (int i = 0; i < kStateProbe; ++i) {
        ConeState& e = ws_aspect_cone_state[(home + i) % kStateSlots];
        if (e.object == object && e.site == site && e.object != 0) {
            e.frame = f;
            return e;
        }
        // A free or stale slot is only remembered here, because the object's own entry may lie
        // further along the probe and must be found first.
        if (!free_slot && (e.object == 0 || f - e.frame >= kStaleFrames)) free_slot = &e;
        if (!oldest || f - e.frame > f - oldest->frame) oldest = &e;
    }
    // With no free slot, the entry unused for longest is evicted and its object loses its
    // hysteresis. A new entry starts as not kept.
    ConeState& e = free_slot ? *free_slot : *oldest;
    e = ConeState{site, object, f, 0};
    return e;
}

void count(ConeSite& s, uint64_t ConeCounters::*field) {
    ++(s.counters.*field);
    ++(s_total.*field);
}

// Coordinates are the signed low half of a register: 0x0000FF38 reads as -200.
int16_t reg16(const uint32_t* regs, uint8_t r) { return int16_t(regs[r & 31] & 0xFFFFu); }

}  // namespace

namespace ws {

void fill_cone_debug(GpuWsDebug* out) {
    out->aspect_cone.calls = s_total.calls;
    out->aspect_cone.identity_43 = s_total.identity;
    out->aspect_cone.vanilla_keep = s_total.vanilla_keep;
    out->aspect_cone.visible_keep = s_total.visible_keep;
    out->aspect_cone.guard_keep = s_total.guard_keep;
    out->aspect_cone.hysteresis_keep = s_total.hysteresis_keep;
    out->aspect_cone.outside_reject = s_total.outside_reject;
    out->aspect_cone.queue_reject = s_total.queue_reject;
    for (int i = 0; i < kQueues; ++i) out->aspect_cone.queue_high[i] = s_queue_high[i];
}

}  // namespace ws

extern "C" {

void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected, const int32_t* cosine_thresholds,
                            const int32_t* object_regs, const int32_t* x_regs, const int32_t* z_regs, const int32_t* y_regs,
                            const uint8_t* queue_guards, int count, uint32_t forward_addr, uint32_t object_type_offset,
                            int hysteresis_pixels, int queue_reserve, const uint32_t* queue_count_addrs,
                            const int32_t* queue_capacities, const uint32_t* queue_type_masks) {
    // Clears the per-site counters too; the totals and queue peaks are reset further down, so both
    // start from zero together.
    std::memset(s_sites, 0, sizeof(s_sites));
    const int n = std::clamp(count, 0, kConeCap);
    // Masking to 0..31 keeps later register reads inside the register file; a missing array
    // selects register 0.
    auto reg = [](const int32_t* a, int i) { return uint8_t(a ? a[i] & 31 : 0); };
    for (int i = 0; i < n; ++i) {
        ConeSite& s = s_sites[i];
        s.address = (addresses ? addresses[i] : 0) & kPhysMask;
        s.expected = expected ? expected[i] : 0;
        s.cos_q10 = cosine_thresholds ? cosine_thresholds[i] : 0;
        s.object_reg = reg(object_regs, i);
        s.x_reg = reg(x_regs, i);
        s.z_reg = reg(z_regs, i);
        s.y_reg = reg(y_regs, i);
        // Without an array the queue guard is on for every site.
        s.queue_guard = queue_guards ? (queue_guards[i] != 0) : 1;
    }
    s_site_n = n;
    s_forward_addr = forward_addr;
    s_type_offset = std::min<uint32_t>(object_type_offset, 65535);
    s_hysteresis = std::clamp(hysteresis_pixels, 0, 256);
    s_reserve = std::clamp(queue_reserve, 0, 256);
    for (int q = 0; q < kQueues; ++q) {
        s_queue_addr[q] = queue_count_addrs ? queue_count_addrs[q] : 0;
        s_queue_cap[q] = queue_capacities ? std::clamp(queue_capacities[q], 0, 32767) : 0;
        s_queue_mask[q] = queue_type_masks ? queue_type_masks[q] : 0;
        s_queue_high[q] = 0;
    }
    std::memset(ws_aspect_cone_state, 0, sizeof(ws_aspect_cone_state));
    ws_aspect_cone_wide_latched = 0;
    s_total = ConeCounters{};
    ws::sites_changed();
}

// Tests sideways and vertical distance separately against the cone's radius at the object's depth;
// the margin widens only the sideways limit. With forward (0, 4096, 0), cos_q10 512 and an object
// 1000 ahead, the radius is about 1732, and a margin of 80 raises the sideways limit by half to
// about 2598.
int psx_ws_aspect_cone_contains(double x, double z, double y, double f0, double f1, double f2, int cos_q10, double m) {
    if (cos_q10 < 1 || cos_q10 > 1023 || m < 0) return 0;
    const double t = std::hypot(f0, f1);
    // A forward vector with no horizontal part gives no sideways direction, and the divisions by t
    // below need it nonzero.
    if (t < 1) return 0;
    const double c = (x * f0 + z * f1 + y * f2) / 4096.0;
    // An object level with the camera or behind it is never inside.
    if (c <= 0) return 0;
    const double d = cos_q10 / 1024.0;
    // Depth times the tangent of the half angle, derived from its cosine.
    const double r = c * std::sqrt((1 - d * d) / (d * d));
    if (std::fabs((f0 * f2 * x + f1 * f2 * z - t * t * y) / (4096.0 * t)) > r) return 0;
    return (m + 160.0) / 160.0 * r >= std::fabs((x * f1 - z * f0) / t) ? 1 : 0;
}

int psx_ws_aspect_cone_result(uint32_t pc, int vanilla, uint32_t object, int32_t x, int32_t z, int32_t y) {
    ConeSite* s = site_at(pc);
    if (!s) return vanilla;
    count(*s, &ConeCounters::calls);
    const int m = psx_ws_x_margin();
    if (m <= 0) {
        count(*s, &ConeCounters::identity);
        // Forgets what was kept while wide, so old hysteresis cannot act when the margin returns.
        if (ws_aspect_cone_wide_latched) {
            std::memset(ws_aspect_cone_state, 0, sizeof(ws_aspect_cone_state));
            ws_aspect_cone_wide_latched = 0;
        }
        return vanilla;
    }
    ws_aspect_cone_wide_latched = 1;
    for (int q = 0; q < kQueues; ++q)
        if (s_queue_addr[q]) s_queue_high[q] = std::max<uint32_t>(s_queue_high[q], ws::guest_half(s_queue_addr[q]));
    ConeState& st = state_for(s->address, object);
    // The game's own keep is never overturned, and it marks the object as kept, which lets
    // hysteresis hold it once the game starts rejecting it.
    if (!vanilla) {
        st.kept = 1;
        count(*s, &ConeCounters::vanilla_keep);
        return 0;
    }
    const double f0 = int16_t(ws::guest_half(s_forward_addr)), f1 = int16_t(ws::guest_half(s_forward_addr + 2)),
                 f2 = int16_t(ws::guest_half(s_forward_addr + 4));
    // With a margin of 50, a cull guard of 10 and a hysteresis of 16, objects within 40 are kept
    // outright, those from 40 to 50 only if the queue has room, and those from 50 to 66 only if
    // they were also kept before.
    const int guard = std::max(m - ws_cull_guard_pixels, 0);
    if (psx_ws_aspect_cone_contains(x, z, y, f0, f1, f2, s->cos_q10, guard)) {
        count(*s, &ConeCounters::visible_keep);
        st.kept = 1;
        return 0;
    }
    const bool outside_m = !psx_ws_aspect_cone_contains(x, z, y, f0, f1, f2, s->cos_q10, m);
    if (outside_m && (!st.kept || !psx_ws_aspect_cone_contains(x, z, y, f0, f1, f2, s->cos_q10, m + s_hysteresis))) {
        st.kept = 0;
        count(*s, &ConeCounters::outside_reject);
        return 1;
    }
    if (s->queue_guard) {
        // Without an object there is no type to read and so no queue to check.
        if (object == 0) {
            count(*s, &ConeCounters::queue_reject);
            return 1;
        }
        // Picks the type byte out of the aligned little-endian word that holds it.
        const uint32_t type = (ws::guest_word((object + s_type_offset) & ~3u) >> (((object + s_type_offset) & 3) * 8)) & 0xFF;
        // Types of 32 and above have no bit in the masks, so they skip the queue check and are
        // kept.
        for (int q = 0; q < kQueues && type < 32; ++q) {
            if (!(s_queue_mask[q] & (1u << type))) continue;
            if (s_queue_cap[q] > 0 && s_queue_addr[q]) {
                // A reserve larger than the queue is ignored. With capacity 64 and reserve 8,
                // extra objects are refused from a count of 56, leaving the last places to objects
                // kept by the earlier tests.
                const int reserve = s_reserve > s_queue_cap[q] ? 0 : s_reserve;
                if (int(ws::guest_half(s_queue_addr[q])) >= s_queue_cap[q] - reserve) {
                    st.kept = 0;
                    count(*s, &ConeCounters::queue_reject);
                    return 1;
                }
            }
            // Only the first queue whose mask holds the type is consulted.
            break;
        }
    }
    st.kept = 1;
    count(*s, outside_m ? &ConeCounters::hysteresis_keep : &ConeCounters::guard_keep);
    return 0;
}

int gpu_ws_get_aspect_cone_site_debug(uint32_t address, WsAspectConeSiteDebug* out) {
    const ConeSite* s = site_at(address);
    if (!s) return 0;
    if (out) {
        const ConeCounters& c = s->counters;
        *out = WsAspectConeSiteDebug{s->address,     c.calls,      c.identity,       c.vanilla_keep, c.visible_keep,
                                     c.guard_keep,   c.hysteresis_keep, c.outside_reject, c.queue_reject};
    }
    return 1;
}

// Returns 0 with out unwritten when the site is not handled, so the caller must check the return
// value before using out. A word of 0 skips the comparison with the expected instruction.
int psx_ws_aspect_cone_site(const uint32_t* registers, uint32_t pc, uint32_t word, int vanilla, int* out) {
    ConeSite* s = site_at(pc);
    if (!s || (word != 0 && s->expected != word) || !registers) return 0;
    const int r = psx_ws_aspect_cone_result(pc, vanilla, registers[s->object_reg], reg16(registers, s->x_reg),
                                            reg16(registers, s->z_reg), reg16(registers, s->y_reg));
    if (out) *out = r;
    return 1;
}

}  // extern "C"

namespace ws {
void mark_cone_sites(void (*mark)(uint32_t)) {
    for (int i = 0; i < s_site_n; ++i) mark(s_sites[i].address);
}
}  // namespace ws
