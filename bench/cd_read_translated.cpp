// Benchmark: a translated guest program reads a disc through the CD-ROM registers and DMA channel 3.
// Prints host time per guest second for 8 MiB read at the drive's fastest setting, and the drive's
// cost at double speed: the same guest time spent reading versus spent idling on a root counter.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <x86intrin.h>

#include <unistd.h>

#include "cdrom/cdrom.h"
#include "cdrom/disc/iso_reader.h"
#include "core/timing/clock.h"
#include "core/cpu_boot.h"
#include "core/cpu_state.h"
#include "core/timing/cpu_timing.h"
#include "core/generated/game_dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"
#include "core/device_service.h"
#include "gpu/dma/dma.h"
#include "tools/mkdisc/disc_builder.h"

extern "C" {
// The linked-in translated program supplies this table and its length; find looks guest addresses
// up in it.
extern const PsxGameDispatchRecord k_psx_game_dispatch[];
extern const uint32_t k_psx_game_dispatch_count;
}

namespace {

constexpr double kConsoleHz = 33868800.0;
// kParams and kResults are offsets straight into g_psx_ram, while kDest is a guest address that
// must be masked with 0x1FFFFF (giving 0x20000) before the host can use it. The six parameter
// words take 24 bytes, so they end well before the results at 0x100040.
constexpr uint32_t kParams = 0x100000, kResults = 0x100040, kDest = 0x80020000u;
constexpr uint32_t kBigSectors = 4096;  // 8 MiB
// 448 * 2048 = 0xE0000 bytes, which from offset 0x20000 ends exactly at 0x100000, where kParams
// begins. A larger chunk would overwrite the parameter block.
constexpr uint32_t kChunk = 448;        // sectors per run: they must fit in RAM above kDest
constexpr uint32_t kDoubleSpeedSectors = 60;
// An odd count gives the sorted lists a true middle: index 15 / 2 = 7 has seven rounds on either
// side.
constexpr int kRounds = 15;

// Null when the table has no record for the address; Guest::run stops on that.
const PsxGameDispatchRecord* find(uint32_t addr) {
    return psx_game_record_search(k_psx_game_dispatch, k_psx_game_dispatch_count, addr);
}

// Time spent inside the drive's entry points that the device service and the DMA controller call,
// measured with the time-stamp counter; the cost of the measurement itself is taken off.
struct DriveClock {
    static inline uint64_t ticks = 0, calls = 0;
    // The unwrapped entry points. The wrappers below forward through these copies, so install must
    // fill them before any wrapper can be called.
    static inline PsxDeviceTable base{};
    static inline DmaDeviceOps dma_base{};
    template <typename F>
    static auto timed(F f) {
        const uint64_t t = __rdtsc();
        auto r = f();
        ticks += __rdtsc() - t;
        ++calls;
        return r;
    }
    static void advance(uint32_t k) {
        // timed keeps the result in a variable, which cannot be void, so the lambda returns a
        // dummy 0.
        timed([k] {
            base.cdrom_advance(k);
            return 0;
        });
    }
    static uint32_t to_irq(uint32_t m) { return timed([m] { return base.cdrom_cycles_to_irq(m); }); }
    static int counts_down() { return timed([] { return base.cdrom_event_counts_down(); }); }
    static int ready() { return timed([] { return dma_base.cdrom_ready(); }); }
    static uint32_t word() { return timed([] { return dma_base.cdrom_read_word(); }); }
    static uint32_t nothing(uint32_t m) { return m; }
    static void install() {
        base = psx_devices_linked_table();
        dma_base = dma_linked_device_ops();
        // Static, because the table is handed over by pointer and has to outlive this call. It
        // starts as a copy of base, so entries that are not wrapped keep their linked functions.
        static PsxDeviceTable t = base;
        t.cdrom_advance = advance;
        t.cdrom_cycles_to_irq = to_irq;
        // This entry may be null. Wrapping it regardless would make it look present and then call
        // through a null pointer.
        if (base.cdrom_event_counts_down) t.cdrom_event_counts_down = counts_down;
        psx_devices_set_table(&t);
        static DmaDeviceOps o = dma_base;
        o.cdrom_ready = ready;
        o.cdrom_read_word = word;
        dma_set_device_ops(&o);
    }
    // Ticks a measurement costs when the measured call does nothing.
    static double overhead() {
        // The smallest of five averages is kept, since interruptions can only add ticks. With
        // 5,000,000 ticks over 200,000 calls a round yields 25; the division drops any fraction.
        uint64_t best = ~0ull;
        for (int round = 0; round < 5; ++round) {
            const uint64_t t0 = ticks, c0 = calls;
            volatile uint32_t sink = 0;
            for (int i = 0; i < 200000; ++i) sink = sink + timed([i] { return nothing(uint32_t(i)); });
            best = std::min(best, (ticks - t0) / (calls - c0));
            // Put the counters back, so that calibration leaves no trace in the totals.
            ticks = t0;
            calls = c0;
        }
        return double(best);
    }
};

// One guest program and its CPU. load comes first, then boot, which copies the image into RAM,
// then run, which may be repeated on the same boot.
struct Guest {
    CPUState cpu{};
    std::vector<uint8_t> exe;
    uint32_t entry = 0;

