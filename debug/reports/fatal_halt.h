// The fatal stop, the run report written at every exit, the freeze dump of a fatal stop or crash
// signal, and the signal and exit handlers (declared for the core in core/hooks/debug_hooks.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/hooks/debug_hooks.h"

extern "C" {

struct FreezeDumpPolicy {
    uint32_t dumps, failures, suppressed, healthy_streak, episode_class, pending_class, failures_general, failures_class1,
        general_done, class1_done, in_episode;
};

extern const char* g_psx_fatal_reason;

void psx_crash_trace_install_handlers(void);
// The stop signal (SIGINT, SIGTERM, SIGUSR1) received, or 0. The handler only records it: the run
// checks at each VBlank service and in its pause loops and ends as a run ends.
int psx_stop_requested(void);
// Defined by the host: what a process that did not end by itself within the grace after a stop
// signal still writes (the exit trace, the cards) before it ends.
void psx_stop_last_resort(void) __attribute__((weak));
void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin(void);
void freeze_heartbeat_fatal_dump(const char* reason);
void freeze_heartbeat_start(const char* backend);
int freeze_heartbeat_set_paused(int paused);
int freeze_dump_format_path(char* buf, size_t size, const char* backend, int64_t epoch, unsigned sequence);
int freeze_dump_policy_observe(FreezeDumpPolicy* p, unsigned kind, int suppressed);
void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok);
// The run report's text for `reason`, as psx_crash_trace_dump writes it; its length.
size_t psx_crash_trace_format(const char* reason, char* out, size_t cap);

int debug_server_freeze_dump_frame_history_json(FILE* f, int n);
int debug_server_freeze_dump_dirty_block_json(FILE* f, int n);
int debug_server_freeze_dump_wtrace_all_json(FILE* f, int n);
int debug_server_freeze_dump_wtrace_json(FILE* f, int n);
int debug_server_freeze_dump_sio_pc_json(FILE* f, int n);
int debug_server_freeze_dump_thread_trace_json(FILE* f, int n);
int debug_server_freeze_dump_restore_trace_json(FILE* f, int n);
int debug_server_freeze_dump_fn_entry_json(FILE* f, int n);

}  // extern "C"
