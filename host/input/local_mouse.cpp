// The local mouse policy: capture on a trusted left click, forward motion and hold to the plugin, ask it
// for the right stick each frame, and release on every disturbance.
#include "host/input/local_mouse.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/timing/clock.h"
#include "core/hooks/netplay_hooks.h"
#include "host/host_services.h"
#include "host/input/input_keybinds.h"
#include "host/input/input_mod_hooks.h"
#include "host/input/input_sampling.h"
#include "host/present/osd/osd.h"
#include "host/present/video_state.h"
#include "savestate/rewind/rewind.h"
#include "savestate/slots/menu.h"

// The three PSXMod structs cross the plugin boundary, and install compares struct_size for
// equality, so a changed size refuses plugins built with the old one. With 8-byte pointers the
// policy is 4 + 4 + 3 * 8 = 32 bytes.
static_assert(sizeof(PSXModMousePolicy) == 32);
static_assert(sizeof(PSXModMouseEvent) == 32);
static_assert(sizeof(PSXModMouseStick) == 16);
static_assert(sizeof(psx::LocalMouseHost) == 12);

extern "C" {
// Blockers owned by subsystems that may not be linked (referenced weakly).
int psx_netplay_is_resimulating(void) __attribute__((weak));
int psx_selfcheck_input_locked(void) __attribute__((weak));
int psx_selfcheck_resim_active(void) __attribute__((weak));
}

