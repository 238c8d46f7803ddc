// The command table of the debug command server, and the handlers of liveness, CPU registers, guest
// memory, VRAM, GPU state, the removed run-control commands and quit.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/reports/fatal_halt.h"
#include "debug/recorders/hot_hooks.h"
#include "gpu/gpu.h"
#include "runtime_code/overlays/segment_miss.h"
#include "gpu/gpu_diag.h"

namespace debug_server::cmd {
namespace {

uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }

// Reads a required hexadecimal argument. On false the error reply has already been sent, so a
// handler just returns and must not answer again. The wording hangs on the first letter of the
// key: "addr" gives "missing addr" or "bad addr", and a key with another first letter, such as
// "val", gets the "val" texts.
bool require_addr(int id, const char* line, const char* key, uint32_t* out) {
    switch (hex_arg(line, key, out)) {
        case AddrArg::kOk: return true;
        case AddrArg::kMissing: send_error(id, key[0] == 'a' ? "missing addr" : "missing val"); return false;
        case AddrArg::kBad: send_error(id, key[0] == 'a' ? "bad addr" : "bad val"); return false;
    }
    return false;
}

}  // namespace

void ping(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%u,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%d,"
        "\"segment_miss_total\":%u}",
        id, frame_now(), static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
        static_cast<int>(debug_unknown_unique_count()), static_cast<unsigned>(psx_segment_miss_total()));
}

void get_registers(int id, const char*) {
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) return send_error(id, "no cpu");
    char buf[4096];
    size_t pos = static_cast<size_t>(std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"frame\":%u,\"gpr\":", id, frame_now()));
    append_word_array(buf, sizeof buf, &pos, cpu->gpr, 32);
    // In MIPS coprocessor 0, registers 12, 13 and 14 are SR, Cause and EPC. i_stat and i_mask are
    // globals beside the CPU state, not members of it.
    std::snprintf(buf + pos, sizeof buf - pos,
                  ",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
                  "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                  cpu->hi, cpu->lo, cpu->cop0[12], cpu->cop0[13], cpu->cop0[14], i_stat, i_mask, cpu->pc);
    debug_server_send_line(buf);
}

void read_ram(int id, const char* line) {
    uint32_t addr = 0;
    if (!require_addr(id, line, "addr", &addr)) return;
    long len = arg_long(line, "len", 1);
    // Raising len to 1 first matters: the next test casts it to unsigned, where -1 would turn into
    // a huge number and be cut to the whole RAM size instead of 1.
    if (len < 1) len = 1;
    if (static_cast<unsigned long>(len) > g_psx_ram_size) len = static_cast<long>(g_psx_ram_size);
    // The window must stay inside the 32-bit guest address space; it never wraps to address 0.
    if (static_cast<uint64_t>(addr) + static_cast<uint64_t>(len) > 0x100000000ull)
        return send_error(id, "range past end of address space");
    // Each byte becomes two hex digits and 256 covers the text around them, so 16 bytes get a
    // buffer of 288.
    size_t cap = static_cast<size_t>(len) * 2 + 256;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return send_error(id, "alloc failed");
    size_t pos = static_cast<size_t>(
        std::snprintf(buf.get(), cap, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%ld,\"hex\":\"", id, addr, len));
    static const char kHex[] = "0123456789abcdef";
    for (long i = 0; i < len; ++i) {
        // The mask keeps both digit indices in 0 to 15: 0xA7 gives 'a', then '7'.
        uint32_t b = psx_read_byte(addr + static_cast<uint32_t>(i)) & 0xFF;
        buf[pos++] = kHex[b >> 4];
        buf[pos++] = kHex[b & 15];
    }
    std::snprintf(buf.get() + pos, cap - pos, "\"}");
    debug_server_send_line(buf.get());
}

