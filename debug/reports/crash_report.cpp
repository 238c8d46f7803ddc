// The fatal stop, the run report, the freeze dump and the signal and exit handlers. Report buffers
// are static so that writing a report after a fault needs no allocation. Both files are written to
// a temporary beside their final name and renamed over it, so a crash during the write never leaves
// a half report behind.
//
// A stop signal (SIGINT, SIGTERM, SIGUSR1) is only recorded by its handler, which may have
// interrupted anything, the allocator included; the run sees the record at its next VBlank and ends
// as a run does. A watchdog thread, woken through a pipe, ends the process itself when that has not
// happened within a few seconds (a run blocked outside the guest).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "core/bios/kernel_report.h"
#include "core/timing/clock.h"
#include "core/generated/dispatch.h"
#include "core/fntrace.h"
#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "debug/recorders/frame_recording.h"
#include "debug/recorders/hot_hooks.h"
#include "debug/reports/fatal_halt.h"
#include "debug/reports/report_file.h"
#include "debug/server/debug_server.h"

extern "C" {
const char* psx_program_version(void);
// Null until the first fatal stop or crash and kept from then on. The exit handler and the stop
// watchdog write no run report once it is set, so the report of the cause is not replaced by one
// about the exit.
const char* g_psx_fatal_reason = nullptr;

// The fatal stop is reached from the core, so it links into programs that have no presenter, serial
// port or frame history: what it reads of those is taken only when present.
uint64_t debug_history_count(void) __attribute__((weak));
FrameHistoryRecord* debug_frame_history(void) __attribute__((weak));
const FrameHistoryRecord* debug_frame_find(uint64_t f, int* mismatch) __attribute__((weak));
void sio_get_freeze_diag(int32_t*, int32_t*, uint32_t*, uint32_t*, int*) __attribute__((weak));
uint32_t sio_get_mc_max_state(void) __attribute__((weak));
uint32_t sio_get_tx_writes(void) __attribute__((weak));
int stack_profile_json(char* buf, int size) __attribute__((weak));
int ce_profile_json(char* buf, int size) __attribute__((weak));
extern int32_t g_present_vsync_disabled __attribute__((weak));
extern int32_t g_present_slow_count __attribute__((weak));
extern uint64_t g_dirty_ram_unsupported_midblock __attribute__((weak));
extern uint32_t g_dirty_ram_last_unsupported_entry __attribute__((weak));
extern uint32_t g_dirty_ram_last_unsupported_entry_ra __attribute__((weak));
extern uint32_t g_dirty_ram_last_unsupported_entry_sp __attribute__((weak));
extern uint32_t g_dirty_ram_last_unsupported_insns __attribute__((weak));
extern uint32_t g_dirty_ram_last_unsupported_pc __attribute__((weak));
extern uint32_t g_dirty_ram_last_unsupported_insn __attribute__((weak));
extern const char* g_dirty_ram_last_unsupported_reason __attribute__((weak));
extern uint64_t g_dirty_pump_count __attribute__((weak));
extern uint64_t g_dirty_pump_max_gap_insns __attribute__((weak));
extern uint64_t g_dirty_ram_blocks_run __attribute__((weak));
uint64_t psx_segment_miss_total(void) __attribute__((weak));
uint32_t psx_segment_miss_unique(void) __attribute__((weak));
int psx_segment_miss_summary(uint32_t* addresses, uint32_t* homes, uint64_t* counts, uint32_t* kinds, int max) __attribute__((weak));
const char* psx_segment_miss_kind_name(uint32_t kind) __attribute__((weak));
}

// A weak variable that nothing defines has a null address, so the address is tested before the
// value is read; reading it directly would fault. Weak functions are tested by name at their calls
// for the same reason.
#define WEAK_VALUE(name, fallback) (&(name) ? (name) : (fallback))

namespace {

constexpr size_t kRunReportMax = 8u << 20;
// Bytes per peek. The freeze dump's own peek copies into a 64-byte array, so none of these may
// grow past 64 unless that array grows too.
constexpr int kRamPeekRa = 64, kRamPeekS0 = 48, kRamPeekJal = 64, kRamPeekOverlay = 64;

const char* s_exit_origin = "unknown";
// Shared by all run reports. The exit handler and the watchdog claim s_final_report_taken before
// they format into it, so they do not fill it at the same time.
char s_report[kRunReportMax];
char s_fatal_text[512];
char s_backend[32] = "psx-runtime";
// Part of the dump's file name, so two dumps in the same second get different names.
uint32_t s_dump_seq = 0;
std::atomic<int> s_dump_in_progress{0};
// Stays set, unlike s_dump_in_progress, so a fatal stop followed by a crash signal leaves one
// fatal dump.
bool s_fatal_dump_done = false;
char s_cpu_area[6144];
int s_wedge_paused = 0;

// Appends into a bounded buffer; the text never passes the buffer's end.
struct Out {
    char* buf;
    size_t cap;
    size_t len = 0;
    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (len + 1 >= cap) return;
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(buf + len, cap - len, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length the text would have had, so len grows only by what was
        // stored. With cap 10 and len 4, a text of 8 stores 5 characters and len becomes 9; later
        // calls then return at once.
        if (n > 0) len += std::min(static_cast<size_t>(n), cap - 1 - len);
    }
};

// A backslash before quotes and backslashes; control characters dropped (or made spaces).
void escape(const char* in, char* out, size_t cap, bool spaces_for_controls) {
    size_t o = 0;
    // Keeps room for a two-character escape and the terminator: with cap 8 the loop stops once 6
    // characters are written. A null input gives an empty string.
    for (const char* p = in ? in : ""; *p && o + 2 < cap; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out[o++] = '\\';
            out[o++] = static_cast<char>(c);
        } else if (c < 0x20 || (spaces_for_controls && c < '!')) {
            // Without the flag control characters vanish, so a text made only of newlines comes
            // out empty.
            if (spaces_for_controls) out[o++] = ' ';
        } else {
            out[o++] = static_cast<char>(c);
        }
    }
    out[o] = '\0';
}

