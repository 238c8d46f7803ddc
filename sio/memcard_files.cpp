// Memory-card images and their files. A card file is a raw 131,072-byte dump of the card. Every
// rewrite goes to a temporary file in the same folder which is flushed to disk and then renamed over
// the card file, so a crash or a kill at any moment leaves either the old or the new card on disk,
// never a torn or truncated one. A card file that exists but cannot be read is never formatted over.
#include "sio/memcard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct MemcardImage {
    uint8_t image[MEMCARD_IMAGE_BYTES];
    char path[MEMCARD_PATH_CHARS];
    int32_t present;
    int32_t dirty;
};
MemcardImage cards[2];

bool bad_slot(int slot) { return slot < 0 || slot > 1; }

void set_path(MemcardImage& c, const char* path) {
    std::snprintf(c.path, sizeof c.path, "%s", path ? path : "");
}

// Writes the whole image under a temporary name beside `path`, flushes it to disk, then renames it
// over `path`. False (and no temporary left behind) when any step fails.
bool write_image_file(const char* path, const uint8_t* image) {
    if (!path || !*path) return false;
    char tmp[MEMCARD_PATH_CHARS + 32];
    if (std::snprintf(tmp, sizeof tmp, "%s.tmp-%ld", path, long(::getpid())) >= int(sizeof tmp)) return false;
    const int fd = ::open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < MEMCARD_IMAGE_BYTES) {
        const ssize_t n = ::write(fd, image + done, MEMCARD_IMAGE_BYTES - done);
        if (n > 0) done += size_t(n);
        else if (n < 0 && errno == EINTR) continue;
        else ok = false;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(tmp, path) == 0;
    if (!ok) ::unlink(tmp);
    return ok;
}

enum class ReadResult { ok, missing, unreadable, short_file, long_file };

// Reads up to one image from `path`. `size` receives the file's length when it could be learned.
ReadResult read_image_file(const char* path, uint8_t* image, long long* size, int* error) {
    *size = -1;
    *error = 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = errno;
        return errno == ENOENT ? ReadResult::missing : ReadResult::unreadable;
    }
    struct stat st {};
    if (::fstat(::fileno(f), &st) == 0) *size = (long long)st.st_size;
    const size_t got = std::fread(image, 1, MEMCARD_IMAGE_BYTES, f);
    const bool more = got == MEMCARD_IMAGE_BYTES && std::fgetc(f) != EOF;
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (got < MEMCARD_IMAGE_BYTES) {
        if (failed && got == 0) {
            *error = EIO;
            return ReadResult::unreadable;
        }
        if (*size < 0) *size = (long long)got;
        return ReadResult::short_file;
    }
    return more ? ReadResult::long_file : ReadResult::ok;
}

void bind_slot(int slot, const char* path) {
    MemcardImage& c = cards[slot];
    set_path(c, path);
    long long size = -1;
    int error = 0;
    switch (read_image_file(c.path, c.image, &size, &error)) {
        case ReadResult::ok:
            c.present = 1;
            break;
        case ReadResult::long_file:
            c.present = 1;
            std::fprintf(stderr, "quenvar: memory card %d: %s is %lld bytes, longer than a card; using its first %d bytes\n",
                         slot + 1, c.path, size, MEMCARD_IMAGE_BYTES);
            break;
        case ReadResult::short_file:
            std::fprintf(stderr, "quenvar: memory card %d: %s is only %lld bytes (a card has %d); running without this card\n",
                         slot + 1, c.path, size, MEMCARD_IMAGE_BYTES);
            break;
        case ReadResult::unreadable:
            std::fprintf(stderr, "quenvar: memory card %d: %s cannot be opened (%s); the file is left untouched and the slot runs without a card\n",
                         slot + 1, c.path, std::strerror(error));
            break;
        case ReadResult::missing:
            memcard_format(c.image);
            c.present = write_image_file(c.path, c.image) ? 1 : 0;
            if (!c.present)
                std::fprintf(stderr, "quenvar: memory card %d: cannot create %s; running without this card\n", slot + 1, c.path);
            break;
    }
}

}  // namespace

