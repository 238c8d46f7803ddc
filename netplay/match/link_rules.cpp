/*
 * Holds rules that depend only on their arguments: when a boot mismatch is final, which transport
 * to use, and which session slot each connection gets. The seat map reports failures through fail,
 * whose codes index the texts of psx_ice_hub_map_error_text.
 */
#include "netplay/match/link_rules.h"

namespace {

int fail(int32_t* out_error, int32_t code) {
    if (out_error) *out_error = code;
    return -1;
}

}  // namespace

extern "C" {

bool netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t hold_ms) {
    // Unsigned subtraction survives the clock's wrap: since 0xFFFFFF00 and now 0x00000B00 give
    // 3072 ms, past a 3000 ms hold.
    return since_ms != 0 && uint32_t(now_ms - since_ms) >= hold_ms;
}

int psx_transport_decide(int requested, int override_on, int direct, int hold_a, int hold_b, int hold_ok, int ready) {
    // The first matching rule wins. With requested 1 and ready set, the result is 1; a hold turns
    // that into 0, or into -1 if hold_ok is clear.
    if (override_on) return requested == 2 || !ready ? -1 : 2;
    if (requested == 2 || direct) return 0;
    if (hold_a || hold_b) return hold_ok ? 0 : -1;
    return requested == 1 && ready ? 1 : 0;
}

const char* psx_ice_hub_map_error_text(uint32_t index) {
    static const char* const kTexts[] = {"ok", "bad arguments", "a connected seat holds no session slot",
                                         "two connections for one seat", "a session slot has no connection"};
    return index < 5 ? kTexts[index] : "unknown";
}

int psx_ice_hub_map_seats(const int32_t* slot_seats, int by_lookup, int slot_count, int seats_from_zero,
                          const int32_t* conn_seats, uint32_t conn_count, int32_t* out_slots, int32_t* out_error) {
    if (out_error) *out_error = 0;
    if (slot_count < 2 || slot_count > 32 || conn_count < 1 || conn_count > 8 || !conn_seats || !out_slots ||
        (by_lookup && !slot_seats))
        return fail(out_error, 1);
    // Sized to the largest slot_count accepted above.
    bool taken[32] = {};
    for (uint32_t i = 0; i < conn_count; ++i) {
        const int32_t seat = conn_seats[i];
        if (seat < 0) return fail(out_error, 2);
        for (uint32_t k = 0; k < i; ++k)
            if (conn_seats[k] == seat) return fail(out_error, 3);
        int slot = -1;
        if (by_lookup) {
            for (int j = 1; j < slot_count && slot < 0; ++j)
                if (slot_seats[j] == seat) slot = j;
            if (slot < 0) return fail(out_error, 2);
        } else {
            // Widened to 64 bits so that adding 1 to the largest seat cannot overflow. With seats
            // counted from zero and three slots, seats {1, 0} map to slots {2, 1}.
            const int64_t s = int64_t(seat) + (seats_from_zero ? 1 : 0);
            if (s <= 0 || s >= slot_count) return fail(out_error, 2);
            slot = int(s);
        }
        if (taken[slot]) return fail(out_error, 3);
        taken[slot] = true;
        out_slots[i] = slot;
    }
    // Slot 0 is never assigned and needs no connection; every other slot does. On failure,
    // out_slots may already be partly filled.
    for (int j = 1; j < slot_count; ++j)
        if (!taken[j]) return fail(out_error, 4);
    return 0;
}

}  // extern "C"
