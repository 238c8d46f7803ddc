// Plugin hooks on guest functions and instructions: address-sorted tables built from the committed
// plan's plugins (plan order, then registration order), the title's netplay hooks, and the calls the
// dispatchers and the interpreter make behind the exported counters.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus/memory.h"
#include "core/hooks/mod_hooks.h"
#include "gpu/widescreen/ws_state.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"
#include "mod_system/services/guest_memory.h"

extern "C" {
// Lets plugins and the title run native callbacks at guest addresses. The committed plan's hooks
// are copied into tables sorted by physical address, and at_address finds the run of hooks for one
// address. The exported counters mirror the table sizes and let the call-ins return early when
// there is nothing to look up, so a table change must be followed by its counter. While the
// netplay view is restricted, plugin entry hooks work on a copy of the CPU state, and guest
// functions and instruction hooks do not run.
uint32_t g_psx_mod_function_entry_hooks = 0;
uint32_t g_psx_mod_guest_functions = 0;
uint32_t g_psx_mod_instruction_hooks = 0;
}

namespace QuenvarV4 {

namespace {

// The address is stored without segment bits. Either callback may be null, and plugin is null for
// the title's own hooks. For plugin hooks it points into the committed plan, so these entries must
// be cleared before that plan is replaced.
struct ActiveFunctionEntryHook {
    uint32_t address;
    ModEntryCallback entry;
    ModFilterCallback filter;
    const ModResolution::Plugin* plugin;
};

// The word is the instruction the hook expects at its address; psx_mod_instruction skips the hook
// when another one is found there.
struct ActiveInstructionHook {
    uint32_t address;
    uint32_t word;
    ModEntryCallback callback;
    const ModResolution::Plugin* plugin;
};

std::vector<ActiveFunctionEntryHook>& active_function_entry_hooks() {
    static std::vector<ActiveFunctionEntryHook> table;
    return table;
}
std::vector<ActiveFunctionEntryHook>& active_guest_functions() {
    static std::vector<ActiveFunctionEntryHook> table;
    return table;
}
std::vector<ActiveInstructionHook>& active_instruction_hooks() {
    static std::vector<ActiveInstructionHook> table;
    return table;
}
// Holds the title's hooks, which belong to no plan: clear_function_entry_hooks leaves this table
// alone, so they outlast a change of mods.
std::vector<ActiveFunctionEntryHook>& game_netplay_entry_hooks() {
    static std::vector<ActiveFunctionEntryHook> table;
    return table;
}

// Raised around plugin entry and filter callbacks on the real CPU state. It is a depth, not a
// flag, so a nested call does not end the outer one.
int32_t function_entry_depth = 0;
int32_t s_host_output_depth = 0;

// The sort must be stable: hooks at one address then keep the order in which they were pushed, and
// that is the order they run in.
template <typename T>
void sort_by_address(std::vector<T>& table) {
    std::stable_sort(table.begin(), table.end(), [](const T& a, const T& b) { return a.address < b.address; });
}

// Needs a sorted table. Returns a half-open range, with both ends equal when nothing matches;
// 0x80012340 finds the entries stored under 0x00012340. The iterators hold until the table is next
// changed.
template <typename T>
std::pair<typename std::vector<T>::const_iterator, typename std::vector<T>::const_iterator> at_address(
    const std::vector<T>& table, uint32_t address) {
    const uint32_t physical = address & 0x1FFFFFFFu;
    auto first = std::lower_bound(table.begin(), table.end(), physical,
                                  [](const T& e, uint32_t a) { return e.address < a; });
    auto last = first;
    while (last != table.end() && last->address == physical) ++last;
    return {first, last};
}

bool view_restricted() { return state().netplay_view_active && !ws_local_view_scope; }

// Takes the place of the word, half and byte writers in a copied CPU state, so that stores made
// through it vanish.
void ho_drop(uint32_t, uint32_t) {}

// The variable is read once, at the first call, and the answer is kept for the run. Just the exact
// text "1" turns it on.
bool offline_probe() {
    static const bool probe = [] {
        const char* v = std::getenv("PSX_GAME_FILTER_OFFLINE_PROBE");
        return v && std::strcmp(v, "1") == 0;
    }();
    return probe;
}

// Returns 1 when a filter took the function over. The guest then continues at the address in
// register 31, the MIPS return address, and the remaining hooks at this address are skipped.
int game_netplay_function_entry(CPUState* cpu, uint32_t address) {
    const auto& table = game_netplay_entry_hooks();
    if (table.empty() || (!runtime_netplay_active() && !offline_probe())) return 0;
    const auto [first, last] = at_address(table, address);
    for (auto it = first; it != last; ++it) {
        if (it->entry) it->entry(cpu, address);
        if (it->filter && it->filter(cpu, address)) {
            cpu->pc = cpu->gpr[31];
            return 1;
        }
    }
    return 0;
}

// Registering the same address and callbacks twice returns 1 without adding a second entry, so a
// hook does not run twice. A zero address or the lack of both callbacks returns 0.
int register_game_netplay_hook(uint32_t address, ModEntryCallback entry, ModFilterCallback filter) {
    if (address == 0 || (!entry && !filter)) return 0;
    auto& table = game_netplay_entry_hooks();
    const uint32_t physical = address & 0x1FFFFFFFu;
    for (const ActiveFunctionEntryHook& h : table)
        if (h.address == physical && h.entry == entry && h.filter == filter) return 1;
    table.push_back({physical, entry, filter, nullptr});
    sort_by_address(table);
    update_function_entry_count();
    return 1;
}

}  // namespace

// One counter covers both tables because psx_mod_function_entry serves both: with two title hooks
// and three plugin hooks it is 5. Counting the plugin table alone would silence the title's hooks
// when no mod has any.
void update_function_entry_count() {
    g_psx_mod_function_entry_hooks = uint32_t(game_netplay_entry_hooks().size() + active_function_entry_hooks().size());
}

// Must run while the old plan is still in place, since the entries point to its plugins. The entry
// counter falls to the number of title hooks, not necessarily to zero.
void clear_function_entry_hooks() {
    active_function_entry_hooks().clear();
    update_function_entry_count();
    active_guest_functions().clear();
    g_psx_mod_guest_functions = 0;
    active_instruction_hooks().clear();
    g_psx_mod_instruction_hooks = 0;
}

// Stores the address of each plugin record, so committed.plugins must not be moved or resized
// while the tables are in use. A plan that is not ok leaves the plugin tables empty.
void build_function_entry_hooks(const RuntimeMods& mods) {
    clear_function_entry_hooks();
    if (!mods.initialized || !mods.committed.ok) return;
    auto& entries = active_function_entry_hooks();
    for (const ModResolution::Plugin& p : mods.committed.plugins)
        for (const ModFunctionEntryHook& h : mod_function_entry_hooks(p.id))
            entries.push_back({h.address & 0x1FFFFFFFu, h.entry, h.filter, &p});
    sort_by_address(entries);
    update_function_entry_count();
    auto& functions = active_guest_functions();
    for (const ModResolution::Plugin& p : mods.committed.plugins)
        for (const ModFunctionEntryHook& h : mod_guest_functions(p.id))
            functions.push_back({h.address & 0x1FFFFFFFu, h.entry, nullptr, &p});
    sort_by_address(functions);
    g_psx_mod_guest_functions = uint32_t(functions.size());
    auto& instructions = active_instruction_hooks();
    for (const ModResolution::Plugin& p : mods.committed.plugins)
        for (const ModInstructionHook& h : mod_instruction_hooks(p.id))
            instructions.push_back({h.address & 0x1FFFFFFFu, h.expected, h.callback, &p});
    sort_by_address(instructions);
    g_psx_mod_instruction_hooks = uint32_t(instructions.size());
}

}  // namespace QuenvarV4

