/*
 * Stores the callbacks and hooks of compiled-in plugins by id and hands them back by lookup or
 * direct call. Plugins, media preparers and built-in resolvers live in three separate maps, so one
 * id may appear in each. A registration checks its arguments before it touches a map and never
 * replaces an earlier entry; it returns false instead. Registration must come before lookup, and
 * no locking is done, so changes must not overlap with other use.
 */
#include "mod_system/plugins/mod_plugin_registry.h"

#include "mod_system/packages/mod_values.h"

namespace QuenvarV4 {

namespace {

// Everything registered under one id. Each callback slot holds one function, while the lists grow
// by one entry per address. Entry hooks keep the address as it was given; the other two lists keep
// physical addresses.
struct RegisteredPlugin {
    ModPluginCallback savestate = nullptr;
    ModPluginCallback activation = nullptr;
    ModPluginCallback vblank = nullptr;
    std::vector<ModFunctionEntryHook> entry_hooks;
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
};

// Function-local statics: a registration from any static initialiser finds its map built.
std::map<std::string, RegisteredPlugin>& registered_plugins() {
    static std::map<std::string, RegisteredPlugin> plugins;
    return plugins;
}
std::map<std::string, MediaPreparer>& media_preparers() {
    static std::map<std::string, MediaPreparer> preparers;
    return preparers;
}
std::map<std::string, ModBuiltinResolver>& builtin_resolvers() {
    static std::map<std::string, ModBuiltinResolver> resolvers;
    return resolvers;
}

// The member pointer picks the slot, so the three callback kinds share these rules: the first
// callback stays and a second one for the same slot is refused.
bool set_once(const std::string& id, ModPluginCallback callback, ModPluginCallback RegisteredPlugin::*slot) {
    if (!valid_mod_id(id) || !callback) return false;
    // operator[] creates a missing record, so the checks above must come first or a refused call
    // would leave an empty one behind.
    ModPluginCallback& stored = registered_plugins()[id].*slot;
    if (stored) return false;
    stored = callback;
    return true;
}

// Keeps the low 29 bits, which drops the MIPS segment: 0x80010000 and 0xA0010000 both become
// 0x00010000.
constexpr uint32_t kLow29 = 0x1FFFFFFF;

bool add_entry_hook(const std::string& id, uint32_t address, ModEntryCallback entry, ModFilterCallback filter) {
    if (!valid_mod_id(id) || (!entry && !filter) || address == 0) return false;
    RegisteredPlugin& p = registered_plugins()[id];
    // Entry and filter hooks share this list, so one id can have only one of the two at an
    // address, whichever segment it is written with. Other ids are not checked and may hook the
    // same place.
    for (const ModFunctionEntryHook& h : p.entry_hooks)
        if ((h.address & kLow29) == (address & kLow29)) return false;
    p.entry_hooks.push_back({address, entry, filter});
    return true;
}

const RegisteredPlugin* find_plugin(const std::string& id) {
    // find is used rather than operator[], so asking about an unknown id does not add it. Map
    // elements do not move, so the pointer survives later registrations, but not a clear.
    const auto it = registered_plugins().find(id);
    return it == registered_plugins().end() ? nullptr : &it->second;
}

}  // namespace

bool mod_register_activation_plugin(const std::string& id, ModPluginCallback callback) {
    return set_once(id, callback, &RegisteredPlugin::activation);
}
bool mod_register_vblank_plugin(const std::string& id, ModPluginCallback callback) {
    return set_once(id, callback, &RegisteredPlugin::vblank);
}
bool mod_register_savestate_plugin(const std::string& id, ModPluginCallback callback) {
    return set_once(id, callback, &RegisteredPlugin::savestate);
}
bool mod_register_function_entry_plugin(const std::string& id, uint32_t address, ModEntryCallback callback) {
    return callback && add_entry_hook(id, address, callback, nullptr);
}
bool mod_register_function_filter_plugin(const std::string& id, uint32_t address, ModFilterCallback callback) {
    return callback && add_entry_hook(id, address, nullptr, callback);
}

bool mod_register_guest_function_plugin(const std::string& id, uint32_t address, ModEntryCallback callback) {
    if (!valid_mod_id(id) || !callback || address > 0xBFFFFFFFu || (address & 3) != 0) return false;
    const uint32_t physical = address & kLow29;
    // The address must fall in this window once the segment is dropped: 0x8F000010 becomes
    // 0x0F000010 and is accepted, while 0x80010000 becomes 0x00010000 and is refused.
    if (physical < 0x0F000000u || physical > 0x0FFFFFFFu) return false;
    // All ids are searched, not just this one: an address can have only one replacement in the
    // whole registry, unlike entry and instruction hooks, which are unique per id.
    for (const auto& [other, p] : registered_plugins())
        for (const ModFunctionEntryHook& h : p.guest_functions)
            if (h.address == physical) return false;
    registered_plugins()[id].guest_functions.push_back({physical, callback, nullptr});
    return true;
}

bool mod_register_instruction_plugin(const std::string& id, uint32_t address, uint32_t expected,
                                     ModEntryCallback callback) {
    if (!valid_mod_id(id) || !callback || address > 0xBFFFFFFFu || (address & 3) != 0) return false;
    // The two low bits are already zero after the alignment check, so the mask only removes the
    // segment.
    const uint32_t physical = address & 0x1FFFFFFCu;
    // Only the first 8 MiB can be hooked: 0x807FFFFC becomes 0x007FFFFC and passes, 0x80800000
    // becomes 0x00800000 and fails.
    if (physical >= 0x800000u) return false;
    RegisteredPlugin& p = registered_plugins()[id];
    for (const ModInstructionHook& h : p.instruction_hooks)
        if (h.address == physical) return false;
    // `expected` is stored unchecked; comparing it with the word in memory is left to whoever runs
    // the hook.
    p.instruction_hooks.push_back({physical, expected, callback});
    return true;
}

// `alternate` may be empty, so test it before calling it. emplace keeps an existing entry and
// reports false for a repeated id.
bool mod_register_media_preparer(const std::string& id, ModPreparerCallback prepare, ModPreparerCallback alternate) {
    if (!valid_mod_id(id) || !prepare) return false;
    return media_preparers().emplace(id, MediaPreparer{std::move(prepare), std::move(alternate)}).second;
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
    if (!valid_mod_id(id) || !resolver) return false;
    return builtin_resolvers().emplace(id, std::move(resolver)).second;
}

bool mod_plugin_registered(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p && (p->savestate || p->activation || p->vblank || !p->entry_hooks.empty() || !p->guest_functions.empty() ||
                 !p->instruction_hooks.empty());
}

std::vector<std::string> mod_registered_plugin_ids() {
    std::vector<std::string> ids;
    // Narrower than mod_plugin_registered: an id with only a savestate callback or instruction
    // hooks counts there but is left out here.
    for (const auto& [id, p] : registered_plugins())
        if (p.activation || p.vblank || !p.entry_hooks.empty() || !p.guest_functions.empty()) ids.push_back(id);
    return ids;
}

// Returns a copy, as the two functions below do, so the caller's list does not follow later
// registrations. An unknown id gives an empty list.
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->entry_hooks : std::vector<ModFunctionEntryHook>{};
}
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->guest_functions : std::vector<ModFunctionEntryHook>{};
}
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id) {
    const RegisteredPlugin* p = find_plugin(id);
    return p ? p->instruction_hooks : std::vector<ModInstructionHook>{};
}

