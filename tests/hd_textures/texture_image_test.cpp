// Replacement image probe and decode: every limit and message, against images written by the test.
#include <gtest/gtest.h>

#include <cstring>

#include "hd_textures/image/texture_image.h"
#include "image_fixtures.h"
#include "stb_load_spy.h"

namespace {

using hd_fixture::Bytes;
// A 4096x4096 RGBA8 image takes 4096 * 4096 * 4 = 67108864 bytes, which is k64MiB exactly, so the
// rows using that size test an inclusive limit.
constexpr size_t k64MiB = 64u << 20, k1MiB = 1u << 20;

// One table row serves both the probe and the decode test. The expected width, height and format
// are 0 in failing rows because a refused probe must clear its result.
struct Case {
    const char* name;
    Bytes data;
    size_t budget;
    const char* message;  // null: succeeds
    uint32_t width, height, format;
};

// The size must be at least the length of head, as std::copy does not check the room in b. The
// 0x5A filler lets a valid signature be recognised while the header fields after it make no sense.
Bytes with_prefix(std::initializer_list<uint8_t> head, size_t size) {
    Bytes b(size, 0x5A);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}

// The RIFF length of 20 agrees with the final 28 bytes (28 - 8), so the container looks whole and
// the unknown chunk tag 'VP8?' is what is left to refuse.
Bytes riff_webp_garbage() {
    Bytes b = {'R', 'I', 'F', 'F', 20, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', '?'};
    b.resize(28, 0x33);
    return b;
}

std::vector<Case> header_cases() {
    // 512 * 512 * 4 is 1048576 bytes, exactly k1MiB. The 512x513 row below adds one line of 2048
    // bytes and must fail. Rows with a SIZE_MAX budget show limits that hold whatever the caller
    // allows: 8193x1 would decode to only 32772 bytes, so just the side limit can refuse it.
    const Bytes one_mib_png = hd_fixture::png_header_only(512, 512);
    return {
        {"empty", {}, k64MiB, "texture image is empty", 0, 0, 0},
        {"one byte", {0x89}, k64MiB, "texture image must be PNG, JPEG, or WebP", 0, 0, 0},
        {"unknown format", with_prefix({'G', 'I', 'F', '8'}, 64), k64MiB, "texture image must be PNG, JPEG, or WebP", 0, 0, 0},
        {"over 64 MiB encoded", with_prefix({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, k64MiB + 1), SIZE_MAX,
         "texture image exceeds 64 MiB encoded limit", 0, 0, 0},
        {"malformed PNG header", with_prefix({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 40), k64MiB,
         "malformed PNG texture image header", 0, 0, 0},
        {"malformed JPEG header", with_prefix({0xFF, 0xD8}, 40), k64MiB, "malformed JPEG texture image header", 0, 0, 0},
        {"malformed WebP header", riff_webp_garbage(), k64MiB, "malformed WebP texture image header", 0, 0, 0},
        {"animated WebP", hd_fixture::webp_animated(8, 8), k64MiB, "animated WebP texture images are unsupported", 0, 0, 0},
        {"4096x4096 in 64 MiB", hd_fixture::png_header_only(4096, 4096), k64MiB, nullptr, 4096, 4096, kTextureImagePng},
        {"4097x4096 over the pixel limit", hd_fixture::png_header_only(4097, 4096), SIZE_MAX,
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)", 0, 0, 0},
        {"8193x1", hd_fixture::png_header_only(8193, 1), SIZE_MAX, "texture image dimensions exceed 8192 pixels per side", 0, 0, 0},
        {"1 MiB image in a 1 MiB budget", one_mib_png, k1MiB, nullptr, 512, 512, kTextureImagePng},
        {"one row more than a 1 MiB budget", hd_fixture::png_header_only(512, 513), k1MiB,
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)", 0, 0, 0},
        {"WebP still", hd_fixture::webp_lossless(3, 5, hd_fixture::pattern_rgba(3, 5)), k64MiB, nullptr, 3, 5, kTextureImageWebp},
    };
}

// The probe starts as 7, 7, 7 and the error as "stale", so a field the function forgets to write
// fails the comparison, on success as well as on failure.
TEST(TextureImageProbe, LimitsAndMessagesInOrder) {
    for (const Case& c : header_cases()) {
        SCOPED_TRACE(c.name);
        TextureImageProbe probe{7, 7, 7};
        std::string error = "stale";
        // data() of an empty vector may or may not be null, so the empty case passes null
        // explicitly.
        const uint8_t* data = c.data.empty() ? nullptr : c.data.data();
        const bool ok = texture_image_probe(data, c.data.size(), c.budget, probe, error);
        EXPECT_EQ(ok, c.message == nullptr);
        EXPECT_EQ(error, c.message ? c.message : "");
        EXPECT_EQ(probe.width, c.width);
        EXPECT_EQ(probe.height, c.height);
        EXPECT_EQ(probe.image_format, c.format);
    }
    // A zero size with data present is empty too.
    TextureImageProbe probe;
    std::string error;
    const uint8_t byte = 0x89;
    EXPECT_FALSE(texture_image_probe(&byte, 0, k64MiB, probe, error));
    EXPECT_EQ(error, "texture image is empty");
}

TEST(TextureImageDecode, HeaderFailuresLeaveTheImageEmpty) {
    for (const Case& c : header_cases()) {
        if (!c.message) continue;
        SCOPED_TRACE(c.name);
        // The image starts with a size and pixels, so the checks below prove that a failure clears
        // what an earlier decode left behind.
        DecodedTextureImage image{9, 9, Bytes(16, 1)};
        std::string error;
        // The counter is shared by the whole program and is zeroed for each row, or decodes from
        // other tests would be counted here.
        stb_spy::calls = 0;
        EXPECT_FALSE(texture_image_decode(c.data.empty() ? nullptr : c.data.data(), c.data.size(), c.budget, image, error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(image.width, 0u);
        EXPECT_EQ(image.height, 0u);
        EXPECT_TRUE(image.rgba.empty());
        EXPECT_EQ(stb_spy::calls, 0) << "refused at the header, never decoded";
    }
}

TEST(TextureImageDecode, PngAndWebpGiveTheirPixelsAsRgba8) {
    struct Image {
        const char* name;
        uint32_t w, h;
        bool webp;
    };
    // The small images are not square, so swapped sides or a wrong row stride would show. The last
    // one decodes to exactly the 64 MiB budget and must still succeed.
    for (const Image& im : {Image{"png", 37, 11, false}, Image{"webp", 9, 14, true}, Image{"png 4096x4096", 4096, 4096, false}}) {
        SCOPED_TRACE(im.name);
        const Bytes rgba = hd_fixture::pattern_rgba(im.w, im.h, 5);
        const Bytes file = im.webp ? hd_fixture::webp_lossless(im.w, im.h, rgba) : hd_fixture::png_rgba(im.w, im.h, rgba);
        DecodedTextureImage image{1, 1, Bytes(4, 0)};
        std::string error = "stale";
        ASSERT_TRUE(texture_image_decode(file.data(), file.size(), k64MiB, image, error)) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(image.width, im.w);
        EXPECT_EQ(image.height, im.h);
        EXPECT_TRUE(image.rgba == rgba);
    }
}

// These files pass the header checks and fail later, in the decoder or in the comparison of its
// result with the header. The output must come back as empty as after a header failure.
TEST(TextureImageDecode, PayloadFailures) {
    const Bytes good_webp = hd_fixture::webp_lossless(16, 16, hd_fixture::pattern_rgba(16, 16));
    Bytes bad_webp = good_webp;
    for (size_t i = 30; i < bad_webp.size(); ++i) bad_webp[i] = 0xFF;  // header intact, bitstream destroyed
    struct PayloadCase {
        const char* name;
        Bytes data;
        int width_delta;
        const char* message;
    } cases[] = {
        {"corrupt PNG data", hd_fixture::png_corrupt_payload(16, 16), 0, "malformed PNG/JPEG texture image payload"},
        {"corrupt WebP data", bad_webp, 0, "malformed WebP texture image payload"},
        {"data wider than its header", hd_fixture::png_rgba(4, 4, hd_fixture::pattern_rgba(4, 4)), 1,
         "texture dimensions changed during decode"},
    };
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        stb_spy::reset();
        // With a delta of 1 the decoder reports the 4-pixel-wide PNG as 5 wide, which no longer
        // matches its header.
        stb_spy::width_delta = c.width_delta;
        DecodedTextureImage image{3, 3, Bytes(36, 1)};
        std::string error;
        EXPECT_FALSE(texture_image_decode(c.data.data(), c.data.size(), k64MiB, image, error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(image.width, 0u);
        EXPECT_EQ(image.height, 0u);
        EXPECT_TRUE(image.rgba.empty());
    }
    // The last case leaves a width delta of 1 behind, which would make later PNG decodes in this
    // process fail.
    stb_spy::reset();
}

}  // namespace
