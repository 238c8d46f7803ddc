// Writes the seed corpus of every fuzz target with the program's own writers: the settings writer and
// the controller-flag upsert for TOML, the disc builder for cue sheets and ISO9660 images, the CHD
// writer, a PS-X EXE header, the GPU and DMA snapshot writers after some drawing and transfers,
// the SPU, CD-audio ring, CD-ROM, MDEC, serial port and mod arena snapshot writers after some work,
// debug requests (one per command of the server's table, and a few with arguments), the
// machine-state writer (compressed and raw) over the booted BIOS shell after some frames, guest I/O
// scripts, the register sequences a game's libraries use, by the script writer, the card formatter
// for card files, and the port script writer for guest traffic on the serial port.
//   make_seeds <output folder>   (one subfolder per target, named as the target without "fuzz_")
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/disc/chd_codecs.h"
#include "cdrom/cdrom.h"
#include "cdrom/disc/chd_writer.h"
#include "cdrom/disc/iso_reader.h"
#include "mdec/mdec.h"
#include "config/controller_upsert.h"
#include "config/ps_exe.h"
#include "config/user_settings.h"
#include "core/timing/clock.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "debug/server/debug_server.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/gr_backend.h"
#include "mod_system/packages/mod_package.h"
#include "savestate/snapshot/snapshot.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "tests/fuzz/guest_io_script.h"
#include "tests/fuzz/sio_traffic.h"
#include "tests/support/zip_writer.h"
#include "tools/mkdisc/disc_builder.h"

#ifdef QUENVAR_FUZZ_MACHINE
#include "core/timing/guest_cycle_scale.h"
#include "fuzz_machine.h"
#include "savestate/snapshot/resume_pc.h"
#endif

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends and a later
// step can open it at once. A file of the same name is replaced, and an empty vector gives an
// empty file.
void write(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}


std::vector<uint8_t> read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Gives the TOML target one settings file with two values set, each with its has_ flag, one
// written from default settings, and a game.toml that has been through the controller upsert.
bool toml_seeds(const fs::path& dir) {
    QuenvarV4::UserSettings s;
    s.has_renderer = true;
    s.renderer = 2;
    s.has_internal_resolution = true;
    s.internal_resolution = 3;
    if (!QuenvarV4::save_user_settings(dir / "settings.toml", s)) return false;
    if (!QuenvarV4::save_user_settings(dir / "defaults.toml", QuenvarV4::UserSettings{})) return false;
    // Written as a temporary stream so that the text is on disk before the upsert below opens the
    // same path and edits it in place.
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Seed\"\nexe = \"bin/MAIN.EXE\"\nload_address = \"80010000\"\n"
                                        "discs = [\"disc.cue\"]\n\n[video]\nrenderer = \"software\"\n";
    return QuenvarV4::upsert_game_toml_controller_bool(dir / "game.toml", "analog", true);
}

// A feature-style manifest with every kind of entry, and a state file as the manager writes it.
bool mod_package_seeds(const fs::path& dir) {
    // The entries fit together, so that a reader gets past cross-checks: the constraint, patch,
    // plugin and both options name feature "f", the digest is 64 hex digits long as SHA-256 needs,
    // and the patch's eight expected bytes are the two instruction words of a lui/ori pair. With
    // the defaults (n = 5, b = true) both of the patch's conditions hold, since 5 >= 5.
    std::ofstream(dir / "manifest.toml")
        << "format_version = 10\nid = \"seed\"\nversion = \"1.0.0-rc.1\"\nname = \"Seed\"\nconflicts = [\"other\"]\n"
           "[[target]]\ngame_id = \"SLUS-00001\"\ndisc_sha256 = \"" << std::string(64, 'a') << "\"\n"
           "[[feature]]\nid = \"f\"\nname = \"F\"\nchannel = \"experimental\"\n"
           "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 255\nstep = 5\ndefault = 5\n"
           "[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\ndefault = true\n"
           "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"f\"\n"
           "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"34 12 04 3C 78 56 84 34\"\n"
           "fields = [{ offset = 0, option = \"n\", encoding = \"mips_lui_ori_u32\" }]\n"
           "when_integer = { option = \"n\", op = \"ge\", value = 5 }\nwhen = { b = \"true\" }\n"
           "[[plugin]]\nfeature = \"f\"\nid = \"psx.pgxp\"\nnetplay = \"input\"\n";
    QuenvarV4::ModPackageManager m(dir / "state");
    m.shared_sources["disc"] = "/media/disc.cue";
    // The quotes, the tab and the backslash have to be escaped in a TOML string and the dotted key
    // has to be quoted, so this entry takes the state writer through its escaping.
    m.selections["seed"].values["a.b"] = "quote \" tab \t end \\";
    m.selections["seed"].features["f"].enabled = true;
    m.selections["seed"].features["f"].enabled_set = true;
    m.selections["seed"].features["f"].resources["r"] = "/x";
    if (!m.save_state(nullptr)) return false;
    // The manager puts its file in a folder of its own. The file has to move out before that
    // folder is deleted, and it ends up beside manifest.toml as a plain corpus file.
    fs::rename(dir / "state/state.toml", dir / "state.toml");
    fs::remove_all(dir / "state");
    return true;
}

// Archives the installer takes (a deflated and a stored manifest with a file in a folder), and a raw
// deflate stream of a dynamic block.
bool mod_archive_seeds(const fs::path& dir) {
    const std::string manifest = "format_version = 6\nid = \"seed\"\nversion = \"1.0.0\"\nname = \"Seed\"\n"
                                 "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n";
    const std::vector<uint8_t> m(manifest.begin(), manifest.end()), data(3000, 0x5A);
    // Both archives hold the same two entries and differ in how these are packed, so the pair
    // covers the stored and the deflated path with equal content.
    for (const bool deflate : {true, false}) {
        const std::string zip = zip_writer::archive({{"manifest.toml", m, deflate}, {"data/a.bin", data, deflate}});
        std::ofstream(dir / (deflate ? "deflated.zip" : "stored.zip"), std::ios::binary) << zip;
    }
    // The same manifest once more, now as a bare compressed stream without any zip headers around
    // it.
    const std::vector<uint8_t> z = zip_writer::deflate_raw(m, 9);
    std::ofstream(dir / "manifest.deflate", std::ios::binary).write(reinterpret_cast<const char*>(z.data()), std::streamsize(z.size()));
    return true;
}