extern "C" {

void ensure_dir(const char* path) {
    if (!path || !*path) return;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s", path);
    size_t len = std::strlen(buf);
    while (len > 1 && (buf[len - 1] == '/' || buf[len - 1] == '\\')) buf[--len] = '\0';
    for (size_t i = 1; i < len; ++i) {
        if (buf[i] != '/' && buf[i] != '\\') continue;
        buf[i] = '\0';
        ::mkdir(buf, 0755);
        buf[i] = '/';
    }
    ::mkdir(buf, 0755);
}

void memcard_init_slots(const char* directory, const MemcardSlotConfig* config) {
    std::memset(cards, 0, sizeof cards);
    ensure_dir(directory);
    for (int slot = 0; slot < 2; ++slot) {
        const char* given = config ? (slot == 0 ? config->card1_path : config->card2_path) : nullptr;
        const bool enabled = !config || (slot == 0 ? config->card1_enabled : config->card2_enabled);
        if (!enabled) continue;
        char path[MEMCARD_PATH_CHARS];
        if (given && *given) {
            std::snprintf(path, sizeof path, "%s", given);
        } else if (directory) {
            std::snprintf(path, sizeof path, "%s/card%d.mcd", directory, slot + 1);
        } else {
            continue;
        }
        bind_slot(slot, path);
    }
}

void memcard_init(const char* directory) {
    const MemcardSlotConfig both{nullptr, 1, nullptr, 1};
    memcard_init_slots(directory, &both);
}

int memcard_is_present(int slot) { return bad_slot(slot) ? 0 : cards[slot].present; }

int memcard_read_sector(int slot, uint32_t sector, uint8_t* out) {
    if (bad_slot(slot) || sector >= MEMCARD_SECTORS || !cards[slot].present || !out) return -1;
    std::memcpy(out, cards[slot].image + sector * MEMCARD_SECTOR_BYTES, MEMCARD_SECTOR_BYTES);
    return 0;
}

int memcard_write_sector(int slot, uint32_t sector, const uint8_t* in) {
    if (bad_slot(slot) || sector >= MEMCARD_SECTORS || !cards[slot].present || !in) return -1;
    std::memcpy(cards[slot].image + sector * MEMCARD_SECTOR_BYTES, in, MEMCARD_SECTOR_BYTES);
    cards[slot].dirty = 1;
    return 0;
}

void memcard_flush(int slot) {
    if (bad_slot(slot)) return;
    MemcardImage& c = cards[slot];
    if (!c.dirty || !c.path[0]) return;
    if (write_image_file(c.path, c.image)) c.dirty = 0;
}

void memcard_flush_all(void) {
    memcard_flush(0);
    memcard_flush(1);
}

void memcard_format(uint8_t* image) {
    std::memset(image, 0, MEMCARD_IMAGE_BYTES);
    auto seal = [](uint8_t* frame) {
        uint8_t x = 0;
        for (int i = 0; i < 127; ++i) x ^= frame[i];
        frame[127] = x;
    };
    image[0] = 'M';
    image[1] = 'C';
    seal(image);
    for (int f = 1; f <= 15; ++f) {
        uint8_t* e = image + f * MEMCARD_SECTOR_BYTES;
        e[0] = 0xA0;
        e[8] = e[9] = 0xFF;
        seal(e);
    }
    for (int f = 16; f <= 35; ++f) {
        uint8_t* e = image + f * MEMCARD_SECTOR_BYTES;
        std::memset(e, 0xFF, 4);
        e[8] = e[9] = 0xFF;
        seal(e);
    }
    std::memcpy(image + 63 * MEMCARD_SECTOR_BYTES, image, MEMCARD_SECTOR_BYTES);
    std::memset(image + 64 * MEMCARD_SECTOR_BYTES, 0xFF, MEMCARD_IMAGE_BYTES - 64 * MEMCARD_SECTOR_BYTES);
}

int memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    static uint8_t blank[MEMCARD_IMAGE_BYTES];
    memcard_format(blank);
    return write_image_file(path, blank) ? 0 : -1;
}

