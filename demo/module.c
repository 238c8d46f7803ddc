/* Quenvar demo: loading code at run time. MODULE.EXE is a PS-X EXE linked to run at MODULE_TEXT;
   its text is read there from the disc, the instruction cache is flushed, and its entry called. */
#include "demo.h"

#define MODULE_TEXT 0x80160000u
#define MODULE_MAX (32u * 1024u)
#define SIEVE_LIMIT 1000u

static u8 sieve[SIEVE_LIMIT];

int module_run(u32* result) {
    u32 lba, size;
    if (!cd_find("MODULE.EXE", &lba, &size) || size <= 2048u || size > MODULE_MAX + 2048u) return 0;
    /* The header's sector lands just below the text. */
    u32* header = (u32*)(MODULE_TEXT - 2048u);
    if (!cd_read(lba, (size + 2047u) / 2048u, header)) return 0;
    if (header[0] != 0x582D5350u || header[1] != 0x45584520u) return 0; /* "PS-X EXE" */
    const u32 entry = header[4], text = header[6], text_size = header[7];
    if (text != MODULE_TEXT || text_size > size - 2048u || entry < text || entry >= text + text_size) return 0;
    bios_flush_cache();
    u32 (*fn)(u32, u8*) = (u32 (*)(u32, u8*))entry;
    *result = fn(SIEVE_LIMIT, sieve);
    return 1;
}
