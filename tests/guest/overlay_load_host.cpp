// The run-time code pipeline end to end. A translated guest program loads a code blob from a
// mkdisc image by CD-ROM DMA and calls it: the first run interprets the blob and its capture is
// written; the compile tool, started in the background as the runtime starts it, builds a native
// overlay library into the cache; the next run calls the blob natively with identical results.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cdrom/cdrom.h"
#include "cdrom/disc/iso_reader.h"
#include "config/game_config.h"
#include "config/overlay_config_hash.h"
#include "core/fntrace.h"
#include "gpu/dma/dma.h"
#include "guest_harness.h"
#include "runtime_code/overlays/autocompile.h"
#include "runtime_code/overlays/capture.h"
#include "runtime_code/overlays/loader.h"
#include "tools/mkdisc/disc_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kParams = 0x80100000u, kResults = 0x80100040u, kTable = 0x80160000u;

struct Outcome {
    uint32_t r[4];
    uint32_t table[16];
    bool operator==(const Outcome& o) const = default;
};

class OverlayPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quenvar_overlay_e2e_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ifstream f(OVERLAY_BLOB, std::ios::binary);
        blob.assign(std::istreambuf_iterator<char>(f), {});
        ASSERT_GT(blob.size(), 16u);
        sectors = uint32_t((blob.size() + 2047) / 2048);
        blob.resize(sectors * 2048, 0);
        QuenvarV4::mkdisc::DiscLayout layout;
        const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("GAME.EXE");
        layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
        layout.files.push_back({"OVL", "BLOB.BIN", blob});
        std::string error;
        ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.string(), "Disc", &error)) << error;
        cue = (dir / "Disc.cue").string();
        PS1::ISOReader reader;
        ASSERT_TRUE(reader.Open(cue));
        PS1::ISOFileEntry entry;
        ASSERT_TRUE(reader.FindFile("OVL/BLOB.BIN", &entry));
        lba = entry.lba;
        toml = (dir / "game.toml").string();
        std::ofstream(toml) << "[game]\nname = \"Overlay Test\"\nid = \"QTST-00035\"\nexe = \"" << OVERLAY_LOAD_EXE << "\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n";
        const QuenvarV4::GameConfig cfg = QuenvarV4::load_game_config(toml);
        cache = (dir / "cache").string();
        captures = (dir / "overlay_captures.json").string();
        ASSERT_EQ(overlay_capture_set_path(captures.c_str()), 1);
        overlay_capture_set_enabled(1);
        overlay_loader_init(cache.c_str(), cfg.id.c_str(), QuenvarV4::overlay_codegen_config_hash(cfg));
    }
    void TearDown() override {
        autocompile_shutdown();
        overlay_capture_wait_pending();
        cdrom_init(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // One run of the game: boot, load the blob from the disc, call it twice.
    Outcome run_game() {
        m.boot(OVERLAY_LOAD_EXE);
        dma_init();
        cdrom_init(cue.c_str());
        cdrom_set_speed(0);
        cdrom_set_instant_rate(4096);
        fntrace_set_game_started(1);
        const uint32_t params[4] = {lba, sectors, 7, 0x12345678u};
        for (int i = 0; i < 4; ++i) m.set_ram_word(kParams + 4 * i, params[i]);
        // Compiled game code where it has a record, everything else through the interpreter's
        // dispatch (which offers native overlays first).
        m.run_mixed(guest_harness::symbol(OVERLAY_LOAD_SYMBOLS, "_start"));
        Outcome o{};
        for (int i = 0; i < 4; ++i) o.r[i] = m.ram_word(kResults + 4 * i);
        for (int i = 0; i < 16; ++i) o.table[i] = m.ram_word(kTable + 4 * i);
        return o;
    }
    uint64_t native_calls() {
        uint64_t n = 0;
        overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
        return n;
    }

    guest_harness::Machine m;
    fs::path dir;
    std::string cue, toml, cache, captures;
    std::vector<uint8_t> blob;
    uint32_t lba = 0, sectors = 0;
};

TEST_F(OverlayPipeline, LoadedCodeRunsInterpretedThenNativelyWithIdenticalResults) {
    const uint64_t interpreted0 = g_dirty_ram_insns_run;
    const Outcome first = run_game();
    ASSERT_EQ(first.r[0], sectors);
    ASSERT_EQ(first.r[1], 0u) << "guest error code";
    EXPECT_GT(g_dirty_ram_insns_run - interpreted0, 500u) << "the blob ran interpreted";
    EXPECT_EQ(native_calls(), 0u);

    // The capture holds the blob's window with its entry.
    overlay_capture_write_json();
    std::ifstream cf(captures);
    const std::string doc((std::istreambuf_iterator<char>(cf)), {});
    ASSERT_NE(doc.find("\"load_addr\": \"0x80140000\""), std::string::npos);
    ASSERT_NE(doc.find("\"dispatch_entry_pcs\": [\"0x80140000\""), std::string::npos);

    // The compile tool in the background, as the runtime starts it: an argument vector.
    autocompile_set_cache_paths(cache.c_str(), captures.c_str());
    autocompile_configure_argv({OVERLAY_TOOL, "--captures", captures, "--game-toml", toml, "--out-dir", cache,
                                "--runtime-include", QUENVAR_SOURCE_DIR, "--compiler", "gcc"},
                               dir.c_str());
    ASSERT_EQ(autocompile_request(), 1);
    for (int i = 0; i < 3000 && autocompile_busy(); ++i) {
        autocompile_poll_main();
        if (autocompile_busy()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(autocompile_busy());
    char status[16384];
    autocompile_status_json(status, sizeof status);
    ASSERT_EQ(autocompile_consecutive_failures(), 0u) << status;
    uint32_t ok = 0;
    ASSERT_EQ(autocompile_shard_result(&ok, nullptr, nullptr), 1);
    EXPECT_EQ(ok, 1u);
    EXPECT_EQ(overlay_loader_cache_index_count(), 1) << "the rescan after the run found the library";

    // The next run: the blob arrives by DMA again and runs natively.
    const Outcome second = run_game();
    EXPECT_GT(native_calls(), 0u) << overlay_loader_last_msg();
    EXPECT_EQ(second, first);
}

}  // namespace
