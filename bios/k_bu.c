/* Quenvar BIOS kernel: files on memory cards ("bu00:", "bu10:"). A card is frame 0 (the header,
   "MC"), frames 1-15 (one directory entry for each of the 15 blocks) and the blocks themselves
   (8 KiB, block n from frame 64n). A file is a chain of blocks: the entry of its first block
   (state 0x51) holds the size and the name, the others are 0x52 and the last 0x53; each entry names
   the next block (0-14) or 0xFFFF. Free entries are 0xA0, deleted ones 0xA1-0xA3. Every entry ends
   with the XOR of its first 127 bytes. The directory is read from the card for every request, so a
   card swapped or written by the program behind our back is never seen stale. */
#include "bios.h"

#pragma GCC optimize("Os", "no-tree-loop-distribute-patterns") /* called seldom: small before fast */

#define BU_BLOCK_FRAMES 64u
#define BU_BLOCK_BYTES 8192u
#define BU_NAME_MAX 20u
#define BU_STATE_FIRST 0x51u
#define BU_STATE_MIDDLE 0x52u
#define BU_STATE_LAST 0x53u
#define BU_STATE_FREE 0xA0u
#define BU_NO_NEXT 0xFFu
#define BU_MODE_CREATE 0x0200u
#define BU_MODE_ASYNC 0x8000u
#define BU_HEADER_FRAMES 64u   /* header, directory, broken-frame list, unused, header copy */
#define BU_BROKEN_FIRST 16u
#define BU_BROKEN_LAST 35u

typedef struct {
    u8 state, next, valid, unused; /* next: the next block's entry (0-14) or BU_NO_NEXT */
    u32 size;
    char name[BU_NAME_MAX + 1u];
} k_bu_entry;

k_bu_entry k_bu_dir[K_CARD_BLOCKS];
/* The card's broken-frame list (frames 16-35): entry i names a frame whose data lives in spare frame
   36 + i instead; 0xFFFFFFFF for none. Read with the directory when a file is opened. */
#define BU_SPARE_FIRST 36u
#define BU_BROKEN_ENTRIES (BU_BROKEN_LAST - BU_BROKEN_FIRST + 1u)
u32 k_bu_broken[2][BU_BROKEN_ENTRIES];
u8 k_bu_frame[K_CARD_FRAME_BYTES];
/* firstfile/nextfile on a card: the next entry of the directory read by firstfile, the pattern. */
u32 k_bu_list_at;
char k_bu_pattern[BU_NAME_MAX + 1u];

static u8 k_bu_xor(const u8* f) {
    u8 x = 0;
    for (u32 i = 0; i < K_CARD_FRAME_BYTES - 1u; ++i) x ^= f[i];
    return x;
}

static int k_bu_is_free(const k_bu_entry* e) { return e->valid && (e->state & 0xF0u) == BU_STATE_FREE; }

/* Reads the header and the 15 entries; 0 when the card is missing, unreadable or not formatted. */
static int k_bu_load_dir(u32 slot) {
    u8* f = k_bu_frame;
    const int r = k_card_frame(slot, 0, f, 0);
    if (r != K_CARD_OK) return k_set_error(r == K_CARD_NONE ? K_ENXIO : K_EIO);
    if (f[0] != 'M' || f[1] != 'C') return k_set_error(K_EIO);
    for (u32 i = 0; i < K_CARD_BLOCKS; ++i) {
        k_bu_entry* e = &k_bu_dir[i];
        if (k_card_frame(slot, 1u + i, f, 0) != K_CARD_OK) return k_set_error(K_EIO);
        const u32 next = f[8] | (f[9] << 8);
        e->state = f[0];
        e->valid = k_bu_xor(f) == f[127];
        e->next = next < K_CARD_BLOCKS ? (u8)next : BU_NO_NEXT;
        if (next != 0xFFFFu && next >= K_CARD_BLOCKS) e->valid = 0; /* a link to nowhere */
        e->size = f[4] | (f[5] << 8) | (f[6] << 16) | ((u32)f[7] << 24);
        u32 n = 0;
        for (; n < BU_NAME_MAX && f[10 + n]; ++n) e->name[n] = (char)f[10 + n];
        e->name[n] = 0;
    }
    return 1;
}

