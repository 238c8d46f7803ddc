// Writes the seed corpus of every fuzz target with the program's own writers: the settings writer and
// the controller-flag upsert for TOML, the disc builder for cue sheets and ISO9660 images, the CHD
// writer, a PS-X EXE header, and the GPU and DMA snapshot writers after some drawing and transfers.
//   make_seeds <output folder>   (one subfolder per target, named as the target without "fuzz_")
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/chd_codecs.h"
#include "cdrom/chd_writer.h"
#include "cdrom/iso_reader.h"
#include "config/controller_upsert.h"
#include "config/ps_exe.h"
#include "config/user_settings.h"
#include "gpu/dma.h"
#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/gr_backend.h"
#include "tools/mkdisc/disc_builder.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

bool toml_seeds(const fs::path& dir) {
    QuenvarV4::UserSettings s;
    s.has_renderer = true;
    s.renderer = 2;
    s.has_internal_resolution = true;
    s.internal_resolution = 3;
    if (!QuenvarV4::save_user_settings(dir / "settings.toml", s)) return false;
    if (!QuenvarV4::save_user_settings(dir / "defaults.toml", QuenvarV4::UserSettings{})) return false;
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Seed\"\nexe = \"bin/MAIN.EXE\"\nload_address = \"80010000\"\n"
                                        "discs = [\"disc.cue\"]\n\n[video]\nrenderer = \"software\"\n";
    return QuenvarV4::upsert_game_toml_controller_bool(dir / "game.toml", "analog", true);
}

bool disc_seeds(const fs::path& cue_dir, const fs::path& iso_dir, const fs::path& chd_dir, const fs::path& work) {
    QuenvarV4::mkdisc::DiscLayout layout;
    layout.files.push_back({"", "SYSTEM.CNF", {}, false});
    const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("MAIN.EXE");
    layout.files.back().data.assign(cnf.begin(), cnf.end());
    layout.files.push_back({"", "MAIN.EXE", std::vector<uint8_t>(4096, 0x11), false});
    layout.files.push_back({"DATA", "LEVEL1.BIN", std::vector<uint8_t>(5000, 0x22), false});
    QuenvarV4::mkdisc::AudioTrack audio;
    audio.pcm.assign(2352 * 4, 0x40);
    audio.pregap_sectors = 2;
    layout.audio.push_back(audio);
    std::string error;
    if (!QuenvarV4::mkdisc::write_disc(layout, work.string(), "seed", &error)) {
        std::fprintf(stderr, "make_seeds: %s\n", error.c_str());
        return false;
    }
    fs::copy_file(work / "seed.cue", cue_dir / "two_tracks.cue", fs::copy_options::overwrite_existing);
    std::ofstream(cue_dir / "one_track.cue") << "FILE \"track.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    fs::copy_file(work / "seed.bin", iso_dir / "raw.bin", fs::copy_options::overwrite_existing);
    PS1::ISOReader reader;
    if (!reader.Open((work / "seed.cue").string())) return false;
    PS1::ChdWriteOptions stored;
    PS1::ChdWriteOptions zlib;
    zlib.codecs[0] = PS1::kChdCodecCdZlib;
    return PS1::chd_write_from_reader(reader, (chd_dir / "stored.chd").string(), stored, &error) &&
           PS1::chd_write_from_reader(reader, (chd_dir / "zlib.chd").string(), zlib, &error);
}

bool exe_seeds(const fs::path& dir) {
    Quenvar::PS1ExeHeader h{};
    std::memcpy(h.magic, "PS-X EXE", 8);
    h.load_address = 0x80010000u;
    h.entry_pc = 0x80010000u;
    h.text_size = 2048;
    h.stack_base = 0x801FFF00u;
    std::vector<uint8_t> image(sizeof h + h.text_size, 0);
    std::memcpy(image.data(), &h, sizeof h);
    write(dir / "main.exe", image);
    return true;
}

bool snapshot_seeds(const fs::path& gpu_dir, const fs::path& dma_dir) {
    gpu_init();
    gr_set_backend(GR_KIND_SOFTWARE);
    std::vector<uint8_t> b(gpu_snapshot_bytes());
    if (!gpu_snapshot_write(b.data())) return false;
    write(gpu_dir / "reset.bin", b);
    for (uint32_t w : {0xE1000205u, 0xE3000000u | 8u << 10 | 8u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u | 16u << 11 | 32u})
        gpu_write_gp0(w);
    for (uint32_t w : {0x48FF00FFu, 0x00100010u, 0x00200040u}) gpu_write_gp0(w);  // polyline, still open
    if (!gpu_snapshot_write(b.data())) return false;
    write(gpu_dir / "drawing.bin", b);

    dma_init();
    std::vector<uint8_t> d(DMA_SNAPSHOT_BYTES);
    dma_snapshot_write(d.data());
    write(dma_dir / "idle.bin", d);
    dma_write(0x1F8010F0u, 0x0FFFFFFFu);  // every channel enabled
    dma_write(0x1F8010A0u, 0x00001000u);  // GPU: a linked list at 0x1000, started
    dma_write(0x1F8010A4u, 0);
    dma_write(0x1F8010A8u, 0x01000401u);
    dma_snapshot_write(d.data());
    write(dma_dir / "walking.bin", d);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <output folder>\n");
        return 2;
    }
    const fs::path out = argv[1];
    for (const char* sub : {"toml", "cue", "iso9660", "chd", "ps_exe", "gpu_snapshot", "dma_snapshot", "work"})
        fs::create_directories(out / sub);
    const bool ok = toml_seeds(out / "toml") && disc_seeds(out / "cue", out / "iso9660", out / "chd", out / "work") &&
                    exe_seeds(out / "ps_exe") && snapshot_seeds(out / "gpu_snapshot", out / "dma_snapshot");
    fs::remove_all(out / "work");
    if (!ok) {
        std::fprintf(stderr, "make_seeds: a writer failed\n");
        return 1;
    }
    return 0;
}
