// The mod session of one run: initialisation for a game, the commit of the player's selection into
// one plan (derived disc, executable writes, disc patches, plugins), plugin activation and the
// services plugins and the host call while the game runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct CPUState;

namespace QuenvarV4 {

using ModPrepareProgress = std::function<bool(float fraction, const std::string& status)>;

bool mod_runtime_initialize(const std::filesystem::path& root, const std::string& game_id, uint32_t entry_pc,
                            const std::filesystem::path& exe_path, std::string* error);
const std::string& mod_runtime_fingerprint();
const std::filesystem::path& mod_runtime_root();
const std::filesystem::path& mod_runtime_effective_disc_path();
void mod_runtime_set_netplay_content_negotiation(bool enabled);
bool mod_runtime_netplay_content_negotiation();

bool mod_runtime_commit(const std::filesystem::path& disc_path, std::string* error, bool local_launch);
bool mod_runtime_prepare_resources(const std::filesystem::path& disc_path, std::string* error);
bool mod_runtime_prepare_for_launcher(const std::filesystem::path& disc_path, std::string* error,
                                      const ModPrepareProgress& progress);
bool mod_runtime_try_prepare_cached(const std::filesystem::path& disc_path);
void mod_runtime_set_session_plan_fp(const std::string& text);
const std::string& mod_runtime_session_plan_fp();
std::string mod_runtime_plan_fingerprint_portable();
bool mod_runtime_verify_session_plan_fp(std::string* error);

// Netplay: the vanilla reset, the direct LAN commit and the return to the offline selection.
bool mod_runtime_clear_for_netplay(std::string* error);
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& disc_path, std::string* error);
void mod_runtime_end_netplay();

// The host's plan offered through the lobby: per package the version and the feature list.
inline constexpr size_t kModMaxOfferedPackages = 12;
struct ModNetplayOfferEntry {
    std::string package_id;
    std::string package_version;  // empty: the selected version stays
    std::string feature_list;     // empty: every declared feature
};
struct ModNetplayOffer {
    bool agreed = false;
    std::string plan_fingerprint;
    int32_t offer_count = 0;
    std::vector<ModNetplayOfferEntry> entries;
};
// The local selection made the offered one, then committed; every failure restores the selection.
bool mod_runtime_commit_for_netplay(const std::filesystem::path& disc_path, std::string* error);
ModNetplayOffer mod_runtime_current_offer();
// A registered title profile's plan: its plugins and its settings feature, whatever was selected.
bool mod_runtime_commit_netplay(const std::filesystem::path& disc_path, std::string* error);
// The settings digest this machine derives from an offer, without committing anything.
bool mod_runtime_netplay_settings_fingerprint(const ModNetplayOffer& offer, std::string& digest, std::string* error);
// Tests stand in for the lobby's offer; nullopt reads the lobby again.
void mod_runtime_set_offer_for_tests(std::optional<ModNetplayOffer> offer);

// Own-view sessions: only features built from netplay-scoped plugins stay.
struct ModResolution;
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan);
bool mod_runtime_commit_netplay_view(const std::filesystem::path& disc_path, std::string* error);
bool mod_runtime_netplay_view_active();
bool mod_runtime_netplay_input_active();

// Feature lists of netplay offers: "feature[=option~value+...],...".
void feat_token_split(const std::string& token, std::string& feature, std::string& options);
bool feat_csv_wants(const char* list, const std::string& feature);
class ModPackageManager;
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            const char* list, std::string* error);

void mod_runtime_activate_plugins();
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_size, std::vector<uint8_t>& out,
                                        uint32_t& out_lba, uint32_t& out_size, std::string* error);

}  // namespace QuenvarV4

extern "C" {

struct PSXModCddaTrack {
    const char* resource_id;
    uint64_t offset;
    uint32_t sector_count;
    uint32_t disc_track;
};

void mod_runtime_enable_disc_patches(void);
void mod_runtime_on_vblank(void);
void mod_runtime_on_savestate_loaded(void);

int psx_mod_append_disc_extent(const char* resource_id, uint64_t offset, uint32_t sector_count, uint32_t* out_first_lba);
int psx_mod_current_resource_bytes(const char* resource_id, const uint8_t** out_data, size_t* out_size);
int psx_mod_append_cdda_tracks(const struct PSXModCddaTrack* tracks, uint32_t count, uint32_t* out_first_lba,
                               uint32_t* out_sector_count);
int psx_mod_disc_file_extent(const char* path, uint32_t* out_lba, uint32_t* out_size);
int psx_mod_read_disc_file(const char* path, void* buffer, uint32_t capacity, uint32_t* out_size);

extern uint32_t g_psx_mod_function_entry_hooks;
extern uint32_t g_psx_mod_instruction_hooks;
int psx_mod_register_function_entry_plugin(const char* plugin_id, uint32_t address, void (*entry)(CPUState*, uint32_t));
int psx_mod_register_function_filter_plugin(const char* plugin_id, uint32_t address, int (*filter)(CPUState*, uint32_t));
int psx_mod_register_guest_function_plugin(const char* plugin_id, uint32_t address,
                                           void (*function)(CPUState*, uint32_t));
int psx_mod_register_instruction_plugin(const char* plugin_id, uint32_t address, uint32_t word,
                                        void (*callback)(CPUState*, uint32_t));
int psx_game_register_netplay_function_entry(uint32_t address, void (*entry)(CPUState*, uint32_t));
int psx_game_register_netplay_function_filter(uint32_t address, int (*filter)(CPUState*, uint32_t));
int psx_mod_function_entry(CPUState* cpu, uint32_t address);
void psx_mod_instruction(CPUState* cpu, uint32_t address, uint32_t word);
int psx_mod_finish_function(CPUState* cpu);

void psx_title_set_vblank_hook(void (*hook)(void));
int psx_mod_game_started(void);
int psx_mod_register_option_changed_plugin(const char* plugin_id, int (*callback)(const char* option_id, const char* value));
int psx_mod_option_live_capable(const char* package_id, const char* feature_id);
int psx_mod_set_option_live(const char* package_id, const char* feature_id, const char* option_id, const char* value);
int psx_mod_save_selection(void);
int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                         unsigned size);
int psx_mod_current_option_value(const char* option_id, char* buffer, unsigned size);
int psx_mod_current_resource_path(const char* resource_id, char* buffer, unsigned size);
int psx_mod_feature_enable(const char* package_id, const char* feature_id, int enabled);
int psx_mod_feature_set_option(const char* package_id, const char* feature_id, const char* option_id, const char* value);

// Named event counters plugins and the runtime keep; the debug server lists them.
void psx_mod_counter_add(const char* name, uint32_t amount);

}  // extern "C"
