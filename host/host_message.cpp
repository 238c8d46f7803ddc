#include "host/host_message.h"

#include <SDL.h>

#include <cstdio>

#include "host/present_state.h"

namespace QuenvarV4 {

void host_message(HostMessageKind kind, const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    if (g_headless || g_hidden_window) return;
    const Uint32 flags = kind == HostMessageKind::warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr);
}

}  // namespace QuenvarV4
