// Render transactions on a booted machine with the OpenGL renderer, verification on: callbacks that
// keep, discard, touch guarded devices, write VRAM outside the pass rectangle or never return all
// leave the machine as it was; stereo pairs, RGBA captures and netplay local views built on them.
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "booted_machine.h"
#include "core/timing/clock.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/hooks/mod_hooks.h"
#include "debug/recorders/present_shot.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "mod_system/services/host_services.h"
#include "render_gl/passes/interp.h"
#include "render_gl/passes/gen.h"
#include "render_gl/passes/surface.h"
#include "render_gl/passes/stereo.h"
#include "render_gl/passes/txn.h"
#include "render_gl/passes/txn_hooks.h"
#include "runtime_code/overlays/loader.h"

namespace {

// Read once by the renderer and the transaction: set before anything runs, in the child under Xvfb too.
const bool kVerify = (setenv("PSX_RENDER_PASS_VERIFY", "1", 1), true);

constexpr uint32_t kLoop = 0x80010000u;  // "j kLoop; nop": a guest loop that never ends
// Colours are 15-bit VRAM values with red in the low five bits, green in the next five and blue in
// the five above, so 0x7C00 elsewhere in these tests is full blue.
constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0;

// Hashes byte by byte, xor first and then multiply, so both the values and their order count. The
// digests are compared with each other inside one run and are not stored. With n == 0 the seed
// itself comes back.
uint64_t fnv(const void* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    return h;
}

// RAM and VRAM are held as digests, which keeps a snapshot small: a mismatch tells which memory
// changed but not where. The CPU state is a full copy.
struct Machine {
    uint64_t ram, vram, cycle;
    CPUState cpu;
};

// Gives each test a freshly booted machine, a GL context on its own window and a VRAM filled with
// green. The tests then compare snapshot() and stats() taken before and after a transaction.
class Txn : public ::testing::Test {
protected:
    CPUState cpu{};
    SDL_Window* window = nullptr;
    // Scratch buffer for snapshot(), one 16-bit value per VRAM pixel. Each snapshot overwrites it,
    // so keep the digest and not a reference to this.
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);

    // The window has to exist before the context is made on it, and the context before the first
    // GL fill. An ASSERT that fails here leaves at once, yet googletest still calls TearDown,
    // which is why that one tests the window pointer.
    void SetUp() override {
        ASSERT_TRUE(kVerify);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_TRUE(boot_machine(cpu));
        gr_set_backend(GR_KIND_OPENGL);
        gr_init(gpu_get_vram());
        gr_set_scale(1);
        // 640 x 480 is twice the 320 x 240 display in both directions. Frame::red and Frame::green
        // rely on that factor of two.
        window = gl_test_window(640, 480);
        ASSERT_NE(window, nullptr);
        testing::internal::CaptureStdout();
        ASSERT_EQ(gl_renderer_init_context(window), 1);
        testing::internal::GetCapturedStdout();
        render_pass_reset_session();
        uint8_t* ram = memory_get_ram_ptr();
        // Encodes the jump: 0x80010000 without its top four bits is 0x00010000, shifted right by
        // two is 0x4000, so the word is 0x08004000. The zero word after it is the nop in the
        // branch delay slot.
        const uint32_t loop[2] = {0x08000000u | ((kLoop & 0x0FFFFFFFu) >> 2), 0};
        // The mask turns the guest address into an offset within the 2 MiB of main RAM, here
        // 0x10000.
        std::memcpy(ram + (kLoop & 0x1FFFFF), loop, sizeof loop);
        // A known green background, so that a red or blue pixel left behind by a callback changes
        // the VRAM digest.
        GL_BACKEND.fill_rect(0, 0, 1024, 512, kGreen);
    }
    // The renderer goes down while its window still exists, and the software backend is selected
    // again because the backend choice is global and would outlast this test.
    void TearDown() override {
        gl_renderer_shutdown();
        if (window) SDL_DestroyWindow(window);
        gr_set_backend(GR_KIND_SOFTWARE);
    }
    // VRAM is read through the active backend, so what was drawn with GL is in the digest. The
    // hash covers 1024 x 512 pixels of two bytes, 1048576 bytes. RAM is read directly from the
    // machine's memory.
    Machine snapshot() {
        gr_vram_transfer_out(0, 0, 1024, 512, vram.data());
        return Machine{fnv(memory_get_ram_ptr(), memory_get_ram_bytes()), fnv(vram.data(), vram.size() * 2),
                       psx_get_cycle_count(), cpu};
    }
    RenderPassStats stats() {
        RenderPassStats s{};
        render_pass_get_stats(&s);
        return s;
    }
};

// The leading 16 is the record's size; the request test shows that 12 is refused. The default
// rectangle covers x 64 to 191 and y 64 to 127, which the drawing callbacks and kView are matched
// to.
PsxRenderPassRequest eye_request(uint16_t x = 64, uint16_t y = 64, uint16_t w = 128, uint16_t h = 64) {
    return PsxRenderPassRequest{16, 0, x, y, w, h};
}

// Touches one of each thing a snapshot compares: a RAM word, a CPU register and VRAM. The fill
// covers x 80 to 111 and y 80 to 95, well inside eye_request()'s default rectangle.
int draw_inside(CPUState* cpu, void*, uint32_t) {
    cpu->write_word(0x80020000, 0xDEADBEEF);
    cpu->gpr[4] = 0x1234;
    GL_BACKEND.fill_rect(80, 80, 32, 16, kRed);
    return 1;
}
// Returns 0 after writing RAM, so the rollback is exercised without a fault: the result is 0 but
// the abort counter must not move.
int discard(CPUState* cpu, void*, uint32_t) {
    cpu->write_word(0x80020004, 1);
    return 0;
}
int read_cdrom(CPUState* cpu, void*, uint32_t) {
    cpu->read_byte(0x1F801800);
    return 1;  // never reached: the read leaves the callback
}
// A write to a sound register, unlike the CD-ROM read, does not end the pass. The write is dropped
// and counted in dropped[0], and the callback goes on to return 1.
int write_spu(CPUState* cpu, void*, uint32_t) {
    cpu->write_half(0x1F801D80, 0x3FFF);
    return 1;
}
// The top byte of a GP1 word is the command: 0x04 sets the DMA direction, here to 2. The case
// table expects it to be kept without counting as a dropped GPU write.
int gp1_direction(CPUState* cpu, void*, uint32_t) {
    cpu->write_word(0x1F801814, 0x04000002);
    return 1;
}
// GP1 command 0x08 sets the display mode. Unlike the DMA direction it is expected to be counted in
// dropped[4], while the pass itself is still kept.
int gp1_display_mode(CPUState* cpu, void*, uint32_t) {
    cpu->write_word(0x1F801814, 0x08000001);
    return 1;
}
// The fill spans x 180 to 219, so 12 columns lie inside the rectangle and 28 beyond it. The part
// outside has to be journaled so that it can be undone, which is the one journal entry the case
// expects.
int fill_across_edge(CPUState*, void*, uint32_t) {
    GL_BACKEND.fill_rect(180, 70, 40, 8, kRed);  // the pass rect ends at x = 192
    return 1;
}
// The outer loop keeps the callback from returning even if a span comes back. The way out is the
// guest-cycle watchdog, which unwinds past this function, so there is no return statement to
// reach.
int endless(CPUState* cpu, void*, uint32_t) {
    for (;;) psx_mod_run_guest_span(cpu, kLoop, kLoop + 0x100);
}

