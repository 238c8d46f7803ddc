// The recording backend without OpenGL: what each slot writes into the ring (opcode, flags, payload),
// the mirrors answered without taking the renderer over, the present record, the stale-present skip
// and the status report's bounds. The ring runs with a capturing replay instead of the GL one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/gr_backend.h"
#include "host/present/osd/osd.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/render_thread_internal.h"
#include "render_gl/threads/rt_ring.h"

// Calls the recording backend and the present function and inspects what reaches the ring's replay
// callback. The fixture starts the ring with a callback that copies each record into a shared list
// on the render thread; tests wait for the ring to drain and then read a copy of that list under
// the lock. One switch holds the replay still, another also passes records on to the renderer's
// own replay, declared here. The report test needs no ring and checks the status text against
// several buffer sizes.
extern "C" void gl_rth_exec(void* user, const RenderThreadRecord* header, const void* payload);

namespace {

// An owned copy, because the ring can reuse a record's space once the callback returns. len keeps
// the exact byte count, while words is rounded up to whole words.
struct Captured {
    uint16_t opcode, flags;
    std::vector<uint32_t> words;
    uint32_t len;
};

// Guards g_seen, which the render thread appends to while the test thread may copy it.
std::mutex g_mu;
std::vector<Captured> g_seen;
// While non-zero the replay spins in capture, so records and ended frames pile up in the ring.
std::atomic<int> g_gate{0};
// A plain bool, so it is set before the records that should see it are written.
bool g_forward = false;  // hand records to the renderer's own replay too

// Runs on the render thread. The gate is waited on before the lock is taken, and the lock is
// dropped before forwarding, so neither wait nor replay happens with g_mu held.
void capture(void*, const RenderThreadRecord* h, const void* payload) {
    while (g_gate.load()) {
    }
    {
        std::lock_guard<std::mutex> lk(g_mu);
        Captured c{h->opcode, h->flags, {}, h->payload_len};
        const uint32_t* w = static_cast<const uint32_t*>(payload);
        // Rounds up, so 5 bytes give 2 words. Reading the extra bytes stays inside the record,
        // whose size is a multiple of 16.
        c.words.assign(w, w + (h->payload_len + 3) / 4);
        g_seen.push_back(std::move(c));
    }
    if (g_forward) gl_rth_exec(nullptr, h, payload);
}

// There is no OpenGL context to pass between threads here, but rt_start refuses a configuration
// without this callback.
void no_context(void*, int) {}

// Floats are recorded as their bits, so the expected words are compared exactly: -1.0f is
// 0xBF800000.
uint32_t fbits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The mode as the renderer sees it, over a ring whose replay captures the records.
struct Recording : ::testing::Test {
    // The ring must run before s_rth_on is set, since from then on backend calls write records
    // into it. Clearing g_seen needs no lock because no render thread exists yet.
    void start(int ahead = 4) {
        g_seen.clear();
        RenderThreadConfig c{};
        c.ring_size = 1 << 20;
        c.frames_ahead = ahead;
        c.exec = capture;
        c.context = no_context;
        ASSERT_EQ(rt_start(&c), 1);
        s_rth_on = 1;
        glr::s_rthm = glr::RthMirrors{};
        // The value the mirror test expects back from scale().
        glr::s_rthm.scale = 3;
        static std::vector<uint16_t> vram(1024 * 512);  // the public copy, while the test holds the renderer
        glr::rth_set_public_vram(vram.data());
    }
    // The gate opens first: rt_stop replays whatever is still recorded and would otherwise wait
    // forever on a spinning callback.
    void TearDown() override {
        g_gate.store(0);
        g_forward = false;
        s_rth_on = 0;
        rt_stop();
    }
    // Drains before locking, because capture needs the same mutex and holding it here would
    // deadlock. The list is not cleared, so counts add up over a test: a second present makes two
    // entries.
    std::vector<Captured> drained() {
        rt_drain();
        std::lock_guard<std::mutex> lk(g_mu);
        return g_seen;
    }
    uint64_t acquires() {
        RenderThreadStats s{};
        rt_get_stats(&s);
        return s.acquires;
    }
};

TEST_F(Recording, EachSlotRecordsItsOpcodeAndArguments) {
    start();
    const GrBackend& b = GL_RT_BACKEND;
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, which is why they name
        // GL_RT_BACKEND instead of using the local b.
        void (*call)();
        uint16_t opcode;
        std::vector<uint32_t> payload;
    };
    // Opcodes are written as numbers, so renumbering them fails here. Signed arguments are
    // expected as two's complement words: -1 becomes 0xFFFFFFFF and -3 becomes 0xFFFFFFFD.
    const Case cases[] = {
        {"semi", [] { GL_RT_BACKEND.set_semi_transparency(1, 2); }, 1, {1, 2}},
        {"mask", [] { GL_RT_BACKEND.set_mask_bits(1, 0); }, 2, {1, 0}},
        {"window", [] { GL_RT_BACKEND.set_texture_window(0xABCDE); }, 3, {0xABCDE}},
        {"modulation", [] { GL_RT_BACKEND.set_color_modulation(1, 2, 3, 1); }, 4, {1, 2, 3, 1}},
        {"precise", [] { GL_RT_BACKEND.set_precise_triangle(1, -1, 2, 3, 4, 5, 6); }, 5,
         {1, 0xFFFFFFFFu, 2, 3, 4, 5, 6}},
        {"perspective", [] { GL_RT_BACKEND.set_perspective_triangle(1, 0.5f, 2.0f, -1.0f); }, 6,
         {1, fbits(0.5f), fbits(2.0f), fbits(-1.0f)}},
        {"dither 5 is 1", [] { GL_RT_BACKEND.set_dither(5); }, 41, {1}},
        {"fill", [] { GL_RT_BACKEND.fill_rect(1, 2, 3, 4, 0x8001); }, 7, {1, 2, 3, 4, 0x8001}},
        {"copy", [] { GL_RT_BACKEND.copy_rect(1, 2, 3, 4, 5, 6); }, 8, {1, 2, 3, 4, 5, 6}},
        {"flat triangle", [] { GL_RT_BACKEND.draw_flat_triangle(1, 2, 3, 4, 5, 6, 0xFFFF); }, 9,
         {1, 2, 3, 4, 5, 6, 0xFFFF}},
        {"gouraud", [] { GL_RT_BACKEND.draw_gouraud_triangle(1, 2, 7, 3, 4, 8, 5, 6, 9); }, 10,
         {1, 2, 7, 3, 4, 8, 5, 6, 9}},
        {"shaded textured", [] {
             GL_RT_BACKEND.draw_shaded_textured_triangle(1, 2, 3, 4, 0x112233, 5, 6, 7, 8, 0x445566, 9, 10, 11, 12,
                                                         0x778899, 13, 14, 15, 1);
         },
         12, {1, 2, 3, 4, 0x112233, 5, 6, 7, 8, 0x445566, 9, 10, 11, 12, 0x778899, 13, 14, 15, 1}},
        {"line", [] { GL_RT_BACKEND.draw_shaded_line(1, 2, 3, 4, 5, 6); }, 17, {1, 2, 3, 4, 5, 6}},
        {"vram write", [] { GL_RT_BACKEND.vram_write(1023, 511, 0x1234); }, 18, {1023, 511, 0x1234}},
        {"empty transfer", [] { GL_RT_BACKEND.vram_transfer_in(4, 5, 0, 7, nullptr); }, 19, {4, 5, 0, 7}},
        {"offset", [] { GL_RT_BACKEND.set_draw_offset(-3, 9); }, 21, {0xFFFFFFFDu, 9}},
        {"depth", [] { GL_RT_BACKEND.set_depth_triangle(1, 1.0f, 2.0f, 3.0f); }, 39,
         {1, fbits(1.0f), fbits(2.0f), fbits(3.0f)}},
        {"hd note", [] { GL_RT_BACKEND.hd_texture_note(0, 1, 2, 3, 4, 5, 6); }, 40, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) c.call();
    const uint16_t pixels[6] = {1, 2, 3, 4, 5, 0xFFFF};
    b.vram_transfer_in(10, 20, 3, 2, pixels);
    const std::vector<Captured> seen = drained();
    ASSERT_EQ(seen.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(seen[i].opcode, cases[i].opcode) << cases[i].what;
        EXPECT_EQ(seen[i].len, 4 * cases[i].payload.size()) << cases[i].what;
        EXPECT_EQ(seen[i].words, cases[i].payload) << cases[i].what;
        EXPECT_EQ(seen[i].flags, 0) << cases[i].what << ": no wide surface, no classification";
    }
    const Captured& t = seen.back();
    EXPECT_EQ(t.opcode, 19);
    // Four words for x, y, width and height make 16 bytes, and 3 x 2 pixels of 2 bytes add 12.
    ASSERT_EQ(t.len, 16u + 12);
    EXPECT_EQ(std::vector<uint32_t>(t.words.begin(), t.words.begin() + 4), (std::vector<uint32_t>{10, 20, 3, 2}));
    EXPECT_EQ(std::memcmp(t.words.data() + 4, pixels, sizeof pixels), 0);
    EXPECT_EQ(acquires(), 0u) << "nothing here needed the renderer back";
}

TEST_F(Recording, MirrorsAnswerWithoutTakingTheRendererOver) {
    start();
    EXPECT_EQ(GL_RT_BACKEND.scale(), 3);
    GL_RT_BACKEND.set_draw_area(5, 6, 300, 200);
    int a[4] = {};
    GL_RT_BACKEND.get_draw_area(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{5, 6, 300, 200}));
    EXPECT_EQ(acquires(), 0u);
    const std::vector<Captured> seen = drained();
    // The one record is the set_draw_area; scale and get_draw_area wrote nothing.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].opcode, 20);
}

