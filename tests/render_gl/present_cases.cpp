// Presenting through OpenGL: the picture fit, and a frame drawn by the GPU core through GL_BACKEND
// shown in a window and screenshotted through the presenter, against the software reference.
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "debug/recorders/present_shot.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "host/present/presenter.h"
#include "host/present/video_state.h"
#include "host/session/parts/mods.h"
#include "mod_system/services/presentation_setters.h"
#include "render_gl/passes/interp.h"

using namespace glr;

// With integer set, the height is cut to a multiple of 240 lines and the width follows from it,
// fractions cut: 1080 becomes 960, 960 x 4 / 3 is 1280, and the margins are (1920 - 1280) / 2 =
// 320 and (1080 - 960) / 2 = 60. Without it all 1080 lines are used, which makes 1440 columns. A
// 0:0 shape gets the 4:3 result.
TEST(GlFit, PictureFitTable) {
    struct Case {
        int W, H, num, den, integer;
        PictureRect want;
    };
    // The 1706x960 rows guard the rounding: 1706 x 9 / 16 is 959.6, so a fit that took the height
    // from the width and cut it would lose a line, and with integer set 959 lines would fall to
    // 720.
    const Case cases[] = {
        {1920, 1080, 4, 3, 1, {320, 60, 1280, 960}},
        {1920, 1080, 4, 3, 0, {240, 0, 1440, 1080}},
        {1920, 1080, 16, 9, 1, {107, 60, 1706, 960}},
        {640, 480, 4, 3, 1, {0, 0, 640, 480}},
        {300, 200, 4, 3, 1, {17, 0, 266, 200}},  // below 240 lines: never cut down
        {1920, 1080, 0, 0, 0, {240, 0, 1440, 1080}},
        // The window the 16:9 switch shapes at 960 lines is 1706 wide (960 x 16 / 9, cut): it is filled.
        {1706, 960, 16, 9, 1, {0, 0, 1706, 960}},
        {1706, 960, 16, 9, 0, {0, 0, 1706, 960}},
        {1365, 768, 16, 9, 0, {0, 0, 1365, 768}},
    };
    for (const Case& c : cases) {
        const PictureRect r = picture_fit(c.W, c.H, c.num, c.den, c.integer);
        EXPECT_EQ(r.x, c.want.x) << c.W << "x" << c.H << " " << c.num << ":" << c.den;
        EXPECT_EQ(r.y, c.want.y) << c.W << "x" << c.H;
        EXPECT_EQ(r.w, c.want.w) << c.W << "x" << c.H;
        EXPECT_EQ(r.h, c.want.h) << c.W << "x" << c.H;
    }
}

// The message's offset and size both grow with a whole factor k, the offset being 8k: at 1080
// lines k is 2, so a 100x20 image lands at 16,16 as 200x40.
TEST(GlFit, OverlayPlacementScalesWithTheWindow) {
    struct Case {
        const char* what;
        OverlayRect got, want;
    };
    // At k 1 the volume bar keeps 8 columns from the right edge (640 - 32 - 8 = 600) and is
    // centred at (480 - 240) / 2 = 120. In 200 lines centring would give -20, so the top is held
    // at 8. The strip half slid in starts at 480 - 50 = 430 with its full 100 rows, and only
    // overlay_cut trims it to the 50 that are left.
    const Case cases[] = {
        {"1080 lines: twice the size, 16 from the corner", overlay_message_rect(1920, 1080, 100, 20), {16, 16, 200, 40}},
        {"400 lines: k 1", overlay_message_rect(533, 400, 100, 20), {8, 8, 100, 20}},
        {"4320 lines: k capped at 8", overlay_message_rect(7680, 4320, 100, 20), {64, 64, 800, 160}},
        {"volume bar at the right, centred", overlay_volume_rect(640, 480, 32, 240), {600, 120, 32, 240}},
        {"a volume bar taller than the window sits at 8k", overlay_volume_rect(640, 200, 32, 240), {600, 8, 32, 240}},
        {"rewind strip half slid in", overlay_rewind_rect(640, 480, 100, 0.5f), {0, 430, 640, 100}},
        {"the strip is squeezed into the rows left", overlay_cut(overlay_rewind_rect(640, 480, 100, 0.5f), 640, 480),
         {0, 430, 640, 50}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.x, c.want.x) << c.what;
        EXPECT_EQ(c.got.y, c.want.y) << c.what;
        EXPECT_EQ(c.got.w, c.want.w) << c.what;
        EXPECT_EQ(c.got.h, c.want.h) << c.what;
    }
}