TEST_F(Txn, EveryPassKeptOrAbortedLeavesTheMachineAsItWas) {
    // The expected counters are increases caused by one transaction. A result of 0 is not the same
    // as an abort: the discarding callback gives 0 with aborted at 0, while the CD-ROM read and
    // the endless loop give 0 with aborted at 1.
    struct Case {
        const char* what;
        PsxRenderPassFn fn;
        int result;
        uint64_t aborted, device_reads, watchdog, spu, gpu, journaled;
    };
    const Case cases[] = {
        {"draws inside and keeps", draw_inside, 1, 0, 0, 0, 0, 0, 0},
        {"discards", discard, 0, 0, 0, 0, 0, 0, 0},
        {"reads a CD-ROM register", read_cdrom, 0, 1, 1, 0, 0, 0, 0},
        {"writes an SPU register", write_spu, 1, 0, 0, 0, 1, 0, 0},
        {"sets the DMA direction", gp1_direction, 1, 0, 0, 0, 0, 0, 0},
        {"sets the display mode", gp1_display_mode, 1, 0, 0, 0, 0, 1, 0},
        {"fills across the edge", fill_across_edge, 1, 0, 0, 0, 0, 0, 1},
        {"never returns", endless, 0, 1, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // All baselines are taken again for each case, because the statistics keep counting over
        // the whole loop and a shared baseline would add up the earlier cases.
        const Machine before = snapshot();
        const RenderPassStats s0 = stats();
        const uint64_t journaled0 = gl_renderer_pass_journaled();
        const PsxRenderPassRequest r = eye_request();
        // The rollback messages go to stderr. Capturing them keeps the test output short and lets
        // the checks below search the text.
        testing::internal::CaptureStderr();
        EXPECT_EQ(render_transaction(&cpu, &r, c.fn, nullptr, RENDER_TXN_LEFT_EYE), c.result) << c.what;
        const std::string log = testing::internal::GetCapturedStderr();
        const RenderPassStats s1 = stats();
        const Machine after = snapshot();
        EXPECT_EQ(after.ram, before.ram) << c.what;
        EXPECT_EQ(after.vram, before.vram) << c.what;
        EXPECT_EQ(after.cycle, before.cycle) << c.what;
        // Compares the general registers, not the whole CPUState. draw_inside sets gpr[4], so a
        // register file that was not put back shows up here.
        EXPECT_EQ(std::memcmp(after.cpu.gpr, before.cpu.gpr, sizeof cpu.gpr), 0) << c.what;
        // One verification for each transaction, whether it was kept, discarded or aborted, so the
        // unchanged mismatch count on the next line cannot come from a check that did not run.
        EXPECT_EQ(s1.verify_checks - s0.verify_checks, 1u) << c.what;
        EXPECT_EQ(s1.verify_mismatch, s0.verify_mismatch) << c.what << "\n" << log;
        EXPECT_EQ(s1.aborted - s0.aborted, c.aborted) << c.what;
        EXPECT_EQ(s1.device_reads - s0.device_reads, c.device_reads) << c.what;
        EXPECT_EQ(s1.watchdog - s0.watchdog, c.watchdog) << c.what;
        EXPECT_EQ(s1.dropped[0] - s0.dropped[0], c.spu) << c.what;
        EXPECT_EQ(s1.dropped[4] - s0.dropped[4], c.gpu) << c.what;
        EXPECT_EQ(gl_renderer_pass_journaled() - journaled0, c.journaled) << c.what;
        // The watchdog fires some way past its limit, since the count is not tested after every
        // single cycle. The overrun may be up to 16384 guest cycles, and the last count must
        // really be above the limit.
        if (c.watchdog) {
            EXPECT_GT(s1.guest_cycles_last, RENDER_PASS_WATCHDOG_CYCLES) << c.what;
            EXPECT_LE(s1.guest_cycles_last, RENDER_PASS_WATCHDOG_CYCLES + 16384) << c.what;
            EXPECT_NE(log.find("render pass rolled back (guest-cycle watchdog"), std::string::npos) << log;
        }
        if (c.device_reads) {
            EXPECT_EQ(s1.last_device_read, 0x1F801800u);
            EXPECT_NE(log.find("render pass rolled back (read from an uncheckpointed device"), std::string::npos) << log;
        }
    }
    // The two faults are the CD-ROM read and the endless loop. Adding another aborting case to the
    // table raises that number and may change this expectation.
    EXPECT_EQ(stats().disabled, 0) << "two faults do not switch passes off";
    // With no transaction open the span must refuse and return 0. If it ran, this line would hang,
    // because the code at kLoop has no exit and no watchdog would be counting.
    EXPECT_EQ(psx_mod_run_guest_span(&cpu, kLoop, kLoop + 8), 0) << "spans run only inside a pass";
}

TEST_F(Txn, RequestsAndRectanglesAreChecked) {
    struct Case {
        const char* what;
        PsxRenderPassRequest request;
        int32_t kind;
        int result;
        const char* reason;
    };
    // The right and bottom limits are exclusive sums: 1000 + 24 = 1024 and 500 + 12 = 512 are
    // accepted, while 1025 and 513 give "rect_range". A pass refuses phase 0 and phase 65536, the
    // two ends of the 16.16 interval. The local view must stay last, because the check after the
    // loop reads its failure status.
    const Case cases[] = {
        {"ends at the VRAM's right edge", {16, 0, 1000, 0, 24, 16}, RENDER_TXN_LEFT_EYE, 1, nullptr},
        {"ends at the bottom edge", {16, 0, 0, 500, 16, 12}, RENDER_TXN_RIGHT_EYE, 1, nullptr},
        {"one past the right edge", {16, 0, 1000, 0, 25, 16}, RENDER_TXN_LEFT_EYE, 0, "rect_range"},
        {"one past the bottom", {16, 0, 0, 500, 16, 13}, RENDER_TXN_LEFT_EYE, 0, "rect_range"},
        {"zero width", {16, 0, 0, 0, 0, 16}, RENDER_TXN_LEFT_EYE, 0, "arguments"},
        {"short record", {12, 0, 0, 0, 16, 16}, RENDER_TXN_LEFT_EYE, 0, "arguments"},
        {"pass at phase 0", {16, 0, 0, 0, 16, 16}, RENDER_TXN_PASS, 0, "arguments"},
        {"pass at phase 65536", {16, 65536, 0, 0, 16, 16}, RENDER_TXN_PASS, 0, "arguments"},
        {"local view without netplay", {16, 7, 0, 0, 16, 16}, RENDER_TXN_LOCAL_VIEW, 0, "status"},
    };
    for (const Case& c : cases) {
        // draw_inside fills at (80, 80), which lies outside both accepted rectangles. The result
        // is still 1, since writing outside the rectangle does not make a transaction fail.
        EXPECT_EQ(render_transaction(&cpu, &c.request, draw_inside, nullptr, c.kind), c.result) << c.what;
        if (c.reason) {
            const RenderPassStats s = stats();
            // The pointer is checked first so that a missing reason stops the test here with the
            // case's name.
            ASSERT_NE(s.last_failure.reason, nullptr) << c.what;
            EXPECT_STREQ(s.last_failure.reason, c.reason) << c.what;
        }
    }
    EXPECT_EQ(stats().last_failure.status, uint32_t(RENDER_PASS_NOT_ALLOWED)) << "a local view needs a netplay session";
    EXPECT_EQ(psx_mod_render_local_view_status(), uint32_t(RENDER_PASS_NOT_ALLOWED));
    EXPECT_EQ(psx_mod_render_pass_status(), uint32_t(RENDER_PASS_CANNOT)) << "blending is off";
    // The forced refusal is renderer state, so it is switched off again below before anything else
    // asks for a status.
    EXPECT_EQ(gl_renderer_pass_force_refuse(1), 1);
    EXPECT_EQ(psx_mod_render_stereo_status(), uint32_t(RENDER_PASS_REFUSES));
    gl_renderer_pass_force_refuse(0);
}

// Eye 0 is green and eye 1 is red, so a picture tells which eye it came from. The 8 x 8 blue
// marker in the top left corner shows whether rows come back in the right order.
int eye_colour(CPUState*, void*, uint32_t eye) {
    GL_BACKEND.fill_rect(64, 64, 128, 64, eye ? kRed : kGreen);
    GL_BACKEND.fill_rect(64, 64, 8, 8, 0x7C00);
    return 1;
}

TEST_F(Txn, StereoPairsAndCaptures) {
    StereoStats s{};
    // The field alpha_q16 carries the allowance for a stereo request. Both 0 and 9 are refused as
    // "arguments", while the 2 used below is accepted.
    for (uint32_t allowance : {0u, 9u}) {
        PsxRenderPassRequest r = eye_request();
        r.alpha_q16 = allowance;
        EXPECT_EQ(psx_mod_render_stereo(&cpu, &r, eye_colour, nullptr), 0) << allowance;
        render_stereo_get_stats(&s);
        EXPECT_STREQ(s.last_failure, "arguments") << allowance;
    }
    PsxRenderPassRequest r = eye_request();
    r.alpha_q16 = 2;
    const Machine before = snapshot();
    const int published = psx_mod_render_stereo(&cpu, &r, eye_colour, nullptr);
    render_stereo_get_stats(&s);
    ASSERT_EQ(published, 1) << (s.last_failure ? s.last_failure : "") << " at eye " << s.last_eye;
    EXPECT_EQ(s.pairs, 1u);
    EXPECT_EQ(s.eye_cycles[0], s.eye_cycles[1]) << "both eyes start from the same checkpoint";
    // The callback paints the two eyes in different colours, so equal digests mean that the digest
    // does not depend on the drawn picture. The next check rules out that both are equal merely
    // because no digest was made.
    EXPECT_EQ(s.eye_hashes[0], s.eye_hashes[1]);
    EXPECT_NE(s.eye_hashes[0], 0u) << "verification digests each eye";
    EXPECT_EQ(snapshot().vram, before.vram);
    StereoDiag d{};
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 1u);
    // The pair the renderer holds must be the one the stereo call has just reported, so the
    // statistics and the shown images cannot drift apart unnoticed.
    EXPECT_EQ(d.pair_id, s.last_pair_id);
    EXPECT_EQ(d.width, 128u);

    // A capture: the drawn rectangle comes back as RGBA from its top row; one byte short is refused.
    std::vector<uint8_t> out(128 * 64 * 4);
    // The buffer holds 128 x 64 x 4 = 32768 bytes and the first call claims 32767, so it must be
    // refused. The second call passes the true size.
    EXPECT_EQ(psx_mod_render_capture_rgba(&cpu, &r, eye_colour, nullptr, out.data(), uint32_t(out.size() - 1)), 0);
    ASSERT_EQ(psx_mod_render_capture_rgba(&cpu, &r, eye_colour, nullptr, out.data(), uint32_t(out.size())), 1);
    // Offset 2 is the blue byte of the first RGBA pixel. The limits 200 and 50 leave room for how
    // a five-bit channel is widened to eight bits. If the rows were upside down, this pixel would
    // be green and the check would fail.
    EXPECT_GT(out[0 * 4 + 2], 200) << "blue marker at the top left";
    EXPECT_LT(out[0 * 4 + 0], 50);
    // Row 32, column 64 of the 128-pixel-wide capture: (32 x 128 + 64) x 4 = 16640. That is clear
    // of the marker, and green there means the callback ran as eye 0.
    const size_t mid = (32 * 128 + 64) * 4;
    EXPECT_GT(out[mid + 1], 200) << "left eye green";
    StereoDiag after{};
    gl_renderer_stereo_diag(&after);
    EXPECT_EQ(after.pair_id, d.pair_id) << "a capture leaves the shown pair alone";

    // Eyes staged at different sizes are not published as a pair.
    gl_renderer_stereo_stage_reset();
    // Two eyes of 64 x 32 and 32 x 32 are staged by hand, after the reset has removed anything
    // staged before. Both captures succeed, so the refusal comes from the publish step.
    ASSERT_TRUE(glr::pass_stereo_capture_eye(0, 0, 0, 64, 32));
    ASSERT_TRUE(glr::pass_stereo_capture_eye(1, 0, 0, 32, 32));
    const int32_t views[2][3] = {};
    EXPECT_EQ(gl_renderer_stereo_publish(99, 0, views), 0);
    // A pair stays fresh for 24 periods, limit included: with a period of 500, a pair from 1000 is
    // still fresh at 13000 and stale at 13001.
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1000 + 24 * 500, 500), 1);
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1001 + 24 * 500, 500), 0);
}

}  // namespace

