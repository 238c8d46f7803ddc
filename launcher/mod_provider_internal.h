// What the provider's query and change files share.
#pragma once

#include <cstdio>
#include <string>

#include "launcher/model/launcher_interface.h"
#include "mod_system/packages/mod_package.h"

namespace QuenvarV4::provider_detail {

// A text cut to the field's size - 1 bytes, always NUL-terminated.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

template <typename Record>
void clear(Record* record) {
    *record = Record{};
}

// The package-level value of an option: its stored value, else its default.
std::string selected_value(const ModPackageManager& manager, const ModPackage& package, const ModOption& option);
// Feature ("legacy" included) is on, or on only because another feature requires it.
bool package_in_use(const ModPackageManager& manager, const ModPackage& package);
// The plan the launcher's pages read after an accepted change.
void refresh_preview();

// Slots, file-local in spirit: the table lists them.
int package_count(void*);
int package_get(void*, int index, TessorLauncherCModPackage* out);
int option_get(void*, const char* package_id, int index, TessorLauncherCModOption* out);
int choice_get(void*, const char* package_id, const char* option_id, int index, TessorLauncherCModChoice* out);
int version_count(void*, const char* package_id);
int version_get(void*, const char* package_id, int index, TessorLauncherCModVersion* out);
const char* error_text(void*);
int feature_count(void*);
int feature_get(void*, int index, TessorLauncherCModFeature* out);
int feature_option_get(void*, const char* package_id, const char* feature_id, int index, TessorLauncherCModOption* out);
int feature_choice_get(void*, const char* package_id, const char* feature_id, const char* option_id, int index,
                       TessorLauncherCModChoice* out);
int diagnostic_count(void*, const char* package_id, const char* feature_id);
int diagnostic_get(void*, const char* package_id, const char* feature_id, int index, TessorLauncherCModDiagnostic* out);
int feature_resource_count(void*, const char* package_id, const char* feature_id);
int feature_resource_get(void*, const char* package_id, const char* feature_id, int index,
                         TessorLauncherCModResource* out);

int install(void*, const char* archive_path);
int remove(void*, const char* package_id, const char* version);
int enable(void*, const char* package_id, int enabled);
int select(void*, const char* package_id, const char* version);
int set_option(void*, const char* package_id, const char* option_id, const char* value);
int feature_enable(void*, const char* package_id, const char* feature_id, int enabled);
int feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_id, const char* value);
int feature_resource_set_path(void*, const char* package_id, const char* feature_id, const char* resource_id,
                              const char* path);
int commit(void*, const char* disc_path);
int commit_netplay(void*, const char* disc_path);

}  // namespace QuenvarV4::provider_detail
