// What the plan resolution offers besides ModPackageManager::resolve: the texts it names bytes and
// plans by, so that the runtime and the launcher print them the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mod_system/packages/mod_package.h"

namespace QuenvarV4 {

// "main_exe", "disc_raw" or "disc_user".
const char* mod_target_name(ModPatchTarget target);
// One contested byte: "<target>:0x<position>-0x<position + 1>", lower-case hex without leading zeros.
std::string byte_resource(ModPatchTarget target, uint64_t position);
// The canonical text the plan fingerprint hashes: the source disc, every package with its feature
// and option states (read from `plan.selections`), then every write, overlay, derived disc, plugin
// and resource of the plan, one line each.
std::string plan_fingerprint_text(const ModResolution& plan, std::string_view disc_fingerprint);

}  // namespace QuenvarV4
