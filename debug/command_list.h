// The debug server's commands in table order: DEBUG_COMMAND(name, handler). A name that shares its
// handler with another (an alias) names the same handler twice.
#pragma once

#define DEBUG_COMMANDS(X)                                        \
    X("phase_profile", phase_profile) \
    X("starv_ring", starv_ring) \
    X("phase_hot", phase_hot) \
    X("ping", ping)                                              \
    X("parity_dump", parity_dump)                                \
    X("parity_ctl", parity_ctl)                                  \
    X("devtrace_dump", devtrace_dump)                            \
    X("devtrace_ctl", devtrace_ctl)                              \
    X("latency", latency) \
    X("stack_profile", stack_profile) \
    X("ce_profile", ce_profile) \
    X("frame_fingerprint", frame_fingerprint)                    \
    X("record_frame", record_frame)                              \
    X("record_frame_dump", record_frame_dump)                    \
    X("record_reads_dump", record_reads_dump)                    \
    X("get_registers", get_registers)                            \
    X("read_ram", read_ram)                                      \
    X("dump_ram", read_ram)                                      \
    X("write_ram", write_ram)                                    \
    X("gpu_state", gpu_state)                                    \
    X("host_profile", host_profile) \
    X("mem_words", mem_words)                                    \
    X("vram_peek", vram_peek)                                    \
    X("irq_state", irq_state) \
    X("vblank_rate", vblank_rate) \
    X("cycles_to_next_event", cycles_to_next_event_cmd) \
    X("timers_state", timers_state) \
    X("dma_state", dma_state) \
    X("dma_trace_dump", dma_trace_dump) \
    X("dma_trace_clear", dma_trace_clear) \
    X("fntrace_arm", fntrace_arm_cmd) \
    X("fntrace_arm_clear", fntrace_arm_clear_cmd) \
    X("fntrace_armed", fntrace_armed) \
    X("fntrace_clear", fntrace_clear_cmd) \
    X("fntrace_dump", fntrace_dump) \
    X("unknown_dispatch_log", unknown_dispatch_log) \
    X("bioscall_dump", bioscall_dump) \
    X("guest_tty_dump", guest_tty_dump) \
    X("bios_info", bios_info) \
    X("hle_dump", hle_dump) \
    X("cyc_watch", cyc_watch) \
    X("cyc_watch_dump", cyc_watch_dump) \
    X("cyc_watch_clear", cyc_watch_clear) \
    X("pc_probe_arm", pc_probe_arm_cmd) \
    X("pc_probe_dump", pc_probe_dump) \
    X("pc_probe_clear", pc_probe_clear_cmd) \
    X("set_input", set_input)                                    \
    X("press", press)                                            \
    X("pad_status", pad_status)                                  \
    X("rewind_status", rewind_status)                            \
    X("clear_input", clear_input)                                \
    X("input_route_clear", input_route_clear)                    \
    X("input_route_append", input_route_append)                  \
    X("input_route_start", input_route_start)                    \
    X("input_route_stop", input_route_stop)                      \
    X("input_route_status", input_route_status)                  \
    X("savestate", savestate)                                    \
    X("savestate_status", savestate_status)                      \
    X("snapshot_status", snapshot_status)                        \
    X("turbo", turbo)                                            \
    X("turbo_state", turbo_state)                                \
    X("pause", pause)                                            \
    X("continue", continue_cmd)                                  \
    X("step", step)                                              \
    X("run_to_frame", run_to_frame)                              \
    X("dirty_break_range", dirty_break_range)                    \
    X("dirty_break_clear", dirty_break_clear)                    \
    X("dirty_break_state", dirty_break_state)                    \
    X("history", history)                                        \
    X("get_frame", get_frame)                                    \
    X("frame_range", frame_range)                                \
    X("frame_timeseries", frame_timeseries)                      \
    X("first_failure", first_failure)                            \
    X("read_frame_ram", read_frame_ram)                          \
    X("set_snapshot", set_snapshot)                              \
    X("get_snapshots", get_snapshots)                            \
    X("screenshot", screenshot)                                  \
    X("screenshot_file", screenshot_file)                        \
    X("screenshot_hires", screenshot_hires)                      \
    X("present_shot", present_shot)                              \
    X("present_shot_seq", present_shot_seq_cmd)                  \
    X("host_osd_shot", host_osd_shot)                            \
    X("display_ring_get", display_ring_get)                      \
    X("display_ring_aux", display_ring_aux)                      \
    X("display_ring_stats", display_ring_stats)                  \
    X("dump_buffer", dump_buffer)                                \
    X("wide_full", wide_full)                                    \
    X("screenshot_wide_hires", screenshot_wide_hires)            \
    X("wide_shot", wide_shot)                                    \
    X("quit", quit)                                              \
    X("event_ring_dump", event_ring_dump)                        \
    X("event_ring_tail", event_ring_tail)                        \
    X("event_ring_clear", event_ring_clear_cmd)

namespace debug_server::cmd {
#define DEBUG_COMMAND_DECLARE(name, fn) void fn(int id, const char* line);
DEBUG_COMMANDS(DEBUG_COMMAND_DECLARE)
#undef DEBUG_COMMAND_DECLARE
}  // namespace debug_server::cmd
