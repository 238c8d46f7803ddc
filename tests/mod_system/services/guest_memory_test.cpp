// Plugin memory: the two arenas' allocation rules, the packet key and DMA resolution that the bus,
// the GP0 path and the widescreen engine share, a GPU-DMA packet reached from a RAM ordering table,
// host writes and the save-state section.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/dma_fixture.h"
#include "gpu/recording_backend.h"
#include "mod_system/runtime/runtime_state.h"
#include "mod_system/services/guest_memory.h"
#include "mod_system/services/host_services.h"
#include "savestate/snapshot/snapshot.h"

namespace {

// The two allocation marks are globals shared by the whole test program, so the fixture clears
// them on both sides of each test. The exact addresses expected below depend on that: the first
// allocation in an arena lands on its base.
class GuestMemory : public ::testing::Test {
protected:
    void SetUp() override {
        mod_memory_used = 0;
        mod_gpu_dma_memory_used = 0;
        rec::install();
        dmat::reset();
    }
    // One test leaves a mark beyond the arena's size on purpose, so the marks are cleared here too
    // and not only before the next test of this fixture.
    void TearDown() override {
        mod_memory_used = 0;
        mod_gpu_dma_memory_used = 0;
    }
};

TEST_F(GuestMemory, ArenasAlignUpwardAndStopAtTheirCapacity) {
    EXPECT_EQ(psx_mod_alloc_guest_memory(16, 0), 0x9F000000u);
    // 16 bytes are in use, and an alignment of 64 rounds the start up to offset 64. The mark then
    // stands at 64 + 16 = 80, with 48 bytes skipped.
    EXPECT_EQ(psx_mod_alloc_guest_memory(16, 64), 0x9F000040u);
    EXPECT_EQ(mod_memory_used, 80u) << "the alignment gap counts and is never handed out";
    struct Refused {
        uint32_t len, align;
    };
    // 3 and 48 are not powers of two. 8192 is one but lies above 4096, which is accepted below. A
    // length of zero is refused whatever the alignment.
    for (const Refused& r : {Refused{16, 3}, Refused{16, 8192}, Refused{16, 48}, Refused{0, 4}})
        EXPECT_EQ(psx_mod_alloc_guest_memory(r.len, r.align), 0u) << r.len << " align " << r.align;
    EXPECT_EQ(mod_memory_used, 80u) << "a refusal moves nothing";

    mod_memory_used = 0;
    // One byte more than the arena holds, tried while it is empty, so nothing but the length can
    // cause the refusal.
    EXPECT_EQ(psx_mod_alloc_guest_memory(0x100000u + 1, 1), 0u);
    EXPECT_EQ(psx_mod_alloc_guest_memory(0x100000u, 4096), 0x9F000000u) << "1 MiB fits exactly";
    EXPECT_EQ(psx_mod_alloc_guest_memory(1, 1), 0u);

    // The GPU-DMA arena has its own base and mark; allocation hands out zeroed bytes the guest sees.
    const uint32_t a = psx_mod_alloc_gpu_dma_memory(8, 16);
    ASSERT_EQ(a, 0x80800000u);
    // Leaves a non-zero word behind, then the mark is wound back so that the same bytes are handed
    // out again. Reading zero afterwards shows that allocation clears them.
    psx_write_word(a + 4, 0x12345678u);
    mod_gpu_dma_memory_used = 0;
    EXPECT_EQ(psx_mod_alloc_gpu_dma_memory(8, 0), a);
    EXPECT_EQ(psx_read_word(a + 4), 0u);
    // This call draws on the same arena as the one above: 8 bytes are taken, and the remaining
    // 0x800000 - 8 fit exactly.
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(0x800000u - 8, 1), a + 8) << "8 MiB in all";
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(1, 1), 0u);
}

