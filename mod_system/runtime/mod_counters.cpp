/*
 * Keeps a fixed table of named totals, each stamped with the vblank count of its latest change.
 * Adding searches the table by name and appends on a miss; once the table is full, amounts for new
 * names go to one shared overflow total. A snapshot reads it all.
 */
#include "mod_system/runtime/mod_counters.h"

#include <string>

#include "mod_system/runtime/mod_runtime.h"

namespace QuenvarV4 {

namespace {

struct Counter {
    std::string name;  // copied: a plugin may pass a text it reuses
    uint64_t value = 0;
    uint64_t stamp = 0;
};

Counter g_mod_counters[kModCounterCapacity];
int g_mod_counter_count = 0;
uint64_t g_mod_counter_overflow = 0;

}  // namespace

int mod_counters_snapshot(const char** names, uint64_t* counts, uint64_t* stamps, int max, uint64_t* overflow) {
    for (int i = 0; i < g_mod_counter_count && i < max; ++i) {
        // Points into the table itself; entries are not removed or renamed, so the text stays
        // valid.
        if (names) names[i] = g_mod_counters[i].name.c_str();
        if (counts) counts[i] = g_mod_counters[i].value;
        if (stamps) stamps[i] = g_mod_counters[i].stamp;
    }
    if (overflow) *overflow = g_mod_counter_overflow;
    return g_mod_counter_count;
}

}  // namespace QuenvarV4

using namespace QuenvarV4;

extern "C" void psx_mod_counter_add(const char* name, uint32_t amount) {
    if (!name || !*name) return;
    for (int i = 0; i < g_mod_counter_count; ++i)
        if (g_mod_counters[i].name == name) {
            g_mod_counters[i].value += amount;
            g_mod_counters[i].stamp = mod_vblank_count();
            return;
        }
    if (g_mod_counter_count == kModCounterCapacity) {
        // Sums amounts, not calls: dropped adds of 5 and 3 give 8.
        g_mod_counter_overflow += amount;
        return;
    }
    g_mod_counters[g_mod_counter_count++] = {name, amount, mod_vblank_count()};
}
