// Precise geometry: shadows through the CPU hooks, the GTE's screen FIFO, and the vertex queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "gte/gte.h"
#include "gte/pgxp.h"
#include "gte_fixture.h"

namespace {

using gte_test::Gte;

// Encodes a MIPS immediate instruction. The mask keeps a negative or oversized immediate out of
// the rt field; op, rs and rt are not masked and must fit. itype(kLW, 0, 4, 0) gives 0x8C040000, a
// load into r4.
constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
// Encodes a MIPS register instruction. The major opcode stays 0, so funct alone selects the
// operation: rtype(4, 0, 6, 0, kOR) gives 0x00803025, OR r6, r4, r0.
constexpr uint32_t rtype(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// Major opcodes, for the op argument of itype.
constexpr uint32_t kLW = 0x23, kLH = 0x21, kSB = 0x28, kSH = 0x29, kSW = 0x2B, kLUI = 0x0F, kADDIU = 0x09,
                   kORI = 0x0D;
// Unlike the constants above, this is a funct code and belongs in the last argument of rtype;
// passed to itype it would name another instruction.
constexpr uint32_t kOR = 0x25;
// Converts pixels to the 16.16 fixed point that shadows use: fx(100.25) is 0x00644000. The cast
// truncates toward zero, so fractions that are exact in binary, such as .25, .5 and .75, compare
// exactly in the tests.
constexpr int32_t fx(double v) { return static_cast<int32_t>(v * 65536.0); }
// Packs two signed halves as a screen coordinate word, x low and y high. word(100, 50) is
// 0x00320064. The casts through unsigned keep the sign bits of a negative low half out of the high
// half.
constexpr uint32_t word(int32_t lo, int32_t hi) {
    return (static_cast<uint32_t>(lo) & 0xFFFFu) | (static_cast<uint32_t>(hi) << 16);
}

// A copy of what the precise-geometry code knows about one word. In flags, 0x01 stands for a
// precise x, 0x02 for a precise y and 0x04 for a depth. A shadow can be current with flags 0: the
// word is known, but nothing precise goes with it.
struct Shadow {
    bool found = false;
    int current = 0;
    uint32_t value = 0;
    uint16_t flags = 0;
    int32_t x = 0, y = 0;
    uint16_t z = 0;
};
// Reads one shadow through the debug entry point. Kind 0 takes a memory address as its key, kind 1
// a CPU register number and kind 2 a GTE data register number, so shadow(2, 14) is the shadow of
// SXY2.
Shadow shadow(int kind, uint32_t key) {
    Shadow s;
    s.found = pgxp_debug_shadow(kind, key, &s.current, &s.value, &s.flags, &s.x, &s.y, &s.z) != 0;
    return s;
}

// The switches and shadows are global to the process, so each test starts from one fixed setup and
// puts the switches back afterwards. A test may change modes in its body without restoring them.
class Pgxp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, pgxp_set_enabled(1));
        pgxp_set_cpu_mode(0);
        pgxp_set_preserve_projection(0);
        pgxp_set_tolerance(0.5f);
        // With the fallback off, a vertex query has to be answered from the shadow of the word
        // itself; the tests that expect a result of 0 depend on this.
        pgxp_set_position_fallback(0);
        // Comes last, so that shadows left by an earlier test are no longer current when the body
        // begins.
        pgxp_invalidate_all();
    }
    void TearDown() override {
        pgxp_set_cpu_mode(0);
        pgxp_set_preserve_projection(0);
        // Goes back to 1 and not to the 0 of SetUp: 1 is also what a session gets when its
        // settings leave the fallback unset.
        pgxp_set_position_fallback(1);
        pgxp_set_enabled(0);
    }
    // A memory word holding value whose shadow says (x, y, z), as an SWC2 of SXY2 leaves it.
    static void seed_word(uint32_t address, uint32_t value, int32_t x, int32_t y, uint16_t z) {
        // Index 2 of the screen FIFO is GTE data register 14, which the next line stores. Seeding
        // therefore also replaces the shadow of SXY2, which matters to a test that looks at the
        // FIFO as well.
        pgxp_test_seed_gte_sxy(2, value, x, y, z, 1);
        pgxp_store_gte_reg(address, 14);
    }
    static void load_word(uint32_t reg, uint32_t address, uint32_t loaded) {
        // Plays the part of an executed LW. The address and the loaded word are passed in by hand,
        // so a test can pretend that memory changed behind the shadow by passing another word than
        // the one it seeded.
        psx_pgxp_load(nullptr, itype(kLW, 0, reg, 0), address, loaded);
    }
};

constexpr uint32_t kWord = 0x80010000u;

// A load compares the loaded word with the shadow's word half by half. With both halves equal the
// register gets x, y and depth (0x07); with a different low half it keeps y alone (0x02), since
// the depth belongs to the whole vertex.
TEST_F(Pgxp, WholeWordLoadKeepsOnlyTheHalvesThatStillMatch) {
    const uint32_t w = word(100, 50);
    seed_word(kWord, w, fx(100.25), fx(50.5), 7);
    load_word(4, kWord, w);
    Shadow r = shadow(1, 4);
    EXPECT_EQ(1, r.current);
    EXPECT_EQ(0x07, r.flags);
    EXPECT_EQ(fx(100.25), r.x);

    load_word(5, kWord, word(101, 50));   // the low half changed behind the shadow
    r = shadow(1, 5);
    EXPECT_EQ(1, r.current);
    EXPECT_EQ(0x02, r.flags) << "y stays, x and z go";
    EXPECT_EQ(fx(50.5), r.y);
}

// The byte at offset 2 is the lower byte of y. Storing 0x33 turns 0x00320064 into 0x00330064: the
// low half is untouched and keeps its x, while y and the depth no longer describe the word.
TEST_F(Pgxp, ByteStoreIntoTheHighHalfDropsYAndDepth) {
    const uint32_t w = word(100, 50);
    seed_word(kWord, w, fx(100.25), fx(50.5), 7);
    psx_pgxp_store(nullptr, itype(kSB, 0, 3, 2), kWord + 2, 0x33);
    const Shadow s = shadow(0, kWord);
    EXPECT_EQ(1, s.current);
    EXPECT_EQ(0x01, s.flags);
    EXPECT_EQ(fx(100.25), s.x);
    EXPECT_EQ(0u, s.z);
    EXPECT_EQ((w & 0xFF00FFFFu) | 0x00330000u, s.value);
}

