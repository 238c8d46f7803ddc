// The interpreter's view of the culling sites: a bitmap of every listed word, and the rewrite that
// turns a site's instruction into one that yields the widened result (a constant for compares,
// an always- or never-taken branch, an immediate moved by the margin). The interpreter then runs
// it as any other instruction, with its own timing, delay slot and load-delay handling.
#include <cstring>

#include "core/cpu_state.h"
#include "gpu/widescreen/views/local_viewport.h"
#include "gpu/widescreen/sites/sites.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/ws_runtime_hooks.h"

namespace {

uint64_t s_site_bits[kWsSiteSpan / 4 / 64];
int s_marked = 0;

void mark(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFCu;
    if (p >= kWsSiteSpan) return;  // outside RAM and the mods' memory: never interpreted code
    s_site_bits[p >> 8] |= uint64_t(1) << ((p >> 2) & 63u);
    ++s_marked;
}

constexpr uint32_t kOri = 0x0Du, kBeq = 0x04u, kBne = 0x05u;

uint32_t constant(uint32_t reg, int v) { return kOri << 26 | reg << 16 | uint32_t(v != 0 ? 1 : 0); }
// BEQ $0,$0 is always taken and BNE $0,$0 never; both keep the offset and the delay slot.
uint32_t branch(uint32_t insn, bool taken) { return (taken ? kBeq : kBne) << 26 | (insn & 0xFFFFu); }
uint32_t with_imm(uint32_t insn, int32_t imm) {
    if (imm < -32768 || imm > 32767) return insn;  // not expressible: the guest's value stands
    return (insn & 0xFFFF0000u) | (uint32_t(imm) & 0xFFFFu);
}

bool branch_vanilla(uint32_t insn, const uint32_t* r, bool* taken) {
    const uint32_t op = insn >> 26, rs = (insn >> 21) & 31, rt = (insn >> 16) & 31;
    const int32_t a = int32_t(r[rs]);
    switch (op) {
        case 0x01:
            if (rt > 1) return false;  // the linking forms are calls, not culls
            *taken = rt == 0 ? a < 0 : a >= 0;
            return true;
        case 0x04: *taken = r[rs] == r[rt]; return true;
        case 0x05: *taken = r[rs] != r[rt]; return true;
        case 0x06: *taken = a <= 0; return true;
        case 0x07: *taken = a > 0; return true;
        default: return false;
    }
}

// A result no single instruction gives (a 32-bit value, or one that must not trap): the site runs
// as a no-op and the value is written once it has run.
struct PendingResult {
    bool armed;
    uint32_t pc, reg, value;
} s_pending{};

uint32_t result(uint32_t pc, uint32_t reg, int32_t value) {
    if (value >= -32768 && value <= 32767) return 0x09u << 26 | reg << 16 | (uint32_t(value) & 0xFFFFu);  // ADDIU reg, $0
    s_pending = PendingResult{true, pc, reg, uint32_t(value)};
    return 0;  // SLL $0, $0, 0
}

// Unlisted screen-edge tests found by the code around them; only worth asking with a margin.
bool auto_on() { return psx_ws_auto_cull_on() && psx_ws_x_margin() > 0; }
bool auto_bltz(uint32_t pc) { return auto_on() && ws_cull_bltz_site(pc); }
bool auto_compare(uint32_t pc, uint32_t insn) {
    return auto_on() && psx_ws_is_cull_w_imm(insn & 0xFFFFu) && ws_cull_site(pc);
}

uint32_t rewrite_branch(const uint32_t* r, uint32_t pc, uint32_t insn) {
    bool vanilla = false;
    if (!branch_vanilla(insn, r, &vanilla)) return insn;
    const uint32_t op = insn >> 26, rs = (insn >> 21) & 31, rt = (insn >> 16) & 31;
    const int32_t a = int32_t(r[rs]);
    bool taken = vanilla;
    if (op == 0x01 && rt == 0 && (psx_ws_is_cull_bltz_site(pc) || auto_bltz(pc))) taken = psx_ws_cull_bltz(a) != 0;
    if (op == 0x01 && rt == 1 && psx_ws_is_cull_bgez_site(pc)) taken = psx_ws_cull_bgez(a) != 0;
    if (op == 0x05) taken = psx_ws_masked_reject_site(pc, insn, r[rs], taken) != 0;
    if (op != 0x04 && op != 0x05) taken = psx_ws_nclip_branch(pc, insn, a, taken) != 0;
    if (taken && psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0) taken = false;
    return taken == vanilla ? insn : branch(insn, taken);
}

uint32_t rewrite(CPUState* ctx, uint32_t pc, uint32_t insn) {
    // The draw-distance clamp caps its register before the instruction reads it.
    if (g_psx_draw_distance_clamp_live) {
        const PsxDrawDistanceClampSite* c = psx_draw_distance_clamp_find(pc, insn);
        if (c && c->reg != 0 && c->reg < 32 && int32_t(ctx->gpr[c->reg]) > c->maximum) ctx->gpr[c->reg] = uint32_t(c->maximum);
    }
    const uint32_t* r = ctx->gpr;
    const uint32_t op = insn >> 26, rs = (insn >> 21) & 31, rt = (insn >> 16) & 31;
    const int32_t a = int32_t(r[rs]), imm = int16_t(insn & 0xFFFFu);
    int out = 0;
    switch (op) {
        case 0x08:
        case 0x09: {
            int32_t widened = 0;
            if (psx_ws_angle_site(pc, insn, &widened)) return with_imm(insn, widened);
            if (op == 0x09 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, insn)) return result(pc, rt, psx_ws_screen_x_bound(imm));
            if (psx_ws_is_cull_bias_lower_site(pc)) return with_imm(insn, imm - psx_ws_activation_margin());
            if (psx_ws_is_cull_bias_site(pc)) return with_imm(insn, imm + psx_ws_activation_margin());
            return insn;
        }
        case 0x0D:
            if (rt != 0 && psx_ws_is_signed_x_bound_site(pc, insn)) return result(pc, rt, psx_ws_screen_x_bound(int32_t(insn & 0xFFFFu)));
            return insn;
        case 0x0F:
            if (rt != 0 && psx_ws_is_signed_x_bound_site(pc, insn))
                return result(pc, rt, psx_ws_player_x_bound(int32_t((insn & 0xFFFFu) << 16)));
            return insn;
        case 0x0A:
            if (rt == 0) return insn;
            if (psx_ws_aspect_cone_site(r, pc, insn, a < imm, &out)) return constant(rt, out);
            if (psx_ws_cull_keep_site(pc, insn, a < imm, &out)) return constant(rt, out);
            if (psx_ws_is_cull_depth_site(pc)) return constant(rt, a < psx_ws_depth_bound(imm));
            if (psx_ws_is_cull_slti_lower_site(pc)) return constant(rt, psx_ws_cull_slti_lower(a, imm));
            if (psx_ws_is_cull_slti_site(pc) || auto_compare(pc, insn)) return constant(rt, psx_ws_cull_slti(a, imm));
            return insn;
        case 0x0B:
            if (rt == 0) return insn;
            if (psx_ws_cull_keep_site(pc, insn, r[rs] < uint32_t(imm), &out)) return constant(rt, out);
            if (psx_ws_is_cull_depth_site(pc)) return constant(rt, r[rs] < uint32_t(psx_ws_depth_bound(imm)));
            if (psx_ws_is_cull_vxrange_site(pc)) return constant(rt, psx_ws_cull_vxrange(a, insn));
            if (psx_ws_is_cull_range_site(pc))
                return constant(rt, r[rs] < uint32_t(imm) + 2u * uint32_t(psx_ws_activation_margin()));
            if (auto_compare(pc, insn)) return constant(rt, psx_ws_cull_sltiu(a, uint32_t(imm)));
            return insn;
        case 0x00: {
            const uint32_t f = insn & 63u, rd = (insn >> 11) & 31;
            if (rd == 0) return insn;
            // SUB/SUBU rd, rs, rt at a negsub site: -rt - M, whatever rs holds; without a margin
            // the guest's own subtraction stands.
            if ((f == 0x22 || f == 0x23) && psx_ws_is_cull_negsub_site(pc) && psx_ws_x_margin() > 0)
                return result(pc, rd, int32_t(0u - r[rt] - uint32_t(psx_ws_x_margin())));
            if (f != 0x2A && f != 0x2B) return insn;
            const int vanilla = f == 0x2A ? int32_t(r[rs]) < int32_t(r[rt]) : r[rs] < r[rt];
            if (psx_ws_cull_scale_site(pc, insn, r[rs], r[rt], &out)) return constant(rd, out);
            if (f == 0x2A && psx_ws_aspect_cone_site(r, pc, insn, vanilla, &out)) return constant(rd, out);
            if (psx_ws_cull_keep_site(pc, insn, vanilla, &out)) return constant(rd, out);
            return insn;
        }
        default: return rewrite_branch(r, pc, insn);
    }
}

