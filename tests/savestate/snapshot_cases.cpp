// The machine-state snapshot over a running BIOS shell: what a round trip puts back, the header's
// reasons, every refused input (nothing applied), and the roll-back when a device refuses its section.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>

#include "core/guest_cycle_scale.h"
#include "core/video_timing.h"
#include "gpu/vram_dirty.h"
#include "machine_fixture.h"

using namespace savestate_test;

namespace {

constexpr uint32_t kBios = 0x1234, kEntry = 0x80010000u;

class Snapshot : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override {
        ASSERT_TRUE(boot_machine(cpu));
        run_frames(cpu, 20);
    }
};

struct Variant {
    const char* name;
    bool ram_8mb, mod_memory;
    uint32_t cycle_divisor;
    uint32_t sections;
    uint32_t layout_xor_cookie_free;  // layout word when the cookie is 0
};

TEST_F(Snapshot, RoundTripPutsEveryPartBackInEachVariant) {
    static uint8_t mod_arena[PSX_MOD_MEMORY_BYTES];
    const Variant variants[] = {
        {"plain 2 MiB", false, false, 1, 19, 0xA4579985u},
        {"8 MiB", true, false, 1, 19, 0xA4579985u ^ 0x384D4252u},
        {"mod memory", false, true, 1, 20, 0},
        {"cycle scale 2", false, false, 2, 20, 0xA4579985u},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        psx_mod_set_main_ram_8mb(v.ram_8mb);
        psx_ram_apply_size_request();
        if (v.mod_memory) {
            g_mod_memory = mod_arena;
            mod_memory_used = 4096;
            std::memset(mod_arena, 0x3C, 4096);
        }
        psx_guest_cycle_scale_set(v.cycle_divisor);

        const std::vector<uint8_t> before = raw_snapshot(cpu, kBios, kEntry);
        const std::vector<uint8_t> packed = compressed_snapshot(cpu, kBios, kEntry);
        EXPECT_EQ(u32_at(before, 0), 0x50535842u);
        EXPECT_EQ(u32_at(before, 4), 9u);
        EXPECT_EQ(u32_at(before, 28), v.sections);
        EXPECT_EQ(u32_at(packed, 28), v.sections);
        EXPECT_EQ(u32_at(before, 32), v.mod_memory ? boot_state_layout_word() : v.layout_xor_cookie_free);
        if (v.mod_memory) {
            EXPECT_NE(u32_at(before, 32), 0xA4579985u);
        }
        EXPECT_LT(packed.size(), before.size() / 4);

        for (const std::vector<uint8_t>* image : {&packed, &before}) {
            scramble(cpu);
            if (v.mod_memory) mod_arena[7] ^= 0xFF;
            ASSERT_EQ(boot_state_load_buffer(image->data(), image->size(), kBios, kEntry, &cpu), 1);
            EXPECT_TRUE(raw_snapshot(cpu, kBios, kEntry) == before) << "state differs after a load";
        }
        // GTE LZCR is stored as the leading-bit count of LZCS, whatever the record held.
        Parsed p = Parsed::of(before);
        const uint32_t lzcs = cpu.gte_data[30];
        const uint32_t x = (lzcs & 0x80000000u) ? ~lzcs : lzcs;
        EXPECT_EQ(u32_at(p.find(1)->payload, 98 * 4), x ? uint32_t(__builtin_clz(x)) : 32u);

        psx_guest_cycle_scale_set(1);
        mod_memory_used = 0;
        g_mod_memory = nullptr;
        psx_mod_set_main_ram_8mb(0);
        psx_ram_apply_size_request();
    }
}

TEST_F(Snapshot, TheMachineRunsOnAsIfNothingHappened) {
    // Snapshot at frame 20, run 30 frames and note their pictures; load, and the same 30 come again.
    const std::vector<uint8_t> at20 = compressed_snapshot(cpu, kBios, kEntry);
    std::vector<uint64_t> first, second;
    run(cpu, [&](int n) {
        first.push_back(displayed_hash());
        if (n == 30) psx_request_return_to_lobby();
    });
    ASSERT_EQ(boot_state_load_buffer(at20.data(), at20.size(), kBios, kEntry, &cpu), 1);
    psx_cycles_resync_after_restore(&cpu);
    interrupts_resync_after_restore();
    run(cpu, [&](int n) {
        second.push_back(displayed_hash());
        if (n == 30) psx_request_return_to_lobby();
    });
    EXPECT_EQ(first, second);
}

