// Slot files, requests and the poll that performs them.
#include "savestate/savestate_host_hooks.h"
#include "savestate/slots/slots.h"

#include <SDL2/SDL_timer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/timing/clock.h"
#include "core/guest_threads.h"
#include "core/irq/interrupts.h"
#include "core/hooks/mod_hooks.h"
#include "core/hooks/netplay_hooks.h"
#include "core/scheduler.h"
#include "gpu/gpu.h"
#include "savestate/snapshot/resume_pc.h"
#include "savestate/savestate_neighbours.h"
#include "savestate/savestate_polls.h"
#include "savestate/snapshot/snapshot.h"
#include "sio/memcard.h"

namespace fs = std::filesystem;

namespace {

// Records save and load requests for numbered slots and carries them out later, when the installed
// poll runs. A request puts its slot number in the shared state s and arms slot_poll, which calls
// perform_save or perform_load; both report through finish and the frontend callbacks. File names
// come from the folder, entry PC and disc token held in s, so savestate_configure has to run
// before a request is accepted. Saves reach the slot by renaming a finished temporary, while a
// successful load ends in a scheduler jump, so its follow-up work comes before that jump.
constexpr const char* kMarkerName = ".pst_bios_isolated";

struct SlotState {
    bool configured = false;
    uint32_t bios_checksum = 0;
    uint32_t entry_pc = 0;
    char root[SAVESTATE_PATH_MAX + 1] = {};
    char token[SAVESTATE_TOKEN_MAX + 1] = {};
    // Compared with the third header word of old snapshots during migration. Zero means unknown
    // and matches nothing.
    uint32_t open_bios_word_sum = 0;
    // Folder that slot names are built on. When empty, slot paths are relative to the working
    // directory.
    char dir[SAVESTATE_PATH_MAX + 1] = {};
    // Either empty or a piece such as "_disc2" that goes straight into the file name.
    char disc[SAVESTATE_DISC_TOKEN_MAX + 1] = {};
    bool title_blocked = false;
    // Slot waiting to be saved, or -1 for none. It keeps its value while the save is being
    // deferred, which is what makes the next poll try again.
    int32_t save_pending = -1;
    // Slot whose deferral clock is running, or -1. It lets the first failed attempt set
    // defer_start and log once, while later attempts just compare times.
    int32_t defer_slot = -1;
    double defer_start = 0;
    int32_t load_pending = -1;
    // Heap copy owned by this state and released by drop_blob. While it is set, perform_load reads
    // it instead of the slot file.
    uint8_t* blob = nullptr;
    size_t blob_len = 0;
    bool save_failed = false, load_failed = false, load_completed = false;
    uint32_t last_save_pc = 0;
    // Goes up by one per finished operation, so a reader of the status can tell a second success
    // from the first even though last_ok stays 1.
    uint32_t generation = 0;
    bool status_pending = false;
    int32_t last_ok = 0;
    bool last_op_load = false;
    int32_t last_slot = -1;
};
SlotState s;

void copy_text(char* dst, size_t cap, const char* src) {
    std::snprintf(dst, cap, "%s", src ? src : "");
}

// Builds names like "dir/state_80010000_disc2_slot03.pst" for entry PC 0x80010000, disc 2, slot 3
// and ".pst". Fails on a slot outside 0 to 11, before configuration, or when the name would be cut
// short; in that last case the buffer holds a truncated path that must not be used.
bool slot_file(int n, const char* ext, char* out, size_t size) {
    if (n < 0 || n >= SAVESTATE_SLOTS || !s.configured || !out || size == 0) return false;
    const int w = std::snprintf(out, size, "%s%sstate_%08X%s_slot%02d%s", s.dir, s.dir[0] ? "/" : "", s.entry_pc,
                                s.disc, n, ext);
    return w > 0 && size_t(w) < size;
}

// An empty string stands for failure here, so callers test empty() before opening anything.
std::string slot_file(int n, const char* ext) {
    char path[SAVESTATE_PATH_MAX + 64];
    return slot_file(n, ext, path, sizeof path) ? std::string(path) : std::string();
}

using savestate_detail::choose_resume_pc;
using savestate_detail::resume_pc_usable;
using savestate_detail::title_profile_allows_saves;

// Publishes the result for savestate_status_json. Callers run it before notifying the frontend, so
// a callback that reads the status sees the new generation and result.
void finish(bool load, int ok) {
    s.generation++;
    s.status_pending = false;
    s.last_ok = ok;
    (void)load;
}

void drop_blob() {
    std::free(s.blob);
    s.blob = nullptr;
    s.blob_len = 0;
}

int refuse(int op, int n, const char* text) {
    std::fprintf(stderr, "savestate: %s\n", text);
    psx_frontend_on_savestate_refused(op, n, text);
    return 0;
}

// Refusals shared by every request; -1 when the request may go on.
int common_refusal(int op, int n) {
    // The order picks the message: a blocked title is reported first, then the netplay profile,
    // then missing configuration. Results of 0 or more end the request, which is why callers test
    // r >= 0.
    if (s.title_blocked) return refuse(op, n, "Save states are unavailable in this game mode");
    if (!title_profile_allows_saves()) return refuse(op, n, "Save states are unavailable in this netplay mode");
    if (!s.configured) {
        std::fprintf(stderr, "savestate: not configured\n");
        psx_frontend_on_savestate_refused(op, n, "Save states are not available yet");
        return 0;
    }
    return -1;
}

// Sorts snapshots lying directly in the root into one folder per BIOS kind. The marker file
// written at the end keeps later configurations from scanning again.
void migrate_legacy(const fs::path& root) {
    std::error_code ec;
    fs::create_directories(root, ec);
    // The whole name has to match, so "state_80010000_slot03.pst" is moved, while a name with a
    // disc token or another extension stays where it is.
    static const std::regex legacy("state_[0-9A-Fa-f]{1,8}_slot[0-9]{2}\\.pst");
    int moved = 0, skipped = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(root, ec)) {
        if (!e.is_regular_file(ec) || !std::regex_match(e.path().filename().string(), legacy)) continue;
        uint8_t head[12] = {};
        bool own = false;
        if (FILE* f = std::fopen(e.path().c_str(), "rb")) {
            if (std::fread(head, 1, 12, f) == 12) {
                uint32_t w[3];
                std::memcpy(w, head, 12);
                // The first three header words are read as magic, version and BIOS word sum. A
                // file that is too short, unreadable or has a different sum leaves own false and
                // goes to the folder for other BIOSes.
                own = w[0] == BOOT_STATE_MAGIC && w[1] >= BOOT_STATE_MIN_VERSION && w[1] <= BOOT_STATE_VERSION &&
                      s.open_bios_word_sum != 0 && w[2] == s.open_bios_word_sum;
            }
            std::fclose(f);
        }
        const fs::path folder = root / (own ? SAVESTATE_OWN_BIOS_TOKEN : SAVESTATE_OTHER_BIOS_TOKEN);
        fs::create_directories(folder, ec);
        const fs::path target = folder / e.path().filename();
        // An existing file in the target folder wins. The old one stays in the root and counts as
        // skipped, since a rename would overwrite the target.
        if (fs::exists(target, ec)) {
            skipped++;
            continue;
        }
        fs::rename(e.path(), target, ec);
        (ec ? skipped : moved)++;
    }
    const std::string marker = (root / kMarkerName).string();
    char text[128];
    const int len = std::snprintf(text, sizeof text, "quenvar-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved,
                                  skipped);
    // Written even when nothing was moved. If this write fails, the next configuration repeats the
    // scan, which finds just the files still left in the root.
    savestate_write_file_atomic(marker.c_str(), reinterpret_cast<const uint8_t*>(text), size_t(len));
    if (moved || skipped) {
        std::printf("quenvar: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n", moved,
                    skipped, root.c_str());
        std::fflush(stdout);
    }
}

