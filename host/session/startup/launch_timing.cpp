/*
 * Times nested launch steps and keeps the newest results in a fixed ring. A scope draws its id
 * from the ring, notes the scope open on the same thread as its parent and starts the clock once
 * the labels are copied; its destructor measures, puts the former parent back and commits the
 * finished entry. Ids and the commit count sit behind the ring's mutex, while the current parent
 * is thread-local and needs no lock. Scopes on one thread must therefore end in reverse order of
 * construction.
 */
#include "host/session/startup/launch_timing.h"

#include "config/safe_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace QuenvarV4 {
namespace {

thread_local HostLaunchTimingScope::Parent host_launch_timing_parent;

uint64_t now_us() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return uint64_t(ns.count()) / 1000;
}

// Copies a label, cut so that no UTF-8 sequence is split; returns true when it was cut.
bool copy_label(char (&dst)[kHostLaunchLabelSize], const char* src) {
    // A null label leaves dst as it was, which is empty because the entry starts zeroed.
    if (!src) return false;
    size_t len = std::strlen(src);
    size_t keep = utf8_cut_length(src, len, kHostLaunchLabelSize - 1);
    std::memcpy(dst, src, keep);
    dst[keep] = '\0';
    return keep < len;
}

}  // namespace

uint64_t HostLaunchTimingRing::next_scope_id() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Pre-increment makes the first id 1, so a parent_id of 0 can mean no parent.
    return ++scope_counter_;
}

void HostLaunchTimingRing::commit(const HostLaunchTimingEntry& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The 257th entry has n = 256, lands in slot 0 over the oldest one and gets seq 257.
    uint64_t n = committed_++;
    HostLaunchTimingEntry& slot = slots_[n % kHostLaunchRingSize];
    slot = entry;
    slot.seq = n + 1;
}

uint32_t HostLaunchTimingRing::snapshot(HostLaunchTimingEntry* out, uint32_t max, uint64_t* total,
                                        uint64_t* overwritten) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (total) *total = committed_;
    if (overwritten) *overwritten = committed_ > kHostLaunchRingSize ? committed_ - kHostLaunchRingSize : 0;
    if (!out) return 0;
    uint32_t count = uint32_t(std::min<uint64_t>({uint64_t(max), uint64_t(kHostLaunchRingSize), committed_}));
    // With 300 committed and max 10, this copies slots 290 % 256 = 34 up to 43.
    for (uint32_t k = 0; k < count; ++k) out[k] = slots_[(committed_ - count + k) % kHostLaunchRingSize];
    return count;
}

HostLaunchTimingRing& host_launch_timing_ring() {
    static HostLaunchTimingRing ring;
    return ring;
}

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                                             HostLaunchTimingRing& ring)
    : ring_(ring), entry_{}, saved_parent_(host_launch_timing_parent) {
    entry_.scope_id = ring_.next_scope_id();
    // A parent that belongs to another ring is dropped, since its id would mean nothing in this
    // one.
    entry_.parent_id = saved_parent_.ring == &ring_ ? saved_parent_.scope_id : 0;
    entry_.stage = uint32_t(stage);
    bool cut = copy_label(entry_.package, package);
    // copy_label stands left of || so that the feature is copied even when the package was cut.
    cut = copy_label(entry_.feature, feature) || cut;
    if (cut) entry_.labels_truncated |= 1u;
    entry_.start_us = now_us();
    host_launch_timing_parent = {&ring_, entry_.scope_id};
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
    entry_.duration_us = now_us() - entry_.start_us;
    host_launch_timing_parent = saved_parent_;
    ring_.commit(entry_);
}

uint32_t host_launch_timing_snapshot(HostLaunchTimingEntry* out, uint32_t max, uint64_t* total, uint64_t* overwritten) {
    return host_launch_timing_ring().snapshot(out, max, total, overwritten);
}

const char* host_launch_timing_stage_name(uint32_t stage) {
    static const char* const names[kHostLaunchStageCount] = {
        "provider_commit", "runtime_commit",   "commit",         "disc_hash",         "prepare_resources",
        "media_provider",  "resolve",          "overlay_verify", "derived_disc",      "save_state",
        "build_disc_index", "overlay_worker",  "overlay_join",   "plugin_activation", "plugin_callback",
        "provider_netplay_commit"};
    return stage < kHostLaunchStageCount ? names[stage] : "unknown";
}

}  // namespace QuenvarV4