namespace psx {

namespace {

constexpr uint64_t kStaleNs = 250000000ull;  // events and frames older than this are not trusted
constexpr double kMaxMotion = 1e9;
constexpr int kKeybindPlayer = 1;
constexpr uint32_t kStartBit = 0x0008;

enum EventKind : uint32_t { kReleased = 0, kCaptureBegan = 1, kMotion = 2, kHoldBegan = 3, kHoldEnded = 4 };

// SDL stamps events in milliseconds from the same tick count, so scaling both to nanoseconds makes
// event times and now comparable. A replacement clock has to keep that base, or events look stale
// or early.
uint64_t sdl_now_ns() { return SDL_GetTicks64() * 1000000ull; }
uint64_t (*s_clock)(void) = sdl_now_ns;

SDL_Window* s_window = nullptr;

bool host_capture(void*, bool on) {
    if (!on) {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        return true;
    }
    return s_window && SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
}
bool (*s_capture)(void*, bool) = host_capture;
// The instance gets its callbacks once, at construction, so it is given this fixed function, which
// reads s_capture at call time and lets a later local_mouse_set_capture take effect.
bool capture_through_seam(void* user, bool on) { return s_capture(user, on); }

// The keyboard-binding code of a mouse control (mouse buttons 0x200 + n, Escape and left Alt scancodes).
int32_t control_code(int control) {
    if (control >= 1 && control <= 5) return PSX_KEYBINDS_MOUSE_BASE + control;
    if (control == kMouseEscape) return SDL_SCANCODE_ESCAPE;
    if (control == kMouseLeftAlt) return SDL_SCANCODE_LALT;
    return 0;
}

void host_suppress(void*, int control) { psx_keybinds_suppress_control(kKeybindPlayer, control_code(control)); }
void host_notice(void*, const char* text) { host_osd_push(text, 2000); }

bool code_bound_to_p1(int32_t code) {
    // control_code gives 0 when there is no control; a keybind row that holds 0 must not count as
    // a match for it.
    if (code == 0) return false;
    for (int row = 0; row < PSX_KEYBINDS_BUTTONS; ++row)
        if (psx_keybinds_get_button(kKeybindPlayer, row) == code || psx_keybinds_get_button_alt(kKeybindPlayer, row) == code)
            return true;
    return false;
}

bool window_focused(SDL_Window* w) {
    if (!w) return false;
    const uint32_t f = SDL_GetWindowFlags(w);
    return (f & SDL_WINDOW_INPUT_FOCUS) && !(f & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

// Host facts gathered by several callers: begin sets live, the pad call sets the pad bytes, and
// refresh_and_update sets focused and hold_bound. Events are therefore judged by the pad state of
// the latest psx_local_mouse_pad call.
LocalMouseHost s_host;

// Every entry point refreshes the focused and bound bytes before it runs the policy's update.
void refresh_and_update(LocalMousePolicy& m, uint64_t now) {
    s_host.focused = window_focused(s_window) ? 1 : 0;
    s_host.hold_bound = code_bound_to_p1(control_code(m.hold_control())) ? 1 : 0;
    m.update(now, s_host);
}

bool hold_control_held(int control) {
    if (control == kMouseRight) return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK) != 0;
    if (control == kMouseLeftAlt) {
        const uint8_t* keys = QuenvarV4::input_keyboard_state();
        return keys && keys[SDL_SCANCODE_LALT];
    }
    return false;
}

uint64_t event_ns(const SDL_Event& e) { return (uint64_t)e.common.timestamp * 1000000ull; }

bool on_game_window(uint32_t window_id) { return s_window && SDL_GetWindowID(s_window) == window_id; }

}  // namespace

void local_mouse_set_clock(uint64_t (*now_ns)(void)) { s_clock = now_ns ? now_ns : sdl_now_ns; }
void local_mouse_set_capture(bool (*capture)(void*, bool)) { s_capture = capture ? capture : host_capture; }

LocalMousePolicy& local_mouse_instance() {
    static LocalMousePolicy instance(LocalMousePolicy::HostOps{nullptr, capture_through_seam, host_suppress, host_notice});
    return instance;
}

void LocalMousePolicy::dispatch(uint32_t kind, uint64_t time, double dx, double dy) {
    if (!policy_.event) return;
    const PSXModMouseEvent e{sizeof(PSXModMouseEvent), kind, time, dx, dy};
    policy_.event(&e);
}

// Ends a capture if there is one and sends kReleased in either case, so a plugin can receive it
// many times in a row. Moving valid_from_ to the last update refuses events queued from before the
// release. Copying hold_down_ into hold_latched_ means a hold control still down must come up
// before it can start a new hold. capture_requested_ and left_down_ are left alone, so the coming
// left-up is still matched to its press.
void LocalMousePolicy::release() {
    if (captured_) capture_off();
    valid_from_ = last_update_;
    event_known_ = false;
    captured_ = false;
    hold_latched_ = hold_down_;
    hold_active_ = false;
    dispatch(kReleased, 0, 0, 0);
}

// The record is copied, so the struct itself need not outlive the call. A second policy is refused
// until clear, and the release at the end gives the new plugin a kReleased as its starting state.
bool LocalMousePolicy::install(const PSXModMousePolicy* r) {
    if (!r || installed() || r->struct_size != sizeof(PSXModMousePolicy) || r->hold_mode > 2 || !r->allow ||
        !r->event || !r->stick)
        return false;
    policy_ = *r;
    release();
    return true;
}

void LocalMousePolicy::clear() {
    // Must come before policy_ is wiped, since dispatch needs the event callback to tell the
    // plugin that the capture is over.
    release();
    policy_ = PSXModMousePolicy{};
    host_ = LocalMouseHost{};
    last_update_ = last_event_ = valid_from_ = 0;
    update_known_ = event_known_ = captured_ = hold_down_ = hold_latched_ = left_down_ = capture_requested_ =
        hold_active_ = bound_notice_shown_ = capture_notice_shown_ = false;
}

int LocalMousePolicy::hold_control() const {
    return policy_.hold_mode == 1 ? kMouseRight : policy_.hold_mode == 2 ? kMouseLeftAlt : kMouseNone;
}

bool LocalMousePolicy::allowed() const {
    return policy_.event && host_.live && host_.focused && host_.pad_valid && host_.pad_analog &&
           !host_.right_deflected && !host_.start_pressed && policy_.allow && policy_.allow(host_.pad_buttons) != 0;
}

// Accepts a time from 250 ms ago up to now that is not before valid_from_ or the last accepted
// event; equal times pass, since several events can share a millisecond. At now = 1000 ms, 750
// passes and 749 fails. This is more than a test: success advances last_event_, failure releases.
bool LocalMousePolicy::valid_time(uint64_t t, uint64_t now) {
    if (now >= t && now - t <= kStaleNs && t >= valid_from_ && (!event_known_ || t >= last_event_)) {
        last_event_ = t;
        event_known_ = true;
        return true;
    }
    release();
    return false;
}

void LocalMousePolicy::update(uint64_t now, const LocalMouseHost& host) {
    // Computed before last_update_ is overwritten, while release below needs the new value because
    // it becomes valid_from_. A gap of 251 ms between updates, or a clock that went back, drops
    // the capture.
    const bool jumped = update_known_ && (now < last_update_ || now - last_update_ > kStaleNs);
    last_update_ = now;
    update_known_ = true;
    host_ = host;
    if (jumped) release();
    else if (!allowed()) release();
    if (host_.hold_bound && hold_control() != kMouseNone) {
        if (!bound_notice_shown_) {
            bound_notice_shown_ = true;
            if (ops_.notice) ops_.notice(ops_.user, "Mouse hold disabled: control is bound to P1");
        }
        // When player 1's binding takes the hold control during a capture, the running hold ends
        // and stays latched, so unbinding alone does not resume it.
        if (captured_ && !hold_latched_) {
            hold_latched_ = true;
            if (hold_active_) {
                hold_active_ = false;
                dispatch(kHoldEnded, 0, 0, 0);
                last_event_ = std::max(last_event_, now);
            }
        }
    } else {
        bound_notice_shown_ = false;
    }
}

// Returns 1 for input the policy has used and 0 otherwise. Synthesized releases pass time 0, which
// is stale once the clock is past 250 ms and so is not trusted as an event time.
int LocalMousePolicy::control(uint64_t t, uint64_t now, int c, bool down, bool repeat) {
    const bool stale = now > t && now - t > kStaleNs;
    const bool out_of_order = now < t || t < valid_from_ || (event_known_ && t < last_event_);
    // Leaves early because hold_control() is also kMouseNone when the policy has no hold, and the
    // comparisons below would match it.
    if (c == kMouseNone) return 0;
    if (c == kMouseLeft && !down) {
        left_down_ = false;
        const bool frame_ok = !update_known_ || (now >= last_update_ && now - last_update_ <= kStaleNs);
        const bool trusted = captured_ && allowed() && !stale && now >= t && t >= valid_from_ && t >= last_event_ && frame_ok;
        const bool requested = capture_requested_;
        capture_requested_ = false;
        // Capture lasts while the left button is down, so letting go ends it. requested is still
        // true after a failed capture or an Escape, which keeps the up event consumed like its
        // down.
        if (captured_ || requested) release();
        // release has just set valid_from_ to the last update, which can be later than this event.
        // Moving it back to t keeps a quick next click: with the up at 100 ms, an update at 110
        // and a queued down at 105, the down would otherwise be refused.
        if (trusted) valid_from_ = t;
        return requested ? 1 : 0;
    }
    if (c == kMouseLeft) {
        const bool was_down = left_down_;
        left_down_ = true;
        // A press that began while capture was not allowed is still marked as down, so it cannot
        // turn into a capture later; a fresh click is needed.
        if (repeat || was_down || captured_ || !allowed()) return 0;
        if (stale || out_of_order) {
            release();
            return 0;
        }
        last_event_ = t;
        event_known_ = true;
        // The press is suppressed and marked as requested before the capture is tried, so a failed
        // capture still consumes both this press and its release.
        if (ops_.suppress) ops_.suppress(ops_.user, kMouseLeft);
        capture_requested_ = true;
        if (ops_.capture && ops_.capture(ops_.user, true)) {
            captured_ = true;
            hold_latched_ = hold_down_;
            dispatch(kCaptureBegan, t, 0, 0);
        } else {
            // release turns the capture off only when captured_ is set, which a failed attempt has
            // not done.
            capture_off();
            release();
            if (!capture_notice_shown_) {
                capture_notice_shown_ = true;
                if (ops_.notice) ops_.notice(ops_.user, "Mouse capture failed; native controls remain active");
            }
        }
        return 1;
    }
    if (c == hold_control() && !down) {
        hold_down_ = false;
        hold_latched_ = false;
        if (captured_ && hold_active_) {
            hold_active_ = false;
            dispatch(kHoldEnded, 0, 0, 0);
            last_event_ = std::max(last_event_, (stale || out_of_order) ? last_update_ : t);
        }
        return 0;
    }
    if (c == hold_control()) {
        const bool was_down = hold_down_;
        hold_down_ = true;
        // valid_time has to stay last: it records the event or releases the capture, which must
        // not happen for a repeat or for a hold that is bound or latched.
        if (repeat || was_down || !captured_ || host_.hold_bound || hold_latched_ || !valid_time(t, now)) return 0;
        hold_active_ = true;
        dispatch(kHoldBegan, t, 0, 0);
        return 0;
    }
    if (c == kMouseEscape && down && captured_) {
        if (ops_.suppress) ops_.suppress(ops_.user, kMouseEscape);
        capture_off();
        release();
        return 1;
    }
    return 0;
}

void LocalMousePolicy::sync_left(uint64_t now, bool left_held) {
    // Covers a left-up that did not arrive as an event. Time 0 keeps it untrusted, so it ends the
    // capture without moving valid_from_ back.
    if (!left_held && left_down_) control(0, now, kMouseLeft, false, false);
}

void LocalMousePolicy::motion(uint64_t t, uint64_t now, double dx, double dy) {
    if (!captured_) return;
    const bool sane = std::isfinite(dx) && std::isfinite(dy) && std::fabs(dx) <= kMaxMotion && std::fabs(dy) <= kMaxMotion;
    if (!allowed() || !sane) {
        release();
        return;
    }
    if (!valid_time(t, now)) return;  // it released already
    if (dx != 0 || dy != 0) dispatch(kMotion, t, dx, dy);
}

void LocalMousePolicy::sample(uint64_t now, uint8_t* rx, uint8_t* ry) {
    if (!captured_) return;
    if (allowed()) {
        PSXModMouseStick s{sizeof(PSXModMouseStick), 0, 128, 128};
        policy_.stick(now, &s);
        // A wrong size, an active value above 1 or an axis above 255 releases the capture. Active
        // 0 is a valid answer and leaves rx and ry as the pad gave them.
        if (s.struct_size == sizeof(PSXModMouseStick) && s.active < 2 && s.right_x < 256 && s.right_y < 256) {
            if (s.active == 1) *rx = (uint8_t)s.right_x, *ry = (uint8_t)s.right_y;
            return;
        }
    }
    release();
}

}  // namespace psx

using psx::local_mouse_instance;

extern "C" {

int psx_mod_set_local_mouse_policy(const PSXModMousePolicy* record) {
    if (local_mouse_instance().install(record)) return 1;
    std::fprintf(stderr,
                 "quenvar: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is already "
                 "registered)\n",
                 record ? record->struct_size : 0u, (unsigned)sizeof(PSXModMousePolicy));
    return 0;
}

int psx_local_mouse_installed(void) { return local_mouse_instance().installed() ? 1 : 0; }

void psx_local_mouse_clear(void) {
    local_mouse_instance().clear();
    psx::s_host = psx::LocalMouseHost{};
    psx::s_window = nullptr;
}

void psx_local_mouse_reset(void) {
    local_mouse_instance().reset();
    // With these at 0 no new capture can begin until psx_local_mouse_pad reports a valid analog
    // pad again.
    psx::s_host.pad_valid = psx::s_host.pad_analog = 0;
}

void psx_local_mouse_begin(SDL_Window* window, int live) {
    psx::LocalMousePolicy& m = local_mouse_instance();
    if (!m.installed()) return;
    if (window != psx::s_window) m.reset();
    psx::s_window = window;
    psx::s_host.live = live ? 1 : 0;
    const uint64_t now = psx::s_clock();
    psx::refresh_and_update(m, now);
    if (psx::s_host.focused) m.sync_left(now, (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0);
    const int hold = m.hold_control();
    // Delivers a hold release that was missed, for instance while another window had the focus.
    // With no hold active the repeated call just clears the down and latch flags.
    if (hold != psx::kMouseNone && !psx::hold_control_held(hold)) m.control(0, now, hold, false, false);
}

int psx_local_mouse_event(const SDL_Event* ev) {
    if (!ev) return 0;
    psx::LocalMousePolicy& m = local_mouse_instance();
    int32_t code = 0;
    bool is_up = false, key_or_button = false;
    if (ev->type == SDL_KEYDOWN || ev->type == SDL_KEYUP) {
        code = ev->key.keysym.scancode;
        is_up = ev->type == SDL_KEYUP;
        key_or_button = true;
    } else if (ev->type == SDL_MOUSEBUTTONDOWN || ev->type == SDL_MOUSEBUTTONUP) {
        code = ev->button.button >= 1 && ev->button.button <= 5 ? PSX_KEYBINDS_MOUSE_BASE + ev->button.button : 0;
        is_up = ev->type == SDL_MOUSEBUTTONUP;
        key_or_button = true;
    }
    // Read before control and the release below can change it, so the answer reflects the state in
    // which the event arrived.
    const bool suppressed = psx_keybinds_control_suppressed(psx::kKeybindPlayer, code) != 0;
    if (!m.installed()) {
        if (is_up || !key_or_button) psx_keybinds_release_control(psx::kKeybindPlayer, code);
        return suppressed ? 1 : 0;
    }
    const uint64_t now = psx::s_clock();
    const uint64_t t = psx::event_ns(*ev);
    psx::refresh_and_update(m, now);
    int handled = 0;
    switch (ev->type) {
        case SDL_WINDOWEVENT:
            if (psx::on_game_window(ev->window.windowID) &&
                (ev->window.event == SDL_WINDOWEVENT_HIDDEN || ev->window.event == SDL_WINDOWEVENT_MINIMIZED ||
                 ev->window.event == SDL_WINDOWEVENT_FOCUS_LOST))
                psx_local_mouse_reset();
            return 0;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int c = code == SDL_SCANCODE_ESCAPE ? psx::kMouseEscape : code == SDL_SCANCODE_LALT ? psx::kMouseLeftAlt : 0;
            if (c && psx::on_game_window(ev->key.windowID)) handled = m.control(t, now, c, !is_up, ev->key.repeat != 0);
            break;
        }
        case SDL_MOUSEMOTION:
            if (ev->motion.which != SDL_TOUCH_MOUSEID && psx::on_game_window(ev->motion.windowID))
                m.motion(t, now, ev->motion.xrel, ev->motion.yrel);
            return 0;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // A press must be in the game window, but an up counts from any window, since a drag
            // can end elsewhere. The code test also drops buttons above 5; 6 and 7 would otherwise
            // be taken for kMouseEscape and kMouseLeftAlt.
            if (ev->button.which != SDL_TOUCH_MOUSEID && code != 0 && (is_up || psx::on_game_window(ev->button.windowID)))
                handled = m.control(t, now, ev->button.button, !is_up, false);
            break;
        default:
            return 0;
    }
    if (is_up) psx_keybinds_release_control(psx::kKeybindPlayer, code);
    return (suppressed || handled) ? 1 : 0;
}

void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t* rx, uint8_t* ry) {
    psx::LocalMousePolicy& m = local_mouse_instance();
    if (!m.installed() || !rx || !ry) return;
    psx::s_host.pad_buttons = buttons;
    psx::s_host.pad_valid = valid ? 1 : 0;
    psx::s_host.pad_analog = analog ? 1 : 0;
    // Measured before sample overwrites rx and ry, so it sees the pad's own stick. The centre is
    // exactly 128: even 127 counts as deflected and ends the capture.
    psx::s_host.right_deflected = (*rx != 128 || *ry != 128) ? 1 : 0;
    // Pad bits are 0 while pressed: 0xFFFF has Start up, 0xFFF7 has it down.
    psx::s_host.start_pressed = (buttons & psx::kStartBit) ? 0 : 1;
    const uint64_t now = psx::s_clock();
    psx::refresh_and_update(m, now);
    m.sample(now, rx, ry);
}

int local_mouse_live(PadLiveBlockers* b) {
    PadLiveBlockers local{};
    PadLiveBlockers& x = b ? *b : local;
    x = PadLiveBlockers{};
    x.headless = g_headless ? 1 : 0;
    x.netplay_active = psx_netplay_active() ? 1 : 0;
    // A weak function that is not linked has a null address, so the pointer is tested before the
    // call and an absent subsystem counts as no blocker.
    x.netplay_resimulating = (psx_netplay_is_resimulating && psx_netplay_is_resimulating()) ? 1 : 0;
    x.selfcheck_input_locked = (psx_selfcheck_input_locked && psx_selfcheck_input_locked()) ? 1 : 0;
    x.selfcheck_resim = (psx_selfcheck_resim_active && psx_selfcheck_resim_active()) ? 1 : 0;
    x.render_pass = g_psx_render_pass_active ? 1 : 0;
    x.savestate_menu_open = savestate_menu_open ? 1 : 0;
    x.rewind_open = psx_rewind_is_open() ? 1 : 0;
    x.input_guard = savestate_input_guard_active() ? 1 : 0;
    x.host_ui_capture = psx_host_ui_capture_active() ? 1 : 0;
    return pad_ext_live(&x);
}

}  // extern "C"
