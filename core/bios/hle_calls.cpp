// High-level BIOS calls: the event services of the B0 table answered in the host over the guest
// kernel's own event control blocks, the one-time skip of the boot shell, and the call ring.
#include "core/bios/hle.h"

#include <cstdlib>

#include "core/bios/backend.h"
#include "core/timing/clock.h"
#include "core/hooks/code_store_hooks.h"
#include "core/generated/dispatch.h"
#include "core/fntrace.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"

namespace {

uint32_t s_call_hle_on = 0;
uint32_t s_boot_skip_on = 0;
// Set when the shell's entry has been skipped; psx_bios_hle_configure clears it, which arms the
// skip again.
uint8_t s_shell_skipped = 0;

PsxHleCallRecord* s_ring = nullptr;  // allocated with the first record
// Count of records started so far, and so the number of the next one. It does not wrap with the
// ring; the slot is this number modulo the ring size.
uint64_t s_ring_seq = 0;

// The word here holds the address of the event block table, and the word after it the table's size
// in bytes.
constexpr uint32_t kEvcbCell = 0xA0000120u;
constexpr uint32_t kPcbCell = 0xA0000108u;
constexpr uint32_t kEvStatus = 4, kEvSpec = 8, kEvMode = 12, kEvHandler = 16;
constexpr uint32_t kEvFree = 0, kEvDisabled = 0x1000, kEvEnabled = 0x2000, kEvDelivered = 0x4000;
constexpr uint32_t kModeCall = 0x1000, kModeMark = 0x2000;

// Follows two pointers: the cell names a block whose first word is the current TCB. Masking drops
// the segment bits, so 0x80001234 is read at 0xA0001234. A null pointer or one beyond RAM gives 0.
uint32_t current_tcb(CPUState* cpu) {
    const uint32_t cell = cpu->read_word(kPcbCell);
    if (!cell || (cell & 0x1FFFFFFFu) >= memory_get_ram_bytes()) return 0;
    return cpu->read_word(0xA0000000u | (cell & 0x1FFFFFFFu));
}

// Folds a call into a recent record when its arguments, result, return address and context are all
// the same. A guest that polls in a loop then raises repeat and last_cycle instead of pushing
// older calls out of the ring.
void hle_record(CPUState* cpu, uint32_t vector, uint32_t fn, uint32_t result, uint8_t handled) {
    if (!s_ring) {
        s_ring = static_cast<PsxHleCallRecord*>(std::calloc(PSX_HLE_RING_RECORDS, sizeof(PsxHleCallRecord)));
        if (!s_ring) return;
    }
    const uint32_t* g = cpu->gpr;
    const uint32_t tcb = current_tcb(cpu);
    const uint8_t in_exc = psx_get_in_exception() ? 1 : 0;
    const uint64_t now = psx_get_cycle_count();
    // The second condition keeps the subtraction from going below zero while fewer than eight
    // records exist.
    for (uint64_t back = 1; back <= PSX_HLE_RING_MATCH_DEPTH && back <= s_ring_seq; ++back) {
        PsxHleCallRecord& r = s_ring[(s_ring_seq - back) % PSX_HLE_RING_RECORDS];
        if (r.vector == vector && r.fn == fn && r.handled == handled && r.a0 == g[PSX_REG_A0] &&
            r.a1 == g[PSX_REG_A1] && r.a2 == g[PSX_REG_A2] && r.a3 == g[PSX_REG_A3] && r.ra == g[PSX_REG_RA] &&
            r.result == result && r.tcb == tcb && r.in_exception == in_exc) {
            r.repeat += 1;
            r.last_cycle = now;
            return;
        }
    }
    PsxHleCallRecord& r = s_ring[s_ring_seq % PSX_HLE_RING_RECORDS];
    r = {s_ring_seq, now, now, vector, fn, g[PSX_REG_A0], g[PSX_REG_A1], g[PSX_REG_A2], g[PSX_REG_A3],
         g[PSX_REG_RA], result, 1, tcb, handled, in_exc};
    s_ring_seq += 1;
}

// The B0 event services over the guest's event control blocks; false when not answered here.
bool answer_b0(CPUState* cpu, uint32_t fn, uint32_t* v0) {
    if (!s_call_hle_on) return false;
    const uint32_t table = cpu->read_word(kEvcbCell), size = cpu->read_word(kEvcbCell + 4);
    // At least one whole block and at most 4,096: 114715 / 28 rounds down to 4096. This bounds the
    // loops below when the guest's words hold garbage.
    if (!table || size < PSX_HLE_EVCB_BYTES || size > PSX_HLE_EVCB_TABLE_MAX) return false;
    const uint32_t count = size / PSX_HLE_EVCB_BYTES;
    uint32_t* g = cpu->gpr;
    auto block = [&](uint32_t i) { return table + i * PSX_HLE_EVCB_BYTES; };
    switch (fn) {
        case 0x07: {  // DeliverEvent (class, event_spec)
            const uint32_t ret = psx_bios_image.deliver_event_ret;
            // Copied before the loop, because a handler called from it may change the argument
            // registers.
            const uint32_t cls = g[PSX_REG_A0], event_spec = g[PSX_REG_A1];
            // Goes through the whole table, since several blocks can wait for the same event. A
            // marked block no longer reads as enabled, so it does not match again until TestEvent
            // or EnableEvent puts it back.
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t b = block(i);
                if (cpu->read_word(b + kEvStatus) != kEvEnabled || cpu->read_word(b) != cls ||
                    cpu->read_word(b + kEvSpec) != event_spec)
                    continue;
                const uint32_t mode = cpu->read_word(b + kEvMode), handler = cpu->read_word(b + kEvHandler);
                if (mode == kModeCall && handler && ret) {
                    // The handler has to return to ret, which ends the nested dispatch, so the
                    // caller's return address and the phase are put back afterwards.
                    const uint32_t saved_ra = g[PSX_REG_RA];
                    const uint32_t saved_phase = g_exec_phase;
                    g[PSX_REG_RA] = ret;
                    g_exec_phase = 3;
                    psx_dispatch_call(cpu, handler, ret);
                    g_exec_phase = saved_phase;
                    g[PSX_REG_RA] = saved_ra;
                } else if (mode == kModeMark) {
                    cpu->write_word(b + kEvStatus, kEvDelivered);
                }
            }
            *v0 = 0;
            // The charge grows with the table: 16 blocks cost 12 * 16 + 36 = 228.
            psx_cpu_charge(12 * count + 36);
            return true;
        }
        case 0x08: {  // OpenEvent (class, event_spec, mode, handler)
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t b = block(i);
                if (cpu->read_word(b + kEvStatus) != kEvFree) continue;
                cpu->write_word(b, g[PSX_REG_A0]);
                cpu->write_word(b + kEvSpec, g[PSX_REG_A1]);
                cpu->write_word(b + kEvMode, g[PSX_REG_A2]);
                cpu->write_word(b + kEvHandler, g[PSX_REG_A3]);
                // A new event starts disabled and gets no deliveries until EnableEvent. Its handle
                // carries the block's index in the low bits: the third block gives 0xF1000002.
                cpu->write_word(b + kEvStatus, kEvDisabled);
                *v0 = 0xF1000000u | i;
                psx_cpu_charge(6 * (i + 1) + 40);
                return true;
            }
            *v0 = 0xFFFFFFFFu;
            psx_cpu_charge(6 * count + 40);
            return true;
        }
        default: break;
    }
    // Takes the index back out of an OpenEvent handle. status_at may point past the table here, so
    // every access to it below is guarded by in_table.
    const uint32_t i = g[PSX_REG_A0] & 0xFFFFu;
    const uint32_t status_at = block(i) + kEvStatus;
    const bool in_table = i < count;
    switch (fn) {
        case 0x09:  // CloseEvent
            if (in_table) cpu->write_word(status_at, kEvFree);
            *v0 = 1;
            psx_cpu_charge(36);
            return true;
        case 0x0B:  // TestEvent
            *v0 = 0;
            // Reading a delivery uses it up: the block returns to enabled, and the next test gives
            // 0 until the event is delivered again.
            if (in_table && cpu->read_word(status_at) == kEvDelivered) {
                cpu->write_word(status_at, kEvEnabled);
                *v0 = 1;
            }
            psx_cpu_charge(40);
            return true;
        case 0x0C:  // EnableEvent
        case 0x0D:  // DisableEvent
            // A free block stays free, so a handle kept after CloseEvent cannot bring it back.
            // Enabling a delivered block drops the delivery still waiting.
            if (in_table && cpu->read_word(status_at) != kEvFree)
                cpu->write_word(status_at, fn == 0x0C ? kEvEnabled : kEvDisabled);
            *v0 = 1;
            psx_cpu_charge(40);
            return true;
        default: return false;
    }
}

}  // namespace