// Builds one small disc in the work folder and takes the cue, ISO9660 and CHD seeds from it. The
// disc stays in the work folder afterwards, because cdrom_seeds opens its cue sheet later in the
// run.
bool disc_seeds(const fs::path& cue_dir, const fs::path& iso_dir, const fs::path& chd_dir, const fs::path& work) {
    QuenvarV4::mkdisc::DiscLayout layout;
    layout.files.push_back({"", "SYSTEM.CNF", {}, false});
    const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("MAIN.EXE");
    // back() is still the SYSTEM.CNF entry here; its text has to go in before the next push_back
    // makes another entry the last one.
    layout.files.back().data.assign(cnf.begin(), cnf.end());
    layout.files.push_back({"", "MAIN.EXE", std::vector<uint8_t>(4096, 0x11), false});
    layout.files.push_back({"DATA", "LEVEL1.BIN", std::vector<uint8_t>(5000, 0x22), false});
    QuenvarV4::mkdisc::AudioTrack audio;
    audio.pcm.assign(2352 * 4, 0x40);
    // The audio track with its two-sector pregap is what gives the copied cue sheet a second
    // track.
    audio.pregap_sectors = 2;
    layout.audio.push_back(audio);
    std::string error;
    if (!QuenvarV4::mkdisc::write_disc(layout, work.string(), "seed", &error)) {
        std::fprintf(stderr, "make_seeds: %s\n", error.c_str());
        return false;
    }
    // Without overwrite_existing, copy_file reports an error when the target is there, so a second
    // run into the same output folder would stop here.
    fs::copy_file(work / "seed.cue", cue_dir / "two_tracks.cue", fs::copy_options::overwrite_existing);
    // A minimal sheet written by hand. It names a track.bin that is not created beside it, so it
    // is a seed for the sheet's text alone.
    std::ofstream(cue_dir / "one_track.cue") << "FILE \"track.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    fs::copy_file(work / "seed.bin", iso_dir / "raw.bin", fs::copy_options::overwrite_existing);
    PS1::ISOReader reader;
    // Opened from the work folder, where the sheet and its image lie side by side; the copy in the
    // cue folder has no image next to it.
    if (!reader.Open((work / "seed.cue").string())) return false;
    PS1::ChdWriteOptions stored;
    PS1::ChdWriteOptions zlib;
    // The two option sets differ in this one slot, so the same disc is written once with the
    // default codecs and once with the zlib CD codec first.
    zlib.codecs[0] = PS1::kChdCodecCdZlib;
    return PS1::chd_write_from_reader(reader, (chd_dir / "stored.chd").string(), stored, &error) &&
           PS1::chd_write_from_reader(reader, (chd_dir / "zlib.chd").string(), zlib, &error);
}

bool exe_seeds(const fs::path& dir) {
    Quenvar::PS1ExeHeader h{};
    // Copies exactly the eight characters of the mark; the literal's terminating zero stays out of
    // the header.
    std::memcpy(h.magic, "PS-X EXE", 8);
    h.load_address = 0x80010000u;
    h.entry_pc = 0x80010000u;
    // The image below is the header plus this many zero bytes, so the size the header states
    // agrees with the length of the file.
    h.text_size = 2048;
    // This is 0x100 bytes below 0x80200000, the end of the 2 MiB of main RAM seen through this
    // address range.
    h.stack_base = 0x801FFF00u;
    std::vector<uint8_t> image(sizeof h + h.text_size, 0);
    std::memcpy(image.data(), &h, sizeof h);
    write(dir / "main.exe", image);
    return true;
}

// Takes two snapshots of each device, one right after its init and one in the middle of some work,
// so that the corpus has both resting and busy sections.
bool snapshot_seeds(const fs::path& gpu_dir, const fs::path& dma_dir) {
    gpu_init();
    gr_set_backend(GR_KIND_SOFTWARE);
    std::vector<uint8_t> b(gpu_snapshot_bytes());
    if (!gpu_snapshot_write(b.data())) return false;
    write(gpu_dir / "reset.bin", b);
    // The area and offset words pack x in the low bits and y above it: 239 << 10 | 319 puts the
    // lower right corner at (319, 239). The offset word has a wider x field, hence the shift by
    // 11, and 16 << 11 | 32 means x = 32, y = 16.
    for (uint32_t w : {0xE1000205u, 0xE3000000u | 8u << 10 | 8u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u | 16u << 11 | 32u})
        gpu_write_gp0(w);
    // A polyline runs until a terminator word, and none is sent. The two vertices, (16, 16) and
    // (64, 32), leave the GPU waiting for more, and the snapshot below catches it in that state.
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
    // The control word goes last because its start bit, bit 24, sets the channel going with the
    // address already in place. The snapshot follows directly, with no guest time advanced in
    // between.
    dma_write(0x1F8010A8u, 0x01000401u);
    dma_snapshot_write(d.data());
    write(dma_dir / "walking.bin", d);
    return true;
}

// Drives the SPU through reset, playing and private-voice states and saves a section after each,
// then saves the CD ring on its own, once with frames and once empty. Each step builds on the
// state the one before it left, so the order matters.
void spu_seeds(const fs::path& dir, const fs::path& cd_dir) {
    psx_cycle_count = 0;
    spu_init();
    spu_catch_up();
    auto section = [](uint32_t n) {
        // An SPU section can have more than one length, so the size is asked for again at each
        // call, not once at the start. The calls here pass 0, which selects that size.
        std::vector<uint8_t> b(n ? n : spu_snapshot_bytes());
        spu_snapshot_write(b.data());
        return b;
    };
    write(dir / "reset.bin", section(0));
    auto w = [](uint32_t off, uint16_t v) { spu_write(0x1F801C00u + off, v); };
    // Addresses are given in units of 8 bytes, so 0x1000 / 8 = 0x200 stands for byte 0x1000. The
    // voices below use the same value as their start address and so play what is uploaded here.
    w(0x1A6, 0x1000 / 8);
    // Eight halfwords make one 16-byte ADPCM block. The low byte of a halfword comes first, so
    // 0x0712 stores 0x12 and then the flag byte 0x07 (loop start, end, repeat); a voice repeats
    // this block and is still sounding when the snapshot is taken.
    for (int i = 0; i < 8; ++i) w(0x1A8, i == 0 ? 0x0712 : 0x3C5A);
    w(0x180, 0x3FFF);
    w(0x182, 0xC045);
    w(0x1A2, 0xE000);
    w(0x1AA, 0xC0C5);
    // The voices share the sample and differ in pitch (0x0800, 0x0F00, 0x1600), so they stand at
    // different places in the block. Voice 1 also has bit 15 set in its right volume, which
    // selects a sweep in place of a fixed level.
    for (uint32_t v = 0; v < 3; ++v) {
        w(v * 16 + 0, 0x3000);
        w(v * 16 + 2, v == 1 ? 0x9F20 : 0x2800);
        w(v * 16 + 4, uint16_t(0x0800 + 0x700 * v));
        w(v * 16 + 6, 0x1000 / 8);
        w(v * 16 + 8, 0x80FF);
        w(v * 16 + 0xA, 0x5FC5);
    }
    w(0x198, 0x0005);
    // Bits 0 to 2 key on the three voices. This comes after their registers are set, so that they
    // start with the volumes, pitches and envelopes above.
    w(0x188, 0x0007);
    // The 300 cycles on top of 900 whole samples leave the SPU part of the way through the next
    // sample.
    psx_cycle_count += 900 * SPU_CYCLES_PER_SAMPLE + 300;
    spu_catch_up();
    const int16_t cd[400] = {1200, -1200, 900};
    spu_cd_audio_push(cd, 200);  // still queued when the ring is written
    write(dir / "playing.bin", section(0));
    // The section of the playing SPU again, brought to the older length, so the short form is
    // seeded with live voice data as well.
    std::vector<uint8_t> old_short = section(0);
    old_short.resize(SPU_SNAP_SHORT_OLD);
    write(dir / "playing_old.bin", old_short);
    std::vector<uint8_t> bank(32, 0x22);
    // The second byte of a block is its flag byte; 0x07 makes the private voice loop on the first
    // of the bank's two blocks.
    bank[1] = 0x07;
    spu_register_sample_bank(2, bank.data(), 32);
    const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, 0x00FF, 0x1FC0, 0, 0};
    spu_private_voice_play(4, 2, regs, 2);
    psx_cycle_count += 100 * SPU_CYCLES_PER_SAMPLE;
    write(dir / "private_voice.bin", section(0));

    std::vector<uint8_t> ring(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(ring.data());
    write(cd_dir / "queued.bin", ring);
    spu_cd_audio_reset();
    // The ring's section is 4 bytes plus 4 for each queued frame, so its size changes with its
    // content and has to be asked for again after the reset. 200 queued frames would take 804
    // bytes, an empty ring takes 4.
    ring.assign(spu_cd_snapshot_bytes(), 0);
    spu_cd_snapshot_write(ring.data());
    write(cd_dir / "empty.bin", ring);
    spu_init();
}

