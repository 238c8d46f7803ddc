// The renderer table of dynamic resolution: the OpenGL renderer's own functions (weak, so a build or a
// run without the renderer reads as off) unless a test installs its own.
#include "host/quality/dynres_neighbours.h"

struct RenderThreadStats;

extern "C" {
int gl_renderer_dynamic_resolution_ceiling(void) __attribute__((weak));
bool gl_renderer_step_internal_scale_now(int level) __attribute__((weak));
void gl_renderer_dynres_stats(GlDynresStats* out) __attribute__((weak));
int gl_renderer_render_thread_active(void) __attribute__((weak));
void gl_renderer_render_thread_measure(bool on) __attribute__((weak));
void gl_renderer_render_thread_costs(uint64_t* out) __attribute__((weak));
void gl_renderer_host_ledger(uint64_t* out) __attribute__((weak));
void rt_get_stats(RenderThreadStats* out) __attribute__((weak));
void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* timed, uint64_t* time_ns) __attribute__((weak));
void gl_renderer_frame_gen_hold(int on, double seconds) __attribute__((weak));
}

namespace {

constexpr int kRingWaitFirst = 9;  // the tenth and eleventh 64-bit fields of the statistics record
constexpr int kStatsWords = 256;   // more than the record holds

uint64_t renderer_ring_waits() {
    if (!rt_get_stats) return 0;
    alignas(8) uint64_t words[kStatsWords] = {};
    rt_get_stats(reinterpret_cast<RenderThreadStats*>(words));
    return words[kRingWaitFirst] + words[kRingWaitFirst + 1];
}

DynresRendererOps renderer_ops() {
    return DynresRendererOps{gl_renderer_dynamic_resolution_ceiling,
                             gl_renderer_step_internal_scale_now,
                             gl_renderer_dynres_stats,
                             gl_renderer_render_thread_active,
                             gl_renderer_render_thread_measure,
                             gl_renderer_render_thread_costs,
                             gl_renderer_host_ledger,
                             renderer_ring_waits,
                             gl_renderer_frame_gen_costs,
                             gl_renderer_frame_gen_hold};
}

DynresRendererOps s_ops = renderer_ops();

}  // namespace

namespace dynres_neighbours {
const DynresRendererOps& ops() { return s_ops; }
}  // namespace dynres_neighbours

extern "C" void dynres_set_renderer_ops(const DynresRendererOps* ops) { s_ops = ops ? *ops : renderer_ops(); }
