// Start-up of the BIOS shortcuts for the run.
#include "host/session/media/bios_hle_start.h"

#include "core/bios/backend.h"

namespace QuenvarV4 {

PsxBiosHlePlan start_bios_hle(BiosHleWishes w, const HostEnvSwitches& env, bool netplay_demands_boot_skip,
                              bool game_known, const char* image_id, FILE* out) {
    // Each switch is optional: only one that is set replaces the wish, and a set false turns the
    // wish off.
    if (env.bios_hle) w.call_tier = *env.bios_hle;
    if (env.bios_hle_keep_intro) w.keep_intro = *env.bios_hle_keep_intro;
    // Comes after the environment switches so that netplay overrides them too.
    if (netplay_demands_boot_skip) {
        // Every peer must start the game at the same point: no host answers, no intro.
        w.call_tier = w.keep_intro = false;
        w.boot_skip = true;
    }
    // An anchor of 0 means the image lacks it. The plan receives that next to the wishes and can
    // report a wanted shortcut as unavailable.
    const PsxBiosHlePlan plan =
        psx_bios_hle_plan(w.call_tier, w.keep_intro, w.boot_skip, psx_bios_image.deliver_event_ret != 0,
                          psx_bios_image.shell_entry_phys != 0, game_known);
    if (plan.call_tier_unavailable)
        std::fprintf(out, "quenvar: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay LLE\n",
                     image_id);
    if (plan.boot_skip_unavailable)
        std::fprintf(out, "quenvar: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n", image_id);
    // Configures what the plan settled on, not the raw wishes.
    psx_bios_hle_configure(int(plan.call_tier_on), int(plan.boot_skip_on));
    return plan;
}

// Reads the backend's current state, so call it after start_bios_hle to print this run's setup.
void print_bios_backend_line(const char* image_id, FILE* out) {
    std::fprintf(out, "quenvar: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                 psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", image_id);
}

}  // namespace QuenvarV4