// Plays the part of a game that reads the disc built by disc_seeds, and saves the drive's section
// at rest and in the middle of a read. Returns false when the disc did not open, which makes the
// whole run fail.
bool cdrom_seeds(const fs::path& dir, const fs::path& cue) {
    psx_cycles_reset_for_boot();
    interrupts_init();
    i_mask = 1u << PSX_IRQ_CDROM;
    cdrom_init(cue.string().c_str());
    if (!cdrom_has_disc()) return false;
    auto section = [] {
        std::vector<uint8_t> b(cdrom_snapshot_bytes());
        cdrom_snapshot_write(b.data());
        return b;
    };
    // The meaning of the drive's registers depends on the index in the first one, so the index is
    // written before each access.
    auto reg = [](uint32_t r, uint32_t index, uint8_t v) {
        cdrom_write(0x1F801800u, index);
        cdrom_write(0x1F801800u + r, v);
    };
    // Stands in for the game's interrupt handler while time passes in steps of 4096 cycles. The
    // time is rounded up to whole steps: run(100000) takes 25 of them, 102400 cycles. The clock
    // moves before the drive is advanced, so both agree on the time.
    auto run = [&](uint64_t cycles) {
        for (uint64_t end = psx_cycle_count + cycles; psx_cycle_count < end;) {
            psx_cycle_count += 4096;
            cdrom_advance(4096);
            if (i_stat & (1u << PSX_IRQ_CDROM)) {
                // Asks for the sector data, takes at most 16 words (64 bytes) of it, then
                // acknowledges the interrupt. The drive holds back its next answer until the
                // acknowledgement, so without it the commands below would stall.
                reg(3, 0, 0x80);
                for (uint32_t i = 0; i < 16 && cdrom_dma_ready(); ++i) (void)cdrom_dma_read();
                reg(3, 1, 0x1F);
                i_stat = 0;
            }
        }
    };
    write(dir / "idle.bin", section());
    // A parameter goes in before its command, since writing the command starts it with whatever
    // parameters are queued.
    reg(2, 0, 0x80);
    reg(1, 0, 0x0E);  // Setmode: double speed
    run(100000);
    // Positions are in BCD, minutes, seconds and sectors at 75 a second. 00:02:16 is 2 * 75 + 16 =
    // 166; less the 150 sectors before the start of the data area that is sector 16, where an
    // ISO9660 volume descriptor lies.
    for (uint8_t p : {0x00, 0x02, 0x16}) reg(2, 0, p);
    reg(1, 0, 0x02);  // Setloc 00:02:16
    run(100000);
    reg(1, 0, 0x06);  // ReadN
    // At double speed a sector comes every 33868800 / 150 = 225792 cycles, so this is a little
    // over five sector times.
    run(1200000);
    reg(1, 0, 0x1A);  // GetID, its second answer still to come
    std::vector<uint8_t> b = section();
    write(dir / "reading.bin", b);
    b.resize(CDROM_SNAPSHOT_OLD_BYTES);
    write(dir / "reading_old.bin", b);
    cdrom_init(nullptr);
    return true;
}

// Saves the decoder after reset and then in the middle of a command, with the scale table loaded
// and output of an earlier decode asked for.
void mdec_seeds(const fs::path& dir) {
    mdec_init();
    auto section = [] {
        std::vector<uint8_t> b(mdec_snapshot_bytes());
        mdec_snapshot_write(b.data());
        return b;
    };
    write(dir / "reset.bin", section());
    mdec_write(0x1F801820u, 0x60000000u);  // scale table
    // Each word holds two 16-bit entries, so 32 words fill a table of 64. Both halves drop by
    // 0x400 a step and start over every eight words, from 0x5A82 down to 0x3E82; neither half
    // borrows from the other.
    for (uint32_t i = 0; i < 32; ++i) mdec_write(0x1F801820u, 0x5A825A82u - 0x04000400u * (i & 7));
    // The low bits give the number of words that follow, here 8, and the loop below sends exactly
    // those.
    mdec_write(0x1F801820u, 0x20000000u | 3u << 27 | 8u);  // a 15-bit colour decode of one macroblock
    for (uint32_t i = 0; i < 8; ++i) mdec_write(0x1F801820u, 0xFE000800u + i * 3);
    (void)mdec_read(0x1F801820u);
    // Announces 16 words while the loop below sends 6, so the snapshot holds a command that still
    // waits for 10.
    mdec_write(0x1F801820u, 0x20000000u | 2u << 27 | 16u);  // a 24-bit decode, half fed
    for (uint32_t i = 0; i < 6; ++i) mdec_write(0x1F801820u, 0xFE000C00u + i);
    write(dir / "decoding.bin", section());
    mdec_init();
}

