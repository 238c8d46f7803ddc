// Command families: injected input and input routes; save states, turbo, the dirty break.
#include <cstdio>
#include <cstring>

#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "core/hooks/netplay_hooks.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/recorders/hot_hooks.h"
#include "debug/server/debug_server.h"
#include "savestate/rewind/rewind.h"
#include "savestate/slots/slots.h"
#include "sio/sio.h"

namespace debug_server::cmd {
namespace {

constexpr const char* kPadTypeError = "pad_type must be -1 (automatic), 0, 1, or 2";

// A negative value counts as an axis that was not given and becomes 0x80, the centre; large values
// stop at 255. So -1 gives 128, 0 gives 0 and 300 gives 255.
uint8_t axis_byte(long v) { return v < 0 ? 0x80 : static_cast<uint8_t>(v > 255 ? 255 : v); }
// Unlike an axis, a trigger that was not given rests at 0, so -1 gives 0 here.
uint8_t trigger_byte(long v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Axes "lx", "ly", "rx", "ry": the override is on when one of them is not negative.
void take_axes(const char* line) {
    debug_input::State& s = debug_input::state();
    long v[4];
    static const char* const kKeys[4] = {"lx", "ly", "rx", "ry"};
    bool any = false;
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) {
        v[i] = arg_long(line, kKeys[i], -1);
        any = any || v[i] >= 0;
        // lx lands in the lowest byte and ry in the highest: lx=0 with the other three absent
        // packs to 0x80808000. The cast comes before the shift so that a byte of 0x80 or more
        // moved up by 24 bits does not overflow a signed int.
        packed |= static_cast<uint32_t>(axis_byte(v[i])) << (8 * i);
    }
    // Both fields are rewritten on each call, so a request without axes turns off an override left
    // by an earlier request and stores four centred bytes.
    s.axis_override = any ? 1 : 0;
    s.axes = packed;
}

// Unpacks in the order take_axes packs, lowest byte first: 0x80808000 prints as [0,128,128,128].
void put_bytes4(char* out, size_t cap, uint32_t packed) {
    std::snprintf(out, cap, "[%u,%u,%u,%u]", packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF, packed >> 24);
}

// Halts playback and rewinds the position but keeps the recorded steps and route_start;
// input_route_clear drops those two itself.
void route_stop(debug_input::State& s) {
    s.route_active = 0;
    s.route_index = 0;
    s.route_remaining = 0;
}

}  // namespace

// Stores its override with a frame count of 0, where press stores the requested length. The checks
// on buttons and pad_type run before the first write to the port fields, so a refused request
// leaves the earlier override in place.
void set_input(int id, const char* line) {
    debug_input::State& s = debug_input::state();
    long pad_type = arg_long(line, "pad_type", -1);
    char layer[16];
    // The host layer has fields of its own. This branch returns before port is read or pad_type is
    // checked, and it leaves the overrides of both ports alone.
    if (json_get_str(line, "layer", layer, sizeof layer) && std::strcmp(layer, "host") == 0) {
        uint32_t b = 0xFFFF;
        // There is no error on this path: absent or malformed buttons fall back to 0xFFFF, the
        // value clear_input also restores. Assigning b again makes the result independent of what
        // hex_arg left in it.
        if (hex_arg(line, "buttons", &b) != AddrArg::kOk) b = 0xFFFF;
        s.host_buttons = static_cast<uint16_t>(b);
        static const char* const kKeys[4] = {"lx", "ly", "rx", "ry"};
        uint32_t packed = 0;
        for (int i = 0; i < 4; ++i) packed |= static_cast<uint32_t>(axis_byte(arg_long(line, kKeys[i], -1))) << (8 * i);
        s.host_axes = packed;
        s.host_lt = trigger_byte(arg_long(line, "lt", -1));
        s.host_rt = trigger_byte(arg_long(line, "rt", -1));
        s.host_layer = 1;
        return send_ok(id);
    }
    uint32_t buttons = 0;
    switch (hex_arg(line, "buttons", &buttons)) {
        case AddrArg::kMissing: return send_error(id, "missing buttons");
        case AddrArg::kBad: return send_error(id, "bad buttons");
        case AddrArg::kOk: break;
    }
    // Above this limit the cast to int would turn negative, and -1 in override_p1 is what
    // clear_input writes for no override.
    if (buttons > 0x7FFFFFFFu) return send_error(id, "bad buttons");
    if (pad_type < -1 || pad_type > 2) return send_error(id, kPadTypeError);
    long port = 0;
    // Port 2 takes only a button word and a frame count, so axes, triggers and pad_type are not
    // stored for it, although pad_type must still pass the range check above. Any other port
    // number, or none, goes on to port 1.
    if (arg_int(line, "port", &port) && port == 2) {
        s.override_p2 = static_cast<int>(buttons & 0xFFFF);
        s.frames_p2 = 0;
        return send_ok(id);
    }
    // Without the argument this is -1, so a type forced by an earlier request goes back to
    // automatic.
    s.pad_type = static_cast<int>(pad_type);
    s.override_p1 = static_cast<int>(buttons);
    s.frames_p1 = 0;
    take_axes(line);
    long lt = arg_long(line, "lt", -1), rt = arg_long(line, "rt", -1);
    // One flag covers both triggers: lt=200 alone also forces rt to 0.
    s.trigger_override = (lt >= 0 || rt >= 0) ? 1 : 0;
    s.lt = trigger_byte(lt);
    s.rt = trigger_byte(rt);
    send_ok(id);
}

void press(int id, const char* line) {
    debug_input::State& s = debug_input::state();
    long buttons = -1;
    // The value is read with arg_int, where set_input uses hex_arg. A negative number is answered
    // as missing, which keeps -1 free to mean no override.
    if (!arg_int(line, "buttons", &buttons) || buttons < 0) return send_error(id, "missing buttons");
    long pad_type = arg_long(line, "pad_type", -1);
    if (pad_type < -1 || pad_type > 2) return send_error(id, kPadTypeError);
    long frames = arg_long(line, "frames", 2);
    // The length is brought into the range of the int field; a negative request becomes 0, the
    // same count set_input stores.
    if (frames < 0) frames = 0;
    if (frames > 0x7FFFFFFF) frames = 0x7FFFFFFF;
    long port = 0;
    if (arg_int(line, "port", &port) && port == 2) {
        // Port 2 keeps the low 16 bits, while port 1 below caps the value: 0x1FFFF becomes 0xFFFF
        // here and stays 0x1FFFF there.
        s.override_p2 = static_cast<int>(buttons & 0xFFFF);
        s.frames_p2 = static_cast<int>(frames);
        return send_ok(id);
    }
    s.pad_type = static_cast<int>(pad_type);
    s.override_p1 = static_cast<int>(buttons > 0x7FFFFFFF ? 0x7FFFFFFF : buttons);
    s.frames_p1 = static_cast<int>(frames);
    take_axes(line);
    send_ok(id);
}

// The port argument chooses the scope: 2 clears port 2 alone, 0 or no port clears both, and
// another number such as 1 clears port 1 and leaves port 2 as it is. The route and the host layer
// are reset together with port 1.
void clear_input(int id, const char* line) {
    debug_input::State& s = debug_input::state();
    long port = 0;
    bool has_port = arg_int(line, "port", &port);
    if (has_port && port == 2) {
        s.override_p2 = -1;
        s.frames_p2 = 0;
        return send_ok(id);
    }
    if (!has_port || port == 0) {
        s.override_p2 = -1;
        s.frames_p2 = 0;
    }
    route_stop(s);
    s.override_p1 = -1;
    s.frames_p1 = 0;
    s.axis_override = 0;
    // Four centred bytes, the same word take_axes builds when no axis is given; pad_status then
    // shows [128,128,128,128].
    s.axes = 0x80808080u;
    s.pad_type = -1;
    s.host_layer = 0;
    s.host_buttons = 0xFFFF;
    s.host_axes = 0x80808080u;
    s.host_lt = s.host_rt = 0;
    send_ok(id);
}

void input_route_clear(int id, const char*) {
    debug_input::State& s = debug_input::state();
    route_stop(s);
    // The old entries stay in the array; a count of 0 makes the next append write from index 0
    // again.
    s.route_steps = 0;
    s.route_start = 0;
    send_ok(id);
}

void input_route_append(int id, const char* line) {
    debug_input::State& s = debug_input::state();
    long frames = arg_long(line, "frames", -1), buttons = arg_long(line, "buttons", -1);
    // Refused during playback, so the step list cannot grow under a running route.
    if (s.route_active) return send_error(id, "input route is active");
    // The default of -1 lets an absent argument fail the same range test as a bad one, here and
    // for buttons below.
    if (frames < 1) return send_error(id, "frames must be positive");
    if (buttons < 0 || buttons > 0xFFFF) return send_error(id, "buttons must be a 16-bit pad word");
    if (s.route_steps >= static_cast<int>(DEBUG_INPUT_ROUTE_MAX)) return send_error(id, "input route is full");
    // The length is capped to fit an int. The index is used before it is raised, so the first
    // append fills entry 0 and answers with steps 1.
    s.route[s.route_steps++] = {static_cast<int>(frames > 0x7FFFFFFF ? 0x7FFFFFFF : frames), static_cast<uint16_t>(buttons)};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%d}", id, s.route_steps);
}

