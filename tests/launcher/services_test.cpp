// Digests, ROM patches and the card formatter, against published values and hand-built patches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/services/digests.h"
#include "launcher/services/memcard_format.h"
#include "launcher/services/rom_patch.h"
#include "host/session/launcher/verify.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

std::string hex(const uint8_t* d, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) std::snprintf(b, 3, "%02x", d[i]), s += b;
    return s;
}

TEST(Digests, PublishedValues) {
    EXPECT_EQ(vozovido_crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(vozovido_crc32_compute("", 0), 0u);
    uint8_t d256[32], d1[20];
    vozovido_sha256_compute("", 0, d256);
    EXPECT_EQ(hex(d256, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    vozovido_sha1_compute("abc", 3, d1);
    EXPECT_EQ(hex(d1, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    const std::string a55(55, 'a'), a56(56, 'a'), a64(64, 'a');
    vozovido_sha256_compute(a56.data(), a56.size(), d256);
    EXPECT_EQ(hex(d256, 32), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
    vozovido_sha1_compute(a55.data(), a55.size(), d1);
    EXPECT_EQ(hex(d1, 20), "c1c8bbdc22796e28c0e15163d20899b65621d65a");
    vozovido_sha1_compute(a64.data(), a64.size(), d1);
    EXPECT_EQ(hex(d1, 20), "0098ba824b5c16427bd7a1122a5a442a25ec644d");
    uint8_t digest[20] = {0x0A};
    char text[41];
    vozovido_sha1_hex(digest, text);
    EXPECT_EQ(std::string(text).substr(0, 4), "0a00");
    EXPECT_EQ(std::strlen(text), 40u);
}

struct Patched {
    int ok;
    Bytes out;
};

Patched patch_with(const Bytes& source, const Bytes& patch) {
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    size_t length = 0;
    const int ok = rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &length);
    Patched p{ok, {}};
    if (ok) {
        p.out.assign(out, out + length);
        std::free(out);
    }
    return p;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Patches, Ips) {
    const Bytes src = {1, 2, 3, 4};
    EXPECT_EQ(patch_with(src, text("PATCHEOF")).out, src);
    const Patched grow = patch_with(src, text("PATCH") + Bytes{0, 0, 6, 0, 1, 9} + text("EOF"));
    EXPECT_EQ(grow.out, (Bytes{1, 2, 3, 4, 0, 0, 9}));
    const Patched no_end = patch_with(src, text("PATCH") + Bytes{0, 0, 1, 0, 1, 7});
    EXPECT_EQ(no_end.out, (Bytes{1, 7, 3, 4})) << "a patch may end right after its last record";
    EXPECT_FALSE(patch_with(src, text("PATCH") + Bytes{0, 0, 1, 0, 3, 7}).ok) << "a record cut short";
    const Patched run = patch_with({}, text("PATCH") + Bytes{0, 0, 0, 0, 0, 1, 0, 0xFF} + text("EOF"));
    EXPECT_EQ(run.out, Bytes(256, 0xFF));
    const Patched far = patch_with({}, text("PATCH") + Bytes{0, 0x20, 0, 0, 1, 5} + text("EOF"));
    ASSERT_EQ(far.out.size(), 0x2001u);
    EXPECT_EQ(far.out[0x2000], 5);
    const Patched wide = patch_with(src, text("IPS32") + Bytes{0, 0, 0, 2, 0, 1, 8} + text("EEOF"));
    EXPECT_EQ(wide.out, (Bytes{1, 2, 8, 4}));
    EXPECT_FALSE(patch_with(src, text("JUNK!!!!")).ok);
    EXPECT_FALSE(patch_with(src, text("PAT")).ok);
    EXPECT_EQ(ips_detect_format(text("BPS1").data(), 4), 3);
    EXPECT_EQ(ips_detect_format(text("PATCH").data(), 4), 0);
}

// A BPS patch written by hand: numbers in the format's encoding, CRCs from Python's zlib-equivalent
// (the shared CRC-32 of the digests test).
Bytes number(uint64_t v) {
    Bytes b;
    for (;;) {
        const uint8_t x = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            b.push_back(0x80 | x);
            break;
        }
        b.push_back(x);
        --v;
    }
    return b;
}

void le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

Bytes bps(const Bytes& source, const Bytes& target, const Bytes& actions, uint32_t source_crc_bias = 0) {
    Bytes p = text("BPS1") + number(source.size()) + number(target.size()) + number(0) + actions;
    le32(p, vozovido_crc32_compute(source.data(), source.size()) + source_crc_bias);
    le32(p, vozovido_crc32_compute(target.data(), target.size()));
    le32(p, vozovido_crc32_compute(p.data(), p.size()));
    return p;
}

TEST(Patches, Bps) {
    const Bytes src = {10, 20, 30, 40};
    // source read 2, target read 1 (99), target copy 3 from one behind: repeats the last byte.
    const Bytes target = {10, 20, 99, 99, 99, 99};
    const Bytes actions = number(((2 - 1) << 2) | 0) + number(((1 - 1) << 2) | 1) + Bytes{99} +
                          number(((3 - 1) << 2) | 3) + number(2 << 1);
    const Patched ok = patch_with(src, bps(src, target, actions));
    ASSERT_TRUE(ok.ok);
    EXPECT_EQ(ok.out, target);
    EXPECT_FALSE(patch_with(src, bps(src, target, actions, 1)).ok) << "wrong source CRC";
    EXPECT_FALSE(patch_with(Bytes{10, 20, 30}, bps(src, target, actions)).ok) << "source of another length";
    const Bytes copy = number(((2 - 1) << 2) | 2) + number(1 << 1);  // source copy from offset 1
    EXPECT_EQ(patch_with(src, bps(src, {20, 30}, copy)).out, (Bytes{20, 30}));
    // Actions that end before the footer are refused even when the target is complete.
    EXPECT_FALSE(patch_with(src, bps(src, {10}, number(0) + Bytes{0x80})).ok);
    // An eleven-byte number cannot be a BPS number.
    EXPECT_FALSE(patch_with(src, bps(src, {10}, Bytes(10, 0x00) + Bytes{0x80})).ok);
}

TEST(MemcardFormat, TheFreshCardImage) {
    const fs::path dir = fs::temp_directory_path() / ("quenvar-card-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path card = dir / "new.mcd";
    ASSERT_EQ(vozovido_memcard_format_file(card.c_str()), 0);
    std::ifstream in(card, std::ios::binary);
    const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(b.size(), 131072u);
    EXPECT_EQ(b[0], 'M');
    EXPECT_EQ(b[1], 'C');
    EXPECT_EQ(b[127], 0x0E);
    EXPECT_EQ(b[128], 0xA0);
    EXPECT_EQ(b[136], 0xFF);
    EXPECT_EQ(b[137], 0xFF);
    EXPECT_EQ(b[255], 0xA0);
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 128, b.begin() + 8064));
    for (size_t i = 8192; i < b.size(); ++i) ASSERT_EQ(b[i], 0xFF) << i;
    TessorLauncherCMemcard seen{};
    ASSERT_EQ(ae_memcard_inspect(card.c_str(), &seen), 1) << "the host's inspector reads the new card";
    EXPECT_EQ(seen.valid, 1);
    EXPECT_EQ(seen.used_blocks, 0);
    EXPECT_EQ(vozovido_memcard_format_file(""), -1);
    EXPECT_EQ(vozovido_memcard_format_file(nullptr), -1);
    // A folder in the way cannot be written: the old card stays and -1 is reported.
    const fs::path blocked = dir / "nowhere" / "card.mcd";
    EXPECT_EQ(vozovido_memcard_format_file(blocked.c_str()), -1);
    fs::remove_all(dir);
}

}  // namespace
