// Slots through the request/poll path: the shell saved and loaded mid-run goes on exactly as a run
// without it; damaged slot files are refused with the game untouched; a save with no safe PC defers
// once and then fails; slot files are replaced only whole.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cdrom/cdrom.h"
#include "core/hooks/code_store_hooks.h"
#include "core/hooks/debug_hooks.h"
#include "core/hooks/frame_hooks.h"
#include "core/guest_threads.h"
#include "core/idle/idle_skip.h"
#include "core/hooks/savestate_hooks.h"
#include "host/present/post_load_probe.h"
#include "machine_fixture.h"
#include "tests/host/present/probe_line.h"
#include "host/session/parts/savestates.h"
#include "savestate/rewind/rewind.h"
#include "savestate/slots/slots.h"
#include "sio/memcard.h"

using namespace savestate_test;
namespace fs = std::filesystem;

namespace {

// Runs most cases on a fixture that boots the machine with its slots in a temporary folder and
// deletes that folder afterwards. A request only stages a save or load; savestate_poll carries it
// out later, during run() or when a test calls it directly to catch the outcome at once. Results
// are read from completion flags, slot files and log text, while picture hashes and raw snapshots
// show whether the machine itself was changed. Settings of the probe, the rewind and the debug
// server outlive a test, so the tests that set them also reset them.
class Slots : public ::testing::Test {
protected:
    CPUState cpu{};
    fs::path root;
    void SetUp() override {
        root = boot_with_slots(cpu, "quenvar_slots_");
    }
    void TearDown() override { fs::remove_all(root); }
    // Returns the slot's full path with ext appended after ".pst", not in place of it. Callers
    // that want a sibling file have to cut the last four characters first.
    std::string slot(int n, const char* ext = "") {
        char path[600];
        EXPECT_TRUE(savestate_slot_path(n, path, sizeof path));
        return std::string(path) + ext;
    }
};

TEST_F(Slots, NamesFollowTheBiosFolderAndDiscToken) {
    EXPECT_EQ(slot(3), (root / "QuenvarBIOS" / "state_80010000_slot03.pst").string());
    savestate_set_disc_scope(2);
    EXPECT_EQ(slot(3), (root / "QuenvarBIOS" / "state_80010000_disc2_slot03.pst").string());
    // Scope 0 takes the disc part out of the name again.
    savestate_set_disc_scope(0);
    char path[64];
    // Valid slots are 0 to 11, so 12 and -1 fall just outside. The requests are refused at once
    // and stage nothing.
    EXPECT_EQ(savestate_slot_path(12, path, sizeof path), 0);
    EXPECT_EQ(savestate_request_save(12), 0);
    EXPECT_EQ(savestate_request_load(-1), 0);
    EXPECT_TRUE(fs::exists(root / ".pst_bios_isolated"));
}

TEST_F(Slots, SaveThenLoadMidRunContinuesLikeARunWithoutIt) {
    // Reference: the shell's pictures at frames 31..330.
    std::vector<uint64_t> reference;
    run(cpu, [&](int n) {
        if (n > 30) reference.push_back(displayed_hash());
        if (n == 330) psx_request_return_to_lobby();
    });

    // Both runs must start from the same state, or their pictures could not be compared frame by
    // frame.
    ASSERT_TRUE(boot_machine(cpu));
    std::vector<uint64_t> after_load;
    bool loaded = false;
    int since_load = 0;
    run(cpu, [&](int n) {
        if (!loaded && n == 30) {
            // An ASSERT inside the callback leaves the callback only, not the test, so the run
            // goes on after a failure and the checks below have to catch it.
            ASSERT_EQ(savestate_request_save(0), 1);
        }
        if (!loaded && n == 45) {
            ASSERT_EQ(savestate_request_load(0), 1);
            loaded = true;
            // The picture at frame 45 belongs to the state before the load and is left out.
            return;
        }
        // The callback's frame number keeps counting across the load. The state comes from frame
        // 30, so the picture at 46 has to equal the reference's at 31, and so on for 300 frames.
        if (loaded && n > 45) {
            after_load.push_back(displayed_hash());
            if (++since_load == 300) psx_request_return_to_lobby();
        }
    });
    ASSERT_TRUE(savestate_take_load_completed());
    ASSERT_TRUE(fs::exists(slot(0))) << "no slot file";
    // Cutting ".pst" turns state_80010000_slot00.pst into state_80010000_slot00.thumb: the picture
    // shares the slot's name but replaces the extension.
    EXPECT_TRUE(fs::exists(slot(0, ".thumb").substr(0, slot(0).size() - 4) + ".thumb"));
    ASSERT_EQ(after_load.size(), 300u);
    EXPECT_EQ(after_load, reference) << "the run after the load differs from the run without it";
    char status[160];
    savestate_status_json(status, sizeof status);
    EXPECT_NE(std::string(status).find("\"pending\":0,\"last_ok\":1,\"last_op\":\"load\",\"last_slot\":0"),
              std::string::npos)
        << status;
}

// A slot load arms the post-load probe; each probe line's fields equal their owners' answers at that
// VBlank on the running shell (the kernel's current thread, the words behind gp, the drive's state).
TEST_F(Slots, TheProbeAfterALoadReportsWhatItsOwnersSayAtThatVBlank) {
    char* buf = nullptr;
    size_t len = 0;
    // The buffer and length of a memory stream are valid only after a flush or close, so the text
    // is read after the fclose below. The buffer is then the caller's to free.
    FILE* out = open_memstream(&buf, &len);
    post_load_probe_configure(1, out);
    debug_server_set_cpu(&cpu);
    std::vector<std::map<std::string, std::string>> want;
    int probes = 0;
    run(cpu, [&](int n) {
        if (n == 30) {
            ASSERT_EQ(savestate_request_save(0), 1);
        }
        if (n == 45) {
            ASSERT_EQ(savestate_request_load(0), 1);
        }
        // The probe is idle until the load is done. If it goes idle again after some probes, the
        // run ends early and the count of 40 below fails instead of the test hanging.
        if (!post_load_probe_active()) {
            if (probes) psx_request_return_to_lobby();
            return;
        }
        post_load_probe_vblank(0, 1);  // the presenter's end of body, which this machine has none of
        ++probes;
        // The owners are asked right after the probe line is written, before the guest moves on,
        // so both sides describe the same moment.
        CdromDebugSnapshot cd{};
        cdrom_debug_snapshot(&cd);
        char tcb[16];
        std::snprintf(tcb, sizeof tcb, "0x%08X", psx_sched_current_tcb(&cpu));
        char idle[16];
        std::snprintf(idle, sizeof idle, "0x%08X", g_idle_skip_last_pc);
        // Values are kept as text in the form the probe prints: addresses as eight hex digits, the
        // rest as signed decimal. A guest word of 0xFFFFFFFF is therefore expected as -1. Register
        // 28 is gp.
        want.push_back({{"tcb", tcb},
                        {"idle", idle},
                        {"unit", std::to_string(g_call_unit_depth)},
                        {"gp9f8", std::to_string(int(cpu.read_word(cpu.gpr[28] + 0x9F8u)))},
                        {"gpA48", std::to_string(int(cpu.read_word(cpu.gpr[28] + 0xA48u)))},
                        {"cd.pend", std::to_string(int(cd.pending_active))},
                        {"cd.read", std::to_string(int(cd.reading))},
                        {"cd.boost", std::to_string(cdrom_savestate_boost_vblanks_remaining())}});
        // Forty probes reach past the 32 that are compared.
        if (probes == 40) psx_request_return_to_lobby();
    });
    debug_server_set_cpu(nullptr);
    // The probe has to let go of the stream before it is closed, or a later line would go to a
    // closed file. The debug server likewise drops its pointer to this test's CPU.
    post_load_probe_configure(-1, nullptr);
    std::fclose(out);
    const std::string text(buf, len);
    std::free(buf);
    ASSERT_TRUE(savestate_take_load_completed());
    EXPECT_EQ(text.rfind("savestate: post_load_probe armed (300 vblanks;", 0), 0u) << text.substr(0, 200);
    ASSERT_EQ(want.size(), 40u);
    bool some_tcb = false;
    for (int i = 0; i < 32; ++i) {  // the first 32 probes always print
        // Probe lines are numbered from 1, the collected values from 0.
        const auto f = probe_test::probe_fields(text, i + 1);
        ASSERT_FALSE(f.empty()) << "no line for probe " << i + 1;
        for (const auto& [key, value] : want[size_t(i)])
            EXPECT_EQ(f.count(key) ? f.at(key) : "(missing)", value) << "probe " << i + 1 << " " << key;
        // Guards against a hollow pass in which both sides report zero throughout.
        some_tcb |= want[size_t(i)].at("tcb") != "0x00000000";
    }
    EXPECT_TRUE(some_tcb) << "the shell's kernel has a current thread";
    g_plp_cycle_diag = 0;
}

TEST_F(Slots, DamagedOrTruncatedSlotFilesAreRefusedAndTheGameGoesOn) {
    run_frames(cpu, 10);
    uint8_t* data = nullptr;
    size_t len = 0;
    ASSERT_TRUE(boot_state_save_buffer(&cpu, memory_get_bios_checksum(), 0x80010000u, &data, &len));
    std::vector<uint8_t> good(data, data + len);
    std::free(data);
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<uint8_t> damaged = good;
    // XOR with a nonzero value changes each of the 64 bytes for certain. The first third of the
    // file and its length stay intact, so the damage can't be noticed from those.
    for (size_t i = good.size() / 3; i < good.size() / 3 + 64; ++i) damaged[i] ^= 0x5A;
    // Moves the machine on from the saved state. A load that applied even part of the file would
    // then show up as a difference from the live snapshot.
    run_frames(cpu, 7);
    for (const std::vector<uint8_t>* file : {&truncated, &damaged}) {
        ASSERT_TRUE(savestate_write_slot(4, file->data(), file->size()));
        const std::vector<uint8_t> live = raw_snapshot(cpu);
        ASSERT_EQ(savestate_request_load(4), 1);
        savestate_poll(&cpu, cpu.pc);  // refused: returns here instead of resuming the guest
        EXPECT_EQ(savestate_take_load_failed(), 1);
        EXPECT_TRUE(raw_snapshot(cpu) == live) << "the refused slot changed the running machine";
    }
    // And the machine still runs.
    run_frames(cpu, 5);
}

TEST_F(Slots, ASaveWithNoSafeResumePcDefersOnceThenFails) {
    // Works on a copy, so the fixture's CPU stays usable. The program counter, the return address
    // in register 31 and the hint given to the poll are all zero, which leaves no address to
    // resume at.
    CPUState stuck = cpu;
    stuck.pc = 0;
    stuck.gpr[31] = 0;
    ASSERT_EQ(savestate_request_save(1), 1);
    testing::internal::CaptureStderr();
    savestate_poll(&stuck, 0);
    savestate_poll(&stuck, 0);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("savestate: deferring slot 1 — no safe resume PC (hint=0x00000000 cpu=0x00000000"), 0u) << log;
    // The first "deferring" takes up positions 11 to 19 of the log, so a search from 20 finds only
    // a second one.
    EXPECT_EQ(log.find("deferring", 20), std::string::npos) << "deferred twice: " << log;
    EXPECT_EQ(savestate_pending(), 1);
    // The deferral ends by elapsed time, not by the number of polls; the extra 50 ms keeps the
    // next poll clearly past the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(SAVESTATE_DEFER_MS + 50));
    testing::internal::CaptureStderr();
    savestate_poll(&stuck, 0);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("savestate: SAVE FAILED slot 1 — no safe resume PC"), 0u) << log;
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_FALSE(savestate_slot_exists(1));
}