// Saves the serial port at rest, after a pad poll and inside a card read. The card files lie in
// the work folder, which main deletes at the end.
void sio_seeds(const fs::path& dir, const fs::path& cards) {
    memcard_init(cards.string().c_str());
    sio_init();
    sio_set_pad_connected(0, 1);
    auto section = [] {
        std::vector<uint8_t> b(sio_snapshot_bytes());
        sio_snapshot_write(b.data());
        return b;
    };
    write(dir / "idle.bin", section());
    // One byte of a transfer: send it, let its 1088 cycles pass (8 bits of 136 cycles), take the
    // received byte, then acknowledge through bit 4 of the control register. The other control
    // bits are read back and kept, so the selected device stays selected.
    auto byte = [](uint8_t b) {
        sio_write(0x1F801040u, b);
        sio_advance(1088);
        (void)sio_read(0x1F801040u);
        sio_advance(170);
        sio_write(0x1F80104Au, sio_peek_ctrl() | 0x10);
    };
    sio_write(0x1F80104Au, 0x1003);
    for (uint8_t b : {0x01, 0x42, 0x00, 0x00, 0x00}) byte(b);
    write(dir / "pad_poll.bin", section());
    // Dropping the select and raising it again ends the pad's exchange, so the next byte is taken
    // as the start of a new command.
    sio_write(0x1F80104Au, 0);
    sio_write(0x1F80104Au, 0x1003);
    // Addresses the card and asks for a frame, high byte of its number first, so 0x00, 0x05 is
    // frame 5. The zeros after it clock out the card's replies.
    for (uint8_t b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}) byte(b);
    sio_write(0x1F801040u, 0x00);
    sio_advance(400);  // a data byte shifting
    std::vector<uint8_t> b = section();
    write(dir / "card_read.bin", b);
    b.resize(537);
    write(dir / "card_read_old.bin", b);
    sio_write(0x1F80104Au, 0);
    memcard_init_slots(nullptr, nullptr);
}

// The two arenas get different patterns, 0x00 to 0x3F and 0xA0 to 0xBF, so their bytes can be told
// apart in the section.
void mod_memory_seeds(const fs::path& dir) {
    for (uint32_t i = 0; i < 64; ++i) g_mod_memory[i] = uint8_t(i);
    for (uint32_t i = 0; i < 32; ++i) g_mod_gpu_dma_memory[i] = uint8_t(0xA0 + i);
    mod_memory_used = 64;
    mod_gpu_dma_memory_used = 32;
    std::vector<uint8_t> b(psx_mod_memory_snapshot_bytes());
    psx_mod_memory_snapshot_write(b.data());
    write(dir / "both.bin", b);
    mod_gpu_dma_memory_used = 0;
    // The section's size is asked for again after the DMA arena's count has gone to zero, since
    // the buffer has to fit what the writer puts out now.
    b.assign(psx_mod_memory_snapshot_bytes(), 0);
    psx_mod_memory_snapshot_write(b.data());
    write(dir / "mod_only.bin", b);
    mod_memory_used = 0;
}

// Runs the device writers one after the other. The CD-ROM part is the one that can fail here, and
// it needs the cue sheet that disc_seeds left in the work folder.
bool device_seeds(const fs::path& out, const fs::path& work) {
    spu_seeds(out / "spu_snapshot", out / "spu_cd_snapshot");
    if (!cdrom_seeds(out / "cdrom_snapshot", work / "seed.cue")) return false;
    mdec_seeds(out / "mdec_snapshot");
    sio_seeds(out / "sio_snapshot", work / "cards");
    mod_memory_seeds(out / "mod_memory_snapshot");
    return true;
}

// "quit" ends the process: the request target leaves it out.
bool debug_request_seeds(const fs::path& dir) {
    int id = 1;
    // The table ends at an entry without a name. The id moves on with the table, also past the
    // skipped command, so each request's id is its command's place in the table counted from 1.
    for (const debug_server::Command* c = debug_server::s_commands; c->name; ++c, ++id) {
        if (std::strcmp(c->name, "quit") == 0) continue;
        std::ofstream(dir / (std::string(c->name) + ".txt")) << "{\"cmd\":\"" << c->name << "\",\"id\":" << id << "}\n";
    }
    // Several requests to a file, one a line. The first two use the same address with and without
    // the 0x prefix, so the read covers the byte just written and both spellings are seeded.
    std::ofstream(dir / "memory.txt") << "{\"cmd\":\"write_ram\",\"id\":1,\"addr\":\"0x80010000\",\"val\":\"0x5A\"}\n"
                                         "{\"cmd\":\"read_ram\",\"id\":2,\"addr\":\"80010000\",\"len\":16}\n"
                                         "{\"cmd\":\"mem_words\",\"id\":3,\"addr\":\"0x1F800000\",\"count\":4}\n";
    std::ofstream(dir / "traces.txt") << "{\"cmd\":\"wtrace_range\",\"id\":1,\"lo\":\"0x10000\",\"hi\":\"0x20000\"}\n"
                                         "{\"cmd\":\"rtrace_arm\",\"id\":2,\"lo\":\"0x100\",\"hi\":\"0x200\"}\n"
                                         "{\"cmd\":\"fntrace_dump\",\"id\":3,\"seq_lo\":\"0\",\"seq_hi\":\"10\",\"count\":5}\n";
    std::ofstream(dir / "files.txt") << "{\"cmd\":\"screenshot_file\",\"id\":1,\"path\":\"shot.png\"}\n"
                                        "{\"cmd\":\"event_ring_dump\",\"id\":2,\"path\":\"sub/ring.json\"}\n"
                                        "{\"cmd\":\"overlay_dump\",\"id\":3,\"dir\":\"ov\",\"lo\":\"0x10000\"}\n";
    std::ofstream(dir / "input.txt") << "{\"cmd\":\"set_input\",\"id\":1,\"buttons\":\"0x0010\",\"frames\":3}\n"
                                        "{\"cmd\":\"input_route_append\",\"id\":2,\"buttons\":\"0x4000\",\"frames\":2}\n"
                                        "{\"cmd\":\"frame_range\",\"id\":3,\"start\":0,\"end\":10}\n";
    return true;
}

#ifdef QUENVAR_FUZZ_MACHINE
bool boot_state_seeds(const fs::path& dir) {
    static CPUState cpu{};
    if (!boot_machine(cpu)) return false;
    // As a slot save does: the record's copy carries the PC the machine resumes at.
    auto save = [&](const char* name, bool raw) {
        // The resume PC goes into a copy, so the machine that keeps running below is not disturbed
        // by the save. When no resume PC is found the save fails and nothing is written.
        CPUState copy = cpu;
        copy.pc = savestate_detail::choose_resume_pc(&cpu, 0);
        if (!copy.pc) return false;
        uint8_t* data = nullptr;
        size_t len = 0;
        const int ok = raw ? boot_state_save_buffer_raw(&copy, fuzz_machine::kBios, fuzz_machine::kEntry, &data, &len)
                           : boot_state_save_buffer(&copy, fuzz_machine::kBios, fuzz_machine::kEntry, &data, &len);
        if (ok) write(dir / name, std::vector<uint8_t>(data, data + len));
        // The writer hands over a buffer that the caller has to free. Freeing a null pointer does
        // nothing, so the failing case needs no branch of its own.
        std::free(data);
        return ok != 0;
    };
    fuzz_machine::run_frames(cpu, 20);
    // Both files come from the same moment, so they hold one machine state in the compressed and
    // in the raw form.
    if (!save("frame20.pst", false) || !save("frame20_raw.bin", true)) return false;
    // A scaled guest clock adds the cycle-scale section.
    psx_guest_cycle_scale_set(2);
    fuzz_machine::run_frames(cpu, 7);
    const bool ok = save("frame27_scaled.pst", false);
    // The scale is set back before the result is returned, also when the save failed, so that
    // nothing later in the process runs on a scaled clock.
    psx_guest_cycle_scale_set(1);
    return ok;
}
#else
// In a build without the machine there is nothing to boot. It still returns true, because false
// would stop main's chain before the seeds that come after it.
bool boot_state_seeds(const fs::path&) { return true; }
#endif

