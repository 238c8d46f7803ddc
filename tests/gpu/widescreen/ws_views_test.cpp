// Native-wide views from a game's camera and level bounds, and host-arena packet recognition.
#include <cstring>

#include "core/bus/memory.h"
#include "gpu/gpu_internal.h"
#include "gpu/widescreen/views/views.h"
#include "gpu/widescreen_hooks.h"
#include "ws_fixture.h"

namespace {

// Checks how much extra level a widened picture shows on each side of the guest's camera, and
// which GP0 command addresses count as packets of the host arena. The fixture writes a camera
// position, two bounds and an active byte into guest RAM, and the tests give the view code those
// four addresses and read back the view it works out. Anchor, arena and aspect live outside the
// fixture object, so TearDown puts them back for the next test.
constexpr uint32_t kCam = 0x80000400u, kMin = 0x80000402u, kMax = 0x80000404u, kActive = 0x80000406u;

class WsViews : public WsEngine {
protected:
    void SetUp() override {
        WsEngine::SetUp();
        // Sixteen bytes cover the three halfwords and the active byte, so a test starts with
        // camera 0, bounds 0..0 and the active byte off.
        std::memset(g_psx_ram + 0x400, 0, 16);
        gpu_core::g.gp0_cmd_source_addr = 0xFFFFFFFFu;
    }
    void TearDown() override {
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        gpu_ws_bg2d_set_host_arena(0, 0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
    }
    // The mask turns a guest address into an offset in the 2 MB of RAM: 0x80000402 becomes 0x402.
    static void half(uint32_t a, int16_t v) { std::memcpy(g_psx_ram + (a & 0x1FFFFF), &v, 2); }
    static void camera(int16_t c, int16_t lo, int16_t hi, uint8_t active = 1) {
        half(kCam, c);
        half(kMin, lo);
        half(kMax, hi);
        g_psx_ram[kActive & 0x1FFFFF] = active;
    }
};

TEST_F(WsViews, RevealFollowsTheCameraAndTheLevelBounds) {
    widened(16, 9, 2);
    gpu_ws_set_view_anchor(kCam, kMin, kMax, kActive);
    ASSERT_EQ(ws_nw_configured_offset(), 53);
    EXPECT_EQ(psx_ws_x_margin(), 106) << "a view camera doubles the cull margin";
    // In these rows shift is left + pad_left - 53. In the narrow level the camera has 10 pixels
    // behind it and 20 ahead, so 106 - 30 = 76 pixels have nothing to show and are split 38 and
    // 38, and shift is 10 + 38 - 53 = -5.
    const struct {
        int16_t c, lo, hi;
        uint8_t active;
        WsView want;
    } cases[] = {
        {1000, 1000, 5000, 1, {0, 106, -53, 0, 0}},  // at the left bound
        {1020, 1000, 5000, 1, {20, 86, -33, 0, 0}},
        {1010, 1000, 1030, 1, {10, 20, -5, 38, 38}},  // a level only 30 pixels wider than the screen
        {5000, 1000, 5000, 1, {106, 0, 53, 0, 0}},  // at the right bound
        {3000, 1000, 5000, 0, {53, 53, 0, 0, 0}},   // active byte 0: centred
        {900, 1000, 5000, 1, {53, 53, 0, 0, 0}},    // camera outside the bounds
    };
    for (const auto& c : cases) {
        camera(c.c, c.lo, c.hi, c.active);
        ws_view_sample();
        WsView v{};
        ws_view_current(&v);
        EXPECT_EQ(v.left, c.want.left) << c.c;
        EXPECT_EQ(v.right, c.want.right) << c.c;
        EXPECT_EQ(v.shift, c.want.shift) << c.c;
        EXPECT_EQ(v.pad_left, c.want.pad_left) << c.c;
        EXPECT_EQ(v.pad_right, c.want.pad_right) << c.c;
        // Whatever the bounds allow, reveal and padding together fill exactly the added width.
        EXPECT_EQ(v.left + v.right + v.pad_left + v.pad_right, 106) << c.c;
    }
    // The override replaces the guest's bounds; the debug record shows the view of the frame.
    camera(1000, 0, 0);
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 1000, 5000), 1);
    // There is no ws_view_sample call on this path: the new frame number is all that separates the
    // override from the read.
    ++s_frame_count;
    GpuWsDebug d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.view_left, 0);
    EXPECT_EQ(d.view_right, 106);
    EXPECT_EQ(d.view_shift, -53);
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 10, 5), 0) << "max below min";
}

TEST_F(WsViews, WideDisplayModesKeepNoViews) {
    gpu_write_gp1(0x08000002u);  // 512 wide
    widened(16, 9, 2);
    gpu_ws_set_view_anchor(kCam, kMin, kMax, kActive);
    // The same camera and bounds give left 0 and right 106 in the test above.
    camera(1000, 1000, 5000);
    WsView v{};
    ws_view_current(&v);
    EXPECT_EQ(v.left, v.right) << "centred";
    EXPECT_EQ(v.shift, 0);
}

TEST_F(WsViews, HostArenaPacketsAreRecognisedByRecordAndMarker) {
    const uint32_t base = 0x80100000u;
    const uint32_t marker = 0x4B514247u, marker1 = marker + 1;
    // Records are 32 bytes with the marker in the last word. Record 1 carries the marker, record 2
    // the marker plus one, and record 3 a zero word that must not match.
    std::memcpy(g_psx_ram + 0x100000 + 32 + 28, &marker, 4);
    std::memcpy(g_psx_ram + 0x100000 + 64 + 28, &marker1, 4);
    std::memset(g_psx_ram + 0x100000 + 96 + 28, 0, 4);
    const struct {
        uint32_t src;
        uint32_t want;
    } cases[] = {
        {base + 36, 0x00100020u}, {base + 68, 0x00100040u}, {base + 38, 0}, {base + 100, 0}, {base + 4 + 4096, 0},
    };
    gpu_ws_bg2d_set_host_arena(base + 8, 4096);
    gpu_core::g.gp0_cmd_source_addr = base + 36;
    EXPECT_EQ(ws_bg2d_host_packet(), 0u) << "an unaligned base disables the arena";
    gpu_ws_bg2d_set_host_arena(base, 4096);
    // A match needs an address 4 bytes into a marked record and yields the record's physical
    // start: base + 36 gives 0x00100020. Offset 38 is misaligned, 100 falls in the unmarked
    // record, and 4096 + 4 lies past the arena's end.
    for (const auto& c : cases) {
        gpu_core::g.gp0_cmd_source_addr = c.src;
        EXPECT_EQ(ws_bg2d_host_packet(), c.want) << std::hex << c.src;
    }
}

}  // namespace