TEST_F(Recording, OperationsThatReturnPixelsTakeTheRendererOver) {
    start();
    GL_RT_BACKEND.fill_rect(0, 0, 4, 4, 0x7FFF);
    (void)GL_RT_BACKEND.vram_read(1, 1);
    // The read leaves the renderer with the caller, and nothing here releases it, so the next fill
    // still finds it held.
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(drained().size(), 1u) << "the fill was replayed before the read";
    GL_RT_BACKEND.fill_rect(0, 0, 4, 4, 0);  // held: runs directly, records nothing
    EXPECT_EQ(drained().size(), 1u);
    RenderThreadAcquireEvent ev[2]{};
    // There is room for two events, so a result of 1 shows that the direct fill caused no second
    // takeover.
    ASSERT_EQ(rt_acquire_events(ev, 2), 1);
    EXPECT_STREQ(ev[0].reason, "vram_read");
}

TEST_F(Recording, APresentWithoutOverlaysIsEightyBytes) {
    start();
    // A message left on screen would add an image to the record and change its length.
    host_osd_reset();
    gl_renderer_present_vram(16, 8, 320, 240, 1, 0);
    std::vector<Captured> seen = drained();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].opcode, 31);
    // Twenty words: flags in 1, widths and heights from 2 to 9, eight argument slots from 11 to 18
    // and the count of arguments in 19. A VRAM present uses six slots, so the last two are zero.
    ASSERT_EQ(seen[0].len, 80u);
    const std::vector<uint32_t>& w = seen[0].words;
    for (int i = 1; i < 10; ++i) EXPECT_EQ(w[(size_t)i], 0u) << "flags, widths and heights " << i;
    EXPECT_EQ(std::vector<uint32_t>(w.begin() + 11, w.begin() + 19), (std::vector<uint32_t>{16, 8, 320, 240, 1, 0, 0, 0}));
    EXPECT_EQ(w[19], 6u) << "argument count";
    // With a message on screen its image travels with the record, pixels exactly as the OSD gives them.
    host_osd_push("RENDER", 5000);
    const uint32_t* px = nullptr;
    int iw = 0, ih = 0;
    ASSERT_TRUE(host_osd_image(&px, &iw, &ih));
    // Copied before the present, so the comparison does not depend on the OSD keeping its buffer
    // unchanged.
    std::vector<uint32_t> osd(px, px + (size_t)iw * ih);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    seen = drained();
    ASSERT_EQ(seen.size(), 2u);
    const Captured& p = seen[1];
    // Pixels take 4 bytes each: a 100 x 20 image would make the record 80 + 8000 bytes long.
    EXPECT_EQ(p.len, 80u + 4u * (uint32_t)(iw * ih));
    EXPECT_EQ(p.words[1], 1u) << "the OSD image flag";
    EXPECT_EQ(p.words[2], (uint32_t)iw);
    EXPECT_EQ(p.words[6], (uint32_t)ih);
    EXPECT_EQ(std::memcmp(p.words.data() + 20, osd.data(), osd.size() * 4), 0);
    host_osd_reset();
}