// ---- guest I/O scripts ----

using guest_io_script::Writer;

constexpr uint32_t kGp0 = 0x1F801810u, kGp1 = 0x1F801814u, kIstat = 0x1F801070u, kImask = 0x1F801074u;
constexpr uint32_t kDpcr = 0x1F8010F0u, kDicr = 0x1F8010F4u;
// Guest cycles in one frame at 60 Hz: 33868800 / 60.
constexpr uint32_t kNtscFrame = 564480;
// The DMA channels' registers lie 16 bytes apart, with the address at +0, the block size at +4 and
// the control word at +8. madr(2) is 0x1F8010A0, the GPU channel.
constexpr uint32_t madr(int ch) { return 0x1F801080u + 16u * uint32_t(ch); }

void save(const fs::path& p, const Writer& w) { write(p, w.bytes()); }

void gpu_display(Writer& w) {
    w.write32(kGp1, 0x00000000u).write32(kGp1, 0x08000001u).write32(kGp1, 0x05000000u);
    w.write32(kGp1, 0x06C60260u).write32(kGp1, 0x07040010u).write32(kGp1, 0x03000000u);
    w.burst(kGp0, {0xE1000600u, 0xE2000000u, 0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u, 0xE6000000u});
}

Writer gpu_script() {
    Writer w;
    gpu_display(w);
    w.burst(kGp0, {0x02102030u, 0x00000000u, 0x00F00140u});                              // fill
    w.burst(kGp0, {0x2000FF00u, 0x00100010u, 0x00100080u, 0x00800040u});                 // flat triangle
    w.burst(kGp0, {0x38FF0000u, 0x00200020u, 0x0000FF00u, 0x00200060u, 0x000000FFu, 0x00600020u,
                   0x00FFFFFFu, 0x00600060u});                                            // shaded quad
    w.burst(kGp0, {0xA0000000u, 0x00000200u, 0x00020010u});                              // upload 16 x 2
    // 16 x 2 pixels of 16 bits are 64 bytes, so exactly 16 words. With fewer, the GPU would take
    // the next command as pixel data.
    w.burst(kGp0, std::vector<uint32_t>(16, 0x7C1F03E0u));
    w.burst(kGp0, {0x2C808080u, 0x00300030u, 0x78000000u, 0x00300050u, 0x00080010u, 0x00500030u,
                   0x00000000u, 0x00500050u, 0x00001010u});                               // textured quad
    w.burst(kGp0, {0x60FFFF00u, 0x00080100u, 0x00100020u, 0x7400FF00u, 0x00400100u, 0x78000000u});
    w.burst(kGp0, {0x40FFFFFFu, 0x00000000u, 0x00EF013Fu});                              // line
    // A shaded polyline, closed by the 0x55555555 word at its end; without it the copy command
    // below would be read as another vertex.
    w.burst(kGp0, {0x5800FF00u, 0x00100010u, 0x00FF0000u, 0x00200050u, 0x000000FFu, 0x00700010u, 0x55555555u});
    w.burst(kGp0, {0x80000000u, 0x00000000u, 0x00000100u, 0x00100010u});                 // copy
    // The area of 4 x 2 pixels comes back as four words; the loop below reads five times, so the
    // last read meets a finished transfer.
    w.burst(kGp0, {0xC0000000u, 0x00000100u, 0x00020004u});                              // read back
    for (int i = 0; i < 5; ++i) w.read32(kGp0);
    // Each request puts its answer in the GPU's read register, so it is read back before the next
    // request replaces it.
    for (uint32_t i : {2u, 3u, 4u, 5u, 7u}) w.write32(kGp1, 0x10000000u | i).read32(kGp0);
    w.read32(kGp1).step(kNtscFrame).read32(kIstat).write32(kIstat, 0).read32(kGp1);
    return w;
}

Writer dma_script() {
    Writer w;
    gpu_display(w);
    w.write32(kDpcr, 0x0FFFFFFFu).write32(kDicr, 0x00FF0000u).write32(kImask, 0x7FFu);
    // An ordering table of 16 slots at 0x10000, a packet in slot 3, walked by the GPU channel.
    w.write32(madr(6), 0x0001003Cu).write32(madr(6) + 4, 16).write32(madr(6) + 8, 0x11000002u);
    // The packet's header says four words follow and points on to 0x10008, slot 2 of the table, so
    // the walk returns to the table after the triangle.
    w.ram_block(0x20000, {0x04000000u | 0x10008u, 0x2000FF00u, 0x00100010u, 0x00100080u, 0x00800040u});
    // Slot 3 is at 0x10000 + 3 * 4 = 0x1000C. It is redirected to the packet after the table has
    // been cleared, because the clear writes every slot. The walk then starts at the last slot,
    // 0x1003C, and goes down.
    w.ram(0x1000Cu, 0x00020000u);
    w.write32(madr(2), 0x0001003Cu).write32(madr(2) + 4, 0).write32(madr(2) + 8, 0x01000401u);
    w.step(4096).read32(madr(2) + 8).read32(kDicr);
    // A block of words into GP0, then VRAM back to RAM.
    w.ram_block(0x30000, {0x02FF0000u, 0x00000000u, 0x00100010u, 0xE1000000u});
    w.write32(kGp1, 0x04000002u).write32(madr(2), 0x30000).write32(madr(2) + 4, 0x00010004u).write32(madr(2) + 8, 0x01000201u);
    // Asks for 8 x 4 pixels, which is 16 words, the size of the single block the channel is given
    // below. The direction is switched to reading before the channel starts.
    w.step(256).write32(kGp0, 0xC0000000u).write32(kGp0, 0).write32(kGp0, 0x00040008u).write32(kGp1, 0x04000003u);
    w.write32(madr(2), 0x40000).write32(madr(2) + 4, 0x00010010u).write32(madr(2) + 8, 0x01000200u);
    // Interrupt flags are cleared in two ways: a 1 clears a flag in the DMA register, a 0 clears
    // it in the main status register. ~8 therefore clears bit 3, the DMA interrupt, and leaves the
    // others.
    w.step(256).read32(kDicr).write32(kDicr, 0x7F000000u).read32(kIstat).write32(kIstat, ~8u);
    // Programmed I/O and a halfword kick.
    w.write32(madr(5), 0x50000).write32(madr(5) + 4, 8).write16(madr(5) + 10, 0x0100).write16(madr(5) + 8, 0x0001);
    // A byte store to the top byte of the control word: 0x11 there sets bits 24 and 28, the start
    // and the trigger, without touching the rest of the register.
    w.write8(madr(6) + 11, 0x11).step(kNtscFrame / 4);
    return w;
}