    bool load(const char* path) {
        std::ifstream f(path, std::ios::binary);
        exe.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        // A file that could not be opened leaves exe empty and fails here too. The check also
        // keeps the header reads at 0x10, 0x18 and 0x1C in range.
        if (exe.size() < 2048) return false;
        std::memcpy(&entry, &exe[0x10], 4);
        return true;
    }
    // Leaves the drive to the caller, because a reading run gives cdrom_init a disc and an idling
    // run gives it null.
    void boot(const std::string& rom) {
        memory_init(rom.c_str());
        psx_cpu_state_boot_on_bus(&cpu);
        psx_cycles_reset_for_boot();
        psx_icache_reset();
        interrupts_init();
        timers_init();
        dma_init();
        uint32_t load, size;
        std::memcpy(&load, &exe[0x18], 4);
        std::memcpy(&size, &exe[0x1C], 4);
        // The mask turns a guest address into a RAM offset, for example 0x80010000 into 0x10000.
        // The program bytes start after the 2048-byte header.
        std::memcpy(g_psx_ram + (load & 0x1FFFFF), exe.data() + 2048, size);
    }
    // Runs the program with the given parameters; returns the host CPU seconds it took (CPU time,
    // not wall time, so that other work on a shared machine disturbs the figures less).
    double run(const uint32_t (&params)[6]) {
        std::memcpy(g_psx_ram + kParams, params, sizeof params);
        cpu.gpr[PSX_REG_SP] = 0x801FFF00u;
        // A return address of 0 makes the program's final return set pc to 0, the value that ends
        // the loop below.
        cpu.gpr[PSX_REG_RA] = 0;
        const double t0 = cpu_seconds();
        for (uint32_t a = entry; a != 0;) {
            const PsxGameDispatchRecord* r = find(a);
            if (!r) {
                std::printf("no compiled code at %08X\n", a);
                return -1;
            }
            // cpu.pc carries control both ways: it tells the function where to resume, and on
            // return it holds the next guest address to look up.
            cpu.pc = r->resume;
            r->fn(&cpu);
            a = cpu.pc;
        }
        return cpu_seconds() - t0;
    }
    static double cpu_seconds() {
        // Counts the calling thread alone; work done on other threads would not show in the
        // figures.
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }
    uint32_t result(int i) const {
        uint32_t v;
        std::memcpy(&v, g_psx_ram + kResults + 4 * i, 4);
        return v;
    }
};

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() / ("quenvar_bench_cd_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string rom = (dir / "zero.rom").string();
    {
        // The inner scope closes the file, so its bytes are written out before boot reads it. The
        // file stays until the end because every boot loads it again.
        std::ofstream f(rom, std::ios::binary);
        const std::vector<char> zero(512 * 1024, 0);
        f.write(zero.data(), std::streamsize(zero.size()));
    }
    QuenvarV4::mkdisc::DiscLayout layout;
    std::vector<uint8_t> big(size_t(kBigSectors) * 2048);
    // A fixed seed repeats the same contents on every run, and random bytes let the comparison
    // notice a sector that lands in the wrong place.
    std::mt19937 rng(7);
    for (auto& b : big) b = uint8_t(rng());
    layout.files.push_back({"", "BIG.DAT", big});
    std::string error;
    if (!QuenvarV4::mkdisc::write_disc(layout, dir.string(), "Bench", &error)) {
        std::printf("cannot write the disc: %s\n", error.c_str());
        return 1;
    }
    const std::string cue = (dir / "Bench.cue").string();
    // The disc builder decides where the file lies, so its first sector is looked up here instead
    // of assumed.
    PS1::ISOReader reader;
    PS1::ISOFileEntry entry;
    if (!reader.Open(cue) || !reader.FindFile("BIG.DAT", &entry)) {
        std::printf("cannot find the file on the disc\n");
        return 1;
    }

    Guest g;
    if (!g.load(BENCH_CD_EXE)) {
        std::printf("cannot read %s\n", BENCH_CD_EXE);
        return 1;
    }

    // 1. 8 MiB at the fastest setting (instant, 4096 sectors a frame), in chunks that fit in RAM.
    g.boot(rom);
    cdrom_init(cue.c_str());
    cdrom_set_instant_rate(4096);
    cdrom_set_speed(0);
    double host = 0;
    uint64_t cycles = 0;
    bool same = true;
    // 4096 sectors make ten runs: nine of 448 and a last one of 64. The machine is booted once for
    // all of them, hence the cycle count is taken as a difference.
    for (uint32_t done = 0; done < kBigSectors; done += kChunk) {
        const uint32_t n = std::min(kChunk, kBigSectors - done);
        // Word 0 selects the work, 0 for reading and 1 for idling; the first sector, the sector
        // count and the destination follow.
        const uint32_t params[6] = {0, entry.lba + done, n, kDest, 0x80, 0};
        const uint64_t c0 = psx_get_cycle_count();
        host += g.run(params);
        cycles += psx_get_cycle_count() - c0;
        // A chunk passes if the guest reports n sectors and RAM matches the source. Once one
        // fails, later chunks are no longer compared.
        same = same && g.result(0) == n && std::memcmp(g_psx_ram + (kDest & 0x1FFFFF), big.data() + size_t(done) * 2048,
                                                        size_t(n) * 2048) == 0;
    }
    const double guest_s = double(cycles) / kConsoleHz;
    std::printf("fastest setting: 8 MiB in %.3f guest s, %.3f host CPU s: %.3f host s per guest s, %.1f MiB/s host%s\n",
                guest_s, host, host / guest_s, 8.0 / host, same ? "" : " (DATA MISMATCH)");

    // 2. Double speed: reading versus idling for the same guest time, in alternating short rounds;
    // the median of the paired ratios stands against the noise of a shared machine.
    cdrom_set_speed(1);
    cdrom_set_instant_rate(32);
    std::vector<double> ratios, shares;
    uint64_t drive_calls = 0;
    // Installed only after the first part, so its figures carry no measurement cost.
    DriveClock::install();
    const double per_call = DriveClock::overhead();
    double read_total = 0, idle_total = 0, guest_total = 0;
    for (int round = 0; round < kRounds; ++round) {
        g.boot(rom);
        cdrom_init(cue.c_str());
        const uint32_t rp[6] = {0, entry.lba, kDoubleSpeedSectors, kDest, 0x80, 0};
        const uint64_t c0 = psx_get_cycle_count();
        // Cleared after boot and cdrom_init, so that only calls made during the run are counted.
        DriveClock::ticks = DriveClock::calls = 0;
        const uint64_t t0 = __rdtsc();
        const double r = g.run(rp);
        const double run_ticks = double(__rdtsc() - t0);
        // With 3,000,000 ticks in 20,000 calls at 25 each, 2,500,000 remain; over a run of
        // 250,000,000 ticks that is a share of 1 %.
        shares.push_back((double(DriveClock::ticks) - per_call * double(DriveClock::calls)) / run_ticks);
        drive_calls += DriveClock::calls;
        // Must be read before the next boot, which resets the clock.
        const uint64_t read_cycles = psx_get_cycle_count() - c0;
        g.boot(rom);
        cdrom_init(nullptr);
        // The idling length is passed in units of 65,536 cycles, rounded down: 13,547,520 cycles
        // become 206. Idling is thus less than one unit shorter than the reading it is paired
        // with.
        const uint32_t ip[6] = {1, 0, 0, 0, 0, uint32_t(read_cycles / 65536)};
        const double i = g.run(ip);
        ratios.push_back(r / i);
        read_total += r;
        idle_total += i;
        guest_total += double(read_cycles) / kConsoleHz;
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(shares.begin(), shares.end());
    psx_devices_set_table(nullptr);
    dma_set_device_ops(nullptr);
    std::printf("double speed: %d rounds of %u sectors, %.3f guest s: reading %.3f host s per guest s, idling %.3f\n",
                kRounds, kDoubleSpeedSectors, guest_total, read_total / guest_total, idle_total / guest_total);
    std::printf("reading run against idling run: %+.2f %% (median of rounds; guest loops differ)\n",
                (ratios[ratios.size() / 2] - 1.0) * 100.0);
    std::printf("drive entry calls at double speed: %.0f per guest ms of reading\n",
                double(drive_calls) / (guest_total * 1000.0));
    std::printf("drive cost at double speed: %.2f %% of the run inside the drive's entry points (median; target < 2 %%)\n",
                shares[shares.size() / 2] * 100.0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    // Only the data check of the first part decides the exit status; a missed speed target is just
    // printed.
    return same ? 0 : 1;
}