TEST_F(Snapshot, CompressedSectionsInflateWithAnIndependentZlib) {
    const std::vector<uint8_t> packed = compressed_snapshot(cpu, kBios, kEntry);
    const std::string path = (std::filesystem::temp_directory_path() /
                             ("quenvar_snapshot_zlib_" + std::to_string(::getpid()) + ".pst"))
                                .string();  // suites of other checkouts may run at the same time
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(packed.data(), 1, packed.size(), f);
    std::fclose(f);
    // Every section of 256 bytes and more is flags 1 with its raw length in front; the rest flags 0.
    const std::string script =
        "import struct,sys,zlib\n"
        "d=open(sys.argv[1],'rb').read(); n=struct.unpack_from('<I',d,28)[0]; o=36; z=0\n"
        "for i in range(n):\n"
        "  sid,fl,ln=struct.unpack_from('<IIQ',d,o); o+=16; p=d[o:o+ln]; o+=ln\n"
        "  if fl==1:\n"
        "    raw=struct.unpack_from('<I',p,0)[0]; assert len(zlib.decompress(p[4:]))==raw and raw>=256; z+=1\n"
        "  else: assert fl==0 and (ln<256 or sid in (4,5,6,18,19,20))\n"
        "assert o==len(d); print('ok',n,z)\n";
    const std::string script_path = path + ".py";
    if (FILE* sf = std::fopen(script_path.c_str(), "w")) {
        std::fputs(script.c_str(), sf);
        std::fclose(sf);
    }
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const std::string cmd = "python3 " + script_path + " " + path + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char out[512] = {};
    std::fread(out, 1, sizeof out - 1, p);
    pclose(p);
    std::remove(path.c_str());
    std::remove(script_path.c_str());
    EXPECT_EQ(std::string(out).substr(0, 6), "ok 19 ") << out;
}

TEST_F(Snapshot, HeaderReasonsAreExact) {
    std::vector<uint8_t> bad = compressed_snapshot(cpu, kBios, kEntry);
    put_u32(bad, 0, 0x11223344u);
    char text[256];
    EXPECT_EQ(boot_state_check_buffer(bad.data(), bad.size(), kBios, 0x80020000u, text, sizeof text), 0);
    EXPECT_STREQ(text, "magic=11223344(want 50535842),entry=80010000(want 80020000)");
    EXPECT_EQ(boot_state_check_buffer(bad.data(), bad.size(), kBios, 0x80020000u, nullptr, 0), 0);

    std::vector<uint8_t> other_ram = compressed_snapshot(cpu, kBios, kEntry);
    put_u32(other_ram, 32, u32_at(other_ram, 32) ^ 0x384D4252u);
    EXPECT_EQ(boot_state_check_buffer(other_ram.data(), other_ram.size(), kBios, kEntry, text, sizeof text), 0);
    EXPECT_STREQ(text, "main_ram=8MiB(want 2MiB)");
    put_u32(other_ram, 32, 0x1u);
    EXPECT_EQ(boot_state_check_buffer(other_ram.data(), other_ram.size(), kBios, kEntry, text, sizeof text), 0);
    EXPECT_STREQ(text, "enhancement_memory_layout_or_execution_profile");

    EXPECT_EQ(boot_state_check_buffer(bad.data(), 35, kBios, kEntry, text, sizeof text), 0);
    EXPECT_STREQ(text, "missing_or_truncated");
    std::vector<uint8_t> old = compressed_snapshot(cpu, kBios, kEntry);
    put_u32(old, 4, 6);
    put_u32(old, 20, 29);
    EXPECT_EQ(boot_state_check_buffer(old.data(), old.size(), 0x99, kEntry, text, sizeof text), 0);
    EXPECT_STREQ(text, "version=6(want 7..9),bios=00001234(want 00000099),abi_tag=29(want 30)");
}

