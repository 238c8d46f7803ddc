// Raw CD sector helpers: sync pattern, BCD time, EDC and the P/Q Reed-Solomon parity.
#pragma once
#include <cstddef>
#include <cstdint>

namespace PS1 {

constexpr uint32_t kRawSectorBytes = 2352;
constexpr uint32_t kUserDataBytes = 2048;
constexpr uint32_t kLeadInSectors = 150;  // absolute time starts at 00:02:00
extern const uint8_t kCdSync[12];

inline uint8_t to_bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }
inline uint32_t from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 15); }

// Writes minute, second and frame of `sectors` (no lead-in added) as BCD.
void cd_msf_bcd(uint32_t sectors, uint8_t out[3]);

// EDC over `length` bytes (CRC-32 with the 0xD8018001 reversed polynomial, no inversions).
uint32_t cd_edc(const uint8_t* data, size_t length);

// P and Q parity of a sector (bytes 12..2075 -> 2076..2351) computed over the bytes as they stand.
void cd_ecc_generate(uint8_t* sector);
bool cd_ecc_verify(const uint8_t* sector);
void cd_ecc_clear(uint8_t* sector);
// The parity a disc carries: Mode 2 sectors (byte 15 is 2) compute it with the four header bytes
// taken as zero, so it survives relocation; other sectors over the bytes as they stand.
void cd_ecc_generate_as_recorded(uint8_t* sector);
bool cd_ecc_verify_as_recorded(const uint8_t* sector);

// Builds a complete Mode 2 sector at disc LBA `lba` (150 is added for the header time).
// form 1: 2048 user bytes, EDC and ECC; form 2: 2324 user bytes and EDC. Subheader is
// file, channel, submode, coding (repeated twice).
void cd_build_mode2_form1(uint8_t* sector, uint32_t lba, const uint8_t subheader[4], const uint8_t* data2048);
void cd_build_mode2_form2(uint8_t* sector, uint32_t lba, const uint8_t subheader[4], const uint8_t* data2324);
// Mode 1 sector with EDC and ECC.
void cd_build_mode1(uint8_t* sector, uint32_t lba, const uint8_t* data2048);

// Checks sync, EDC and (form 1) ECC of a Mode 2 sector; true when everything verifies.
bool cd_verify_mode2(const uint8_t* sector);

}  // namespace PS1
