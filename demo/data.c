/* Quenvar demo: the data files on the disc, read at start-up and checked. Each file is a magic
   word, its payload and a checksum word over everything before it (the formats: make_data.cpp). */
#include "demo.h"

#define LOAD_AREA ((u32*)0x80180000u) /* scratch RAM the files are read into */
#define LOAD_MAX (256u * 1024u)

level_data level;
static u16 tile_pixels[64 * 64];

static u32 checksum(const u32* words, u32 count) {
    u32 c = 0x51564E52u;
    for (u32 i = 0; i < count; ++i) c = (c << 5 | c >> 27) ^ words[i];
    return c;
}

u32 data_load_file(const char* name, u32 magic, u32* area, u32 max_bytes) {
    u32 lba, size;
    if (!cd_find(name, &lba, &size) || size < 8u || size > max_bytes || size % 4u) return 0;
    if (!cd_read(lba, (size + 2047u) / 2048u, area)) return 0;
    const u32 words = size / 4u;
    if (area[0] != magic || checksum(area, words - 1u) != area[words - 1u]) return 0;
    return words;
}

static u32 load(const char* name, u32 magic) { return data_load_file(name, magic, LOAD_AREA, LOAD_MAX); }

const char* data_load(void) {
    if (!cd_setup()) return "DRIVE";
    const u32 tex_words = load("TILE.TEX", 0x58455451u /* "QTEX" */);
    if (tex_words != 2u + 64u * 64u / 2u) return "TILE.TEX";
    const u32* t = LOAD_AREA + 1;
    for (u32 i = 0; i < 64u * 64u / 2u; ++i) {
        tile_pixels[2 * i] = (u16)t[i];
        tile_pixels[2 * i + 1] = (u16)(t[i] >> 16);
    }
    gpu_upload(TEX_X, TEX_Y, 64, 64, tile_pixels);
    const u32 level_words = load("LEVEL.DAT", 0x4C564C51u /* "QLVL" */);
    if (level_words != 2u + sizeof(level_data) / 4u) return "LEVEL.DAT";
    const u32* l = LOAD_AREA + 1;
    u32* out = (u32*)&level;
    for (u32 i = 0; i < sizeof(level_data) / 4u; ++i) out[i] = l[i];
    const u32 bank_words = load("SOUNDS.BNK", 0x444E5351u /* "QSND" */);
    if (!bank_words || !sound_setup(LOAD_AREA + 1, bank_words - 2u)) return "SOUNDS.BNK";
    if (!movie_load()) return "INTRO.MOV";
    if (!music_setup()) return "MUSIC.XA";
    return 0;
}