namespace {

// Feeds raw GP0 words, so both backends get the same drawing. The phase moves the first vertex and
// sets the red of its colour: phase 7 puts it at (17, 10) with red 7. The same phase must be used
// wherever two pictures are compared.
void draw_scene(uint32_t phase) {
    // A fill of the whole 320x240 picture, its colour packed as blue, green, red from the high
    // byte down: red 0x10, green 0x20, blue 0x40. It covers whatever an earlier frame left.
    gpu_write_gp0(0x02000000u | 0x00402010u);
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0((240u << 16) | 320u);
    // Bit 10 allows drawing into the displayed area, and bit 9 is clear, so the shaded triangle is
    // not dithered. The next three words open the drawing area to 0..319 by 0..239 and zero the
    // drawing offset.
    gpu_write_gp0(0xE1000400u);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    gpu_write_gp0(0xE5000000u);
    // A shaded triangle takes six words, colour and vertex in turn, with the command byte in the
    // first colour. Vertices hold y in the high half and x in the low half.
    gpu_write_gp0(0x30FF0000u | (phase & 0xFF));
    gpu_write_gp0((10u << 16) | (10u + phase % 50));
    gpu_write_gp0(0x0000FF00u);
    gpu_write_gp0((200u << 16) | 60u);
    gpu_write_gp0(0x000000FFu);
    gpu_write_gp0((120u << 16) | 300u);
    // An opaque white rectangle of 40x30 at (20, 180); its size word has the height in the high
    // half.
    gpu_write_gp0(0x60FFFFFFu);
    gpu_write_gp0((180u << 16) | 20u);
    gpu_write_gp0((30u << 16) | 40u);
}

// The reset command leaves the display off, so the display-on word has to come last. Between them
// the mode is set to 320x240 and the display start to VRAM 0,0, where draw_scene draws.
void start_display(void) {
    gpu_init();
    gpu_write_gp1(0x00000000u);
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x03000000u);
}

}  // namespace

// The parameter is the internal scale and exists only in the TEST_P case; the TEST_F cases on this
// fixture must not call GetParam().
class GlPresent : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override {
        // The renderer goes first, because its OpenGL context belongs to the window destroyed two
        // lines below. The software backend is put back so that a later test does not start on a
        // renderer that is gone.
        gl_renderer_shutdown();
        g_gl_active = false;
        present_destroy_window();
        gr_set_backend(GR_KIND_SOFTWARE);
    }
};