void report_undiscked() {
    // Without a disc token the old names are still the ones in use, so there is nothing to report.
    // The token must therefore be set before savestate_configure for this check to have an effect.
    if (!s.disc[0] || !s.dir[0]) return;
    std::error_code ec;
    int count = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(s.dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("state_", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".pst") == 0 &&
            name.find("_disc") == std::string::npos)
            count++;
    }
    if (count) {
        std::printf("quenvar: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
                    "which disc they were taken on, so rename with the disc token to use one.\n",
                    count, s.dir);
        std::fflush(stdout);
    }
}

void unsafe_line(const char* what, int n, uint32_t hint, CPUState* cpu) {
    std::fprintf(stderr,
                 "savestate: %s slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X "
                 "sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                 what, n, hint, cpu->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
                 psx_netplay_rb_sticky_bb_pc(), cpu->gpr[31], psx_irq_resume_context_snapshot_safe(),
                 psx_irq_resume_context_snapshot_site() ? 1 : 0);
}

// Returns false while the save is being deferred (the caller waits for a later check point).
// The HD texture upload tracking beside the slot: written when a pack gives one, else any old one
// removed (a broken write leaves no file).
void save_hd_residency(int n) {
    char path[SAVESTATE_PATH_MAX + 64];
    if (!slot_file(n, ".hdres", path, sizeof path)) return;
    uint8_t* blob = nullptr;
    size_t len = 0;
    // The hook itself may be null, so it is tested before the call. Removing the file in the other
    // branch matters because an old one would otherwise be applied to the new snapshot on the next
    // load.
    if (gpu_hd_textures_residency_save && gpu_hd_textures_residency_save(&blob, &len) && blob && len) {
        if (!savestate_write_file_atomic(path, blob, len)) std::remove(path);
    } else {
        std::remove(path);
    }
    // The buffer from the hook belongs to this function, so the hook has to allocate it with
    // malloc. A null pointer is fine here.
    std::free(blob);
}

