/*
 * Each switch is an environment variable whose answer is cached at the first question, and the
 * exported query functions hand that 0 or 1 to their callers. The two tracing functions print
 * numbered lines while their own switch is on and return at once otherwise. The consumer trace
 * also keeps the last sample of two slots, so it prints only when the simulation number or the
 * Start level differs from that sample.
 */
#include "netplay/match/start_diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/timing/video_timing.h"

namespace {

struct Switch {
    const char* variable;
    const char* banner;  // printed once when the switch is on; null prints nothing
    // -1 means that the environment has not been asked yet; read() replaces it with 0 or 1, so a
    // later change of the variable goes unnoticed.
    int state = -1;
};

Switch s_bisect{"PSX_START_BISECT",
                "quenvar: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; hold "
                "Start 1s offline + online; compare streams)\n"};
Switch s_no_gc{"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
               "quenvar: start-bisect NO GameControllerUpdate in admit spin\n"};
Switch s_no_tiphold{"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "quenvar: start-bisect NO TipHold capture refresh\n"};
Switch s_no_catchup{"PSX_START_BISECT_NO_CATCHUP", "quenvar: start-bisect NO catch-up budget\n"};
Switch s_no_replay{"PSX_START_BISECT_NO_REPLAY_PRODUCE", "quenvar: start-bisect NO Replay tip produce\n"};
Switch s_spin{"PSX_START_BISECT_SPIN", nullptr};
Switch s_consumer{"PSX_START_CONSUMER",
                  "quenvar: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; hold "
                  "Start offline + online; compare game-visible timelines)\n"};

uint32_t s_bisect_lines = 0;
uint32_t s_consumer_lines = 0;
uint32_t s_offline_frame = 0;

// The last sample printed for a slot. Until sampled is set the other two fields mean nothing, so a
// first sample at sim 0 is not taken for a repeat.
struct SlotTrace {
    bool sampled = false;
    uint32_t sim = 0;
    int start = 0;
};
SlotTrace s_slots[2];

// Only the first call for a switch reaches getenv and the banner. An unset variable, "0" and
// "true" all give 0.
int read(Switch& s) {
    if (s.state < 0) {
        const char* v = std::getenv(s.variable);
        s.state = v && std::strcmp(v, "1") == 0 ? 1 : 0;
        if (s.state && s.banner) {
            std::fputs(s.banner, stderr);
            std::fflush(stderr);
        }
    }
    return s.state;
}

const char* sample_text(int v) { return v < 0 ? "na" : v ? "1" : "0"; }

unsigned wall_ms() { return unsigned(psx_host_mono_ms()); }

}  // namespace

void start_diagnostics_reset_for_test() {
    for (Switch* s : {&s_bisect, &s_no_gc, &s_no_tiphold, &s_no_catchup, &s_no_replay, &s_spin, &s_consumer})
        s->state = -1;
    s_bisect_lines = s_consumer_lines = s_offline_frame = 0;
    s_slots[0] = s_slots[1] = SlotTrace{};
}

extern "C" {

int psx_start_bisect_enabled(void) { return read(s_bisect); }
int psx_start_bisect_no_gc_update_in_admit(void) { return read(s_no_gc); }
int psx_start_bisect_no_tiphold_capture(void) { return read(s_no_tiphold); }
int psx_start_bisect_no_catchup(void) { return read(s_no_catchup); }
int psx_start_bisect_no_replay_produce(void) { return read(s_no_replay); }
int psx_start_bisect_spin_log(void) { return read(s_spin); }

void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim) {
    if (!read(s_bisect)) return;
    std::fprintf(stderr,
                 "quenvar: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                 "tip_hold=%d resim=%d\n",
                 ++s_bisect_lines, "offline", path ? path : "?", wall_ms(), sim, sample_text(sdl), sample_text(cap),
                 sample_text(deb), sample_text(sio), latch ? 1 : 0, tip_hold ? 1 : 0, resim ? 1 : 0);
    std::fflush(stderr);
}

int psx_start_consumer_enabled(void) { return read(s_consumer); }

// Counts before returning, so frames number from 1 and 0 tells that the switch is off. Each call
// advances the count, so it belongs in one place per frame.
uint32_t psx_start_consumer_offline_frame(void) { return read(s_consumer) ? ++s_offline_frame : 0; }

void psx_start_consumer_note(uint32_t slot, uint32_t sim, uint16_t buttons) {
    if (!read(s_consumer) || slot > 1) return;
    SlotTrace& t = s_slots[slot];
    // 0xFFF7 has bit 3 clear and gives 1; 0xFFFF gives 0.
    const int start = (buttons & 0x8) == 0 ? 1 : 0;  // the pad word is active-low
    if (t.sampled && t.sim == sim && t.start == start) return;
    // A first sample, or an unchanged level in a new sim, prints a dash; otherwise the arrow
    // points down for a press and up for a release.
    const char* edge = !t.sampled || t.start == start ? "-" : start ? "\xE2\x86\x93" : "\xE2\x86\x91";
    std::fprintf(stderr,
                 "quenvar: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u resim=%d\n",
                 ++s_consumer_lines, "offline", sim, int(slot), start, edge, buttons, wall_ms(), 0);
    std::fflush(stderr);
    // Stored last, because the edge above is judged against the previous sample.
    t = SlotTrace{true, sim, start};
}

}  // extern "C"