TEST_F(Recording, StalePresentsAreSkippedOneAtATime) {
    // Four frames are ended while the gate is shut. With a limit below four, rt_frame_end would
    // wait for a replay that cannot move.
    start(8);
    g_forward = true;  // present replay without a context draws nothing but decides the skip
    g_gate.store(1);
    // The counter is global, so the test compares the difference.
    const uint64_t stale0 = glr::s_rth_presents_stale;
    for (int f = 0; f < 4; ++f) {
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        rt_frame_end();
    }
    // Replay starts 3 frames behind: the first present is stale, the second is shown although
    // still 2 behind (never two in a row), the rest are current.
    g_gate.store(0);
    rt_drain();
    EXPECT_EQ(glr::s_rth_presents_stale - stale0, 1u);
}

TEST_F(Recording, UnknownOpcodesAreIgnoredByReplay) {
    const uint32_t payload[4] = {1, 2, 3, 4};
    const int before[4] = {glr::s_semi_enabled, glr::s_mask_set, glr::s_dither_bit, glr::s_area_x2};
    // Numbers 35 and 38 lie between opcodes in use, and 42 is one past the highest recorded above.
    for (uint16_t op : {35, 38, 42, 200, 0xFFFF}) {
        // A 32-byte record, 16 of header and 16 of payload, with all flag bits set. It goes
        // straight to the replay on the test thread, with no ring started.
        const RenderThreadRecord h{32, op, 0xFFFF, 16, 0};
        gl_rth_exec(nullptr, &h, payload);
    }
    const int after[4] = {glr::s_semi_enabled, glr::s_mask_set, glr::s_dither_bit, glr::s_area_x2};
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0) << "no renderer state changed";
}

