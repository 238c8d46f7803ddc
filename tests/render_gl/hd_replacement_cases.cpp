// HD replacement on the OpenGL surface: a texture uploaded by the game is drawn from a pack's image at
// twice the internal scale, in either pack layout; the GL texture is kept by key and generation, so a
// reload of the pack makes a new one and closing the session draws VRAM again.
#include <xxhash.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <zlib.h>

#include "tests/support/png_write.h"

#include "gl_fixture.h"
#include "hd_textures/session/hd_session.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kPage15 = 1 | 2 << 7;  // 15-bit page at x 64


// CRC-32 from its definition, words low byte first.
uint32_t crc_words(const std::vector<uint16_t>& words) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint16_t w : words)
        for (uint8_t byte : {uint8_t(w), uint8_t(w >> 8)}) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    return ~crc;
}

class HdReplacement : public GlRenderer, public ::testing::WithParamInterface<const char*> {
protected:
    fs::path root;
    void SetUp() override {
        root = fs::temp_directory_path() / ("quenvar_hd_gl_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override {
        gpu_hd_textures_configure(nullptr, 0, 0, nullptr, 0);
        gpu_hd_textures_bind_vram(nullptr);
        GlRenderer::TearDown();
        fs::remove_all(root);
    }
    GpuHdTextureDiag diag() {
        GpuHdTextureDiag d;
        gpu_hd_textures_get_diag(&d);
        return d;
    }
    void draw() {
        GL_BACKEND.set_color_modulation(128, 128, 128, 1);
        GL_BACKEND.draw_textured_rect(0, 100, 16, 16, 0, 0, 0, 0, kPage15);
    }
    // A pack of either layout whose one image replaces the 16 x 16 upload tex.
    fs::path write_pack(const std::string& layout, const std::vector<uint16_t>& tex, const std::vector<uint8_t>& image) {
        if (layout == "first") {
            const fs::path folder = root / "pack-texture-replacements";
            fs::create_directories(folder);
            char name[40];
            std::snprintf(name, sizeof name, "%08X-00000000.png", crc_words(tex));
            png_write::rgba(folder / name, 32, 32, image);
            return folder;
        }
        std::vector<uint8_t> bytes;
        for (uint16_t w : tex) bytes.push_back(uint8_t(w)), bytes.push_back(uint8_t(w >> 8));
        char name[128];
        std::snprintf(name, sizeof name, "texupload-C16-%016" PRIX64 "-16x16-0-0-16x16.png",
                      XXH3_64bits(bytes.data(), bytes.size()));
        const fs::path folder = root / "pack";
        fs::create_directories(folder / "replacements");
        png_write::rgba(folder / "replacements" / name, 32, 32, image);
        return folder;
    }
    // Draws until a draw used the replacement (its image decodes in the background).
    // Opens the pack in `folder` over the test's VRAM (its report line is not the test's).
    void open_pack(const fs::path& folder) {
        gpu_hd_textures_bind_vram(vram.data());
        char error[512];
        testing::internal::CaptureStdout();
        const int opened = gpu_hd_textures_configure(folder.string().c_str(), 1, 0, error, sizeof error);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(opened, 1) << error;
    }
    // The 16 x 16 texture at (64, 0) written into VRAM as a game's upload is.
    void upload(const std::vector<uint16_t>& texels) {
        GL_BACKEND.vram_transfer_in(64, 0, 16, 16, texels.data());
        gpu_hd_textures_track_upload(64, 0, 16, 16, texels.data());
    }
    // A 32 x 32 replacement image of one opaque colour, (200, 40, 96).
    static std::vector<uint8_t> solid_image() {
        std::vector<uint8_t> image(32 * 32 * 4);
        for (size_t i = 0; i < image.size(); i += 4) image[i] = 200, image[i + 1] = 40, image[i + 2] = 96, image[i + 3] = 255;
        return image;
    }
    bool draw_until_applied() {
        const uint64_t before = diag().applied_draws;
        for (int i = 0; i < 2000; ++i) {
            draw();
            if (diag().applied_draws > before) {
                draw();  // both of the rectangle's triangles now
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TEST_P(HdReplacement, TheGamesTextureIsDrawnFromThePackAtTwiceTheScale) {
    ASSERT_TRUE(start(2)) << init_log;
    std::vector<uint16_t> tex(16 * 16);
    for (int i = 0; i < 256; ++i) tex[i] = uint16_t(0x0421 * (i % 31 + 1));
    std::vector<uint8_t> image(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = &image[(size_t(y) * 32 + x) * 4];
            p[0] = uint8_t(x * 8), p[1] = uint8_t(y * 8), p[2] = uint8_t((x ^ y) & 1 ? 255 : 0), p[3] = 255;
        }
    const std::string layout = GetParam();
    fs::path folder = root / "pack";
    if (layout == "first") {
        folder = root / "pack-texture-replacements";
        fs::create_directories(folder);
        char name[40];
        std::snprintf(name, sizeof name, "%08X-00000000.png", crc_words(tex));
        png_write::rgba(folder / name, 32, 32, image);
    } else {
        std::vector<uint8_t> bytes;
        for (uint16_t w : tex) bytes.push_back(uint8_t(w)), bytes.push_back(uint8_t(w >> 8));
        char name[128];
        std::snprintf(name, sizeof name, "texupload-C16-%016" PRIX64 "-16x16-0-0-16x16.png",
                      XXH3_64bits(bytes.data(), bytes.size()));
        fs::create_directories(folder / "replacements");
        png_write::rgba(folder / "replacements" / name, 32, 32, image);
    }
    ASSERT_NO_FATAL_FAILURE(open_pack(folder));
    EXPECT_EQ(diag().format, layout == "first" ? 1 : 2);
    upload(tex);
    ASSERT_TRUE(draw_until_applied());

    const std::vector<uint32_t> shown = surface_region(0, 200, 32, 32);
    int off = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint32_t s = shown[size_t(y) * 32 + x];
            const uint8_t* want = &image[(size_t(y) * 32 + x) * 4];
            for (int c = 0; c < 3; ++c) off += std::abs(int((s >> (8 * c)) & 0xFF) - int(want[c])) > 8;
        }
    EXPECT_EQ(off, 0) << "each surface pixel is the image's own pixel";
    GpuHdTextureDiag d = diag();
    EXPECT_EQ(d.gl_uploads, 1u);
    const uint64_t key = layout == "first" ? uint64_t(crc_words(tex)) << 32 : 1;
    int w = 0, h = 0;
    const uint64_t generation = gpu_hd_textures_generation();
    EXPECT_EQ(gl_renderer_hd_texture_cached(key, generation, &w, &h), 1);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    draw();
    EXPECT_EQ(diag().gl_uploads, 1u) << "later draws take the cached texture";

    // A reload is a new generation: the old texture is gone and a new one is made.
    char error[512];
    ASSERT_EQ(gpu_hd_textures_reload(error, sizeof error), 1) << error;
    EXPECT_EQ(gl_renderer_hd_texture_cached(key, generation, &w, &h), 0);
    ASSERT_TRUE(draw_until_applied());
    EXPECT_EQ(gl_renderer_hd_texture_cached(key, generation + 1, &w, &h), 1);

    // Closed: the draw samples VRAM again.
    ASSERT_EQ(gpu_hd_textures_configure(nullptr, 0, 0, error, sizeof error), 1);
    EXPECT_EQ(gl_renderer_hd_texture_cached(key, generation + 1, &w, &h), 0);
    draw();
    const uint32_t texel = surface_rgba(3, 200 + 5);  // texel (1, 2)
    const uint16_t c = tex[2 * 16 + 1];
    EXPECT_NEAR(int(texel & 0xFF), int((c & 31) * 255 / 31), 9);
}

// Only the first layout's replacements keep the game's transparent texels (word 0) transparent; a
// replacements-folder image decides by its own alpha. The two draw with different builds of the
// textured program, so each must keep its rule.
TEST_P(HdReplacement, ANativeTransparentTexelHidesOnlyTheFirstLayoutsImage) {
    ASSERT_TRUE(start(2)) << init_log;
    std::vector<uint16_t> tex(16 * 16);
    for (int i = 0; i < 256; ++i) tex[i] = uint16_t(0x0421 * (i % 31 + 1));
    tex[3 * 16 + 5] = 0;
    const std::vector<uint8_t> image = solid_image();
    const std::string layout = GetParam();
    const fs::path folder = write_pack(layout, tex, image);
    ASSERT_NO_FATAL_FAILURE(open_pack(folder));
    upload(tex);
    ASSERT_TRUE(draw_until_applied());

    const uint32_t image_rgb = 200u | 40u << 8 | 96u << 16;
    auto near_image = [&](uint32_t s) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int((s >> (8 * c)) & 0xFF) - int((image_rgb >> (8 * c)) & 0xFF)) > 8) return false;
        return true;
    };
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            EXPECT_TRUE(near_image(surface_rgba(2 * 6 + dx, 200 + 2 * 3 + dy))) << "an opaque texel shows the image";
            const uint32_t hole = surface_rgba(2 * 5 + dx, 200 + 2 * 3 + dy);
            if (layout == "first")
                EXPECT_EQ(hole & 0xFFFFFFu, 0u) << "the transparent texel stays undrawn";
            else
                EXPECT_TRUE(near_image(hole)) << "the image's own alpha decides";
        }
}

