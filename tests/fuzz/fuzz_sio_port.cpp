// SIO0 as any guest may drive it: register writes and reads of each width at every offset, time
// steps of any length, pad settings, and whole well-formed card commands in between, against the pad
// and two cards bound to scratch files (the second one absent in some runs). Besides the sanitizers
// and the time limit, it checks that a card's image changes only where the bytes the port sent (its
// byte trace) hold a complete write command within one selection of that slot: address,
// 'W', two bytes, the sector below 1024, 128 data bytes equal to the sector's new contents and a
// checksum byte that is the XOR of the sector bytes and the data. Every change must be on disk at
// once, well-formed reads must answer the image, and well-formed writes must land.
//   byte 0: card 2 present (bit 0), pad connected (1), legacy configuration (2); then the script
//   of sio_traffic.h.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "fuzz_support.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"
#include "sio_traffic.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace sio_traffic;

namespace {

FILE* fuzz_err = nullptr;

// A failed check: its line, and the scratch folder removed (the abort skips the destructors).
[[noreturn]] void fail(int line, const char* what) {
    std::fprintf(fuzz_err, "fuzz_sio_port: line %d: %s\n", line, what);
    std::error_code ec;
    std::filesystem::remove_all(fuzz_support::scratch(), ec);
    std::abort();
}

#define REQUIRE(cond)                         \
    do {                                      \
        if (!(cond)) fail(__LINE__, #cond);   \
    } while (0)

struct Reader {
    const uint8_t* p;
    size_t left;
    bool has(size_t n) const { return left >= n; }
    uint8_t u8() {
        const uint8_t v = *p++;
        --left;
        return v;
    }
    uint16_t u16() {
        const uint16_t lo = u8();
        return uint16_t(lo | u8() << 8);
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | uint32_t(u16()) << 16;
    }
};

// One byte the port sent: the byte, the slot CTRL named then, and the selection it belongs to (a new
// one after every deselect, switch of port or port reset; a byte sent with no port selected is in
// none).
struct WireByte {
    uint8_t sent, slot;
    uint32_t selection;
};

struct Run {
    std::vector<WireByte> wire;
    uint32_t selection = 0;
    uint32_t trace_index = 0;
    bool present[2] = {};
    Bytes image[2];
    fs::path file[2];

    void pull_trace() {
        const SioTraceRecord* ring = nullptr;
        uint32_t index = 0;
        sio_get_trace(&ring, &index);
        if (!ring) return;
        for (; trace_index != index; trace_index = (trace_index + 1) % SIO_TRACE_RING) {
            const SioTraceRecord& r = ring[trace_index];
            const bool heard = (r.ctrl & 0x0002) != 0;  // with no port selected no device listens
            if (!heard) ++selection;
            wire.push_back({r.sent, uint8_t((r.ctrl & 0x2000) ? 1 : 0), selection});
            if (!heard) ++selection;
        }
    }

    // A complete, valid write of `data` to `sector` of `slot` whose checksum byte is one of the bytes
    // from `first` on.
    bool explained(size_t first, int slot, uint32_t sector, const uint8_t* data) const {
        for (size_t j = std::max<size_t>(first, 134); j < wire.size(); ++j) {
            const size_t b = j - 134;
            bool one = true;
            for (size_t k = b; k <= j && one; ++k) one = wire[k].selection == wire[j].selection && wire[k].slot == slot;
            if (!one || wire[b].sent != 0x81 || wire[b + 1].sent != 0x57) continue;
            if ((uint32_t(wire[b + 4].sent) << 8 | wire[b + 5].sent) != sector) continue;
            uint8_t x = uint8_t(wire[b + 4].sent ^ wire[b + 5].sent);
            bool match = true;
            for (int i = 0; i < 128; ++i) {
                x ^= wire[b + 6 + i].sent;
                match = match && wire[b + 6 + i].sent == data[i];
            }
            if (match && x == wire[j].sent) return true;
        }
        return false;
    }

    // Every sector that changed since the last look must be explained by the bytes since then, and
    // be on disk.
    void check_cards(size_t first) {
        for (int slot = 0; slot < 2; ++slot) {
            if (!present[slot]) {
                uint8_t none[MEMCARD_SECTOR_BYTES];
                REQUIRE(memcard_read_sector(slot, 0, none) == -1);
                continue;
            }
            Bytes now(MEMCARD_IMAGE_BYTES);
            REQUIRE(memcard_export_raw(slot, now.data()) == 0);
            if (now == image[slot]) continue;
            for (uint32_t s = 0; s < MEMCARD_SECTORS; ++s) {
                const uint8_t* after = now.data() + s * MEMCARD_SECTOR_BYTES;
                if (std::memcmp(after, image[slot].data() + s * MEMCARD_SECTOR_BYTES, MEMCARD_SECTOR_BYTES) == 0) continue;
                if (!explained(first, slot, s, after)) {
                    std::fprintf(fuzz_err, "card %d sector %u changed; the bytes since the last look:\n", slot + 1, s);
                    for (size_t k = first; k < wire.size(); ++k)
                        std::fprintf(fuzz_err, "  %zu: %02X slot %d selection %u\n", k, wire[k].sent, wire[k].slot, wire[k].selection);
                    fail(__LINE__, "a card changed without a complete write command");
                }
            }
            image[slot] = now;
            memcard_flush_all();  // the file follows within a second; flushed, it must hold it now
            REQUIRE(fuzz_support::read_file(file[slot]) == now);
        }
    }

    // Whether the bytes from `first` on hold the end of something that starts as a write command:
    // only then can a card change in an explained way. Other changes are found by the regular looks.
    bool may_have_written(size_t first) const {
        for (size_t j = std::max<size_t>(first, 134); j < wire.size(); ++j)
            if (wire[j - 134].sent == 0x81 && wire[j - 133].sent == 0x57 && wire[j - 134].selection == wire[j].selection)
                return true;
        return false;
    }

    // Compares the cards with what they were at the last look (a full image each: not after every op).
    size_t looked = 0;
    void look() {
        check_cards(looked);
        looked = wire.size();
    }

    void boundary() { ++selection; }
};

Bytes patterned(int slot) {
    Bytes b(MEMCARD_IMAGE_BYTES);
    memcard_format(b.data());
    for (size_t i = 8192; i < b.size(); ++i) b[i] = uint8_t(i * 7 + slot * 101 + (i >> 7));
    return b;
}

void register_write(uint32_t width, uint8_t offset, uint32_t value) {
    const uint32_t a = kBase + (offset & 0x1F);
    // As the bus hands them over: byte stores reach only the first 16 bytes, word-aligned.
    if (width == 8) {
        if ((offset & 0x1F) < 0x10) sio_write(a & ~3u, value & 0xFFu);
    } else {
        sio_write(a, width == 16 ? value & 0xFFFFu : value);
    }
}

void register_read(uint32_t width, uint8_t offset) {
    const uint32_t a = kBase + (offset & 0x1F);
    if (width == 8) {
        if ((offset & 0x1F) < 0x10) (void)sio_read(a & ~3u);
    } else {
        (void)sio_read(a);
    }
}

void pad_setting(uint8_t which, uint8_t v) {
    switch (which % 8) {
        case 0: sio_set_pad_connected(0, v & 1); break;
        case 1: sio_request_pad_type(0, v % 5); break;
        case 2: sio_set_pad_type(0, v % 5, v, uint8_t(v * 3), uint8_t(v * 5), uint8_t(v * 7)); break;
        case 3: sio_set_legacy_cfg(v & 1); break;
        case 4: sio_set_pad_config_capable(0, v & 1); break;
        case 5: sio_set_pad_state(uint16_t(v * 0x0101u ^ 0xA5C3u)); break;
        case 6: sio_set_pad_negcon(0, v, uint8_t(~v), uint8_t(v >> 1)); break;
        case 7: sio_set_pad_analog(0, v & 1, v, v, v, v); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (!fuzz_err) {
        fuzz_err = fdopen(dup(2), "w");
        setvbuf(fuzz_err, nullptr, _IONBF, 0);
        if (!std::getenv("QUENVAR_FUZZ_VERBOSE")) stderr = std::fopen("/dev/null", "w");
    }
    // The last input's cards are written back and unbound before this one lays out its files: an
    // input that ended early may have left a write-back due, which must not land on the new files.
    const MemcardSlotConfig none{nullptr, 0, nullptr, 0};
    memcard_init_slots(nullptr, &none);
    static Run run;
    run = Run{};
    const fs::path dir = fuzz_support::scratch() / "port";
    fs::create_directories(dir);
    for (int slot = 0; slot < 2; ++slot) {
        run.file[slot] = dir / (slot ? "card2.mcd" : "card1.mcd");
        static const Bytes start[2] = {patterned(0), patterned(1)};
        run.image[slot] = start[slot];
        std::ofstream(run.file[slot], std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(run.image[slot].data()), MEMCARD_IMAGE_BYTES);
    }
    const uint8_t flags = data[0];
    const MemcardSlotConfig cfg{nullptr, 1, nullptr, (flags & 1) ? 1 : 0};
    memcard_init_slots(dir.c_str(), &cfg);
    run.present[0] = true;
    run.present[1] = (flags & 1) != 0;
    REQUIRE(memcard_is_present(0) == 1 && memcard_is_present(1) == (run.present[1] ? 1 : 0));
    sio_init();
    sio_set_legacy_cfg((flags >> 2) & 1);
    sio_set_pad_type(0, 0, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_config_capable(0, 1);
    sio_set_pad_connected(0, (flags >> 1) & 1);
    sio_get_trace(nullptr, &run.trace_index);

    // Each good write rewrites a card file and waits for the disk: a bounded number per run keeps
    // a run in milliseconds.
    constexpr int kMaxOps = 2048, kMaxWholeCommands = 12;
    int whole_commands = 0;
    Reader in{data + 1, size - 1};
    for (int ops = 0; in.left > 0 && ops < kMaxOps; ++ops) {
        const uint8_t op = uint8_t(in.u8() % kOpCount);
        const size_t first = run.wire.size();
        switch (op) {
            case kWrite8:
            case kWrite16:
            case kWrite32: {
                const size_t value_bytes = op == kWrite8 ? 1 : op == kWrite16 ? 2 : 4;
                if (!in.has(1 + value_bytes)) return 0;
                const uint8_t offset = in.u8() & 0x1F;
                const uint32_t v = op == kWrite8 ? in.u8() : op == kWrite16 ? in.u16() : in.u32();
                const uint32_t width = op == kWrite8 ? 8 : op == kWrite16 ? 16 : 32;
                // A deselect, naming the other port or a port reset ends the selection before any
                // byte the write lets through.
                const uint32_t old = sio_peek_ctrl();
                if (width != 8 && offset == 0xA && ((v & 0x40) || ((old & 2) && (!(v & 2) || ((old ^ v) & 0x2000)))))
                    run.boundary();
                register_write(width, offset, v);
                break;
            }
            case kRead8:
            case kRead16:
            case kRead32:
                if (!in.has(1)) return 0;
                register_read(op == kRead8 ? 8 : op == kRead16 ? 16 : 32, in.u8());
                break;
            case kAdvance: {
                if (!in.has(3)) return 0;
                const uint8_t shift = in.u8() & 15;
                sio_advance(uint32_t(in.u16()) << shift);
                break;
            }
            case kTick:
                if (!in.has(4)) return 0;
                (void)sio_tick(int32_t(in.u32()));
                // What the scheduler asks the port between steps.
                (void)sio_cycles_to_irq(0xFFFFFFFFu);
                (void)sio_hold_present_for_card();
                (void)sio_tick_quantum();
                break;
            case kCardWrite:
            case kCardRead: {
                if (!in.has(op == kCardWrite ? 4 : 3)) return 0;
                const int slot = in.u8() & 1;
                const uint16_t sector = uint16_t(in.u16() % MEMCARD_SECTORS);
                const uint8_t seed = op == kCardWrite ? in.u8() : 0;
                if (++whole_commands > kMaxWholeCommands) break;
                run.boundary();
                if (op == kCardWrite) {
                    uint8_t d[128];
                    for (int i = 0; i < 128; ++i) d[i] = uint8_t(seed * 17 + i * 29);
                    const Bytes rx = transfer(slot, write_command(sector, d));
                    if (run.present[slot]) {
                        REQUIRE(rx.back() == 0x47);
                        uint8_t back[MEMCARD_SECTOR_BYTES];
                        REQUIRE(memcard_read_sector(slot, sector, back) == 0 && std::memcmp(back, d, 128) == 0);
                    }
                } else {
                    const Bytes rx = transfer(slot, read_command(sector));
                    if (run.present[slot]) {
                        REQUIRE(rx.back() == 0x47);
                        REQUIRE(std::memcmp(rx.data() + 10, run.image[slot].data() + sector * 128u, 128) == 0);
                    } else {
                        REQUIRE(rx[1] == 0xFF && rx[2] == 0xFF);
                    }
                }
                run.pull_trace();
                run.boundary();
                break;
            }
            case kPadSetting: {
                if (!in.has(2)) return 0;
                const uint8_t which = in.u8();
                pad_setting(which, in.u8());
                break;
            }
        }
        run.pull_trace();
        if (run.may_have_written(first) || ops % 256 == 255) run.look();
    }
    memcard_flush_all();
    run.look();
    return 0;
}