TEST_F(GuestMemory, KeyResolutionAndContainmentTreatAWordAsInsideOnlyWhenItEndsByTheMark) {
    ASSERT_EQ(psx_mod_alloc_gpu_dma_memory(32, 4), 0x80800000u);
    // With the mark at 30, the word at 28 would end at 32, so it is not an arena word and its key
    // folds to RAM offset 28. With the mark at 32 it ends exactly there and keeps the key
    // 0x80001C.
    struct Case {
        uint32_t mark, offset, key;
    };
    // A word whose four bytes lie below the mark is an arena word; anything else is a RAM word.
    for (const Case& c : {Case{32, 16, 0x800010u}, Case{32, 28, 0x80001Cu}, Case{30, 28, 28u}, Case{32, 32, 32u},
                          Case{0, 0, 0u}}) {
        mod_gpu_dma_memory_used = c.mark;
        // The same physical address as seen directly, through the cached segment and through the
        // uncached one; the key must not depend on which is used.
        for (uint32_t view : {0x00800000u, 0x80800000u, 0xA0800000u}) {
            EXPECT_EQ(psx_gpu_packet_key(view + c.offset), c.key) << "mark " << c.mark << " offset " << c.offset;
            EXPECT_EQ(psx_gpu_packet_key(view + c.offset + 2), c.key) << "the key is word-aligned";
        }
        EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x800000u + c.offset), c.key) << "mark " << c.mark;
        // An expected key of 0x800000 or more means the arena, so the same table also says whether
        // the word counts as contained.
        EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000u + c.offset, 4), c.key >= 0x800000u ? 1 : 0)
            << "mark " << c.mark << " offset " << c.offset;
    }
    mod_gpu_dma_memory_used = 32;
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000u, 32), 1);
    // The whole range has to lie below the mark: 32 bytes fit, 33 run one byte over, and an empty
    // range is inside nothing.
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000u, 33), 0);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000u, 0), 0);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80000010u, 4), 0) << "RAM is not the arena";

    // A mark past the arena's size is not trusted: every address is a RAM word then.
    mod_gpu_dma_memory_used = 0x800001u;
    // The mark is one byte above the 8 MiB capacity, so the address falls back to RAM and folds to
    // 0x10.
    EXPECT_EQ(psx_gpu_packet_key(0x80800010u), 0x10u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x800010u), 0x10u);
}

TEST_F(GuestMemory, EveryMirrorOfARamWordHasOneKey) {
    // The mirror steps below are multiples of 2 MiB and only make sense with this mask.
    ASSERT_EQ(g_psx_ram_mask, 0x1FFFFFu) << "2 MiB of RAM";
    const uint32_t offset = 0x1234Cu;
    // Three segments times four mirrors give twelve addresses for one word. The extra byte tests
    // alignment as well: 0xA0600000 + 0x1234D must still give 0x1234C.
    for (uint32_t base : {0x00000000u, 0x80000000u, 0xA0000000u})
        for (uint32_t mirror : {0u, 0x200000u, 0x400000u, 0x600000u})
            EXPECT_EQ(psx_gpu_packet_key(base + mirror + offset + 1), offset) << std::hex << base + mirror;
}

TEST_F(GuestMemory, AGpuDmaPacketLinkedIntoARamOrderingTableIsDrawn) {
    // The ordering table lives in RAM; its one entry points into the arena, where a fill packet waits.
    const uint32_t node = psx_mod_alloc_gpu_dma_memory(16, 4);
    ASSERT_NE(node, 0u);
    // The list header: three words follow, and the link of 0xFFFFFF ends the list after this
    // packet.
    psx_write_word(node, 0x03FFFFFFu);
    // A fill command in pure red, which becomes 001F in 15-bit colour. The next two words hold y
    // 32 with x 16, then height 16 with width 16.
    psx_write_word(node + 4, 0x020000FFu);
    psx_write_word(node + 8, 0x00200010u);
    psx_write_word(node + 12, 0x00100010u);
    // The entry itself has no words to send. A link has room for only 24 address bits, so the
    // node's segment bits are cut off and the DMA has to recognise the arena from 0x800000 alone.
    dmat::put(0x100, 0x00000000u | (node & 0x00FFFFFFu));
    dma_write(kDpcr, 0x0FFFFFFFu);
    dma_write(dma_madr(2), 0x100);
    dma_write(dma_bcr(2), 0);
    // Starts channel 2 in linked-list mode, reading from memory towards the GPU.
    dma_write(dma_chcr(2), 0x01000401u);
    const std::vector<std::string> fills = rec::with_prefix("fill");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0], "fill 16 32 16 16 001F") << "the arena's packet, not RAM at the folded address";
}

