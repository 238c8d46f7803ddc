// What a BIOS image's own kernel reports about itself. Our BIOS carries a layout record in its ROM
// (at offset 0x100: "QNVRLAYT", the kernel and shell placement and the TTY ring, then "ANCH" and the
// kernel's anchors); a console image has none, and then nothing is known.
#pragma once

#include <cstdint>

extern "C" {

// Calls the guest made to A0/B0/C0 service numbers the running kernel does not implement (each is
// also named once on the TTY). 1 with the count, 0 when the loaded image does not say.
int psx_bios_unimplemented_calls(uint32_t* count);

// Moves what the kernel wrote to its TTY ring since the last call into the guest TTY capture
// (`psx_guest_tty_putchar`), oldest first, and tells the kernel how far the ring has been read.
// Called at every VBlank and when the run ends; returns the number of bytes moved (0 without a ring).
uint32_t psx_bios_kernel_tty_drain(void);

}  // extern "C"
