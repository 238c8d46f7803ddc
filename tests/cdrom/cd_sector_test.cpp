#include "cdrom/disc/cd_sector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace PS1;

TEST(CdSector, Mode2Form1HeaderAndChecksumsVerify) {
    std::vector<uint8_t> data(2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ 0x5A);
    const uint8_t sub[4] = {1, 2, 0x08, 0};
    uint8_t s[2352];
    cd_build_mode2_form1(s, 0, sub, data.data());
    EXPECT_EQ(0, std::memcmp(s, kCdSync, 12));
    EXPECT_EQ(s[12], 0x00);  // LBA 0 is 00:02:00
    EXPECT_EQ(s[13], 0x02);
    EXPECT_EQ(s[14], 0x00);
    EXPECT_EQ(s[15], 2);
    EXPECT_EQ(0, std::memcmp(s + 16, sub, 4));
    EXPECT_EQ(0, std::memcmp(s + 20, sub, 4));
    EXPECT_TRUE(cd_verify_mode2(s));

    // A flipped data bit breaks the EDC; a flipped parity byte breaks the ECC only.
    uint8_t bad[2352];
    std::memcpy(bad, s, sizeof bad);
    bad[100] ^= 0x10;
    EXPECT_FALSE(cd_verify_mode2(bad));
    std::memcpy(bad, s, sizeof bad);
    bad[2300] ^= 0x01;
    EXPECT_FALSE(cd_verify_mode2(bad));
}

TEST(CdSector, Form1ParityDoesNotDependOnHeaderTime) {
    std::vector<uint8_t> data(2048, 0x33);
    const uint8_t sub[4] = {0, 0, 0x08, 0};
    uint8_t a[2352], b[2352];
    cd_build_mode2_form1(a, 10, sub, data.data());
    cd_build_mode2_form1(b, 20000, sub, data.data());
    EXPECT_EQ(0, std::memcmp(a + 2072, b + 2072, 2352 - 2072));
    EXPECT_NE(0, std::memcmp(a + 12, b + 12, 3));
}

uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

// Checks the parity as the Reed-Solomon product code defines it: 16-bit words from the header on,
// each byte plane its own code; every P column (43 of them, 26 words) and every Q diagonal (26 of
// them, 45 words) must have zero syndromes for the roots 1 and alpha.
bool parity_syndromes_vanish(const uint8_t* sector) {
    auto byte_at = [&](uint32_t word, int plane) { return sector[12 + word * 2 + uint32_t(plane)]; };
    for (int plane = 0; plane < 2; ++plane) {
        for (uint32_t n = 0; n < 43; ++n) {
            uint8_t s0 = 0, s1 = 0;
            for (uint32_t m = 0; m < 26; ++m) {
                const uint8_t v = byte_at(43 * m + n, plane);
                s0 ^= v;
                s1 = uint8_t(gf_mul(s1, 2) ^ v);  // Horner: sum of alpha^(25-m) * v
            }
            if (s0 || s1) return false;
        }
        for (uint32_t n = 0; n < 26; ++n) {
            uint8_t s0 = 0, s1 = 0;
            for (uint32_t m = 0; m < 45; ++m) {
                const uint32_t word = m < 43 ? (44 * m + 43 * n) % 1118 : (m == 43 ? 1118 + n : 1144 + n);
                const uint8_t v = byte_at(word, plane);
                s0 ^= v;
                s1 = uint8_t(gf_mul(s1, 2) ^ v);
            }
            if (s0 || s1) return false;
        }
    }
    return true;
}

TEST(CdSector, ParityIsAValidProductCode) {
    std::vector<uint8_t> data(2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 151) ^ (i >> 3));
    uint8_t s[2352];
    cd_build_mode1(s, 4321, data.data());
    EXPECT_TRUE(parity_syndromes_vanish(s));
    s[500] ^= 0x80;
    EXPECT_FALSE(parity_syndromes_vanish(s));

    // Mode 2 Form 1 parity holds with the header taken as zero.
    const uint8_t sub[4] = {0, 0, 0x08, 0};
    cd_build_mode2_form1(s, 4321, sub, data.data());
    std::memset(s + 12, 0, 4);
    EXPECT_TRUE(parity_syndromes_vanish(s));
}

TEST(CdSector, Mode1ParityRebuildsAfterClear) {
    std::vector<uint8_t> data(2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    uint8_t s[2352];
    cd_build_mode1(s, 1234, data.data());
    EXPECT_TRUE(cd_ecc_verify(s));
    uint8_t copy[2352];
    std::memcpy(copy, s, sizeof copy);
    cd_ecc_clear(copy);
    EXPECT_FALSE(cd_ecc_verify(copy));
    cd_ecc_generate(copy);
    EXPECT_EQ(0, std::memcmp(copy, s, sizeof s));
}

TEST(CdSector, Form2CarriesEdcOverItsLongerPayload) {
    std::vector<uint8_t> data(2324, 0x44);
    const uint8_t sub[4] = {1, 1, 0x64, 0x01};  // audio/real-time form 2 subheader
    uint8_t s[2352];
    cd_build_mode2_form2(s, 500, sub, data.data());
    EXPECT_TRUE(s[18] & 0x20);
    EXPECT_TRUE(cd_verify_mode2(s));
    s[2000] ^= 1;
    EXPECT_FALSE(cd_verify_mode2(s));
}

}  // namespace