// In CPU mode a register also carries a precise scalar, and SH writes that scalar into the half it
// stores. Flag 0x10 is expected for 99.5, whose whole part differs from the stored integer 100,
// and not for 100.25, whose whole part is 100.
TEST_F(Pgxp, HalfwordStoreInCpuModeTakesTheRegistersPreciseScalar) {
    pgxp_set_cpu_mode(1);
    struct Case {
        double scalar;
        uint16_t flags_added;
    } cases[] = {{99.5, 0x11}, {100.25, 0x01}};
    for (const Case& c : cases) {
        // Without this the second pass could find the target shadow that the first pass left
        // behind.
        pgxp_invalidate_all();
        // r4 holds 100 with a precise low half: its scalar is that value; OR r6, r4, r0 moves it.
        seed_word(kWord, 100, fx(c.scalar), 0, 0);
        load_word(4, kWord, 100);
        // The hook takes the result first and then the two operands. OR with r0 leaves the integer
        // as it is, so r6 inherits the scalar of r4.
        psx_pgxp_alu(nullptr, rtype(4, 0, 6, 0, kOR), 100, 100, 0);
        double p = 0;
        ASSERT_TRUE(pgxp_debug_scalar(1, 6, &p, nullptr));
        EXPECT_DOUBLE_EQ(c.scalar, p);
        const uint32_t target = 0x80020000u;
        psx_pgxp_store(nullptr, itype(kSH, 0, 6, 0), target, 100);
        const Shadow s = shadow(0, target);
        EXPECT_EQ(1, s.current) << c.scalar;
        EXPECT_EQ(c.flags_added, s.flags & 0x11) << c.scalar;
        // 99.5 becomes 0x00638000, so the shadow holds the precise 99.5 although the guest's
        // halfword says 100.
        EXPECT_EQ(static_cast<int32_t>(std::floor(c.scalar * 65536.0)), s.x) << c.scalar;
    }
}

// SH always stores the register's low half, so it is the register's x, 100.75, that lands in the
// target, even when the target is a high half. There it becomes the y of the word, hence flag 0x02
// and the check on s.y. The low half of the target was never seen and reads as 0.
TEST_F(Pgxp, HalfwordStoreWithoutCpuModeCarriesTheRegistersX) {
    seed_word(kWord, word(100, 50), fx(100.75), fx(50.5), 7);
    load_word(4, kWord, word(100, 50));
    psx_pgxp_store(nullptr, itype(kSH, 0, 4, 2), 0x80020002u, 100);   // into the high half
    const Shadow s = shadow(0, 0x80020000u);
    EXPECT_EQ(1, s.current);
    EXPECT_EQ(0x02, s.flags);
    EXPECT_EQ(fx(100.75), s.y);
    EXPECT_EQ(100u << 16, s.value);
}

// The seeded x of 10.5 does not match the integer 0xFFF0, and need not: loads and moves compare
// words, not coordinates. This lets the test pick an integer that overflows its half without
// caring about the position.
TEST_F(Pgxp, ImmediateArithmetic) {
    pgxp_set_cpu_mode(1);
    seed_word(kWord, 0xFFF0u, fx(10.5), 0, 3);
    load_word(4, kWord, 0xFFF0u);
    psx_pgxp_alu(nullptr, itype(kADDIU, 4, 5, 0), 0xFFF0u, 0xFFF0u, 0);
    Shadow s = shadow(1, 5);
    EXPECT_EQ(0x07, s.flags) << "ADDIU by 0 is a move";
    EXPECT_EQ(fx(10.5), s.x);

    // 0xFFF0 + 0x20 is 0x10010: the sum runs over into the high half, so x and y can no longer be
    // adjusted separately. The result is a current shadow with no precise parts, not a missing
    // one.
    psx_pgxp_alu(nullptr, itype(kADDIU, 4, 6, 0x20), 0x10010u, 0xFFF0u, 0x20);
    s = shadow(1, 6);
    EXPECT_EQ(1, s.current);
    EXPECT_EQ(0, s.flags) << "a carry out of the low half resets";

    // LUI needs no source shadow. Both halves follow from the instruction, 0x1234 above and 0
    // below, so x and y are known exactly, but there is no depth.
    psx_pgxp_alu(nullptr, itype(kLUI, 0, 7, 0x1234), 0x12340000u, 0, 0);
    s = shadow(1, 7);
    EXPECT_EQ(0x03, s.flags);
    EXPECT_EQ(0x1234 << 16, s.y);
    EXPECT_EQ(0, s.x);
}

// The half at offset 2 is the word's y, and the load moves it into the low half of the register,
// so 50.5 turns up as x. The depth flag is gone: a lone coordinate is no longer the whole vertex.
TEST_F(Pgxp, HalfwordLoadTakesTheAddressedHalf) {
    seed_word(kWord, word(100, 50), fx(100.25), fx(50.5), 7);
    psx_pgxp_load(nullptr, itype(kLH, 0, 4, 2), kWord + 2, 50);
    const Shadow s = shadow(1, 4);
    EXPECT_EQ(0x03, s.flags);
    EXPECT_EQ(fx(50.5), s.x);
}

// Suppression nests. An invalidation made inside it is remembered and carried out once, when the
// last level closes, which is why the generation stays at g after the inner end and is g + 1 after
// the outer one. Both ends return 1, with the two meanings noted beside them.
TEST_F(Pgxp, SuppressionDefersInvalidationToTheOutermostEnd) {
    const uint32_t g = pgxp_test_generation();
    EXPECT_EQ(1, pgxp_suppress_begin());
    pgxp_suppress_begin();
    EXPECT_EQ(0, pgxp_test_active());
    pgxp_invalidate_all();
    EXPECT_EQ(1, pgxp_suppress_end());   // the inner level: the new depth
    EXPECT_EQ(g, pgxp_test_generation());
    EXPECT_EQ(1, pgxp_suppress_end());   // outermost: active again
    EXPECT_EQ(g + 1, pgxp_test_generation());
    EXPECT_EQ(0, pgxp_suppress_end());   // nothing open
}

// Shadows count as current by their generation number, so a counter that started over could make
// very old entries look current. At the wrap from 0xFFFFFFFF the storage itself is cleared and
// counting resumes at 1, skipping 0. The value of 0 checked at the end shows the clearing; a plain
// invalidation would only have to end currency.
TEST_F(Pgxp, GenerationWrapClearsEverything) {
    pgxp_test_set_generation(0xFFFFFFFFu);
    seed_word(kWord, 5, fx(5), 0, 1);
    EXPECT_EQ(1, shadow(0, kWord).current);
    pgxp_invalidate_all();
    EXPECT_EQ(1u, pgxp_test_generation());
    const Shadow s = shadow(0, kWord);
    EXPECT_EQ(0, s.current);
    EXPECT_EQ(0u, s.value);
}

// A rollback has to bring back the whole entry, not just its word: after the store of 9, the value
// 5, the position 5.5 and the current mark all return.
TEST_F(Pgxp, CheckpointRollbackRestoresShadows) {
    seed_word(kWord, 5, fx(5.5), 0, 1);
    pgxp_checkpoint_begin();
    psx_pgxp_store(nullptr, itype(kSW, 0, 0, 0), kWord, 9);
    EXPECT_EQ(9u, shadow(0, kWord).value);
    EXPECT_EQ(1, pgxp_checkpoint_rollback());
    const Shadow s = shadow(0, kWord);
    EXPECT_EQ(1, s.current);
    EXPECT_EQ(5u, s.value);
    EXPECT_EQ(fx(5.5), s.x);
}

