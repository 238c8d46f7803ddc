/*
 * Owns the storage behind the diagnostic rings and the settings around them: range lists, function
 * filter, watch table and freeze frame. init_from_server_start has to run first, since until then
 * every ring is absent and both range lists are empty. It maps the rings, then feeds the
 * environment values through the two parsers, which keep no state of their own. After that the
 * accessors hand out references to the same static objects, so a change made through one is seen
 * at once by all other users.
 */
#include "debug/recorders/diag_rings.h"

#include <sys/mman.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace debug_diag {
namespace {

// The record count and record size of one ring, which together give the size of its mapping.
struct RingSpec {
    uint32_t capacity;
    uint32_t record_bytes;
};
// Capacities are the protocol's; record sizes are those of the records the recorders would keep.
constexpr RingSpec kSpecs[static_cast<int>(Ring::kCount)] = {
    {262144, 48}, {262144, 48}, {4194304, 24}, {1048576, 48}, {1048576, 96}, {262144, 64},
    {262144, 48}, {4096, 1024}, {262144, 32}, {524288, 24}, {262144, 32},
};

RingInfo s_rings[static_cast<int>(Ring::kCount)];
RangeList s_wtrace, s_rtrace;
BootRangeState s_boot;
FnFilter s_fn_filter;
Watch s_watches[kWatchSlots];
uint32_t s_capture_freeze_frame = 0;

constexpr TraceRange kDefaultWtrace[] = {
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04},   {0xE044, 0xE054},     {0x66940, 0x66954},   {0x1B6810, 0x1B6830},
    {0x7514, 0x7518},     {0x7528, 0x7530},     {0x755A, 0x755C},     {0x7520, 0x7524},     {0x74A4, 0x74A8},
    {0x75C0, 0x75C8},     {0x74B8, 0x74C0},     {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},     {0x66BC0, 0x66BD0},
    {0x97420, 0x97430},   {0xB4E2C, 0xB4E40},   {0xB4E50, 0xB4E68},   {0xB4ECC, 0xB4ED4},   {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// One hexadecimal number with an optional 0x; null when none.
const char* hex_number(const char* p, uint32_t* out) {
    // The digit test below comes after the prefix is skipped, so a bare "0x" is refused. It also
    // keeps out the blanks and signs that strtoull would accept by itself.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return nullptr;
    char* end = nullptr;
    unsigned long long v = std::strtoull(p, &end, 16);
    // strtoull returns its largest value on overflow, so this test refuses numbers too long for 64
    // bits as well as those over 32 bits.
    if (v > 0xFFFFFFFFull) return nullptr;
    *out = static_cast<uint32_t>(v);
    return end;
}

}  // namespace

RingInfo& ring(Ring r) { return s_rings[static_cast<int>(r)]; }
bool ring_present(Ring r) { return ring(r).records != nullptr; }

void ring_reset(Ring r) {
    RingInfo& info = ring(r);
    if (!info.records) return;
    // The total keeps growing after the ring wraps, so it is capped at the capacity. With a total
    // of 3 and 48-byte records, only the first 144 bytes are cleared.
    uint64_t used = info.total < info.capacity ? info.total : info.capacity;
    std::memset(info.records, 0, static_cast<size_t>(used) * info.record_bytes);
    info.total = 0;
}

RangeList& wtrace_ranges() { return s_wtrace; }
RangeList& rtrace_ranges() { return s_rtrace; }
BootRangeState& boot_ranges() { return s_boot; }
FnFilter& fn_filter() { return s_fn_filter; }
Watch* watches() { return s_watches; }
uint32_t& capture_freeze_frame() { return s_capture_freeze_frame; }

// Ranges are numbered from 0 in the messages. Empty text gives 0 and a trailing comma is accepted.
// On failure `out` may already hold the pairs before the bad one, so callers should use it only
// when the result is not negative.
int parse_boot_ranges(const char* text, TraceRange* out, char* error, size_t error_cap) {
    constexpr int kMax = 8;
    int n = 0;
    const char* p = skip_blanks(text);
    while (*p) {
        uint32_t lo = 0, hi = 0;
        const char* q = hex_number(p, &lo);
        if (q) q = skip_blanks(q);
        if (q && *q == '-') q = hex_number(skip_blanks(q + 1), &hi);
        else q = nullptr;
        if (!q) {
            std::snprintf(error, error_cap, "range %d: expected hex lo-hi", n);
            return -1;
        }
        // Both bounds are compared after the segment bits are masked off, in the form in which
        // they are stored. 80010000-80010100 becomes 0x10000 to 0x10100, while 80010000-00010000
        // is refused as empty.
        if ((hi & 0x1FFFFFFFu) <= (lo & 0x1FFFFFFFu)) {
            std::snprintf(error, error_cap, "range %d: hi must exceed lo (physical)", n);
            return -1;
        }
        // Checked before the store, so a ninth pair never reaches out[8].
        if (n == kMax) {
            std::snprintf(error, error_cap, "more than %d ranges", kMax);
            return -1;
        }
        out[n++] = {lo & 0x1FFFFFFFu, hi & 0x1FFFFFFFu};
        p = skip_blanks(q);
        if (*p == ',') p = skip_blanks(p + 1);
        else if (*p) {
            // n has already moved on here, so junk after the first pair is reported as range 1.
            std::snprintf(error, error_cap, "range %d: expected hex lo-hi", n);
            return -1;
        }
    }
    return n;
}

bool parse_fn_filter(const char* text, uint32_t* lo, uint32_t* hi) {
    char* end = nullptr;
    // Base 0 takes decimal, 0x hexadecimal and octal with a leading 0, unlike the boot ranges,
    // which are hexadecimal with or without the prefix.
    unsigned long a = std::strtoul(text, &end, 0);
    // strchr also finds the terminating null, so text that ends after the first number needs the
    // separate !*end test.
    if (end == text || !std::strchr("-,:;", *end) || !*end) return false;
    const char* p = skip_blanks(end + 1);
    char* end2 = nullptr;
    unsigned long b = std::strtoul(p, &end2, 0);
    // The bounds are compared as the 32-bit values that get stored. Both outputs stay untouched on
    // failure.
    if (end2 == p || static_cast<uint32_t>(b) <= static_cast<uint32_t>(a)) return false;
    *lo = static_cast<uint32_t>(a);
    *hi = static_cast<uint32_t>(b);
    return true;
}

// A second call keeps rings that are already mapped, with their contents, but resets the boot
// state, the range lists and the watches.
void init_from_server_start() {
    for (int i = 0; i < static_cast<int>(Ring::kCount); ++i) {
        RingInfo& info = s_rings[i];
        info.capacity = kSpecs[i].capacity;
        info.record_bytes = kSpecs[i].record_bytes;
        // Anonymous pages are zero and cost nothing until a recorder writes them; the rings live
        // until the process ends.
        if (info.records) continue;
        void* p = mmap(nullptr, size_t{info.capacity} * info.record_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // MAP_FAILED is not null, so it is turned into the null that ring_present and ring_reset
        // test for.
        info.records = p == MAP_FAILED ? nullptr : p;
    }
    if (const char* v = std::getenv("PSX_FN_FILTER"); v && *v) {
        uint32_t lo = 0, hi = 0;
        if (parse_fn_filter(v, &lo, &hi)) s_fn_filter = {lo, hi, 1};
    }
    // Cleared before the variable is parsed, because the parser writes its reason into
    // s_boot.env_error.
    s_boot = {};
    s_boot.boot_count = 1;
    s_boot.trans_count = 1;
    if (const char* v = std::getenv("PSX_WTRACE_BOOT_RANGES"); v && *v) {
        TraceRange parsed[8];
        int n = parse_boot_ranges(v, parsed, s_boot.env_error, sizeof s_boot.env_error);
        if (n >= 0) {
            s_boot.boot_count += n;
            s_boot.trans_count += n;
            s_boot.env_ranges = n;
        } else {
            std::printf("quenvar: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n", s_boot.env_error);
            std::fflush(stdout);
        }
    }
    // Starting from zero keeps a second call from appending the defaults again. The 22 defaults
    // fit well within the 64 places.
    s_wtrace.count = 0;
    for (const TraceRange& r : kDefaultWtrace) s_wtrace.ranges[s_wtrace.count++] = r;
    s_rtrace.count = 2;
    s_rtrace.ranges[0] = {0x1F801800, 0x1F801804};
    s_rtrace.ranges[1] = {0x1F801070, 0x1F801078};
    for (Watch& w : s_watches) w = {};
}

}  // namespace debug_diag
