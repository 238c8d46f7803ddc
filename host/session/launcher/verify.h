// The host's answers to the launcher about the images a player picks: is this disc the right game, how
// full is this memory card, can this BIOS image run with this build. Each returns 1 when it filled the
// record, 0 when it was given nothing to check.
#pragma once
#include <cstdint>
#include <string>

#include "launcher/launcher_records.h"

namespace QuenvarV4 {

// What the launch hand-off sets before the launcher window opens.
struct LauncherVerifyContext {
    std::string expected_serial;
    std::string expected_region;  // the game description's, for a disc that names none itself
    uint32_t expected_crc = 0;
    bool has_crc = false;
    std::string argv0;
    bool openbios_allowed = true;
};
LauncherVerifyContext& launcher_verify_context();
// The disc the launcher checked last.
const std::string& launcher_disc_path();

}  // namespace QuenvarV4

extern "C" {

int ae_disc_verify(const char* path, TessorLauncherCDiscVerify* result);
int ae_memcard_inspect(const char* path, TessorLauncherCMemcard* result);
int ae_bios_verify(const char* path, TessorLauncherCBiosVerify* result);
const char* psx_expected_bios_label(void);

}  // extern "C"