void restore_hd_residency(int n) {
    char path[SAVESTATE_PATH_MAX + 64];
    if (!slot_file(n, ".hdres", path, sizeof path)) return;
    FILE* f = std::fopen(path, "rb");
    if (!f) return;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // An empty, oversized or unmeasurable file gives a null buffer and is passed over without a
    // message; the warning below is for data that was read but not accepted.
    uint8_t* blob = (size > 0 && size <= long(BOOT_STATE_MAX_BYTES)) ? static_cast<uint8_t*>(std::malloc(size_t(size)))
                                                                        : nullptr;
    const bool read = blob && std::fread(blob, 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    if (read && !(gpu_hd_textures_residency_load && gpu_hd_textures_residency_load(blob, size_t(size))))
        std::fprintf(stderr,
                     "savestate: slot %d HD texture residency not restored (different pack or VRAM); replacements "
                     "resume on new uploads\n",
                     n);
    std::free(blob);
}

// Tries the pending save at this check point. A true result means the request is over, whether it
// worked or failed, and a false one leaves it pending for the next poll.
bool perform_save(CPUState* cpu, uint32_t hint) {
    const int n = s.save_pending;
    const uint32_t pc = choose_resume_pc(cpu, hint);
    // A zero hint is accepted just when the chosen PC is where the CPU already stands. The mask
    // drops the segment bits, so 0x80010000 and 0x00010000 count as the same address.
    const bool go = resume_pc_usable(pc) && psx_irq_resume_context_snapshot_safe_at(pc) &&
                    (hint != 0 || (pc & 0x1FFFFFFFu) == (cpu->pc & 0x1FFFFFFFu));
    if (!go) {
        if (s.defer_slot != n) {
            s.defer_slot = n;
            s.defer_start = boot_state_mono_ms();
            unsafe_line("deferring", n, hint, cpu);
        }
        // The clock starts at the first failed attempt. With a start of 10000 ms, polls up to
        // 11999 ms keep waiting, and one at 12000 ms gives the save up as failed.
        if (boot_state_mono_ms() - s.defer_start < double(SAVESTATE_DEFER_MS)) return false;
        s.save_pending = -1;
        s.defer_slot = -1;
        s.last_save_pc = 0;
        s.save_failed = true;
        finish(false, 0);
        unsafe_line("SAVE FAILED", n, hint, cpu);
        psx_frontend_on_savestate_notify(0, n, 0);
        return true;
    }
    s.save_pending = -1;
    s.defer_slot = -1;
    if (hint == 0) std::fprintf(stderr, "savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", n, pc);
    const std::string path = slot_file(n, ".pst");
    int ok = 0;
    if (!path.empty()) {
        // The resume PC goes into a copy, so the running guest keeps its own registers and carries
        // on undisturbed after the save.
        CPUState copy = *cpu;
        copy.pc = pc;
        // The slot is replaced only once the new snapshot is complete on disk.
        const std::string tmp = path + ".tmp";
        ensure_dir(s.dir[0] ? s.dir : ".");
        ok = boot_state_save(&copy, s.bios_checksum, s.entry_pc, tmp.c_str());
        // The old slot file survives both a failed snapshot and a failed rename, because the
        // target is not touched until this call succeeds.
        if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
            std::remove(tmp.c_str());
            ok = 0;
        }
    }
    s.last_save_pc = ok ? pc : 0;
    s.save_failed = !ok;
    // The companion files follow a successful snapshot so that they never describe one that was
    // not stored. Their own failures do not change ok.
    if (ok) {
        savestate_capture_thumb(n);
        save_hd_residency(n);
        memcard_write_back_now();  // the state and the cards it was saved with, both on disk
    }
    finish(false, ok);
    std::fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", n, pc,
                 path.c_str());
    psx_frontend_on_savestate_notify(0, n, ok);
    return true;
}