void mod_invoke_activation_plugin(const std::string& id) {
    // An unknown id, or one without this callback, does nothing and the caller is not told; the
    // other two invokers behave the same.
    if (const RegisteredPlugin* p = find_plugin(id); p && p->activation) p->activation();
}
void mod_invoke_vblank_plugin(const std::string& id) {
    if (const RegisteredPlugin* p = find_plugin(id); p && p->vblank) p->vblank();
}
void mod_invoke_savestate_plugin(const std::string& id) {
    if (const RegisteredPlugin* p = find_plugin(id); p && p->savestate) p->savestate();
}

// The pointer leads into the map and stays good while the entry exists; resolver pointers end with
// mod_clear_builtin_resolvers_for_tests.
const MediaPreparer* mod_find_media_preparer(const std::string& id) {
    const auto it = media_preparers().find(id);
    return it == media_preparers().end() ? nullptr : &it->second;
}
const ModBuiltinResolver* mod_find_builtin_resolver(const std::string& id) {
    const auto it = builtin_resolvers().find(id);
    return it == builtin_resolvers().end() ? nullptr : &it->second;
}

// Empties the plugin map only; preparers and resolvers stay. Plugins registered by static
// initialisers do not come back, since those run once.
void mod_clear_plugins_for_tests() { registered_plugins().clear(); }
void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

}  // namespace QuenvarV4

extern "C" int psx_mod_register_activation_plugin(const char* id, void (*callback)(void)) {
    // The null test must come first, because building a std::string from a null pointer is
    // undefined. A null callback is refused further down and also gives 0.
    return id && QuenvarV4::mod_register_activation_plugin(id, callback) ? 1 : 0;
}
extern "C" int psx_mod_register_vblank_plugin(const char* id, void (*callback)(void)) {
    return id && QuenvarV4::mod_register_vblank_plugin(id, callback) ? 1 : 0;
}
extern "C" int psx_mod_register_savestate_plugin(const char* id, void (*callback)(void)) {
    return id && QuenvarV4::mod_register_savestate_plugin(id, callback) ? 1 : 0;
}
