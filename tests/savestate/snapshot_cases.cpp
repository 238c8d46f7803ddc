// The machine-state snapshot over a running BIOS shell: what a round trip puts back, the header's
// reasons, every refused input (nothing applied), and the roll-back when a device refuses its section.
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/timing/guest_cycle_scale.h"
#include "core/hooks/savestate_hooks.h"
#include "core/timing/video_timing.h"
#include "gpu/vram_dirty.h"
#include "machine_fixture.h"

using namespace savestate_test;

namespace {

// Each snapshot header is compared with the two identities the caller passes, and a load must name
// the same pair. HeaderReasonsAreExact passes 0x99 or 0x80020000 instead and expects the differing
// field to be named with both values.
constexpr uint32_t kBios = 0x1234, kEntry = 0x80010000u;

// Boots a machine for each test and lets it run 20 frames, so a snapshot has real state to carry.
// A failed boot is a fatal assertion in SetUp, after which GoogleTest skips the test body.
class Snapshot : public ::testing::Test {
protected:
    // The CPU record belongs to the fixture, but much of the machine lives in globals such as
    // g_mod_memory and the cycle scale. A test that changes those has to put them back, or the
    // next one starts from a different machine.
    CPUState cpu{};
    void SetUp() override {
        ASSERT_TRUE(boot_machine(cpu));
        run_frames(cpu, 20);
    }
};

// One machine configuration with the header values it must produce. The base count is 19 sections;
// mod memory adds id 17 and a cycle scale other than 1 adds id 19, which makes 20 in either case.
struct Variant {
    const char* name;
    bool ram_8mb, mod_memory;
    uint32_t cycle_divisor;
    uint32_t sections;
    // Switching to 8 MiB XORs the plain word: 0xA4579985 ^ 0x384D4252 = 0x9C1ADBD7. The mod-memory
    // row holds 0 because its word is compared with boot_state_layout_word() instead.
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
        // The size is first requested and then applied; both calls come before the snapshot so
        // that its RAM section and layout word describe the same size.
        psx_mod_set_main_ram_8mb(v.ram_8mb);
        psx_ram_apply_size_request();
        if (v.mod_memory) {
            g_mod_memory = mod_arena;
            // The first 4096 bytes of the arena count as in use. They get a known fill, so a later
            // change to one of them shows up in the comparison.
            mod_memory_used = 4096;
            std::memset(mod_arena, 0x3C, 4096);
        }
        psx_guest_cycle_scale_set(v.cycle_divisor);

        // The raw form doubles as the yardstick for the whole machine: two raw snapshots with the
        // same ids are compared byte for byte, which covers everything the raw form stores without
        // listing it.
        const std::vector<uint8_t> before = raw_snapshot(cpu, kBios, kEntry);
        const std::vector<uint8_t> packed = compressed_snapshot(cpu, kBios, kEntry);
        // Header words used in these tests: magic at byte 0, version at 4, ABI tag at 20, section
        // count at 28 and layout word at 32. The header is 36 bytes long and the first section
        // follows it.
        EXPECT_EQ(u32_at(before, 0), 0x50535842u);
        EXPECT_EQ(u32_at(before, 4), 9u);
        EXPECT_EQ(u32_at(before, 28), v.sections);
        EXPECT_EQ(u32_at(packed, 28), v.sections);
        EXPECT_EQ(u32_at(before, 32), v.mod_memory ? boot_state_layout_word() : v.layout_xor_cookie_free);
        if (v.mod_memory) {
            EXPECT_NE(u32_at(before, 32), 0xA4579985u);
        }
        EXPECT_LT(packed.size(), before.size() / 4);