// A plugin's snapshot of a word shadow goes back only inside the checkpoint it was taken in, for the
// same value; the relocated form may put it on another word.
TEST_F(Pgxp, WordShadowSnapshotRestoresInsideACheckpoint) {
    // The word and its position are the same in every attempt below, so each refusal comes from
    // the one thing that call changes.
    const uint32_t w = word(16, 20);
    seed_word(kWord, w, fx(16.25), fx(20.75), 33);
    PGXPWordShadow snap{};
    EXPECT_EQ(0, pgxp_capture_word_shadow(kWord + 2, w, &snap)) << "misaligned";
    EXPECT_EQ(0, pgxp_capture_word_shadow(0x1F801000u, w, &snap)) << "I/O has no shadow";
    EXPECT_EQ(0, pgxp_restore_word_shadow(kWord, w, &snap)) << "nothing captured yet";
    pgxp_checkpoint_begin();
    ASSERT_EQ(1, pgxp_capture_word_shadow(kWord, w, &snap));
    EXPECT_EQ(1u, snap.valid);
    // The snapshot keeps the physical address, 0x00010000 for kWord, with the segment bits masked
    // off.
    EXPECT_EQ(kWord & 0x1FFFFFFFu, snap.address);
    // The same word is stored again, but from r0, which has no precise data. The shadow loses its
    // position while the value still matches, so the restore below passes its value check and has
    // something to bring back.
    psx_pgxp_store(nullptr, itype(kSW, 0, 0, 0), kWord, w);  // the word loses its precise data
    EXPECT_EQ(0, shadow(0, kWord).flags & 3);
    EXPECT_EQ(0, pgxp_restore_word_shadow(kWord, w + 1, &snap)) << "another value";
    EXPECT_EQ(0, pgxp_restore_word_shadow(kWord + 4, w, &snap)) << "another address";
    ASSERT_EQ(1, pgxp_restore_word_shadow(kWord, w, &snap));
    Shadow s = shadow(0, kWord);
    EXPECT_EQ(1, s.current);
    EXPECT_EQ(fx(16.25), s.x);
    EXPECT_EQ(fx(20.75), s.y);
    EXPECT_EQ(33, s.z);
    ASSERT_EQ(1, pgxp_restore_relocated_word_shadow(kWord + 8, w, &snap));
    EXPECT_EQ(fx(20.75), shadow(0, kWord + 8).y);
    // An invalid snapshot zeroes its word; a snapshot of another checkpoint's generation is refused.
    PGXPWordShadow stale{};
    // Capturing a word that has no usable shadow still succeeds. The snapshot then records that
    // absence with valid set to 0, and restoring it reproduces the absence.
    ASSERT_EQ(1, pgxp_capture_word_shadow(kWord + 12, 77, &stale));
    EXPECT_EQ(0u, stale.valid);
    // kWord + 8 holds the position put there by the relocated restore above, so the wipe has
    // something to remove.
    ASSERT_EQ(1, pgxp_restore_relocated_word_shadow(kWord + 8, 77, &stale));
    EXPECT_EQ(0, shadow(0, kWord + 8).current);
    EXPECT_EQ(1, pgxp_checkpoint_rollback());
    // Starts a new generation, so that the next checkpoint differs from the one in which snap was
    // taken.
    pgxp_invalidate_all();
    pgxp_checkpoint_begin();
    EXPECT_EQ(0, pgxp_restore_word_shadow(kWord, w, &snap)) << "taken in an older generation";
    pgxp_checkpoint_rollback();
}

// Rings are read by sequence number: the returned count belongs to the newest record, which sits
// at count & (size - 1). That mask works because the size, 0x40000 for the store ring, is a power
// of two.
TEST_F(Pgxp, StoresAndWordMissesAreRecordedInTheirRings) {
    uint32_t pc = 0x80012340u, frame = 7;
    pgxp_set_trace_sources(&pc, &frame);
    const PgxpStoreRecord* ring = nullptr;
    uint32_t size = 0;
    const uint64_t before = pgxp_store_ring(&ring, &size);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(size, 0x40000u);
    const uint32_t w = word(16, 20);
    // The depth is deliberately 0; the last miss case needs a word that matches but has no depth.
    // Seeding happens after the count was read, and the count below still rises by just one, so
    // this store leaves no record and only the SW does.
    seed_word(kWord, w, fx(16.5), fx(20.5), 0);
    load_word(8, kWord, w);
    psx_pgxp_store(nullptr, itype(kSW, 0, 8, 0), kWord + 4, w);
    const uint64_t seq = pgxp_store_ring(&ring, &size);
    ASSERT_EQ(seq, before + 1);
    const PgxpStoreRecord& r = ring[seq & (size - 1)];
    EXPECT_EQ(r.opcode, 43);
    EXPECT_EQ(r.reg, 8);
    EXPECT_EQ(r.address, kWord + 4);
    EXPECT_EQ(r.trace_pc, pc);
    EXPECT_EQ(r.trace_frame, frame);
    EXPECT_EQ(r.source_current, 1);
    EXPECT_EQ(r.word_x, fx(16.5));
    // pc and frame are locals of this test, so the pointers must be withdrawn before it returns.
    pgxp_set_trace_sources(nullptr, nullptr);

    // The three misses differ in one step each: an address that was never seeded (1), the seeded
    // address with y one higher (2), and the exact word, whose depth is 0 (4).
    struct Case {
        uint32_t address, value;
        uint8_t reason;
    } misses[] = {{kWord + 64, 1, 1}, {kWord, w + 0x10000u, 2}, {kWord, w, 4}};
    for (const Case& c : misses) {
        EXPECT_FALSE(pgxp_load_precise_word(c.address, c.value, nullptr, nullptr, nullptr));
        const PgxpWordMissRecord* m = nullptr;
        uint32_t msize = 0;
        const uint64_t mseq = pgxp_word_miss_ring(&m, &msize);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m[mseq & (msize - 1)].reason, c.reason);
        EXPECT_EQ(m[mseq & (msize - 1)].address, c.address);
    }
}

// RTPS of a vertex whose projection falls between pixels, then SWC2 of SXY2 into a packet word.
TEST_F(Pgxp, ProjectedVertexStoredWithSwc2IsPrecise) {
    Gte g;
    // 0x1000 is 1.0 in the GTE's 4.12 format, so the rotation is the identity and the depth is
    // TRZ, 1000. The vertex lands at x = 160 + 37 * 0.3 = 171.1 and y = 120 - 23 * 0.3 = 113.1.
    g.diagonal(0, 0x1000);
    g.c(gte_test::TRX, 0);
    g.c(gte_test::TRY, 0);
    g.c(gte_test::TRZ, 1000);
    g.c(gte_test::OFX, 160 << 16);
    g.c(gte_test::OFY, 120 << 16);
    g.c(gte_test::H, 300);
    g.vec(0, 37, -23, 0);
    g.run(0x00080001);   // RTPS, sf
    const uint32_t sxy = g.d(gte_test::SXY2);
    // The casts through int16_t restore the sign of each packed half, as the query expects signed
    // pixel coordinates.
    const int32_t sx = static_cast<int16_t>(sxy), sy = static_cast<int16_t>(sxy >> 16);
    gte_precision_store_word(kWord, 14);

    int32_t x = 0, y = 0;
    uint16_t z = 0;
    // A result of 2 means that the position came from the word's shadow; 0 means that the integer
    // coordinates were handed back.
    ASSERT_EQ(2, pgxp_get_precise_vertex(kWord, sxy, sx, sy, &x, &y, &z));
    EXPECT_EQ(sx, x >> 16);
    EXPECT_EQ(sy, y >> 16);
    EXPECT_NE(0, x & 0xFFFF) << "37 * 300 / 1000 has a fraction";
    // The GTE works with a rounded quotient of H and the depth, so the position is compared with a
    // margin of 1/256 pixel and not for equality.
    EXPECT_NEAR(160 + 37 * 300.0 / 1000, x / 65536.0, 1.0 / 256);
    EXPECT_EQ(g.d(gte_test::SZ3), z);

    // The guest changes the packet word's low half: the shadow no longer speaks for it.
    const uint32_t changed = sxy + 1;
    EXPECT_EQ(0, pgxp_get_precise_vertex(kWord, changed, sx + 1, sy, &x, &y, &z));
    // A refused query still fills its outputs, with the integer coordinates in 16.16, so a caller
    // can draw with them either way.
    EXPECT_EQ((sx + 1) * 65536, x);
}

