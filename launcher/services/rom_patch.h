// Applying a player's ROM patch (IPS, IPS32 or BPS) to a game file in memory. The output is a new
// buffer from the C heap that the caller releases with free(); a refused patch gives 0 and no output.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

int rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length,
                    uint8_t** output, size_t* output_length);
int ips_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length, uint8_t** output,
              size_t* output_length);
int bps_apply(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t patch_length, uint8_t** output,
              size_t* output_length);
// 0 none, 1 IPS, 2 IPS32, 3 BPS.
int ips_detect_format(const uint8_t* patch, size_t length);

}  // extern "C"