        // Both forms must restore the same state. Scrambling before each load matters: without it
        // a load that did nothing would still compare equal, and the second image would pass on
        // the work of the first.
        for (const std::vector<uint8_t>* image : {&packed, &before}) {
            scramble(cpu);
            // Changes one byte inside the used 4096, from 0x3C to 0xC3, so a load that skips the
            // mod-memory section is caught. The first load must put back 0x3C, and the second pass
            // flips it again.
            if (v.mod_memory) mod_arena[7] ^= 0xFF;
            ASSERT_EQ(boot_state_load_buffer(image->data(), image->size(), kBios, kEntry, &cpu), 1);
            EXPECT_TRUE(raw_snapshot(cpu, kBios, kEntry) == before) << "state differs after a load";
        }
        // GTE LZCR is stored as the leading-bit count of LZCS, whatever the record held.
        Parsed p = Parsed::of(before);
        // Expected count of leading bits equal to the sign bit. For 0x00FF0000 that is 8;
        // 0xFFF00000 is inverted to 0x000FFFFF and gives 12. Both 0 and 0xFFFFFFFF make x zero,
        // for which __builtin_clz is undefined, hence the separate 32.
        const uint32_t lzcs = cpu.gte_data[30];
        const uint32_t x = (lzcs & 0x80000000u) ? ~lzcs : lzcs;
        EXPECT_EQ(u32_at(p.find(1)->payload, 98 * 4), x ? uint32_t(__builtin_clz(x)) : 32u);

        // The next variant expects the defaults again. The used length is cleared before the
        // pointer, so there is no moment at which a nonzero length goes with a null arena.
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
    // The callback records one picture hash per frame and asks to leave at n == 30. The second run
    // uses the same rule, so the vectors compare in length as well as in content.
    run(cpu, [&](int n) {
        first.push_back(displayed_hash());
        if (n == 30) psx_request_return_to_lobby();
    });
    ASSERT_EQ(boot_state_load_buffer(at20.data(), at20.size(), kBios, kEntry, &cpu), 1);
    // The load leaves this step to its caller: first the cycle counter, then the interrupts,
    // before the guest runs again. The other tests that continue from a loaded state use the same
    // pair in the same order.
    psx_cycles_resync_after_restore(&cpu);
    interrupts_resync_after_restore();
    run(cpu, [&](int n) {
        second.push_back(displayed_hash());
        if (n == 30) psx_request_return_to_lobby();
    });
    EXPECT_EQ(first, second);
}

TEST_F(Snapshot, ALoadLeavesTheDevicesSyncedAtTheLoadedClockWhateverTheSectionOrder) {
    // A slot saved later than the running machine: before the caller's resync (and when a caller puts
    // its backup back because the slot has no usable resume PC), a save must not run the devices
    // across the jump in time once more.
    const std::vector<uint8_t> later = compressed_snapshot(cpu, kBios, kEntry);
    const std::vector<uint8_t> later_raw = raw_snapshot(cpu, kBios, kEntry);
    Parsed earlier = Parsed::of(later);
    uint64_t clock;
    // The 64-bit clock is the first field of section 6. That section is stored uncompressed even
    // in the packed form, so its payload can be edited in place; memcpy avoids reading the byte
    // vector through a wider type.
    std::memcpy(&clock, earlier.find(6)->payload.data(), 8);
    // 10 * 564480 + 100 = 5,644,900 cycles back. The extra 100 keeps the two clocks from lying a
    // whole number of frames apart, where a device's leftover fraction could agree by chance.
    clock -= 10u * 564480u + 100u;  // the same machine, its clock ten frames and part of a sample earlier
    std::memcpy(earlier.find(6)->payload.data(), &clock, 8);
    const std::vector<uint8_t> early = earlier.bytes();
    // Loading and resyncing the edited copy makes the running machine really stand at the earlier
    // clock, which is the starting point the next load has to jump from.
    ASSERT_EQ(boot_state_load_buffer(early.data(), early.size(), kBios, kEntry, &cpu), 1);
    psx_cycles_resync_after_restore(&cpu);
    interrupts_resync_after_restore();

    // No resync follows this load on purpose. If a device still counted from the early clock,
    // taking the raw snapshot would run it over the 5,644,900 cycles between and the bytes would
    // differ from later_raw.
    ASSERT_EQ(boot_state_load_buffer(later.data(), later.size(), kBios, kEntry, &cpu), 1);
    EXPECT_TRUE(raw_snapshot(cpu, kBios, kEntry) == later_raw) << "the devices ran on from the old clock";

    // The same with the SPU and CPU-timing sections ahead of the clock in the file: they reckon from
    // the loaded clock all the same.
    ASSERT_EQ(boot_state_load_buffer(early.data(), early.size(), kBios, kEntry, &cpu), 1);
    psx_cycles_resync_after_restore(&cpu);
    interrupts_resync_after_restore();
    Parsed reordered = Parsed::of(later);
    // Each pass moves one section to the front, so the file ends up with 9, 20, 1, 2 and so on,
    // both ahead of the clock in 6. Moving 20 first is what leaves 9 in front.
    for (uint32_t id : {20u, 9u}) {
        // A copy, not a reference: the erase shifts the elements behind the removed one, and a
        // reference into the vector would no longer name this section at the insert.
        Parsed::Sec moved = *reordered.find(id);
        reordered.sections.erase(reordered.sections.begin() + (reordered.find(id) - reordered.sections.data()));
        reordered.sections.insert(reordered.sections.begin(), moved);
    }
    const std::vector<uint8_t> v = reordered.bytes();
    ASSERT_EQ(boot_state_load_buffer(v.data(), v.size(), kBios, kEntry, &cpu), 1);
    EXPECT_TRUE(raw_snapshot(cpu, kBios, kEntry) == later_raw) << "a section read before the clock kept the old one";
}

// Checks the container with a reader that shares none of the C++ parsing code. The script walks
// 16-byte section headers (id, flags, 64-bit length) from offset 36 and must land exactly on the
// end of the file, so neither a wrong length nor trailing bytes can pass.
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
    // Standard error is merged into the pipe, so a failed Python assertion arrives in the text
    // that the final check prints.
    const std::string cmd = "python3 " + script_path + " " + path + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char out[512] = {};
    std::fread(out, 1, sizeof out - 1, p);
    pclose(p);
    std::remove(path.c_str());
    std::remove(script_path.c_str());
    // Compares the status and the 19 sections, six characters in all. The number after them counts
    // the compressed sections and is left out of the comparison.
    EXPECT_EQ(std::string(out).substr(0, 6), "ok 19 ") << out;
}

