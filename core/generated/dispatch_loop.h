// The BIOS dispatch loop, shared by the runtime and every generated BIOS dispatch unit.
//
// A generated BIOS dispatch unit instantiates the loop with its image's constants and its table:
//
//     #include "core/generated/dispatch_loop.h"
//     static const PsxBiosDispatchRecord dispatch_table[] = { {0x00000500, 0, QuenvarBIOS_func_00000500}, ... };
//     static constexpr PsxBiosLayout kLayout = {
//         /*kernel_ram_lo*/ 0x500, /*kernel_len*/ 0x46A0, /*kernel_rom_off*/ 0x1E4D4,
//         /*shell_ram_lo*/ 0x30000, /*shell_len*/ 0x13D44, /*shell_rom_off*/ 0xA500};
//     extern "C" void QuenvarBIOS_psx_dispatch(CPUState* c, uint32_t a) {
//         psx_bios_dispatch_loop(c, a, 0, dispatch_table, sizeof dispatch_table / sizeof *dispatch_table, kLayout);
//     }
//     extern "C" void QuenvarBIOS_psx_dispatch_call(CPUState* c, uint32_t a, uint32_t r) {
//         psx_bios_dispatch_loop(c, a, r, dispatch_table, sizeof dispatch_table / sizeof *dispatch_table, kLayout);
//     }
//
// The table must be sorted by key. Keys are physical addresses where the code runs: the RAM kernel's
// addresses, ROM addresses from 0x1FC00000 up, and for the shell (which runs in RAM) the physical ROM
// address of its copy. A layout with kernel_len or shell_len 0 has no such region.
//
// The game's compiled functions are reached from the loop through the run-time code store
// (dirty_ram_dispatch), which calls the game unit's own lookup (core/generated/game_dispatch.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/timing/clock.h"
#include "core/generated/code_modes.h"
#include "core/cpu_state.h"
#include "core/timing/cpu_timing.h"
#include "core/generated/dispatch.h"
#include "core/fntrace.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/traps.h"
#include "core/hooks/debug_hooks.h"
#include "core/hooks/frame_hooks.h"
#include "core/hooks/mod_hooks.h"
#include "core/hooks/code_store_hooks.h"

extern "C" {

struct PsxBiosDispatchRecord {
    uint32_t key;
    uint32_t zero;
    PsxGuestFn fn;
};
static_assert(sizeof(PsxBiosDispatchRecord) == 16);

struct PsxBiosLayout {
    uint32_t kernel_ram_lo;   // physical RAM address where the resident kernel runs
    uint32_t kernel_len;      // bytes of kernel (its RAM range and its ROM copy)
    uint32_t kernel_rom_off;  // ROM offset of the kernel's copy
    uint32_t shell_ram_lo;    // physical RAM address where the shell runs
    uint32_t shell_len;       // bytes of shell
    uint32_t shell_rom_off;   // ROM offset of the shell's copy
};

// The bus's RAM read watch, when the debugger is linked in.
extern int32_t g_ram_read_watch_active __attribute__((weak));

// The game's text window, from the game's generated unit when it is linked.
int psx_game_address_in_text(uint32_t addr) __attribute__((weak));

}  // extern "C"

namespace psx_dispatch_detail {

constexpr uint32_t kRomBase = 0x1FC00000u;
constexpr uint32_t kRamWindow = 0x800000u;
constexpr uint32_t kOpJrT0 = 0x01000008u;

inline void fetch(CPUState* cpu, uint32_t addr) { psx_icache_fetch(cpu, addr); }

inline bool in_text(uint32_t addr) { return psx_game_address_in_text && psx_game_address_in_text(addr); }

inline uint32_t sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFF))); }

// A word of a vector stub. Nearly every kernel call looks at a stub, so when the record reads through
// the bus's own word read and nothing records, replays or watches reads, the RAM is read directly:
// the bus would return the same word and note nothing.
inline uint32_t stub_word(CPUState* cpu, uint32_t P) {
    if (cpu->read_word == psx_read_word && psx_cyc_ram_fast_path_ok(P) &&
        !(&g_ram_read_watch_active && g_ram_read_watch_active))
        return psx_cyc_ram_read(P, 4);
    return cpu->read_word(P);
}

