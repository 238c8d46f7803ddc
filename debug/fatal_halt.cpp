// First form of the fatal stop: records the reason, leaves it in "psx_crash.txt", says it on standard
// error and exits with 1. Callers that wrote a report of their own pass the same text, so the file
// keeps it. The debug server is never started in this build, so there is no post-mortem wait.
#include "debug/fatal_halt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char s_reason[512];
bool s_have_reason = false;

constexpr int kUnknownRing = 256;
struct UnknownTarget {
    uint32_t addr, key, ra, a0, a1;
};
UnknownTarget s_unknown[kUnknownRing];
uint64_t s_unknown_seq = 0;

}  // namespace

extern "C" {

void psx_fatal_halt(const char* message) {
    const char* text = message ? message : "(fatal)";
    if (!s_have_reason) {
        std::snprintf(s_reason, sizeof(s_reason), "%s", text);
        s_have_reason = true;
    }
    if (FILE* f = std::fopen("psx_crash.txt", "w")) {
        std::fputs(text, f);
        std::fputc('\n', f);
        std::fclose(f);
    }
    psx_crash_trace_dump(s_reason);
    std::fprintf(stderr, "quenvar: FATAL: %s\n", text);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}

const char* psx_fatal_reason(void) { return s_have_reason ? s_reason : nullptr; }

void psx_crash_trace_dump(const char*) {}

void psx_unknown_dispatch_record(uint32_t addr, uint32_t key, uint32_t ra, uint32_t a0, uint32_t a1) {
    s_unknown[s_unknown_seq % kUnknownRing] = {addr, key, ra, a0, a1};
    s_unknown_seq += 1;
}

uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }

}  // extern "C"
