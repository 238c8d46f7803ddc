// The parity trace (thread and dispatch transitions with six watched guest words and their last
// writers, frozen at a trigger), the device trace (interrupt raises with their guest cycle) and the
// environment arming of the function-entry trace. Each is off until armed.
#pragma once

#include <cstdint>

#include "core/hooks/debug_hooks.h"  // device_trace_note

extern "C" {

constexpr uint32_t PARITY_RING = 131072;
constexpr uint32_t PARITY_WATCH_MAX = 6;
constexpr uint32_t DEVICE_TRACE_RING = 1u << 20;

struct ParityTraceRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;  // 0 dispatch, 1 changethread, 2 rfe, 3 yield, 4 save, 5 restore, 6 trigger
    uint64_t cycle;
    uint32_t cur_tcb, pc, ra, sp, epc, state, target;
    uint32_t w[PARITY_WATCH_MAX];
    uint32_t wwpc[PARITY_WATCH_MAX];
    uint64_t wwcy[PARITY_WATCH_MAX];
    uint32_t wwf[PARITY_WATCH_MAX];
    uint32_t wwt[PARITY_WATCH_MAX];
};

struct DeviceTraceRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t source;
    uint32_t detail;
};

typedef uint32_t (*ParityReadFn)(void* user, uint32_t addr);

void parity_trace_config(uint32_t watched_tcb, uint32_t trigger, int epc_offset, int state_offset, const uint32_t* watches,
                         int count);
void parity_trace_arm(int on);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
uint64_t parity_trace_reads_total(void);
void parity_trace_reset(void);
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target, ParityReadFn read, void* user);
// A RAM store's last-writer note, called by the bus for stores of 4, 2 or 1 bytes (the writer is the
// store's PC, or the PC that started the DMA doing the store). The bus takes this path only while
// g_parity_trace_armed is set, so an unarmed trace leaves RAM stores on their fast path.
void parity_trace_note_write(uint32_t address, unsigned size, uint32_t writer_pc);
extern int32_t g_parity_trace_armed;
void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t reader_pc);
unsigned parity_trace_get(ParityTraceRecord* out, unsigned n);
unsigned parity_trace_reads_get(ParityTraceRecord* out, unsigned n);
const char* parity_kind_str(unsigned kind);
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);
uint32_t parity_rw_cb(void* cpu, uint32_t addr);  // reads through the CPU state's word callback
// The configuration, for the commands.
void parity_trace_get_config(uint32_t* tcb, uint32_t* trigger, int* epc_off, int* state_off, uint32_t* watches, int* count);

void device_trace_arm(int on);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
void device_trace_reset(void);
unsigned device_trace_get(DeviceTraceRecord* out, unsigned n);
const char* device_source_str(unsigned source);

void fntrace_arm_from_env(const char* name);
// The parity and device traces from PSX_PARITY_TRACE, PSX_PARITY_TCB, PSX_PARITY_TRIGGER,
// PSX_PARITY_WATCH and PSX_DEVTRACE.
void debug_traces_arm_from_env(void);

}  // extern "C"
