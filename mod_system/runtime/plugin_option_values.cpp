// What a running plugin reads of its own feature: option values (live overrides first) and
// resource paths. Kept apart so that a program may stand in for these alone.
#include <cstring>

#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"

namespace {

// Copies the whole value or nothing. The size test counts the terminating zero, so "wide" needs a
// buffer of at least 5 bytes, and an empty value is reported as a failure.
bool copy_out(const std::string& value, char* buffer, unsigned size) {
    if (value.empty() || value.size() + 1 > size) return false;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return true;
}

}  // namespace

using namespace QuenvarV4;

extern "C" {

int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                         unsigned size) {
    // Cleared ahead of the argument checks, so a caller that ignores a 0 result reads an empty
    // string and not stale text.
    if (buffer && size) buffer[0] = 0;
    if (!buffer || !package_id || !feature_id || !option_id || size == 0 || !plan_active()) return 0;
    const auto& overrides = live_option_values();
    const auto it = overrides.find(live_option_key(package_id, feature_id, option_id));
    const RuntimeMods& m = state();
    const std::string value = it != overrides.end()
                                  ? it->second
                                  : m.packages.feature_option_value(m.committed, package_id, feature_id, option_id);
    return copy_out(value, buffer, size) ? 1 : 0;
}

int psx_mod_current_option_value(const char* option_id, char* buffer, unsigned size) {
    if (buffer && size) buffer[0] = 0;
    // PluginContextScope sets this around a callback; with no plugin current the answer is 0 and
    // the buffer stays empty.
    const ModResolution::Plugin* p = state().current_plugin;
    if (!p) return 0;
    return psx_mod_option_value(p->package_id.c_str(), p->feature_id.c_str(), option_id, buffer, size);
}

int psx_mod_current_resource_path(const char* resource_id, char* buffer, unsigned size) {
    if (buffer && size) buffer[0] = 0;
    if (!resource_id || !*resource_id || !buffer || size == 0) return 0;
    const RuntimeMods& m = state();
    if (!m.current_plugin || !plan_active() || m.committed.resources.empty()) return 0;
    // The first entry that matches package, feature and id decides; if its path is unusable the
    // search does not go on.
    for (const ModResolution::Resource& r : m.committed.resources)
        if (r.package_id == m.current_plugin->package_id && r.feature_id == m.current_plugin->feature_id &&
            r.id == resource_id) {
            // Equality is refused too, since the terminator needs a byte: a 256-byte buffer takes
            // a path of at most 255 characters.
            if (r.path.empty() || r.path.size() >= size) return 0;
            std::memcpy(buffer, r.path.c_str(), r.path.size() + 1);
            return 1;
        }
    return 0;
}

}  // extern "C"
