// The overlay capture store: DMA windows, snapshots, the document writer with its history, and the
// preserve writer thread.
#include "runtime_code/overlays/capture.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/checksum.h"
#include "core/fntrace.h"
#include "core/bus/memory.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/overlays/loader.h"

// Saves RAM that held executed overlay code before a DMA overwrites it, and writes it to disk as
// JSON. A snapshot taken before the DMA is queued for a writer thread, which commits it as a
// history file named by its hash, then as the latest capture, then as a line in the addendum.
// s_qmutex guards the queue and s_commit guards the files, since other threads may commit too.
// Nothing is preserved until capture is enabled and an incoming DMA has found the game started. At
// shutdown the pending wait drains the queue; the autocapture hook it calls is weak and may be
// absent.
extern "C" void overlay_autocapture_finish_for_shutdown(void) __attribute__((weak));

namespace {

// The latest bytes a DMA brought to one start address. The address alone is the key, so windows
// with different starts may overlap.
struct Window {
    uint32_t addr, len;
    std::vector<uint8_t> bytes;
    bool unchanged;
};

std::vector<Window> s_windows;
bool s_enabled = false, s_active = false;
char s_path[CAPTURE_PATH_MAX + 1] = "overlay_captures.json";
std::mutex s_commit;
// Sequence number of the snapshot now in s_path, guarded by s_commit. It keeps an older snapshot
// that finishes late from replacing a newer one.
uint64_t s_latest_committed = 0;
std::atomic<uint64_t> s_sequence{1};

// Preserve writer.
std::mutex s_qmutex;
std::condition_variable s_qcond;
// List of waiting snapshots linked through next, guarded by s_qmutex. The queue owns what is in
// it, and both pointers are null when it is empty.
OverlaySnapshot *s_qhead = nullptr, *s_qtail = nullptr;
bool s_qstop = false;
std::thread s_writer;
bool s_writer_running = false;

// History.
bool s_hist = false;
char s_persist[CAPTURE_PERSIST_MAX + 1];
char s_game[64] = "UNKNOWN";
char s_session[64];
char s_addendum[CAPTURE_PATH_MAX + 64];
uint32_t s_hist_seq = 0;
// Hash of the last document recorded in the addendum; meaningful only once s_written is set.
uint64_t s_last_hash = 0;
bool s_written = false;

// These feed the hash that names history files, so changing either would give known documents new
// names and store them again.
constexpr uint64_t kFnvStart = 0x14650FB0739D0383ull, kFnvPrime = 0x100000001B3ull;

uint32_t ram_size() { return g_psx_ram_size ? std::min<uint32_t>(g_psx_ram_size, 0x800000u) : 0; }

bool test(const uint32_t* bits, uint32_t i) { return (bits[i >> 5] >> (i & 31)) & 1u; }

// ---- the document ----

void append_pcs(std::string& out, const uint32_t* bits, const uint32_t* also, uint32_t lo, uint32_t hi, uint32_t tag) {
    bool first = true;
    char buf[16];
    // The bitmaps hold one bit per 4-byte word. Address 0x10000 is word 0x4000, and with the kseg0
    // tag it is printed as "0x80010000". When `also` is given, both bits must be set.
    for (uint32_t a = lo; a < hi; a += 4) {
        const uint32_t w = a >> 2;
        if (!test(bits, w) || (also && !test(also, w))) continue;
        std::snprintf(buf, sizeof buf, "\"0x%08X\"", a | tag);
        if (!first) out += ", ";
        out += buf;
        first = false;
    }
}

void window_object(std::string& out, const OverlaySnapshot& s, uint32_t first_page, uint32_t pages) {
    const uint32_t lo = first_page * 4096, end_pages = lo + pages * 4096;
    // One more word after the last page is saved if RAM has one, so two pages give 8196 bytes. The
    // address lists stop at end_pages and never name that word.
    const uint32_t guard = end_pages + 4 <= s.ram_size ? 4 : 0;
    const uint32_t size = pages * 4096 + guard;
    char buf[160];
    out += "  {\n    \"schema\": \"quenvar overlay capture v3\",\n";
    std::snprintf(buf, sizeof buf, "    \"load_addr\": \"0x%08X\",\n    \"size\": %u,\n    \"guard_bytes\": %u,\n",
                  ((lo & g_psx_ram_mask) & 0x7FF000u) | 0x80000000u, size, guard);
    out += buf;
    out += "    \"bytes_b64\": \"";
    const size_t at = out.size();
    // Room for the base64 text is made first and the encoder writes straight into it. The size
    // must equal what overlay_base64 produces: 4100 bytes need 1367 groups, or 5468 characters.
    out.resize(at + (size + 2) / 3 * 4);
    overlay_base64(s.ram + lo, size, out.data() + at);
    out += "\",\n    \"executed_pcs\": [";
    append_pcs(out, s.exec_bits, nullptr, lo, end_pages, 0x80000000u);
    out += "],\n    \"dispatch_entry_pcs\": [";
    append_pcs(out, s.entry_bits, nullptr, lo, end_pages, 0x80000000u);
    out += "],\n    \"dispatch_entry_segments\": {";
    static const char* const names[3] = {"kuseg", "kseg0", "kseg1"};
    static const uint32_t tags[3] = {0, 0x80000000u, 0xA0000000u};
    // An entry is listed under each segment whose bit is set for it, so it may appear more than
    // once, while the plain lists give it once in kseg0 form.
    for (int k = 0; k < 3; ++k) {
        out += k ? ", \"" : "\"";
        out += names[k];
        out += "\": [";
        append_pcs(out, s.entry_bits, s.seg_bits[k], lo, end_pages, tags[k]);
        out += "]";
    }
    out += "},\n    \"function_entry_pcs\": [],\n    \"seeds\": [";
    append_pcs(out, s.entry_bits, nullptr, lo, end_pages, 0x80000000u);
    out += "]\n  }";
}

bool window_has_evidence(const OverlaySnapshot& s, uint32_t first_page, uint32_t pages) {
    // A page has 1024 instruction words, which is 32 words of bitmap; the loop steps 32 bits at a
    // time to test one bitmap word per turn.
    const uint32_t w0 = first_page * 1024, w1 = (first_page + pages) * 1024;
    for (uint32_t w = w0; w < w1; w += 32)
        if (s.exec_bits[w >> 5] | s.entry_bits[w >> 5]) return true;
    return false;
}

std::string document(const OverlaySnapshot& s) {
    std::string out = "[\n";
    bool any = false;
    const uint32_t total = (s.ram_size + 4095) / 4096;
    const uint32_t floor_page = std::min<uint32_t>(g_overlay_region_floor >> 12, total);
    // Runs of pages are cut at page 16 and at the region floor, so no window crosses either. The
    // min and max keep the borders in ascending order even for a low floor or small RAM. With 512
    // pages and a floor of 0x80000 they are 0, 16, 128 and 512, and set pages 10 to 20 become the
    // runs 10-15 and 16-20.
    const uint32_t borders[4] = {0, std::min<uint32_t>(16, total), std::max<uint32_t>(floor_page, std::min<uint32_t>(16, total)), total};
    for (int r = 0; r < 3; ++r) {
        uint32_t p = borders[r];
        while (p < borders[r + 1]) {
            if (!test(s.pages, p)) {
                ++p;
                continue;
            }
            uint32_t q = p;
            while (q < borders[r + 1] && test(s.pages, q)) ++q;
            // A run in which nothing was executed or dispatched is left out. If none remains, the
            // document is still a valid, empty JSON array.
            if (window_has_evidence(s, p, q - p)) {
                if (any) out += ",\n";
                window_object(out, s, p, q - p);
                any = true;
            }
            p = q;
        }
    }
    out += "\n]\n";
    return out;
}

// ---- files ----

bool write_synced(const char* path, const void* data, size_t n) {
    // Data is flushed to disk before success is reported, so callers can rename the file into
    // place afterwards. On failure a partial file may remain, and removing it is up to the caller.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    size_t left = n;
    bool ok = true;
    while (left && ok) {
        const ssize_t w = ::write(fd, p, left);
        // An interrupted write is repeated; a short one continues from where it stopped.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else {
            p += w;
            left -= size_t(w);
        }
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool read_file(const char* path, std::string& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

uint64_t fnv(const std::string& s) {
    uint64_t h = kFnvStart;
    for (unsigned char c : s) h = (h ^ c) * kFnvPrime;
    return h;
}

std::string folder_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, size_t(slash - path)) : std::string(".");
}

// Returns the text with its quotes. Bytes of 0x80 and above pass through unchanged, so the result
// is valid JSON only if the input is UTF-8.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    char buf[8];
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The document without white space outside strings.
std::string compact(const std::string& doc) {
    std::string out;
    out.reserve(doc.size());
    bool in_str = false;
    for (size_t i = 0; i < doc.size(); ++i) {
        const char c = doc[i];
        if (in_str) {
            out += c;
            // The character after a backslash is copied along with it, so an escaped quote doesn't
            // end the string.
            if (c == '\\' && i + 1 < doc.size()) out += doc[++i];
            else if (c == '"') in_str = false;
        } else if (c == '"') {
            in_str = true;
            out += c;
        } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            out += c;
        }
    }
    return out;
}

