// BIOS modules: a player's BIOS image (one of the four known console images) translated once on the
// player's machine into a native library, kept in a cache beside the executable and loaded at run
// time as a BIOS backend.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bios/backend.h"

extern "C" {

constexpr int PSX_BIOS_MODULE_ABI = 2;
constexpr uint32_t PSX_BIOS_CODEGEN_HASH = 0x1B6950CBu;
constexpr int PSX_BIOS_MODULE_FLAVOR = 0;
constexpr size_t PSX_BIOS_MAX_FILE_BYTES = 8 * 1024 * 1024;
constexpr size_t PSX_BIOS_CACHE_PATH_MAX = 1400;    // formed paths stay below this
constexpr size_t PSX_BIOS_BUILD_COMMAND_MAX = 6144;
constexpr size_t PSX_BIOS_MESSAGE_MAX = 512;

struct PsxKnownBiosImage {
    const char* stem;
    const char* model_id;
    uint32_t crc32;
    uint32_t size;
};
extern const PsxKnownBiosImage psx_known_bios_images[4];

// The table a module's own dispatch loop works with: 192 bytes.
struct PsxBiosModuleCallbacks {
    uint32_t size;
    uint32_t reserved;
    void* fn[23];
};
static_assert(sizeof(PsxBiosModuleCallbacks) == 192);

typedef void (*PsxBiosProgressFn)(void* context, const char* text, float fraction);

int psx_bios_module_supported(const char* exe_dir);
const char* psx_bios_module_known_id(uint32_t crc32, uint32_t size);
int psx_bios_module_cache_path(const char* exe_dir, const char* stem, uint32_t crc32, char* buffer, size_t capacity);
int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir);
const PsxBiosBackend* psx_bios_module_load(const char* module_path, char* error, size_t capacity);
const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int build_allowed,
                                              char* error, size_t capacity);
void psx_bios_module_fill_callbacks(PsxBiosModuleCallbacks* table);
void psx_bios_module_set_progress(PsxBiosProgressFn fn, void* context);
const char* psx_bios_module_last_message(void);

// Progress of one build output line: the fraction (-1 when unknown) and the text shown for it.
// Returns 0 for lines that report nothing (empty, or the translator's opcode note).
int psx_bios_module_progress_of_line(const char* line, char* text, size_t capacity, float* fraction);

}  // extern "C"
