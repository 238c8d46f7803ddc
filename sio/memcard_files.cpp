// Memory-card images and their files. A card file is a raw 131,072-byte dump of the card. The guest
// reads and writes the image in memory; a background writer puts it on disk once a write burst
// ends (at the latest shortly after the first unsaved sector), and at exit, save states and disc
// swaps without waiting for the burst. Every write-back goes to a temporary file in the same folder
// which is flushed to disk and then renamed over the card file (through a symbolic link to the file
// it names, keeping its mode), so a crash or a kill at any moment leaves either the old or the new
// card on disk, never a torn or truncated one. A card file that exists but cannot be read, or is not
// a regular file, is never formatted over; the bytes a longer file holds past the card are kept by
// every write-back.
#include "sio/memcard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "config/safe_file.h"

namespace {

// A burst of sector writes is put on disk once no sector came for kBurstQuietMs, and never later
// than kWriteBackLatestMs after its first sector, so what the guest was told is written is on disk
// within a second.
constexpr uint64_t kBurstQuietMs = 150;
constexpr uint64_t kWriteBackLatestMs = 500;

struct MemcardImage {
    uint8_t image[MEMCARD_IMAGE_BYTES];
    char path[MEMCARD_PATH_CHARS];
    int32_t present;
    uint64_t changes;    // counts every change of the image
    uint64_t written;    // `changes` as of the last image that reached the file
    bool write_failed;   // the last write-back failed and was reported
};
MemcardImage cards[2];

bool dirty(const MemcardImage& c) { return c.changes != c.written; }
void mark_changed(MemcardImage& c) { ++c.changes; }
void mark_clean(MemcardImage& c) { c.written = c.changes; }

uint64_t mono_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The background writer. `state` guards the card records between their owner (the emulation
// thread and the host) and the writer, which takes a copy of an image under it; `file[slot]` keeps
// two write-backs of one card from running at once. Order: file, then state. Never freed: the exit
// flush runs after static destruction may have begun.
struct WriteBack {
    std::mutex state;
    std::mutex file[2];
    std::condition_variable wake;
    pid_t owner = 0;              // the process whose writer thread runs (none in a forked child)
    uint64_t first_ms[2] = {};    // when the oldest unsaved change was scheduled; 0 nothing scheduled
    uint64_t last_ms[2] = {};     // the latest scheduled change
    bool now[2] = {};             // write without waiting for the burst to end
};
WriteBack& wb() {
    static WriteBack* w = new WriteBack;
    return *w;
}

bool bad_slot(int slot) { return slot < 0 || slot > 1; }

bool fits(const char* path) { return std::strlen(path) < MEMCARD_PATH_CHARS; }

void set_path(MemcardImage& c, const char* path) {
    std::snprintf(c.path, sizeof c.path, "%s", path ? path : "");
}

// A shortened path would name another file: such a path is refused whole.
bool refuse_long_path(int slot, const char* path) {
    if (fits(path)) return false;
    std::fprintf(stderr, "quenvar: memory card %d: the path %.64s... is longer than %d characters; not used\n", slot + 1,
                 path, MEMCARD_PATH_CHARS - 1);
    return true;
}

// Opens without blocking (a FIFO would wait for a writer forever) and learns what the file is.
int open_for_reading(const char* path, struct stat* st) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Reads up to `n` bytes and returns the count; `failed` tells whether a read error ended it early.
ssize_t read_up_to(int fd, uint8_t* out, size_t n, bool* failed) {
    size_t done = 0;
    *failed = false;
    while (done < n) {
        const ssize_t r = ::read(fd, out + done, n - done);
        if (r > 0) done += size_t(r);
        else if (r < 0 && errno == EINTR) continue;
        else {
            *failed = r < 0;
            break;
        }
    }
    return ssize_t(done);
}

// Appends what the card file at `path` holds past the card (nothing for a file of a card's length
// or less, or no file). False when those bytes exist but cannot be read.
bool read_tail(const char* path, std::string& out) {
    struct stat st {};
    const int in = open_for_reading(path, &st);
    if (in < 0) return errno == ENOENT;
    bool ok = true;
    if (S_ISREG(st.st_mode) && st.st_size > MEMCARD_IMAGE_BYTES) {
        ok = ::lseek(in, MEMCARD_IMAGE_BYTES, SEEK_SET) == MEMCARD_IMAGE_BYTES;
        uint8_t chunk[16384];
        while (ok) {
            bool failed = false;
            const ssize_t got = read_up_to(in, chunk, sizeof chunk, &failed);
            if (failed) ok = false;
            else if (got == 0) break;
            else out.append(reinterpret_cast<const char*>(chunk), size_t(got));
        }
    }
    ::close(in);
    return ok;
}

// Replaces the file at `path` with the image (followed by the bytes the file there holds past the
// card when `keep_tail`): temporary, flush, rename, folder flush. False (errno telling why, no
// temporary left behind) when any step fails.
bool write_image_file(const char* path, const uint8_t* image, bool keep_tail) {
    if (!path || !*path) {
        errno = ENOENT;
        return false;
    }
    std::string content(reinterpret_cast<const char*>(image), MEMCARD_IMAGE_BYTES);
    if (keep_tail && !read_tail(path, content)) return false;
    return QuenvarV4::write_file_replacing(path, content);
}

enum class ReadResult { ok, missing, unreadable, not_a_file, short_file, long_file };

// Reads up to one image from `path`. `size` receives the file's length when it could be learned.
ReadResult read_image_file(const char* path, uint8_t* image, long long* size, int* error) {
    *size = -1;
    *error = 0;
    struct stat st {};
    const int fd = open_for_reading(path, &st);
    if (fd < 0) {
        *error = errno;
        return *error == ENOENT ? ReadResult::missing : ReadResult::unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::not_a_file;
    }
    *size = (long long)st.st_size;
    bool failed = false;
    const size_t got = size_t(read_up_to(fd, image, MEMCARD_IMAGE_BYTES, &failed));
    uint8_t extra = 0;
    bool more_failed = false;
    const bool more = got == MEMCARD_IMAGE_BYTES && read_up_to(fd, &extra, 1, &more_failed) == 1;
    ::close(fd);
    if (got < MEMCARD_IMAGE_BYTES) {
        if (failed) {
            *error = EIO;
            return ReadResult::unreadable;
        }
        return ReadResult::short_file;
    }
    return more ? ReadResult::long_file : ReadResult::ok;
}

void bind_slot(int slot, const char* path) {
    MemcardImage& c = cards[slot];
    if (refuse_long_path(slot, path)) return;
    set_path(c, path);
    QuenvarV4::remove_stale_temporaries(c.path);
    long long size = -1;
    int error = 0;
    switch (read_image_file(c.path, c.image, &size, &error)) {
        case ReadResult::ok:
            c.present = 1;
            break;
        case ReadResult::long_file:
            c.present = 1;
            std::fprintf(stderr, "quenvar: memory card %d: %s is %lld bytes, longer than a card; using its first %d bytes (the rest is kept)\n",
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
        case ReadResult::not_a_file:
            std::fprintf(stderr, "quenvar: memory card %d: %s is not a regular file; it is left untouched and the slot runs without a card\n",
                         slot + 1, c.path);
            break;
        case ReadResult::missing:
            memcard_format(c.image);
            c.present = write_image_file(c.path, c.image, false) ? 1 : 0;
            if (!c.present)
                std::fprintf(stderr, "quenvar: memory card %d: cannot create %s; running without this card\n", slot + 1, c.path);
            break;
    }
}

// Writes the slot's image back when it has unsaved changes; true when the file holds it after.
// A failure is reported once per failing streak and retried at the next save or at exit.
bool write_back(int slot) {
    WriteBack& w = wb();
    std::lock_guard<std::mutex> file(w.file[slot]);
    static uint8_t copy[2][MEMCARD_IMAGE_BYTES];
    char path[MEMCARD_PATH_CHARS];
    uint64_t version = 0;
    {
        std::lock_guard<std::mutex> lock(w.state);
        MemcardImage& c = cards[slot];
        w.first_ms[slot] = w.last_ms[slot] = 0;
        w.now[slot] = false;
        if (!dirty(c) || !c.path[0]) return !dirty(c);
        std::memcpy(copy[slot], c.image, MEMCARD_IMAGE_BYTES);
        std::memcpy(path, c.path, sizeof path);
        version = c.changes;
    }
    const bool ok = write_image_file(path, copy[slot], true);
    const int error = errno;
    std::lock_guard<std::mutex> lock(w.state);
    MemcardImage& c = cards[slot];
    if (std::strcmp(c.path, path) != 0) return ok;  // rebound meanwhile: the new file has its own write-back
    if (ok) {
        c.written = std::max(c.written, version);
        c.write_failed = false;
        return true;
    }
    if (!c.write_failed)
        std::fprintf(stderr, "quenvar: memory card %d: cannot write %s (%s); the changes stay in memory and are written at the next save or at exit\n",
                     slot + 1, path, std::strerror(error));
    c.write_failed = true;
    return false;
}

// The writer thread: the slot whose burst has ended (or that must be written now) is written back;
// otherwise it sleeps until the next such moment or until a new change is scheduled.
void writer_main() {
    WriteBack& w = wb();
    std::unique_lock<std::mutex> lock(w.state);
    for (;;) {
        const uint64_t now = mono_ms();
        int due = -1;
        uint64_t next = UINT64_MAX;
        for (int slot = 0; slot < 2 && due < 0; ++slot) {
            if (!w.now[slot] && w.first_ms[slot] == 0) continue;
            const uint64_t at = w.now[slot] ? 0 : std::min(w.last_ms[slot] + kBurstQuietMs, w.first_ms[slot] + kWriteBackLatestMs);
            if (at <= now) due = slot;
            else next = std::min(next, at);
        }
        if (due >= 0) {
            lock.unlock();
            write_back(due);
            lock.lock();
        } else if (next == UINT64_MAX) {
            w.wake.wait(lock);
        } else {
            w.wake.wait_for(lock, std::chrono::milliseconds(next - now));
        }
    }
}

// Called with `state` held: the writer thread of this process, started on first use.
void ensure_writer(WriteBack& w) {
    if (w.owner == ::getpid()) return;
    try {
        std::thread(writer_main).detach();
        w.owner = ::getpid();
    } catch (...) {
    }
}

// Schedules a write-back of the slot: at once, or when its burst of changes ends.
void schedule(int slot, bool now) {
    WriteBack& w = wb();
    {
        std::lock_guard<std::mutex> lock(w.state);
        if (!dirty(cards[slot]) || !cards[slot].path[0]) return;
        const uint64_t t = mono_ms();
        if (w.first_ms[slot] == 0) w.first_ms[slot] = t;
        w.last_ms[slot] = t;
        w.now[slot] = w.now[slot] || now;
        ensure_writer(w);
        if (w.owner != ::getpid()) w.now[slot] = false;
    }
    if (wb().owner == ::getpid()) {
        w.wake.notify_one();
    } else {
        write_back(slot);  // no thread could be started: written here
    }
}

// Holds every card still: no write-back runs while the records are replaced.
struct AllCardsHeld {
    std::scoped_lock<std::mutex, std::mutex, std::mutex> lock{wb().file[0], wb().file[1], wb().state};
    AllCardsHeld() {
        for (int slot = 0; slot < 2; ++slot) {
            wb().first_ms[slot] = wb().last_ms[slot] = 0;
            wb().now[slot] = false;
        }
    }
};

}  // namespace

extern "C" {

void ensure_dir(const char* path) {
    if (!path || !*path) return;
    char buf[512];
    if (std::snprintf(buf, sizeof buf, "%s", path) >= int(sizeof buf)) return;  // a prefix is another folder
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
    memcard_flush_all();  // what the guest saved on the cards bound so far is not dropped
    AllCardsHeld held;
    std::memset(cards, 0, sizeof cards);
    ensure_dir(directory);
    for (int slot = 0; slot < 2; ++slot) {
        const char* given = config ? (slot == 0 ? config->card1_path : config->card2_path) : nullptr;
        const bool enabled = !config || (slot == 0 ? config->card1_enabled : config->card2_enabled);
        if (!enabled) continue;
        std::string path;
        if (given && *given) {
            path = given;
        } else if (directory) {
            path = std::string(directory) + "/card" + std::to_string(slot + 1) + ".mcd";
        } else {
            continue;
        }
        bind_slot(slot, path.c_str());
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
    std::lock_guard<std::mutex> lock(wb().state);
    std::memcpy(cards[slot].image + sector * MEMCARD_SECTOR_BYTES, in, MEMCARD_SECTOR_BYTES);
    mark_changed(cards[slot]);
    return 0;
}

void memcard_write_back_soon(int slot) {
    if (!bad_slot(slot)) schedule(slot, false);
}

void memcard_write_back_now(void) {
    schedule(0, true);
    schedule(1, true);
}

void memcard_flush(int slot) {
    if (!bad_slot(slot)) write_back(slot);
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
    return write_image_file(path, blank, false) ? 0 : -1;
}

int memcard_summary_path(const char* path, MemcardSummary* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    out->blocks_total = MEMCARD_DIR_ENTRIES;
    if (!path || !*path) return 0;
    struct stat st {};
    const int fd = open_for_reading(path, &st);
    if (fd < 0) return 0;
    static uint8_t image[MEMCARD_IMAGE_BYTES];
    out->exists = 1;
    out->mtime = int64_t(st.st_mtime);
    bool failed = false;
    const size_t got = S_ISREG(st.st_mode) ? size_t(read_up_to(fd, image, MEMCARD_IMAGE_BYTES, &failed)) : 0;
    ::close(fd);
    out->bytes_read = int64_t(got);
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
    {
        std::lock_guard<std::mutex> lock(wb().state);
        std::memcpy(c.image, in, MEMCARD_IMAGE_BYTES);
        c.present = 1;
        mark_changed(c);
    }
    memcard_flush(slot);
    return 0;
}

int memcard_rebind_dir(const char* directory) {
    if (!directory || !*directory) return -1;
    if (std::strlen(directory) + sizeof "/card1.mcd" > MEMCARD_PATH_CHARS) {
        std::fprintf(stderr, "quenvar: memory cards: the folder %.64s... is too long for a card path; not moved\n", directory);
        return -1;
    }
    ensure_dir(directory);
    for (int slot = 0; slot < 2; ++slot) {
        MemcardImage& c = cards[slot];
        {
            std::lock_guard<std::mutex> lock(wb().state);
            if (!c.present && !c.path[0]) continue;
            std::snprintf(c.path, sizeof c.path, "%s/card%d.mcd", directory, slot + 1);
            mark_changed(c);
        }
        memcard_flush(slot);
    }
    return 0;
}

void memcard_rebind_paths(const char* path1, const char* path2) {
    std::lock_guard<std::mutex> lock(wb().state);
    if (path1 && *path1 && !refuse_long_path(0, path1)) set_path(cards[0], path1);
    if (path2 && *path2 && !refuse_long_path(1, path2)) set_path(cards[1], path2);
}

int memcard_rebind_path(int slot, const char* path) {
    if (bad_slot(slot)) return -1;
    MemcardImage& c = cards[slot];
    std::unique_lock<std::mutex> lock(wb().state);
    if (!path || !*path) {
        c.path[0] = '\0';
        c.present = 0;
        mark_clean(c);
        return 0;
    }
    if (refuse_long_path(slot, path)) return -1;
    set_path(c, path);
    lock.unlock();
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
    AllCardsHeld held;
    for (MemcardImage& c : cards) {
        long long size = -1;
        int error = 0;
        const ReadResult r = c.path[0] ? read_image_file(c.path, c.image, &size, &error) : ReadResult::missing;
        c.present = (r == ReadResult::ok || r == ReadResult::long_file) ? 1 : 0;
        mark_clean(c);
    }
}

int memcard_debug_info(int slot, const char** path, uint8_t header[2], int* present, int* dirty_out) {
    if (bad_slot(slot)) return -1;
    const MemcardImage& c = cards[slot];
    if (path) *path = c.path;
    if (header) {
        header[0] = c.image[0];
        header[1] = c.image[1];
    }
    if (present) *present = c.present;
    if (dirty_out) *dirty_out = dirty(c) ? 1 : 0;
    return 0;
}

uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t size, uint8_t* out) {
    if (bad_slot(slot) || !cards[slot].present || offset > 0x1FFFF || size == 0 || !out) return 0;
    const uint32_t n = size < MEMCARD_IMAGE_BYTES - offset ? size : MEMCARD_IMAGE_BYTES - offset;
    std::memcpy(out, cards[slot].image + offset, n);
    return n;
}

}  // extern "C"
