#include "mod_system/mod_display.h"

#include <cstdint>
#include <cstdio>

#include "host/present/video_state.h"

extern "C" {

int psx_mod_set_adaptive_display_aspect(unsigned max_num, unsigned max_den) {
    const bool unlimited = max_num == 0 && max_den == 0;
    const bool valid = max_num >= 1 && max_num <= 99 && max_den >= 1 && max_den <= 99 && max_num * 3 >= max_den * 4;
    if (!unlimited && !valid) {
        std::fprintf(stderr, "quenvar: mod rejected invalid adaptive display aspect %u:%u\n", max_num, max_den);
        return 0;
    }
    // The presenter fits the view to the window at its next frame.
    g_ws_adaptive_max_num = static_cast<int32_t>(max_num);
    g_ws_adaptive_max_den = static_cast<int32_t>(max_den);
    g_ws_adaptive_view = 1;
    return 1;
}

}  // extern "C"
