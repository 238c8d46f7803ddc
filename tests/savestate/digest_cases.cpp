// Device digests over the running shell: each part moves with its own state and nothing else's.
#include "common/checksum.h"
#include "machine_fixture.h"
#include "savestate/snapshot/digests.h"

using namespace savestate_test;

namespace {

// Boots the shell, runs ten frames and takes digests as a baseline, then flips single bits and
// checks which digests move. Changes to RAM, SPU RAM and scratchpad are undone by repeating the
// same XOR, so each later comparison starts from the unchanged state; the CPU change is made on a
// copy. The end rebuilds the combined digests by hand from their parts.
TEST(Digests, PartsFollowTheirOwnState) {
    CPUState cpu{};
    ASSERT_TRUE(boot_machine(cpu));
    run_frames(cpu, 10);
    uint32_t a[NETPLAY_CORE_PARTS], b[NETPLAY_CORE_PARTS];
    netplay_core_digest_parts(&cpu, a);
    EXPECT_EQ(a[5], 0u);
    // Slots 0 to 4 hold the parts, 20 bytes in all; slot 5 stays zero and is left out of the CRC.
    EXPECT_EQ(a[6], crc32_compute(a, 5 * 4)) << "combined is the CRC over the five parts";
    EXPECT_EQ(netplay_core_digest(&cpu), a[6]);

    CPUState other = cpu;
    other.gte_data[31] ^= 1;  // the snapshot derives it, the digest hashes it as stored
    netplay_core_digest_parts(&other, b);
    EXPECT_NE(b[0], a[0]);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(b[i], a[i]) << "part " << i;

    memory_get_ram_ptr()[0x1234] ^= 1;
    netplay_core_digest_parts(&cpu, b);
    EXPECT_EQ(b[0], a[0]);
    EXPECT_NE(b[3], a[3]);
    memory_get_ram_ptr()[0x1234] ^= 1;

    const uint32_t spu = netplay_spu_digest(), aux = netplay_aux_digest(), regs = netplay_spu_regs_digest();
    spu_get_ram_ptr()[77] ^= 0x40;
    EXPECT_NE(netplay_spu_digest(), spu);
    EXPECT_NE(netplay_aux_digest(), aux);
    EXPECT_EQ(netplay_spu_regs_digest(), regs);
    spu_get_ram_ptr()[77] ^= 0x40;

    const uint32_t spad = netplay_spad_digest();
    memory_get_scratchpad_ptr()[9] ^= 1;
    EXPECT_NE(netplay_spad_digest(), spad);
    memory_get_scratchpad_ptr()[9] ^= 1;

    const uint32_t av = netplay_av_digest();
    gr_vram_write(10, 10, uint16_t(gr_vram_read(10, 10) ^ 0x1F));
    EXPECT_NE(netplay_av_digest(), av);

    uint32_t sio[NETPLAY_SIO_PARTS];
    netplay_sio_digest_parts(sio);
    EXPECT_NE(sio[0] | sio[1] | sio[2], 0u);
    // A CRC depends on order, so this array must list the digests in the sequence the baseline
    // digest uses.
    const uint32_t ext[5] = {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(), netplay_dma_digest(),
                             netplay_sio_digest()};
    EXPECT_EQ(netplay_baseline_ext_digest(), crc32_compute(ext, sizeof ext));
    const uint32_t master[2] = {netplay_core_digest(&cpu), netplay_cdrom_digest()};
    EXPECT_EQ(netplay_master_digest(&cpu), crc32_compute(master, sizeof master));
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
}

}  // namespace