namespace {

// The phase the last in-between callback was given. The callbacks store it so that a test can
// check it afterwards; it lies strictly between 0 and 65536, where 65536 stands for a whole frame
// interval.
uint32_t g_phase = 0;
int draw_red(CPUState*, void*, uint32_t phase) {
    g_phase = phase;
    GL_BACKEND.fill_rect(0, 0, 320, 240, kRed);
    return 1;
}

// Blending in its hold mode at 120 presents from 60 guest frames: a frame driver's pass opens a
// generation, the next guest frame promotes it, and the presents of that interval come from it.
TEST_F(Txn, InBetweenPassesAreShownBetweenGuestFrames) {
    // The setters print to stdout, so the output is captured around them and thrown away.
    testing::internal::CaptureStdout();
    gl_renderer_set_swap_interval(0);
    // 120 presents from 60 guest frames gives two presents for each guest frame, which leaves room
    // for one in-between image.
    gl_renderer_set_interpolation(1, 2, 120.0, 120, 60.0);
    gl_renderer_set_interpolation_source(1);
    testing::internal::GetCapturedStdout();
    // A dozen guest frames first: the first blended present builds its programs and is slow, and the
    // planner keeps two presents' worth of time in reserve.
    for (int f = 0; f < 12; ++f) {
        // The colour alternates so that every frame differs from the one before. A display without
        // changes can be skipped by the presenter, and then the blending would get no new capture.
        GL_BACKEND.fill_rect(0, 0, 320, 240, f & 1 ? kRed : kGreen);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    }
    ASSERT_EQ(psx_mod_render_pass_status(), 0u) << "blending has a capture";
    // A loaded host can fall behind its presents and leave a frame nothing to plan: a few frames more.
    const PsxRenderPassFrameRequest frame{20, 1, 0, 0, 0, 320, 240};
    RenderPassPlanDiag plan{};
    int kept = 0;
    // The planner may turn a pass down when time is short. Each refusal is followed by an ordinary
    // guest frame, which gives it a new interval to plan in; the loop ends at the first kept pass,
    // or after 30 tries with a failure that prints the plan.
    for (int f = 0; f < 30 && !kept; ++f) {
        const Machine before = snapshot();
        kept = psx_mod_render_pass_frame(&cpu, &frame, draw_red, nullptr);
        EXPECT_EQ(snapshot().vram, before.vram) << "a pass leaves VRAM as it was";
        gl_renderer_pass_plan_diag(&plan);
        if (!kept) {
            GL_BACKEND.fill_rect(0, 0, 320, 240, f & 1 ? kRed : kGreen);
            gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        }
    }
    ASSERT_EQ(kept, 1) << "idle " << plan.idle_ms << " ms, presents " << plan.present_ms << " ms, reserve "
                       << plan.present_reserve_ms << " ms, window " << plan.frame_ms << " ms, wanted " << plan.wanted;
    EXPECT_EQ(plan.planned, 1u) << "cold: one pass to measure its cost";
    EXPECT_GT(plan.budget_ms, 0.0) << "the presenter's waits gave credit";
    EXPECT_GT(g_phase, 0u);
    EXPECT_LT(g_phase, 65536u);
    // The interpolation counters run on from the warm-up frames, so the presents of this one
    // interval are the difference between two readings taken around it.
    uint64_t shown0 = 0, shown1 = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &shown0);
    // The guest frame that promotes the generation. Blue differs from the red the pass drew and
    // from both warm-up colours, so the frame counts as changed.
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x7C00);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &shown1);
    PassGenDiag g{};
    gl_renderer_pass_diag(&g);
    EXPECT_EQ(g.promotions, 1u);
    EXPECT_EQ(g.frame_images, 2u) << "image 0 and the pass";
    // Every present of the interval comes from the generation (a late host may have none left to show).
    EXPECT_EQ(g.pass_presents, shown1 - shown0);
    uint64_t bytes = 0;
    EXPECT_EQ(gl_renderer_pass_image_textures(&bytes), 2u);
    // Two images of 320 x 240 pixels at four bytes each: 614400 bytes.
    EXPECT_EQ(bytes, 2u * 320 * 240 * 4);
    gl_renderer_invalidate_present();  // as after a state load
    gl_renderer_pass_diag(&g);
    EXPECT_EQ(g.frame_images, 0u) << "no generation outlives a load";
    testing::internal::CaptureStdout();
    // Puts blending and its source back to off, since both are renderer settings made by this test
    // and not by the fixture.
    gl_renderer_set_interpolation(0, 0, 60.0, 0, 60.0);
    gl_renderer_set_interpolation_source(0);
    testing::internal::GetCapturedStdout();
}

}  // namespace