// CD-ROM: a command with its parameters, then time for the answer and its acknowledgement.
void cd_command(Writer& w, uint8_t cmd, const std::vector<uint8_t>& params, uint32_t wait = 100000) {
    // Index 0 comes first, as parameters and commands are taken there; the flags are read and
    // acknowledged under index 1. Four response bytes are read whatever the answer's length, and
    // the index is back at 0 at the end.
    w.write8(0x1F801800u, 0);
    for (uint8_t p : params) w.write8(0x1F801802u, p);
    w.write8(0x1F801801u, cmd).step(wait);
    w.write8(0x1F801800u, 1).read8(0x1F801803u);
    for (int i = 0; i < 4; ++i) w.read8(0x1F801801u);
    w.write8(0x1F801803u, 0x1F).write8(0x1F801800u, 0).read8(0x1F801800u);
}

Writer cdrom_script() {
    Writer w;
    w.write32(kImask, 0x7FFu).write32(kDpcr, 0x0FFFFFFFu);
    w.write8(0x1F801800u, 1).write8(0x1F801802u, 0x1F);
    cd_command(w, 0x01, {});
    cd_command(w, 0x19, {0x20});
    cd_command(w, 0x1A, {}, 400000);
    cd_command(w, 0x13, {});
    cd_command(w, 0x14, {0x01});
    cd_command(w, 0x0E, {0x80});
    cd_command(w, 0x02, {0x00, 0x02, 0x16});
    cd_command(w, 0x06, {});
    w.step(1500000).write8(0x1F801800u, 1).read8(0x1F801803u).read8(0x1F801801u).write8(0x1F801803u, 0x1F);
    w.write8(0x1F801800u, 0).write8(0x1F801803u, 0x80);
    for (int i = 0; i < 8; ++i) w.read8(0x1F801802u);
    // 0x200 words are 2048 bytes, the data of one sector. The data request above has to come
    // first, or the channel would find nothing to read.
    w.write32(madr(3), 0x80000).write32(madr(3) + 4, 0x00010200u).write32(madr(3) + 8, 0x11000000u).step(8192);
    cd_command(w, 0x09, {}, 300000);
    cd_command(w, 0x0D, {0x01, 0x00});
    cd_command(w, 0x0E, {0xC8});
    cd_command(w, 0x02, {0x00, 0x02, 0x24});
    cd_command(w, 0x1B, {});
    // Each round lets 400000 cycles pass, not quite two sectors at double speed, then
    // acknowledges, so the streaming read keeps going while the SPU's status is polled.
    for (int i = 0; i < 6; ++i) {
        w.step(400000).write8(0x1F801800u, 1).read8(0x1F801803u).write8(0x1F801803u, 0x1F);
        w.write8(0x1F801800u, 0).write8(0x1F801803u, 0x80).read16(0x1F801DAEu);
    }
    cd_command(w, 0x03, {0x02}, 300000);
    cd_command(w, 0x11, {});
    cd_command(w, 0x10, {});
    cd_command(w, 0x08, {});
    cd_command(w, 0x0A, {}, 300000);
    // The CD volumes are spread over indexes 2 and 3, and the last write, with bit 5 set, makes
    // them take effect together.
    w.write8(0x1F801800u, 2).write8(0x1F801802u, 0x80).write8(0x1F801803u, 0x00);
    w.write8(0x1F801800u, 3).write8(0x1F801801u, 0x80).write8(0x1F801802u, 0x00).write8(0x1F801803u, 0x20);
    return w;
}

Writer mdec_script() {
    Writer w;
    w.write32(kDpcr, 0x0FFFFFFFu).write32(0x1F801824u, 0x80000000u).write32(0x1F801824u, 0x60000000u);
    std::vector<uint32_t> quant = {0x40000001u};
    for (int i = 0; i < 32; ++i) quant.push_back(0x02020202u + 0x01010101u * uint32_t(i % 4));
    w.burst(0x1F801820u, quant);
    std::vector<uint32_t> scale = {0x60000000u};
    for (int i = 0; i < 32; ++i) scale.push_back(0x5A825A82u);
    w.burst(0x1F801820u, scale);
    // One 24-bit macroblock by the CPU, one 15-bit block by DMA in and out.
    std::vector<uint32_t> block = {0x30000000u | 48};
    // Six blocks of four words give 24; the padding below brings the list to 49, the command word
    // and the 48 words it announces.
    for (int b = 0; b < 6; ++b)
        for (uint32_t v : {0xFE000A40u, 0x0C01FE00u, 0xFE00FE00u, 0xFE00FE00u}) block.push_back(v);
    while (block.size() < 49) block.push_back(0xFE00FE00u);
    w.burst(0x1F801820u, block).read32(0x1F801824u);
    for (int i = 0; i < 8; ++i) w.read32(0x1F801820u);
    std::vector<uint32_t> in = {0x38000000u | 24};
    for (int b = 0; b < 6; ++b)
        for (uint32_t v : {0xFE000840u, 0xFE00FE00u, 0xFE00FE00u, 0xFE00FE00u}) in.push_back(v);
    // The command word is stored in RAM with its data, but the CPU sends it, so the input channel
    // starts one word further on, at 0x60004, and moves the 24 words (0x18) left.
    w.ram_block(0x60000, in);
    // The output channel is set up before any input flows. It takes 4 blocks of 32 words, 512
    // bytes, which is one 16 x 16 macroblock at 16 bits a pixel.
    w.write32(madr(1), 0x70000).write32(madr(1) + 4, 0x00040020u).write32(madr(1) + 8, 0x01000200u);
    w.write32(madr(0), 0x60004).write32(madr(0) + 4, 0x00010018u).write32(madr(0) + 8, 0x01000201u);
    w.write32(0x1F801820u, in[0]).step(20000).read32(0x1F801824u).read32(madr(1) + 8).read32(kDicr);
    return w;
}

