// What a BIOS image's own kernel reports about itself. Our BIOS carries a layout record in its ROM
// (at offset 0x100: "QNVRLAYT", the kernel and shell placement and the TTY ring, then "ANCH" and the
// kernel's anchors); a console image has none, and then nothing is known.
#pragma once

#include <cstdint>

extern "C" {

// Calls the guest made to A0/B0/C0 service numbers the running kernel does not implement (each is
// also named once on the TTY). 1 with the count, 0 when the loaded image does not say.
int psx_bios_unimplemented_calls(uint32_t* count);

}  // extern "C"