static int k_bu_load_broken(u32 slot) {
    u8* f = k_bu_frame;
    for (u32 i = 0; i < BU_BROKEN_ENTRIES; ++i) {
        if (k_card_frame(slot, BU_BROKEN_FIRST + i, f, 0) != K_CARD_OK) return k_set_error(K_EIO);
        const u32 frame = f[0] | (f[1] << 8) | (f[2] << 16) | ((u32)f[3] << 24);
        k_bu_broken[slot][i] = k_bu_xor(f) == f[127] && frame >= BU_HEADER_FRAMES && frame < K_CARD_FRAMES ? frame : 0xFFFFFFFFu;
    }
    return 1;
}

/* Where frame `frame` of the card's data really is. */
static u32 k_bu_remap(u32 slot, u32 frame) {
    for (u32 i = 0; i < BU_BROKEN_ENTRIES; ++i)
        if (k_bu_broken[slot][i] == frame) return BU_SPARE_FIRST + i;
    return frame;
}

static int k_bu_find(const char* name) {
    for (u32 i = 0; i < K_CARD_BLOCKS; ++i) {
        const k_bu_entry* e = &k_bu_dir[i];
        if (e->valid && e->state == BU_STATE_FIRST && k_strlen(e->name) == k_strlen(name) &&
            !k_strncasecmp(e->name, name, BU_NAME_MAX))
            return (int)i;
    }
    return -1;
}

/* Follows the links from the first block `at` into f->chain; 0 for a broken or looping chain. */
static int k_bu_chain(u32 at, k_file* f) {
    u32 seen = 0, n = 0;
    for (u32 i = at; i != BU_NO_NEXT; i = k_bu_dir[i].next) {
        const k_bu_entry* e = &k_bu_dir[i];
        if (n == K_CARD_BLOCKS || (seen & (1u << i)) || !e->valid) return 0;
        if (n > 0 && e->state != BU_STATE_MIDDLE && e->state != BU_STATE_LAST) return 0;
        seen |= 1u << i;
        f->chain[n++] = (u8)i;
    }
    f->blocks = n;
    return 1;
}

/* Writes directory entry `at` afresh. */
static int k_bu_put_entry(u32 slot, u32 at, u32 state, u32 size, u32 next, const char* name) {
    u8* f = k_bu_frame;
    k_memset(f, 0, K_CARD_FRAME_BYTES);
    f[0] = (u8)state;
    for (u32 i = 0; i < 4u; ++i) f[4 + i] = (u8)(size >> (8u * i));
    f[8] = (u8)next;
    f[9] = (u8)(next >> 8);
    for (u32 i = 0; name && name[i] && i < BU_NAME_MAX; ++i) f[10 + i] = (u8)name[i];
    f[127] = k_bu_xor(f);
    return k_card_frame(slot, 1u + at, f, 1) == K_CARD_OK;
}

/* Rewrites entry `at` as it is on the card with a new state and (when given) a new name. */
static int k_bu_change_entry(u32 slot, u32 at, u32 state, const char* name) {
    u8* f = k_bu_frame;
    if (k_card_frame(slot, 1u + at, f, 0) != K_CARD_OK) return 0;
    f[0] = (u8)state;
    if (name) {
        k_memset(f + 10, 0, BU_NAME_MAX + 1u);
        for (u32 i = 0; name[i] && i < BU_NAME_MAX; ++i) f[10 + i] = (u8)name[i];
    }
    f[127] = k_bu_xor(f);
    return k_card_frame(slot, 1u + at, f, 1) == K_CARD_OK;
}

static int k_bu_name_ok(const char* name) {
    const u32 n = name ? k_strlen(name) : 0;
    return n > 0 && n <= BU_NAME_MAX;
}

/* Creates `name` with `blocks` blocks from the first free entries. The links are written from the
   last block back, the first entry last: a card pulled half-way holds no half-made file. */
