// CD-ROM controller snapshots: the section (either layout, or any other length, which must be
// refused) over a drive that is reading a disc made with our builder (data, an XA stream with an
// end-of-file sector, a CD-DA track). A refused section leaves the drive as it was; an accepted one
// runs on as a game drives it: interrupts acknowledged, sectors taken through the data port and
// DMA, then reads of data and XA audio, CD-DA play and the query commands. What the writer then
// writes must load again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/drive/internal.h"
#include "cdrom/disc/iso_reader.h"
#include "core/timing/clock.h"
#include "core/device_service.h"
#include "core/irq/interrupts.h"
#include "fuzz_support.h"
#include "tools/mkdisc/disc_builder.h"

#include "../cdrom/drive_ports.h"

namespace {

using cdrom_core::bcd;
constexpr uint32_t kCdIrq = 1u << PSX_IRQ_CDROM;
constexpr int kMaxStepsPerRun = 4000;

[[noreturn]] void fail(const char* what) { fuzz_support::fail("fuzz_cdrom_snapshot", what); }

uint64_t s_audio_frames = 0;
void audio_sink(const int16_t*, int32_t count) {
    if (count < 0 || count > cdrom_core::kMaxXaFrames) fail("an audio hand-over of an impossible length");
    s_audio_frames += uint64_t(count);
}
void audio_reset() {}

struct Disc {
    uint32_t data_lba = 0, xa_lba = 0;
};

std::vector<uint8_t> xa_unit(uint8_t channel, uint8_t submode, uint8_t coding, uint8_t seed) {
    std::vector<uint8_t> u(QuenvarV4::mkdisc::kForm2UnitBytes, 0);
    u[0] = 1;
    u[1] = channel;
    u[2] = submode;
    u[3] = coding;
    for (int g = 0; g < 18; ++g)
        for (int i = 0; i < 128; ++i) u[4 + 128 * g + i] = uint8_t(i < 16 ? 0x08 + (i & 0x30) : seed + i * 13);
    return u;
}

// Built once, in the process's scratch folder.
const Disc& disc() {
    static const Disc built = [] {
        QuenvarV4::mkdisc::DiscLayout layout;
        const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("MAIN.EXE");
        layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end()), false});
        std::vector<uint8_t> level(2048 * 12);
        for (size_t i = 0; i < level.size(); ++i) level[i] = uint8_t(i * 7 + (i >> 11));
        layout.files.push_back({"", "LEVEL.BIN", level, false});
        QuenvarV4::mkdisc::DiscFile xa{"", "MUSIC.XA", {}, true};
        for (int i = 0; i < 8; ++i) {
            const uint8_t sub = uint8_t(0x64 | (i == 7 ? 0x80 : 0));  // real-time audio; the last ends the file
            const auto u = xa_unit(uint8_t(i & 1), sub, i < 4 ? 0x01 : 0x04, uint8_t(i));
            xa.data.insert(xa.data.end(), u.begin(), u.end());
        }
        layout.files.push_back(xa);
        QuenvarV4::mkdisc::AudioTrack track;
        track.pcm.resize(2352 * 6);
        for (size_t i = 0; i < track.pcm.size(); ++i) track.pcm[i] = uint8_t(i * 31);
        track.pregap_sectors = 2;
        layout.audio.push_back(track);
        std::string error;
        const std::string folder = fuzz_support::scratch().string();
        if (!QuenvarV4::mkdisc::write_disc(layout, folder, "disc", &error)) fail(error.c_str());
        const std::string cue = folder + "/disc.cue";
        PS1::ISOReader reader;
        PS1::ISOFileEntry e;
        Disc d;
        if (!reader.Open(cue) || !reader.FindFile("LEVEL.BIN", &e)) fail("the disc cannot be read back");
        d.data_lba = e.lba;
        if (!reader.FindFile("MUSIC.XA", &e)) fail("the disc has no XA file");
        d.xa_lba = e.lba;
        cdrom_init(cue.c_str());
        if (!cdrom_has_disc()) fail("the drive does not take the disc");
        return d;
    }();
    return built;
}

void write(uint32_t reg, uint32_t index, uint8_t v) { cdrom_test::port_write(reg, index, v); }
uint8_t read(uint32_t reg, uint32_t index) { return cdrom_test::port_read(reg, index); }
void command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) { cdrom_test::port_command(cmd, params); }