namespace {

constexpr uint16_t kBlue = 0x7C00;
// The wide picture is the 320 display columns plus a margin of 53 on either side: 320 + 2 x 53 =
// 426.
constexpr int kWideW = 426, kWideM = 53;

// Reads the wide surface that belongs to the given base, all 512 rows of it, which is 426 x 512 =
// 218112 pixels. When the dump gives nothing the result is empty, and two empty results compare
// equal, so the size must be checked once before comparisons mean anything.
std::vector<uint32_t> wide_surface(int base) {
    std::vector<uint32_t> px(size_t(kWideW) * 512);
    int w = 0, h = 0;
    const int n = GL_BACKEND.wide_dump_full(px.data(), 0, &w, &h, base);
    px.resize(n > 0 ? size_t(n) : 0);
    return px;
}

// A guest frame as a native-wide game draws it: the 4:3 picture in VRAM and the side strips in the
// wide surface, which the present shows.
void wide_frame(int f) {
    // Picture and margins take opposite colours, and both swap with each frame, so each frame
    // changes the whole width.
    GL_BACKEND.fill_rect(0, 0, 320, 240, f & 1 ? kRed : kGreen);
    GL_BACKEND.wide_clear_margins(0, 0, 240, f & 1 ? kGreen : kRed, 3);
    gl_renderer_present_wide_fbo(0, 0, 240, 0);
}

// Draws into both places a wide frame lives in: the triangle in the 4:3 picture and blue in the
// margins. Green or red margins before the pass make a margin that was not put back visible.
int draw_wide(CPUState*, void*, uint32_t phase) {
    g_phase = phase;
    GL_BACKEND.draw_flat_triangle(10, 10, 300, 20, 150, 200, kBlue);
    GL_BACKEND.wide_clear_margins(0, 0, 240, kBlue, 3);
    return 1;
}
// The drawing happens before the faulting read, so there is something to undo when the read leaves
// the callback. The return value is not reached.
int draw_wide_then_read_cdrom(CPUState* cpu, void* user, uint32_t phase) {
    draw_wide(cpu, user, phase);
    cpu->read_byte(0x1F801800);
    return 1;
}

// In-between passes over a native-wide present: the image is the wide surface's rows, the generation
// matches the next wide frame, and kept or aborted the pass puts the surface's margins back.
TEST_F(Txn, PassesOverANativeWideFrameCaptureTheWideSurfaceAndPutItBack) {
    testing::internal::CaptureStdout();
    gl_renderer_set_swap_interval(0);
    gl_renderer_set_interpolation(1, 2, 120.0, 120, 60.0);
    gl_renderer_set_interpolation_source(1);
    testing::internal::GetCapturedStdout();
    // Wide mode needs its size, its target and a draw area before the first frame. The draw area's
    // corners are inclusive, so 319 and 239 give the full 320 x 240 that draw_wide's triangle lies
    // in.
    GL_BACKEND.wide_configure(kWideW, kWideM);
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    for (int f = 0; f < 12; ++f) wide_frame(f);
    ASSERT_EQ(psx_mod_render_pass_status(), 0u);
    const PsxRenderPassFrameRequest frame{20, 1, 0, 0, 0, 320, 240};

    // Aborted inside the pass, after drawing into the margins.
    const RenderPassStats s0 = stats();
    // The reference is read again after every extra guest frame in the loop below, so it is the
    // surface just before the attempt that counts.
    std::vector<uint32_t> before = wide_surface(0);
    ASSERT_EQ(before.size(), size_t(kWideW) * 512);
    testing::internal::CaptureStderr();
    // The call returns 0 both when the planner declines and when the pass aborts, so the result
    // cannot tell them apart. The attempt counter can: it moves once a pass has really started,
    // and that ends the loop.
    for (int f = 0; f < 30 && stats().pass_attempts == s0.pass_attempts; ++f) {
        EXPECT_EQ(psx_mod_render_pass_frame(&cpu, &frame, draw_wide_then_read_cdrom, nullptr), 0);
        if (stats().pass_attempts == s0.pass_attempts) {
            wide_frame(f);
            before = wide_surface(0);
        }
    }
    testing::internal::GetCapturedStderr();
    ASSERT_GT(stats().pass_attempts, s0.pass_attempts) << "the planner never planned a pass";
    EXPECT_EQ(stats().aborted - s0.aborted, 1u);
    EXPECT_TRUE(wide_surface(0) == before) << "an aborted pass leaves the wide surface as it was";

    // Kept: the generation holds wide-sized images and the next wide frame promotes it.
    wide_frame(1);
    int kept = 0;
    for (int f = 0; f < 30 && !kept; ++f) {
        // Read before each attempt, because a refused attempt is followed by a new guest frame
        // that changes the surface.
        before = wide_surface(0);
        kept = psx_mod_render_pass_frame(&cpu, &frame, draw_wide, nullptr);
        EXPECT_TRUE(wide_surface(0) == before) << "a kept pass leaves the wide surface as it was";
        if (!kept) wide_frame(f);
    }
    ASSERT_EQ(kept, 1);
    RenderPassBeginDiag d{};
    gl_renderer_pass_begin_diag(&d);
    // The request asks for 320 columns, but over a wide present the pass works on the wide
    // surface, so the recorded width must be 426.
    EXPECT_EQ(d.wide, 1);
    EXPECT_EQ(d.requested_w, kWideW);
    EXPECT_EQ(stats().verify_mismatch, s0.verify_mismatch) << "verification reads the wide rows back too";
    uint64_t bytes = 0;
    const uint32_t images = gl_renderer_pass_image_textures(&bytes);
    EXPECT_GE(images, 2u);
    // An image is 426 x 240 x 4 = 408960 bytes, so two images take 817920. Images of the 4:3 size
    // would give a smaller total.
    EXPECT_EQ(bytes, uint64_t(images) * kWideW * 240 * 4) << "every image holds the wide rows";
    PassGenDiag g0{}, g1{};
    gl_renderer_pass_diag(&g0);
    uint64_t shown0 = 0, shown1 = 0;
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &shown0);
    // The guest frame after the kept pass, which should promote its generation. The readings
    // around it isolate this interval's promotion and presents from earlier ones.
    wide_frame(0);
    gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &shown1);
    gl_renderer_pass_diag(&g1);
    EXPECT_EQ(g1.promotions - g0.promotions, 1u) << "the generation matches the wide frame";
    EXPECT_EQ(g1.frame_images, 2u) << "image 0 and the pass";
    EXPECT_EQ(g1.unmatched, g0.unmatched);
    EXPECT_EQ(g1.pass_presents - g0.pass_presents, shown1 - shown0);

    // Wide mode and blending are both switched off again, because they are renderer state that
    // this test turned on.
    GL_BACKEND.wide_configure(0, 0);
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(0, 0, 60.0, 0, 60.0);
    gl_renderer_set_interpolation_source(0);
    testing::internal::GetCapturedStdout();
}

