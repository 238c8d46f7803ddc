#include "host/host_message.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/present/paths/state.h"

namespace QuenvarV4 {

// A run bounded by PSX_EXIT_AFTER_FRAMES is a scripted one: nobody is there to close a box.
bool host_run_unattended() {
    const char* v = std::getenv("PSX_EXIT_AFTER_FRAMES");
    return v && std::strtoull(v, nullptr, 10) != 0;
}

bool host_message_shows_box() { return !g_headless && !g_hidden_window && !host_run_unattended(); }

void host_message(HostMessageKind kind, const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    if (!host_message_shows_box()) return;
    const Uint32 flags = kind == HostMessageKind::warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr);
}

}  // namespace QuenvarV4
