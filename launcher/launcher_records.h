// Result records the launcher fills through the host's verification callbacks while its window is
// open (plain C layout shared with the launcher library).
#pragma once
#include <cstdint>

extern "C" {

enum { LAUNCHER_DISC_VERIFIED = 1, LAUNCHER_DISC_VERIFIED_WARNINGS = 2, LAUNCHER_DISC_FAILED = 3 };
enum { LAUNCHER_MEMCARD_BLOCKS = 15, LAUNCHER_BIOS_MESSAGE_MAX = 160 };

struct TessorLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t identified;  // an ISO9660 volume was found
    int32_t verdict;     // 1 verified, 2 verified with warnings, 3 failed, 0 not recognised
    int32_t valid;       // the record was filled
};

struct TessorLauncherCMemcard {
    int32_t valid;  // a formatted 131,072-byte card
    int32_t used_blocks;
    uint8_t block_used[LAUNCHER_MEMCARD_BLOCKS];
};

struct TessorLauncherCBiosVerify {
    int32_t ok;
    int32_t crc_differs;
    char message[LAUNCHER_BIOS_MESSAGE_MAX];
    int32_t needs_build;     // a known model whose module must be built once
    int32_t not_applicable;  // always 0 from this host
};

}  // extern "C"
