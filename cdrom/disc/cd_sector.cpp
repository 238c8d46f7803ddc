/*
 * Builds and checks raw CD sectors: sync pattern, BCD address and mode, user data, a 32-bit error
 * detection code (EDC) and, except in mode 2 form 2, Reed-Solomon parity. The builders work front
 * to back, because the EDC covers bytes written before it and the parity covers the EDC. The
 * verifiers recompute these fields and compare, leaving the caller's sector unchanged. Both sides
 * share lookup tables built on first use.
 */
#include "cdrom/disc/cd_sector.h"

#include <cstring>

namespace PS1 {

const uint8_t kCdSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

struct Tables {
    uint32_t edc[256];
    uint8_t f[256];
    uint8_t b[256];
    Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t e = i;
            for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
            edc[i] = e;
            // f doubles a value in GF(2^8), reducing by 0x11D; b undoes x ^ 2x, a division by 3.
            // For i = 0x80, f is 0x1D and b[0x9D] is 0x80.
            uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            f[i] = uint8_t(j);
            b[i ^ j] = uint8_t(i);
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

constexpr size_t kPOffset = 2076, kQOffset = 2248;

// Reed-Solomon product code over GF(2^8): `majors` code words of `minors` symbols each, walking
// the 2340 bytes that start at the sector header.
void compute_block(const uint8_t* src, uint32_t majors, uint32_t minors, uint32_t major_mult, uint32_t minor_inc,
                   uint8_t* dest) {
    const Tables& t = tables();
    const uint32_t size = majors * minors;
    for (uint32_t major = 0; major < majors; ++major) {
        // Even and odd majors take alternate bytes, and the even minor_inc keeps each code word in
        // its lane: P's major 3 starts at 3, then reads 89.
        uint32_t index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0, b = 0;
        for (uint32_t minor = 0; minor < minors; ++minor) {
            uint8_t v = src[index];
            index += minor_inc;
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            a = t.f[a];
        }
        // Solves for the two parity bytes that bring both the plain XOR and the weighted sum of
        // the code word to zero: 3p = 2a ^ b gives the first.
        a = t.b[t.f[a] ^ b];
        dest[major] = a;
        dest[major + majors] = a ^ b;
    }
}

void write_header(uint8_t* sector, uint32_t lba, uint8_t mode) {
    std::memcpy(sector, kCdSync, 12);
    cd_msf_bcd(lba + kLeadInSectors, sector + 12);
    sector[15] = mode;
}

void put_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t get_le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

// At 75 sectors per second, 10000 becomes 02:13:25.
void cd_msf_bcd(uint32_t sectors, uint8_t out[3]) {
    out[0] = to_bcd(sectors / 4500);
    out[1] = to_bcd((sectors / 75) % 60);
    out[2] = to_bcd(sectors % 75);
}

uint32_t cd_edc(const uint8_t* data, size_t length) {
    const Tables& t = tables();
    uint32_t e = 0;
    for (size_t i = 0; i < length; ++i) e = (e >> 8) ^ t.edc[(e ^ data[i]) & 0xFF];
    return e;
}

void cd_ecc_generate(uint8_t* sector) {
    // P must come first: Q runs over 52 * 43 = 2236 bytes, which include the 172 bytes of P
    // parity.
    compute_block(sector + 12, 86, 24, 2, 86, sector + kPOffset);
    compute_block(sector + 12, 52, 43, 86, 88, sector + kQOffset);
}

bool cd_ecc_verify(const uint8_t* sector) {
    uint8_t copy[kRawSectorBytes];
    std::memcpy(copy, sector, kRawSectorBytes);
    cd_ecc_generate(copy);
    return std::memcmp(copy + kPOffset, sector + kPOffset, kRawSectorBytes - kPOffset) == 0;
}

void cd_ecc_clear(uint8_t* sector) { std::memset(sector + kPOffset, 0, kRawSectorBytes - kPOffset); }

// Mode 2 parity is computed with the four header bytes as zero, so it does not depend on the
// sector's address; the real header is then put back.
void cd_ecc_generate_as_recorded(uint8_t* sector) {
    if (sector[15] != 2) return cd_ecc_generate(sector);
    uint8_t header[4];
    std::memcpy(header, sector + 12, 4);
    std::memset(sector + 12, 0, 4);
    cd_ecc_generate(sector);
    std::memcpy(sector + 12, header, 4);
}

bool cd_ecc_verify_as_recorded(const uint8_t* sector) {
    uint8_t copy[kRawSectorBytes];
    std::memcpy(copy, sector, kRawSectorBytes);
    cd_ecc_generate_as_recorded(copy);
    return std::memcmp(copy + kPOffset, sector + kPOffset, kRawSectorBytes - kPOffset) == 0;
}

void cd_build_mode2_form1(uint8_t* sector, uint32_t lba, const uint8_t subheader[4], const uint8_t* data2048) {
    write_header(sector, lba, 2);
    std::memcpy(sector + 16, subheader, 4);
    std::memcpy(sector + 20, subheader, 4);
    std::memcpy(sector + 24, data2048, kUserDataBytes);
    // Covers both subheader copies and the data (8 + 2048 bytes).
    put_le32(sector + 2072, cd_edc(sector + 16, 2056));
    cd_ecc_generate_as_recorded(sector);
}

void cd_build_mode2_form2(uint8_t* sector, uint32_t lba, const uint8_t subheader[4], const uint8_t* data2324) {
    write_header(sector, lba, 2);
    std::memcpy(sector + 16, subheader, 4);
    std::memcpy(sector + 20, subheader, 4);
    // The form 2 bit goes in before the EDC, which covers both copies; cd_verify_mode2 picks the
    // form by the first.
    sector[18] |= 0x20;
    sector[22] |= 0x20;
    std::memcpy(sector + 24, data2324, 2324);
    put_le32(sector + 2348, cd_edc(sector + 16, 2332));
}

void cd_build_mode1(uint8_t* sector, uint32_t lba, const uint8_t* data2048) {
    write_header(sector, lba, 1);
    std::memcpy(sector + 16, data2048, kUserDataBytes);
    put_le32(sector + 2064, cd_edc(sector, 2064));
    // These bytes lie inside the parity's range, so they are cleared before it is computed.
    std::memset(sector + 2068, 0, 8);
    cd_ecc_generate(sector);
}

bool cd_verify_mode2(const uint8_t* sector) {
    if (std::memcmp(sector, kCdSync, 12) != 0 || sector[15] != 2) return false;
    if (sector[18] & 0x20) return get_le32(sector + 2348) == cd_edc(sector + 16, 2332);
    if (get_le32(sector + 2072) != cd_edc(sector + 16, 2056)) return false;
    return cd_ecc_verify_as_recorded(sector);
}

}  // namespace PS1