using namespace QuenvarV4;

extern "C" {

int psx_mod_register_function_entry_plugin(const char* plugin_id, uint32_t address, void (*entry)(CPUState*, uint32_t)) {
    if (!plugin_id || address == 0 || !entry) return 0;
    return mod_register_function_entry_plugin(plugin_id, address, entry) ? 1 : 0;
}

int psx_mod_register_function_filter_plugin(const char* plugin_id, uint32_t address, int (*filter)(CPUState*, uint32_t)) {
    if (!plugin_id || address == 0 || !filter) return 0;
    return mod_register_function_filter_plugin(plugin_id, address, filter) ? 1 : 0;
}

int psx_mod_register_guest_function_plugin(const char* plugin_id, uint32_t address,
                                           void (*function)(CPUState*, uint32_t)) {
    if (!plugin_id) return 0;
    return mod_register_guest_function_plugin(plugin_id, address, function) ? 1 : 0;
}

int psx_mod_register_instruction_plugin(const char* plugin_id, uint32_t address, uint32_t word,
                                        void (*callback)(CPUState*, uint32_t)) {
    if (!plugin_id) return 0;
    return mod_register_instruction_plugin(plugin_id, address, word, callback) ? 1 : 0;
}

// The unused callback is passed as null, so the duplicate test in register_game_netplay_hook
// compares the whole pair.
int psx_game_register_netplay_function_entry(uint32_t address, void (*entry)(CPUState*, uint32_t)) {
    return entry ? register_game_netplay_hook(address, entry, nullptr) : 0;
}

int psx_game_register_netplay_function_filter(uint32_t address, int (*filter)(CPUState*, uint32_t)) {
    return filter ? register_game_netplay_hook(address, nullptr, filter) : 0;
}

// A result of 1 means that the function is finished and pc already holds its return address; 0
// lets the guest body run. Plugin hooks come first and the title's hooks last, so a plugin that
// finishes the function also skips the title's hooks.
int psx_mod_function_entry(CPUState* cpu, uint32_t address) {
    if (!cpu || g_psx_mod_function_entry_hooks == 0) return 0;
    RuntimeMods& m = state();
    const auto [first, last] = at_address(active_function_entry_hooks(), address);
    if (view_restricted()) {
        for (auto it = first; it != last; ++it) {
            if (!it->plugin || !it->plugin->netplay_host_output || !it->entry) continue;
            // Each hook gets a fresh copy: register changes made by one reach neither the guest
            // nor the next hook. Filters are left out here because their answer could change the
            // guest's course.
            CPUState copy = *cpu;
            copy.read_word = ho_peek_word;
            copy.read_half = ho_peek_half;
            copy.read_byte = ho_peek_byte;
            copy.write_word = copy.write_half = copy.write_byte = ho_drop;
            PluginContextScope scope(it->plugin, &copy);
            ++s_host_output_depth;
            it->entry(&copy, address);
            --s_host_output_depth;
        }
        return game_netplay_function_entry(cpu, address);
    }
    for (auto it = first; it != last; ++it) {
        PluginContextScope scope(it->plugin, cpu);
        ++function_entry_depth;
        if (it->entry) {
            it->entry(cpu, address);
            // Raised by psx_mod_finish_function during the entry callback. It skips this hook's
            // own filter as well as later hooks, and the depth must be lowered on this way out
            // too.
            if (m.finish_requested) {
                --function_entry_depth;
                cpu->pc = cpu->gpr[31];
                return 1;
            }
        }
        const int finished = it->filter ? it->filter(cpu, address) : 0;
        --function_entry_depth;
        if (finished) {
            cpu->pc = cpu->gpr[31];
            return 1;
        }
    }
    return game_netplay_function_entry(cpu, address);
}

int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address) {
    // Higher addresses must be refused before masking: 0xC0010000 would otherwise become
    // 0x00010000 and match a hook there.
    if (address > 0xBFFFFFFFu || !cpu || g_psx_mod_guest_functions == 0 || view_restricted()) return 0;
    const auto [first, last] = at_address(active_guest_functions(), address);
    if (first == last) return 0;
    // One replacement can stand for the function, so the first in plan order wins and others at
    // the same address are ignored.
    PluginContextScope scope(first->plugin, cpu);
    first->entry(cpu, address);
    cpu->pc = cpu->gpr[31];
    return 1;
}