void input_route_start(int id, const char* line) {
    debug_input::State& s = debug_input::state();
    if (s.route_steps == 0) return send_error(id, "input route is empty");
    // Port 1's override, axes and forced pad type from earlier commands are dropped; port 2 and
    // the host layer stay as they are.
    s.override_p1 = -1;
    s.frames_p1 = 0;
    s.axis_override = 0;
    s.pad_type = -1;
    s.route_index = 0;
    s.route_remaining = s.route[0].frames;
    uint64_t now = s_frame_count;
    uint64_t answer = now;
    long at = 0;
    s.route_start = 0;
    if (arg_int(line, "at_frame", &at) && at > 0) {
        uint64_t d = static_cast<uint64_t>(at) & 0x7FFFFFFFFFFFFFFFull;
        // A stored start of 0 stands for no future frame to wait for. At frame 1000, at_frame=1500
        // stores and answers 1500, while at_frame=800 stores 0 and answers 1000.
        s.route_start = now < d ? d : 0;
        answer = d > now ? d : now;
    }
    // Raised once the position, the first step's length and the start frame are in place.
    s.route_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%d,\"start_frame\":%llu}", id, s.route_steps,
                          static_cast<unsigned long long>(answer));
}

// Index and remaining keep their values, so input_route_status still shows where playback ended.
// input_route_start resets both, so a stopped route begins again at step 0 and does not resume.
void input_route_stop(int id, const char*) {
    debug_input::state().route_active = 0;
    send_ok(id);
}