Writer spu_script() {
    Writer w;
    w.write16(0x1F801DAAu, 0x0000).write16(0x1F801DAAu, 0xC000).write16(0x1F801D80u, 0x3FFF).write16(0x1F801D82u, 0x3FFF);
    // Upload 64 bytes by the FIFO, then by DMA.
    w.write16(0x1F801DACu, 0x0004).write16(0x1F801DA6u, 0x0200);
    // 32 halfwords are the 64 bytes. They are queued first and go to sound RAM from 0x200 * 8 =
    // 0x1000 when the transfer mode is set by the control write after the loop.
    for (int i = 0; i < 32; ++i) w.write16(0x1F801DA8u, uint16_t(0x0C00 + i * 0x111));
    w.write16(0x1F801DAAu, 0xC010).step(2000).read16(0x1F801DAEu).write16(0x1F801DAAu, 0xC000);
    w.ram_block(0x50000, {0x00000C00u, 0x12345678u, 0x9ABCDEF0u, 0x00000300u});
    w.write16(0x1F801DA6u, 0x0300).write16(0x1F801DAAu, 0xC020).write32(kDpcr, 0x0FFFFFFFu);
    w.write32(madr(4), 0x50000).write32(madr(4) + 4, 0x00010004u).write32(madr(4) + 8, 0x01000201u).step(2000);
    // Voice 0 plays the upload; reverb on.
    w.write16(0x1F801C00u, 0x3FFF).write16(0x1F801C02u, 0x3FFF).write16(0x1F801C04u, 0x1000).write16(0x1F801C06u, 0x0200);
    w.write16(0x1F801C08u, 0x80FF).write16(0x1F801C0Au, 0x1FC0).write16(0x1F801C0Eu, 0x0200);
    w.write16(0x1F801DA2u, 0xF000).write16(0x1F801D84u, 0x2000).write16(0x1F801D86u, 0x2000).write16(0x1F801D98u, 0x0001);
    // Key-on follows all of the voice's settings. Half a frame is 282240 cycles, long enough for
    // the envelope and volume reads below to see a voice at work.
    w.write16(0x1F801DAAu, 0xC080).write16(0x1F801D88u, 0x0001).step(kNtscFrame / 2);
    w.read16(0x1F801C0Cu).read16(0x1F801E00u).read16(0x1F801D9Cu).read16(0x1F801DAEu);
    w.write16(0x1F801D8Cu, 0x0001).step(20000).read16(0x1F801C0Cu);
    // Back to RAM by DMA.
    w.write16(0x1F801DA6u, 0x0200).write16(0x1F801DAAu, 0xC030);
    // The words come back to 0x58000 and not to 0x50000, so the source of the upload stays as it
    // was.
    w.write32(madr(4), 0x58000).write32(madr(4) + 4, 0x00010004u).write32(madr(4) + 8, 0x01000200u).step(2000);
    return w;
}

Writer timers_script() {
    Writer w;
    w.write32(kImask, 0x7FFu);
    // The target goes in before the mode, since a write to the mode restarts the counter from
    // zero. Timer 0 counts to 1000 at the system clock, so the 50000 cycles below pass its target
    // about fifty times.
    w.write16(0x1F801108u, 1000).write16(0x1F801104u, 0x0058);
    w.write16(0x1F801118u, 20).write16(0x1F801114u, 0x0158);
    w.write16(0x1F801128u, 0x100).write16(0x1F801124u, 0x0258);
    w.step(50000).read16(0x1F801100u).read16(0x1F801104u).read16(0x1F801110u).read16(0x1F801120u).read32(kIstat);
    w.write32(kIstat, 0).write8(0x1F801104u, 0x08).write16(0x1F801100u, 0x0123).step(kNtscFrame).read32(kIstat);
    return w;
}

Writer sio_script() {
    Writer w;
    w.write32(kImask, 0x7FFu).write16(0x1F80104Eu, 0x0088).write16(0x1F801048u, 0x000D).write16(0x1F80104Au, 0x1003);
    for (uint8_t b : {0x01, 0x42, 0x00, 0x00, 0x00}) {
        // 1200 cycles are more than the 8 * 136 = 1088 a byte takes at the rate set above, so the
        // byte has arrived by the time it is read.
        w.write8(0x1F801040u, b).step(1200).read16(0x1F801044u).read8(0x1F801040u).read32(kIstat);
        // 0x1013 is 0x1003 with the acknowledge bit, so the pad stays selected. Writing ~0x80
        // clears bit 7 of the interrupt status and leaves the others.
        w.write16(0x1F80104Au, 0x1013).write32(kIstat, ~0x80u);
    }
    w.write16(0x1F80104Au, 0x3003);
    for (uint8_t b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x00}) w.write8(0x1F801040u, b).step(1200).read8(0x1F801040u);
    w.write16(0x1F80104Au, 0x0040).write16(0x1F80104Au, 0x0000);
    return w;
}

Writer memctrl_script() {
    Writer w;
    w.write32(0x1F801000u, 0x1F000000u).write32(0x1F801004u, 0x1F802000u).write32(0x1F801008u, 0x0013243Fu);
    w.write32(0x1F80100Cu, 0x00003022u).write32(0x1F801010u, 0x0013243Fu).write32(0x1F801014u, 0x200931E1u);
    w.write32(0x1F801018u, 0x00020843u).write32(0x1F80101Cu, 0x00070777u).write32(0x1F801020u, 0x00031125u);
    w.write32(0x1F801060u, 0x00000B88u).read32(0x1F801060u).read16(0x1F801062u).read8(0x1F801001u);
    // Addresses from 0x1F802000 up still fit the script's register field, which spans 0x2000 bytes
    // from 0x1F801000: 0x1F802041 is stored as 0x1041.
    w.write8(0x1F802041u, 0x0F).read8(0x1F802021u).write16(0x1F802080u, 0x1234).read32(0x1F802000u);
    w.read32(0x1F801050u).read32(0x1F801400u).write32(0x1F801900u, 1).write16(0x1F801802u, 0xFFFF);
    return w;
}

// DMA set up CHCR-first, as programs often do: the start bit on a channel still disabled, then the
// enable that starts it. An ordering-table clear of a sane length, then an SPU block of a length the
// controller halts on, enabled by a halfword store (the harness leaves that store out).
Writer dma_chcr_first_script() {
    Writer w;
    w.write32(kDpcr, 0).write32(kDicr, 0x00FF0000u).write32(kImask, 0x7FFu);
    // With every channel disabled by the write above, the start bit set here stays pending; the
    // enable of channel 6, bit 27, on the next line lets it run.
    w.write32(madr(6), 0x0001003Cu).write32(madr(6) + 4, 16).write32(madr(6) + 8, 0x11000002u);
    w.write32(kDpcr, 0x08000000u).step(4096).read32(madr(6) + 8);
    w.write32(madr(4), 0x00040000u).write32(madr(4) + 4, 0xFFFFFFFFu).write32(madr(4) + 8, 0x01000201u);
    // The halfword lands in the upper half of the register and gives 0x08080000, channels 6 and 4
    // enabled. The word store after it has the same value, so channel 4 is enabled also where the
    // halfword store is left out.
    w.write16(kDpcr + 2, 0x0808u).step(4096).read32(madr(4) + 8).write32(kDpcr, 0x08080000u).step(4096);
    return w;
}

bool guest_io_seeds(const fs::path& dir) {
    save(dir / "gpu.bin", gpu_script());
    save(dir / "dma.bin", dma_script());
    save(dir / "dma_chcr_first.bin", dma_chcr_first_script());
    save(dir / "cdrom.bin", cdrom_script());
    save(dir / "mdec.bin", mdec_script());
    save(dir / "spu.bin", spu_script());
    save(dir / "timers.bin", timers_script());
    save(dir / "sio.bin", sio_script());
    save(dir / "memctrl.bin", memctrl_script());
    return true;
}

