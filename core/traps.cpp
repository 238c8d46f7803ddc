// Syscalls, breaks and guest faults.
#include "core/traps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/generated/dispatch.h"
#include "core/guest_threads.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/hooks/debug_hooks.h"
#include "core/hooks/code_store_hooks.h"

extern "C" {

uint32_t g_pc0_reason = 0;
uint64_t g_sentinel_reach_traps = 0;
uint32_t g_sentinel_reach_async = 0;
uint64_t g_async_rfe_fire_count = 0;


}  // extern "C"

namespace {

constexpr uint32_t kCallbackTable = 0x800DFEE0u;
// The table's eleven words end at 0x800DFF08, so this word follows directly. The table address is
// also spelled out in the text psx_unaligned_access prints.
constexpr uint32_t kCallbackMaskWord = 0x800DFF0Cu;

uint32_t sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFF))); }

// Reads the environment once. Only a value starting with '0' turns failing fast off; unset or
// empty leaves it on.
int fail_fast_unknown_dispatch() {
    static int v = [] {
        const char* e = std::getenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        return (e && e[0] == '0') ? 0 : 1;
    }();
    return v;
}

// Decodes the small trampolines that guest code builds in RAM. Returns true with the target.
bool decode_trampoline(CPUState* cpu, uint32_t A, uint32_t* target) {
    const uint32_t w0 = cpu->read_word(A), w1 = cpu->read_word(A + 4), w2 = cpu->read_word(A + 8);
    const uint32_t op0 = w0 >> 26;
    if (op0 == 2) {  // J
        *target = (A & 0xF0000000u) | ((w0 & 0x03FFFFFFu) << 2);
        return true;
    }
    if ((w0 & 0xFC00003Fu) == 8) {  // JR rs
        *target = cpu->gpr[(w0 >> 21) & 31];
        return true;
    }
    if ((w0 & 0xFFE00000u) == 0x3C000000u) {  // LUI rt, hi
        const uint32_t rt = (w0 >> 16) & 31;
        const uint32_t hi = (w0 & 0xFFFF) << 16;
        const uint32_t w1_rs = (w1 >> 21) & 31, w1_rt = (w1 >> 16) & 31, op1 = w1 >> 26;
        uint32_t v;
        // The low half is OR-ed in unchanged for ORI but sign-extended for ADDIU: with hi
        // 0x80010000 and low half 0x8000 the results are 0x80018000 and 0x80008000.
        if (op1 == 0x0D && w1_rs == rt && w1_rt == rt) v = hi | (w1 & 0xFFFF);        // ORI
        else if (op1 == 0x09 && w1_rs == rt && w1_rt == rt) v = hi + sext16(w1);      // ADDIU
        else return false;
        auto is_jr = [](uint32_t w, uint32_t r) { return (w & 0xFC00003Fu) == 8 && ((w >> 21) & 31) == r && (w & 0x001FFFC0u) == 0; };
        if (is_jr(w2, rt)) {
            *target = v;
            return true;
        }
        // Table jump: sll rd, ri, 2; add(u) rt, rt, rd; lw rt, off(rt); jr rt (or nop; jr rt).
        const uint32_t w3 = cpu->read_word(A + 12), w4 = cpu->read_word(A + 16), w5 = cpu->read_word(A + 20);
        // Only a shift by 2 is accepted, since the table holds 4-byte entries: index 3 reads v +
        // 12 plus the load's offset. A nop matches the mask but has shift 0 and is refused.
        const bool sll = (w2 & 0xFFE0003Fu) == 0 && ((w2 >> 6) & 31) == 2;
        if (!sll) return false;
        const uint32_t rd = (w2 >> 11) & 31, ri = (w2 >> 16) & 31;
        const uint32_t funct3 = w3 & 0x3F;
        const bool add = (w3 >> 26) == 0 && (funct3 == 0x20 || funct3 == 0x21) && ((w3 >> 21) & 31) == rt &&
                         ((w3 >> 16) & 31) == rd && ((w3 >> 11) & 31) == rt && ((w3 >> 6) & 31) == 0;
        const bool lw = (w4 >> 26) == 0x23 && ((w4 >> 21) & 31) == rt && ((w4 >> 16) & 31) == rt;
        if (!add || !lw) return false;
        bool jr = is_jr(w5, rt);
        // A nop may stand between the load and the jump, because the CPU makes a loaded register
        // usable only after the load delay slot.
        if (!jr && w5 == 0) jr = is_jr(cpu->read_word(A + 24), rt);
        if (!jr) return false;
        *target = cpu->read_word(v + 4 * cpu->gpr[ri] + sext16(w4));
        return true;
    }
    if ((w0 & 0xFFE00000u) == 0x24000000u) {  // ADDIU rt, zero, imm
        const uint32_t rt = (w0 >> 16) & 31;
        if ((w1 & 0xFC00003Fu) == 8 && ((w1 >> 21) & 31) == rt) {
            *target = sext16(w0);
            // The guest goes straight to the target, so the delay slot's constant load has to be
            // applied here. BIOS calls depend on it: they jump to 0xA0, 0xB0 or 0xC0 with the
            // function number commonly loaded into t1 in this slot. Register 0 must stay zero,
            // hence the rd test.
            if ((w2 & 0xFFE00000u) == 0x24000000u) {
                const uint32_t rd = (w2 >> 16) & 31;
                if (rd) cpu->gpr[rd] = sext16(w2);
            }
            return true;
        }
    }
    return false;
}