// Loads at a listed site: the loaded value is widened once the load has run.
void after(CPUState* ctx, uint32_t pc, uint32_t insn) {
    if (s_pending.armed) {
        if (s_pending.pc == pc && s_pending.reg != 0) ctx->gpr[s_pending.reg] = s_pending.value;
        s_pending.armed = false;
        return;
    }
    const uint32_t op = insn >> 26, rt = (insn >> 16) & 31;
    if (rt == 0 || (op != 0x21 && op != 0x25 && op != 0x23)) return;
    uint32_t& v = ctx->gpr[rt];
    if (psx_ws_is_cull_clip_edge_x_load_site(pc)) {
        v = uint32_t(psx_ws_clip_edge_x(int32_t(v), psx_ws_clip_edge_width()));
        return;
    }
    if (op != 0x23) return;
    if (psx_ws_is_local_viewport_width_site(pc))
        v = uint32_t(psx_ws_local_viewport_width(int32_t(v)));
    else if (psx_ws_is_cull_plane_nx_site(pc))
        v = uint32_t(psx_ws_plane_nx(int32_t(v)));
    else if (psx_ws_is_cull_xclip_load_site(pc))
        v = uint32_t(psx_ws_xclip_bound(int32_t(v)));
}

}  // namespace

namespace ws {

void sites_changed() {
    std::memset(s_site_bits, 0, sizeof s_site_bits);
    s_marked = 0;
    mark_listed_sites(mark);
    mark_record_sites(mark);
    mark_clamp_sites(mark);
    mark_cone_sites(mark);
    s_pending.armed = false;
    // Automatic detection looks at every SLTI, SLTIU and BLTZ the interpreter runs.
    const uint64_t ops = psx_ws_auto_cull_on() ? (uint64_t(1) << 0x01 | uint64_t(1) << 0x0A | uint64_t(1) << 0x0B) : 0;
    const bool on = s_marked || ops;
    ws_hook_set_interp_sites(on ? s_site_bits : nullptr, on ? rewrite : nullptr, on ? after : nullptr, ops);
}

}  // namespace ws
