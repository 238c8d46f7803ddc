// The capture store: what a DMA over executed code preserves and clears, the document's windows and
// guard bytes (checked with Python's json and base64), the content-addressed history and its log,
// and the rule that an older snapshot never replaces a newer one.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/fntrace.h"
#include "runtime_code/overlays/capture.h"
#include "tests/runtime_code/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace rc_test;

// Each test starts with an empty folder, capture switched on and its first DMA already seen, so a
// test body only has to mark code as executed and trigger a snapshot.
class Capture : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        dir_ = fs::path(::testing::TempDir()) / ("cap_" + std::to_string(::getpid()));
        // The name depends only on the process id, so tests run in one process share the folder; a
        // document left by an earlier test would break the checks that no file exists.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "overlay_captures.json").string();
        ASSERT_EQ(overlay_capture_set_path(path_.c_str()), 1);
        overlay_capture_set_enabled(1);
        fntrace_set_game_started(1);
        const uint8_t b[4] = {1, 2, 3, 4};
        overlay_capture_on_dma(0x80300000u, 4, b);  // the first DMA after the start activates capture
        ASSERT_EQ(overlay_capture_active(), 1);
    }
    void TearDown() override {
        // Pending writes must finish first, or a late one could put files into the folder while it
        // is being deleted.
        overlay_capture_wait_pending();
        fs::remove_all(dir_);
        Machine::TearDown();
    }
    static std::string read(const fs::path& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Runs Python over the capture file; its standard output.
    std::string python(const std::string& program) {
        const fs::path py = dir_ / "check.py";
        // The temporary stream closes at the end of this statement, so the script is fully on disk
        // before Python starts. Only standard output is read back, so a script that fails shows up
        // as missing text.
        std::ofstream(py) << program;
        const std::string cmd = "python3 '" + py.string() + "' '" + path_ + "'";
        std::FILE* p = ::popen(cmd.c_str(), "r");
        std::string out;
        char buf[256];
        while (p && std::fgets(buf, sizeof buf, p)) out += buf;
        if (p) ::pclose(p);
        return out;
    }
    // Takes, commits and frees a snapshot in the calling thread, with no wait needed before the
    // file is read. The caller of the take owns the snapshot, and the result is its content hash,
    // or 0 when the write fails.
    uint64_t snapshot(const char* reason = "autocap") {
        OverlaySnapshot* s = overlay_snapshot_take(nullptr);
        const uint64_t h = write_and_commit_snapshot(s, reason);
        overlay_snapshot_free(s);
        return h;
    }
    fs::path dir_;
    std::string path_;
};

TEST_F(Capture, ADmaOverNeverExecutedRamWritesNothing) {
    dirty_ram_note_exec(0x80110000u);
    // The executed address lies well below the target, even with a page added on each side
    // (0x8011F000 to 0x80122000), so nothing in reach is worth preserving.
    overlay_capture_before_dma(0x80120000u, 0x1000);
    overlay_capture_wait_pending();
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_TRUE((g_dirty_ram_exec_pc_bitmap[0x110000 / 4 / 32] & 1u) != 0) << "nothing cleared";
}

TEST_F(Capture, ADmaOverExecutedCodePreservesItAndClearsItsEvidence) {
    code(0x80120000u, {addiu(2, 0, 1), jr(31), kNop});
    dirty_ram_note_exec(0x80120000u);
    dirty_ram_note_dispatch(0x80120000u);
    dirty_ram_note_exec(0x80150000u);  // elsewhere: kept
    // Half a page is overwritten, yet the window starts at 0x80120000 - 0x1000 = 0x8011F000.
    overlay_capture_before_dma(0x80120000u, 0x800);
    overlay_capture_wait_pending();
    ASSERT_TRUE(fs::exists(path_));
    const std::string doc = read(path_);
    EXPECT_NE(doc.find("\"load_addr\": \"0x8011F000\""), std::string::npos) << "widened by a page each side";
    EXPECT_NE(doc.find("\"dispatch_entry_pcs\": [\"0x80120000\"]"), std::string::npos);
    EXPECT_EQ(doc.find("0x80150000"), std::string::npos) << "only the target pages";
    // One bitmap word covers 32 instructions, here 0x120000 to 0x12007F, so zero means that the
    // whole stretch lost its evidence.
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x120000 / 4 / 32], 0u);
    EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[0x120000 / 4 / 32], 0u);
    EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x150000 / 4 / 32], 0u);
}

