// The one provider table start-up hands to the launcher. Its context is null and no slot uses it;
// only `hide_hidden_features` ever changes.
#include "launcher/mod_provider.h"
#include "launcher/mod_provider_internal.h"

namespace QuenvarV4 {

namespace {

using namespace provider_detail;

TessorLauncherCModProvider provider = {
    nullptr,
    package_count,
    package_get,
    option_get,
    choice_get,
    version_count,
    version_get,
    install,
    provider_detail::remove,
    enable,
    provider_detail::select,
    set_option,
    commit,
    error_text,
    feature_count,
    feature_get,
    feature_option_get,
    feature_choice_get,
    feature_enable,
    feature_set_option,
    diagnostic_count,
    diagnostic_get,
    nullptr,
    nullptr,
    commit_netplay,
    feature_resource_count,
    feature_resource_get,
    feature_resource_set_path,
    nullptr,
    nullptr,
    0,
    0,  // the launcher commits synchronously
    nullptr,
    nullptr,
};

}  // namespace

TessorLauncherCModProvider* mod_runtime_launcher_provider() { return &provider; }

void mod_runtime_set_hide_hidden_features(bool hide) { provider.hide_hidden_features = hide ? 1 : 0; }

}  // namespace QuenvarV4