// The exact texts are part of the contract: mismatches are joined with commas in a fixed order,
// and fields that agree are not mentioned.
TEST_F(Snapshot, HeaderReasonsAreExact) {
    std::vector<uint8_t> bad = compressed_snapshot(cpu, kBios, kEntry);
    put_u32(bad, 0, 0x11223344u);
    char text[256];
    EXPECT_EQ(boot_state_check_buffer(bad.data(), bad.size(), kBios, 0x80020000u, text, sizeof text), 0);
    EXPECT_STREQ(text, "magic=11223344(want 50535842),entry=80010000(want 80020000)");
    // A caller that wants just the verdict may pass no text buffer, with size 0.
    EXPECT_EQ(boot_state_check_buffer(bad.data(), bad.size(), kBios, 0x80020000u, nullptr, 0), 0);

    std::vector<uint8_t> other_ram = compressed_snapshot(cpu, kBios, kEntry);
    // The XOR turns the 2 MiB layout word into the 8 MiB one, so the check can name the RAM size.
    // The value 1 written next matches no known layout and falls back to the general reason.
    put_u32(other_ram, 32, u32_at(other_ram, 32) ^ 0x384D4252u);
    EXPECT_EQ(boot_state_check_buffer(other_ram.data(), other_ram.size(), kBios, kEntry, text, sizeof text), 0);
    EXPECT_STREQ(text, "main_ram=8MiB(want 2MiB)");
    put_u32(other_ram, 32, 0x1u);
    EXPECT_EQ(boot_state_check_buffer(other_ram.data(), other_ram.size(), kBios, kEntry, text, sizeof text), 0);
    EXPECT_STREQ(text, "enhancement_memory_layout_or_execution_profile");

    // 35 is one byte short of the header. This buffer also has a wrong magic, yet just the
    // truncation is reported: the length has to be tested before any field is read.
    EXPECT_EQ(boot_state_check_buffer(bad.data(), 35, kBios, kEntry, text, sizeof text), 0);
    EXPECT_STREQ(text, "missing_or_truncated");
    std::vector<uint8_t> old = compressed_snapshot(cpu, kBios, kEntry);
    // Version 6 lies just below the accepted 7..9. Three fields are wrong at once, while the entry
    // matches and therefore stays out of the text.
    put_u32(old, 4, 6);
    put_u32(old, 20, 29);
    EXPECT_EQ(boot_state_check_buffer(old.data(), old.size(), 0x99, kEntry, text, sizeof text), 0);
    EXPECT_STREQ(text, "version=6(want 7..9),bios=00001234(want 00000099),abi_tag=29(want 30)");
}

