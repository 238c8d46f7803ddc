// Command execution: the projection hook, the working copy, the command body, precise-geometry and
// frame-generation notes, write-back in canonical form and the command's busy time.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "gte/gte.h"
#include "gte/gte_backing.h"
#include "gte/gte_controls_state.h"
#include "gte/gte_fast.h"
#include "gte/gte_hooks.h"
#include "gte/gte_state.h"
#include "gte/pgxp_internal.h"

using namespace Quenvar::GTE;

namespace {

constexpr uint32_t kOpRtps = 0x01;
constexpr uint32_t kOpRtpt = 0x30;
constexpr uint32_t kOpMvmva = 0x12;
constexpr uint32_t kOpNclip = 0x06;
constexpr uint32_t kOpAvsz3 = 0x2D;
constexpr uint32_t kOpAvsz4 = 0x2E;
constexpr int kProjectionCtrlWords = 8;   // rotation matrix and translation

// MVMVA's precise side outside CPU mode: its results lose their shadows and scalars.
inline void mvmva_precise_results(const CPUState* cpu) {
    if (!s_replay_sandbox) Quenvar::PGXP::mvmva_results_reset(cpu->gte_data);
    else Quenvar::PGXP::gte_command_end(kOpMvmva);
}

// The short roads of the common commands: plain projections, projections that only add precise
// notes, and MVMVA. False when the command needs the general body.
inline bool execute_fast(CPUState* cpu, uint32_t command_word, uint32_t op) {
    if (op == kOpRtps || op == kOpRtpt) {
        if (g_psx_projection_command || s_fgsrc_on || !gte_project_fast_fits(cpu)) return false;
        const bool plain = projection_is_plain();
        if (!plain && !projection_is_plain_but_precise()) return false;
        if (!s_replay_sandbox) psx_ws_note_gte_project(op == kOpRtpt ? 3 : 1);
        if (plain) gte_project_fast(cpu, command_word, op == kOpRtpt);
        else gte_project_fast_precise(cpu, command_word, op == kOpRtpt);
        return true;
    }
    if (op == kOpMvmva) {
        if (g_pgxp_active && Quenvar::PGXP::s_cpu_mode) return false;
        if (!gte_mvmva_fast(cpu, command_word)) return false;
        if (g_pgxp_active) mvmva_precise_results(cpu);
        return true;
    }
    return false;
}

[[noreturn]] void unknown_command(uint32_t command_word) {
    std::fprintf(stderr, "quenvar: fatal: unknown GTE command 0x%08X (opcode 0x%02X)\n", command_word,
                 command_word & 0x3F);
    std::fflush(stderr);
    std::exit(1);
}

// IR1..IR3 and MAC1..MAC3 with the colour conversion words they drive (IRGB/ORGB), and FLAG
// (already masked, bit 31 set by the command).
inline void write_vector_results(CPUState* cpu, const GTEState& s) {
    uint32_t* w = cpu->gte_data;
    w[9] = static_cast<uint32_t>(s.ir1);
    w[10] = static_cast<uint32_t>(s.ir2);
    w[11] = static_cast<uint32_t>(s.ir3);
    w[25] = static_cast<uint32_t>(s.mac1);
    w[26] = static_cast<uint32_t>(s.mac2);
    w[27] = static_cast<uint32_t>(s.mac3);
    const uint32_t orgb = gte_orgb(s.ir1, s.ir2, s.ir3);
    w[28] = orgb;
    w[29] = orgb;
    cpu->gte_ctrl[31] = s.flag;
}

// RTPS/RTPT on the common path with nothing around them (no projection hook, no source tracking):
// only the registers the projection reads are copied in and only those it writes are copied back.
// Every other word is unchanged and, as every writer leaves it, already canonical.
void project_direct(CPUState* cpu, uint32_t command_word, bool rtpt) {
    const uint32_t* d = cpu->gte_data;
    const uint32_t* c = cpu->gte_ctrl;
    GTEState s;
    std::memcpy(&s.vx0, d, 6 * 4);
    s.sxy1 = d[13];
    s.sxy2 = d[14];
    s.sz1 = d[17] & 0xFFFF;
    s.sz2 = d[18] & 0xFFFF;
    s.sz3 = d[19] & 0xFFFF;
    std::memcpy(s.rt, c, 8 * 4);   // rotation and translation
    s.ofx = static_cast<int32_t>(c[24]);
    s.ofy = static_cast<int32_t>(c[25]);
    s.h = static_cast<uint16_t>(c[26]);
    s.dqa = static_cast<int16_t>(c[27]);
    s.dqb = static_cast<int32_t>(c[28]);

    gte_project_common(s, rtpt ? 3 : 1, command_word);

    uint32_t* w = cpu->gte_data;
    w[8] = static_cast<uint32_t>(s.ir0);
    w[12] = s.sxy0;
    w[13] = s.sxy1;
    w[14] = s.sxy2;
    w[15] = s.sxy2;
    w[16] = s.sz0;
    w[17] = s.sz1;
    w[18] = s.sz2;
    w[19] = s.sz3;
    w[24] = static_cast<uint32_t>(s.mac0);
    write_vector_results(cpu, s);
}

// The three vectors, RGBC and IR0..IR3 into a working copy.
void load_vectors_and_ir(const uint32_t* d, GTEState& s) {
    std::memcpy(&s.vx0, d, 6 * 4);
    s.rgbc = d[6];
    s.ir0 = static_cast<int16_t>(d[8]);
    s.ir1 = static_cast<int16_t>(d[9]);
    s.ir2 = static_cast<int16_t>(d[10]);
    s.ir3 = static_cast<int16_t>(d[11]);
}

// MVMVA with precise geometry off: it reads only the vectors, IR0..IR3, RGBC and the control
// registers, and writes MAC1..MAC3, IR1..IR3 (with the colour conversion words) and FLAG.
void mvmva_direct(CPUState* cpu, uint32_t command_word) {
    const uint32_t* d = cpu->gte_data;
    GTEState s;
    load_vectors_and_ir(d, s);
    std::memcpy(s.rt, cpu->gte_ctrl, kGteCtrlBlockWords * 4);

    gte_mvmva(s, command_word);
    write_vector_results(cpu, s);
}

// NCLIP, AVSZ3 and AVSZ4 with precise geometry off: they read only the screen and depth FIFOs, H
// and the depth scales, and write MAC0, OTZ (the averages) and FLAG. They run once per polygon, so
// the full working copy would cost them several times their own arithmetic.
bool fifo_command_direct(CPUState* cpu, uint32_t command_word, uint32_t op) {
    if (op != kOpNclip && op != kOpAvsz3 && op != kOpAvsz4) return false;
    const uint32_t* d = cpu->gte_data;
    const uint32_t* c = cpu->gte_ctrl;
    GTEState s;
    std::memcpy(&s.sxy0, d + 12, 3 * 4);
    s.sz0 = d[16] & 0xFFFF;
    s.sz1 = d[17] & 0xFFFF;
    s.sz2 = d[18] & 0xFFFF;
    s.sz3 = d[19] & 0xFFFF;
    s.h = static_cast<uint16_t>(c[26]);
    s.zsf3 = static_cast<int16_t>(c[29]);
    s.zsf4 = static_cast<int16_t>(c[30]);
    uint32_t* w = cpu->gte_data;
    if (op == kOpNclip) {
        gte_nclip(s, command_word);
    } else {
        if (op == kOpAvsz3) gte_avsz3(s, command_word);
        else gte_avsz4(s, command_word);
        w[7] = s.otz;
    }
    w[24] = static_cast<uint32_t>(s.mac0);
    cpu->gte_ctrl[31] = s.flag;   // the body leaves only writable bits and the error bit they imply
    return true;
}

// The lighting, colour, depth-cue, interpolation and small vector commands: what they read and write
// lies in the vectors, RGBC, IR0..IR3, the colour FIFO, MAC0..MAC3 and the control block, so the
// screen and depth FIFOs, OTZ and the leading-zero pair stay out of the working copy.
bool is_colour_command(uint32_t op) {
    switch (op) {
    case 0x0C: case 0x10: case 0x11: case 0x13: case 0x14: case 0x16: case 0x1B: case 0x1C:
    case 0x1E: case 0x20: case 0x28: case 0x29: case 0x2A: case 0x3D: case 0x3E: case 0x3F:
        return true;
    default:
        return false;
    }
}

void colour_command_direct(CPUState* cpu, uint32_t command_word) {
    const uint32_t* d = cpu->gte_data;
    GTEState s;
    load_vectors_and_ir(d, s);
    std::memcpy(&s.rgb0, d + 20, 4 * 4);
    std::memcpy(&s.mac0, d + 24, 4 * 4);
    std::memcpy(s.rt, cpu->gte_ctrl, kGteCtrlBlockWords * 4);
    s.flag = cpu->gte_ctrl[31] & kFlagWritable;

    if (!gte_run_command(s, command_word)) unknown_command(command_word);

    uint32_t* w = cpu->gte_data;
    w[8] = static_cast<uint32_t>(s.ir0);
    std::memcpy(w + 20, &s.rgb0, 4 * 4);
    w[24] = static_cast<uint32_t>(s.mac0);
    write_vector_results(cpu, s);
}

void gte_execute_impl(CPUState* cpu, uint32_t command_word, bool charge) {
    const uint32_t op = gte_opcode(command_word);
    const bool projection = op == kOpRtps || op == kOpRtpt;
    if (execute_fast(cpu, command_word, op)) {
        if (charge) psx_gte_set(cpu, PSX_GTE_LAT_M1[command_word & 63u]);
        return;
    }
    if (projection && !g_psx_projection_command && !s_fgsrc_on && projection_is_plain()) {
        if (!s_replay_sandbox) psx_ws_note_gte_project(op == kOpRtpt ? 3 : 1);
        project_direct(cpu, command_word, op == kOpRtpt);
        if (charge) psx_gte_set(cpu, PSX_GTE_LAT_M1[command_word & 63u]);
        return;
    }
    if (op == kOpMvmva && !g_pgxp_active) {
        if (!gte_mvmva_fast(cpu, command_word)) mvmva_direct(cpu, command_word);
        if (charge) psx_gte_set(cpu, PSX_GTE_LAT_M1[command_word & 63u]);
        return;
    }
    if (!g_pgxp_active && fifo_command_direct(cpu, command_word, op)) {
        if (charge) psx_gte_set(cpu, PSX_GTE_LAT_M1[command_word & 63u]);
        return;
    }
    if (!g_pgxp_active && is_colour_command(op)) {
        colour_command_direct(cpu, command_word);
        if (charge) psx_gte_set(cpu, PSX_GTE_LAT_M1[command_word & 63u]);
        return;
    }

    uint32_t saved_ctrl[kProjectionCtrlWords];
    bool hook_replaced = false;
    if (projection && g_psx_projection_command) {
        std::memcpy(saved_ctrl, cpu->gte_ctrl, sizeof(saved_ctrl));
        hook_replaced = g_psx_projection_command(cpu, command_word) != 0;
    }

    GTEState s;
    gte_state_from_cpu(cpu, s);

    if (projection && !s_replay_sandbox) psx_ws_note_gte_project(op == kOpRtps ? 1 : 3);

    if (!gte_run_command(s, command_word)) unknown_command(command_word);

    if (g_pgxp_active) pgxp_gte_op_end(op);

    if (projection && s_fgsrc_on && !s_replay_sandbox) {
        const uint32_t site = cpu->gpr[31] & 0x1FFFFFFFu;
        if (op == kOpRtpt) {
            fgsrc_note(s, s.sxy0, site, &s.vx0);
            fgsrc_note(s, s.sxy1, site, &s.vx1);
            fgsrc_note(s, s.sxy2, site, &s.vx2);
        } else {
            fgsrc_note(s, s.sxy2, site, &s.vx0);
        }
    }

    gte_state_to_cpu(cpu, s);
    if (hook_replaced) std::memcpy(cpu->gte_ctrl, saved_ctrl, sizeof(saved_ctrl));

    if (charge) psx_gte_set(cpu, PSX_GTE_LAT_M1[command_word & 63u]);
}

// Every command but a plain projection or MVMVA, on its own frame. It starts on a cache line: where
// the projection roads' growth left it cost MVMVA a few per cent.
__attribute__((noinline, aligned(64))) void execute_other(CPUState* cpu, uint32_t command_word) {
    const uint32_t op = gte_opcode(command_word);
    if (execute_fast(cpu, command_word, op)) {
        psx_gte_set_inline(cpu, PSX_GTE_LAT_M1[op]);
        return;
    }
    gte_execute_impl(cpu, command_word, true);
}

// MVMVA outside precise geometry's CPU mode: its form's road, precise geometry's note of the results
// and the charge; the forms the roads leave go the general way.
__attribute__((noinline)) void execute_mvmva(CPUState* cpu, uint32_t command_word) {
    if (__builtin_expect(gte_mvmva_fast(cpu, command_word), 1)) {
        if (g_pgxp_active) mvmva_precise_results(cpu);
        psx_gte_set_inline(cpu, PSX_GTE_LAT_M1[kOpMvmva]);
        return;
    }
    execute_other(cpu, command_word);
}

}  // namespace

