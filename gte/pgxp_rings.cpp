// Precise geometry's diagnostic rings (word stores, triangles from the GPU's precise setup, word-query
// misses) and the word-shadow snapshots plugins take and put back inside a checkpoint.
#include <cstdlib>
#include <cstring>

#include "gte/pgxp_internal.h"

// The rings are handed out as plain arrays and mods keep the snapshots, so a change in either
// layout has to fail the build here.
static_assert(sizeof(PgxpStoreRecord) == 40);
static_assert(sizeof(PGXPWordShadow) == 44);

// Weak: when nothing in the program defines it, its address is null, and word_address_ok tests for
// that before calling.
extern "C" int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t size) __attribute__((weak));

namespace Quenvar::PGXP {

namespace {

// Each count is a power of two, so a sequence number masked with count - 1 gives its slot.
constexpr uint32_t kStoreRing = 0x40000, kTriRing = 65536, kMissRing = 8192;
constexpr size_t kTriRecord = 80;

PgxpStoreRecord* s_store_ring = nullptr;
uint64_t s_store_seq = 0;
uint8_t* s_tri_ring = nullptr;
uint64_t s_tri_seq = 0;
PgxpWordMissRecord* s_miss_ring = nullptr;
uint64_t s_miss_seq = 0;
const uint32_t* s_trace_pc = nullptr;
const uint32_t* s_trace_frame = nullptr;

// Allocates on first use and leaves an existing ring alone. The memory is zeroed and sequence
// numbers start at 1, so a slot with sequence 0 was never written. After a failure the pointer
// stays null and the next call tries again.
template <typename T>
T* ring_alloc(T*& ring, size_t count, size_t size = sizeof(T)) {
    if (!ring) ring = static_cast<T*>(std::calloc(count, size));
    return ring;
}

bool word_address_ok(uint32_t address) {
    if ((address & 3u) || address > 0xBFFFFFFFu) return false;
    const uint32_t phys = address & 0x1FFFFFFFu;
    // Segment bits are masked off first, so 0x80001000 and 0x00001000 are the same word. Accepted
    // are the first 8 MiB and the 1 KiB scratchpad; other addresses depend on the weak hook.
    if (phys < 0x800000u || (phys & 0x1FFFFC00u) == 0x1F800000u) return true;
    return psx_mod_gpu_dma_memory_contains && psx_mod_gpu_dma_memory_contains(address, 4);
}

int restore(uint32_t address, uint32_t value, const PGXPWordShadow* snap, bool relocated) {
    uint32_t gen = 0;
    if (!snap || !checkpoint_intact(&gen) || !word_address_ok(address)) return 0;
    // A snapshot counts only for the same word value and the generation the open checkpoint
    // started in. Only a relocated restore may target an address other than the captured one.
    if ((!relocated && snap->address != (address & 0x1FFFFFFFu)) || snap->value != value || snap->valid > 1 ||
        snap->generation != gen)
        return 0;
    // Looking up for writing logs the old shadow into the checkpoint, so this must come before the
    // assignments below.
    PGXPValue* w = word_shadow(address, true);
    if (!w) return 0;
    // A snapshot taken without a usable shadow still restores something: it clears whatever shadow
    // the word has now.
    if (!snap->valid) {
        *w = PGXPValue{};
        return 1;
    }
    *w = PGXPValue{snap->x, snap->y, static_cast<uint16_t>(snap->z_flags & 0xFFFFu),
                   static_cast<uint16_t>(snap->z_flags >> 16), value, s_gen, {0, 0, 0, 0}};
    std::memcpy(w->projection, snap->projection, sizeof w->projection);
    return 1;
}

}  // namespace

void store_ring_allocate() { ring_alloc(s_store_ring, kStoreRing); }

void store_ring_note(uint32_t address, uint32_t value, uint8_t opcode, uint8_t reg, const PGXPValue& source,
                     const PGXPValue& word) {
    // Unlike the miss ring, this one is not allocated on demand; until store_ring_allocate
    // succeeds, stores go unrecorded and uncounted.
    if (!s_store_ring) return;
    const uint64_t seq = ++s_store_seq;
    s_store_ring[seq & (kStoreRing - 1)] =
        PgxpStoreRecord{seq,      s_trace_frame ? *s_trace_frame : 0u,
                        s_trace_pc ? *s_trace_pc : 0u, address, value, opcode, reg,
                        static_cast<uint8_t>(current(source) ? 1 : 0), 0, source.flags, word.flags, word.x, word.y};
}

void word_miss_note(uint32_t address, uint32_t value, const PGXPValue* shadow, uint8_t reason) {
    if (!ring_alloc(s_miss_ring, kMissRing)) return;
    const uint64_t seq = ++s_miss_seq;
    s_miss_ring[seq & (kMissRing - 1)] =
        PgxpWordMissRecord{seq,
                           address,
                           value,
                           shadow ? shadow->value : 0u,
                           static_cast<uint8_t>(shadow ? shadow->flags : 0),
                           static_cast<uint8_t>(shadow && current(*shadow) ? 1 : 0),
                           reason,
                           0};
}

}  // namespace Quenvar::PGXP