TEST_F(GuestMemory, HostWritesGoAsBytesUpToAWordThenWordsThenBytes) {
    // Only word stores reach the watch on RAM word 0x79D44: its ring shows which stores were words.
    const uint8_t data[7] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    // From 0x80079D42, two bytes reach the word boundary, one word covers 0x79D44 and one byte
    // remains. From 0x80079D45, three bytes lead up to 0x79D48 and the word goes there, so the
    // watched word sees only byte stores.
    struct Case {
        uint32_t address;
        uint64_t word_stores_at_watch;
    };
    for (const Case& c : {Case{0x80079D42u, 1}, Case{0x80079D45u, 0}}) {
        for (uint32_t i = 0; i < 16; ++i) psx_write_byte(0x80079D40u + i, 0xEE);
        // Taken after the fill, so only stores made by the host write are counted.
        const uint64_t before = g_d44_seq;
        ASSERT_EQ(psx_mod_host_write_ram(c.address, data, 7), 1);
        EXPECT_EQ(g_d44_seq - before, c.word_stores_at_watch) << std::hex << c.address;
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t a = 0x80079D40u + i;
            const bool inside = a >= c.address && a < c.address + 7;
            EXPECT_EQ(psx_read_byte(a), inside ? data[a - c.address] : 0xEEu) << std::hex << a;
        }
    }
    // The second case adds no record, so the newest one is still from the first: bytes 0x33 to
    // 0x66 in little-endian order.
    EXPECT_EQ(g_d44_ring[(g_d44_seq - 1) % PSX_D44_RING_RECORDS].new_value, 0x66554433u);

    // Outside RAM altogether, just past its 2 MiB, running one byte over its end, and a null
    // source with a length. A null source with length zero succeeds, since nothing has to be read.
    struct Refused {
        uint32_t address, len;
        const void* data;
    };
    for (const Refused& r : {Refused{0xC0000000u, 4, data}, Refused{0x80200000u, 1, data},
                             Refused{0x801FFFFCu, 5, data}, Refused{0x80001000u, 4, nullptr}})
        EXPECT_EQ(psx_mod_host_write_ram(r.address, r.data, r.len), 0) << std::hex << r.address;
    EXPECT_EQ(psx_mod_host_write_ram(0x801FFFFCu, data, 4), 1) << "up to the last byte of RAM";
    EXPECT_EQ(psx_mod_host_write_ram(0x80001000u, nullptr, 0), 1);
}

TEST_F(GuestMemory, AHostOutputPluginChangesNothingOutsideItsScopeEither) {
    QuenvarV4::RuntimeMods& m = QuenvarV4::state();
    QuenvarV4::ModResolution::Plugin plugin;
    plugin.netplay_host_output = true;
    psx_write_word(0x80001000u, 0xAAAAAAAAu);
    m.netplay_view_active = true;
    m.current_plugin = &plugin;
    // Word, byte and code-word writes are each tried, because the rule has to hold for every one
    // of these entry points.
    psx_mod_write_word(0x80001000u, 1);
    psx_mod_write_byte(0x80001000u, 2);
    psx_mod_write_code_word(0x80001000u, 3);
    EXPECT_EQ(psx_read_word(0x80001000u), 0xAAAAAAAAu);
    plugin.netplay_host_output = false;
    psx_mod_write_half(0x80001002u, 0x1234u);
    // Only the upper half changes, so the 0xAAAA below it also shows that the three earlier writes
    // were dropped.
    EXPECT_EQ(psx_read_word(0x80001000u), 0x1234AAAAu) << "other plugins write as usual";
    // The runtime state outlives this test, while the plugin is a local variable, so the pointer
    // must not be left behind.
    m.current_plugin = nullptr;
    m.netplay_view_active = false;
    EXPECT_EQ(psx_mod_read_half(0x80001002u), 0x1234u);
    EXPECT_EQ(ho_peek_byte(0x80001003u), 0x12u);
    EXPECT_EQ(ho_peek_word(0x1F801814u), 0u) << "a peek never reads a device";
}

TEST_F(GuestMemory, TheSaveStateSectionCarriesBothArenasAndTheLayoutFollowsTheMarks) {
    const uint32_t a = psx_mod_alloc_guest_memory(12, 4);
    const uint32_t b = psx_mod_alloc_gpu_dma_memory(8, 4);
    psx_write_word(a + 8, 0xCAFEF00Du);
    psx_write_word(b + 4, 0x0BADBEEFu);
    // 16 bytes plus the bytes in use in each arena, not their capacity.
    ASSERT_EQ(psx_mod_memory_snapshot_bytes(), 16u + 12u + 8u);
    std::vector<uint8_t> section(psx_mod_memory_snapshot_bytes());
    psx_mod_memory_snapshot_write(section.data());
    psx_write_word(a + 8, 0);
    psx_write_word(b + 4, 0);
    // Both marks are unchanged since the section was written, so its sizes still match the arenas
    // it is loaded into.
    ASSERT_EQ(psx_mod_memory_snapshot_read(section.data(), uint32_t(section.size())), 1);
    EXPECT_EQ(psx_read_word(a + 8), 0xCAFEF00Du);
    EXPECT_EQ(psx_read_word(b + 4), 0x0BADBEEFu);

    // One more plugin allocation gives another layout, which a save state records beside the section.
    const uint32_t cookie = psx_mod_memory_layout_cookie();
    ASSERT_NE(psx_mod_alloc_guest_memory(4, 4), 0u);
    EXPECT_NE(psx_mod_memory_layout_cookie(), cookie);
    EXPECT_EQ(psx_mod_memory_snapshot_validate(section.data(), uint32_t(section.size()) - 1), 0);
}

}  // namespace