extern "C" {

void gte_execute(CPUState* cpu, uint32_t command_word) {
    // The projections of a plain scene, or of one that only adds precise notes, take their short
    // roads here, ahead of the general path and without its frame.
    const uint32_t op = gte_opcode(command_word);
    if (op == kOpRtps || op == kOpRtpt) {
        if (__builtin_expect(g_psx_projection_command == nullptr, 1) && gte_project_fast_fits(cpu)) {
            if (__builtin_expect(s_plain_road, 1)) {
                kGtePlainRoads[gte_plain_road_index(command_word)](cpu);
                return;
            }
            if (s_precise_road) {
                kGtePreciseRoads[gte_plain_road_index(command_word)](cpu);
                return;
            }
        }
    } else if (op == kOpMvmva && __builtin_expect(!(g_pgxp_active && Quenvar::PGXP::s_cpu_mode), 1)) {
        execute_mvmva(cpu, command_word);
        return;
    }
    execute_other(cpu, command_word);
}

void psx_hle_gte_execute(CPUState* cpu, uint32_t command_word) { gte_execute_impl(cpu, command_word, false); }

void gte_precision_store_word(uint32_t address, uint32_t reg, uint32_t) {
    if (reg >= 12 && reg <= 15 && !s_replay_sandbox) pgxp_store_gte_reg(address, reg);
}

void gte_precision_invalidate_word(void) {}

void gte_canonicalize_cpu_state(CPUState* cpu) {
    gte_cpu_canonicalize_backing(cpu);
    gte_precision_timeline_invalidate();
}

int gte_replay_side_effects_begin(void) {
    if (s_replay_sandbox) return 0;
    s_replay_sandbox = true;
    pgxp_suppress_begin();
    return 1;
}

int gte_replay_side_effects_end(void) {
    if (!s_replay_sandbox) return 0;
    const int r = pgxp_suppress_end();
    s_replay_sandbox = false;
    return r;
}

int gte_replay_sandbox_active(void) { return s_replay_sandbox ? 1 : 0; }

uint64_t gte_get_exec_count(void) { return 0; }

}  // extern "C"