// ---- host frames the abort skips ----

int g_mod_owner = 0;

// Inside an overlay's native call a mod's function-entry hook makes a host call into guest code
// that never comes back (the host call as the mod runtime's guest call opens it, the guest code as a
// span, which runs interpreted): the watchdog leaves through all three frames at once.
int nested_endless(CPUState* cpu, void*, uint32_t) {
    // Opens three kinds of nesting by hand and closes none of them: the overlay's native depth,
    // the mod entry context and the host call depth. Each is raised by one from its current value,
    // so the repair has to restore what was there and not simply clear it.
    int32_t depth = 0;
    uint32_t entry = 0;
    overlay_loader_native_nesting(&depth, &entry);
    overlay_loader_set_native_nesting(depth + 1, kLoop);
    ModFunctionEntryContext ctx{};
    mod_runtime_function_entry_context_save(&ctx);
    const ModFunctionEntryContext hook{ctx.depth + 1, &g_mod_owner, cpu, 0};
    // The restore call is used here to install a context, one level deeper and with g_mod_owner's
    // address as a recognisable owner.
    mod_runtime_function_entry_context_restore(&hook);
    psx_snapshot_host_call_begin();
    for (;;) psx_mod_run_guest_span(cpu, kLoop, kLoop + 0x100);
}

