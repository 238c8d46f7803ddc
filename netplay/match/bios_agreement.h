// Settling the players' BIOS offers into one boot: everyone on the open BIOS, everyone on one common
// retail image, or a refusal that names what to fix.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct NetplayBiosMember {
    int32_t present;
    int32_t openbios_capable;
    int32_t openbios_selected;
    int32_t has_dump;
    uint32_t dump_crc;  // CRC-32 of the retail image, 0 unknown
    int32_t prefers_dump;
};

struct NetplayBiosSettle {
    int32_t kind;  // 0 open BIOS, 1 the common retail image, 2 refused
    uint32_t crc;
    int32_t first;
    int32_t second;
};

struct NetplayBiosSettle netplay_bios_settle(const struct NetplayBiosMember* members, int count);
const char* netplay_bios_token(int kind);
int netplay_bios_format_crc(uint32_t crc, char* out, size_t size);
// Exactly eight hexadecimal digits between optional blanks; 0 for anything else.
uint32_t netplay_bios_parse_crc(const char* text);
int netplay_bios_describe_crc(uint32_t crc, char* out, size_t size);
int netplay_bios_describe_refusal(const struct NetplayBiosSettle* r, const struct NetplayBiosMember* members, int count,
                                  char* out, size_t size);

}  // extern "C"
