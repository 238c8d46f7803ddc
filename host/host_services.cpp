/*
 * Holds the process-wide state behind the host's C entry points: a bounded stack of pause reasons,
 * one overlay draw callback, one input sink, a UI capture flag and two registered tables. Most of
 * it is plain static data with no locking. The draw callback is the exception: it sits behind an
 * atomic pointer with a count of running draws, so a replaced record is freed only once no draw
 * can still use it. The remaining functions keep no state; they compare video settings, quote
 * arguments and restart the process image.
 */
#include "host/host_services.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

// Entries below the depth hold a non-null reason; popped slots go back to null.
int s_pause_depth = 0;
const char* s_pause_reason[PSX_HOST_PAUSE_MAX] = {};
PsxHostPauseRefuseProbe s_pause_refuse = nullptr;

// Function and context travel in one heap record, so a single pointer swap replaces both and a
// draw never pairs a new function with an old context.
struct DrawRecord {
    PsxHostOverlayDrawFn fn;
    void* context;
};
std::atomic<DrawRecord*> s_draw{nullptr};
std::atomic<int> s_draw_inflight{0};
thread_local int s_in_draw = 0;
// Records replaced from inside a draw on this thread; freed once that draw has returned.
thread_local DrawRecord* s_retired_in_draw = nullptr;

PsxHostInputSinkFn s_sink_fn = nullptr;
void* s_sink_ctx = nullptr;
int s_ui_capture = 0;
const PsxMenuProvider* s_provider = nullptr;
const PsxMenuDiscOps* s_disc = nullptr;

bool needs_quotes(const char* a) {
    if (!*a) return true;
    return std::strpbrk(a, " \t\n\v\"") != nullptr;
}

// Quotes one argument by the Windows command-line rules, where backslashes are special only in
// front of a double quote. An argument without blanks or quotes is returned unchanged, an empty or
// null one becomes a pair of quotes.
std::string quote(const char* argument) {
    const char* a = argument ? argument : "";
    if (!needs_quotes(a)) return a;
    std::string out = "\"";
    for (const char* p = a;; ++p) {
        size_t backslashes = 0;
        while (*p == '\\') {
            ++backslashes;
            ++p;
        }
        if (*p == '\0') {
            out.append(backslashes * 2, '\\');
            break;
        }
        if (*p == '"') {
            // Doubled backslashes stay literal and the extra one escapes the quote: two
            // backslashes and a quote become five backslashes and a quote.
            out.append(backslashes * 2 + 1, '\\');
            out += '"';
        } else {
            out.append(backslashes, '\\');
            out += *p;
        }
    }
    return out + "\"";
}

}  // namespace

extern "C" {

// Returns 1 only when an entry was pushed. A refusal by the probe or a full stack returns 0 and
// leaves the depth alone, so the caller must pop only after a 1.
int psx_host_pause_push(const char* reason) {
    if (s_pause_refuse && s_pause_refuse(reason)) return 0;
    if (s_pause_depth >= PSX_HOST_PAUSE_MAX) return 0;
    s_pause_reason[s_pause_depth++] = reason ? reason : "host";
    return 1;
}

void psx_host_pause_pop(void) {
    if (s_pause_depth <= 0) return;
    s_pause_reason[--s_pause_depth] = nullptr;
}

int psx_host_pause_depth(void) { return s_pause_depth; }

const char* psx_host_pause_reason(void) { return s_pause_depth > 0 ? s_pause_reason[s_pause_depth - 1] : nullptr; }

void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe) { s_pause_refuse = probe; }

// Null fn removes the callback. If allocating the new record fails, the previous callback stays
// installed.
void psx_host_overlay_set_draw_cb(PsxHostOverlayDrawFn fn, void* context) {
    DrawRecord* fresh = nullptr;
    if (fn) {
        fresh = new (std::nothrow) DrawRecord{fn, context};
        if (!fresh) return;
    }
    DrawRecord* old = s_draw.exchange(fresh);
    if (!old) return;
    // From inside a draw the old record may still be running on this very thread: free it when
    // that draw returns. Replacements chain through their context slot until then.
    if (s_in_draw) {
        old->fn = nullptr;
        // The context slot is free to serve as the list link because the running draw already
        // received its context as an argument.
        old->context = s_retired_in_draw;
        s_retired_in_draw = old;
        return;
    }
    while (s_draw_inflight.load() != 0) std::this_thread::yield();
    delete old;
}

int psx_host_overlay_has_draw(void) { return s_draw.load() != nullptr ? 1 : 0; }