TEST_F(Txn, AnAbortInsideNestedHostFramesPutsTheirNestingBack) {
    // Baselines for all three nestings, read before the transaction and compared again at the end.
    int32_t depth0 = 0;
    uint32_t entry0 = 0;
    overlay_loader_native_nesting(&depth0, &entry0);
    ModFunctionEntryContext mod0{};
    mod_runtime_function_entry_context_save(&mod0);
    const int host0 = psx_snapshot_host_call_depth();
    const RenderPassStats s0 = stats();
    const Machine before = snapshot();
    const PsxRenderPassRequest r = eye_request();
    testing::internal::CaptureStderr();
    EXPECT_EQ(render_transaction(&cpu, &r, nested_endless, nullptr, RENDER_TXN_LEFT_EYE), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    const RenderPassStats s1 = stats();
    EXPECT_EQ(s1.watchdog - s0.watchdog, 1u);
    // One repair is counted for the abort as a whole, although three nestings are put back.
    EXPECT_EQ(s1.nesting_repairs - s0.nesting_repairs, 1u);
    EXPECT_EQ(s1.verify_mismatch, s0.verify_mismatch) << log;
    // The repair must name what it corrected, so each nesting that nested_endless opened has to
    // appear in the log. The text "0->1" also fixes the host call depth at zero when the pass
    // starts.
    for (const char* item : {"shard stack +1", "mod entries +1", "mod owner", "mod completion context",
                             "host adapter depth 0->1"})
        EXPECT_NE(log.find(item), std::string::npos) << item << "\n" << log;
    // The starting values -1 and 1 are deliberately unlike a clean state, so a query that wrote
    // nothing would not pass for a restored nesting.
    int32_t depth1 = -1;
    uint32_t entry1 = 1;
    overlay_loader_native_nesting(&depth1, &entry1);
    EXPECT_EQ(depth1, depth0);
    EXPECT_EQ(entry1, entry0);
    ModFunctionEntryContext mod1{};
    mod_runtime_function_entry_context_save(&mod1);
    EXPECT_EQ(mod1.depth, mod0.depth);
    EXPECT_EQ(mod1.plugin, mod0.plugin);
    EXPECT_EQ(mod1.context, mod0.context);
    EXPECT_EQ(psx_snapshot_host_call_depth(), host0);
    EXPECT_EQ(snapshot().ram, before.ram);
}

// Scans the symbol file, whose lines hold an address, a type letter and a name, and returns the
// first match. Zero means the name or the file was not found, so callers check for it. The address
// is parsed as 64 bits and cut to 32, which also takes sign-extended addresses.
uint32_t bios_symbol(const char* name) {
    std::ifstream f(QUENVAR_BIOS_SYM_PATH);
    std::string addr, type, n;
    while (f >> addr >> type >> n)
        if (n == name) return uint32_t(std::stoull(addr, nullptr, 16));
    return 0;
}

// The BIOS kernel's drive probe, called as a mod calls a guest function: it polls the CD-ROM drive.
int probe_drive(CPUState* cpu, void*, uint32_t) {
    // The probe reads the drive's registers, so the abort starts inside guest code, several calls
    // below this callback. The transaction is therefore expected to give 0, not the 1 below.
    psx_mod_call_guest(cpu, bios_symbol("k_cd_probe"), 0, 0, 0, 0, 0);
    return 1;
}

// The device-read message names the function the guest was in, one of the BIOS's own; the rollback
// puts the diagnostic's current function back.
TEST_F(Txn, TheDeviceReadMessageNamesTheGuestFunction) {
    // The kernel in RAM, as the BIOS's start copies it from ROM.
    const uint32_t kernel_rom_off = bios_symbol("__kernel_rom_off"), kernel_ram = bios_symbol("__kernel_ram_lo_addr");
    const uint32_t kernel_words = bios_symbol("__kernel_words");
    // Without these checks a missing symbol would copy zero words or call address 0, and the test
    // would fail later with a less clear message.
    ASSERT_NE(kernel_words, 0u);
    ASSERT_NE(bios_symbol("k_cd_probe"), 0u);
    // Copies words, hence the factor of four. It must come before the snapshot, because it changes
    // RAM and the final comparison expects RAM as it was when the transaction began.
    std::memcpy(memory_get_ram_ptr() + (kernel_ram & 0x1FFFFF), memory_get_bios_ptr() + kernel_rom_off, kernel_words * 4);
    render_pass_reset_session();  // the first four reads are printed
    const uint32_t current0 = g_debug_current_func_addr;
    const Machine before = snapshot();
    const PsxRenderPassRequest r = eye_request();
    testing::internal::CaptureStderr();
    EXPECT_EQ(render_transaction(&cpu, &r, probe_drive, nullptr, RENDER_TXN_LEFT_EYE), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    const size_t at = log.find("render pass device read=");
    ASSERT_NE(at, std::string::npos) << log;
    // The search starts at the device-read message, so a function named in an earlier line is not
    // picked up.
    const size_t fn_at = log.find("function=0x", at);
    ASSERT_NE(fn_at, std::string::npos) << log;
    // "function=0x" is 11 characters long, and the eight hexadecimal digits after it are the
    // address.
    const uint32_t fn = uint32_t(std::stoul(log.substr(fn_at + 11, 8), nullptr, 16));
    EXPECT_NE(fn, 0u) << log;
    std::ifstream f(QUENVAR_BIOS_SYM_PATH);
    std::string addr, type, name, found;
    // The mask removes the segment bits, so 0x80001234 and 0xA0001234 count as the same place.
    // Only text symbols, local or global, are accepted, and the address must be a function's exact
    // start.
    while (f >> addr >> type >> name)
        if ((uint32_t(std::stoull(addr, nullptr, 16)) & 0x1FFFFFFFu) == (fn & 0x1FFFFFFFu) &&
            (type == "T" || type == "t"))
            found = name;
    EXPECT_FALSE(found.empty()) << "function 0x" << std::hex << fn << " is no BIOS function\n" << log;
    EXPECT_EQ(g_debug_current_func_addr, current0);
    EXPECT_EQ(snapshot().ram, before.ram);
    EXPECT_EQ(stats().verify_mismatch, 0u) << log;
}

}  // namespace

// ---- netplay local views ----

namespace {

// A netplay session as the transactions see it, standing in for the netplay core, which has none.
struct SessionDouble {
    // The field order matters, because the admission cases fill it by position: active,
    // resimulating, shed, clears. The defaults describe a running session with nothing in the way.
    int active = 1, resimulating = 0, shed = 0, clears = 0;
};
// The session callbacks are plain function pointers without a user argument, so their state has to
// be global. The fixture resets it for each test.
SessionDouble g_session;
int session_active() { return g_session.active; }
int session_resimulating() { return g_session.resimulating; }
int session_shed() { return g_session.shed; }
void session_clear() { ++g_session.clears; }
const RenderPassNetplay kSession = {session_active, session_resimulating, session_shed, session_clear};

// The whole surface at scale 1: colour (RGBA), stencil and the raw 16-bit texture.
struct Surfaces {
    std::vector<uint32_t> colour = std::vector<uint32_t>(1024 * 512);
    std::vector<uint8_t> stencil = std::vector<uint8_t>(1024 * 512);
    std::vector<uint16_t> raw = std::vector<uint16_t>(1024 * 512);
};

// Drawing still held in batches is flushed first, otherwise the read would miss it. The buffers
// fit scale 1, which SetUp selects; at a larger scale these reads would cover just a part of the
// surface.
Surfaces read_surfaces() {
    Surfaces s;
    glr::flush_batches(0, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_hr_fbo);
    glReadPixels(0, 0, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE, s.colour.data());
    glReadPixels(0, 0, 1024, 512, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, s.stencil.data());
    // The raw texture holds integers, so it is read as GL_RED_INTEGER; a normalised format would
    // not be valid for it.
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_raw_fbo);
    glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s.raw.data());
    // The read framebuffer and the pack alignment go back to their defaults, so that the
    // renderer's own reads after this are not affected.
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return s;
}