void psx_mod_instruction(CPUState* cpu, uint32_t address, uint32_t word) {
    if (address > 0xBFFFFFFFu || !cpu || g_psx_mod_instruction_hooks == 0 || view_restricted()) return;
    const auto [first, last] = at_address(active_instruction_hooks(), address);
    for (auto it = first; it != last; ++it) {
        uint32_t in_memory = 0;
        // The word must match both the one being executed and the one now in memory. Code that was
        // overwritten or replaced by an overlay therefore does not trigger the hook.
        if (it->word != word || !psx_peek_word(address, &in_memory) || in_memory != word) continue;
        PluginContextScope scope(it->plugin, nullptr);
        const uint32_t next = cpu->pc;
        it->callback(cpu, address);
        // Register 0 reads as zero on MIPS, so a value the callback left there must not reach the
        // guest.
        cpu->gpr[0] = 0;
        // An instruction hook may change registers, but not where execution goes next; a changed
        // pc ends the process.
        if (cpu->pc != next) {
            std::fprintf(stderr, "quenvar: mod instruction hook at 0x%08X changed the next guest address\n", address);
            std::abort();
        }
    }
}

// Merely raises a flag; psx_mod_function_entry acts on it once the callback returns. The CPU
// pointer must be the one of the running callback, and the request is refused with 0 in host
// output scope under the netplay view.
int psx_mod_finish_function(CPUState* cpu) {
    RuntimeMods& m = state();
    if (s_host_output_depth > 0 && m.netplay_view_active) return 0;
    if (!cpu || cpu != m.current_context || !m.current_plugin) return 0;
    m.finish_requested = true;
    return 1;
}

int psx_mod_function_entry_active(void) { return function_entry_depth != 0; }

int psx_mod_host_output_scope(void) { return s_host_output_depth > 0 ? 1 : 0; }

// Copies the callback state out so that it can be put back later. The plugin and context pointers
// are borrowed, so a saved copy must not be restored after the plan it points into has been
// replaced.
void mod_runtime_function_entry_context_save(ModFunctionEntryContext* out) {
    const RuntimeMods& m = state();
    out->depth = function_entry_depth;
    out->plugin = m.current_plugin;
    out->context = m.current_context;
    out->finish = m.finish_requested ? 1 : 0;
}

void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext* saved) {
    RuntimeMods& m = state();
    function_entry_depth = saved->depth;
    m.current_plugin = static_cast<const ModResolution::Plugin*>(saved->plugin);
    m.current_context = saved->context;
    m.finish_requested = saved->finish != 0;
}

}  // extern "C"