void psx_host_overlay_draw(int width, int height) {
    if (width < 1 || height < 1) return;
    // The count rises before the pointer is read. A replacer swaps the pointer first and then
    // waits for zero, so a draw it did not count can only see the new record.
    s_draw_inflight.fetch_add(1);
    DrawRecord* rec = s_draw.load();
    if (rec && rec->fn) {
        s_in_draw = 1;
        rec->fn(width, height, rec->context);
        s_in_draw = 0;
    }
    s_draw_inflight.fetch_sub(1);
    if (s_retired_in_draw) {
        while (s_draw_inflight.load() != 0) std::this_thread::yield();
        while (DrawRecord* r = s_retired_in_draw) {
            // The link lives inside the record, so the next one is fetched before the delete.
            s_retired_in_draw = static_cast<DrawRecord*>(r->context);
            delete r;
        }
    }
}

void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* context) {
    s_sink_fn = fn;
    s_sink_ctx = context;
}

int psx_host_input_sink_dispatch(const SDL_Event* event) {
    // Without a sink the event counts as not consumed.
    if (!s_sink_fn || !event) return 0;
    return s_sink_fn(event, s_sink_ctx) ? 1 : 0;
}

int psx_host_set_ui_capture(int on) {
    s_ui_capture = on ? 1 : 0;
    return s_ui_capture;
}

int psx_host_ui_capture_active(void) { return s_ui_capture; }

// Builds the mask of settings that differ; a change of fullscreen and antialiasing gives bits 0
// and 4, so 17. A null argument reads as no change.
uint32_t psx_host_video_live_changes(const PsxHostVideoSettings* c, const PsxHostVideoSettings* w) {
    if (!c || !w) return 0;
    uint32_t bits = 0;
    if (c->fullscreen != w->fullscreen) bits |= 1u << 0;
    if (c->texture_filter != w->texture_filter) bits |= 1u << 1;
    if (c->fmv_filter != w->fmv_filter) bits |= 1u << 2;
    if (c->scanlines != w->scanlines || c->scanline_strength != w->scanline_strength) bits |= 1u << 3;
    if (c->antialiasing != w->antialiasing) bits |= 1u << 4;
    if (c->dynamic_resolution != w->dynamic_resolution) bits |= 1u << 5;
    if (c->frame_generation != w->frame_generation) bits |= 1u << 6;
    return bits;
}

uint32_t psx_host_video_restart_bits(const PsxHostVideoSettings* c, const PsxHostVideoSettings* w) {
    if (!c || !w) return 0;
    uint32_t bits = 0;
    if (c->renderer != w->renderer) bits |= 1u << 0;
    if (c->internal_resolution != w->internal_resolution || c->scale != w->scale) bits |= 1u << 1;
    if (c->render_thread != w->render_thread || c->present_thread != w->present_thread) bits |= 1u << 2;
    return bits;
}

// Returns the full quoted length without the terminator, even when the copy was cut. A result of
// capacity or more therefore means truncation, and a null out only measures.
size_t psx_win_cmdline_quote(const char* argument, char* out, size_t capacity) {
    std::string q = quote(argument);
    if (out && capacity > 0) {
        size_t n = q.size() < capacity - 1 ? q.size() : capacity - 1;
        std::memcpy(out, q.data(), n);
        out[n] = '\0';
    }
    return q.size();
}

// Joins the quoted arguments with single spaces, so a b and c become "a b" c. A count of zero
// still yields an allocated empty string; null means the allocation failed.
char* psx_win_cmdline_join(int count, const char* const* arguments) {
    std::string joined;
    for (int i = 0; i < count; ++i) {
        if (i) joined += ' ';
        joined += quote(arguments ? arguments[i] : nullptr);
    }
    char* out = static_cast<char*>(std::malloc(joined.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, joined.c_str(), joined.size() + 1);
    return out;
}

// Returns only if there is no argv[0] or execv fails; otherwise the new image replaces this
// process under the same pid.
void psx_relaunch_self(int /*argc*/, char** argv) {
    if (!argv || !argv[0]) return;
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminator and returns -1 on failure; that leaves path empty, and execv
    // falls back to argv[0].
    path[n > 0 ? n : 0] = '\0';
    // Interval timers and the signal mask survive execv while handlers revert to their defaults,
    // so a timer left running could end the new image before it installs a handler.
    itimerval zero{};
    ::setitimer(ITIMER_REAL, &zero, nullptr);
    ::setitimer(ITIMER_VIRTUAL, &zero, nullptr);
    ::setitimer(ITIMER_PROF, &zero, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Buffered stdio output lives in this image's memory and would be lost in the exec.
    std::fflush(nullptr);
    ::execv(path[0] ? path : argv[0], argv);
}

int psx_menu_set_provider(const PsxMenuProvider* provider) {
    if (!provider) {
        s_provider = nullptr;
        return 1;
    }
    // A provider with another version is refused and the current one stays registered. The pointer
    // is kept, not the table, so the table must outlive its registration.
    if (provider->version != 1) return 0;
    s_provider = provider;
    return 1;
}

const PsxMenuProvider* psx_menu_provider(void) { return s_provider; }
void psx_menu_set_disc_ops(const PsxMenuDiscOps* table) { s_disc = table; }
const PsxMenuDiscOps* psx_menu_disc_ops(void) { return s_disc; }

}  // extern "C"