TEST_F(Slots, AFailedWriteLeavesTheOldSlotWhole) {
    // Old and new content differ in both length and fill, so a mixed or cut file can't pass for
    // the old one.
    const std::vector<uint8_t> old(5000, 0x42);
    ASSERT_TRUE(savestate_write_slot(2, old.data(), old.size()));
    // The temporary cannot be created (a folder stands in its way): the write fails, the slot stays.
    fs::create_directories(slot(2, ".tmp"));
    const std::vector<uint8_t> fresh(7000, 0x17);
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_write_slot(2, fresh.data(), fresh.size()), 0);
    testing::internal::GetCapturedStderr();
    uint8_t* back = nullptr;
    size_t len = 0;
    ASSERT_TRUE(savestate_read_slot(2, &back, &len));
    EXPECT_TRUE(std::vector<uint8_t>(back, back + len) == old);
    std::free(back);
    fs::remove(slot(2, ".tmp"));
    EXPECT_EQ(savestate_write_slot(2, fresh.data(), fresh.size()), 1);
    // After a good write the temporary is gone; only the slot file is left.
    EXPECT_FALSE(fs::exists(slot(2, ".tmp")));
}

TEST_F(Slots, LegacyFilesMoveIntoTheirBiosFolderOnce) {
    const fs::path legacy_root = root / "legacy";
    fs::create_directories(legacy_root);
    // Writes the words in the host's byte order. The third word is the one that decides the folder
    // here: it is compared with the checksum 0xABCD given to savestate_configure.
    auto put = [&](const char* name, std::vector<uint32_t> words) {
        std::ofstream(legacy_root / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 4));
    };
    put("state_80010000_slot03.pst", {0x50535842u, 9, 0xABCD});
    put("state_80010000_slot04.pst", {0x50535842u, 9, 0x1111});
    put("state_80010000_slot05.pst", {1});
    put("state_80010000_disc2_slot01.pst", {0x50535842u, 9, 0xABCD});
    testing::internal::CaptureStdout();
    savestate_configure(legacy_root.c_str(), 0xABCD, 0x80010000u, SAVESTATE_OWN_BIOS_TOKEN, 0xABCD);
    const std::string out = testing::internal::GetCapturedStdout();
    // Slot 3 carries the matching 0xABCD and goes to our own folder. Slot 4 carries 0x1111, and
    // slot 5 is too short to have a third word, so both go to the other folder.
    EXPECT_TRUE(fs::exists(legacy_root / "QuenvarBIOS" / "state_80010000_slot03.pst"));
    EXPECT_TRUE(fs::exists(legacy_root / "scph1001" / "state_80010000_slot04.pst"));
    EXPECT_TRUE(fs::exists(legacy_root / "scph1001" / "state_80010000_slot05.pst"));
    // A name with a disc part stays where it is despite its matching word, and it counts as
    // neither moved nor skipped.
    EXPECT_TRUE(fs::exists(legacy_root / "state_80010000_disc2_slot01.pst"));
    EXPECT_NE(out.find("migrated 3 legacy .pst (skipped 0)"), std::string::npos) << out;
    std::string marker;
    // With a NUL as delimiter, getline reads the whole marker and not just its first line.
    std::getline(std::ifstream(legacy_root / ".pst_bios_isolated"), marker, '\0');
    EXPECT_EQ(marker, "quenvar-pst-bios-isolated-v1\nmoved=3\nskipped=0\n");
}