using namespace Quenvar::PGXP;

extern "C" {

uint64_t pgxp_note_triangle_detail(const void* record) {
    if (!record || !ring_alloc(s_tri_ring, kTriRing, kTriRecord)) return 0;
    const uint64_t seq = ++s_tri_seq;
    uint8_t* slot = s_tri_ring + (seq & (kTriRing - 1)) * kTriRecord;
    std::memcpy(slot, record, kTriRecord);
    // The sequence number replaces the record's first eight bytes and the checkpoint state its
    // byte 17, whatever the caller put there. Number 65537 lands in slot 1, over number 1.
    std::memcpy(slot, &seq, sizeof seq);
    slot[17] = checkpoint_open() ? 1 : 0;
    return seq;
}

uint64_t pgxp_tri_ring(const uint8_t** ring, uint32_t* size) {
    if (ring) *ring = s_tri_ring;
    if (size) *size = s_tri_ring ? kTriRing : 0;
    return s_tri_seq;
}

uint64_t pgxp_store_ring(const PgxpStoreRecord** ring, uint32_t* size) {
    if (ring) *ring = s_store_ring;
    if (size) *size = s_store_ring ? kStoreRing : 0;
    return s_store_ring ? s_store_seq : 0;
}

uint64_t pgxp_word_miss_ring(const PgxpWordMissRecord** ring, uint32_t* size) {
    if (ring) *ring = s_miss_ring;
    if (size) *size = s_miss_ring ? kMissRing : 0;
    return s_miss_seq;
}

// The pointers are kept and read at each store note, so they must stay valid until replaced; null
// makes the field 0.
void pgxp_set_trace_sources(const uint32_t* pc, const uint32_t* frame) {
    s_trace_pc = pc;
    s_trace_frame = frame;
}

int pgxp_capture_word_shadow(uint32_t address, uint32_t value, PGXPWordShadow* out) {
    if (!out || !word_address_ok(address)) return 0;
    const PGXPValue* w = word_shadow(address, false);
    *out = PGXPWordShadow{};
    out->address = address & 0x1FFFFFFFu;
    out->value = value;
    out->generation = s_gen;
    // A stale shadow, or one for another value, leaves valid at 0, yet the capture still succeeds.
    if (w && current(*w) && w->value == value) {
        out->valid = 1;
        out->x = w->x;
        out->y = w->y;
        // Depth goes in the low half and flags in the high half: z 0x0123 with flags 0x0005 gives
        // 0x00050123, which restore splits again.
        out->z_flags = static_cast<uint32_t>(w->z) | (static_cast<uint32_t>(w->flags) << 16);
        std::memcpy(out->projection, w->projection, sizeof out->projection);
    }
    return 1;
}

int pgxp_restore_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow* shadow) {
    return restore(address, value, shadow, false);
}

int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow* shadow) {
    return restore(address, value, shadow, true);
}

}  // extern "C"