void input_route_status(int id, const char*) {
    const debug_input::State& s = debug_input::state();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%d,\"index\":%d,\"remaining\":%d}", id,
                          bool_text(s.route_active), s.route_steps, s.route_index, s.route_remaining);
}

void pad_status(int id, const char*) {
    const debug_input::State& s = debug_input::state();
    char slots[2][384];
    for (int p = 0; p < 2; ++p) {
        // Preset to the centre, so the reply holds defined values even if the call below writes
        // nothing.
        uint8_t st[4] = {0x80, 0x80, 0x80, 0x80};
        sio_get_pad_sticks(p, st);
        uint16_t i_ii = 0;
        uint8_t l = 0;
        sio_get_pad_negcon(p, &i_ii, &l);
        // This flag feeds both "analog" and "type", so "type" is 0 or 1 in this reply.
        int analog = sio_get_pad_analog(p) ? 1 : 0;
        // The negcon list shows the low byte of i_ii, then its high byte, then l: 0x40FF prints as
        // 255, 64.
        std::snprintf(slots[p], sizeof slots[p],
                      "{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],"
                      "\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
                      sio_get_pad_buttons_slot(p), bool_text(sio_get_pad_connected(p)), bool_text(analog), analog, st[0], st[1],
                      st[2], st[3], i_ii & 0xFF, i_ii >> 8, l, bool_text(sio_get_pad_mode_locked(p)));
    }
    char axes[32], host_axes[32];
    put_bytes4(axes, sizeof axes, s.axes);
    put_bytes4(host_axes, sizeof host_axes, s.host_axes);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":%s,\"slot1\":%s,\"override\":%d,\"override_frames\":%d,"
        "\"override_pad_type\":%d,\"override_p2\":%d,\"override_p2_frames\":%d,\"override_axes\":%s,\"override_axes_valid\":%s,"
        "\"host_layer\":%s,\"host_buttons\":\"0x%04X\",\"host_axes\":%s,\"host_lt\":%u,\"host_rt\":%u}",
        id, sio_get_pad_buttons(), slots[0], slots[1], s.override_p1, s.frames_p1, s.pad_type, s.override_p2, s.frames_p2, axes,
        bool_text(s.axis_override), bool_text(s.host_layer), s.host_buttons, host_axes, s.host_lt, s.host_rt);
}