TEST_F(Slots, ThumbnailSamplesTheDisplayAndReadsBack) {
    run_frames(cpu, 20);
    ASSERT_EQ(savestate_capture_thumb(6), 1);
    EXPECT_EQ(fs::file_size(slot(6, "").substr(0, slot(6).size() - 4) + ".thumb"), uintmax_t(SAVESTATE_THUMB_BYTES));
    std::vector<uint32_t> px(128 * 96);
    ASSERT_EQ(savestate_read_thumb(6, px.data(), 128, 96), 1);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // Checks corners, edges and the middle. Each thumbnail pixel is one display pixel, with the
    // position rounded down and alpha forced to opaque. On a 320 by 240 display, x 127 reads
    // column 317 and y 95 reads row 237. No frame runs between capture and comparison, so the
    // display is still the same.
    for (int y : {0, 50, 95})
        for (int x : {0, 64, 127})
            EXPECT_EQ(px[y * 128 + x], gpu_display_pixel_argb(&info, (x * info.width) >> 7, (y * info.height) / 96) |
                                           0xFF000000u);
    // A size other than 128 by 96 is refused.
    EXPECT_EQ(savestate_read_thumb(6, px.data(), 64, 96), 0);
}

TEST_F(Slots, ASaveWithoutAnHdPackRemovesTheSlotsStaleResidencyFile) {
    const fs::path hdres = fs::path(slot(5)).replace_extension(".hdres");
    fs::create_directories(hdres.parent_path());
    std::ofstream(hdres) << "PHDR left from another pack";
    run(cpu, [](int n) {
        if (n == 20) savestate_request_save(5);
        // Waits for the pending save to finish before stopping; the test on n keeps the run from
        // ending before the request is made.
        if (n > 20 && !savestate_pending()) psx_request_return_to_lobby();
    });
    ASSERT_EQ(savestate_slot_exists(5), 1);
    EXPECT_FALSE(fs::exists(hdres));
}