extern "C" {

// Reads the anchors in psx_bios_image, so the backend has to be active before this runs. The
// result speaks for the call tier alone; a boot skip that was turned on still gives 0.
int psx_bios_hle_configure(int call_tier_wanted, int boot_skip_wanted) {
    s_call_hle_on = call_tier_wanted && psx_bios_image.deliver_event_ret != 0;
    s_boot_skip_on = boot_skip_wanted && psx_bios_image.shell_entry_phys != 0;
    s_shell_skipped = 0;
    g_psx_bios_hle_hook = (s_call_hle_on || s_boot_skip_on) ? bios_hle_dispatch : nullptr;
    return s_call_hle_on ? 1 : 0;
}

PsxBiosHlePlan psx_bios_hle_plan(uint32_t call_tier_requested, uint32_t keep_intro, uint32_t boot_skip_requested,
                                 uint32_t has_deliver_event_ret, uint32_t has_shell_entry, uint32_t game_known) {
    const bool call = call_tier_requested != 0, anchor = has_deliver_event_ret != 0, shell = has_shell_entry != 0;
    // keep_intro holds back the skip that comes with the call tier, but not one requested by
    // itself. Without a known game there is no skip at all.
    const bool w = game_known && ((call && !keep_intro) || boot_skip_requested);
    return {call && anchor, w && shell, call && !anchor, w && !shell};
}

int psx_bios_hle_enabled(void) { return s_call_hle_on ? 1 : 0; }
int psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on ? 1 : 0; }
int psx_bios_hle_boot_turbo_active(void) { return s_boot_skip_on && !fntrace_is_game_started() ? 1 : 0; }

