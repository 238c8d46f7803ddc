// The image digest every unit names, against digests Python's hashlib gave for the same bytes, at
// the lengths where the padding takes one block or two.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/codegen/hash.h"

using namespace QuenvarV4::codegen;

namespace {

// Byte i depends on i alone, so a shorter pattern is a prefix of a longer one. The (i >> 8) term
// stops the sequence from repeating after 256 bytes: byte 0 is 3 and byte 256 is 10.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 131 + (i >> 8) * 7 + 3);
    return v;
}

TEST(CodegenHash, Sha256MatchesHashlib) {
    // python3: hashlib.sha256(bytes((i*131 + (i>>8)*7 + 3) & 0xFF for i in range(n))).hexdigest()
    const struct {
        // The padding adds a 0x80 byte and an 8-byte length, so 55 bytes still fit one 64-byte
        // block (55 + 1 + 8) and 56 need a second. 119 and 120 are the same edge one block later,
        // while 63, 64, 65 and 127, 128 sit around the block boundary itself.
        size_t n;
        const char* digest;
    } cases[] = {
        {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {1, "084fed08b978af4d7d196a7446a86b58009e636b611db16211b65a9aadff29c5"},
        {3, "3d29e3f6c20f56e15d8c76455cc7e9bd5fb9107163bb9ebb5a4dcc969629f46b"},
        {55, "1f1f452eac6d2b01e942d2977025e7c13b391158090930510b1332cc8d48b05f"},
        {56, "599b79596616b47eaf166c23a1f175c13a7984fcdc531da0fabee7121825412f"},
        {63, "45543a19de0a848ea7215f8614230ee004c437862851412c7adae0c70fb107c8"},
        {64, "2552f64f5bdc40e87c24e49fe93793041caa67cdef87cc9fd3347d1749d27c58"},
        {65, "30017b1d6969a05e9357b18178025b9359404a23a41f8655cf41d92c332246a3"},
        {119, "785528241dc777670f275ddc35ebb28616603b77658fc4e7ed6b2f507b74223b"},
        {120, "44567560c20cd417383d4786e1cf3fab44d9559fbc8fd7a59e118eb285f3d631"},
        {127, "4c72979255761372b60f4a3260f2935575f429182fb3c7dde01572581982a7ac"},
        {128, "24a9f0e59df9b5bd58696bd72acf93ab3460b454a1f985d35934a52600a80f68"},
        {1000, "fb1bfad9c561bfaa5d1fe1498b4ac0818f4a713fb6f210010a4bf94b4659b569"},
        {4099, "6907b166b32f6a5044ec6570ba5c37292d77f12e58ade7e3e4e7ed0f4d6fef7d"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> data = pattern(c.n);
        // The length goes into the failure message because the cases share this one source line.
        EXPECT_EQ(sha256_hex(data.data(), data.size()), c.digest) << c.n << " bytes";
    }
}

}  // namespace