void rewind_status(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%u}", id,
                          bool_text(psx_rewind_enabled()), bool_text(psx_rewind_is_open()), bool_text(psx_rewind_title_blocked()),
                          psx_rewind_snap_count());
}

void savestate(int id, const char* line) {
    long slot = -1;
    if (!arg_int(line, "slot", &slot) || slot < 0) return send_error(id, "missing slot");
    // The bound is tested while slot is still a long, before the casts to int below could cut a
    // large number down to a valid slot.
    if (slot >= SAVESTATE_SLOTS) {
        char text[64];
        std::snprintf(text, sizeof text, "slot %ld out of range (0..%d)", slot, SAVESTATE_SLOTS - 1);
        return send_error(id, text);
    }
    char op[16];
    if (!json_get_str(line, "op", op, sizeof op)) return send_error(id, "missing op");
    bool save = std::strcmp(op, "save") == 0, load = std::strcmp(op, "load") == 0;
    if (!save && !load) return send_error(id, "op must be save|load");
    // The netplay core is a stub in this build: a session is never active, so requests go to the slots.
    if (psx_netplay_active()) return send_error(id, "savestate refused (netplay guest; host-only)");
    int accepted = save ? savestate_request_save(static_cast<int>(slot)) : savestate_request_load(static_cast<int>(slot));
    // The reply depends on the return value of the request: zero gives an error, and ok says no
    // more than that the request was accepted.
    if (!accepted)
        return send_error(id, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%ld}", id, save ? "save" : "load", slot);
}

void savestate_status(int id, const char*) {
    char frag[256];
    // The fragment is placed after a comma inside the reply object, so it must be one or more JSON
    // members without enclosing braces.
    savestate_status_json(frag, sizeof frag);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, frag);
}

void snapshot_status(int id, const char*) {
    // Read once and used twice, so that "pc" and "safe" in the reply speak of the same address.
    uint32_t pc = psx_irq_resume_context_snapshot_pc();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%d,\"site\":%d,\"pc\":\"0x%08X\",\"safe\":%s}",
                          id, bool_text(false), psx_snapshot_host_call_depth(),
                          static_cast<int>(psx_irq_resume_context_snapshot_site()), pc,
                          bool_text(psx_irq_resume_context_snapshot_safe_at(pc)));
}

void turbo(int id, const char* line) {
    long v = -1;
    // "on" is consulted when "enabled" is absent or negative, so enabled=-1 with on=1 switches
    // turbo on. Any value above 0 is stored as 1.
    if (!(arg_int(line, "enabled", &v) && v >= 0) && !(arg_int(line, "on", &v) && v >= 0)) return send_error(id, "missing enabled");
    debug_input::state().turbo = v ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_input::state().turbo);
}

void turbo_state(int id, const char*) { debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_input::state().turbo); }

void dirty_break_range(int id, const char* line) {
    uint32_t lo = 0, hi = 0;
    if (hex_arg(line, "lo", &lo) != AddrArg::kOk) return send_error(id, "missing lo");
    if (hex_arg(line, "hi", &hi) != AddrArg::kOk) return send_error(id, "missing hi");
    // Empty and reversed ranges are refused. As all checks come before the arm call, a refused
    // request leaves an armed range untouched.
    if (lo >= hi) return send_error(id, "invalid range");
    debug_dirty_break_arm(lo, hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void dirty_break_clear(int id, const char*) {
    debug_dirty_break_clear();
    send_ok(id);
}

void dirty_break_state(int id, const char*) {
    // The reply is formatted from this local copy; "paused" is a constant in it and not part of
    // the state.
    DirtyBreakState b = debug_dirty_break_state();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\","
        "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":false}",
        id, bool_text(b.active), b.lo, b.hi, static_cast<unsigned long long>(b.hits), b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.sp,
        b.frame);
}

}  // namespace debug_server::cmd