void setloc(uint32_t lba) {
    const uint32_t a = lba + 150;
    command(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)});
}

// Takes what an interrupt offers, as a driver does: flags, the response, a data sector through the
// data port and DMA, then the acknowledge. Returns the interrupt code.
uint8_t take_irq() {
    const uint8_t flag = read(3, 1) & 7;
    for (int i = 0; i < 16 && (cdrom_read(0x1F801800u) & 0x20); ++i) (void)cdrom_read(0x1F801801u);
    if (flag == 1) {
        write(3, 0, 0x80);
        for (int i = 0; i < 12; ++i) (void)cdrom_read(0x1F801802u);
        const uint32_t words = cdrom_dma_sector_word_count();
        for (uint32_t i = 0; i < words && cdrom_dma_ready(); ++i) (void)cdrom_dma_read();
        write(3, 0, 0x00);
    }
    write(3, 1, 0x1F);
    write(3, 1, 0x40);
    i_stat &= ~kCdIrq;
    return flag;
}

// Guest time in the device service's steps, to each of the drive's deadlines, taking every interrupt.
void run(uint64_t cycles) {
    const uint64_t end = psx_cycle_count + cycles;
    for (int steps = 0; psx_cycle_count < end && steps < kMaxStepsPerRun; ++steps) {
        (void)cdrom_event_counts_down();
        uint32_t h = cdrom_cycles_to_irq(0xFFFFFFFFu);
        if (h == 0) h = 1;
        if (h > PSX_SERVICE_MAX_AHEAD) h = PSX_SERVICE_MAX_AHEAD;
        const uint64_t left = end - psx_cycle_count;
        const uint32_t k = left < h ? uint32_t(left) : h;
        psx_cycle_count += k;
        cdrom_advance(k);
        if (i_stat & kCdIrq) take_irq();
    }
}

void fresh_drive() {
    psx_cycles_reset_for_boot();
    interrupts_init();
    i_mask = kCdIrq;
    cdrom_set_speed(1);
    cdrom_set_instant_rate(32);
    cdrom_init(nullptr);
    cdrom_core::audio_sink = audio_sink;
    cdrom_core::audio_reset = audio_reset;
}

std::vector<uint8_t> snap() {
    std::vector<uint8_t> b(cdrom_snapshot_bytes());
    if (!cdrom_snapshot_write(b.data())) fail("the writer failed");
    return b;
}

void play_on(const Disc& d) {
    cdrom_resync_deadlines_after_restore();
    command(0x10);  // where the drive is, before it moves on
    command(0x11);
    run(3000000);
    command(0x03);  // play from the restored target
    run(1000000);
    command(0x01);
    run(200000);
    command(0x0E, {0x80});
    setloc(d.data_lba + 2);
    command(0x06);
    run(2500000);
    command(0x10);  // GetlocL and GetlocP while reading
    command(0x11);
    run(100000);
    command(0x0E, {0xA0});  // whole sectors
    setloc(d.data_lba);
    command(0x1B);
    run(2500000);
    command(0x09);
    run(3000000);
    command(0x0E, {0xC8});  // XA audio through the filter, double speed
    command(0x0D, {1, 1});
    setloc(d.xa_lba);
    command(0x1B);
    run(6000000);
    command(0x0E, {0x06});  // CD-DA with reports and auto-pause from track 2
    command(0x03, {0x02});
    run(5000000);
    command(0x13);
    command(0x14, {0x02});
    command(0x15);
    run(3000000);
    command(0x08);
    command(0x1A);
    command(0x19, {0x20});
    run(3000000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * CDROM_SNAPSHOT_BYTES) return 0;
    const Disc& d = disc();
    fresh_drive();
    command(0x0E, {0x80});
    setloc(d.data_lba);
    command(0x06);
    run(1500000);
    command(0x1A);  // a read under way, GetID's second answer due
    const std::vector<uint8_t> before = snap();
    if (!cdrom_snapshot_read(data, uint32_t(size))) {
        if (snap() != before) fail("a refused section changed the drive");
        return 0;
    }
    play_on(d);
    const std::vector<uint8_t> after = snap();
    if (!cdrom_snapshot_read(after.data(), uint32_t(after.size()))) fail("the writer's section was refused");
    return 0;
}
