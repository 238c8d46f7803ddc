/*
 * Converts mod channels to and from their text names, and points the package manager at a new root
 * folder.
 */
#include "mod_system/packages/mod_package.h"

namespace QuenvarV4 {

const char* mod_channel_name(ModChannel channel) {
    switch (channel) {
    case ModChannel::experimental: return "experimental";
    case ModChannel::developer: return "developer";
    default: return "stable";
    }
}

bool mod_channel_from_name(const std::string& text, ModChannel& channel) {
    if (text == "stable") channel = ModChannel::stable;
    else if (text == "experimental") channel = ModChannel::experimental;
    else if (text == "developer") channel = ModChannel::developer;
    else return false;
    return true;
}

// The catalogue, selections and shared sources were built for the previous root, so they are
// dropped with it; nothing is loaded here.
void ModPackageManager::set_root(std::filesystem::path new_root) {
    root = std::move(new_root);
    catalog.clear();
    selections.clear();
    shared_sources.clear();
    keep_unreadable_state_ = false;
}

}  // namespace QuenvarV4
