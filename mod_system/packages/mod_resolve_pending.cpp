// Until the plan compiler is in the program, a selection resolves to the empty plan: the game
// runs without mods, and the effective selections and their diagnostics are still reported.
#include "mod_system/packages/mod_package.h"
#include "mod_system/packages/mod_values.h"

namespace QuenvarV4 {

ModResolution ModPackageManager::resolve(const std::string&, const std::string&, const std::string& disc_fingerprint,
                                         bool) const {
    ModResolution plan;
    plan.selections = effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);
    plan.ok = plan.errors.empty();
    if (plan.ok) plan.fingerprint = fingerprint_text("quenvar-empty-plan\n" + disc_fingerprint);
    else plan.selections.clear();
    return plan;
}

}  // namespace QuenvarV4
