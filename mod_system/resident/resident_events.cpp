// The event ring of resident-pack activity and the two JSON reports the debug server embeds.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/timing/clock.h"
#include "core/hooks/frame_hooks.h"
#include "mod_system/mod_runtime_debug.h"
#include "mod_system/resident/resident_internal.h"

namespace {

// Keeps the latest pack events in a fixed array and turns them, and the state of the prepared
// packs, into JSON text. Recording overwrites the oldest slot once the array is full, so it never
// allocates. Both reports build a complete string first and copy it out whole or not at all, so a
// caller with a small buffer gets 0 rather than broken JSON.
constexpr uint32_t kRingCapacity = 8192;  // a power of two: slot = seq & (capacity - 1)
constexpr size_t kOpBytes = 48;

struct Event {
    uint64_t seq, frame, cycle;
    char op[kOpBytes];  // copied: the caller's text may not outlive the call
    int32_t file;
    uint32_t lba, bytes, served;
};

Event g_events[kRingCapacity];
// Events ever recorded, which is also the next sequence number; it does not stop at the capacity.
uint64_t g_event_total = 0;

void json_string(std::string& out, const char* text) {
    out += '"';
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c == '"' || *c == '\\') {
            out += '\\';
            out += char(*c);
        } else if (*c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", *c);
            out += esc;
        } else {
            out += char(*c);
        }
    }
    out += '"';
}

template <typename... Args>
void add(std::string& out, const char* format, Args... args) {
    // Output past 255 characters is cut, so text of unknown length goes through json_string
    // instead.
    char line[256];
    const int n = std::snprintf(line, sizeof line, format, args...);
    if (n > 0) out.append(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

int copy_whole(char* buffer, uint32_t capacity, const std::string& text) {
    // The terminator needs room too: a capacity of 100 takes at most 99 characters.
    if (!buffer || text.size() >= capacity) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

extern "C" {

void psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, int served) {
    const uint64_t seq = g_event_total++;
    Event& e = g_events[seq & (kRingCapacity - 1)];
    e.seq = seq;
    e.frame = s_frame_count;
    e.cycle = psx_get_cycle_count();
    const char* text = op && *op ? op : "?";
    // Leaves the last byte for the terminator, so longer names are cut to 47 bytes.
    const size_t n = strnlen(text, kOpBytes - 1);
    std::memcpy(e.op, text, n);
    e.op[n] = 0;
    e.file = file;
    e.lba = lba;
    e.bytes = bytes;
    e.served = served ? 1 : 0;
}

int psx_resident_status_json(char* buffer, uint32_t capacity) {
    std::string out = "[";
    bool first = true;
    for (const auto& r : QuenvarV4::resident::records()) {
        if (!first) out += ',';
        first = false;
        out += "{\"title\":";
        json_string(out, r.title.c_str());
        out += ",\"format\":";
        json_string(out, r.format.c_str());
        out += ",\"state\":";
        json_string(out, r.state.c_str());
        out += ",\"error\":";
        json_string(out, r.error.c_str());
        out += ",\"path\":";
        json_string(out, r.path.c_str());
        // Null after a failed prepare; the counts below then read as zero while state and error
        // tell why.
        const PSXResidentPack* p = r.pack.get();
        add(out, ",\"files\":%u,\"modified\":%u,\"derived\":%u,\"blobs\":%u,\"bytes\":%llu,\"ms\":%.1f}",
            p ? unsigned(p->files.size()) : 0u, p ? p->modified : 0u, p ? unsigned(p->derived.size()) : 0u,
            p ? unsigned(p->blobs.size()) : 0u, p ? static_cast<unsigned long long>(p->data.size()) : 0ull, r.ms);
    }
    out += ']';
    return copy_whole(buffer, capacity, out);
}

int psx_resident_events_json(char* buffer, uint32_t capacity, uint64_t frame_lo, uint64_t frame_hi, uint32_t max_entries) {
    const uint64_t n = g_event_total < kRingCapacity ? g_event_total : kRingCapacity;
    std::vector<const Event*> selected;  // newest first
    // Walks back from the newest event, so max_entries drops the oldest matches. After 8195
    // events, k = 0 reads sequence 8194 in slot 2 and the walk ends at sequence 3.
    for (uint64_t k = 0; k < n && selected.size() < max_entries; ++k) {
        const Event& e = g_events[(g_event_total - 1 - k) & (kRingCapacity - 1)];
        if (e.frame >= frame_lo && e.frame <= frame_hi) selected.push_back(&e);
    }
    std::string out;
    add(out, "{\"total\":%llu,\"capacity\":%u,\"entries\":[", static_cast<unsigned long long>(g_event_total), kRingCapacity);
    // Reversed, so the entries come out oldest first; i is 0 at the last one, which gets no comma.
    for (size_t i = selected.size(); i-- > 0;) {
        const Event& e = *selected[i];
        add(out, "{\"seq\":%llu,\"frame\":%llu,\"cycle\":%llu,\"op\":", static_cast<unsigned long long>(e.seq),
            static_cast<unsigned long long>(e.frame), static_cast<unsigned long long>(e.cycle));
        json_string(out, e.op);
        add(out, ",\"file\":%d,\"lba\":%u,\"bytes\":%u,\"served\":%u}%s", e.file, e.lba, e.bytes, e.served, i ? "," : "");
    }
    out += "]}";
    return copy_whole(buffer, capacity, out);
}

}  // extern "C"