static int k_bu_create(k_file* f, u32 slot, const char* name, u32 blocks) {
    if (blocks == 0) blocks = 1;
    if (blocks > K_CARD_BLOCKS) return k_set_error(K_EINVAL);
    u32 n = 0;
    for (u32 i = 0; i < K_CARD_BLOCKS && n < blocks; ++i)
        if (k_bu_is_free(&k_bu_dir[i])) f->chain[n++] = (u8)i;
    if (n < blocks) return k_set_error(K_ENOSPC);
    for (u32 k = blocks; k-- > 0;) {
        const u32 next = k + 1u < blocks ? f->chain[k + 1u] : 0xFFFFu;
        const int first = k == 0;
        const u32 state = first ? BU_STATE_FIRST : k + 1u == blocks ? BU_STATE_LAST : BU_STATE_MIDDLE;
        if (!k_bu_put_entry(slot, f->chain[k], state, first ? blocks * BU_BLOCK_BYTES : 0, next, first ? name : 0))
            return k_set_error(K_EIO);
    }
    f->blocks = blocks;
    f->size = blocks * BU_BLOCK_BYTES;
    return 1;
}

/* B0:32 on a card: mode bit 0x200 creates the file with (mode >> 16) blocks; it must not exist. */
int k_bu_open(k_file* f, u32 slot, const char* name, u32 mode) {
    if (!k_bu_name_ok(name)) return k_set_error(K_EINVAL);
    if (!k_bu_load_dir(slot) || !k_bu_load_broken(slot)) return 0;
    const int at = k_bu_find(name);
    if (mode & BU_MODE_CREATE) {
        if (at >= 0) return k_set_error(K_EEXIST);
        if (!k_bu_create(f, slot, name, mode >> 16)) return 0;
    } else {
        if (at < 0) return k_set_error(K_ENOENT);
        if (!k_bu_chain((u32)at, f)) return k_set_error(K_EIO);
        const u32 room = f->blocks * BU_BLOCK_BYTES, size = k_bu_dir[at].size;
        f->size = size && size < room ? size : room;
    }
    f->kind = K_FILE_CARD;
    f->slot = slot;
    f->status = mode;
    f->lba = f->chain[0];
    f->pos = 0;
    return 1;
}

int k_bu_rechain(k_file* f) {
    if (!k_bu_load_dir(f->slot) || !k_bu_load_broken(f->slot)) return 0;
    const u32 at = f->lba;
    if (at >= K_CARD_BLOCKS || !k_bu_dir[at].valid || k_bu_dir[at].state != BU_STATE_FIRST) return k_set_error(K_EBADF);
    if (!k_bu_chain(at, f)) return k_set_error(K_EIO);
    if (f->size > f->blocks * BU_BLOCK_BYTES) f->size = f->blocks * BU_BLOCK_BYTES;
    f->kind = K_FILE_CARD;
    return 1;
}

/* A frame the card would not take is retired as the console's driver retires it: its data goes to
   the next unused spare frame, then the broken-frame list names it (the spare first: a card pulled
   in between still holds the frame as it was). K_CARD_OK when both were written. */
static int k_bu_retire(u32 slot, u32 frame, const u8* data) {
    for (u32 i = 0; i < BU_BROKEN_ENTRIES; ++i) {
        if (k_bu_broken[slot][i] != 0xFFFFFFFFu) continue;
        int r = k_card_frame(slot, BU_SPARE_FIRST + i, (u8*)data, 1);
        if (r != K_CARD_OK) return r;
        u8* f = k_bu_frame;
        k_memset(f, 0, K_CARD_FRAME_BYTES);
        for (u32 b = 0; b < 4u; ++b) f[b] = (u8)(frame >> (8u * b));
        f[8] = f[9] = 0xFF;
        f[127] = k_bu_xor(f);
        if ((r = k_card_frame(slot, BU_BROKEN_FIRST + i, f, 1)) != K_CARD_OK) return r;
        k_bu_broken[slot][i] = frame;
        return K_CARD_OK;
    }
    return K_CARD_ERROR; /* the list is full */
}

