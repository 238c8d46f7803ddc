// GPU diagnostics: upload and read histories with their guest context, traffic counters.
#include <gtest/gtest.h>

#include "core/bus/memory.h"
#include "debug/server/debug_server_hooks.h"
#include "gpu/gpu_diag.h"
#include "recording_backend.h"

namespace {

// Drives the GPU diagnostics through real GP0 words and checks what the query functions report
// afterwards. The history test relies on counts starting from zero, while the counter test
// compares totals taken before and after its own words. Each 1x1 upload is four words: command,
// destination, size and one data word, which completes the transfer so that the next word is read
// as a command.
void upload_1x1(uint32_t x) {
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(x);
    gpu_write_gp0(0x00010001u);
    gpu_write_gp0(0x0000ABCDu);
}

// The histories live for the whole process; this one test fills them from empty.
TEST(GpuDiagHistories, UploadHistoryStopsAt128AndReadRingKeepsTheLast256) {
    rec::install();
    static CPUState cpu{};
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = 0x80012345u;
    cpu.gpr[17] = 0x11u;
    psx_write_word(0x801FFF00u, 0xDEADBEEFu);
    // This is sp + 0x24, word 9 of the ten-word stack snapshot, so together with the word at sp
    // both ends of the copy are checked.
    psx_write_word(0x801FFF24u, 0x00C0FFEEu);
    debug_cpu_ptr = &cpu;
    upload_1x1(0);  // the first upload sees a registered CPU
    debug_cpu_ptr = nullptr;
    // Uploads 1 to 129 bring the total to 130. The history keeps the first 128 and drops the last
    // two, so an entry's index equals its x.
    for (uint32_t i = 1; i < 130; ++i) upload_1x1(i);
    EXPECT_EQ(gpu_get_a0_count(), 128);
    int x, y, w, h;
    uint32_t w0, w1, n;
    ASSERT_EQ(gpu_get_a0_history(127, &x, &y, &w, &h, &w0, &w1, &n), 1);
    EXPECT_EQ(x, 127) << "entry 127 is the 128th upload";
    EXPECT_EQ(w0, 0x0000ABCDu);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(gpu_get_a0_history(128, &x, &y, &w, &h, &w0, &w1, &n), 0);
    EXPECT_EQ(gpu_get_a0_history(-1, &x, &y, &w, &h, &w0, &w1, &n), 0);
    uint32_t func, sp, ra, s1, stack[10];
    ASSERT_EQ(gpu_get_a0_extra(0, &func, &sp, &ra, &s1, stack), 1);
    EXPECT_EQ(sp, 0x801FFF00u);
    EXPECT_EQ(ra, 0x80012345u);
    EXPECT_EQ(s1, 0x11u);
    EXPECT_EQ(stack[0], 0xDEADBEEFu);
    EXPECT_EQ(stack[9], 0x00C0FFEEu);
    ASSERT_EQ(gpu_get_a0_extra(1, &func, &sp, &ra, &s1, stack), 1);
    EXPECT_EQ(sp, 0u) << "no registered CPU: zeros";
    EXPECT_EQ(stack[0], 0u);

    // Unlike the uploads, reads overwrite the oldest entry: after 300 of them, reads 44 to 299
    // remain and index 0 is x 44.
    for (uint32_t i = 0; i < 300; ++i) {
        gpu_write_gp0(0xC0000000u);
        gpu_write_gp0(i & 0x3FF);
        gpu_write_gp0(0x00010001u);
        (void)gpu_read_gpuread();
    }
    EXPECT_EQ(gpu_get_c0_total(), 300u);
    EXPECT_EQ(gpu_get_c0_count(), 256);
    uint32_t v0, v1;
    ASSERT_EQ(gpu_get_c0_history(0, &x, &y, &w, &h, &func, &sp, &s1, &v0, &v1, &n), 1);
    EXPECT_EQ(x, 44) << "oldest held is the 45th read";
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(gpu_get_c0_history(256, &x, &y, &w, &h, &func, &sp, &s1, &v0, &v1, &n), 0);
}

TEST(GpuDiagCounters, ClassesAndOpcodes) {
    rec::install();
    uint64_t nop0, fill0, draw0, env0, copy0, nop1, fill1, draw1, env1, copy1;
    gpu_get_gp0_stats(&nop0, &fill0, &draw0, &env0, &copy0);
    const uint64_t words0 = gpu_get_gp0_count();
    const uint32_t e1 = gpu_get_opcode_count(0xE1);
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0(0xE1000000u);
    gpu_write_gp0(0xE7000000u);  // ignored: not counted in a class
    // The dot takes two words, command and vertex, so five words are counted but only one draw.
    gpu_write_gp0(0x68000000u);
    gpu_write_gp0(0x00000000u);
    gpu_get_gp0_stats(&nop1, &fill1, &draw1, &env1, &copy1);
    EXPECT_EQ(nop1 - nop0, 1u);
    EXPECT_EQ(env1 - env0, 1u);
    EXPECT_EQ(draw1 - draw0, 1u);
    EXPECT_EQ(gpu_get_gp0_count() - words0, 5u);
    EXPECT_EQ(gpu_get_opcode_count(0xE1) - e1, 1u);
}

}  // namespace
