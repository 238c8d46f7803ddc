// Memory-card files as the player's disk may hold them: any bytes and size, a folder or a FIFO in
// the card's place. Each run inspects the file, binds it, lets the guest read and write sectors
// through the card protocol (good, bad-checksum and cut-off writes), flushes, and may reload, move the
// cards to another folder and import. A file the binding refuses must be byte for byte what it was
// until the player imports over it; a card it takes must be on disk exactly as the guest left it,
// with whatever the file held past the card.
//   byte 0: shape (bits 0-2), import (3), move (4), reload (5), bad writes (6), folder binding (7)
//   byte 1: the sector the guest uses; then the content.
#include <sys/stat.h>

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
#include "sio_traffic.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

#define REQUIRE(cond)                         \
    do {                                      \
        if (!(cond)) fail(__LINE__, #cond);   \
    } while (0)

FILE* fuzz_err = nullptr;

// A failed check: its line, and the scratch folder removed (the abort skips the destructors).
[[noreturn]] void fail(int line, const char* what) {
    std::fprintf(fuzz_err, "fuzz_memcard_file: line %d: %s\n", line, what);
    std::error_code ec;
    std::filesystem::remove_all(fuzz_support::scratch(), ec);
    std::abort();
}

enum Shape { kRaw, kCard, kCardAndTail, kDirectory, kFolder, kFifo, kFilled, kCardAt };

Bytes slurp(const fs::path& p) { return fuzz_support::read_file(p); }

void spit(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes blank() {
    Bytes b(MEMCARD_IMAGE_BYTES);
    memcard_format(b.data());
    return b;
}

void overlay(Bytes& card, size_t at, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size && at + i < card.size(); ++i) card[at + i] = data[i];
}

// What the file at the card's path is, for comparing before and after.
struct OnDisk {
    bool regular = false, fifo = false, directory = false;
    Bytes bytes;
};

OnDisk look(const fs::path& p) {
    OnDisk d;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return d;
    d.regular = S_ISREG(st.st_mode);
    d.fifo = S_ISFIFO(st.st_mode);
    d.directory = S_ISDIR(st.st_mode);
    if (d.regular) d.bytes = slurp(p);
    return d;
}

bool same(const OnDisk& a, const OnDisk& b) {
    return a.regular == b.regular && a.fifo == b.fifo && a.directory == b.directory && a.bytes == b.bytes;
}

Bytes sector_of(const Bytes& image, uint32_t s) {
    return Bytes(image.begin() + s * MEMCARD_SECTOR_BYTES, image.begin() + (s + 1) * MEMCARD_SECTOR_BYTES);
}

// The guest reads sector `s` of the card in slot 0; its 128 data bytes, or none without a card.
Bytes guest_read(uint16_t s) {
    const Bytes rx = sio_traffic::transfer(0, sio_traffic::read_command(s));
    if (rx[1] == 0xFF && rx[2] == 0xFF) return {};
    return Bytes(rx.begin() + 10, rx.begin() + 138);
}

uint8_t guest_write(uint16_t s, const Bytes& data, int checksum_delta, size_t cut_after = 0) {
    Bytes cmd = sio_traffic::write_command(s, data.data());
    cmd[134] = uint8_t(cmd[134] + checksum_delta);
    if (cut_after) cmd.resize(6 + cut_after);
    return sio_traffic::transfer(0, cmd).back();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    if (!fuzz_err) {
        fuzz_err = fdopen(dup(2), "w");
        setvbuf(fuzz_err, nullptr, _IONBF, 0);
        // The binding reports each refused file in one line: thousands a second would bury the
        // fuzzer's own output. Sanitizer reports do not go through stdio.
        if (!std::getenv("QUENVAR_FUZZ_VERBOSE")) stderr = std::fopen("/dev/null", "w");
    }
    const uint8_t flags = data[0];
    const uint16_t sector = uint16_t((data[1] * 4u + 1u) % MEMCARD_SECTORS);
    const uint8_t* content = data + 2;
    const size_t n = size - 2;

    const fs::path dir = fuzz_support::scratch() / "cards";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    const fs::path path = dir / "card1.mcd";
    Bytes card;
    switch (flags & 7) {
        case kRaw: card.assign(content, content + n); break;
        case kCard:
            card = blank();
            overlay(card, 0, content, n);
            break;
        case kCardAndTail:
            card = blank();
            card.insert(card.end(), content, content + n);
            break;
        case kDirectory: break;
        case kFolder: break;
        case kFifo: break;
        case kFilled:
            card.resize(MEMCARD_IMAGE_BYTES);
            for (size_t i = 0; i < card.size(); ++i) card[i] = n ? content[i % n] : 0;
            break;
        case kCardAt:
            card = blank();
            overlay(card, size_t(sector) * MEMCARD_SECTOR_BYTES, content, n);
            break;
    }
    switch (flags & 7) {
        case kDirectory: fs::create_directories(path / "saves"); break;
        case kFifo: REQUIRE(::mkfifo(path.c_str(), 0644) == 0); break;
        case kFolder: fs::create_directories(path); break;
        default: spit(path, card); break;
    }
    const OnDisk before = look(path);
    const bool takes = before.regular && before.bytes.size() >= MEMCARD_IMAGE_BYTES;

    // The launcher's inspection.
    MemcardSummary s;
    REQUIRE(memcard_summary_path(path.c_str(), &s) == 0);
    REQUIRE(s.exists == 1 && s.blocks_total == 15);
    REQUIRE(s.bytes_read == int64_t(std::min<size_t>(before.bytes.size(), MEMCARD_IMAGE_BYTES)));
    const bool valid = s.bytes_read == MEMCARD_IMAGE_BYTES && before.bytes[0] == 'M' && before.bytes[1] == 'C';
    REQUIRE(s.valid == (valid ? 1 : 0));
    int used = 0;
    for (int e = 0; e < 15; ++e) {
        const bool in_use = valid && (before.bytes[(e + 1) * MEMCARD_SECTOR_BYTES] & 0xF0) == 0x50;
        REQUIRE(s.entry_in_use[e] == (in_use ? 1 : 0));
        used += in_use ? 1 : 0;
    }
    REQUIRE(s.blocks_used == used);

    // Binding, through the folder or as a configured path.
    const std::string path_s = path.string();
    const MemcardSlotConfig own{path_s.c_str(), 1, nullptr, 0};
    const MemcardSlotConfig folder{nullptr, 1, nullptr, 0};
    memcard_init_slots(dir.c_str(), (flags & 0x80) ? &folder : &own);
    REQUIRE(memcard_is_present(0) == (takes ? 1 : 0));
    sio_init();

    // The guest: reads, then writes.
    Bytes image = takes ? Bytes(before.bytes.begin(), before.bytes.begin() + MEMCARD_IMAGE_BYTES) : Bytes{};
    for (uint16_t r : {uint16_t(0), sector}) REQUIRE(guest_read(r) == (takes ? sector_of(image, r) : Bytes{}));
    Bytes fresh(128);
    for (int i = 0; i < 128; ++i) fresh[i] = uint8_t(i * 31 + flags + (n ? content[i % n] : 0));
    const uint8_t end = guest_write(sector, fresh, 0);
    if (takes) {
        REQUIRE(end == 0x47);
        std::copy(fresh.begin(), fresh.end(), image.begin() + sector * MEMCARD_SECTOR_BYTES);
    }
    if (flags & 0x40) {
        const uint16_t other = uint16_t((sector + 1) % MEMCARD_SECTORS);
        Bytes junk(128, uint8_t(~flags));
        if (takes) REQUIRE(guest_write(other, junk, 1) == 0x4E);
        else guest_write(other, junk, 1);
        guest_write(other, junk, 0, 1 + data[1] % 128);  // cut off inside the data or at the checksum
    }
    memcard_flush_all();
    if (takes) {
        uint8_t now[MEMCARD_IMAGE_BYTES];
        REQUIRE(memcard_export_raw(0, now) == 0);
        REQUIRE(std::memcmp(now, image.data(), MEMCARD_IMAGE_BYTES) == 0);
        Bytes expect = before.bytes;
        std::copy(image.begin(), image.end(), expect.begin());
        const OnDisk after = look(path);
        REQUIRE(after.regular && after.bytes == expect);
    } else {
        REQUIRE(same(look(path), before));
    }

    if (flags & 0x20) {
        memcard_reload_bound();
        REQUIRE(memcard_is_present(0) == (takes ? 1 : 0));
        if (takes) REQUIRE(guest_read(sector) == fresh);
        if (!takes) REQUIRE(same(look(path), before));
    }
    if (flags & 0x10) {
        const OnDisk here = look(path);
        REQUIRE(memcard_rebind_dir((dir / "moved").c_str()) == 0);
        REQUIRE(same(look(path), here));  // the old file stays as it is
        if (takes) REQUIRE(slurp(dir / "moved" / "card1.mcd") == image);
    }
    if (flags & 0x08) {
        // The player asks for this card in the slot: it replaces whatever file is bound.
        const OnDisk bound = look((flags & 0x10) ? dir / "moved" / "card1.mcd" : path);
        Bytes imported = blank();
        overlay(imported, 8192, content, n);
        REQUIRE(memcard_import_raw(0, imported.data()) == 0);
        REQUIRE(memcard_is_present(0) == 1);
        const OnDisk after = look((flags & 0x10) ? dir / "moved" / "card1.mcd" : path);
        if (bound.directory) {
            REQUIRE(after.directory);
        } else {
            Bytes expect = imported;
            if (bound.regular && bound.bytes.size() > MEMCARD_IMAGE_BYTES)
                expect.insert(expect.end(), bound.bytes.begin() + MEMCARD_IMAGE_BYTES, bound.bytes.end());
            REQUIRE(after.regular && after.bytes == expect);
        }
        REQUIRE(guest_read(sector) == sector_of(imported, sector));
    }
    // As a session ends: the cards are written back and unbound before the next input lays out its
    // files. A card whose write-back failed (its file is a folder) keeps its changes for a later
    // save, as in a session; unbinding drops them here, so they cannot land on the next input's file.
    const MemcardSlotConfig none{nullptr, 0, nullptr, 0};
    memcard_init_slots(nullptr, &none);
    // No temporary stays behind.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        REQUIRE(e.path().filename().string().find(".tmp-") == std::string::npos);
    return 0;
}