[[noreturn]] void misaligned_target_fatal(CPUState* cpu, uint32_t A, uint32_t K) {
    static char buf[16384];
    int n = std::snprintf(
        buf, sizeof(buf),
        "DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
        "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n"
        "  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
        "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
        A, A & ~3u, K, cpu->pc, cpu->gpr[31], cpu->gpr[25], cpu->gpr[2], cpu->gpr[4], cpu->gpr[5], cpu->gpr[6],
        cpu->gpr[7], cpu->cop0[PSX_COP0_EPC], cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE]);
    // Keeps n inside the buffer so that the remaining size cannot wrap. snprintf reports the uncut
    // length, which is why a truncated piece pins n to the last byte.
    auto append = [&](const char* fmt, auto... args) {
        if (n < 0 || n >= static_cast<int>(sizeof(buf))) return;
        int w = std::snprintf(buf + n, sizeof(buf) - n, fmt, args...);
        if (w > 0) n = (n + w < static_cast<int>(sizeof(buf))) ? n + w : static_cast<int>(sizeof(buf)) - 1;
    };
    const uint64_t seq = crash_trace_dispatch_seq_get();
    const int tail = seq < 32 ? static_cast<int>(seq) : 32;
    append("\n  dispatch_tail (last %d of %llu):\n", tail, static_cast<unsigned long long>(seq));
    // Prints the oldest entry first. The cast wraps the ring index at 65536: with seq 65546 the
    // entries run from 65514 through 65535 and on to 9.
    for (int i = 0; i < tail && n < 16336; ++i)
        append("    [%3d] 0x%08X\n", i, crash_trace_dispatch_ring_get(static_cast<uint16_t>(seq - tail + i)));
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t ram_size = ram ? g_psx_ram_size : 0;
    const uint32_t values[2] = {A, A & ~3u};
    for (int v = 0; v < (values[1] != values[0] ? 2 : 1); ++v) {
        append("\n  RAM scan for 0x%08X:\n", values[v]);
        int found = 0;
        // Looks for aligned RAM words that hold the bad target, or its aligned form, to show where
        // the pointer may have come from. It stops at 16 hits per value, and the same address with
        // other segment bits does not match.
        for (uint32_t off = 0; ram && off + 4 <= ram_size && found < 16 && n <= 16319; off += 4) {
            uint32_t w;
            std::memcpy(&w, ram + off, 4);
            if (w == values[v]) {
                append("    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, w);
                found += 1;
            }
        }
        if (!found) append("    (not found in live PSX RAM)\n");
    }
    std::fputs(buf, stderr);
    std::fflush(stderr);
    trap_crash(buf);
}

}  // namespace

extern "C" {

void psx_write_crash_report(const char* text) {
    FILE* f = std::fopen("psx_crash.txt", "w");
    if (!f) return;
    std::fputs(text, f);
    std::fputc('\n', f);
    std::fclose(f);
}

void trap_crash(const char* text) {
    psx_write_crash_report(text);
    psx_fatal_halt(text);
}

uint32_t traps_parity_rw(void* cpu, uint32_t addr) { return static_cast<CPUState*>(cpu)->read_word(addr); }

// Calls 1 and 2 are done in place on SR, 3 goes to the thread switch and passes its result on, and
// any other number runs the guest's own handler.
int psx_syscall(CPUState* cpu, uint32_t /*code*/) {
    uint32_t& sr = cpu->cop0[PSX_COP0_SR];
    const uint32_t a0 = cpu->gpr[PSX_REG_A0];
    switch (a0) {
        case 1:  // enter critical section
            // v0 gets the old interrupt enable, 1 or 0, so the guest can tell whether interrupts
            // were on before.
            cpu->gpr[PSX_REG_V0] = sr & 1;
            sr &= ~1u;
            cpu->pc = 0;
            g_pc0_reason = 3;
            return 0;
        case 2:  // exit critical section
            // Sets the interrupt enable, bit 0, and the mask bit for the hardware interrupt line,
            // bit 10.
            sr |= 0x401;
            cpu->pc = 0;
            g_pc0_reason = 3;
            return 0;
        case 3:
            return psx_syscall_change_thread(cpu);
        default:
            break;
    }
    if (cpu->read_word(0x80000080u) == 0) {
        char msg[96];
        std::snprintf(msg, sizeof(msg), "SYSCALL %u with no handler @ PC=0x%08X", a0, cpu->pc);
        trap_crash(msg);
    }
    const bool bev = (sr & PSX_SR_BEV) != 0;
    cpu->cop0[PSX_COP0_EPC] = cpu->pc;
    cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & ~0x7Cu) | 0x20;
    // Pushes the mode stack: low bits 0x03 become 0x0C, so the handler starts in kernel mode with
    // interrupts off.
    sr = (sr & ~0x3Fu) | ((sr & 0xF) << 2);
    psx_dispatch(cpu, bev ? 0xBFC00180u : 0x80000080u);
    return 1;
}