// A peek reads the scratchpad or RAM and stops at their ends; anything else has length 0.
int peek_bytes(uint32_t addr, int want, uint8_t* out) {
    // Drops the segment bits, so 0x80165000 and 0xA0165000 both read physical 0x00165000.
    uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys >= 0x1F800000u && phys < 0x1F800400u) {
        const uint8_t* sp = memory_get_scratchpad_ptr();
        if (!sp) return 0;
        // A read near the end is shortened: 0x1F8003F0 leaves 16 bytes, so a want of 64 returns
        // 16. The caller's buffer must hold want bytes.
        int n = std::min<int>(want, static_cast<int>(0x1F800400u - phys));
        std::memcpy(out, sp + (phys - 0x1F800000u), static_cast<size_t>(n));
        return n;
    }
    if (phys < 0x800000u && g_psx_ram) {
        // RAM repeats through the first 8 MB, so the address is first reduced to an offset; the
        // copy then stops at the end of RAM and does not wrap to its start.
        uint32_t off = phys & g_psx_ram_mask;
        int n = std::min<int>(want, static_cast<int>(g_psx_ram_size - off));
        std::memcpy(out, g_psx_ram + off, static_cast<size_t>(n));
        return n;
    }
    return 0;
}

// An unreadable address still yields its key, with len 0 and empty hex, so the JSON keeps its
// shape. want must stay within the 1024 bytes of the local array.
void put_peek(Out& o, const char* lead, const char* name, uint32_t addr, int want) {
    uint8_t bytes[1024];
    int n = peek_bytes(addr, want, bytes);
    o.put("%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", lead, name, addr, n);
    for (int i = 0; i < n; ++i) o.put("%02x", bytes[i]);
    o.put("\"}");
}