// A save state puts the memory cards on disk with it: a sector the guest wrote just before is in the
// card file once the save is done, with no burst of the card protocol to end.
TEST_F(Slots, ASaveStateWritesTheCardsBack) {
    const fs::path cards = root / "cards";
    memcard_init(cards.string().c_str());
    const std::vector<uint8_t> sector(128, 0x5E);
    run(cpu, [&](int n) {
        if (n == 20) {
            ASSERT_EQ(memcard_write_sector(0, 400, sector.data()), 0);
            savestate_request_save(2);
        }
        if (n > 20 && !savestate_pending()) psx_request_return_to_lobby();
    });
    ASSERT_EQ(savestate_slot_exists(2), 1);
    int dirty = 1;
    // Allows the write-back about a second, 200 waits of 5 ms, and leaves as soon as the card is
    // no longer dirty.
    for (int i = 0; i < 200 && dirty; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        memcard_debug_info(0, nullptr, nullptr, nullptr, &dirty);
    }
    EXPECT_EQ(dirty, 0) << "the save state did not write the card back";
    std::ifstream card(cards / "card1.mcd", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(card)), std::istreambuf_iterator<char>());
    // A card is 1024 sectors of 128 bytes, so sector 400 starts at byte 51200.
    ASSERT_EQ(file.size(), 131072u);
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), file.begin() + 400 * 128));
    memcard_init_slots(nullptr, nullptr);
}

}  // namespace