// The GL texture of a replacement stays in the renderer's table; texels written over the upload are no
// longer the replaced texture, so the very next draw samples them, and writing the old texels back
// brings the same GL texture back without a new upload.
TEST_P(HdReplacement, TexelsWrittenUnderAKeptReplacementAreDrawnAtTheNextDraw) {
    ASSERT_TRUE(start(2)) << init_log;
    std::vector<uint16_t> tex(16 * 16);
    for (int i = 0; i < 256; ++i) tex[i] = uint16_t(0x0421 * (i % 31 + 1));
    const std::vector<uint8_t> image = solid_image();
    const fs::path folder = write_pack(GetParam(), tex, image);
    ASSERT_NO_FATAL_FAILURE(open_pack(folder));
    upload(tex);
    ASSERT_TRUE(draw_until_applied());
    EXPECT_EQ(surface_rgba(2 * 6, 200 + 2 * 3) & 0xFFFFFFu, 200u | 40u << 8 | 96u << 16);

    const std::vector<uint16_t> green(16 * 16, uint16_t(31 << 5));
    upload(green);
    const uint64_t applied = diag().applied_draws;
    draw();
    EXPECT_EQ(diag().applied_draws, applied) << "nothing in the pack names the new texels";
    const uint32_t drawn = surface_rgba(2 * 6, 200 + 2 * 3);
    EXPECT_EQ(drawn & 0xFF00FFu, 0u) << "the new texels are drawn";
    EXPECT_NEAR(int((drawn >> 8) & 0xFF), 255, 9) << "the new texels are drawn";

    upload(tex);
    ASSERT_TRUE(draw_until_applied());
    EXPECT_EQ(surface_rgba(2 * 6, 200 + 2 * 3) & 0xFFFFFFu, 200u | 40u << 8 | 96u << 16);
    EXPECT_EQ(diag().gl_uploads, 1u) << "the kept GL texture is drawn again";
}

INSTANTIATE_TEST_SUITE_P(Layouts, HdReplacement, ::testing::Values("first", "replacements"));

}  // namespace