// Finds the function called just before ra. A MIPS jump-and-link returns past its delay slot, so
// the jump sits at ra - 8. Another kind of instruction there, such as jalr, gives 0, which the
// callers take as no target.
uint32_t jal_target(uint32_t ra) {
    if (ra < 8) return 0;
    uint8_t w[4];
    if (peek_bytes((ra & ~3u) - 8, 4, w) != 4) return 0;
    // Guest words are little-endian, so the bytes are joined low byte first, whatever the host's
    // own order.
    uint32_t insn = static_cast<uint32_t>(w[0]) | w[1] << 8 | w[2] << 16 | static_cast<uint32_t>(w[3]) << 24;
    // The top byte holds the six opcode bits and the two highest target bits: 0x08 to 0x0B is j,
    // 0x0C to 0x0F is jal.
    uint32_t top = insn >> 24;
    if (top < 0x08 || top > 0x0F) return 0;
    // The 26-bit field counts words within the jump's 256 MB region. With ra 0x80010008 and the
    // word 0x0C004000 the field is 0x4000, which gives 0x80010000.
    return (((ra & ~3u) - 8) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
}

// Starts 32 bytes early, so the 64-byte window shows code on both sides of the return address: ra
// 0x80010008 gives 0x8000FFE8. Small values are only aligned, since subtracting would wrap below
// zero.
uint32_t ra_peek_base(uint32_t ra) { return ra < 32 ? (ra & ~3u) : (ra & ~3u) - 32; }
// Here 16 bytes come before the pointer, which leaves about 32 of the 48 from s0 on.
uint32_t s0_peek_base(uint32_t s0) { return s0 < 16 ? (s0 & ~3u) : (s0 & ~3u) - 16; }

void put_ram_peeks(Out& o, const CPUState* cpu) {
    // Registers 31 and 16 are ra and s0. Without a CPU both count as 0, and the two peeks then
    // look at the start of RAM.
    uint32_t ra = cpu ? cpu->gpr[31] : 0, s0 = cpu ? cpu->gpr[16] : 0;
    o.put("  \"ram_peeks\": {");
    put_peek(o, "", "ra", ra_peek_base(ra), kRamPeekRa);
    put_peek(o, ",", "s0", s0_peek_base(s0), kRamPeekS0);
    uint32_t jt = jal_target(ra);
    if (jt) put_peek(o, ",", "jal_target", jt, kRamPeekJal);
    else o.put(",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    put_peek(o, ",", "overlay_80165000", 0x80165000u, kRamPeekOverlay);
    const uint8_t* sp = memory_get_scratchpad_ptr();
    // The length and the loop depend on the same pointer, so without a scratchpad the entry has
    // len 0 and no digits.
    o.put(",\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":%d,\"hex\":\"", sp ? 1024 : 0);
    for (int i = 0; sp && i < 1024; ++i) o.put("%02x", sp[i]);
    o.put("\"}},\n");
}

// There is one run report file and the last writer wins; the checks of g_psx_fatal_reason and
// s_final_report_taken at the callers decide which one that is.
void write_run_report(const char* reason, bool to_disk = true) {
    size_t n = psx_crash_trace_format(reason, s_report, sizeof s_report);
    debug_report::write_whole("psx_last_run_report.json", s_report, n, to_disk);
}

void crash_handler(int sig) {
    // Static because g_psx_fatal_reason may point at it from here on, also after this function's
    // frame is gone.
    static char reason[32];
    std::snprintf(reason, sizeof reason, "signal_%d", sig);
    write_run_report(reason);
    // A fatal stop that came first keeps its reason here, although the run report just written
    // names the signal.
    if (!g_psx_fatal_reason) g_psx_fatal_reason = reason;
    freeze_heartbeat_fatal_dump(reason);
    // With the default action restored, raising the signal again makes the process die from it, so
    // a parent process sees the true cause of death.
    signal(sig, SIG_DFL);
    raise(sig);
}

constexpr int kStopGraceMs = 3000;  // then the watchdog ends the process (and at most 1 s later, _exit)

// A type the language lets a handler write. The first signal's number stays; later ones do not
// change it.
volatile sig_atomic_t s_stop_signal = 0;
std::atomic<bool> s_final_report_taken{false};  // the exit's run report: by the exit handlers or the watchdog
// Set once the exit handler's write has returned; the watchdog waits for it rather than end the
// process in the middle of the write.
std::atomic<bool> s_final_report_written{false};
// -1 means no pipe: the handler then only records the signal.
int s_stop_pipe[2] = {-1, -1};

const char* stop_origin(int sig) {
    return sig == SIGINT ? "signal_sigint" : sig == SIGTERM ? "signal_sigterm" : "signal_soft";
}

// Async-signal-safe: a flag and one byte into a non-blocking pipe.
void stop_signal_handler(int sig) {
    // The write below may change errno, and the interrupted code may be just about to read it.
    const int saved = errno;
    if (!s_stop_signal) s_stop_signal = sig;
    if (s_stop_pipe[1] >= 0) {
        const char byte = 1;
        (void)!::write(s_stop_pipe[1], &byte, 1);
    }
    errno = saved;
}

// _exit skips the exit handlers and the flushing of streams, either of which could block again.
void forced_exit_now(int) { ::_exit(0); }

// Waits for a stop signal, then gives the run kStopGraceMs to end by itself. A process still alive
// after that is blocked where no VBlank comes: it ends here, with what can be written of its
// reports, and an alarm ends it regardless should that writing hang.
void stop_watchdog() {
    char byte;
    for (;;) {
        const ssize_t n = ::read(s_stop_pipe[0], &byte, 1);
        if (n == 1 && s_stop_signal) break;
        // An interrupted read is tried again. Another error ends the watchdog, which leaves the
        // check at VBlank as the way to stop.
        if (n < 0 && errno != EINTR) return;
    }
    // Set before the grace period, so a report the run writes while it ends by itself already
    // names the signal.
    psx_crash_trace_set_exit_origin(stop_origin(s_stop_signal));
    std::this_thread::sleep_for(std::chrono::milliseconds(kStopGraceMs));
    struct sigaction alarm_action{};
    alarm_action.sa_handler = forced_exit_now;
    sigemptyset(&alarm_action.sa_mask);
    // Installed before the alarm is armed: the default action of SIGALRM would end the process
    // with a signal status instead of exit code 0.
    sigaction(SIGALRM, &alarm_action, nullptr);
    alarm(1);
    std::fprintf(stderr, "quenvar: the run did not end within %d ms of the stop signal; ending it now\n", kStopGraceMs);
    // The report first and not waited onto the disk: on a disk busy with other writers a sync alone
    // can outlast the alarm and leave only the temporary. When the exit handlers are writing it,
    // their write is let finish (the alarm still bounds the wait).
    if (!g_psx_fatal_reason) {
        // The exchange lets one thread win. Either this one writes the report, or the exit handler
        // has claimed it and the loop below waits for it.
        if (!s_final_report_taken.exchange(true)) write_run_report("stop_forced", false);
        else
            while (!s_final_report_written.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Tested first because the hook may be absent, and called after the report so that a hang in
    // it does not cost the report.
    if (psx_stop_last_resort) psx_stop_last_resort();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

void start_stop_watchdog() {
    // A repeated call finds the pipe and returns, so there is at most one watchdog.
    if (s_stop_pipe[0] >= 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    // Both ends are stored before the thread starts, because it reads from s_stop_pipe[0] at once.
    // Only the write end is non-blocking: the handler must not wait on a full pipe, while the
    // watchdog is meant to sleep in its read.
    s_stop_pipe[0] = fds[0];
    s_stop_pipe[1] = fds[1];
    try {
        // std::thread throws when no thread can be created; the run then goes on without a
        // watchdog.
        std::thread(stop_watchdog).detach();
    } catch (...) {
    }
}

void exit_handler() {
    // A fatal stop that ends in exit also comes through here, and its report must stand. The
    // exchange also keeps this report out when the watchdog has already begun one.
    if (!g_psx_fatal_reason && !s_final_report_taken.exchange(true)) {
        // After a stop signal the watchdog's deadline runs: the report is not waited onto the disk.
        write_run_report("atexit", s_stop_signal == 0);
        s_final_report_written.store(true);
    }
}

// Class 1 has its own flag; the other classes share the general one.
bool policy_class_done(const FreezeDumpPolicy* p, uint32_t cls) { return cls == 1 ? p->class1_done : p->general_done; }

}  // namespace

extern "C" {

// Builds the report in one pass and returns its length without the terminator, or 0 without a
// buffer. Each section but the last ends with a comma, so a new one belongs before
// dirty_block_tail. With too small a cap the text is cut and no longer parses as JSON.
size_t psx_crash_trace_format(const char* reason, char* out, size_t cap) {
    if (!out || cap == 0) return 0;
    Out o{out, cap};
    out[0] = '\0';
    char why[384];
    escape(reason && *reason ? reason : "(unknown)", why, sizeof why, false);
    // A reason made only of control characters is empty after escaping, so the result is tested
    // again.
    if (!why[0]) std::snprintf(why, sizeof why, "(unknown)");
    char stamp[32];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    char build[128];
    std::snprintf(build, sizeof build, "%s %s", psx_program_version(), __DATE__);
    // Two tests: the weak variable must exist, and the pointer it holds must be set.
    const char* unsupported_reason = &g_dirty_ram_last_unsupported_reason && g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "(none)";
    char unsupported[256];
    escape(unsupported_reason, unsupported, sizeof unsupported, false);
    o.put("{\n  \"reason\": \"%s\",\n  \"exit_origin\": \"%s\",\n  \"autocompile_degraded\": %d,\n  \"autocompile_degraded_reason\": \"%s\",\n"
          "  \"build\": \"%s\",\n  \"timestamp\": \"%s\",\n  \"frame\": %llu,\n  \"dispatch_depth\": %d,\n  \"last_func_addr\": \"0x%08X\",\n"
          "  \"last_store_pc\": \"0x%08X\",\n  \"interp_unsupported\": {\n    \"midblock_count\": %llu,\n    \"pc\": \"0x%08X\",\n"
          "    \"insn\": \"0x%08X\",\n    \"reason\": \"%s\",\n    \"block_entry\": \"0x%08X\",\n    \"entry_ra\": \"0x%08X\",\n"
          "    \"entry_sp\": \"0x%08X\",\n    \"insns_into_block\": %u\n  },\n",
          why, s_exit_origin, 0, "", build, stamp, static_cast<unsigned long long>(s_frame_count), g_psx_dispatch_depth,
          g_debug_current_func_addr, g_debug_last_store_pc, static_cast<unsigned long long>(WEAK_VALUE(g_dirty_ram_unsupported_midblock, 0)),
          WEAK_VALUE(g_dirty_ram_last_unsupported_pc, 0), WEAK_VALUE(g_dirty_ram_last_unsupported_insn, 0), unsupported, WEAK_VALUE(g_dirty_ram_last_unsupported_entry, 0),
          WEAK_VALUE(g_dirty_ram_last_unsupported_entry_ra, 0), WEAK_VALUE(g_dirty_ram_last_unsupported_entry_sp, 0), WEAK_VALUE(g_dirty_ram_last_unsupported_insns, 0));
    const CPUState* cpu = debug_cpu_ptr;
    if (cpu) {
        // Registers 12, 13 and 14 of cop0 are the status, the cause and the exception address. A
        // status of 0x00000401 prints iec 1 from bit 0 and im2 1 from bit 10.
        uint32_t sr = cpu->cop0[12];
        o.put("  \"cpu\": {\n    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n    \"sr\": \"0x%08X\",\n"
              "    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n    \"iec\": %u,\n    \"im2\": %u,\n    \"gpr\": [",
              cpu->pc, cpu->hi, cpu->lo, sr, cpu->cop0[13], cpu->cop0[14], sr & 1u, (sr >> 10) & 1u);
        for (int i = 0; i < 32; ++i) o.put("%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]);
        o.put("]\n  },\n");
    } else {
        o.put("  \"cpu\": null,\n");
    }
    put_ram_peeks(o, cpu);
    // No overlay loader runs in this build; netplay never resimulates.
    o.put("  \"overlay_loader\": {\n    \"inprogress\": \"0x%08X\",\n    \"load_freeze\": %d,\n    \"resimulating\": %d,\n"
          "    \"loads_allowed\": %d,\n    \"active\": %d,\n    \"valid_count\": %d,\n    \"registered\": %d,\n"
          "    \"regions_checked\": %d,\n    \"last_crc\": \"0x%08X\",\n    \"last_file_found\": %d,\n    \"loads\": %u,\n"
          "    \"invalidations\": %u,\n    \"revalidations\": %u,\n    \"stale_blocked\": %llu,\n    \"disp_native\": %llu,\n"
          "    \"disp_interp\": %llu\n  },\n",
          0u, 0, 0, 1, 0, 0, 0, 0, 0u, 0, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    uint64_t tail = g_disp_tail_seq;
    // Lists up to 64 dispatch targets, oldest first. After 100 dispatches the loop reads sequence
    // numbers 36 to 99, each reduced by the ring's size.
    int recent = static_cast<int>(tail < 64 ? tail : 64);
    o.put("  \"recursion_func\": \"0x%08X\",\n  \"recent_fn\": {\n    \"total\": %u,\n    \"count\": %d,\n    \"addrs\": [", 0u,
          static_cast<unsigned>(tail), recent);
    for (int i = 0; i < recent; ++i)
        o.put("%s\"0x%08X\"", i ? "," : "", g_disp_tail[(tail - static_cast<uint64_t>(recent) + static_cast<uint64_t>(i)) % PSX_DISPATCH_TAIL_SIZE].target);
    o.put("]\n  },\n");
    // The two profile writers use this buffer in turn, which works because put copies the text
    // into the report before the next call.
    static char fragment[24 * 1024];
    // A missing writer or a result of 0 leaves the key out altogether.
    if (stack_profile_json && stack_profile_json(fragment, sizeof fragment) > 0) o.put("  \"stack_profile\": %s,\n", fragment);
    if (ce_profile_json && ce_profile_json(fragment, sizeof fragment) > 0) o.put("  \"ce_profile\": %s,\n", fragment);
    o.put("  \"dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"addrs\": []\n  },\n",
          static_cast<unsigned long long>(crash_trace_dispatch_seq_get()), 0);
    uint64_t useq = crash_trace_unknown_seq_get();
    // With 120 records so far, the loop asks for sequence numbers 70 to 119.
    int ucount = static_cast<int>(useq < 50 ? useq : 50);
    o.put("  \"unknown_dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": [", static_cast<unsigned long long>(useq),
          ucount);
    for (int i = 0; i < ucount; ++i) {
        // Zeroed for each entry, so a field the getter leaves alone prints as 0 and not as a value
        // of the entry before.
        UnknownDispatchRecord r{};
        crash_trace_unknown_get(&r, static_cast<unsigned>(useq - static_cast<uint64_t>(ucount) + static_cast<uint64_t>(i)));
        o.put("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
              i ? "," : "", static_cast<unsigned long long>(r.seq), r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
    }
    o.put("]\n  },\n");
    o.put("  \"segment_misses\": {\n    \"total\": %llu,\n    \"unique\": %u,\n    \"top\": [",
          static_cast<unsigned long long>(psx_segment_miss_total ? psx_segment_miss_total() : 0),
          psx_segment_miss_unique ? psx_segment_miss_unique() : 0u);
    static uint32_t miss_pc[50], miss_home[50], miss_kind[50];
    static uint64_t miss_count[50];
    // Both functions must be present because each row prints the name of its kind; otherwise the
    // list stays empty. The limit of 50 is the length of the four arrays and must change with
    // them.
    int misses = psx_segment_miss_summary && psx_segment_miss_kind_name ? psx_segment_miss_summary(miss_pc, miss_home, miss_count, miss_kind, 50) : 0;
    for (int i = 0; i < misses; ++i)
        o.put("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", miss_pc[i], miss_home[i],
              static_cast<unsigned long long>(miss_count[i]), psx_segment_miss_kind_name(miss_kind[i]));
    o.put("]\n  },\n");
    o.put("  \"dirty_block_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": []\n  }\n}\n",
          static_cast<unsigned long long>(WEAK_VALUE(g_dirty_ram_blocks_run, 0)), 0);
    return o.len;
}

void psx_crash_trace_dump(const char* reason) { write_run_report(reason); }

// Keeps the pointer and not a copy, so the text must live as long as the program, as a string
// literal does. Null leaves the former origin in place.
void psx_crash_trace_set_exit_origin(const char* origin) {
    if (origin) s_exit_origin = origin;
}
const char* psx_crash_trace_exit_origin(void) { return s_exit_origin; }

// Returns the signal's number, or 0 while none has come. Nothing clears the record, so repeated
// calls give the same answer.
int psx_stop_requested(void) {
    const int sig = s_stop_signal;
    if (sig) psx_crash_trace_set_exit_origin(stop_origin(sig));
    return sig;
}

void psx_crash_trace_install_handlers(void) {
    struct sigaction crash{};
    crash.sa_handler = crash_handler;
    sigemptyset(&crash.sa_mask);
    sigaction(SIGSEGV, &crash, nullptr);
    sigaction(SIGABRT, &crash, nullptr);
    // Comes before the soft handlers are installed, so that a stop signal finds the pipe ready and
    // can wake the watchdog.
    start_stop_watchdog();
    struct sigaction soft{};
    soft.sa_handler = stop_signal_handler;
    sigemptyset(&soft.sa_mask);
    // Calls that can be resumed, such as a blocking read from a pipe, go on after a stop signal
    // instead of failing with EINTR.
    soft.sa_flags = SA_RESTART;
    sigaction(SIGINT, &soft, nullptr);
    sigaction(SIGTERM, &soft, nullptr);
    sigaction(SIGUSR1, &soft, nullptr);
    static bool registered = false;
    // atexit adds an entry at each registration, so the flag keeps repeated installs from stacking
    // the handler.
    if (!registered) std::atexit(exit_handler);
    registered = true;
}

const char* psx_fatal_reason(void) { return g_psx_fatal_reason; }

// Does not return: it ends in exit or in the polling loop. Only the first fatal message gets
// reports; a later one is printed and nothing more.
void psx_fatal_halt(const char* message) {
    const char* text = message ? message : "(fatal)";
    psx_bios_kernel_tty_drain();  // the kernel's last words come before the stop
    if (!g_psx_fatal_reason) {
        // Copied because the message may live in a caller's temporary buffer; the copy is cut at
        // 511 characters. The reason is set before the reports are written, so a crash during the
        // writing does not replace it.
        std::snprintf(s_fatal_text, sizeof s_fatal_text, "%s", text);
        g_psx_fatal_reason = s_fatal_text;
        // The short crash note beside the full report, for players and for tools that read it.
        if (FILE* f = std::fopen("psx_crash.txt", "w")) {
            // The note gets the full message, not the shortened copy.
            std::fputs(text, f);
            std::fputc('\n', f);
            std::fclose(f);
        }
        write_run_report(g_psx_fatal_reason);
        freeze_heartbeat_fatal_dump(g_psx_fatal_reason);
    }
    std::fprintf(stderr, "quenvar: FATAL: %s\n", text);
    std::fflush(stdout);
    std::fflush(stderr);
    int listening = 0, port = 0;
    debug_server_get_status(&listening, &port, nullptr);
    // exit runs exit_handler, which finds the fatal reason set and leaves the report just written
    // in place.
    if (!listening) std::exit(1);
    std::fprintf(stderr, "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem ring queries.\n",
                 text, port);
    std::fflush(stderr);
    for (;;) {
        // Keeps answering queries about once a millisecond while the guest stands still. The loop
        // has no end of its own; after a stop signal the watchdog ends the process when its grace
        // period is over.
        debug_server_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int freeze_dump_format_path(char* buf, size_t size, const char* backend, int64_t epoch, unsigned sequence) {
    if (!buf || size == 0 || !backend) return 0;
    int n = std::snprintf(buf, size, "psx_freeze_dump_%s_%lld_%u.json", backend, static_cast<long long>(epoch), sequence);
    // snprintf returns the full length, so a name that was cut counts as failure. Backend
    // psx-runtime, epoch 1000 and sequence 2 give psx_freeze_dump_psx-runtime_1000_2.json.
    return n >= 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

void freeze_heartbeat_start(const char* backend) {
    // A null or empty name keeps the former one. The name goes into the dump's file name and its
    // backend field, cut at 31 characters.
    if (!backend || !*backend) return;
    std::snprintf(s_backend, sizeof s_backend, "%s", backend);
}

int freeze_heartbeat_set_paused(int paused) {
    s_wedge_paused = paused ? 1 : 0;
    return s_wedge_paused;
}

int debug_server_freeze_dump_frame_history_json(FILE* f, int n) {
    if (!f) return 0;
    // All three functions are needed. Otherwise an empty array is written, because the caller has
    // already put out the key and a value must follow.
    if (!debug_history_count || !debug_frame_history || !debug_frame_find) return std::fputs("[]", f);
    uint64_t count = debug_history_count();
    if (!debug_frame_history() || count == 0 || n <= 0) return std::fputs("[]", f);
    // Takes the newest frames, limited by the request, the frames counted and the size of the
    // history. With n 3600 and a count of 100, in a history that holds them, the loop covers
    // frames 0 to 99.
    uint64_t want = std::min<uint64_t>({static_cast<uint64_t>(n), count, uint64_t{DEBUG_FRAME_HISTORY}});
    std::fputs("[", f);
    bool first = true;
    for (uint64_t fr = count - want; fr < count; ++fr) {
        // A frame without a record is skipped, which is why first and not the loop counter decides
        // about the comma.
        const FrameHistoryRecord* h = debug_frame_find(fr, nullptr);
        if (!h) continue;
        // The display fields pass through uint16_t, so a negative value prints as its 16-bit
        // pattern, -1 as 65535, and is not widened to 32 bits.
        std::fprintf(f,
                         "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                         "\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,"
                         "\"total_dispatches\":%llu,\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                         first ? "" : ",", h->frame, h->verify, h->sr, h->cause, h->epc, h->i_stat, h->i_mask, h->pad_buttons,
                         h->sio_stat, h->sio_ctrl, h->dispatch_count, static_cast<unsigned long long>(h->total_dispatches),
                         static_cast<unsigned>(static_cast<uint16_t>(h->disp_x)), static_cast<unsigned>(static_cast<uint16_t>(h->disp_y)),
                         static_cast<unsigned>(static_cast<uint16_t>(h->disp_w)), static_cast<unsigned>(static_cast<uint16_t>(h->disp_h)),
                         h->disp_disabled, h->last_func);
        first = false;
    }
    return std::fputs("]", f);
}

// The interpreter keeps no dirty-block record in this build.
int debug_server_freeze_dump_dirty_block_json(FILE* f, int) { return f ? std::fputs("[]", f) : 0; }
// The empty array gives the section's key a valid value, and the common signature lets the section
// table call these functions in the same way as the frame history.
int debug_server_freeze_dump_wtrace_all_json(FILE* f, int) { return f ? std::fputs("[]", f) : 0; }
int debug_server_freeze_dump_wtrace_json(FILE* f, int) { return f ? std::fputs("[]", f) : 0; }
int debug_server_freeze_dump_sio_pc_json(FILE* f, int) { return f ? std::fputs("[]", f) : 0; }
int debug_server_freeze_dump_thread_trace_json(FILE* f, int) { return f ? std::fputs("[]", f) : 0; }
int debug_server_freeze_dump_restore_trace_json(FILE* f, int) { return f ? std::fputs("[]", f) : 0; }
int debug_server_freeze_dump_fn_entry_json(FILE* f, int) { return f ? std::fputs("[]", f) : 0; }

void freeze_heartbeat_fatal_dump(const char*) {
    if (s_fatal_dump_done) return;
    uint64_t total_checks = 0, cooldown = 0, entries = 0, reentry = 0;
    uint32_t dispatches = 0, in_exc = 0;
    psx_get_freeze_diag(&total_checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
    int32_t pending = 0, countdown = 0;
    uint32_t sstat = 0, sctrl = 0;
    int card = 0;
    if (sio_get_freeze_diag) sio_get_freeze_diag(&pending, &countdown, &sstat, &sctrl, &card);
    int64_t epoch = static_cast<int64_t>(std::time(nullptr));
    if (s_dump_in_progress.exchange(1)) return;
    // Set once this call owns the dump but before the file is opened, so a failed open is not
    // tried again.
    s_fatal_dump_done = true;
    char path[128];
    debug_report::PendingFile pf;
    if (!freeze_dump_format_path(path, sizeof path, s_backend, epoch, s_dump_seq++) || !debug_report::open(pf, path)) {
        s_dump_in_progress = 0;
        return;
    }
    static char iobuf[64 * 1024];
    FILE* f = pf.file;
    // The buffer has to be set before the first write and outlive the stream, hence static; stdio
    // then need not allocate one.
    setvbuf(f, iobuf, _IOFBF, sizeof iobuf);
    // The arguments follow the keys in order, so a new key needs its argument at the same place.
    // Absent weak symbols print as 0, and sio_stat and sio_ctrl keep only their low 16 bits.
    std::fprintf(f,
                 "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
                 "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n"
                 "  \"in_exception\":%d,\n  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n  \"sio_stat\":\"0x%04X\",\n"
                 "  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n"
                 "  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n"
                 "  \"dirty_pump_max_gap_insns\":%llu,\n  \"dirty_pump_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n"
                 "  \"tcp_clients_dropped\":%u,\n  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n"
                 "  \"bail_anomaly\":%llu,\n  \"present_slow_count\":%u,\n  \"present_vsync_disabled\":%d,\n  \"wedge_kind\":%u,\n"
                 "  \"wedge_kind_name\":\"%s\",\n  \"caps\":{\"wtrace_all\":%u,\"wtrace\":%u,\"frames\":%u,\"sio_pc\":%u,\"thread\":%u,"
                 "\"restore\":%u,\"fn_entry\":%u,\"dirty_block\":%u},\n",
                 s_backend, static_cast<long long>(epoch), static_cast<unsigned long long>(s_frame_count),
                 static_cast<unsigned long long>(psx_get_cycle_count()), g_debug_current_func_addr, g_debug_last_store_pc,
                 static_cast<unsigned long long>(total_checks), dispatches, static_cast<int>(in_exc), static_cast<unsigned long long>(entries),
                 static_cast<unsigned long long>(reentry), sstat & 0xFFFFu, sctrl & 0xFFFFu, card, i_stat, i_mask,
                 sio_get_mc_max_state ? static_cast<int>(sio_get_mc_max_state()) : 0,
                 sio_get_tx_writes ? static_cast<int>(sio_get_tx_writes()) : 0,
                 static_cast<unsigned long long>(WEAK_VALUE(g_dirty_ram_blocks_run, 0)), 0ull, static_cast<unsigned long long>(WEAK_VALUE(g_dirty_pump_max_gap_insns, 0)),
                 static_cast<unsigned long long>(WEAK_VALUE(g_dirty_pump_count, 0)), static_cast<unsigned long long>(debug_server_get_tcp_stall_ms()),
                 static_cast<unsigned>(debug_server_get_tcp_drops()), static_cast<unsigned long long>(g_psx_bail_first),
                 static_cast<unsigned long long>(g_psx_bail_resolved), static_cast<unsigned long long>(g_psx_bail_flattened), 0ull,
                 static_cast<unsigned>(WEAK_VALUE(g_present_slow_count, 0)), WEAK_VALUE(g_present_vsync_disabled, 0), 4u, "fatal", 262144u, 65536u, 3600u, 65536u,
                 65536u, 65536u, 65536u, 262144u);
    std::fputs("  \"heartbeat_ring\":[\n  ],\n", f);
    struct Section {
        const char* key;
        // Must put out exactly one JSON value, since the loop below adds the key before it and the
        // comma after it.
        int (*write)(FILE*, int);
        int n;
    } sections[] = {{"wtrace_all", debug_server_freeze_dump_wtrace_all_json, 0},
                    {"wtrace", debug_server_freeze_dump_wtrace_json, 0},
                    {"frame_history", debug_server_freeze_dump_frame_history_json, 3600},
                    {"sio_pc_trace", debug_server_freeze_dump_sio_pc_json, 0},
                    {"thread_trace", debug_server_freeze_dump_thread_trace_json, 0},
                    {"restore_trace", debug_server_freeze_dump_restore_trace_json, 0},
                    {"fn_entry", debug_server_freeze_dump_fn_entry_json, 0},
                    {"dirty_block", debug_server_freeze_dump_dirty_block_json, 262144}};
    for (const Section& s : sections) {
        std::fprintf(f, "  \"%s\":", s.key);
        s.write(f, s.n);
        // Written after the last section too, because main_stack still follows.
        std::fputs(",\n", f);
    }
    // No comma here: the text staged next begins with one.
    std::fputs("  \"main_stack\":[]\n", f);
    const CPUState* cpu = debug_cpu_ptr;
    // The rest is staged in s_cpu_area in two parts: the registers up to the opening quote of the
    // scratchpad, then its closing quote and the peeks. The scratchpad's digits go straight to the
    // file between them.
    Out o{s_cpu_area, sizeof s_cpu_area};
    uint32_t sr = cpu ? cpu->cop0[12] : 0;
    o.put(",\n  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
          "\"iec\":%u,\"im2\":%u,\"gpr\":[",
          cpu ? cpu->pc : 0, cpu ? cpu->hi : 0, cpu ? cpu->lo : 0, sr, cpu ? cpu->cop0[13] : 0, cpu ? cpu->cop0[14] : 0, sr & 1u,
          (sr >> 10) & 1u);
    // Without a CPU the keys stay and each register prints as 0, whereas the run report writes
    // null for the whole section.
    for (int i = 0; i < 32; ++i) o.put("%s\"0x%08X\"", i ? "," : "", cpu ? cpu->gpr[i] : 0);
    o.put("]},\n  \"scratchpad\":\"");
    std::fputs(s_cpu_area, f);
    // Starts the second part at the front of the buffer; otherwise the registers would be written
    // twice.
    o.len = 0;
    s_cpu_area[0] = '\0';
    const uint8_t* spad = memory_get_scratchpad_ptr();
    for (int i = 0; spad && i < 1024; ++i) std::fprintf(f, "%02x", spad[i]);
    uint32_t ra = cpu ? cpu->gpr[31] : 0, s0 = cpu ? cpu->gpr[16] : 0;
    o.put("\"");
    o.put(",\n  \"ram_peeks\":{");
    auto peek = [&](const char* lead, uint32_t addr, int want) {
        uint8_t bytes[64];
        // Address 0 gives length 0 here and not the start of RAM, so a jal_target of 0 needs no
        // separate branch as it does in put_ram_peeks.
        int n = addr ? peek_bytes(addr, want, bytes) : 0;
        o.put("%s{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", lead, addr, n);
        for (int i = 0; i < n; ++i) o.put("%02x", bytes[i]);
        o.put("\"}");
    };
    peek("\"ra\":", ra_peek_base(ra), kRamPeekRa);
    peek(",\"s0\":", s0_peek_base(s0), kRamPeekS0);
    peek(",\"jal_target\":", jal_target(ra), kRamPeekJal);
    peek(",\"overlay_80165000\":", 0x80165000u, kRamPeekOverlay);
    o.put("}\n}\n");
    std::fputs(s_cpu_area, f);
    debug_report::commit(pf);
    // Released after the commit, so another dump cannot start while the static buffers are still
    // in use.
    s_dump_in_progress = 0;
}

// Returns 1 when the caller should write a dump and then pass the outcome to
// freeze_dump_policy_record_result. Kind 0 is healthy; 1, 2, 3 and 5 open or continue an episode;
// other kinds change nothing. From a zeroed policy, kind 2 returns 1, a second 2 returns 0, and a
// following 1 returns 1 again.
int freeze_dump_policy_observe(FreezeDumpPolicy* p, unsigned kind, int suppressed) {
    if (!p || suppressed) return 0;
    if (kind == 0) {
        // It takes 20 healthy observations in a row to close an episode, because a bad one sets
        // the streak back to 0. A short recovery therefore does not lead to a new dump.
        if (p->in_episode && ++p->healthy_streak >= 20) {
            p->healthy_streak = 0;
            p->episode_class = 0;
            p->in_episode = 0;
        }
        return 0;
    }
    if (kind != 1 && kind != 2 && kind != 3 && kind != 5) return 0;
    p->healthy_streak = 0;
    if (p->in_episode) {
        // Inside an episode only the step up to class 1 can ask for another dump, and it does so
        // once, since the class then stays 1.
        if (!(kind == 1 && p->episode_class != 1)) return 0;
        p->episode_class = 1;
    } else {
        p->in_episode = 1;
        p->episode_class = kind;
    }
    // A finished class still opens its episode but asks for nothing; suppressed counts these
    // cases.
    if (policy_class_done(p, p->episode_class == 1 ? 1 : 0)) {
        p->suppressed += 1;
        return 0;
    }
    // Nonzero also means that a result is awaited; without it freeze_dump_policy_record_result
    // does nothing.
    p->pending_class = kind;
    return 1;
}

void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok) {
    if (!p || !p->pending_class) return;
    bool class1 = p->pending_class == 1;
    if (ok) {
        (class1 ? p->class1_done : p->general_done) = 1;
        p->dumps += 1;
    } else {
        p->failures += 1;
        uint32_t& fails = class1 ? p->failures_class1 : p->failures_general;
        // The third failure finishes the class as a success would, so a place that cannot be
        // written does not cause endless attempts.
        if (++fails >= 3) (class1 ? p->class1_done : p->general_done) = 1;
        // Closing the episode lets the next bad observation ask again; left open, that observation
        // would count as part of it and return 0.
        p->in_episode = 0;
        p->episode_class = 0;
        p->healthy_streak = 0;
    }
    // Cleared in both cases, so a second result for the same dump is ignored.
    p->pending_class = 0;
}

}  // extern "C"