// Draws one scene twice, in software for the reference and then in OpenGL at the given scale, and
// compares the presenter's PNG with the reference. The window is 640x480, so each reference pixel
// covers a block of 2x2 window pixels.
TEST_P(GlPresent, ScreenshotOfTheShownFrameMatchesTheSoftwareReference) {
    const int scale = GetParam();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    g_headless = false;
    g_video_aa = 0;
    // The software reference of the frame.
    gr_set_backend(GR_KIND_SOFTWARE);
    start_display();
    draw_scene(7);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    std::vector<uint32_t> ref(320 * 240);
    // The reference is copied out now, while the software backend is still selected; the switch
    // below restarts the GPU and draws the scene afresh.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) ref[(size_t)y * 320 + x] = gpu_display_pixel_argb(&info, x, y);

    gr_set_backend(GR_KIND_OPENGL);
    start_display();
    // The scale is asked for before the context exists and checked after it is made: if another
    // scale were in force, the edge count at the end would say nothing about this parameter.
    gr_set_scale(scale);
    ASSERT_NE(present_create_window("Quenvar GL test", 640, true, nullptr), nullptr) << SDL_GetError();
    ASSERT_EQ(gl_renderer_init_context(sdl_window), 1);
    g_gl_active = true;
    ASSERT_EQ(gr_scale(), scale);
    const std::string path = ::testing::TempDir() + "quenvar_gl_present_" + std::to_string(getpid()) + ".png";
    draw_scene(7);
    // The next present shown serves the request, so it has to be made before sdl_vblank_present,
    // and the result can be asked for only after that.
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    sdl_vblank_present();
    ASSERT_EQ(present_shot_last_ok(), 1);
    int iw = 0, ih = 0, n = 0;
    uint8_t* px = stbi_load(path.c_str(), &iw, &ih, &n, 3);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(iw, 640);
    ASSERT_EQ(ih, 480);
    // beyond counts window pixels too far from the reference, edges counts neighbours within one
    // reference pixel that differ.
    int beyond = 0, edges = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // Halving both coordinates finds the reference pixel: window pixel (35, 21) belongs to
            // (17, 10), the triangle's first vertex.
            const uint32_t want = ref[(size_t)(y / 2) * 320 + x / 2];
            const uint8_t* g = px + ((size_t)y * 640 + x) * 3;
            const int dr = std::abs(g[0] - (int)((want >> 16) & 0xFF)), dg = std::abs(g[1] - (int)((want >> 8) & 0xFF)),
                      db = std::abs(g[2] - (int)(want & 0xFF));
            // A 5-bit channel shifted up to eight bits moves in steps of 8, so this lets one step
            // of rounding pass and counts anything more.
            if (dr > 8 || dg > 8 || db > 8) ++beyond;
            // Two window pixels of one 1x pixel that differ: detail finer than the 1x picture.
            if ((x & 1) && std::memcmp(g, g - 3, 3) != 0) ++edges;
        }
    // Only scale 1 can be held to the reference, since finer edges rightly differ from it. The
    // larger scales must instead show detail inside the 2x2 blocks, which an enlarged 1x picture
    // would not have.
    if (scale == 1) {
        EXPECT_EQ(beyond, 0) << "1x is the software picture within one step";
        EXPECT_EQ(edges, 0);
    } else {
        EXPECT_GT(edges, 100) << "the scaled picture has sub-pixel edges";
    }
    stbi_image_free(px);
    std::remove(path.c_str());
}

// At 2 the 320 columns make 640, one for each window pixel; at 4 they make 1280, which the present
// has to reduce.
INSTANTIATE_TEST_SUITE_P(Scales, GlPresent, ::testing::Values(1, 2, 4));