// The short road of a projection with precise geometry on gives what the general body gives: the
// same registers, screen FIFO shadows (with the projection bytes they carry along and the push
// count) and correction-cache cells, for near, far and off-screen vertices (frame-generation source
// tracking forces the general body).
TEST_F(Pgxp, FastPreciseProjectionMatchesTheGeneralBody) {
    // Everything a projection leaves behind that the two paths could disagree on. The fourth FIFO
    // entry is register 15, the mirror of SXY2.
    struct Result {
        uint32_t data[32], ctrl31;
        Shadow fifo[4];
        float projection[4][4];
        uint64_t pushes;
        bool cached[3];
        int32_t cx[3], cy[3];
    };
    // Runs one command from a fixed starting state. Both paths have to begin with the same
    // shadows, registers and switches, so all of them are set here and the two global switches are
    // turned off again at the end.
    auto project = [](bool general, uint32_t cw, bool geometry) {
        gte_fg_source_set(general ? 1 : 0);
        gte_geometry_correction_set(geometry ? 1 : 0);
        pgxp_set_enabled(1);
        pgxp_set_position_fallback(1);
        pgxp_invalidate_all();
        Gte g;
        g.matrix(0, 0x0E00, 0x0100, -0x0300, -0x0200, 0x0F00, 0x0080, 0x0300, -0x0100, 0x0D00);
        g.c(gte_test::TRX, 40);
        g.c(gte_test::TRY, -25);
        g.c(gte_test::TRZ, 900);
        g.c(gte_test::OFX, (160 << 16) + 0x3000);
        g.c(gte_test::OFY, 120 << 16);
        g.c(gte_test::H, 320);
        g.vec(0, 37, -23, 11);
        g.vec(1, -700, 420, -880);  // near the camera: saturates and clamps
        g.vec(2, 5000, -4000, 2000);  // off screen
        // A tracked projection leaves its bytes in SXY2's shadow; they stay behind the generation
        // that ending the tracking starts, and the entries pushed next carry them along.
        pgxp_set_projection_tracking(1);
        gte_execute(&g.cpu, 0x00080001u);
        pgxp_set_projection_tracking(0);
        g.cpu.gte_data[14] = 0x00050005u;  // something for the FIFO to shift out
        uint64_t before[PGXP_STAT_COUNT], after[PGXP_STAT_COUNT];
        // The counters are read after the tracked projection, so the difference counts the pushes
        // of cw alone.
        pgxp_get_stats(before);
        gte_execute(&g.cpu, cw);
        pgxp_get_stats(after);
        Result r{};
        r.pushes = after[PGXP_STAT_SXY_PUSHES] - before[PGXP_STAT_SXY_PUSHES];
        for (uint32_t i = 0; i < 32; ++i) r.data[i] = g.d(i);
        r.ctrl31 = g.c(31);
        for (uint32_t i = 0; i < 4; ++i) {
            r.fifo[i] = shadow(2, 12 + i);
            // An entry that is not current has no precise data to carry into memory, so its
            // projection row stays zero.
            if (!r.fifo[i].current) continue;
            // The bytes reach a memory word through SWC2, and its snapshot shows them.
            gte_precision_store_word(kWord + 4 * i, 12 + i);
            PGXPWordShadow snapshot{};
            pgxp_capture_word_shadow(kWord + 4 * i, r.data[12 + i], &snapshot);
            EXPECT_EQ(1u, snapshot.valid);
            std::memcpy(r.projection[i], snapshot.projection, sizeof r.projection[i]);
        }
        // The cache is asked with the screen words this run produced, not with fixed keys, so a
        // wrong SXY word would show up here too.
        for (int i = 0; i < 3; ++i) r.cached[i] = gte_geometry_correction_lookup_probe(r.data[12 + i], &r.cx[i], &r.cy[i]);
        gte_fg_source_set(0);
        gte_geometry_correction_set(0);
        return r;
    };
    // The commands are RTPT and RTPS. 0x00080000 is the sf bit, which shifts results down by 12,
    // and 0x00000400 is the lm bit, which clamps IR at zero. The list covers RTPT with sf, without
    // it, and with both bits, and RTPS with sf.
    for (const uint32_t cw : {0x00080030u, 0x00000030u, 0x00080001u, 0x00080430u}) {
        for (const bool geometry : {false, true}) {
            const Result fast = project(false, cw, geometry), general = project(true, cw, geometry);
            for (int i = 0; i < 32; ++i) EXPECT_EQ(fast.data[i], general.data[i]) << std::hex << cw << " data " << i;
            EXPECT_EQ(fast.ctrl31, general.ctrl31) << std::hex << cw;
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(fast.fifo[i].current, general.fifo[i].current) << std::hex << cw << " fifo " << i;
                if (!general.fifo[i].current) continue;  // left over from an earlier run
                EXPECT_EQ(fast.fifo[i].x, general.fifo[i].x) << std::hex << cw << " fifo " << i;
                EXPECT_EQ(fast.fifo[i].y, general.fifo[i].y) << std::hex << cw << " fifo " << i;
                EXPECT_EQ(fast.fifo[i].z, general.fifo[i].z) << std::hex << cw << " fifo " << i;
                EXPECT_EQ(fast.fifo[i].flags, general.fifo[i].flags) << std::hex << cw << " fifo " << i;
                EXPECT_EQ(fast.fifo[i].value, general.fifo[i].value) << std::hex << cw << " fifo " << i;
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(fast.projection[i][k], general.projection[i][k]) << std::hex << cw << " fifo " << i;
            }
            EXPECT_EQ(fast.pushes, general.pushes) << std::hex << cw;
            // Guards against an empty comparison: if the tracked bytes were lost on both paths,
            // the rows above would all be zero and still agree.
            EXPECT_NE(0.0f, general.projection[2][2]) << "the tracked depth travels with SXY2";
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(fast.cached[i], general.cached[i]) << std::hex << cw << " cell " << i;
                EXPECT_EQ(fast.cx[i], general.cx[i]) << std::hex << cw << " cell " << i;
                EXPECT_EQ(fast.cy[i], general.cy[i]) << std::hex << cw << " cell " << i;
            }
            if (geometry && (cw & gte_test::kSf)) {
                // RTPS pushes one vertex, which ends up in SXY2 (index 2); RTPT pushes three, so
                // its first vertex sits in SXY0 (index 0). The low six bits of cw tell the two
                // commands apart.
                EXPECT_TRUE(fast.cached[(cw & 63) == 1 ? 2 : 0]) << std::hex << cw << ": the first vertex is on screen";
            }
        }
    }
}