TEST(RenderThreadReport, StaysInsideItsBuffer) {
    char full[4096];
    const int whole = gl_renderer_render_thread_json(full, (int)sizeof full);
    ASSERT_GT(whole, 100);
    EXPECT_EQ((size_t)whole, std::strlen(full));
    EXPECT_EQ(std::string(full).rfind("\"active\":0,\"held\":0,\"max_frames\":", 0), 0u) << full;
    EXPECT_NE(std::string(full).find("],\"present_thread\":{\"active\":0,"), std::string::npos) << full;
    for (int size : {0, 1, 64}) {
        // Sixteen guard bytes follow the stated size, so a write past the end shows as a changed
        // '#'.
        std::vector<char> buf((size_t)size + 16, '#');
        const int n = gl_renderer_render_thread_json(size ? buf.data() : nullptr, size);
        // The result is the length written, not the length needed: 64 gives 63, 1 leaves room for
        // just the terminator and gives 0, and size 0 accepts a null buffer.
        EXPECT_EQ(n, size ? size - 1 : 0) << size;
        if (size) {
            EXPECT_EQ(buf[(size_t)size - 1], '\0') << size;
        }
        for (size_t i = (size_t)size; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << "written past " << size;
        if (size > 1) {
            // Truncated text must be a prefix of the full report, which holds because nothing
            // changes the reported state between the calls.
            EXPECT_EQ(std::string(buf.data()), std::string(full, (size_t)size - 1));
        }
    }
}

}  // namespace
