// Pure rules a netplay core and lobby client share: the boot-mismatch hold, the transport decision
// table and the ICE hub's seat map.
#pragma once

#include <cstdint>

extern "C" {

// True when a mismatch noted at `since_ms` (0 none) has lasted `hold_ms` (modulo 2^32).
bool netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t hold_ms);
int psx_transport_decide(int requested, int override_on, int direct, int hold_a, int hold_b, int hold_ok, int ready);
const char* psx_ice_hub_map_error_text(uint32_t index);
// 0 with a slot per connection in `out_slots`, or -1 with the error index in `*out_error`.
int psx_ice_hub_map_seats(const int32_t* slot_seats, int by_lookup, int slot_count, int seats_from_zero,
                          const int32_t* conn_seats, uint32_t conn_count, int32_t* out_slots, int32_t* out_error);

}  // extern "C"