bool append_line(const std::string& line) {
    const int fd = ::open(s_addendum, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    struct stat st;
    // If the last byte isn't a newline, an earlier append was cut short. A newline goes in first,
    // so the broken line stays by itself and the new one remains readable.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        // The append descriptor is write-only, so reading the last byte needs a second one.
        const int rfd = ::open(s_addendum, O_RDONLY | O_CLOEXEC);
        char last = '\n';
        if (rfd >= 0) {
            if (::pread(rfd, &last, 1, st.st_size - 1) != 1) last = '\n';
            ::close(rfd);
        }
        if (last != '\n') ok = ::write(fd, "\n", 1) == 1;
    }
    // A short write counts as failure instead of being continued.
    if (ok) ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

void record_history(uint64_t hash, const std::string& hist_file, const std::string& doc, const char* reason) {
    // The caller must hold s_commit. Only a repeat of the last recorded document is skipped: the
    // series A, B, A gives three entries.
    if (!s_hist || (s_written && s_last_hash == hash)) return;
    s_hist_seq += 1;
    char head[512];
    std::string line;
    bool v2 = false;
    if (s_persist[0]) {
        char name[CAPTURE_PERSIST_MAX + 200];
        std::snprintf(name, sizeof name, "%s/%s_%s_%04u_%016llX.json", s_persist, s_game, s_session, s_hist_seq,
                      (unsigned long long)hash);
        // The copy is written under a temporary name and renamed when complete, so the final name
        // never shows half a file.
        const std::string tmp = std::string(name) + ".tmp-p" + std::to_string(::getpid());
        std::string bytes;
        if (read_file(hist_file.c_str(), bytes) && write_synced(tmp.c_str(), bytes.data(), bytes.size()) &&
            std::rename(tmp.c_str(), name) == 0) {
            // With a stored copy, the line only points to it. The reason goes in without escaping,
            // so it must contain no quotes or backslashes.
            std::snprintf(head, sizeof head,
                          "{\"schema\":\"quenvar overlay capture addendum v2\",\"game\":\"%s\",\"session\":\"%s\","
                          "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",\"snapshot\":",
                          s_game, s_session, s_hist_seq, reason, (unsigned long long)hash);
            line = head + json_string(name) + "}\n";
            v2 = true;
        } else {
            std::remove(tmp.c_str());
            std::printf("quenvar: failed to persist overlay capture snapshot %s\n", name);
        }
    }
    // Without a persist directory, or when the copy failed, the line carries the whole document,
    // compacted because each addendum entry must fit on one line.
    if (!v2) {
        std::snprintf(head, sizeof head,
                      "{\"schema\":\"quenvar overlay capture addendum v1\",\"game\":\"%s\",\"session\":\"%s\","
                      "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",\"captures\":",
                      s_game, s_session, s_hist_seq, reason, (unsigned long long)hash);
        line = head + compact(doc) + "}\n";
    }
    if (!append_line(line)) {
        std::printf("quenvar: failed to append overlay capture history %s\n", s_addendum);
        return;
    }
    // If the copy to the persist directory failed, the hash isn't remembered, so the same document
    // is tried again next time.
    if (v2 || !s_persist[0]) {
        s_last_hash = hash;
        s_written = true;
    }
}

// ---- preserve writer ----

void writer_loop() {
    pthread_setname_np(pthread_self(), "overlay-preserv");
    std::unique_lock<std::mutex> lk(s_qmutex);
    for (;;) {
        s_qcond.wait(lk, [] { return s_qhead || s_qstop; });
        // Stopping takes effect only with an empty queue, so everything queued before the stop is
        // still handled.
        if (!s_qhead) return;
        OverlaySnapshot* s = s_qhead;
        s_qhead = s->next;
        if (!s_qhead) s_qtail = nullptr;
        s->next = nullptr;
        const bool stopping = s_qstop;
        // File work and the retry delay run without the lock, so queueing a snapshot doesn't wait
        // for the disk.
        lk.unlock();
        if (s->preserve_retries) {
            // The delay is 100, 200 and 300 ms for the first three retries, then 1000 ms.
            const uint32_t ms = s->preserve_retries >= 4 ? 1000 : 100 * s->preserve_retries;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        const uint64_t h = write_and_commit_snapshot(s, "preserve-outgoing");
        lk.lock();
        if (h) {
            overlay_snapshot_free(s);
            continue;
        }
        s->preserve_retries += 1;
        // The retry limit applies only during shutdown. While the program runs, a failing snapshot
        // is kept and retried without limit.
        if ((stopping || s_qstop) && s->preserve_retries > CAPTURE_PRESERVE_STOP_RETRIES) {
            std::printf("quenvar: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
            overlay_snapshot_free(s);
            continue;
        }
        // A failed snapshot goes to the tail, so others get their turn before its next attempt.
        if (s_qtail) s_qtail->next = s;
        else s_qhead = s;
        s_qtail = s;
    }
}

// May be called repeatedly; a running writer is left alone. Clearing s_qstop lets a new one start
// after overlay_capture_wait_pending has ended the last. s_writer_running has no lock, so this and
// the wait must not overlap.
bool start_writer() {
    if (s_writer_running) return true;
    try {
        s_qstop = false;
        s_writer = std::thread(writer_loop);
        s_writer_running = true;
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// out needs (n + 2) / 3 * 4 characters, and no terminator is written. A single byte 0x41 gives v =
// 0x410000, whose first two groups of six bits are both 16, so the text is "QQ==".
size_t overlay_base64(const uint8_t* in, size_t n, char* out) {
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t o = 0;
    for (size_t i = 0; i < n; i += 3) {
        const uint32_t b0 = in[i], b1 = i + 1 < n ? in[i + 1] : 0, b2 = i + 2 < n ? in[i + 2] : 0;
        const uint32_t v = b0 << 16 | b1 << 8 | b2;
        out[o++] = k[(v >> 18) & 63];
        out[o++] = k[(v >> 12) & 63];
        out[o++] = i + 1 < n ? k[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < n ? k[v & 63] : '=';
    }
    return o;
}

// Null or empty selects the default name; a path that is too long leaves the current one in place.
// A failure to start the writer is ignored here because queueing tries again.
int overlay_capture_set_path(const char* path) {
    const char* p = path && *path ? path : "overlay_captures.json";
    const size_t n = std::strlen(p);
    if (n >= CAPTURE_PATH_MAX + 1) {
        std::printf("quenvar: overlay capture path is too long (%zu bytes)\n", n);
        return 0;
    }
    std::memcpy(s_path, p, n + 1);
    start_writer();
    return 1;
}

int overlay_capture_init(const char* dir) {
    char p[CAPTURE_PATH_MAX + 64];
    std::snprintf(p, sizeof p, "%s/overlay_captures.json", dir && *dir ? dir : ".");
    return overlay_capture_set_path(p);
}

int overlay_capture_set_out_dir(const char* dir) { return overlay_capture_init(dir); }
const char* overlay_capture_path(void) { return s_path; }
void overlay_capture_set_enabled(int on) { s_enabled = on != 0; }
int overlay_capture_active(void) { return s_active ? 1 : 0; }

void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
    s_hist = enabled != 0;
    std::snprintf(s_persist, sizeof s_persist, "%s", persist_dir ? persist_dir : "");
    std::string g = game_id && *game_id ? game_id : "UNKNOWN";
    // The id becomes part of file names and unescaped JSON, so everything but letters, digits and
    // '-' turns into '_': "ab.1/c" becomes "ab_1_c".
    for (char& c : g)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    std::snprintf(s_game, sizeof s_game, "%s", g.c_str());
    // The addendum folder is taken from the capture path as it is now, so the path must be set
    // before history is configured.
    const std::string folder = folder_of(s_path);
    std::snprintf(s_addendum, sizeof s_addendum, "%s/overlay_captures.addendum.jsonl", folder.c_str());
    // UTC time and process id tell sessions apart, since history sequence numbers start again in
    // each process.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char t[32];
    std::strftime(t, sizeof t, "%Y%m%dT%H%M%SZ", &tm);
    std::snprintf(s_session, sizeof s_session, "%s-p%ld", t, long(::getpid()));
    if (s_hist)
        std::printf("quenvar: durable overlay capture history enabled (%s%s%s)\n", s_addendum,
                    s_persist[0] ? "; immutable dir=" : "", s_persist);
}

void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* bytes) {
    if (!length || !s_enabled || !bytes) return;
    if (!s_active) {
        // Until the game has started, transfers are ignored. Once set, s_active stays set and the
        // question isn't asked again.
        if (!fntrace_is_game_started()) return;
        s_active = true;
    }
    try {
        for (Window& w : s_windows) {
            if (w.addr != address) continue;
            // The same bytes at the same address end here, without another cache check.
            if (w.len == length && std::memcmp(w.bytes.data(), bytes, length) == 0) return;
            w.bytes.assign(bytes, bytes + length);
            w.len = length;
            w.unchanged = false;
            overlay_loader_check_cache(address, length);
            return;
        }
        // At the limit, new addresses are dropped, while known ones go on being updated.
        if (s_windows.size() >= CAPTURE_WINDOWS_MAX) return;
        s_windows.push_back(Window{address, length, std::vector<uint8_t>(bytes, bytes + length), false});
        overlay_loader_check_cache(address, length);
    } catch (const std::bad_alloc&) {
    }
}

// Adds a bit to out for each page between the byte addresses first and end (exclusive) in which
// code was executed. Existing bits are kept, so the caller must clear out first. With widen, both
// neighbours are added as far as RAM goes: code in page 5 sets pages 4, 5 and 6.
void capture_executed_pages(uint32_t* out, uint32_t words, const uint32_t* exec_bits, uint32_t first, uint32_t end,
                            int widen) {
    const uint32_t rs = ram_size();
    end = std::min(end, rs);
    if (end <= first) return;
    uint32_t p0 = first / 4096, p1 = (end - 1) / 4096;
    const uint32_t last_page = rs ? (rs - 1) / 4096 : 0;
    for (uint32_t p = p0; p <= p1; ++p) {
        bool any = false;
        for (uint32_t w = p * 32; w < p * 32 + 32 && !any; ++w) any = exec_bits[w] != 0;
        if (!any) continue;
        for (uint32_t q = (widen && p > 0) ? p - 1 : p; q <= ((widen && p < last_page) ? p + 1 : p); ++q)
            if (q / 32 < words) out[q / 32] |= 1u << (q % 32);
    }
}

// Returns a deep copy that the caller must free or queue, or null without RAM or memory. A given
// page bitmap must hold as many words as dirty_ram_get_bitmap_word_count reports; null selects
// each page with executed code, without neighbours.
OverlaySnapshot* overlay_snapshot_take(const uint32_t* pages) {
    const uint32_t rs = ram_size();
    if (!rs || !g_psx_ram) return nullptr;
    // Zeroed, so that overlay_snapshot_free can clean up after any failed allocation below: the
    // pointers not yet set are null.
    OverlaySnapshot* s = static_cast<OverlaySnapshot*>(std::calloc(1, sizeof(OverlaySnapshot)));
    if (!s) return nullptr;
    s->ram_size = rs;
    s->words = dirty_ram_get_bitmap_word_count();
    s->ram = static_cast<uint8_t*>(std::malloc(rs));
    s->entry_bits = static_cast<uint32_t*>(std::malloc(CAPTURE_WORD_BITMAP_BYTES));
    s->exec_bits = static_cast<uint32_t*>(std::malloc(CAPTURE_WORD_BITMAP_BYTES));
    for (auto& b : s->seg_bits) b = static_cast<uint32_t*>(std::malloc(CAPTURE_WORD_BITMAP_BYTES));
    s->pages = static_cast<uint32_t*>(std::calloc(s->words ? s->words : 1, 4));
    if (!s->ram || !s->entry_bits || !s->exec_bits || !s->seg_bits[0] || !s->seg_bits[1] || !s->seg_bits[2] || !s->pages) {
        overlay_snapshot_free(s);
        return nullptr;
    }
    std::memcpy(s->ram, g_psx_ram, rs);
    std::memcpy(s->entry_bits, g_dirty_ram_dispatch_pc_bitmap, CAPTURE_WORD_BITMAP_BYTES);
    std::memcpy(s->exec_bits, g_dirty_ram_exec_pc_bitmap, CAPTURE_WORD_BITMAP_BYTES);
    for (int k = 0; k < 3; ++k) std::memcpy(s->seg_bits[k], g_dirty_ram_dispatch_seg_bitmap[k], CAPTURE_WORD_BITMAP_BYTES);
    if (pages) std::memcpy(s->pages, pages, s->words * 4);
    else capture_executed_pages(s->pages, s->words, s->exec_bits, 0, rs, 0);
    s->sequence = s_sequence.fetch_add(1);
    return s;
}

void overlay_snapshot_free(OverlaySnapshot* s) {
    if (!s) return;
    std::free(s->ram);
    std::free(s->entry_bits);
    std::free(s->exec_bits);
    for (auto* b : s->seg_bits) std::free(b);
    std::free(s->pages);
    std::free(s);
}

// Returns the document's hash once its history file exists, and 0 otherwise. A failure to replace
// the latest file or to extend the addendum is only printed. The snapshot still belongs to the
// caller.
uint64_t write_and_commit_snapshot(const OverlaySnapshot* s, const char* reason) {
    if (!s) return 0;
    const std::string doc = document(*s);
    char tmp[CAPTURE_PATH_MAX + 64];
    // Process id and sequence make the name unique, so commits running at the same time don't
    // write to the same file.
    std::snprintf(tmp, sizeof tmp, "%s.%lu.%llu.tmp", s_path, (unsigned long)::getpid(), (unsigned long long)s->sequence);
    if (!write_synced(tmp, doc.data(), doc.size())) {
        std::remove(tmp);
        return 0;
    }
    std::string back;
    // The file is read back and compared with the document before it counts as saved. A hash of 0
    // is treated as failure, because 0 is the error result.
    const uint64_t hash = read_file(tmp, back) ? fnv(back) : 0;
    if (!hash || back != doc) {
        std::remove(tmp);
        return 0;
    }
    std::string hist_file;
    bool hist_ok = true;
    {
        std::lock_guard<std::mutex> lk(s_commit);
        const std::string dir = std::string(s_path) + ".d";
        ::mkdir(dir.c_str(), 0755);
        char name[CAPTURE_PATH_MAX + 64];
        // The hash alone doesn't prove equality. If the name exists with other contents, "-1",
        // "-2" and so on are tried; if the contents match, the existing file is reused.
        for (unsigned k = 0;; ++k) {
            if (k == 0) std::snprintf(name, sizeof name, "%s/%016llX.json", dir.c_str(), (unsigned long long)hash);
            else std::snprintf(name, sizeof name, "%s/%016llX-%u.json", dir.c_str(), (unsigned long long)hash, k);
            std::string existing;
            struct stat st;
            if (::stat(name, &st) != 0) {
                const std::string copy = std::string(name) + "." + std::to_string(::getpid()) + "." +
                                         std::to_string(s->sequence) + ".tmp";
                if (!write_synced(copy.c_str(), back.data(), back.size()) || std::rename(copy.c_str(), name) != 0) {
                    std::remove(copy.c_str());
                    std::printf("quenvar: ERROR: additive capture history write failed: %s\n", name);
                    hist_ok = false;
                }
                break;
            }
            if (read_file(name, existing) && existing == back) break;
        }
        hist_file = name;
        // Snapshots may finish out of order. When number 7 is already in place, number 5 keeps its
        // history file but doesn't replace the latest capture.
        if (s->sequence >= s_latest_committed) {
            if (std::rename(tmp, s_path) != 0) {
                std::remove(tmp);
                std::printf("quenvar: ERROR: latest capture write failed: %s\n", s_path);
            } else {
                s_latest_committed = s->sequence;
            }
        } else {
            std::remove(tmp);
        }
    }
    if (!hist_ok) return 0;
    {
        std::lock_guard<std::mutex> lk(s_commit);
        record_history(hash, hist_file, back, reason);
    }
    return hash;
}

// Takes over the snapshot only when it returns 1; on 0 the caller still owns it and must write or
// free it.
int overlay_capture_queue_preserve(OverlaySnapshot* s) {
    if (!s || !start_writer()) return 0;
    std::lock_guard<std::mutex> lk(s_qmutex);
    s->next = nullptr;
    if (s_qtail) s_qtail->next = s;
    else s_qhead = s;
    s_qtail = s;
    s_qcond.notify_one();
    return 1;
}

// Must run before the transfer changes RAM, because the snapshot copies the bytes about to be
// lost.
void overlay_capture_before_dma(uint32_t address, uint32_t length) {
    if (!length || !s_enabled || !s_active) return;
    const uint32_t rs = ram_size();
    const uint32_t off = address & g_psx_ram_mask & 0x7FFFFFu;
    if (off >= rs) return;
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(off) + length, rs));
    const uint32_t p0 = off / 4096, p1 = (end - 1) / 4096;
    bool executed = false;
    // Tests whole pages, so code executed elsewhere in a touched page also counts. A transfer of
    // 0x1000 bytes to 0x11800 ends at 0x127FF and touches pages 17 and 18.
    for (uint32_t w = p0 * 32; w < (p1 + 1) * 32 && !executed; ++w) executed = g_dirty_ram_exec_pc_bitmap[w] != 0;
    if (!executed) return;
    std::vector<uint32_t> pages(dirty_ram_get_bitmap_word_count(), 0);
    capture_executed_pages(pages.data(), uint32_t(pages.size()), g_dirty_ram_exec_pc_bitmap, p0 * 4096, (p1 + 1) * 4096, 1);
    OverlaySnapshot* s = overlay_snapshot_take(pages.data());
    if (!s || !overlay_capture_queue_preserve(s)) {
        // When the writer can't start, the snapshot is written here before the DMA goes on. If
        // there was no snapshot, taking one is tried once more.
        bool ok = false;
        if (s) ok = write_and_commit_snapshot(s, "preserve-sync-fallback") != 0;
        else if (OverlaySnapshot* live = overlay_snapshot_take(pages.data())) {
            ok = write_and_commit_snapshot(live, "preserve-sync-fallback") != 0;
            overlay_snapshot_free(live);
        }
        overlay_snapshot_free(s);
        if (!ok) std::printf("quenvar: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
    }
    // Done even if preserving failed: the old execution marks describe code that is about to be
    // replaced and would otherwise be attributed to the new bytes. Neighbour pages added to the
    // snapshot keep their marks.
    dirty_ram_clear_exec_evidence(p0, p1);
}

// Writes at once on the calling thread, without the queue, and doesn't report failure to the
// caller.
void overlay_capture_write_json(void) {
    OverlaySnapshot* s = overlay_snapshot_take(nullptr);
    if (!s) return;
    write_and_commit_snapshot(s, "shutdown-or-manual");
    overlay_snapshot_free(s);
}

int overlay_capture_count(void) { return int(s_windows.size()); }

// Computes the CRC of a zero-filled region with the stored windows laid over it, later ones on
// top. Windows starting below address are left out entirely, and long ones are clipped: in a
// region of 0x100 bytes, a window at offset 0xF0 with length 0x40 gives 0x10 bytes. Returns 0 if
// the buffer can't be allocated.
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size) {
    std::vector<uint8_t> buf;
    try {
        buf.assign(size, 0);
    } catch (...) {
        return 0;
    }
    for (const Window& w : s_windows) {
        if (w.addr < address || w.addr - address >= size) continue;
        const uint32_t at = w.addr - address, n = std::min<uint32_t>(w.len, size - at);
        std::memcpy(buf.data() + at, w.bytes.data(), n);
    }
    return crc32_compute(buf.data(), buf.size());
}

void overlay_capture_wait_pending(void) {
    // Runs before the stop is requested, so whatever it queues is still drained below.
    if (overlay_autocapture_finish_for_shutdown) overlay_autocapture_finish_for_shutdown();
    if (!s_writer_running) return;
    {
        std::lock_guard<std::mutex> lk(s_qmutex);
        s_qstop = true;
        s_qcond.notify_one();
    }
    // Returns only when the queue is empty. Snapshots that keep failing can't block it for good,
    // since the writer drops them after the shutdown retry limit.
    s_writer.join();
    s_writer_running = false;
}

}  // extern "C"