// The kernel's vector stubs at 0xA0, 0xB0 and 0xC0: two shapes of "t0 = target; jr t0".
inline bool try_vector_stub(CPUState* cpu, uint32_t A, uint32_t P) {
    const uint32_t w0 = stub_word(cpu, P), w1 = stub_word(cpu, P + 4);
    const uint32_t w2 = stub_word(cpu, P + 8), w3 = stub_word(cpu, P + 12);
    uint32_t target;
    if ((w0 >> 16) == 0x3C08u && (w1 >> 16) == 0x2508u && w2 == kOpJrT0 && w3 == 0) {
        target = (w0 << 16) + sext16(w1);
        fetch(cpu, A);      psx_cyc_step_inline(cpu, 0x100);
        fetch(cpu, A + 4);  psx_cyc_step_inline(cpu, 0x100);
        fetch(cpu, A + 8);  psx_cyc_step_inline(cpu, 0x101);
        fetch(cpu, A + 12); psx_cyc_step_inline(cpu, 0x001);
    } else if ((w0 >> 16) == 0x2408u && w1 == kOpJrT0 && w2 == 0 && w3 == 0) {
        target = sext16(w0);
        fetch(cpu, A);      psx_cyc_step_inline(cpu, 0x101);
        fetch(cpu, A + 4);  psx_cyc_step_inline(cpu, 0x101);
        fetch(cpu, A + 8);  psx_cyc_step_inline(cpu, 0x001);
    } else {
        return false;
    }
    cpu->gpr[PSX_REG_T0] = target;
    cpu->pc = target;
    return true;
}

// The index of the first record whose key is not below `key` (count when there is none).
inline uint32_t lower_bound(const PsxBiosDispatchRecord* table, uint32_t count, uint32_t key) {
    uint32_t low = 0, high = count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (table[mid].key < key) low = mid + 1;
        else high = mid;
    }
    return low;
}

// The search behind a small direct-mapped memo of where each key falls in the table: a BIOS loop
// dispatches the same few keys over and over, and the binary search's unpredictable branches cost
// more than the call it finds. Misses are kept too, since every call into the game's code first asks
// for a key the BIOS table does not hold. A kept place is checked against the table as it is now (a
// record with the key there, or the neighbours on both sides of it in a sorted table), so a table
// that changed since only costs a search.
struct SearchMemo {
    uint32_t key;
    uint32_t pos;
};

// Whether `key` falls at `pos` of the sorted table: no smaller key from there on, none not smaller
// before it.
inline bool falls_at(const PsxBiosDispatchRecord* table, uint32_t count, uint32_t pos, uint32_t key) {
    return pos <= count && (pos == count || table[pos].key >= key) && (pos == 0 || table[pos - 1].key < key);
}
inline SearchMemo g_search_memo[1024];

inline const PsxBiosDispatchRecord* search(const PsxBiosDispatchRecord* table, uint32_t count, uint32_t key) {
    SearchMemo& m = g_search_memo[(key >> 2 ^ key >> 12) & 1023];
    uint32_t pos = m.pos;
    if (m.key != key || !falls_at(table, count, pos, key)) {
        pos = lower_bound(table, count, key);
        m = {key, pos};
    }
    return pos < count && table[pos].key == key ? &table[pos] : nullptr;
}

// The table's key of a physical address: RAM folded by its mask, the kernel's ROM copy to its RAM
// address, the shell's RAM to its ROM copy.
inline uint32_t table_key(uint32_t P, const PsxBiosLayout& L) {
    uint32_t K = P;
    if (P < kRamWindow) K = P & g_psx_ram_mask;
    const uint32_t kernel_rom = kRomBase + L.kernel_rom_off;
    const uint32_t shell_rom = kRomBase + L.shell_rom_off;
    if (L.kernel_len && K >= kernel_rom && K - kernel_rom < L.kernel_len) {
        K = K - kernel_rom + L.kernel_ram_lo;
    } else if (L.shell_len && K >= L.shell_ram_lo && K - L.shell_ram_lo < L.shell_len) {
        K = K - L.shell_ram_lo + shell_rom;
    }
    return K;
}

inline bool in_shell_ram(uint32_t P, const PsxBiosLayout& L) {
    return L.shell_len && P >= L.shell_ram_lo && P - L.shell_ram_lo < L.shell_len;
}

// Whether no RAM address keys as the kernel's ROM copy (the copy lies above the RAM window, or there
// is none): then a RAM address outside the shell keys as itself under the RAM mask.
inline bool ram_keys_plain(const PsxBiosLayout& L) {
    return !L.kernel_len || kRomBase + L.kernel_rom_off >= kRamWindow;
}

// table_key, with the common case (game RAM) first where `plain` (ram_keys_plain) holds.
inline uint32_t road_key(uint32_t P, const PsxBiosLayout& L, bool plain) {
    if (plain && P < kRamWindow) {
        const uint32_t K = P & g_psx_ram_mask;
        if (!in_shell_ram(K, L)) return K;
    }
    return table_key(P, L);
}

// Addresses outside the shell whose key the table has no record of, each with the place where the
// key would stand: such an address's road leads to the run-time code store before anything else
// could answer. The place is checked against the table as it is now (its neighbours bracket the key),
// so a kept miss is a miss in whatever table is passed. Each also keeps the layout generation and
// the RAM mask its key was reckoned under: while both are the loop's own, the key and the address's
// place outside the shell are known without reckoning them again.
struct StoreRoad {
    uint32_t addr, key, pos, mask;
    uint64_t layout;
};
inline StoreRoad g_store_roads[1024];