void mem_words(int id, const char* line) {
    uint32_t addr = 0;
    if (!require_addr(id, line, "addr", &addr)) return;
    long count = arg_long(line, "count", 16);
    if (count < 1) count = 1;
    // 256 is also the size of the words array below, so the two must change together.
    if (count > 256) count = 256;
    // The sum is done in 64 bits so that it cannot wrap. From 0xFFFFFFF0, 4 words end exactly at
    // 0x100000000 and pass, while 5 words are refused.
    if (static_cast<uint64_t>(addr) + 4ull * static_cast<uint64_t>(count) > 0x100000000ull)
        return send_error(id, "range past end of address space");
    uint32_t words[256];
    for (long i = 0; i < count; ++i) words[i] = psx_read_word(addr + 4u * static_cast<uint32_t>(i));
    size_t cap = 32 * static_cast<size_t>(count) + 256;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return send_error(id, "oom");
    size_t pos = static_cast<size_t>(std::snprintf(buf.get(), cap, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":", id, addr));
    append_word_array(buf.get(), cap, &pos, words, static_cast<unsigned>(count));
    std::snprintf(buf.get() + pos, cap - pos, "}");
    debug_server_send_line(buf.get());
}

// Stores one byte. Both arguments are parsed before the store, so a request with a missing or bad
// val leaves memory as it was.
void write_ram(int id, const char* line) {
    uint32_t addr = 0, val = 0;
    if (!require_addr(id, line, "addr", &addr)) return;
    if (!require_addr(id, line, "val", &val)) return;
    // Only the low byte counts: val 0x1234 writes 0x34.
    psx_host_write_byte(addr, val & 0xFF);
    send_ok(id);
}

// Sends a w by h block of VRAM as four hex digits a pixel, row by row without separators, so pixel
// (c, r) of the block starts at digit 4 * (r * w + c): with w 8, column 2 of row 1 starts at digit
// 40.
void vram_peek(int id, const char* line) {
    long x = arg_long(line, "x", 0), y = arg_long(line, "y", 0);
    long w = arg_long(line, "w", 8), h = arg_long(line, "h", 1);
    // The reply carries the clamped w and h, and a client needs those to split the digits, as a
    // request for 200 columns gets 128.
    w = w < 1 ? 1 : (w > 128 ? 128 : w);
    h = h < 1 ? 1 : (h > 128 ? 128 : h);
    size_t cap = static_cast<size_t>(w * h) * 4 + 256;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return send_error(id, "alloc failed");
    size_t pos = static_cast<size_t>(std::snprintf(buf.get(), cap, "{\"id\":%d,\"ok\":true,\"x\":%ld,\"y\":%ld,\"w\":%ld,\"h\":%ld,\"hex\":\"",
                                                   id, x, y, w, h));
    for (long r = 0; r < h; ++r)
        for (long c = 0; c < w; ++c)
            pos += static_cast<size_t>(std::snprintf(buf.get() + pos, cap - pos, "%04x",
                                                     gpu_vram_peek(static_cast<uint32_t>(x) + static_cast<uint32_t>(c),
                                                                   static_cast<uint32_t>(y) + static_cast<uint32_t>(r))));
    std::snprintf(buf.get() + pos, cap - pos, "\"}");
    debug_server_send_line(buf.get());
}

