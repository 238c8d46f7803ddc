// Command family: the guest cycle-profile ring (its span, a CSV export, and the heaviest addresses
// by a chosen key) and the Vulkan timing fragment, which this build never fills.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "core/timing/cycle_profile.h"
#include "debug/commands/command_args.h"
#include "debug/commands/command_list.h"
#include "debug/server/debug_server.h"
#include "debug/server/json_text.h"
#include "gpu/gr_backend.h"

namespace debug_server::cmd {
namespace {

using ull = unsigned long long;

// Selects the address by which samples are grouped. An unrecognised letter falls back to the
// function address instead of failing.
uint32_t sample_key(const PsxCycleSample& s, char key) {
    switch (key) {
        case 'b': return s.block;
        case 'r': return s.ra;
        case 'n': return s.native;
        case 'd': return s.dispatch;
        default: return s.fn;
    }
}

// Open-addressed sums of weight by key: 16,384 slots, at most 64 probes from the hashed slot.
struct KeyTable {
    // The slot count must stay a power of two, because add() wraps its index with a mask of kSlots
    // - 1.
    static constexpr uint32_t kSlots = 16384, kProbes = 64;
    // The non-throwing form leaves a null pointer on failure, which ok() must check before the
    // table is used. The trailing parentheses zero the arrays, so every slot starts unused.
    std::unique_ptr<uint32_t[]> keys{new (std::nothrow) uint32_t[kSlots]()};
    std::unique_ptr<uint64_t[]> weights{new (std::nothrow) uint64_t[kSlots]()};
    std::unique_ptr<uint8_t[]> used{new (std::nothrow) uint8_t[kSlots]()};
    // Total weight that found no slot, not a number of samples.
    uint64_t drops = 0;

    bool ok() const { return keys && weights && used; }
    void add(uint32_t key, uint64_t weight) {
        // Dividing by 4 makes keys 4 to 7 start at one slot, though they are still stored apart.
        // Key 8 gives 2 * 14769 = 29538, which the mask reduces to slot 13154.
        uint32_t slot = static_cast<uint16_t>((key / 4) * 14769u) & (kSlots - 1);
        for (uint32_t i = 0; i < kProbes; ++i, slot = (slot + 1) & (kSlots - 1)) {
            // An unused slot ends the search, which is sound only while no slot has been released.
            // Finish all adds before the first take_heaviest().
            if (!used[slot]) {
                used[slot] = 1;
                keys[slot] = key;
                weights[slot] = weight;
                return;
            }
            if (keys[slot] == key) {
                weights[slot] += weight;
                return;
            }
        }
        drops += weight;
    }
    // The used slot of largest weight (the lowest slot on a tie), or -1.
    int take_heaviest() {
        int best = -1;
        for (uint32_t i = 0; i < kSlots; ++i)
            if (used[i] && (best < 0 || weights[i] > weights[best])) best = static_cast<int>(i);
        // Only the mark is cleared; the key and weight stay readable at the returned index.
        if (best >= 0) used[best] = 0;
        return best;
    }
};

}  // namespace

void gcp_ring(int id, const char* line) {
    long frame_lo = std::max(arg_long(line, "frame_lo", 0), 0L), frame_hi = arg_long(line, "frame_hi", -1);
    // std::min needs both arguments of one type, so this relies on long being wider than 32 bits.
    uint32_t lo = static_cast<uint32_t>(std::min(frame_lo, 0xFFFFFFFFL));
    uint32_t hi = frame_hi < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(std::min(frame_hi, 0xFFFFFFFFL));
    long top = std::clamp(arg_long(line, "top", 32), 1L, 256L);
    uint64_t total = guest_cycle_profile_total(), oldest = guest_cycle_profile_oldest();
    PsxCycleSample first{}, last{};
    // The total is tested first so that total - 1 cannot wrap on an empty ring. If either end
    // cannot be read, both are reported as zeros.
    bool span = total > 0 && guest_cycle_profile_get(oldest, &first) && guest_cycle_profile_get(total - 1, &last);
    if (!span) first = last = {};
    ReplyBuilder t;
    // Leaves the object open: each successful path below adds its own members and closing brace.
    t.add("{\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%u,\"oldest_frame\":%u,\"newest_frame\":%u,\"oldest_cycle\":%llu,"
          "\"newest_cycle\":%llu",
          id, guest_cycle_profile_period(), static_cast<ull>(total), guest_cycle_profile_capacity(), first.frame, last.frame,
          static_cast<ull>(first.cycle), static_cast<ull>(last.cycle));
    char path[512] = {};
    if (has_key(line, "path")) {
        if (!client_path(id, line, "path", nullptr, path, sizeof path)) return;
    }
    // A path takes precedence over a key, and this export returns before any ranking is done.
    if (path[0]) {
        uint64_t rows = 0, weight = 0;
        if (!guest_cycle_profile_write_csv(path, lo, hi, &rows, &weight)) return send_error(id, "cannot open path");
        t.add(",\"rows\":%llu,\"weight\":%llu}", static_cast<ull>(rows), static_cast<ull>(weight));
        return t.send_line();
    }
    char key[16] = {};
    if (!json_get_str(line, "key", key, sizeof key) || !key[0]) {
        t.add("}");
        return t.send_line();
    }
    KeyTable table;
    if (!table.ok()) return send_error(id, "oom");
    uint64_t rows = 0, weight = 0;
    for (uint64_t s = oldest; s < total; ++s) {
        PsxCycleSample sample{};
        if (!guest_cycle_profile_get(s, &sample) || sample.frame < lo || sample.frame > hi) continue;
        rows += 1;
        // Counts dropped weight too, so the shares are fractions of all matching samples and can
        // add up to less than 1.
        weight += sample.weight;
        table.add(sample_key(sample, key[0]), sample.weight);
    }
    t.add(",\"key\":\"%s\",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[", json_escaped(key).c_str(), static_cast<ull>(rows), static_cast<ull>(weight),
          static_cast<ull>(table.drops));
    for (long n = 0; n < top; ++n) {
        int slot = table.take_heaviest();
        if (slot < 0) break;
        // Avoids dividing by zero when all weights are zero; otherwise 250 out of 1000 prints as
        // 0.2500.
        double share = weight ? static_cast<double>(table.weights[slot]) / static_cast<double>(weight) : 0.0;
        t.add("%s{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}", n ? "," : "", table.keys[slot], static_cast<ull>(table.weights[slot]),
              share);
    }
    t.add("]}");
    t.send_line();
}

void vk_perf(int id, const char*) {
    // Static to keep 48 KB off the stack, which also means that calls share one buffer and must
    // not overlap.
    static char buffer[49152];
    if (vk_perf_json(buffer, sizeof buffer) <= 0) std::snprintf(buffer, sizeof buffer, "[]");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, buffer);
}

}  // namespace debug_server::cmd