// CPU mode: a precise IR1 (99.5 behind the integer 100) through MVMVA gives MAC1 and IR1 their
// precise values; without CPU mode the results carry none.
TEST_F(Pgxp, MvmvaCarriesPreciseScalarsInCpuMode) {
    pgxp_set_cpu_mode(1);
    // The integer 100 and the scalar 99.5 are chosen to differ, so the checks can tell the precise
    // value from a mere conversion of the integer.
    seed_word(kWord, 100, fx(99.5), 0, 7);
    load_word(8, kWord, 100);
    psx_pgxp_alu(nullptr, itype(kADDIU, 8, 9, 0), 100, 100, 0);
    // MTC2 r9 to GTE register 9: major opcode 0x12, 4 in the rs field for MTC2, then the source
    // and destination. The two nines are different registers, CPU r9 and IR1.
    constexpr uint32_t kMtc2Ir1 = (0x12u << 26) | (4u << 21) | (9u << 16) | (9u << 11);
    Gte g;
    g.diagonal(0, 0x1000);
    // The hook below handles shadows and scalars, so the integer IR values are set separately
    // here.
    g.ir(100, 20, 0);
    psx_pgxp_cop2(nullptr, kMtc2Ir1, 100, 0);
    double p = 0;
    int32_t i = 0;
    ASSERT_EQ(1, pgxp_debug_scalar(2, 9, &p, &i)) << "IR1 took the register's scalar";
    // The matrix is the identity and the vector is IR with no translation, so MAC1 equals IR1 as
    // an integer, and its precise value must come through unchanged as 99.5.
    g.run(gte_test::mvmva(0, 3, 3, gte_test::kSf));
    ASSERT_EQ(100u, g.d(25));
    ASSERT_EQ(1, pgxp_debug_scalar(2, 25, &p, &i));
    EXPECT_DOUBLE_EQ(99.5, p);
    EXPECT_EQ(100, i);
    ASSERT_EQ(1, pgxp_debug_scalar(2, 9, &p, &i));
    EXPECT_DOUBLE_EQ(99.5, p);
    // IR2 had no scalar of its own. Its integer 20 takes part instead, so MAC2 still gets a
    // precise 20.0.
    ASSERT_EQ(1, pgxp_debug_scalar(2, 26, &p, &i)) << "every row of a command with a precise input";
    EXPECT_DOUBLE_EQ(20.0, p);
    // Without CPU mode MVMVA only drops what its results had.
    pgxp_set_cpu_mode(0);
    g.run(gte_test::mvmva(0, 3, 3, gte_test::kSf));
    EXPECT_EQ(0, pgxp_debug_scalar(2, 25, &p, &i));
}

// Projections in a row, with the shadows read only afterwards, leave the screen FIFO's shadows as
// pushes read one by one do: the last three vertices in order, each current only when it was
// projected after the latest invalidation; a rollback takes back the projections made inside its
// checkpoint; a guest write of SXYP moves the FIFO on behind them.
TEST_F(Pgxp, ScreenFifoShadowsAfterProjectionsInARow) {
    Gte g;
    g.diagonal(0, 0x1000);
    g.c(gte_test::TRZ, 1000);
    g.c(gte_test::OFX, 160 << 16);
    g.c(gte_test::OFY, 120 << 16);
    g.c(gte_test::H, 300);
    // Vertex i lands near x = 160 + 0.9 i; its precise x, read at once after one projection, is the
    // reference for the runs below.
    auto project = [&](int i) {
        g.vec(0, static_cast<int16_t>(3 * i), 5, 0);
        gte_execute(&g.cpu, 0x00080001u);
        return g.d(gte_test::SXY2);
    };
    int32_t precise_x[16];
    for (int i = 0; i < 16; ++i) {
        // One projection, one read: this pins down the reference before the runs below project
        // several vertices between reads.
        project(i);
        precise_x[i] = shadow(2, 14).x;
    }
    // Vertex 1 lands near 160.9. Without a fraction, the comparisons below could be met by plain
    // integer positions.
    EXPECT_NE(0, precise_x[1] & 0xFFFF);
    auto expect_fifo = [&](const uint32_t (&value)[3], const int (&vertex)[3], const bool (&cur)[3], const char* what) {
        for (uint32_t e = 0; e < 4; ++e) {
            // Register 15 mirrors SXY2, so the fourth entry is checked against the third
            // expectation.
            const uint32_t k = e < 3 ? e : 2;
            const Shadow s = shadow(2, 12 + e);
            EXPECT_EQ(cur[k] ? 1 : 0, s.current) << what << " entry " << e;
            // For an outdated entry only the missing current mark is checked; its leftover
            // contents carry no promise.
            if (!cur[k]) continue;
            EXPECT_EQ(value[k], s.value) << what << " entry " << e;
            EXPECT_EQ(precise_x[vertex[k]], s.x) << what << " entry " << e;
            EXPECT_EQ(0x07, s.flags) << what << " entry " << e;
        }
    };
    // {5, 3} invalidates after the third of five projections, which leaves vertices 3, 4 and 5 in
    // the FIFO with only 4 and 5 current. {2, 1} leaves 13, 1 and 2 with only 2 current, so an
    // entry from before the run has to go stale too.
    const struct {
        int projections, invalidate_after;   // 0: no invalidation
    } cases[] = {{1, 0}, {2, 0}, {3, 0}, {5, 0}, {5, 3}, {5, 4}, {2, 1}};
    for (const auto& c : cases) {
        for (int i = 1; i <= 3; ++i) project(10 + i);   // a full FIFO of earlier vertices
        uint32_t value[3];
        int vertex[3];
        bool cur[3];
        for (int k = 0; k < 3; ++k) {
            value[k] = g.d(12 + k);
            vertex[k] = 11 + k;
            cur[k] = true;
        }
        for (int i = 1; i <= c.projections; ++i) {
            const uint32_t v = project(i);
            // The model shifts just as the FIFO does, one place per projection, and carries each
            // entry's current mark along with its vertex.
            for (int k = 0; k < 2; ++k) value[k] = value[k + 1], vertex[k] = vertex[k + 1], cur[k] = cur[k + 1];
            value[2] = v, vertex[2] = i, cur[2] = true;
            if (i == c.invalidate_after) {
                pgxp_invalidate_all();
                cur[0] = cur[1] = cur[2] = false;
            }
        }
        expect_fifo(value, vertex, cur, "projections in a row");
    }

    project(1);
    project(2);
    project(3);
    Shadow before[4];
    for (uint32_t e = 0; e < 4; ++e) before[e] = shadow(2, 12 + e);
    // Vertices 4 and 5 push 1 and 2 out of the FIFO, so the rollback has to bring back entries
    // that were shifted away, not just the last one written.
    pgxp_checkpoint_begin();
    project(4);
    project(5);
    ASSERT_EQ(1, pgxp_checkpoint_rollback());
    for (uint32_t e = 0; e < 4; ++e) {
        const Shadow s = shadow(2, 12 + e);
        EXPECT_EQ(before[e].value, s.value) << "rollback, entry " << e;
        EXPECT_EQ(before[e].x, s.x) << "rollback, entry " << e;
        EXPECT_EQ(before[e].current, s.current) << "rollback, entry " << e;
    }

    const uint32_t first = project(6), second = project(7);
    // Writing SXYP pushes the FIFO as a projection does, so vertices 6 and 7 move to registers 12
    // and 13, and the written word shows in both 14 and 15.
    g.d(gte_test::SXYP, 0x00400040u);
    const uint32_t value[3] = {first, second, 0x00400040u};
    const int vertex[3] = {6, 7, 0};
    // Covers only the two projected vertices; the guest's own word has no precise x to compare and
    // is checked in the next loop.
    for (uint32_t e = 0; e < 2; ++e) {
        const Shadow s = shadow(2, 12 + e);
        EXPECT_EQ(value[e], s.value) << "after the SXYP write, entry " << e;
        EXPECT_EQ(precise_x[vertex[e]], s.x) << "after the SXYP write, entry " << e;
    }
    for (uint32_t e = 2; e < 4; ++e) {
        const Shadow s = shadow(2, 12 + e);
        EXPECT_EQ(1, s.current);
        EXPECT_EQ(0x00400040u, s.value) << "entry " << e;
        EXPECT_EQ(0, s.flags) << "a guest word carries no precise position, entry " << e;
    }
}