/* Reads or writes whole frames from the file's position; the count moved, or -1 when nothing was.
   A frame written that the card refuses is retired to a spare. Asynchronous files (mode 0x8000)
   also get the SwCARD event of the outcome. */
static int k_bu_io(k_file* f, u8* buf, u32 n, int write) {
    if (!buf || (f->pos % K_CARD_FRAME_BYTES) || (n % K_CARD_FRAME_BYTES)) return k_set_error(K_EINVAL) - 1;
    if (f->pos >= f->size || n == 0) return 0;
    if (n > f->size - f->pos) n = f->size - f->pos;
    u32 done = 0;
    int r = K_CARD_OK;
    while (done < n) {
        const u32 block = 1u + f->chain[f->pos / BU_BLOCK_BYTES];
        const u32 frame = block * BU_BLOCK_FRAMES + (f->pos % BU_BLOCK_BYTES) / K_CARD_FRAME_BYTES;
        const u32 at = k_bu_remap(f->slot, frame);
        r = k_card_frame(f->slot, at, buf + done, write);
        if (r == K_CARD_ERROR && write && at == frame) r = k_bu_retire(f->slot, frame, buf + done);
        if (r != K_CARD_OK) break;
        done += K_CARD_FRAME_BYTES;
        f->pos += K_CARD_FRAME_BYTES;
    }
    if (f->status & BU_MODE_ASYNC)
        k_deliver_event(EV_CLASS_SWCARD, r == K_CARD_OK ? EV_SPEC_IOE : r == K_CARD_NONE ? EV_SPEC_TIMEOUT : EV_SPEC_ERROR);
    if (r != K_CARD_OK) k_set_error(r == K_CARD_NONE ? K_ENXIO : K_EIO);
    return done ? (int)done : -1;
}


/* B0:42 / B0:43 on a card. */
u32 k_bu_next(k_dirent* out) {
    for (; k_bu_list_at < K_CARD_BLOCKS; ++k_bu_list_at) {
        const k_bu_entry* e = &k_bu_dir[k_bu_list_at];
        if (!e->valid || e->state != BU_STATE_FIRST) continue;
        if (!k_name_match(k_bu_pattern, (const u8*)e->name, k_strlen(e->name))) continue;
        k_memset(out, 0, sizeof(*out));
        for (u32 i = 0; i < sizeof(out->name) && e->name[i]; ++i) out->name[i] = e->name[i];
        out->attr = e->state;
        out->size = e->size;
        out->head = (k_bu_list_at + 1u) * BU_BLOCK_FRAMES;
        ++k_bu_list_at;
        return (u32)out;
    }
    return 0;
}

u32 k_bu_first(u32 slot, const char* pattern, k_dirent* out) {
    k_bu_list_at = K_CARD_BLOCKS;
    if (k_strlen(pattern) > BU_NAME_MAX || !k_bu_load_dir(slot)) return 0;
    k_strcpy(k_bu_pattern, *pattern ? pattern : "*");
    k_bu_list_at = 0;
    return k_bu_next(out);
}

/* B0:45 on a card: every block of the file becomes "deleted" (0xA1-0xA3), its first block first. */
u32 k_bu_erase(u32 slot, const char* name) {
    k_file f;
    if (!k_bu_name_ok(name)) return k_set_error(K_EINVAL);
    if (!k_bu_load_dir(slot)) return 0;
    const int at = k_bu_find(name);
    if (at < 0) return k_set_error(K_ENOENT);
    if (!k_bu_chain((u32)at, &f)) return k_set_error(K_EIO);
    for (u32 k = 0; k < f.blocks; ++k) {
        const u32 i = f.chain[k];
        if (!k_bu_change_entry(slot, i, BU_STATE_FREE | (k_bu_dir[i].state & 0x0Fu), 0)) return 0;
    }
    return 1;
}