namespace {

TEST_F(Slots, SessionSetUpConfiguresSlotsAndRewindAndStagesTheEnvironmentsSlot) {
    QuenvarV4::SessionValues v;
    // Differs from the address used by the fixture, so the path checked below can only come from
    // this set-up.
    v.entry_pc = 0x80020000u;
    v.memcard_dir = root / "cards";
    v.rewind = true;
    v.rewind_depth = 100;
    v.rewind_interval = 4;
    ::setenv("PSX_LOAD_SLOT", "7", 1);
    QuenvarV4::configure_session_save_states(v, "");
    ::unsetenv("PSX_LOAD_SLOT");
    EXPECT_EQ(slot(2), (root / "cards" / "QuenvarBIOS" / "state_80020000_slot02.pst").string())
        << "our own BIOS names the folder";
    EXPECT_EQ(psx_rewind_enabled(), 1);
    // The load is merely staged. No frame runs in this test, so the absence of a file for slot 7
    // doesn't matter.
    EXPECT_EQ(savestate_pending(), 1) << "PSX_LOAD_SLOT=7 staged";
    char status[256];
    savestate_status_json(status, sizeof status);
    EXPECT_NE(std::strstr(status, "\"last_op\":\"load\",\"last_slot\":7"), nullptr) << status;
    // A title's block from an earlier session is lifted at set-up.
    savestate_set_title_blocked(1);
    psx_rewind_set_title_blocked(1);
    // One call has to lift both blocks, the slots' and the rewind's.
    QuenvarV4::reset_title_save_blocks();
    EXPECT_EQ(savestate_title_blocked(), 0);
    EXPECT_EQ(psx_rewind_title_blocked(), 0);
    psx_rewind_shutdown();
    psx_rewind_set_enabled(0);
}

TEST(SessionSaveStates, LoadSlotFromTheEnvironment) {
    // Accepted are one or two digits with a value from 0 to 11, and nothing around them. "07"
    // gives 7, but "007" is too long, and "12" is out of range. Anything refused gives -1, as does
    // an unset variable.
    const struct {
        const char* text;
        int slot;
    } cases[] = {{"0", 0}, {"11", 11}, {"07", 7}, {"12", -1}, {"-1", -1}, {"3x", -1}, {"", -1}, {"007", -1},
                 {nullptr, -1}, {" 3", -1}};
    for (const auto& c : cases) EXPECT_EQ(QuenvarV4::load_slot_from_env(c.text), c.slot) << (c.text ? c.text : "(unset)");
}

}  // namespace