inline StoreRoad& store_road(uint32_t A) { return g_store_roads[(A >> 2) & 1023]; }

// A loop's layout does not change while it runs. Each run takes the generation of its layout's
// contents: the last run's, or a new one when the contents differ from those.
inline PsxBiosLayout g_road_layout{};
inline uint64_t g_road_layout_gen = 0;

inline uint64_t layout_generation(const PsxBiosLayout& L) {
    const PsxBiosLayout& k = g_road_layout;
    if (g_road_layout_gen == 0 || k.kernel_ram_lo != L.kernel_ram_lo || k.kernel_len != L.kernel_len ||
        k.kernel_rom_off != L.kernel_rom_off || k.shell_ram_lo != L.shell_ram_lo || k.shell_len != L.shell_len ||
        k.shell_rom_off != L.shell_rom_off) {
        g_road_layout = L;
        g_road_layout_gen += 1;
    }
    return g_road_layout_gen;
}

// Whether the sorted table has no record of K and `pos` is where it would stand: no key from there
// on is K or below, none before it is K or above. (falls_at with the key there not K, in one test:
// taking it through falls_at costs the dispatch loop a compare a dispatch.)
inline bool no_record_at(const PsxBiosDispatchRecord* table, uint32_t count, uint32_t pos, uint32_t K) {
    return pos <= count && (pos == count || table[pos].key > K) && (pos == 0 || table[pos - 1].key < K);
}

inline bool kept_miss(uint32_t A, const PsxBiosDispatchRecord* table, uint32_t count, uint32_t K) {
    const StoreRoad& r = store_road(A);
    return r.addr == A && r.key == K && no_record_at(table, count, r.pos, K);
}

inline void keep_miss(uint32_t A, uint32_t K, uint32_t pos, uint32_t mask, uint64_t layout) {
    store_road(A) = {A, K, pos, mask, layout};
}

// The road past the store's memo (see step).
__attribute__((noinline)) inline void step_full(CPUState* cpu, uint32_t A, uint32_t R, const PsxBiosDispatchRecord* table,
                                                uint32_t count, const PsxBiosLayout& L, uint64_t layout) {
    const uint32_t P = A & 0x1FFFFFFFu;
    const bool in_shell = in_shell_ram(P, L);
    const uint32_t mask = g_psx_ram_mask;
    const uint32_t K = table_key(P, L);
    if ((fntrace_is_game_started() && in_shell) || (in_shell && in_text(A) && dirty_ram_text_native_ok(P)) ||
        (in_text(A) && dirty_ram_is_dirty(P))) {
        if (!in_shell && !kept_miss(A, table, count, K)) {
            const uint32_t pos = lower_bound(table, count, K);
            if (pos == count || table[pos].key != K) keep_miss(A, K, pos, mask, layout);
        }
        if (dirty_ram_dispatch(cpu, A, R)) return;
    }

    const uint32_t shell_rom = kRomBase + L.shell_rom_off;
    const PsxBiosDispatchRecord* hit = search(table, count, K);
    if (!hit && !in_shell) keep_miss(A, K, lower_bound(table, count, K), mask, layout);
    if (hit) {
        uint32_t key = K;
        const bool kernel_key = L.kernel_len && K >= L.kernel_ram_lo && K - L.kernel_ram_lo < L.kernel_len;
        if (kernel_key) {
            if (!psx_kernel_bless_dispatchable(K)) hit = nullptr;
        } else if (L.shell_len && K >= shell_rom && K - shell_rom < L.shell_len) {
            key = 0x80000000u + L.shell_ram_lo + (K - shell_rom);
        } else if (K >= kRomBase) {
            key = K | 0xA0000000u;
        } else {
            key = 0;
        }
        if (hit) {
            g_debug_current_func_addr = K;
            debug_server_trace_dispatch(K);
            if (key != 0 && ((key ^ A) & 0xE0000000u))
                psx_segment_miss_record_kind(A, key, cpu->gpr[PSX_REG_RA], cpu->gpr[PSX_REG_SP],
                                             static_cast<uint32_t>(s_frame_count), 1);
            hit->fn(cpu);
            g_dispatch_static_hits += 1;
            return;
        }
    }
    if (dirty_ram_dispatch(cpu, A, R)) return;
    psx_unknown_dispatch(cpu, A, K);
}

