// Everything a mod can switch on is compiled in and registered here under an id, normally from static
// initialisers before main; afterwards the registries are only read. Ids follow the package id form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mod_system/packages/mod_package.h"

struct CPUState;

extern "C" {
// C forms for plugin code without the host's types: 0 for a null id, else the registration's result.
int psx_mod_register_activation_plugin(const char* id, void (*callback)(void));
int psx_mod_register_vblank_plugin(const char* id, void (*callback)(void));
int psx_mod_register_savestate_plugin(const char* id, void (*callback)(void));
}

namespace QuenvarV4 {

using ModPluginCallback = void (*)();
using ModEntryCallback = void (*)(CPUState*, uint32_t address);
using ModFilterCallback = int (*)(CPUState*, uint32_t address);

struct ModFunctionEntryHook {
    uint32_t address = 0;
    ModEntryCallback entry = nullptr;
    ModFilterCallback filter = nullptr;
};

struct ModInstructionHook {
    uint32_t address = 0;   // physical, word aligned
    uint32_t expected = 0;  // the instruction word that must be there for the hook to run
    ModEntryCallback callback = nullptr;
};

// What a media preparer is given for one enabled feature.
struct ModPrepareContext {
    const ModPackage* package = nullptr;
    std::string feature_id;
    std::filesystem::path disc_path;
    std::filesystem::path imports_dir;
    std::filesystem::path mods_parent;
    std::map<std::string, std::filesystem::path> inputs;  // empty path: an optional input left unbound
    ModProgress progress;
};

using ModPreparerCallback = std::function<bool(const ModPrepareContext&, std::map<std::string, std::filesystem::path>&,
                                               std::string&)>;
struct MediaPreparer {
    ModPreparerCallback prepare;
    ModPreparerCallback alternate;
};

struct ModBuiltinResolverContext;
struct ModResolutionWrite;
using ModBuiltinResolver = std::function<bool(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                                              std::vector<ModResolutionWrite>&, std::vector<std::string>&)>;

bool mod_register_activation_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_savestate_plugin(const std::string& id, ModPluginCallback callback);
bool mod_register_function_entry_plugin(const std::string& id, uint32_t address, ModEntryCallback callback);
bool mod_register_function_filter_plugin(const std::string& id, uint32_t address, ModFilterCallback callback);
bool mod_register_guest_function_plugin(const std::string& id, uint32_t address, ModEntryCallback callback);
bool mod_register_instruction_plugin(const std::string& id, uint32_t address, uint32_t expected,
                                     ModEntryCallback callback);
bool mod_register_media_preparer(const std::string& id, ModPreparerCallback prepare, ModPreparerCallback alternate);
bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);

// Any callback or hook stored under the id.
bool mod_plugin_registered(const std::string& id);
// In byte order: ids with an activation or VBlank callback, an entry or filter hook, or a replacement.
std::vector<std::string> mod_registered_plugin_ids();
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id);
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_invoke_savestate_plugin(const std::string& id);

// Null when no preparer or resolver has that id.
const MediaPreparer* mod_find_media_preparer(const std::string& id);
const ModBuiltinResolver* mod_find_builtin_resolver(const std::string& id);

void mod_clear_plugins_for_tests();
void mod_clear_builtin_resolvers_for_tests();

}  // namespace QuenvarV4