int memcard_summary_path(const char* path, MemcardSummary* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    out->blocks_total = MEMCARD_DIR_ENTRIES;
    if (!path || !*path) return 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    static uint8_t image[MEMCARD_IMAGE_BYTES];
    out->exists = 1;
    const size_t got = std::fread(image, 1, MEMCARD_IMAGE_BYTES, f);
    out->bytes_read = int64_t(got);
    struct stat st {};
    if (::fstat(::fileno(f), &st) == 0) out->mtime = int64_t(st.st_mtime);
    std::fclose(f);
    if (got != MEMCARD_IMAGE_BYTES || image[0] != 'M' || image[1] != 'C') return 0;
    out->valid = 1;
    for (int e = 0; e < MEMCARD_DIR_ENTRIES; ++e) {
        const bool used = (image[(e + 1) * MEMCARD_SECTOR_BYTES] >> 4) == 5;
        out->entry_in_use[e] = used ? 1 : 0;
        out->blocks_used += used ? 1 : 0;
    }
    return 0;
}

int memcard_export_raw(int slot, uint8_t* out) {
    if (bad_slot(slot) || !out || !cards[slot].present) return -1;
    std::memcpy(out, cards[slot].image, MEMCARD_IMAGE_BYTES);
    return 0;
}

int memcard_import_raw(int slot, const uint8_t* in) {
    if (bad_slot(slot) || !in || !cards[slot].path[0]) return -1;
    MemcardImage& c = cards[slot];
    std::memcpy(c.image, in, MEMCARD_IMAGE_BYTES);
    c.present = 1;
    c.dirty = 1;
    memcard_flush(slot);
    return 0;
}

int memcard_rebind_dir(const char* directory) {
    if (!directory || !*directory) return -1;
    ensure_dir(directory);
    for (int slot = 0; slot < 2; ++slot) {
        MemcardImage& c = cards[slot];
        if (!c.present && !c.path[0]) continue;
        std::snprintf(c.path, sizeof c.path, "%s/card%d.mcd", directory, slot + 1);
        c.dirty = 1;
        memcard_flush(slot);
    }
    return 0;
}

void memcard_rebind_paths(const char* path1, const char* path2) {
    if (path1 && *path1) set_path(cards[0], path1);
    if (path2 && *path2) set_path(cards[1], path2);
}

int memcard_rebind_path(int slot, const char* path) {
    if (bad_slot(slot)) return -1;
    MemcardImage& c = cards[slot];
    if (!path || !*path) {
        c.path[0] = '\0';
        c.present = c.dirty = 0;
        return 0;
    }
    set_path(c, path);
    const char* sep = std::strrchr(c.path, '/');
    const char* back = std::strrchr(c.path, '\\');
    if (back && (!sep || back > sep)) sep = back;
    if (sep && sep != c.path) {
        char dir[MEMCARD_PATH_CHARS];
        std::snprintf(dir, sizeof dir, "%.*s", int(sep - c.path), c.path);
        ensure_dir(dir);
    }
    return 0;
}

void memcard_reload_bound(void) {
    for (MemcardImage& c : cards) {
        long long size = -1;
        int error = 0;
        const ReadResult r = c.path[0] ? read_image_file(c.path, c.image, &size, &error) : ReadResult::missing;
        c.present = (r == ReadResult::ok || r == ReadResult::long_file) ? 1 : 0;
        c.dirty = 0;
    }
}

int memcard_debug_info(int slot, const char** path, uint8_t header[2], int* present, int* dirty) {
    if (bad_slot(slot)) return -1;
    const MemcardImage& c = cards[slot];
    if (path) *path = c.path;
    if (header) {
        header[0] = c.image[0];
        header[1] = c.image[1];
    }
    if (present) *present = c.present;
    if (dirty) *dirty = c.dirty;
    return 0;
}

uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t size, uint8_t* out) {
    if (bad_slot(slot) || !cards[slot].present || offset > 0x1FFFF || size == 0 || !out) return 0;
    const uint32_t n = size < MEMCARD_IMAGE_BYTES - offset ? size : MEMCARD_IMAGE_BYTES - offset;
    std::memcpy(out, cards[slot].image + offset, n);
    return n;
}

}  // extern "C"
