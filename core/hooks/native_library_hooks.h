// What BIOS modules ask of the run-time code store's native-library support: opening a library and
// finding its exports, the platform tag of cache paths, the callback table handed to each library and
// whether a toolchain is there to build one. runtime_code/ defines them.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

void* psx_overlay_posix_library_open(const char* path, char* message, size_t capacity);
void* psx_overlay_posix_library_symbol(void* handle, const char* name);
void* psx_overlay_posix_library_entry(void* handle, uint32_t guest_address);
int psx_overlay_posix_library_close(void* handle);
const char* overlay_loader_arch_abi(void);
const void* overlay_loader_callbacks(void);
int autocompile_toolchain_available(void);

}  // extern "C"