// Whether A's road leads to the run-time code store before anything else could answer: in the shell
// once the game started, elsewhere when the table has no record of its key (a kept miss). A kept
// miss of this layout generation and RAM mask already knows the key and that A is outside the shell;
// any other is brought up to them once its key is checked.
inline bool road_to_store(uint32_t A, uint32_t P, const PsxBiosDispatchRecord* table, uint32_t count,
                          const PsxBiosLayout& L, bool plain, uint64_t layout) {
    StoreRoad& r = store_road(A);
    const uint32_t mask = g_psx_ram_mask;
    if (r.addr == A && r.layout == layout && r.mask == mask) return no_record_at(table, count, r.pos, r.key);
    if (in_shell_ram(P, L)) return fntrace_is_game_started() != 0;
    const uint32_t K = road_key(P, L, plain);
    if (!kept_miss(A, table, count, K)) return false;
    r.mask = mask;
    r.layout = layout;
    return true;
}

// One dispatch: the trace, the hooks that may take any address, then the store's memo of compiled
// entries (dirty_ram_dispatch_memo) for an address whose road leads there, else the full road.
__attribute__((always_inline)) inline void step(CPUState* cpu, uint32_t A, uint32_t R, const PsxBiosDispatchRecord* table,
                                               uint32_t count, const PsxBiosLayout& L, bool plain, uint64_t layout) {
    fntrace_record(cpu, A);
    cpu->pc = 0;
    const uint32_t P = A & 0x1FFFFFFFu;

    if (g_psx_mod_guest_functions != 0 && psx_mod_dispatch_guest_function(cpu, A)) return;
    if (g_psx_bios_hle_hook && g_psx_bios_hle_hook(cpu, P)) {
        cpu->pc = cpu->gpr[PSX_REG_RA];
        return;
    }
    if ((A & 0x1FFFFFEFu) == 0xA0u || P == 0xC0u) {
        if (try_vector_stub(cpu, A, P)) return;
    }

    if (road_to_store(A, P, table, count, L, plain, layout) && dirty_ram_dispatch_memo(cpu, A)) return;
    step_full(cpu, A, R, table, count, L, layout);
}

inline bool in_scratchpad(uint32_t sp) { return (sp & 0xFFFFFC00u) == 0x1F800000u; }

}  // namespace psx_dispatch_detail

// Runs guest code from A. With R = 0 it runs until the guest stops (pc 0); with R != 0 until the
// guest reaches R with the stack pointer it started with (a call made by the runtime).
inline void psx_bios_dispatch_loop(CPUState* cpu, uint32_t A, uint32_t R, const PsxBiosDispatchRecord* table,
                                   uint32_t count, const PsxBiosLayout& L) {
    using namespace psx_dispatch_detail;
    const int32_t d = g_psx_dispatch_depth;
    g_psx_dispatch_depth = d + 1;
    // A body's entry keeps the mode word while no writer moved its generation; what the host or a test
    // set between two runs is seen from the run's first body on.
    if (d == 0) psx_modes_changed();
    const uint32_t S = cpu->gpr[PSX_REG_SP];
    const bool plain = ram_keys_plain(L);
    const uint64_t layout = layout_generation(L);
    for (;;) {
        step(cpu, A, R, table, count, L, plain, layout);
        if (g_rfe_escape_pending) psx_rfe_escape_check(cpu);

        if (g_psx_call_bail) {
            if (R != 0 && cpu->pc == R && cpu->gpr[PSX_REG_SP] == S) {
                g_psx_call_bail = 0;
                g_psx_bail_resolved += 1;
                cpu->pc = 0;
                break;
            }
            if (d > 0) {
                g_psx_dispatch_depth -= 1;  // hand the bail outward
                return;
            }
            g_psx_call_bail = 0;
            g_psx_bail_flattened += 1;
            A = cpu->pc;
            continue;
        }

        A = cpu->pc;
        if (A == 0 && R == 0) {
            g_psx_dispatch_depth -= 1;
            if (d == 0) psx_check_interrupts(cpu);
            return;
        }
        if (A == 0) {
            if (cpu->gpr[PSX_REG_SP] == S && cpu->gpr[PSX_REG_RA] == R) break;
            // Broken call contract: unwind to the outermost loop, which continues at r31.
            g_psx_bail_first += 1;
            g_psx_call_bail = 1;
            cpu->pc = cpu->gpr[PSX_REG_RA];
            if (d > 0) {
                g_psx_dispatch_depth -= 1;
                return;
            }
            g_psx_call_bail = 0;
            g_psx_bail_flattened += 1;
            A = cpu->pc;
            continue;
        }
        if (A != R) continue;
        const uint32_t sp = cpu->gpr[PSX_REG_SP];
        if (sp == S || (cpu->gpr[PSX_REG_RA] == R && in_scratchpad(S) != in_scratchpad(sp))) break;
        // The same address with another stack is a deeper activation: go on.
    }
    g_psx_dispatch_depth -= 1;
    if (d == 0) {
        psx_check_interrupts_at(cpu, R);
        if (cpu->pc == R) cpu->pc = 0;
    }
}