// Sixteen MiB of zeros as a compressed section payload (raw length, then the zlib stream).
std::vector<uint8_t> zeros_16mib_packed() {
    const std::vector<uint8_t> zeros(16u << 20, 0);
    // compress2 takes this variable as the room available and overwrites it with the length
    // produced. That is why the vector is first made large enough and cut to size afterwards, with
    // 4 bytes in front for the raw length.
    uLongf bound = compressBound(uLong(zeros.size()));
    std::vector<uint8_t> out(bound + 4);
    EXPECT_EQ(compress2(out.data() + 4, &bound, zeros.data(), uLong(zeros.size()), 9), Z_OK);
    put_u32(out, 0, uint32_t(zeros.size()));
    out.resize(bound + 4);
    return out;
}

// Every case here must be caught while the input is being checked, before the first section is
// applied. The cases share one scrambled machine, so a refusal that changed something would also
// disturb the ones after it.
TEST_F(Snapshot, RefusedInputsApplyNothing) {
    const std::vector<uint8_t> good = compressed_snapshot(cpu, kBios, kEntry);
    scramble(cpu);  // the machine a refused load must leave exactly as it is
    const std::vector<uint8_t> live = raw_snapshot(cpu, kBios, kEntry);
    // Edits one byte of section 20 in a new copy of the good snapshot. The section is stored
    // uncompressed, so the offset is that of the record itself. Bytes 41 to 43 hold slot or
    // register numbers from 0 to 32, with 32 meaning none.
    auto extras_byte = [&](size_t at, uint8_t value) {
        Parsed p = Parsed::of(good);
        p.find(20)->payload[at] = value;
        return p.bytes();
    };
    // Words 0 and 4 are how many cycles ahead the GTE and multiply results become ready. 65536
    // loads at the end of this test while 1 << 24 (16,777,216) is refused; 0xFFFFFFF5 counts as a
    // huge distance, not as -11.
    auto extras_word = [&](size_t at, uint32_t value) {
        Parsed p = Parsed::of(good);
        put_u32(p.find(20)->payload, at, value);
        return p.bytes();
    };
    // The input is built when its case runs, from the unmodified snapshot, so edits do not add up
    // from one case to the next. The reason is a part of the message, which leaves the rest of the
    // wording free.
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        const char* reason;  // part of boot_state_last_load_error()
    };
    const Case cases[] = {
        {"count 0", [&] { auto v = good; put_u32(v, 28, 0); return v; }, "section_count=0"},
        {"count 257", [&] { auto v = good; put_u32(v, 28, 257); return v; }, "section_count=257"},
        {"length past the end", [&] { auto v = good; v.resize(v.size() - 10); return v; }, "length past the end"},
        {"inflate size differs", [&] {
             // The stream itself is intact; just the raw length in front of it says 4 bytes fewer
             // than it yields. The inflated size has to match exactly, not merely fit.
             Parsed p = Parsed::of(good);
             put_u32(p.find(2)->payload, 0, u32_at(p.find(2)->payload, 0) - 4);
             return p.bytes();
         }, "(id 2): damaged compressed data"},
        {"damaged zlib stream", [&] {
             // Bytes 100 to 139 lie well behind the 4 length bytes and the zlib header, so the
             // stream starts normally and the damage is met while inflating.
             Parsed p = Parsed::of(good);
             for (size_t i = 100; i < 140; ++i) p.find(8)->payload[i] ^= 0xA5;
             return p.bytes();
         }, "(id 8): damaged compressed data"},
        {"flags 2", [&] { Parsed p = Parsed::of(good); p.find(3)->flags = 2; return p.bytes(); }, "(id 3): unknown flags"},
        {"missing MDEC section", [&] { Parsed p = Parsed::of(good); p.find(15)->id = 30; return p.bytes(); },
         "section id 15 missing"},
        {"version 9 without the game-started flag",
         [&] { Parsed p = Parsed::of(good); p.find(18)->id = 30; return p.bytes(); }, "section id 18 missing"},
        {"two game-started flags", [&] {
             // The good snapshot already has one section 18, and this appends its twin. Pushing a
             // vector's own element is allowed, even when the vector has to grow.
             Parsed p = Parsed::of(good);
             p.sections.push_back(*p.find(18));
             return p.bytes();
         }, "two game-started"},
        {"game-started byte 2", [&] { Parsed p = Parsed::of(good); p.find(18)->payload[0] = 2; return p.bytes(); },
         "section id 18 refused"},
        {"short CPU section", [&] {
             // The flags must become 0 together with the new payload, or its first four bytes
             // would be taken for a raw length. What is left to refuse is then the record length
             // of 520.
             Parsed p = Parsed::of(good);
             Parsed::Sec* s = p.find(1);
             s->flags = 0;
             s->payload.assign(520, 0);
             return p.bytes();
         }, "section id 1 refused (length 520)"},
        // A few kilobytes that would inflate to 80 MiB of skipped sections.
        {"inflating past the snapshot limit", [&] {
             // Five sections of 16 MiB each add up to 83,886,080 bytes. Id 30 is unknown and would
             // be skipped on load, but skipped sections count towards the limit too.
             Parsed p = Parsed::of(good);
             const std::vector<uint8_t> big = zeros_16mib_packed();
             for (int i = 0; i < 5; ++i) p.sections.push_back({30, 1, big});
             return p.bytes();
         }, "inflates past the snapshot limit"},
        // Load-delay slot numbers index 33 credits in the CPU record.
        {"credit slot 33", [&] { return extras_byte(41, 33); }, "section id 20 refused"},
        {"last-load register 255", [&] { return extras_byte(42, 255); }, "section id 20 refused"},
        {"pending-load register 40", [&] { return extras_byte(43, 40); }, "section id 20 refused"},
        // The guest would stall until then on its next GTE or HI/LO read, the devices catching up after.
        {"GTE result 2^24 cycles ahead", [&] { return extras_word(0, 1u << 24); }, "section id 20 refused"},
        {"multiply result 2^32-11 cycles ahead", [&] { return extras_word(4, 0xFFFFFFF5u); }, "section id 20 refused"},
        // Mod arenas the machine does not use: the header's layout word said so.
        {"mod memory while no arena is in use", [&] {
             // The word at offset 8 agrees with the 64 data bytes behind the 16-byte head, so the
             // section is consistent in itself; it is refused because this machine has no arena in
             // use.
             Parsed p = Parsed::of(good);
             std::vector<uint8_t> mod(16 + 64, 0x77);
             put_u32(mod, 0, 1);
             put_u32(mod, 4, 0x00800000u);
             put_u32(mod, 8, 64);
             put_u32(mod, 12, 0);
             p.sections.push_back({17, 0, mod});
             return p.bytes();
         }, "section id 17 refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> v = c.make();
        EXPECT_EQ(boot_state_load_buffer(v.data(), v.size(), kBios, kEntry, &cpu), 0);
        // Zero separates these refusals from a roll-back. Both leave the machine as it was, but
        // here nothing may have been applied in the first place.
        EXPECT_EQ(boot_state_last_load_rolled_back(), 0);
        EXPECT_NE(std::string(boot_state_last_load_error()).find(c.reason), std::string::npos)
            << boot_state_last_load_error();
        EXPECT_TRUE(raw_snapshot(cpu, kBios, kEntry) == live) << "a refused load changed the machine";
    }
    EXPECT_EQ(mod_memory_used, 0u);
    // After the whole series the machine must still accept a good snapshot, and a success empties
    // the error text of the last refusal.
    EXPECT_EQ(boot_state_load_buffer(good.data(), good.size(), kBios, kEntry, &cpu), 1);
    EXPECT_STREQ(boot_state_last_load_error(), "");
    {
        SCOPED_TRACE("credit slot and registers at 32 (none), deadlines 65536 cycles ahead load");
        Parsed p = Parsed::of(good);
        for (size_t at : {41, 42, 43}) p.find(20)->payload[at] = 32;
        put_u32(p.find(20)->payload, 0, 65536);
        put_u32(p.find(20)->payload, 4, 65536);
        const auto v = p.bytes();
        EXPECT_EQ(boot_state_load_buffer(v.data(), v.size(), kBios, kEntry, &cpu), 1);
    }
}