void perform_load(CPUState* cpu) {
    const int n = s.load_pending;
    // Cleared up front because a successful load does not come back here to do it; left set, the
    // next poll would load the same state again.
    s.load_pending = -1;
    const bool blob = s.blob != nullptr;
    const double t0 = boot_state_mono_ms();
    uint8_t* backup = nullptr;
    size_t backup_len = 0;
    // In-memory copy of the current machine, needed because the loaders overwrite cpu before its
    // new PC can be judged. If no backup could be made, the pointer stays null and the rollback
    // below is skipped.
    boot_state_save_buffer_raw(cpu, s.bios_checksum, s.entry_pc, &backup, &backup_len);
    int ok = 0;
    // A successful load leaves this frame by a non-local jump: nothing here may own memory.
    char path[SAVESTATE_PATH_MAX + 64];
    const bool has_path = slot_file(n, ".pst", path, sizeof path);
    if (blob) {
        ok = boot_state_load_buffer(s.blob, s.blob_len, s.bios_checksum, s.entry_pc, cpu);
        if (!ok) std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", s.blob_len, s.entry_pc);
        // The blob is used once and released whether or not it loaded, so a later slot request
        // does not pick it up.
        drop_blob();
    } else if (has_path) {
        ok = boot_state_load(path, s.bios_checksum, s.entry_pc, cpu);
        if (!ok) std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s\n", n, path);
    } else {
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", n);
    }
    // A snapshot can load correctly and still hold a PC that the dispatcher cannot enter. Jumping
    // there would strand the guest, so the backup is put back and the load is reported as failed.
    if (ok && !resume_pc_usable(cpu->pc)) {
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d — resume pc=0x%08X (null/undispatchable)%s\n", n,
                     cpu->pc, blob ? " [blob]" : "");
        if (backup) boot_state_load_buffer(backup, backup_len, s.bios_checksum, s.entry_pc, cpu);
        ok = 0;
    }
    // Has to come before the jump at the end, which skips any cleanup placed after it.
    std::free(backup);
    if (!ok) {
        s.load_failed = true;
        finish(true, 0);
        psx_frontend_on_savestate_notify(1, n, 0);
        return;
    }
    const double t1 = boot_state_mono_ms();
    // From here the restored state is final. The resyncs, flags, status and callbacks all have to
    // be done before psx_scheduler_resume_at, since control does not return to this function.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    s.load_completed = true;
    finish(true, 1);
    psx_frontend_on_savestate_loaded();
    // A blob load carries slot number 0 although it came from no slot file, so reading the
    // residency file here would pick up data that belongs to slot 0.
    if (!blob) restore_hd_residency(n);
    const double t2 = boot_state_mono_ms();
    std::fprintf(stderr,
                 "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n", n,
                 cpu->pc, t1 - t0, t2 - t1, t2 - t0, blob ? " [blob]" : "");
    psx_frontend_on_savestate_notify(1, n, 1);
    psx_scheduler_resume_at(cpu->pc);
}

void slot_poll(CPUState* cpu, uint32_t hint) {
    // While a mod function entry is active, requests stay pending and the deferral clock is not
    // started either.
    if ((s.save_pending < 0 && s.load_pending < 0) || psx_mod_function_entry_active()) return;
    // The save goes first, so a load queued beside it cannot replace the machine state before that
    // state is written. A deferred save holds the load back too; a failed one lets it proceed.
    if (s.save_pending >= 0 && !perform_save(cpu, hint)) return;
    if (s.load_pending >= 0) perform_load(cpu);
}

void arm_poll() { g_savestate_poll_impl = slot_poll; }

