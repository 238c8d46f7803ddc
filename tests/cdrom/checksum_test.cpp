/*
 * Holds CRC-32, the two CRC-16 variants and SHA-256 to known values, then computes longer inputs a
 * second way and expects the same result. For CRC-32 and SHA-256 the second way is a split into
 * chunks, which exercises the state carried between update calls; for the hunk CRC-16 it is a
 * bit-by-bit loop. The CRC-32 caller holds that state in a plain register, while SHA-256 keeps it
 * in a context taken through init, update and final.
 */
#include "cdrom/checksum.h"

#include "cdrom/chd_file.h"
#include "cdrom/iso_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t* d) {
    std::string s;
    char b[3];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

std::string sha(const std::string& text) {
    uint8_t out[32];
    psx_sha256_compute(text.data(), text.size(), out);
    return hex(out);
}

TEST(Crc32, CheckValueAndEmpty) {
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute("", 0), 0u);
}

TEST(Crc32, ChunkedUpdatesMatchWholeBuffer) {
    // Long enough that the eight-byte path and the byte tail both run in every split.
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + 7);
    const uint32_t whole = crc32_compute(data.data(), data.size());
    for (size_t chunk : {1u, 7u, 8u, 9u}) {
        // crc32_update works on the raw register, so the caller starts it at all ones and inverts
        // it once, after the last chunk. With chunk 7 the loop makes 142 full calls and a last one
        // of 6 bytes.
        uint32_t reg = 0xFFFFFFFFu;
        for (size_t at = 0; at < data.size(); at += chunk)
            reg = crc32_update(reg, data.data() + at, std::min(chunk, data.size() - at));
        EXPECT_EQ(~reg, whole) << "chunk " << chunk;
    }
    uint32_t reg = 0xFFFFFFFFu;
    for (const char* p = "123456789"; *p; p += 1) reg = crc32_update(reg, p, 1);
    EXPECT_EQ(~reg, 0xCBF43926u);
}

TEST(Crc16, ImageAndSubchannelVariants) {
    // Hunk and map checks use CRC-16/CCITT with initial value 0xFFFF (check value 0x29B1); the Q
    // record uses initial value 0 (check value 0x31C3), inverted.
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(PS1::chd_crc16(digits, 9), 0x29B1);
    EXPECT_EQ(PS1::subq_crc(digits, 9), uint16_t(~0x31C3));
    std::vector<uint8_t> long_input(1001);
    for (size_t i = 0; i < long_input.size(); ++i) long_input[i] = uint8_t(i * 5 + 1);
    // Reference form of the same CRC: each byte enters at the top of the register, then eight
    // shifts fold in 0x1021 whenever a one leaves bit 15.
    uint16_t bitwise = 0xFFFF;
    for (uint8_t b : long_input) {
        bitwise ^= uint16_t(b << 8);
        for (int k = 0; k < 8; ++k) bitwise = uint16_t((bitwise & 0x8000) ? (bitwise << 1) ^ 0x1021 : bitwise << 1);
    }
    EXPECT_EQ(PS1::chd_crc16(long_input.data(), long_input.size()), bitwise);
}

TEST(Sha256, PublishedDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 55 bytes: padding fits in one final block; 56 and 64 need a second one.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, SmallUpdatesMatchOneCall) {
    std::string text;
    for (int i = 0; i < 300; ++i) text.push_back(char('A' + i % 26));
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    size_t at = 0;
    // Steps run 1 to 13 and start over, so the updates end at 1, 3, 6 and so on to 55 and 66: the
    // eleventh straddles the first 64-byte block boundary. The very last step is cut from 7 to 6.
    for (size_t step = 1; at < text.size(); step = step % 13 + 1) {
        const size_t n = std::min(step, text.size() - at);
        psx_sha256_update(&ctx, text.data() + at, n);
        at += n;
    }
    uint8_t out[32];
    psx_sha256_final(&ctx, out);
    EXPECT_EQ(hex(out), sha(text));
}

}  // namespace