// A plugin's bezel artwork: a PNG written by Python's zlib and struct, named relative to the runtime
// directory, loaded once the context is up and drawn in the margins the picture leaves, top row at
// the top; a file that does not decode is reported and leaves none.
TEST_F(GlPresent, ThePluginsBezelArtworkFillsTheMarginsAroundThePicture) {
    // Checked before any directory, window or global is touched, so a skip leaves nothing behind.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("quenvar_bezel_" + std::to_string(getpid()));
    fs::create_directories(dir / "art");
    {
        // The inner block closes the stream, which puts the script on disk before Python is
        // started on it.
        std::ofstream script(dir / "png.py");
        // The image is 2x2 in 8-bit RGB, each row led by a zero filter byte: green and blue above,
        // yellow and white below. Four different corners make a picture flipped either way show up
        // in the probes.
        script << "import struct, sys, zlib\n"
                  "def chunk(kind, data):\n"
                  "    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))\n"
                  "rows = [(0, 255, 0, 0, 0, 255), (255, 255, 0, 255, 255, 255)]\n"
                  "raw = b''.join(b'\\x00' + bytes(r) for r in rows)\n"
                  "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 2, 0, 0, 0))\n"
                  "png += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')\n"
                  "open(sys.argv[1], 'wb').write(png)\n";
    }
    ASSERT_EQ(std::system(("python3 " + (dir / "png.py").string() + " " + (dir / "art" / "bezel.png").string()).c_str()), 0);
    std::ofstream(dir / "art" / "broken.png") << "not an image";
    // Nothing is created under this name; it serves to give the directory against which the
    // relative artwork paths are resolved.
    const std::string argv0 = (dir / "quenvar").string();

    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    g_headless = false;
    g_video_aa = 0;
    gr_set_backend(GR_KIND_OPENGL);
    start_display();
    gr_set_scale(1);
    ASSERT_NE(present_create_window("Quenvar bezel test", 640, true, nullptr), nullptr) << SDL_GetError();
    ASSERT_EQ(gl_renderer_init_context(sdl_window), 1);
    g_gl_active = true;
    // A 4:3 picture in 960x480 is 640 wide, which leaves margins of 160 columns on each side for
    // the artwork.
    SDL_SetWindowSize(sdl_window, 960, 480);

    // The setter accepts the path without regard to whether the file decodes; the failure shows up
    // only when the presentation is applied.
    ASSERT_EQ(psx_mod_set_bezel_artwork("art/broken.png"), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(QuenvarV4::apply_session_mod_presentation(argv0.c_str()));
    // rfind with position 0 tests for a prefix: the message must start with this text, and the
    // decoder's reason after it is left open.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("quenvar: bezel artwork not loaded: " +
                                                               (dir / "art" / "broken.png").string() + ": ",
                                                           0),
              0u);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);

    ASSERT_EQ(psx_mod_set_bezel_artwork("art/bezel.png"), 1);
    ASSERT_EQ(psx_mod_set_frame_interpolation_source(1), 1);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(QuenvarV4::apply_session_mod_presentation(argv0.c_str()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("quenvar: bezel artwork 2x2 from " + (dir / "art" / "bezel.png").string() + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    // Starts at -1, so the 1 expected below can only have been written by the call.
    int32_t source = -1;
    uint32_t period = 0;
    uint64_t captures = 0, duplicates = 0;
    gl_renderer_interpolation_source_diag(&source, &period, &captures, &duplicates);
    EXPECT_EQ(source, 1) << "the interpolation source reaches the renderer with the bezel";

    const std::string shot = (dir / "shot.png").string();
    draw_scene(7);
    sdl_vblank_present();  // the first present after the resize meets the drawable's new size
    draw_scene(7);
    // Requested after the first present, else that one would take the shot while the resize was
    // still being met.
    ASSERT_EQ(present_shot_request(shot.c_str()), 1);
    sdl_vblank_present();
    ASSERT_EQ(present_shot_last_ok(), 1);
    int iw = 0, ih = 0, n = 0;
    uint8_t* px = stbi_load(shot.c_str(), &iw, &ih, &n, 3);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(iw, 960);
    ASSERT_EQ(ih, 480);
    struct Probe {
        int x, y;
        uint8_t r, g, b;
    };
    // Each probe lies 8 pixels in from a corner (951 = 959 - 8, 471 = 479 - 8), well inside the
    // 160-column margins. Row 0 of the PNG is the top, so green and blue must be found there.
    for (const Probe& p : {Probe{8, 8, 0, 255, 0}, Probe{951, 8, 0, 0, 255}, Probe{8, 471, 255, 255, 0},
                           Probe{951, 471, 255, 255, 255}}) {
        const uint8_t* g = px + ((size_t)p.y * iw + p.x) * 3;
        EXPECT_NEAR(g[0], p.r, 2) << p.x << "," << p.y;
        EXPECT_NEAR(g[1], p.g, 2) << p.x << "," << p.y;
        EXPECT_NEAR(g[2], p.b, 2) << p.x << "," << p.y;
    }
    stbi_image_free(px);
    // TearDown does not reset these two globals; left set, they would carry a path in the removed
    // directory into later tests.
    g_bezel_path[0] = '\0';
    g_frame_interpolation_source = 0;
    fs::remove_all(dir);
}

// Once per VBlank the presenter has the renderer upload what the CPU wrote to VRAM, even when the
// frame shows nothing (the display is off) and no present reads the surface.
TEST_F(GlPresent, EachVBlankUploadsTheCpuWritesEvenWithTheDisplayOff) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    g_headless = false;
    gr_set_backend(GR_KIND_OPENGL);
    start_display();
    // Has to follow start_display, which ends by turning the display on.
    gpu_write_gp1(0x03000001u);  // display off
    ASSERT_NE(present_create_window("Quenvar GL test", 640, true, nullptr), nullptr) << SDL_GetError();
    ASSERT_EQ(gl_renderer_init_context(sdl_window), 1);
    g_gl_active = true;
    // A write from the CPU side, not a drawing command: red and blue full, green zero. It only
    // joins the upload queue, which the count of 1 below confirms before any VBlank has run.
    gr_vram_write(5, 7, 0x7C1F);
    int32_t uploads[5] = {};
    gl_renderer_diag(nullptr, uploads, nullptr);
    ASSERT_EQ(uploads[0], 1) << "the write waits in the upload queue";
    // Taken before the presents, so the later comparison proves that they went through the
    // display-off path and not through an ordinary present.
    const uint64_t blanks = presenter_blank_frames();
    sdl_vblank_present();
    sdl_vblank_present();
    EXPECT_GT(presenter_blank_frames(), blanks) << "the VBlanks showed the display as off";
    gl_renderer_diag(nullptr, uploads, nullptr);
    EXPECT_EQ(uploads[0], 0) << "the VBlank uploaded it";
    uint32_t rgba = 0;
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_hr_fbo);
    // VRAM coordinates are multiplied by the scale to reach the surface. Red comes back in the
    // lowest byte, and a full 5-bit 31 reads as 31 x 8 = 0xF8; the mask drops alpha.
    glReadPixels(5 * gr_scale(), 7 * gr_scale(), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &rgba);
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(rgba & 0xFFFFFF, 0xF800F8u) << "the surface holds the written pixel";
}