struct Rect {
    int x, y, w, h;
    // The right and bottom edges are exclusive: for kView, x = 191 is inside and x = 192 is
    // outside.
    bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
constexpr Rect kView{64, 64, 128, 64};  // eye_request()'s rectangle

// Pixels whose colour differs between two reads, inside and outside a rectangle.
struct Changed {
    int inside = 0, outside = 0;
};
// Compares whole RGBA values, so a difference in alpha counts as well. The conditional picks the
// counter to increase.
Changed colour_changes(const Surfaces& a, const Surfaces& b, const Rect& r) {
    Changed c;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x)
            if (a.colour[size_t(y) * 1024 + x] != b.colour[size_t(y) * 1024 + x]) ++(r.holds(x, y) ? c.inside : c.outside);
    return c;
}

// What one present of the 320 x 240 display puts in the window, through the presenter's screenshot;
// empty when the present was skipped, as one is when no block of the display changed.
struct Frame {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    // Takes display coordinates and reads the matching window pixel, the lower right one of its 2
    // x 2 block: (100, 100) becomes (201, 201). An empty frame has no pixels to index, so check w
    // first.
    int green(int vx, int vy) const { return rgb[(size_t(2 * vy + 1) * w + 2 * vx + 1) * 3 + 1]; }
    int red(int vx, int vy) const { return rgb[(size_t(2 * vy + 1) * w + 2 * vx + 1) * 3]; }
};
// Arms a screenshot, presents, and reads the picture back from a file. The process id in the name
// keeps test processes that run side by side from overwriting each other's file.
Frame present_frame() {
    Frame f;
    const std::string path = ::testing::TempDir() + "quenvar_txn_" + std::to_string(getpid()) + ".png";
    if (present_shot_request(path.c_str()) != 1) return f;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    char pending[512];
    // A request still waiting after the present means that no picture was taken. Taking it back
    // also keeps it from firing on a later present.
    if (present_shot_take(pending, sizeof pending)) return f;  // skipped: nothing new to show
    int n = 0;
    // Asks for three channels whatever the file holds, which the index arithmetic in red() and
    // green() depends on. If loading fails, rgb stays empty.
    uint8_t* px = stbi_load(path.c_str(), &f.w, &f.h, &n, 3);
    if (px) f.rgb.assign(px, px + size_t(f.w) * f.h * 3);
    stbi_image_free(px);
    std::remove(path.c_str());
    return f;
}

// Fills the whole view, so a committed view must change all 128 x 64 = 8192 pixels. It also
// changes RAM and a register, which have to be undone even when the view is committed.
int view_red(CPUState* cpu, void*, uint32_t) {
    cpu->write_word(0x80020000, 0xDEADBEEF);
    cpu->gpr[4] = 0x1234;
    GL_BACKEND.fill_rect(kView.x, kView.y, kView.w, kView.h, kRed);
    return 1;
}
int view_red_discarded(CPUState* cpu, void* user, uint32_t a) {
    view_red(cpu, user, a);
    return 0;
}
int view_red_then_read_cdrom(CPUState* cpu, void* user, uint32_t a) {
    view_red(cpu, user, a);
    cpu->read_byte(0x1F801800);
    return 1;
}
int view_red_across_edge(CPUState* cpu, void* user, uint32_t a) {
    view_red(cpu, user, a);
    // Covers x 184 to 207. The eight columns inside turn blue over what the fixture left green, so
    // they still count as changed and the inside total stays 8192.
    GL_BACKEND.fill_rect(kView.x + kView.w - 8, kView.y + 8, 24, 8, kBlue);  // 16 columns past the right edge
    return 1;
}

class TxnLocalView : public Txn {
protected:
    void SetUp() override {
        Txn::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the code below would use a renderer that may not exist.
        if (HasFatalFailure()) return;
        g_session = SessionDouble{};
        render_pass_set_netplay(&kSession);
        gl_renderer_set_cpu_auth_dual(1);  // netplay's dual raster: the CPU copy is the guest's VRAM
        // A masked triangle inside the view's rectangle leaves stencil bit 0 for the restore to keep.
        GL_BACKEND.set_mask_bits(1, 0);
        GL_BACKEND.draw_flat_triangle(70, 70, 180, 72, 100, 120, kBlue);
        // Masking goes off again, so that fills made by the tests do not set the stencil bit
        // themselves.
        GL_BACKEND.set_mask_bits(0, 0);
        glr::flush_batches(0, 0);
    }
    void TearDown() override {
        // Undoes the settings while the renderer is still running; the base class shuts it down
        // last.
        gl_renderer_set_cpu_auth_dual(0);
        render_pass_set_netplay(nullptr);
        Txn::TearDown();
    }
};

}  // namespace

TEST_F(TxnLocalView, AdmissionFollowsTheSessionAndTheDualRaster) {
    struct Case {
        const char* what;
        SessionDouble session;
        int dual;
        uint32_t local, eyes;
    };
    // The accepted case has to stay last. Each assignment to g_session also sets clears back to 0,
    // so the count checked after the loop belongs to the last case alone, while local_views adds
    // up over all of them.
    const Case cases[] = {
        {"no session", {0, 0, 0, 0}, 1, RENDER_PASS_NOT_ALLOWED, RENDER_PASS_REFUSES},
        {"a session without the dual raster", {1, 0, 0, 0}, 0, RENDER_PASS_REFUSES, RENDER_PASS_NOT_ALLOWED},
        {"a session resimulating", {1, 1, 0, 0}, 1, RENDER_PASS_NOT_ALLOWED, RENDER_PASS_NOT_ALLOWED},
        {"the local view shed", {1, 0, 1, 0}, 1, RENDER_PASS_PRESENTATION_SKIP, RENDER_PASS_NOT_ALLOWED},
        {"a session with the dual raster", {1, 0, 0, 0}, 1, RENDER_PASS_OK, RENDER_PASS_NOT_ALLOWED},
    };
    for (const Case& c : cases) {
        g_session = c.session;
        gl_renderer_set_cpu_auth_dual(c.dual);
        EXPECT_EQ(psx_mod_render_local_view_status(), c.local) << c.what;
        EXPECT_EQ(psx_mod_render_stereo_status(), c.eyes) << c.what << ": eyes need the netplay permission";
        const PsxRenderPassRequest r = eye_request();
        EXPECT_EQ(psx_mod_render_local_view(&cpu, &r, view_red, nullptr), c.local == RENDER_PASS_OK ? 1 : 0) << c.what;
    }
    EXPECT_EQ(stats().local_views, 1u);
    EXPECT_EQ(g_session.clears, 1) << "only the committed view clears netplay's request";
    render_pass_set_netplay(nullptr);
    EXPECT_EQ(psx_mod_render_local_view_status(), uint32_t(RENDER_PASS_NOT_ALLOWED)) << "the netplay core has no session";
}