const char* psx_bios_hle_backend_name(void) {
    return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

uint64_t psx_hle_ring_seq(void) { return s_ring_seq; }

const PsxHleCallRecord* psx_hle_ring_entry(uint64_t seq) {
    // The last 16384 records can be read: once s_ring_seq is 16385, record 0 has been overwritten
    // and gives null.
    if (!s_ring || seq >= s_ring_seq || s_ring_seq - seq > PSX_HLE_RING_RECORDS) return nullptr;
    return &s_ring[seq % PSX_HLE_RING_RECORDS];
}

}  // extern "C"

namespace {

// What the hook answers at the call vectors and the shell's entry, out of line behind the check below.
__attribute__((noinline)) int hle_answer(CPUState* cpu, uint32_t phys_addr) {
    if (phys_addr == 0xA0u || phys_addr == 0xC0u) {
        hle_record(cpu, phys_addr, cpu->gpr[PSX_REG_T1], 0, 0);
        return 0;
    }
    if (phys_addr == 0xB0u) {
        // Read before the answer, since an event handler run by it may change T1.
        const uint32_t fn = cpu->gpr[PSX_REG_T1];
        uint32_t v0 = 0;
        const bool answered = answer_b0(cpu, fn, &v0);
        if (answered) cpu->gpr[PSX_REG_V0] = v0;
        hle_record(cpu, 0xB0u, fn, answered ? v0 : 0, answered ? 1 : 0);
        return answered ? 1 : 0;
    }
    const uint32_t shell = psx_bios_image.shell_entry_phys;
    // Skips once per configuration, and not after the game has started, when reaching this address
    // is no longer part of the boot.
    if (shell && phys_addr == shell && s_boot_skip_on && !s_shell_skipped && !fntrace_is_game_started()) {
        s_shell_skipped = 1;
        cpu->gpr[PSX_REG_V0] = 0;
        hle_record(cpu, phys_addr, 0, 0, 2);
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" {

// Every dispatch asks: any other address is answered at once, without the frame the answers need.
int bios_hle_dispatch(CPUState* cpu, uint32_t phys_addr) {
    // The three call vectors lie at or below 0xC0. Other low addresses also pass this check and
    // get 0 from hle_answer.
    if (phys_addr > 0xC0u && phys_addr != psx_bios_image.shell_entry_phys) [[likely]]
        return 0;
    return hle_answer(cpu, phys_addr);
}

}  // extern "C"
