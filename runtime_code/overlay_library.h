// Native libraries shared by the overlay loader and BIOS modules: opening them, finding their
// exports, the platform tag used in cache paths, and the callback table handed to each library.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

void* psx_overlay_posix_library_open(const char* path, char* message, size_t capacity);
void* psx_overlay_posix_library_symbol(void* handle, const char* name);
void psx_overlay_posix_library_close(void* handle);
const char* overlay_loader_arch_abi(void);
const void* overlay_loader_callbacks(void);
int autocompile_toolchain_available(void);

}  // extern "C"