/* B0:44 on a card: the new name must be free. */
u32 k_bu_rename(u32 slot, const char* from, const char* to) {
    if (!k_bu_name_ok(from) || !k_bu_name_ok(to)) return k_set_error(K_EINVAL);
    if (!k_bu_load_dir(slot)) return 0;
    const int at = k_bu_find(from);
    if (at < 0) return k_set_error(K_ENOENT);
    if (k_bu_find(to) >= 0) return k_set_error(K_EEXIST);
    return (u32)k_bu_change_entry(slot, (u32)at, BU_STATE_FIRST, to);
}

/* B0:41 on a card: the blank header frames (header, free entries, an empty broken-frame list,
   zeros, the header's copy in frame 63); the blocks are left as they are. */
u32 k_bu_format(u32 slot) {
    u8* f = k_bu_frame;
    for (u32 n = 0; n < BU_HEADER_FRAMES; ++n) {
        k_memset(f, 0, K_CARD_FRAME_BYTES);
        if (n == 0 || n == BU_HEADER_FRAMES - 1u) {
            f[0] = 'M';
            f[1] = 'C';
        } else if (n <= K_CARD_BLOCKS) {
            f[0] = BU_STATE_FREE;
            f[8] = f[9] = 0xFF;
        } else if (n >= BU_BROKEN_FIRST && n <= BU_BROKEN_LAST) {
            f[0] = f[1] = f[2] = f[3] = 0xFF;
            f[8] = f[9] = 0xFF;
        }
        if (n <= BU_BROKEN_LAST || n == BU_HEADER_FRAMES - 1u) f[127] = k_bu_xor(f);
        const int r = k_card_frame(slot, n, f, 1);
        if (r != K_CARD_OK) return k_set_error(r == K_CARD_NONE ? K_ENXIO : K_EIO);
    }
    return 1;
}

/* B0:46 on a card: a deleted file whose blocks are all still deleted and unused comes back. */
u32 k_bu_undelete(u32 slot, const char* name) {
    if (!k_bu_name_ok(name)) return k_set_error(K_EINVAL);
    if (!k_bu_load_dir(slot)) return 0;
    for (u32 i = 0; i < K_CARD_BLOCKS; ++i) {
        const k_bu_entry* e = &k_bu_dir[i];
        if (!e->valid || e->state != (BU_STATE_FREE | 1u) || k_strlen(e->name) != k_strlen(name) ||
            k_strncasecmp(e->name, name, BU_NAME_MAX))
            continue;
        if (k_bu_find(name) >= 0) return k_set_error(K_EEXIST);
        u32 chain[K_CARD_BLOCKS], n = 0, seen = 0;
        for (u32 b = i; b != BU_NO_NEXT; b = k_bu_dir[b].next) {
            const k_bu_entry* c = &k_bu_dir[b];
            const u32 want = n == 0 ? 1u : c->next == BU_NO_NEXT ? 3u : 2u;
            if (n == K_CARD_BLOCKS || (seen & (1u << b)) || !c->valid || c->state != (BU_STATE_FREE | want))
                return k_set_error(K_ENOENT);
            seen |= 1u << b;
            chain[n++] = b;
        }
        /* the later blocks first, the first block last: a card pulled half-way keeps it deleted */
        for (u32 k = n; k-- > 0;)
            if (!k_bu_change_entry(slot, chain[k], 0x50u | (k_bu_dir[chain[k]].state & 0x0Fu), 0))
                return k_set_error(K_EIO);
        return 1;
    }
    return k_set_error(K_ENOENT);
}

/* ---- the card device's functions (its control block's entries; A0:65-6F). The unit is the
   port: 0x00 the first slot, 0x10 the second. ---- */
static int k_bu_slot_of(k_file* f) {
    if (f->unit != 0x00u && f->unit != 0x10u) return k_set_error(K_ENXIO) - 1;
    return (int)(f->slot = f->unit >> 4);
}

