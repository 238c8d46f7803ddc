// Mouse steering for plugins: a registered policy turns host mouse motion into player 1's right stick.
// The host captures the mouse (relative mode) on a left click in the game window and releases it
// whenever live input stops being trustworthy (focus lost, menus, netplay, a stale frame, Start, the
// pad's own right stick). One process-wide instance serves the presenter, the event drain and the pad
// resolution.
#pragma once

#include <stdint.h>

union SDL_Event;
struct SDL_Window;
struct PadLiveBlockers;

extern "C" {

struct PSXModMouseEvent {  // 32 bytes
    uint32_t struct_size;  // 32
    uint32_t kind;         // 0 released/reset, 1 capture began, 2 motion, 3 hold began, 4 hold ended
    uint64_t time_ns;      // of the causing event, 0 where none
    double dx, dy;         // kind 2 only
};

struct PSXModMouseStick {  // 16 bytes
    uint32_t struct_size;  // 16
    uint32_t active;
    uint32_t right_x, right_y;
};

struct PSXModMousePolicy {  // 32 bytes
    uint32_t struct_size;   // 32
    uint32_t hold_mode;     // 0 none, 1 right mouse button, 2 left Alt
    int (*allow)(uint32_t pad_word);
    void (*event)(const PSXModMouseEvent* event);
    void (*stick)(uint64_t now_ns, PSXModMouseStick* stick);
};

int psx_mod_set_local_mouse_policy(const PSXModMousePolicy* record);
int psx_local_mouse_installed(void);
void psx_local_mouse_clear(void);
void psx_local_mouse_reset(void);
void psx_local_mouse_begin(SDL_Window* window, int live);
int psx_local_mouse_event(const SDL_Event* event);
void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t* rx, uint8_t* ry);
// Fills the blockers of live input and returns pad_ext_live of them.
int local_mouse_live(PadLiveBlockers* blockers);

}  // extern "C"

namespace psx {

enum MouseControl : int { kMouseNone = 0, kMouseLeft = 1, kMouseRight = 3, kMouseEscape = 6, kMouseLeftAlt = 7 };

struct LocalMouseHost {  // 12 bytes
    uint16_t pad_buttons = 0xFFFF;
    uint16_t zero0 = 0;
    uint8_t live = 0, focused = 0, pad_valid = 0, pad_analog = 0;
    uint8_t right_deflected = 0, start_pressed = 0, hold_bound = 0, zero1 = 0;
};

class LocalMousePolicy {
public:
    struct HostOps {
        void* user = nullptr;
        bool (*capture)(void* user, bool on) = nullptr;
        void (*suppress)(void* user, int control) = nullptr;
        void (*notice)(void* user, const char* text) = nullptr;
    };

    explicit LocalMousePolicy(const HostOps& ops) : ops_(ops) {}

    bool install(const PSXModMousePolicy* record);
    bool installed() const { return policy_.event != nullptr; }
    void reset() { release(); }
    void clear();
    void dispatch(uint32_t kind, uint64_t time, double dx, double dy);
    int hold_control() const;
    bool allowed() const;
    void update(uint64_t now, const LocalMouseHost& host);
    bool valid_time(uint64_t event_time, uint64_t now);
    int control(uint64_t event_time, uint64_t now, int control, bool down, bool repeat);
    void sync_left(uint64_t now, bool left_held);
    void motion(uint64_t event_time, uint64_t now, double dx, double dy);
    void sample(uint64_t now, uint8_t* right_x, uint8_t* right_y);

    bool captured() const { return captured_; }
    bool hold_active() const { return hold_active_; }
    const LocalMouseHost& host() const { return host_; }

private:
    void release();
    void capture_off() {
        if (ops_.capture) ops_.capture(ops_.user, false);
    }

    HostOps ops_;
    PSXModMousePolicy policy_{};
    LocalMouseHost host_{};
    uint64_t last_update_ = 0, last_event_ = 0, valid_from_ = 0;
    bool update_known_ = false, event_known_ = false, captured_ = false, hold_down_ = false, hold_latched_ = false,
         left_down_ = false, capture_requested_ = false, hold_active_ = false, bound_notice_shown_ = false,
         capture_notice_shown_ = false;
};

// The process-wide instance (created on first use with the host's own callbacks).
LocalMousePolicy& local_mouse_instance();
// Test seams: the nanosecond clock the C interface reads and its capture callback (null: SDL's own).
void local_mouse_set_clock(uint64_t (*now_ns)(void));
void local_mouse_set_capture(bool (*capture)(void* user, bool on));

}  // namespace psx