// A command's end drops the precise scalars of IR0..IR3 and MAC1..MAC3, except after the commands
// that only read them; a rollback brings a dropped scalar back, and the next command drops it again.
TEST_F(Pgxp, CommandEndDropsResultScalarsExceptAfterTheirReaders) {
    pgxp_set_cpu_mode(1);
    constexpr uint32_t kMtc2Ir1 = (0x12u << 26) | (4u << 21) | (9u << 16) | (9u << 11);
    Gte g;
    auto precise_ir1 = [&] {   // IR1 = 100 with the scalar 99.5 behind it
        seed_word(kWord, 100, fx(99.5), 0, 7);
        load_word(8, kWord, 100);
        psx_pgxp_alu(nullptr, itype(kADDIU, 8, 9, 0), 100, 100, 0);
        // The integer goes into IR1 first and the MTC2 hook then attaches the scalar to it.
        g.d(gte_test::IR1, 100);
        psx_pgxp_cop2(nullptr, kMtc2Ir1, 100, 0);
    };
    auto ir1_scalar = [] {
        double p = 0;
        int32_t i = 0;
        // The exact comparison is sound because 99.5 has an exact binary form.
        return pgxp_debug_scalar(2, 9, &p, &i) == 1 && p == 99.5;
    };
    const struct {
        uint32_t command;
        bool kept;
    } cases[] = {
        {0x00080001u, false},   // RTPS (its short road)
        {0x00080030u, false},   // RTPT
        {0x00000028u, false},   // SQR
        {0x00000006u, true},    // NCLIP
        {0x0000002Du, true},    // AVSZ3
        {0x0000002Eu, true},    // AVSZ4
    };
    for (const auto& c : cases) {
        // The scalar is rebuilt for each command, because the commands in the first rows drop it.
        precise_ir1();
        ASSERT_TRUE(ir1_scalar());
        g.run(c.command);
        EXPECT_EQ(c.kept, ir1_scalar()) << std::hex << c.command;
    }

    precise_ir1();
    pgxp_checkpoint_begin();
    g.run(0x00080001u);
    EXPECT_FALSE(ir1_scalar());
    EXPECT_EQ(1, pgxp_checkpoint_rollback());
    // The command after the rollback matters as much as the rollback itself: a record that the
    // results were already dropped must not outlive it, or the restored 99.5 would survive the
    // next projection.
    EXPECT_TRUE(ir1_scalar()) << "the rollback restores the scalar";
    g.run(0x00080001u);
    EXPECT_FALSE(ir1_scalar()) << "and the next projection drops it again";
}

// Outside CPU mode MVMVA leaves its results (IR1..IR3, MAC1..MAC3) shadows that know their new words
// and nothing precise, whether it takes the short road or the general body (a translation too large
// for the unchecked sums); the reset belongs to the command's generation and to its checkpoint.
TEST_F(Pgxp, MvmvaResetsItsResultShadowsOnEitherRoad) {
    // IR1 to IR3 are data registers 9 to 11, and MAC1 to MAC3 are 25 to 27.
    constexpr uint32_t kResults[] = {9, 10, 11, 25, 26, 27};
    Gte g;
    g.diagonal(0, 0x1000);
    g.vec(0, 30, -40, 50);
    // Gives a GTE register a precise x half a pixel above its integer, going through memory and r8
    // as guest code would. The closing assertion makes sure that there is something for MVMVA to
    // reset.
    auto precise_register = [&](uint32_t reg, uint32_t value) {   // a moved word with a precise x
        seed_word(kWord, value, fx(value + 0.5), 0, 7);
        load_word(8, kWord, value);
        g.d(reg, value);
        psx_pgxp_cop2(nullptr, (0x12u << 26) | (4u << 21) | (8u << 16) | (reg << 11), value, 0);
        ASSERT_EQ(0x01, shadow(2, reg).flags & 0x01);
    };
    for (const int32_t trx : {7, 0x40000000}) {
        g.c(gte_test::TRX, static_cast<uint32_t>(trx));
        // One IR and one MAC register get precise data, so that both groups of results are seen to
        // lose it.
        precise_register(9, 100);
        precise_register(25, 200);
        g.run(gte_test::mvmva(0, 0, 0, gte_test::kSf));
        for (const uint32_t r : kResults) {
            const Shadow s = shadow(2, r);
            EXPECT_EQ(1, s.current) << "translation " << trx << ", register " << r;
            // The shadow must already hold the new result word. With the old one still in it, a
            // later store of the register would find a mismatch.
            EXPECT_EQ(g.d(r), s.value) << "translation " << trx << ", register " << r;
            EXPECT_EQ(0, s.flags) << "translation " << trx << ", register " << r;
        }
    }
    g.c(gte_test::TRX, 7);
    precise_register(9, 100);
    g.run(gte_test::mvmva(0, 0, 0, gte_test::kSf));
    // The reset shadow was current only in the generation in which the command ran. It must not be
    // written late with the new generation's number, or it would survive the invalidation.
    pgxp_invalidate_all();
    EXPECT_EQ(0, shadow(2, 9).current) << "reset in the generation before";

    precise_register(9, 100);
    pgxp_checkpoint_begin();
    g.run(gte_test::mvmva(0, 0, 0, gte_test::kSf));
    ASSERT_EQ(1, pgxp_checkpoint_rollback());
    const Shadow s = shadow(2, 9);
    // Both the old word and its position 100.5 come back, so the reset was recorded as a change
    // inside the checkpoint.
    EXPECT_EQ(100u, s.value);
    EXPECT_EQ(fx(100.5), s.x) << "the rollback takes the reset back";
}

