/* Quenvar BIOS kernel: what the file, device and card services share: the open files' control
   blocks and the last error, the device a file name names, the check that a buffer is the
   program's own RAM, and file name patterns. They call none of the services. */
#include "bios.h"

#pragma GCC optimize("Os", "no-tree-loop-distribute-patterns") /* called seldom: small before fast */

k_file k_files[K_FILES];
u32 k_last_error;
/* The control blocks of calls by name (erase, rename, ...); [2] the listing firstfile began. */
k_file k_name_fcb[3];

int k_set_error(u32 error) {
    k_last_error = error;
    return 0;
}

int k_fcb_fail(k_file* f, u32 error) {
    if (f) f->error = error;
    return k_set_error(error);
}

/* A control block passed to a device function straight from the program is the console's 44 bytes
   only: it is worked on in a spare with our words past them cleared, then copied back. */
k_file k_fcb_spare;

k_file* k_fcb_take(u32* fcb) {
    for (u32 i = 0; i < K_FILES; ++i)
        if (fcb == (u32*)&k_files[i]) return &k_files[i];
    for (u32 i = 0; i < 3u; ++i)
        if (fcb == (u32*)&k_name_fcb[i]) return &k_name_fcb[i];
    if (fcb == (u32*)&k_fcb_spare || ((u32)fcb & 3u) || !k_user_buffer(fcb, K_FCB_WORDS * 4u)) return 0;
    k_memset(&k_fcb_spare, 0, sizeof(k_fcb_spare));
    k_memcpy(&k_fcb_spare, fcb, K_FCB_WORDS * 4u);
    return &k_fcb_spare;
}

void k_fcb_done(u32* fcb, k_file* f) {
    if (f == &k_fcb_spare) k_memcpy(fcb, f, K_FCB_WORDS * 4u);
}

u32 k_device_table[K_DEVICES][K_DEVICE_WORDS];

/* "name", then the unit in hex digits, then ':' ("cdrom:", "cdrom0:", "bu10:"); names compare
   without case. */
const u32* k_device_of(const char* name, u32* unit, const char** path) {
    if (!name) return 0;
    u32 n = 0, u = 0;
    while (n < 9u && name[n] && name[n] != ':' && (name[n] < '0' || name[n] > '9')) ++n;
    u32 d = n;
    for (; name[d] && name[d] != ':'; ++d) {
        const int v = k_todigit(name[d]);
        if (d >= n + 8u || v < 0 || v > 15) return 0;
        u = u * 16u + (u32)v;
    }
    if (n == 0 || name[d] != ':') return 0;
    for (u32 i = 0; i < K_DEVICES; ++i) {
        const char* dev = (const char*)k_device_table[i][DEV_NAME];
        if (dev && k_strlen(dev) == n && !k_strncasecmp(dev, name, n)) {
            *unit = u;
            *path = name + d + 1;
            return k_device_table[i];
        }
    }
    return 0;
}

/* Data moves only to and from RAM the program owns, never over the kernel or past the end. */
int k_user_buffer(const void* p, u32 n) {
    const u32 a = (u32)p, seg = a >> 29, phys = a & 0x1FFFFFFFu;
    return (seg == 0 || seg == 4 || seg == 5) && phys >= 0x10000u && phys <= 0x200000u && n <= 0x200000u - phys;
}

int k_name_match(const char* p, const u8* name, u32 len) {
    for (; *p && *p != ';'; ++p) {
        if (*p == '*') {
            for (u32 skip = 0; skip <= len; ++skip)
                if (k_name_match(p + 1, name + skip, len - skip)) return 1;
            return 0;
        }
        if (!len || (*p != '?' && k_toupper((u8)*p) != k_toupper(*name))) return 0;
        ++name;
        --len;
    }
    return len == 0;
}