// The hold of the last present (shown while the rewind browser or a netplay wait pauses the game) is
// the window the present left, although it is drawn only once something would change the shown
// rectangle, or when it is shown. Every way the renderer writes the surface lands after the present,
// then the hold is shown: its picture must be the present's, and the surface must be what the software
// rasterizer makes of the same drawing.
TEST_F(GlRenderer, TheHeldPictureIsTheShownOneWhateverChangesTheSurfaceAfterwards) {
    using Change = void (*)(const GrBackend&);
    // The change takes the backend as an argument so that the same drawing can run on the software
    // reference and on OpenGL.
    struct Case {
        const char* name;
        int win_w, win_h, smooth;
        Change change;
    };
    static const uint16_t block[16 * 16] = {0x1234, 0x7C00, 0x03E0, 0x801F};
    // The fill at (1000, 500) runs past both edges: 24 of its 48 columns and 8 of its 20 rows wrap
    // round, so its corner lands at 0,0 inside the picture.
    const Case cases[] = {
        {"nothing", 640, 480, 0, [](const GrBackend&) {}},
        {"a fill over the picture", 640, 480, 0, [](const GrBackend& b) { b.fill_rect(100, 96, 48, 40, 0x7C00); }},
        {"a fill round the edges of VRAM", 640, 480, 0,
         [](const GrBackend& b) { b.fill_rect(1000, 500, 48, 20, 0x03FF); }},
        {"a copy into the picture", 640, 480, 0, [](const GrBackend& b) { b.copy_rect(600, 0, 10, 10, 40, 40); }},
        {"a shaded triangle", 800, 480, 0,
         [](const GrBackend& b) { b.draw_gouraud_triangle(0, 0, 0x001F, 300, 20, 0x7C00, 40, 230, 0x03E0); }},
        {"a textured rectangle", 640, 480, 1,
         [](const GrBackend& b) { b.draw_textured_rect(20, 20, 64, 64, 0, 0, 0, 480, 1 | 2 << 7); }},
        {"a CPU write", 800, 480, 1, [](const GrBackend& b) { b.vram_transfer_in(50, 50, 16, 16, block); }},
        {"the surface rescaled", 640, 480, 0,
         [](const GrBackend& b) {
             // Rescaling exists for the OpenGL surface alone. The reference stays as the scene
             // left it, so the surface read back must be unchanged too.
             if (&b == &GL_BACKEND) {
                 ASSERT_TRUE(surfaces_rescale(2));
             }
         }},
        {"only pixels beside the picture", 640, 480, 0,
         [](const GrBackend& b) { b.fill_rect(600, 300, 40, 40, 0x7FFF); }},
    };
    auto scene = [](const GrBackend& b) {
        b.set_draw_area(0, 0, 1023, 511);
        b.fill_rect(0, 0, 320, 240, 0x2108);
        // Lies beside the 320x240 picture and gives the copy case its source, the 40x40 block at
        // (600, 0).
        b.fill_rect(600, 0, 64, 64, 0x5294);
        b.draw_gouraud_triangle(10, 10, 0x7FFF, 310, 30, 0x001F, 160, 230, 0x7C1F);
        b.draw_flat_rect(200, 150, 60, 40, 0x03E0);
    };
    const std::string dir = ::testing::TempDir() + "quenvar_hold_" + std::to_string(getpid());
    for (const Case& c : cases) {
        ASSERT_TRUE(start(1, c.win_w, c.win_h)) << init_log;
        // Gives neighbouring words different values (0, 316, 632 for the first three), so pixels
        // lost or moved by an upload or a wrap show up in the comparison.
        for (int i = 0; i < 1024 * 512; ++i) vram[(size_t)i] = (uint16_t)(i * 0x9E37u >> 7);
        std::vector<uint16_t> ref = vram;
        // The software rasterizer draws straight into ref, which therefore ends up holding the
        // expected VRAM, change included. OpenGL gets the untouched vram by upload below.
        SW_BACKEND.init(ref.data());
        scene(SW_BACKEND);
        c.change(SW_BACKEND);
        GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, vram.data());
        scene(GL_BACKEND);
        const std::string shown = dir + "_shown.png", held = dir + "_held.png";
        ASSERT_EQ(present_shot_request(shown.c_str()), 1);
        gl_renderer_present_vram(0, 0, 320, 240, c.smooth, 0);
        // The change must come between the present and the hold: a hold copied too late would show
        // it, one copied in time shows the window as presented.
        c.change(GL_BACKEND);
        EXPECT_EQ(read_back(), ref) << c.name << ": the surface after the change";
        ASSERT_EQ(present_shot_request(held.c_str()), 1);
        ASSERT_EQ(gl_renderer_present_hold_last(), 1) << c.name;
        int w[2] = {}, h[2] = {}, n = 0;
        uint8_t* a = stbi_load(shown.c_str(), &w[0], &h[0], &n, 3);
        uint8_t* b = stbi_load(held.c_str(), &w[1], &h[1], &n, 3);
        std::remove(shown.c_str());
        std::remove(held.c_str());
        ASSERT_NE(a, nullptr) << c.name;
        ASSERT_NE(b, nullptr) << c.name;
        ASSERT_EQ(w[0], c.win_w);
        ASSERT_EQ(w[1], w[0]);
        ASSERT_EQ(h[1], h[0]);
        size_t differ = 0;
        // No tolerance here: both shots come from the same renderer and window size, so one
        // differing byte means the hold is not the present's picture.
        for (size_t i = 0; i < (size_t)w[0] * h[0] * 3; ++i) differ += a[i] != b[i];
        EXPECT_EQ(differ, 0u) << c.name << ": the held picture against the shown one";
        stbi_image_free(a);
        stbi_image_free(b);
        // Each case starts its own window and context, so each is torn down by hand. The test
        // framework calls TearDown once more after the body, so it has to bear a repeated call.
        TearDown();
    }
}