// A guest that tags its SXY word before the store keeps the precise position, moved with the tag.
TEST_F(Pgxp, FlaggedSxyStoreCarriesTheShadowWithTheTag) {
    // Bit 11 is worth 2048 in the x half: 0x00140010 becomes 0x00140810. The store is accepted
    // when the tagged word differs from the GTE's word by such a tag and not in a coordinate.
    const uint32_t sxy = word(16, 20), tagged = sxy | 0x0800u;
    pgxp_test_seed_gte_sxy(2, sxy, fx(16.25), fx(20.5), 40, 1);
    EXPECT_FALSE(pgxp_store_flagged_gte_sxy(kWord, 14, sxy, sxy + 1)) << "a coordinate changed";
    EXPECT_FALSE(pgxp_store_flagged_gte_sxy(kWord + 2, 14, sxy, tagged)) << "misaligned";
    ASSERT_TRUE(pgxp_store_flagged_gte_sxy(kWord, 14, sxy, tagged));
    const Shadow s = shadow(0, kWord);
    EXPECT_EQ(tagged, s.value);
    // The shadow has to agree with the stored word, so its x moves up with the tag, from 16.25 to
    // 2064.25.
    EXPECT_EQ(fx(16.25) + 2048 * 65536, s.x);
    EXPECT_EQ(fx(20.5), s.y);
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    EXPECT_EQ(2, pgxp_get_precise_vertex(kWord, tagged, 16, 20, &x, &y, &z)) << "the query unwraps the tag";
    EXPECT_EQ(fx(16.25), x);
    pgxp_test_seed_gte_sxy(2, sxy, fx(16.25), fx(20.5), 0, 1);
    EXPECT_FALSE(pgxp_store_flagged_gte_sxy(kWord, 14, sxy, tagged)) << "no depth";
}

// Runs without the fixture, since these hints do not go through the shadows. The hint is global,
// and the first expectation of 0 holds only while nothing else in the process has noted a valid
// address before.
TEST(PgxpHints, OrderingTableSlots) {
    psx_kv_note_wood_batch_ot(0x800F8000u);  // 32 KiB above: ignored
    psx_kv_note_wood_batch_ot(0x800F0102u);  // unaligned: ignored
    EXPECT_EQ(0u, psx_kv_wood_batch_ot());
    psx_kv_note_wood_batch_ot(0x800F0100u);
    EXPECT_EQ(0x800F0100u, psx_kv_wood_batch_ot());
    psx_kv_note_wood_batch_ot_tagged(0x800F0200u, 0x5F584F42u);  // "BOX_"
    psx_kv_note_wood_batch_ot_tagged(0x800F0300u, 0x574F4C47u);  // "GLOW"
    EXPECT_EQ(0x800F0300u, psx_kv_wood_batch_ot());
    psx_kv_note_wood_batch_ot_tagged(0x800F0400u, 0x45444F43u);  // "CODE"
    EXPECT_EQ(0x800F0400u, psx_kv_wood_batch_ot());
    // 0x800F7FFC is the last aligned word below 0x800F8000 and is accepted. The second address is
    // refused, and a refused hint leaves the earlier one standing.
    psx_kv_note_sibling_ot_hint(0x800F7FFCu);
    EXPECT_EQ(0x800F7FFCu, psx_kv_sibling_ot_hint());
    psx_kv_note_sibling_ot_hint(0x800E7FFCu);
    EXPECT_EQ(0x800F7FFCu, psx_kv_sibling_ot_hint());
}

// The rows fit a distance measured from the pixel's centre, 16.5. An x of 16.9 is 0.4 away and
// passes 0.5 but not 0.3; 17.5 is exactly 1.0 away and passes 1; 15.4 is 1.1 away and fails it. A
// negative tolerance accepts the position. Without preserved projection the whole part must match
// as well, so 17.5 is turned down as inconsistent before the tolerance counts.
TEST_F(Pgxp, AcceptanceOfPreciseCoordinates) {
    struct Case {
        const char* what;
        int32_t x;
        int preserve;
        float tolerance;
        int result;
        // The counter that must rise by one. It separates the two reasons for a refusal, which the
        // result of 0 cannot.
        int stat;
    } cases[] = {
        {"1.5 px away, integer test", 16 * 65536 + 0x18000, 0, 0.5f, 0, PGXP_STAT_REJECT_INCONSISTENT},
        {"1.5 px away, preserve projection", 16 * 65536 + 0x18000, 1, 0.5f, 0, PGXP_STAT_REJECT_TOLERANCE},
        {"1.5 px away, preserve projection, tolerance 1", 16 * 65536 + 0x18000, 1, 1.0f, 2, PGXP_STAT_SHADOW_HITS},
        {"0.6 px left, preserve projection, tolerance 1", 16 * 65536 - 0x999A, 1, 1.0f, 0, PGXP_STAT_REJECT_TOLERANCE},
        // A truncated coordinate covers its whole pixel: the right half is as good as the left.
        {"0.9 px into the pixel, tolerance 0.5", 16 * 65536 + 0xE666, 0, 0.5f, 2, PGXP_STAT_SHADOW_HITS},
        {"0.9 px into the pixel, tolerance 0.3", 16 * 65536 + 0xE666, 0, 0.3f, 0, PGXP_STAT_REJECT_TOLERANCE},
        {"0.9 px into the pixel, tolerance -1", 16 * 65536 + 0xE666, 0, -1.0f, 2, PGXP_STAT_SHADOW_HITS},
        {"0.25 px into the pixel", 16 * 65536 + 0x4000, 0, 0.5f, 2, PGXP_STAT_SHADOW_HITS},
        {"the pixel's left edge", 16 * 65536, 0, 0.5f, 2, PGXP_STAT_SHADOW_HITS},
    };
    for (const Case& c : cases) {
        pgxp_set_preserve_projection(c.preserve);
        pgxp_set_tolerance(c.tolerance);
        const uint32_t w = word(16, 20);
        seed_word(kWord, w, c.x, 20 * 65536, 9);
        uint64_t before[PGXP_STAT_COUNT], after[PGXP_STAT_COUNT];
        pgxp_get_stats(before);
        int32_t x = 0, y = 0;
        uint16_t z = 0;
        EXPECT_EQ(c.result, pgxp_get_precise_vertex(kWord, w, 16, 20, &x, &y, &z)) << c.what;
        pgxp_get_stats(after);
        EXPECT_EQ(before[c.stat] + 1, after[c.stat]) << c.what;
        if (c.result == 0) {
            // A refused position must not leak out: the caller gets the guest's integer x in
            // 16.16.
            EXPECT_EQ(16 * 65536, x) << c.what;
        }
    }
}

