// The FMV auto-skip: while MDEC decodes keep coming (with an XA stream playing, or without one when the
// title allows it) the movie is ended each VBlank, through the title's movie-length table or by
// pressing START, and one VBlank in 30 is presented.
#include "mdec/mdec.h"
#include "core/bus/memory.h"
#include "host/present/presenter_accel.h"
#include "sio/sio.h"

extern "C" {

int32_t g_auto_skip_fmv = 0;
int32_t g_fmv_skip_no_xa = 0;
int32_t g_fmv_skip_no_xa_hold = 4;
uint32_t g_fmv_skip_movie_id = 0;
uint32_t g_fmv_skip_total_table = 0;
uint16_t g_fmv_skip_end_total = 3;

}  // extern "C"

namespace {

constexpr int kXaHold = 4;
constexpr uint16_t kPadStartPressed = 0xFFF7;  // active-low: only START down

uint32_t s_fmv_skip_last_mdec = 0;
int32_t s_fmv_skip_hold = 0;
int32_t s_fmv_skip_present_skip = 0;

}  // namespace

extern "C" {

int fmv_skip_vblank(void) {
    const uint32_t count = mdec_get_decode_count();
    const bool decoded = count != s_fmv_skip_last_mdec;
    s_fmv_skip_last_mdec = count;
    const bool xa = presenter_accel_drive().xa_stream() != 0;
    const bool allowed = xa || g_fmv_skip_no_xa;
    if (decoded && allowed)
        s_fmv_skip_hold = (g_fmv_skip_no_xa && !xa) ? g_fmv_skip_no_xa_hold : kXaHold;
    else if (!decoded && s_fmv_skip_hold > 0)
        --s_fmv_skip_hold;
    if (s_fmv_skip_hold <= 0 || !allowed) return 0;
    if (g_fmv_skip_total_table) {
        const uint32_t movie = psx_read_byte(g_fmv_skip_movie_id) & 0xFF;
        psx_host_write_half(g_fmv_skip_total_table + 2 * movie, g_fmv_skip_end_total);
    } else {
        sio_set_pad_state_slot(0, kPadStartPressed);
    }
    return 1;
}

int fmv_skip_present_divider(void) {
    s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % ACCEL_PRESENT_EVERY;
    return s_fmv_skip_present_skip != 0 ? 1 : 0;
}

}  // extern "C"

void fmv_skip_reset(void) {
    s_fmv_skip_last_mdec = mdec_get_decode_count();
    s_fmv_skip_hold = s_fmv_skip_present_skip = 0;
}
