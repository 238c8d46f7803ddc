// The mod runtime's one state object and the helpers its files share. Everything runs on one
// thread at a time (start-up, then the emulation thread), so nothing here takes a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/hooks/mod_hooks.h"
#include "mod_system/packages/mod_package.h"

struct CPUState;

namespace QuenvarV4 {

inline constexpr uint32_t kModMaxCddaTracks = 98;
// Appended sectors end by this LBA, so the lead-out (LBA + 150) still fits a BCD minute below 100.
inline constexpr uint32_t kModMaxDiscEnd = 449849;
inline constexpr uint32_t kModMaxDiscFileSize = 737280000;
inline constexpr uint32_t kModStoredSectorSize = 2336;
inline constexpr uint32_t kRawSectorSize = 2352;
inline constexpr uint32_t kUserSectorSize = 2048;

using ModSectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

struct RuntimeMods {
    struct DiscExtent {
        uint32_t first_lba = 0;
        uint32_t sector_count = 0;
        const uint8_t* data = nullptr;  // sector_count * 2336 bytes of a committed resource
    };
    struct AudioTrack {
        uint32_t first_lba = 0;
        uint32_t sector_count = 0;
        uint32_t source_lba = 0;
        const uint8_t* data = nullptr;  // sector_count * 2352 bytes, or null: image sectors from source_lba
    };

    std::vector<DiscExtent> extents;
    std::vector<AudioTrack> cdda_tracks;
    uint32_t appended_base_lba = 0;
    bool appending_open = false;
    ModPackageManager packages{std::filesystem::path()};
    ModResolution committed;
    ModResolution last_resolution;
    ModSectorIndex raw_write_index;
    ModSectorIndex user_write_index;
    ModSectorIndex raw_overlay_index;
    ModSectorIndex user_overlay_index;
    std::string game_id;
    std::string error;
    std::string exe_fingerprint;
    std::string disc_fingerprint;
    std::filesystem::path disc_path;
    std::filesystem::path effective_disc_path;
    uint32_t entry_pc = 0;
    bool initialized = false;
    bool exe_writes_applied = false;
    // The entry dispatch found a guard mismatch: the plan stays rejected until a new one is installed.
    bool exe_writes_rejected = false;
    bool disc_patches_enabled = false;
    bool disc_guard_failed = false;
    bool netplay_view_active = false;
    const ModResolution::Plugin* current_plugin = nullptr;
    CPUState* current_context = nullptr;
    bool finish_requested = false;
};

RuntimeMods& state();
bool plan_active();
// The dispatch hook's bit (core/hooks/mod_hooks.h): on while the runtime is up and the main executable's
// entry, where the plan's writes go in, is still to come. Whoever writes either field calls it.
inline void refresh_dispatch_work(const RuntimeMods& m) {
    psx_mod_dispatch_work_set(PSX_MOD_DISPATCH_EXE_WRITES, m.initialized && !m.exe_writes_applied);
}

// The plugin invocation context, saved and put back around every plugin callback.
struct PluginContextScope {
    explicit PluginContextScope(const ModResolution::Plugin* plugin, CPUState* context = nullptr);
    ~PluginContextScope();
    PluginContextScope(const PluginContextScope&) = delete;
    PluginContextScope& operator=(const PluginContextScope&) = delete;

private:
    const ModResolution::Plugin* plugin_;
    CPUState* context_;
    bool finish_;
};

// Disc fingerprints.
bool sha256_file(const std::filesystem::path& path, std::string& out, std::string* error);
bool stock_range_fingerprint(const std::filesystem::path& disc_path, ModPatchTarget target, uint64_t offset,
                             uint64_t length, std::string& out);
std::filesystem::path raw_image_path(const std::filesystem::path& disc_path, std::string& error);
// sha256_file of a disc, kept in `folder` (the mods root) under kDiscHashCacheName while the hashed
// file keeps its identity, so that an unchanged disc is not read again at the next start.
inline constexpr const char* kDiscHashCacheName = "disc-hashes.cache";
bool cached_disc_sha256(const std::filesystem::path& folder, const std::filesystem::path& disc, std::string& out,
                        std::string* error);

// Installation.
bool install_plan(ModResolution plan, bool save_selection, bool netplay_checks, std::string* error);
bool valid_cached_disc(const std::filesystem::path& path, const ModResolution::DerivedDisc& disc);
bool run_xdelta_decode(const std::filesystem::path& decoder, const std::filesystem::path& source,
                       const std::filesystem::path& patch, const std::filesystem::path& output);
// The decoder: $QUENVAR_XDELTA3, else "xdelta3" beside the mods root, else the system's installed one
// (kSystemXdelta3) when xdelta_decoder_trusted holds for it.
inline constexpr const char* kSystemXdelta3 = "/usr/bin/xdelta3";
std::filesystem::path xdelta_decoder_path();
// A regular executable file that root owns and nobody else may write, in a folder of the same kind.
bool xdelta_decoder_trusted(const std::filesystem::path& decoder);
bool preparation_continues(float fraction, const char* text, std::string* error);

// Resolution, through a seam the tests may replace.
using ModPlanResolver = std::function<ModResolution(const ModPackageManager&, const std::string& game_id,
                                                    const std::string& exe_fp, const std::string& disc_fp, bool live)>;
ModResolution resolve_plan(const std::string& disc_fingerprint, bool live);
void mod_runtime_set_resolver_for_tests(ModPlanResolver resolver);

// Hook tables.
void clear_function_entry_hooks();
void update_function_entry_count();
void build_function_entry_hooks(const RuntimeMods& mods);

// Live option overrides.
void reset_live_option_overrides();
std::map<std::string, std::string>& live_option_values();
std::string live_option_key(const std::string& package_id, const std::string& feature_id, const std::string& option_id);

// The offline package manager kept while a netplay session runs.
std::optional<ModPackageManager>& offline_manager_before_netplay();

// Netplay seam: -1 asks the netplay core, 0 or 1 answers for it.
int runtime_netplay_active();
void mod_runtime_set_netplay_active_for_tests(int active);

// The patcher of committed disc writes and overlays, whether or not the virtual disc is on.
void patch_committed_disc_sector(uint32_t lba, int raw, uint8_t* buffer, size_t length);
// The image the guest sees: the derived disc when there is one, else the stock disc.
std::filesystem::path effective_disc_image();

}  // namespace QuenvarV4
