/*
 * Owns the single LobbyState and answers two questions from the model: is there a netplay table to
 * use, and can the local memory card be used.
 */
#include "launcher/pages/lobby/state.h"

#include <memory>

namespace {
std::unique_ptr<LobbyState> s_state = std::make_unique<LobbyState>();
}

LobbyState& lobby_state() { return *s_state; }
// References taken from lobby_state() earlier dangle after this.
void lobby_state_reset() { s_state = std::make_unique<LobbyState>(); }

const TessorLauncherCNetplayCallbacks* lobby_table(const LauncherModel* m) {
    if (!m || m->netplay_enabled != 1 || !m->info) return nullptr;
    return m->info->netplay;
}

bool lobby_local_card_usable(const LauncherModel* m) {
    if (!m->settings.memcard_enabled[0]) return false;
    // An empty path or a card not yet inspected counts as usable; an inspected card must be valid.
    return !m->settings.memcard_path[0][0] || !m->memcard_inspected[0] || m->memcard_valid[0];
}