TEST_F(Capture, TheDocumentAsPythonReadsIt) {
    // One window in the middle of RAM, one ending exactly at the end of RAM.
    for (uint32_t i = 0; i < 4100; ++i) g_psx_ram[0x130000 + i] = uint8_t(i * 7 + 3);
    // A one-page window is followed by 4 guard bytes, which is why the pattern above fills 4100
    // bytes and not 4096. The window at the end of RAM has nothing after it, so its guard count is
    // 0.
    dirty_ram_mark_executable_range(0x130000, 0x1000);
    dirty_ram_mark_executable_range(g_psx_ram_size - 0x1000, 0x1000);
    dirty_ram_note_exec(0x80130010u);
    // The same code is entered through two other address segments. Each entry must keep its
    // segment in the segment lists, while the seeds name both as 0x8013xxxx addresses.
    dirty_ram_note_dispatch(0x00130010u);
    dirty_ram_note_dispatch(0xA0130020u);
    const uint32_t last = g_psx_ram_size - 4;
    dirty_ram_note_exec(0x80000000u | last);
    ASSERT_NE(snapshot(), 0u);
    const std::string out = python(
        "import json, base64, sys\n"
        "doc = json.load(open(sys.argv[1]))\n"
        "for w in doc:\n"
        "    raw = base64.b64decode(w['bytes_b64'], validate=True)\n"
        "    print(w['schema'], w['load_addr'], w['size'], w['guard_bytes'], len(raw), w['bytes_b64'].count('='),\n"
        "          raw[16], ','.join(w['dispatch_entry_segments']['kuseg'] + w['dispatch_entry_segments']['kseg1']),\n"
        "          ','.join(w['seeds']), len(w['function_entry_pcs']))\n");
    char expect_last[128];
    // Base64 padding follows from the length: 4096 leaves 1 byte over after groups of three and
    // needs two '=', while 4100 leaves 2 and needs one. The load address is the last page, found
    // by clearing the low 12 bits.
    std::snprintf(expect_last, sizeof expect_last, "quenvar overlay capture v3 0x%08X 4096 0 4096 2", 0x80000000u | (last & ~0xFFFu));
    EXPECT_NE(out.find("quenvar overlay capture v3 0x80130000 4100 4 4100 1 " + std::to_string(uint8_t(16 * 7 + 3)) +
                       " 0x00130010,0xA0130020 0x80130010,0x80130020 0"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(expect_last), std::string::npos) << out;
}

TEST_F(Capture, IdenticalSnapshotsMakeOneHistoryFileAndOneLogLine) {
    // With no folder given, the history is expected beside the document, in its path plus ".d".
    // The space and the dot in the game name become underscores in the log.
    overlay_capture_configure_history(1, nullptr, "SLUS 000.01");
    dirty_ram_note_exec(0x80130000u);
    // The two snapshots are taken separately, so equal hashes show that the hash depends on the
    // captured content and not on the order of taking.
    const uint64_t a = snapshot(), b = snapshot();
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a, b);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(path_ + ".d")) files += e.path().extension() == ".json";
    EXPECT_EQ(files, 1u);
    const std::string log = read(dir_ / "overlay_captures.addendum.jsonl");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_NE(log.find("\"schema\":\"quenvar overlay capture addendum v1\",\"game\":\"SLUS_000_01\""), std::string::npos);
    EXPECT_NE(log.find("\"captures\":[{\"schema\":\"quenvar overlay capture v3\",\"load_addr\":\"0x80130000\""),
              std::string::npos)
        << "the snapshot compacted onto the line";
    char hash[32];
    // A history file is named after its content hash as 16 upper-case hex digits, padded with
    // zeros; this is what lets a repeated snapshot land on the existing file.
    std::snprintf(hash, sizeof hash, "%016llX", (unsigned long long)a);
    EXPECT_TRUE(fs::exists(fs::path(path_ + ".d") / (std::string(hash) + ".json")));
}

TEST_F(Capture, AnOlderSnapshotFinishingLateDoesNotReplaceANewerOne) {
    dirty_ram_note_exec(0x80130000u);
    OverlaySnapshot* older = overlay_snapshot_take(nullptr);
    dirty_ram_note_exec(0x80140000u);
    OverlaySnapshot* newer = overlay_snapshot_take(nullptr);
    ASSERT_LT(older->sequence, newer->sequence);
    // Committed in reverse order, as when a slow writer finishes last. The older commit still
    // returns a hash, since being outdated is not a failure.
    ASSERT_NE(write_and_commit_snapshot(newer, "autocap"), 0u);
    ASSERT_NE(write_and_commit_snapshot(older, "autocap"), 0u);
    // Only the newer snapshot can hold this address, because it was executed after the older one
    // was taken.
    EXPECT_NE(read(path_).find("0x80140000"), std::string::npos);
    size_t temps = 0;
    for (const auto& e : fs::directory_iterator(dir_)) temps += e.path().extension() == ".tmp";
    EXPECT_EQ(temps, 0u) << "no temporary is left behind";
    overlay_snapshot_free(older);
    overlay_snapshot_free(newer);
}

TEST_F(Capture, AnUnwritableFolderFailsWithoutAPartialFile) {
    // Setting the path succeeds although its folder does not exist; the failure appears only when
    // a snapshot is written, and the missing folder is not created.
    ASSERT_EQ(overlay_capture_set_path((dir_ / "missing" / "overlay_captures.json").c_str()), 1);
    dirty_ram_note_exec(0x80130000u);
    EXPECT_EQ(snapshot(), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    EXPECT_EQ(overlay_capture_set_path(std::string(800, 'x').c_str()), 0) << "a path over the limit is refused";
}

}  // namespace