// A new request replaces one still pending. Resetting defer_slot gives it a full deferral period
// of its own, even when it names the same slot.
int request_save(int n) {
    const int r = common_refusal(0, n);
    if (r >= 0) return r;
    // A bad slot number returns 0 without calling the frontend, unlike the refusals above.
    if (n < 0 || n >= SAVESTATE_SLOTS) return 0;
    s.save_failed = false;
    s.last_save_pc = 0;
    s.defer_slot = -1;
    s.save_pending = n;
    s.status_pending = true;
    s.last_op_load = false;
    s.last_slot = n;
    arm_poll();
    return 1;
}

int request_load(int n) {
    const int r = common_refusal(1, n);
    if (r >= 0) return r;
    if (n < 0 || n >= SAVESTATE_SLOTS) return 0;
    // The load finishes through psx_scheduler_resume_at, so it is turned down before anything is
    // recorded when the HLE scheduler is off.
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot "
                             "load states.\n");
        psx_frontend_on_savestate_refused(1, n, "Cannot load: this run uses the legacy thread scheduler");
        return 0;
    }
    s.load_failed = false;
    s.load_completed = false;
    s.load_pending = n;
    s.status_pending = true;
    s.last_op_load = true;
    s.last_slot = n;
    arm_poll();
    return 1;
}

// Follows the convention of common_refusal: -1 lets the request go on, 0 ends it. The local
// request functions ask it, while the protocol variants go around it because they are the
// synchronised path.
int netplay_refusal() {
    if (!psx_netplay_active()) return -1;
    if (psx_netplay_is_host && psx_netplay_is_host())
        std::fprintf(stderr, "savestate: during netplay use host Shift+F / F (synced path)\n");
    else
        std::fprintf(stderr, "savestate: netplay guest cannot save/load (host-only)\n");
    return 0;
}

}  // namespace

extern "C" {

uint32_t g_savestate_input_guard_min_until = 0;
uint32_t g_savestate_input_guard_max_until = 0;

// Sets the identity and folder used by all slot names. Without a root, slots land in the working
// directory; without a BIOS token, they sit directly in the root and no migration takes place.
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t open_bios_word_sum) {
    s.bios_checksum = bios_checksum;
    s.entry_pc = entry_pc;
    s.configured = true;
    s.root[0] = s.token[0] = s.dir[0] = 0;
    if (!root || !root[0]) return;
    if (!bios_token || !bios_token[0]) {
        copy_text(s.dir, sizeof s.dir, root);
        ensure_dir(s.dir);
        return;
    }
    copy_text(s.root, sizeof s.root, root);
    // Strips trailing separators, so "/saves//" becomes "/saves". Stopping at length 1 keeps a
    // plain "/" intact.
    for (size_t len = std::strlen(s.root); len > 1 && (s.root[len - 1] == '/' || s.root[len - 1] == '\\');)
        s.root[--len] = 0;
    copy_text(s.token, sizeof s.token, bios_token);
    // Has to be stored before migrate_legacy runs, which compares it with the old files' headers.
    s.open_bios_word_sum = open_bios_word_sum;
    const fs::path root_path(s.root);
    std::error_code ec;
    if (!fs::exists(root_path / kMarkerName, ec)) migrate_legacy(root_path);
    const int w = std::snprintf(s.dir, sizeof s.dir, "%s/%s", s.root, s.token);
    // A joined path that does not fit is replaced by the root itself, since a truncated one could
    // name a different folder.
    if (w < 0 || size_t(w) >= sizeof s.dir) copy_text(s.dir, sizeof s.dir, s.root);
    ensure_dir(s.dir);
    report_undiscked();
}

void savestate_set_disc_scope(int disc) {
    if (disc > 0)
        std::snprintf(s.disc, sizeof s.disc, "_disc%d", disc);
    else
        s.disc[0] = 0;
}

// Blocking also cancels what is queued and raises the matching failure flags, so code waiting on
// the take functions learns that the request will not finish. Unblocking allows new requests but
// brings none back.
void savestate_set_title_blocked(int flag) {
    s.title_blocked = flag != 0;
    if (!flag) return;
    if (s.save_pending >= 0 || s.defer_slot >= 0) s.save_failed = true;
    if (s.load_pending >= 0) s.load_failed = true;
    s.save_pending = s.load_pending = s.defer_slot = -1;
    s.last_save_pc = 0;
    s.status_pending = false;
    drop_blob();
}