// Gathers one reply from four getters that fill locals through pointers, plus gpustat and the
// write count read directly in the argument list. The locals start at zero, so a value that a
// getter leaves alone reads as 0. Arguments must stay in the order of the format's placeholders;
// the vertical_split and ws parts are fixed text and take none.
void gpu_state(int id, const char*) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    int hs = 0, he = 0, vs = 0, ve = 0, hr1 = 0, hr2 = 0;
    gpu_get_crtc_debug(&hs, &he, &vs, &ve, &hr1, &hr2);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    int l = 0, t = 0, r = 0, b = 0, ox = 0, oy = 0;
    gpu_get_draw_area(&l, &t, &r, &b, &ox, &oy);
    // The widescreen engine is not part of this build: its record reads as all zero.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,"
        "\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],\"v_display\":[%u,%u],\"hres1\":%u,"
        "\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,"
        "\"gp0_env\":%llu,\"gp0_copy\":%llu,\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],"
        "\"vertical_split\":{\"active\":0,\"left_age\":0,\"right_age\":0},"
        "\"ws\":{\"configured\":0,\"active\":0,\"game_mode\":0,\"present_native_43\":0,\"x_margin\":0,"
        "\"activation_margin\":0,\"squash\":[0,0],\"mode\":0,\"nw_extra\":0,\"view_anchor\":0,\"view_left\":0,"
        "\"view_right\":0,\"view_shift\":0,\"view_padding\":[0,0],\"bg2d_generations\":0,\"cur_frame\":0,"
        "\"last_tag_frame\":0,\"last_3d_frame\":0,\"gte_verts\":0,\"last_world3d_frame\":0,\"ovh_prims\":0,"
        "\"last_ovh_frame\":0,\"auto_ui\":{\"configured\":0,\"in_place\":0,\"dense\":0,\"ot_rank\":0,"
        "\"candidates\":0,\"transforms\":0},\"aspect_cone\":{\"calls\":0,\"identity_43\":0,\"vanilla_keep\":0,"
        "\"visible_keep\":0,\"guard_keep\":0,\"hysteresis_keep\":0,\"outside_reject\":0,\"queue_reject\":0,"
        "\"queue_highwater\":[0,0,0]},\"terrain_angle\":{\"calls\":0,\"identity_43\":0,\"max_vanilla\":0,"
        "\"max_widened\":0},\"backdrop\":{\"veto\":0,\"eval_frame\":0,\"rects\":0,\"full\":0,\"short\":0,"
        "\"x\":[0,0],\"reveal\":0,\"canon_pct\":0,\"left_pct\":0,\"right_pct\":0,\"last_short\":0,"
        "\"evaluations\":0,\"short_frames\":0}}}",
        id, d.x, d.y, d.width, d.height, d.y_offset, d.depth24 ? 24 : 15, d.depth24, d.disabled,
        static_cast<unsigned>(hs), static_cast<unsigned>(he), static_cast<unsigned>(vs), static_cast<unsigned>(ve),
        static_cast<unsigned>(hr1), static_cast<unsigned>(hr2), gpu_read_gpustat(),
        static_cast<unsigned long long>(gpu_get_gp0_count()), static_cast<unsigned long long>(nop),
        static_cast<unsigned long long>(fill), static_cast<unsigned long long>(draw), static_cast<unsigned long long>(env),
        static_cast<unsigned long long>(copy), static_cast<unsigned>(l), static_cast<unsigned>(t),
        static_cast<unsigned>(r), static_cast<unsigned>(b), ox, oy);
}

// This handler and the three after it only send an error; none touches the run state.
void pause(int id, const char*) {
    send_error(id, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of synthesizing a snapshot");
}
void continue_cmd(int id, const char*) { send_error(id, "continue is removed (pause is removed; nothing to resume)"); }
void step(int id, const char*) {
    send_error(id, "step is removed; query a ring buffer over the window of interest instead of advancing N frames synchronously");
}
void run_to_frame(int id, const char*) {
    send_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead");
}

// The order matters: the exit origin is recorded first, the client gets its ok before the server
// is shut down, and std::exit comes last because it does not return.
void quit(int id, const char*) {
    psx_crash_trace_set_exit_origin("tcp_quit");
    send_ok(id);
    debug_server_shutdown();
    std::exit(0);
}

}  // namespace debug_server::cmd

namespace debug_server {

// Turns one entry of the DEBUG_COMMANDS list into a table row; the trailing comma lets the rows
// follow each other and the end marker follow the last.
#define DEBUG_COMMAND_ENTRY(name, fn) {name, cmd::fn},
// The row with a null name ends the table: run_request walks it until then and stops at the first
// match, so of two entries with the same name only the first would be reached.
const Command s_commands[] = {DEBUG_COMMANDS(DEBUG_COMMAND_ENTRY){nullptr, nullptr}};
#undef DEBUG_COMMAND_ENTRY

}  // namespace debug_server