// Card files: the flags byte and sector byte of fuzz_memcard_file, then the content.
bool memcard_file_seeds(const fs::path& dir) {
    std::vector<uint8_t> card(MEMCARD_IMAGE_BYTES);
    memcard_format(card.data());
    card[128] = 0x51;  // one save in use
    // The last byte of a directory frame is the XOR of the bytes before it. Changing one byte from
    // 0xA0 to 0x51 changes that sum by 0x51 ^ 0xA0 = 0xF1, so this keeps the frame valid without
    // adding it up again.
    card[128 + 127] ^= 0x51 ^ 0xA0;
    auto seed = [&](const char* name, uint8_t flags, uint8_t sector, const std::vector<uint8_t>& content) {
        std::vector<uint8_t> b = {flags, sector};
        b.insert(b.end(), content.begin(), content.end());
        write(dir / name, b);
    };
    const std::vector<uint8_t> head(card.begin(), card.begin() + 2048);
    // Across these seeds the low three bits of the flags byte take every value from 0 to 7, with
    // different higher bits, so each case they can select has a starting point.
    seed("directory.bin", 1 | 0x40 | 0x20, 5, head);            // a card with its first frames given
    seed("whole.bin", 0 | 0x10 | 0x08, 40, card);                // the whole file, moved and imported
    seed("short.bin", 0 | 0x40, 3, std::vector<uint8_t>(1000, 0x11));
    seed("tail.bin", 2 | 0x20 | 0x08, 200, std::vector<uint8_t>(512, 0x22));
    // Bytes 128 to 383 are two whole 128-byte frames, beginning with the directory entry marked as
    // used above.
    seed("at_sector.bin", 7 | 0x40, 17, std::vector<uint8_t>(card.begin() + 128, card.begin() + 384));
    seed("filled.bin", 6 | 0x80, 9, {'M', 'C', 0, 1, 2, 3});
    seed("fifo.bin", 5 | 0x20 | 0x10, 0, {});
    seed("folder.bin", 3 | 0x08, 1, {});
    seed("empty_folder.bin", 4 | 0x40, 2, {});
    return true;
}

// Port scripts: a pad poll, a card write and a card read made of single register operations, a cut
// off write, and the whole-command operations between time steps and pad settings.
bool sio_port_seeds(const fs::path& dir) {
    namespace st = sio_traffic;
    auto save = [&](const char* name, uint8_t flags, const st::Writer& w) {
        std::vector<uint8_t> b = {flags};
        b.insert(b.end(), w.bytes.begin(), w.bytes.end());
        write(dir / name, b);
    };
    uint8_t data[128];
    // 5 is odd, so the 128 values are all different even after they wrap at 256 (i = 51 gives 258,
    // stored as 2). A byte out of place in a sector shows.
    for (int i = 0; i < 128; ++i) data[i] = uint8_t(i * 5 + 3);

    st::Writer poll;
    poll.write16(0xA, 0x1003);
    for (uint8_t b : {0x01, 0x42, 0x00, 0x00, 0x00}) poll.exchange(b);
    poll.write16(0xA, 0);
    save("pad_poll.bin", 0x02, poll);

    st::Writer card;
    card.write16(0xA, 0x1003);
    for (uint8_t b : st::write_command(0x0040, data)) card.exchange(b);
    card.write16(0xA, 0);
    // 0x3003 adds bit 13, the second port, to 0x1003. The writer's own copy of the control value
    // is changed together with the register, so that the two agree for the read.
    card.ctrl = 0x3003;
    card.write16(0xA, 0x3003);
    for (uint8_t b : st::read_command(0x0041)) card.exchange(b);
    card.write16(0xA, 0);
    save("card_raw.bin", 0x03, card);

    st::Writer cut;
    cut.write16(0xA, 0x1003);
    const std::vector<uint8_t> w = st::write_command(0x0123, data);
    // The sector's data alone is 128 bytes, so a cut after 70 falls inside it. The port is then
    // deselected and selected again, and the rest arrives as if it began a new command.
    for (size_t i = 0; i < 70; ++i) cut.exchange(w[i]);
    cut.write16(0xA, 0);
    cut.write16(0xA, 0x1003);
    for (size_t i = 70; i < w.size(); ++i) cut.exchange(w[i]);
    save("card_cut.bin", 0x01, cut);

    st::Writer mixed;
    mixed.op(st::kCardWrite), mixed.u8(1), mixed.u16(0x0300), mixed.u8(7);
    mixed.advance(5000, 4);
    mixed.op(st::kPadSetting), mixed.u8(2), mixed.u8(1);
    mixed.op(st::kCardRead), mixed.u8(1), mixed.u16(0x0300);
    mixed.op(st::kWrite32), mixed.u8(0xA), mixed.u32(0x1043);
    mixed.op(st::kTick), mixed.u32(0x7FFFFFFF);
    mixed.op(st::kRead32), mixed.u8(0x4);
    // Three bytes follow each other with no time step and no read in between, unlike the exchanges
    // in the scripts above.
    mixed.write8(0x0, 0x01);
    mixed.write8(0x0, 0x42);
    mixed.write8(0x0, 0x00);
    mixed.advance(0xFFFF, 15);
    save("mixed.bin", 0x07, mixed);
    return true;
}

}  // namespace

// Returns 2 for a wrong call, 1 when a writer failed and 0 when every seed was written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <output folder>\n");
        return 2;
    }
    const fs::path out = argv[1];
    // The folders are made first, because opening an output file does not create the folder it
    // belongs in. Folders left by an earlier run are kept.
    for (const char* sub : {"toml", "cue", "iso9660", "chd", "ps_exe", "gpu_snapshot", "dma_snapshot", "work",
                            "spu_snapshot", "spu_cd_snapshot", "cdrom_snapshot", "mdec_snapshot", "sio_snapshot",
                            "mod_memory_snapshot", "debug_request", "boot_state", "guest_io",
                            "memcard_file", "sio_port", "mod_packages", "mod_archive"})
        fs::create_directories(out / sub);
    // The chain stops at the first writer that fails. The order matters: disc_seeds has to come
    // before device_seeds, which opens the disc from the work folder.
    const bool ok = toml_seeds(out / "toml") && disc_seeds(out / "cue", out / "iso9660", out / "chd", out / "work") &&
                    exe_seeds(out / "ps_exe") && snapshot_seeds(out / "gpu_snapshot", out / "dma_snapshot") &&
                    device_seeds(out, out / "work") && debug_request_seeds(out / "debug_request") &&
                    boot_state_seeds(out / "boot_state") && guest_io_seeds(out / "guest_io") &&
                    memcard_file_seeds(out / "memcard_file") && sio_port_seeds(out / "sio_port") &&
                    mod_package_seeds(out / "mod_packages") && mod_archive_seeds(out / "mod_archive");
    // Runs after a failure too, so the intermediate disc and card files do not stay among the
    // corpus folders.
    fs::remove_all(out / "work");
    if (!ok) {
        std::fprintf(stderr, "make_seeds: a writer failed\n");
        return 1;
    }
    return 0;
}