// The layout word in the header still fits the running machine, so the refusal must come from the
// section's own size: 2048 bytes against the 4096 in use.
TEST_F(Snapshot, ModMemorySectionMustCarryTheArenasInUse) {
    static uint8_t mod_arena[PSX_MOD_MEMORY_BYTES];
    uint8_t* const arena_before = g_mod_memory;
    g_mod_memory = mod_arena;
    mod_memory_used = 4096;
    std::memset(mod_arena, 0x3C, 4096);
    const std::vector<uint8_t> good = compressed_snapshot(cpu, kBios, kEntry);
    Parsed p = Parsed::of(good);
    Parsed::Sec* mod = p.find(17);
    ASSERT_TRUE(mod);
    // The replacement is uncompressed, so the words below can be written at their final offsets: a
    // 16-byte head whose third word gives the 2048 data bytes.
    mod->flags = 0;
    mod->payload.assign(16 + 2048, 0x11);  // half the arena the header's layout word was made with
    put_u32(mod->payload, 0, 1);
    put_u32(mod->payload, 4, 0x00800000u);
    put_u32(mod->payload, 8, 2048);
    put_u32(mod->payload, 12, 0);
    const std::vector<uint8_t> bad = p.bytes();
    EXPECT_EQ(boot_state_load_buffer(bad.data(), bad.size(), kBios, kEntry, &cpu), 0);
    EXPECT_EQ(mod_memory_used, 4096u);
    // 0x3C is the fill from before the load; 0x11 here would mean the short section had been
    // copied in.
    EXPECT_EQ(mod_arena[0], 0x3C);
    EXPECT_EQ(boot_state_load_buffer(good.data(), good.size(), kBios, kEntry, &cpu), 1);
    mod_memory_used = 0;
    g_mod_memory = arena_before;
}