/* A0:65 dev_card_open: 0 when opened (or created, mode 0x200), else the error. */
u32 k_dev_card_open(u32* fcb, const char* path, u32 mode) {
    k_file* f = k_fcb_take(fcb);
    if (!f) return k_fcb_fail(0, K_EINVAL) + K_EINVAL;
    const int slot = k_bu_slot_of(f);
    u32 r = 0;
    if (slot < 0) r = K_ENXIO;
    else if (!k_bu_open(f, (u32)slot, path, mode)) r = k_last_error ? k_last_error : K_EIO;
    if (r) k_fcb_fail(f, r);
    k_fcb_done(fcb, f);
    return r;
}

/* A0:66 / A0:67 dev_card_read, dev_card_write: whole frames; the count, or -1. */
static int k_dev_card_io(u32* fcb, u8* buf, u32 n, int write) {
    k_file* f = k_fcb_take(fcb);
    if (!f) return k_fcb_fail(0, K_EINVAL) - 1;
    int r = -1;
    if (!k_user_buffer(buf, n)) k_fcb_fail(f, K_EINVAL);
    else if (k_bu_slot_of(f) < 0 || (f->kind != K_FILE_CARD && !k_bu_rechain(f))) k_fcb_fail(f, k_last_error);
    else if ((r = k_bu_io(f, buf, n, write)) < 0) k_fcb_fail(f, k_last_error);
    k_fcb_done(fcb, f);
    return r;
}
int k_dev_card_read(u32* fcb, void* dst, u32 n) { return k_dev_card_io(fcb, dst, n, 0); }
int k_dev_card_write(u32* fcb, const void* src, u32 n) { return k_dev_card_io(fcb, (u8*)src, n, 1); }

/* A0:68 dev_card_close: every frame is written when its call returns; nothing is left to do. */
u32 k_dev_card_close(u32* fcb) {
    (void)fcb;
    return 0;
}

/* A0:69 / A0:6A dev_card_firstfile, dev_card_nextfile: the entry filled, or 0. */
u32 k_dev_card_firstfile(u32* fcb, const char* path, k_dirent* entry) {
    k_file* f = k_fcb_take(fcb);
    if (!f || !path || !entry) return 0;
    const int slot = k_bu_slot_of(f);
    k_fcb_done(fcb, f);
    return slot < 0 ? 0 : k_bu_first((u32)slot, path, entry);
}
u32 k_dev_card_nextfile(u32* fcb, k_dirent* entry) {
    (void)fcb;
    return entry ? k_bu_next(entry) : 0;
}

/* A0:6B / A0:6C / A0:6D dev_card_erase, dev_card_undelete, dev_card_format: 1, or 0 with the error. */
static int k_dev_card_slot(u32* fcb) {
    k_file* f = k_fcb_take(fcb);
    if (!f) return k_set_error(K_EINVAL) - 1;
    const int slot = k_bu_slot_of(f);
    k_fcb_done(fcb, f);
    return slot;
}
u32 k_dev_card_erase(u32* fcb, const char* path) {
    const int slot = k_dev_card_slot(fcb);
    return slot < 0 ? 0 : k_bu_erase((u32)slot, path);
}
u32 k_dev_card_undelete(u32* fcb, const char* path) {
    const int slot = k_dev_card_slot(fcb);
    return slot < 0 ? 0 : k_bu_undelete((u32)slot, path);
}
u32 k_dev_card_format(u32* fcb) {
    const int slot = k_dev_card_slot(fcb);
    return slot < 0 ? 0 : k_bu_format((u32)slot);
}

/* A0:6E dev_card_rename: both names on the same card. */
u32 k_dev_card_rename(u32* fcb_from, const char* from, u32* fcb_to, const char* to) {
    const int a = k_dev_card_slot(fcb_from), b = k_dev_card_slot(fcb_to);
    if (a < 0 || b < 0) return 0;
    if (a != b) return (u32)k_set_error(K_EXDEV);
    return k_bu_rename((u32)a, from, to);
}

/* A0:6F: the control block's error word cleared (the card device's test entry). */
u32 k_dev_card_clear_error(u32* fcb) {
    k_file* f = k_fcb_take(fcb);
    if (!f) return (u32)k_set_error(K_EINVAL) - 1u;
    f->error = 0;
    k_fcb_done(fcb, f);
    return 0;
}
