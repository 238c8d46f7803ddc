// Launch-stage timing: scoped timers that append to one process-wide ring of the newest 256 entries.
#pragma once

#include <cstdint>
#include <mutex>

namespace QuenvarV4 {

enum class HostLaunchStage : uint32_t {
    provider_commit = 0,
    runtime_commit = 1,
    commit = 2,
    disc_hash = 3,
    prepare_resources = 4,
    media_provider = 5,
    resolve = 6,
    overlay_verify = 7,
    derived_disc = 8,
    save_state = 9,
    build_disc_index = 10,
    overlay_worker = 11,
    overlay_join = 12,
    plugin_activation = 13,
    plugin_callback = 14,
    provider_netplay_commit = 15,
};
inline constexpr uint32_t kHostLaunchStageCount = 16;
inline constexpr uint32_t kHostLaunchRingSize = 256;
inline constexpr uint32_t kHostLaunchLabelSize = 64;  // 63 characters and a terminating zero

struct HostLaunchTimingEntry {
    uint64_t seq;
    uint64_t scope_id;
    uint64_t parent_id;
    uint64_t start_us;
    uint64_t duration_us;
    uint32_t stage;
    uint32_t ok;
    uint32_t labels_truncated;  // bit 0: a label was cut
    char package[kHostLaunchLabelSize];
    char feature[kHostLaunchLabelSize];
};

class HostLaunchTimingRing {
public:
    HostLaunchTimingRing() = default;
    HostLaunchTimingRing(const HostLaunchTimingRing&) = delete;
    HostLaunchTimingRing& operator=(const HostLaunchTimingRing&) = delete;

    uint64_t next_scope_id();
    void commit(const HostLaunchTimingEntry& entry);
    uint32_t snapshot(HostLaunchTimingEntry* out, uint32_t max, uint64_t* total, uint64_t* overwritten);

private:
    std::mutex mutex_;
    HostLaunchTimingEntry slots_[kHostLaunchRingSize]{};
    uint64_t scope_counter_ = 0;
    uint64_t committed_ = 0;
};

// The process-wide ring, built on first use.
HostLaunchTimingRing& host_launch_timing_ring();

// Times one launch step from construction to destruction; set entry().ok when the step succeeded.
class HostLaunchTimingScope {
public:
    HostLaunchTimingScope(HostLaunchStage stage, const char* package = nullptr, const char* feature = nullptr,
                          HostLaunchTimingRing& ring = host_launch_timing_ring());
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope&) = delete;
    HostLaunchTimingScope& operator=(const HostLaunchTimingScope&) = delete;

    HostLaunchTimingEntry& entry() { return entry_; }
    void set_ok(bool ok) { entry_.ok = ok ? 1 : 0; }

    struct Parent {
        HostLaunchTimingRing* ring = nullptr;
        uint64_t scope_id = 0;
    };

private:
    HostLaunchTimingRing& ring_;
    HostLaunchTimingEntry entry_;
    Parent saved_parent_;
};

// Copies the newest entries (oldest first) into out; returns how many were copied.
uint32_t host_launch_timing_snapshot(HostLaunchTimingEntry* out, uint32_t max, uint64_t* total, uint64_t* overwritten);
const char* host_launch_timing_stage_name(uint32_t stage);

}  // namespace QuenvarV4