int savestate_title_blocked(void) { return s.title_blocked ? 1 : 0; }
const char* savestate_dir(void) { return s.dir; }
const char* savestate_root_dir(void) { return s.root; }
const char* savestate_bios_token(void) { return s.token; }
uint32_t savestate_openbios_wordsum(void) { return s.open_bios_word_sum; }
void savestate_get_integrity(uint32_t* out_checksum, uint32_t* out_entry_pc) {
    if (out_checksum) *out_checksum = s.bios_checksum;
    if (out_entry_pc) *out_entry_pc = s.entry_pc;
}

int savestate_slot_path(int n, char* buffer, size_t size) { return slot_file(n, ".pst", buffer, size) ? 1 : 0; }

int savestate_slot_exists(int n) {
    int64_t t;
    return savestate_slot_mtime(n, &t);
}

// An empty file or something other than a regular file counts as no slot. The time pointer may be
// null, and it is left untouched on failure.
int savestate_slot_mtime(int n, int64_t* out_time) {
    const std::string path = slot_file(n, ".pst");
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1) return 0;
    if (out_time) *out_time = int64_t(st.st_mtime);
    return 1;
}

// The caller's buffer must hold exactly 128 by 96 pixels. A file that ends early returns 0 but may
// already have overwritten part of the buffer.
int savestate_read_thumb(int n, uint32_t* pixels, int width, int height) {
    if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H) return 0;
    const std::string path = slot_file(n, ".thumb");
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    uint32_t head[3] = {};
    bool ok = std::fread(head, 4, 3, f) == 3 && head[0] == SAVESTATE_THUMB_MAGIC && head[1] == SAVESTATE_THUMB_W &&
              head[2] == SAVESTATE_THUMB_H;
    ok = ok && std::fread(pixels, 4, SAVESTATE_THUMB_W * SAVESTATE_THUMB_H, f) == SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
    std::fclose(f);
    return ok ? 1 : 0;
}

int savestate_capture_thumb(int n) {
    const std::string path = slot_file(n, ".thumb");
    if (path.empty()) return 0;
    // Twelve header bytes plus 128 * 96 * 4 pixel bytes make 49164, written in one piece so that a
    // reader never meets a header without its image.
    std::vector<uint8_t> out(SAVESTATE_THUMB_BYTES);
    const uint32_t head[3] = {SAVESTATE_THUMB_MAGIC, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H};
    std::memcpy(out.data(), head, 12);
    std::vector<uint32_t> pixels(SAVESTATE_THUMB_W * SAVESTATE_THUMB_H);
    savestate_detail::sample_thumbnail(pixels.data(), 0xFF000000u);
    std::memcpy(out.data() + 12, pixels.data(), pixels.size() * 4);
    return savestate_write_file_atomic(path.c_str(), out.data(), out.size());
}

// On success the caller owns the buffer and releases it with free. On failure the outputs stay
// null and 0.
int savestate_read_slot(int n, uint8_t** out_data, size_t* out_len) {
    if (!out_data || !out_len) return 0;
    *out_data = nullptr;
    *out_len = 0;
    const std::string path = slot_file(n, ".pst");
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::rewind(f);
    uint8_t* buf = (size >= 1 && size <= SAVESTATE_READ_SLOT_MAX) ? static_cast<uint8_t*>(std::malloc(size)) : nullptr;
    const bool ok = buf && std::fread(buf, 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    if (!ok) {
        std::free(buf);
        return 0;
    }
    *out_data = buf;
    *out_len = size_t(size);
    return 1;
}

// Gives a short reason in text when one is wanted: "not_configured", "missing", or what
// boot_state_check_buffer writes. The whole file is read, so this costs more than
// savestate_slot_exists.
int savestate_slot_compatible(int n, char* text, size_t size) {
    if (text && size) text[0] = 0;
    if (!s.configured) {
        if (text && size) copy_text(text, size, "not_configured");
        return 0;
    }
    uint8_t* data = nullptr;
    size_t len = 0;
    if (!savestate_read_slot(n, &data, &len)) {
        if (text && size) copy_text(text, size, "missing");
        return 0;
    }
    const int ok = boot_state_check_buffer(data, len, s.bios_checksum, s.entry_pc, text, size);
    std::free(data);
    return ok;
}

int savestate_write_file_atomic(const char* path, const uint8_t* data, size_t len) {
    // Placing the temporary beside the target keeps both on one file system, which rename needs.
    const std::string tmp = std::string(path) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "savestate: write_slot fopen('%s') failed: %s\n", tmp.c_str(), std::strerror(errno));
        return 0;
    }
    // With a length of 0 the data pointer is not touched and an empty file is produced.
    const size_t put = len ? std::fwrite(data, 1, len, f) : 0;
    if (put != len) {
        std::fprintf(stderr, "savestate: write_slot fwrite('%s') %zu/%zu failed: %s\n", tmp.c_str(), put, len,
                     std::strerror(errno));
        std::fclose(f);
        std::remove(tmp.c_str());
        return 0;
    }
    // The order matters: fflush hands the buffered bytes to the system, then fsync pushes them to
    // the disk. Renaming earlier could leave the target name on incomplete contents after a crash.
    if (std::fflush(f) != 0 || ::fsync(fileno(f)) != 0 || std::fclose(f) != 0) {
        std::fprintf(stderr, "savestate: write_slot flush/close('%s') failed: %s\n", tmp.c_str(), std::strerror(errno));
        std::remove(tmp.c_str());
        return 0;
    }
    if (std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return 0;
    }
    return 1;
}