void psx_break(CPUState*, uint32_t code, uint32_t pc) {
    char msg[64];
    std::snprintf(msg, sizeof(msg), "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    trap_crash(msg);
}

void psx_arith_overflow(CPUState* cpu) {
    char msg[48];
    std::snprintf(msg, sizeof(msg), "OVERFLOW @ PC=0x%08X", cpu->pc);
    trap_crash(msg);
}

void psx_unaligned_access(CPUState* cpu, uint32_t addr, uint32_t pc) {
    char buf[1024];
    int n = std::snprintf(buf, sizeof(buf),
                          "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
                          "  Callback table at 0x800DFEE0:",
                          addr, pc, cpu->gpr[31], cpu->gpr[2], cpu->gpr[4], cpu->gpr[25], 1);
    // snprintf may push n past the buffer when it cuts the text; the range test stops before the
    // remaining size would wrap around.
    for (int i = 0; i <= 10 && n > 0 && n < static_cast<int>(sizeof(buf)); ++i)
        n += std::snprintf(buf + n, sizeof(buf) - n, " [%d]=0x%08X", i, cpu->read_word(kCallbackTable + 4 * i));
    if (n > 0 && n < static_cast<int>(sizeof(buf)))
        std::snprintf(buf + n, sizeof(buf) - n, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X",
                      cpu->read_word(kCallbackMaskWord), cpu->gpr[16], cpu->gpr[17], cpu->gpr[18]);
    trap_crash(buf);
}

void psx_raise_exception(CPUState* cpu, uint32_t code, uint32_t epc, int in_delay_slot) {
    uint32_t& sr = cpu->cop0[PSX_COP0_SR];
    uint32_t& cause = cpu->cop0[PSX_COP0_CAUSE];
    // Only the code and the delay-slot bit are replaced, so pending interrupt bits survive. Code
    // 10 gives 0x28, or 0x80000028 in a delay slot.
    cause = (cause & ~0x8000007Cu) | ((code & 31u) << 2) | (in_delay_slot ? 0x80000000u : 0u);
    cpu->cop0[PSX_COP0_EPC] = epc;
    sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    cpu->pc = (sr & PSX_SR_BEV) ? 0xBFC00180u : 0x80000080u;
}

void psx_reserved_instruction(CPUState* cpu, uint32_t pc) { psx_raise_exception(cpu, PSX_EXC_RI, pc, 0); }

// Leaves its answer in cpu->pc, where 0 ends quietly and another value is the next address. The
// order of the tests matters: special addresses come first, then alignment, so that the trampoline
// decoder reads whole words, and last the report of an unknown target.
void psx_unknown_dispatch(CPUState* cpu, uint32_t A, uint32_t K) {
    uint32_t result = 0;
    if (A == PSX_EXCEPTION_SENTINEL) {
        if (psx_get_in_exception()) {
            cpu->pc = 0;
            psx_exception_longjmp();
        }
        g_sentinel_reach_traps += 1;
        const uint32_t R = g_async_rfe_resume_pc;
        g_sentinel_reach_async = R;
        // Without a resume address the sentinel falls through to the tests below like any other
        // target.
        if (R != 0) {
            g_async_rfe_fire_count += 1;
            cpu->pc = R;
            return;
        }
    } else if (A == 0) {
        g_pc0_reason = 4;
        cpu->pc = 0;
        return;
    }
    if (K == 0xE10) {
        cpu->pc = 0;
        return;
    }
    if (A & 3) misaligned_target_fatal(cpu, A, K);
    // The console cannot fetch code from the scratchpad: the fetch is a bus error at that address.
    if (psx_is_scratchpad_fetch(A & 0x1FFFFFFFu)) {
        psx_raise_exception(cpu, PSX_EXC_IBE, A, 0);
        return;
    }
    // Decoding reads guest memory at each call, so a rewritten trampoline is followed. Registers
    // change only when it succeeds.
    if (decode_trampoline(cpu, A, &result)) {
        cpu->pc = result;
        return;
    }
    psx_unknown_dispatch_record(A, K, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
    if (fail_fast_unknown_dispatch()) {
        psx_crash_trace_dump("fail_fast_unknown_dispatch");
        // The whole report is longer than 256 characters; it gets room to stay whole.
        char msg[512];
        std::snprintf(msg, sizeof(msg),
                      "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X \xE2\x80\x94 "
                      "see psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS ROM, seed it \xE2\x80\x94 "
                      "recompiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log "
                      "instead)\n",
                      A, K, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
        trap_crash(msg);
    }
    // Reached only with failing fast switched off: the target has been recorded and the guest
    // carries on.
    g_pc0_reason = 4;
    cpu->pc = 0;
}

}  // extern "C"
