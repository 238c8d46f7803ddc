// Registry of BIOS backends and activation of the one that runs.
#include <cstring>

#include "core/bios/backend.h"

extern "C" {

// Keeps a fixed table of BIOS backends and publishes the chosen one through globals. Lookups and
// registration first run a one-time seed, which puts the linked-in backend, if there is one, ahead
// of those registered later. Activation copies the chosen backend's image record and kernel tables
// into the globals, and deactivation clears them.
int psx_bios_hle_configure(int call_tier_wanted, int boot_skip_wanted);

const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_SLOTS] = {};
int psx_bios_registry_count = 0;
const PsxBiosBackend* psx_bios_builtin_registry[1] = {};
int psx_bios_builtin_registry_count = 0;

const PsxBiosBackend* psx_bios_active = nullptr;
PsxBiosImage psx_bios_image = {};
const PsxBiosKernelBody* psx_bios_kernel_bodies = nullptr;
uint64_t psx_bios_kernel_body_count = 0;
const PsxBiosPatchRange* psx_bios_kernel_patch_ranges = nullptr;
uint64_t psx_bios_kernel_patch_range_count = 0;

}  // extern "C"

namespace {

bool s_seeded = false;

// Returns 1 when the backend is in the table afterwards. The duplicate test comes before the
// capacity test, so registering a known backend again succeeds even with a full table and takes no
// second slot. Refusing a null image here lets the lookups read image fields unchecked.
int register_unseeded(const PsxBiosBackend* b) {
    if (!b || !b->image) return 0;
    for (int i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i] == b) return 1;
    if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_SLOTS) return 0;
    psx_bios_registry[psx_bios_registry_count++] = b;
    return 1;
}

void seed() {
    if (s_seeded) return;
    s_seeded = true;
    // The address is null when no such backend is linked in; both registries then stay empty.
    if (&QuenvarBIOS_psx_bios_backend) {
        psx_bios_builtin_registry[0] = &QuenvarBIOS_psx_bios_backend;
        psx_bios_builtin_registry_count = 1;
        register_unseeded(&QuenvarBIOS_psx_bios_backend);
    }
}

__attribute__((constructor)) void registry_load_time_seed() { seed(); }

}  // namespace

extern "C" {

void psx_bios_registry_ctor(void) { seed(); }

int psx_bios_register(const PsxBiosBackend* backend) {
    seed();
    return register_unseeded(backend);
}

int psx_bios_registry_seeded_count(void) {
    seed();
    return psx_bios_registry_count;
}

// Entries without an id are skipped, and on equal ids the earliest registered wins.
const PsxBiosBackend* psx_bios_find(const char* image_id) {
    seed();
    if (!image_id) return nullptr;
    for (int i = 0; i < psx_bios_registry_count; ++i) {
        const PsxBiosImage* img = psx_bios_registry[i]->image;
        if (img->image_id && std::strcmp(img->image_id, image_id) == 0) return psx_bios_registry[i];
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled(void) {
    seed();
    for (int i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i]->image->bundled) return psx_bios_registry[i];
    return nullptr;
}

int psx_bios_has_selectable(void) {
    seed();
    for (int i = 0; i < psx_bios_registry_count; ++i)
        if (!psx_bios_registry[i]->image->bundled) return 1;
    return 0;
}

// The backend need not be registered. A refused one returns 0 and leaves the previous activation
// untouched.
int psx_bios_activate(const PsxBiosBackend* backend) {
    seed();
    if (!backend || !backend->image) return 0;
    psx_bios_active = backend;
    // The image record is copied, but the kernel tables below stay the backend's own, so they must
    // outlive the activation.
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
    psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
    psx_bios_hle_configure(0, 0);
    return 1;
}

void psx_bios_registry_reset(void) {
    for (auto& slot : psx_bios_registry) slot = nullptr;
    psx_bios_registry_count = 0;
    // Without clearing this flag, seed() would return at once and leave the table empty.
    s_seeded = false;
    seed();
    psx_bios_deactivate();
}

void psx_bios_deactivate(void) {
    psx_bios_active = nullptr;
    psx_bios_image = PsxBiosImage{};
    psx_bios_kernel_bodies = nullptr;
    psx_bios_kernel_body_count = 0;
    psx_bios_kernel_patch_ranges = nullptr;
    psx_bios_kernel_patch_range_count = 0;
}

}  // extern "C"
