/*
 * Ties save states and rewind to the running game by giving both the same BIOS checksum and entry
 * PC. The slots also get a disc scope, set before they are configured, and a BIOS token with its
 * word sum. A load request from the environment comes last, when both services are configured.
 */
#include "host/session/parts/savestates.h"

#include <cstdio>
#include <cstdlib>

#include "core/bios/backend.h"
#include "core/bus/memory.h"
#include "core/hooks/netplay_hooks.h"
#include "savestate/rewind/rewind.h"
#include "savestate/slots/slots.h"

namespace QuenvarV4 {

void reset_title_save_blocks() {
    psx_rewind_set_title_blocked(0);
    savestate_set_title_blocked(0);
}

// The backends are compared by address, so the own token needs the bundled BIOS to be the active
// one, not merely linked.
const char* session_bios_token() {
    const PsxBiosBackend* own = psx_bios_bundled();
    return own && psx_bios_active == own ? SAVESTATE_OWN_BIOS_TOKEN : SAVESTATE_OTHER_BIOS_TOKEN;
}

uint32_t session_own_bios_word_sum() {
    const PsxBiosBackend* own = psx_bios_bundled();
    return own && own->image ? own->image->image_wordsum : 0;
}

// The whole text must be one or two digits: "7" and "07" give 7, while "7a", "-1" and "011" give
// -1. The length limit also keeps the sum from overflowing.
int load_slot_from_env(const char* value) {
    if (!value || !value[0]) return -1;
    int slot = 0;
    for (const char* p = value; *p; ++p) {
        if (*p < '0' || *p > '9' || p - value >= 2) return -1;
        slot = slot * 10 + (*p - '0');
    }
    return slot < SAVESTATE_SLOTS ? slot : -1;
}

void configure_session_save_states(const SessionValues& v, const std::string& mounted) {
    if (v.entry_pc == 0) return;
    int disc = 0;
    // A roster of fewer than two discs keeps scope 0. Otherwise the scope is a number from 1, and
    // a mounted path equal to a roster entry overrides the configured index: the second entry
    // gives 2.
    if (v.disc_roster.size() >= 2) {
        disc = v.disc_index;
        for (size_t i = 0; i < v.disc_roster.size(); ++i)
            if (!mounted.empty() && v.disc_roster[i].string() == mounted) disc = int(i) + 1;
    }
    savestate_set_disc_scope(disc);
    const uint32_t checksum = memory_get_bios_checksum();
    savestate_configure(v.memcard_dir.string().c_str(), checksum, v.entry_pc, session_bios_token(),
                        session_own_bios_word_sum());
    psx_rewind_set_enabled(v.rewind ? 1 : 0);
    psx_rewind_set_depth(v.rewind_depth);
    psx_rewind_set_interval(v.rewind_interval);
    psx_rewind_configure(checksum, v.entry_pc);
    const int slot = load_slot_from_env(std::getenv("PSX_LOAD_SLOT"));
    if (slot < 0) return;
    // During netplay the request is dropped with a message, not kept for later.
    if (psx_netplay_active()) {
        std::printf("quenvar: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n", slot);
    } else if (savestate_request_load(slot)) {
        std::printf("quenvar: PSX_LOAD_SLOT=%d staged\n", slot);
    }
    std::fflush(stdout);
}

}  // namespace QuenvarV4