TEST_F(Snapshot, RefusedInputsApplyNothing) {
    const std::vector<uint8_t> good = compressed_snapshot(cpu, kBios, kEntry);
    scramble(cpu);  // the machine a refused load must leave exactly as it is
    const std::vector<uint8_t> live = raw_snapshot(cpu, kBios, kEntry);
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
    };
    const Case cases[] = {
        {"count 0", [&] { auto v = good; put_u32(v, 28, 0); return v; }},
        {"count 257", [&] { auto v = good; put_u32(v, 28, 257); return v; }},
        {"length past the end", [&] { auto v = good; v.resize(v.size() - 10); return v; }},
        {"inflate size differs", [&] {
             Parsed p = Parsed::of(good);
             put_u32(p.find(2)->payload, 0, u32_at(p.find(2)->payload, 0) - 4);
             return p.bytes();
         }},
        {"damaged zlib stream", [&] {
             Parsed p = Parsed::of(good);
             for (size_t i = 100; i < 140; ++i) p.find(8)->payload[i] ^= 0xA5;
             return p.bytes();
         }},
        {"flags 2", [&] { Parsed p = Parsed::of(good); p.find(3)->flags = 2; return p.bytes(); }},
        {"missing MDEC section", [&] { Parsed p = Parsed::of(good); p.find(15)->id = 30; return p.bytes(); }},
        {"version 9 without the game-started flag",
         [&] { Parsed p = Parsed::of(good); p.find(18)->id = 30; return p.bytes(); }},
        {"two game-started flags", [&] {
             Parsed p = Parsed::of(good);
             p.sections.push_back(*p.find(18));
             return p.bytes();
         }},
        {"game-started byte 2", [&] { Parsed p = Parsed::of(good); p.find(18)->payload[0] = 2; return p.bytes(); }},
        {"short CPU section", [&] {
             Parsed p = Parsed::of(good);
             Parsed::Sec* s = p.find(1);
             s->flags = 0;
             s->payload.assign(520, 0);
             return p.bytes();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> v = c.make();
        EXPECT_EQ(boot_state_load_buffer(v.data(), v.size(), kBios, kEntry, &cpu), 0);
        EXPECT_EQ(boot_state_last_load_rolled_back(), 0);
        EXPECT_TRUE(raw_snapshot(cpu, kBios, kEntry) == live) << "a refused load changed the machine";
    }
}

TEST_F(Snapshot, OlderAndSparserInputsLoad) {
    const std::vector<uint8_t> good = compressed_snapshot(cpu, kBios, kEntry);
    {
        SCOPED_TRACE("version 8 without the game-started flag");
        Parsed p = Parsed::of(good);
        put_u32(p.header, 4, 8);
        p.find(18)->id = 30;
        const auto v = p.bytes();
        EXPECT_EQ(boot_state_load_buffer(v.data(), v.size(), kBios, kEntry, &cpu), 1);
    }
    {
        SCOPED_TRACE("no icache section: tags stay; unknown id 30 skipped");
        Parsed p = Parsed::of(good);
        p.find(16)->id = 30;
        g_psx_icache_tv[9] = 0xDEADBEEFu;
        const auto v = p.bytes();
        EXPECT_EQ(boot_state_load_buffer(v.data(), v.size(), kBios, kEntry, &cpu), 1);
        EXPECT_EQ(g_psx_icache_tv[9], 0xDEADBEEFu);
    }
    {
        SCOPED_TRACE("8-byte interrupt section");
        Parsed p = Parsed::of(good);
        p.find(4)->payload.resize(8);
        const auto v = p.bytes();
        EXPECT_EQ(boot_state_load_buffer(v.data(), v.size(), kBios, kEntry, &cpu), 1);
        EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    }
}

TEST_F(Snapshot, ADeviceRefusingItsSectionRollsTheWholeMachineBack) {
    // A CD-audio section that passes the table's length rule but that the device refuses: it comes
    // after RAM, VRAM and the devices, so all of those were applied when it fails.
    Parsed p = Parsed::of(compressed_snapshot(cpu, kBios, kEntry));
    Parsed::Sec* cd = p.find(21);
    cd->flags = 0;
    cd->payload.assign(8, 0);
    put_u32(cd->payload, 0, 7);  // claims 7 frames but carries one
    const std::vector<uint8_t> bad = p.bytes();
    scramble(cpu);
    const std::vector<uint8_t> live = raw_snapshot(cpu, kBios, kEntry);
    EXPECT_EQ(boot_state_load_buffer(bad.data(), bad.size(), kBios, kEntry, &cpu), 0);
    EXPECT_EQ(boot_state_last_load_rolled_back(), 1);
    EXPECT_TRUE(raw_snapshot(cpu, kBios, kEntry) == live) << "the failed load left part of the snapshot applied";
}

TEST_F(Snapshot, CompressionRuleAndRawSections) {
    const Parsed packed = Parsed::of(compressed_snapshot(cpu, kBios, kEntry));
    for (const Parsed::Sec& s : packed.sections) {
        SCOPED_TRACE(testing::Message() << "section " << s.id);
        const bool always_raw = s.id == 4 || s.id == 5 || s.id == 6 || s.id == 18 || s.id == 19 || s.id == 20;
        const uint32_t raw_len = s.flags == 1 ? u32_at(s.payload, 0) : uint32_t(s.payload.size());
        EXPECT_EQ(s.flags, (!always_raw && raw_len >= 256) ? 1u : 0u);
    }
    const uint32_t order[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20};
    ASSERT_EQ(packed.sections.size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(packed.sections[i].id, order[i]);
    for (const Parsed::Sec& s : Parsed::of(raw_snapshot(cpu)).sections) EXPECT_EQ(s.flags, 0u);
}

TEST_F(Snapshot, RawSnapshotsCopyOnlyDirtyVramRows) {
    gpu_vram_dirty_set_tracking(1);
    boot_state_vram_mirror_reset();
    raw_snapshot(cpu);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
    raw_snapshot(cpu);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 0u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    gr_vram_write(3, 77, 0x1234);
    gpu_vram_dirty_mark_rows(77, 1);
    const Parsed p = Parsed::of(raw_snapshot(cpu));
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 1u);
    uint16_t px;
    std::memcpy(&px, p.sections[7].payload.data() + (77 * 1024 + 3) * 2, 2);
    EXPECT_EQ(px, 0x1234);
    gpu_vram_dirty_set_tracking(0);
}

}  // namespace