TEST_F(Snapshot, OlderAndSparserInputsLoad) {
    const std::vector<uint8_t> good = compressed_snapshot(cpu, kBios, kEntry);
    {
        SCOPED_TRACE("version 8 without the game-started flag");
        Parsed p = Parsed::of(good);
        put_u32(p.header, 4, 8);
        // Changing the id to 30 hides the section without altering the section count. The same
        // edit under version 9 is refused in RefusedInputsApplyNothing; version 8 is what makes it
        // acceptable.
        p.find(18)->id = 30;
        const auto v = p.bytes();
        EXPECT_EQ(boot_state_load_buffer(v.data(), v.size(), kBios, kEntry, &cpu), 1);
    }
    {
        SCOPED_TRACE("no icache section: tags stay; unknown id 30 skipped");
        Parsed p = Parsed::of(good);
        p.find(16)->id = 30;
        // Planted after the snapshot was taken, so the value is not in it. It survives just
        // because no section 16 is found; an applied icache section would have replaced it.
        g_psx_icache_tv[9] = 0xDEADBEEFu;
        const auto v = p.bytes();
        EXPECT_EQ(boot_state_load_buffer(v.data(), v.size(), kBios, kEntry, &cpu), 1);
        EXPECT_EQ(g_psx_icache_tv[9], 0xDEADBEEFu);
    }
    {
        SCOPED_TRACE("8-byte interrupt section");
        Parsed p = Parsed::of(good);
        // Keeps the first 8 bytes of the interrupt section. The cycles since vblank lie beyond
        // them and must read 0 after the load, not keep the running machine's value.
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
    // Scrambled after the bad input was built, so the live state differs from what the snapshot
    // holds and a section left applied would show.
    scramble(cpu);
    const std::vector<uint8_t> live = raw_snapshot(cpu, kBios, kEntry);
    EXPECT_EQ(boot_state_load_buffer(bad.data(), bad.size(), kBios, kEntry, &cpu), 0);
    // One means that the load passed its checks, began to apply and went back. The refusals tested
    // above report 0 here.
    EXPECT_EQ(boot_state_last_load_rolled_back(), 1);
    EXPECT_TRUE(raw_snapshot(cpu, kBios, kEntry) == live) << "the failed load left part of the snapshot applied";
    EXPECT_NE(std::string(boot_state_last_load_error()).find("section id 21 refused by its device"), std::string::npos)
        << boot_state_last_load_error();
}

TEST_F(Snapshot, ARolledBackLoadAlsoPutsBackWhatTheRawFormLeavesOut) {
    // The raw form keeps timing deadlines only while they lie ahead, and an unscaled machine's backup
    // has no cycle-scale section; a snapshot that opens the scale gates, then fails.
    Parsed p = Parsed::of(compressed_snapshot(cpu, kBios, kEntry));
    // The two words set to 1 open the gates. Placed right behind the first section, it is applied
    // long before section 21 fails, so the roll-back has something to close.
    std::vector<uint8_t> scale(12, 0);
    put_u32(scale, 4, 1);
    put_u32(scale, 8, 1);
    p.sections.insert(p.sections.begin() + 1, {19, 0, scale});
    Parsed::Sec* cd = p.find(21);
    cd->flags = 0;
    cd->payload.assign(8, 0);
    put_u32(cd->payload, 0, 7);
    const std::vector<uint8_t> bad = p.bytes();

    // Both deadlines lie in the past, so a raw snapshot would drop them and could not show their
    // loss. That is why the whole record is copied and compared with memcmp further down.
    cpu.gte_ready = 0;
    cpu.muldiv_ready = 1;
    g_boot_state_cpu_timing_restored = 0;
    uint32_t frac = 0, open = 0, ram_open = 0;
    psx_guest_cycle_scale_snapshot(&frac, &open, &ram_open);
    const CPUState record = cpu;
    EXPECT_EQ(boot_state_load_buffer(bad.data(), bad.size(), kBios, kEntry, &cpu), 0);
    EXPECT_EQ(boot_state_last_load_rolled_back(), 1);
    EXPECT_EQ(std::memcmp(&record, &cpu, sizeof cpu), 0) << "the CPU record differs after the roll-back";
    EXPECT_EQ(g_boot_state_cpu_timing_restored, 0) << "the next resync would keep timing the snapshot never gave";
    // Starting at 9 makes a call that wrote nothing visible, since the values from before the load
    // would then not match.
    uint32_t frac2 = 9, open2 = 9, ram_open2 = 9;
    psx_guest_cycle_scale_snapshot(&frac2, &open2, &ram_open2);
    EXPECT_EQ(frac2, frac);
    EXPECT_EQ(open2, open);
    EXPECT_EQ(ram_open2, ram_open);
}

TEST_F(Snapshot, FileLoadsSayWhyTheyFail) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      ("quenvar_snapshot_files_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> good = compressed_snapshot(cpu, kBios, kEntry);
    // Writes the first len bytes of the good snapshot: 0 gives an empty file, half the size one
    // whose sections run past its end, the full size a loadable one.
    auto write = [&](const char* name, size_t len) {
        const std::string path = (dir / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(good.data(), 1, len, f);
        std::fclose(f);
        return path;
    };
    // Three stages of failure: no file to open, a size that cannot be a snapshot, and contents
    // refused with the same words that the buffer load uses.
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {(dir / "none.pst").string(), "missing "},
        {write("empty.pst", 0), "bad size 0"},
        {write("cut.pst", good.size() / 2), "length past the end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(boot_state_load(c.path.c_str(), kBios, kEntry, &cpu), 0);
        EXPECT_NE(std::string(boot_state_last_load_error()).find(c.reason), std::string::npos)
            << boot_state_last_load_error();
    }
    EXPECT_EQ(boot_state_load(write("whole.pst", good.size()).c_str(), kBios, kEntry, &cpu), 1);
    EXPECT_STREQ(boot_state_last_load_error(), "");
    std::filesystem::remove_all(dir);
}

TEST_F(Snapshot, CompressionRuleAndRawSections) {
    const Parsed packed = Parsed::of(compressed_snapshot(cpu, kBios, kEntry));
    for (const Parsed::Sec& s : packed.sections) {
        SCOPED_TRACE(testing::Message() << "section " << s.id);
        const bool always_raw = s.id == 4 || s.id == 5 || s.id == 6 || s.id == 18 || s.id == 19 || s.id == 20;
        // A compressed payload starts with its raw length, and the rule applies to that length,
        // not the stored one. A 255-byte section stays raw, a 256-byte one is compressed unless
        // its id is in the exempt list.
        const uint32_t raw_len = s.flags == 1 ? u32_at(s.payload, 0) : uint32_t(s.payload.size());
        EXPECT_EQ(s.flags, (!always_raw && raw_len >= 256) ? 1u : 0u);
    }
    // The write order is fixed and not ascending: 16 comes before 14, and 21 before 20, which is
    // last. Ids 17 and 19 are missing because this machine has neither mod memory nor a cycle
    // scale.
    const uint32_t order[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20};
    ASSERT_EQ(packed.sections.size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(packed.sections[i].id, order[i]);
    for (const Parsed::Sec& s : Parsed::of(raw_snapshot(cpu)).sections) EXPECT_EQ(s.flags, 0u);
}

TEST_F(Snapshot, RawSnapshotsCopyOnlyDirtyVramRows) {
    gpu_vram_dirty_set_tracking(1);
    // With the mirror dropped, the next snapshot has no earlier copy to build on and must read all
    // of VRAM. The second one finds the mirror and no dirty rows, so it copies none.
    boot_state_vram_mirror_reset();
    raw_snapshot(cpu);
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
    raw_snapshot(cpu);
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 0u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    gr_vram_write(3, 77, 0x1234);
    // The test marks the row itself after writing the pixel. Row 77 alone is then copied, and the
    // other rows come from the mirror.
    gpu_vram_dirty_mark_rows(77, 1);
    const Parsed p = Parsed::of(raw_snapshot(cpu));
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 1u);
    uint16_t px;
    // Index 7 is the section with id 8 in the write order. Rows are 1024 pixels of 2 bytes, so
    // pixel (3, 77) lies at (78848 + 3) * 2 = 157702.
    std::memcpy(&px, p.sections[7].payload.data() + (77 * 1024 + 3) * 2, 2);
    EXPECT_EQ(px, 0x1234);
    // Tracking is a global switch, so it is turned off again for the tests that follow.
    gpu_vram_dirty_set_tracking(0);
}

}  // namespace
