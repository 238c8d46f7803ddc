// TTY input for a BIOS kernel that takes it: our BIOS's layout record names an input ring after its
// anchors ("TTYI" at offset 0x140 of the ROM: the ring's address and size, the address of the word the
// host moves on as it writes, the address of the word the kernel moves on as it reads). The host
// names a source of bytes; at every VBlank what the source has ready goes into the ring, as much as
// the ring has room for, and the kernel's reads, which wait for a byte, take it from there.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Fills `buf` with at most `cap` bytes that are ready now, without waiting; returns how many.
typedef size_t (*PsxTtyInputSource)(uint8_t* buf, size_t cap);

// The source the kernel's TTY input comes from; null for none (the kernel's reads then wait on).
void psx_bios_kernel_tty_set_input(PsxTtyInputSource source);

// Moves what the source has ready into the kernel's input ring, as much as the ring has room for.
// Called at every VBlank; returns the number of bytes moved (0 without a ring or a source).
uint32_t psx_bios_kernel_tty_feed(void);

}  // extern "C"
