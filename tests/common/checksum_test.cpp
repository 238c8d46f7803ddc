#include "common/checksum.h"

#include "cdrom/disc/chd_file.h"
#include "cdrom/disc/iso_reader.h"
#include "cdrom/disc/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t* d, size_t n = 32) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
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
    for (const int instructions : {1, 0}) {
        psx_sha256_allow_instructions(instructions);
        for (const Case& c : cases) EXPECT_EQ(sha(c.input), c.digest) << c.input.size() << " bytes, road " << instructions;
    }
    psx_sha256_allow_instructions(1);
}

TEST(Sha256, SmallUpdatesMatchOneCall) {
    std::string text;
    for (int i = 0; i < 300; ++i) text.push_back(char('A' + i % 26));
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    size_t at = 0;
    for (size_t step = 1; at < text.size(); step = step % 13 + 1) {
        const size_t n = std::min(step, text.size() - at);
        psx_sha256_update(&ctx, text.data() + at, n);
        at += n;
    }
    uint8_t out[32];
    psx_sha256_final(&ctx, out);
    EXPECT_EQ(hex(out), sha(text));
}

// Blocks go through the processor's SHA instructions where it has them, else the portable rounds:
// both give the same digests for a ROM-sized image, every length of the last blocks at three start
// alignments, and updates of every small size.
TEST(Sha256, TheInstructionsAndThePortableRoundsAgree) {
    std::vector<uint8_t> data(512 * 1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + (i >> 8) * 7 + 3);
    auto digest = [&](size_t from, size_t n, bool instructions) {
        psx_sha256_allow_instructions(instructions);
        uint8_t out[32];
        PsxSha256Context ctx;
        psx_sha256_init(&ctx);
        // Uneven pieces: some land in the buffer, some go straight to whole blocks.
        for (size_t at = 0, step = 1; at < n; step = step * 7 % 193 + 1) {
            const size_t take = std::min(step, n - at);
            psx_sha256_update(&ctx, data.data() + from + at, take);
            at += take;
        }
        psx_sha256_final(&ctx, out);
        psx_sha256_allow_instructions(1);
        return hex(out);
    };
    if (!psx_sha256_uses_instructions()) GTEST_LOG_(INFO) << "no SHA instructions here: the portable rounds only";
    EXPECT_EQ(digest(0, data.size(), true), digest(0, data.size(), false));
    for (size_t from = 0; from < 3; ++from)
        for (size_t n = 4096; n <= 4096 + 130; ++n)
            EXPECT_EQ(digest(from, n, true), digest(from, n, false)) << from << " " << n;
}

TEST(Sha1, KnownDigestsAcrossThePaddingBoundary) {
    // 0, 3, 55 (one padded block), 56 (two) and 64 bytes, and a million bytes.
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        uint8_t out[PS1::kSha1Bytes];
        PS1::sha1_compute(c.input.data(), c.input.size(), out);
        EXPECT_EQ(hex(out, sizeof out), c.digest) << c.input.size() << " bytes";
    }
}

}  // namespace
