// Replacement image probe and decode over stb_image (PNG, JPEG) and libwebp (WebP). Every size is
// checked from the header before a pixel buffer exists, so a damaged file cannot exhaust memory.
#include "hd_textures/image/texture_image.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <stb/stb_image.h>
#include <webp/decode.h>

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr const char* kBudgetMessage = "texture image exceeds decoded RGBA budget (maximum 64 MiB)";

bool fail(std::string& error, const char* message) {
    error = message;
    return false;
}

// Works on a local result and copies it to `probe` only after the last check, so a failure at any
// step leaves the caller's struct zeroed. Both public entry points pass through here, which makes
// the same limits hold for a decode and for a bare probe.
bool probe_impl(const uint8_t* data, size_t size, size_t max_decoded_bytes, TextureImageProbe& probe,
                std::string& error) {
    probe = {};
    if (!data || size == 0) return fail(error, "texture image is empty");
    if (size > kTextureImageMaxEncodedBytes) return fail(error, "texture image exceeds 64 MiB encoded limit");
    // The encoded limit keeps size within int for the libraries.
    const int length = int(size);
    TextureImageProbe found;
    // The length test comes first in each branch, so memcmp does not read past a short buffer. The
    // format is taken from the content alone; a file name plays no part.
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) {
        found.image_format = kTextureImagePng;
        int w = 0, h = 0, channels = 0;
        if (!stbi_info_from_memory(data, length, &w, &h, &channels))
            return fail(error, "malformed PNG texture image header");
        found.width = uint32_t(w), found.height = uint32_t(h);
    } else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        found.image_format = kTextureImageJpeg;
        int w = 0, h = 0, channels = 0;
        if (!stbi_info_from_memory(data, length, &w, &h, &channels))
            return fail(error, "malformed JPEG texture image header");
        found.width = uint32_t(w), found.height = uint32_t(h);
    } else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        // Bytes 4 to 7 of a RIFF header hold a size, so the test steps over them and needs 12
        // bytes in all.
        found.image_format = kTextureImageWebp;
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK)
            return fail(error, "malformed WebP texture image header");
        if (features.has_animation) return fail(error, "animated WebP texture images are unsupported");
        found.width = uint32_t(features.width), found.height = uint32_t(features.height);
    } else {
        return fail(error, "texture image must be PNG, JPEG, or WebP");
    }
    // A negative int from a library became a huge uint32_t above, so it is refused here together
    // with zero and oversized sides.
    if (found.width < 1 || found.width > kTextureImageMaxSide || found.height < 1 || found.height > kTextureImageMaxSide)
        return fail(error, "texture image dimensions exceed 8192 pixels per side");
    // The side limit alone is not enough: 8192 x 8192 passes it but is 67108864 pixels, four times
    // the pixel limit. 4096 x 4096 is exactly 16777216 pixels, or 64 MiB of RGBA, and passes if
    // the caller's budget allows that much.
    const uint64_t pixels = uint64_t(found.width) * found.height;
    if (pixels > kTextureImageMaxPixels || pixels * 4 > max_decoded_bytes) return fail(error, kBudgetMessage);
    probe = found;
    return true;
}

// stb_image returns a buffer of its own, which is copied into `image` and must go back through
// stbi_image_free on each way out. Both buffers exist during the copy, so the peak is twice the
// decoded size.
bool decode_stb(const uint8_t* data, size_t size, const TextureImageProbe& probe, DecodedTextureImage& image,
                std::string& error) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
    if (!pixels) return fail(error, "malformed PNG/JPEG texture image payload");
    // The copy length below comes from the probed size. If the payload decoded to a smaller image,
    // copying that many bytes would read past stb's buffer.
    if (uint32_t(w) != probe.width || uint32_t(h) != probe.height) {
        stbi_image_free(pixels);
        return fail(error, "texture dimensions changed during decode");
    }
    const size_t bytes = size_t(probe.width) * probe.height * 4;
    try {
        image.rgba.assign(pixels, pixels + bytes);
    } catch (const std::bad_alloc&) {
        stbi_image_free(pixels);
        return fail(error, "texture image allocation failed");
    }
    stbi_image_free(pixels);
    return true;
}

bool decode_webp(const uint8_t* data, size_t size, const TextureImageProbe& probe, DecodedTextureImage& image,
                 std::string& error) {
    // libwebp writes straight into the vector, so no second RGBA copy is made here. The stride is
    // at most 8192 * 4 = 32768 and fits the int the call takes.
    const size_t stride = size_t(probe.width) * 4;
    const size_t bytes = stride * probe.height;
    try {
        image.rgba.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return fail(error, "texture image allocation failed");
    }
    if (!WebPDecodeRGBAInto(data, size, image.rgba.data(), bytes, int(stride))) {
        // Swapping with an empty vector gives the memory back at once; clear() would keep the
        // capacity.
        std::vector<uint8_t>().swap(image.rgba);
        return fail(error, "malformed WebP texture image payload");
    }
    return true;
}

}  // namespace

bool texture_image_probe(const uint8_t* data, size_t size, size_t max_decoded_bytes, TextureImageProbe& probe,
                         std::string& error) {
    error.clear();
    return probe_impl(data, size, max_decoded_bytes, probe, error);
}

bool texture_image_decode(const uint8_t* data, size_t size, size_t max_decoded_bytes, DecodedTextureImage& image,
                          std::string& error) {
    image = {};
    error.clear();
    TextureImageProbe probe;
    if (!probe_impl(data, size, max_decoded_bytes, probe, error)) return false;
    const bool ok = probe.image_format == kTextureImageWebp ? decode_webp(data, size, probe, image, error)
                                                            : decode_stb(data, size, probe, image, error);
    if (!ok) {
        image = {};
        return false;
    }
    // The size is set only after success, so nonzero dimensions go with a filled rgba buffer.
    image.width = probe.width;
    image.height = probe.height;
    return true;
}

std::vector<uint8_t> texture_image_read_file(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size >= 1 && uint64_t(size) <= kTextureImageMaxEncodedBytes && std::fseek(f, 0, SEEK_SET) == 0) {
        try {
            data.resize(size_t(size));
            // A short read counts as a failure: the partial file is dropped, not handed to the
            // decoder.
            if (std::fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
        } catch (const std::bad_alloc&) {
            data.clear();
        }
    }
    std::fclose(f);
    return data;
}
