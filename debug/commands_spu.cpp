// Command family: the sound processor's status and global registers.
#include <cstdio>

#include "debug/command_list.h"
#include "debug/debug_server.h"
#include "spu/spu.h"

namespace debug_server::cmd {

// Merges two snapshots, taken one after the other, into a single reply: d holds levels and frame
// counts, g the global registers. Both start zeroed, and the arguments must keep the order of the
// placeholders in the format.
void spu_status(int id, const char*) {
    SpuDebugInfo d{};
    spu_debug_info(&d);
    SpuGlobalState g{};
    spu_get_global_state(&g);
    // These masks keep fields at the width they are printed in. kVoices leaves 24 bits, one for
    // each voice, to match %06X, and kRam leaves 20 bits to match %05X; a pmon of 0x1234567 would
    // print as 0x234567. capture_pos is cut to 12 bits in the same way.
    constexpr uint32_t kVoices = 0xFFFFFFu, kRam = 0xFFFFFu;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,\"cd_r\":%d,"
        "\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,\"cd_frames\":%u,\"cd_push_frames\":%llu,"
        "\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
        "\"irq_flag\":%u,\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\",\"capture_pos\":\"0x%03X\","
        "\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\",\"sweep_main\":%u}",
        id, d.ctrl, d.active_mask & kVoices, d.main_vol_l, d.main_vol_r, d.cd_vol_l, d.cd_vol_r, d.key_on_count,
        static_cast<unsigned long long>(d.render_frames), static_cast<unsigned long long>(d.nonzero_frames), d.last_peak, d.peak, d.cd_queued,
        static_cast<unsigned long long>(d.cd_pushed), static_cast<unsigned long long>(d.cd_overflow), static_cast<unsigned long long>(d.cd_underflow),
        g.pmon & kVoices, g.non & kVoices, g.eon & kVoices, g.endx & kVoices, g.irq_flag, g.irq_addr & kRam, g.reverb_on, g.reverb_mbase & kRam,
        g.reverb_cur & kRam, g.capture_pos & 0xFFFu, g.noise_lfsr, g.sweep_l_mask & kVoices, g.sweep_r_mask & kVoices, g.sweep_main);
}

}  // namespace debug_server::cmd