// The guest ORs bit 11 into a projected x before storing it: the OR carries the precise value up by
// 2048 pixels and the query, seeing the GPU decode 11 bits, moves it back.
TEST_F(Pgxp, TagBitOredIntoTheWordIsUnwrappedByTheQuery) {
    const uint32_t w = word(16, 20);
    seed_word(kWord, w, fx(16.375), fx(20.5), 9);
    load_word(4, kWord, w);
    const uint32_t tagged = w | 0x0800u;
    psx_pgxp_alu(nullptr, itype(kORI, 4, 5, 0x0800), tagged, w, 0x0800);
    // 16.375 + 2048 is 2064.375. The precise value follows the integer word, which the OR also
    // raised by 2048.
    EXPECT_EQ(fx(16.375) + 2048 * 65536, shadow(1, 5).x);
    psx_pgxp_store(nullptr, itype(kSW, 0, 5, 0), 0x80030000u, tagged);
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    // The query receives the x that the GPU sees: the low 11 bits of 0x0810 are 16. It brings the
    // shadow's 2064.375 back down by 2048 before comparing.
    ASSERT_EQ(2, pgxp_get_precise_vertex(0x80030000u, tagged, 16, 20, &x, &y, &z));
    EXPECT_EQ(fx(16.375), x);
    EXPECT_EQ(fx(20.5), y);
}

// While disabled, the CPU hook records nothing and the query answers 0, but its outputs are still
// filled with the caller's integers in 16.16, so drawing code needs no separate path.
TEST_F(Pgxp, NothingHappensWhileDisabled) {
    pgxp_set_enabled(0);
    EXPECT_EQ(0, pgxp_test_active());
    psx_pgxp_alu(nullptr, itype(kLUI, 0, 9, 0x4321), 0x43210000u, 0, 0);
    EXPECT_NE(1, shadow(1, 9).current);
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    EXPECT_EQ(0, pgxp_get_precise_vertex(kWord, 0, 3, 4, &x, &y, &z));
    EXPECT_EQ(3 * 65536, x);
    EXPECT_EQ(4 * 65536, y);
}

}  // namespace

namespace {

// The session's decision: settings, a mod's request and the environment.
TEST(PgxpSession, SettingsModRequestAndEnvironment) {
    struct Case {
        const char* what;
        // The initialisers are positional. As the rows use them, the fourth value is the
        // tolerance, the ninth restricts the feature to mods that ask for it, and the tenth says
        // that netplay is on. Inserting a field in the middle would silently shift every row.
        PgxpSessionSettings settings;
        int mod, mod_cpu, mod_culling;
        const char* env_geometry;  // null: unset
        const char* env_culling;
        PgxpSessionResult want;
    } cases[] = {
        {"settings alone", {1, 0, 1, 0.5f, 1, 0, 0, 0, 0, 0}, 0, 0, 0, nullptr, nullptr, {1, 0, 1, 0}},
        {"mod only without a request or environment", {1, 1, 1, 0.5f, 1, 0, 0, 0, 1, 0}, 0, 0, 0, nullptr, nullptr,
         {0, 0, 0, 0}},
        {"mod only with a request", {0, 0, 0, 0.5f, 1, 0, 0, 0, 1, 0}, 1, 1, 1, nullptr, nullptr, {1, 1, 1, 1}},
        {"culling from the environment, netplay on", {1, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1}, 0, 0, 0, nullptr, "1",
         {1, 0, 0, 0}},
        {"culling from the environment, offline", {1, 0, 0, 0.5f, 1, 0, 0, 0, 0, 0}, 0, 0, 0, nullptr, "1",
         {1, 0, 0, 1}},
        {"culling needs geometry", {0, 1, 0, 0.5f, 1, 0, 0, 0, 0, 0}, 1, 0, 1, "0", nullptr, {0, 1, 0, 0}},
        {"an empty variable turns it off", {1, 0, 0, 0.5f, 1, 0, 0, 0, 0, 0}, 0, 0, 0, "", nullptr, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Null and empty are different inputs. Null removes the variable, so settings and mod
        // decide; an empty string is a set variable and switches the feature off.
        if (c.env_geometry) ::setenv("PSX_GEOMETRY_CORRECTION", c.env_geometry, 1);
        else ::unsetenv("PSX_GEOMETRY_CORRECTION");
        if (c.env_culling) ::setenv("PSX_PGXP_CULLING", c.env_culling, 1);
        else ::unsetenv("PSX_PGXP_CULLING");
        ::unsetenv("PSX_PERSPECTIVE_TEXTURING");
        ::unsetenv("PSX_PGXP_CPU_MODE");
        // Has to come before arming, which consumes the request.
        pgxp_mod_request(c.mod, c.mod_cpu, c.mod_culling);
        int32_t decision[PGXP_SESSION_DECISION_WORDS];
        const PgxpSessionResult r = psx_pgxp_session_arm(&c.settings, decision);
        EXPECT_EQ(r.geometry_correction, c.want.geometry_correction) << c.what;
        EXPECT_EQ(r.perspective_texturing, c.want.perspective_texturing) << c.what;
        EXPECT_EQ(r.cpu_mode, c.want.cpu_mode) << c.what;
        EXPECT_EQ(r.culling, c.want.culling) << c.what;
        // The returned result and the module's own state are checked separately, because arming
        // must also apply what it decided.
        EXPECT_EQ(pgxp_culling(), c.want.culling) << c.what;
        EXPECT_EQ(pgxp_cpu_mode(), c.want.cpu_mode) << c.what;
        EXPECT_EQ(gte_geometry_correction_enabled(), c.want.geometry_correction) << c.what;
        // This slot reports what the environment said about geometry: -1 when unset, 0 for an
        // empty value or one starting with 0, and 1 otherwise.
        EXPECT_EQ(decision[3], c.env_geometry ? (c.env_geometry[0] && c.env_geometry[0] != '0') : -1) << c.what;
        EXPECT_EQ(decision[7], c.mod ? -1 : 0) << c.what;
        // Arming clears the request, so a mod's wish does not carry over into the next session or
        // the next row of this table.
        EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0) << "the request is taken";
    }
    // The tolerance 0.25 and the fallback 0 are followed here by ones that mark such values as
    // set. The next settings repeat the same two values with zeros there, and the session then
    // uses 0.5 and a fallback of 1 instead. The decision array is optional and may be null.
    const PgxpSessionSettings tol{0, 0, 0, 0.25f, 0, 1, 1, 1, 0, 0};
    psx_pgxp_session_arm(&tol, nullptr);
    EXPECT_FLOAT_EQ(pgxp_tolerance(), 0.25f);
    EXPECT_EQ(pgxp_position_fallback(), 0);
    EXPECT_EQ(pgxp_preserve_projection(), 1);
    const PgxpSessionSettings unset{0, 0, 0, 0.25f, 0, 0, 0, 0, 0, 0};
    psx_pgxp_session_arm(&unset, nullptr);
    EXPECT_FLOAT_EQ(pgxp_tolerance(), 0.5f);
    EXPECT_EQ(pgxp_position_fallback(), 1);
    ::unsetenv("PSX_GEOMETRY_CORRECTION");
    ::unsetenv("PSX_PGXP_CULLING");
    // This test has no fixture to clean up after it, so it returns the global switches itself.
    pgxp_set_preserve_projection(0);
    pgxp_set_enabled(0);
}

}  // namespace
