// A BIOS backend without BIOS code, for guest programs run in tests.
#pragma once

#include "core/bios/backend.h"
#include "core/generated/dispatch_loop.h"

namespace guest_harness {

// A backend without BIOS code: every address, an exception handler's too, goes to the run-time code
// store's dispatch (the game's compiled functions, else the interpreter).
inline const PsxBiosDispatchRecord kNoRecords[1] = {{0xFFFFFFFFu, 0, nullptr}};
constexpr PsxBiosLayout kNoLayout = {0, 0, 0, 0, 0, 0};
inline void no_bios_dispatch(CPUState* c, uint32_t a) { psx_bios_dispatch_loop(c, a, 0, kNoRecords, 0, kNoLayout); }
inline void no_bios_dispatch_call(CPUState* c, uint32_t a, uint32_t r) {
    psx_bios_dispatch_loop(c, a, r, kNoRecords, 0, kNoLayout);
}
inline const PsxBiosImage kNoBiosImage = {0, 0, 0, 0, 0, 0, 0, 0, "", "NOBIOS", 0};
inline const PsxBiosBackend kNoBios = {&kNoBiosImage, no_bios_dispatch, no_bios_dispatch_call, nullptr, 0, nullptr, 0, 0};

}  // namespace guest_harness
