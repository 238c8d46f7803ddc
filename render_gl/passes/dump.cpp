/*
 * Keeps two independent dump orders, a folder and a remaining count each, one for render passes
 * and one for stereo pairs. Arming fills an order, the folder getters hand it out while its count
 * is above zero, and each consume call takes one off. The last consume clears the order, so the
 * getter returns null again.
 */
#include "render_gl/passes/dump.h"

#include <string>

#include "common/paths.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/passes/stereo.h"

namespace {

struct Dump {
    std::string folder;
    int count = 0;
};

Dump s_pass, s_stereo;

int arm(Dump& d, const char* folder, int count, int cap) {
    // Callers confine the path already; a folder that escapes is refused here too, not written to.
    if (!folder || !*folder || count <= 0 || !QuenvarV4::path_is_confined(folder)) {
        d = Dump{};
        return 0;
    }
    d.folder = folder;
    // A cap of 0 means no limit. With a cap of 100, a request for 250 arms 100.
    d.count = cap > 0 && count > cap ? cap : count;
    return d.count;
}

}  // namespace

namespace glr {

const char* pass_dump_folder(int* count) {
    if (count) *count = s_pass.count;
    return s_pass.count > 0 ? s_pass.folder.c_str() : nullptr;
}

void pass_dump_consume(void) {
    if (s_pass.count > 0 && --s_pass.count == 0) s_pass = Dump{};
}

const char* stereo_dump_folder(int* count) {
    if (count) *count = s_stereo.count;
    return s_stereo.count > 0 ? s_stereo.folder.c_str() : nullptr;
}

void stereo_dump_consume(void) {
    if (s_stereo.count > 0 && --s_stereo.count == 0) s_stereo = Dump{};
}

}  // namespace glr

extern "C" {

int gl_renderer_pass_dump_arm(const char* folder, int count) {
    glr::rth_guard("pass_dump_arm");
    return arm(s_pass, folder, count, 0);
}

int gl_renderer_stereo_dump_arm(const char* folder, int count) {
    glr::rth_guard("stereo_dump_arm");
    const int armed = arm(s_stereo, folder, count, 100);
    // Runs only after a successful arm, so a refused request leaves the stereo records alone.
    if (armed > 0) glr::stereo_records_clear();
    return armed;
}

}  // extern "C"
