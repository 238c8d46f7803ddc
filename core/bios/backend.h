// BIOS backend descriptors and the registry of backends (the built-in image and loaded modules).
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

// What is known of one translated BIOS image.
struct PsxBiosImage {
    uint32_t kbless_ram_lo;      // first RAM address of the resident kernel
    uint32_t kbless_ram_hi;      // end (exclusive) of the kernel in RAM
    uint32_t kbless_rom_off;     // offset of the kernel's copy in the ROM
    uint32_t shell_entry_phys;   // physical entry of the boot shell; 0 = none known
    uint32_t deliver_event_ret;  // return address used by native event delivery; 0 = none known
    uint32_t size;
    uint32_t crc32;
    uint32_t image_wordsum;
    const char* sha256;          // 64 hex digits
    const char* image_id;
    uint32_t bundled;            // 1 for the built-in image
};

struct PsxBiosKernelBody {
    uint32_t key;
    uint32_t body_start;
    uint32_t body_end;
};

struct PsxBiosPatchRange {
    uint32_t start;
    uint32_t end;
};

typedef void (*PsxDispatchFn)(CPUState* cpu, uint32_t addr);
typedef void (*PsxDispatchCallFn)(CPUState* cpu, uint32_t addr, uint32_t ret_addr);

struct PsxBiosBackend {
    const PsxBiosImage* image;
    PsxDispatchFn dispatch;
    PsxDispatchCallFn dispatch_call;
    const PsxBiosKernelBody* kernel_bodies;
    uint64_t kernel_body_count;
    const PsxBiosPatchRange* kernel_patch_ranges;
    uint64_t kernel_patch_range_count;
    uint64_t reserved;
};

constexpr int PSX_BIOS_REGISTRY_SLOTS = 8;
constexpr uint32_t PSX_BIOS_IMAGE_SIZE = 524288;

extern const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_SLOTS];
extern int psx_bios_registry_count;
extern const PsxBiosBackend* psx_bios_builtin_registry[1];
extern int psx_bios_builtin_registry_count;

extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint64_t psx_bios_kernel_body_count;
extern const PsxBiosPatchRange* psx_bios_kernel_patch_ranges;
extern uint64_t psx_bios_kernel_patch_range_count;

// The built-in backend, defined by the generated dispatch unit of our own BIOS when it is linked.
extern const PsxBiosBackend QuenvarBIOS_psx_bios_backend __attribute__((weak));

void psx_bios_registry_ctor(void);
int psx_bios_register(const PsxBiosBackend* backend);
int psx_bios_registry_seeded_count(void);
const PsxBiosBackend* psx_bios_find(const char* image_id);
const PsxBiosBackend* psx_bios_bundled(void);
int psx_bios_has_selectable(void);
int psx_bios_activate(const PsxBiosBackend* backend);
// Leaves no backend active (tests and session tear-down).
void psx_bios_deactivate(void);
// Forgets every backend but the built-in one (tests only; loaded libraries stay loaded).
void psx_bios_registry_reset(void);

}  // extern "C"