int savestate_write_slot(int n, const uint8_t* data, size_t len) {
    if (!data || len == 0) return 0;
    const std::string path = slot_file(n, ".pst");
    if (path.empty()) {
        std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", n,
                     s.dir, s.configured ? 1 : 0);
        return 0;
    }
    ensure_dir(s.dir[0] ? s.dir : ".");
    return savestate_write_file_atomic(path.c_str(), data, len);
}

int savestate_request_save(int n) {
    const int r = netplay_refusal();
    return r >= 0 ? r : request_save(n);
}
int savestate_request_load(int n) {
    const int r = netplay_refusal();
    return r >= 0 ? r : request_load(n);
}
int savestate_request_save_protocol(int n) { return request_save(n); }
int savestate_request_load_protocol(int n) {
    // A leftover blob would take precedence in perform_load, so it is dropped to make the slot
    // file the source.
    drop_blob();
    return request_load(n);
}

int savestate_request_load_blob_protocol(const uint8_t* data, size_t len) {
    if (s.title_blocked) return refuse(1, -1, "Save states are unavailable in this game mode");
    if (!title_profile_allows_saves()) return refuse(1, -1, "Save states are unavailable in this netplay mode");
    if (!s.configured) {
        std::fprintf(stderr, "savestate: load_blob — not configured\n");
        return 0;
    }
    if (!data || len == 0 || len > BOOT_STATE_MAX_BYTES) return 0;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "savestate: load_blob requires the HLE scheduler\n");
        return 0;
    }
    // The caller's data is copied because the load happens at a later poll. Allocating before
    // drop_blob means that running out of memory leaves an earlier queued blob in place.
    auto* copy = static_cast<uint8_t*>(std::malloc(len));
    if (!copy) {
        std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", len);
        return 0;
    }
    std::memcpy(copy, data, len);
    drop_blob();
    s.blob = copy;
    s.blob_len = len;
    s.load_failed = s.load_completed = false;
    // Any value of 0 or more marks a load as pending; the blob, not slot 0, supplies the data.
    s.load_pending = 0;
    arm_poll();
    return 1;
}

int savestate_pending(void) { return (s.save_pending >= 0 || s.load_pending >= 0) ? 1 : 0; }

// Writes bare members without the surrounding braces, so the caller can place them inside a larger
// JSON object.
void savestate_status_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    std::snprintf(buffer, size, "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d",
                  s.generation, s.status_pending ? 1 : 0, s.last_ok, s.last_op_load ? "load" : "save", s.last_slot);
}

// Reading clears the flag, so one completed load is reported to one caller. The two functions
// below work the same way.
int savestate_take_load_completed(void) { return std::exchange(s.load_completed, false) ? 1 : 0; }
int savestate_take_load_failed(void) { return std::exchange(s.load_failed, false) ? 1 : 0; }
int savestate_take_save_failed(void) { return std::exchange(s.save_failed, false) ? 1 : 0; }
// Zero after a failed save and from the moment a new one is requested until it succeeds.
uint32_t savestate_last_save_pc(void) { return s.last_save_pc; }

}  // extern "C"
