// A BIOS module as the build would write it, for the module loader's tests. FAKE_MODULE_HASH is set
// per build so that a stale module (another code-generator hash) can be made too.
#include "core/bios/backend.h"
#include "core/bios/modules.h"

namespace {
void dispatch(CPUState*, uint32_t) {}
void dispatch_call(CPUState*, uint32_t, uint32_t) {}
const PsxBiosImage kImage = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, PSX_BIOS_IMAGE_SIZE,
                             FAKE_MODULE_CRC, 0, "", "SCPH5501", 0};
const PsxBiosBackend kBackend = {&kImage, dispatch, dispatch_call, nullptr, 0, nullptr, 0, 0};
}  // namespace

extern "C" {
__attribute__((visibility("default"))) int psx_bios_module_abi(void) { return 2; }
__attribute__((visibility("default"))) int psx_bios_module_codegen_hash(void) { return int(FAKE_MODULE_HASH); }
__attribute__((visibility("default"))) int psx_bios_module_init(const void* overlay, const PsxBiosModuleCallbacks* callbacks) {
    return overlay && callbacks && *reinterpret_cast<const uint32_t*>(callbacks) == 192;
}
__attribute__((visibility("default"))) const PsxBiosBackend* psx_bios_module_backend(void) { return &kBackend; }
}