// A committed view keeps its colour in the high-resolution surface and nothing else: the stencil, the
// raw texture, the CPU copy and the machine are put back, and the next present shows the view exactly
// as the same drawing done by the game shows.
TEST_F(TxnLocalView, ACommittedViewIsPresentedAndTheGuestSeesNothingOfIt) {
    // Presents once before the baseline is read, and the width shows that a picture was really
    // produced and the present was not skipped.
    const Frame before_frame = present_frame();
    ASSERT_EQ(before_frame.w, 640);
    const Surfaces before = read_surfaces();
    // The pixel (100, 80) lies inside the fixture's masked triangle. Without a set bit here, the
    // later stencil comparison could pass with nothing to restore.
    ASSERT_EQ(before.stencil[size_t(80) * 1024 + 100] & 1, 1) << "the masked triangle set stencil bit 0";
    const Machine m0 = snapshot();
    const RenderPassStats s0 = stats();
    const PsxRenderPassRequest r = eye_request();
    ASSERT_EQ(psx_mod_render_local_view(&cpu, &r, view_red, nullptr), 1) << stats().last_failure.reason;

    const Surfaces after = read_surfaces();
    const Changed c = colour_changes(before, after, kView);
    // Holds because the view was green and blue before, so red differs from the old colour at
    // every pixel.
    EXPECT_EQ(c.inside, kView.w * kView.h) << "the whole view is red";
    EXPECT_EQ(c.outside, 0);
    EXPECT_TRUE(after.stencil == before.stencil) << "the fill cleared the stencil; the restore puts it back";
    EXPECT_TRUE(after.raw == before.raw);
    const Machine m1 = snapshot();
    EXPECT_EQ(m1.vram, m0.vram) << "the guest's VRAM does not hold the view";
    EXPECT_EQ(m1.ram, m0.ram);
    EXPECT_EQ(m1.cycle, m0.cycle);
    EXPECT_EQ(m1.cpu.gpr[4], m0.cpu.gpr[4]);
    const RenderPassStats s1 = stats();
    EXPECT_EQ(s1.local_views - s0.local_views, 1u);
    EXPECT_EQ(s1.passes, s0.passes) << "a local view is no pass";
    EXPECT_EQ(s1.verify_mismatch, s0.verify_mismatch);
    EXPECT_EQ(g_session.clears, 1);

    const Frame view_frame = present_frame();
    ASSERT_EQ(view_frame.w, 640);
    EXPECT_GT(view_frame.red(100, 100), 200) << "the next present shows the committed view";
    EXPECT_LT(view_frame.green(100, 100), 50);
    // A point outside the view must look as it did before, so the committed colour has not spread
    // over the rest of the display.
    EXPECT_EQ(view_frame.green(20, 20), before_frame.green(20, 20));
    // The game drawing the same red itself.
    GL_BACKEND.fill_rect(kView.x, kView.y, kView.w, kView.h, kRed);
    const Frame drawn_frame = present_frame();
    EXPECT_TRUE(view_frame.rgb == drawn_frame.rgb) << "the committed view's frame is the drawn frame";
}

// Views that are not committed put the colour back too; a committed one that wrote past its rectangle
// keeps only its rectangle.
TEST_F(TxnLocalView, ViewsThatAreNotCommittedPutEverythingBack) {
    struct Case {
        const char* what;
        PsxRenderPassFn fn;
        int result;
        int changed_inside;
        uint64_t aborted;
    };
    const Case cases[] = {
        {"discarded", view_red_discarded, 0, 0, 0},
        {"aborted by a CD-ROM read", view_red_then_read_cdrom, 0, 0, 1},
        {"committed, drawn across its edge", view_red_across_edge, 1, kView.w * kView.h, 0},
    };
    for (const Case& c : cases) {
        // Brings the window up to date first. A view that was fully undone may then leave nothing
        // new to show, and the present at the end of the loop can be skipped.
        present_frame();  // what the window shows is the surface
        const Surfaces before = read_surfaces();
        const Machine m0 = snapshot();
        const RenderPassStats s0 = stats();
        const int clears0 = g_session.clears;
        const PsxRenderPassRequest r = eye_request();
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_render_local_view(&cpu, &r, c.fn, nullptr), c.result) << c.what;
        const std::string log = testing::internal::GetCapturedStderr();
        const Surfaces after = read_surfaces();
        const Changed ch = colour_changes(before, after, kView);
        EXPECT_EQ(ch.inside, c.changed_inside) << c.what;
        EXPECT_EQ(ch.outside, 0) << c.what << ": the write past the edge is undone";
        EXPECT_TRUE(after.stencil == before.stencil) << c.what;
        EXPECT_TRUE(after.raw == before.raw) << c.what;
        const Machine m1 = snapshot();
        EXPECT_EQ(m1.vram, m0.vram) << c.what;
        EXPECT_EQ(m1.ram, m0.ram) << c.what;
        EXPECT_EQ(m1.cycle, m0.cycle) << c.what;
        const RenderPassStats s1 = stats();
        EXPECT_EQ(s1.local_views - s0.local_views, uint64_t(c.result)) << c.what;
        EXPECT_EQ(s1.aborted - s0.aborted, c.aborted) << c.what << "\n" << log;
        EXPECT_EQ(s1.verify_mismatch, s0.verify_mismatch) << c.what << "\n" << log;
        // Netplay's request is cleared for the committed view and left standing for the other two,
        // so the increase equals the result.
        EXPECT_EQ(g_session.clears - clears0, c.result) << c.what;
        const Frame f = present_frame();
        if (c.result) {
            ASSERT_EQ(f.w, 640) << c.what;
            EXPECT_GT(f.red(100, 100), 200) << c.what;
        } else if (f.w) {
            // A skipped present leaves w at 0 and passes without a look at the pixels. If there
            // was a picture, (100, 100) must still show the fixture's blue triangle and not the
            // view's red.
            EXPECT_LT(f.red(100, 100), 50) << c.what << ": no red reaches the window";
        }
    }
}
